// Text modes: the font goes into plane 2, where the character generator
// reads 32 bytes a glyph, and the screen is cleared to blanks.
#include "accel.h"

namespace {

enum : uint8_t {
    SR_RESET = 0x00,
    SR_MAP_MASK = 0x02,
    SR_MEMORY_MODE = 0x04,
    GR_READ_MAP = 0x04,
    GR_MODE = 0x05,
    GR_MISC = 0x06,
    CR_MAX_SCAN_LINE = 0x09
};
enum : uint32_t {
    GLYPHS = 256,
    GLYPH_STRIDE = 32,       // bytes of plane 2 a glyph
    FONT_AREA = 8192,        // the first font of plane 2
    TEXT_WINDOW = 0x10000,   // bytes of the text window cleared
    BLANK_PAIR = 0x07200720  // two blanks in attribute 7
};

// Plane 2 alone, sequential, at 0xA0000.
struct planeAccess {
    uint8_t sr00, sr02, sr04, gr04, gr05, gr06;
};

planeAccess openPlaneTwo(void)
{
    planeAccess saved = {
        VGA_readIndexed(VGA_SEQ_INDEX, SR_RESET),      VGA_readIndexed(VGA_SEQ_INDEX, SR_MAP_MASK),
        VGA_readIndexed(VGA_SEQ_INDEX, SR_MEMORY_MODE), VGA_readIndexed(VGA_GRAPHICS_INDEX, GR_READ_MAP),
        VGA_readIndexed(VGA_GRAPHICS_INDEX, GR_MODE),   VGA_readIndexed(VGA_GRAPHICS_INDEX, GR_MISC),
    };
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_RESET, 0x01);
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_MAP_MASK, 0x04);
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_MEMORY_MODE, 0x07);
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_RESET, 0x03);
    VGA_writeIndexed(VGA_GRAPHICS_INDEX, GR_READ_MAP, 0x02);
    VGA_writeIndexed(VGA_GRAPHICS_INDEX, GR_MODE, 0x00);
    VGA_writeIndexed(VGA_GRAPHICS_INDEX, GR_MISC, 0x00);
    return saved;
}

void closePlaneTwo(const planeAccess &saved)
{
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_MAP_MASK, saved.sr02);
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_MEMORY_MODE, saved.sr04);
    VGA_writeIndexed(VGA_GRAPHICS_INDEX, GR_READ_MAP, saved.gr04);
    VGA_writeIndexed(VGA_GRAPHICS_INDEX, GR_MODE, saved.gr05);
    VGA_writeIndexed(VGA_GRAPHICS_INDEX, GR_MISC, saved.gr06);
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_RESET, saved.sr00);
}

} // namespace

void loadFont(const uint8_t *font, uint8_t height)
{
    planeAccess saved = openPlaneTwo();
    volatile uint8_t *plane = accelDevice.header.bankWindowMap;
    for (uint32_t i = 0; i < FONT_AREA; ++i)
        plane[i] = 0;
    for (uint32_t g = 0; g < GLYPHS; ++g) {
        for (uint32_t row = 0; row < height; ++row)
            plane[GLYPH_STRIDE * g + row] = font[g * height + row];
    }
    VGA_modifyIndexed(VGA_CRTC_INDEX, CR_MAX_SCAN_LINE, 0x1F, static_cast<uint8_t>(height - 1));
    closePlaneTwo(saved);
}

void clearTextScreen(void)
{
    volatile uint32_t *text = reinterpret_cast<volatile uint32_t *>(accelDevice.header.textWindowMap);
    for (uint32_t i = 0; i < TEXT_WINDOW / 4; ++i)
        text[i] = BLANK_PAIR;
}
