// The drawing routines a mode set puts into the routine words of the live
// state block, by depth and memory layout.
#include "pbkit.h"

extern "C" {

void PB_emptyRoutineWords(void)
{
    void *const empty = reinterpret_cast<void *>(PB_emptyRoutine);
    void **words[] = {&pbState.putPixelRoutine,      &pbState.beginPixelRoutine,   &pbState.putPixelFastRoutine,
                      &pbState.endPixelRoutine,      &pbState.clearRoutine,        &pbState.lineRoutine,
                      &pbState.beginLineRoutine,     &pbState.lineFastRoutine,     &pbState.endLineRoutine,
                      &pbState.setActivePageRoutine, &pbState.beginDirectAccessRoutine,
                      &pbState.endDirectAccessRoutine};
    for (void **word : words)
        *word = empty;
}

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
    // Banked modes reach video memory through the window and switch banks
    // themselves; 16-colour modes are planar and banked only.
    const Family bankedFamilies[] = {
        {4, __PB_clear16, __PB_putPixel16, __PB_line16},
        {8, __PB_clear256, __PB_putPixel256, __PB_line256},
        {15, __PB_clear32k, __PB_putPixel32k, __PB_line32k},
        {16, __PB_clear32k, __PB_putPixel32k, __PB_line32k},
        {24, __PB_clear16m, __PB_putPixel16m, __PB_line16m},
        {32, __PB_clear4G, __PB_putPixel4G, __PB_line4G},
    };
    const Family *families = linear ? linearFamilies : bankedFamilies;
    const size_t count = linear ? sizeof linearFamilies / sizeof *linearFamilies
                                : sizeof bankedFamilies / sizeof *bankedFamilies;
    for (size_t i = 0; i < count; ++i) {
        const Family &f = families[i];
        if (f.bits != bitsPerPixel)
            continue;
        void *const empty = reinterpret_cast<void *>(PB_emptyRoutine);
        pbState.clearRoutine = reinterpret_cast<void *>(f.clear);
        pbState.putPixelRoutine = pbState.putPixelFastRoutine = reinterpret_cast<void *>(f.pixel);
        pbState.lineRoutine = pbState.lineFastRoutine = reinterpret_cast<void *>(f.line);
        pbState.beginPixelRoutine = pbState.endPixelRoutine = empty;
        pbState.beginLineRoutine = pbState.endLineRoutine = empty;
        pbState.beginDirectAccessRoutine = pbState.endDirectAccessRoutine = empty;
        pbState.setActivePageRoutine = reinterpret_cast<void *>(linear ? PB_linearSetActivePage : __PB_setActivePage);
        return 1;
    }
    return 0;
}

} // extern "C"
