// The VBE/AF mode-set core: a mode set through the active driver (or the
// host that loaded it), the state block and mode state filled from the
// driver's mode information, and in accelerated modes the driver's 2D
// functions as the clear, line and direct-access routines.
#include "kestrix/vbeaf.h"
#include "pbkit.h"

namespace {

// Masks a mode down to its number: 0x4101 & 0x3FF gives 0x101. Flags above these bits travel only
// in the full mode value.
const uint32_t NUMBER_BITS = 0x3FF, AF_VERSION_2 = 0x200;

AF_driverHeader *driver() { return static_cast<AF_driverHeader *>(pbState.activeDriver); }

// The text mode the hardware is in, as the BIOS reports it (AH = 0Fh).
int32_t currentBiosMode()
{
    PM_regBlock regs = {};
    // Function number goes in AH; the mode comes back in AL, whose bit 7 is the BIOS no-clear flag
    // and is masked off.
    regs.eax = 0x0F00;
    PBH_realInt(0x10, &regs, &regs);
    return static_cast<int32_t>(regs.eax & 0x7F);
}

using Routine = void (*)(void);
using PixelRoutine = void (*)(int32_t x, int32_t y, uint32_t color);
using LineRoutine = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);

// The per-depth routines under the accelerated ones.
PixelRoutine depthPixel;
LineRoutine depthLine;

// Makes video memory ready for the CPU while the accelerator may still be drawing. Waiting for
// idle is the fallback; a driver with neither entry gets no call.
void afBeginAccess()
{
    AF_driverHeader *d = driver();
    if (d->EnableDirectAccess)
        d->EnableDirectAccess(d);
    else if (d->WaitTillIdle)
        d->WaitTillIdle(d);
}

void afEndAccess()
{
    AF_driverHeader *d = driver();
    // Disables only what afBeginAccess enabled; after the WaitTillIdle fallback there is nothing
    // to undo.
    if (d->EnableDirectAccess && d->DisableDirectAccess)
        d->DisableDirectAccess(d);
}

void afPutPixel(int32_t x, int32_t y, uint32_t color)
{
    afBeginAccess();
    depthPixel(x, y, color);
    afEndAccess();
}

// maxX and maxY are the last pixel, so a 640-wide screen has maxX 639 and passes 640.
void afClear(uint32_t color) { driver()->DrawRect(driver(), color, 0, 0, pbState.maxX + 1, pbState.maxY + 1); }

void afDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color)
{
    // The driver takes 16.16 fixed point: x = 10 becomes 0xA0000. Coordinates must therefore fit
    // in 16 signed bits.
    driver()->DrawLine(driver(), color, x1 << 16, y1 << 16, x2 << 16, y2 << 16);
}

void afLineThroughMemory(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color)
{
    afBeginAccess();
    depthLine(x1, y1, x2, y2, color);
    afEndAccess();
}

template <typename F> void *word(F f) { return reinterpret_cast<void *>(f); }

// The driver's 2D functions in the routine words, drawing into memory
// bracketed by direct access.
void useAccelRoutines(AF_driverHeader *d)
{
    // Saved before lineFastRoutine is replaced below. putPixelFastRoutine stays unbracketed, so
    // its callers need the begin and end pixel routines around it.
    depthPixel = reinterpret_cast<PixelRoutine>(pbState.putPixelFastRoutine);
    depthLine = reinterpret_cast<LineRoutine>(pbState.lineFastRoutine);
    void *empty = word(PB_emptyRoutine);
    pbState.beginPixelRoutine = pbState.beginLineRoutine = pbState.beginDirectAccessRoutine = word(afBeginAccess);
    pbState.endPixelRoutine = pbState.endLineRoutine = pbState.endDirectAccessRoutine = word(afEndAccess);
    pbState.putPixelRoutine = word(afPutPixel);
    if (d->DrawRect)
        pbState.clearRoutine = word(afClear);
    if (d->DrawLine) {
        pbState.lineRoutine = pbState.lineFastRoutine = word(afDrawLine);
        // The accelerator draws these lines itself, so they need no direct access around them.
        pbState.beginLineRoutine = pbState.endLineRoutine = empty;
    } else {
        // lineFastRoutine keeps the plain depth routine here, for use between the begin and end
        // line routines.
        pbState.lineRoutine = word(afLineThroughMemory);
    }
    if (d->SetMix)
        d->SetMix(d, 0, 0);
}

// A virtual linear buffer over the banked window, the host switching banks
// with the driver's bank code; false when there is none.
bool useVirtualLinear(AF_driverHeader *d)
{
    int32_t length = 0;
    void *code = nullptr;
    // Fails when the driver has no bank code or it exceeds the kit's buffer; the mode then stays
    // banked.
    if (!PB_driverBankCode(d, &length, &code))
        return false;
    return PB_useVirtualLinear(d->bankedBasePtr, d->bankSize, length, code) != 0;
}

} // namespace

// Returns 1 on success and 0 if the driver refuses the mode information or the mode itself; screen
// size, depth and routine words change only after the driver has accepted.
extern "C" int32_t PB_afModeSet(int32_t mode, int32_t virtualX, int32_t virtualY, int32_t allowVirtualLinear,
                                int32_t numBuffers, int32_t loadDefaultPalette, PB_crtcInfo *crtc)
{
    AF_driverHeader *d = driver();
    bool v2 = d->afVersion >= AF_VERSION_2;
    int32_t n = static_cast<int32_t>(mode & NUMBER_BITS);
    // Must run before the mode is set, while the BIOS still reports the old text mode.
    PB_noteTextLines(n, currentBiosMode());
    AF_modeInfo info;
    memset(&info, 0, sizeof info);
    if (!d->GetVideoModeInfo || d->GetVideoModeInfo(d, n, &info) != 0)
        return 0;
    if (!(info.attributes & 0x1))
        mode &= ~PB_MODE_MULTIBUFFER;

    bool virtualScreen = (mode & PB_MODE_VIRTUAL) != 0;
    int32_t bytesPerLine = 0;
    // Without the virtual flag both sizes go in as -1. Nonzero means failure; bytesPerLine is an
    // output.
    if (PB_setModeThroughDriver(d, mode, virtualScreen ? virtualX : -1, virtualScreen ? virtualY : -1,
                                &bytesPerLine, numBuffers, crtc) != 0)
        return 0;
    pbState.maxX = static_cast<int32_t>(virtualScreen ? d->bufferEndX : info.xResolution) - 1;
    pbState.maxY = static_cast<int32_t>(virtualScreen ? d->bufferEndY : info.yResolution) - 1;
    if (PB_selectHook *hook = PB_currentSelectHook())
        hook->AfterDriverModeSet();

    bool linear = (mode & PB_MODE_LINEAR) != 0;
    pbState.bytesPerLine = bytesPerLine;
    pbState.pixelDepth = info.bitsPerPixel;
    // The visible buffer is not an extra page: 3 buffers leave 2.
    pbState.extraPages = (v2 ? (linear ? info.linMaxBuffers : info.bnkMaxBuffers) : info.maxBuffers) - 1;

    pbMode.bankShift = 0;
    pbState.currentBank = -1;
    pbMode.pageSize = 0;
    PB_useColourDefaults();
    if (info.bitsPerPixel > 8)
        PB_useColourFields(v2 && linear ? info.linMasks : info.masks);

    pbState.virtualLinear = 0;
    pbMode.bankRoutine = v2 ? __VBEAF20_setBank : __VBEAF10_setBank;
    pbState.videoMemory = d->bankedMem;
    void *pageRoutine = reinterpret_cast<void *>(PB_afBankedSetActivePage);
    if (linear) {
        pbState.videoMemory = d->linearMem;
        pageRoutine = reinterpret_cast<void *>(PB_afLinearSetActivePage);
    } else if (pbState.haveBankCode && allowVirtualLinear && d->setBank32 && useVirtualLinear(d)) {
        linear = true;
        pageRoutine = reinterpret_cast<void *>(PB_afLinearSetActivePage);
    }

    PB_emptyRoutineWords();
    // At 4 bits per pixel the drawing words stay as PB_emptyRoutineWords left them.
    if (pbState.pixelDepth != 4)
        PB_useDrawingRoutines(pbState.pixelDepth, linear);
    pbState.setActivePageRoutine = pageRoutine;
    PB_useColourValues(pbState.pixelDepth);

    // Must follow PB_useDrawingRoutines, because useAccelRoutines saves the depth routines and
    // then overrides some of the words.
    pbMode.accel = v2 && (info.attributes & 0x10);
    if (pbMode.accel)
        useAccelRoutines(d);

    PBH_storeDataSeg();
    if (pbState.pixelDepth == 8)
        pbMode.dac6Bit = 0;
    PB_finishModeSet(mode, loadDefaultPalette);
    return 1;
}
