// The default palettes graphics.bpd hands every device driver, in 8-bit
// components. 64 entries for text and 4-bit modes: the six colour bits of
// the EGA, each primary at two thirds and each secondary at one third of
// full intensity. 256 entries for 8-bit modes: the 16 text colours, a grey
// ramp of 16, a 6 x 6 x 6 colour cube and 8 blacks.
#include "gfxlib.h"

namespace {

GA_paletteEntry palette64[64];
GA_paletteEntry palette256[256];
bool built;

GA_paletteEntry rgb(unsigned red, unsigned green, unsigned blue)
{
    GA_paletteEntry e;
    e.blue = static_cast<uint8_t>(blue);
    e.green = static_cast<uint8_t>(green);
    e.red = static_cast<uint8_t>(red);
    e.reserved = 0;
    return e;
}

// Bits 0-2 blue, green, red at 0xAA; bits 3-5 the same at 0x55.
GA_paletteEntry egaColour(unsigned bits)
{
    auto level = [bits](unsigned primary, unsigned secondary) {
        return ((bits >> primary) & 1 ? 0xAAu : 0u) + ((bits >> secondary) & 1 ? 0x55u : 0u);
    };
    return rgb(level(2, 5), level(1, 4), level(0, 3));
}

// The 16 text colours as the attribute controller's default palette picks
// them from the 64: 0-5 and 7 direct, 6 brown, 8-15 the bright ones.
const uint8_t textColourBits[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

void buildOnce()
{
    if (built)
        return;
    for (unsigned i = 0; i < 64; ++i)
        palette64[i] = egaColour(i);
    for (unsigned i = 0; i < 16; ++i)
        palette256[i] = egaColour(textColourBits[i]);
    for (unsigned i = 0; i < 16; ++i) {
        unsigned grey = i * 0x11;
        palette256[16 + i] = rgb(grey, grey, grey);
    }
    for (unsigned i = 0; i < 216; ++i)
        palette256[32 + i] = rgb(i / 36 * 0x33, i / 6 % 6 * 0x33, i % 6 * 0x33);
    for (unsigned i = 248; i < 256; ++i)
        palette256[i] = rgb(0, 0, 0);
    built = true;
}

} // namespace

const GA_paletteEntry *GFX_palette64(void)
{
    buildOnce();
    return palette64;
}

const GA_paletteEntry *GFX_palette256(void)
{
    buildOnce();
    return palette256;
}
