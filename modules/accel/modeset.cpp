// SetVideoMode: a row of the chip's table set with the timing the timing
// services give for a refresh rate (or the caller's), its line length and
// its clock. The sequence: the mode's registers through the register
// lists, pixel format, memory and pixel clocks, the CRTC timing, the line
// length, the font of a text mode, the window, the display start, the
// clear, the 2D engine and the palette.
#include "accel.h"

namespace {

// CR_ indices go to VGA_CRTC_INDEX and SR_ indices to VGA_SEQ_INDEX.
enum : uint8_t {
    CR_MAX_SCAN_LINE = 0x09,
    CR_CURSOR_START = 0x0A,
    CR_CURSOR_END = 0x0B,
    CR_OFFSET = 0x13,
    CR_VERTICAL_SYNC_END = 0x11,
    CR_OVERFLOW = 0x07,
    CR_LINE_COMPARE = 0x18,
    CR_MEMORY_CONFIG = 0x31,
    CR_FIFO_CONTROL = 0x34,
    CR_FIFO_FETCH = 0x3B,
    CR_INTERLACE_RETRACE = 0x3C,
    CR_MODE_CONTROL = 0x42,
    CR_EXT_SYSTEM_2 = 0x51,
    CR_MEMORY_CONTROL = 0x53,
    CR_PIXEL_FORMAT = 0x67,
    CR_HORIZONTAL_OVERFLOW = 0x5D,
    CR_VERTICAL_OVERFLOW = 0x5E,
    CR_GX2_PITCH_HIGH = 0x90,
    CR_GX2_PITCH_LOW = 0x91,
    SR_RESET = 0x00,
    SR_SEQUENCER_UNLOCK = 0x08
};
// Equal masks here belong to different registers: line compare bit 8 is in CR07, bit 9 in CR09 and
// bit 10 in CR5E.
enum : uint8_t {
    CRTC_PROTECT = 0x80, // CR11 bit 7: CR00-CR07 locked
    DOUBLE_SCAN = 0x80,  // CR09 bit 7
    LINE_COMPARE_9 = 0x40,
    LINE_COMPARE_8 = 0x10,
    LINE_COMPARE_10 = 0x40,
    FIFO_FETCH_ON = 0x10, // CR34 bit 4
    FETCH_BIT_8 = 0x40,   // CR5D bit 6
    SYNC_END_BIT_5 = 0x20,
    BLANK_END_BIT_6 = 0x08,
    REGISTER_WINDOW_FIELD = 0x38, // CR53 bits 3-5
    REGISTER_WINDOW_ON = 0x08,
    ENHANCED_MAPPING = 0x09 // CR31 bits 0 and 3
};
// FLAG_INTERLACED travels in the horizontal sync start and the other four in the vertical one, so
// the shared value 0x8000 does not collide. They lie above the bits the CRTC counts use: 0-8
// horizontally, 0-10 vertically.
enum : uint16_t { FLAG_INTERLACED = 0x8000, FLAG_NEG_VSYNC = 0x8000, FLAG_NEG_HSYNC = 0x4000,
                  FLAG_DOUBLE_SCAN = 0x2000, FLAG_TRIPLE_SCAN = 0x1000 };
enum : uint8_t { GA_CRTC_TRIPLE_SCAN = 0x04 };
// Bits 6-7 are the sync polarities and bits 2-3 the clock select. programCrtcTiming and
// programClock each change their own pair and keep the rest of the register.
enum : uint8_t { MISC_SYNC_BITS = 0xC0, MISC_CLOCK_BITS = 0x0C };

const uint32_t PALETTE_ENTRIES = 256;
const uint32_t BANK_BYTES = 0x10000;

// Streams processor registers of the ViRGE and ViRGE/DX/GX at 24 bits.
struct windowValue {
    uint32_t offset, value;
};
// For the rows that streamsShowsDepth picks, setLineLength writes the pitch here in bytes instead
// of using the CRTC offset.
const uint32_t MM_PRIMARY_STRIDE = 0x81C8;
const uint32_t MM_PRIMARY_WINDOW_SIZE = 0x81F4;
// endModeSet writes these in table order once CR67 has turned the streams on.
const windowValue streamsSetUp[] = {
    {0x8180, 0x06000000}, // primary stream: 24-bit RGB
    {0x8184, 0x00000000}, {0x81A0, 0x01000000}, {0x81CC, 0x00000000},
    {0x81DC, 0x00000000}, {0x81F0, 0x00010001}, // primary window at (1, 1)
};
const uint32_t MM_STREAMS_KEY = 0x81F8;
const uint8_t STREAMS_ON = 0x0E;

// --- the CRTC fields ---

// The values of one timing as the CRTC takes them.
struct crtcValues {
    // Horizontal values count characters of 8 pixels and vertical ones count lines, with the
    // register offsets already taken off. The sync starts also carry the FLAG_ bits.
    uint32_t hTotal, hDisplayEnd, hBlankStart, hBlankEnd, hSyncStart, hSyncEnd;
    uint32_t vTotal, vDisplayEnd, vBlankStart, vBlankEnd, vSyncStart, vSyncEnd;
};

// One piece of a value: `width` bits from bit `from` of the value go to
// bits `to` up of a CRTC register.
struct fieldPiece {
    // A pointer to member lets one table and one loop serve all the values.
    uint32_t crtcValues::*field;
    uint8_t index;
    uint8_t from, width, to;
};

// A value wider than its register is split over several pieces. A vertical total of 525 is held as
// 523 = 0x20B: 0x0B goes to CR06, bit 8 (0) to CR07 bit 0 and bit 9 (1) to CR07 bit 5.
const fieldPiece crtcPieces[] = {
    {&crtcValues::hTotal, 0x00, 0, 8, 0},
    {&crtcValues::hDisplayEnd, 0x01, 0, 8, 0},
    {&crtcValues::hBlankStart, 0x02, 0, 8, 0},
    {&crtcValues::hBlankEnd, 0x03, 0, 5, 0},
    {&crtcValues::hBlankEnd, 0x05, 5, 1, 7},
    {&crtcValues::hSyncStart, 0x04, 0, 8, 0},
    {&crtcValues::hSyncEnd, 0x05, 0, 5, 0},
    {&crtcValues::hTotal, 0x5D, 8, 1, 0},
    {&crtcValues::hDisplayEnd, 0x5D, 8, 1, 1},
    {&crtcValues::hBlankStart, 0x5D, 8, 1, 2},
    {&crtcValues::hSyncStart, 0x5D, 8, 1, 4},
    {&crtcValues::hBlankEnd, 0x5D, 6, 1, 3},
    {&crtcValues::hSyncEnd, 0x5D, 5, 1, 5},
    {&crtcValues::hSyncStart, 0x42, 15, 1, 5}, // interlace
    {&crtcValues::vTotal, 0x06, 0, 8, 0},
    {&crtcValues::vTotal, 0x07, 8, 1, 0},
    {&crtcValues::vTotal, 0x07, 9, 1, 5},
    {&crtcValues::vDisplayEnd, 0x12, 0, 8, 0},
    {&crtcValues::vDisplayEnd, 0x07, 8, 1, 1},
    {&crtcValues::vDisplayEnd, 0x07, 9, 1, 6},
    {&crtcValues::vBlankStart, 0x15, 0, 8, 0},
    {&crtcValues::vBlankStart, 0x07, 8, 1, 3},
    {&crtcValues::vBlankStart, 0x09, 9, 1, 5},
    {&crtcValues::vBlankEnd, 0x16, 0, 8, 0},
    {&crtcValues::vSyncStart, 0x10, 0, 8, 0},
    {&crtcValues::vSyncStart, 0x07, 8, 1, 2},
    {&crtcValues::vSyncStart, 0x07, 9, 1, 7},
    {&crtcValues::vSyncEnd, 0x11, 0, 4, 0},
    {&crtcValues::vSyncStart, 0x09, 13, 1, 0}, // double scan
    {&crtcValues::vSyncStart, 0x09, 12, 1, 1}, // triple scan
    {&crtcValues::vTotal, 0x5E, 10, 1, 0},
    {&crtcValues::vDisplayEnd, 0x5E, 10, 1, 1},
    {&crtcValues::vBlankStart, 0x5E, 10, 1, 2},
    {&crtcValues::vSyncStart, 0x5E, 10, 1, 4},
};

// Each piece by read-modify-write of its register, after a dummy read.
void writePieces(const crtcValues &v)
{
    for (const fieldPiece &p : crtcPieces) {
        // The mask covers just this piece, because CR07, CR09, CR5D and others collect bits of
        // several values. For a horizontal blank end of 100, the piece from bit 5 to CR05 bit 7
        // has mask 0x80 and bits 0x80, which leaves the sync end in bits 0-4 alone.
        uint8_t mask = static_cast<uint8_t>(((1u << p.width) - 1) << p.to);
        uint8_t bits = static_cast<uint8_t>(((v.*p.field >> p.from) & ((1u << p.width) - 1)) << p.to);
        PORT_out8(VGA_CRTC_INDEX, p.index);
        PORT_in8(VGA_CRTC_INDEX + 1);
        VGA_modifyPort8(VGA_CRTC_INDEX + 1, mask, bits);
    }
}

// SetVideoMode copies the row into accelDevice before any programming, so the helpers below see
// the mode being set. Its mode field then holds the caller's mode word, flags included, and must
// be masked to get the number.
const modeEntry &currentRow(void) { return accelDevice.currentMode; }
bool standardRow(void) { return (currentRow().modeFlags & ACCEL_MODE_STANDARD_VGA) != 0; }
bool textRow(void) { return (currentRow().modeFlags2 & ACCEL_MODE2_TEXT) != 0; }
const chipDescriptor &chip(void) { return *chipIdentities[accelDevice.chipIndex].descriptor; }
bool isChip(int c) { return accelDevice.chipIndex == c; }
// These rows are shown by the streams processor, so setLineLength and endModeSet must agree on
// this test: one sets the stride, the other the rest of the stream.
bool streamsShowsDepth(void)
{
    return currentRow().bitsPerPixel == 24 && (isChip(ACCEL_CHIP_VIRGE) || isChip(ACCEL_CHIP_VIRGEDX));
}
uint32_t scaleHorizontal(uint32_t v) { return static_cast<uint32_t>(scaleByCode(v, horizontalCodeOf(&currentRow()))); }

uint32_t minimum(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The timing as CRTC counts, with the S3 adjustments; flags in the high
// bits of the sync starts.
crtcValues crtcFromTiming(void)
{
    const modeEntry &row = currentRow();
    const GA_crtcTimings &t = accelDevice.currentTiming;
    uint32_t hTotal = scaleHorizontal(t.hTotal), hSyncStart = scaleHorizontal(t.hSyncStart),
             hSyncEnd = scaleHorizontal(t.hSyncEnd);
    uint32_t hDisplay = scaleHorizontal(row.xResolution);
    // Blanking ends at most 288 pixels (36 characters) after the display and at least 4 characters
    // before the total. With unscaled values, 640 of 800 gives min(928, 768) = 768. The cap stays
    // within the 64 characters that a six-bit blank end can tell apart.
    uint32_t hBlankEnd = minimum(hDisplay + 288, hTotal - 32);
    uint32_t vDisplay = row.yResolution;
    // The display height becomes the lines the CRTC really scans: one field of an interlaced mode,
    // or 480 for a double-scanned 240. The totals and sync positions are taken from the timing as
    // they are.
    if (t.flags & GA_CRTC_INTERLACED)
        vDisplay /= 2;
    else if (t.flags & GA_CRTC_DOUBLESCAN)
        vDisplay *= 2;
    else if (t.flags & GA_CRTC_TRIPLE_SCAN)
        vDisplay *= 3;
    // Vertical blanking ends at least 8 lines before the total: 480 lines of 525 give min(737,
    // 517) = 517, stored as 516.
    uint32_t vBlankEnd = minimum(vDisplay + 257, t.vTotal - 8u);

    uint32_t code = horizontalCodeOf(&row);
    // ViRGE/VX takes fixed horizontal numbers for its 400-pixel 8-bit row and skips the
    // doubled-clock adjustments of the other chips.
    if (isChip(ACCEL_CHIP_VIRGEVX)) {
        if (row.bitsPerPixel == 8 && row.xResolution == 400) {
            hTotal = 528;
            hSyncStart = 432;
            hSyncEnd = 496;
        }
    } else if (code == ACCEL_CLOCK_CODE_DOUBLE) {
        // Between 640 and 1024 pixels the blanking is cut to two thirds: a scaled display of 1600
        // with a blank end of 1888 gives 1600 + 2 * 288 / 3 = 1792.
        if (row.xResolution > 640 && row.xResolution < 1024)
            hBlankEnd = hDisplay + 2 * (hBlankEnd - hDisplay) / 3;
        // The shortened blanking may now end before the sync does, so the sync end is pulled back
        // to one character before the blank end.
        if (hSyncEnd >= hBlankEnd)
            hSyncEnd = hBlankEnd - 8;
    }

    crtcValues v;
    // The CRTC registers hold counts less a fixed offset: a total of 800 pixels becomes 95, a
    // display of 640 becomes 79, and blanking starts at character 80.
    v.hTotal = hTotal / 8 - 5;
    v.hDisplayEnd = hDisplay / 8 - 1;
    v.hBlankStart = hDisplay / 8;
    v.hBlankEnd = hBlankEnd / 8;
    v.hSyncStart = hSyncStart / 8;
    v.hSyncEnd = hSyncEnd / 8;
    v.vTotal = t.vTotal - 2u;
    v.vDisplayEnd = vDisplay - 1;
    v.vBlankStart = vDisplay;
    v.vBlankEnd = vBlankEnd - 1;
    v.vSyncStart = t.vSyncStart;
    v.vSyncEnd = t.vSyncEnd;
    // writePieces moves this bit 15 to CR42 bit 5.
    if (t.flags & GA_CRTC_INTERLACED)
        v.hSyncStart |= FLAG_INTERLACED;
    // Standard rows leave these out because programCrtcTiming uses the VGA double-scan bit, CR09
    // bit 7, for them.
    if (!standardRow()) {
        if (t.flags & GA_CRTC_DOUBLESCAN)
            v.vSyncStart |= FLAG_DOUBLE_SCAN;
        if (t.flags & GA_CRTC_TRIPLE_SCAN)
            v.vSyncStart |= FLAG_TRIPLE_SCAN;
    }
    if (t.flags & GA_CRTC_NEG_HSYNC)
        v.vSyncStart |= FLAG_NEG_HSYNC;
    if (t.flags & GA_CRTC_NEG_VSYNC)
        v.vSyncStart |= FLAG_NEG_VSYNC;
    return v;
}

void programCrtcTiming(void)
{
    const modeEntry &row = currentRow();
    crtcValues v = crtcFromTiming();
    // CR00-CR07 ignore most writes while CR11 bit 7 is set. The CR11 piece covers bits 0-3 only,
    // so the registers stay open until the protection is set again below.
    VGA_clearIndexedBits(VGA_CRTC_INDEX, CR_VERTICAL_SYNC_END, CRTC_PROTECT);
    writePieces(v);
    if (standardRow() && (accelDevice.currentTiming.flags & GA_CRTC_DOUBLESCAN))
        VGA_setIndexedBits(VGA_CRTC_INDEX, CR_MAX_SCAN_LINE, DOUBLE_SCAN);
    // The sync polarities: bits 14-15 of the vertical sync start.
    uint8_t misc = PORT_in8(VGA_MISC_READ);
    // Shifting by 8 takes FLAG_NEG_HSYNC from 0x4000 to 0x40 and FLAG_NEG_VSYNC from 0x8000 to
    // 0x80, their places in the miscellaneous output.
    PORT_out8(VGA_MISC_WRITE, static_cast<uint8_t>((misc & ~MISC_SYNC_BITS) | ((v.vSyncStart >> 8) & MISC_SYNC_BITS)));
    VGA_setIndexedBits(VGA_CRTC_INDEX, CR_VERTICAL_SYNC_END, CRTC_PROTECT);
    // A high line compare keeps the split screen below the visible lines. CR07 bit 4 is exempt
    // from the CR11 protection, so it can be set after locking.
    VGA_setIndexedBits(VGA_CRTC_INDEX, CR_OVERFLOW, LINE_COMPARE_8);
    VGA_setIndexedBits(VGA_CRTC_INDEX, CR_MAX_SCAN_LINE, LINE_COMPARE_9);

    // The narrow sync and blank ends of the standard CRTC are enough but
    // for the wide doubled rows' sync.
    bool wideSync = horizontalCodeOf(&row) == ACCEL_CLOCK_CODE_DOUBLE && row.xResolution > 640 &&
                    row.xResolution != 848;
    // writePieces has just stored these bits from the full values, so clearing them has to come
    // after it.
    if (!wideSync)
        VGA_clearIndexedBits(VGA_CRTC_INDEX, CR_HORIZONTAL_OVERFLOW, SYNC_END_BIT_5);
    VGA_clearIndexedBits(VGA_CRTC_INDEX, CR_HORIZONTAL_OVERFLOW, BLANK_END_BIT_6);
    // The second field of an interlaced frame starts half a line later; a total of 95 gives 47.
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_INTERLACE_RETRACE, static_cast<uint8_t>(v.hTotal / 2));
    // With bits 8, 9 and 10 set, 0xFF makes the line compare 2047. Standard rows keep the low byte
    // from their register lists.
    if (!standardRow()) {
        VGA_writeIndexed(VGA_CRTC_INDEX, CR_LINE_COMPARE, 0xFF);
        VGA_setIndexedBits(VGA_CRTC_INDEX, CR_VERTICAL_OVERFLOW, LINE_COMPARE_10);
    }
}

// The pixel clock, and the miscellaneous output's clock select with the
// sequencer held in reset.
void programClock(fixedMHz clock)
{
    // The synthesiser is loaded first. The select then changes while SR00 = 1 holds the
    // synchronous reset, and SR00 = 3 lets the sequencer run again. A select of 3 becomes 0x0C in
    // bits 2-3.
    uint8_t select = programPixelClock(clock);
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_RESET, 0x01);
    uint8_t misc = PORT_in8(VGA_MISC_READ);
    PORT_out8(VGA_MISC_WRITE, static_cast<uint8_t>((misc & ~MISC_CLOCK_BITS) | (select << 2)));
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_RESET, 0x03);
}

// The line length in the hardware's units; the bytes it makes.
int32_t setLineLength(int32_t bytes)
{
    if (streamsShowsDepth()) {
        writeWindowRegister(MM_PRIMARY_STRIDE, static_cast<uint32_t>(bytes));
        return bytes;
    }
    // One offset unit is 4 bytes for text, 2 for the planar 4-bit modes and 8 for packed ones.
    // Lengths round up: 1001 bytes in an 8-bit mode make 126 units, and 1008 is returned.
    uint32_t unit = textRow() ? 4 : currentRow().bitsPerPixel == 4 ? 2 : 8;
    uint32_t units = (static_cast<uint32_t>(bytes) + unit - 1) / unit;
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_OFFSET, static_cast<uint8_t>(units));
    // Offset bits 8-9 go to CR51 bits 4-5. The longest packed line, 8184 bytes, is 1023 units and
    // just fills the ten bits.
    VGA_modifyIndexed(VGA_CRTC_INDEX, CR_EXT_SYSTEM_2, 0x30, static_cast<uint8_t>((units >> 8) << 4));
    return static_cast<int32_t>(units * unit);
}

void writeRegisters(const uint32_t *list, const uint8_t *values)
{
    // A missing list or value block means there is nothing to write.
    if (list && values)
        restoreRegisterList(list, values, ACCEL_LIST_SINGLE);
}

// The numbers are positions in the chip's depthValues, so their order must match that table. Text
// has no block and gives -1.
int depthBlock(uint8_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 4: return 0;
    case 8: return 1;
    case 15: return 2;
    case 16: return 3;
    case 24: return 4;
    case 32: return 5;
    default: return -1;
    }
}

void programModeRegisters(void)
{
    const modeEntry &row = currentRow();
    const chipDescriptor &c = chip();
    // Two ViRGE/VX modes take the standard path without the standard flag. The mask strips the
    // request flags kept in the mode word.
    bool standardPath = standardRow() || (isChip(ACCEL_CHIP_VIRGEVX) && (row.mode & GA_MODE_NUMBER_MASK) >= 0x1F8 &&
                                          (row.mode & GA_MODE_NUMBER_MASK) <= 0x1F9);
    if (standardPath) {
        writeRegisters(standardRegisters, row.registerBlock);
        writeRegisters(fixedStandardRegisters, fixedStandardValues);
        writeRegisters(c.extRegisters, c.extValues);
        return;
    }
    writeRegisters(c.modeRegisters, row.registerBlock);
    // The blocks lie end to end, each as long as the register list needs: 24 bits is block 4 and
    // starts after four such lengths.
    int block = depthBlock(row.bitsPerPixel);
    if (c.depthRegisters && block >= 0)
        writeRegisters(c.depthRegisters,
                       c.depthValues + block * registerListSize(c.depthRegisters, ACCEL_LIST_SINGLE));
    writeRegisters(c.commonRegisters, c.commonValues);
}

void beginModeSet(void)
{
    // The extended registers must be open and CR11 unprotected before the register lists are
    // written. The screen stays off until endModeSet, so half-set timings are not shown.
    unlockRegisters();
    screenOff();
    VGA_clearIndexedBits(VGA_CRTC_INDEX, CR_VERTICAL_SYNC_END, CRTC_PROTECT);
}

void loadBlackPalette(void)
{
    static const GA_paletteEntry black[PALETTE_ENTRIES] = {};
    // Up to 8 bits, text included, the DAC is a colour table; above that it is a gamma ramp.
    // loadModePalette makes the same split when it replaces the black.
    if (currentRow().bitsPerPixel <= 8)
        LoadPalette(black, PALETTE_ENTRIES, 0, 0);
    else
        LoadGammaRamp(black, PALETTE_ENTRIES, 0, 0);
}

const uint8_t *fontOf(uint8_t height)
{
    const GA_deviceHeader &h = accelDevice.header;
    switch (height) {
    case 8: return h.font8x8;
    case 14: return h.font8x14;
    case 16: return h.font8x16;
    default: return nullptr;
    }
}

void setUpText(uint8_t height)
{
    // With no font for this height, the one in the character generator stays.
    if (const uint8_t *font = fontOf(height))
        loadFont(font, height);
    uint8_t h = height >= 16 ? height - 1 : height;
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_CURSOR_START, static_cast<uint8_t>(h - 2));
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_CURSOR_END, static_cast<uint8_t>(h - 1));
}

void fillWords(volatile uint8_t *memory, uint32_t bytes, uint32_t value)
{
    volatile uint32_t *words = reinterpret_cast<volatile uint32_t *>(memory);
    // Whole 32-bit words only; up to three bytes left over at the end are not written.
    for (uint32_t i = 0; i < bytes / 4; ++i)
        words[i] = value;
}

void clearVideoMemory(uint32_t mode, uint32_t memorySize)
{
    const GA_deviceHeader &h = accelDevice.header;
    // Text is tested first because its memory needs more than zeros. The linear branch relies on
    // setWholeMode having opened the window already.
    if (textRow()) {
        clearTextScreen();
    } else if (standardRow()) {
        fillWords(h.bankWindowMap, BANK_BYTES, 0);
    } else if (mode & GA_MODE_LINEAR) {
        fillWords(h.linearMap, memorySize, 0);
    } else {
        // Every bank the mode's memory reaches, the last one as far as
        // the memory goes.
        for (uint32_t bank = 0; bank * BANK_BYTES < memorySize; ++bank) {
            SetBank(static_cast<int32_t>(bank));
            // For 0x25000 bytes, banks 0 and 1 are filled whole and bank 2 for 0x5000 bytes.
            uint32_t left = memorySize - bank * BANK_BYTES;
            fillWords(h.bankWindowMap, left < BANK_BYTES ? left : BANK_BYTES, 0);
        }
        // The window goes back to the start of memory, as setWholeMode left it.
        SetBank(0);
    }
}

void loadModePalette(void)
{
    const GA_deviceHeader &h = accelDevice.header;
    uint8_t bits = currentRow().bitsPerPixel;
    // Text has 0 bits and so takes the 64-entry palette too. If the header has no palette, the
    // black one stays loaded.
    if (bits <= 4) {
        if (h.palette64)
            LoadPalette(h.palette64, 64, 0, 0);
    } else if (bits == 8) {
        if (h.palette256)
            LoadPalette(h.palette256, PALETTE_ENTRIES, 0, 0);
    } else {
        // Direct colour passes through the DAC table as well, so an identity ramp must replace the
        // black or the picture would stay dark.
        GA_paletteEntry ramp[PALETTE_ENTRIES];
        for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i)
            ramp[i] = GA_paletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
        LoadGammaRamp(ramp, PALETTE_ENTRIES, 0, 0);
    }
}

void endModeSet(void)
{
    const modeEntry &row = currentRow();
    uint32_t width = row.xResolution;
    // Narrow rows run without the early fetch; on ViRGE/VX that means just the 400-pixel width.
    if ((width < 640 && !isChip(ACCEL_CHIP_VIRGEVX)) || width == 400) {
        VGA_clearIndexedBits(VGA_CRTC_INDEX, CR_FIFO_CONTROL, FIFO_FETCH_ON);
    } else {
        VGA_setIndexedBits(VGA_CRTC_INDEX, CR_FIFO_CONTROL, FIFO_FETCH_ON);
        uint32_t line = scaleHorizontal(static_cast<uint32_t>(accelDevice.currentBytesPerLine));
        // The fetch position is the line in 8-byte units plus a fifth. A scaled line of 3200 bytes
        // gives 400 * 12 / 10 = 480 = 0x1E0: 0xE0 in CR3B and bit 8 in CR5D.
        uint32_t fetch = (line / 8) * 12 / 10;
        VGA_writeIndexed(VGA_CRTC_INDEX, CR_FIFO_FETCH, static_cast<uint8_t>(fetch));
        VGA_modifyIndexed(VGA_CRTC_INDEX, CR_HORIZONTAL_OVERFLOW, FETCH_BIT_8,
                          static_cast<uint8_t>((fetch >> 8) & 1 ? FETCH_BIT_8 : 0));
        if (isChip(ACCEL_CHIP_VIRGEGX2) && row.bitsPerPixel > 4) {
            // ViRGE/GX2 needs the pitch a second time: 1280 bytes give (1280 - 4) / 8 = 159, with
            // bits 8-10 in CR90.
            uint32_t pitch = (static_cast<uint32_t>(accelDevice.currentBytesPerLine) - 4) / 8;
            VGA_writeIndexed(VGA_CRTC_INDEX, CR_GX2_PITCH_LOW, static_cast<uint8_t>(pitch));
            VGA_modifyIndexed(VGA_CRTC_INDEX, CR_GX2_PITCH_HIGH, 0x07, static_cast<uint8_t>(pitch >> 8));
        }
    }
    if (!standardRow()) {
        VGA_setIndexedBits(VGA_CRTC_INDEX, CR_MEMORY_CONFIG, ENHANCED_MAPPING);
        unlockRegisters();
        VGA_modifyIndexed(VGA_CRTC_INDEX, CR_MEMORY_CONTROL, REGISTER_WINDOW_FIELD, REGISTER_WINDOW_ON);
        if (streamsShowsDepth()) {
            // Bit 3 is set during vertical retrace; the streams are switched on once it is clear.
            while (PORT_in8(VGA_INPUT_STATUS_1) & 0x08) {
            }
            VGA_writeIndexed(VGA_CRTC_INDEX, CR_PIXEL_FORMAT, STREAMS_ON);
            for (const windowValue &w : streamsSetUp)
                writeWindowRegister(w.offset, w.value);
            // Width less one in the high half, twice the lines in the low half: 640x480 gives
            // 0x027F03C0.
            writeWindowRegister(MM_PRIMARY_WINDOW_SIZE,
                                (uint32_t(row.xResolution) - 1) << 16 | (2u * row.yResolution));
            writeWindowRegister(MM_STREAMS_KEY, 0xFFFFFFFF);
        }
    }
    screenOn();
    lockRegisters();
}

// The full sequence; bytes a line, the mode's memory and its character
// height are the caller's.
void setWholeMode(uint32_t mode, int32_t bytesPerLine, uint32_t memorySize, uint8_t charHeight)
{
    // This works before the unlock in beginModeSet because lockRegisters leaves the CRTC
    // extensions open. The window is opened again below for linear modes.
    disableLinearWindow();
    beginModeSet();
    loadBlackPalette();
    programModeRegisters();
    setPixelFormat();
    programMemoryClock(startupMemoryClock());
    programClock(accelDevice.currentClock);
    // The timing changes single bits of registers the lists have filled, so it has to follow
    // programModeRegisters.
    programCrtcTiming();
    accelDevice.currentBytesPerLine = setLineLength(bytesPerLine);
    accelDevice.dacWidth = 6; // the DAC is never switched to 8 bits
    if (textRow())
        setUpText(charHeight);
    // The path to memory is chosen here, before clearVideoMemory writes through it.
    if (mode & GA_MODE_LINEAR)
        enableLinearWindow();
    else
        SetBank(0);
    MoveDisplayStart(0, 0);
    if (!(mode & GA_MODE_NO_CLEAR))
        clearVideoMemory(mode, memorySize);
    // The engine starts after the clear, and just for rows with 2D flags on a chip that supplies
    // the routine.
    if ((currentRow().modeFlags & (ACCEL_MODE_2D | ACCEL_MODE_2D_CURSOR)) && accelDevice.init2DEngine)
        accelDevice.init2DEngine();
    loadModePalette();
    endModeSet();
}

int64_t bytesForWidth(int32_t width, uint8_t bitsPerPixel)
{
    // A 4-bit row counts the bytes of one plane, so 640 pixels take 80. The 64-bit result keeps
    // large widths from overflowing, and -1 for other depths is turned down by SetVideoMode.
    switch (bitsPerPixel) {
    case 4: return width / 8;
    case 8: return width;
    case 15:
    case 16: return int64_t(width) * 2;
    case 24: return int64_t(width) * 3;
    case 32: return int64_t(width) * 4;
    default: return -1;
    }
}

// The programmed clock: the pixel clock times the row's clock factor, and
// for text a character of 9 dots for the 8 pixels the timing counts.
fixedMHz programmedClock(const modeEntry &row, uint32_t pixelClock)
{
    fixedMHz clock = clockFromHz(pixelClock, clockCodeOf(&row));
    // 0x12000 / 0x10000 is 9/8, and 0x8000 rounds to nearest: 25.175 MHz becomes about 28.32 MHz.
    if (row.modeFlags2 & ACCEL_MODE2_TEXT)
        clock = static_cast<fixedMHz>((int64_t(clock) * 0x12000 + 0x8000) >> 16);
    return clock;
}

} // namespace

// Returns 0, or -1 for a request it cannot meet; its own register writes come after all the
// checks. The four pointers carry requests in and results out: virtualX = -1 asks for the mode's
// own size, and bytesPerLine = -1 leaves the line length to be worked out.
extern "C" int32_t SetVideoMode(uint32_t mode, int32_t *virtualX, int32_t *virtualY, int32_t *bytesPerLine,
                                int32_t *memorySize, int32_t refresh, GA_crtcTimings *timings)
{
    if (!virtualX || !virtualY || !bytesPerLine || !memorySize)
        return -1;
    if ((mode & GA_MODE_USE_CRTC) && !timings)
        return -1;
    const modeEntry *row = findModeRow(mode);
    if (!row)
        return -1;
    // Text has no line length that follows from a pixel width, so it accepts just the default
    // size.
    if (row->bitsPerPixel < 4 && *virtualX != -1)
        return -1;

    // This also turns down modes that do not fit in memory or have no timing, and gives the limits
    // used below.
    GA_modeRecord info;
    info.structSize = sizeof info;
    if (GetVideoModeInfo(mode, &info) != 0)
        return -1;
    GA_crtcTimings timing;
    if (mode & GA_MODE_USE_CRTC) {
        timing = *timings;
    } else {
        DBX_crtcRecord found;
        if (!accelTiming.FindTiming(row->xResolution, row->yResolution, refresh, &accelMonitor, info.maxPixelClock,
                                    &found))
            return -1;
        timing = found.timings;
    }
    // The programming helpers take no row or timing as parameters but read this state, so it must
    // be filled before they run.
    accelDevice.currentTiming = timing;
    accelDevice.currentMode = *row;
    accelDevice.currentMode.mode = static_cast<uint16_t>(mode);

    // Whole lines only: in a 4095 KB window with 800 bytes a line, 5241 lines make 4192800 bytes.
    uint32_t memory = uint32_t(info.bytesPerLine) * info.maxScanLines;
    accelDevice.currentMemorySize = memory;
    accelDevice.currentClock = programmedClock(*row, timing.pixelClock);

    int64_t lineBytes;
    if (*virtualX == -1) {
        *virtualX = row->xResolution;
        *virtualY = row->yResolution;
        lineBytes = row->bytesPerLine;
    } else {
        lineBytes = bytesForWidth(*virtualX, row->bitsPerPixel);
    }
    // An explicit line length wins over the one worked out from the width.
    if (*bytesPerLine != -1)
        lineBytes = *bytesPerLine;
    // A line the offset register cannot hold, or whose visible lines do not
    // fit in the mode's memory, would leave the chip with another pitch
    // than the one reported.
    if (lineBytes <= 0 || lineBytes > info.maxBytesPerLine)
        return -1;
    // Text is exempt because its yResolution counts scan lines, while a line of bytes holds a
    // whole row of characters.
    if (!textRow() && uint64_t(lineBytes) * row->yResolution > memory)
        return -1;

    // Just clocks and CRTC timing change here; memory, palette and line length stay. With neither
    // a caller's timing nor a refresh rate, no register is written.
    if (mode & GA_MODE_TIMING_ONLY) {
        if ((mode & GA_MODE_USE_CRTC) || refresh != 0) {
            unlockRegisters();
            programMemoryClock(startupMemoryClock());
            programCrtcTiming();
            programClock(accelDevice.currentClock);
            lockRegisters();
        }
    } else {
        setWholeMode(mode, static_cast<int32_t>(lineBytes), memory, info.charHeight);
        // setLineLength may have rounded up, so the caller is told the pitch really set.
        lineBytes = accelDevice.currentBytesPerLine;
    }
    *bytesPerLine = static_cast<int32_t>(lineBytes);
    *memorySize = static_cast<int32_t>(memory);
    return 0;
}
