// Colormaps: creation with the entries a visual class starts with, the
// resource table, queries, a client's StoreColors and the expansion of
// DirectColor items.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "xf86priv.h"

namespace {

std::vector<ColormapPtr> colormaps; // every live map; its id is its resource id
// Rises with each map created and is not wound back when one is freed, so a stale id does not find
// a newer map.
XID nextColormapId = 0x200;

// In these classes a pixel is three bit fields, each indexing its own table. In the others the
// whole pixel indexes red, whose entries hold all three components.
bool decomposed(const ColormapRec *pmap) { return pmap->class_ == TrueColor || pmap->class_ == DirectColor; }
bool writable(const ColormapRec *pmap)
{
    return pmap->class_ == PseudoColor || pmap->class_ == GrayScale || pmap->class_ == DirectColor;
}

// The number of values a component field can hold. offset must be the position of the mask's
// lowest bit: 0xF800 with offset 11 gives 31 + 1 = 32.
int sizeOf(unsigned long mask, int offset) { return int(mask >> offset) + 1; }

// Spreads 0 to size - 1 evenly over 0 to 65535, rounding down: entry 1 of 4 is 21845 and entry 3
// is 65535. A table of one entry gives 0, which avoids dividing by zero.
unsigned short rampValue(int i, int size) { return size > 1 ? (unsigned short)(i * 65535 / (size - 1)) : 0; }

// Relies on tables zeroed by calloc: PseudoColor, GrayScale and DirectColor match no branch here
// and so start all black.
void fillStatic(ColormapPtr pmap)
{
    VisualPtr v = pmap->pVisual;
    int n = v->ColormapEntries;
    if (pmap->class_ == StaticGray) {
        for (int i = 0; i < n; i++)
            pmap->red[i].red = pmap->red[i].green = pmap->red[i].blue = rampValue(i, n);
    } else if (pmap->class_ == StaticColor) {
        // 3-3-2: red in the top bits, blue in the bottom ones.
        for (int i = 0; i < n; i++) {
            // Entry 0xE3 has red 7, green 0 and blue 3, so it becomes full magenta.
            pmap->red[i].red = rampValue((i >> 5) & 7, 8);
            pmap->red[i].green = rampValue((i >> 2) & 7, 8);
            pmap->red[i].blue = rampValue(i & 3, 4);
        }
    } else if (pmap->class_ == TrueColor) {
        // Each component has its own ramp length: 5-6-5 masks give 32, 64 and 32 entries.
        int rs = sizeOf(v->redMask, v->offsetRed), gs = sizeOf(v->greenMask, v->offsetGreen),
            bs = sizeOf(v->blueMask, v->offsetBlue);
        for (int i = 0; i < rs; i++)
            pmap->red[i].red = rampValue(i, rs);
        for (int i = 0; i < gs; i++)
            pmap->green[i].green = rampValue(i, gs);
        for (int i = 0; i < bs; i++)
            pmap->blue[i].blue = rampValue(i, bs);
    }
}

// The current colour of a pixel.
xrgb colourOf(const ColormapRec *pmap, Pixel pixel)
{
    VisualPtr v = pmap->pVisual;
    if (decomposed(pmap)) {
        // With 5-6-5 masks, pixel 0xF81F reads red[31], green[0] and blue[31]. Bits outside the
        // masks are ignored.
        int r = int((pixel & v->redMask) >> v->offsetRed), g = int((pixel & v->greenMask) >> v->offsetGreen),
            b = int((pixel & v->blueMask) >> v->offsetBlue);
        return {pmap->red[r].red, pmap->green[g].green, pmap->blue[b].blue};
    }
    // A pixel past the table reads as black, so queries need no check of their own beforehand.
    if (pixel >= Pixel(v->ColormapEntries))
        return {0, 0, 0};
    return {pmap->red[pixel].red, pmap->red[pixel].green, pmap->red[pixel].blue};
}

bool pixelInside(const ColormapRec *pmap, Pixel pixel)
{
    VisualPtr v = pmap->pVisual;
    if (decomposed(pmap))
        return (pixel & ~(v->redMask | v->greenMask | v->blueMask)) == 0;
    return pixel < Pixel(v->ColormapEntries);
}

} // namespace

ColormapPtr xf86CreateColormap(ScreenPtr pScreen, VisualPtr pVisual)
{
    // cfbCreateDefColormap counts on this test when it finds no visual for the root.
    if (!pScreen || !pVisual)
        return nullptr;
    ColormapPtr pmap = static_cast<ColormapPtr>(calloc(1, sizeof(ColormapRec)));
    if (!pmap)
        return nullptr;
    pmap->pVisual = pVisual;
    pmap->class_ = pVisual->class_;
    pmap->pScreen = pScreen;
    pmap->mid = nextColormapId++;
    if (decomposed(pmap)) {
        pmap->red = static_cast<EntryPtr>(calloc(size_t(sizeOf(pVisual->redMask, pVisual->offsetRed)), sizeof(Entry)));
        pmap->green =
            static_cast<EntryPtr>(calloc(size_t(sizeOf(pVisual->greenMask, pVisual->offsetGreen)), sizeof(Entry)));
        pmap->blue =
            static_cast<EntryPtr>(calloc(size_t(sizeOf(pVisual->blueMask, pVisual->offsetBlue)), sizeof(Entry)));
    } else {
        // green and blue stay null for these classes, so code must test decomposed() before
        // touching them.
        pmap->red = static_cast<EntryPtr>(calloc(size_t(pVisual->ColormapEntries), sizeof(Entry)));
    }
    // The map is not in the table yet; xf86FreeColormap then finds nothing to erase and frees
    // whatever was allocated, since free accepts null.
    if (!pmap->red || (decomposed(pmap) && (!pmap->green || !pmap->blue))) {
        xf86FreeColormap(pmap);
        return nullptr;
    }
    fillStatic(pmap);
    // Listed only once complete, so lookups never meet a half-built map. The map lives until
    // xf86FreeColormap is called on it.
    colormaps.push_back(pmap);
    return pmap;
}

void xf86FreeColormap(ColormapPtr pmap)
{
    if (!pmap)
        return;
    for (size_t i = 0; i < colormaps.size(); i++)
        if (colormaps[i] == pmap) {
            colormaps.erase(colormaps.begin() + long(i));
            break;
        }
    free(pmap->red);
    free(pmap->green);
    free(pmap->blue);
    free(pmap);
}

void xf86FreeScreenColormaps(ScreenPtr pScreen)
{
    // Runs backwards because xf86FreeColormap erases from this same vector; the entries that shift
    // down have already been visited.
    for (size_t i = colormaps.size(); i-- > 0;)
        if (colormaps[i]->pScreen == pScreen)
            xf86FreeColormap(colormaps[i]);
}

pointer LookupIDByType(XID id, RESTYPE rtype)
{
    if (rtype != RT_COLORMAP)
        return nullptr;
    for (ColormapPtr pmap : colormaps)
        if (pmap->mid == id)
            return pmap;
    return nullptr;
}

void QueryColors(ColormapPtr pmap, int count, Pixel *ppixIn, xrgb *prgbList)
{
    for (int i = 0; i < count; i++)
        prgbList[i] = colourOf(pmap, ppixIn[i]);
}

// Returns 0 or an X error code. The request is checked, then written to the map, then passed to
// the screen.
int xf86StoreColors(ColormapPtr pmap, int count, xColorItem *defs)
{
    if (!pmap || count < 0 || (count && !defs))
        return 2; // BadValue
    if (!writable(pmap))
        return 10; // BadAccess
    // Every pixel is checked before the first write, so a bad item leaves the whole map unchanged.
    for (int i = 0; i < count; i++)
        if (!pixelInside(pmap, defs[i].pixel))
            return 2;
    std::vector<xColorItem> items(size_t(count > 0 ? count : 1));
    VisualPtr v = pmap->pVisual;
    for (int i = 0; i < count; i++) {
        const xColorItem &d = defs[i];
        // One DirectColor pixel names three separate cells, so storing it also changes other
        // pixels that share a field value.
        if (pmap->class_ == DirectColor) {
            if (d.flags & DoRed)
                pmap->red[(d.pixel & v->redMask) >> v->offsetRed].red = d.red;
            if (d.flags & DoGreen)
                pmap->green[(d.pixel & v->greenMask) >> v->offsetGreen].green = d.green;
            if (d.flags & DoBlue)
                pmap->blue[(d.pixel & v->blueMask) >> v->offsetBlue].blue = d.blue;
        } else {
            Entry &e = pmap->red[d.pixel];
            if (d.flags & DoRed)
                e.red = d.red;
            if (d.flags & DoGreen)
                e.green = d.green;
            if (d.flags & DoBlue)
                e.blue = d.blue;
        }
    }
    // The screen gets every component's current value, with the flags given.
    for (int i = 0; i < count; i++) {
        // Read back only after all writes: if a pixel occurs twice, both items carry its final
        // colour, and components without a flag carry the value already in the map.
        xrgb c = colourOf(pmap, defs[i].pixel);
        items[size_t(i)] = {defs[i].pixel, c.red, c.green, c.blue, defs[i].flags, 0};
    }
    if (count && pmap->pScreen->StoreColors)
        pmap->pScreen->StoreColors(pmap, count, items.data());
    return 0;
}

// Turns per-pixel changes into items for a palette with one index for all three components, and
// returns how many it wrote. With 5-6-5 masks, pixel 0x0841 holds red 1, green 2, blue 1; with all
// flags set it yields index 1 with DoRed and DoBlue, and index 2 with DoGreen. outdefs needs room
// for every touched index, which can exceed ndef.
int cfbExpandDirectColors(ColormapPtr pmap, int ndef, xColorItem *indefs, xColorItem *outdefs)
{
    VisualPtr v = pmap->pVisual;
    int rs = sizeOf(v->redMask, v->offsetRed), gs = sizeOf(v->greenMask, v->offsetGreen),
        bs = sizeOf(v->blueMask, v->offsetBlue);
    int size = rs > gs ? rs : gs;
    size = size > bs ? size : bs;
    if (size > 256)
        size = 256;
    CARD8 touched[256] = {};
    for (int i = 0; i < ndef; i++) {
        Pixel p = indefs[i].pixel;
        if (indefs[i].flags & DoRed)
            touched[(p & v->redMask) >> v->offsetRed] |= DoRed;
        if (indefs[i].flags & DoGreen)
            touched[(p & v->greenMask) >> v->offsetGreen] |= DoGreen;
        if (indefs[i].flags & DoBlue)
            touched[(p & v->blueMask) >> v->offsetBlue] |= DoBlue;
    }
    // One item a touched component index, with the values the map holds at
    // that index in every component.
    int n = 0;
    for (int i = 0; i < size; i++) {
        if (!touched[i])
            continue;
        xColorItem &o = outdefs[n++];
        memset(&o, 0, sizeof o);
        // A shorter component has no entry at high indexes. In 5-6-5, index 40 exists only in
        // green, so the pixel is 40 << 5 and red and blue stay 0.
        if (i < rs) {
            o.pixel |= Pixel(i) << v->offsetRed;
            o.red = pmap->red[i].red;
        }
        if (i < gs) {
            o.pixel |= Pixel(i) << v->offsetGreen;
            o.green = pmap->green[i].green;
        }
        if (i < bs) {
            o.pixel |= Pixel(i) << v->offsetBlue;
            o.blue = pmap->blue[i].blue;
        }
        // Values are filled in for untouched components too; the flags alone tell which ones
        // changed.
        o.flags = touched[i];
    }
    return n;
}

Bool cfbCreateDefColormap(ScreenPtr pScreen)
{
    VisualPtr visual = nullptr;
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == pScreen->rootVisual)
            visual = &pScreen->visuals[i];
    ColormapPtr pmap = xf86CreateColormap(pScreen, visual);
    if (!pmap)
        return FALSE;
    pScreen->defColormap = pmap->mid;
    // Black and white, where the map can hold them.
    if (pmap->class_ == PseudoColor || pmap->class_ == GrayScale) {
        // The pixel numbers come from the screen and may lie past a small map, so each is tested
        // before it is used as an index.
        if (pScreen->blackPixel < Pixel(visual->ColormapEntries)) {
            Entry &b = pmap->red[pScreen->blackPixel];
            b.red = b.green = b.blue = 0;
            b.refcnt = 1;
        }
        if (pScreen->whitePixel < Pixel(visual->ColormapEntries)) {
            Entry &w = pmap->red[pScreen->whitePixel];
            w.red = w.green = w.blue = 0xFFFF;
            w.refcnt = 1;
        }
    } else if (pmap->class_ == DirectColor) {
        // White is the pixel with every field at its maximum, hence the last entry of each table.
        // Black needs no store, as entry 0 is already zero.
        pmap->red[sizeOf(visual->redMask, visual->offsetRed) - 1].red = 0xFFFF;
        pmap->green[sizeOf(visual->greenMask, visual->offsetGreen) - 1].green = 0xFFFF;
        pmap->blue[sizeOf(visual->blueMask, visual->offsetBlue) - 1].blue = 0xFFFF;
    }
    // Comes after the black and white entries are set, so the installed map already holds them.
    // The screen's InstallColormap must be set by then, as it is called without a test.
    pScreen->InstallColormap(pmap);
    return TRUE;
}

// func is called on the root window and its result is returned; a null screen, root or func gives
// WT_STOPWALKING.
int WalkTree(ScreenPtr pScreen, VisitWindowProcPtr func, pointer data)
{
    if (!pScreen || !pScreen->root || !func)
        return WT_STOPWALKING;
    return func(pScreen->root, data);
}

// No clients: nobody is told of a colormap change.
int TellLostMap(WindowPtr pWin, pointer value) { return WT_WALKCHILDREN; }
int TellGainedMap(WindowPtr pWin, pointer value) { return WT_WALKCHILDREN; }
