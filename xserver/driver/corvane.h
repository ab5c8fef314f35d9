// The display driver "corvane": it drives whatever graphics device
// graphics.bpd offers through the device's function groups. The framework
// reaches it through corvaneInfoRec and the hooks it installs; this header
// is the driver's state, shared by its files, and its hooks.
#ifndef KESTRIX_CORVANE_H
#define KESTRIX_CORVANE_H

#include <stdint.h>

#include "ddcimport.h"
#include "gaimport.h"
#include "kestrix/ga2d.h"
#include "kestrix/gacrtc.h"
#include "kestrix/gadevice.h"
#include "kestrix/pmconsole.h"
#include "xf86.h"
#include "xf86corvane.h"

extern "C" {

// The screen record, the framework's only screen driver.
extern ScrnInfoRec corvaneInfoRec;
extern int corvaneValidTokens[];

// The device, its DDC driver and the reference rasteriser.
extern int corvaneActiveDevice; // what GA_selectDevice answered
extern GA_deviceHeader *corvaneDevice;
extern DDC_driverHeader *corvaneDDC;
extern REF2D_libraryExports *corvaneRef2D;
extern GA_initTable *corvaneInitFuncs;
extern GA_driverTable *corvaneDriverFuncs;
extern GA_cursorTable *corvaneCursorFuncs;
extern GA_configRecord corvaneDriverInfo;
// The mode last looked up by ValidMode (and mode switching).
extern GA_modeRecord corvaneModeInfo;
extern int corvaneStartupMode;
extern PM_consoleState *corvaneConsoleState;
extern uint16_t corvaneDPMSStates;
extern OFlagSet corvaneValidOptions;
extern int corvaneHWCursorAllowed;
extern int corvaneBytesPerPixel;
extern uint8_t *corvaneFrameBuffer;
extern int corvaneBytesPerLine; // -1 until a mode is set
extern int corvaneDisplayWidth;
extern int corvaneGraphicsActive;
extern ScreenPtr corvaneScreen;
extern int corvaneHWCursor;
extern GA_paletteEntry corvanePalette[256];
extern GA_paletteEntry corvaneBlackPalette[256];
extern GA_paletteEntry corvaneDGAPalette[256];

// The hooks that run before a screen exists.
void corvanePrintIdent(void);
Bool corvaneProbe(void);
int corvaneValidMode(DisplayModePtr mode, Bool verbose, int flag);
int corvaneProbeClocks(void);
int corvaneSetTextMode(int columns, int rows);
Bool corvaneHasTallTextMode(void);

// Colormap hooks of screens of at most 8 bits; the installed map of each
// screen.
extern ColormapPtr corvaneInstalledMaps[XF86_MAX_SCREENS];
void corvaneInstallColormap(ColormapPtr pmap);
void corvaneUninstallColormap(ColormapPtr pmap);
int corvaneListInstalledColormaps(ScreenPtr pScreen, Colormap *pmaps);
void corvaneStoreColors(ColormapPtr pmap, int ndef, xColorItem *pdefs);

// The cursor: hardware or software, chosen once per screen, and XAA's
// hardware-cursor hooks. corvaneCursorImage is the image last loaded.
extern GA_cursorImage corvaneCursorImage;
void corvaneCursorInit(ScreenPtr pScreen);
void corvaneShowCursor(void);
void corvaneHideCursor(void);
void corvaneSetCursorPosition(int x, int y, int xorigin, int yorigin);
void corvaneSetCursorColors(int bg, int fg);
void corvaneLoadCursorImage(void *bits, int xorigin, int yorigin);
int corvaneGetInstalledColormaps(ScreenPtr pScreen, ColormapPtr *pmaps);

// Screen set-up, mode switching, panning, VT switching, screen saver and
// close; the screen contents and off-screen memory kept while the VT is
// away.
extern PixmapPtr corvaneSavedScreen;
extern uint8_t *corvaneSavedOffscreen;
Bool corvaneScreenInit(int index, ScreenPtr pScreen, int argc, char **argv);
Bool corvaneSwitchMode(DisplayModePtr mode);
void corvaneAdjustFrame(int x, int y);
void corvaneEnterLeaveVT(Bool enter, int index);
Bool corvaneCloseScreen(int index, ScreenPtr pScreen);
Bool corvaneSaveScreen(ScreenPtr pScreen, int on);
void corvaneCopyScanlines(int width, int rows, int srcPitch, int dstPitch, const void *src, void *dst);
void corvaneSaveOffscreen(int save);
void corvaneRestoreText(void);

// The acceleration bridge: the device's 2D tables, the rasteriser's, the
// merged ones, and the raster-op to mix translations.
extern GA_renderTable *corvaneModuleRenderFuncs;
extern GA_stateTable *corvaneModuleStateFuncs;
extern GA_renderTable *corvaneRefRenderFuncs;
extern GA_stateTable *corvaneRefStateFuncs;
extern GA_renderTable corvaneRenderFuncs;
extern GA_stateTable corvaneStateFuncs;
extern const int corvaneRopToMix[16];
extern int corvaneMixCodes[16];
void corvaneSetup2D(int bytesPerLine);
void corvaneAccelInit(void);
void corvaneClearScreen(void);
void corvaneUnloadRasteriser(void);

// Power and bank hooks of the record.
void corvaneDPMSSet(int level);
void corvaneSetBank(int bank);
}

// Each mode of the device whose information can be read, into *info;
// visit returns true to stop. Returns the mode number that stopped the
// walk, or -1.
template <typename Visit> int corvaneWalkModes(GA_modeRecord *info, Visit visit)
{
    for (const uint16_t *m = corvaneDevice->modeList; *m != GA_MODE_LIST_END; ++m) {
        info->structSize = GA_MODE_RECORD_SIZE;
        if (corvaneInitFuncs->GetVideoModeInfo(*m, info) != 0)
            continue;
        if (visit(*info))
            return *m;
    }
    return -1;
}

#endif
