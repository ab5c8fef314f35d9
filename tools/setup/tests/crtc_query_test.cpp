// The CRTC queries over a database that the installation program's table
// filled: refresh-rate lists and timing searches against monitor limits and
// pixel-clock limits.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "dbxtest.h"
#include "setupdb.h"

using namespace dbxtest;

namespace {

// The record is zeroed first, so noSyncLimits stays 0 and the four ranges count. Horizontal limits
// are in kHz, vertical ones in Hz; each is cut to 8 bits, so arguments must stay within 0 to 255.
DBX_monitorRecord monitor(int hMin, int hMax, int vMin, int vMax)
{
    DBX_monitorRecord m;
    memset(&m, 0, sizeof m);
    m.hSyncMin = static_cast<uint8_t>(hMin);
    m.hSyncMax = static_cast<uint8_t>(hMax);
    m.vRefreshMin = static_cast<uint8_t>(vMin);
    m.vRefreshMax = static_cast<uint8_t>(vMax);
    return m;
}

// The ranges are all 0 and would admit no real timing, so a query that finds rows with this record
// shows that noSyncLimits overrides them.
DBX_monitorRecord anyMonitor()
{
    DBX_monitorRecord m = monitor(0, 0, 0, 0);
    m.noSyncLimits = 0xFF;
    return m;
}

// The engine keeps its open database and configuration directory as global state, so each test
// builds a fresh directory and leaves nothing open behind it.
class CrtcQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = newDir();
        ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, nullptr), SETUP_OK);
        // Creating the databases closes each one after saving it, so device 0 must be opened
        // again. The configuration directory set by that call still applies.
        ASSERT_EQ(DBX_open(0), 1);
    }
    void TearDown() override
    {
        // Closing does not save, so rows a test inserted vanish here. It also runs after a test
        // that has already closed the database.
        DBX_close();
        std::string cmd = "rm -rf " + dir;
        system(cmd.c_str());
    }
    std::vector<int> list(uint32_t x, uint32_t y, const DBX_monitorRecord *m, uint32_t clock, int n, int *result)
    {
        // The spare values hold a marker that shows any write beyond the list and its terminator.
        // With n = 2, the query may fill out[0] to out[2], and out[3] must still be 12345.
        std::vector<int32_t> out(n + 8, 12345);
        *result = CRTC_listRefreshRates(x, y, m, clock, n, out.data());
        std::vector<int> rates;
        for (int i = 0; i <= n; ++i) {
            rates.push_back(out[i]);
            // Only -1 ends the list; other negative values, such as -87, are interlaced rates. The
            // terminator is kept in the result, so a missing one fails the comparison.
            if (out[i] == -1)
                break;
        }
        EXPECT_EQ(out[n + 1], 12345) << "written past maxCount + 1 values";
        return rates;
    }
    std::string dir;
};

TEST_F(CrtcQuery, RefreshRateLists)
{
    DBX_monitorRecord any = anyMonitor();
    DBX_monitorRecord narrow = monitor(30, 64, 50, 57);
    struct Case {
        const char *name;
        uint32_t x, y;
        const DBX_monitorRecord *m;
        uint32_t clock;
        int n;
        std::vector<int> rates;
    } cases[] = {
        {"640x480 up to 30 MHz", 640, 480, &any, 30000000, 20, {60, 65, 70, -1}},
        {"640x480 up to 30 MHz, room for 2", 640, 480, &any, 30000000, 2, {60, 65, -1}},
        {"640x480, room for none", 640, 480, &any, 30000000, 0, {-1}},
        {"1024x768, no limits: interlaced rates negative, in key order", 1024, 768, &any, 400000000, 20,
         {56, 60, 65, 70, 72, 75, 80, 85, -87, 90, 95, -97, 100, -120, -1}},
        {"1024x768 on a 30-64 kHz, 50-57 Hz monitor", 1024, 768, &narrow, 400000000, 20, {56, -1}},
        {"320x200: one row per key", 320, 200, &any, 400000000, 20, {60, 70, -1}},
        {"a resolution the table lacks", 1000, 700, &any, 400000000, 20, {-1}},
        {"no monitor record: no limits", 640, 480, nullptr, 30000000, 20, {60, 65, 70, -1}},
    };
    for (const Case &c : cases) {
        int result = -7;
        EXPECT_EQ(list(c.x, c.y, c.m, c.clock, c.n, &result), c.rates) << c.name;
        // The expected list includes its -1, so a size of 1 means that no rate was stored and the
        // query must return 0.
        EXPECT_EQ(result, c.rates.size() > 1 ? 1 : 0) << c.name;
    }
}

TEST_F(CrtcQuery, TimingSearches)
{
    DBX_monitorRecord any = anyMonitor();
    DBX_monitorRecord narrow = monitor(30, 64, 50, 57);
    DBX_monitorRecord wide = monitor(30, 64, 50, 100);
    struct Case {
        const char *name;
        uint32_t x, y, refresh;
        const DBX_monitorRecord *m;
        uint32_t clock;
        int result;
        // Rates are in hundredths of a hertz, so 60 Hz is 6000. A request for 656 Hz would need
        // 65600, which wraps to 64 in 16 bits and must not match anything.
        uint16_t rate; // of the record returned
        uint8_t flags;
    } cases[] = {
        {"1024x768 default", 1024, 768, 0, &any, 400000000, 1, 6000, 0x88},
        {"1024x768 at 61 Hz", 1024, 768, 61, &any, 400000000, 0, 0, 0},
        {"1024x768 default on a 50-57 Hz monitor: only 56 Hz fits", 1024, 768, 0, &narrow, 400000000, 1, 5600, 0x08},
        {"1024x768 at 85 Hz", 1024, 768, 85, &any, 400000000, 1, 8500, 0x08},
        {"1024x768 at 87 Hz: the interlaced row", 1024, 768, 87, &any, 400000000, 1, 8700, 0x09},
        {"1024x768 default under 60 MHz: the fastest non-interlaced that fits", 1024, 768, 0, &any, 60000000, 1, 5600,
         0x08},
        {"1280x1024 at 60 Hz on a 30-64 kHz, 50-100 Hz monitor", 1280, 1024, 60, &wide, 400000000, 1, 6000, 0x88},
        {"1280x1024 at 60 Hz under 100 MHz", 1280, 1024, 60, &wide, 100000000, 0, 0, 0},
        {"320x240 default: the double-scan row", 320, 240, 0, &any, 400000000, 1, 6000, 0x9A},
        {"a resolution the table lacks", 1000, 700, 0, &any, 400000000, 0, 0, 0},
        {"refresh 656 Hz (no 16-bit rate)", 1024, 768, 656, &any, 400000000, 0, 0, 0},
    };
    for (const Case &c : cases) {
        DBX_crtcRecord r;
        memset(&r, 0, sizeof r);
        int result = CRTC_findTiming(c.x, c.y, c.refresh, c.m, c.clock, &r);
        EXPECT_EQ(result, c.result) << c.name;
        // The record is compared only after a hit, since a failed search may still have
        // overwritten it. The zeros in the failing cases are fillers.
        if (result && c.result) {
            EXPECT_EQ(r.xResolution, c.x) << c.name;
            EXPECT_EQ(r.yResolution, c.y) << c.name;
            EXPECT_EQ(r.timings.refreshRate, c.rate) << c.name;
            EXPECT_EQ(r.timings.flags, c.flags) << c.name;
        }
    }
    // The worked rows come back whole.
    DBX_crtcRecord r;
    ASSERT_EQ(CRTC_findTiming(1280, 1024, 60, &wide, 400000000, &r), 1);
    // These totals give 110000000 / 1712 = 64.25 kHz and about 60.3 Hz. The row is expected to fit
    // a maximum of 64 kHz, so the fraction must not count against it.
    EXPECT_EQ(r.timings.hTotal, 1712);
    EXPECT_EQ(r.timings.vTotal, 1066);
    EXPECT_EQ(r.timings.pixelClock, 110000000u);
    ASSERT_EQ(CRTC_findTiming(1024, 768, 0, &narrow, 400000000, &r), 1);
    EXPECT_EQ(r.timings.pixelClock / r.timings.hTotal / 1000, 44u) << "kHz of the 56 Hz row";
    // Whole-number division gives 55 although the row is named 56 Hz; both values lie within the
    // monitor's 50 to 57.
    EXPECT_EQ(r.timings.pixelClock / (r.timings.hTotal * r.timings.vTotal), 55u) << "Hz of the 56 Hz row";
    // A failed search leaves the last record read.
    ASSERT_EQ(CRTC_findTiming(1024, 768, 61, &any, 400000000, &r), 0);
    // The search went on past 1024x768, so callers must rely on the return value and not on the
    // record's contents.
    EXPECT_EQ(r.xResolution, 2048);
    EXPECT_EQ(r.yResolution, 1536);
    EXPECT_EQ(r.timings.refreshRate, 12000);
}

// The totals are divisors when sync rates are derived from the pixel clock, so a zero has to rule
// a row out before any division.
TEST_F(CrtcQuery, RecordsWithoutTotalsAreSkipped)
{
    // Edited rows: 1024x768 at 58 Hz with no horizontal total, at 59 Hz
    // with no vertical total; the 58 Hz one claims to be the default.
    DBX_crtcRecord r;
    ASSERT_EQ(CRTC_findTiming(1024, 768, 60, nullptr, 400000000, &r), 1);
    DBX_crtcRecord noH = r, noV = r;
    noH.timings.refreshRate = 5800;
    noH.timings.hTotal = 0;
    noH.timings.flags = 0x88;
    noV.timings.refreshRate = 5900;
    noV.timings.vTotal = 0;
    // Without the replace flag, DBX_OK also proves that the key was new, so no built-in row is
    // altered.
    ASSERT_EQ(DBX_insert(&noH, 0), DBX_OK);
    ASSERT_EQ(DBX_insert(&noV, 0), DBX_OK);

    DBX_monitorRecord wide = monitor(30, 64, 50, 100);
    DBX_monitorRecord any = anyMonitor();
    // Both 58 and 59 Hz lie inside the first monitor's range, and the second has no limits, so
    // only the missing totals can exclude these rows.
    for (const DBX_monitorRecord *m : {&wide, &any}) {
        int result;
        std::vector<int> rates = list(1024, 768, m, 400000000, 20, &result);
        EXPECT_EQ(std::count(rates.begin(), rates.end(), 58), 0);
        EXPECT_EQ(std::count(rates.begin(), rates.end(), 59), 0);
        EXPECT_EQ(CRTC_findTiming(1024, 768, 58, m, 400000000, &r), 0);
        EXPECT_EQ(CRTC_findTiming(1024, 768, 59, m, 400000000, &r), 0);
        ASSERT_EQ(CRTC_findTiming(1024, 768, 0, m, 400000000, &r), 1);
        EXPECT_EQ(r.timings.refreshRate, 6000) << "the default that has its totals";
    }
}

TEST_F(CrtcQuery, NoDatabaseOpenFindsNothing)
{
    DBX_close();
    DBX_monitorRecord any = anyMonitor();
    int32_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(CRTC_listRefreshRates(640, 480, &any, 30000000, 3, out), 0);
    // Even a failed query must terminate the list, so the caller can walk it without checking the
    // result first.
    EXPECT_EQ(out[0], -1);
    DBX_crtcRecord r;
    EXPECT_EQ(CRTC_findTiming(640, 480, 0, &any, 30000000, &r), 0);
}

} // namespace
