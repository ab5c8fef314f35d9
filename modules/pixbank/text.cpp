// Text of the kit: a mode described in one line (PB_modeText), and strings
// drawn in the current mode with the package's own 8x16 font (the 16-row
// font of modules/common/fonts.cpp, drawn for this package, in code page
// 437 order).
#include "kxfont.h"
#include "pbkit.h"

namespace {

// Record attribute bits the text names.
enum : uint16_t {
    ATTR_BANKED = 0x0004,
    ATTR_LINEAR = 0x0008,
    ATTR_ACCEL = 0x0010,
    ATTR_NON_VGA = 0x0100,
    ATTR_TRIPLE_BUFFER = 0x0800,
    ATTR_STEREO = 0x1000
};

// The capabilities appended to the text, in this order.
const struct {
    uint16_t attribute;
    const char *text;
} capabilityTexts[] = {
    {ATTR_ACCEL, ", Accel"},
    {ATTR_TRIPLE_BUFFER, ", TripleBuf"},
    {ATTR_STEREO, ", Stereo"},
    {ATTR_NON_VGA, ", NonVGA"},
};

const int FONT_HEIGHT = 16, GLYPH_WIDTH = 8;

} // namespace

extern "C" {

int32_t PB_modeText(char *out, const PB_modeRecord *rec, int32_t mode, int32_t preferLinear)
{
    const uint16_t a = rec->attributes;
    const bool banked = (a & ATTR_BANKED) != 0, linear = (a & ATTR_LINEAR) != 0;
    if (!banked && !preferLinear)
        return 0;

    const char *kind = ", Banked Only";
    bool useLinear = false;
    if (preferLinear && banked && linear)
        kind = ", Banked+Linear", useLinear = true;
    else if (preferLinear && linear)
        kind = ", Linear Only", useLinear = true;
    if (useLinear)
        mode += PB_MODE_LINEAR;

    char pages[24];
    if (preferLinear && banked && linear && rec->bankedPages != rec->linearPages)
        sprintf(pages, "%d/%d", rec->bankedPages, rec->linearPages);
    else
        sprintf(pages, "%d", useLinear ? rec->linearPages : rec->bankedPages);

    sprintf(out, "%dx%dx%d, %s page%s", rec->xResolution, rec->yResolution, rec->bitsPerPixel, pages, kind);
    for (const auto &c : capabilityTexts)
        if (a & c.attribute)
            strcat(out, c.text);
    return mode & 0xFFFF;
}

void PB_drawText(int32_t x, int32_t y, const char *text, uint32_t color)
{
    using Pixel = void (*)(int32_t, int32_t, uint32_t);
    const Pixel putPixelFast = reinterpret_cast<Pixel>(_PB_putPixelFast);
    const uint8_t *font = KX_font(FONT_HEIGHT);
    _PB_beginPixel();
    for (const uint8_t *c = reinterpret_cast<const uint8_t *>(text); *c; ++c, x += GLYPH_WIDTH) {
        const uint8_t *glyph = font + FONT_HEIGHT * *c;
        for (int32_t r = 0; r < FONT_HEIGHT; ++r)
            for (int32_t k = 0; k < GLYPH_WIDTH; ++k)
                if (glyph[r] & (0x80 >> k))
                    putPixelFast(x + k, y + r, color);
    }
    _PB_endPixel();
}

} // extern "C"
