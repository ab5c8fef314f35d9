// Mode information: GetVideoModeInfo describes a row of the chip's table in
// a GA_modeRecord (attributes, sizes, limits, pixel layout, the largest
// pixel clock and the refresh rates the timing services offer), and the
// start mode is the text mode whose geometry the CRTC shows.
#include "accel.h"

namespace {

const uint32_t DEVICE_ATTRIBUTES = 0x79F;
const uint32_t ATTR_0100 = 0x100, ATTR_0200 = 0x200, ATTR_4000 = 0x4000, ATTR_8000 = 0x8000;
const uint32_t ATTR_2D_GROUP = GA_ATTR_2DACCEL | GA_ATTR_HWCURSOR | ATTR_4000 | ATTR_8000;

enum : uint32_t {
    TEXT_WINDOW_KB = 128,
    STANDARD_WINDOW_KB = 64,
    MAX_WINDOW_KB = 4095,
    NARROW_LINE_MAX = 2046, // text and 4-bit modes
    PACKED_LINE_MAX = 8184,
    VIRGE_24_LINE_MAX = 4088, // ViRGE and ViRGE/DX/GX at 24 bits
    CHAR_WIDTH = 8,
    REFRESH_COUNT = 20,
    ALIGNMENT = 8
};

// The refresh rates of the mode last described (REFRESH_COUNT and the
// end mark).
int32_t refreshRates[REFRESH_COUNT + 1];

// Behind GA_modeRecord 0x44 and 0x48; no host of this system reads them.
#pragma pack(push, 1)
struct extensionRecord {
    uint32_t size;
    uint32_t mask;
    uint32_t flags;
    uint16_t values[4];
};
#pragma pack(pop)
static_assert(sizeof(extensionRecord) == 20, "extension record: 20 bytes");
const extensionRecord extensionRecords[2] = {
    {20, 0x780007FF, 0x17, {8, 8, 8, 8}},
    {20, 0x780007FF, 0x17, {8, 8, 8, 8}},
};
const extensionRecord *const extensionList[3] = {&extensionRecords[0], &extensionRecords[1], nullptr};
const uint32_t extensionBlock[19] = {76};
static_assert(sizeof(extensionBlock) == 76, "extension block: 76 bytes");

// GA_modeRecord 0x4C to 0x78 of a row with the extension block.
const uint32_t extensionWords[12] = {0, 0, 0, 0, 1, 8, 8, 0, 8, 8, 256, 256};

uint8_t charHeightOf(uint16_t mode) { return mode == 0x003 ? 16 : 8; }

// The packed modes' window: all memory but 1 KB, at most 4095 KB.
uint32_t packedWindowKB(void)
{
    uint32_t kb = accelDevice.memoryKB ? accelDevice.memoryKB - 1 : 0;
    return kb > MAX_WINDOW_KB ? MAX_WINDOW_KB : kb;
}

uint32_t attributesOf(const modeEntry &row)
{
    uint32_t a = DEVICE_ATTRIBUTES;
    if (row.modeFlags & ACCEL_MODE_NO_LINEAR)
        a &= ~uint32_t(GA_ATTR_LINEAR);
    if (row.modeFlags & ACCEL_MODE_NO_BANKED)
        a &= ~uint32_t(GA_ATTR_BANKED);
    if (!(row.modeFlags & (ACCEL_MODE_2D | ACCEL_MODE_2D_CURSOR)))
        a &= ~ATTR_2D_GROUP;
    if (!(row.modeFlags & ACCEL_MODE_STEREO))
        a &= ~uint32_t(GA_ATTR_STEREO);
    if (!(row.modeFlags2 & ACCEL_MODE2_CURSOR_KEPT))
        a &= ~uint32_t(GA_ATTR_HWCURSOR);
    if (!(row.modeFlags2 & ACCEL_MODE2_EXT_LIST))
        a &= ~ATTR_4000;
    if (!(row.modeFlags2 & ACCEL_MODE2_EXT_BLOCK))
        a &= ~ATTR_8000;
    if (row.xResolution < 640)
        a &= ~ATTR_0200;
    if (row.modeFlags2 & ACCEL_MODE2_DOUBLESCAN)
        a |= GA_ATTR_DOUBLESCAN;
    if (row.modeFlags2 & ACCEL_MODE2_ATTR_100)
        a |= ATTR_0100;
    if (row.modeFlags2 & ACCEL_MODE2_TEXT)
        a |= GA_ATTR_TEXTMODE;
    return a;
}

void setLayout(GA_modeRecord &r, uint8_t redSize, uint8_t redPos, uint8_t greenSize, uint8_t greenPos,
               uint8_t blueSize, uint8_t bluePos, uint8_t reservedSize, uint8_t reservedPos)
{
    r.redSize = redSize;
    r.redPosition = redPos;
    r.greenSize = greenSize;
    r.greenPosition = greenPos;
    r.blueSize = blueSize;
    r.bluePosition = bluePos;
    r.reservedSize = reservedSize;
    r.reservedPosition = reservedPos;
}

// Line limits, memory window and pixel layout of the row's depth; the
// window in KB.
uint32_t describeDepth(const modeEntry &row, GA_modeRecord &r)
{
    bool standard = (row.modeFlags & ACCEL_MODE_STANDARD_VGA) != 0;
    switch (row.bitsPerPixel) {
    case 0:
        r.maxBytesPerLine = r.maxPixelsPerLine = NARROW_LINE_MAX;
        return TEXT_WINDOW_KB;
    case 4:
        r.maxBytesPerLine = NARROW_LINE_MAX;
        r.maxPixelsPerLine = 8 * NARROW_LINE_MAX;
        // Four planes share the memory.
        return standard ? STANDARD_WINDOW_KB : (accelDevice.memoryKB ? accelDevice.memoryKB - 1 : 0) / 4;
    case 8:
        r.maxBytesPerLine = r.maxPixelsPerLine = PACKED_LINE_MAX;
        return standard ? STANDARD_WINDOW_KB : packedWindowKB();
    case 15:
    case 16:
        r.maxBytesPerLine = PACKED_LINE_MAX;
        r.maxPixelsPerLine = PACKED_LINE_MAX / 2;
        if (row.bitsPerPixel == 15)
            setLayout(r, 5, 10, 5, 5, 5, 0, 1, 15);
        else
            setLayout(r, 5, 11, 6, 5, 5, 0, 0, 0);
        return packedWindowKB();
    case 24: {
        int chip = accelDevice.chipIndex;
        uint16_t max = chip == ACCEL_CHIP_VIRGE || chip == ACCEL_CHIP_VIRGEDX ? VIRGE_24_LINE_MAX : PACKED_LINE_MAX;
        r.maxBytesPerLine = max;
        r.maxPixelsPerLine = max / 3;
        setLayout(r, 8, 16, 8, 8, 8, 0, 0, 0);
        return packedWindowKB();
    }
    default:
        r.maxBytesPerLine = PACKED_LINE_MAX;
        r.maxPixelsPerLine = PACKED_LINE_MAX / 4;
        setLayout(r, 8, 16, 8, 8, 8, 0, 8, 24);
        return packedWindowKB();
    }
}

// The words from 0x30 on that the row's flags give.
void describeExtensions(const modeEntry &row, GA_modeRecord &r)
{
    if (row.modeFlags & (ACCEL_MODE_2D | ACCEL_MODE_2D_CURSOR)) {
        r.linearStartAlign = r.linearStridePad = r.reserved38 = r.reserved3C = ALIGNMENT;
        r.reserved40 = 0;
        if (accelDevice.chipIndex == ACCEL_CHIP_VIRGEGX2 && row.xResolution < 1600)
            r.attributes |= GA_ATTR_RGBCURSOR;
    }
    if (row.modeFlags2 & ACCEL_MODE2_EXT_LIST)
        r.reserved44 = const_cast<void *>(static_cast<const void *>(extensionList));
    if (row.modeFlags2 & ACCEL_MODE2_EXT_BLOCK) {
        r.reserved48 = const_cast<void *>(static_cast<const void *>(extensionBlock));
        memcpy(r.reserved4C, extensionWords, sizeof extensionWords);
        r.reserved7C = 8;
        r.reserved7E = 0;
        r.reserved82 = r.reserved86 = 8;
    }
}

} // namespace

extern "C" int32_t GetVideoModeInfo(uint32_t mode, GA_modeRecord *info)
{
    // Until InitHardware has found the chip there is no table to look in.
    const modeEntry *found = clocksSetUp() ? findModeRow(mode) : nullptr;
    if (!found)
        return -1;
    const modeEntry &row = *found;
    GA_modeRecord r;
    memset(&r, 0, sizeof r);
    r.structSize = sizeof r;
    r.attributes = attributesOf(row);
    r.xResolution = row.xResolution;
    r.yResolution = row.yResolution;
    r.bytesPerLine = row.bytesPerLine;
    r.charWidth = CHAR_WIDTH;
    r.charHeight = charHeightOf(row.mode);
    uint32_t windowKB = describeDepth(row, r);
    r.maxPixelClock = hzFromClock(maxPixelClockOf(row.bitsPerPixel), clockCodeOf(&row));

    if (!accelTiming.ListRefreshRates(row.xResolution, row.yResolution, &accelMonitor, r.maxPixelClock,
                                      REFRESH_COUNT, refreshRates))
        return -1;
    DBX_crtcRecord timing;
    if (!accelTiming.FindTiming(row.xResolution, row.yResolution, 0, &accelMonitor, r.maxPixelClock, &timing))
        return -1;

    uint32_t scanLines = windowKB * 1024 / row.bytesPerLine;
    r.maxScanLines = static_cast<uint16_t>(scanLines > 0xFFFF ? 0xFFFF : scanLines);
    if (!(row.modeFlags2 & ACCEL_MODE2_TEXT) && scanLines < row.yResolution)
        return -1; // the mode does not fit in memory
    r.usableMemoryKB = packedWindowKB();
    r.bitsPerPixel = row.bitsPerPixel;
    r.defaultRefresh = timing.timings.refreshRate / 100;
    r.refreshList = refreshRates;
    describeExtensions(row, r);

    // The caller's size word bounds the copy; taken unsigned, so that a
    // size of 2^31 or more is a large size and not a negative one.
    uint32_t size = info->structSize;
    if (size > sizeof r)
        size = sizeof r;
    memcpy(info, &r, size);
    return 0;
}

// --- the start mode ---

namespace {

enum : uint8_t {
    CR_HORIZONTAL_DISPLAY_END = 0x01,
    CR_OVERFLOW = 0x07,
    CR_MAX_SCAN_LINE = 0x09,
    CR_VERTICAL_DISPLAY_END = 0x12
};
const uint16_t DEFAULT_START_MODE = 0x003;

} // namespace

void findStartMode(void)
{
    accelDevice.currentMode.mode = DEFAULT_START_MODE;
    uint8_t overflow = VGA_readIndexed(VGA_CRTC_INDEX, CR_OVERFLOW);
    uint8_t displayEnd = VGA_readIndexed(VGA_CRTC_INDEX, CR_VERTICAL_DISPLAY_END);
    uint8_t maxScanLine = VGA_readIndexed(VGA_CRTC_INDEX, CR_MAX_SCAN_LINE);
    uint8_t columnsEnd = VGA_readIndexed(VGA_CRTC_INDEX, CR_HORIZONTAL_DISPLAY_END);
    uint32_t lines = displayEnd + ((overflow >> 1) & 1) * 256 + ((overflow >> 6) & 1) * 512 + 1;
    uint32_t cellHeight = (maxScanLine & 0x1F) + 1;
    uint32_t rows = lines / cellHeight;
    uint32_t columns = columnsEnd + 1u;

    for (const uint16_t *m = accelDevice.modeList; *m != GA_MODE_LIST_END; ++m) {
        GA_modeRecord info;
        info.structSize = sizeof info;
        if (GetVideoModeInfo(*m, &info) != 0 || !(info.attributes & GA_ATTR_TEXTMODE))
            continue;
        if (info.xResolution / info.charWidth == columns && info.yResolution / info.charHeight == rows &&
            info.charHeight == cellHeight) {
            accelDevice.currentMode.mode = *m;
            return;
        }
    }
}
