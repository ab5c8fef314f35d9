// Group 2 of accelmod, the DAC: palette loads (8-bit components to the
// DAC's width) and gamma ramps (components as they come).
#include "accel.h"

namespace {

enum : uint16_t { VGA_DAC_WRITE_INDEX = 0x3C8, VGA_DAC_DATA = 0x3C9 };

// A 6-bit DAC (as every mode set leaves it) takes the top 6 bits of each
// component.
unsigned paletteShift(void) { return accelDevice.dacWidth == 8 ? 0 : 2; }

void loadDac(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait, unsigned shift)
{
    if (wait)
        WaitVerticalRetrace();
    PORT_out8(VGA_DAC_WRITE_INDEX, static_cast<uint8_t>(first));
    for (int32_t i = 0; i < count; ++i) {
        PORT_out8(VGA_DAC_DATA, static_cast<uint8_t>(entries[i].red >> shift));
        PORT_out8(VGA_DAC_DATA, static_cast<uint8_t>(entries[i].green >> shift));
        PORT_out8(VGA_DAC_DATA, static_cast<uint8_t>(entries[i].blue >> shift));
    }
}

} // namespace

extern "C" void LoadPalette(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait)
{
    loadDac(entries, count, first, wait, paletteShift());
}

extern "C" void LoadGammaRamp(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait)
{
    loadDac(entries, count, first, wait, 0);
}
