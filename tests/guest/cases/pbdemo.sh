# pbdemo on QEMU's standard VGA and its VESA BIOS: each mode's test card held
# (--pause) while the runner takes its screenshot (pbdemo-MODE-lines.png, or
# -nolines where pbdemo reports that the kit draws no lines in the mode),
# then the next; then its scenes: the palette faded (fade-0x4101-faded), a
# flip to the second page (flip-0x4111-flip), a virtual screen panned to its
# right edge (virtual-0x4101-lines) and a refresh rate the BIOS cannot time.
# The host compares them.
# The driver directory is mirrored at its build path.
KESTRIX_PATH=$(dirname "$(find / -xdev -path '*/lib/kestrix/pixbank.bpd' 2>/dev/null | head -n 1)")
export KESTRIX_PATH
pbdemo_shots pbdemo "pbdemo: 5 of 5 modes drawn" -m 0x4111 -m 0x4112 -m 0x4142 -m 0x101 -m 0x13
pbdemo_shots fade "pbdemo: 1 of 1 modes drawn" --fade -m 0x4101
pbdemo_shots flip "pbdemo: 1 of 1 modes drawn" --flip -m 0x4111
pbdemo_shots virtual "pbdemo: 1 of 1 modes drawn" --virtual 1024x480 -m 0x4101
pbdemo_shots refresh "pbdemo: 1 of 1 modes drawn" --refresh 75 -m 0x4101
check refresh-word grep -qx "pbdemo: mode 0x4101: the BIOS has no refresh control, so it keeps its own timing" \
    /tmp/refresh.out
