// Refresh timing of a mode: the highest refresh rate GTF allows it, and the
// VBE 3.0 CRTC block for a wanted refresh rate or horizontal frequency, at
// clocks the BIOS or the VBE/AF driver really makes. The GTF code and the
// refresh search are the X server's own (xserver/timing), compiled into the
// kit with its own parameter set.
#include <math.h>

#include "fpuprec.h"
#include "gtfsearch.h"
#include "kestrix/vbeaf.h"
#include "pbkit.h"

namespace {

enum : uint16_t { ATTR_DOUBLE_SCAN = 0x0200 };

// Flags of the CRTC block.
enum : uint8_t { CRTC_DOUBLE_SCAN = 0x01, CRTC_INTERLACED = 0x02, CRTC_NEG_HSYNC = 0x04, CRTC_NEG_VSYNC = 0x08 };

// GetClosestPixelClock(driver, mode, clock), the VBE/AF entry at 0x258.
using GetClosestPixelClock = int32_t (*)(AF_driverHeader *driver, int32_t mode, int32_t pixelClock);
const uint32_t GET_CLOSEST_PIXEL_CLOCK_AT = 0x258;

// The nearest clock the hardware makes to the one asked, -1 for none.
int32_t nearestClock(int32_t mode, int32_t pixelClock)
{
    if (pbState.activeDriver) {
        AF_driverHeader *driver = static_cast<AF_driverHeader *>(pbState.activeDriver);
        GetClosestPixelClock entry;
        memcpy(&entry, reinterpret_cast<const uint8_t *>(driver) + GET_CLOSEST_PIXEL_CLOCK_AT, sizeof entry);
        return entry ? entry(driver, mode, pixelClock) : -1;
    }
    return VBE_nearestPixelClock(mode, static_cast<uint32_t>(pixelClock));
}

bool doubleScanned(const PB_modeRecord *rec)
{
    return GTF_isDoubleScan((rec->attributes & ATTR_DOUBLE_SCAN) != 0, rec->xResolution, rec->yResolution);
}

uint8_t polarityFlags(int x, int lines, int largeNegativeH, int largeNegativeV)
{
    int negativeH, negativeV;
    GTF_syncPolarity(x, lines, largeNegativeH, largeNegativeV, &negativeH, &negativeV);
    return static_cast<uint8_t>((negativeH ? CRTC_NEG_HSYNC : 0) | (negativeV ? CRTC_NEG_VSYNC : 0));
}

// The block's fields that a timing sets; the reserved bytes but the
// horizontal frequency are left as the caller gave them.
void fillBlock(PB_crtcInfo *out, const GTF_timings &t, uint32_t clock, uint16_t refresh, uint8_t flags)
{
    out->horizontalTotal = static_cast<uint16_t>(t.hTotal);
    out->horizontalSyncStart = static_cast<uint16_t>(t.hSyncStart);
    out->horizontalSyncEnd = static_cast<uint16_t>(t.hSyncEnd);
    out->verticalTotal = static_cast<uint16_t>(t.vTotal);
    out->verticalSyncStart = static_cast<uint16_t>(t.vSyncStart);
    out->verticalSyncEnd = static_cast<uint16_t>(t.vSyncEnd);
    out->flags = flags;
    out->pixelClock = clock;
    out->refreshRate = refresh;
    out->horizontalFrequency = static_cast<float>(t.hFreq);
}

// floor(a / b + 0.5) as a whole number from 1 to 65535, or 0 when it is
// none of them.
int32_t nearestWhole(double a, double b)
{
    double n = floor(a / b + 0.5);
    return n >= 1 && n <= 65535 ? static_cast<int32_t>(n) : 0;
}

} // namespace

extern "C" {

int32_t PB_maxRefresh(const PB_modeRecord *rec, int32_t interlaced, float *hz)
{
    if (!pbState.haveRefreshControl)
        return 0;
    GTF_doublePrecision precision;
    double lines = rec->yResolution;
    if (doubleScanned(rec))
        lines *= 2;
    // A mode without a maximum clock (the BIOS reports 0) has no rate.
    GTF_timings t;
    if (!GTF_calcTimings(rec->xResolution, lines, rec->maxPixelClock * 0.000001, GTF_BY_PIXCLK, 0, interlaced, &t))
        return 0;
    *hz = static_cast<float>(t.vFreq);
    return 1;
}

int32_t PB_timingForRefresh(const PB_modeRecord *rec, float hz, int32_t interlaced, PB_crtcInfo *out)
{
    if (!pbState.haveRefreshControl)
        return 0;
    int x = rec->xResolution, lines = rec->yResolution;
    bool doubleScan = doubleScanned(rec) && !(x == 512 && lines == 384 && hz > 75);
    if (doubleScan)
        lines *= 2;
    GTF_candidate best;
    if (!GTF_searchRefresh(nearestClock, rec->mode, x, lines, hz, interlaced, &best))
        return 0;
    const GTF_timings &t = best.timing;
    uint8_t flags = static_cast<uint8_t>((interlaced ? CRTC_INTERLACED : 0) | (doubleScan ? CRTC_DOUBLE_SCAN : 0));
    flags |= polarityFlags(x, lines, t.hSyncPol == '-', t.vSyncPol == '-');
    fillBlock(out, t, static_cast<uint32_t>(best.clock), GTF_refreshHundredths(best.vFreq), flags);
    return 1;
}

int32_t PB_timingForHSync(const PB_modeRecord *rec, float kHz, int32_t hSyncNegative, int32_t vSyncNegative,
                          PB_crtcInfo *out)
{
    if (!pbState.haveRefreshControl)
        return 0;
    int x = rec->xResolution, lines = rec->yResolution;
    bool doubleScan = doubleScanned(rec);
    if (doubleScan)
        lines *= 2;
    GTF_timings g;
    int32_t request;
    {
        GTF_doublePrecision precision;
        if (!GTF_calcTimings(x, lines, kHz, GTF_BY_HFREQ, 0, 0, &g) || !(g.dotClock > 0))
            return 0;
        request = GTF_clockRequest(g.dotClock);
    }
    int32_t clock = nearestClock(rec->mode, request);
    if (clock <= 0)
        return 0;

    GTF_doublePrecision precision;
    // Whole character cells of the nearest whole number of pixels a line
    // at the real clock, and the lines a frame at GTF's rate.
    int32_t hTotal = nearestWhole(clock, kHz * 1000.0) / 8 * 8;
    if (hTotal == 0)
        return 0;
    int32_t vTotal = nearestWhole(clock, hTotal * g.vFreq);
    if (vTotal == 0)
        return 0;
    GTF_timings t = g;
    t.hTotal = hTotal;
    t.vTotal = vTotal;
    uint8_t flags = static_cast<uint8_t>(doubleScan ? CRTC_DOUBLE_SCAN : 0);
    flags |= polarityFlags(x, lines, hSyncNegative, vSyncNegative);
    double hundredths = g.vFreq * 100;
    fillBlock(out, t, static_cast<uint32_t>(clock), hundredths < 65536 ? static_cast<uint16_t>(static_cast<int32_t>(hundredths)) : 0,
              flags);
    return 1;
}

} // extern "C"
