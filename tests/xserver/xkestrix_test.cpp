// xkestrix, built with no display driver yet: it reads its arguments and
// XF86Config, then refuses plainly, before it takes a console.
#include <gtest/gtest.h>

#include <fstream>

#include "child.h"
#include "scenerun.h"
#include "scratch.h"

namespace {

TEST(Xkestrix, WithoutADisplayDriverItRefusesAfterReadingItsConfiguration)
{
    kxtest::ScratchDir dir;
    std::ofstream(dir / "XF86Config") << kxscenetest::configFor({"640x480"});
    kxtest::ChildRun run = kxtest::runProgram("'" KX_XKESTRIX "' -xf86config '" + (dir / "XF86Config") + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("XF86Config: " + (dir / "XF86Config")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No screen drivers are linked into this server\n"), std::string::npos) << run.err;
}

} // namespace
