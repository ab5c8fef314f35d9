// The graphics device interface: what a graphics device driver module
// (accelmod) hands the graphics library and the hosts, and what they hand
// it. The driver entry _GA_initDriver returns the module's GA_deviceHeader,
// which the hosts keep as the device context; its GetFunctionGroup gives
// the numbered function groups. Groups 5 and 6 (2D state and render) and
// their operands are in kestrix/ga2d.h, the CRTC timing record in
// kestrix/gacrtc.h, the monitor and CRTC database records in kestrix/dbx.h.
// Shared by the module and the hosts: packed, little-endian, fixed to the
// byte.
#ifndef KESTRIX_GADEVICE_H
#define KESTRIX_GADEVICE_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/dbx.h"
#include "kestrix/ga2d.h"
#include "kestrix/gacrtc.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- function groups ---

// Group numbers (GA_GROUP_2DSTATE 5 and GA_GROUP_2DRENDER 6 in ga2d.h).
// Groups 4 and 7 to 10 have no names; groups 6, 9 and 10 are chosen by the
// pixel depth of the mode set last.
enum {
    GA_GROUP_CODE16 = 0,
    GA_GROUP_INIT = 1,
    GA_GROUP_DRIVER = 2,
    GA_GROUP_CURSOR = 3,
    GA_GROUP_LAST = 10
};

// Markers a module may leave in a table slot instead of a function. Unless
// GetFunctionGroup is called with keep GA_KEEP_MARKERS, every marker of the
// table is replaced by 0 (NULL) for good before the table is returned.
#define GA_ENTRY_NOT_FILLED ((void *)(intptr_t)-1)
#define GA_ENTRY_UNSUPPORTED ((void *)(intptr_t)-2)
#define GA_ENTRY_RESERVED ((void *)(intptr_t)-3)
enum { GA_KEEP_MARKERS = -1 };

// --- attribute bits (device header and mode record) ---
enum {
    GA_ATTR_MULTIBUFFER = 0x1,       // several display pages
    GA_ATTR_BANKED = 0x2,            // banked framebuffer access
    GA_ATTR_LINEAR = 0x4,            // linear framebuffer
    GA_ATTR_2DACCEL = 0x8,           // 2D acceleration (groups 5 and 6)
    GA_ATTR_HWCURSOR = 0x10,         // hardware cursor (group 3)
    GA_ATTR_8BITDAC = 0x20,          // 8-bit wide DAC
    GA_ATTR_NONVGA = 0x40,           // controller without VGA compatibility
    GA_ATTR_DOUBLESCAN = 0x80,       // the mode can be double-scanned
    GA_ATTR_TRIPLEBUFFER = 0x400,    // hardware triple buffering
    GA_ATTR_STEREO = 0x800,          // hardware stereo flipping
    GA_ATTR_STEREOSYNC = 0x1000,     // hardware stereo sync
    GA_ATTR_STEREOSYNC_EVC = 0x2000, // stereo sync through the VESA EVC connector
    GA_ATTR_RGBCURSOR = 0x10000,     // mode only: cursor colours as RGB even in 8-bit modes
    GA_ATTR_TEXTMODE = 0x40000000    // mode only: text mode
};

// --- the mode argument of GetVideoModeInfo, SetVideoMode, GetNearestPixelClock ---
enum {
    GA_MODE_NUMBER_MASK = 0x1FF,
    GA_MODE_TIMING_ONLY = 0x200, // reprogram only timing and clock
    GA_MODE_USE_CRTC = 0x800,    // use the caller's GA_crtcTimings
    GA_MODE_LINEAR = 0x4000,     // linear framebuffer
    GA_MODE_NO_CLEAR = 0x8000    // leave video memory unchanged
};

// --- results of InitHardware ---
enum {
    GA_INIT_OK = 0,            // the device is ready
    GA_INIT_NO_CHIP = 1,       // the chip is not one of this driver's
    GA_INIT_NO_STATE_FILE = 2, // the chip-state file does not open for reading
    GA_INIT_NO_MEMORY = 5,     // no memory for the chip-state buffer
    GA_INIT_STATE_FILE_IO = 8  // the chip-state file does not open for writing, or is short
};

#pragma pack(push, 1)

// A palette entry: 8-bit components, as a 32-bit word 0x00RRGGBB.
typedef struct GA_paletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} GA_paletteEntry;

// A 64 x 64 cursor: two planes of 64 rows of 8 bytes, bit 7 = left pixel,
// and the hot spot.
typedef struct GA_cursorImage {
    uint8_t colorPlane[512]; // 0x000
    uint8_t maskPlane[512];  // 0x200
    int32_t hotX;            // 0x400
    int32_t hotY;            // 0x404
} GA_cursorImage;

// The device's configuration texts (GetConfigInfo), 484 bytes.
typedef struct GA_configRecord {
    uint32_t structSize;  // 0x000: 484
    char vendorName[80];  // 0x004
    char chipName[80];    // 0x054
    char dacName[80];     // 0x0A4
    char clockName[80];   // 0x0F4
    char versionText[80]; // 0x144
    char buildDate[80];   // 0x194
} GA_configRecord;

// What GetVideoModeInfo tells about one mode, 138 bytes. The words from
// 0x38 on have no meaning any host of this system reads.
typedef struct GA_modeRecord {
    uint32_t structSize;       // 0x00: 138
    uint32_t attributes;       // 0x04 GA_ATTR_*
    uint16_t xResolution;      // 0x08 pixels (text modes: pixels of the character grid)
    uint16_t yResolution;      // 0x0A lines
    uint8_t charWidth;         // 0x0C
    uint8_t charHeight;        // 0x0D
    uint16_t bytesPerLine;     // 0x0E
    uint16_t maxBytesPerLine;  // 0x10 largest programmable line length
    uint16_t maxPixelsPerLine; // 0x12 largest virtual width in pixels
    uint16_t maxScanLines;     // 0x14 lines of bytesPerLine in the mode's memory
    uint32_t usableMemoryKB;   // 0x16 video memory in KB minus 1, at most 4095
    uint16_t bitsPerPixel;     // 0x1A 0 (text), 4, 8, 15, 16, 24 or 32
    uint32_t maxPixelClock;    // 0x1C Hz
    uint8_t redSize;           // 0x20 direct-colour layout (0 for text, 4 and 8 bits)
    uint8_t redPosition;       // 0x21
    uint8_t greenSize;         // 0x22
    uint8_t greenPosition;     // 0x23
    uint8_t blueSize;          // 0x24
    uint8_t bluePosition;      // 0x25
    uint8_t reservedSize;      // 0x26
    uint8_t reservedPosition;  // 0x27
    uint32_t defaultRefresh;   // 0x28 Hz
    int32_t *refreshList;      // 0x2C Hz, at most 20, ended by -1; negative = interlaced
    uint32_t linearStartAlign; // 0x30
    uint32_t linearStridePad;  // 0x34
    uint32_t reserved38;       // 0x38
    uint32_t reserved3C;       // 0x3C
    uint32_t reserved40;       // 0x40
    void *reserved44;          // 0x44 pointer
    void *reserved48;          // 0x48 pointer
    uint32_t reserved4C[12];   // 0x4C-0x7B
    uint16_t reserved7C;       // 0x7C
    uint32_t reserved7E;       // 0x7E
    uint32_t reserved82;       // 0x82
    uint32_t reserved86;       // 0x86
} GA_modeRecord;

// The device as the graphics library found it: a prefix of the library's
// own, then the function's 64-byte PCI configuration header. A device
// driver module reads the device ID, the revision and BAR0.
typedef struct PCI_deviceRecord {
    uint8_t prefix[5];             // 0x00 the library's; not read by device modules
    uint16_t vendorID;             // 0x05 configuration header offset 0x00
    uint16_t deviceID;             // 0x07
    uint16_t command;              // 0x09
    uint16_t status;               // 0x0B
    uint8_t revision;              // 0x0D
    uint8_t progInterface;         // 0x0E
    uint8_t subClass;              // 0x0F
    uint8_t classCode;             // 0x10
    uint8_t cacheLineSize;         // 0x11
    uint8_t latencyTimer;          // 0x12
    uint8_t headerType;            // 0x13
    uint8_t selfTest;              // 0x14
    uint32_t baseAddress[6];       // 0x15 BAR0 to BAR5
    uint32_t cardbusCIS;           // 0x2D
    uint16_t subsystemVendorID;    // 0x31
    uint16_t subsystemID;          // 0x33
    uint32_t expansionROM;         // 0x35
    uint8_t capabilities;          // 0x39
    uint8_t reserved[7];           // 0x3A
    uint8_t interruptLine;         // 0x41
    uint8_t interruptPin;          // 0x42
    uint8_t minGrant;              // 0x43
    uint8_t maxLatency;            // 0x44
} PCI_deviceRecord;

// The host's imports for a device module: only the size word is defined.
typedef struct GA_hostImports {
    uint32_t structSize; // at least 4
} GA_hostImports;

// Timing services of the graphics library (at least 24 bytes). The words
// at 0x04, 0x10 and 0x14 are never called by accelmod.
typedef struct GA_timingServices {
    uint32_t structSize; // 0x00: at least 24
    void *reserved04;    // 0x04
    // Stores at most maxCount refresh rates (Hz, negative = interlaced, ended
    // by -1) that the monitor and the clock limit allow; non-zero when it
    // stored at least one.
    int32_t (*ListRefreshRates)(int32_t xResolution, int32_t yResolution, const DBX_monitorRecord *monitor,
                                uint32_t maxPixelClock, int32_t maxCount, int32_t *rates); // 0x08
    // Finds the timing of a resolution at a refresh rate (Hz, 0 = the
    // default); non-zero when it found one.
    int32_t (*FindTiming)(int32_t xResolution, int32_t yResolution, int32_t refresh,
                          const DBX_monitorRecord *monitor, uint32_t maxPixelClock,
                          DBX_crtcRecord *timing); // 0x0C
    void *reserved10;    // 0x10
    void *reserved14;    // 0x14
} GA_timingServices;

#pragma pack(pop)

// --- the tables of the function groups (one pointer a slot) ---

// Group 0: code for 16-bit callers; entry 0 waits for the 2D engine with
// EAX holding the register window's linear address, entry 3 returns.
typedef struct GA_code16Table {
    void *entries[4];
} GA_code16Table;

// Group 1: configuration, modes and clocks.
typedef struct GA_initTable {
    void (*GetConfigInfo)(GA_configRecord *config);                                       // 0
    int32_t (*GetVideoModeInfo)(uint32_t mode, GA_modeRecord *info);                      // 1: 0 or -1
    int32_t (*SetVideoMode)(uint32_t mode, int32_t *virtualX, int32_t *virtualY, int32_t *bytesPerLine,
                            int32_t *memorySize, int32_t refresh, GA_crtcTimings *timings); // 2: 0 or -1
    int32_t (*GetVideoMode)(void);                                                        // 3
    int32_t (*GetNearestPixelClock)(uint32_t mode, uint32_t pixelClock);                  // 4: Hz or -1
    void *reserved5;                                                                      // 5
    void *reserved6;                                                                      // 6
    void *reserved7;                                                                      // 7
} GA_initTable;

// Group 2: bank, display start, retrace and palette.
typedef struct GA_driverTable {
    void (*SetBank)(int32_t bank);                                                         // 0
    void (*MoveDisplayStart)(uint32_t offset, int32_t wait);                               // 1
    void (*MoveStereoDisplayStart)(uint32_t leftOffset, uint32_t rightOffset, int32_t wait); // 2
    int32_t (*GetFlipStatus)(void);                                                        // 3
    void (*SetStereoMode)(int32_t on);                                                     // 4
    int32_t (*InVerticalRetrace)(void);                                                    // 5
    void (*WaitVerticalRetrace)(void);                                                     // 6
    void (*SetRetraceEndOffset)(int32_t offset);                                           // 7
    int32_t (*GetRetraceEndOffset)(void);                                                  // 8
    void (*LoadPalette)(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait); // 9
    void (*LoadGammaRamp)(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait); // 10
} GA_driverTable;

// Group 3: the hardware cursor.
typedef struct GA_cursorTable {
    void (*SetCursorImage)(const GA_cursorImage *image);                                   // 0
    void (*SetCursorPalette)(const GA_paletteEntry *foreground, const GA_paletteEntry *background); // 1
    void *reserved2;                                                                       // 2
    void (*MoveCursor)(int32_t x, int32_t y);                                              // 3
    void (*SetCursorVisible)(int32_t visible);                                             // 4
} GA_cursorTable;

// Groups without names, by their entry counts.
typedef struct GA_group4Table {
    void *entries[5];
} GA_group4Table;
typedef struct GA_group7Table {
    void *entries[3];
} GA_group7Table;
typedef struct GA_group8Table {
    void *entries[34];
} GA_group8Table;
// Groups 9 and 10, one table per pixel depth each.
typedef struct GA_group9Table {
    void *entries[13];
} GA_group9Table;

// --- the device header ---

typedef int32_t (*GA_initHardwareFunc)(void);
typedef void *(*GA_getFunctionGroupFunc)(uint32_t group, int32_t keep);

// The device header and context, 516 bytes. Every byte not named is 0 when
// _GA_initDriver returns. The fields marked "loader" are written by the
// graphics library after _GA_initDriver and before InitHardware.
#pragma pack(push, 1)
typedef struct GA_deviceHeader {
    char signature[20];           // 0x000 "GRAPHICS", zero-padded
    uint32_t interfaceVersion;    // 0x014 major = value >> 8, minor = value & 0xFF
    uint32_t driverRevision;      // 0x018
    char vendorName[80];          // 0x01C
    char legalNotice[80];         // 0x06C
    uint16_t *modeList;           // 0x0BC mode numbers ended by 0xFFFF
    uint32_t memorySize;          // 0x0C0 KB
    uint32_t attributes;          // 0x0C4 GA_ATTR_*
    uint32_t textWindowSize;      // 0x0C8 KB
    uint32_t textWindowBase;      // 0x0CC physical
    uint32_t bankWindowSize;      // 0x0D0 KB
    uint32_t bankWindowBase;      // 0x0D4 physical
    uint32_t linearSize;          // 0x0D8 KB
    uint32_t linearBase;          // 0x0DC physical
    uint8_t reserved0E0[20];      // 0x0E0
    uint32_t ioBase;              // 0x0F4 added to port-relative register list entries
    uint32_t registerBase;        // 0x0F8 physical base of the register window
    uint8_t reserved0FC[12];      // 0x0FC
    uint32_t registerLength;      // 0x108 bytes
    uint8_t reserved10C[96];      // 0x10C
    uint8_t *registerMap;         // 0x16C loader: the mapped register window
    uint8_t reserved170[12];      // 0x170
    uint8_t *textWindowMap;       // 0x17C loader
    uint8_t *bankWindowMap;       // 0x180 loader
    uint8_t *linearMap;           // 0x184 loader (mapped before InitHardware)
    uint8_t reserved188[16];      // 0x188
    const uint8_t *font8x8;       // 0x198 loader: 256 glyphs of 8 bytes, bit 7 = left pixel
    const uint8_t *font8x14;      // 0x19C loader: 256 glyphs of 14 bytes
    const uint8_t *font8x16;      // 0x1A0 loader: 256 glyphs of 16 bytes
    const GA_paletteEntry *palette64;  // 0x1A4 loader: 64 entries (text and 4-bit modes)
    const GA_paletteEntry *palette256; // 0x1A8 loader: 256 entries (8-bit modes)
    uint8_t reserved1AC[80];      // 0x1AC
    GA_initHardwareFunc InitHardware;         // 0x1FC
    GA_getFunctionGroupFunc GetFunctionGroup; // 0x200
} GA_deviceHeader;
#pragma pack(pop)

// The driver entry, exported by name as _GA_initDriver: the configuration
// directory (with its trailing '/'), a word the module does not read, the
// device, the monitor, the host imports, the timing services and a word
// the module keeps. The header, or 0 on failure.
typedef GA_deviceHeader *(*GA_initDriverFunc)(const char *configDir, uint32_t unused,
                                              const PCI_deviceRecord *device, const DBX_monitorRecord *monitor,
                                              const GA_hostImports *imports, const GA_timingServices *timing,
                                              uint32_t value);

#define GA_DEVICE_HEADER_SIZE 516u
#define GA_MODE_RECORD_SIZE 138u
#define GA_CONFIG_RECORD_SIZE 484u
#define PCI_DEVICE_RECORD_SIZE 69u
#define GA_TIMING_SERVICES_SIZE 24u
#define GA_HOST_IMPORTS_SIZE 4u
#define GA_MODE_LIST_END 0xFFFFu

#ifdef __cplusplus
}

static_assert(sizeof(void *) == 4, "the module boundary is 32-bit");

static_assert(sizeof(GA_paletteEntry) == 4, "GA_paletteEntry is 4 bytes");
static_assert(offsetof(GA_paletteEntry, green) == 1, "GA_paletteEntry.green");
static_assert(offsetof(GA_paletteEntry, red) == 2, "GA_paletteEntry.red");
static_assert(offsetof(GA_paletteEntry, reserved) == 3, "GA_paletteEntry.reserved");

static_assert(sizeof(GA_cursorImage) == 1032, "GA_cursorImage is 1032 bytes");
static_assert(offsetof(GA_cursorImage, maskPlane) == 512, "GA_cursorImage.maskPlane");
static_assert(offsetof(GA_cursorImage, hotX) == 1024, "GA_cursorImage.hotX");
static_assert(offsetof(GA_cursorImage, hotY) == 1028, "GA_cursorImage.hotY");

static_assert(sizeof(GA_configRecord) == 484, "GA_configRecord is 484 bytes");
static_assert(offsetof(GA_configRecord, vendorName) == 0x004, "GA_configRecord.vendorName");
static_assert(offsetof(GA_configRecord, chipName) == 0x054, "GA_configRecord.chipName");
static_assert(offsetof(GA_configRecord, dacName) == 0x0A4, "GA_configRecord.dacName");
static_assert(offsetof(GA_configRecord, clockName) == 0x0F4, "GA_configRecord.clockName");
static_assert(offsetof(GA_configRecord, versionText) == 0x144, "GA_configRecord.versionText");
static_assert(offsetof(GA_configRecord, buildDate) == 0x194, "GA_configRecord.buildDate");

static_assert(sizeof(GA_modeRecord) == 138, "GA_modeRecord is 138 bytes");
static_assert(offsetof(GA_modeRecord, attributes) == 0x04, "GA_modeRecord.attributes");
static_assert(offsetof(GA_modeRecord, xResolution) == 0x08, "GA_modeRecord.xResolution");
static_assert(offsetof(GA_modeRecord, yResolution) == 0x0A, "GA_modeRecord.yResolution");
static_assert(offsetof(GA_modeRecord, charWidth) == 0x0C, "GA_modeRecord.charWidth");
static_assert(offsetof(GA_modeRecord, charHeight) == 0x0D, "GA_modeRecord.charHeight");
static_assert(offsetof(GA_modeRecord, bytesPerLine) == 0x0E, "GA_modeRecord.bytesPerLine");
static_assert(offsetof(GA_modeRecord, maxBytesPerLine) == 0x10, "GA_modeRecord.maxBytesPerLine");
static_assert(offsetof(GA_modeRecord, maxPixelsPerLine) == 0x12, "GA_modeRecord.maxPixelsPerLine");
static_assert(offsetof(GA_modeRecord, maxScanLines) == 0x14, "GA_modeRecord.maxScanLines");
static_assert(offsetof(GA_modeRecord, usableMemoryKB) == 0x16, "GA_modeRecord.usableMemoryKB");
static_assert(offsetof(GA_modeRecord, bitsPerPixel) == 0x1A, "GA_modeRecord.bitsPerPixel");
static_assert(offsetof(GA_modeRecord, maxPixelClock) == 0x1C, "GA_modeRecord.maxPixelClock");
static_assert(offsetof(GA_modeRecord, redSize) == 0x20, "GA_modeRecord.redSize");
static_assert(offsetof(GA_modeRecord, redPosition) == 0x21, "GA_modeRecord.redPosition");
static_assert(offsetof(GA_modeRecord, greenSize) == 0x22, "GA_modeRecord.greenSize");
static_assert(offsetof(GA_modeRecord, greenPosition) == 0x23, "GA_modeRecord.greenPosition");
static_assert(offsetof(GA_modeRecord, blueSize) == 0x24, "GA_modeRecord.blueSize");
static_assert(offsetof(GA_modeRecord, bluePosition) == 0x25, "GA_modeRecord.bluePosition");
static_assert(offsetof(GA_modeRecord, reservedSize) == 0x26, "GA_modeRecord.reservedSize");
static_assert(offsetof(GA_modeRecord, reservedPosition) == 0x27, "GA_modeRecord.reservedPosition");
static_assert(offsetof(GA_modeRecord, defaultRefresh) == 0x28, "GA_modeRecord.defaultRefresh");
static_assert(offsetof(GA_modeRecord, refreshList) == 0x2C, "GA_modeRecord.refreshList");
static_assert(offsetof(GA_modeRecord, linearStartAlign) == 0x30, "GA_modeRecord.linearStartAlign");
static_assert(offsetof(GA_modeRecord, linearStridePad) == 0x34, "GA_modeRecord.linearStridePad");
static_assert(offsetof(GA_modeRecord, reserved38) == 0x38, "GA_modeRecord word 0x38");
static_assert(offsetof(GA_modeRecord, reserved3C) == 0x3C, "GA_modeRecord word 0x3C");
static_assert(offsetof(GA_modeRecord, reserved40) == 0x40, "GA_modeRecord word 0x40");
static_assert(offsetof(GA_modeRecord, reserved44) == 0x44, "GA_modeRecord pointer 0x44");
static_assert(offsetof(GA_modeRecord, reserved48) == 0x48, "GA_modeRecord pointer 0x48");
static_assert(offsetof(GA_modeRecord, reserved4C) == 0x4C, "GA_modeRecord words 0x4C-0x7B");
static_assert(offsetof(GA_modeRecord, reserved7C) == 0x7C, "GA_modeRecord half-word 0x7C");
static_assert(offsetof(GA_modeRecord, reserved7E) == 0x7E, "GA_modeRecord word 0x7E");
static_assert(offsetof(GA_modeRecord, reserved82) == 0x82, "GA_modeRecord word 0x82");
static_assert(offsetof(GA_modeRecord, reserved86) == 0x86, "GA_modeRecord word 0x86");

static_assert(sizeof(PCI_deviceRecord) == 69, "PCI_deviceRecord is 69 bytes");
static_assert(offsetof(PCI_deviceRecord, vendorID) == 0x05, "PCI_deviceRecord.vendorID");
static_assert(offsetof(PCI_deviceRecord, deviceID) == 0x07, "PCI_deviceRecord.deviceID");
static_assert(offsetof(PCI_deviceRecord, revision) == 0x0D, "PCI_deviceRecord.revision");
static_assert(offsetof(PCI_deviceRecord, baseAddress) == 0x15, "PCI_deviceRecord BAR0");
static_assert(offsetof(PCI_deviceRecord, subsystemVendorID) == 0x31, "PCI_deviceRecord.subsystemVendorID");
static_assert(offsetof(PCI_deviceRecord, expansionROM) == 0x35, "PCI_deviceRecord.expansionROM");
static_assert(offsetof(PCI_deviceRecord, interruptLine) == 0x41, "PCI_deviceRecord.interruptLine");
static_assert(offsetof(PCI_deviceRecord, maxLatency) == 0x44, "PCI_deviceRecord.maxLatency");

static_assert(sizeof(GA_hostImports) == 4, "GA_hostImports: the size word");
static_assert(sizeof(GA_timingServices) == 24, "GA_timingServices is 24 bytes");
static_assert(offsetof(GA_timingServices, reserved04) == 0x04, "GA_timingServices word 0x04");
static_assert(offsetof(GA_timingServices, ListRefreshRates) == 0x08, "GA_timingServices.ListRefreshRates");
static_assert(offsetof(GA_timingServices, FindTiming) == 0x0C, "GA_timingServices.FindTiming");
static_assert(offsetof(GA_timingServices, reserved10) == 0x10, "GA_timingServices word 0x10");
static_assert(offsetof(GA_timingServices, reserved14) == 0x14, "GA_timingServices word 0x14");

static_assert(sizeof(GA_code16Table) == 16, "group 0: 4 entries");
static_assert(sizeof(GA_initTable) == 32, "group 1: 8 entries");
static_assert(offsetof(GA_initTable, GetVideoModeInfo) == 1 * 4, "init slot 1");
static_assert(offsetof(GA_initTable, SetVideoMode) == 2 * 4, "init slot 2");
static_assert(offsetof(GA_initTable, GetVideoMode) == 3 * 4, "init slot 3");
static_assert(offsetof(GA_initTable, GetNearestPixelClock) == 4 * 4, "init slot 4");
static_assert(offsetof(GA_initTable, reserved5) == 5 * 4, "init slot 5");
static_assert(sizeof(GA_driverTable) == 44, "group 2: 11 entries");
static_assert(offsetof(GA_driverTable, MoveDisplayStart) == 1 * 4, "driver slot 1");
static_assert(offsetof(GA_driverTable, MoveStereoDisplayStart) == 2 * 4, "driver slot 2");
static_assert(offsetof(GA_driverTable, GetFlipStatus) == 3 * 4, "driver slot 3");
static_assert(offsetof(GA_driverTable, SetStereoMode) == 4 * 4, "driver slot 4");
static_assert(offsetof(GA_driverTable, InVerticalRetrace) == 5 * 4, "driver slot 5");
static_assert(offsetof(GA_driverTable, WaitVerticalRetrace) == 6 * 4, "driver slot 6");
static_assert(offsetof(GA_driverTable, SetRetraceEndOffset) == 7 * 4, "driver slot 7");
static_assert(offsetof(GA_driverTable, GetRetraceEndOffset) == 8 * 4, "driver slot 8");
static_assert(offsetof(GA_driverTable, LoadPalette) == 9 * 4, "driver slot 9");
static_assert(offsetof(GA_driverTable, LoadGammaRamp) == 10 * 4, "driver slot 10");
static_assert(sizeof(GA_cursorTable) == 20, "group 3: 5 entries");
static_assert(offsetof(GA_cursorTable, SetCursorPalette) == 1 * 4, "cursor slot 1");
static_assert(offsetof(GA_cursorTable, reserved2) == 2 * 4, "cursor slot 2");
static_assert(offsetof(GA_cursorTable, MoveCursor) == 3 * 4, "cursor slot 3");
static_assert(offsetof(GA_cursorTable, SetCursorVisible) == 4 * 4, "cursor slot 4");
static_assert(sizeof(GA_group4Table) == 20, "group 4: 5 entries");
static_assert(sizeof(GA_group7Table) == 12, "group 7: 3 entries");
static_assert(sizeof(GA_group8Table) == 136, "group 8: 34 entries");
static_assert(sizeof(GA_group9Table) == 52, "groups 9 and 10: 13 entries");

static_assert(sizeof(GA_deviceHeader) == 516, "GA_deviceHeader is 516 bytes");
static_assert(offsetof(GA_deviceHeader, interfaceVersion) == 0x014, "GA_deviceHeader.interfaceVersion");
static_assert(offsetof(GA_deviceHeader, driverRevision) == 0x018, "GA_deviceHeader.driverRevision");
static_assert(offsetof(GA_deviceHeader, vendorName) == 0x01C, "GA_deviceHeader.vendorName");
static_assert(offsetof(GA_deviceHeader, legalNotice) == 0x06C, "GA_deviceHeader.legalNotice");
static_assert(offsetof(GA_deviceHeader, modeList) == 0x0BC, "GA_deviceHeader.modeList");
static_assert(offsetof(GA_deviceHeader, memorySize) == 0x0C0, "GA_deviceHeader.memorySize");
static_assert(offsetof(GA_deviceHeader, attributes) == 0x0C4, "GA_deviceHeader.attributes");
static_assert(offsetof(GA_deviceHeader, textWindowSize) == 0x0C8, "GA_deviceHeader.textWindowSize");
static_assert(offsetof(GA_deviceHeader, textWindowBase) == 0x0CC, "GA_deviceHeader.textWindowBase");
static_assert(offsetof(GA_deviceHeader, bankWindowSize) == 0x0D0, "GA_deviceHeader.bankWindowSize");
static_assert(offsetof(GA_deviceHeader, bankWindowBase) == 0x0D4, "GA_deviceHeader.bankWindowBase");
static_assert(offsetof(GA_deviceHeader, linearSize) == 0x0D8, "GA_deviceHeader.linearSize");
static_assert(offsetof(GA_deviceHeader, linearBase) == 0x0DC, "GA_deviceHeader.linearBase");
static_assert(offsetof(GA_deviceHeader, ioBase) == 0x0F4, "GA_deviceHeader.ioBase");
static_assert(offsetof(GA_deviceHeader, registerBase) == 0x0F8, "GA_deviceHeader.registerBase");
static_assert(offsetof(GA_deviceHeader, registerLength) == 0x108, "GA_deviceHeader.registerLength");
static_assert(offsetof(GA_deviceHeader, registerMap) == 0x16C, "GA_deviceHeader.registerMap");
static_assert(offsetof(GA_deviceHeader, textWindowMap) == 0x17C, "GA_deviceHeader.textWindowMap");
static_assert(offsetof(GA_deviceHeader, bankWindowMap) == 0x180, "GA_deviceHeader.bankWindowMap");
static_assert(offsetof(GA_deviceHeader, linearMap) == 0x184, "GA_deviceHeader.linearMap");
static_assert(offsetof(GA_deviceHeader, font8x8) == 0x198, "GA_deviceHeader.font8x8");
static_assert(offsetof(GA_deviceHeader, font8x14) == 0x19C, "GA_deviceHeader.font8x14");
static_assert(offsetof(GA_deviceHeader, font8x16) == 0x1A0, "GA_deviceHeader.font8x16");
static_assert(offsetof(GA_deviceHeader, palette64) == 0x1A4, "GA_deviceHeader.palette64");
static_assert(offsetof(GA_deviceHeader, palette256) == 0x1A8, "GA_deviceHeader.palette256");
static_assert(offsetof(GA_deviceHeader, InitHardware) == 0x1FC, "GA_deviceHeader.InitHardware");
static_assert(offsetof(GA_deviceHeader, GetFunctionGroup) == 0x200, "GA_deviceHeader.GetFunctionGroup");
#endif

#endif
