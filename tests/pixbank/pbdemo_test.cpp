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

// Linear and banked modes (0x101, 0x112 and 0x142 through the window) at
// every depth; the 16-colour modes (planar; 0x104 over two banks of each plane) show
// their card on black, after the BIOS's cleared screen that the VGA showed
// before the interface turned on.
TEST(Pbdemo, EachModesFrameShowsTheTestCard)
{
    const struct {
        const char *mode;
        int width, height;
        bool planar;
    } cases[] = {{"0x4111", 640, 480, false}, {"0x4112", 640, 480, false}, {"0x4142", 640, 480, false},
                 {"0x101", 640, 480, false},  {"0x112", 640, 480, false},  {"0x142", 640, 480, false},
                 {"0x13", 320, 200, false},   {"0x102", 800, 600, true},   {"0x104", 1024, 768, true}};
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

        std::string card = dir / (c.planar ? "frames/stdvga-001.png" : "frames/stdvga-000.png");
        std::string after = dir / (c.planar ? "frames/stdvga-002.png" : "frames/stdvga-001.png");
        if (c.planar) {
            kxguest::Screenshot cleared = kxguest::readPng(dir / "frames/stdvga-000.png");
            ASSERT_EQ(cleared.error, "");
            EXPECT_EQ(cleared.rgb, std::vector<uint8_t>(cleared.rgb.size(), 0)) << "the BIOS's cleared screen";
            EXPECT_TRUE(lines) << run.out;
        }
        ASSERT_EQ(access(card.c_str(), F_OK), 0) << "the mode's frame";
        EXPECT_EQ(access(after.c_str(), F_OK), -1) << "one frame of the card for the one mode";
        pbdemo::expectTestCard(kxguest::readPng(card), c.width, c.height, 1, lines,
                               c.planar ? pbdemo::vga16[0] : pbdemo::background);
    }
}

// -a with the stand-in VBE/AF driver as the device's driver: the same card,
// its clear and lines drawn by the driver, linear and banked.
TEST(Pbdemo, WithDashATheCardIsDrawnThroughTheVbeAfDriver)
{
    const struct {
        const char *mode;
        const char *drawn;
    } cases[] = {{"0x4111", "pbdemo: mode 0x4111 (640x480x16) drawn\n"},
                 {"0x4101", "pbdemo: mode 0x4101 (640x480x8) drawn\n"},
                 {"0x101", "pbdemo: mode 0x101 (640x480x8) drawn\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        kxtest::ScratchDir dir;
        kxtest::ChildRun run = pbdemo::run(dir, std::string("-a -m ") + c.mode, KX_VBEAF_DIR "/kestrix");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_NE(run.out.find(c.drawn), std::string::npos) << run.out;
        ASSERT_EQ(access((dir / "frames/stdvga-000.png").c_str(), F_OK), 0) << "the mode's frame";
        pbdemo::expectTestCard(kxguest::readPng(dir / "frames/stdvga-000.png"), 640, 480, 1, true);
    }
    // The driver's modes only: 0x13 is not one of them.
    kxtest::ScratchDir dir;
    kxtest::ChildRun run = pbdemo::run(dir, "-a -m 0x13", KX_VBEAF_DIR "/kestrix");
    EXPECT_NE(run.out.find("pbdemo: mode 0x13: not a graphics mode of this device\n"), std::string::npos) << run.out;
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
        EXPECT_EQ(bad.err, "usage: pbdemo [-a] [-m MODE]... [--all] [--pause] [--flip] [--fade] "
                           "[--virtual WxH] [--refresh HZ]\n");
    }
}

} // namespace
