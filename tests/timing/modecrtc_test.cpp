// The CRTC search over stand-in devices that answer the nearest clock they
// make: what the device would be handed (the GA_crtcTimings record) and what
// it was asked (the clock requests).
#include <math.h>
#include <string.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "gtf.h"
#include "modecrtc.h"

namespace {

struct ClockRequest {
    int32_t mode, hz;
};
std::vector<ClockRequest> requests;

int32_t exactClock(int32_t mode, int32_t hz)
{
    requests.push_back({mode, hz});
    return hz;
}

int32_t noClock(int32_t mode, int32_t hz)
{
    requests.push_back({mode, hz});
    return -1;
}

int32_t zeroClock(int32_t mode, int32_t hz)
{
    requests.push_back({mode, hz});
    return 0;
}

// A chip with a bank of fixed crystal clocks.
const int32_t kFixedClocks[] = {25175000, 28322000, 31500000, 36000000, 40000000,
                                44900000, 50000000, 65000000, 75000000, 80000000,
                                94500000, 108000000, 135000000};

int32_t fixedClock(int32_t mode, int32_t hz)
{
    requests.push_back({mode, hz});
    int32_t best = kFixedClocks[0];
    for (int32_t c : kFixedClocks)
        if (llabs((long long)c - hz) < llabs((long long)best - hz))
            best = c;
    return best;
}

GA_modeRecord modeRecord(int x, int y, uint32_t attributes = 0, uint32_t maxPixelClock = 135000000)
{
    GA_modeRecord m;
    memset(&m, 0, sizeof m);
    m.structSize = sizeof m;
    m.attributes = attributes;
    m.xResolution = (uint16_t)x;
    m.yResolution = (uint16_t)y;
    m.maxPixelClock = maxPixelClock;
    return m;
}

GA_crtcTimings filledRecord()
{
    GA_crtcTimings c;
    memset(&c, 0x5A, sizeof c);
    return c;
}

GTF_timings byClock(int x, int lines, int32_t hz, int interlace)
{
    GTF_timings t;
    EXPECT_EQ(GTF_calcTimings(x, lines, hz / 1e6, GTF_BY_PIXCLK, 0, interlace, &t), 1);
    return t;
}

class ModeCrtc : public ::testing::Test {
protected:
    void SetUp() override { requests.clear(); }
};

} // namespace

// A device that makes every clock gets the GTF timing of the rate it was
// asked for: the totals that Debian's gtf prints for these modes.
TEST_F(ModeCrtc, ExactClockGivesTheGtfTiming)
{
    struct {
        int x, y;
        float refresh;
        uint16_t hTotal, hSyncStart, hSyncEnd, vTotal, vSyncStart, vSyncEnd;
        double pclkMHz; // as gtf prints it
    } cases[] = {
        {640, 480, 60, 800, 656, 720, 497, 481, 484, 23.86},
        {800, 600, 72, 1040, 840, 920, 626, 601, 604, 46.87},
        {1024, 768, 85, 1376, 1088, 1200, 807, 769, 772, 94.39},
        {1280, 1024, 75, 1728, 1368, 1504, 1069, 1025, 1028, 138.54},
        {1600, 1200, 60, 2160, 1704, 1880, 1242, 1201, 1204, 160.96},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << "@" << c.refresh);
        requests.clear();
        GA_modeRecord m = modeRecord(c.x, c.y, 0, 400000000);
        GA_crtcTimings crtc = filledRecord();
        ASSERT_EQ(ComputeModeCRTC(exactClock, 0x4105, &m, c.refresh, 0, &crtc), 1);
        EXPECT_EQ(crtc.hTotal, c.hTotal);
        EXPECT_EQ(crtc.hSyncStart, c.hSyncStart);
        EXPECT_EQ(crtc.hSyncEnd, c.hSyncEnd);
        EXPECT_EQ(crtc.vTotal, c.vTotal);
        EXPECT_EQ(crtc.vSyncStart, c.vSyncStart);
        EXPECT_EQ(crtc.vSyncEnd, c.vSyncEnd);
        EXPECT_NEAR(crtc.pixelClock / 1e6, c.pclkMHz, 0.0051) << "pixelClock " << crtc.pixelClock << " Hz";
        EXPECT_NEAR(crtc.refreshRate, c.refresh * 100, 1) << "refreshRate (Hz x 100)";
        EXPECT_EQ(crtc.flags, GA_CRTC_NEG_HSYNC);
        // About sixty steps, each asking for the mode given.
        EXPECT_GE(requests.size(), 59u);
        EXPECT_LE(requests.size(), 61u);
        for (const ClockRequest &r : requests)
            EXPECT_EQ(r.mode, 0x4105);
    }
}

// With fixed clocks the search takes the one whose timing comes nearest the
// wanted refresh, and the record is the GTF timing at that clock.
TEST_F(ModeCrtc, FixedClocksTakeTheNearestRefresh)
{
    struct {
        int x, y;
        float refresh;
    } cases[] = {{640, 480, 60}, {1024, 768, 70}, {800, 600, 72}, {1280, 1024, 60}, {1024, 768, 60}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << "@" << c.refresh);
        requests.clear();
        GA_modeRecord m = modeRecord(c.x, c.y);
        GA_crtcTimings crtc = filledRecord();
        ASSERT_EQ(ComputeModeCRTC(fixedClock, 0x101, &m, c.refresh, 0, &crtc), 1);

        // The clocks the device answered, and the rate each gives.
        std::vector<ClockRequest> asked = requests;
        std::set<int32_t> answered;
        for (const ClockRequest &r : asked)
            answered.insert(fixedClock(0, r.hz));
        int32_t nearest = 0;
        double nearestGap = 1e9;
        for (int32_t hz : answered) {
            double gap = fabs(byClock(c.x, c.y, hz, 0).vFreq - c.refresh);
            if (gap < nearestGap) {
                nearestGap = gap;
                nearest = hz;
            }
        }
        EXPECT_EQ(crtc.pixelClock, (uint32_t)nearest);
        GTF_timings t = byClock(c.x, c.y, nearest, 0);
        EXPECT_EQ(crtc.hTotal, t.hTotal);
        EXPECT_EQ(crtc.hSyncStart, t.hSyncStart);
        EXPECT_EQ(crtc.hSyncEnd, t.hSyncEnd);
        EXPECT_EQ(crtc.vTotal, t.vTotal);
        EXPECT_EQ(crtc.vSyncStart, t.vSyncStart);
        EXPECT_EQ(crtc.vSyncEnd, t.vSyncEnd);
        EXPECT_EQ(crtc.refreshRate, (uint16_t)(int)((float)t.vFreq * 100));
    }
}

// 640 x 480 wanted at 60 Hz from a chip that makes 25.175 MHz as its lowest
// clock: every step gets that clock, so the mode comes at about 63.6 Hz.
TEST_F(ModeCrtc, ClassicVgaClock)
{
    GA_modeRecord m = modeRecord(640, 480);
    GA_crtcTimings crtc = filledRecord();
    ASSERT_EQ(ComputeModeCRTC(fixedClock, 0x101, &m, 60, 0, &crtc), 1);
    EXPECT_EQ(crtc.pixelClock, 25175000u);
    EXPECT_EQ(crtc.hTotal, 800);
    EXPECT_GT(crtc.refreshRate, 6300);
    EXPECT_LT(crtc.refreshRate, 6400);
    // The requests climb from the GTF clock at 59 Hz to that at 65 Hz.
    ASSERT_FALSE(requests.empty());
    EXPECT_NEAR(requests.front().hz / 1e6, 23.4, 0.1);
    EXPECT_NEAR(requests.back().hz / 1e6, 26.0, 0.1);
    for (size_t i = 1; i < requests.size(); i++)
        EXPECT_GT(requests[i].hz, requests[i - 1].hz);
}

TEST_F(ModeCrtc, NoClockLeavesTheRecordUntouched)
{
    GA_modeRecord m = modeRecord(1024, 768);
    for (GTF_clockSource source : {noClock, zeroClock}) {
        requests.clear();
        GA_crtcTimings crtc = filledRecord(), before = crtc;
        EXPECT_EQ(ComputeModeCRTC(source, 0x105, &m, 75, 0, &crtc), 0);
        EXPECT_EQ(memcmp(&crtc, &before, sizeof crtc), 0)
            << (source == noClock ? "device answering -1" : "device answering 0") << " changed the record";
        EXPECT_GE(requests.size(), 59u) << "every step asks the device";
    }
}

TEST_F(ModeCrtc, RefreshOfOneHertzOrLessFailsCleanly)
{
    GA_modeRecord m = modeRecord(640, 480);
    for (float refresh : {1.0f, 0.999f, 0.5f, 0.0f, -60.0f, NAN}) {
        requests.clear();
        GA_crtcTimings crtc = filledRecord(), before = crtc;
        EXPECT_EQ(ComputeModeCRTC(exactClock, 0x101, &m, refresh, 0, &crtc), 0) << "refresh " << refresh;
        EXPECT_EQ(memcmp(&crtc, &before, sizeof crtc), 0) << "refresh " << refresh;
        EXPECT_TRUE(requests.empty()) << "refresh " << refresh << ": the device was asked for a clock";
    }
    // Just above 1 Hz the search runs, from 0.1 Hz up.
    GA_crtcTimings crtc = filledRecord();
    EXPECT_EQ(ComputeModeCRTC(exactClock, 0x101, &m, 1.1f, 0, &crtc), 1);
}

// Rates no monitor takes: no timing, and the search still ends.
TEST_F(ModeCrtc, AbsurdRatesEnd)
{
    GA_modeRecord m = modeRecord(640, 480);
    for (float refresh : {5000.0f, 1e7f, 3e38f, INFINITY}) {
        requests.clear();
        GA_crtcTimings crtc = filledRecord(), before = crtc;
        EXPECT_EQ(ComputeModeCRTC(exactClock, 0x101, &m, refresh, 0, &crtc), 0) << "refresh " << refresh;
        EXPECT_EQ(memcmp(&crtc, &before, sizeof crtc), 0);
        EXPECT_LE(requests.size(), 61u);
    }
}

// A clock beyond 32 bits is asked for as the largest one.
TEST_F(ModeCrtc, HugeClockRequestsStayPositive)
{
    GA_modeRecord m = modeRecord(8192, 8192);
    GA_crtcTimings crtc = filledRecord();
    EXPECT_EQ(ComputeModeCRTC(noClock, 0x101, &m, 200, 0, &crtc), 0);
    ASSERT_FALSE(requests.empty());
    for (const ClockRequest &r : requests)
        EXPECT_GT(r.hz, 0);
    EXPECT_EQ(requests.back().hz, 2147483647);
}

// Double scan and the sync polarities by which monitors tell the small
// modes apart.
TEST_F(ModeCrtc, DoubleScanAndSyncPolarity)
{
    struct {
        int x, y;
        uint32_t attributes;
        float refresh;
        int interlace;
        int lines; // lines of the timing (a field when interlaced)
        uint8_t flags;
    } cases[] = {
        {320, 200, GA_ATTR_DOUBLESCAN, 70, 0, 400, GA_CRTC_DOUBLESCAN | GA_CRTC_NEG_HSYNC},
        {320, 200, 0, 70, 0, 200, GA_CRTC_NEG_HSYNC},
        {640, 350, 0, 70, 0, 350, GA_CRTC_NEG_VSYNC},
        {640, 400, 0, 70, 0, 400, GA_CRTC_NEG_HSYNC},
        {640, 480, 0, 60, 0, 480, GA_CRTC_NEG_HSYNC},
        {640, 480, GA_ATTR_DOUBLESCAN, 60, 0, 480, GA_CRTC_NEG_HSYNC},
        {320, 240, 0, 60, 0, 240, GA_CRTC_NEG_HSYNC | GA_CRTC_NEG_VSYNC},
        {320, 240, GA_ATTR_DOUBLESCAN, 60, 0, 480, GA_CRTC_DOUBLESCAN | GA_CRTC_NEG_HSYNC},
        {400, 300, 0, 72, 0, 300, GA_CRTC_NEG_HSYNC | GA_CRTC_NEG_VSYNC},
        {512, 384, 0, 60, 0, 384, GA_CRTC_NEG_HSYNC},
        {512, 384, GA_ATTR_DOUBLESCAN, 75, 0, 768, GA_CRTC_DOUBLESCAN | GA_CRTC_NEG_HSYNC},
        {512, 384, GA_ATTR_DOUBLESCAN, 75.1f, 0, 384, GA_CRTC_NEG_HSYNC},
        {720, 400, 0, 70, 0, 400, GA_CRTC_NEG_HSYNC},
        {1024, 768, 0, 87, 1, 384, GA_CRTC_INTERLACED | GA_CRTC_NEG_HSYNC},
        {640, 400, 0, 90, 1, 200, GA_CRTC_INTERLACED | GA_CRTC_NEG_HSYNC},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << (c.attributes ? " double-scan" : "")
                                        << (c.interlace ? " interlaced" : "") << " @" << c.refresh);
        GA_modeRecord m = modeRecord(c.x, c.y, c.attributes);
        GA_crtcTimings crtc = filledRecord();
        ASSERT_EQ(ComputeModeCRTC(exactClock, 0x13, &m, c.refresh, c.interlace, &crtc), 1);
        EXPECT_EQ(crtc.flags, c.flags) << "flags 0x" << std::hex << (int)crtc.flags;
        // The vertical total is the lines shown plus front porch, sync and
        // back porch.
        EXPECT_GT(crtc.vTotal, c.lines + 3);
        EXPECT_LT(crtc.vTotal, c.lines + 60);
        EXPECT_GT(crtc.vSyncStart, c.lines);
    }
}

TEST(ModeCrtcDoubleScan, IsDoubleScanMode)
{
    struct {
        int x, y;
        uint32_t attributes;
        int doubleScan;
    } cases[] = {
        {320, 200, GA_ATTR_DOUBLESCAN, 1}, {639, 384, GA_ATTR_DOUBLESCAN | 0x100, 1},
        {640, 384, GA_ATTR_DOUBLESCAN, 0}, {639, 385, GA_ATTR_DOUBLESCAN, 0},
        {320, 200, 0, 0},                  {320, 200, ~(uint32_t)GA_ATTR_DOUBLESCAN, 0},
        {512, 384, GA_ATTR_DOUBLESCAN, 1},
    };
    for (const auto &c : cases) {
        GA_modeRecord m = modeRecord(c.x, c.y, c.attributes);
        EXPECT_EQ(IsDoubleScanMode(&m), c.doubleScan)
            << c.x << "x" << c.y << " attributes 0x" << std::hex << c.attributes;
    }
}

TEST(ModeCrtcMaxRefresh, RateAtTheMaximumClock)
{
    float max = -1;
    GA_modeRecord vga = modeRecord(640, 480, 0, 23856000);
    GetModeMaxRefresh(&vga, 0, &max);
    EXPECT_NEAR(max, 60, 0.01);

    GA_modeRecord xga = modeRecord(1024, 768, 0, 51057168);
    GetModeMaxRefresh(&xga, 1, &max);
    EXPECT_NEAR(max, 87, 0.01) << "interlaced";

    // 512 x 384 with the double-scan attribute is timed with 768 lines,
    // whatever rate it would be asked for.
    GA_modeRecord ds = modeRecord(512, 384, GA_ATTR_DOUBLESCAN, 40000000);
    GetModeMaxRefresh(&ds, 0, &max);
    EXPECT_EQ(max, (float)byClock(512, 768, 40000000, 0).vFreq);
    EXPECT_GT(max, 70);
    EXPECT_LT(max, 90);

    GA_modeRecord noClockMode = modeRecord(640, 480, 0, 0);
    GetModeMaxRefresh(&noClockMode, 0, &max);
    EXPECT_EQ(max, 0) << "a mode without a maximum clock has no refresh rate";
}
