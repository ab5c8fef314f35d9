// Reads back, with libpng, the screenshot the probe guest took of its VGA
// text screen: a cleared 80x25 screen (720x400 pixels in QEMU's 9x16 text
// cells) with eight light grey cells in its top left corner, all else black.
#include <stdint.h>
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "screenshot.h"

using kxguest::readPng;
using kxguest::Screenshot;

namespace {

const unsigned TEXT_WIDTH = 720, TEXT_HEIGHT = 400;
const unsigned CELL_WIDTH = 9, CELL_HEIGHT = 16, GREY_CELLS = 8;
// Colour 7 of the text palette: DAC value 2A in each of red, green and blue.
// The DAC has 6 bits per colour; the top 6 bits of each 8-bit pixel hold them.
const uint8_t GREY_DAC = 0x2A;

TEST(GuestScreenshot, TextScreenIsAValidPngOfTheTextMode) {
    std::string path = std::string(KX_GUEST_OUT) + "/probe/text.png";
    Screenshot s = readPng(path);
    ASSERT_EQ(s.error, "") << path << " is not a readable PNG";
    EXPECT_EQ(s.image.width, TEXT_WIDTH) << "width of the 80-column text screen";
    EXPECT_EQ(s.image.height, TEXT_HEIGHT) << "height of the 25-row text screen";
}

TEST(GuestScreenshot, TextScreenShowsTheMarkTheGuestWrote) {
    std::string path = std::string(KX_GUEST_OUT) + "/probe/text.png";
    Screenshot s = readPng(path);
    ASSERT_EQ(s.error, "") << path << " is not a readable PNG";
    ASSERT_EQ(s.image.width, TEXT_WIDTH);
    ASSERT_EQ(s.image.height, TEXT_HEIGHT);

    unsigned wrong = 0;
    std::string first;
    for (unsigned y = 0; y < TEXT_HEIGHT; y++) {
        for (unsigned x = 0; x < TEXT_WIDTH; x++) {
            const uint8_t *p = &s.rgb[(y * TEXT_WIDTH + x) * 3];
            bool mark = y < CELL_HEIGHT && x < GREY_CELLS * CELL_WIDTH;
            uint8_t want = mark ? GREY_DAC : 0;
            if (p[0] >> 2 == want && p[1] >> 2 == want && p[2] >> 2 == want)
                continue;
            if (wrong++ == 0) {
                char buf[160];
                snprintf(buf, sizeof buf, "pixel (%u,%u) is DAC %02X %02X %02X, expected %02X %02X %02X (%s)", x, y,
                         p[0] >> 2, p[1] >> 2, p[2] >> 2, want, want, want, mark ? "grey mark" : "black screen");
                first = buf;
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << wrong << " pixels differ from the expected screen; first: " << first;
}

}  // namespace
