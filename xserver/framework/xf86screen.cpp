// Screens: the visuals of each depth, the XAA screen initialisation at 8, 16,
// 24 and 32 bits per pixel (screen pixmap, root window, colormap routines,
// close routine), pixmaps.
#include <stdlib.h>
#include <string.h>

#include "xf86priv.h"

// Builds a screen around pixel memory supplied by the caller. The four entry points lead to
// screenInit, which derives depth and visuals, fills the screen pixmap and root window kept in the
// per-screen state, and puts default routines into the ScreenRec. That state must already hang on
// screen private 0, and choices made through miSetVisualTypes count only if they come first.
// Closing runs through closeScreenBase to xf86FreeScreenResources, which drops the pointer layer
// and the colormaps but leaves the state's memory alone.
int cfb16ScreenPrivateIndex = 1;
int cfb24ScreenPrivateIndex = 2;
int cfb32ScreenPrivateIndex = 3;

namespace {

// Screen private 0 holds the framework's state of the screen.
constexpr int kStateIndex = 0;

// What miSetVisualTypes asked for, by depth.
struct VisualChoice {
    int visuals; // mask of 1 << class
    int bitsPerRGB;
};
// Indexed directly by depth, 1 to 32; a zero visuals mask means nothing was asked for that depth.
VisualChoice visualChoices[33];

struct ComponentLayout {
    int redSize, greenSize, blueSize;
};

// TrueColor and DirectColor components of a depth: the driver's weight when
// it set one, else the usual split of the depth.
ComponentLayout layoutOf(ScrnInfoPtr scrn, int depth)
{
    if (depth == 8)
        return {3, 3, 2};
    // A weight counts only when all three parts are set and add up to the depth: 5, 6, 5 is taken
    // at depth 16 but passed over at 24.
    if (scrn && scrn->weight.red && scrn->weight.green && scrn->weight.blue &&
        scrn->weight.red + scrn->weight.green + scrn->weight.blue == depth)
        return {scrn->weight.red, scrn->weight.green, scrn->weight.blue};
    if (depth == 15)
        return {5, 5, 5};
    if (depth == 16)
        return {5, 6, 5};
    return {8, 8, 8};
}

// Pixel size and depth differ: 16 bits hold depth 15 or 16, while 24 and 32 bits both give depth
// 24. A weight summing to 15 decides before the configured depth is looked at.
int depthOf(ScrnInfoPtr scrn, int bitsPerPixel)
{
    if (bitsPerPixel == 8)
        return 8;
    if (bitsPerPixel == 16) {
        if (scrn && scrn->weight.red + scrn->weight.green + scrn->weight.blue == 15)
            return 15;
        return scrn && scrn->depth == 15 ? 15 : 16;
    }
    return 24;
}

void setMasks(VisualRec &v, const ComponentLayout &l)
{
    // Blue takes the lowest bits, then green, then red. A 5, 6, 5 layout gives offsets 0, 5 and
    // 11, masks 0x1F, 0x7E0 and 0xF800, and 64 colormap entries from the widest component.
    v.offsetBlue = 0;
    v.offsetGreen = l.blueSize;
    v.offsetRed = l.blueSize + l.greenSize;
    v.blueMask = ((1ul << l.blueSize) - 1) << v.offsetBlue;
    v.greenMask = ((1ul << l.greenSize) - 1) << v.offsetGreen;
    v.redMask = ((1ul << l.redSize) - 1) << v.offsetRed;
    int largest = l.redSize > l.greenSize ? l.redSize : l.greenSize;
    largest = largest > l.blueSize ? largest : l.blueSize;
    v.ColormapEntries = short(1 << largest);
}

// The root visual class: -cc when it names an offered class, else the
// screen's configured Visual, else PseudoColor at 8 bits and TrueColor
// above (or the first offered one).
int rootClassOf(int visuals, int depth, int configured)
{
    // Earlier entries win. The range test in the loop comes before the shift, because -1 stands
    // for unset and must not be used as a shift count.
    const int wanted[2] = {defaultColorVisualClass, configured};
    for (int c : wanted)
        if (c >= 0 && c <= DirectColor && (visuals & (1 << c)))
            return c;
    int preferred = depth == 8 ? PseudoColor : TrueColor;
    if (visuals & (1 << preferred))
        return preferred;
    for (int c = 0; c <= DirectColor; c++)
        if (visuals & (1 << c))
            return c;
    return preferred;
}

Bool closeScreenBase(int index, ScreenPtr pScreen)
{
    xf86FreeScreenResources(pScreen);
    return TRUE;
}

Bool saveScreenNoop(ScreenPtr pScreen, int on) { return TRUE; }

// Leaves width and height as the caller passed them, so whatever size was asked for stands.
void queryBestSizeDefault(int class_, unsigned short *width, unsigned short *height, ScreenPtr pScreen) {}

void storeColorsNoop(ColormapPtr pmap, int ndef, xColorItem *pdefs) {}

// Keeps one map installed per screen. The new map is recorded before the tree walks, so code they
// reach already sees it as installed; the loss of the old map is reported before the gain of the
// new one. Installing the current map again sends no notices.
void installColormapDefault(ColormapPtr pmap)
{
    xf86ScreenState *state = xf86StateOf(pmap->pScreen);
    if (!state || state->installed == pmap)
        return;
    ColormapPtr old = state->installed;
    state->installed = pmap;
    if (old)
        WalkTree(pmap->pScreen, TellLostMap, &old->mid);
    WalkTree(pmap->pScreen, TellGainedMap, &pmap->mid);
}

void uninstallColormapDefault(ColormapPtr pmap)
{
    xf86ScreenState *state = xf86StateOf(pmap->pScreen);
    if (!state || state->installed != pmap)
        return;
    // Falls back to the default colormap through the install routine, which sends the notices. If
    // the lookup finds none, or the map being removed is itself the default, it stays installed.
    ColormapPtr def = static_cast<ColormapPtr>(LookupIDByType(pmap->pScreen->defColormap, RT_COLORMAP));
    if (def && def != pmap)
        installColormapDefault(def);
}

// Writes at most one ID, in step with maxInstalledCmaps, and leaves the caller's array untouched
// when it returns 0.
int listInstalledColormapsDefault(ScreenPtr pScreen, Colormap *pmaps)
{
    xf86ScreenState *state = xf86StateOf(pScreen);
    if (!state || !state->installed)
        return 0;
    *pmaps = state->installed->mid;
    return 1;
}

Bool screenInit(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy, int width,
                int bitsPerPixel)
{
    xf86ScreenState *state = xf86StateOf(pScreen);
    ScrnInfoPtr scrn = xf86ScrnOf(pScreen);
    // Everything is checked before the screen is changed. Here width is the row length in pixels,
    // which may exceed the visible xsize but not fall below it, and the resolutions are divisors
    // further down.
    if (!state || !pbits || xsize <= 0 || ysize <= 0 || width < xsize || dpix <= 0 || dpiy <= 0)
        return FALSE;
    int depth = depthOf(scrn, bitsPerPixel);
    int visuals, bitsPerRGB;
    if (depth == 8) {
        // Depth 8 offers all six classes; an earlier miSetVisualTypes call affects only the bits
        // per RGB here.
        visuals = (1 << StaticGray) | (1 << GrayScale) | (1 << StaticColor) | (1 << PseudoColor) |
                  (1 << TrueColor) | (1 << DirectColor);
        bitsPerRGB = visualChoices[8].visuals ? visualChoices[8].bitsPerRGB : 6;
    } else if (visualChoices[depth].visuals) {
        visuals = visualChoices[depth].visuals;
        bitsPerRGB = visualChoices[depth].bitsPerRGB;
    } else {
        visuals = 1 << TrueColor;
        bitsPerRGB = 8;
    }

    // Visuals, in class order; ids from 0x20.
    ComponentLayout layout = layoutOf(scrn, depth);
    int rootClass = rootClassOf(visuals, depth, scrn ? scrn->defaultVisual : -1);
    int n = 0;
    for (int c = StaticGray; c <= DirectColor; c++) {
        if (!(visuals & (1 << c)))
            continue;
        VisualRec &v = state->visuals[n];
        memset(&v, 0, sizeof v);
        // The ID follows the class rather than the array position, so TrueColor is 0x24 even when
        // it is the only visual offered.
        v.vid = VisualID(0x20 + c);
        v.class_ = short(c);
        v.bitsPerRGBValue = short(bitsPerRGB);
        v.nplanes = short(depth);
        // Only these two classes split a pixel into components; the others index one map, capped
        // at 256 entries for depths above 8.
        if (c == TrueColor || c == DirectColor)
            setMasks(v, layout);
        else
            v.ColormapEntries = short(1 << (depth > 8 ? 8 : depth));
        state->visualIds[n] = v.vid;
        if (c == rootClass)
            pScreen->rootVisual = v.vid;
        n++;
    }
    state->depth.depth = (unsigned char)depth;
    state->depth.numVids = short(n);
    state->depth.vids = state->visualIds;

    // The screen pixmap: rows of width pixels, unpadded.
    PixmapRec &pix = state->screenPixmap;
    memset(&pix, 0, sizeof pix);
    pix.drawable.type = DRAWABLE_PIXMAP;
    pix.drawable.depth = (unsigned char)depth;
    pix.drawable.bitsPerPixel = (unsigned char)bitsPerPixel;
    // The pixmap spans the full row, while the root window below gets only the visible xsize.
    pix.drawable.width = (unsigned short)width;
    pix.drawable.height = (unsigned short)ysize;
    pix.drawable.pScreen = pScreen;
    pix.refcnt = 1;
    // Bytes a row: 1024 pixels take 1024 bytes at 8 bits, 2048 at 16 and 3072 at 24.
    pix.devKind = width * xf86BytesPerPixel(bitsPerPixel);
    pix.devPrivate.ptr = pbits;
    // The slot depends on the pixel size, and xf86GetScreenPixmap chooses it the same way; the two
    // must change together.
    if (bitsPerPixel == 8)
        pScreen->devPrivate = &pix;
    else if (bitsPerPixel == 16)
        pScreen->devPrivates[cfb16ScreenPrivateIndex].ptr = &pix;
    else if (bitsPerPixel == 24)
        pScreen->devPrivates[cfb24ScreenPrivateIndex].ptr = &pix;
    else
        pScreen->devPrivates[cfb32ScreenPrivateIndex].ptr = &pix;

    WindowRec &root = state->root;
    memset(&root, 0, sizeof root);
    root.drawable.type = DRAWABLE_WINDOW;
    root.drawable.depth = (unsigned char)depth;
    root.drawable.bitsPerPixel = (unsigned char)bitsPerPixel;
    root.drawable.id = 0x10 + XID(pScreen->myNum);
    root.drawable.width = (unsigned short)xsize;
    root.drawable.height = (unsigned short)ysize;
    root.drawable.pScreen = pScreen;

    pScreen->width = short(xsize);
    pScreen->height = short(ysize);
    // Pixels to millimetres at 25.4 to the inch, in integers and rounded to nearest: 1024 pixels
    // at 75 dpi give 260471 / 750, so 347, where plain truncation would give 346.
    pScreen->mmWidth = short((xsize * 254 + dpix * 5) / (dpix * 10));
    pScreen->mmHeight = short((ysize * 254 + dpiy * 5) / (dpiy * 10));
    pScreen->numDepths = 1;
    pScreen->rootDepth = (unsigned char)depth;
    pScreen->allowedDepths = &state->depth;
    pScreen->minInstalledCmaps = 1;
    pScreen->maxInstalledCmaps = 1;
    pScreen->numVisuals = short(n);
    pScreen->visuals = state->visuals;
    pScreen->root = &root;
    pScreen->bitsPerPixel = bitsPerPixel;
    pScreen->blackPixel = 0;
    pScreen->whitePixel = 1;
    // With a TrueColor or DirectColor root, white is every component bit set, 0xFFFF for 5, 6, 5;
    // with the other classes it stays index 1.
    for (int i = 0; i < n; i++)
        if (state->visuals[i].vid == pScreen->rootVisual && (rootClass == TrueColor || rootClass == DirectColor))
            pScreen->whitePixel = state->visuals[i].redMask | state->visuals[i].greenMask |
                                  state->visuals[i].blueMask;
    pScreen->defColormap = 0;

    // These assignments replace whatever the slots held, so a routine that wraps one of them has
    // to be put in after this initialisation.
    pScreen->CloseScreen = closeScreenBase;
    pScreen->SaveScreen = saveScreenNoop;
    pScreen->QueryBestSize = queryBestSizeDefault;
    pScreen->CreatePixmap = xf86CreatePixmap;
    pScreen->DestroyPixmap = xf86DestroyPixmap;
    pScreen->InstallColormap = installColormapDefault;
    pScreen->UninstallColormap = uninstallColormapDefault;
    pScreen->ListInstalledColormaps = listInstalledColormapsDefault;
    pScreen->StoreColors = storeColorsNoop;
    pScreen->ResolveColor = nullptr;

    xf86AccelInfoRec.FramebufferBase = pbits;
    xf86AccelInfoRec.FramebufferWidth = width;
    xf86AccelInfoRec.BitsPerPixel = bitsPerPixel;
    // Rearms the release, so a screen initialised again after closing can have its resources freed
    // again.
    state->resourcesFreed = FALSE;
    return TRUE;
}

} // namespace

// Yields null for a null screen or an empty slot, and the callers here test for that.
xf86ScreenState *xf86StateOf(ScreenPtr pScreen)
{
    return pScreen ? static_cast<xf86ScreenState *>(pScreen->devPrivates[kStateIndex].ptr) : nullptr;
}

// Rounds up to whole bytes, so 15 bits count as 2.
int xf86BytesPerPixel(int bitsPerPixel) { return (bitsPerPixel + 7) / 8; }

// Depth 24 gives 0xFFFFFF. Depth 32 is handled apart because shifting by the full width of a
// 32-bit long is undefined.
unsigned long xf86FullPlaneMask(int depth) { return depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1; }

// Relies on the bitsPerPixel that screenInit stored; other sizes give null.
PixmapPtr xf86GetScreenPixmap(ScreenPtr pScreen)
{
    if (!pScreen)
        return nullptr;
    switch (pScreen->bitsPerPixel) {
    case 8:
        return static_cast<PixmapPtr>(pScreen->devPrivate);
    case 16:
        return static_cast<PixmapPtr>(pScreen->devPrivates[cfb16ScreenPrivateIndex].ptr);
    case 24:
        return static_cast<PixmapPtr>(pScreen->devPrivates[cfb24ScreenPrivateIndex].ptr);
    case 32:
        return static_cast<PixmapPtr>(pScreen->devPrivates[cfb32ScreenPrivateIndex].ptr);
    }
    return nullptr;
}

Bool miSetVisualTypes(int depth, int visuals, int bitsPerRGB)
{
    // The mask 0x3F covers the six visual classes, which also keeps screenInit within its six
    // visual slots. A refused call leaves the earlier choice in place.
    if (depth < 1 || depth > 32 || (visuals & ~0x3F) || !visuals || bitsPerRGB < 1 || bitsPerRGB > 16)
        return FALSE;
    visualChoices[depth] = {visuals, bitsPerRGB};
    return TRUE;
}

Bool xf86XAAScreenInit8bpp(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy, int width)
{
    return screenInit(pScreen, pbits, xsize, ysize, dpix, dpiy, width, 8);
}

Bool xf86XAAScreenInit16bpp(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy, int width)
{
    return screenInit(pScreen, pbits, xsize, ysize, dpix, dpiy, width, 16);
}

Bool xf86XAAScreenInit24bpp(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy, int width)
{
    return screenInit(pScreen, pbits, xsize, ysize, dpix, dpiy, width, 24);
}

Bool xf86XAAScreenInit32bpp(ScreenPtr pScreen, pointer pbits, int xsize, int ysize, int dpix, int dpiy, int width)
{
    return screenInit(pScreen, pbits, xsize, ysize, dpix, dpiy, width, 32);
}

void xf86FreeScreenResources(ScreenPtr pScreen)
{
    xf86ScreenState *state = xf86StateOf(pScreen);
    if (!state || state->resourcesFreed)
        return;
    // Set before the work starts, so a repeated or nested call returns at once.
    state->resourcesFreed = TRUE;
    miPointerCloseScreen(pScreen);
    xf86FreeScreenColormaps(pScreen);
    // Cleared so the state keeps no pointer to a map that has just been freed.
    state->installed = nullptr;
}

PixmapPtr xf86CreatePixmap(ScreenPtr pScreen, int width, int height, int depth)
{
    if (!pScreen || width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    // Apart from depth 1, the pixel size is the screen's, whatever depth is asked for. Bitmap rows
    // are packed to whole bytes: 10 pixels take 2.
    int bitsPerPixel = depth == 1 ? 1 : pScreen->bitsPerPixel;
    int devKind = depth == 1 ? (width + 7) / 8 : width * xf86BytesPerPixel(bitsPerPixel);
    // Header and zeroed pixels share one block, so a single free releases both. The product is
    // taken in size_t because the largest size at 4 bytes a pixel would overflow an int.
    PixmapPtr pix = static_cast<PixmapPtr>(calloc(1, sizeof(PixmapRec) + size_t(devKind) * size_t(height)));
    if (!pix)
        return nullptr;
    pix->drawable.type = DRAWABLE_PIXMAP;
    pix->drawable.depth = (unsigned char)depth;
    pix->drawable.bitsPerPixel = (unsigned char)bitsPerPixel;
    pix->drawable.width = (unsigned short)width;
    pix->drawable.height = (unsigned short)height;
    pix->drawable.pScreen = pScreen;
    pix->refcnt = 1;
    pix->devKind = devKind;
    pix->devPrivate.ptr = pix + 1;
    return pix;
}

Bool xf86DestroyPixmap(PixmapPtr pPixmap)
{
    // The block goes with its last reference; a null pixmap is accepted and still reports success.
    if (pPixmap && --pPixmap->refcnt <= 0)
        free(pPixmap);
    return TRUE;
}
