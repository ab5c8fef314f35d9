// The two queries over the open CRTC database: the refresh rates of a
// resolution that fit a monitor and a pixel-clock limit, and the timing of a
// resolution at a refresh rate. The graphics library serves the device
// driver modules' timing services with them. Freestanding, as the engine.
#include "dbxengine.h"

namespace {

// A record fits when it has the asked resolution, its line and frame rates
// (unsigned, truncating) lie within the monitor's inclusive limits unless
// the monitor has none, and its clock is within the limit. A record without
// a horizontal or vertical total (an edited file) is no timing at all.
bool fits(const DBX_crtcRecord &r, uint32_t x, uint32_t y, const DBX_monitorRecord *m, uint32_t maxPixelClock)
{
    if (r.xResolution != x || r.yResolution != y)
        return false;
    uint32_t hTotal = r.timings.hTotal;
    uint32_t vTotal = r.timings.vTotal;
    uint32_t clock = r.timings.pixelClock;
    if (hTotal == 0 || vTotal == 0)
        return false;
    if (m && m->noSyncLimits != DBX_NO_SYNC_LIMITS) {
        uint32_t h = clock / hTotal / 1000;
        uint32_t v = clock / (hTotal * vTotal);
        if (h < m->hSyncMin || h > m->hSyncMax || v < m->vRefreshMin || v > m->vRefreshMax)
            return false;
    }
    return clock <= maxPixelClock;
}

// The rate in whole hertz, negative for an interlaced timing.
int32_t signedRate(const DBX_crtcRecord &r)
{
    int32_t value = r.timings.refreshRate / 100;
    return (r.timings.flags & GA_CRTC_INTERLACED) ? -value : value;
}

} // namespace

int CRTC_listRefreshRates(uint32_t x, uint32_t y, const DBX_monitorRecord *monitor, uint32_t maxPixelClock,
                          int maxCount, int32_t *out)
{
    if (!out)
        return 0;
    int stored = 0;
    DBX_crtcRecord r;
    for (int more = DBX_first(&r) == DBX_OK; more && stored < maxCount; more = DBX_next(&r) == DBX_OK) {
        if (fits(r, x, y, monitor, maxPixelClock))
            out[stored++] = signedRate(r);
    }
    out[stored] = -1;
    return stored > 0;
}

int CRTC_findTiming(uint32_t x, uint32_t y, uint32_t refresh, const DBX_monitorRecord *monitor,
                    uint32_t maxPixelClock, DBX_crtcRecord *record)
{
    if (!record)
        return 0;
    // No 16-bit rate in hundredths matches a refresh above 655 Hz.
    const uint32_t wanted = refresh <= 0xFFFFu / 100 ? refresh * 100 : 0x10000u;
    DBX_crtcRecord best;
    int32_t bestValue = -1;
    for (int more = DBX_first(record) == DBX_OK; more; more = DBX_next(record) == DBX_OK) {
        if (!fits(*record, x, y, monitor, maxPixelClock))
            continue;
        int32_t value = signedRate(*record);
        if (!(record->timings.flags & GA_CRTC_INTERLACED) && value > bestValue) {
            bestValue = value;
            best = *record;
        }
        if (refresh != 0 && record->timings.refreshRate == wanted)
            return 1;
        if (refresh == 0 && (record->timings.flags & CRTC_DB_DEFAULT))
            return 1;
    }
    if (refresh != 0 || bestValue < 0)
        return 0;
    *record = best;
    return 1;
}
