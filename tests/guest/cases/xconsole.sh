# The X server's console on the guest's virtual consoles: the VT it takes,
# a VT switch away and back through the kernel's signals, the console given
# back, and the kernel's answers to VT_RELDISP.
gtest xconsole_guest_test
