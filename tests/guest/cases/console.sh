# The console services on the guest's virtual consoles and QEMU's VGA:
# console ownership, the console state through a graphics mode and back,
# screen off and on. The test asks for its own screenshots, which the host
# compares afterwards.
gtest console_guest_test
