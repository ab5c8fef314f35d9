// The refresh search over a device's clocks, in the precision the formula
// is defined in: single precision where the search says so, double inside
// each GTF computation.
#include "gtfsearch.h"

#include <math.h>

#include "fpuprec.h"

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

// One step of the search at rate r: the GTF clock for r, the device's
// nearest clock to it, and the GTF timing at that clock. False when the
// device has no clock there.
bool tryRate(GTF_clockSource clockSource, int32_t modeNumber, double x, double lines, float r, int interlace,
             GTF_candidate &out)
{
    int32_t request;
    {
        GTF_doublePrecision precision;
        GTF_timings wanted;
        if (!GTF_calcTimings(x, lines, r, GTF_BY_VFREQ, 0, interlace, &wanted) || !(wanted.dotClock > 0))
            return false;
        request = GTF_clockRequest(wanted.dotClock);
    }
    // The device runs with the caller's floating-point settings.
    int32_t clock = clockSource(modeNumber, request);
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

} // namespace

extern "C" int GTF_isDoubleScan(int canDoubleScan, int xResolution, int yResolution)
{
    return canDoubleScan && xResolution < 640 && yResolution <= 384;
}

extern "C" int32_t GTF_clockRequest(double dotClockMHz)
{
    GTF_doublePrecision precision;
    double hz = dotClockMHz * 1000000;
    if (hz >= 2147483647.0)
        return 2147483647;
    return (int32_t)hz;
}

extern "C" uint16_t GTF_refreshHundredths(float vFreq)
{
    float hundredths = vFreq * 100;
    if (!(hundredths > -2147483648.0f && hundredths < 2147483648.0f))
        return 0;
    return (uint16_t)(int32_t)hundredths;
}

extern "C" int GTF_searchRefresh(GTF_clockSource clockSource, int32_t modeNumber, int x, int lines, float refresh,
                                 int interlace, GTF_candidate *best)
{
    // At 1 Hz or less the search would start at a rate of 0 or below, which
    // has no frame period.
    if (!(refresh > 1))
        return 0;
    bool found = false;
    float bestVFreq = 0;
    const float end = refresh + kSearchAbove;
    float r = refresh - kSearchBelow;
    for (int step = 0; r < end && step < kSearchMaxSteps; step++, r += kSearchStep) {
        GTF_candidate c;
        if (!tryRate(clockSource, modeNumber, x, lines, r, interlace, c))
            continue;
        GTF_doublePrecision precision;
        float bestGap = fabsf(bestVFreq - refresh);
        if (fabs(c.timing.vFreq - refresh) < bestGap) {
            *best = c;
            bestVFreq = c.vFreq;
            found = true;
        }
    }
    return found;
}

extern "C" void GTF_syncPolarity(int x, int lines, int largeNegativeH, int largeNegativeV, int *negativeH,
                                 int *negativeV)
{
    if (x > 640 || lines > 400) {
        *negativeH = largeNegativeH != 0;
        *negativeV = largeNegativeV != 0;
        return;
    }
    switch (lines) {
    case 350:
        *negativeH = 0, *negativeV = 1;
        return;
    case 200:
    case 384:
    case 400:
        *negativeH = 1, *negativeV = 0;
        return;
    default:
        *negativeH = 1, *negativeV = 1;
        return;
    }
}
