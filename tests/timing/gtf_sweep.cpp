// Prints, bit for bit, the timings of a wide grid of modes and rates: every
// GTF_calcTimings variant and CRTC searches over two kinds of clock chips.
// Built twice, against the timing library as the product builds it and
// against the same sources built for SSE2 arithmetic; the two outputs must
// be identical. Inputs are exact binary fractions so that the program's own
// arithmetic cannot differ between the builds.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "gtf.h"
#include "modecrtc.h"

namespace {

const int kWidths[] = {320, 400, 512, 640, 720, 800, 1024, 1152, 1280, 1366, 1600, 1920, 2560};

void printTiming(const char *what, int x, int y, double freq, const GTF_timings &t, int ok)
{
    printf("%s %d %d %a %d: %d %d %d %d %d %d %d %d %d %d %d %d %d %d %c%c%c %a %a %a\n", what, x, y, freq, ok,
           t.hTotal, t.hDisp, t.hSyncStart, t.hSyncEnd, t.hFrontPorch, t.hSyncWidth, t.hBackPorch, t.vTotal,
           t.vDisp, t.vSyncStart, t.vSyncEnd, t.vFrontPorch, t.vSyncWidth, t.vBackPorch, t.hSyncPol ? t.hSyncPol : '0',
           t.vSyncPol ? t.vSyncPol : '0', t.scanType ? t.scanType : '0', t.vFreq, t.hFreq, t.dotClock);
}

// A PLL that makes every multiple of 14.31818 MHz / 64 up to 220 MHz.
int32_t pllClock(int32_t mode, int32_t hz)
{
    const int64_t step = 223722; // Hz
    int64_t n = (hz + step / 2) / step;
    return n < 1 || n * step > 220000000 ? -1 : (int32_t)(n * step);
}

const int32_t kFixedClocks[] = {25175000, 28322000, 31500000, 36000000, 40000000, 44900000, 50000000,
                                65000000, 75000000, 80000000, 94500000, 108000000, 135000000};

int32_t fixedClock(int32_t mode, int32_t hz)
{
    int32_t best = kFixedClocks[0];
    for (int32_t c : kFixedClocks)
        if ((c > hz ? c - hz : hz - c) < (best > hz ? best - hz : hz - best))
            best = c;
    return best;
}

} // namespace

int main()
{
    for (int x : kWidths) {
        const int heights[] = {x * 3 / 4, x * 9 / 16, x * 5 / 8};
        for (int y : heights) {
            for (int i = 40; i <= 800; i += 19) {
                double freq = i / 4.0;
                for (int type = GTF_BY_VFREQ; type <= GTF_BY_PIXCLK; type++)
                    for (int flags = 0; flags < 4; flags++) {
                        GTF_timings t;
                        int ok = GTF_calcTimings(x, y, freq, type, flags & 1, flags >> 1, &t);
                        char what[16];
                        snprintf(what, sizeof what, "gtf%d%d", type, flags);
                        printTiming(what, x, y, freq, t, ok);
                    }
            }
            for (int i = 200; i <= 480; i += 7) {
                float refresh = i / 4.0f;
                for (int interlace = 0; interlace < 2; interlace++)
                    for (GTF_clockSource source : {pllClock, fixedClock}) {
                        GA_modeRecord m;
                        memset(&m, 0, sizeof m);
                        m.xResolution = (uint16_t)x;
                        m.yResolution = (uint16_t)y;
                        m.attributes = GA_ATTR_DOUBLESCAN;
                        m.maxPixelClock = 220000000;
                        GA_crtcTimings c;
                        memset(&c, 0, sizeof c);
                        int ok = ComputeModeCRTC(source, 0x100, &m, refresh, interlace, &c);
                        float max = 0;
                        GetModeMaxRefresh(&m, interlace, &max);
                        printf("crtc %d %d %a %d %d: %d %d %d %d %d %d %d %d %d %a\n", x, y, refresh, interlace,
                               ok, c.hTotal, c.hSyncStart, c.hSyncEnd, c.vTotal, c.vSyncStart, c.vSyncEnd,
                               c.pixelClock, c.refreshRate, c.flags, max);
                    }
            }
        }
    }
    return 0;
}
