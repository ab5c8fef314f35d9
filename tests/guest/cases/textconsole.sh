# The text console library on the real kernel and QEMU's VGA: each built-in
# text mode drawn with the console taken, and the console given back. The
# test program asks for its own screenshots, which the host compares.
gtest textconsole_guest_test
