// The X server framework layer that hosts one display driver: the screen
// driver record (ScrnInfoRec) with its modes and monitor, the screen, visual,
// colormap, pixmap, GC and cursor records, the token numbers of the
// configuration keywords a driver lists, the server's globals and every
// routine of the layer. The layer has no X protocol: it hosts the driver and
// serves no clients; the server steps at the end of this header are what the
// main program (and a linked test) calls in place of a dispatch loop.
//
// Acceleration (XAA) records and routines are in xf86xaa.h.
#ifndef KESTRIX_XF86_H
#define KESTRIX_XF86_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Basic types

typedef int Bool;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef void *pointer;
typedef uint8_t CARD8;
typedef uint16_t CARD16;
typedef uint32_t CARD32;
typedef int16_t INT16;
typedef int32_t INT32;
typedef uint32_t XID;
typedef uint32_t Pixel;
typedef uint32_t Colormap;
typedef uint32_t VisualID;
typedef uint32_t RESTYPE;

typedef union _DevUnion {
    pointer ptr;
    long val;
    unsigned long uval;
} DevUnion;

typedef struct _Box {
    short x1, y1, x2, y2; // x2 and y2 exclusive
} BoxRec, *BoxPtr;

typedef struct _xRectangle {
    INT16 x, y;
    CARD16 width, height;
} xRectangle;

typedef struct _DDXPoint {
    short x, y;
} DDXPointRec, *DDXPointPtr;

typedef struct _xSegment {
    INT16 x1, y1, x2, y2;
} xSegment;

typedef struct _xrgb {
    unsigned short red, green, blue;
} xrgb;

// A colour of a StoreColors request. The framework hands the screen's
// StoreColors items carrying the current value of every component, whatever
// flags are set.
typedef struct _xColorItem {
    CARD32 pixel;
    CARD16 red, green, blue;
    CARD8 flags; // DoRed | DoGreen | DoBlue
    CARD8 pad;
} xColorItem;

enum { DoRed = 1, DoGreen = 2, DoBlue = 4 };

// Visual classes.
enum { StaticGray = 0, GrayScale = 1, StaticColor = 2, PseudoColor = 3, TrueColor = 4, DirectColor = 5 };

// X raster operations (the GC function).
enum {
    GXclear = 0,
    GXand = 1,
    GXandReverse = 2,
    GXcopy = 3,
    GXandInverted = 4,
    GXnoop = 5,
    GXxor = 6,
    GXor = 7,
    GXnor = 8,
    GXequiv = 9,
    GXinvert = 10,
    GXorReverse = 11,
    GXcopyInverted = 12,
    GXorInverted = 13,
    GXnand = 14,
    GXset = 15
};

// GC fill styles.
enum { FillSolid = 0, FillTiled = 1, FillStippled = 2, FillOpaqueStippled = 3 };

// Drawable types.
enum { DRAWABLE_WINDOW = 0, DRAWABLE_PIXMAP = 1 };

// Resource types of LookupIDByType.
#define RT_COLORMAP ((RESTYPE)6)

// ---------------------------------------------------------------------------
// Screen, visual, colormap, pixmap, GC and cursor records

struct _Screen;
struct _Colormap;
struct _Pixmap;
struct _GC;
struct _Cursor;
typedef struct _Screen ScreenRec, *ScreenPtr;
typedef struct _Colormap ColormapRec, *ColormapPtr;
typedef struct _Pixmap PixmapRec, *PixmapPtr;
typedef struct _GC GCRec, *GCPtr;
typedef struct _Cursor CursorRec, *CursorPtr;

typedef struct _Visual {
    VisualID vid;
    short class_; // StaticGray .. DirectColor
    short bitsPerRGBValue;
    short ColormapEntries;
    short nplanes;
    unsigned long redMask, greenMask, blueMask;
    int offsetRed, offsetGreen, offsetBlue;
} VisualRec, *VisualPtr;

typedef struct _Depth {
    unsigned char depth;
    short numVids;
    VisualID *vids;
} DepthRec, *DepthPtr;

typedef struct _Drawable {
    unsigned char type; // DRAWABLE_WINDOW or DRAWABLE_PIXMAP
    unsigned char depth;
    unsigned char bitsPerPixel;
    XID id;
    short x, y;
    unsigned short width, height;
    ScreenPtr pScreen;
    unsigned long serialNumber;
} DrawableRec, *DrawablePtr;

// A pixmap: rows of width x bytes per pixel, unpadded (devKind bytes a row),
// at devPrivate.ptr.
struct _Pixmap {
    DrawableRec drawable;
    int refcnt;
    int devKind;
    DevUnion devPrivate;
};

// The root window: the screen's visible drawable. Drawing on it goes into the
// screen pixmap (read anew at each use) and through the acceleration hooks.
typedef struct _Window {
    DrawableRec drawable;
} WindowRec, *WindowPtr;

// A colormap: one entry a pixel, or three separate arrays for DirectColor.
typedef struct _Entry {
    unsigned short red, green, blue;
    short refcnt; // 0 free, > 0 allocated
} Entry, *EntryPtr;

struct _Colormap {
    VisualPtr pVisual;
    short class_; // the visual's class
    XID mid;      // resource id
    ScreenPtr pScreen;
    short flags;
    EntryPtr red;   // every entry for PseudoColor-like maps, red for TrueColor/DirectColor
    EntryPtr green; // TrueColor/DirectColor only
    EntryPtr blue;  // TrueColor/DirectColor only
};

// Graphics context: what a drawing request draws with.
struct _GC {
    ScreenPtr pScreen;
    unsigned char depth;
    int alu; // GXclear .. GXset
    unsigned long planemask;
    unsigned long fgPixel, bgPixel;
    int fillStyle;
    PixmapPtr tile;    // FillTiled: an 8 x 8 pixmap of the drawable's depth
    PixmapPtr stipple; // FillStippled, FillOpaqueStippled: an 8 x 8 pixmap of depth 1 (one byte a row, bit 7 left)
    int patOrgX, patOrgY; // tile and stipple origin
    int lineWidth;        // 0: thin lines
    int numClipRects;     // 0: the drawable's bounds only
    BoxPtr pClipRects;
};

typedef struct _CursorBits {
    unsigned char *source; // 1 bit a pixel, rows of (width + 7) / 8 bytes, bit 7 leftmost
    unsigned char *mask;   // same layout
    unsigned short width, height, xhot, yhot;
} CursorBits, *CursorBitsPtr;

struct _Cursor {
    CursorBitsPtr bits;
    unsigned short foreRed, foreGreen, foreBlue;
    unsigned short backRed, backGreen, backBlue;
    int refcnt;
};

typedef Bool (*CloseScreenProcPtr)(int index, ScreenPtr pScreen);
typedef Bool (*SaveScreenProcPtr)(ScreenPtr pScreen, int on);
typedef void (*QueryBestSizeProcPtr)(int class_, unsigned short *width, unsigned short *height, ScreenPtr pScreen);
typedef PixmapPtr (*CreatePixmapProcPtr)(ScreenPtr pScreen, int width, int height, int depth);
typedef Bool (*DestroyPixmapProcPtr)(PixmapPtr pPixmap);
typedef void (*InstallColormapProcPtr)(ColormapPtr pmap);
typedef void (*UninstallColormapProcPtr)(ColormapPtr pmap);
typedef int (*ListInstalledColormapsProcPtr)(ScreenPtr pScreen, Colormap *pmaps);
typedef void (*StoreColorsProcPtr)(ColormapPtr pmap, int ndef, xColorItem *pdefs);
typedef void (*ResolveColorProcPtr)(unsigned short *red, unsigned short *green, unsigned short *blue,
                                    VisualPtr pVisual);

#define MAXSCREENPRIVATES 8

struct _Screen {
    int myNum;
    short width, height;     // pixels (the virtual screen)
    short mmWidth, mmHeight; // millimetres, from the dots per inch
    short numDepths;
    unsigned char rootDepth;
    DepthPtr allowedDepths;
    VisualID rootVisual;
    Colormap defColormap;
    short minInstalledCmaps, maxInstalledCmaps;
    Pixel whitePixel, blackPixel;
    short numVisuals;
    VisualPtr visuals;
    WindowPtr root;
    int bitsPerPixel;
    // The screen pixmap at 8 bits per pixel; at 16, 24 and 32 bits the screen
    // pixmap is devPrivates[cfb<N>ScreenPrivateIndex].ptr.
    pointer devPrivate;
    DevUnion devPrivates[MAXSCREENPRIVATES];

    CloseScreenProcPtr CloseScreen;
    QueryBestSizeProcPtr QueryBestSize;
    SaveScreenProcPtr SaveScreen;
    CreatePixmapProcPtr CreatePixmap;
    DestroyPixmapProcPtr DestroyPixmap;
    InstallColormapProcPtr InstallColormap;
    UninstallColormapProcPtr UninstallColormap;
    ListInstalledColormapsProcPtr ListInstalledColormaps;
    StoreColorsProcPtr StoreColors;
    ResolveColorProcPtr ResolveColor;
};

// The screen private index of the cfb layer of each pixel size above 8.
extern int cfb16ScreenPrivateIndex;
extern int cfb24ScreenPrivateIndex;
extern int cfb32ScreenPrivateIndex;

// The screen pixmap of pScreen for its pixel size, as the cfb layer keeps it.
PixmapPtr xf86GetScreenPixmap(ScreenPtr pScreen);

// ---------------------------------------------------------------------------
// Modes, monitor, option sets and the screen driver record

// Mode flags.
#define V_PHSYNC 0x0001
#define V_NHSYNC 0x0002
#define V_PVSYNC 0x0004
#define V_NVSYNC 0x0008
#define V_INTERLACE 0x0010
#define V_DBLSCAN 0x0020
#define V_CSYNC 0x0040
#define V_PCSYNC 0x0080
#define V_NCSYNC 0x0100
#define V_HSKEW 0x0200

// A mode, in a circular list linked both ways. In the monitor's list Clock is
// the dot clock in kHz; in a screen's ring after xf86LookupMode, Clock is the
// index into the driver's clock[] and SynthClock the clock in kHz, and the
// Crtc fields hold the values the hardware is given.
typedef struct _DisplayModeRec {
    struct _DisplayModeRec *prev;
    struct _DisplayModeRec *next;
    char *name;
    int Clock;
    int HDisplay, HSyncStart, HSyncEnd, HTotal, HSkew;
    int VDisplay, VSyncStart, VSyncEnd, VTotal;
    int Flags;
    int SynthClock;
    int CrtcHDisplay, CrtcHSyncStart, CrtcHSyncEnd, CrtcHTotal, CrtcHSkew;
    int CrtcVDisplay, CrtcVSyncStart, CrtcVSyncEnd, CrtcVTotal;
    Bool CrtcHAdjusted, CrtcVAdjusted;
    int PrivSize;
    INT32 *Private;
} DisplayModeRec, *DisplayModePtr;

#define MAX_HSYNC 8
#define MAX_VREFRESH 8

typedef struct {
    float lo, hi;
} range;

typedef struct _MonRec {
    char *id;
    char *vendor;
    char *model;
    float bandwidth; // MHz
    int n_hsync;
    range hsync[MAX_HSYNC]; // kHz
    int n_vrefresh;
    range vrefresh[MAX_VREFRESH]; // Hz; entries past n_vrefresh have lo 0
    DisplayModePtr Modes;         // the monitor's modes, circular
    DisplayModePtr Last;
} MonRec, *MonPtr;

// A set of option tokens (0 to 255): one bit each.
#define MAX_OFLAGS 256
typedef struct {
    CARD32 bits[MAX_OFLAGS / 32];
} OFlagSet;

#define OFLG_SET(f, p) ((p)->bits[(f) >> 5] |= (CARD32)1 << ((f) & 31))
#define OFLG_CLR(f, p) ((p)->bits[(f) >> 5] &= ~((CARD32)1 << ((f) & 31)))
#define OFLG_ISSET(f, p) (((p)->bits[(f) >> 5] & ((CARD32)1 << ((f) & 31))) != 0)
#define OFLG_ZERO(p)                                                                                            \
    do {                                                                                                        \
        for (int oflgWord_ = 0; oflgWord_ < MAX_OFLAGS / 32; oflgWord_++)                                       \
            (p)->bits[oflgWord_] = 0;                                                                           \
    } while (0)

// Option tokens the driver of this package names.
#define OPTION_HW_CURSOR 61
#define OPTION_POWER_SAVER 123

// What XF86Config gave for a screen, bits of ScrnInfoRec.xconfigFlag (a set
// like the option set). The probe tags a value "(**)" when its bit is set and
// "(--)" when it was probed.
#define XCONFIG_FONTPATH 1
#define XCONFIG_RGBPATH 2
#define XCONFIG_CHIPSET 3
#define XCONFIG_CLOCKS 4
#define XCONFIG_DISPLAYSIZE 5
#define XCONFIG_VIDEORAM 6
#define XCONFIG_VIEWPORT 7
#define XCONFIG_VIRTUAL 8
#define XCONFIG_SPEEDUP 9
#define XCONFIG_NOMEMACCESS 10
#define XCONFIG_INSTSET 11
#define XCONFIG_RAMDAC 12
#define XCONFIG_DACSPEED 13
#define XCONFIG_BIOSBASE 14
#define XCONFIG_MEMBASE 15
#define XCONFIG_IOBASE 16
#define XCONFIG_DACBASE 17
#define XCONFIG_COPBASE 18
#define XCONFIG_POSBASE 19
#define XCONFIG_INSTBASE 20
#define XCONFIG_VGABASE 21
#define XCONFIG_CLOCKPROG 22

// Keyword tokens of the configuration file that a driver may list in
// validTokens (a list ended by -1). A keyword of these kinds that the driver
// does not list is an error in its Screen and Device sections.
#define KEYWORD_STATICGRAY 90
#define KEYWORD_GRAYSCALE 91
#define KEYWORD_STATICCOLOR 92
#define KEYWORD_PSEUDOCOLOR 93
#define KEYWORD_TRUECOLOR 94
#define KEYWORD_DIRECTCOLOR 95
#define KEYWORD_CLOCKS 11
#define KEYWORD_OPTION 12
#define KEYWORD_VIDEORAM 13
#define KEYWORD_SPEEDUP 22
#define KEYWORD_NOSPEEDUP 23
#define KEYWORD_CLOCKPROG 24
#define KEYWORD_MODES 70
#define KEYWORD_VIRTUAL 71
#define KEYWORD_VIEWPORT 72

// Driver keyword tokens of the Screen section's Driver line.
#define DRIVER_SVGA 1010
#define DRIVER_VGA2 1011
#define DRIVER_MONO 1012
#define DRIVER_VGA16 1013
#define DRIVER_ACCEL 1014
#define DRIVER_FBDEV 1015
#define DRIVER_CORVANE 1016

// Screen section keyword tokens.
#define SCREEN_DRIVER 1110
#define SCREEN_DEVICE 1111
#define SCREEN_MONITOR 1112
#define SCREEN_SCREENNO 1113
#define SCREEN_BLANKTIME 1114
#define SCREEN_STANDBYTIME 1115
#define SCREEN_SUSPENDTIME 1116
#define SCREEN_OFFTIME 1117
#define SCREEN_DEFAULTCOLORDEPTH 1118
#define SCREEN_REFRESHRATE 1119

// Results of ValidMode.
#define MODE_OK 0
#define MODE_BAD 255

// Flags of xf86LookupMode.
#define LOOKUP_DEFAULT 0
#define LOOKUP_BEST_REFRESH 1

// Bit 2 of ScrnInfoRec.directMode: a direct-access (DGA) client owns the
// framebuffer. Bit 0: direct access is available.
#define XF86DGADirectPresent 0x0001
#define XF86DGADirectGraphics 0x0004

// DPMS levels of DPMSSet.
#define DPMSModeOn 0
#define DPMSModeStandby 1
#define DPMSModeSuspend 2
#define DPMSModeOff 3

#define MAXCLOCKS 128
#define MAXDACSPEEDS 4

typedef struct _ScrnInfoRec {
    Bool configured;
    int tmpIndex;
    int scrnIndex;

    // Driver hooks.
    Bool (*Probe)(void);
    Bool (*Init)(int scr_index, ScreenPtr pScreen, int argc, char **argv);
    int (*ValidMode)(DisplayModePtr mode, Bool verbose, int flag);
    void (*EnterLeaveVT)(Bool enter, int screen_idx);
    void (*EnterLeaveMonitor)(Bool enter);
    void (*EnterLeaveCursor)(Bool enter);
    void (*AdjustFrame)(int x, int y);
    Bool (*SwitchMode)(DisplayModePtr mode);
    void (*DPMSSet)(int level);
    void (*PrintIdent)(void);

    int depth;
    xrgb weight;
    int bitsPerPixel;
    int defaultVisual; // visual class, -1: none configured
    int virtualX, virtualY;
    int displayWidth; // pixels a scan line
    int frameX0, frameY0, frameX1, frameY1;
    OFlagSet options;
    OFlagSet clockOptions;
    OFlagSet xconfigFlag;
    char *chipset;
    char *ramdac;
    int dacSpeeds[MAXDACSPEEDS]; // kHz
    int dacSpeedBpp;
    int clocks;
    int clock[MAXCLOCKS]; // kHz
    int maxClock;         // kHz
    int videoRam;         // KB
    int BIOSbase;
    unsigned long MemBase; // the mapped linear framebuffer
    int width, height;     // screen size in millimetres
    unsigned long speedup;
    DisplayModePtr modes; // the mode ring; the current mode once the screen runs
    MonPtr monitor;
    char *clockprog;
    int textclock; // kHz
    Bool bankedMono;
    char *name;
    xrgb blackColour;
    xrgb whiteColour;
    int *validTokens;
    char *patchLevel;
    unsigned int IObase;
    unsigned int DACbase;
    unsigned long COPbase;
    unsigned int POSbase;
    int instance;
    int s3Madjust;
    int s3Nadjust;
    int s3MClk;
    int chipID;
    int chipRev;
    unsigned long VGAbase;
    int s3RefClk;
    int s3BlankDelay;
    int textClockFreq;
    char *DCConfig;
    char *DCOptions;
    int MemClk;
    int LCDClk;
    // Direct access (DGA).
    int directMode; // XF86DGADirectPresent, XF86DGADirectGraphics
    void (*setBank)(int bank);
    unsigned long physBase;
    int physSize;
} ScrnInfoRec, *ScrnInfoPtr;

// The console and VT state of the server.
typedef struct {
    int consoleFd;          // the server's VT, -1 while no console is open
    int vtno;               // number of that VT
    int vtPrevious;         // VT that was active when the server took the console
    Bool vtRequestsPending; // a release or acquire signal arrived and awaits xf86VTSwitch
    Bool dontZap;
    Bool allowMouseOpenFail;
} xf86InfoRec;

// Pointer functions of a screen (the mi pointer layer).
typedef struct _miPointerScreenFuncRec {
    Bool (*CursorOffScreen)(ScreenPtr *ppScreen, int *x, int *y);
    void (*CrossScreen)(ScreenPtr pScreen, Bool entering);
    void (*WarpCursor)(ScreenPtr pScreen, int x, int y);
} miPointerScreenFuncRec, *miPointerScreenFuncPtr;

// What draws the pointer: the mi software sprite or XAA's hardware cursor.
typedef struct _miPointerSpriteFuncRec {
    Bool (*RealizeCursor)(ScreenPtr pScreen, CursorPtr pCursor);
    Bool (*UnrealizeCursor)(ScreenPtr pScreen, CursorPtr pCursor);
    void (*SetCursor)(ScreenPtr pScreen, CursorPtr pCursor, int x, int y); // NULL cursor: none shown
    void (*MoveCursor)(ScreenPtr pScreen, int x, int y);
} miPointerSpriteFuncRec, *miPointerSpriteFuncPtr;

// ---------------------------------------------------------------------------
// Globals of the server

// Server configuration data, defined by the driver linked into the server:
// its screen records, their count and their driver keyword tokens (ended by
// -1).
extern ScrnInfoPtr xf86Screens[];
extern int xf86MaxScreens;
extern int xf86ScreenNames[];

extern xf86InfoRec xf86Info;
extern Bool xf86VTSema;    // the server owns the VT and the framebuffer; TRUE from the start
extern Bool xf86Verbose;   // TRUE unless -quiet
extern int xf86bpp;        // -bpp or the configuration; -1: not given
extern xrgb xf86weight;    // -weight; 0: not given
extern Bool xf86Exiting;   // the screen is closing for good or for a reset
extern Bool xf86Resetting; // a later server generation is starting
extern Bool xf86ProbeOnly;  // -probeonly
extern Bool xf86BestRefresh; // -bestRefresh: modes are looked up with LOOKUP_BEST_REFRESH
extern float xf86Gamma, xf86rGamma, xf86gGamma, xf86bGamma;
extern char *xf86ConfigFile;        // -xf86config, NULL when not given
extern int defaultColorVisualClass; // -cc, -1 when not given
extern int DPMSEnabled;
extern int serverGeneration; // 1 for the first generation
extern int monitorResolution;
extern miPointerScreenFuncRec xf86PointerScreenFuncs;
extern miPointerSpriteFuncRec miSpritePointerFuncs; // the mi software sprite's pointer functions

// ---------------------------------------------------------------------------
// Messages, memory, fatal exit

void ErrorF(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes "\nFatal server error:\n", the message and a newline, gives the
// console back (xf86CloseConsole when it is open) and exits with status 1.
void FatalError(const char *format, ...) __attribute__((format(printf, 1, 2), noreturn));
void NoopDDA(void);
pointer Xalloc(unsigned long amount);
pointer Xcalloc(unsigned long amount);
pointer Xrealloc(pointer ptr, unsigned long amount);
void Xfree(pointer ptr);
void SetTimeSinceLastInputEvent(void);

// ---------------------------------------------------------------------------
// Configuration, arguments, modes (xf86configglue.cpp, xf86args.cpp,
// xf86lookup.cpp)

// Reads XF86Config (from -xf86config, else the search) and fills the records
// of xf86Screens for their Screen sections; an error ends the server through
// FatalError.
void xf86Config(void);
// The device-dependent command line: returns the number of arguments taken at
// argv[i], 0 for one it does not know.
int ddxProcessArgument(int argc, char **argv, int i);
void ddxUseMsg(void);
// Parses every argument: an unknown one prints "Unrecognized option: %s\n"
// and the usage text, and exits 1.
void xf86ProcessArguments(int argc, char **argv);
// Finds target's monitor mode by name, matches its clock against clock[]
// (within 2000 kHz), refuses one above maxClock, fills the Crtc fields and
// calls ValidMode once; with LOOKUP_BEST_REFRESH the mode of that name with
// the highest refresh.
Bool xf86LookupMode(DisplayModePtr target, ScrnInfoPtr driver, int flags);
// Removes mode from driver's ring; deleting the last one is fatal with
// "No valid modes found.\n".
void xf86DeleteMode(ScrnInfoPtr infoRec, DisplayModePtr mode);
// Refuses an option the driver does not take, naming it and listing the
// valid ones.
void xf86VerifyOptions(OFlagSet *allowedOptions, ScrnInfoPtr driver);

// ---------------------------------------------------------------------------
// Console and VT switching (xf86console.cpp)

// Takes a VT for the server (xf86Info.consoleFd, vtno), puts it into
// process-controlled switching with SIGUSR1 and into graphics mode; on a
// later server generation it only makes the server's VT active again.
void xf86OpenConsole(void);
// Gives the console back: text mode, automatic switching, the previous VT.
void xf86CloseConsole(void);
// The console font pair of the console layer: 8192 bytes (256 glyphs of 32
// bytes) read from or written to fd. Return 0 on success.
int xf86GetConsoleFont(int fd, unsigned char *font);
int xf86SetConsoleFont(int fd, const unsigned char *font);
// Asks the kernel to switch to VT vtno (VT_ACTIVATE); returns FALSE when it
// refuses. A switch away from the server's VT raises its release signal.
Bool xf86SwitchToVT(int vtno);
// Acts on a pending release or acquire request: release: xf86LeaveVT, then
// VT_RELDISP 1; acquire: VT_RELDISP VT_ACKACQ, then xf86EnterVT.
void xf86VTSwitch(void);

// The VT steps of the server (xf86vt.cpp): leave: Sync, EnterLeaveVT leave,
// xf86VTSema FALSE; enter: EnterLeaveVT enter, then xf86VTSema TRUE.
void xf86LeaveVT(void);
void xf86EnterVT(void);

// ---------------------------------------------------------------------------
// Visuals, screen, colormaps, pixmaps (xf86screen.cpp, xf86cmap.cpp)

// The visual classes (mask of 1 << class) and bits per RGB value the screen
// of that depth offers; FALSE for a bad depth or an empty mask.
Bool miSetVisualTypes(int depth, int visuals, int bitsPerRGB);
Bool cfbCreateDefColormap(ScreenPtr pScreen);
// Expands DirectColor items into one item a pixel, with every component's
// current value; returns the number of items written to outdefs.
int cfbExpandDirectColors(ColormapPtr pmap, int ndef, xColorItem *indefs, xColorItem *outdefs);
ColormapPtr xf86CreateColormap(ScreenPtr pScreen, VisualPtr pVisual);
void xf86FreeColormap(ColormapPtr pmap);
void QueryColors(ColormapPtr pmap, int count, Pixel *ppixIn, xrgb *prgbList);
// A client's StoreColors: stores the items' flagged components in the map,
// then hands the screen's StoreColors the items with every component's value.
int xf86StoreColors(ColormapPtr pmap, int count, xColorItem *defs);
pointer LookupIDByType(XID id, RESTYPE rtype);

typedef int (*VisitWindowProcPtr)(WindowPtr pWin, pointer data);
// Visits the screen's windows (the root window here) with func and data.
int WalkTree(ScreenPtr pScreen, VisitWindowProcPtr func, pointer data);
int TellLostMap(WindowPtr pWin, pointer value);
int TellGainedMap(WindowPtr pWin, pointer value);
#define WT_WALKCHILDREN 1
#define WT_DONTWALKCHILDREN 2
#define WT_STOPWALKING 3

PixmapPtr xf86CreatePixmap(ScreenPtr pScreen, int width, int height, int depth);
Bool xf86DestroyPixmap(PixmapPtr pPixmap);

// ---------------------------------------------------------------------------
// Drawing (xf86draw.cpp): through the acceleration hooks where XAA may use
// them, else in software at the drawable's depth.

GCPtr xf86CreateGC(DrawablePtr pDrawable);
void xf86FreeGC(GCPtr pGC);
void xf86PolyFillRect(DrawablePtr pDraw, GCPtr pGC, int nrect, xRectangle *prect);
// Copies within one drawable (pSrc == pDst; others are not copied), the
// parts of the source outside the drawable left out.
void xf86CopyArea(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int srcx, int srcy, int width, int height,
                  int dstx, int dsty);
// Thin lines, CoordModeOrigin; both ends drawn, joints once.
void xf86PolyLine(DrawablePtr pDraw, GCPtr pGC, int npt, DDXPointPtr ppt);
// Independent thin segments (x1 y1 x2 y2 each), both ends drawn.
void xf86PolySegment(DrawablePtr pDraw, GCPtr pGC, int nseg, xSegment *psegs);

// ---------------------------------------------------------------------------
// Pointer and cursor (xf86cursor.cpp)

Bool miDCInitialize(ScreenPtr pScreen, miPointerScreenFuncPtr screenFuncs);
Bool miPointerInitialize(ScreenPtr pScreen, miPointerSpriteFuncPtr spriteFuncs,
                         miPointerScreenFuncPtr screenFuncs, Bool waitForUpdate);
// Shows pCursor (NULL: none) at the pointer position.
void xf86DisplayCursor(ScreenPtr pScreen, CursorPtr pCursor);
// Moves the pointer to (x, y) of the virtual screen.
void xf86MovePointer(ScreenPtr pScreen, int x, int y);
void xf86GetPointer(ScreenPtr pScreen, int *x, int *y);
CursorPtr xf86CreateCursor(int width, int height, int xhot, int yhot, const unsigned char *source,
                           const unsigned char *mask, unsigned short foreRed, unsigned short foreGreen,
                           unsigned short foreBlue, unsigned short backRed, unsigned short backGreen,
                           unsigned short backBlue);
void xf86FreeCursor(CursorPtr pCursor);

// ---------------------------------------------------------------------------
// Server steps (xf86steps.cpp): what the main program runs, in order, and
// what a linked test calls one by one. Each returns FALSE (after a message)
// where the server would stop.

// serverGeneration 1, arguments, configuration, PrintIdent and Probe of
// each screen driver; with
// -probeonly it stops there (returns TRUE, xf86ProbeOnly set); then the
// console.
Bool xf86StartServer(int argc, char **argv);
// One server generation: the first calls Init; a later one counts up
// serverGeneration, clears
// xf86Exiting, takes the console again, sets xf86Resetting, calls EnterLeaveVT
// enter, then Init. Then the root window, default colormap and cursor.
Bool xf86InitScreens(int argc, char **argv);
// The end of a generation before a reset: the screens close (Sync, then
// CloseScreen) and the console is given back.
void xf86ResetServer(void);
// The next (direction 1) or previous (-1) mode of the ring: Sync, SwitchMode,
// the frame kept inside the virtual screen around the pointer.
Bool xf86ZoomViewport(ScreenPtr pScreen, int direction);
// Moves the frame so that (x, y) is its top left corner (kept inside the
// virtual screen) and calls AdjustFrame.
void xf86SetViewport(ScreenPtr pScreen, int x, int y);
// Screen saver: on FALSE blanks, TRUE unblanks.
void xf86SaveScreen(ScreenPtr pScreen, Bool unblank);
// DPMS level 0 on, 1 standby, 2 suspend, 3 off; only when DPMSEnabled.
void xf86SetDPMS(ScreenPtr pScreen, int level);
// A direct-access client takes the framebuffer (on: directMode bit 2 set,
// then a leave without a VT switch) or gives it back (off: an enter).
void xf86DirectVideo(ScreenPtr pScreen, Bool on);
// Leaves the VT for the VT that was active before, or comes back, through
// the console when it is open, and acts on the requests that brings.
void xf86VTLeaveRequest(void);
void xf86VTEnterRequest(void);
// The end of the server: Sync, CloseScreen of each screen, the console
// given back.
void xf86CloseServer(void);
// The whole road of the main program: start, a generation, each mode in turn
// and back to the first, blank and unblank, DPMS 1, 2, 3 then 0 when
// enabled, a VT leave and return, close. Returns the exit status.
int xf86ServerMain(int argc, char **argv);

// The screens of the running generation, one a configured screen driver
// that probed successfully, and those drivers' records.
#define XF86_MAX_SCREENS 4
extern ScreenPtr xf86ScreenList[XF86_MAX_SCREENS];
extern ScrnInfoPtr xf86ActiveScreens[XF86_MAX_SCREENS];
extern int xf86NumScreens;

#ifdef __cplusplus
}
#endif

#endif
