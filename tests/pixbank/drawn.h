// What the kit's drawing routines leave in video memory, as a test expects
// it: pixels of a colour over sentinel bytes, in the chunky layout (bytes
// per pixel, least significant first) or the planar one of the standard
// VGA's video memory (byte 4k + p is byte k of plane p; the pixel's bit in
// each plane set or cleared by the colour's bit p).
#ifndef KESTRIX_TEST_DRAWN_H
#define KESTRIX_TEST_DRAWN_H

#include <stdint.h>

#include <set>
#include <utility>
#include <vector>

namespace pbtest {

using Pixels = std::set<std::pair<int, int>>;

struct Layout {
    uint32_t bytesPerLine;
    int bytesPerPixel; // 0: planar
    uint32_t pageOffset = 0;
};

inline void drawPixel(std::vector<uint8_t> &memory, const Layout &l, int x, int y, uint32_t colour)
{
    uint32_t line = l.pageOffset + uint32_t(y) * l.bytesPerLine;
    if (l.bytesPerPixel) {
        for (int i = 0; i < l.bytesPerPixel; ++i)
            memory.at(line + uint32_t(x) * l.bytesPerPixel + i) = static_cast<uint8_t>(colour >> (8 * i));
        return;
    }
    uint32_t k = line + uint32_t(x) / 8;
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    for (int plane = 0; plane < 4; ++plane) {
        uint8_t &b = memory.at(4 * k + plane);
        b = (colour >> plane) & 1 ? b | bit : b & ~bit;
    }
}

// `bytes` of video memory holding `sentinel` but for these pixels.
inline std::vector<uint8_t> drawn(uint32_t bytes, uint8_t sentinel, const Layout &l, const Pixels &pixels,
                                  uint32_t colour)
{
    std::vector<uint8_t> memory(bytes, sentinel);
    for (const auto &p : pixels)
        drawPixel(memory, l, p.first, p.second, colour);
    return memory;
}

} // namespace pbtest

#endif
