// pbprobe: pixbank's own sources with exports that install a bank routine
// the DAC width, the page size and the display-start entry in the mode
// state as a mode set would, so that the bank
// routines and the palette load can be run without setting a mode.
#include "pbkit.h"

extern "C" void _PBPROBE_useBankRoutine(int32_t which, int32_t shift, void *pmBank, void *pmPalette,
                                        uint32_t selector)
{
    void (*const routines[])(void) = {__VBE_setBankA,       __VBE_setBankAB,      __VBE20_setBankA,
                                      __VBE20_setBankAB,    __VBE20_setBankA_ES,  __VBE20_setBankAB_ES,
                                      __VBEAF10_setBank,    __VBEAF20_setBank};
    pbMode.bankRoutine = routines[which];
    pbMode.bankShift = shift;
    pbMode.pmBankCode = pmBank;
    pbMode.pmPaletteCode = pmPalette;
    pbMode.mmioSelector = static_cast<uint16_t>(selector);
}

extern "C" void _PBPROBE_useSixBitDac(int32_t on) { pbMode.dac6Bit = on; }
extern "C" void _PBPROBE_usePageSize(uint32_t bytes) { pbMode.pageSize = bytes; }
extern "C" void _PBPROBE_usePmDisplayStart(void *code) { pbMode.pmDisplayStartCode = code; }
extern "C" int32_t _PBPROBE_useDrawingRoutines(int32_t bitsPerPixel, int32_t linear)
{
    return PB_useDrawingRoutines(bitsPerPixel, linear);
}
