// Clocks: every pixel clock comes from the chip's synthesiser (PLL), whose
// output is reference x M / N / 2^R; the memory clock is read once and
// never changed. One search and one programming routine serve every chip
// over its description: the synthesiser's ranges and how its registers
// pack M, N and R. Also here: the pixel-format step of a mode set, the
// largest pixel clock of each depth, and GetNearestPixelClock.
#include "accel.h"

namespace {

constexpr fixedMHz MHZ(int32_t mhz) { return mhz << 16; }

// The synthesiser of one chip. Every value in MHz is 16.16.
struct pllDescriptor {
    uint32_t flags; // no search variant is used by this family: 0
    fixedMHz reference;
    fixedMHz vcoMin, vcoMax;
    int32_t mMin, mMax, nMin, nMax;
    int32_t rMax; // largest post-divider exponent
    int32_t mOffset, nOffset; // register value = M - mOffset, N - nOffset
    const fixedMHz *excluded; // clocks never made, ended by 0
};

// How the chip's registers take M, N and R: N in SR12 bits 0-4 (0-5 on the
// ViRGE/GX2) with R above it, M in SR13.
struct pllPacking {
    uint8_t rShift;    // lowest bit of R in SR12
    uint8_t rBits;     // bits of R that SR12 holds
    bool halvingBit;   // a set SR15 bit 4 halves the clock: R > 0 is made as R - 1 and the halving
    bool rHighInSR29;  // the bit of R above SR12's goes to SR29 bit 0
    fixedMHz twoCycle; // above this clock the two-cycle settings (0: none)
};

struct chipClocks {
    pllDescriptor pll;
    pllPacking packing;
    fixedMHz maxClock[ACCEL_DEPTH_CLASSES]; // text, 4, 8, 15/16, 24, 32 bits
};

constexpr fixedMHz noExcludedClocks[] = {0};
constexpr fixedMHz REFERENCE_CLOCK = 0xE5174; // 14.31818 MHz

constexpr pllDescriptor pllWithVco(int32_t vcoMin, int32_t vcoMax)
{
    return pllDescriptor{0, REFERENCE_CLOCK, MHZ(vcoMin), MHZ(vcoMax), 2, 127, 2, 31, 4, 2, 2, noExcludedClocks};
}

constexpr chipClocks chipClockTable[ACCEL_CHIP_COUNT] = {
    // 0 ViRGE
    {pllWithVco(135, 270), {5, 2, true, false, 0}, {MHZ(73), MHZ(135), MHZ(135), MHZ(128), MHZ(128), MHZ(70)}},
    // 1 ViRGE/DX/GX
    {pllWithVco(135, 270), {5, 2, true, false, 0}, {MHZ(80), MHZ(135), MHZ(170), MHZ(135), MHZ(135), MHZ(90)}},
    // 2 ViRGE/VX
    {pllWithVco(220, 440),
     {5, 3, false, false, MHZ(135)},
     {MHZ(135), MHZ(135), MHZ(163), MHZ(163), MHZ(135), MHZ(135)}},
    // 3 ViRGE/GX2
    {pllWithVco(170, 340), {6, 2, false, true, 0}, {MHZ(80), MHZ(135), MHZ(320), MHZ(135), MHZ(85), MHZ(70)}},
};

// Registers of the synthesiser and the pixel path.
enum : uint8_t {
    SR_MCLK_N_R = 0x10, // N - 2 in bits 0-4, R in bits 5-6
    SR_MCLK_M = 0x11,   // M - 2 in bits 0-6
    SR_DCLK_N_R = 0x12,
    SR_DCLK_M = 0x13,
    SR_CLOCK_CONTROL = 0x15,
    SR_PIXEL_PATH = 0x18,
    SR_DCLK_R_HIGH = 0x29, // ViRGE/GX2: bit 0 the highest bit of R
    CR_PIXEL_FORMAT = 0x67
};
enum : uint8_t {
    CLOCK_HALVE = 0x10,     // SR15 bit 4
    CLOCK_LOAD = 0x20,      // SR15 bit 5: set then cleared loads SR12/SR13
    CLOCK_TWO_CYCLE = 0x40, // SR15 bit 6
    PATH_TWO_CYCLE = 0x80,  // SR18 bit 7
    FORMAT_TWO_CYCLE = 0x10 // CR67 bit 4
};
constexpr uint8_t MCLK_N_MASK = 0x1F, MCLK_R_SHIFT = 5, MCLK_R_MASK = 0x03, MCLK_M_MASK = 0x7F;

// The fixed clocks of the standard VGA rows and their clock selects.
constexpr fixedMHz VGA_CLOCK_25 = 0x192E14; // 25.18 MHz
constexpr fixedMHz VGA_CLOCK_28 = 0x1C51EC; // 28.32 MHz
constexpr fixedMHz CLOCK_TOLERANCE = 0x28F; // about 0.01 MHz
enum : uint8_t { SELECT_25 = 0, SELECT_28 = 1, SELECT_PLL = 3 };

// Multiples of the memory clock a pixel clock keeps clear of: MCLK / 4
// times 2^j for j = 0 to 6.
constexpr int MCLK_MULTIPLES = 7;

const chipClocks &chipClocksOf(void) { return chipClockTable[accelDevice.chipIndex]; }

constexpr int64_t NO_PAIR_YET = 0x7FFFFFFFFFFFFFFFll;

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

bool isExcluded(const pllDescriptor &pll, fixedMHz out)
{
    for (const fixedMHz *c = pll.excluded; *c; ++c) {
        if (distance(out, *c) <= CLOCK_TOLERANCE)
            return true;
    }
    if (!accelDevice.clocks.memoryClockInEffect)
        return false;
    for (int j = 0; j < MCLK_MULTIPLES; ++j) {
        int64_t multiple = (int64_t(accelDevice.clocks.memoryClockInEffect) << j) / 4;
        if (distance(out, multiple) <= CLOCK_TOLERANCE)
            return true;
    }
    return false;
}

// The post divider: the largest R that keeps the target, times 2^R, no
// higher than the oscillator's maximum; never below 0.
int32_t postDivider(const pllDescriptor &pll, fixedMHz target)
{
    int32_t r = pll.rMax;
    while (r > 0 && (int64_t(target) << r) > pll.vcoMax)
        --r;
    return r;
}

} // namespace

pllSetting searchPll(fixedMHz target)
{
    const pllDescriptor &pll = chipClocksOf().pll;
    fixedMHz lowest = pll.vcoMin >> pll.rMax;
    if (target < lowest)
        target = lowest;
    int32_t r = postDivider(pll, target);
    int64_t vcoTarget = int64_t(target) << r;

    // The first pair in M-then-N order wins a tie.
    pllSetting best = {0, 0, 0, 0};
    int64_t bestDistance = NO_PAIR_YET;
    for (int32_t m = pll.mMin; m <= pll.mMax; ++m) {
        for (int32_t n = pll.nMin; n <= pll.nMax; ++n) {
            fixedMHz vco = pll.reference * m / n;
            fixedMHz out = vco >> r;
            if (isExcluded(pll, out))
                continue;
            int64_t d = distance(vco, vcoTarget);
            if (d < bestDistance) {
                bestDistance = d;
                best.m = static_cast<uint8_t>(m - pll.mOffset);
                best.n = static_cast<uint8_t>(n - pll.nOffset);
                best.r = static_cast<uint8_t>(r);
                best.clock = out;
            }
        }
    }
    return best;
}

// --- the set-up ---

// The memory clock as SR10 and SR11 hold it.
fixedMHz readMemoryClock(void)
{
    const pllDescriptor &pll = chipClocksOf().pll;
    uint8_t nr = VGA_readIndexed(VGA_SEQ_INDEX, SR_MCLK_N_R);
    uint8_t m = VGA_readIndexed(VGA_SEQ_INDEX, SR_MCLK_M) & MCLK_M_MASK;
    int32_t n = (nr & MCLK_N_MASK) + pll.nOffset;
    int32_t r = (nr >> MCLK_R_SHIFT) & MCLK_R_MASK;
    return pll.reference * (m + pll.mOffset) / n >> r;
}

void setUpClocks(void)
{
    accelDevice.clocks.startupMemoryClock = readMemoryClock();
    accelDevice.clocks.memoryClockInEffect = 0;
    accelDevice.clocks.ready = 1;
}

bool clocksSetUp(void) { return accelDevice.clocks.ready != 0; }

fixedMHz startupMemoryClock(void) { return accelDevice.clocks.startupMemoryClock; }

fixedMHz maxPixelClockOf(uint8_t bitsPerPixel)
{
    const fixedMHz *max = chipClocksOf().maxClock;
    switch (bitsPerPixel) {
    case 0: return max[0];
    case 4: return max[1];
    case 8: return max[2];
    case 15:
    case 16: return max[3];
    case 24: return max[4];
    default: return max[5];
    }
}

// --- conversions ---

fixedMHz clockFromHz(uint32_t hz, uint32_t code)
{
    // Whole 10 kHz steps of the programmed clock, then 16.16 MHz. The
    // count is 32-bit: clocks above 327.67 MHz keep their value.
    uint64_t steps = scaleByCode(hz, code) / 10000;
    uint64_t value = steps * 65536 / 100;
    return value > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<fixedMHz>(value);
}

uint32_t hzFromClock(fixedMHz clock, uint32_t code)
{
    uint64_t steps = (uint64_t(clock) * 100 + 32768) / 65536;
    uint64_t hz = unscaleByCode(steps * 10000, code);
    return hz > uint64_t(INT32_MAX) ? uint32_t(INT32_MAX) : static_cast<uint32_t>(hz);
}

// --- the mode-set steps ---

void programMemoryClock(fixedMHz clock) { accelDevice.clocks.memoryClockInEffect = clock; }

namespace {

void writePll(const pllSetting &s, fixedMHz clock)
{
    const pllPacking &p = chipClocksOf().packing;
    uint8_t r = s.r;
    if (p.twoCycle && clock > p.twoCycle) {
        VGA_setIndexedBits(VGA_CRTC_INDEX, CR_PIXEL_FORMAT, FORMAT_TWO_CYCLE);
        VGA_setIndexedBits(VGA_SEQ_INDEX, SR_PIXEL_PATH, PATH_TWO_CYCLE);
        VGA_modifyIndexed(VGA_SEQ_INDEX, SR_CLOCK_CONTROL, CLOCK_TWO_CYCLE | CLOCK_HALVE, CLOCK_TWO_CYCLE);
    }
    if (p.halvingBit) {
        // The halving stands for one step of R. It is cleared for R = 0, so
        // that a halving an earlier mode left does not halve this clock.
        if (r > 0) {
            VGA_setIndexedBits(VGA_SEQ_INDEX, SR_CLOCK_CONTROL, CLOCK_HALVE);
            --r;
        } else {
            VGA_clearIndexedBits(VGA_SEQ_INDEX, SR_CLOCK_CONTROL, CLOCK_HALVE);
        }
    }
    uint8_t rLow = static_cast<uint8_t>(r & ((1u << p.rBits) - 1));
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_DCLK_N_R, static_cast<uint8_t>(s.n | (rLow << p.rShift)));
    if (p.rHighInSR29)
        VGA_modifyIndexed(VGA_SEQ_INDEX, SR_DCLK_R_HIGH, 0x01, static_cast<uint8_t>(r >> p.rBits));
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_DCLK_M, s.m);
}

void loadClock(void)
{
    VGA_setIndexedBits(VGA_SEQ_INDEX, SR_CLOCK_CONTROL, CLOCK_LOAD);
    VGA_clearIndexedBits(VGA_SEQ_INDEX, SR_CLOCK_CONTROL, CLOCK_LOAD);
}

} // namespace

uint8_t programPixelClock(fixedMHz clock)
{
    if (accelDevice.currentMode.modeFlags & ACCEL_MODE_STANDARD_VGA) {
        if (distance(clock, VGA_CLOCK_25) <= CLOCK_TOLERANCE)
            return SELECT_25;
        if (distance(clock, VGA_CLOCK_28) <= CLOCK_TOLERANCE)
            return SELECT_28;
    }
    writePll(searchPll(clock), clock);
    loadClock();
    return SELECT_PLL;
}

namespace {

enum { VGA_RETRACE = 0x08 };

// Until the start of the next vertical retrace.
void waitForRetrace(void)
{
    while (PORT_in8(VGA_INPUT_STATUS_1) & VGA_RETRACE) {
    }
    while (!(PORT_in8(VGA_INPUT_STATUS_1) & VGA_RETRACE)) {
    }
}

// CR67 by depth: text and 4 bits, 8, 15, 16, 24, 32 bits.
struct formatValues {
    uint8_t byDepth[6];
};
const formatValues pixelFormats[ACCEL_CHIP_COUNT] = {
    {{0x00, 0x00, 0x30, 0x50, 0x00, 0xD0}}, // 0 ViRGE: 24 bits through the streams processor
    {{0x00, 0x00, 0x30, 0x50, 0x00, 0xD0}}, // 1 ViRGE/DX/GX
    {{0x00, 0x00, 0x20, 0x40, 0xD0, 0xD0}}, // 2 ViRGE/VX
    {{0x00, 0x00, 0x30, 0x50, 0x70, 0xD0}}, // 3 ViRGE/GX2
};
constexpr uint8_t FORMAT_8_TWO_CYCLE = 0x10;
constexpr uint8_t VX_FORMAT_STEP = 0x50;

int formatIndex(uint8_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 8: return 1;
    case 15: return 2;
    case 16: return 3;
    case 24: return 4;
    case 32: return 5;
    default: return 0;
    }
}

} // namespace

void setPixelFormat(void)
{
    const modeEntry &mode = accelDevice.currentMode;
    int chip = accelDevice.chipIndex;
    uint8_t format = pixelFormats[chip].byDepth[formatIndex(mode.bitsPerPixel)];
    VGA_writeIndexed(VGA_SEQ_INDEX, SR_PIXEL_PATH, 0x00);
    // Wide 8-bit modes move two pixels a clock.
    if (mode.bitsPerPixel == 8) {
        if ((chip == ACCEL_CHIP_VIRGE || chip == ACCEL_CHIP_VIRGEDX) && mode.xResolution >= 1280) {
            format = FORMAT_8_TWO_CYCLE;
            VGA_writeIndexed(VGA_SEQ_INDEX, SR_PIXEL_PATH, 0xC0);
            VGA_writeIndexed(VGA_SEQ_INDEX, SR_PIXEL_PATH, 0x80);
        } else if (chip == ACCEL_CHIP_VIRGEGX2 && mode.xResolution >= 1600) {
            format = FORMAT_8_TWO_CYCLE;
            VGA_writeIndexed(VGA_SEQ_INDEX, SR_PIXEL_PATH, 0xC0);
            VGA_modifyIndexed(VGA_SEQ_INDEX, SR_CLOCK_CONTROL, CLOCK_HALVE | CLOCK_TWO_CYCLE, CLOCK_HALVE);
        }
    }
    if (chip == ACCEL_CHIP_VIRGEVX) {
        waitForRetrace();
        VGA_writeIndexed(VGA_CRTC_INDEX, CR_PIXEL_FORMAT, VX_FORMAT_STEP);
        waitForRetrace();
    }
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_PIXEL_FORMAT, format);
}

// --- group 1 ---

extern "C" int32_t GetNearestPixelClock(uint32_t mode, uint32_t pixelClock)
{
    const modeEntry *row = clocksSetUp() ? findModeRow(mode) : nullptr;
    if (!row)
        return -1;
    uint32_t code = clockCodeOf(row);
    pllSetting s = searchPll(clockFromHz(pixelClock, code));
    return static_cast<int32_t>(hzFromClock(s.clock, code));
}
