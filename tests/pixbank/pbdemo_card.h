// What pbdemo's test card shows at known places, for its frames on the
// simulated PC and its screenshots in the guest: the background, the 16
// colour bars, the pixel grid, and the frame and the fan's upward line
// where the kit draws lines in the mode. `scale` is how many pixels of the
// picture one pixel of the mode takes (QEMU shows 320x200 doubled).
#ifndef KESTRIX_TEST_PBDEMO_CARD_H
#define KESTRIX_TEST_PBDEMO_CARD_H

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "screenshot.h"

namespace pbdemo {

struct Rgb {
    int red, green, blue;
};

// The standard VGA's 16 colours, as the card's bars show them.
const Rgb vga16[16] = {{0, 0, 0},       {0, 0, 168},     {0, 168, 0},     {0, 168, 168},
                       {168, 0, 0},     {168, 0, 168},   {168, 84, 0},    {168, 168, 168},
                       {84, 84, 84},    {84, 84, 252},   {84, 252, 84},   {84, 252, 252},
                       {252, 84, 84},   {252, 84, 252},  {252, 252, 84},  {252, 252, 252}};
const Rgb background = {20, 20, 20};

inline Rgb at(const kxguest::Screenshot &shot, int x, int y)
{
    const uint8_t *p = &shot.rgb[3 * (size_t(y) * shot.image.width + size_t(x))];
    return Rgb{p[0], p[1], p[2]};
}

// Within what a 5- or 6-bit component can hold of an 8-bit one.
inline ::testing::AssertionResult near(const Rgb &got, const Rgb &want, const std::string &what)
{
    if (abs(got.red - want.red) <= 8 && abs(got.green - want.green) <= 8 && abs(got.blue - want.blue) <= 8)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << got.red << "," << got.green << "," << got.blue
                                         << " where " << want.red << "," << want.green << "," << want.blue
                                         << " belongs";
}

inline void expectTestCard(const kxguest::Screenshot &shot, int w, int h, int scale, bool lines)
{
    ASSERT_EQ(shot.error, "");
    ASSERT_EQ(int(shot.image.width), w * scale);
    ASSERT_EQ(int(shot.image.height), h * scale);
    auto pixel = [&](int x, int y) { return at(shot, x * scale, y * scale); };
    EXPECT_TRUE(near(pixel(w - 12, h / 2), background, "the background"));
    for (int i = 0; i < 16; ++i) {
        int x = 4 + i * (w - 8) / 16 + (w - 8) / 32;
        EXPECT_TRUE(near(pixel(x, h / 16), vga16[i], "bar " + std::to_string(i)));
    }
    int gridY = h - h / 6;
    EXPECT_TRUE(near(pixel(8, gridY), vga16[15], "a grid pixel"));
    EXPECT_TRUE(near(pixel(9, gridY), background, "beside it"));
    EXPECT_TRUE(near(pixel(12, gridY + 4), vga16[15], "the next row's"));
    int cx = w / 2, cy = h / 2 + h / 16, ry = h / 4;
    EXPECT_TRUE(near(pixel(w / 2, 0), lines ? vga16[15] : background, "the frame's top"));
    EXPECT_TRUE(near(pixel(0, h / 2), lines ? vga16[15] : background, "the frame's left"));
    EXPECT_TRUE(near(pixel(cx, cy - ry / 2), lines ? vga16[3] : background, "the fan's upward line"));
}

} // namespace pbdemo

#endif
