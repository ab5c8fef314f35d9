// Inside the framebuffer kit: the copies of the host's tables, the
// forwarding entries through which every host service is called, the VBE
// layer's internal steps and the per-device stores the device state
// blocks point at.
#ifndef KESTRIX_PBKIT_H
#define KESTRIX_PBKIT_H

#include "kestrix/pixbank.h"
#include "klibc.h"

extern "C" {

// The host's tables as _PB_initLibrary copied them.
extern struct PM_serviceTable pbServices;
extern PB_hostHooks pbHooks;
extern PB_driverFileHooks pbFileHooks;

// One forwarding entry per service slot the kit calls.
void *PBH_getVideoWindow(void);                                           // 2
void *PBH_mapPhysical(uint32_t base, uint32_t limit);                     // 3
void PBH_storeDataSeg(void);                                              // 5
void *PBH_realToLinear(uint32_t segment, uint32_t offset);                // 6
void PBH_callRealProc(uint32_t segment, uint32_t offset, PM_regBlock *regs, PM_segBlock *segs); // 11
uint32_t PBH_realInt(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out);                   // 12
uint32_t PBH_realIntSeg(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs); // 13
void *PBH_getTransferBuffer(uint32_t *length, uint32_t *segment, uint32_t *offset); // 19
__attribute__((noreturn)) void PBH_fatalExit(const char *message);        // 21
void PBH_vbeSetBankA(uint32_t bank);                                      // 22
void PBH_vbeSetBankAB(uint32_t bank);                                     // 23
const char *PBH_getDriverFileDir(void);                                   // 25
int32_t PBH_stub30(void);                                                 // 30
int32_t PBH_stub31(uint32_t windowBase, uint32_t windowKb, uint32_t codeLength, uint32_t code); // 31
void PBH_stub32(void);                                                    // 32

// --- the VBE layer (slots 42 to 75) ---
void VBE_init(void);
void *VBE_transferBuffer(int32_t *length, int32_t *segment, int32_t *offset);
void VBE_attachState(VBE_stateRecord *record);
void VBE_callWithBuffer(PM_regBlock *regs, void *data, int32_t length);
int32_t VBE_probe(VBE_infoBlock *info);
int32_t VBE_readModeInfo(int32_t mode, VBE_modeInfo *info);
int32_t VBE_pageBytes(const VBE_modeInfo *info);
int32_t VBE_selectMode(int32_t mode);
int32_t VBE_currentMode(void);
int32_t VBE_selectBank(int32_t window, int32_t bank);
int32_t VBE_currentBank(int32_t window);
int32_t VBE_setLinePixels(int32_t pixels, int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines);
int32_t VBE_setLineBytes(int32_t bytes, int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines);
int32_t VBE_lineLength(int32_t *bytesPerLine, int32_t *pixelsPerLine, int32_t *maxLines);
int32_t VBE_maxLineLength(int32_t *maxBytes, int32_t *maxPixels);
int32_t VBE_moveDisplayStart(int32_t x, int32_t y, int32_t wait);
int32_t VBE_displayStart(int32_t *x, int32_t *y);
int32_t VBE_selectDacWidth(int32_t bits);
int32_t VBE_dacWidth(void);
int32_t VBE_loadPalette(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait);
void *VBE_bankedWindowPtr(const VBE_modeInfo *info);
void *VBE_linearWindowPtr(const VBE_modeInfo *info);
void *VBE_pmBankCode(void);
void *VBE_pmDisplayStartCode(void);
void *VBE_pmPaletteCode(void);
void VBE_releasePmCode(void);
int32_t VBE_bankSwitchCode(int32_t *length, void **code, int32_t bothWindows, int32_t shift);
int32_t VBE_selectModeTimed(int32_t mode, PB_crtcInfo *crtc);
int32_t VBE_scheduleDisplayStart(uint32_t address, int32_t wait);
int32_t VBE_flipStatus(void);
int32_t VBE_stereoOn(void);
int32_t VBE_stereoOff(void);
int32_t VBE_scheduleStereoStart(uint32_t left, uint32_t right, int32_t wait);
int32_t VBE_nearestPixelClock(int32_t mode, uint32_t pixelClock);

// --- the kit's own entries ---
void PB_prepareVbe(void);
PB_deviceState *PB_openDefault(int32_t allowAccelDriver);
PB_deviceState *PB_openDevice(int32_t allowAccelDriver, int32_t device, PB_selectHook *hook);
void PB_selectDevice(PB_deviceState *block);
void PB_emptyEntry(void);
void PB_setHostDevice(int32_t hostDevice);
void PB_useLoadedDriver(void *driver);
int32_t PB_queryMode(int32_t mode, PB_modeRecord *out);
int32_t PB_modeText(char *out, const PB_modeRecord *rec, int32_t mode, int32_t preferLinear);
int32_t PB_maxRefresh(const PB_modeRecord *rec, int32_t interlaced, float *hz);
int32_t PB_timingForRefresh(const PB_modeRecord *rec, float hz, int32_t interlaced, PB_crtcInfo *out);
int32_t PB_timingForHSync(const PB_modeRecord *rec, float kHz, int32_t hSyncNegative, int32_t vSyncNegative,
                          PB_crtcInfo *out);
void PB_drawText(int32_t x, int32_t y, const char *text, uint32_t color);
uint32_t PB_packColor(int32_t red, int32_t green, int32_t blue);
void PB_setBlueLineSync(int32_t on);
void PB_setBlueLineIndex(int32_t paletteIndex);
void PB_enableStereo(void);
void PB_disableStereo(void);
void PB_loadPalette(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait);
void PB_selectActivePage(int32_t page);
void PB_linearSetActivePage(int32_t page);
void __PB_setActivePage(int32_t page);
void PB_showPage(int32_t page, int32_t waitMode);
void PB_moveDisplayStart(int32_t x, int32_t y, int32_t wait);
void PB_pmSetDisplayStart(uint32_t start, int32_t waitCode);
void PB_waitDisplayActive(void);
void PB_waitRetraceStart(void);
// The drawing dispatch entries (assembler): each goes to the routine in its
// word of the live state block, with the caller's arguments.
void _PB_beginPixel(void);
void _PB_putPixel(void);     // (x, y, colour)
void _PB_putPixelFast(void); // (x, y, colour)
void _PB_endPixel(void);
void _PB_clear(void);        // (colour)
void _PB_beginLine(void);
void _PB_line(void);         // (x1, y1, x2, y2, colour)
void _PB_lineFast(void);     // (x1, y1, x2, y2, colour)
void _PB_endLine(void);
void _PB_beginDirectAccess(void);
void _PB_endDirectAccess(void);

// The linear drawing routines (assembler): (colour), (x, y, colour) and
// (x1, y1, x2, y2, colour), reached through the routine words only.
void PB_linearClear8(void);
void PB_linearClear16(void);
void PB_linearClear24(void);
void PB_linearClear32(void);
void PB_linearPutPixel8(void);
void PB_linearPutPixel16(void);
void PB_linearPutPixel24(void);
void PB_linearPutPixel32(void);
void PB_linearLine8(void);
void PB_linearLine16(void);
void PB_linearLine24(void);
void PB_linearLine32(void);
// The banked drawing routines (assembler, exports), of the same forms.
void __PB_clear16(void);
void __PB_clear256(void);
void __PB_clear32k(void);
void __PB_clear16m(void);
void __PB_clear4G(void);
void __PB_putPixel16(void);
void __PB_putPixel256(void);
void __PB_putPixel32k(void);
void __PB_putPixel16m(void);
void __PB_putPixel4G(void);
void __PB_line16(void);
void __PB_line256(void);
void __PB_line32k(void);
void __PB_line16m(void);
void __PB_line4G(void);
// Puts the clear, pixel, line and page routines of the depth and layout
// into the routine words, the begin and end words empty; 0 (nothing
// changed) when the kit has no routines for them.
int32_t PB_useDrawingRoutines(int32_t bitsPerPixel, int32_t linear);
// Every routine word to the empty routine.
void PB_emptyRoutineWords(void);

// --- mode setting ---
// The VBE BIOS's mode-set core: the mode set and the live state filled
// for it; 0 when the BIOS refuses the mode.
int32_t PB_vbeModeSet(int32_t mode, int32_t use8BitDac, int32_t allowVirtualLinear, int32_t loadDefaultPalette,
                      PB_crtcInfo *crtc);
int32_t PB_enterModeExt(int32_t mode, int32_t use8BitDac, int32_t allowVirtualLinear, int32_t numBuffers,
                        PB_crtcInfo *crtc);
int32_t PB_enterMode(int32_t mode, int32_t use8BitDac, int32_t allowVirtualLinear, int32_t numBuffers);
int32_t PB_enterModeVirtual(int32_t mode, int32_t virtualX, int32_t virtualY, int32_t use8BitDac,
                            int32_t allowVirtualLinear, int32_t numBuffers);
void PB_restoreTextMode(void);
// The VBE/AF mode-set core: the mode through the active driver (or the
// host that loaded it), the state block and mode state filled from the
// driver's mode information, its 2D routines in accelerated modes.
int32_t PB_afModeSet(int32_t mode, int32_t virtualX, int32_t virtualY, int32_t allowVirtualLinear,
                     int32_t numBuffers, int32_t loadDefaultPalette, PB_crtcInfo *crtc);
// The VBE/AF page routines (page): banked and linear.
void PB_afBankedSetActivePage(int32_t page);
void PB_afLinearSetActivePage(int32_t page);
// Steps both mode-set cores share.
void PB_noteTextLines(int32_t number, int32_t current);
void PB_useColourDefaults(void);
void PB_useColourFields(const uint8_t *fields);
void PB_useColourValues(int32_t bits);
// A virtual linear buffer over the banked window at `windowBase`, the host
// switching banks with the bank code given: 1 when the host made one (the
// video memory pointer then names it).
int32_t PB_useVirtualLinear(uint32_t windowBase, uint32_t windowSize, int32_t codeLength, void *code);
extern GA_paletteEntry pbBlackPalette[256];
// The last steps of a mode set: the palette at 8 bits per pixel (the
// default or black), page 0 active and shown, the clear unless the mode
// keeps memory.
void PB_finishModeSet(int32_t mode, int32_t loadDefaultPalette);
// The select hook given to PB_openDevice, NULL when none.
PB_selectHook *PB_currentSelectHook(void);
// Video memory to a temporary file before the first mode change (unless the
// host refuses or a save is held), and back: 1 when it was put back.
void PB_saveVideoMemory(int32_t mode);
int32_t PB_restoreVideoMemory(void);
// The host's device number, handed to PrepareModeChange.
extern int32_t pbHostDevice;

// Hardware checks no part of the kit calls: whether input status 1 shows
// a vertical retrace (its bit 3 changes within 64,000 reads), and a wait
// of the given number of ticks of timer channel 2 (more than 32,767 wait
// 32,767).
int32_t PB_hasVgaRetrace(void);
void PB_pitDelay(int32_t ticks);

// The kit's default palette (256 entries).
extern GA_paletteEntry pbDefaultPalette[256];
GA_paletteEntry *PB_defaultPalette(void);

// --- hardware routines (assembler) ---
int32_t _PB_queryCpu(void);
void _VGA_setPalette(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait);

// --- bank switching (assembler; register interfaces but for the C forms) ---
void __VBE_setBankA(void);
void __VBE_setBankAB(void);
void __VBE20_setBankA(void);
void __VBE20_setBankAB(void);
void __VBE20_setBankA_ES(void);
void __VBE20_setBankAB_ES(void);
void __VBEAF10_setBank(void);
void __VBEAF20_setBank(void);
void _PB_setBankASM(void);
void _PB_setBankASMDL(void);
void _PB_setBank(void); // (int bank)
void __VBE20_setPalette(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait);

// --- VBE/AF drivers ---
void *PB_loadAccelDriver(const char *directory, int32_t device);
void *PB_loadDeviceZeroDriver(const char *directory);
uint32_t PB_driverFileSize(void);
void PB_releaseDriver(void *driver);
// 1 for an image the kit read from a file, 0 for a host's driver; the
// bytes of the kit's image (0 for a host's).
int32_t PB_kitLoadedDriver(const void *driver);
uint32_t PB_driverImageSize(const void *driver);
int32_t PB_setModeThroughDriver(void *driver, int32_t mode, int32_t virtualX, int32_t virtualY,
                                int32_t *bytesPerLine, int32_t numBuffers, PB_crtcInfo *crtc);
void PB_restoreTextThroughDriver(void *driver);
int32_t PB_driverBankCode(void *driver, int32_t *length, void **code);
int32_t PB_driverStatus(void);
const char *PB_driverStatusText(int32_t status);
int32_t PB_callInitDriver(void *driver);
int32_t PB_callPlugAndPlayInit(void *driver);
void PB_callSupplementalA(void *driver, PM_dpmiRegs *record);
void PB_callSupplementalB(void *driver, PM_dpmiRegs *record);
// The real-mode services as the driver calls them (register interfaces:
// BL = interrupt and EDI = record, or EDI = record; every register kept)
// and the C functions behind them.
void PB_int86Glue(void);
void PB_callRealModeGlue(void);
void PB_int86Callback(uint32_t interrupt, PM_dpmiRegs *record);
void PB_callRealModeCallback(PM_dpmiRegs *record);
// Driver code at the header's address plus the offset, with EBX = header;
// the driver's EAX.
int32_t PB_callDriverCode(void *driver, uint32_t offset);
// EAX, EBX, ECX, EDX, ESI, EDI and EBP from the record, the function
// called, then EAX, EBX, ECX, EDX, ESI and EDI back into the record.
void PB_callWithRegisters(PM_dpmiRegs *record, void *function);

// The layer's state record in use and its attribute-drop flag (set by
// VBE_probe, read by VBE_readModeInfo).
extern VBE_stateRecord *VBE_state;
extern int32_t VBE_dropAttributes;
}

enum {
    PB_MAX_DEVICES = 4,
    PB_MODE_LIST_ROOM = 100, // entries, the end marker included
    PB_OEM_TEXT_SIZE = 80,
    PB_MAX_CANDIDATES = 100
};

// The mode state of the live device: what a mode set leaves for the bank,
// drawing, page and palette routines. The assembler routines read it at
// the offsets asserted below (MODE_* in banks.S).
extern "C" void PB_emptyRoutine(void);
struct PB_modeState {
    void (*bankRoutine)(void); // 0x00: the bank routine of the mode (register interface)
    int32_t bankShift;        // 0x04: log2 (64 KB / window granularity)
    void *pmBankCode;         // 0x08: the protected-mode entries, 0 when absent
    void *pmDisplayStartCode; // 0x0C
    void *pmPaletteCode;      // 0x10
    uint16_t mmioSelector;    // 0x14: 0 when none
    uint16_t unused;          // 0x16
    uint32_t pageSize;        // 0x18
    int32_t dac6Bit;          // 0x1C
    int32_t fiftyLines;       // 0x20
    int32_t accel;            // 0x24
};
static_assert(offsetof(PB_modeState, bankShift) == 0x04 && offsetof(PB_modeState, pmBankCode) == 0x08 &&
                  offsetof(PB_modeState, pmPaletteCode) == 0x10 && offsetof(PB_modeState, mmioSelector) == 0x14,
              "the mode state as the assembler routines read it");
// The mode state before any mode set: the empty bank routine, nothing else.
constexpr PB_modeState PB_IDLE_MODE = {PB_emptyRoutine, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0};

// What a device's state block points at, and the kit's state of the device
// while another device is live.
struct PB_deviceStore {
    uint16_t modeNumbers[PB_MODE_LIST_ROOM];
    char oemText[PB_OEM_TEXT_SIZE];
    PB_modeState mode = PB_IDLE_MODE;
    VBE_stateRecord vbe;
    int32_t dropAttributes;
    // The device's VBE/AF driver (the kit's image or the host's), and what
    // its memory is mapped at, kept across reloads of the driver.
    void *driver;
    void *ioMaps[4];
    void *bankedWindow;
    void *linearWindow;
};

extern "C" {
extern PB_deviceState pbState; // the live block
extern PB_modeState pbMode;    // the live device's mode state
}
extern PB_deviceStore pbStores[PB_MAX_DEVICES];
extern PB_deviceStore *pbCurrent; // the store of the live block's device

#endif
