// PB_loadPalette: palette entries to the DAC of the current mode, at once or
// in chunks each loaded at a vertical retrace, through the VBE/AF driver,
// the VBE BIOS (protected-mode entry or 4F09h) in modes that are not VGA
// compatible, or the VGA DAC ports.
#include "kestrix/vbeaf.h"
#include "pbkit.h"

namespace {

// SetPaletteData(driver, entries, count, start, wait), the VBE/AF entry at 0x274.
using SetPaletteData = void (*)(AF_driverHeader *driver, const GA_paletteEntry *entries, int32_t count,
                                int32_t start, int32_t wait);
const uint32_t SET_PALETTE_DATA_AT = 0x274;

GA_paletteEntry sixBitEntries[256];

void loadChunk(int32_t start, int32_t count, const GA_paletteEntry *source, bool atRetrace)
{
    if (pbState.activeDriver) {
        AF_driverHeader *driver = static_cast<AF_driverHeader *>(pbState.activeDriver);
        SetPaletteData entry;
        memcpy(&entry, reinterpret_cast<const uint8_t *>(driver) + SET_PALETTE_DATA_AT, sizeof entry);
        entry(driver, source, count, start, atRetrace ? 1 : 0);
        return;
    }
    if (pbState.nonVgaMode) {
        if (pbMode.pmPaletteCode) {
            __VBE20_setPalette(start, count, source, atRetrace ? 0x80 : 0);
            return;
        }
        // A BIOS that refuses 4F09h on a controller that is VGA compatible
        // still has the VGA DAC.
        if (VBE_loadPalette(start, count, source, atRetrace) || pbState.nonVgaController)
            return;
    }
    _VGA_setPalette(start, count, source, atRetrace);
}

} // namespace

extern "C" void PB_loadPalette(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait)
{
    if (count < 0 || count > 256)
        return;
    // A chunk size of 0 or below -1 would never end: all at once instead.
    if (wait == 0 || wait < -1)
        wait = -1;
    const GA_paletteEntry *source = entries + start;
    if (pbMode.dac6Bit) {
        for (int32_t i = 0; i < count; ++i) {
            sixBitEntries[i].blue = static_cast<uint8_t>(source[i].blue >> 2);
            sixBitEntries[i].green = static_cast<uint8_t>(source[i].green >> 2);
            sixBitEntries[i].red = static_cast<uint8_t>(source[i].red >> 2);
            sixBitEntries[i].reserved = source[i].reserved;
        }
        source = sixBitEntries;
    }
    int32_t chunk = wait == -1 ? count : wait;
    while (count > 0) {
        int32_t n = count < chunk ? count : chunk;
        loadChunk(start, n, source, wait != -1);
        source += n;
        start += n;
        count -= n;
    }
}
