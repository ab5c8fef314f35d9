// The conformance test's default palette of 256 entries as the tests
// build it from its parts: the text colours, the greys, the nine rings of
// 24 hues from their five levels, and the bright text colours again.
#ifndef KESTRIX_TEST_DEFAULT_PALETTE_H
#define KESTRIX_TEST_DEFAULT_PALETTE_H

#include <stdint.h>

#include <vector>

namespace conformtest {


// The default palette as the nine rings' levels give it, 8-bit components.
inline std::vector<uint32_t> expectedDefaultPalette()
{
    std::vector<uint32_t> p = {0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8, 0xA85400, 0xA8A8A8,
                               0x545454, 0x5454FC, 0x54FC54, 0x54FCFC, 0xFC5454, 0xFC54FC, 0xFCFC54, 0xFCFCFC};
    for (uint32_t g : {0x00, 0x14, 0x20, 0x2C, 0x38, 0x44, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB4, 0xC8, 0xE0,
                       0xFC})
        p.push_back(g * 0x010101u);
    const uint32_t rings[9][5] = {{0x00, 0x40, 0x7C, 0xBC, 0xFC}, {0x7C, 0x9C, 0xBC, 0xDC, 0xFC},
                                  {0xB4, 0xC4, 0xD8, 0xE8, 0xFC}, {0x00, 0x1C, 0x38, 0x54, 0x70},
                                  {0x38, 0x44, 0x54, 0x60, 0x70}, {0x50, 0x58, 0x60, 0x68, 0x70},
                                  {0x00, 0x10, 0x20, 0x30, 0x40}, {0x20, 0x28, 0x30, 0x38, 0x40},
                                  {0x2C, 0x30, 0x34, 0x3C, 0x40}};
    for (const auto &ring : rings) {
        uint32_t L = ring[0], H = ring[4];
        // Blue high, red rising; red high, blue falling; red high, green
        // rising; green high, red falling; green high, blue rising; blue
        // high, green falling.
        for (int i = 0; i < 4; ++i)
            p.push_back((i ? ring[i] : L) << 16 | L << 8 | H);
        for (int i = 4; i > 0; --i)
            p.push_back(H << 16 | L << 8 | (i == 4 ? H : ring[i]));
        for (int i = 0; i < 4; ++i)
            p.push_back(H << 16 | (i ? ring[i] : L) << 8 | L);
        for (int i = 4; i > 0; --i)
            p.push_back((i == 4 ? H : ring[i]) << 16 | H << 8 | L);
        for (int i = 0; i < 4; ++i)
            p.push_back(L << 16 | H << 8 | (i ? ring[i] : L));
        for (int i = 4; i > 0; --i)
            p.push_back(L << 16 | (i == 4 ? H : ring[i]) << 8 | H);
    }
    for (int i = 8; i < 16; ++i)
        p.push_back(p[i]);
    return p;
}

} // namespace conformtest

#endif
