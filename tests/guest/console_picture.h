// The picture the console guest test draws in its graphics mode (320x200,
// 256 colours), shared with the host test that checks its screenshot: the
// DAC the mode is given and the colour index of each pixel, blocks of 20x25
// pixels in 16 columns and 8 rows.
#ifndef KESTRIX_GUEST_CONSOLE_PICTURE_H
#define KESTRIX_GUEST_CONSOLE_PICTURE_H

#include <stdint.h>

namespace kxguest {

enum { GRAPHICS_WIDTH = 320, GRAPHICS_HEIGHT = 200, BLOCK_WIDTH = 20, BLOCK_HEIGHT = 25 };

// Byte `i` of the mode's DAC (entry i / 3, red, green, blue), 6 bits.
inline uint8_t graphicsDac(int i) { return static_cast<uint8_t>((i * 7 + 3) & 0x3F); }

inline uint8_t graphicsPixel(int x, int y)
{
    return static_cast<uint8_t>(x / BLOCK_WIDTH + GRAPHICS_WIDTH / BLOCK_WIDTH * (y / BLOCK_HEIGHT));
}

} // namespace kxguest

#endif
