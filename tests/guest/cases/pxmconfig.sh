# The configuration front end on the real kernel and QEMU's VGA: config.bpd's
# text screen while it waits for its key, then the console given back. The
# test program asks for its own screenshots, which the host compares.
gtest pxmconfig_guest_test
