// pbdemo's scenes on the simulated PC with the standard VGA and its video
// BIOS, read back from the frame each mode leaves: the mode's text on its
// card, the second page a flip shows, the palette faded in retrace chunks,
// the right edge of a virtual screen, and the word on a refresh rate the
// BIOS cannot time.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "pbdemo_card.h"
#include "pbdemo_run.h"

namespace {

using pbdemo::near;

const pbdemo::Rgb white = pbdemo::vga16[15];

// The frame of a run of one mode, and the run's report.
struct OneMode {
    kxtest::ScratchDir dir;
    kxtest::ChildRun run;
    kxguest::Screenshot frame;
    bool lines = false; // the kit draws lines in the mode
};

void runOneMode(OneMode &m, const std::string &args)
{
    m.run = pbdemo::run(m.dir, args);
    ASSERT_EQ(m.run.status, 0) << m.run.out << m.run.err;
    ASSERT_NE(m.run.out.find("pbdemo: 1 of 1 modes drawn\n"), std::string::npos) << m.run.out;
    ASSERT_EQ(access((m.dir / "frames/stdvga-001.png").c_str(), F_OK), -1) << "one frame for the one mode";
    m.lines = m.run.out.find("draws no lines") == std::string::npos;
    m.frame = kxguest::readPng(m.dir / "frames/stdvga-000.png");
    ASSERT_EQ(m.frame.error, "");
}

// The white pixels in a box of the frame.
int whiteIn(const kxguest::Screenshot &shot, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += near(pbdemo::at(shot, x, y), white, "");
    return n;
}

TEST(PbdemoScenes, TheCardCarriesTheModesText)
{
    const struct {
        const char *mode;
        int width, height;
        std::string text; // the kit's text for the mode as the mode was set
    } cases[] = {{"0x4101", 640, 480, "640x480x8, 1 page, Banked+Linear, NonVGA"},
                 {"0x101", 640, 480, "640x480x8, 1 page, Banked Only, NonVGA"},
                 {"0x13", 320, 200, "320x200x8, 1 page, Banked Only, NonVGA"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        OneMode m;
        ASSERT_NO_FATAL_FAILURE(runOneMode(m, std::string("-m ") + c.mode));
        pbdemo::expectTestCard(m.frame, c.width, c.height, 1, m.lines);
        // White in the cell of every character but the spaces, from x 8
        // below the colour bars, and none past the text.
        const int top = c.height / 8 + 24;
        for (size_t i = 0; i < c.text.size(); ++i) {
            const int x = 8 + 8 * int(i);
            int white = whiteIn(m.frame, x, top, x + 8, top + 16);
            if (c.text[i] == ' ')
                EXPECT_EQ(white, 0) << "cell " << i;
            else
                EXPECT_GT(white, 0) << "cell " << i << " '" << c.text[i] << "'";
        }
        const int right = 8 + 8 * int(c.text.size());
        EXPECT_EQ(whiteIn(m.frame, right, top, c.width - 1, top + 16), 0) << "nothing past the text";
    }
}

TEST(PbdemoScenes, AFlipShowsTheSecondPage)
{
    OneMode m;
    ASSERT_NO_FATAL_FAILURE(runOneMode(m, "--flip -m 0x4101"));
    EXPECT_NE(m.run.out.find("pbdemo: mode 0x4101 (640x480x8) drawn\npbdemo: mode 0x4101: page 1 shown\n"),
              std::string::npos)
        << m.run.out;
    // The frame left shows page 1.
    pbdemo::expectSecondPage(m.frame);

    // Mode 0x13 has no VBE page to flip to.
    OneMode vga;
    ASSERT_NO_FATAL_FAILURE(runOneMode(vga, "--flip -m 0x13"));
    EXPECT_NE(vga.run.out.find("pbdemo: mode 0x13: no second page to flip to\n"), std::string::npos) << vga.run.out;
    pbdemo::expectTestCard(vga.frame, 320, 200, 1, vga.lines);
}

TEST(PbdemoScenes, AFadeLeavesThePaletteAtHalf)
{
    OneMode m;
    ASSERT_NO_FATAL_FAILURE(runOneMode(m, "--fade -m 0x4101"));
    EXPECT_NE(m.run.out.find("pbdemo: mode 0x4101: palette faded to half\n"), std::string::npos) << m.run.out;
    pbdemo::expectFadedBars(m.frame);

    // A packed-pixel mode has no palette; its card keeps its colours.
    OneMode direct;
    ASSERT_NO_FATAL_FAILURE(runOneMode(direct, "--fade -m 0x4111"));
    EXPECT_NE(direct.run.out.find("pbdemo: mode 0x4111: no palette to fade at 16 bits\n"), std::string::npos);
    pbdemo::expectTestCard(direct.frame, 640, 480, 1, direct.lines);
}

TEST(PbdemoScenes, AVirtualScreenPannedToItsRightEdge)
{
    OneMode m;
    ASSERT_NO_FATAL_FAILURE(runOneMode(m, "--virtual 1024x480 -m 0x4101"));
    // 640 of the card's 1024 columns are shown, from its right edge.
    pbdemo::expectPannedCard(m.frame);
}

TEST(PbdemoScenes, ARefreshRateTheBiosCannotTime)
{
    OneMode m;
    ASSERT_NO_FATAL_FAILURE(runOneMode(m, "--refresh 75 -m 0x4101"));
    EXPECT_NE(m.run.out.find("pbdemo: mode 0x4101: the BIOS has no refresh control, so it keeps its own timing\n"
                             "pbdemo: mode 0x4101 (640x480x8) drawn\n"),
              std::string::npos)
        << m.run.out;
    pbdemo::expectTestCard(m.frame, 640, 480, 1, m.lines);
}

} // namespace
