// pbdemo on the simulated PC with the standard VGA and its video BIOS: one
// frame per mode, each showing the test card (the background, the 16
// colour bars, the pixel grid, and the frame and line fan where the kit
// draws lines in that mode), its report, and its usage.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "scratch.h"
#include "pbdemo_card.h"

namespace {

// The standard VGA machine with its frames written into `dir`.
std::string machineWithFrames(const std::string &dir)
{
    std::ifstream in(KX_SOURCE_DIR "/tests/sim/machines/stdvga.txt");
    std::ostringstream out;
    for (std::string line; std::getline(in, line);)
        out << line << (line.compare(0, 7, "stdvga ") == 0 ? " frames=" + dir : "") << "\n";
    return out.str();
}

kxtest::ChildRun runPbdemo(const kxtest::ScratchDir &dir, const std::string &args,
                           const std::string &driverDir = KX_DRIVER_DIR)
{
    std::ofstream(dir / "machine") << machineWithFrames(dir.dir("frames"));
    return kxtest::runProgram("cd '" + dir.path() + "' && KESTRIX_PATH='" + driverDir + "' KXSIM_MACHINE='" +
                              (dir / "machine") + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PBDEMO "' " + args +
                              " </dev/null");
}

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
        kxtest::ChildRun run = runPbdemo(dir, std::string("-m ") + c.mode);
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
        kxtest::ChildRun run = runPbdemo(dir, std::string("-a -m ") + c.mode, KX_VBEAF_DIR "/kestrix");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_NE(run.out.find(c.drawn), std::string::npos) << run.out;
        ASSERT_EQ(access((dir / "frames/stdvga-000.png").c_str(), F_OK), 0) << "the mode's frame";
        pbdemo::expectTestCard(kxguest::readPng(dir / "frames/stdvga-000.png"), 640, 480, 1, true);
    }
    // The driver's modes only: 0x13 is not one of them.
    kxtest::ScratchDir dir;
    kxtest::ChildRun run = runPbdemo(dir, "-a -m 0x13", KX_VBEAF_DIR "/kestrix");
    EXPECT_NE(run.out.find("pbdemo: mode 0x13: not a graphics mode of this device\n"), std::string::npos) << run.out;
}

TEST(Pbdemo, ReportsEveryModeAndTakesOnlyItsOptions)
{
    kxtest::ScratchDir dir;
    kxtest::ChildRun run = runPbdemo(dir, "-m 0x4111 -m 0x1FF");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("pbdemo: mode 0x4111 (640x480x16) drawn\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pbdemo: mode 0x1ff: not a graphics mode of this device\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pbdemo: 1 of 2 modes drawn\n"), std::string::npos) << run.out;

    for (const char *args : {"-x", "-m", "-m zz", "-m 0x10000", "--pause extra"}) {
        SCOPED_TRACE(args);
        kxtest::ChildRun bad = runPbdemo(dir, args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "usage: pbdemo [-a] [-m MODE]... [--all] [--pause]\n");
    }
}

} // namespace
