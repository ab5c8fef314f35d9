// Timings for a device's modes from GTF and the clocks the device makes.
#include "modecrtc.h"

#include <math.h>

#include "fpuprec.h"
#include "gtf.h"

namespace {

// The search: from refresh - 1 Hz while below refresh + 5 Hz, in steps of
// 0.1 Hz, all in single precision.
const float kSearchBelow = 1.0f;
const float kSearchAbove = 5.0f;
const float kSearchStep = 0.1f;
// The range takes sixty steps (61 where rounding leaves the last rate just
// below the end). Far above any real refresh rate a step of 0.1 Hz no longer
// moves a single-precision rate; the bound ends the search there too.
const int kSearchMaxSteps = 64;

// The clock to ask the device for: the GTF clock in Hz, truncated. No device
// makes more than the 32 bits hold; a larger wish asks for the largest.
int32_t clockRequest(double dotClockMHz)
{
    double hz = dotClockMHz * 1000000;
    if (hz >= 2147483647.0)
        return 2147483647;
    return (int32_t)hz;
}

// Hz x 100, truncated, in the record's 16 bits.
uint16_t refreshField(float vFreq)
{
    float hundredths = vFreq * 100;
    if (!(hundredths > -2147483648.0f && hundredths < 2147483648.0f))
        return 0;
    return (uint16_t)(int32_t)hundredths;
}

struct Candidate {
    GTF_timings timing; // by the device's clock
    int32_t clock;      // Hz
    float vFreq;
};

// One step of the search at rate r: the GTF clock for r, the device's
// nearest clock to it, and the GTF timing at that clock. False when the
// device has no clock there.
bool tryRate(GTF_clockSource getNearestPixelClock, uint16_t modeNumber, double x, double lines,
             float r, int interlace, Candidate &out)
{
    int32_t request;
    {
        GTF_doublePrecision precision;
        GTF_timings wanted;
        if (!GTF_calcTimings(x, lines, r, GTF_BY_VFREQ, 0, interlace, &wanted) ||
            !(wanted.dotClock > 0))
            return false;
        request = clockRequest(wanted.dotClock);
    }
    // The device runs with the caller's floating-point settings.
    int32_t clock = getNearestPixelClock(modeNumber, request);
    // -1 is the device's "no clock"; no other answer at or below 0 can time
    // a mode either.
    if (clock <= 0)
        return false;
    GTF_doublePrecision precision;
    if (!GTF_calcTimings(x, lines, clock / 1000000.0, GTF_BY_PIXCLK, 0, interlace, &out.timing))
        return false;
    out.clock = clock;
    out.vFreq = (float)out.timing.vFreq;
    return true;
}

// Sync polarity: GTF's own for the larger modes; the small ones keep the
// polarities by which VGA monitors tell their line counts apart.
uint8_t syncPolarity(int x, int lines, const GTF_timings &t)
{
    if (x > 640 || lines > 400) {
        uint8_t flags = 0;
        if (t.hSyncPol == '-')
            flags |= GA_CRTC_NEG_HSYNC;
        if (t.vSyncPol == '-')
            flags |= GA_CRTC_NEG_VSYNC;
        return flags;
    }
    switch (lines) {
    case 350:
        return GA_CRTC_NEG_VSYNC;
    case 200:
    case 384:
    case 400:
        return GA_CRTC_NEG_HSYNC;
    default:
        return GA_CRTC_NEG_HSYNC | GA_CRTC_NEG_VSYNC;
    }
}

} // namespace

extern "C" int IsDoubleScanMode(const GA_modeRecord *mode)
{
    return (mode->attributes & GA_ATTR_DOUBLESCAN) && mode->xResolution < 640 &&
           mode->yResolution <= 384;
}

extern "C" void GetModeMaxRefresh(const GA_modeRecord *mode, int interlace, float *maxRefresh)
{
    GTF_doublePrecision precision;
    double lines = mode->yResolution;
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
    // At 1 Hz or less the search would start at a rate of 0 or below, which
    // has no frame period.
    if (!(refresh > 1))
        return 0;

    int x = mode->xResolution;
    int lines = mode->yResolution;
    int doubleScan = IsDoubleScanMode(mode);
    if (x == 512 && lines == 384 && refresh > 75)
        doubleScan = 0;
    if (doubleScan)
        lines *= 2;

    Candidate best = {};
    bool found = false;
    float bestVFreq = 0;
    const float end = refresh + kSearchAbove;
    float r = refresh - kSearchBelow;
    for (int step = 0; r < end && step < kSearchMaxSteps; step++, r += kSearchStep) {
        Candidate c;
        if (!tryRate(getNearestPixelClock, modeNumber, x, lines, r, interlace, c))
            continue;
        GTF_doublePrecision precision;
        float bestGap = fabsf(bestVFreq - refresh);
        if (fabs(c.timing.vFreq - refresh) < bestGap) {
            best = c;
            bestVFreq = c.vFreq;
            found = true;
        }
    }
    if (!found)
        return 0;

    const GTF_timings &t = best.timing;
    crtc->hTotal = (uint16_t)t.hTotal;
    crtc->hSyncStart = (uint16_t)t.hSyncStart;
    crtc->hSyncEnd = (uint16_t)t.hSyncEnd;
    crtc->vTotal = (uint16_t)t.vTotal;
    crtc->vSyncStart = (uint16_t)t.vSyncStart;
    crtc->vSyncEnd = (uint16_t)t.vSyncEnd;
    crtc->pixelClock = (uint32_t)best.clock;
    crtc->refreshRate = refreshField(bestVFreq);
    uint8_t flags = 0;
    if (interlace)
        flags |= GA_CRTC_INTERLACED;
    if (doubleScan)
        flags |= GA_CRTC_DOUBLESCAN;
    crtc->flags = flags | syncPolarity(x, lines, t);
    return 1;
}
