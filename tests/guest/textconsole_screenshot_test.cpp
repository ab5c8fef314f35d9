// Compares the screenshots the text console guest took with the same
// screens drawn here by the same library on the simulated ViRGE, pixel by
// pixel at the DAC's six bits; and the console after the library gave it
// back with the console before. QEMU copies the eighth dot column of codes
// 0xB0-0xDF into the ninth, the VGA (and the simulation) only of 0xC0-0xDF:
// the ninth column of 0xB0-0xBF may differ.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conio.h"
#include "kxsim/virgedisplay.h"
#include "pmhost.h"
#include "screenshot.h"
#include "textconsole_picture.h"

using kxguest::readPng;
using kxguest::Screenshot;

namespace {

std::string shotPath(const std::string &name) { return std::string(KX_GUEST_OUT) + "/textconsole/" + name + ".png"; }

std::string dac6(const uint8_t *p)
{
    char text[32];
    snprintf(text, sizeof text, "%02X %02X %02X", p[0] >> 2, p[1] >> 2, p[2] >> 2);
    return text;
}

// Pixels that differ at six bits, but for those `allowed` lets pass.
template <typename Allowed>
unsigned differing(const std::vector<uint8_t> &want, const std::vector<uint8_t> &got, unsigned width,
                   Allowed allowed, std::string &first)
{
    unsigned wrong = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); i += 3) {
        unsigned x = static_cast<unsigned>(i / 3 % width), y = static_cast<unsigned>(i / 3 / width);
        bool same = true;
        for (int k = 0; k < 3; ++k)
            same = same && (want[i + k] >> 2) == (got[i + k] >> 2);
        if (same || allowed(x, y))
            continue;
        if (wrong++ == 0)
            first = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + dac6(&got[i]) +
                    ", expected " + dac6(&want[i]);
    }
    return wrong;
}

class TextConsoleScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxsim::configure("vga\nvirge 00:0d.0 chip=dx memory=1M\nconsole active=1\n");
        kxsim::machine().setRecordErrors(true);
        PM_init();
        savedIn_ = dup(0);
        savedOut_ = dup(1);
        int vt = open("/dev/tty1", O_RDWR);
        ASSERT_GE(vt, 0);
        fflush(stdout);
        dup2(vt, 0);
        dup2(vt, 1); // the terminal's cursor moves, not this test's output
        close(vt);
    }
    void TearDown() override
    {
        TXT_restore();
        fflush(stdout);
        dup2(savedIn_, 0);
        dup2(savedOut_, 1);
        close(savedIn_);
        close(savedOut_);
        for (const std::string &e : kxsim::machine().takeErrors())
            ADD_FAILURE() << "device error: " << e;
    }
    int savedIn_ = -1, savedOut_ = -1;
};

} // namespace

TEST_F(TextConsoleScreenshot, EachModeShowsWhatTheSimulatedViRGEShows)
{
    kxsim::Virge *card = kxsim::machine().find<kxsim::Virge>("virge");
    kxsim::VirgeDisplay *display = kxsim::VirgeDisplay::of(*card);
    kxguest::loadTextDac();
    for (const kxguest::TextMode &m : kxguest::textModes()) {
        SCOPED_TRACE(m.name);
        m.set();
        kxguest::drawTextPicture(m);
        unsigned width = 0, height = 0, columns = 0, rows = 0;
        std::vector<uint8_t> want = display->image(width, height);
        std::vector<kxsim::TextCell> cells = display->textScreen(columns, rows);
        ASSERT_EQ(width, m.width);
        ASSERT_EQ(height, m.height);
        ASSERT_EQ(rows, static_cast<unsigned>(m.rows));
        Screenshot shot = readPng(shotPath(m.name));
        ASSERT_EQ(shot.error, "") << shotPath(m.name);
        ASSERT_EQ(shot.image.width, width);
        ASSERT_EQ(shot.image.height, height);
        unsigned cellWidth = width / columns, cellHeight = height / rows;
        auto ninthColumnOfB0toBF = [&](unsigned x, unsigned y) {
            if (cellWidth != 9 || x % 9 != 8)
                return false;
            uint8_t c = cells[(y / cellHeight) * columns + x / 9].character;
            return c >= 0xB0 && c <= 0xBF;
        };
        std::string first;
        unsigned wrong = differing(want, shot.rgb, width, ninthColumnOfB0toBF, first);
        EXPECT_EQ(wrong, 0u) << wrong << " pixels of the guest's screen differ; first: " << first;
    }
}

TEST(TextConsoleGuestConsole, ComesBackAsItWasFound)
{
    Screenshot before = readPng(shotPath("console_before")), after = readPng(shotPath("console_after"));
    ASSERT_EQ(before.error, "") << shotPath("console_before");
    ASSERT_EQ(after.error, "") << shotPath("console_after");
    ASSERT_EQ(after.image.width, before.image.width);
    ASSERT_EQ(after.image.height, before.image.height);
    unsigned lit = 0;
    for (uint8_t v : before.rgb)
        lit += v != 0;
    EXPECT_GT(lit, 1000u) << "the console's text is on the screen before";
    std::string first;
    unsigned wrong = differing(before.rgb, after.rgb, before.image.width, [](unsigned, unsigned) { return false; }, first);
    EXPECT_EQ(wrong, 0u) << wrong << " pixels differ; first: " << first;
}
