# The portability services on the real kernel: PM_init's mappings from the
# real /dev/mem, PM_mapPhysical, and port I/O through the permission granted.
gtest pm_guest_test
