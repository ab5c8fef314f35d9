// Pages: the active page the drawing routines draw into, set through the
// mode's page routine (banked or linear), the page shown, and the display
// start, through the VBE/AF driver or the VBE BIOS.
#include "kestrix/vbeaf.h"
#include "pbkit.h"

static_assert(offsetof(PB_modeState, pageSize) == 0x18, "the page size as __PB_setActivePage reads it");

extern "C" {

// Linear modes: the page's address in the mapped video memory.
void PB_linearSetActivePage(int32_t page)
{
    pbState.pageOffset = reinterpret_cast<uint32_t>(pbState.videoMemory) + static_cast<uint32_t>(page) * pbMode.pageSize;
}

// VBE/AF modes: the driver's active buffer, the page's place taken from its
// origin, and the clip rectangle of the whole page for its 2D functions.
namespace {
void afClipToPage(AF_driverHeader *d)
{
    if (pbMode.accel && d->afVersion >= 0x200 && d->SetClipRect)
        d->SetClipRect(d, 0, 0, pbState.maxX, pbState.maxY);
}
} // namespace

void PB_afBankedSetActivePage(int32_t page)
{
    AF_driverHeader *d = static_cast<AF_driverHeader *>(pbState.activeDriver);
    if (d->SetActiveBuffer)
        d->SetActiveBuffer(d, page);
    uint32_t origin = d->originOffset;
    pbState.pageOffset = origin & 0xFFFF;
    pbState.pageBank = static_cast<uint16_t>(origin >> 16);
    reinterpret_cast<void (*)(int32_t)>(_PB_setBank)(static_cast<int32_t>(origin >> 16));
    afClipToPage(d);
}

void PB_afLinearSetActivePage(int32_t page)
{
    AF_driverHeader *d = static_cast<AF_driverHeader *>(pbState.activeDriver);
    if (d->SetActiveBuffer)
        d->SetActiveBuffer(d, page);
    pbState.pageOffset = reinterpret_cast<uint32_t>(pbState.videoMemory) + d->originOffset;
    afClipToPage(d);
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

namespace {

// VBE/AF 2.0 entries (the header's address first).
const uint32_t AF_SET_DISPLAY_START = 0x260, AF_SET_VISIBLE_BUFFER = 0x268, AF_DISPLAY_START_STATUS = 0x26C;

template <typename Entry> Entry driverEntry(uint32_t at)
{
    Entry entry;
    memcpy(&entry, static_cast<const uint8_t *>(pbState.activeDriver) + at, sizeof entry);
    return entry;
}

AF_driverHeader *driver() { return static_cast<AF_driverHeader *>(pbState.activeDriver); }

// The bottom row of the left and the right eye's page: blue on the first
// quarter (left) or three quarters (right), colour 0 on the rest.
void drawBlueLines(int32_t page)
{
    uint32_t blue = pbState.maxColor > 255 ? PB_packColor(0, 0, 255) : static_cast<uint32_t>(pbState.blueLineIndex);
    auto line = reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t)>(_PB_line);
    int32_t x = pbState.maxX, y = pbState.maxY;
    PB_selectActivePage(page);
    line(0, y, x / 4, y, blue);
    line(x / 4, y, x, y, 0);
    PB_selectActivePage(page + 0x8000);
    line(0, y, 3 * x / 4, y, blue);
    line(3 * x / 4, y, x, y, 0);
}

// An older BIOS's display start: the address as a pixel and a line.
void moveDisplayStartTo(uint32_t a, int32_t waitMode)
{
    uint32_t y = a / static_cast<uint32_t>(pbState.bytesPerLine), r = a % static_cast<uint32_t>(pbState.bytesPerLine);
    uint32_t x = r;
    switch (pbState.pixelDepth) {
    case 4: x = r * 8; break;
    case 15: case 16: x = r / 2; break;
    case 24: x = r / 3; break;
    case 32: x = r / 4; break;
    }
    bool early = pbState.vbeVersion < 0x200;
    bool sync = early && waitMode != 2;
    if (sync)
        PB_waitDisplayActive();
    VBE_moveDisplayStart(static_cast<int32_t>(x), static_cast<int32_t>(y), !(early || waitMode == 2));
    if (sync)
        PB_waitRetraceStart();
}

} // namespace

extern "C" {

void PB_showPage(int32_t page, int32_t waitMode)
{
    int32_t active = pbState.activePage;
    pbState.visiblePage = page;
    if (pbState.stereoEnabled && pbState.blueLineSync) {
        drawBlueLines(page);
        PB_selectActivePage(active);
    }
    if (pbState.extraPages < 2 && waitMode == 0)
        waitMode = 1;

    if (pbState.activeDriver) {
        if (pbState.haveTripleBuffer && waitMode == 0)
            while (!driverEntry<int32_t (*)(AF_driverHeader *)>(AF_DISPLAY_START_STATUS)(driver())) {
            }
        driverEntry<void (*)(AF_driverHeader *, int32_t, int32_t)>(AF_SET_VISIBLE_BUFFER)(driver(), page,
                                                                                        waitMode == 1);
        return;
    }
    if (pbState.stereoMode != 0)
        page *= 2;
    // The previous flip must have happened; a BIOS that cannot tell ends
    // the wait.
    if (pbState.haveTripleBuffer && waitMode == 0)
        while (VBE_flipStatus() == 0) {
        }
    uint32_t a = pbMode.pageSize * static_cast<uint32_t>(page);
    if (pbMode.pmDisplayStartCode && pbState.stereoMode < 3) {
        PB_pmSetDisplayStart(pbState.pixelDepth > 4 ? a / 4 : a, waitMode == 1 ? 0x80 : 0);
        return;
    }
    // A BIOS that refuses a scheduled start still takes a pixel and a line.
    if (pbState.vbeVersion >= 0x300) {
        bool done = pbState.stereoMode == 3 ? VBE_scheduleStereoStart(a, a + pbMode.pageSize, waitMode == 1)
                                            : VBE_scheduleDisplayStart(a, waitMode == 1);
        if (done)
            return;
    }
    moveDisplayStartTo(a, waitMode);
}

void PB_moveDisplayStart(int32_t x, int32_t y, int32_t wait)
{
    if (pbState.activeDriver) {
        driverEntry<void (*)(AF_driverHeader *, int32_t, int32_t, int32_t)>(AF_SET_DISPLAY_START)(driver(), x, y,
                                                                                                wait);
        return;
    }
    VBE_moveDisplayStart(x, y, wait);
}

} // extern "C"
