// The programs as a user runs them: the server built with no display
// driver reads its arguments and XF86Config, then refuses plainly before it
// takes a console; the scene runner's example draws its frame.
#include <gtest/gtest.h>

#include <fstream>

#include "child.h"
#include "image.h"
#include "scenerun.h"
#include "scratch.h"

namespace {

TEST(Xkestrix, WithoutADisplayDriverItRefusesAfterReadingItsConfiguration)
{
    kxtest::ScratchDir dir;
    std::ofstream(dir / "XF86Config") << kxscenetest::configFor({"640x480"});
    kxtest::ChildRun run = kxtest::runProgram("'" KX_XKESTRIX_NODRIVER "' -xf86config '" + (dir / "XF86Config") + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("XF86Config: " + (dir / "XF86Config")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No screen drivers are linked into this server\n"), std::string::npos) << run.err;
}

// The README's example of the scene runner: it runs, and its image is the
// 200x150 frame.
TEST(SceneRunner, TheExampleDrawsItsFrame)
{
    kxtest::ScratchDir dir;
    std::string example = KX_SOURCE_DIR "/tests/xserver/example/";
    kxtest::ChildRun run = kxtest::runProgram("cd '" + dir.path() + "' && KXSIM_MACHINE='" + example +
                                              "machine.txt' KESTRIX_PATH='" KX_DRIVER_DIR "' '" KX_SCENE_TESTDRV
                                              "' '" + example + "scene.txt' -xf86config '" + example + "XF86Config'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> png = kxtest::readFile(dir / "frame.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    auto bigEndian = [&](size_t at) { return uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    EXPECT_EQ(bigEndian(16), 200u);
    EXPECT_EQ(bigEndian(20), 150u);
}

} // namespace
