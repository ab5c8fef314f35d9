// The colormap hooks of 8-bit screens: a software copy of the palette,
// written to the device's DAC through LoadPalette.
#include <algorithm>

#include "corvane.h"

ColormapPtr corvaneInstalledMaps[XF86_MAX_SCREENS];

namespace {

constexpr int kPaletteSize = 256;

bool decomposed(const VisualRec &v) { return v.class_ == TrueColor || v.class_ == DirectColor; }

int slotOf(ScreenPtr pScreen)
{
    return pScreen && pScreen->myNum >= 0 && pScreen->myNum < XF86_MAX_SCREENS ? pScreen->myNum : -1;
}

} // namespace

int corvaneListInstalledColormaps(ScreenPtr pScreen, Colormap *pmaps)
{
    int slot = slotOf(pScreen);
    if (slot < 0 || !corvaneInstalledMaps[slot])
        return 0;
    *pmaps = corvaneInstalledMaps[slot]->mid;
    return 1;
}

void corvaneInstallColormap(ColormapPtr pmap)
{
    int slot = pmap ? slotOf(pmap->pScreen) : -1;
    if (slot < 0 || corvaneInstalledMaps[slot] == pmap)
        return;
    const VisualRec &v = *pmap->pVisual;
    int entries = decomposed(v) ? int((v.redMask | v.greenMask | v.blueMask) + 1) : v.ColormapEntries;
    if (entries > kPaletteSize) // the hooks serve screens of at most 8 bits
        entries = kPaletteSize;
    if (corvaneInstalledMaps[slot])
        WalkTree(pmap->pScreen, TellLostMap, &corvaneInstalledMaps[slot]->mid);
    corvaneInstalledMaps[slot] = pmap;

    Pixel pixels[kPaletteSize];
    xrgb colours[kPaletteSize];
    xColorItem items[kPaletteSize];
    for (int i = 0; i < entries; ++i)
        pixels[i] = Pixel(i);
    QueryColors(pmap, entries, pixels, colours);
    for (int i = 0; i < entries; ++i)
        items[i] = {pixels[i], colours[i].red, colours[i].green, colours[i].blue, DoRed | DoGreen | DoBlue, 0};
    corvaneStoreColors(pmap, entries, items);
    WalkTree(pmap->pScreen, TellGainedMap, &pmap->mid);
}

void corvaneUninstallColormap(ColormapPtr pmap)
{
    int slot = pmap ? slotOf(pmap->pScreen) : -1;
    if (slot < 0 || corvaneInstalledMaps[slot] != pmap)
        return;
    auto *defaultMap = static_cast<ColormapPtr>(LookupIDByType(pmap->pScreen->defColormap, RT_COLORMAP));
    if (defaultMap && defaultMap != corvaneInstalledMaps[slot])
        corvaneInstallColormap(defaultMap);
}

void corvaneStoreColors(ColormapPtr pmap, int ndef, xColorItem *pdefs)
{
    if (ndef <= 0 || !pmap)
        return;
    // The DAC is one table indexed by the whole pixel: a TrueColor map's
    // items already name every pixel with its colour, while a DirectColor
    // map's component entries are spread over the pixels that use them.
    xColorItem expanded[kPaletteSize];
    if (pmap->pVisual->class_ == DirectColor) {
        ndef = cfbExpandDirectColors(pmap, ndef, pdefs, expanded);
        pdefs = expanded;
    }
    int lowest = kPaletteSize, highest = -1;
    for (int i = 0; i < ndef; ++i) {
        const xColorItem &item = pdefs[i];
        if (!(item.flags & (DoRed | DoGreen | DoBlue)) || item.pixel >= Pixel(kPaletteSize))
            continue;
        GA_paletteEntry &e = corvanePalette[item.pixel];
        e.red = uint8_t(item.red >> 8);
        e.green = uint8_t(item.green >> 8);
        e.blue = uint8_t(item.blue >> 8);
        e.reserved = 0;
        lowest = std::min(lowest, int(item.pixel));
        highest = std::max(highest, int(item.pixel));
    }
    // Away from the VT the DAC is another console's: the copy is written
    // back when the VT is entered again.
    if (highest >= 0 && xf86VTSema)
        corvaneDriverFuncs->LoadPalette(&corvanePalette[lowest], highest - lowest + 1, lowest, 0);
}
