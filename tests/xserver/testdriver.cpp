// The test driver (see testdriver.h).
#include "testdriver.h"

#include <png.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <random>

#include "gaimport.h"
#include "kxsim/console.h"
#include "xf86xaa.h"

namespace kxtestdrv {

namespace {

// X raster op to mix code, as a driver maps them.
const int32_t ropToMix[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

std::vector<std::string> log;
FILE *logFile;
// Set on the first line written, whether or not the file could be opened, so a failed open is not
// tried again.
bool logOpened;

uint8_t *fb;
// fbBytes is the size in use; fbMapped is that size rounded up to whole pages, which is the range
// the guard protects.
size_t fbBytes, fbMapped;
// Byte offset of the pixmap cache, directly behind the virtual screen.
int cacheFrom;
// True from the end of a drawing hook until Sync. While it is true the processor must keep out of
// the framebuffer.
bool engineBusy;
// Volatile because the signal handler changes it behind the running code's back.
volatile int unsynced;

REF2D_libraryExports *raster;
GA_stateTable *rstate;
GA_renderTable *rrender;
// Carried from the copy's set-up to its draws, because BitBlt takes the mix as an argument rather
// than from the state table.
int32_t copyMix;

ScreenPtr screen;
CloseScreenProcPtr closeNext;
// Holds the screen's contents while the server is away from its VT, and is null otherwise.
PixmapPtr saved;
bool hwCursor;
CursorRecord cursorRec;
uint32_t pal[256];

int envInt(const char *name, int fallback)
{
    // An unset or empty variable gives the fallback, but "0" is a real value, which is how hooks
    // and cursor are switched off.
    const char *v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

int bytesPerPixel() { return (infoRec.bitsPerPixel + 7) / 8; }

// --- the framebuffer guard ---

void protect(int prot)
{
    if (fb && fbMapped)
        mprotect(fb, fbMapped, prot);
}

void segvHandler(int sig, siginfo_t *info, void *context)
{
    uint8_t *at = static_cast<uint8_t *>(info->si_addr);
    // An access to the guarded framebuffer is counted and the whole mapping opened, so the
    // faulting instruction succeeds when it runs again. Further accesses before the next drawing
    // hook go uncounted: the figure is one per unsynchronised stretch, not one per access.
    if (fb && at >= fb && at < fb + fbMapped) {
        unsynced = unsynced + 1;
        mprotect(fb, fbMapped, PROT_READ | PROT_WRITE);
        return;
    }
    // A fault anywhere else is a real crash. With the default action restored, the raised signal
    // ends the process as usual.
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
}

void installGuard()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = segvHandler;
    // SA_SIGINFO makes the kernel pass the siginfo_t whose si_addr the handler needs.
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &sa, nullptr);
}

// A hook draws: the framebuffer is the engine's until Sync.
struct EngineDraws {
    // The rasteriser runs on the processor and writes the same memory, so the guard has to be open
    // while a hook draws. The destructor closes it again on leaving the hook.
    EngineDraws() { protect(PROT_READ | PROT_WRITE); }
    ~EngineDraws()
    {
        engineBusy = true;
        protect(PROT_NONE);
    }
};

void checkIdle(const char *what)
{
    // Catches mode, VT and close calls that come without a Sync even if they touch no pixel. They
    // count in the same total as the faults.
    if (engineBusy) {
        unsynced = unsynced + 1;
        record("UNSYNCED %s", what);
    }
}

bool inEnterLeaveVT;

// A hook while the server does not own the VT; the driver's own EnterLeaveVT
// may still reach its cursor.
void hookCalled(const char *name)
{
    if (!xf86VTSema && !inEnterLeaveVT)
        record("HOOK WHILE AWAY %s", name);
}

// --- acceleration hooks: ref2d_<bpp>.bpd draws ---

void Sync(void)
{
    record("Sync");
    hookCalled("Sync");
    // The only hook that hands the framebuffer back: it opens the memory and clears the busy flag
    // together, so the two stay in step.
    protect(PROT_READ | PROT_WRITE);
    engineBusy = false;
}

void SetupForFillRectSolid(int color, int rop, unsigned int planemask)
{
    record("SetupForFillRectSolid %d %d %#x", color, rop, planemask);
    hookCalled("SetupForFillRectSolid");
    // The table reverses the four bits of the raster op: copy, 3 or 0011, becomes 12 or 1100.
    // Masking with 15 keeps the index inside the table. The planemask is only logged, which is why
    // screenInit sets XAA_NO_PLANEMASK for fills.
    rstate->SetMix(ropToMix[rop & 15]);
    rstate->SetForegroundColor(uint32_t(color));
}

void SubsequentFillRectSolid(int x, int y, int w, int h)
{
    record("SubsequentFillRectSolid %d %d %d %d", x, y, w, h);
    hookCalled("SubsequentFillRectSolid");
    EngineDraws draws;
    rrender->DrawRect(x, y, w, h);
}

void SetupForScreenToScreenCopy(int xdir, int ydir, int rop, unsigned int planemask, int trans)
{
    record("SetupForScreenToScreenCopy %d %d %d %#x %d", xdir, ydir, rop, planemask, trans);
    hookCalled("SetupForScreenToScreenCopy");
    // Nothing is drawn or sent to the rasteriser yet; the directions, planemask and trans go to
    // the log alone.
    copyMix = ropToMix[rop & 15];
}

void SubsequentScreenToScreenCopy(int x1, int y1, int x2, int y2, int w, int h)
{
    record("SubsequentScreenToScreenCopy %d %d %d %d %d %d", x1, y1, x2, y2, w, h);
    hookCalled("SubsequentScreenToScreenCopy");
    EngineDraws draws;
    rrender->BitBlt(x1, y1, w, h, x2, y2, copyMix);
}

const uint8_t *cacheAt(int patternx, int patterny)
{
    const xf86AccelInfoRecType &a = xf86AccelInfoRec;
    // Pattern coordinates are in pixels from the framebuffer's start, with FramebufferWidth pixels
    // to a row. At 16 bpp and width 200, pattern (8, 150) lies at (150 * 200 + 8) * 2 = 60016
    // bytes.
    return static_cast<const uint8_t *>(a.FramebufferBase) +
           (size_t(patterny) * size_t(a.FramebufferWidth) + size_t(patternx)) * size_t(bytesPerPixel());
}

std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

void SetupForFill8x8Pattern(int patternx, int patterny, int rop, unsigned int planemask, int trans)
{
    hookCalled("SetupForFill8x8Pattern");
    EngineDraws draws; // reads video memory as the engine would
    GA_colorPattern pat;
    // Only 64 pixels' worth of bytes is filled below, 64 at 8 bpp and 256 at 32 bpp, so the rest
    // of the pattern is cleared first.
    memset(&pat, 0, sizeof pat);
    memcpy(pat.pixels, cacheAt(patternx, patterny), size_t(64 * bytesPerPixel()));
    // Logged after the copy, unlike in the solid fill, because the line includes the pattern's
    // bytes as found in the cache.
    record("SetupForFill8x8Pattern %d %d %d %#x %d %s", patternx, patterny, rop, planemask, trans,
           hex(pat.pixels, size_t(64 * bytesPerPixel())).c_str());
    rstate->LoadColorPattern(0, &pat);
    rstate->SelectColorPattern(0);
    rstate->SetMix(ropToMix[rop & 15]);
}

void SubsequentFill8x8Pattern(int patternx, int patterny, int x, int y, int w, int h)
{
    // The pattern position is only logged, since the set-up has already loaded the pattern into
    // slot 0.
    record("SubsequentFill8x8Pattern %d %d %d %d %d %d", patternx, patterny, x, y, w, h);
    hookCalled("SubsequentFill8x8Pattern");
    EngineDraws draws;
    rrender->DrawColorPattRect(x, y, w, h);
}

void SetupFor8x8PatternColorExpand(int patternx, int patterny, int bg, int fg, int rop, unsigned int planemask)
{
    hookCalled("SetupFor8x8PatternColorExpand");
    EngineDraws draws;
    GA_monoPattern pat;
    // A mono pattern is one bit per pixel, so its 8 rows take 8 bytes at each depth.
    memcpy(pat.rows, cacheAt(patternx, patterny), 8);
    record("SetupFor8x8PatternColorExpand %d %d %d %d %d %#x %s", patternx, patterny, bg, fg, rop, planemask,
           hex(pat.rows, 8).c_str());
    rstate->SetForegroundColor(uint32_t(fg));
    rstate->SetBackgroundColor(uint32_t(bg));
    rstate->LoadMonoPattern(0, &pat);
    // A background of -1 means none: the pattern's zero bits leave the destination as it is.
    if (bg == -1)
        rstate->SelectTransparentMonoPattern(0);
    else
        rstate->SelectMonoPattern(0);
    rstate->SetMix(ropToMix[rop & 15]);
}

void Subsequent8x8PatternColorExpand(int patternx, int patterny, int x, int y, int w, int h)
{
    record("Subsequent8x8PatternColorExpand %d %d %d %d %d %d", patternx, patterny, x, y, w, h);
    hookCalled("Subsequent8x8PatternColorExpand");
    EngineDraws draws;
    rrender->DrawPattRect(x, y, w, h);
}

void SubsequentTwoPointLine(int x1, int y1, int x2, int y2, int bias)
{
    record("SubsequentTwoPointLine %d %d %d %d %d", x1, y1, x2, y2, bias);
    hookCalled("SubsequentTwoPointLine");
    EngineDraws draws;
    rrender->DrawIntegerLine(x1, y1, x2, y2);
}

// --- the recording hardware cursor ---

void ShowCursor(void)
{
    record("ShowCursor");
    hookCalled("ShowCursor");
    cursorRec.visible = true;
}

void HideCursor(void)
{
    record("HideCursor");
    hookCalled("HideCursor");
    cursorRec.visible = false;
}

void SetCursorPosition(int x, int y, int xorigin, int yorigin)
{
    record("SetCursorPosition %d %d %d %d", x, y, xorigin, yorigin);
    hookCalled("SetCursorPosition");
    cursorRec.x = x;
    cursorRec.y = y;
}

void SetCursorColors(int bg, int fg)
{
    record("SetCursorColors %#x %#x", bg, fg);
    hookCalled("SetCursorColors");
    cursorRec.bg = bg;
    cursorRec.fg = fg;
}

void LoadCursorImage(void *bits, int xorigin, int yorigin)
{
    const uint8_t *b = static_cast<const uint8_t *>(bits);
    record("LoadCursorImage %d %d %s", xorigin, yorigin, hex(b, XAA_CURSOR_IMAGE_BYTES).c_str());
    hookCalled("LoadCursorImage");
    // Copies the image, so the record does not depend on the caller's buffer staying alive.
    cursorRec.image.assign(b, b + XAA_CURSOR_IMAGE_BYTES);
    cursorRec.xorigin = xorigin;
    cursorRec.yorigin = yorigin;
}

// --- screen hooks ---

Bool saveScreen(ScreenPtr pScreen, int on)
{
    record("SaveScreen %d", on);
    return TRUE;
}

void storeColors(ColormapPtr pmap, int ndef, xColorItem *pdefs)
{
    std::string items;
    for (int i = 0; i < ndef; i++) {
        char b[64];
        snprintf(b, sizeof b, " %u:%04x,%04x,%04x/%d", pdefs[i].pixel, pdefs[i].red, pdefs[i].green, pdefs[i].blue,
                 pdefs[i].flags);
        items += b;
        // Takes all three components whatever the flags say, so it relies on each item carrying
        // current values. Red 1234, green 2222 and blue 3333 are stored as 122233, the high byte
        // of each. The bound keeps larger pixels out of the 256 entry table.
        if (pdefs[i].pixel < 256)
            pal[pdefs[i].pixel] = uint32_t((pdefs[i].red >> 8) << 16 | (pdefs[i].green >> 8) << 8 | (pdefs[i].blue >> 8));
    }
    record("StoreColors %d%s", ndef, items.c_str());
}

Bool closeScreen(int index, ScreenPtr pScreen)
{
    record("CloseScreen");
    checkIdle("CloseScreen");
    // Must be set before EnterLeaveVT, which then skips saving the screen into a new pixmap. If
    // the server is already away, the pixmap saved on leaving is freed here instead, while the
    // screen can still destroy it.
    xf86Exiting = TRUE;
    if (xf86VTSema)
        infoRec.EnterLeaveVT(FALSE, index);
    else if (saved) {
        pScreen->DestroyPixmap(saved);
        saved = nullptr;
    }
    REF2D_unloadLibrary(raster);
    raster = nullptr;
    // Puts the replaced routine back before calling it, so the screen no longer points at this one
    // when the chain goes on.
    pScreen->CloseScreen = closeNext;
    return closeNext ? closeNext(index, pScreen) : TRUE;
}

// --- driver hooks ---

void printIdent(void)
{
    record("PrintIdent");
    ErrorF("  %s: framework test driver\n", infoRec.name);
}

// The one dot clock the test driver's modes use, kHz.
constexpr int kDotClock = 25175;

int validMode(DisplayModePtr mode, Bool verbose, int flag)
{
    record("ValidMode %s", mode->name);
    return MODE_OK;
}

// The modes of XF86Config's Screen section, looked up among the monitor's;
// the virtual screen is the configured one or the largest mode.
Bool probe(void)
{
    record("Probe");
    // Without a -bpp argument the screen comes up at 8.
    int bpp = xf86bpp > 0 ? xf86bpp : 8;
    if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) {
        ErrorF("Invalid value for bpp.\n");
        return FALSE;
    }
    // 15 bpp pixels are stored in 16 bits and 32 bpp ones have 24 bits of colour, so storage size
    // and depth are set separately.
    infoRec.bitsPerPixel = bpp == 15 ? 16 : bpp;
    infoRec.depth = bpp == 32 ? 24 : bpp;
    if (bpp == 15)
        infoRec.weight = {5, 5, 5};
    infoRec.clocks = 1;
    infoRec.clock[0] = kDotClock;
    infoRec.maxClock = 2 * kDotClock;
    // The loop below reads the first mode at once, so an empty list has to be turned away here.
    if (!infoRec.modes) {
        ErrorF("No modes supplied in XF86Config\n");
        return FALSE;
    }
    int w = 0, h = 0;
    DisplayModePtr m = infoRec.modes;
    do {
        // Read before xf86DeleteMode can unlink m from the ring.
        DisplayModePtr next = m->next;
        bool last = next == m;
        if (!xf86LookupMode(m, &infoRec, LOOKUP_DEFAULT)) {
            xf86DeleteMode(&infoRec, m);
        } else if (m->HDisplay * m->VDisplay > w * h) {
            w = m->HDisplay;
            h = m->VDisplay;
        }
        m = last ? nullptr : next;
    } while (m && m != infoRec.modes);
    // A configured size wins only if both dimensions are positive; otherwise both come from the
    // mode with the largest area.
    if (infoRec.virtualX <= 0 || infoRec.virtualY <= 0) {
        infoRec.virtualX = w;
        infoRec.virtualY = h;
    }
    infoRec.frameX0 = infoRec.frameY0 = 0;
    // The frame's right and bottom edges are inclusive: a 200 pixel wide mode starting at 0 ends
    // at 199.
    infoRec.frameX1 = infoRec.modes->HDisplay - 1;
    infoRec.frameY1 = infoRec.modes->VDisplay - 1;
    cacheFrom = infoRec.virtualX * infoRec.virtualY * bytesPerPixel();
    // The cache gets 16384 bytes behind the screen. For 200x150 at 8 bpp it starts at 30000, the
    // total is 46384, and videoRam rounds down to 45 kilobytes.
    fbBytes = size_t(cacheFrom) + 16384;
    infoRec.videoRam = int(fbBytes / 1024);
    DPMSEnabled = 1;
    return TRUE;
}

Bool switchMode(DisplayModePtr mode)
{
    record("SwitchMode %s", mode->name);
    checkIdle("SwitchMode");
    infoRec.modes = mode;
    // In the first screenInit hwCursor is still false when this runs, so no cursor is restored
    // before one has been set up.
    if (hwCursor && screen)
        XAARestoreCursor(screen);
    return TRUE;
}

void adjustFrame(int x, int y) { record("AdjustFrame %d %d", x, y); }

void dpmsSet(int level) { record("DPMSSet %d", level); }

void copyRows(const uint8_t *src, uint8_t *dst, int stride, int rows) { memcpy(dst, src, size_t(stride) * size_t(rows)); }

void enterLeaveVT(Bool enter, int index)
{
    record("EnterLeaveVT %s%s%s%s", enter ? "enter" : "leave", xf86Resetting ? " resetting" : "",
           xf86Exiting ? " exiting" : "", (infoRec.directMode & XF86DGADirectGraphics) ? " dga" : "");
    checkIdle("EnterLeaveVT");
    struct Inside {
        // Tied to scope, so hookCalled's exemption for cursor calls ends on every return path.
        Inside() { inEnterLeaveVT = true; }
        ~Inside() { inEnterLeaveVT = false; }
    } inside;
    // Null when exiting, when resetting or before the first screenInit; the code below then leaves
    // the pixels alone.
    PixmapPtr pix = xf86Exiting || xf86Resetting || !screen ? nullptr : xf86GetScreenPixmap(screen);
    int stride = infoRec.virtualX * bytesPerPixel();
    if (enter) {
        if (!xf86Resetting) {
            infoRec.directMode &= ~XF86DGADirectGraphics;
            // Copies back only if the screen pixmap was redirected on leaving. Whatever was drawn
            // while away went to the saved pixmap, so this brings the framebuffer up to date
            // before the pixmap points at it again.
            if (pix && pix->devPrivate.ptr != fb && saved) {
                copyRows(static_cast<uint8_t *>(saved->devPrivate.ptr), fb, stride, infoRec.virtualY);
                pix->devPrivate.ptr = fb;
            }
            if (hwCursor && screen)
                XAARestoreCursor(screen);
        }
        // Outside the reset test, so a reset also frees the saved pixmap. It has to follow the
        // copy above, which reads from it.
        if (saved && screen) {
            screen->DestroyPixmap(saved);
            saved = nullptr;
        }
        return;
    }
    if (!xf86Exiting && pix && screen) {
        saved = screen->CreatePixmap(screen, infoRec.virtualX, infoRec.virtualY, screen->rootDepth);
        if (saved) {
            copyRows(fb, static_cast<uint8_t *>(saved->devPrivate.ptr), stride, infoRec.virtualY);
            // From here on drawing lands in the saved copy rather than in a framebuffer the server
            // no longer owns. The contents are copied first so that drawing continues from the
            // same picture.
            pix->devPrivate.ptr = saved->devPrivate.ptr;
        }
    }
}

void fillFramebuffer()
{
    unsigned seed = unsigned(envInt("KXTESTDRV_SEED", 0));
    if (!seed) {
        memset(fb, 0, fbBytes);
        return;
    }
    // The generator's sequence is fixed by the C++ standard, so a given seed fills memory with the
    // same noise on each run.
    std::mt19937 rng(seed);
    for (size_t i = 0; i < fbBytes; i++)
        fb[i] = uint8_t(rng());
}

Bool screenInit(int index, ScreenPtr pScreen, int argc, char **argv)
{
    record("Init generation=%d", serverGeneration);
    // The mapping, the guard and the first fill happen once per process. Later server generations
    // reuse the memory with whatever the last one left in it.
    if (!fb) {
        // Rounds up to a multiple of 4096, so 46384 bytes become 49152.
        fbMapped = (fbBytes + 4095) & ~size_t(4095);
        void *p = mmap(nullptr, fbMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return FALSE;
        fb = static_cast<uint8_t *>(p);
        installGuard();
        fillFramebuffer();
    }
    infoRec.MemBase = reinterpret_cast<unsigned long>(fb);
    // Loaded anew on each initialisation, since closeScreen unloads it. The two function tables
    // fetched from it below are renewed with it.
    raster = REF2D_loadLibrary(infoRec.bitsPerPixel);
    if (!raster) {
        ErrorF("Unable to load the reference rasteriser\n");
        return FALSE;
    }
    rstate = static_cast<GA_stateTable *>(raster->GetFunctionGroup(GA_GROUP_2DSTATE));
    rrender = static_cast<GA_renderTable *>(raster->GetFunctionGroup(GA_GROUP_2DRENDER));
    GA_drawTarget target = {20, 0, uint32_t(infoRec.virtualX * bytesPerPixel()), uint32_t(infoRec.virtualX),
                            uint32_t(infoRec.virtualY)};
    raster->InitRasteriser(&target, fb, infoRec.bitsPerPixel, nullptr, nullptr);

    screen = pScreen;
    if (!switchMode(infoRec.modes))
        return FALSE;

    xf86AccelInfoRecType &a = xf86AccelInfoRec;
    // Both records are cleared each time, so that with KXTESTDRV_HOOKS at 0 none of the driver's
    // hooks is offered.
    memset(&a, 0, sizeof a);
    memset(&xf86GCInfoRec, 0, sizeof xf86GCInfoRec);
    if (envInt("KXTESTDRV_HOOKS", 1)) {
        a.Flags = XAA_BACKGROUND_OPERATIONS | XAA_PIXMAP_CACHE | XAA_TWO_POINT_LINE;
        a.Sync = Sync;
        a.SetupForFillRectSolid = SetupForFillRectSolid;
        a.SubsequentFillRectSolid = SubsequentFillRectSolid;
        a.SetupForScreenToScreenCopy = SetupForScreenToScreenCopy;
        a.SubsequentScreenToScreenCopy = SubsequentScreenToScreenCopy;
        a.SetupForFill8x8Pattern = SetupForFill8x8Pattern;
        a.SubsequentFill8x8Pattern = SubsequentFill8x8Pattern;
        a.SetupFor8x8PatternColorExpand = SetupFor8x8PatternColorExpand;
        a.Subsequent8x8PatternColorExpand = Subsequent8x8PatternColorExpand;
        a.SubsequentTwoPointLine = SubsequentTwoPointLine;
        xf86GCInfoRec.PolyFillRectSolidFlags = XAA_NO_PLANEMASK;
        xf86GCInfoRec.CopyAreaFlags = XAA_NO_PLANEMASK | XAA_NO_TRANSPARENCY;
        // Takes byte offsets, start and end, and so covers exactly the memory probe added behind
        // the virtual screen.
        xf86InitPixmapCache(&infoRec, cacheFrom, int(fbBytes));
    }
    a.ServerInfoRec = &infoRec;

    Bool ok = FALSE;
    // Chosen by storage size, so depth 15 shares the 16 bit case. The last argument of each call
    // is the row length in pixels, not bytes.
    switch (infoRec.bitsPerPixel) {
    case 8:
        ok = xf86XAAScreenInit8bpp(pScreen, fb, infoRec.virtualX, infoRec.virtualY, 75, 75, infoRec.virtualX);
        break;
    case 16:
        ok = xf86XAAScreenInit16bpp(pScreen, fb, infoRec.virtualX, infoRec.virtualY, 75, 75, infoRec.virtualX);
        break;
    case 24:
        ok = xf86XAAScreenInit24bpp(pScreen, fb, infoRec.virtualX, infoRec.virtualY, 75, 75, infoRec.virtualX);
        break;
    case 32:
        ok = xf86XAAScreenInit32bpp(pScreen, fb, infoRec.virtualX, infoRec.virtualY, 75, 75, infoRec.virtualX);
        break;
    }
    if (!ok)
        return FALSE;
    pScreen->SaveScreen = saveScreen;
    // In place before cfbCreateDefColormap runs at the end, so that colours stored for the default
    // map reach the driver's palette.
    pScreen->StoreColors = storeColors;

    hwCursor = envInt("KXTESTDRV_HWCURSOR", 1) != 0;
    if (hwCursor) {
        xf86CursorInfoRecType &c = xf86CursorInfoRec;
        c.Flags = XAA_CURSOR_FORMAT | (infoRec.bitsPerPixel > 8 ? XAA_CURSOR_TRUECOLOR_AT_8BPP : 0);
        c.MaxWidth = c.MaxHeight = 64;
        c.ShowCursor = ShowCursor;
        c.HideCursor = HideCursor;
        c.SetCursorPosition = SetCursorPosition;
        c.SetCursorColors = SetCursorColors;
        c.LoadCursorImage = LoadCursorImage;
        xf86PointerScreenFuncs.WarpCursor = XAAWarpCursor;
        pScreen->QueryBestSize = XAAQueryBestSize;
        // The framework may turn the hardware cursor down. The flag then goes false, and the
        // separate test below sets up the software cursor instead.
        hwCursor = XAACursorInit(nullptr, pScreen);
    }
    if (!hwCursor) {
        miDCInitialize(pScreen, &xf86PointerScreenFuncs);
        miPointerInitialize(pScreen, &miSpritePointerFuncs, &xf86PointerScreenFuncs, FALSE);
    }
    // Wrapped after the screen and cursor set-up, so the driver's routine runs first on closing
    // and theirs follow.
    closeNext = pScreen->CloseScreen;
    pScreen->CloseScreen = closeScreen;
    return cfbCreateDefColormap(pScreen);
}

} // namespace

ScrnInfoRec infoRec = [] {
    // Zeroed first, so each field not named here starts as null or 0; probe fills in sizes, depth
    // and clocks later.
    ScrnInfoRec r;
    memset(&r, 0, sizeof r);
    r.configured = TRUE;
    r.tmpIndex = r.scrnIndex = -1;
    r.Probe = probe;
    r.ValidMode = validMode;
    r.Init = screenInit;
    r.EnterLeaveVT = enterLeaveVT;
    r.AdjustFrame = adjustFrame;
    r.SwitchMode = switchMode;
    r.DPMSSet = dpmsSet;
    r.PrintIdent = printIdent;
    r.defaultVisual = -1;
    r.name = const_cast<char *>("TestDriver");
    r.chipset = const_cast<char *>("testdrv");
    return r;
}();

namespace {

// Index of the first console event not yet copied to the log.
size_t consoleSeen;

void writeLine(const std::string &line)
{
    log.push_back(line);
    if (!logOpened) {
        logOpened = true;
        const char *path = getenv("KXTESTDRV_LOG");
        // Append mode, so that successive server processes can add to the same file.
        if (path && *path)
            logFile = fopen(path, "a");
    }
    if (logFile) {
        fprintf(logFile, "%s\n", line.c_str());
        // Flushed line by line, so the file is complete up to the last call even if the process
        // crashes or leaves through _exit.
        fflush(logFile);
    }
}

// The simulated console's events since the last call, in their place.
void catchUpConsole()
{
    kxsim::Console *console = kxsim::Console::current();
    if (!console)
        return;
    const std::vector<std::string> &events = console->events();
    for (; consoleSeen < events.size(); consoleSeen++)
        writeLine("console " + events[consoleSeen]);
}

} // namespace

void record(const char *format, ...)
{
    // Comes before the new line is written, so console events that happened earlier also stand
    // earlier in the log.
    catchUpConsole();
    char line[4096];
    va_list args;
    va_start(args, format);
    // A longer line is cut to 4095 characters rather than overrunning the buffer.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    writeLine(line);
}

// For reading the log after console events that no driver call has followed yet.
void recordConsole() { catchUpConsole(); }

const std::vector<std::string> &calls() { return log; }
uint8_t *framebuffer() { return fb; }
size_t framebufferBytes() { return fbBytes; }
int cacheStart() { return cacheFrom; }
int unsyncedAccesses() { return unsynced; }
const CursorRecord &cursor() { return cursorRec; }
const uint32_t *palette() { return pal; }

bool writeFramePng(const std::string &path)
{
    if (!fb || !infoRec.modes)
        return false;
    // The scan-out sees the memory as it is: no guard.
    protect(PROT_READ | PROT_WRITE);
    int w = infoRec.modes->HDisplay, h = infoRec.modes->VDisplay, B = bytesPerPixel();
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Starts at the frame's corner within the virtual screen, so a panned view is written
            // as shown. Rows are virtualX pixels apart, not the mode's width.
            const uint8_t *p = fb + (size_t(infoRec.frameY0 + y) * size_t(infoRec.virtualX) + size_t(infoRec.frameX0 + x)) * size_t(B);
            uint32_t v = 0;
            // Puts the pixel together with its lowest byte first: bytes 34 12 give 1234.
            for (int i = 0; i < B; i++)
                v |= uint32_t(p[i]) << (8 * i);
            uint32_t c;
            // Direct pixels are widened to 8 bits a component with the full value mapped to 255: a
            // 5 bit 31 becomes 255 and 16 becomes 131. 8 bpp goes through the palette kept by
            // storeColors.
            if (B == 1)
                c = pal[v];
            else if (B == 2 && infoRec.depth == 15)
                c = ((v >> 10) & 31) * 255 / 31 << 16 | ((v >> 5) & 31) * 255 / 31 << 8 | (v & 31) * 255 / 31;
            else if (B == 2)
                c = ((v >> 11) & 31) * 255 / 31 << 16 | ((v >> 5) & 63) * 255 / 63 << 8 | (v & 31) * 255 / 31;
            else
                c = v & 0xFFFFFF;
            uint8_t *o = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            o[0] = uint8_t(c >> 16);
            o[1] = uint8_t(c >> 8);
            o[2] = uint8_t(c);
        }
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(w);
    png.height = png_uint_32(h);
    png.format = PNG_FORMAT_RGB;
    // Closes the guard again if a draw is still awaiting its Sync, so taking a picture does not
    // hide a later early access.
    if (engineBusy)
        protect(PROT_NONE);
    // A row stride of 0 tells libpng that the rows are packed without gaps, as rgb is.
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

} // namespace kxtestdrv

// The server's screen drivers: the test driver alone, under the driver
// keyword it stands in for.
ScrnInfoPtr xf86Screens[] = {&kxtestdrv::infoRec};
// Must match the number of entries in xf86Screens.
int xf86MaxScreens = 1;
// The -1 ends the list.
int xf86ScreenNames[] = {DRIVER_CORVANE, -1};
