// pbdemo on the simulated PC with the standard VGA and its video BIOS: one
// frame per mode, each showing the test card (the background, the 16
// colour bars, the pixel grid, and the frame and line fan where the kit
// draws lines in that mode), its report, and its usage.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pbdemo_card.h"
#include "pbdemo_run.h"

namespace {

TEST(Pbdemo, EachModesFrameShowsTheTestCard)
{
    const struct {
        const char *mode;
        int width, height;
    } cases[] = {{"0x4111", 640, 480}, {"0x4112", 640, 480}, {"0x4142", 640, 480}, {"0x101", 640, 480},
                 {"0x13", 320, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        kxtest::ScratchDir dir;
        kxtest::ChildRun run = pbdemo::run(dir, std::string("-m ") + c.mode);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        std::string drawn = std::string("pbdemo: mode ") + c.mode + " (" + std::to_string(c.width) + "x" +
                            std::to_string(c.height);
        ASSERT_NE(run.out.find(drawn), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("pbdemo: 1 of 1 modes drawn\n"), std::string::npos) << run.out;
        bool lines = run.out.find("draws no lines") == std::string::npos;

        ASSERT_EQ(access((dir / "frames/stdvga-000.png").c_str(), F_OK), 0) << "the mode's frame";
        EXPECT_EQ(access((dir / "frames/stdvga-001.png").c_str(), F_OK), -1) << "one frame for the one mode";
        pbdemo::expectTestCard(kxguest::readPng(dir / "frames/stdvga-000.png"), c.width, c.height, 1, lines);
    }
}

TEST(Pbdemo, ReportsEveryModeAndTakesOnlyItsOptions)
{
    kxtest::ScratchDir dir;
    kxtest::ChildRun run = pbdemo::run(dir, "-m 0x4111 -m 0x1FF");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("pbdemo: mode 0x4111 (640x480x16) drawn\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pbdemo: mode 0x1ff: not a graphics mode of this device\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pbdemo: 1 of 2 modes drawn\n"), std::string::npos) << run.out;

    for (const char *args : {"-x", "-m", "-m zz", "-m 0x10000", "--pause extra", "--virtual", "--virtual 1024",
                             "--virtual 0x480", "--virtual 1024x", "--refresh", "--refresh x", "--refresh 0"}) {
        SCOPED_TRACE(args);
        kxtest::ChildRun bad = pbdemo::run(dir, args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "usage: pbdemo [-m MODE]... [--all] [--pause] [--flip] [--fade] [--virtual WxH] "
                           "[--refresh HZ]\n");
    }
}

} // namespace
