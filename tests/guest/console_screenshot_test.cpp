// Reads back, with libpng, the screenshots the console guest asked for: the
// text screen before the console state was saved and after it was restored,
// the graphics mode in between, and the screen blanked and shown again.
// QEMU shows the 80x25 text mode as 720x400 pixels and the 320x200 mode
// with each pixel doubled in both directions; each 8-bit colour holds the
// DAC's 6 bits in its top bits.
#include <stdint.h>
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "console_picture.h"
#include "screenshot.h"

using kxguest::readPng;
using kxguest::Screenshot;

namespace {

const unsigned TEXT_WIDTH = 720, TEXT_HEIGHT = 400;
const unsigned PIXEL_SCALE = 2; // QEMU's rendition of the 320x200 mode

std::string shotPath(const char *name) { return std::string(KX_GUEST_OUT) + "/console/" + name + ".png"; }

// A screenshot of the text mode, or a test failure saying why it is none.
::testing::AssertionResult readText(const char *name, Screenshot &s)
{
    s = readPng(shotPath(name));
    if (!s.error.empty())
        return ::testing::AssertionFailure() << shotPath(name) << " is not a readable PNG: " << s.error;
    if (s.image.width != TEXT_WIDTH || s.image.height != TEXT_HEIGHT)
        return ::testing::AssertionFailure() << name << " is " << s.image.width << "x" << s.image.height
                                             << ", not the 720x400 of the text mode";
    return ::testing::AssertionSuccess();
}

std::string pixel(const Screenshot &s, unsigned x, unsigned y)
{
    const uint8_t *p = &s.rgb[(y * s.image.width + x) * 3];
    char text[64];
    snprintf(text, sizeof text, "DAC %02X %02X %02X", p[0] >> 2, p[1] >> 2, p[2] >> 2);
    return text;
}

unsigned litPixels(const Screenshot &s)
{
    unsigned lit = 0;
    for (size_t i = 0; i < s.rgb.size(); i += 3)
        lit += (s.rgb[i] | s.rgb[i + 1] | s.rgb[i + 2]) != 0;
    return lit;
}

// Two text screens, pixel by pixel.
struct SameScreen {
    const char *what, *expected, *got;
};
const SameScreen kSameScreens[] = {
    {"a save, a graphics mode and a restore", "text_before", "text_after"},
    {"screen off and on", "on_before", "on"},
};

TEST(ConsoleScreenshot, TextScreensShowTheText)
{
    // The screens compared below hold the test's text, not an empty console.
    for (const char *name : {"text_before", "on_before"}) {
        Screenshot s;
        ASSERT_TRUE(readText(name, s));
        EXPECT_GT(litPixels(s), 20000u) << name << ": too few lit pixels for the screen of text the guest wrote";
    }
}

TEST(ConsoleScreenshot, TextScreenComesBackUnchanged)
{
    for (const SameScreen &c : kSameScreens) {
        SCOPED_TRACE(c.what);
        Screenshot want, got;
        ASSERT_TRUE(readText(c.expected, want));
        ASSERT_TRUE(readText(c.got, got));
        unsigned wrong = 0;
        std::string first;
        for (unsigned y = 0; y < TEXT_HEIGHT; ++y)
            for (unsigned x = 0; x < TEXT_WIDTH; ++x) {
                const size_t at = (y * TEXT_WIDTH + x) * 3;
                if (want.rgb[at] == got.rgb[at] && want.rgb[at + 1] == got.rgb[at + 1] &&
                    want.rgb[at + 2] == got.rgb[at + 2])
                    continue;
                if (wrong++ == 0)
                    first = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + pixel(got, x, y) +
                            " in " + c.got + ", " + pixel(want, x, y) + " in " + c.expected;
            }
        EXPECT_EQ(wrong, 0u) << wrong << " pixels of " << c.got << " differ from " << c.expected << "; first: " << first;
    }
}

TEST(ConsoleScreenshot, GraphicsModeShowsThePictureInItsOwnColours)
{
    // Taken between the save and the restore: the mode and the DAC that
    // PM_vgaRestoreState set were on the screen.
    Screenshot s = readPng(shotPath("graphics"));
    ASSERT_EQ(s.error, "") << shotPath("graphics") << " is not a readable PNG";
    ASSERT_EQ(s.image.width, kxguest::GRAPHICS_WIDTH * PIXEL_SCALE) << "width of the 320x200 mode";
    ASSERT_EQ(s.image.height, kxguest::GRAPHICS_HEIGHT * PIXEL_SCALE) << "height of the 320x200 mode";
    unsigned wrong = 0;
    std::string first;
    for (int by = 0; by < kxguest::GRAPHICS_HEIGHT / kxguest::BLOCK_HEIGHT; ++by)
        for (int bx = 0; bx < kxguest::GRAPHICS_WIDTH / kxguest::BLOCK_WIDTH; ++bx) {
            int x = bx * kxguest::BLOCK_WIDTH + kxguest::BLOCK_WIDTH / 2;
            int y = by * kxguest::BLOCK_HEIGHT + kxguest::BLOCK_HEIGHT / 2;
            int index = kxguest::graphicsPixel(x, y);
            const uint8_t *p = &s.rgb[(y * PIXEL_SCALE * s.image.width + x * PIXEL_SCALE) * 3];
            bool same = true;
            for (int k = 0; k < 3; ++k)
                same = same && p[k] >> 2 == kxguest::graphicsDac(index * 3 + k);
            if (same)
                continue;
            if (wrong++ == 0) {
                char text[128];
                snprintf(text, sizeof text, "block (%d,%d), colour %02X: %s, expected DAC %02X %02X %02X", bx, by,
                         index, pixel(s, x * PIXEL_SCALE, y * PIXEL_SCALE).c_str(), kxguest::graphicsDac(index * 3),
                         kxguest::graphicsDac(index * 3 + 1), kxguest::graphicsDac(index * 3 + 2));
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0u) << wrong << " blocks of the picture in the wrong colour; first: " << first;
}

TEST(ConsoleScreenshot, ScreenOffIsBlank)
{
    Screenshot s;
    ASSERT_TRUE(readText("off", s));
    unsigned lit = litPixels(s);
    std::string first;
    for (unsigned i = 0; i < TEXT_WIDTH * TEXT_HEIGHT && first.empty(); ++i)
        if (s.rgb[i * 3] | s.rgb[i * 3 + 1] | s.rgb[i * 3 + 2])
            first = "pixel (" + std::to_string(i % TEXT_WIDTH) + "," + std::to_string(i / TEXT_WIDTH) + ") is " +
                    pixel(s, i % TEXT_WIDTH, i / TEXT_WIDTH);
    EXPECT_EQ(lit, 0u) << lit << " pixels lit on the blanked screen; first: " << first;
}

} // namespace
