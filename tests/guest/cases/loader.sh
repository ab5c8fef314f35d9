# The loader's own tests, on the real kernel rather than the build machine's.
gtest loader_test
