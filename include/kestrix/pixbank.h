// The framebuffer kit pixbank: the tables its library entry takes and
// returns, the device state it hands out, and the records of its VBE layer,
// mode description and refresh timing. Shared by the module and its hosts:
// every layout is fixed to the byte.
#ifndef KESTRIX_PIXBANK_H
#define KESTRIX_PIXBANK_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/gadevice.h" // GA_paletteEntry
#include "kestrix/pm.h"
#include "kestrix/vbe.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

// The host's hooks (slots 0, 2, 3 and 5 are called; the rest may hold anything).
typedef struct PB_hostHooks {
    // The size counts itself and the sixteen pointer slots: 4 + 16 * 4 = 68, or 0x44. Slot n sits
    // at 4 + 4 * n, so slot 5 is at 24, or 0x18. Inserting a member would shift the slots after it
    // and change the size, so the order is part of the contract.
    uint32_t structSize;                                                       // 0x00: 0x44
    void (*PrepareModeChange)(int32_t hostDevice, int32_t xRes, int32_t yRes); // 0x04: slot 0
    void *slot1;                                                               // 0x08
    void (*ModeChanged)(void);                                                 // 0x0C: slot 2
    void (*TextModeRestored)(void);                                            // 0x10: slot 3
    void *slot4;                                                               // 0x14
    int32_t (*AllowVideoSave)(void);                                           // 0x18: slot 5
    // These ten pointers fill 0x1C to 0x43. A host may leave them unset, but the storage has to
    // exist because structSize covers it.
    void *slots6to15[10];                                                      // 0x1C
} PB_hostHooks;

// Declared ahead because SetModeForHost takes a pointer to it before its members appear. The
// struct has to be completed inside the same pack(1) region: with natural alignment pixelClock
// would move from 0x0D to 0x10.
typedef struct PB_crtcInfo PB_crtcInfo;

// File services and host-loaded VBE/AF driver services. A file handle is the
// host's own (0 when the file cannot be opened); a driver is the header of a
// VBE/AF driver the host loaded itself. The configuration front end hands
// config.bpd a table in the same layout.
typedef struct PB_driverFileHooks {
    // One size word and seven pointers: 4 + 7 * 4 = 32, or 0x20.
    uint32_t structSize;                                 // 0x00: 0x20
    // The returned handle is what the next three calls take, so they make sense only between a
    // successful open and the matching CloseFile.
    void *(*OpenFile)(const char *path);                 // 0x04: 0 when it cannot be opened
    uint32_t (*FileSize)(void *handle);                  // 0x08
    // The caller owns the buffer and must give it room for size bytes. Because the result is the
    // count actually read, a short read shows up as a value below size.
    uint32_t (*ReadFile)(void *handle, void *buffer, uint32_t size); // 0x0C: the bytes read
    void (*CloseFile)(void *handle);                     // 0x10
    // The result is the driver argument of the two calls below. File handles and drivers are both
    // void pointers, so the compiler will not notice if one is passed for the other.
    void *(*FindLoadedDriver)(int32_t device);           // 0x14
    // The virtual sizes go in by value while bytesPerLine goes by address, which lets the callee
    // hand a line length back. The timing block is the same type that PB_enterModeExt takes.
    int32_t (*SetModeForHost)(void *driver, int32_t mode, int32_t virtualX, int32_t virtualY,
                              int32_t *bytesPerLine, int32_t numBuffers, PB_crtcInfo *crtc); // 0x18
    void (*RestoreTextForHost)(void *driver);            // 0x1C
} PB_driverFileHooks;

// The host's device-select record; the kit keeps the pointer.
typedef struct PB_selectHook {
    // Unlike the hook tables this record starts with no size word, so nothing in it tells the two
    // sides apart if they disagree about its length. As the pointer is kept, the record must stay
    // alive after PB_openDevice returns; a local variable of the caller would leave it dangling.
    void (*SelectGraphicsDevice)(int32_t device); // 0x00
    void (*AfterDriverModeSet)(void);             // 0x04
} PB_selectHook;

// The kit's device state: one live block in the kit, copies in the host.
typedef struct PB_deviceState {
    // A copy in the host is a snapshot of 233 bytes. Fields such as currentBank or activePage in
    // it do not follow later changes to the live block, so a host that needs current values has to
    // copy again.
    int32_t vbeVersion;         // 0x00
    int32_t maxX;               // 0x04
    int32_t maxY;               // 0x08
    uint32_t maxColor;          // 0x0C
    uint32_t whiteColor;        // 0x10
    int32_t extraPages;         // 0x14
    int32_t activePage;         // 0x18
    int32_t visiblePage;        // 0x1C
    int32_t bytesPerLine;       // 0x20
    int32_t pixelDepth;         // 0x24
    int32_t bytesPerPixel;      // 0x28
    int32_t memoryKB;           // 0x2C
    uint32_t linearFrameBase;   // 0x30
    // Copying the block copies this address and not the numbers behind it, so the live block and
    // its copies share one array. The same holds for oemText.
    uint16_t *modeNumbers;      // 0x34
    char *oemText;              // 0x38
    int32_t currentBank;        // 0x3C
    int32_t nonVgaController;   // 0x40
    int32_t haveBankCode;       // 0x44
    int32_t haveMultiBuffer;    // 0x48
    int32_t haveVirtualScroll;  // 0x4C
    int32_t have8BitDac;        // 0x50
    int32_t haveAccel2D;        // 0x54
    int32_t haveHwCursor;       // 0x58
    int32_t haveRefreshControl; // 0x5C
    int32_t haveTripleBuffer;   // 0x60
    int32_t haveStereo;         // 0x64
    int32_t haveHwStereoSync;   // 0x68
    int32_t haveEvcStereoSync;  // 0x6C
    int32_t virtualLinear;      // 0x70
    int32_t nonVgaMode;         // 0x74
    int32_t stereoMode;         // 0x78
    int32_t stereoEnabled;      // 0x7C
    int32_t blueLineSync;       // 0x80
    int32_t blueLineIndex;      // 0x84
    void *videoMemory;          // 0x88
    uint32_t pageOffset;        // 0x8C
    // Only two bytes wide, so under pack(1) deviceNumber follows at 0x92. Natural alignment would
    // have put it at 0x94 and shifted the rest of the block.
    uint16_t pageBank;          // 0x90
    int32_t deviceNumber;       // 0x92
    // The three single-byte masks push redPosition to 0x99, and from there to the end each
    // four-byte field lies at an odd address. x86 can read these, but going through a plain
    // int32_t pointer to such a field hides the packing from the compiler; access it through the
    // struct.
    uint8_t redMask;            // 0x96
    uint8_t greenMask;          // 0x97
    uint8_t blueMask;           // 0x98
    int32_t redPosition;        // 0x99
    int32_t redAdjust;          // 0x9D
    int32_t greenPosition;      // 0xA1
    int32_t greenAdjust;        // 0xA5
    int32_t bluePosition;       // 0xA9
    int32_t blueAdjust;         // 0xAD
    void *activeDriver;         // 0xB1
    void *loadedDriver;         // 0xB5
    // The order here differs from the export table: this block has putPixel before beginPixel and
    // line before beginLine, while slots 23, 24, 28 and 29 have the begin routine first. Copy the
    // addresses by name, since a block copy between the two would swap them.
    void *putPixelRoutine;      // 0xB9
    void *beginPixelRoutine;    // 0xBD
    void *putPixelFastRoutine;  // 0xC1
    void *endPixelRoutine;      // 0xC5
    void *clearRoutine;         // 0xC9
    void *lineRoutine;          // 0xCD
    void *beginLineRoutine;     // 0xD1
    void *lineFastRoutine;      // 0xD5
    void *endLineRoutine;       // 0xD9
    void *setActivePageRoutine; // 0xDD
    void *beginDirectAccessRoutine; // 0xE1
    // The last pointer starts at 0xE5 = 229 and takes four bytes, which gives the block size of
    // 233. A field added after it changes that size for each host holding a copy.
    void *endDirectAccessRoutine;   // 0xE5
} PB_deviceState;

// A mode as PB_queryMode describes it.
typedef struct PB_modeRecord {
    uint16_t mode;             // 0x00
    uint16_t attributes;       // 0x02
    uint16_t xResolution;      // 0x04
    uint16_t yResolution;      // 0x06
    uint16_t bytesPerLine;     // 0x08
    uint16_t bitsPerPixel;     // 0x0A
    uint16_t pages;            // 0x0C
    // Four pairs of size and position, in bits. For a 16-bit 5:6:5 pixel with red on top the bytes
    // are 5, 11, 6, 5, 5, 0, 0, 0, and full white is 31 << 11 | 63 << 5 | 31 = 0xFFFF.
    uint8_t masks[8];          // 0x0E: red size, position, green, blue, reserved
    // The linear view has a line length of its own, so an address computed for one view with the
    // other's length can land on the wrong line.
    uint16_t linBytesPerLine;  // 0x16
    uint8_t bankedPages;       // 0x18
    uint8_t linearPages;       // 0x19
    uint8_t linMasks[8];       // 0x1A
    // Starts at 0x22, which is not a multiple of four, so this field and the next depend on the
    // packing.
    uint32_t maxPixelClock;    // 0x22
    uint32_t videoCapabilities; // 0x26
    uint16_t videoMinXScale;   // 0x2A
    uint16_t videoMinYScale;   // 0x2C
    uint16_t videoMaxXScale;   // 0x2E
    uint16_t videoMaxYScale;   // 0x30
} PB_modeRecord;

// The CRTC block of a mode set with the caller's timing; the BIOS receives
// its first 19 bytes.
struct PB_crtcInfo {
    // The totals count the whole scan, blanking included, and not just the visible part. With 800
    // by 525 and a pixel clock of 25,175,000 Hz the frame rate is 25,175,000 / (800 * 525), about
    // 59.94 Hz.
    uint16_t horizontalTotal;     // 0x00
    uint16_t horizontalSyncStart; // 0x02
    uint16_t horizontalSyncEnd;   // 0x04
    uint16_t verticalTotal;       // 0x06
    uint16_t verticalSyncStart;   // 0x08
    uint16_t verticalSyncEnd;     // 0x0A
    uint8_t flags;                // 0x0C
    // The single flags byte before it leaves this field at the odd offset 0x0D, where the BIOS
    // expects it.
    uint32_t pixelClock;          // 0x0D: Hz
    // Last of the fields the BIOS receives: 0x11 + 2 = 19 bytes. A rate of 59.94 Hz is stored as
    // 5994, and 16 bits hold at most 655.35 Hz.
    uint16_t refreshRate;         // 0x11: 0.01 Hz
    uint8_t reserved1[2];         // 0x13
    // Beyond the 19 bytes, so it serves the kit and its callers and the BIOS does not see it. It
    // follows from the clock and the line total: 25,175,000 / 800 = 31,468.75 Hz, or about 31.47
    // kHz.
    float horizontalFrequency;    // 0x15: kHz
    // Pads the block to 0x19 + 34 = 59 bytes.
    uint8_t reserved2[34];        // 0x19
};

// The VBE layer's state; a host may attach its own.
typedef struct VBE_stateRecord {
    int32_t version;         // 0x00
    int32_t memoryKB;        // 0x04
    uint16_t mmioSelector;   // 0x08
    // Fills the two bytes after the selector, so the pointers start at 0x0C, a multiple of four.
    uint16_t unused;         // 0x0A
    void *pmInterface;       // 0x0C
    void *pmInterfaceCopy;   // 0x10
} VBE_stateRecord;

// The table _PB_initLibrary returns: 76 plain C entries. The dispatcher and
// hardware exports (slots 22-31, 34, 35, 38, 40, 41) take their own
// conventions, so they are kept as bare code addresses.
typedef void (*PB_code)(void);
// A PB_code pointer says nothing about arguments or registers. Calling one directly as a C
// function passes nothing, so a caller has to go through assembly or a cast to the routine's real
// convention first.
typedef struct PB_libraryExports {
    // One size word and 76 slots of four bytes: 4 + 76 * 4 = 308, or 0x134. The trailing numbers
    // below are slot numbers, not offsets; slot n is at 4 + 4 * n, so slot 22 is at 92, or 0x5C.
    uint32_t structSize;                                                            // 0x000: 0x134
    void (*PB_prepareVbe)(void);                                                    // 0
    PB_deviceState *(*PB_openDefault)(int32_t allowAccelDriver);                    // 1
    PB_deviceState *(*PB_openDevice)(int32_t allowAccelDriver, int32_t device, PB_selectHook *hook); // 2
    void (*PB_selectDevice)(PB_deviceState *block);                                 // 3
    void (*PB_emptyEntry)(void);                                                    // 4
    // The record filled here is the input that PB_modeText, PB_maxRefresh and the two timing
    // entries read through const pointers, so the query comes before them.
    int32_t (*PB_queryMode)(int32_t mode, PB_modeRecord *out);                      // 5
    int32_t (*PB_modeText)(char *out, const PB_modeRecord *rec, int32_t mode, int32_t preferLinear); // 6
    int32_t (*PB_enterMode)(int32_t mode, int32_t use8BitDac, int32_t allowVirtualLinear, int32_t numBuffers); // 7
    int32_t (*PB_enterModeVirtual)(int32_t mode, int32_t virtualX, int32_t virtualY, int32_t use8BitDac,
                                   int32_t allowVirtualLinear, int32_t numBuffers); // 8
    // Takes the block that PB_timingForRefresh or PB_timingForHSync writes to its out argument.
    // The usual path is query the mode, compute a timing, then enter the mode with it.
    int32_t (*PB_enterModeExt)(int32_t mode, int32_t use8BitDac, int32_t allowVirtualLinear, int32_t numBuffers,
                               PB_crtcInfo *crtc); // 9
    int32_t (*PB_maxRefresh)(const PB_modeRecord *rec, int32_t interlaced, float *hz); // 10
    // The rate is in whole hertz as a float, while the block stores hundredths: 60.0 here
    // corresponds to a refreshRate of 6000.
    int32_t (*PB_timingForRefresh)(const PB_modeRecord *rec, float hz, int32_t interlaced, PB_crtcInfo *out); // 11
    // Starts from the line frequency in kilohertz and not the frame rate in hertz, so the two
    // float arguments are not interchangeable: 31.5 means a line rate here and a frame rate in the
    // entry above.
    int32_t (*PB_timingForHSync)(const PB_modeRecord *rec, float kHz, int32_t hSyncNegative, int32_t vSyncNegative,
                                 PB_crtcInfo *out); // 12
    void (*PB_restoreTextMode)(void);                                               // 13
    uint32_t (*PB_packColor)(int32_t red, int32_t green, int32_t blue);             // 14
    void (*PB_enableStereo)(void);                                                  // 15
    void (*PB_disableStereo)(void);                                                 // 16
    void (*PB_setBlueLineSync)(int32_t on);                                         // 17
    void (*PB_setBlueLineIndex)(int32_t paletteIndex);                              // 18
    void (*PB_drawText)(int32_t x, int32_t y, const char *text, uint32_t color);    // 19
    void (*PB_loadPalette)(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait); // 20
    void (*PB_moveDisplayStart)(int32_t x, int32_t y, int32_t wait);                // 21
    PB_code setBank;                                                                // 22
    // Names in one declaration take consecutive slots from left to right, so reordering them
    // changes the interface. Here clear is slot 27, at 4 + 4 * 27 = 112.
    PB_code beginPixel, putPixel, putPixelFast, endPixel, clear;                    // 23-27
    PB_code beginLine, line, lineFast, endLine;                                     // 28-31
    void (*PB_selectActivePage)(int32_t page);                                      // 32
    void (*PB_showPage)(int32_t page, int32_t waitMode);                            // 33
    PB_code beginDirectAccess, endDirectAccess;                                     // 34-35
    GA_paletteEntry *(*PB_defaultPalette)(void);                                    // 36
    void (*PB_setHostDevice)(int32_t hostDevice);                                   // 37
    PB_code setBankASM;                                                             // 38
    void (*PB_useLoadedDriver)(void *driver);                                       // 39
    PB_code queryCpu;                                                               // 40
    PB_code vgaSetPalette;                                                          // 41
    void (*VBE_init)(void);                                                         // 42
    void *(*VBE_transferBuffer)(int32_t *length, int32_t *segment, int32_t *offset); // 43
    void (*VBE_attachState)(VBE_stateRecord *record);                               // 44
    void (*VBE_callWithBuffer)(PM_regBlock *regs, void *data, int32_t length);      // 45
    int32_t (*VBE_probe)(VBE_infoBlock *info);                                      // 46
    int32_t (*VBE_readModeInfo)(int32_t mode, VBE_modeInfo *info);                  // 47
    int32_t (*VBE_pageBytes)(const VBE_modeInfo *info);                             // 48
    int32_t (*VBE_selectMode)(int32_t mode);                                        // 49
    int32_t (*VBE_currentMode)(void);                                               // 50
    int32_t (*VBE_selectBank)(int32_t window, int32_t bank);                        // 51
    int32_t (*VBE_currentBank)(int32_t window);                                     // 52
    // The length is in pixels here and in bytes in the next slot, with the same three outputs. In
    // a 16-bit mode, 1024 pixels here and 2048 bytes there ask for the same line.
    int32_t (*VBE_setLinePixels)(int32_t pixels, int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines); // 53
    int32_t (*VBE_setLineBytes)(int32_t bytes, int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines); // 54
    int32_t (*VBE_lineLength)(int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines); // 55
    int32_t (*VBE_maxLineLength)(int32_t *maxBytes, int32_t *maxPixels);            // 56
    int32_t (*VBE_moveDisplayStart)(int32_t x, int32_t y, int32_t wait);            // 57
    int32_t (*VBE_displayStart)(int32_t *x, int32_t *y);                            // 58
    int32_t (*VBE_selectDacWidth)(int32_t bits);                                    // 59
    int32_t (*VBE_dacWidth)(void);                                                  // 60
    int32_t (*VBE_loadPalette)(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait); // 61
    void *(*VBE_bankedWindowPtr)(const VBE_modeInfo *info);                         // 62
    void *(*VBE_linearWindowPtr)(const VBE_modeInfo *info);                         // 63
    void *(*VBE_pmBankCode)(void);                                                  // 64
    void *(*VBE_pmDisplayStartCode)(void);                                          // 65
    void *(*VBE_pmPaletteCode)(void);                                               // 66
    void (*VBE_releasePmCode)(void);                                                // 67
    int32_t (*VBE_bankSwitchCode)(int32_t *length, void **code, int32_t bothWindows, int32_t shift); // 68
    // Takes the caller's timing in the full 59-byte block, even though just its first 19 bytes go
    // to the BIOS.
    int32_t (*VBE_selectModeTimed)(int32_t mode, PB_crtcInfo *crtc);                // 69
    int32_t (*VBE_scheduleDisplayStart)(uint32_t address, int32_t wait);            // 70
    int32_t (*VBE_flipStatus)(void);                                                // 71
    int32_t (*VBE_stereoOn)(void);                                                  // 72
    int32_t (*VBE_stereoOff)(void);                                                 // 73
    int32_t (*VBE_scheduleStereoStart)(uint32_t left, uint32_t right, int32_t wait); // 74
    int32_t (*VBE_nearestPixelClock)(int32_t mode, uint32_t pixelClock);            // 75
} PB_libraryExports;

#pragma pack(pop)

// The sizes are written as literals and not as sizeof, so a changed struct fails the checks below
// instead of quietly changing the agreed number. The u suffix keeps comparisons with the unsigned
// structSize fields unsigned.
#define PB_LIBRARY_EXPORTS_SIZE 0x134u
#define PB_HOST_HOOKS_SIZE 0x44u
#define PB_DRIVER_FILE_HOOKS_SIZE 0x20u
#define PB_DEVICE_STATE_SIZE 233u

// Mode-number flags of the mode-set entries.
enum {
    // The six flags fill bits 10 to 15, together 0xFC00, which leaves 0x000 to 0x3FF for the mode
    // number itself. Mode 0x101 with a linear framebuffer and caller timing is 0x101 | 0x4000 |
    // 0x0800 = 0x4901. This top bit would make the value negative in a signed 16-bit variable.
    PB_MODE_NO_CLEAR = 0x8000,
    PB_MODE_LINEAR = 0x4000,
    PB_MODE_MULTIBUFFER = 0x2000,
    PB_MODE_VIRTUAL = 0x1000,
    PB_MODE_CRTC = 0x0800,
    // The lowest flag. A further flag below it would cut into the mode-number range.
    PB_MODE_STEREO = 0x0400
};

// The select hook is not among these tables; it comes later, with PB_openDevice. C linkage keeps
// the name free of C++ decoration, so it can be looked up by name.
PB_libraryExports *_PB_initLibrary(const struct PM_serviceTable *services, const PB_hostHooks *hooks,
                                   const PB_driverFileHooks *fileHooks);
// For hosts that find the entry at run time. It must match the prototype above exactly, because a
// looked-up address is cast to this type and the compiler cannot compare the two.
typedef PB_libraryExports *(*PB_initLibraryFunc)(const struct PM_serviceTable *services, const PB_hostHooks *hooks,
                                                 const PB_driverFileHooks *fileHooks);

#ifdef __cplusplus
}
// From here on the checks are compiled for C++ only; a C file gets the same layouts without them.
// They also fail on a 64-bit build, where this struct would be 4 + 16 * 8 = 132 bytes.
static_assert(sizeof(PB_hostHooks) == PB_HOST_HOOKS_SIZE && offsetof(PB_hostHooks, ModeChanged) == 0x0C &&
                  offsetof(PB_hostHooks, TextModeRestored) == 0x10 && offsetof(PB_hostHooks, AllowVideoSave) == 0x18,
              "PB_hostHooks");
// Each slot is checked by name because the size alone would still be right if two pointers changed
// places.
static_assert(sizeof(PB_driverFileHooks) == PB_DRIVER_FILE_HOOKS_SIZE &&
                  offsetof(PB_driverFileHooks, OpenFile) == 0x04 && offsetof(PB_driverFileHooks, FileSize) == 0x08 && offsetof(PB_driverFileHooks, ReadFile) == 0x0C &&
                  offsetof(PB_driverFileHooks, CloseFile) == 0x10 &&
                  offsetof(PB_driverFileHooks, FindLoadedDriver) == 0x14 &&
                  offsetof(PB_driverFileHooks, SetModeForHost) == 0x18 &&
                  offsetof(PB_driverFileHooks, RestoreTextForHost) == 0x1C,
              "PB_driverFileHooks");
static_assert(sizeof(PB_selectHook) == 8 && offsetof(PB_selectHook, AfterDriverModeSet) == 4, "PB_selectHook");
// The total catches an added, removed or resized field; the offset checks that follow catch fields
// that merely trade places. Only vbeVersion has no line of its own, being first.
static_assert(sizeof(PB_deviceState) == PB_DEVICE_STATE_SIZE, "PB_deviceState is 233 bytes");
// #field turns the member name into the message, so a failing build names the field that moved.
// After an insertion the first field reported is the one to look at, since those behind it shift
// too.
#define PB_STATE_AT(field, at) static_assert(offsetof(PB_deviceState, field) == (at), #field)
PB_STATE_AT(maxX, 0x04);
PB_STATE_AT(maxY, 0x08);
PB_STATE_AT(maxColor, 0x0C);
PB_STATE_AT(whiteColor, 0x10);
PB_STATE_AT(extraPages, 0x14);
PB_STATE_AT(activePage, 0x18);
PB_STATE_AT(visiblePage, 0x1C);
PB_STATE_AT(bytesPerLine, 0x20);
PB_STATE_AT(pixelDepth, 0x24);
PB_STATE_AT(bytesPerPixel, 0x28);
PB_STATE_AT(memoryKB, 0x2C);
PB_STATE_AT(linearFrameBase, 0x30);
PB_STATE_AT(modeNumbers, 0x34);
PB_STATE_AT(oemText, 0x38);
PB_STATE_AT(currentBank, 0x3C);
PB_STATE_AT(nonVgaController, 0x40);
PB_STATE_AT(haveBankCode, 0x44);
PB_STATE_AT(haveMultiBuffer, 0x48);
PB_STATE_AT(haveVirtualScroll, 0x4C);
PB_STATE_AT(have8BitDac, 0x50);
PB_STATE_AT(haveAccel2D, 0x54);
PB_STATE_AT(haveHwCursor, 0x58);
PB_STATE_AT(haveRefreshControl, 0x5C);
PB_STATE_AT(haveTripleBuffer, 0x60);
PB_STATE_AT(haveStereo, 0x64);
PB_STATE_AT(haveHwStereoSync, 0x68);
PB_STATE_AT(haveEvcStereoSync, 0x6C);
PB_STATE_AT(virtualLinear, 0x70);
PB_STATE_AT(nonVgaMode, 0x74);
PB_STATE_AT(stereoMode, 0x78);
PB_STATE_AT(stereoEnabled, 0x7C);
PB_STATE_AT(blueLineSync, 0x80);
PB_STATE_AT(blueLineIndex, 0x84);
PB_STATE_AT(videoMemory, 0x88);
PB_STATE_AT(pageOffset, 0x8C);
PB_STATE_AT(pageBank, 0x90);
PB_STATE_AT(deviceNumber, 0x92);
PB_STATE_AT(redMask, 0x96);
PB_STATE_AT(greenMask, 0x97);
PB_STATE_AT(blueMask, 0x98);
PB_STATE_AT(redPosition, 0x99);
PB_STATE_AT(redAdjust, 0x9D);
PB_STATE_AT(greenPosition, 0xA1);
PB_STATE_AT(greenAdjust, 0xA5);
PB_STATE_AT(bluePosition, 0xA9);
PB_STATE_AT(blueAdjust, 0xAD);
PB_STATE_AT(activeDriver, 0xB1);
PB_STATE_AT(loadedDriver, 0xB5);
PB_STATE_AT(putPixelRoutine, 0xB9);
PB_STATE_AT(beginPixelRoutine, 0xBD);
PB_STATE_AT(putPixelFastRoutine, 0xC1);
PB_STATE_AT(endPixelRoutine, 0xC5);
PB_STATE_AT(clearRoutine, 0xC9);
PB_STATE_AT(lineRoutine, 0xCD);
PB_STATE_AT(beginLineRoutine, 0xD1);
PB_STATE_AT(lineFastRoutine, 0xD5);
PB_STATE_AT(endLineRoutine, 0xD9);
PB_STATE_AT(setActivePageRoutine, 0xDD);
PB_STATE_AT(beginDirectAccessRoutine, 0xE1);
PB_STATE_AT(endDirectAccessRoutine, 0xE5);
#undef PB_STATE_AT
// The last field starts at 0x30 and is two bytes wide, hence 50. The two masks arrays and the
// single-byte page counts are checked because the wider fields after them rely on their lengths.
static_assert(sizeof(PB_modeRecord) == 50 && offsetof(PB_modeRecord, pages) == 0x0C &&
                  offsetof(PB_modeRecord, masks) == 0x0E && offsetof(PB_modeRecord, linBytesPerLine) == 0x16 &&
                  offsetof(PB_modeRecord, bankedPages) == 0x18 && offsetof(PB_modeRecord, linearPages) == 0x19 &&
                  offsetof(PB_modeRecord, linMasks) == 0x1A && offsetof(PB_modeRecord, maxPixelClock) == 0x22 &&
                  offsetof(PB_modeRecord, videoCapabilities) == 0x26 &&
                  offsetof(PB_modeRecord, videoMinXScale) == 0x2A && offsetof(PB_modeRecord, videoMaxYScale) == 0x30,
              "PB_modeRecord");
// The offset of refreshRate guards the 19-byte part given to the BIOS. The size of float is
// checked too, since C++ does not fix it and horizontalFrequency crosses the boundary.
static_assert(sizeof(PB_crtcInfo) == 59 && offsetof(PB_crtcInfo, verticalTotal) == 0x06 &&
                  offsetof(PB_crtcInfo, flags) == 0x0C && offsetof(PB_crtcInfo, pixelClock) == 0x0D &&
                  offsetof(PB_crtcInfo, refreshRate) == 0x11 && offsetof(PB_crtcInfo, horizontalFrequency) == 0x15 &&
                  sizeof(float) == 4,
              "PB_crtcInfo");
static_assert(sizeof(VBE_stateRecord) == 20 && offsetof(VBE_stateRecord, memoryKB) == 4 &&
                  offsetof(VBE_stateRecord, mmioSelector) == 8 && offsetof(VBE_stateRecord, pmInterface) == 0x0C &&
                  offsetof(VBE_stateRecord, pmInterfaceCopy) == 0x10,
              "VBE_stateRecord");
static_assert(sizeof(PB_libraryExports) == PB_LIBRARY_EXPORTS_SIZE, "PB_libraryExports is 308 bytes");
// Converts a slot number into an offset by skipping the size word: slot 41 is at 4 + 4 * 41 = 168.
#define PB_SLOT_AT(field, slot) static_assert(offsetof(PB_libraryExports, field) == 4 + 4 * (slot), #field)
// These are samples along the table and not a full list. Swapping slots 5 and 6, for example,
// would pass each check, so the order between the sampled slots has to be kept by hand.
PB_SLOT_AT(PB_emptyEntry, 4);
PB_SLOT_AT(PB_restoreTextMode, 13);
PB_SLOT_AT(setBank, 22);
PB_SLOT_AT(endLine, 31);
PB_SLOT_AT(PB_showPage, 33);
PB_SLOT_AT(PB_defaultPalette, 36);
PB_SLOT_AT(PB_setHostDevice, 37);
PB_SLOT_AT(PB_useLoadedDriver, 39);
PB_SLOT_AT(vgaSetPalette, 41);
PB_SLOT_AT(VBE_init, 42);
PB_SLOT_AT(VBE_readModeInfo, 47);
PB_SLOT_AT(VBE_loadPalette, 61);
PB_SLOT_AT(VBE_bankSwitchCode, 68);
// The last slot is at 4 + 4 * 75 = 304, and its four bytes end the table at 308.
PB_SLOT_AT(VBE_nearestPixelClock, 75);
#undef PB_SLOT_AT
#endif

#endif
