// The mode tables of the family: one row a mode, with its resolution, depth,
// line length, the register block its mode registers are loaded from, its
// flags and its clock codes. The ViRGE and the ViRGE/DX/GX share one table;
// the ViRGE/VX and the ViRGE/GX2 have their own. All three list the modes
// in the same order: text, standard VGA, planar 4 bits, then 8, 15, 16, 24
// and 32 bits.
#include "accel.h"

namespace {

// --- register blocks ---

// Blocks of the standard register path, in the order misc, CR00-07,
// CR09-0B, CR10-17, AR01-10, AR12, AR13, GR05-07, SR01, SR02, SR04.
const uint8_t standardTextBlock[] = {
    0x67, 0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x4F, 0x0D, 0x0E, 0x9C, 0x8E, 0x8F,
    0x28, 0x1F, 0x96, 0xB9, 0xA3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x0F, 0x08, 0x10, 0x0E, 0x00, 0x20, 0x03, 0x02,
};
const uint8_t standardPlanarBlock[] = {
    0xE3, 0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x40, 0x00, 0x00, 0xEA, 0x8C, 0xDF,
    0x28, 0x00, 0xE7, 0x04, 0xE3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x0F, 0x00, 0x00, 0x05, 0x0F, 0x21, 0x0F, 0x06,
};
const uint8_t standardMode13Block[] = {
    0x63, 0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x41, 0x00, 0x00, 0x9C, 0x8E, 0x8F,
    0x28, 0x40, 0x96, 0xB9, 0xA3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
    0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x0F, 0x00, 0x40, 0x05, 0x0F, 0x21, 0x0F, 0x0E,
};
static_assert(sizeof(standardTextBlock) == ACCEL_STANDARD_BLOCK_SIZE, "standard text block");
static_assert(sizeof(standardPlanarBlock) == ACCEL_STANDARD_BLOCK_SIZE, "standard 4-bit block");
static_assert(sizeof(standardMode13Block) == ACCEL_STANDARD_BLOCK_SIZE, "standard mode-13 block");

// ViRGE and ViRGE/DX/GX blocks of their mode register list: misc, CR00-07,
// CR09-0B, CR0E, CR10-17, AR06, AR08-10, AR13, GR05-07, SR01, SR02, SR04,
// CR31, CR34, CR3A, CR3B, CR3C, CR40, CR42, CR43, CR45, CR46, CR51, CR53,
// CR5D, CR5E, CR61, CR65, CR66, CR67, SR12, SR13, SR15.
const uint8_t virgePlanarBlock[] = {
    0x2F, 0x7B, 0x63, 0x64, 0x9E, 0x67, 0x90, 0x74, 0xF0, 0x60, 0x00, 0x00, 0xFF, 0x59, 0x8B,
    0x57, 0x32, 0x00, 0x59, 0x71, 0xE3, 0x14, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x01, 0x00, 0x00, 0x05, 0x0F, 0x21, 0x0F, 0x06, 0x01, 0x12, 0x01, 0x70, 0x91, 0x30, 0x04,
    0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x88, 0x00, 0x63, 0x63, 0x02,
};
const uint8_t virgePackedBlock[] = {
    0xEF, 0x5F, 0x4F, 0x50, 0x80, 0x54, 0x97, 0x0B, 0x3E, 0x40, 0x00, 0x00, 0xFF, 0xEA, 0x8C,
    0xDF, 0x50, 0x60, 0xE7, 0x04, 0xAB, 0x06, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
    0x41, 0x00, 0x40, 0x05, 0x0F, 0x21, 0x0F, 0x0E, 0x09, 0x10, 0x11, 0x5F, 0x2F, 0x31, 0x04,
    0x00, 0x00, 0x07, 0x00, 0x08, 0x00, 0x40, 0x00, 0x04, 0x89, 0x00, 0x47, 0x7D, 0x12,
};
static_assert(sizeof(virgePlanarBlock) == ACCEL_VIRGE_BLOCK_SIZE, "ViRGE planar block");
static_assert(sizeof(virgePackedBlock) == ACCEL_VIRGE_BLOCK_SIZE, "ViRGE packed block");

// ViRGE/VX: misc, CR00-07, CR09, CR0A, CR0E, CR10-17, AR06, AR08-10, GR05,
// CR31, CR34, CR3A, CR3B, CR3C, CR40, CR42, CR43, CR51, CR53, CR5D, CR5E,
// CR61, CR66, CR67, SR12, SR13, CR63.
const uint8_t virgeVxPlanarBlock[] = {
    0x2F, 0x7B, 0x63, 0x64, 0x9E, 0x69, 0x92, 0x74, 0xF0, 0x60, 0x00, 0xFF, 0x59, 0x8B, 0x57,
    0x32, 0x00, 0x57, 0x71, 0xE3, 0x14, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01,
    0x00, 0x01, 0x10, 0x45, 0x76, 0x91, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
    0x00, 0x64, 0x77, 0x00,
};
const uint8_t virgeVxPackedBlock[] = {
    0xEF, 0x5F, 0x4F, 0x50, 0x80, 0x54, 0x97, 0x0B, 0x3E, 0x40, 0x00, 0xFF, 0xEA, 0x8C, 0xDF,
    0x50, 0x60, 0xE7, 0x04, 0xAB, 0x06, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x41,
    0x40, 0x09, 0x10, 0x55, 0x5F, 0x3C, 0x01, 0x04, 0x00, 0x00, 0x08, 0x00, 0x40, 0x00, 0x90,
    0x00, 0x82, 0x6F, 0x09,
};
static_assert(sizeof(virgeVxPlanarBlock) == ACCEL_VIRGEVX_BLOCK_SIZE, "ViRGE/VX planar block");
static_assert(sizeof(virgeVxPackedBlock) == ACCEL_VIRGEVX_BLOCK_SIZE, "ViRGE/VX packed block");

// ViRGE/GX2: misc, CR00-07, CR09, CR10-17, AR06, AR08-10, GR05, CR33, CR34,
// CR3B, CR3C, CR42, CR51, CR53, CR5D, CR5E, CR61, CR65, SR12, SR13.
const uint8_t virgeGx2PlanarBlock[] = {
    0x2F, 0x7F, 0x63, 0x64, 0x82, 0x6A, 0x1A, 0x72, 0xF0, 0x60, 0x58, 0x8C, 0x57, 0x32,
    0x00, 0x57, 0x00, 0xE3, 0x14, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01,
    0x00, 0x00, 0x10, 0x75, 0x42, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x83, 0x36,
};
const uint8_t virgeGx2PackedBlock[] = {
    0xEF, 0x5F, 0x4F, 0x50, 0x80, 0x54, 0x97, 0x0B, 0x3E, 0x40, 0xEA, 0x8C, 0xDF, 0x50,
    0x60, 0xE7, 0x04, 0xAB, 0x06, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x41,
    0x40, 0x00, 0x10, 0x5F, 0x32, 0x04, 0x00, 0x08, 0x00, 0x40, 0x00, 0x00, 0xC7, 0x7D,
};
static_assert(sizeof(virgeGx2PlanarBlock) == ACCEL_VIRGEGX2_BLOCK_SIZE, "ViRGE/GX2 planar block");
static_assert(sizeof(virgeGx2PackedBlock) == ACCEL_VIRGEGX2_BLOCK_SIZE, "ViRGE/GX2 packed block");

// --- rows ---

// Which table a row is built for: the ViRGE and ViRGE/DX/GX share theirs.
enum tableKind { VIRGE_TABLE, VIRGEVX_TABLE, VIRGEGX2_TABLE };

constexpr const uint8_t *planarBlockOf(tableKind t)
{
    return t == VIRGE_TABLE ? virgePlanarBlock : t == VIRGEVX_TABLE ? virgeVxPlanarBlock : virgeGx2PlanarBlock;
}

constexpr const uint8_t *packedBlockOf(tableKind t)
{
    return t == VIRGE_TABLE ? virgePackedBlock : t == VIRGEVX_TABLE ? virgeVxPackedBlock : virgeGx2PackedBlock;
}

// Bytes a line: text modes two bytes a character cell 8 pixels wide,
// planar modes one bit a pixel in each plane, packed modes whole bytes.
constexpr uint16_t lineLength(uint16_t width, uint8_t bitsPerPixel)
{
    return bitsPerPixel == 0   ? uint16_t(width / 8 * 2)
           : bitsPerPixel == 4 ? uint16_t(width / 8)
                               : uint16_t(width * ((bitsPerPixel + 7) / 8));
}

constexpr modeEntry row(uint16_t mode, uint16_t width, uint16_t height, uint8_t bitsPerPixel, const uint8_t *block,
                        uint8_t flags, uint8_t flags2, uint8_t clockCode = 0, uint8_t horizontalCode = 0)
{
    return modeEntry{mode,
                     lineLength(width, bitsPerPixel),
                     width,
                     height,
                     bitsPerPixel,
                     block,
                     flags,
                     flags2,
                     uint8_t(clockCode << ACCEL_CLOCK_CODE_SHIFT),
                     horizontalCode};
}

constexpr uint8_t STANDARD_ROW = ACCEL_MODE_STANDARD_VGA | ACCEL_MODE_NO_LINEAR;
constexpr uint8_t ACCELERATED_ROW = ACCEL_MODE_2D | ACCEL_MODE_NO_EFFECT_02;

constexpr modeEntry text(uint16_t mode, uint16_t width, uint16_t height)
{
    return row(mode, width, height, 0, standardTextBlock, STANDARD_ROW, ACCEL_MODE2_TEXT);
}

constexpr modeEntry standardPlanar(uint16_t mode, uint16_t width, uint16_t height)
{
    return row(mode, width, height, 4, standardPlanarBlock, STANDARD_ROW, 0);
}

// Mode 0x013: each pixel sent twice, at double the clock.
constexpr modeEntry mode13(uint16_t mode, uint16_t width, uint16_t height, uint8_t flags)
{
    return row(mode, width, height, 8, standardMode13Block, flags, ACCEL_MODE2_DOUBLESCAN, ACCEL_CLOCK_CODE_DOUBLE,
               ACCEL_CLOCK_CODE_DOUBLE);
}

constexpr modeEntry planar(tableKind t, uint16_t mode, uint16_t width, uint16_t height)
{
    return row(mode, width, height, 4, planarBlockOf(t), ACCEL_MODE_NO_LINEAR | ACCEL_MODE_NO_EFFECT_02, 0);
}

// The 2D modes. Below 640 pixels wide they also offer double scan.
constexpr modeEntry packed(tableKind t, uint8_t bitsPerPixel, uint16_t mode, uint16_t width, uint16_t height)
{
    // The ViRGE/VX shows its two smallest 8-bit modes through the standard
    // mode-13 registers.
    if (t == VIRGEVX_TABLE && (mode == 0x1F9 || mode == 0x1F8))
        return mode13(mode, width, height, ACCEL_MODE_NO_EFFECT_02);
    uint8_t flags2 = bitsPerPixel == 32 ? ACCEL_MODE2_CURSOR_KEPT | ACCEL_MODE2_EXT_LIST
                                        : ACCEL_MODE2_CURSOR_KEPT | ACCEL_MODE2_EXT_LIST | ACCEL_MODE2_EXT_BLOCK;
    if (width < 640)
        flags2 |= ACCEL_MODE2_DOUBLESCAN;
    uint8_t clockCode = 0, horizontalCode = 0;
    if (t == VIRGE_TABLE && bitsPerPixel == 8 && width >= 1280)
        clockCode = ACCEL_CLOCK_CODE_HALF; // two pixels a clock
    if (t == VIRGE_TABLE && (bitsPerPixel == 15 || bitsPerPixel == 16))
        horizontalCode = ACCEL_CLOCK_CODE_DOUBLE;
    if (t == VIRGEGX2_TABLE && bitsPerPixel == 8 && width >= 1600)
        horizontalCode = ACCEL_CLOCK_CODE_HALF;
    return row(mode, width, height, bitsPerPixel, packedBlockOf(t), ACCELERATED_ROW, flags2, clockCode,
               horizontalCode);
}

// The rows every table has, in table order.
#define TEXT_ROWS                                                                                                \
    text(0x003, 640, 400), text(0x1FE, 640, 400), text(0x108, 640, 480), text(0x1FD, 800, 400),                 \
        text(0x1FC, 800, 480), text(0x10B, 1056, 400), text(0x10C, 1056, 480)

#define STANDARD_ROWS                                                                                            \
    standardPlanar(0x010, 640, 350), standardPlanar(0x012, 640, 480),                                            \
        mode13(0x013, 320, 200, ACCEL_MODE_STANDARD_VGA | ACCEL_MODE_NO_LINEAR)

#define PLANAR_ROWS(t) planar(t, 0x102, 800, 600), planar(t, 0x104, 1024, 768), planar(t, 0x106, 1280, 1024)

#define ROWS_8(t)                                                                                                \
    packed(t, 8, 0x1F9, 320, 200), packed(t, 8, 0x1F8, 320, 240), packed(t, 8, 0x1F5, 400, 300),               \
        packed(t, 8, 0x1F3, 512, 384), packed(t, 8, 0x100, 640, 400), packed(t, 8, 0x101, 640, 480),            \
        packed(t, 8, 0x1F1, 720, 540), packed(t, 8, 0x103, 800, 600), packed(t, 8, 0x1F0, 960, 720),            \
        packed(t, 8, 0x105, 1024, 768), packed(t, 8, 0x1EF, 1152, 864), packed(t, 8, 0x1EE, 1280, 960),         \
        packed(t, 8, 0x107, 1280, 1024), packed(t, 8, 0x1ED, 1600, 1200), packed(t, 8, 0x1EC, 1800, 1350),      \
        packed(t, 8, 0x1EB, 1920, 1440), packed(t, 8, 0x1EA, 2048, 1536), packed(t, 8, 0x19F, 848, 480),        \
        packed(t, 8, 0x19D, 1072, 600), packed(t, 8, 0x19B, 1280, 720), packed(t, 8, 0x19A, 1360, 768),         \
        packed(t, 8, 0x199, 1600, 900), packed(t, 8, 0x198, 1800, 1012), packed(t, 8, 0x197, 1920, 1080),       \
        packed(t, 8, 0x196, 2048, 1152)

#define ROWS_15(t)                                                                                               \
    packed(t, 15, 0x1E9, 320, 240), packed(t, 15, 0x1E6, 400, 300), packed(t, 15, 0x1E4, 512, 384),            \
        packed(t, 15, 0x110, 640, 480), packed(t, 15, 0x1E1, 720, 540), packed(t, 15, 0x113, 800, 600),         \
        packed(t, 15, 0x1E0, 960, 720), packed(t, 15, 0x116, 1024, 768), packed(t, 15, 0x1DF, 1152, 864),       \
        packed(t, 15, 0x1DE, 1280, 960), packed(t, 15, 0x119, 1280, 1024), packed(t, 15, 0x195, 848, 480),      \
        packed(t, 15, 0x193, 1072, 600), packed(t, 15, 0x191, 1280, 720), packed(t, 15, 0x190, 1360, 768)

#define VX_ROWS_15(t)                                                                                            \
    packed(t, 15, 0x1DD, 1600, 1200), packed(t, 15, 0x18F, 1600, 900), packed(t, 15, 0x18E, 1800, 1012)

#define ROWS_16(t)                                                                                               \
    packed(t, 16, 0x1D9, 320, 240), packed(t, 16, 0x1D6, 400, 300), packed(t, 16, 0x1D4, 512, 384),            \
        packed(t, 16, 0x111, 640, 480), packed(t, 16, 0x1D1, 720, 540), packed(t, 16, 0x114, 800, 600),         \
        packed(t, 16, 0x1D0, 960, 720), packed(t, 16, 0x117, 1024, 768), packed(t, 16, 0x1CF, 1152, 864),       \
        packed(t, 16, 0x1CE, 1280, 960), packed(t, 16, 0x11A, 1280, 1024), packed(t, 16, 0x18B, 848, 480),      \
        packed(t, 16, 0x189, 1072, 600), packed(t, 16, 0x187, 1280, 720), packed(t, 16, 0x186, 1360, 768)

#define VX_ROWS_16(t)                                                                                            \
    packed(t, 16, 0x1CD, 1600, 1200), packed(t, 16, 0x185, 1600, 900), packed(t, 16, 0x184, 1800, 1012)

#define ROWS_24(t)                                                                                               \
    packed(t, 24, 0x1C9, 320, 240), packed(t, 24, 0x1C6, 400, 300), packed(t, 24, 0x1C4, 512, 384),            \
        packed(t, 24, 0x112, 640, 480), packed(t, 24, 0x1C1, 720, 540), packed(t, 24, 0x115, 800, 600),         \
        packed(t, 24, 0x1C0, 960, 720), packed(t, 24, 0x118, 1024, 768), packed(t, 24, 0x1BF, 1152, 864),       \
        packed(t, 24, 0x1BE, 1280, 960), packed(t, 24, 0x11B, 1280, 1024), packed(t, 24, 0x181, 848, 480),      \
        packed(t, 24, 0x17F, 1072, 600), packed(t, 24, 0x17D, 1280, 720), packed(t, 24, 0x17C, 1360, 768)

#define ROWS_32(t)                                                                                               \
    packed(t, 32, 0x1B8, 320, 240), packed(t, 32, 0x1B5, 400, 300), packed(t, 32, 0x1B3, 512, 384),            \
        packed(t, 32, 0x1B0, 640, 480), packed(t, 32, 0x1AF, 720, 540), packed(t, 32, 0x1AE, 800, 600),         \
        packed(t, 32, 0x1AD, 960, 720), packed(t, 32, 0x177, 848, 480)

} // namespace

extern constexpr modeEntry virgeModes[ACCEL_VIRGE_MODE_COUNT] = {
    TEXT_ROWS, STANDARD_ROWS, PLANAR_ROWS(VIRGE_TABLE), ROWS_8(VIRGE_TABLE), ROWS_15(VIRGE_TABLE),
    ROWS_16(VIRGE_TABLE), ROWS_24(VIRGE_TABLE), ROWS_32(VIRGE_TABLE),
};

extern constexpr modeEntry virgeVxModes[ACCEL_VIRGEVX_MODE_COUNT] = {
    TEXT_ROWS, STANDARD_ROWS, PLANAR_ROWS(VIRGEVX_TABLE), ROWS_8(VIRGEVX_TABLE), ROWS_15(VIRGEVX_TABLE),
    VX_ROWS_15(VIRGEVX_TABLE), ROWS_16(VIRGEVX_TABLE), VX_ROWS_16(VIRGEVX_TABLE), ROWS_24(VIRGEVX_TABLE),
};

extern constexpr modeEntry virgeGx2Modes[ACCEL_VIRGEGX2_MODE_COUNT] = {
    TEXT_ROWS, STANDARD_ROWS, PLANAR_ROWS(VIRGEGX2_TABLE), ROWS_8(VIRGEGX2_TABLE), ROWS_15(VIRGEGX2_TABLE),
    ROWS_16(VIRGEGX2_TABLE), ROWS_24(VIRGEGX2_TABLE), ROWS_32(VIRGEGX2_TABLE),
};

// A table with a row left out or one too many does not compile: the last
// row of each is the one its order ends with.
static_assert(virgeModes[ACCEL_VIRGE_MODE_COUNT - 1].mode == 0x177, "ViRGE table: 91 rows");
static_assert(virgeVxModes[ACCEL_VIRGEVX_MODE_COUNT - 1].mode == 0x17C, "ViRGE/VX table: 89 rows");
static_assert(virgeGx2Modes[ACCEL_VIRGEGX2_MODE_COUNT - 1].mode == 0x177, "ViRGE/GX2 table: 91 rows");

const modeEntry *findModeRow(uint32_t mode)
{
    const chipDescriptor *chip = chipIdentities[accelDevice.chipIndex].descriptor;
    uint32_t number = mode & GA_MODE_NUMBER_MASK;
    for (uint32_t i = 0; i < chip->modeCount; ++i) {
        if (chip->modes[i].mode == number)
            return &chip->modes[i];
    }
    return nullptr;
}

uint32_t clockCodeOf(const modeEntry *row) { return row->clockCode >> ACCEL_CLOCK_CODE_SHIFT; }
uint32_t horizontalCodeOf(const modeEntry *row) { return row->horizontalCode & ACCEL_HORIZONTAL_CODE_MASK; }

namespace {

// k of a code as a fraction.
struct clockFactor {
    uint32_t numerator, denominator;
};

clockFactor factorOf(uint32_t code)
{
    switch (code) {
    case ACCEL_CLOCK_CODE_HALF: return {1, 2};
    case ACCEL_CLOCK_CODE_THREE_HALVES: return {3, 2};
    case ACCEL_CLOCK_CODE_DOUBLE: return {2, 1};
    case ACCEL_CLOCK_CODE_TRIPLE: return {3, 1};
    case ACCEL_CLOCK_CODE_QUADRUPLE: return {4, 1};
    default: return {1, 1};
    }
}

} // namespace

uint64_t scaleByCode(uint64_t value, uint32_t code)
{
    clockFactor k = factorOf(code);
    return value * k.numerator / k.denominator;
}

uint64_t unscaleByCode(uint64_t value, uint32_t code)
{
    clockFactor k = factorOf(code);
    return value * k.denominator / k.numerator;
}
