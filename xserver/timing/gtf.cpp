// The VESA Generalized Timing Formula. Every step is double precision and
// follows the formula's own order of operations, so that results match other
// implementations of it to the last rounding.
#include "gtf.h"

#include "fpuprec.h"

#include <math.h>
#include <string.h>

namespace {

// The VESA defaults.
GTF_params currentParams = {
    1.8,   // margin
    8,     // cellGran
    1,     // minPorch
    3,     // vSyncRqd
    8,     // hSync
    550,   // minVSyncBP
    600,   // mGradient
    40,    // cOffset
    128,   // kScale
    20,    // jWeight
};

// The values of one computation, named as the formula names them.
struct Work {
    GTF_params p;
    int type;
    double freq;        // as given
    double F;           // the field rate, line rate or clock used inside
    double I;           // interlace term: 0.5 lines, or 0
    double hPixels, vLines;
    double top, bottom, left, right;
    double hPeriodEst, hPeriod;
    double vSyncBP, vBackPorch, totalVLines, vFieldRate;
    double totalActive, duty, hBlank, totalPixels;
    double hBackPorch, hSyncPixels;
    double hFreq, dotClock, vFreq;
};

// The vertical sync plus back porch, and the line period where the type
// gives it, before the horizontal blank is known (by vertical or horizontal
// rate). Returns false when the frame leaves no time for its lines.
bool verticalFromRate(Work &w)
{
    const GTF_params &p = w.p;
    if (w.type == GTF_BY_VFREQ) {
        w.hPeriodEst = ((1 / w.F) - p.minVSyncBP / 1000000) /
                       (w.vLines + 2 * w.top + p.minPorch + w.I) * 1000000;
        if (!(w.hPeriodEst > 0))
            return false;
        w.vSyncBP = GTF_round(p.minVSyncBP / w.hPeriodEst);
    } else {
        w.vSyncBP = GTF_round(p.minVSyncBP * w.freq / 1000);
    }
    w.vBackPorch = w.vSyncBP - p.vSyncRqd;
    w.totalVLines = w.vLines + w.top + w.bottom + w.vSyncBP + w.I + p.minPorch;
    if (w.type == GTF_BY_VFREQ) {
        double vFieldRateEst = 1000000 / (w.hPeriodEst * w.totalVLines);
        w.hPeriod = w.hPeriodEst * vFieldRateEst / w.F;
        w.vFieldRate = 1000000 / (w.hPeriod * w.totalVLines);
    } else {
        w.vFieldRate = w.freq / w.totalVLines * 1000;
    }
    return true;
}

// The ideal blanking duty cycle in percent.
double idealDutyCycle(const Work &w)
{
    const GTF_params &p = w.p;
    switch (w.type) {
    case GTF_BY_VFREQ:
        return p.cOffset - p.mGradient * w.hPeriod / 1000;
    case GTF_BY_HFREQ:
        return p.cOffset - p.mGradient / w.freq;
    default: {
        double c = p.cOffset, m = p.mGradient;
        double idealHPeriod =
            ((c - 100) + sqrt((100 - c) * (100 - c) + 0.4 * m * (w.totalActive + w.right + w.left) / w.F)) /
            (2 * m) * 1000;
        return c - m * idealHPeriod / 1000;
    }
    }
}

// The horizontal blank, in whole double cells, then its back porch and sync.
void horizontal(Work &w)
{
    const GTF_params &p = w.p;
    w.totalActive = w.hPixels + w.left + w.right;
    w.duty = idealDutyCycle(w);
    w.hBlank = GTF_round(w.totalActive * w.duty / ((100 - w.duty) * 2 * p.cellGran)) * 2 * p.cellGran;
    w.totalPixels = w.totalActive + w.hBlank;
    w.hBackPorch = GTF_round(w.hBlank / 2 / p.cellGran) * p.cellGran;
    w.hSyncPixels = GTF_round(p.hSync / 100 * w.totalPixels / p.cellGran) * p.cellGran;
}

// The rates and the clock; by pixel clock the vertical values follow from
// the line rate only now.
void rates(Work &w)
{
    const GTF_params &p = w.p;
    switch (w.type) {
    case GTF_BY_PIXCLK:
        w.hFreq = w.F / w.totalPixels * 1000;
        w.vSyncBP = GTF_round(p.minVSyncBP * w.hFreq / 1000);
        w.vBackPorch = w.vSyncBP - p.vSyncRqd;
        w.totalVLines = w.vLines + w.top + w.bottom + w.vSyncBP + w.I + p.minPorch;
        w.vFieldRate = w.hFreq / w.totalVLines * 1000;
        w.dotClock = w.F;
        break;
    case GTF_BY_VFREQ:
        w.hFreq = 1000 / w.hPeriod;
        w.dotClock = w.totalPixels / w.hPeriod;
        break;
    default:
        w.hFreq = w.freq;
        w.hPeriod = 1000 / w.freq;
        w.dotClock = w.totalPixels / w.hPeriod;
        break;
    }
    // An interlaced timing was computed for twice the fields at half the
    // lines; the frame needs half the clock and comes at the asked rate.
    if (w.I != 0) {
        w.dotClock = w.dotClock / 2;
        w.vFreq = w.vFieldRate / 2;
    } else {
        w.vFreq = w.vFieldRate;
    }
}

// A record value: truncated toward zero. Everything the record takes must
// be finite and small enough that the differences below stay in 32 bits.
const double kRecordLimit = 1e9;

bool recordValue(double x, int64_t &out)
{
    if (!(x > -kRecordLimit && x < kRecordLimit))
        return false;
    out = (int64_t)x;
    return true;
}

bool fillRecord(const Work &w, GTF_timings &t)
{
    int64_t hTotal, hDisp, hSync, hBack, vTotal, vDisp, vSyncBP, vBack, vSync;
    if (!recordValue(w.totalPixels, hTotal) || !recordValue(w.totalActive, hDisp) ||
        !recordValue(w.hSyncPixels, hSync) || !recordValue(w.hBackPorch, hBack) ||
        !recordValue(w.totalVLines, vTotal) || !recordValue(w.vLines, vDisp) ||
        !recordValue(w.vSyncBP, vSyncBP) || !recordValue(w.vBackPorch, vBack) ||
        !recordValue(w.p.vSyncRqd, vSync))
        return false;
    if (!isfinite(w.vFreq) || !isfinite(w.hFreq) || !isfinite(w.dotClock))
        return false;
    int64_t hSyncStart = hTotal - (hSync + hBack);
    int64_t vSyncStart = vTotal - vSyncBP;
    t.hTotal = (int32_t)hTotal;
    t.hDisp = (int32_t)hDisp;
    t.hSyncStart = (int32_t)hSyncStart;
    t.hSyncEnd = (int32_t)(hTotal - hBack);
    t.hFrontPorch = (int32_t)(hSyncStart - hDisp);
    t.hSyncWidth = (int32_t)hSync;
    t.hBackPorch = (int32_t)hBack;
    t.vTotal = (int32_t)vTotal;
    t.vDisp = (int32_t)vDisp;
    t.vSyncStart = (int32_t)vSyncStart;
    t.vSyncEnd = (int32_t)(vTotal - vBack);
    t.vFrontPorch = (int32_t)(vSyncStart - vDisp);
    t.vSyncWidth = (int32_t)vSync;
    t.vBackPorch = (int32_t)vBack;
    t.hSyncPol = '-';
    t.vSyncPol = '+';
    t.scanType = w.I != 0 ? 'I' : 'N';
    t.vFreq = w.vFreq;
    t.hFreq = w.hFreq;
    t.dotClock = w.dotClock;
    return true;
}

} // namespace

extern "C" double GTF_round(double x)
{
    return floor(x + 0.5);
}

extern "C" void GTF_getParams(GTF_params *params)
{
    *params = currentParams;
}

extern "C" void GTF_setParams(const GTF_params *params)
{
    currentParams = *params;
}

extern "C" void GTF_deriveParams(GTF_params *working)
{
    GTF_doublePrecision precision;
    const GTF_params &c = currentParams;
    double k = c.kScale == 0 ? 0.001 : c.kScale;
    working->margin = c.margin;
    working->cellGran = GTF_round(c.cellGran);
    working->minPorch = GTF_round(c.minPorch);
    working->vSyncRqd = GTF_round(c.vSyncRqd);
    working->hSync = c.hSync;
    working->minVSyncBP = c.minVSyncBP;
    working->mGradient = k / 256 * c.mGradient;
    working->cOffset = (c.cOffset - c.jWeight) * k / 256 + c.jWeight;
    working->kScale = k;
    working->jWeight = c.jWeight;
}

extern "C" int GTF_calcTimings(double hPixels, double vLines, double freq, int type, int margins,
                               int interlace, GTF_timings *out)
{
    GTF_doublePrecision precision;
    memset(out, 0, sizeof *out);
    if (type != GTF_BY_VFREQ && type != GTF_BY_HFREQ && type != GTF_BY_PIXCLK)
        return 0;
    // A rate or clock of 0 has no period; below 0 none has a meaning.
    if (!(freq > 0) || !isfinite(freq))
        return 0;

    Work w = {};
    GTF_deriveParams(&w.p);
    const GTF_params &p = w.p;
    w.type = type;
    w.freq = freq;

    w.hPixels = GTF_round(hPixels / p.cellGran) * p.cellGran;
    if (interlace) {
        w.vLines = GTF_round(vLines / 2);
        w.F = 2 * freq;
        w.I = 0.5;
    } else {
        w.vLines = vLines;
        w.F = freq;
        w.I = 0;
    }
    if (margins) {
        w.top = w.bottom = GTF_round(w.vLines * p.margin / 100);
        w.left = w.right = GTF_round(w.hPixels * p.margin / 100 / p.cellGran) * p.cellGran;
    }

    if (type != GTF_BY_PIXCLK && !verticalFromRate(w))
        return 0;
    horizontal(w);
    rates(w);

    GTF_timings t;
    if (!fillRecord(w, t))
        return 0;
    *out = t;
    return 1;
}
