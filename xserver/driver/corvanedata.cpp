// The server configuration data that makes corvaneInfoRec the server's only
// screen driver, the record's initial values and the driver's state.
#include "corvane.h"

// Builds the one screen record the framework knows and defines the state that the driver's hooks
// share. initialInfoRec fills a zeroed record with hook pointers and defaults, and the screen
// table points straight at it, so values the probe writes there are what the framework reads.
// Device pointers and function tables start null and are filled by the probe or by screen set-up.
int corvaneValidTokens[] = {KEYWORD_STATICGRAY, KEYWORD_GRAYSCALE, KEYWORD_STATICCOLOR, KEYWORD_PSEUDOCOLOR,
                            KEYWORD_TRUECOLOR,  KEYWORD_DIRECTCOLOR, KEYWORD_CLOCKS,     KEYWORD_MODES,
                            KEYWORD_OPTION,     KEYWORD_VIDEORAM,    KEYWORD_VIEWPORT,   KEYWORD_VIRTUAL,
                            KEYWORD_SPEEDUP,    KEYWORD_NOSPEEDUP,   KEYWORD_CLOCKPROG,  -1};

namespace {

char kName[] = "Corvane";
char kPatchLevel[] = "1";

ScrnInfoRec initialInfoRec()
{
    ScrnInfoRec r = {};
    r.configured = FALSE;
    r.tmpIndex = -1;
    r.scrnIndex = -1;
    r.Probe = corvaneProbe;
    r.Init = corvaneScreenInit;
    r.ValidMode = corvaneValidMode;
    r.EnterLeaveVT = corvaneEnterLeaveVT;
    r.AdjustFrame = corvaneAdjustFrame;
    r.SwitchMode = corvaneSwitchMode;
    r.EnterLeaveMonitor = reinterpret_cast<void (*)(Bool)>(NoopDDA);
    r.EnterLeaveCursor = reinterpret_cast<void (*)(Bool)>(NoopDDA);
    // A no-op until enablePowerManagement finds that the DDC driver reports power states and puts
    // corvaneDPMSSet here.
    r.DPMSSet = reinterpret_cast<void (*)(int)>(NoopDDA);
    r.PrintIdent = corvanePrintIdent;
    r.depth = 8;
    r.weight = {0, 0, 0};
    r.bitsPerPixel = 8;
    r.defaultVisual = TrueColor;
    // A negative virtual size means none was configured: fitVirtualSize then takes the largest
    // usable mode's size.
    r.virtualX = r.virtualY = r.displayWidth = -1;
    r.frameX0 = r.frameY0 = r.frameX1 = r.frameY1 = -1;
    r.width = 350;
    r.height = 285;
    r.textclock = -1;
    r.name = kName;
    r.validTokens = corvaneValidTokens;
    r.patchLevel = kPatchLevel;
    r.s3BlankDelay = -1;
    r.directMode = XF86DGADirectPresent;
    r.setBank = corvaneSetBank;
    return r;
}

} // namespace

ScrnInfoRec corvaneInfoRec = initialInfoRec();

ScrnInfoPtr xf86Screens[1] = {&corvaneInfoRec};
int xf86MaxScreens = 1;
int xf86ScreenNames[] = {DRIVER_CORVANE, -1};

int corvaneActiveDevice;
GA_deviceHeader *corvaneDevice;
DDC_driverHeader *corvaneDDC;
REF2D_libraryExports *corvaneRef2D;
GA_initTable *corvaneInitFuncs;
GA_driverTable *corvaneDriverFuncs;
GA_cursorTable *corvaneCursorFuncs;
GA_configRecord corvaneDriverInfo;
GA_modeRecord corvaneModeInfo;
int corvaneStartupMode;
PM_consoleState *corvaneConsoleState;
uint16_t corvaneDPMSStates;
OFlagSet corvaneValidOptions;
int corvaneHWCursorAllowed;
int corvaneBytesPerPixel;
uint8_t *corvaneFrameBuffer;
// Passed by pointer to SetVideoMode; while it is not positive, corvaneSwitchMode uses the mode's
// own pitch.
int corvaneBytesPerLine = -1;
int corvaneDisplayWidth;
int corvaneGraphicsActive;
ScreenPtr corvaneScreen;
int corvaneHWCursor;
GA_paletteEntry corvanePalette[256];
// Stays zeroed, so loading it blanks an 8-bit screen.
GA_paletteEntry corvaneBlackPalette[256];
// Holds the server's colours while a direct-access client has the screen.
GA_paletteEntry corvaneDGAPalette[256];
