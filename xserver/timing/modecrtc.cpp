// Timings for a device's modes from GTF and the clocks the device makes.
#include "modecrtc.h"

#include "fpuprec.h"
#include "gtf.h"

extern "C" int IsDoubleScanMode(const GA_modeRecord *mode)
{
    return GTF_isDoubleScan((mode->attributes & GA_ATTR_DOUBLESCAN) != 0, mode->xResolution, mode->yResolution);
}

extern "C" void GetModeMaxRefresh(const GA_modeRecord *mode, int interlace, float *maxRefresh)
{
    GTF_doublePrecision precision;
    double lines = mode->yResolution;
    // A 320x200 mode that may be double-scanned is timed as 400 lines, so its highest rate comes
    // out lower than 200 lines would give.
    if (IsDoubleScanMode(mode))
        lines *= 2;
    GTF_timings t;
    GTF_calcTimings(mode->xResolution, lines, mode->maxPixelClock / 1000000.0, GTF_BY_PIXCLK, 0,
                    interlace, &t);
    *maxRefresh = (float)t.vFreq;
}

extern "C" int ComputeModeCRTC(GTF_clockSource getNearestPixelClock, uint16_t modeNumber,
                               const GA_modeRecord *mode, float refresh, int interlace,
                               GA_crtcTimings *crtc)
{
    int x = mode->xResolution;
    int lines = mode->yResolution;
    int doubleScan = IsDoubleScanMode(mode);
    // Above 75 Hz, 512x384 is timed with its own 384 lines instead of 768; at exactly 75 Hz it is
    // still doubled.
    if (x == 512 && lines == 384 && refresh > 75)
        doubleScan = 0;
    if (doubleScan)
        lines *= 2;

    GTF_candidate best;
    // The search runs before any write to *crtc, so a failure leaves the caller's record as it
    // was.
    if (!GTF_searchRefresh(getNearestPixelClock, modeNumber, x, lines, refresh, interlace, &best))
        return 0;

    const GTF_timings &t = best.timing;
    crtc->hTotal = (uint16_t)t.hTotal;
    crtc->hSyncStart = (uint16_t)t.hSyncStart;
    crtc->hSyncEnd = (uint16_t)t.hSyncEnd;
    crtc->vTotal = (uint16_t)t.vTotal;
    crtc->vSyncStart = (uint16_t)t.vSyncStart;
    crtc->vSyncEnd = (uint16_t)t.vSyncEnd;
    // This is the clock the timing was calculated from, so the totals and the rate below agree
    // with it.
    crtc->pixelClock = (uint32_t)best.clock;
    crtc->refreshRate = GTF_refreshHundredths(best.vFreq);
    int negativeH, negativeV;
    // lines is already doubled here: 320x200 gets the polarities of 400 lines, while 512x384
    // doubled to 768 takes GTF's own.
    GTF_syncPolarity(x, lines, t.hSyncPol == '-', t.vSyncPol == '-', &negativeH, &negativeV);
    uint8_t flags = 0;
    if (interlace)
        flags |= GA_CRTC_INTERLACED;
    // Tests the local decision, not the mode's attribute, so the flag matches the line count used
    // for the vertical timing.
    if (doubleScan)
        flags |= GA_CRTC_DOUBLESCAN;
    if (negativeH)
        flags |= GA_CRTC_NEG_HSYNC;
    if (negativeV)
        flags |= GA_CRTC_NEG_VSYNC;
    crtc->flags = flags;
    return 1;
}
