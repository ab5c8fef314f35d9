// accelmod, the S3 ViRGE family's graphics device driver module: the state
// it keeps for its one device and the links between its parts (device
// interface, hardware start-up, register lists and the chip-state file).
#ifndef ACCEL_ACCEL_H
#define ACCEL_ACCEL_H

#include "kestrix/gadevice.h"
#include "klibc.h"
#include "vgaregs.h"

// --- register lists ---
//
// A register list is an array of 32-bit entries ended by ACCEL_REG_END.
// Bits 29-31 give the width (0 byte, 1 16-bit, 2 32-bit; any other value
// stands for no register), bits 0-15 the port, bits 16-23 the index; bit 24
// marks an indexed register (index to the port, one data byte at port + 1),
// bit 25 adds the header's ioBase to the port. ACCEL_REG_NESTED (bit 31 and
// bits 0-28 set) is followed by a word that points to a list processed in
// its place.
#define ACCEL_REG_END 0xFFFFFFFFu
#define ACCEL_REG_NESTED 0x9FFFFFFFu
#define ACCEL_REG_INDEXED 0x01000000u
#define ACCEL_REG_IOBASE 0x02000000u
#define ACCEL_REG_WIDTH_SHIFT 29
#define ACCEL_REG_WORD (1u << ACCEL_REG_WIDTH_SHIFT)
#define ACCEL_REG_DWORD (2u << ACCEL_REG_WIDTH_SHIFT)
#define ACCEL_REG_INDEXED_AT(port, index) (ACCEL_REG_INDEXED | (uint32_t(index) << 16) | (port))
#define ACCEL_LIST(list) ACCEL_REG_NESTED, uint32_t(uintptr_t(list))

// VGA ports the module reaches directly.
enum {
    VGA_ATTR_INDEX = 0x3C0, // attribute index and data (write)
    VGA_ATTR_DATA_READ = 0x3C1,
    VGA_MISC_WRITE = 0x3C2,
    VGA_ENABLE = 0x3C3,
    VGA_SEQ_INDEX = 0x3C4,
    VGA_DAC_MASK = 0x3C6,
    VGA_MISC_READ = 0x3CC,
    VGA_GRAPHICS_INDEX = 0x3CE,
    VGA_CRTC_INDEX = 0x3D4,
    VGA_INPUT_STATUS_1 = 0x3DA
};

#define CR(i) ACCEL_REG_INDEXED_AT(VGA_CRTC_INDEX, i)
#define SR(i) ACCEL_REG_INDEXED_AT(VGA_SEQ_INDEX, i)
#define GR(i) ACCEL_REG_INDEXED_AT(VGA_GRAPHICS_INDEX, i)
#define AR(i) ACCEL_REG_INDEXED_AT(VGA_ATTR_INDEX, i)
#define ACCEL_REG_MISC uint32_t(VGA_MISC_WRITE)

// Layouts of a list: one word an entry, or each entry followed by a second
// word that the routines step over.
enum { ACCEL_LIST_SINGLE = 0, ACCEL_LIST_PAIRS = 1 };

uint32_t registerListSize(const uint32_t *list, int layout);
uint8_t *saveRegisterList(const uint32_t *list, uint8_t *buffer, int layout);
const uint8_t *restoreRegisterList(const uint32_t *list, const uint8_t *buffer, int layout);

// --- chips ---

enum {
    ACCEL_CHIP_VIRGE = 0,
    ACCEL_CHIP_VIRGEDX = 1, // ViRGE/DX and ViRGE/GX
    ACCEL_CHIP_VIRGEVX = 2,
    ACCEL_CHIP_VIRGEGX2 = 3,
    ACCEL_CHIP_COUNT = 4
};

#pragma pack(push, 1)
// One row of a chip's mode table (17 bytes).
typedef struct modeEntry {
    uint16_t mode;
    uint16_t bytesPerLine;
    uint16_t xResolution;
    uint16_t yResolution;
    uint8_t bitsPerPixel;
    const uint8_t *registerBlock;
    uint8_t modeFlags;
    uint8_t modeFlags2;
    uint8_t clockCode;      // bits 4-7: the pixel clock factor code
    uint8_t horizontalCode; // bits 0-4: the horizontal factor code
} modeEntry;
#pragma pack(pop)
static_assert(sizeof(modeEntry) == 17, "modeEntry is 17 bytes");

// modeFlags of a row.
enum {
    ACCEL_MODE_STANDARD_VGA = 0x01, // 64 KB window, the standard register path
    ACCEL_MODE_NO_EFFECT_02 = 0x02,
    ACCEL_MODE_2D = 0x08, // 2D acceleration and hardware cursor (as 0x10)
    ACCEL_MODE_2D_CURSOR = 0x10,
    ACCEL_MODE_NO_BANKED = 0x20,
    ACCEL_MODE_NO_LINEAR = 0x40,
    ACCEL_MODE_STEREO = 0x80
};
// modeFlags2 of a row.
enum {
    ACCEL_MODE2_CURSOR_KEPT = 0x01,
    ACCEL_MODE2_EXT_LIST = 0x02,  // the extension list at GA_modeRecord 0x44
    ACCEL_MODE2_EXT_BLOCK = 0x04, // the extension block at 0x48
    ACCEL_MODE2_DOUBLESCAN = 0x08,
    ACCEL_MODE2_ATTR_100 = 0x10,
    ACCEL_MODE2_TEXT = 0x20
};
// Clock codes: the pixel clock's in bits 4-7 of clockCode, the horizontal
// values' in bits 0-4 of horizontalCode. Each names a factor k: programmed
// = value x k.
enum {
    ACCEL_CLOCK_CODE_SHIFT = 4,
    ACCEL_HORIZONTAL_CODE_MASK = 0x1F,
    ACCEL_CLOCK_CODE_HALF = 1,
    ACCEL_CLOCK_CODE_THREE_HALVES = 2,
    ACCEL_CLOCK_CODE_DOUBLE = 4,
    ACCEL_CLOCK_CODE_TRIPLE = 8,
    ACCEL_CLOCK_CODE_QUADRUPLE = 16
};

// The mode tables (modetable.cpp) and the sizes of the register blocks
// their rows point to.
enum {
    ACCEL_VIRGE_MODE_COUNT = 91, // ViRGE and ViRGE/DX/GX
    ACCEL_VIRGEVX_MODE_COUNT = 89,
    ACCEL_VIRGEGX2_MODE_COUNT = 91,
    ACCEL_STANDARD_BLOCK_SIZE = 44, // the standard register path
    ACCEL_VIRGE_BLOCK_SIZE = 59,    // each chip's mode register list
    ACCEL_VIRGEVX_BLOCK_SIZE = 49,
    ACCEL_VIRGEGX2_BLOCK_SIZE = 42
};
extern const modeEntry virgeModes[ACCEL_VIRGE_MODE_COUNT];
extern const modeEntry virgeVxModes[ACCEL_VIRGEVX_MODE_COUNT];
extern const modeEntry virgeGx2Modes[ACCEL_VIRGEGX2_MODE_COUNT];

// The row of a mode number (the argument's bits 0-8) in the chip's table,
// or NULL.
const modeEntry *findModeRow(uint32_t mode);
uint32_t clockCodeOf(const modeEntry *row);
uint32_t horizontalCodeOf(const modeEntry *row);
// value x k of a code, and value / k.
uint64_t scaleByCode(uint64_t value, uint32_t code);
uint64_t unscaleByCode(uint64_t value, uint32_t code);

// What differs between the chips. The register lists of mode setting
// belong to the mode-setting code and stay empty until it fills them.
typedef struct chipDescriptor {
    const uint32_t *extRegisters;
    const uint8_t *extValues;
    const uint32_t *stateRegisters; // the chip-state list
    const uint32_t *commonRegisters;
    const uint8_t *commonValues;
    const uint32_t *depthRegisters;
    const uint8_t *depthValues; // one block each for 4, 8, 15, 16, 24 and 32 bits
    const uint32_t *modeRegisters;
    const modeEntry *modes;
    uint32_t modeCount;
} chipDescriptor;

// Identification of each chip, by chip index.
typedef struct chipIdentity {
    uint8_t deviceCode;        // CR2E
    const char *name;          // GA_configRecord.chipName
    const char *stateFileStem; // chip-state file name before ".rr"
    const chipDescriptor *descriptor;
} chipIdentity;
extern const chipIdentity chipIdentities[ACCEL_CHIP_COUNT];

// --- device state ---

enum {
    ACCEL_CONFIG_DIR_SIZE = 256, // the configuration directory with its NUL
    ACCEL_MAX_MODES = 128
};

// Tables of the depth-chosen groups: 8, 15 and 16, 24, 32 bits.
enum { ACCEL_DEPTH_8 = 0, ACCEL_DEPTH_16 = 1, ACCEL_DEPTH_24 = 2, ACCEL_DEPTH_32 = 3, ACCEL_DEPTHS = 4 };

// Clocks inside the module: MHz as signed 16.16 fixed-point numbers.
typedef int32_t fixedMHz;

// What the clock set-up of InitHardware keeps.
typedef struct ACCEL_clockState {
    int32_t ready; // set up for the detected chip
    fixedMHz startupMemoryClock;
    fixedMHz memoryClockInEffect; // 0 until the first mode set
} ACCEL_clockState;

// What the 2D engine's entries keep between calls.
typedef struct ACCEL_engineState {
    GA_drawTarget target;
    uint32_t strideWord; // the target's stride in both halves of the stride register
    uint32_t foreground, background;
    uint32_t fillCommand;   // ROP from the pattern table of SetMix
    uint32_t sourceCommand; // ROP from the source table of SetMix
    uint8_t monoPatterns[8][8]; // bit-reversed: bit 0 is the left pixel
    uint32_t pattern[2];        // the selected mono pattern, rows 0-3 and 4-7
    uint8_t colorPatterns[8][256];
    int32_t clip; // makes the one-bit image commands clip; no entry sets it
} ACCEL_engineState;

// Everything _GA_initDriver clears: the header and the device's state.
typedef struct ACCEL_deviceState {
    GA_deviceHeader header;
    PCI_deviceRecord pci;
    uint32_t hostValue; // the entry's last argument, kept and never read
    int32_t chipIndex;
    uint8_t revision;
    int32_t awake; // 1 when the card answered the awake test at once
    uint32_t memoryKB;
    GA_configRecord config;
    uint16_t modeList[ACCEL_MAX_MODES + 1];
    modeEntry currentMode; // mode field: the last mode argument's low 16 bits
    GA_crtcTimings currentTiming;
    int32_t currentClock;       // the clock programmed for the mode, 16.16 MHz
    uint32_t currentMemorySize; // bytesPerLine x maxScanLines of the mode
    int32_t currentBytesPerLine; // the line length the hardware uses
    uint8_t dacWidth;           // bits of a DAC component: 6
    // The 2D engine's set-up at each mode set of a 2D mode; installed by
    // the 2D engine's part of InitHardware (NULL: none).
    void (*init2DEngine)(void);

    GA_code16Table code16;
    GA_initTable init;
    GA_driverTable driver;
    GA_cursorTable cursor;
    GA_group4Table group4;
    GA_stateTable state2d;
    GA_renderTable render[ACCEL_DEPTHS];
    GA_group7Table group7;
    GA_group8Table group8;
    GA_group9Table group9[ACCEL_DEPTHS];
    GA_group9Table group10[ACCEL_DEPTHS];

    ACCEL_engineState engine;
    ACCEL_clockState clocks;
} ACCEL_deviceState;

extern ACCEL_deviceState accelDevice;
// Kept beside the device state (not cleared with it).
extern DBX_monitorRecord accelMonitor;
extern char accelConfigDir[ACCEL_CONFIG_DIR_SIZE];
extern GA_hostImports accelHostImports;
extern GA_timingServices accelTiming;

// --- hardware ---

// The VGA awake test: 1 awake at once, 0 woken through the enable port, -1
// no answer.
int vgaAwakeTest(void);
extern "C" int32_t InitHardware(void);
void unlockRegisters(void);
void lockRegisters(void);
void screenOff(void);
void screenOn(void);

// Chip-state file: save (card awake) or restore (card asleep); 0 or a
// GA_INIT_* result.
int32_t saveChipState(void);
int32_t restoreChipState(void);

// Group tables as InitHardware lays them out before any part fills them.
void layOutFunctionGroups(void);

// --- clocks (clock.cpp) ---

// A synthesiser setting: the register values of M and N (M - 2, N - 2),
// the post-divider exponent R and the clock they make.
typedef struct pllSetting {
    uint8_t m, n, r;
    fixedMHz clock;
} pllSetting;

// Depth classes of the largest pixel clocks: text, 4, 8, 15/16, 24, 32 bits.
enum { ACCEL_DEPTH_CLASSES = 6 };

// InitHardware's clock set-up, between the register unlock and lock: the
// chip's synthesiser and the memory clock the card runs at.
void setUpClocks(void);
// True once the clocks are set up: mode and clock queries need the chip.
bool clocksSetUp(void);
fixedMHz startupMemoryClock(void);
// The nearest clock the synthesiser makes to a target, clear of the memory
// clock in effect and its multiples.
pllSetting searchPll(fixedMHz target);
// The largest pixel clock of a depth (0 for text).
fixedMHz maxPixelClockOf(uint8_t bitsPerPixel);
// A pixel clock in Hz as the programmed clock of a clock code (x k, whole
// 10 kHz steps), and a programmed clock back in Hz (rounded to 10 kHz, / k).
fixedMHz clockFromHz(uint32_t hz, uint32_t code);
uint32_t hzFromClock(fixedMHz clock, uint32_t code);

// The clock steps of a mode set, in their order: the pixel format of the
// current row's depth and width; the memory clock in effect (the start-up
// one); the pixel clock, which returns the clock select for bits 2-3 of
// the miscellaneous output. The current row is the mode being set.
void setPixelFormat(void);
void programMemoryClock(fixedMHz clock);
uint8_t programPixelClock(fixedMHz clock);

// --- mode setting (moderegs.cpp, modeset.cpp, textmode.cpp) ---

// Value blocks of a chip's depth list: 4, 8, 15, 16, 24 and 32 bits.
enum { ACCEL_DEPTH_BLOCKS = 6 };

extern const uint32_t standardRegisters[];
extern const uint32_t fixedStandardRegisters[];
extern const uint8_t fixedStandardValues[];
extern const uint32_t virgeExtRegisters[], virgeCommonRegisters[], virgeModeRegisters[];
extern const uint8_t virgeExtValues[], virgeCommonValues[];
extern const uint32_t virgeVxExtRegisters[], virgeVxCommonRegisters[], virgeVxDepthRegisters[],
    virgeVxModeRegisters[];
extern const uint8_t virgeVxExtValues[], virgeVxCommonValues[], virgeVxDepthValues[];
extern const uint32_t virgeGx2ExtRegisters[], virgeGx2CommonRegisters[], virgeGx2DepthRegisters[],
    virgeGx2ModeRegisters[];
extern const uint8_t virgeGx2ExtValues[], virgeGx2CommonValues[], virgeGx2DepthValues[];

extern "C" int32_t SetVideoMode(uint32_t mode, int32_t *virtualX, int32_t *virtualY, int32_t *bytesPerLine,
                                int32_t *memorySize, int32_t refresh, GA_crtcTimings *timings);
void enableLinearWindow(void);
void disableLinearWindow(void);
// Text modes: the font of a cell height into plane 2, and the screen
// cleared to blanks.
void loadFont(const uint8_t *font, uint8_t height);
void clearTextScreen(void);

// --- group 2 entries the mode set uses (display.cpp, palette.cpp) ---

void installDriverGroup(void);
extern "C" void SetBank(int32_t bank);
extern "C" void MoveDisplayStart(uint32_t offset, int32_t wait);
extern "C" int32_t InVerticalRetrace(void);
extern "C" void WaitVerticalRetrace(void);
extern "C" void LoadPalette(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait);
extern "C" void LoadGammaRamp(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait);
// A 32-bit register of the register window.
void writeWindowRegister(uint32_t offset, uint32_t value);

// --- mode information (modeinfo.cpp) ---

// InitHardware's last step: the text mode the CRTC shows becomes the
// current mode (mode 3 when none matches).
void findStartMode(void);

// The 2D engine: groups 0, 5 and 6 filled by InitHardware, and the engine
// set-up of a mode set with 2D acceleration.
void installEngineTables(void);
void initEngine2D(void);

// Group 1 entries of the device interface.
extern "C" void GetConfigInfo(GA_configRecord *config);
extern "C" int32_t GetVideoMode(void);
extern "C" int32_t GetVideoModeInfo(uint32_t mode, GA_modeRecord *info);
extern "C" int32_t GetNearestPixelClock(uint32_t mode, uint32_t pixelClock);

// --- the rest of group 2 (display.cpp) ---

extern "C" int32_t GetFlipStatus(void);
extern "C" void SetRetraceEndOffset(int32_t offset);
extern "C" int32_t GetRetraceEndOffset(void);

// --- hardware cursor (cursor.cpp) ---

// InitHardware fills group 3 with these entries.
void installCursorGroup(void);
extern "C" void SetCursorImage(const GA_cursorImage *image);
extern "C" void SetCursorPalette(const GA_paletteEntry *foreground, const GA_paletteEntry *background);
extern "C" void MoveCursor(int32_t x, int32_t y);
extern "C" void SetCursorVisible(int32_t visible);

#endif
