# The loader's own tests (image loader, C-library table, module glue), on
# the real kernel rather than the build machine's.
gtest loader_test
gtest clib_test
