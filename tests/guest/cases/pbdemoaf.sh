# pbdemo -a on QEMU's standard VGA with the stand-in VBE/AF driver as the
# device's driver: the driver directory that holds it as config/vbeaf.drv
# beside pixbank.bpd is mirrored at its build path. Each mode's test card,
# its clear and lines drawn by the driver, held while the runner takes its
# screenshot (pbdemo-MODE-lines.png); the host compares them.
KESTRIX_PATH=$(dirname "$(find / -xdev -path '*/tests/vbeaf/kestrix/pixbank.bpd' 2>/dev/null | head -n 1)")
export KESTRIX_PATH
pbdemo_shots pbdemo "pbdemo: 3 of 3 modes drawn" -a -m 0x4111 -m 0x4101 -m 0x101
