# The framebuffer kit on QEMU's VESA BIOS through the kernel's vm86 call:
# the device it opens against the BIOS's own calls, and pbinfo's listing.
gtest pixbank_guest_test
