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

// What differs between the chips. The mode tables and the register lists
// of mode setting belong to the mode-setting code and stay empty until it
// fills them.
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

// The 2D engine: groups 0, 5 and 6 filled by InitHardware, and the engine
// set-up of a mode set with 2D acceleration.
void installEngineTables(void);
void initEngine2D(void);

// Group 1 entries of the device interface.
extern "C" void GetConfigInfo(GA_configRecord *config);
extern "C" int32_t GetVideoMode(void);

#endif
