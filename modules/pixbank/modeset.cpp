// Mode setting: the checks a mode set makes before it touches anything, the
// VBE BIOS's mode-set core that fills the live state block and mode state
// for the drawing, page and palette routines, the host's hooks around it,
// and the return to text mode.
#include "pbkit.h"

namespace {

const int32_t MODE_13H = 0x13;
const uint32_t NUMBER_BITS = 0x3FF;

bool usableDepth(int32_t bits)
{
    return bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// log2 (64 KB / granularity); -1 for a granularity that is not a power of
// two from 1 to 64 KB.
int32_t bankShiftOf(uint32_t granularityKb)
{
    for (int32_t shift = 0; shift <= 6; ++shift)
        if ((64u >> shift) == granularityKb)
            return shift;
    return -1;
}

// The mode has a window at 0xA0000 (or elsewhere) that banked drawing can use.
bool hasBankedWindow(const VBE_modeInfo &info) { return !(info.modeAttributes & 0x40) && info.winASegment != 0; }

// What the core can set up: a depth the kit draws at, and for banked
// drawing a window whose granularity gives a bank shift. Mode 0x13 has its
// fixed layout.
bool biosModeUsable(int32_t mode)
{
    int32_t n = static_cast<int32_t>(mode & NUMBER_BITS);
    if (n == MODE_13H)
        return true;
    if (n < 0x100)
        return false;
    VBE_modeInfo info;
    if (!VBE_readModeInfo(n, &info) || !usableDepth(info.bitsPerPixel))
        return false;
    if (hasBankedWindow(info) && bankShiftOf(info.winGranularity) < 0)
        return false;
    return (mode & PB_MODE_LINEAR) || hasBankedWindow(info);
}

void biosCall(uint32_t ax, uint32_t ebx, PM_regBlock &regs)
{
    regs = PM_regBlock{};
    regs.eax = ax;
    regs.ebx = ebx;
    PBH_realInt(0x10, &regs, &regs);
}

// The host hears of the change, and video memory is saved: once every
// check has passed.
void announceModeChange(const PB_modeRecord &record, int32_t mode)
{
    pbHooks.PrepareModeChange(pbHostDevice, record.xResolution, record.yResolution);
    PB_saveVideoMemory(mode);
}

} // namespace

extern "C" {

// Before leaving a text mode (`current`, the mode the hardware is in):
// whether its console had 50 lines, so that the return to text loads the
// 8x8 font again.
void PB_noteTextLines(int32_t number, int32_t current)
{
    if (current == number || current < 0 || current > 3)
        return;
    pbMode.fiftyLines = 0;
    if (current != 3)
        return;
    PM_regBlock regs;
    biosCall(0x1130, 0, regs);
    if ((regs.edx & 0xFF) == 49)
        pbMode.fiftyLines = 1;
}

} // extern "C"

namespace {

// A window the mode needs and the host cannot map: the program cannot go on.
__attribute__((noreturn)) void noVideoMemory()
{
    PB_restoreTextMode();
    exit(1);
}

} // namespace

extern "C" {

void PB_useColourDefaults(void)
{
    pbState.redMask = 7;
    pbState.greenMask = 7;
    pbState.blueMask = 3;
    pbState.redPosition = 5;
    pbState.greenPosition = 2;
    pbState.bluePosition = 0;
    pbState.redAdjust = 5;
    pbState.greenAdjust = 5;
    pbState.blueAdjust = 6;
}

// Direct colour: each field's mask, position and adjust from its size and
// position (red, green, blue as the mode information lists them).
void PB_useColourFields(const uint8_t *fields)
{
    struct Field {
        uint8_t *mask;
        int32_t *position, *adjust;
    } out[] = {{&pbState.redMask, &pbState.redPosition, &pbState.redAdjust},
               {&pbState.greenMask, &pbState.greenPosition, &pbState.greenAdjust},
               {&pbState.blueMask, &pbState.bluePosition, &pbState.blueAdjust}};
    for (int i = 0; i < 3; ++i) {
        int32_t adjust = 8 - fields[2 * i];
        *out[i].adjust = adjust;
        *out[i].mask = static_cast<uint8_t>(adjust >= 0 && adjust < 8 ? 255 >> adjust : 0);
        *out[i].position = fields[2 * i + 1];
    }
}

} // extern "C"

namespace {

// The bank routine for window A, or both windows where A alone cannot be
// read and written, through the protected-mode entry when there is one.
void useBankRoutine(const VBE_modeInfo &info)
{
    bool aAlone = (info.winAAttributes & 0x7) == 0x7;
    if (!pbMode.pmBankCode)
        pbMode.bankRoutine = aAlone ? __VBE_setBankA : __VBE_setBankAB;
    else if (pbMode.mmioSelector)
        pbMode.bankRoutine = aAlone ? __VBE20_setBankA_ES : __VBE20_setBankAB_ES;
    else
        pbMode.bankRoutine = aAlone ? __VBE20_setBankA : __VBE20_setBankAB;
}

} // namespace

extern "C" {

// The colour values of the depth: 4 and 8 bits index the palette, deeper
// modes take white packed through the colour fields.
void PB_useColourValues(int32_t bits)
{
    uint32_t white = PB_packColor(255, 255, 255);
    pbState.bytesPerPixel = bits <= 8 ? 1 : bits == 32 ? 4 : (bits + 7) / 8;
    pbState.maxColor = bits == 4 ? 15 : bits == 8 ? 255 : white;
    pbState.whiteColor = bits <= 8 ? 15 : white;
}

GA_paletteEntry pbBlackPalette[256];

int32_t PB_vbeModeSet(int32_t mode, int32_t use8BitDac, int32_t allowVirtualLinear, int32_t loadDefaultPalette,
                      PB_crtcInfo *crtc)
{
    int32_t n = static_cast<int32_t>(mode & NUMBER_BITS);
    if (n < 0x100 && n != MODE_13H)
        return 0;
    PB_noteTextLines(n, VBE_currentMode());
    if (!VBE_selectModeTimed(mode & 0xFFFF, crtc))
        return 0;

    VBE_modeInfo info;
    memset(&info, 0, sizeof info);
    bool linear = n != MODE_13H && (mode & PB_MODE_LINEAR);
    if (n == MODE_13H) {
        pbState.maxX = 319;
        pbState.maxY = 199;
        pbState.bytesPerLine = 320;
        pbState.pixelDepth = 8;
        pbState.extraPages = 0;
        pbMode.pageSize = 0x10000;
        pbMode.bankShift = 0;
        pbState.nonVgaMode = 0;
    } else {
        if (!VBE_readModeInfo(n, &info))
            return 0;
        pbState.maxX = info.xResolution - 1;
        pbState.maxY = info.yResolution - 1;
        pbState.pixelDepth = info.bitsPerPixel;
        bool vbe3 = pbState.vbeVersion >= 0x300;
        pbState.extraPages = !vbe3 ? info.numberOfImagePages
                             : linear ? info.linNumberOfImagePages
                                      : info.bnkNumberOfImagePages;
        // A VBE 3.0 BIOS that leaves the linear line length 0 means the
        // banked one; a mode without any line length cannot be drawn.
        pbState.bytesPerLine = vbe3 && linear && info.linBytesPerScanLine ? info.linBytesPerScanLine
                                                                          : info.bytesPerScanLine;
        if (pbState.bytesPerLine == 0)
            return 0;
        pbMode.pageSize = static_cast<uint32_t>(info.bytesPerScanLine) * info.yResolution;
        int32_t shift = bankShiftOf(info.winGranularity);
        pbMode.bankShift = shift < 0 ? 0 : shift;
        pbState.nonVgaMode = (info.modeAttributes & 0x20) != 0;
    }

    pbState.currentBank = -1;
    PB_useColourDefaults();
    if (n != MODE_13H && info.memoryModel == 6)
        PB_useColourFields(pbState.vbeVersion >= 0x300 && linear ? &info.linRedMaskSize : &info.redMaskSize);

    // A mode drawn linearly needs no window.
    pbState.videoMemory = nullptr;
    if (n == MODE_13H)
        pbState.videoMemory = PBH_mapPhysical(0xA0000, 0xFFFF);
    else if (!linear)
        pbState.videoMemory = VBE_bankedWindowPtr(&info);
    if (!linear && !pbState.videoMemory)
        noVideoMemory();

    pbState.virtualLinear = 0;
    VBE_releasePmCode();
    pbMode.pmBankCode = VBE_pmBankCode();
    pbMode.pmDisplayStartCode = VBE_pmDisplayStartCode();
    pbMode.pmPaletteCode = VBE_pmPaletteCode();
    pbMode.mmioSelector = VBE_state->mmioSelector;

    if (linear) {
        pbState.videoMemory = VBE_linearWindowPtr(&info);
        if (!pbState.videoMemory)
            noVideoMemory();
    } else if (n != MODE_13H && pbState.haveBankCode && allowVirtualLinear && info.bitsPerPixel > 4) {
        int32_t length = 0;
        void *code = nullptr;
        if (VBE_bankSwitchCode(&length, &code, 0, pbMode.bankShift) &&
            PB_useVirtualLinear(static_cast<uint32_t>(info.winASegment) * 16, info.winSize, length, code))
            linear = true;
    }

    if (n == MODE_13H)
        pbMode.bankRoutine = PB_emptyRoutine;
    else
        useBankRoutine(info);

    PB_emptyRoutineWords();
    PB_useDrawingRoutines(pbState.pixelDepth, linear);
    pbState.setActivePageRoutine =
        reinterpret_cast<void *>(linear ? PB_linearSetActivePage : __PB_setActivePage);
    PB_useColourValues(pbState.pixelDepth);

    PBH_storeDataSeg();

    if (pbState.pixelDepth == 8) {
        pbMode.dac6Bit = 1;
        if (use8BitDac && VBE_selectDacWidth(8))
            pbMode.dac6Bit = 0;
    }
    PB_finishModeSet(mode, loadDefaultPalette);
    return 1;
}

int32_t PB_useVirtualLinear(uint32_t windowBase, uint32_t windowSize, int32_t codeLength, void *code)
{
    PBH_stub32();
    int32_t buffer =
        PBH_stub31(windowBase, windowSize, static_cast<uint32_t>(codeLength), reinterpret_cast<uint32_t>(code));
    if (!buffer)
        return 0;
    pbState.videoMemory = reinterpret_cast<void *>(buffer);
    pbState.virtualLinear = 1;
    return 1;
}

void PB_finishModeSet(int32_t mode, int32_t loadDefaultPalette)
{
    if (pbState.pixelDepth == 8)
        PB_loadPalette(0, 256, loadDefaultPalette ? pbDefaultPalette : pbBlackPalette, -1);
    PB_selectActivePage(0);
    PB_showPage(0, 2);
    if (!(mode & PB_MODE_NO_CLEAR))
        reinterpret_cast<void (*)(uint32_t)>(_PB_clear)(0);
}

int32_t PB_enterModeExt(int32_t mode, int32_t use8BitDac, int32_t allowVirtualLinear, int32_t numBuffers,
                        PB_crtcInfo *crtc)
{
    PB_modeRecord record;
    if (!PB_queryMode(mode & NUMBER_BITS, &record))
        return 0;
    if ((mode & PB_MODE_CRTC) && (!pbState.haveRefreshControl || !crtc))
        return 0;
    bool stereoAsked = (mode & PB_MODE_STEREO) != 0;
    bool hardwareStereo = (record.attributes & 0x1000) != 0;
    // Every check before the host hears of the change: a refused request
    // touches nothing.
    if (pbState.activeDriver) {
        announceModeChange(record, mode);
        if (!PB_afModeSet(mode, -1, -1, allowVirtualLinear, numBuffers, 1, crtc))
            return 0;
    } else {
        if (numBuffers > record.pages || (stereoAsked && 2 * numBuffers > record.pages))
            return 0;
        if (!biosModeUsable(mode))
            return 0;
        announceModeChange(record, mode);
        int32_t biosMode = mode & ~(PB_MODE_MULTIBUFFER | PB_MODE_STEREO);
        if (!PB_vbeModeSet(biosMode, use8BitDac, allowVirtualLinear, 1, crtc))
            return 0;
    }
    pbHooks.ModeChanged();

    pbState.stereoMode = 0;
    pbState.stereoEnabled = 0;
    if (stereoAsked) {
        if (hardwareStereo) {
            pbState.stereoMode = (record.attributes & 0x4000) ? 3 : 2;
        } else {
            pbState.blueLineSync = 1;
            pbState.stereoMode = 1;
        }
        if (pbState.blueLineSync && pbState.pixelDepth == 8) {
            GA_paletteEntry &blue = pbDefaultPalette[pbState.blueLineIndex & 0xFF];
            blue.blue = 255;
            blue.green = 0;
            blue.red = 0;
            PB_loadPalette(0, 256, pbDefaultPalette, -1);
        }
        PB_enableStereo();
    }
    pbState.extraPages = numBuffers - 1;
    return 1;
}

int32_t PB_enterMode(int32_t mode, int32_t use8BitDac, int32_t allowVirtualLinear, int32_t numBuffers)
{
    return PB_enterModeExt(mode, use8BitDac, allowVirtualLinear, numBuffers, nullptr);
}

int32_t PB_enterModeVirtual(int32_t mode, int32_t virtualX, int32_t virtualY, int32_t use8BitDac,
                            int32_t allowVirtualLinear, int32_t numBuffers)
{
    // The BIOS sets the line length only: virtualY and numBuffers are the
    // driver's.
    PB_modeRecord record;
    if (!PB_queryMode(mode & NUMBER_BITS, &record))
        return 0;
    // No CRTC block comes with a virtual screen: the BIOS would read one
    // from wherever ES:DI points.
    if (mode & PB_MODE_CRTC)
        return 0;
    if (pbState.activeDriver) {
        announceModeChange(record, mode);
        return PB_afModeSet(mode | PB_MODE_VIRTUAL, virtualX, virtualY, allowVirtualLinear, numBuffers, 1,
                            nullptr);
    }
    if (!biosModeUsable(mode))
        return 0;

    announceModeChange(record, mode);
    if (!PB_vbeModeSet(mode, use8BitDac, allowVirtualLinear, 1, nullptr))
        return 0;
    int32_t bytesPerLine = 0, pixelsPerLine = 0, maxLines = 0;
    if (!VBE_setLinePixels(virtualX, &bytesPerLine, &pixelsPerLine, &maxLines)) {
        PB_restoreTextMode();
        return 0;
    }
    pbState.bytesPerLine = bytesPerLine;
    pbState.maxX = pixelsPerLine - 1;
    pbState.maxY = maxLines - 1;
    return 1;
}

void PB_restoreTextMode(void)
{
    // Memory put back must not be cleared by the text mode set.
    bool restored = PB_restoreVideoMemory() != 0;
    PBH_stub32();
    VBE_releasePmCode();
    if (pbState.activeDriver)
        PB_restoreTextThroughDriver(pbState.activeDriver);
    else
        VBE_selectMode(restored ? (PB_MODE_NO_CLEAR | 3) : 3);
    if (pbMode.fiftyLines) {
        PM_regBlock regs;
        biosCall(0x1112, 0, regs);
    }
    pbHooks.TextModeRestored();
}

} // extern "C"
