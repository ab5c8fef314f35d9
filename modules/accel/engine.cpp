// The 2D engine's state: the 16-bit idle wait of group 0, the state entries
// of group 5, the engine set-up of a mode set, and the filling of groups 0,
// 5 and 6.
#include "engine2d.h"

namespace {

// Mix m as the engine's ROP3 (bit index pattern << 2 | source << 1 |
// destination): the source ROP repeats m over both pattern values, the
// pattern ROP spreads m's (pattern, destination) bits over both source
// values.
const uint8_t kPatternRops[GA_MIX_COUNT] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                            0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

const GA_mixMap kMixMap = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};

// At 32 bits the engine draws pairs of 16-bit pixels, the low half on the
// left: a solid pattern whose even columns are set takes the low half from
// the pattern foreground and the high half from the background.
const uint32_t SOLID_PAIRS_PATTERN = 0x55555555u;

// 16-bit code, EAX the register window's linear address:
//   again: test dword [eax + 0x8504], 0x2000
//          jz again
//          ret
// Code, so kept with the module's code.
__attribute__((section(".text"))) const uint8_t kWaitIdle16[] = {0x66, 0x67, 0xF7, 0x80, 0x04, 0x85, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
                               0x74, 0xF2, 0xC3};
__attribute__((section(".text"))) const uint8_t kReturn16[] = {0xC3};

// The CR40 bit that enables the engine's registers.
enum : uint8_t { CR_SYSTEM_CONFIG = 0x40, SYSTEM_CONFIG_ENGINE = 0x01 };

uint8_t reverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

uint32_t wordOf(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t depthBase(void)
{
    switch (accelDevice.currentMode.bitsPerPixel) {
    case 8: return DEPTH_BASE_8;
    case 24: return DEPTH_BASE_24;
    default: return DEPTH_BASE_16;
    }
}

} // namespace

uint32_t sourceRop(int32_t mix) { return uint32_t(mix & 15) * 0x11; }

void waitForSlots(uint32_t n)
{
    while ((engineRead(ENGINE_STATUS) & STATUS_FREE_SLOTS) < n * STATUS_SLOT) {
    }
}

void waitForIdle(void)
{
    while (!(engineRead(ENGINE_STATUS) & STATUS_IDLE)) {
    }
}

// --- group 5 ---

namespace {

extern "C" int32_t SetDrawTarget(const GA_drawTarget *target)
{
    ACCEL_engineState &e = engineState();
    memcpy(&e.target, target, sizeof e.target);
    e.strideWord = e.target.stride | e.target.stride << 16;
    waitForSlots(5);
    engineWrite(STRIDES, e.strideWord);
    for (uint32_t reg : ENGINE_UNIT_STRIDES)
        engineWrite(reg, e.strideWord);
    return 0;
}

extern "C" int32_t IsEngineIdle(void) { return int32_t(engineRead(ENGINE_STATUS) & STATUS_IDLE); }
extern "C" void WaitTillIdle(void) { waitForIdle(); }
extern "C" const GA_mixMap *GetMixMap(void) { return &kMixMap; }

extern "C" void SetMix(int32_t mix)
{
    ACCEL_engineState &e = engineState();
    e.fillCommand = withRop(e.fillCommand, kPatternRops[mix & 15]);
    e.sourceCommand = withRop(e.sourceCommand, sourceRop(mix));
}

extern "C" void SetForegroundColor(uint32_t color)
{
    engineState().foreground = color;
    waitForSlots(2);
    engineWrite(PATTERN_FOREGROUND, color);
    if (engineAt32())
        engineWrite(PATTERN_BACKGROUND, color >> 16);
    else
        engineWrite(SOURCE_FOREGROUND, color);
}

extern "C" void SetBackgroundColor(uint32_t color)
{
    engineState().background = color;
    waitForSlots(2);
    engineWrite(PATTERN_BACKGROUND, color);
    engineWrite(SOURCE_BACKGROUND, color);
}

extern "C" void LoadMonoPattern(int32_t index, const GA_monoPattern *pattern)
{
    uint8_t *stored = engineState().monoPatterns[index & 7];
    for (int row = 0; row < 8; ++row)
        stored[row] = reverseBits(pattern->rows[row]);
}

extern "C" void SelectMonoPattern(int32_t index)
{
    ACCEL_engineState &e = engineState();
    e.pattern[0] = wordOf(e.monoPatterns[index & 7]);
    e.pattern[1] = wordOf(e.monoPatterns[index & 7] + 4);
}

extern "C" void LoadColorPattern(int32_t index, const GA_colorPattern *pattern)
{
    memcpy(engineState().colorPatterns[index & 7], pattern->pixels, COLOR_PATTERN_SIZE);
}

extern "C" void SelectColorPattern(int32_t index)
{
    // The pattern registers bypass the command FIFO: a command still
    // queued or running would take the new pattern half-way.
    waitForIdle();
    const uint8_t *p = engineState().colorPatterns[index & 7];
    for (uint32_t i = 0; i < COLOR_PATTERN_SIZE; i += 4)
        engineWrite(COLOR_PATTERN + i, wordOf(p + i));
}

} // namespace

// --- mode set ---

void initEngine2D(void)
{
    ACCEL_engineState &e = engineState();
    VGA_setIndexedBits(VGA_CRTC_INDEX, CR_SYSTEM_CONFIG, SYSTEM_CONFIG_ENGINE);
    engineWrite(ENGINE_STATUS, ENGINE_RESET);
    engineWrite(ENGINE_STATUS, ENGINE_ENABLE);
    waitForIdle();
    e.clip = 0;
    e.fillCommand = depthBase();
    e.sourceCommand = depthBase();
    if (engineAt32()) {
        waitForSlots(2);
        engineWrite(MONO_PATTERN_LOW, SOLID_PAIRS_PATTERN);
        engineWrite(MONO_PATTERN_HIGH, SOLID_PAIRS_PATTERN);
    }
}

// --- table fill ---

void installEngineTables(void)
{
    GA_code16Table &c = accelDevice.code16;
    c.entries[0] = const_cast<uint8_t *>(kWaitIdle16);
    c.entries[3] = const_cast<uint8_t *>(kReturn16);

    GA_stateTable &s = accelDevice.state2d;
    s.SetDrawTarget = SetDrawTarget;           // 0
    s.IsEngineIdle = IsEngineIdle;             // 1
    s.WaitTillIdle = WaitTillIdle;             // 2
    s.GetMixMap = GetMixMap;                   // 5
    s.SetMix = SetMix;                         // 6
    s.SetForegroundColor = SetForegroundColor; // 7
    s.SetBackgroundColor = SetBackgroundColor; // 8
    s.LoadMonoPattern = LoadMonoPattern;       // 10
    s.SelectMonoPattern = SelectMonoPattern;   // 11
    s.LoadColorPattern = LoadColorPattern;     // 13
    s.SelectColorPattern = SelectColorPattern; // 14

    installRenderTables();
    accelDevice.init2DEngine = initEngine2D;
}
