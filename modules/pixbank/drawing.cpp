// The drawing routines a mode set puts into the routine words of the live
// state block, by depth and memory layout.
#include "pbkit.h"

extern "C" {

// Fills the routine words of pbState, the pointers that the drawing entries are reached through. A
// mode set first points them at PB_emptyRoutine, then PB_useDrawingRoutines looks up the depth in
// the linear or the banked table and replaces them. The order matters: a depth without a row
// leaves the words as they were, so the emptying beforehand is what keeps routines of the previous
// mode from staying in place.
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

// Returns 1 when a row was found and 0 when not, with no word changed. Banked 24-bit and 4-bit
// depths have no row, so they give 0.
int32_t PB_useDrawingRoutines(int32_t bitsPerPixel, int32_t linear)
{
    struct Family {
        int32_t bits;
        void (*clear)(void), (*pixel)(void), (*line)(void);
    };
    // Depths 15 and 16 share routines because both take two bytes a pixel; bitsPerPixel 15 with
    // linear set gives PB_linearPutPixel16.
    const Family linearFamilies[] = {
        {8, PB_linearClear8, PB_linearPutPixel8, PB_linearLine8},
        {15, PB_linearClear16, PB_linearPutPixel16, PB_linearLine16},
        {16, PB_linearClear16, PB_linearPutPixel16, PB_linearLine16},
        {24, PB_linearClear24, PB_linearPutPixel24, PB_linearLine24},
        {32, PB_linearClear32, PB_linearPutPixel32, PB_linearLine32},
    };
    // Banked lines are not built yet: their words keep the empty routine.
    const Family bankedFamilies[] = {
        {8, __PB_clear256, __PB_putPixel256, nullptr},
        {15, __PB_clear32k, __PB_putPixel32k, nullptr},
        {16, __PB_clear32k, __PB_putPixel32k, nullptr},
        {32, __PB_clear4G, __PB_putPixel4G, nullptr},
    };
    const Family *begin = linear ? linearFamilies : bankedFamilies;
    const Family *end = linear ? linearFamilies + sizeof linearFamilies / sizeof *linearFamilies
                               : bankedFamilies + sizeof bankedFamilies / sizeof *bankedFamilies;
    for (const Family *f = begin; f != end; ++f) {
        if (f->bits != bitsPerPixel)
            continue;
        void *const empty = reinterpret_cast<void *>(PB_emptyRoutine);
        // A null line entry must become the empty routine, since a routine word is never left 0.
        void *const line = f->line ? reinterpret_cast<void *>(f->line) : empty;
        pbState.clearRoutine = reinterpret_cast<void *>(f->clear);
        pbState.putPixelRoutine = pbState.putPixelFastRoutine = reinterpret_cast<void *>(f->pixel);
        pbState.lineRoutine = pbState.lineFastRoutine = line;
        pbState.beginPixelRoutine = pbState.endPixelRoutine = empty;
        pbState.beginLineRoutine = pbState.endLineRoutine = empty;
        pbState.beginDirectAccessRoutine = pbState.endDirectAccessRoutine = empty;
        pbState.setActivePageRoutine =
            reinterpret_cast<void *>(linear ? PB_linearSetActivePage : __PB_setActivePage);
        return 1;
    }
    return 0;
}

} // extern "C"
