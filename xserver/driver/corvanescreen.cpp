// The hooks that run once the probe has accepted the screen: screen set-up,
// mode switching, panning, VT switching with direct access, the screen
// saver and the close.
#include <linux/kd.h>
#include <string.h>
#include <sys/ioctl.h>

#include "corvane.h"
#include "pmconsole.h"
#include "xf86xaa.h"

// Sets graphics modes, pans, and hands the display between the server, the text console and
// direct-access clients. corvaneSwitchMode is the common path for the server's modes: it keeps
// mode record, pitch, palette and 2D set-up in step. When the VT is left, corvaneEnterLeaveVT
// copies the screen and the pixmap cache out of video memory and points the screen pixmap at the
// copy; on entry it sets the mode first and then copies back. corvaneCloseScreen uses the same
// leave path without the copies, and corvaneScreenInit reopens what a close released.
PixmapPtr corvaneSavedScreen;
// The pixmap cache's bytes while the VT is away; freed by the restore or by the close.
uint8_t *corvaneSavedOffscreen;

namespace {

// Taken in corvaneScreenInit and cleared before it is called, so one close calls it once.
CloseScreenProcPtr closeNext; // the framework's close routine of the screen

// Tells the mode and panning code whose pitch applies, and a VT leave whether a client or the text
// console takes over.
bool directAccess() { return (corvaneInfoRec.directMode & XF86DGADirectGraphics) != 0; }

void loadPalette(const GA_paletteEntry *palette)
{
    // Sends the whole table, since a mode set or blanking may have replaced any entry;
    // corvaneStoreColors sends just the changed span.
    corvaneDriverFuncs->LoadPalette(palette, 256, 0, 1);
}

void installVisualMasks(ScreenPtr pScreen)
{
    const GA_modeRecord &m = corvaneModeInfo;
    for (int i = 0; i < pScreen->numVisuals; ++i) {
        VisualRec &v = pScreen->visuals[i];
        // The 8-bit modes carry no colour sizes: their 3-3-2 visuals stay
        // as the framework made them.
        if ((v.class_ == TrueColor || v.class_ == DirectColor) && corvaneInfoRec.bitsPerPixel > 8) {
            // A size of 5 at position 11 gives ((1 << 5) - 1) << 11 = 0xF800.
            v.redMask = ((1ul << m.redSize) - 1) << m.redPosition;
            v.greenMask = ((1ul << m.greenSize) - 1) << m.greenPosition;
            v.blueMask = ((1ul << m.blueSize) - 1) << m.bluePosition;
            v.offsetRed = m.redPosition;
            v.offsetGreen = m.greenPosition;
            v.offsetBlue = m.bluePosition;
        } else if (v.class_ == PseudoColor) {
            v.bitsPerRGBValue = 8;
        }
    }
}

} // namespace

// Width and pitches are in pixels and are scaled here: at 4 bytes per pixel, a width of 1024 and a
// pitch of 1280 copy 4096 bytes and step 5120. The two areas must not overlap, because rows go
// through memcpy.
void corvaneCopyScanlines(int width, int rows, int srcPitch, int dstPitch, const void *src, void *dst)
{
    const uint8_t *s = static_cast<const uint8_t *>(src);
    uint8_t *d = static_cast<uint8_t *>(dst);
    for (int row = 0; row < rows; ++row) {
        memcpy(d, s, size_t(width) * size_t(corvaneBytesPerPixel));
        s += size_t(srcPitch) * size_t(corvaneBytesPerPixel);
        d += size_t(dstPitch) * size_t(corvaneBytesPerPixel);
    }
}

void corvaneSaveOffscreen(int save)
{
    // Both are byte offsets from the start of the framebuffer.
    const int start = xf86AccelInfoRec.PixmapCacheMemoryStart, end = xf86AccelInfoRec.PixmapCacheMemoryEnd;
    if (save) {
        if (end <= start) // no cache: nothing to keep
            return;
        // A buffer left from an earlier save is reused. If the allocation fails, the pointer stays
        // null and the later restore does nothing.
        if (!corvaneSavedOffscreen)
            corvaneSavedOffscreen = static_cast<uint8_t *>(Xalloc(static_cast<unsigned long>(end - start)));
        if (corvaneSavedOffscreen)
            memcpy(corvaneSavedOffscreen, corvaneFrameBuffer + start, size_t(end - start));
    } else if (corvaneSavedOffscreen) {
        // The buffer's length is not stored, so the cache range must be the same as at the save.
        memcpy(corvaneFrameBuffer + start, corvaneSavedOffscreen, size_t(end - start));
        Xfree(corvaneSavedOffscreen);
        corvaneSavedOffscreen = nullptr;
    }
}

Bool corvaneSwitchMode(DisplayModePtr mode)
{
    // The matching mode stays in corvaneModeInfo, which the code below and the cursor and panning
    // hooks read. Without a match the function returns before it touches the hardware.
    int number = corvaneWalkModes(&corvaneModeInfo, [mode](const GA_modeRecord &m) {
        return m.xResolution == mode->HDisplay && m.yResolution == mode->VDisplay && m.bitsPerPixel == xf86bpp;
    });
    if (number < 0)
        return FALSE;

    GA_crtcTimings timings;
    memset(&timings, 0, sizeof timings);
    timings.hTotal = uint16_t(mode->CrtcHTotal);
    timings.hSyncStart = uint16_t(mode->CrtcHSyncStart);
    timings.hSyncEnd = uint16_t(mode->CrtcHSyncEnd);
    timings.vTotal = uint16_t(mode->CrtcVTotal);
    timings.vSyncStart = uint16_t(mode->CrtcVSyncStart);
    timings.vSyncEnd = uint16_t(mode->CrtcVSyncEnd);
    // Double scan with negative horizontal sync, for example, gives 2 | 8 = 10.
    timings.flags = uint8_t(((mode->Flags & V_DBLSCAN) ? 2 : 0) | ((mode->Flags & V_INTERLACE) ? 1 : 0) |
                            ((mode->Flags & V_NHSYNC) ? 8 : 0) | ((mode->Flags & V_NVSYNC) ? 0x10 : 0));

    // The list ends at -1 and may be null. A wanted rate of 75 against 60, 72, -1 finds nothing,
    // so 0 is passed on.
    int32_t refresh = 0;
    for (const int32_t *r = corvaneModeInfo.refreshList; r && *r != -1; ++r)
        if (*r == corvaneRefreshRate) {
            ErrorF("Using a %d Hz vertical refresh rate.\n", corvaneRefreshRate);
            refresh = *r;
            break;
        }

    int32_t memory = -1, ownX = -1, ownY = -1, ownPitch = -1, sameSize = -1;
    int32_t result;
    const uint32_t flags = uint32_t(number) | GA_MODE_LINEAR | GA_MODE_NO_CLEAR;
    if (directAccess()) {
        // The driver gets scratch variables here, so the virtual size and corvaneBytesPerLine
        // survive the client's mode and are still there when the server returns.
        result = corvaneInitFuncs->SetVideoMode(flags, &ownX, &ownY, &ownPitch, &memory, refresh, &timings);
    } else {
        if (corvaneHWCursor)
            corvaneHideCursor();
        // With a virtual size equal to the mode there is nothing to pan over, and -1 is passed for
        // both dimensions. A 1600x1200 virtual screen in a 1024x768 mode passes the record's own
        // 1600 and 1200.
        bool virtualSize = corvaneInfoRec.virtualX == corvaneModeInfo.xResolution &&
                           corvaneInfoRec.virtualY == corvaneModeInfo.yResolution;
        int32_t *width = virtualSize ? &sameSize : reinterpret_cast<int32_t *>(&corvaneInfoRec.virtualX);
        int32_t *height = virtualSize ? &sameSize : reinterpret_cast<int32_t *>(&corvaneInfoRec.virtualY);
        result = corvaneInitFuncs->SetVideoMode(flags, width, height, reinterpret_cast<int32_t *>(&corvaneBytesPerLine),
                                                &memory, refresh, &timings);
    }
    if (result != 0)
        return FALSE;

    // Changed only after success, so a failed switch leaves the current mode in place;
    // corvaneAdjustFrame takes its panning limit from it.
    corvaneInfoRec.modes = mode;
    // The pitch the mode was set with: the virtual screen's, or the mode's
    // own while a direct-access client owns the framebuffer.
    int pitch = directAccess() || corvaneBytesPerLine <= 0 ? int(corvaneModeInfo.bytesPerLine) : corvaneBytesPerLine;
    // Converts bytes to pixels: a pitch of 8192 at 4 bytes per pixel is 2048 pixels, even if the
    // virtual width is 1920.
    corvaneInfoRec.displayWidth = corvaneDisplayWidth = pitch / corvaneBytesPerPixel;
    if (corvaneInfoRec.depth == 8)
        loadPalette(corvanePalette);
    corvaneSetup2D(pitch);
    // During screen set-up corvaneHWCursor is still 0, so this is skipped until the cursor layer
    // exists.
    if (corvaneHWCursor && !directAccess() && corvaneScreen)
        XAARestoreCursor(corvaneScreen);
    return TRUE;
}

void corvaneAdjustFrame(int x, int y)
{
    if (directAccess()) {
        // The client's framebuffer has the mode's own pitch, not the virtual screen's.
        corvaneDriverFuncs->MoveDisplayStart(
            uint32_t(y) * corvaneModeInfo.bytesPerLine + uint32_t(x) * uint32_t(corvaneInfoRec.bitsPerPixel / 8), 1);
        return;
    }
    // Keeps the right edge inside the virtual screen: a width of 1280 with a 1024 mode allows x up
    // to 256, so 300 becomes 256.
    int limit = corvaneInfoRec.virtualX - corvaneInfoRec.modes->HDisplay;
    if (x > limit)
        x = limit;
    // A byte offset: with a pitch of 5120 and 4 bytes per pixel, x = 256 and y = 10 give 51200 +
    // 1024 = 52224.
    corvaneDriverFuncs->MoveDisplayStart(uint32_t(y) * uint32_t(corvaneBytesPerLine) +
                                             uint32_t(x) * uint32_t(corvaneBytesPerPixel),
                                         1);
    if (corvaneActiveDevice != corvaneDeviceIndex)
        GA_selectDevice(corvaneDeviceIndex);
}

void corvaneRestoreText(void)
{
    // Startup mode 0 goes through the text-mode lookup, which falls back to mode 3; other modes
    // are set again by number.
    if (corvaneStartupMode == 0) {
        corvaneSetTextMode(80, 25);
    } else {
        int32_t width = -1, height = -1, pitch = -1, memory = -1;
        if (corvaneInitFuncs->SetVideoMode(uint32_t(corvaneStartupMode), &width, &height, &pitch, &memory, 0,
                                           nullptr) != 0)
            ErrorF("Failed!\n");
    }
    // Comes after the mode set, which would otherwise overwrite the restored registers.
    PM_vgaRestoreState(corvaneConsoleState);
}

void corvaneEnterLeaveVT(Bool enter, int)
{
    ScreenPtr pScreen = corvaneScreen;
    PixmapPtr screenPixmap = nullptr;
    // Stays null while exiting or resetting, which turns off the pixmap copies below.
    if (!xf86Exiting && !xf86Resetting && pScreen)
        screenPixmap = xf86GetScreenPixmap(pScreen);

    if (enter) {
        if (!xf86Resetting) {
            if (directAccess()) {
                // The colours must be back and the flag cleared before corvaneSwitchMode, which
                // loads corvanePalette and chooses the pitch by the flag.
                if (corvaneInfoRec.depth == 8)
                    memcpy(corvanePalette, corvaneDGAPalette, sizeof corvanePalette);
                corvaneInfoRec.directMode &= ~XF86DGADirectGraphics;
                corvaneInfoRec.displayWidth = corvaneInfoRec.virtualX;
            }
            corvaneSwitchMode(corvaneInfoRec.modes);
            corvaneGraphicsActive = 1;
            if (corvaneHWCursor && pScreen)
                XAARestoreCursor(pScreen);
            corvaneAdjustFrame(corvaneInfoRec.frameX0, corvaneInfoRec.frameY0);
            // A pointer away from the framebuffer shows that a leave redirected the pixmap. The
            // copy uses corvaneDisplayWidth for both sides, so it has to follow the mode switch
            // that brings back the virtual screen's pitch.
            if (screenPixmap && screenPixmap->devPrivate.ptr != corvaneFrameBuffer && corvaneSavedScreen) {
                screenPixmap->devPrivate.ptr = corvaneFrameBuffer;
                corvaneCopyScanlines(pScreen->width, pScreen->height, corvaneDisplayWidth, corvaneDisplayWidth,
                                     corvaneSavedScreen->devPrivate.ptr, corvaneFrameBuffer);
            }
        }
        corvaneSaveOffscreen(0);
        if (corvaneSavedScreen) {
            // Safe to destroy only now that the screen pixmap no longer points into it.
            pScreen->DestroyPixmap(corvaneSavedScreen);
            corvaneSavedScreen = nullptr;
        }
        return;
    }

    // A second leave: the screen and video memory are no longer the
    // server's to copy, and the console has its mode back already.
    if (!corvaneGraphicsActive)
        return;
    if (!xf86Exiting && pScreen) {
        // Both copies are taken before any mode change, while video memory still holds the
        // server's pixels at the server's pitch.
        corvaneSaveOffscreen(1);
        if (!corvaneSavedScreen)
            // Rows of the screen pixmap's own length: drawing goes on into
            // the copy while the VT is away.
            corvaneSavedScreen =
                pScreen->CreatePixmap(pScreen, corvaneDisplayWidth, pScreen->height, pScreen->rootDepth);
        if (corvaneSavedScreen && screenPixmap) {
            corvaneCopyScanlines(pScreen->width, pScreen->height, corvaneDisplayWidth, corvaneDisplayWidth,
                                 corvaneFrameBuffer, corvaneSavedScreen->devPrivate.ptr);
            screenPixmap->devPrivate.ptr = corvaneSavedScreen->devPrivate.ptr;
        }
        if (directAccess()) {
            // Set aside because the client may change the colours; the next entry copies them
            // back.
            if (corvaneInfoRec.depth == 8)
                memcpy(corvaneDGAPalette, corvanePalette, sizeof corvanePalette);
            // corvaneSwitchMode hides the cursor only outside direct access, so it is done here.
            if (corvaneHWCursor)
                corvaneHideCursor();
            corvaneSwitchMode(corvaneInfoRec.modes);
            // The client stays in graphics, so corvaneGraphicsActive remains set and a later leave
            // still restores the text console.
            return;
        }
    }
    if (corvaneGraphicsActive) {
        corvaneRestoreText();
        // The console may draw again only once its mode and registers are back, and the font is
        // loaded after that.
        ioctl(xf86Info.consoleFd, KDSETMODE, KD_TEXT);
        PM_setConsoleFont(xf86Info.consoleFd, corvaneConsoleFont);
        corvaneGraphicsActive = 0;
    }
}

Bool corvaneSaveScreen(ScreenPtr, int on)
{
    // Away from the VT the palette and the screen are another console's.
    if (!xf86VTSema)
        return TRUE;
    if (on) {
        SetTimeSinceLastInputEvent();
        PM_vgaScreenOn();
        if (corvaneInfoRec.depth <= 8)
            loadPalette(corvanePalette);
    } else if (corvaneInfoRec.depth <= 8) {
        // corvanePalette is left alone, so unblanking just loads it again. Deeper screens are
        // blanked through the VGA instead.
        loadPalette(corvaneBlackPalette);
    } else {
        PM_vgaScreenOff();
    }
    return TRUE;
}

Bool corvaneCloseScreen(int index, ScreenPtr pScreen)
{
    // Set before the leave below, so that it restores the console without saving a screen that is
    // about to go.
    xf86Exiting = TRUE;
    if (xf86VTSema) {
        corvaneEnterLeaveVT(FALSE, index);
    } else if (corvaneSavedScreen) {
        pScreen->DestroyPixmap(corvaneSavedScreen);
        corvaneSavedScreen = nullptr;
    }
    Xfree(corvaneSavedOffscreen);
    corvaneSavedOffscreen = nullptr;
    // The console is restored first, because that needs the device's function tables. The null
    // pointers make the next corvaneScreenInit open the devices again.
    GA_closeDevice(corvaneDevice);
    DDC_closeDevice(corvaneDDC);
    corvaneDevice = nullptr;
    corvaneDDC = nullptr;
    corvaneCursorFuncs = nullptr;
    // Keeps the next generation's first mode switch from calling the cursor table just dropped.
    corvaneHWCursor = 0;
    corvaneUnloadRasteriser();
    corvaneScreen = nullptr;
    // The framework's own close of the screen and its cursor layer.
    CloseScreenProcPtr next = closeNext;
    closeNext = nullptr;
    if (next)
        next(index, pScreen);
    return TRUE;
}

Bool corvaneScreenInit(int, ScreenPtr pScreen, int, char **)
{
    ScrnInfoRec &r = corvaneInfoRec;
    // Open already in the first generation, from the probe; null after a close.
    if (!corvaneDevice)
        corvaneDevice = GA_openDevice(corvaneDeviceIndex);
    if (!corvaneDDC)
        corvaneDDC = DDC_openDevice(corvaneDeviceIndex);
    if (!corvaneDevice) {
        ErrorF("Unable to initialize the Kestrix driver !\n"
               "Make sure you have a /usr/lib/kestrix directory with the right permissions.\n");
        return FALSE;
    }
    // Fetched again because the device may have been reopened.
    corvaneInitFuncs = static_cast<GA_initTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_INIT, 0));
    if (!corvaneInitFuncs) {
        ErrorF("Unable to query the Kestrix driver initialization!\n");
        return FALSE;
    }
    corvaneDriverFuncs = static_cast<GA_driverTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_DRIVER, 0));
    if (!corvaneDriverFuncs) {
        ErrorF("Unable to query the Kestrix driver functions!\n");
        return FALSE;
    }
    // The probe's rasteriser, or the last generation's, makes way for the
    // one of the final pixel size.
    if (corvaneRef2D)
        corvaneUnloadRasteriser();
    corvaneRef2D = REF2D_loadLibrary(r.bitsPerPixel);
    if (!corvaneRef2D)
        PM_fatalExit("Unable to load Kestrix Reference Rasteriser!");

    corvaneScreen = pScreen;
    if (!corvaneSwitchMode(r.modes))
        FatalError("%s  : hardware initialisation failed\n", r.name);
    // The sizes come from the mode record that corvaneSwitchMode has just filled.
    r.weight.red = corvaneModeInfo.redSize;
    r.weight.green = corvaneModeInfo.greenSize;
    r.weight.blue = corvaneModeInfo.blueSize;
    r.physBase = corvaneDevice->linearBase;
    // The device counts memory in kilobytes: 16384 becomes 16777216 bytes.
    r.physSize = int(corvaneDevice->memorySize * 1024);

    corvaneAccelInit();
    corvaneStateFuncs.SetMix(GA_REPLACE_MIX);
    corvaneAdjustFrame(r.frameX0, r.frameY0);

    if (r.bitsPerPixel > 8) {
        if (r.defaultVisual < 0)
            r.defaultVisual = TrueColor;
        // Must come before the screen initialiser, which builds its visuals from this choice.
        if (!miSetVisualTypes(r.depth, 1 << TrueColor, 8))
            return FALSE;
    }
    Bool (*screenInit)(ScreenPtr, pointer, int, int, int, int, int) = nullptr;
    switch (r.bitsPerPixel) {
    case 8: screenInit = xf86XAAScreenInit8bpp; break;
    case 16: screenInit = xf86XAAScreenInit16bpp; break;
    case 24: screenInit = xf86XAAScreenInit24bpp; break;
    case 32: screenInit = xf86XAAScreenInit32bpp; break;
    default: return FALSE;
    }
    // The screen's rows are the device's pitch, which may exceed the
    // virtual width.
    if (!screenInit(pScreen, corvaneFrameBuffer, r.virtualX, r.virtualY, 75, 75, corvaneDisplayWidth))
        return FALSE;
    installVisualMasks(pScreen);

    pScreen->SaveScreen = corvaneSaveScreen;
    if (xf86bpp <= 8) {
        pScreen->StoreColors = corvaneStoreColors;
        pScreen->InstallColormap = corvaneInstallColormap;
        pScreen->UninstallColormap = corvaneUninstallColormap;
        pScreen->ListInstalledColormaps = corvaneListInstalledColormaps;
        // Needed before cfbCreateDefColormap, which allocates black and white at these pixels.
        pScreen->whitePixel = 1;
        pScreen->blackPixel = 0;
    }
    corvaneCursorInit(pScreen);
    // Wrapped after the cursor layer is set up, so the saved routine includes that layer's own
    // close.
    closeNext = pScreen->CloseScreen;
    pScreen->CloseScreen = corvaneCloseScreen;

    corvaneClearScreen();
    corvaneSaveScreen(nullptr, 1);
    // From here a VT leave has a graphics mode to undo; before this it returns early.
    corvaneGraphicsActive = 1;
    // Runs last because it installs the default map through the hooks set above.
    return cfbCreateDefColormap(pScreen);
}
