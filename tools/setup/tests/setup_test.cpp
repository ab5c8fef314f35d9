// The installation program's databases, read back by a reader of the
// test's own: what a run writes for each device, what a second run keeps,
// and how each failure ends.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <set>

#include "dbxtest.h"
#include "setupdb.h"

using namespace dbxtest;

namespace {

// One CRTC record as the file holds it.
struct Row {
    unsigned x, y, hTotal, hSyncStart, hSyncEnd, vTotal, vSyncStart, vSyncEnd;
    uint32_t clock;
    unsigned rate, flags;
    bool operator==(const Row &o) const { return memcmp(this, &o, sizeof o) == 0; }
};

std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << r.x << "x" << r.y << " at " << r.rate << "/100 Hz: " << r.hTotal << " " << r.hSyncStart << " "
              << r.hSyncEnd << " " << r.vTotal << " " << r.vSyncStart << " " << r.vSyncEnd << " " << r.clock
              << " Hz, flags 0x" << std::hex << r.flags << std::dec;
}

struct Database {
    std::string signature; // bytes 0-14
    uint32_t count = 0;
    std::vector<Row> rows;
};

Database readDatabase(const std::vector<uint8_t> &file)
{
    Database db;
    if (file.size() < 19)
        return db;
    db.signature.assign(file.begin(), file.begin() + 15);
    db.count = get32(file, 15);
    for (size_t at = 19; at + 23 <= file.size(); at += 23) {
        Row r = {get16(file, at),      get16(file, at + 2),  get16(file, at + 4),  get16(file, at + 6),
                 get16(file, at + 8),  get16(file, at + 10), get16(file, at + 12), get16(file, at + 14),
                 get32(file, at + 16), get16(file, at + 20), file[at + 22]};
        db.rows.push_back(r);
    }
    return db;
}

uint64_t keyOf(const Row &r) { return static_cast<uint64_t>(r.x) << 32 | r.y << 16 | r.rate; }

class Setup : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = newDir();
        resetFaults();
        allocationsBefore = kxOutstandingAllocations();
    }
    void TearDown() override
    {
        EXPECT_EQ(openDescriptors(), 0) << "descriptors left open";
        EXPECT_EQ(kxOutstandingAllocations(), allocationsBefore) << "allocations left behind";
        DBX_setIO(nullptr);
        std::string cmd = "rm -rf " + dir;
        system(cmd.c_str());
    }
    std::string file(int device)
    {
        char name[32];
        snprintf(name, sizeof name, "/crtc%02d.dat", device);
        return dir + name;
    }
    std::string dir;
    long allocationsBefore = 0;
};

TEST_F(Setup, TwoDevicesGetFullDatabases)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 2, &faultIO), SETUP_OK);
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"crtc00.dat", "crtc01.dat"}));
    for (int device = 0; device < 2; ++device) {
        std::vector<uint8_t> bytes = readBytes(file(device));
        SCOPED_TRACE("device " + std::to_string(device));
        ASSERT_EQ(bytes.size(), 5953u) << "19 + 258 * 23 bytes";
        Database db = readDatabase(bytes);
        EXPECT_EQ(db.signature, std::string("crtc.dat\0\0\0\0\0\0\0", 15));
        EXPECT_EQ(db.count, 258u);
        ASSERT_EQ(db.rows.size(), 258u);
        EXPECT_EQ(db.rows.front(), (Row{320, 200, 400, 328, 368, 449, 412, 414, 10776000, 6000, 0x0A}))
            << "first: 320x200 at 60 Hz, the double-scan row";
        EXPECT_EQ(db.rows.back().x, 2048u);
        EXPECT_EQ(db.rows.back().y, 1536u);
        EXPECT_EQ(db.rows.back().rate, 12000u) << "last: 2048x1536 at 120 Hz interlaced";
        EXPECT_EQ(db.rows.back().flags, 0x09u);

        std::map<std::pair<unsigned, unsigned>, int> defaults;
        for (size_t i = 0; i < db.rows.size(); ++i) {
            const Row &r = db.rows[i];
            if (i > 0) {
                EXPECT_LT(keyOf(db.rows[i - 1]), keyOf(r)) << "out of key order at record " << i << ": " << r;
            }
            EXPECT_EQ(r.rate % 100, 0u) << r;
            EXPECT_EQ(r.flags & 0x04, 0u) << "no row with flag 0x04 reaches a file: " << r;
            defaults[{r.x, r.y}] += (r.flags & CRTC_DB_DEFAULT) ? 1 : 0;
        }
        EXPECT_EQ(defaults.size(), 32u) << "resolutions";
        for (const auto &d : defaults)
            EXPECT_EQ(d.second, 1) << d.first.first << "x" << d.first.second << " default rows";

        // The rows whose every value is known.
        const Row known[] = {
            {320, 200, 400, 344, 368, 449, 412, 414, 12587499, 7000, 0x8A},
            {640, 480, 800, 680, 704, 525, 490, 492, 25180000, 6000, 0x98},
            {800, 600, 1048, 832, 960, 627, 601, 603, 39500000, 6000, 0x88},
            {1024, 768, 1376, 1088, 1200, 426, 385, 388, 51057168, 8700, 0x09},
            {1024, 768, 1344, 1040, 1176, 805, 770, 776, 65000000, 6000, 0x88},
            {1280, 1024, 1712, 1352, 1464, 1066, 1025, 1030, 110000000, 6000, 0x88},
            {2048, 1536, 2800, 2200, 2424, 1589, 1537, 1540, 266950000, 6000, 0x88},
        };
        for (const Row &k : known)
            EXPECT_NE(std::find(db.rows.begin(), db.rows.end(), k), db.rows.end()) << "missing " << k;

        // Where a key comes twice, the first row of the table is the one kept.
        std::map<uint64_t, unsigned> flagsOf;
        for (const Row &r : db.rows)
            flagsOf[keyOf(r)] = r.flags;
        struct {
            Row key;
            unsigned flags;
        } firstWins[] = {
            {{320, 200, 0, 0, 0, 0, 0, 0, 0, 7000, 0}, 0x8A}, {{320, 200, 0, 0, 0, 0, 0, 0, 0, 6000, 0}, 0x0A},
            {{320, 240, 0, 0, 0, 0, 0, 0, 0, 6000, 0}, 0x9A}, {{512, 384, 0, 0, 0, 0, 0, 0, 0, 7000, 0}, 0x9A},
            {{512, 384, 0, 0, 0, 0, 0, 0, 0, 6000, 0}, 0x1A}, {{640, 350, 0, 0, 0, 0, 0, 0, 0, 7000, 0}, 0x90},
            {{640, 480, 0, 0, 0, 0, 0, 0, 0, 6500, 0}, 0x18},
        };
        for (const auto &f : firstWins)
            EXPECT_EQ(flagsOf[keyOf(f.key)], f.flags) << f.key.x << "x" << f.key.y << " at " << f.key.rate;
    }
    EXPECT_EQ(readBytes(file(0)), readBytes(file(1)));
}

TEST_F(Setup, BuiltinTableHasItsRunsAndDuplicates)
{
    std::set<uint64_t> keys;
    int duplicates = 0, defaults = 0;
    for (const DBX_crtcRecord &r : CRTC_builtinTable) {
        uint64_t key = static_cast<uint64_t>(r.xResolution) << 32 | r.yResolution << 16 | r.timings.refreshRate;
        duplicates += keys.insert(key).second ? 0 : 1;
        defaults += (r.timings.flags & CRTC_DB_DEFAULT) ? 1 : 0;
    }
    EXPECT_EQ(sizeof CRTC_builtinTable / sizeof CRTC_builtinTable[0], 265u);
    EXPECT_EQ(duplicates, 7);
    EXPECT_EQ(defaults, 32);
    // The table's own order: it starts with 800x400 at 60 Hz and ends with
    // 2048x1152 at 85 Hz.
    EXPECT_EQ(CRTC_builtinTable[0].xResolution, 800);
    EXPECT_EQ(CRTC_builtinTable[0].yResolution, 400);
    EXPECT_EQ(CRTC_builtinTable[0].timings.refreshRate, 6000);
    EXPECT_EQ(CRTC_builtinTable[264].xResolution, 2048);
    EXPECT_EQ(CRTC_builtinTable[264].yResolution, 1152);
    EXPECT_EQ(CRTC_builtinTable[264].timings.refreshRate, 8500);
}

TEST_F(Setup, SecondRunLeavesTheFilesAsTheyAre)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 2, &faultIO), SETUP_OK);
    std::vector<uint8_t> first0 = readBytes(file(0)), first1 = readBytes(file(1));
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 2, &faultIO), SETUP_OK);
    EXPECT_EQ(readBytes(file(0)), first0);
    EXPECT_EQ(readBytes(file(1)), first1);
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"crtc00.dat", "crtc01.dat"}));
}

TEST_F(Setup, EditedRecordsSurviveARun)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_OK);
    std::vector<uint8_t> bytes = readBytes(file(0));
    // Change the 1024x768 default row in the file.
    Database db = readDatabase(bytes);
    size_t at = 0;
    for (size_t i = 0; i < db.rows.size(); ++i) {
        if (db.rows[i].x == 1024 && db.rows[i].y == 768 && db.rows[i].rate == 6000)
            at = 19 + i * 23;
    }
    ASSERT_NE(at, 0u);
    bytes[at + 4] = 0x50; // hTotal 1360
    bytes[at + 16] = 0x11;
    writeFile(file(0), bytes);
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_OK);
    EXPECT_EQ(readBytes(file(0)), bytes);

    // A database holding only 640x480 at 60 Hz, with other timings.
    std::vector<uint8_t> one = hex("63 72 74 63 2e 64 61 74 00 00 00 00 00 00 00 01 00 00 00"
                                   "80 02 e0 01 30 03 a0 02 c0 02 0d 02 ea 01 ec 01 00 b4 c4 04 70 17 18");
    writeFile(file(0), one);
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_OK);
    std::vector<uint8_t> after = readBytes(file(0));
    ASSERT_EQ(after.size(), 5953u);
    db = readDatabase(after);
    EXPECT_EQ(db.count, 258u);
    const Row edited = {640, 480, 816, 672, 704, 525, 490, 492, 0x04C4B400, 6000, 0x18};
    EXPECT_NE(std::find(db.rows.begin(), db.rows.end(), edited), db.rows.end()) << "the edited row is kept";
    EXPECT_EQ(std::count_if(db.rows.begin(), db.rows.end(),
                            [](const Row &r) { return r.x == 640 && r.y == 480 && r.rate == 6000; }),
              1);
}

TEST_F(Setup, NoDeviceWritesNothing)
{
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 0, &faultIO), SETUP_OK);
    EXPECT_TRUE(filesIn(dir).empty());
}

TEST_F(Setup, FailuresEndWithTheirMessages)
{
    EXPECT_EQ(SETUP_createDatabases((dir + "/missing").c_str(), 1, &faultIO), SETUP_ERR_CREATE);
    EXPECT_STREQ(SETUP_message(SETUP_ERR_CREATE), "Unable to create database!");

    std::vector<uint8_t> wrong = hex("63 72 74 63 2e 64 61 74 21 00 00 00 00 00 00 00 00 00 00");
    writeFile(file(0), wrong);
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_ERR_OPEN);
    EXPECT_STREQ(SETUP_message(SETUP_ERR_OPEN), "Unable to open database!");
    EXPECT_EQ(readBytes(file(0)), wrong);

    EXPECT_STREQ(SETUP_message(SETUP_ERR_INSERT), "Failure to insert record!");
    EXPECT_STREQ(SETUP_message(SETUP_ERR_SAVE), "Unable to save database!");
}

TEST_F(Setup, InsertThatCannotAllocateFails)
{
    std::string path = file(0);
    writeFile(path, hex("63 72 74 63 2e 64 61 74 00 00 00 00 00 00 00 00 00 00 00"));
    // The handle, then the inserts: the 20th allocation is in an insert.
    kxFailAllocationAt(20);
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_ERR_INSERT);
    kxFailAllocationAt(0);
    EXPECT_EQ(readBytes(path).size(), 19u) << "nothing is saved";
}

TEST_F(Setup, FailedSaveEndsTheRunAndKeepsTheOldFile)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 2, &faultIO), SETUP_OK);
    std::vector<uint8_t> old1 = readBytes(file(1));
    old1[19 + 4] ^= 0x01; // an edit that a failed save must not lose
    writeFile(file(1), old1);
    std::vector<uint8_t> old0 = readBytes(file(0));
    // Device 0 saves, device 1 meets a full file system.
    struct Case {
        const char *name;
        Faults faults;
    } cases[] = {
        {"full file system", [] { Faults f; f.createOnDevFull = 1; return f; }()},
        {"rename fails", [] { Faults f; f.failRename = 1; return f; }()},
    };
    for (const Case &c : cases) {
        resetFaults();
        ASSERT_EQ(DBX_setConfigDir(dir.c_str()), 1);
        DBX_setIO(&faultIO);
        ASSERT_EQ(CRTC_createDatabase(0), SETUP_OK) << c.name;
        faults = c.faults;
        EXPECT_EQ(CRTC_createDatabase(1), SETUP_ERR_SAVE) << c.name;
        EXPECT_EQ(readBytes(file(0)), old0) << c.name;
        EXPECT_EQ(readBytes(file(1)), old1) << c.name << ": the old database must stay";
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"crtc00.dat", "crtc01.dat"})) << c.name;
    }
    // The whole run stops at the failure.
    resetFaults();
    faults.failRename = 1;
    std::remove(file(0).c_str());
    std::remove(file(1).c_str());
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 2, &faultIO), SETUP_ERR_SAVE);
    EXPECT_EQ(readBytes(file(0)).size(), 19u) << "created, but the save failed";
    EXPECT_FALSE(exists(file(1))) << "device 1 is not reached";
}

TEST_F(Setup, HeaderThatCannotBeWrittenIsNotLeftBehind)
{
    faults.failWriteAt = 1;
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_ERR_CREATE);
    EXPECT_FALSE(exists(file(0)));
    resetFaults();
    faults.createOnDevFull = 1;
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_ERR_CREATE);
    resetFaults();
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_OK) << "a later run creates it afresh";
    EXPECT_EQ(readBytes(file(0)).size(), 5953u);
}

} // namespace

namespace {

std::string run(const std::string &command, int *status)
{
    FILE *p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    *status = pclose(p);
    return out;
}

TEST_F(Setup, ListingShowsEachResolutionWithItsRates)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 2, nullptr), SETUP_OK);
    int status;
    std::string out = run(std::string(KX_CRTCLIST) + " " + dir + " 0 1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(dir + "/crtc00.dat: 258 records\n  320x200    60 70*\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  1024x768   56 60* 65 70 72 75 80 85 87i 90 95 97i 100 120i\n"), std::string::npos) << out;
    EXPECT_NE(out.find(dir + "/crtc01.dat: 258 records\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * 33) << out;

    out = run(std::string(KX_CRTCLIST) + " " + dir + " 2 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("crtc02.dat: Database file not found"), std::string::npos) << out;
}

} // namespace
