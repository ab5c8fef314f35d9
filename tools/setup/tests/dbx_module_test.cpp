// The same engine source built into a freestanding module answers as the
// host's build does, over the module C library's file calls.
#include <gtest/gtest.h>
#include <string.h>

#include "dbxtest.h"
#include "image.h"
#include "setupdb.h"

using namespace dbxtest;

namespace {

// The exports are looked up by name and cast, so the compiler cannot check these four types
// against the module: each must match its export's parameters in number, order and width. The
// first argument is a directory except for CountFn, which takes the path of the database file
// itself.
typedef int (*ListFn)(const char *, int, uint32_t, uint32_t, const DBX_monitorRecord *, uint32_t, int, int32_t *);
typedef int (*FindFn)(const char *, int, uint32_t, uint32_t, uint32_t, const DBX_monitorRecord *, uint32_t,
                      DBX_crtcRecord *);
typedef int (*InsertFn)(const char *, int, const DBX_crtcRecord *, int);
typedef int (*CountFn)(const char *);

// Gives each test a new directory with the databases of devices 0 and 1, a freshly loaded module
// and its four exports. A failed ASSERT in SetUp skips the test body, but TearDown still runs.
class DbxModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = newDir();
        ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 2, nullptr), SETUP_OK);
        module = BPD_load(kxtest::testModulePath("dbxmod.bpd").c_str());
        ASSERT_NE(module, nullptr) << "BPD_load error " << BPD_lastError();
        list = kxtest::exportOf<ListFn>(module, "DM_listRefreshRates");
        find = kxtest::exportOf<FindFn>(module, "DM_findTiming");
        insert = kxtest::exportOf<InsertFn>(module, "DM_insertAndSave");
        count = kxtest::exportOf<CountFn>(module, "DM_monitorCount");
        ASSERT_TRUE(list && find && insert && count);
    }
    void TearDown() override
    {
        // QueriesAnswerAsTheHostsDo leaves the host's database open, so it is closed here, before
        // its directory is removed.
        DBX_close();
        BPD_unload(module);
        std::string cmd = "rm -rf " + dir;
        system(cmd.c_str());
    }
    std::string dir;
    BPD_module *module = nullptr;
    ListFn list = nullptr;
    FindFn find = nullptr;
    InsertFn insert = nullptr;
    CountFn count = nullptr;
};

DBX_monitorRecord monitor(int noLimits, int hMin, int hMax, int vMin, int vMax)
{
    DBX_monitorRecord m;
    memset(&m, 0, sizeof m);
    m.noSyncLimits = static_cast<uint8_t>(noLimits);
    m.hSyncMin = static_cast<uint8_t>(hMin);
    m.hSyncMax = static_cast<uint8_t>(hMax);
    m.vRefreshMin = static_cast<uint8_t>(vMin);
    m.vRefreshMax = static_cast<uint8_t>(vMax);
    return m;
}

TEST_F(DbxModule, QueriesAnswerAsTheHostsDo)
{
    // The first monitor sets noSyncLimits, the others carry ranges. A vertical range of 50 to 57
    // lies below 60 Hz, and a horizontal one of 31 to 38 is narrower than 30 to 64.
    const DBX_monitorRecord monitors[] = {monitor(0xFF, 0, 0, 0, 0), monitor(0, 30, 64, 50, 57),
                                          monitor(0, 30, 64, 50, 100), monitor(0, 31, 38, 50, 90)};
    const struct {
        uint32_t x, y, refresh, clock;
    } asks[] = {
        {640, 480, 0, 30000000}, {1024, 768, 0, 400000000}, {1024, 768, 61, 400000000}, {1024, 768, 87, 400000000},
        {1280, 1024, 60, 400000000}, {1024, 768, 0, 60000000}, {320, 240, 0, 400000000}, {1600, 1200, 0, 400000000},
    };
    // The host's queries name no directory or device: they answer from the database opened here,
    // while the module is told both on each call.
    ASSERT_EQ(DBX_open(0), 1);
    int answered = 0;
    for (const DBX_monitorRecord &m : monitors) {
        for (const auto &a : asks) {
            SCOPED_TRACE(std::to_string(a.x) + "x" + std::to_string(a.y) + " at " + std::to_string(a.refresh) +
                         " Hz, monitor " + std::to_string(m.hSyncMin) + "-" + std::to_string(m.hSyncMax));
            // Room for 20 rates and the -1 that ends them. Both arrays start with the same filler,
            // so comparing them whole also shows a write by one side past its list.
            int32_t hostRates[21], moduleRates[21];
            memset(hostRates, 0x55, sizeof hostRates);
            memset(moduleRates, 0x55, sizeof moduleRates);
            int hostResult = CRTC_listRefreshRates(a.x, a.y, &m, a.clock, 20, hostRates);
            EXPECT_EQ(list(dir.c_str(), 0, a.x, a.y, &m, a.clock, 20, moduleRates), hostResult);
            EXPECT_EQ(memcmp(hostRates, moduleRates, sizeof hostRates), 0);

            DBX_crtcRecord hostRecord, moduleRecord;
            memset(&hostRecord, 0, sizeof hostRecord);
            memset(&moduleRecord, 0, sizeof moduleRecord);
            hostResult = CRTC_findTiming(a.x, a.y, a.refresh, &m, a.clock, &hostRecord);
            // The module reads device 1 while the host reads device 0. That works because SetUp
            // has just written the same records for both.
            EXPECT_EQ(find(dir.c_str(), 1, a.x, a.y, a.refresh, &m, a.clock, &moduleRecord), hostResult);
            EXPECT_EQ(memcmp(&hostRecord, &moduleRecord, sizeof hostRecord), 0);
            // Two sides that find nothing would agree as well. The 4 monitors and 8 asks make 32
            // pairs, and the sum of the results shows that enough of them found a timing.
            answered += hostResult;
        }
    }
    EXPECT_GT(answered, 10) << "most asks find a timing";

    // The worked example, from the module alone.
    int32_t rates[21];
    DBX_monitorRecord any = monitor(0xFF, 0, 0, 0, 0);
    // The 1 returned is not the number of rates: three come back, then -1. Elements after that are
    // not compared, since this array has no filler.
    ASSERT_EQ(list(dir.c_str(), 1, 640, 480, &any, 30000000, 20, rates), 1);
    EXPECT_EQ(std::vector<int32_t>(rates, rates + 4), (std::vector<int32_t>{60, 65, 70, -1}));
    EXPECT_EQ(list(dir.c_str(), 5, 640, 480, &any, 30000000, 20, rates), -DBX_ERR_NOFILE);
}

TEST_F(DbxModule, SaveFromTheModuleWritesTheHostsBytes)
{
    // The same insert through the module (device 0) and the host (device 1).
    DBX_crtcRecord r;
    memset(&r, 0, sizeof r);
    r.xResolution = 1024;
    r.yResolution = 768;
    // 75000000 / (1328 * 806) is about 70.07 Hz, kept as 7000 in hundredths. The built-in table
    // has 1024x768 at 70 Hz already, so the insert is refused with a last argument of 0 and
    // replaces the record with 1. 68 Hz is a new key and goes in with 0.
    r.timings = {1328, 1048, 1184, 806, 771, 777, 75000000, 7000, 0x88};
    EXPECT_EQ(insert(dir.c_str(), 0, &r, 0), DBX_ERR_DUPLICATE);
    EXPECT_EQ(insert(dir.c_str(), 0, &r, 1), DBX_OK);
    r.timings.refreshRate = 6800;
    EXPECT_EQ(insert(dir.c_str(), 0, &r, 0), DBX_OK);

    ASSERT_EQ(DBX_setConfigDir(dir.c_str()), 1);
    ASSERT_EQ(DBX_open(1), 1);
    // The rate was left at 6800 above. Going back to 7000 repeats the module's two inserts in the
    // same order.
    r.timings.refreshRate = 7000;
    ASSERT_EQ(DBX_insert(&r, 1), DBX_OK);
    r.timings.refreshRate = 6800;
    ASSERT_EQ(DBX_insert(&r, 0), DBX_OK);
    ASSERT_EQ(DBX_save(), DBX_OK);
    DBX_close();

    std::vector<uint8_t> fromModule = readBytes(dir + "/crtc00.dat"), fromHost = readBytes(dir + "/crtc01.dat");
    // 19 header bytes and 258 records of 23 make 5953. The replaced record adds nothing and the
    // new one adds 23, so the count at offset 15 is 259.
    EXPECT_EQ(fromModule.size(), 5953u + 23);
    EXPECT_EQ(get32(fromModule, 15), 259u);
    EXPECT_EQ(hexOf(fromModule), hexOf(fromHost));
    EXPECT_FALSE(exists(dir + "/crtc00.dat.tmp"));
}

TEST_F(DbxModule, MonitorDatabaseAndBrokenFiles)
{
    std::string monitors = dir + "/MONITOR.DBX";
    // Twelve bytes of signature with its NUL, three zero bytes, then the count at offset 15: 19
    // bytes in all. Three records of 93 bytes follow, which makes 298.
    std::vector<uint8_t> file = hex("4d 4f 4e 49 54 4f 52 2e 44 42 58 00 00 00 00 03 00 00 00");
    file.resize(19 + 3 * 93, 0);
    for (int i = 0; i < 3; ++i)
        file[19 + i * 93] = static_cast<uint8_t>('A' + i);
    writeFile(monitors, file);
    EXPECT_EQ(count(monitors.c_str()), 3);
    file[15] = 4; // a count above the records present
    writeFile(monitors, file);
    EXPECT_EQ(count(monitors.c_str()), -DBX_ERR_CORRUPT);
    file[15] = 2; // a count below them
    writeFile(monitors, file);
    EXPECT_EQ(count(monitors.c_str()), -DBX_ERR_CORRUPT);
    file[11] = 'X'; // the signature without its NUL
    writeFile(monitors, file);
    EXPECT_EQ(count(monitors.c_str()), -DBX_ERR_CORRUPT);
    EXPECT_EQ(count((dir + "/none.dbx").c_str()), -DBX_ERR_NOFILE);
}

} // namespace
