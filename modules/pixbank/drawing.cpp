// The drawing routines a mode set puts into the routine words of the live
// state block, by depth and memory layout.
#include "pbkit.h"

extern "C" {

int32_t PB_useDrawingRoutines(int32_t bitsPerPixel, int32_t linear)
{
    struct Family {
        int32_t bits;
        void (*clear)(void), (*pixel)(void), (*line)(void);
    };
    const Family linearFamilies[] = {
        {8, PB_linearClear8, PB_linearPutPixel8, PB_linearLine8},
        {15, PB_linearClear16, PB_linearPutPixel16, PB_linearLine16},
        {16, PB_linearClear16, PB_linearPutPixel16, PB_linearLine16},
        {24, PB_linearClear24, PB_linearPutPixel24, PB_linearLine24},
        {32, PB_linearClear32, PB_linearPutPixel32, PB_linearLine32},
    };
    if (!linear)
        return 0;
    for (const Family &f : linearFamilies) {
        if (f.bits != bitsPerPixel)
            continue;
        void *const empty = reinterpret_cast<void *>(PB_emptyRoutine);
        pbState.clearRoutine = reinterpret_cast<void *>(f.clear);
        pbState.putPixelRoutine = pbState.putPixelFastRoutine = reinterpret_cast<void *>(f.pixel);
        pbState.lineRoutine = pbState.lineFastRoutine = reinterpret_cast<void *>(f.line);
        pbState.beginPixelRoutine = pbState.endPixelRoutine = empty;
        pbState.beginLineRoutine = pbState.endLineRoutine = empty;
        pbState.beginDirectAccessRoutine = pbState.endDirectAccessRoutine = empty;
        pbState.setActivePageRoutine = reinterpret_cast<void *>(PB_linearSetActivePage);
        return 1;
    }
    return 0;
}

} // extern "C"
