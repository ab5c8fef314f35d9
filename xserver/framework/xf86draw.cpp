// Drawing requests: clipping, the XAA hooks where they may serve a request
// (Setup, then Subsequent for each clipped box), and otherwise software
// drawing with the host copy of the reference rasteriser, so that both
// give the same pixels. The software cursor is lifted around each request
// on the screen.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "xf86priv.h"

extern "C" {
// One rasteriser per pixel size; xf86SoftRasteriserFor calls the matching initialiser on first
// use.
REF2D_libraryExports *xf86Ref2dInit8(void);
REF2D_libraryExports *xf86Ref2dInit16(void);
REF2D_libraryExports *xf86Ref2dInit24(void);
REF2D_libraryExports *xf86Ref2dInit32(void);
}

namespace {

// X raster op to the rasteriser's mix code: each op's truth table with its
// bits reversed (GXcopy 3 is the replace mix 12).
const int32_t ropToMix[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// Covers x up to but not including x + w, and likewise for y.
struct Rect {
    int x, y, w, h;
};

// ---------------------------------------------------------------------------
// Surfaces and pixels

uint32_t loadPixel(const uint8_t *p, int bytes)
{
    // Least significant byte first, whatever the host's order: bytes 11 22 33 (hex) load as
    // 0x332211. storePixel is the exact reverse.
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void storePixel(uint8_t *p, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// The request's boxes: rect inside the drawable and inside each clip
// rectangle of the GC.
std::vector<Rect> clipped(const xf86Surface &s, const GCPtr pGC, Rect r)
{
    std::vector<Rect> out;
    // Intersects one clip rectangle with the request and the surface; an empty result is dropped,
    // so the hooks and the rasteriser get no box of zero size.
    auto add = [&](int x1, int y1, int x2, int y2) {
        x1 = std::max({x1, r.x, 0});
        y1 = std::max({y1, r.y, 0});
        x2 = std::min({x2, r.x + r.w, s.width});
        y2 = std::min({y2, r.y + r.h, s.height});
        if (x1 < x2 && y1 < y2)
            out.push_back({x1, y1, x2 - x1, y2 - y1});
    };
    // A count of zero means unclipped, not that everything is clipped away.
    if (!pGC->numClipRects || !pGC->pClipRects) {
        add(0, 0, s.width, s.height);
        return out;
    }
    for (int i = 0; i < pGC->numClipRects; i++) {
        const BoxRec &b = pGC->pClipRects[i];
        add(b.x1, b.y1, b.x2, b.y2);
    }
    return out;
}

// Bits above the depth are ignored, so the default mask of 0xFFFFFFFF counts as full at each
// depth.
bool fullMask(const GCPtr pGC, int depth)
{
    unsigned long all = xf86FullPlaneMask(depth);
    return (pGC->planemask & all) == all;
}

// The hooks take the plane mask unless the GC flags say they ignore it.
bool planeMaskServed(const GCPtr pGC, int depth, int gcFlags)
{
    return fullMask(pGC, depth) || !(gcFlags & XAA_NO_PLANEMASK);
}

// The accelerator serves only the screen, and only while the server has its VT; pixmaps go to
// software.
bool hooksAllowed(const xf86Surface &s) { return s.onScreen && xf86VTSema; }

// Bits outside the plane mask keep their old value: the rectangle is saved
// before software drawing and merged back after it.
class PlaneMaskGuard {
  public:
    // The rectangle must already lie inside the surface, as the rows are copied without further
    // clipping. With a full mask or an empty rectangle the guard does nothing.
    PlaneMaskGuard(const xf86Surface &s, const GCPtr pGC, Rect r) : s_(s), r_(r)
    {
        mask_ = pGC->planemask & xf86FullPlaneMask(s.depth);
        active_ = mask_ != xf86FullPlaneMask(s.depth) && r.w > 0 && r.h > 0;
        if (!active_)
            return;
        int bytes = xf86BytesPerPixel(s.bitsPerPixel);
        saved_.resize(size_t(r.w) * size_t(r.h) * size_t(bytes));
        for (int y = 0; y < r.h; y++)
            memcpy(&saved_[size_t(y) * size_t(r.w) * size_t(bytes)], row(y), size_t(r.w) * size_t(bytes));
    }
    // Runs when the guard leaves scope, so the drawing must be finished by then. With mask 0x0F,
    // an old 0xAB and a drawn 0x34 merge to 0xA4.
    ~PlaneMaskGuard()
    {
        if (!active_)
            return;
        int bytes = xf86BytesPerPixel(s_.bitsPerPixel);
        for (int y = 0; y < r_.h; y++) {
            uint8_t *d = row(y);
            const uint8_t *o = &saved_[size_t(y) * size_t(r_.w) * size_t(bytes)];
            for (int x = 0; x < r_.w; x++, d += bytes, o += bytes) {
                uint32_t now = loadPixel(d, bytes), old = loadPixel(o, bytes);
                storePixel(d, bytes, uint32_t((now & mask_) | (old & ~mask_)));
            }
        }
    }

  private:
    uint8_t *row(int y) const
    {
        return s_.base + size_t(r_.y + y) * size_t(s_.stride) + size_t(r_.x) * size_t(xf86BytesPerPixel(s_.bitsPerPixel));
    }
    // A reference: the surface must outlive the guard.
    const xf86Surface &s_;
    Rect r_;
    unsigned long mask_;
    bool active_;
    std::vector<uint8_t> saved_;
};

// The smallest rectangle around all boxes. It may take in pixels between them, which is harmless
// for PlaneMaskGuard: pixels that were not drawn merge with their own old value.
Rect boundsOf(const std::vector<Rect> &boxes)
{
    if (boxes.empty())
        return {0, 0, 0, 0};
    int x1 = boxes[0].x, y1 = boxes[0].y, x2 = x1 + boxes[0].w, y2 = y1 + boxes[0].h;
    for (const Rect &b : boxes) {
        x1 = std::min(x1, b.x);
        y1 = std::min(y1, b.y);
        x2 = std::max(x2, b.x + b.w);
        y2 = std::max(y2, b.y + b.h);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

// Around a request on the screen: the software cursor off and back on.
class SpriteLift {
  public:
    // Pixmaps are skipped since the sprite is drawn only on the screen. Callers declare this
    // object before the others in their scope, so it is destroyed last and the cursor returns over
    // finished pixels.
    explicit SpriteLift(DrawablePtr pDraw) : screen_(pDraw->type == DRAWABLE_WINDOW ? pDraw->pScreen : nullptr)
    {
        if (screen_)
            miSpriteLift(screen_);
    }
    ~SpriteLift()
    {
        if (screen_)
            miSpriteRestore(screen_);
    }

  private:
    ScreenPtr screen_;
};

// ---------------------------------------------------------------------------
// Patterns

// The 8 x 8 tile rotated so that pattern pixel (i, j) is what pixels with
// x % 8 == i and y % 8 == j take, given the origin.
void rotatedTile(const GCPtr pGC, int bytes, GA_colorPattern &pat)
{
    memset(&pat, 0, sizeof pat);
    const PixmapRec *tile = pGC->tile;
    const uint8_t *src = static_cast<const uint8_t *>(tile->devPrivate.ptr);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) {
            // The second + 8 and % 8 make a negative remainder positive: with patOrgX = 3, column
            // 0 gives -3 and takes tile column 5.
            int tx = ((i - pGC->patOrgX) % 8 + 8) % 8, ty = ((j - pGC->patOrgY) % 8 + 8) % 8;
            memcpy(&pat.pixels[(j * 8 + i) * bytes], src + ty * tile->devKind + tx * bytes, size_t(bytes));
        }
}

// The same rotation for a 1-bit pattern, with bit 7 as the leftmost pixel in both the stipple and
// the result.
void rotatedStipple(const GCPtr pGC, GA_monoPattern &pat)
{
    const PixmapRec *st = pGC->stipple;
    const uint8_t *src = static_cast<const uint8_t *>(st->devPrivate.ptr);
    for (int j = 0; j < 8; j++) {
        uint8_t row = 0;
        int ty = ((j - pGC->patOrgY) % 8 + 8) % 8;
        for (int i = 0; i < 8; i++) {
            int tx = ((i - pGC->patOrgX) % 8 + 8) % 8;
            if (src[ty * st->devKind] & (0x80 >> tx))
                row |= uint8_t(0x80 >> i);
        }
        pat.rows[j] = row;
    }
}

// Only 8 x 8 patterns are served: a tile must match the depth of the target and a stipple must
// have depth 1. A missing pattern also fails.
bool patternUsable(const GCPtr pGC, int depth)
{
    if (pGC->fillStyle == FillTiled)
        return pGC->tile && pGC->tile->drawable.width == 8 && pGC->tile->drawable.height == 8 &&
               pGC->tile->drawable.depth == depth;
    return pGC->stipple && pGC->stipple->drawable.width == 8 && pGC->stipple->drawable.height == 8 &&
           pGC->stipple->drawable.depth == 1;
}

// Where a pattern goes in the pixmap cache: the position (x, y) of the
// framebuffer whose pixel index is the slot's first pixel.
struct CacheSlot {
    int x, y;
    uint8_t *at;
};

// Finds a slot in offscreen memory, or fails when there is no cache or the slot would pass its
// end. For 4 bytes per pixel and a start of 1001, slot 0 begins at pixel 251 (byte 1004) and slot
// 1 at pixel 315 (byte 1260).
bool cacheSlot(int index, int bytes, CacheSlot &slot)
{
    const xf86AccelInfoRecType &a = xf86AccelInfoRec;
    if (!(a.Flags & XAA_PIXMAP_CACHE) || !a.FramebufferBase || a.FramebufferWidth <= 0)
        return false;
    // Slot 0 the colour pattern (64 pixels), slot 1 the mono pattern (8
    // bytes), each from a pixel boundary.
    int first = (a.PixmapCacheMemoryStart + bytes - 1) / bytes;
    int pixel = first + (index == 0 ? 0 : 64);
    int need = index == 0 ? 64 * bytes : 8;
    if (a.PixmapCacheMemoryStart < 0 || pixel * bytes + need > a.PixmapCacheMemoryEnd)
        return false;
    // The hooks address the cache by framebuffer position: pixel 315 with a width of 100 is (15,
    // 3).
    slot.x = pixel % a.FramebufferWidth;
    slot.y = pixel / a.FramebufferWidth;
    slot.at = static_cast<uint8_t *>(a.FramebufferBase) + size_t(pixel) * size_t(bytes);
    return true;
}

// ---------------------------------------------------------------------------
// Fills

bool fillWithHooks(const xf86Surface &s, GCPtr pGC, const std::vector<Rect> &boxes)
{
    // Each refusal comes before the first hook is called, so when this returns false nothing has
    // been drawn and fillInSoftware can do the whole request.
    const xf86AccelInfoRecType &a = xf86AccelInfoRec;
    int bytes = xf86BytesPerPixel(s.bitsPerPixel);
    if (pGC->fillStyle == FillSolid) {
        if (!a.SetupForFillRectSolid || !a.SubsequentFillRectSolid ||
            !planeMaskServed(pGC, s.depth, xf86GCInfoRec.PolyFillRectSolidFlags))
            return false;
        a.SetupForFillRectSolid(int(pGC->fgPixel), pGC->alu, unsigned(pGC->planemask));
        for (const Rect &b : boxes)
            a.SubsequentFillRectSolid(b.x, b.y, b.w, b.h);
        return true;
    }
    // Pattern fills go to the hooks only with a full plane mask; others fall back to software and
    // its guard.
    if (!patternUsable(pGC, s.depth) || !fullMask(pGC, s.depth))
        return false;
    CacheSlot slot;
    if (pGC->fillStyle == FillTiled) {
        if (!a.SetupForFill8x8Pattern || !a.SubsequentFill8x8Pattern || !cacheSlot(0, bytes, slot))
            return false;
        GA_colorPattern pat;
        rotatedTile(pGC, bytes, pat);
        // The slot is reused by each tiled fill. An earlier fill may still be reading it, so the
        // accelerator must be idle before the CPU overwrites it.
        xf86SyncForCPU();
        memcpy(slot.at, pat.pixels, size_t(64 * bytes));
        a.SetupForFill8x8Pattern(slot.x, slot.y, pGC->alu, unsigned(pGC->planemask), -1);
        for (const Rect &b : boxes)
            a.SubsequentFill8x8Pattern(slot.x, slot.y, b.x, b.y, b.w, b.h);
        return true;
    }
    if (!a.SetupFor8x8PatternColorExpand || !a.Subsequent8x8PatternColorExpand || !cacheSlot(1, bytes, slot))
        return false;
    GA_monoPattern pat;
    rotatedStipple(pGC, pat);
    xf86SyncForCPU();
    memcpy(slot.at, pat.rows, 8);
    // -1 tells the hook to leave the pixels of clear stipple bits untouched, as for a plain
    // stippled fill.
    int bg = pGC->fillStyle == FillOpaqueStippled ? int(pGC->bgPixel) : -1;
    a.SetupFor8x8PatternColorExpand(slot.x, slot.y, bg, int(pGC->fgPixel), pGC->alu, unsigned(pGC->planemask));
    for (const Rect &b : boxes)
        a.Subsequent8x8PatternColorExpand(slot.x, slot.y, b.x, b.y, b.w, b.h);
    return true;
}

void fillInSoftware(const xf86Surface &s, GCPtr pGC, const std::vector<Rect> &boxes)
{
    if (boxes.empty())
        return;
    if (s.onScreen)
        xf86SyncForCPU();
    // Saves the old pixels before any drawing and merges them when the function returns, after the
    // last box.
    PlaneMaskGuard guard(s, pGC, boundsOf(boxes));
    xf86SoftRasteriser r = xf86SoftRasteriserFor(s);
    int bytes = xf86BytesPerPixel(s.bitsPerPixel);
    // The mask keeps the index inside the 16 entries of the table.
    r.state->SetMix(ropToMix[pGC->alu & 15]);
    void (*draw)(int32_t, int32_t, int32_t, int32_t) = r.render->DrawRect;
    if (pGC->fillStyle == FillSolid) {
        r.state->SetForegroundColor(uint32_t(pGC->fgPixel));
    } else if (!patternUsable(pGC, s.depth)) {
        // A pattern that cannot be used draws nothing; the hooks have turned it down by the same
        // test.
        return;
    } else if (pGC->fillStyle == FillTiled) {
        GA_colorPattern pat;
        rotatedTile(pGC, bytes, pat);
        r.state->LoadColorPattern(0, &pat);
        r.state->SelectColorPattern(0);
        draw = r.render->DrawColorPattRect;
    } else {
        GA_monoPattern pat;
        rotatedStipple(pGC, pat);
        r.state->SetForegroundColor(uint32_t(pGC->fgPixel));
        r.state->SetBackgroundColor(uint32_t(pGC->bgPixel));
        r.state->LoadMonoPattern(0, &pat);
        // An opaque stipple paints clear bits in the background colour, a transparent one skips
        // them.
        if (pGC->fillStyle == FillOpaqueStippled)
            r.state->SelectMonoPattern(0);
        else
            r.state->SelectTransparentMonoPattern(0);
        draw = r.render->DrawPattRect;
    }
    for (const Rect &b : boxes)
        draw(b.x, b.y, b.w, b.h);
}

// ---------------------------------------------------------------------------
// Lines

struct Segment {
    // Both end points belong to the line.
    int x1, y1, x2, y2;
    bool protectStart; // a joint the segment before drew: kept as it was
    bool protectEnd;   // the first point of a closed line
};

// Saves one pixel before a segment is drawn and puts it back afterwards, so that a point shared by
// two segments is drawn once. With GXxor a second drawing would cancel the first.
class PixelKeeper {
  public:
    PixelKeeper(const xf86Surface &s, const GCPtr pGC, int x, int y, bool want) : s_(s), x_(x), y_(y)
    {
        // A pixel off the surface or outside the clip is not touched by the segment, so it needs
        // no saving.
        active_ = want && x >= 0 && y >= 0 && x < s.width && y < s.height && insideClip(pGC, x, y);
        if (!active_)
            return;
        if (s.onScreen)
            xf86SyncForCPU();
        value_ = loadPixel(at(), xf86BytesPerPixel(s.bitsPerPixel));
    }
    void restore()
    {
        if (!active_)
            return;
        // The line may have been queued by a hook; without waiting, it could be drawn after the
        // old value is put back.
        if (s_.onScreen)
            xf86SyncForCPU();
        storePixel(at(), xf86BytesPerPixel(s_.bitsPerPixel), value_);
    }

  private:
    static bool insideClip(const GCPtr pGC, int x, int y)
    {
        if (!pGC->numClipRects || !pGC->pClipRects)
            return true;
        for (int i = 0; i < pGC->numClipRects; i++) {
            const BoxRec &b = pGC->pClipRects[i];
            if (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2)
                return true;
        }
        return false;
    }
    uint8_t *at() const
    {
        return s_.base + size_t(y_) * size_t(s_.stride) + size_t(x_) * size_t(xf86BytesPerPixel(s_.bitsPerPixel));
    }
    const xf86Surface &s_;
    int x_, y_;
    bool active_;
    uint32_t value_ = 0;
};

// The line hook draws both ends and knows no clip: it gets a line only when
// the whole line lies inside one box.
bool lineFitsOneBox(const std::vector<Rect> &clip, const Segment &g)
{
    // Both ends lying in one box is enough, since a box is convex.
    int x1 = std::min(g.x1, g.x2), x2 = std::max(g.x1, g.x2), y1 = std::min(g.y1, g.y2), y2 = std::max(g.y1, g.y2);
    for (const Rect &b : clip)
        if (x1 >= b.x && x2 < b.x + b.w && y1 >= b.y && y2 < b.y + b.h)
            return true;
    return false;
}

void lineInSoftware(const xf86Surface &s, GCPtr pGC, const std::vector<Rect> &clip, const Segment &g)
{
    if (s.onScreen)
        xf86SyncForCPU();
    // The + 1 counts both ends: from x = 3 to x = 7 the box is 5 wide.
    Rect box = {std::min(g.x1, g.x2), std::min(g.y1, g.y2), std::abs(g.x2 - g.x1) + 1, std::abs(g.y2 - g.y1) + 1};
    std::vector<Rect> inside;
    for (const Rect &b : clip) {
        int x1 = std::max(b.x, box.x), y1 = std::max(b.y, box.y), x2 = std::min(b.x + b.w, box.x + box.w),
            y2 = std::min(b.y + b.h, box.y + box.h);
        if (x1 < x2 && y1 < y2)
            inside.push_back({x1, y1, x2 - x1, y2 - y1});
    }
    if (inside.empty())
        return;
    PlaneMaskGuard guard(s, pGC, boundsOf(inside));
    xf86SoftRasteriser r = xf86SoftRasteriserFor(s);
    r.state->SetMix(ropToMix[pGC->alu & 15]);
    r.state->SetForegroundColor(uint32_t(pGC->fgPixel));
    // The whole line is drawn once per clip box, with the rasteriser cutting it. Passing the
    // original end points keeps the pixel path the same in each box, which shortening the line
    // might shift.
    for (const Rect &b : clip) {
        r.state->SetClipRectangle(1, b.x, b.y, b.w, b.h);
        r.render->DrawIntegerLine(g.x1, g.y1, g.x2, g.y2);
    }
    // The rasteriser instance is shared, so the clip is switched off again for its next user.
    r.state->SetClipRectangle(0, 0, 0, 0, 0);
}

void drawSegments(DrawablePtr pDraw, GCPtr pGC, const std::vector<Segment> &segs)
{
    SpriteLift lift(pDraw);
    xf86Surface s = xf86SurfaceOf(pDraw);
    std::vector<Rect> clip = clipped(s, pGC, {0, 0, s.width, s.height});
    if (clip.empty())
        return;
    const xf86AccelInfoRecType &a = xf86AccelInfoRec;
    bool hooks = hooksAllowed(s) && (a.Flags & XAA_TWO_POINT_LINE) && a.SubsequentTwoPointLine &&
                 a.SetupForFillRectSolid && planeMaskServed(pGC, s.depth, xf86GCInfoRec.PolyFillRectSolidFlags);
    // Set-up is done once, before the first line that goes to the hooks, and is reused even when
    // software lines come between.
    bool setUp = false;
    for (const Segment &g : segs) {
        PixelKeeper start(s, pGC, g.x1, g.y1, g.protectStart);
        // For a segment of no length whose start is already kept, the start keeper covers the same
        // pixel.
        PixelKeeper end(s, pGC, g.x2, g.y2, g.protectEnd && !(g.protectStart && g.x1 == g.x2 && g.y1 == g.y2));
        if (hooks && lineFitsOneBox(clip, g)) {
            if (!setUp) {
                a.SetupForFillRectSolid(int(pGC->fgPixel), pGC->alu, unsigned(pGC->planemask));
                setUp = true;
            }
            a.SubsequentTwoPointLine(g.x1, g.y1, g.x2, g.y2, 0);
        } else {
            lineInSoftware(s, pGC, clip, g);
        }
        end.restore();
        start.restore();
    }
}

} // namespace

// ---------------------------------------------------------------------------

void xf86SyncForCPU(void)
{
    // The hook is called only while the server has its VT, so callers need not check this before
    // they touch screen memory.
    if (xf86VTSema && xf86AccelInfoRec.Sync)
        xf86AccelInfoRec.Sync();
}

xf86Surface xf86SurfaceOf(DrawablePtr pDraw)
{
    xf86Surface s = {};
    if (pDraw->type == DRAWABLE_WINDOW) {
        // A window draws into the screen pixmap: memory, stride and depth come from there, the
        // size from the window itself.
        PixmapPtr pix = xf86GetScreenPixmap(pDraw->pScreen);
        s.base = static_cast<uint8_t *>(pix->devPrivate.ptr);
        s.stride = pix->devKind;
        s.bitsPerPixel = pix->drawable.bitsPerPixel;
        s.depth = pix->drawable.depth;
        s.onScreen = TRUE;
    } else {
        // The cast relies on the drawable being the first member of a pixmap.
        PixmapPtr pix = reinterpret_cast<PixmapPtr>(pDraw);
        s.base = static_cast<uint8_t *>(pix->devPrivate.ptr);
        s.stride = pix->devKind;
        s.bitsPerPixel = pix->drawable.bitsPerPixel;
        s.depth = pix->drawable.depth;
        s.onScreen = FALSE;
    }
    s.width = pDraw->width;
    s.height = pDraw->height;
    return s;
}

xf86SoftRasteriser xf86SoftRasteriserFor(const xf86Surface &surface)
{
    // Instances are created on first use and kept. Each call aims the instance at a new surface,
    // so a returned rasteriser is good only until the next call for the same pixel size.
    static REF2D_libraryExports *instances[4];
    int slot = surface.bitsPerPixel <= 8 ? 0 : surface.bitsPerPixel <= 16 ? 1 : surface.bitsPerPixel <= 24 ? 2 : 3;
    if (!instances[slot]) {
        REF2D_libraryExports *(*const init[4])(void) = {xf86Ref2dInit8, xf86Ref2dInit16, xf86Ref2dInit24,
                                                         xf86Ref2dInit32};
        instances[slot] = init[slot]();
    }
    REF2D_libraryExports *lib = instances[slot];
    GA_drawTarget target = {20, 0, uint32_t(surface.stride), uint32_t(surface.width), uint32_t(surface.height)};
    lib->InitRasteriser(&target, surface.base, surface.bitsPerPixel, nullptr, nullptr);
    xf86SoftRasteriser r = {static_cast<GA_stateTable *>(lib->GetFunctionGroup(GA_GROUP_2DSTATE)),
                            static_cast<GA_renderTable *>(lib->GetFunctionGroup(GA_GROUP_2DRENDER))};
    // Clears any clip left from earlier drawing; callers start unclipped.
    r.state->SetClipRectangle(0, 0, 0, 0, 0);
    return r;
}

GCPtr xf86CreateGC(DrawablePtr pDraw)
{
    // Zeroed memory supplies the remaining defaults: no clip rectangles, no tile or stipple,
    // pattern origin (0, 0).
    GCPtr pGC = static_cast<GCPtr>(calloc(1, sizeof(GCRec)));
    if (!pGC)
        return nullptr;
    pGC->pScreen = pDraw->pScreen;
    pGC->depth = pDraw->depth;
    pGC->alu = GXcopy;
    pGC->planemask = 0xFFFFFFFFul;
    pGC->fgPixel = 0;
    pGC->bgPixel = 1;
    pGC->fillStyle = FillSolid;
    return pGC;
}

// Releases only the GC record; tile, stipple and clip rectangles it points to are left alone.
void xf86FreeGC(GCPtr pGC) { free(pGC); }

void xf86PolyFillRect(DrawablePtr pDraw, GCPtr pGC, int nrect, xRectangle *prect)
{
    SpriteLift lift(pDraw);
    for (int i = 0; i < nrect; i++) {
        xf86Surface s = xf86SurfaceOf(pDraw);
        std::vector<Rect> boxes = clipped(s, pGC, {prect[i].x, prect[i].y, prect[i].width, prect[i].height});
        if (boxes.empty())
            continue;
        // Software takes over when hooks are not allowed or turn the fill down.
        if (!(hooksAllowed(s) && fillWithHooks(s, pGC, boxes)))
            fillInSoftware(s, pGC, boxes);
    }
}

void xf86CopyArea(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int srcx, int srcy, int width, int height,
                  int dstx, int dsty)
{
    // Copies are done only within one drawable; other pairs are ignored.
    if (pSrc != pDst)
        return;
    // Only what lies inside the source is copied.
    if (srcx < 0) {
        // Width, destination and source move together: srcx = -5, width = 20, dstx = 10 becomes
        // srcx = 0, width = 15, dstx = 15.
        width += srcx;
        dstx -= srcx;
        srcx = 0;
    }
    if (srcy < 0) {
        height += srcy;
        dsty -= srcy;
        srcy = 0;
    }
    width = std::min(width, int(pSrc->width) - srcx);
    height = std::min(height, int(pSrc->height) - srcy);
    if (width <= 0 || height <= 0)
        return;

    SpriteLift lift(pDst);
    xf86Surface d = xf86SurfaceOf(pDst);
    std::vector<Rect> boxes = clipped(d, pGC, {dstx, dsty, width, height});
    if (boxes.empty())
        return;
    // The offset from a destination pixel to its source, the same for each clipped box.
    int dx = srcx - dstx, dy = srcy - dsty;
    // Copying to the right must go from right to left where the areas overlap: srcx = 0 to dstx =
    // 10 gives dx = -10 and xdir = -1. The same holds downwards with ydir.
    int xdir = dx < 0 ? -1 : 1, ydir = dy < 0 ? -1 : 1;
    // Boxes in the order that reads every source pixel before it is
    // overwritten.
    std::sort(boxes.begin(), boxes.end(), [&](const Rect &p, const Rect &q) {
        if (p.y != q.y)
            return ydir > 0 ? p.y < q.y : p.y > q.y;
        return xdir > 0 ? p.x < q.x : p.x > q.x;
    });

    const xf86AccelInfoRecType &a = xf86AccelInfoRec;
    if (hooksAllowed(d) && a.SetupForScreenToScreenCopy && a.SubsequentScreenToScreenCopy &&
        planeMaskServed(pGC, d.depth, xf86GCInfoRec.CopyAreaFlags)) {
        a.SetupForScreenToScreenCopy(xdir, ydir, pGC->alu, unsigned(pGC->planemask), -1);
        for (const Rect &b : boxes)
            a.SubsequentScreenToScreenCopy(b.x + dx, b.y + dy, b.x, b.y, b.w, b.h);
        return;
    }

    if (d.onScreen)
        xf86SyncForCPU();
    xf86SoftRasteriser r = xf86SoftRasteriserFor(d);
    for (const Rect &b : boxes) {
        // Scoped to one box, so its old bits are merged back before the next box is read.
        PlaneMaskGuard guard(d, pGC, b);
        r.render->BitBlt(b.x + dx, b.y + dy, b.w, b.h, b.x, b.y, ropToMix[pGC->alu & 15]);
    }
}

void xf86PolyLine(DrawablePtr pDraw, GCPtr pGC, int npt, DDXPointPtr ppt)
{
    if (npt <= 0)
        return;
    std::vector<Segment> segs;
    // A single point becomes a segment of no length; the loop below adds nothing for it.
    if (npt == 1)
        segs.push_back({ppt[0].x, ppt[0].y, ppt[0].x, ppt[0].y, false, false});
    // Two equal points are not a closed line: their one segment has no other segment to share a
    // point with.
    bool closed = npt > 2 && ppt[0].x == ppt[npt - 1].x && ppt[0].y == ppt[npt - 1].y;
    // For the closed line A B C A: AB protects nothing, BC protects B, and CA protects both C and
    // A, so each corner is drawn once.
    for (int i = 0; i + 1 < npt; i++)
        segs.push_back({ppt[i].x, ppt[i].y, ppt[i + 1].x, ppt[i + 1].y, i > 0, closed && i + 2 == npt});
    drawSegments(pDraw, pGC, segs);
}

// Segments are independent, so no end is protected, and a point shared by two of them is drawn
// twice.
void xf86PolySegment(DrawablePtr pDraw, GCPtr pGC, int nseg, xSegment *psegs)
{
    std::vector<Segment> segs;
    for (int i = 0; i < nseg; i++)
        segs.push_back({psegs[i].x1, psegs[i].y1, psegs[i].x2, psegs[i].y2, false, false});
    drawSegments(pDraw, pGC, segs);
}

// Sets the byte range that cacheSlot divides up; memoryEnd is the first byte past it.
void xf86InitPixmapCache(ScrnInfoPtr infoRec, int memoryStart, int memoryEnd)
{
    xf86AccelInfoRec.PixmapCacheMemoryStart = memoryStart;
    xf86AccelInfoRec.PixmapCacheMemoryEnd = memoryEnd;
}
