// The screen the stand-in VBE/AF driver drew in the pixbank guest case:
// 640 x 480, four bands of red, green, blue and white over the top half,
// a yellow diagonal over the bottom half.
#include <string>

#include <gtest/gtest.h>

#include "screenshot.h"

TEST(PixbankScreenshot, TheBandsAndTheLineTheDriverDrew)
{
    kxguest::Screenshot shot = kxguest::readPng(std::string(KX_GUEST_OUT) + "/pixbank/vbeaf-draw.png");
    ASSERT_EQ(shot.error, "");
    ASSERT_EQ(shot.image.width, 640u);
    ASSERT_EQ(shot.image.height, 480u);
    auto rgb = [&](unsigned x, unsigned y) {
        const uint8_t *p = &shot.rgb[(y * 640 + x) * 3];
        return (p[0] & 0xF8) << 16 | (p[1] & 0xFC) << 8 | (p[2] & 0xF8);
    };
    const struct {
        unsigned x, y;
        int colour;
    } points[] = {{80, 100, 0xF80000}, {240, 100, 0x00FC00}, {400, 100, 0x0000F8}, {560, 100, 0xF8FCF8},
                  {0, 240, 0xF8FC00},  {320, 360, 0xF8FC00}, {639, 479, 0xF8FC00}, {600, 300, 0x000000}};
    for (const auto &p : points)
        EXPECT_EQ(rgb(p.x, p.y), p.colour) << p.x << "," << p.y;
}
