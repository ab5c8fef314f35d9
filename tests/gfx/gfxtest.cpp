/*
 * Turns gtest's failure flag into a child's exit status and builds driver module paths.
 */
#include "gfxtest.h"

namespace kxtest {

int caseStatus() { return ::testing::Test::HasFailure() ? CHILD_FAILED : 0; }

std::string builtModule(const char *name) { return std::string(KX_DRIVER_DIR) + "/" + name; }

} // namespace kxtest
