// The acceleration bridge: XAA's hooks call the device's 2D function of an
// operation or, where the device cannot do it (no function, a mix it does
// not map, a mode without 2D), the reference rasteriser's function of the
// same slot, so that both draw into the same framebuffer.
#include <string.h>

#include "corvane.h"
#include "kestrix/ga2d.h"
#include "xf86xaa.h"

// Carries out XAA's fills, copies, patterns, lines and trapezoids with either the device or the
// reference rasteriser. corvaneSetup2D comes first: it fetches and merges the function tables and
// fills corvaneMixCodes for the current mode, and corvaneAccelInit then installs hooks according
// to what the tables hold. A set-up hook picks the drawing function and leaves its choice in ops
// and scratch, from which the subsequent hooks draw. A mix exists in two forms, the rasteriser's
// from corvaneRopToMix and the device's from corvaneMixCodes, and must match the function or state
// table that receives it.
GA_renderTable *corvaneModuleRenderFuncs;
GA_stateTable *corvaneModuleStateFuncs;
GA_renderTable *corvaneRefRenderFuncs;
GA_stateTable *corvaneRefStateFuncs;
GA_renderTable corvaneRenderFuncs;
GA_stateTable corvaneStateFuncs;
// Indexed by X raster op. Each entry is its index with the four bits reversed: GXcopy, 3 or 0011,
// gives 12 or 1100, and GXxor, 6 or 0110, stays 6.
const int corvaneRopToMix[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
// The device's own code for each X raster op, or -1 where it has none. corvaneSetup2D refills it,
// as the answer depends on the mode.
int corvaneMixCodes[16];

namespace {

// The render functions the last set-ups chose, and what goes with them.
struct {
    void (*copyFunc)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    void (*transCopyFunc)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t);
    void (*solidRectFunc)(int32_t, int32_t, int32_t, int32_t);
    void (*colorPattRectFunc)(int32_t, int32_t, int32_t, int32_t);
    void (*monoPattRectFunc)(int32_t, int32_t, int32_t, int32_t);
} ops;

struct {
    GA_trapezoid trap;
    int copyMix, transCopyMix; // each in the domain of the function it goes to
    int transparency;          // -1: opaque
    bool solidOnDevice;        // the last solid-fill set-up chose the device
} scratch;

// Once corvaneSetup2D has run, a true answer also means that corvaneModuleStateFuncs is set,
// because codes other than -1 are taken from that table's mix map.
bool accelerated(int rop)
{
    return (corvaneModeInfo.attributes & GA_ATTR_2DACCEL) && corvaneMixCodes[rop & 15] != -1;
}

// A device function where the device has one, else the rasteriser's.
template <typename F> void merge(F &merged, F device, F reference) { merged = device ? device : reference; }

void mergeTables()
{
    memset(&corvaneRenderFuncs, 0, sizeof corvaneRenderFuncs);
    memset(&corvaneStateFuncs, 0, sizeof corvaneStateFuncs);
    if (corvaneModuleRenderFuncs)
        corvaneRenderFuncs = *corvaneModuleRenderFuncs;
    if (corvaneModuleStateFuncs)
        corvaneStateFuncs = *corvaneModuleStateFuncs;
    // The tables are walked as arrays of pointers, so slot i must mean the same function in both
    // and GA_renderTable may hold nothing but pointers. Only empty slots are filled; a function of
    // the device is not replaced.
    void **merged = reinterpret_cast<void **>(&corvaneRenderFuncs);
    void *const *reference = reinterpret_cast<void *const *>(corvaneRefRenderFuncs);
    for (size_t i = 0; reference && i < sizeof(GA_renderTable) / sizeof(void *); ++i)
        if (!merged[i])
            merged[i] = reference[i];
    // The state entries the rasteriser may stand in for; engine idle,
    // direct access and the transparent pattern selections are the
    // device's only.
    static const int shared[] = {0, 5, 6, 7, 8, 9, 10, 11, 13, 14, 16, 17};
    // The numbers in shared are slot positions in GA_stateTable; a change to the order of its
    // entries must be carried over to them.
    void **state = reinterpret_cast<void **>(&corvaneStateFuncs);
    void *const *refState = reinterpret_cast<void *const *>(corvaneRefStateFuncs);
    for (int i : shared)
        if (refState && !state[i])
            state[i] = refState[i];
}

// The device's engine waited for through its direct-access pair.
void syncByDirectAccess(void)
{
    // Neither entry is tested here because corvaneAccelInit installs this hook only after finding
    // both.
    corvaneModuleStateFuncs->BeginDirectAccess();
    corvaneModuleStateFuncs->EndDirectAccess();
}

// A pattern in video memory at XAA's cache position.
const uint8_t *cachedPattern(int patternx, int patterny)
{
    // The position counts in pixels and the width is that of a framebuffer line. With a width of
    // 1024 at 16 bits per pixel, position (8, 800) lies (800 * 1024 + 8) * 2 = 1638416 bytes from
    // the base.
    int bytes = (xf86AccelInfoRec.BitsPerPixel + 7) / 8;
    return static_cast<const uint8_t *>(xf86AccelInfoRec.FramebufferBase) +
           (size_t(patterny) * size_t(xf86AccelInfoRec.FramebufferWidth) + size_t(patternx)) * size_t(bytes);
}

void corvaneSetupForFillRectSolid(int color, int rop, unsigned int)
{
    // Masked once, so that the op can index both 16-entry mix tables.
    rop &= 15;
    scratch.solidOnDevice = accelerated(rop);
    ops.solidRectFunc = scratch.solidOnDevice ? corvaneRenderFuncs.DrawRect : corvaneRefRenderFuncs->DrawRect;
    // The device's state follows every solid set-up, whoever draws, so that
    // its colour and mix are those of the last one; a mix its map lacks (-1)
    // is not handed to it.
    if (corvaneModuleStateFuncs) {
        corvaneModuleStateFuncs->SetForegroundColor(uint32_t(color));
        if (corvaneMixCodes[rop] != -1)
            corvaneModuleStateFuncs->SetMix(corvaneMixCodes[rop]);
    }
    // Loaded even when the device was chosen: the merged DrawRect, DrawTrap or DrawIntegerLine may
    // still be the rasteriser's, and it then draws with this colour and mix.
    corvaneRefStateFuncs->SetForegroundColor(uint32_t(color));
    corvaneRefStateFuncs->SetMix(corvaneRopToMix[rop]);
}

void corvaneSubsequentFillRectSolid(int x, int y, int w, int h) { ops.solidRectFunc(x, y, w, h); }

void corvaneSetupForScreenToScreenCopy(int, int, int rop, unsigned int, int transparency)
{
    rop &= 15;
    scratch.transparency = transparency;
    if (accelerated(rop)) {
        ops.copyFunc = corvaneRenderFuncs.BitBlt;
        ops.transCopyFunc = corvaneRenderFuncs.SrcTransBlt;
    } else {
        ops.copyFunc = corvaneRefRenderFuncs->BitBlt;
        ops.transCopyFunc = corvaneRefRenderFuncs->SrcTransBlt;
    }
    // A merged entry may be the rasteriser's: it takes the mix code itself.
    auto mixFor = [rop](const void *f, const void *device) { return f && f == device ? corvaneMixCodes[rop] : corvaneRopToMix[rop]; };
    // The choice is made for each function by itself, since a device may have BitBlt but not
    // SrcTransBlt. For GXcopy the device's blit then gets corvaneMixCodes[3], while the
    // rasteriser's transparent one gets 12.
    const GA_renderTable *d = corvaneModuleRenderFuncs;
    scratch.copyMix = mixFor(reinterpret_cast<const void *>(ops.copyFunc), d ? reinterpret_cast<const void *>(d->BitBlt) : nullptr);
    scratch.transCopyMix =
        mixFor(reinterpret_cast<const void *>(ops.transCopyFunc), d ? reinterpret_cast<const void *>(d->SrcTransBlt) : nullptr);
}

void corvaneSubsequentScreenToScreenCopyOpaque(int x1, int y1, int x2, int y2, int w, int h)
{
    // XAA gives both positions and then the size; the blit takes the size between the two
    // positions.
    ops.copyFunc(x1, y1, w, h, x2, y2, scratch.copyMix);
}

void corvaneSubsequentScreenToScreenCopy(int x1, int y1, int x2, int y2, int w, int h)
{
    if (scratch.transparency == -1 || !ops.transCopyFunc)
        ops.copyFunc(x1, y1, w, h, x2, y2, scratch.copyMix);
    else
        ops.transCopyFunc(x1, y1, w, h, x2, y2, scratch.transCopyMix, uint32_t(scratch.transparency));
}

void corvaneSetupForFill8x8Pattern(int patternx, int patterny, int rop, unsigned int, int)
{
    rop &= 15;
    GA_colorPattern pattern;
    memset(&pattern, 0, sizeof pattern);
    // 64 pixels are read as one run, 128 bytes at 16 bits per pixel; the part of the array beyond
    // them keeps the zeros set above.
    memcpy(pattern.pixels, cachedPattern(patternx, patterny), size_t(64 * ((xf86AccelInfoRec.BitsPerPixel + 7) / 8)));
    const int mix = corvaneRopToMix[rop];
    const GA_renderTable *d = corvaneModuleRenderFuncs;
    // The device's own table is tested rather than the merged one, because the pattern and mix
    // loaded here reach only the device's state and would not serve a function of the rasteriser.
    if (accelerated(rop) && corvaneModuleStateFuncs && d && d->DrawColorPattRect) {
        corvaneModuleStateFuncs->LoadColorPattern(0, &pattern);
        corvaneModuleStateFuncs->SelectColorPattern(0);
        corvaneModuleStateFuncs->SetMix(corvaneMixCodes[rop]);
        ops.colorPattRectFunc = d->DrawColorPattRect;
    } else {
        ops.colorPattRectFunc = corvaneRefRenderFuncs->DrawColorPattRect;
    }
    corvaneRefStateFuncs->LoadColorPattern(0, &pattern);
    corvaneRefStateFuncs->SelectColorPattern(0);
    corvaneRefStateFuncs->SetMix(mix);
}

void corvaneSubsequentFill8x8Pattern(int, int, int x, int y, int w, int h) { ops.colorPattRectFunc(x, y, w, h); }

// Loads one state table, the device's or the rasteriser's, with a mono pattern. The mix must be in
// that table's own form. A background of -1 asks for the pattern's clear bits to be left undrawn.
void monoPatternCalls(GA_stateTable *s, int bg, int fg, const GA_monoPattern &pattern, int mix)
{
    s->SetForegroundColor(uint32_t(fg));
    s->SetBackgroundColor(uint32_t(bg));
    s->LoadMonoPattern(0, &pattern);
    if (bg == -1)
        s->SelectTransparentMonoPattern(0);
    else
        s->SelectMonoPattern(0);
    s->SetMix(mix);
}

void corvaneSetupFor8x8PatternColorExpand(int patternx, int patterny, int bg, int fg, int rop, unsigned int)
{
    rop &= 15;
    GA_monoPattern pattern;
    memcpy(pattern.rows, cachedPattern(patternx, patterny), sizeof pattern.rows);
    GA_stateTable *dev = corvaneModuleStateFuncs;
    const GA_renderTable *d = corvaneModuleRenderFuncs;
    // A transparent background needs one more entry of the device; a device without it still draws
    // the opaque patterns, and the transparent ones go to the rasteriser.
    if (accelerated(rop) && dev && d && d->DrawPattRect && (bg != -1 || dev->SelectTransparentMonoPattern)) {
        monoPatternCalls(dev, bg, fg, pattern, corvaneMixCodes[rop]);
        ops.monoPattRectFunc = d->DrawPattRect;
    } else {
        ops.monoPattRectFunc = corvaneRefRenderFuncs->DrawPattRect;
    }
    monoPatternCalls(corvaneRefStateFuncs, bg, fg, pattern, corvaneRopToMix[rop]);
}

void corvaneSubsequent8x8PatternColorExpand(int, int, int x, int y, int w, int h) { ops.monoPattRectFunc(x, y, w, h); }

// Lines and trapezoids take the colour and mix of the last solid-fill set-up:
// the device's entry only when that set-up chose the device.
void corvaneSubsequentTwoPointLine(int x1, int y1, int x2, int y2, int)
{
    (scratch.solidOnDevice ? corvaneRenderFuncs.DrawIntegerLine : corvaneRefRenderFuncs->DrawIntegerLine)(x1, y1, x2,
                                                                                                        y2);
}

// The change in x for each line as 16.16 fixed point: slope(3, 2) is 196608 / 2 = 98304, or 1.5,
// and slope(-1, 3) is -21845, cut towards zero. The 64-bit step is needed because d << 16 leaves
// 32 bits once d reaches 32768. A dy of 0 is taken as 1 instead of being divided by.
int32_t slope(int d, int dy) { return dy ? int32_t((int64_t(d) << 16) / dy) : int32_t(uint32_t(d) << 16); }

void corvaneSubsequentFillTrapezoidSolid(int y, int h, int left, int dxL, int dyL, int, int right, int dxR, int dyR,
                                         int)
{
    scratch.trap.y = y;
    scratch.trap.count = h;
    // The edges are in the same 16.16 form as the slopes: a left edge at 10 becomes 655360.
    scratch.trap.x1 = int32_t(uint32_t(left) << 16);
    scratch.trap.x2 = int32_t(uint32_t(right) << 16);
    scratch.trap.slope1 = slope(dxL, dyL);
    scratch.trap.slope2 = slope(dxR, dyR);
    (scratch.solidOnDevice ? corvaneRenderFuncs.DrawTrap : corvaneRefRenderFuncs->DrawTrap)(&scratch.trap);
}

} // namespace

void corvaneSetup2D(int bytesPerLine)
{
    // Reset first, so that a device without 2D, or a failed query, leaves null here and the merged
    // tables hold the rasteriser's entries alone.
    corvaneModuleRenderFuncs = nullptr;
    corvaneModuleStateFuncs = nullptr;
    if (corvaneDevice->attributes & GA_ATTR_2DACCEL) {
        corvaneModuleRenderFuncs = static_cast<GA_renderTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_2DRENDER, 0));
        if (!corvaneModuleRenderFuncs)
            ErrorF("Unable to query the Kestrix driver 2D render functions!\n");
        corvaneModuleStateFuncs = static_cast<GA_stateTable *>(corvaneDevice->GetFunctionGroup(GA_GROUP_2DSTATE, 0));
        if (!corvaneModuleStateFuncs)
            ErrorF("Unable to query the Kestrix driver 2D state functions!\n");
    } else {
        ErrorF("This driver does not support 2D acceleration functions.\n");
    }
    corvaneRefStateFuncs = static_cast<GA_stateTable *>(corvaneRef2D->GetFunctionGroup(GA_GROUP_2DSTATE));
    corvaneRefRenderFuncs = static_cast<GA_renderTable *>(corvaneRef2D->GetFunctionGroup(GA_GROUP_2DRENDER));
    mergeTables();

    GA_drawTarget target;
    target.structSize = sizeof target;
    target.offset = 0;
    target.stride = uint32_t(bytesPerLine);
    // With DGA direct graphics the target has the size of the mode; otherwise it covers the whole
    // virtual screen, which may be larger than the visible part.
    if (corvaneInfoRec.directMode & XF86DGADirectGraphics) {
        target.width = corvaneModeInfo.xResolution;
        target.height = corvaneModeInfo.yResolution;
    } else {
        target.width = uint32_t(corvaneInfoRec.virtualX);
        target.height = uint32_t(corvaneInfoRec.virtualY);
    }
    void *framebuffer = reinterpret_cast<void *>(corvaneInfoRec.MemBase);
    GA_stateTable *dev = corvaneModuleStateFuncs;
    // The device having 2D is not enough: the current mode must have it too, and there must be a
    // mix map to translate with.
    if (dev && (corvaneModeInfo.attributes & GA_ATTR_2DACCEL) && dev->GetMixMap) {
        dev->SetDrawTarget(&target);
        // The rasteriser draws into memory the engine may also be writing, so it is handed the
        // device's means of waiting: WaitTillIdle alone where there is one, else the direct-access
        // pair. corvaneAccelInit prefers them in the same order.
        if (dev->WaitTillIdle)
            corvaneRef2D->InitRasteriser(&target, framebuffer, corvaneInfoRec.bitsPerPixel, dev->WaitTillIdle, nullptr);
        else
            corvaneRef2D->InitRasteriser(&target, framebuffer, corvaneInfoRec.bitsPerPixel, dev->BeginDirectAccess,
                                         dev->EndDirectAccess);
        const GA_mixMap *map = dev->GetMixMap();
        // The map is indexed by the rasteriser's mix, not by the X op: the code for GXcopy is
        // values[12].
        for (int rop = 0; rop < 16; ++rop)
            corvaneMixCodes[rop] = map ? map->values[corvaneRopToMix[rop]] : -1;
    } else {
        // With every code at -1, accelerated refuses each op and the set-up hooks choose the
        // rasteriser throughout.
        corvaneRef2D->InitRasteriser(&target, framebuffer, corvaneInfoRec.bitsPerPixel, nullptr, nullptr);
        for (int &code : corvaneMixCodes)
            code = -1;
    }
    // Set or cleared at each call, so that a mode without the attribute does not inherit the flag
    // from the one before.
    if (corvaneModeInfo.attributes & GA_ATTR_RGBCURSOR)
        xf86CursorInfoRec.Flags |= XAA_CURSOR_TRUECOLOR_AT_8BPP;
    else
        xf86CursorInfoRec.Flags &= ~XAA_CURSOR_TRUECOLOR_AT_8BPP;
}

// Reads the tables corvaneSetup2D has filled, so it must run after it.
void corvaneAccelInit(void)
{
    xf86AccelInfoRecType &a = xf86AccelInfoRec;
    a.Flags = XAA_BACKGROUND_OPERATIONS;
    if (GA_stateTable *dev = corvaneModuleStateFuncs) {
        if (dev->WaitTillIdle)
            a.Sync = dev->WaitTillIdle;
        else if (dev->BeginDirectAccess && dev->EndDirectAccess)
            a.Sync = syncByDirectAccess;
        else
            ErrorF("XAA init error: neither WaitTillIdle nor DirectAccess are provided by the Kestrix driver.\n");
    }
    // The merged table decides here, so solid fills, and copies below, are hooked even when only
    // the rasteriser provides them.
    if (corvaneRenderFuncs.DrawRect) {
        xf86GCInfoRec.PolyFillRectSolidFlags = XAA_NO_PLANEMASK;
        a.SetupForFillRectSolid = corvaneSetupForFillRectSolid;
        a.SubsequentFillRectSolid = corvaneSubsequentFillRectSolid;
    }
    if (corvaneRenderFuncs.BitBlt) {
        xf86GCInfoRec.CopyAreaFlags = XAA_NO_PLANEMASK;
        a.SetupForScreenToScreenCopy = corvaneSetupForScreenToScreenCopy;
        // Where neither side has a transparent blit, the flag tells XAA not to ask for one and the
        // opaque hook is enough.
        if (corvaneRenderFuncs.SrcTransBlt) {
            a.SubsequentScreenToScreenCopy = corvaneSubsequentScreenToScreenCopy;
        } else {
            a.SubsequentScreenToScreenCopy = corvaneSubsequentScreenToScreenCopyOpaque;
            xf86GCInfoRec.CopyAreaFlags = XAA_NO_PLANEMASK | XAA_NO_TRANSPARENCY;
        }
        a.Flags |= XAA_PIXMAP_CACHE;
        // The cache runs from the end of the virtual screen to 1024 bytes before the end of video
        // memory. With 768 lines of 1024 pixels at 2 bytes and 4096 KB, that is from 1572864 to
        // 4193280.
        xf86InitPixmapCache(&corvaneInfoRec, corvaneInfoRec.virtualY * corvaneDisplayWidth * corvaneBytesPerPixel,
                            corvaneInfoRec.videoRam * 1024 - 1024);
    }
    // These hooks are offered only when the device has the function itself. The rasteriser still
    // takes over single operations whose mix the device does not map.
    if (const GA_renderTable *d = corvaneModuleRenderFuncs) {
        if (d->DrawColorPattRect) {
            a.SetupForFill8x8Pattern = corvaneSetupForFill8x8Pattern;
            a.SubsequentFill8x8Pattern = corvaneSubsequentFill8x8Pattern;
        }
        if (d->DrawPattRect) {
            a.SetupFor8x8PatternColorExpand = corvaneSetupFor8x8PatternColorExpand;
            a.Subsequent8x8PatternColorExpand = corvaneSubsequent8x8PatternColorExpand;
        }
        if (d->DrawLine) {
            a.Flags |= XAA_TWO_POINT_LINE;
            a.SubsequentTwoPointLine = corvaneSubsequentTwoPointLine;
        }
        if (d->DrawTrap)
            a.SubsequentFillTrapezoidSolid = corvaneSubsequentFillTrapezoidSolid;
    }
    a.ServerInfoRec = &corvaneInfoRec;
}

// Fills the visible part, one mode resolution in size from the frame's corner, with colour 0. It
// goes through the ordinary solid set-up and so replaces the colour and mix that lines and
// trapezoids would take; a new solid set-up must come before those.
void corvaneClearScreen(void)
{
    corvaneSetupForFillRectSolid(0, GXcopy, ~0u);
    ops.solidRectFunc(corvaneInfoRec.frameX0, corvaneInfoRec.frameY0, corvaneModeInfo.xResolution,
                      corvaneModeInfo.yResolution);
}

// corvaneRefRenderFuncs, corvaneRefStateFuncs and entries of the merged tables come from this
// library, so drawing through the hooks must have ended before this call.
void corvaneUnloadRasteriser(void)
{
    REF2D_unloadLibrary(corvaneRef2D);
    corvaneRef2D = nullptr;
}
