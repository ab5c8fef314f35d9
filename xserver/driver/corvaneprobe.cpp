// The hooks that run before the screen exists: the identification line, the
// probe (device, DDC driver, rasteriser, console state, DPMS, refresh rate,
// depth and visual, the mode list reduced to what the device can set), the
// mode check, the clock list and the two text-mode routines of the VT code.
#include <stdlib.h>

#include "corvane.h"
#include "pmconsole.h"

namespace {

const char *const kNoDirectory = "Make sure you have a /usr/lib/kestrix directory with the right permissions.\n";

Bool fail(const char *message)
{
    ErrorF("%s", message);
    return FALSE;
}

// The rate passes when a range holds it; the ranges end at the first whose
// low bound is 0.
bool refreshAllowed(const MonRec *monitor, int rate)
{
    if (!monitor)
        return false;
    for (int i = 0; i < MAX_VREFRESH; ++i) {
        const range &r = monitor->vrefresh[i];
        if (r.lo == 0.0f)
            break;
        if (r.lo <= float(rate) && float(rate) <= r.hi)
            return true;
    }
    return false;
}

// Depth and pixel size by the server's pixel size; false for a size the
// driver does not know.
bool takePixelSize(ScrnInfoRec &r)
{
    if (xf86bpp < 0)
        xf86bpp = r.depth;
    switch (xf86bpp) {
    case 8: r.depth = r.bitsPerPixel = 8; break;
    case 15:
    case 16: r.depth = r.bitsPerPixel = 16; break;
    case 24: r.depth = r.bitsPerPixel = 24; break;
    case 32:
        r.depth = 24;
        r.bitsPerPixel = 32;
        break;
    default: return false;
    }
    if (xf86bpp > 8) {
        if (r.defaultVisual < 0)
            r.defaultVisual = TrueColor;
        if (defaultColorVisualClass < 0)
            defaultColorVisualClass = r.defaultVisual;
    }
    return true;
}

// Visits each mode of the ring once, reading the next mode before the mode
// is handled; drop says whether it is deleted. The walk ends when it comes
// back to the first mode it kept. Returns that first mode.
template <typename Drop> DisplayModePtr pruneRing(Drop drop)
{
    DisplayModePtr firstKept = nullptr;
    DisplayModePtr mode = corvaneInfoRec.modes;
    do {
        DisplayModePtr next = mode->next;
        if (drop(mode))
            xf86DeleteMode(&corvaneInfoRec, mode); // the last one ends the server
        else if (!firstKept)
            firstKept = mode;
        mode = next;
    } while (mode != firstKept);
    return firstKept;
}

// Pass 1: the modes the framework can look up and the device can set; the
// largest area wins, the first of equal areas.
DisplayModePtr keepSettableModes()
{
    DisplayModePtr largest = nullptr;
    pruneRing([&largest](DisplayModePtr m) {
        if (!xf86LookupMode(m, &corvaneInfoRec, LOOKUP_BEST_REFRESH) || corvaneValidMode(m, TRUE, 1) != MODE_OK)
            return true;
        if (!largest || long(m->HDisplay) * m->VDisplay > long(largest->HDisplay) * largest->VDisplay)
            largest = m;
        return false;
    });
    return largest;
}

void fitVirtualSize(ScrnInfoRec &r, const DisplayModeRec &largest)
{
    if (r.virtualX > largest.HDisplay)
        r.virtualX = largest.HDisplay;
    if (r.virtualY > largest.VDisplay)
        r.virtualY = largest.VDisplay;
    if (r.virtualX < 0 || r.virtualY < 0) {
        r.virtualX = largest.HDisplay;
        r.virtualY = largest.VDisplay;
    }
}

// Pass 2: without a tall text mode only the virtual size itself can be
// shown (no panning, no switching); with one, every mode inside it.
void keepModesInsideVirtual(ScrnInfoRec &r)
{
    const bool tall = corvaneHasTallTextMode();
    if (!tall)
        ErrorF("**** WARNING : This controller does not fully support virtual scrolling at the moment.\n"
               "It has been disabled and you won't be able to switch modes on the fly.\n"
               "The only available mode will be %dx%d and you should see a bunch of removed modes below.\n",
               r.virtualX, r.virtualY);
    pruneRing([&r, tall](DisplayModePtr m) {
        if (tall)
            return m->HDisplay > r.virtualX || m->VDisplay > r.virtualY;
        return m->HDisplay != r.virtualX || m->VDisplay != r.virtualY;
    });
}

void enablePowerManagement()
{
    if (corvaneDDC && corvaneDDC->QueryPowerStates && corvaneDDC->QueryPowerStates(&corvaneDPMSStates) != 0) {
        corvaneInfoRec.DPMSSet = corvaneDPMSSet;
        ErrorF("Enabling DPMS Power Management. Supported states: %d\n", int(int16_t(corvaneDPMSStates)));
        corvaneDPMSSet(DPMSModeOn);
        DPMSEnabled = 1;
    } else {
        ErrorF("Disabling DPMS Power Management, unsupported by this driver.\n");
        DPMSEnabled = 0;
    }
}

} // namespace

void corvanePrintIdent(void)
{
    ErrorF("  %s: generic server for Corvane Kestrix drivers. (Patchlevel %s):\n", corvaneInfoRec.name,
           corvaneInfoRec.patchLevel);
}

Bool corvaneProbe(void)
{
    ScrnInfoRec &r = corvaneInfoRec;
    const int count = GA_deviceCount();
    ErrorF("There are %d configured devices on this computer.\n", count);
    // A negative number would reach the libraries as an index too.
    if (corvaneDeviceIndex < 0 || corvaneDeviceIndex >= count) {
        ErrorF("No such graphics device number %d !\n", corvaneDeviceIndex);
        return FALSE;
    }
    corvaneActiveDevice = GA_selectDevice(corvaneDeviceIndex);
    if (!corvaneDevice)
        corvaneDevice = GA_openDevice(corvaneDeviceIndex);
    if (!corvaneDDC)
        corvaneDDC = DDC_openDevice(corvaneDeviceIndex);
    corvaneRef2D = REF2D_loadLibrary(r.bitsPerPixel);
    if (!corvaneRef2D)
        PM_fatalExit("Unable to load Kestrix Reference Rasteriser!");
    if (!corvaneDevice) {
        ErrorF("Unable to initialize the Kestrix graphics driver !\n%s", kNoDirectory);
        return FALSE;
    }
    if (!corvaneDDC)
        ErrorF("Unable to initialize the Kestrix DDC driver !\n%s", kNoDirectory);

    corvaneInitFuncs = static_cast<GA_initTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_INIT, 0));
    if (!corvaneInitFuncs)
        return fail("Unable to query the Kestrix driver initialization!\n");
    corvaneDriverFuncs = static_cast<GA_driverTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_DRIVER, 0));
    if (!corvaneDriverFuncs)
        return fail("Unable to query the Kestrix driver functions!\n");

    if (corvaneDDC) {
        int ddc = DDC_probeMonitor(corvaneDDC);
        if (ddc == 1)
            ErrorF("DDC communications are not available on this graphics chip.\n");
        else if (ddc == -1)
            ErrorF("DDC communications are not available with this monitor.\n");
        else
            ErrorF("DDC communications enabled.\n");
    }

    corvaneDriverInfo.structSize = sizeof corvaneDriverInfo;
    corvaneInitFuncs->GetConfigInfo(&corvaneDriverInfo);
    corvaneStartupMode = corvaneInitFuncs->GetVideoMode();

    // The state the VT code gives back when the server leaves the VT.
    corvaneConsoleState = static_cast<PM_consoleState *>(malloc(size_t(PM_consoleStateSize())));
    if (!corvaneConsoleState)
        return fail("Unable to allocate memory to save the console state !\n");
    PM_vgaSaveState(corvaneConsoleState);

    r.chipset = corvaneDriverInfo.chipName;
    r.videoRam = int(corvaneDevice->memorySize);
    r.maxClock = corvaneProbeClocks();
    corvaneFrameBuffer = corvaneDevice->linearMap;
    r.MemBase = reinterpret_cast<unsigned long>(corvaneDevice->linearMap);

    OFLG_ZERO(&corvaneValidOptions);
    OFLG_SET(OPTION_POWER_SAVER, &corvaneValidOptions);
    OFLG_SET(OPTION_HW_CURSOR, &corvaneValidOptions);
    // The chip and its memory are always the device's own, whatever the
    // configuration names.
    if (xf86Verbose) {
        ErrorF("%s %s: manufacturer:  %s \tKestrix version: %d.%d\n", "(--)", r.name, r.chipset,
               int(corvaneDevice->interfaceVersion >> 8), int(corvaneDevice->interfaceVersion & 0xFF));
        ErrorF("%s %s: videoram: %dk\n", "(--)", r.name, r.videoRam);
    }
    xf86VerifyOptions(&corvaneValidOptions, &r);

    if (OFLG_ISSET(OPTION_POWER_SAVER, &r.options))
        enablePowerManagement();
    if (OFLG_ISSET(OPTION_HW_CURSOR, &r.options))
        corvaneHWCursorAllowed = 1;

    if (!refreshAllowed(r.monitor, corvaneRefreshRate)) {
        ErrorF("%d Hz refresh rate is not allowed by the configured monitor.\n", corvaneRefreshRate);
        return FALSE;
    }

    r.frameX0 = r.frameY0 = r.frameX1 = r.frameY1 = 0;
    if (!takePixelSize(r))
        return fail("Invalid value for bpp.  Valid values are 8, 15, 16, 24 and 32.\n");
    corvaneBytesPerPixel = r.bitsPerPixel / 8;

    if (!r.modes)
        return fail("No modes supplied in XF86Config\n");
    DisplayModePtr largest = keepSettableModes();
    fitVirtualSize(r, *largest);
    keepModesInsideVirtual(r);

    if (xf86Verbose)
        ErrorF("%s %s: Virtual resolution set to %dx%d\n", OFLG_ISSET(XCONFIG_VIRTUAL, &r.xconfigFlag) ? "(**)" : "(--)",
               r.name, r.virtualX, r.virtualY);
    return TRUE;
}

int corvaneValidMode(DisplayModePtr mode, Bool, int)
{
    int found = corvaneWalkModes(&corvaneModeInfo, [mode](const GA_modeRecord &m) {
        return m.xResolution == mode->HDisplay && m.yResolution == mode->VDisplay && m.bitsPerPixel == xf86bpp &&
               (m.attributes & GA_ATTR_LINEAR) != 0;
    });
    if (found >= 0)
        return MODE_OK;
    ErrorF("The %s mode is not supported by this driver in %d bpp. Removing.\n", mode->name, xf86bpp);
    return MODE_BAD;
}

int corvaneProbeClocks(void)
{
    ScrnInfoRec &r = corvaneInfoRec;
    GA_modeRecord info;
    uint32_t largest = 0;
    r.clocks = 0;
    // The framework's list holds MAXCLOCKS; the largest clock counts even
    // beyond it.
    corvaneWalkModes(&info, [&r, &largest](const GA_modeRecord &m) {
        if (r.clocks < MAXCLOCKS)
            r.clock[r.clocks++] = int(m.maxPixelClock / 1000u);
        if (m.maxPixelClock > largest)
            largest = m.maxPixelClock;
        return false;
    });
    return int(largest / 1000u);
}

int corvaneSetTextMode(int columns, int rows)
{
    GA_modeRecord info;
    int32_t refresh = 0;
    int number = corvaneWalkModes(&info, [&](const GA_modeRecord &m) {
        if (!(m.attributes & GA_ATTR_TEXTMODE) || !m.charWidth || !m.charHeight ||
            m.xResolution / m.charWidth != columns || m.yResolution / m.charHeight != rows)
            return false;
        for (const int32_t *rate = m.refreshList; rate && *rate != -1; ++rate)
            if (*rate == corvaneRefreshRate) {
                refresh = *rate;
                break;
            }
        return true;
    });
    if (number < 0) {
        number = 3;
        refresh = 0;
    }
    int32_t virtualX = -1, virtualY = -1, bytesPerLine = -1, memory = 0;
    GA_crtcTimings timings; // not read without GA_MODE_USE_CRTC
    return corvaneInitFuncs->SetVideoMode(uint32_t(number), &virtualX, &virtualY, &bytesPerLine, &memory, refresh,
                                          &timings);
}

Bool corvaneHasTallTextMode(void)
{
    GA_modeRecord info;
    return corvaneWalkModes(&info, [](const GA_modeRecord &m) {
               return (m.attributes & GA_ATTR_TEXTMODE) && m.charHeight && m.yResolution / m.charHeight > 25;
           }) >= 0;
}
