# Real-mode BIOS calls on the real kernel: vm86old against the forced
# emulator on QEMU's VESA BIOS, then vbeinfo's listing of the same BIOS.
gtest realmode_guest_test
run vbeinfo
