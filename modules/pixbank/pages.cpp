// The active page: the page the drawing routines draw into, set through the
// mode's page routine (banked or linear).
#include "pbkit.h"

static_assert(offsetof(PB_modeState, pageSize) == 0x18, "the page size as __PB_setActivePage reads it");

extern "C" {

// Linear modes: the page's address in the mapped video memory.
void PB_linearSetActivePage(int32_t page)
{
    pbState.pageOffset = reinterpret_cast<uint32_t>(pbState.videoMemory) + static_cast<uint32_t>(page) * pbMode.pageSize;
}

void PB_selectActivePage(int32_t page)
{
    pbState.activePage = page;
    // A stereo mode of the BIOS path has two hardware pages per page: the
    // left eye's, then the right eye's (page bit 0x8000).
    if (!pbState.activeDriver && pbState.stereoMode != 0)
        page = (page & 0x8000) ? 2 * (page - 0x8000) + 1 : 2 * page;
    // No mode set yet: no page routine, nothing to move.
    if (pbState.setActivePageRoutine)
        reinterpret_cast<void (*)(int32_t)>(pbState.setActivePageRoutine)(page);
}

} // extern "C"
