# pbdemo on QEMU's standard VGA and its VESA BIOS: each mode's test card held
# (--pause) while the runner takes its screenshot (pbdemo-MODE-lines.png, or
# -nolines where pbdemo reports that the kit draws no lines in the mode),
# then the next; the host compares them.
# The driver directory is mirrored at its build path.
KESTRIX_PATH=$(dirname "$(find / -xdev -path '*/lib/kestrix/pixbank.bpd' 2>/dev/null | head -n 1)")
export KESTRIX_PATH
pbdemo_shots "pbdemo: 5 of 5 modes drawn" -m 0x4111 -m 0x4112 -m 0x4142 -m 0x101 -m 0x13
