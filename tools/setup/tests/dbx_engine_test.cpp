// The record database engine on files: opening hand-written databases,
// cursor moves, inserts and updates, and what a save leaves in the file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <string.h>

#include "dbxtest.h"

using namespace dbxtest;

namespace {

// A CRTC database holding 1024x768 at 60 Hz (the default) and at 85 Hz.
const char *const kHeader2 = "63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  02 00 00 00";
// Fields are little-endian in file order: 00 04 is 1024, 00 03 is 768, 40 05 is hTotal 1344, 40 d2
// df 03 is a clock of 65000000 Hz, 70 17 is 6000 (hundredths of a hertz) and 88 is the flags byte.
const char *const kRecord60 = "00 04 00 03 40 05 10 04 98 04 25 03 02 03 08 03 40 d2 df 03 70 17 88";
// Differs from the 60 Hz record in its timings and flags as well as in its rate, so a test can
// tell which of the two it holds by hTotal: 1376 here, 1344 there.
const char *const kRecord85 = "00 04 00 03 60 05 30 04 90 04 28 03 01 03 04 03 a0 f4 a1 05 34 21 08";
// 1024x768 at 75 Hz, and the header of the database once it is in.
const char *const kRecord75 = "00 04 00 03 20 05 10 04 70 04 20 03 01 03 04 03 30 a1 b1 04 4c 1d 08";
const char *const kHeader3 = "63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  03 00 00 00";

// Builds a file image from hex pieces in the order given. Nothing checks that the count in the
// header agrees with the records that follow, which is what lets the broken-file cases be written
// with it.
std::vector<uint8_t> join(std::initializer_list<const char *> parts)
{
    std::vector<uint8_t> bytes;
    for (const char *p : parts) {
        std::vector<uint8_t> b = hex(p);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

// Copies the bytes straight into the struct, so the struct has to be laid out exactly like the
// file's 23-byte record. The string must hold at least that many bytes, or memcpy would read past
// the end of the vector.
DBX_crtcRecord crtcOf(const char *hexRecord)
{
    std::vector<uint8_t> b = hex(hexRecord);
    DBX_crtcRecord r;
    memcpy(&r, b.data(), sizeof r);
    return r;
}

// The reverse of crtcOf: exposes a record's raw bytes, so that a comparison covers each field at
// once.
std::vector<uint8_t> bytesOf(const DBX_crtcRecord &r)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&r);
    return std::vector<uint8_t>(p, p + sizeof r);
}

// Gives each test a fresh directory, the fault-injecting I/O table and an allocation baseline,
// then checks after the test that the engine gave everything back. A test may close the database
// itself; TearDown closes again regardless, so DBX_close has to accept being called with nothing
// open.
class DbxEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = newDir();
        resetFaults();
        DBX_setIO(&faultIO);
        // A fatal failure here makes googletest skip the test body, so no test runs against a
        // directory the engine refused.
        ASSERT_TRUE(DBX_setConfigDir(dir.c_str()));
        // The name that DBX_open(0) looks for: the device number is written with two digits, as in
        // crtc01.dat and crtc07.dat further down.
        path = dir + "/crtc00.dat";
        // Taken last, so that whatever the set-up itself allocated isn't counted against the test.
        allocationsBefore = kxOutstandingAllocations();
    }
    void TearDown() override
    {
        // Closing comes before the counts, because an open database legitimately holds a
        // descriptor and its record blocks. The fault table is taken out only after them.
        DBX_close();
        EXPECT_EQ(openDescriptors(), 0) << "descriptors left open";
        EXPECT_EQ(kxOutstandingAllocations(), allocationsBefore) << "allocations left behind";
        EXPECT_FALSE(exists(path + ".tmp")) << "temporary file left behind";
        DBX_setIO(nullptr);
        std::string cmd = "rm -rf " + dir;
        system(cmd.c_str());
    }
    // The refresh rates of the records, walking from the first.
    std::vector<int> rates()
    {
        // Moves the engine's cursor: the walk starts at the first record and ends with a failed
        // DBX_next, which leaves the cursor on the last one. Tests that depend on the cursor must
        // set it again afterwards. An empty or closed database gives an empty list.
        std::vector<int> out;
        DBX_crtcRecord r;
        for (int more = DBX_first(&r) == DBX_OK; more; more = DBX_next(&r) == DBX_OK)
            out.push_back(r.timings.refreshRate / 100);
        return out;
    }
    std::string dir, path;
    long allocationsBefore = 0;
};

TEST_F(DbxEngine, HandWrittenFixtureOpensAndWalks)
{
    writeFile(path, join({kHeader2, kRecord60, kRecord85}));
    // DBX_open returns 1 or 0, not an error code like the moves; the reason for a 0 comes from
    // DBX_lastError. The number selects crtc00.dat in the configured directory.
    ASSERT_EQ(DBX_open(0), 1) << DBX_errorText();
    EXPECT_EQ(DBX_lastError(), DBX_OK);
    EXPECT_STREQ(DBX_errorText(), "Everything is cool");
    DBX_crtcRecord r;
    ASSERT_EQ(DBX_first(&r), DBX_OK);
    EXPECT_EQ(r.xResolution, 1024);
    EXPECT_EQ(r.yResolution, 768);
    EXPECT_EQ(r.timings.hTotal, 1344);
    EXPECT_EQ(r.timings.vSyncEnd, 776);
    EXPECT_EQ(r.timings.pixelClock, 65000000u);
    EXPECT_EQ(r.timings.refreshRate, 6000);
    EXPECT_EQ(r.timings.flags, 0x88);
    ASSERT_EQ(DBX_next(&r), DBX_OK);
    // Compares all 23 bytes, which also pins the struct's size and layout to the file's record.
    EXPECT_EQ(bytesOf(r), hex(kRecord85));
    EXPECT_EQ(DBX_next(&r), DBX_ERR_NOTFOUND);
    EXPECT_EQ(DBX_lastError(), DBX_ERR_NOTFOUND);
    EXPECT_STREQ(DBX_errorText(), "Record was not found in database");
}

TEST_F(DbxEngine, InsertBetweenAndSaveGivesExactBytes)
{
    writeFile(path, join({kHeader2, kRecord60, kRecord85}));
    ASSERT_EQ(DBX_open(0), 1);
    DBX_crtcRecord r75 = crtcOf(kRecord75);
    ASSERT_EQ(DBX_insert(&r75, 0), DBX_OK);
    // The cursor is on the new record, between the two.
    DBX_crtcRecord r;
    ASSERT_EQ(DBX_next(&r), DBX_OK);
    EXPECT_EQ(r.timings.refreshRate, 8500);
    // Two steps back from 85 Hz: the first lands on the inserted 75 Hz record, the second on 60
    // Hz. A third has nowhere to go.
    ASSERT_EQ(DBX_prev(&r), DBX_OK);
    ASSERT_EQ(DBX_prev(&r), DBX_OK);
    EXPECT_EQ(r.timings.refreshRate, 6000);
    EXPECT_EQ(DBX_prev(&r), DBX_ERR_NOTFOUND);

    ASSERT_EQ(DBX_save(), DBX_OK);
    std::vector<uint8_t> expected = join({kHeader3, kRecord60, kRecord75, kRecord85});
    EXPECT_EQ(hexOf(readBytes(path)), hexOf(expected));
    // The database stays open and usable after a save.
    EXPECT_EQ(rates(), (std::vector<int>{60, 75, 85}));
    // Saving again without a change must give the same bytes. This would catch a save that left
    // the count, the records or the reopened file in a state that works just once.
    ASSERT_EQ(DBX_save(), DBX_OK);
    EXPECT_EQ(readBytes(path), expected);
}

// Each image breaks either the signature or the agreement between the count and the whole records
// present, that is (size - 19) / 23 rounded down. A record and a half is 52 bytes, so 33 / 23
// gives 1 against a count of 2. A count of 0x7fffffff would overflow 32 bits when multiplied by
// 23, and 0x80000000 is negative as a signed number.
TEST_F(DbxEngine, BrokenFilesFailWithTheirCodesAndLeaveNothingBehind)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int error;
    } cases[] = {
        {"signature without its NUL", join({"63 72 74 63 2e 64 61 74 58  00 00 00 00 00 00  02 00 00 00", kRecord60, kRecord85}),
         DBX_ERR_CORRUPT},
        {"monitor signature", join({"4d 4f 4e 49 54 4f 52 2e 44 42 58 00 00 00 00  01 00 00 00", kRecord60}),
         DBX_ERR_CORRUPT},
        {"shorter than a header", hex("63 72 74 63 2e 64 61 74 00 00"), DBX_ERR_CORRUPT},
        {"empty file", {}, DBX_ERR_CORRUPT},
        // A count that disagrees with the whole records the file holds.
        {"count of 3 over 2 records", join({"63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  03 00 00 00", kRecord60, kRecord85}),
         DBX_ERR_CORRUPT},
        {"count of 2 over a record and a half", join({kHeader2, kRecord60, "00 04 00 03 60 05 30 04 90 04"}),
         DBX_ERR_CORRUPT},
        {"count of 0x7fffffff", join({"63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  ff ff ff 7f", kRecord60}),
         DBX_ERR_CORRUPT},
        {"count of 1 over 3 records", join({"63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  01 00 00 00", kRecord60,
                                            kRecord75, kRecord85}),
         DBX_ERR_CORRUPT},
        {"count of 0 over 2 records", join({"63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  00 00 00 00", kRecord60,
                                            kRecord85}),
         DBX_ERR_CORRUPT},
        {"count of 0x80000000 over 2 records",
         join({"63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  00 00 00 80", kRecord60, kRecord85}), DBX_ERR_CORRUPT},
        {"two records and a whole record's worth more", join({kHeader2, kRecord60, kRecord85, kRecord75}),
         DBX_ERR_CORRUPT},
    };
    for (const Case &c : cases) {
        writeFile(path, c.bytes);
        // Measured per case, so that a leak is blamed on the image that caused it and not found
        // first in TearDown.
        long before = kxOutstandingAllocations();
        EXPECT_EQ(DBX_open(0), 0) << c.name;
        EXPECT_EQ(DBX_lastError(), c.error) << c.name;
        EXPECT_STREQ(DBX_errorText(), DBX_errorMessages[c.error]) << c.name;
        EXPECT_EQ(kxOutstandingAllocations(), before) << c.name << ": allocations left behind";
        EXPECT_EQ(openDescriptors(), 0) << c.name << ": file left open";
        DBX_crtcRecord r;
        // The record is left unset on purpose: with no database open, the call has to fail before
        // the record matters.
        EXPECT_EQ(DBX_first(&r), DBX_ERR_BADHANDLE) << c.name << ": a failed open leaves no database open";
        EXPECT_EQ(readBytes(path), c.bytes) << c.name << ": the file must not change";
    }
    EXPECT_STREQ(DBX_errorMessages[DBX_ERR_CORRUPT], "Database is corrupted");
    EXPECT_STREQ(DBX_errorMessages[DBX_ERR_IO], "Fatal IO error");

    // A missing file has its own code, apart from a damaged one, so a caller can tell the two
    // cases apart.
    EXPECT_EQ(DBX_open(7), 0) << "crtc07.dat does not exist";
    EXPECT_EQ(DBX_lastError(), DBX_ERR_NOFILE);
    EXPECT_STREQ(DBX_errorText(), "Database file not found");
}

TEST_F(DbxEngine, EveryFailedAllocationOfAnOpenIsReportedAndUndone)
{
    writeFile(path, join({kHeader2, kRecord60, kRecord85}));
    // The handle, the pointer array and the two records.
    for (int n = 1; n <= 4; ++n) {
        kxFailAllocationAt(n);
        EXPECT_EQ(DBX_open(0), 0) << "allocation " << n << " failing";
        EXPECT_EQ(DBX_lastError(), DBX_ERR_NOMEM) << "allocation " << n << " failing";
        EXPECT_STREQ(DBX_errorText(), "Not enough memory to load database");
        EXPECT_EQ(kxOutstandingAllocations(), allocationsBefore) << "allocation " << n << " failing";
        EXPECT_EQ(openDescriptors(), 0);
    }
    kxFailAllocationAt(0);
    ASSERT_EQ(DBX_open(0), 1);
    // Proves that the loop above covered each allocation. If an open came to need more than 4,
    // this fails and the loop's bound has to grow with it.
    EXPECT_EQ(kxAllocationsSince(), 4);

    // An insert whose pointer array or record block cannot be had changes nothing.
    DBX_crtcRecord r75 = crtcOf(kRecord75);
    // Inserting a new key takes two allocations, the larger pointer array and the record block.
    // Failing the second checks that an array already obtained doesn't leave a gap or a wrong
    // count in the open database.
    for (int n = 1; n <= 2; ++n) {
        kxFailAllocationAt(n);
        EXPECT_EQ(DBX_insert(&r75, 0), DBX_ERR_NOMEM) << "allocation " << n << " failing";
        // Turned off before the walk, so that the fault stays confined to the insert.
        kxFailAllocationAt(0);
        EXPECT_EQ(rates(), (std::vector<int>{60, 85}));
    }
}

TEST_F(DbxEngine, EmptyDatabaseTakesItsFirstRecord)
{
    // Counts below 1 are an empty database.
    for (const char *count : {"00 00 00 00", "ff ff ff ff"}) {
        writeFile(path, join({"63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00", count}));
        ASSERT_EQ(DBX_open(0), 1) << count;
        DBX_crtcRecord r;
        EXPECT_EQ(DBX_first(&r), DBX_ERR_NOTFOUND);
        EXPECT_EQ(DBX_last(&r), DBX_ERR_NOTFOUND);
        EXPECT_EQ(DBX_update(&r), DBX_ERR_NOTFOUND);
        // The refusal leaves the 19-byte file untouched, so an empty database never replaces what
        // is on disk. The handle itself is still good, as the insert below shows.
        EXPECT_EQ(DBX_save(), DBX_ERR_BADHANDLE) << "a database without records is not written";
        EXPECT_EQ(readBytes(path).size(), 19u);
        DBX_crtcRecord r85 = crtcOf(kRecord85);
        ASSERT_EQ(DBX_insert(&r85, 0), DBX_OK);
        // The cursor is on record 0: an update lands there.
        DBX_crtcRecord r60 = crtcOf(kRecord60);
        // Gives the 60 Hz timings the key of the record they overwrite, so the update leaves the
        // key as it was. hTotal then tells whether it landed: 1344 after the update, 1376 before.
        r60.timings.refreshRate = 8500;
        ASSERT_EQ(DBX_update(&r60), DBX_OK);
        ASSERT_EQ(DBX_first(&r), DBX_OK);
        EXPECT_EQ(r.timings.hTotal, 1344);
        // Closes before the next round rewrites the same file.
        DBX_close();
    }
}

TEST_F(DbxEngine, DuplicateKeysAndTheReplaceFlag)
{
    writeFile(path, join({kHeader2, kRecord60, kRecord85}));
    ASSERT_EQ(DBX_open(0), 1);
    // Same key as the stored 85 Hz record but another hTotal, 1400 in place of 1376, so the value
    // read back shows which version was kept.
    DBX_crtcRecord changed = crtcOf(kRecord85);
    changed.timings.hTotal = 1400;
    DBX_crtcRecord r;
    ASSERT_EQ(DBX_first(&r), DBX_OK);
    EXPECT_EQ(DBX_insert(&changed, 0), DBX_ERR_DUPLICATE);
    EXPECT_EQ(DBX_lastError(), DBX_ERR_DUPLICATE);
    EXPECT_EQ(rates(), (std::vector<int>{60, 85}));
    ASSERT_EQ(DBX_last(&r), DBX_OK);
    EXPECT_EQ(r.timings.hTotal, 1376) << "an insert without the replace flag keeps the record";

    // rates() and DBX_last moved the cursor, so it is put back on record 0. Replacing a record
    // leaves the cursor there, unlike inserting a new key, which moves it to the new record; the
    // DBX_next below would otherwise not reach the 85 Hz record.
    ASSERT_EQ(DBX_first(&r), DBX_OK);
    EXPECT_EQ(DBX_insert(&changed, 1), DBX_OK);
    // The cursor stayed on record 0.
    ASSERT_EQ(DBX_next(&r), DBX_OK);
    EXPECT_EQ(r.timings.hTotal, 1400);
    EXPECT_EQ(rates(), (std::vector<int>{60, 85}));
}

TEST_F(DbxEngine, CursorStopsAtTheEndsAndUpdateOverwritesTheCurrentRecord)
{
    writeFile(path, join({kHeader2, kRecord60, kRecord85}));
    ASSERT_EQ(DBX_open(0), 1);
    DBX_crtcRecord r, untouched;
    // A pattern that neither record holds, so that a copy made by a failed move would show.
    memset(&untouched, 0xAB, sizeof untouched);
    ASSERT_EQ(DBX_last(&r), DBX_OK);
    r = untouched;
    EXPECT_EQ(DBX_next(&r), DBX_ERR_NOTFOUND);
    EXPECT_EQ(bytesOf(r), bytesOf(untouched)) << "a failed move copies nothing";
    DBX_crtcRecord edited = crtcOf(kRecord85);
    edited.timings.vTotal = 999;
    ASSERT_EQ(DBX_update(&edited), DBX_OK) << "the cursor stayed on the last record";
    // One step back and one forward reads the record again from the open database, not from the
    // caller's own copy.
    ASSERT_EQ(DBX_prev(&r), DBX_OK);
    ASSERT_EQ(DBX_next(&r), DBX_OK);
    EXPECT_EQ(r.timings.vTotal, 999);
    ASSERT_EQ(DBX_save(), DBX_OK);
    DBX_close();

    EXPECT_EQ(DBX_first(&r), DBX_ERR_BADHANDLE);
    EXPECT_STREQ(DBX_errorText(), "Database handle is invalid");
    // The calls run while this array is being filled, in order, with the database already closed.
    // Storing the results lets one loop check them and name the one that failed.
    struct {
        const char *name;
        int result;
    } closed[] = {
        {"last", DBX_last(&r)},     {"next", DBX_next(&r)},         {"prev", DBX_prev(&r)},
        {"insert", DBX_insert(&r, 1)}, {"update", DBX_update(&r)}, {"save", DBX_save()},
    };
    for (const auto &c : closed)
        EXPECT_EQ(c.result, DBX_ERR_BADHANDLE) << c.name << " with no database open";

    std::vector<uint8_t> file = readBytes(path);
    ASSERT_EQ(file.size(), 19u + 2 * 23);
    // vTotal is the sixth 16-bit field, 10 bytes into its record: 19 + 23 + 10 = 52.
    EXPECT_EQ(get16(file, 19 + 23 + 10), 999) << "vTotal of the second record";
}

TEST_F(DbxEngine, SaveKeepsWhatLiesPastTheRecords)
{
    // A file longer than its records by less than a record keeps its
    // length and its tail (a whole record more is a count that disagrees).
    std::vector<uint8_t> tail(22);
    for (size_t i = 0; i < tail.size(); ++i)
        tail[i] = static_cast<uint8_t>(0xC0 + i);
    std::vector<uint8_t> old = join({kHeader2, kRecord60, kRecord85});
    old.insert(old.end(), tail.begin(), tail.end());
    writeFile(path, old);
    ASSERT_EQ(DBX_open(0), 1);
    DBX_crtcRecord r;
    ASSERT_EQ(DBX_last(&r), DBX_OK);
    r.timings.hTotal = 0x0555;
    ASSERT_EQ(DBX_update(&r), DBX_OK);
    ASSERT_EQ(DBX_save(), DBX_OK);
    std::vector<uint8_t> edited85 = hex(kRecord85);
    // Offset 4 is hTotal, after the two 16-bit resolution fields.
    kxtest::put16(edited85, 4, 0x0555);
    std::vector<uint8_t> expected = join({kHeader2, kRecord60});
    expected.insert(expected.end(), edited85.begin(), edited85.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(readBytes(path).size(), old.size());
    EXPECT_EQ(hexOf(readBytes(path)), hexOf(expected));

    // A record more covers the tail: the file grows, it never shrinks.
    DBX_crtcRecord r75 = crtcOf(kRecord75);
    ASSERT_EQ(DBX_insert(&r75, 0), DBX_OK);
    ASSERT_EQ(DBX_save(), DBX_OK);
    // Three records need 88 bytes, one more than the old 87, so nothing of the tail is left.
    EXPECT_EQ(readBytes(path).size(), 19u + 3 * 23);
}

// The signature ends at its NUL in byte 8. Bytes 9 to 14 hold other values here; they must neither
// stop the open nor be zeroed by the save, which changes the count and adds the record.
TEST_F(DbxEngine, SignatureAreaIsWrittenBackAsTheFileHasIt)
{
    writeFile(path, join({"63 72 74 63 2e 64 61 74 00  11 22 33 44 55 66  02 00 00 00", kRecord60, kRecord85}));
    ASSERT_EQ(DBX_open(0), 1);
    DBX_crtcRecord r75 = crtcOf(kRecord75);
    ASSERT_EQ(DBX_insert(&r75, 0), DBX_OK);
    ASSERT_EQ(DBX_save(), DBX_OK);
    EXPECT_EQ(hexOf(readBytes(path)),
              hexOf(join({"63 72 74 63 2e 64 61 74 00  11 22 33 44 55 66  03 00 00 00", kRecord60, kRecord75, kRecord85})));
}

// Breaks each step of a save in turn: creating the temporary file, writing, flushing, closing and
// renaming. Because the old file is replaced by the rename at the very end, any earlier failure
// has to leave it byte for byte as it was. Writes are counted from 1 with the header first, so the
// three records are writes 2, 3 and 4. /dev/full refuses data with a disk-full error.
TEST_F(DbxEngine, FailedSaveReportsAndLeavesTheOldFile)
{
    const std::vector<uint8_t> old = join({kHeader2, kRecord60, kRecord85});
    struct Case {
        const char *name;
        Faults faults;
    } cases[] = {
        {"new file cannot be created", [] { Faults f; f.failCreateOpen = 1; return f; }()},
        {"header write fails", [] { Faults f; f.failWriteAt = 1; return f; }()},
        {"second record write fails", [] { Faults f; f.failWriteAt = 3; return f; }()},
        {"last record written short", [] { Faults f; f.shortWriteAt = 4; return f; }()},
        {"flush fails", [] { Faults f; f.failFlush = 1; return f; }()},
        {"close fails", [] { Faults f; f.failClose = 1; return f; }()},
        {"rename fails", [] { Faults f; f.failRename = 1; return f; }()},
        {"full file system (/dev/full)", [] { Faults f; f.createOnDevFull = 1; return f; }()},
    };
    for (const Case &c : cases) {
        writeFile(path, old);
        ASSERT_EQ(DBX_open(0), 1) << c.name;
        DBX_crtcRecord r75 = crtcOf(kRecord75);
        ASSERT_EQ(DBX_insert(&r75, 0), DBX_OK);
        // Armed after the open and the insert, so that the fault strikes the save and nothing
        // before it.
        resetFaults();
        faults = c.faults;
        EXPECT_EQ(DBX_save(), DBX_ERR_IO) << c.name;
        EXPECT_EQ(DBX_lastError(), DBX_ERR_IO) << c.name;
        EXPECT_STREQ(DBX_errorText(), "Fatal IO error") << c.name;
        EXPECT_EQ(hexOf(readBytes(path)), hexOf(old)) << c.name << ": the old database must stay as it was";
        EXPECT_FALSE(exists(path + ".tmp")) << c.name;
        EXPECT_EQ(openDescriptors(), 1) << c.name << ": only the database itself stays open";
        // Once the fault is gone, the same open database saves.
        resetFaults();
        // The failed save must not have lost the inserted record or the handle: the retry writes
        // all three records without a new open.
        EXPECT_EQ(DBX_save(), DBX_OK) << c.name;
        EXPECT_EQ(readBytes(path), join({kHeader3, kRecord60, kRecord75, kRecord85})) << c.name;
        DBX_close();
    }
}

TEST_F(DbxEngine, ManyRecordsSaveToHeaderPlusRecords)
{
    writeFile(path, hex("63 72 74 63 2e 64 61 74 00 00 00 00 00 00 00 00 00 00 00"));
    ASSERT_EQ(DBX_open(0), 1);
    // 258 keys inserted in a scrambled order come out in key order.
    for (int i = 0; i < 258; ++i) {
        // 97 and 258 share no factor, so k takes each value from 0 to 257 once: 0, 97, 194, 33 and
        // so on. No insert can therefore meet a duplicate key.
        int k = (i * 97) % 258;
        DBX_crtcRecord r = crtcOf(kRecord60);
        // k / 20 picks the width and k % 20 the rate, so keys rise with k. For k = 97 that is 320
        // + 4 * 64 = 576 wide at 5000 + 17 * 100 = 6700.
        r.xResolution = static_cast<uint16_t>(320 + k / 20 * 64);
        r.timings.refreshRate = static_cast<uint16_t>(5000 + k % 20 * 100);
        ASSERT_EQ(DBX_insert(&r, 0), DBX_OK) << i;
    }
    ASSERT_EQ(DBX_save(), DBX_OK);
    std::vector<uint8_t> file = readBytes(path);
    ASSERT_EQ(file.size(), 5953u);
    EXPECT_EQ(get32(file, 15), 258u);
    for (size_t i = 1; i < 258; ++i) {
        size_t a = 19 + (i - 1) * 23, b = a + 23;
        // The height is left out of the key because all the records have 768. The rate sits at
        // offset 20 of a record and fits the low 16 bits.
        uint32_t ka = get16(file, a) << 16 | get16(file, a + 20), kb = get16(file, b) << 16 | get16(file, b + 20);
        EXPECT_LT(ka, kb) << "records " << i - 1 << " and " << i << " out of key order";
    }
}

TEST_F(DbxEngine, OpeningAnotherDatabaseClosesTheFirst)
{
    writeFile(path, join({kHeader2, kRecord60, kRecord85}));
    writeFile(dir + "/crtc01.dat", join({"63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  01 00 00 00", kRecord75}));
    ASSERT_EQ(DBX_open(0), 1);
    ASSERT_EQ(DBX_open(1), 1);
    EXPECT_EQ(openDescriptors(), 1);
    EXPECT_EQ(rates(), (std::vector<int>{75}));
    // The database that was open is given up even when the new one can't be found, so a caller
    // can't go on using the old one after a failed open.
    EXPECT_EQ(DBX_open(9), 0);
    EXPECT_EQ(openDescriptors(), 0) << "a failed open leaves nothing open";
}

// Monitor records built at their stated offsets.
std::vector<uint8_t> monitorBytes(const char *maker, const char *model, int hMin, int hMax, int vMin, int vMax,
                                  bool limits = true)
{
    // A monitor record has 93 bytes: the manufacturer in 0 to 40, the model in 41 to 81, and the
    // frequency limits in 88 to 91. The zero fill supplies the NUL after each name as long as it
    // is at most 40 characters.
    std::vector<uint8_t> b(93, 0);
    memcpy(&b[0], maker, strlen(maker));
    memcpy(&b[41], model, strlen(model));
    b[87] = limits ? 0 : 0xFF;
    // Each limit is a single byte, so values above 255 would be cut.
    b[88] = static_cast<uint8_t>(hMin);
    b[89] = static_cast<uint8_t>(hMax);
    b[90] = static_cast<uint8_t>(vMin);
    b[91] = static_cast<uint8_t>(vMax);
    return b;
}

// As with crtcOf, the vector must hold a whole record laid out as the struct is.
DBX_monitorRecord monitorOf(const std::vector<uint8_t> &b)
{
    DBX_monitorRecord m;
    memcpy(&m, b.data(), sizeof m);
    return m;
}

std::vector<uint8_t> monitorFile(std::initializer_list<std::vector<uint8_t>> records)
{
    std::vector<uint8_t> file = hex("4d 4f 4e 49 54 4f 52 2e 44 42 58 00 00 00 00");
    uint32_t n = static_cast<uint32_t>(records.size());
    // Writes the count in little-endian order whatever the host's byte order: 3 becomes 03 00 00
    // 00.
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<uint8_t>(n >> (8 * i)));
    for (const auto &r : records)
        file.insert(file.end(), r.begin(), r.end());
    return file;
}

TEST_F(DbxEngine, MonitorDatabaseKeysOnManufacturerThenModel)
{
    std::string monitors = dir + "/MONITOR.DBX";
    auto acme15 = monitorBytes("Acme", "A15", 30, 54, 50, 90);
    auto acme17 = monitorBytes("Acme", "A17", 30, 64, 50, 100);
    auto zeta = monitorBytes("Zeta", "Z1", 31, 38, 60, 60);
    writeFile(monitors, monitorFile({acme15, acme17, zeta}));
    ASSERT_EQ(DBX_open(monitors.c_str()), 1) << DBX_errorText();

    DBX_crtcRecord wrongKind;
    // A call for the other record type is answered as if no database were open, so CRTC bytes
    // can't end up among the 93-byte monitor records, even with the replace flag set below.
    EXPECT_EQ(DBX_first(&wrongKind), DBX_ERR_BADHANDLE) << "a monitor database holds no CRTC records";
    EXPECT_EQ(DBX_insert(&wrongKind, 1), DBX_ERR_BADHANDLE);

    DBX_monitorRecord acme16 = monitorOf(monitorBytes("Acme", "A16", 30, 60, 50, 95));
    DBX_monitorRecord beta = monitorOf(monitorBytes("Beta", "", 31, 48, 55, 75));
    DBX_monitorRecord acme17b = monitorOf(monitorBytes("Acme", "A17", 31, 65, 55, 120));
    EXPECT_EQ(DBX_insert(&acme16), DBX_OK);
    EXPECT_EQ(DBX_insert(&beta), DBX_OK);
    EXPECT_EQ(DBX_insert(&acme17b), DBX_OK) << "an existing monitor key is always overwritten";

    DBX_monitorRecord m;
    // The order is now Acme A15, A16, A17, Beta, Zeta, so two steps from the first reach A17. Its
    // limits are already those of acme17b; the update changes just the top refresh rate, from 120
    // to 77.
    ASSERT_EQ(DBX_first(&m), DBX_OK);
    ASSERT_EQ(DBX_next(&m), DBX_OK);
    ASSERT_EQ(DBX_next(&m), DBX_OK);
    EXPECT_STREQ(m.model, "A17");
    m.vRefreshMax = 77;
    ASSERT_EQ(DBX_update(&m), DBX_OK);
    ASSERT_EQ(DBX_save(), DBX_OK);
    DBX_close();

    auto acme17saved = monitorBytes("Acme", "A17", 31, 65, 55, 77);
    EXPECT_EQ(hexOf(readBytes(monitors)),
              hexOf(monitorFile({acme15, monitorBytes("Acme", "A16", 30, 60, 50, 95), acme17saved,
                                 monitorBytes("Beta", "", 31, 48, 55, 75), zeta})));

    // The CRTC signature is not a monitor database's.
    writeFile(path, join({kHeader2, kRecord60, kRecord85}));
    // Opening by path expects a monitor database, so even a valid CRTC file fails on its
    // signature.
    EXPECT_EQ(DBX_open(path.c_str()), 0);
    EXPECT_EQ(DBX_lastError(), DBX_ERR_CORRUPT);
}

TEST_F(DbxEngine, MonitorNamesWithoutTheirNulCompareWithinTheirFields)
{
    // Both names fill their 41 bytes; the records differ only in the model.
    std::string monitors = dir + "/MONITOR.DBX";
    // No byte is a NUL, so a comparison that looked for one would run out of the field and past
    // the record. Byte 81 is the model's last, model[40]; a comparison one byte too short would
    // take A and B for the same key.
    std::vector<uint8_t> a(93, 'M'), b(93, 'M');
    a[81] = 'A';
    b[81] = 'B';
    writeFile(monitors, monitorFile({a}));
    ASSERT_EQ(DBX_open(monitors.c_str()), 1);
    DBX_monitorRecord rb = monitorOf(b), ra = monitorOf(a), m;
    EXPECT_EQ(DBX_insert(&rb), DBX_OK);
    // Has the key of the record the file came with, so it must overwrite that one and leave two
    // records.
    EXPECT_EQ(DBX_insert(&ra), DBX_OK);
    ASSERT_EQ(DBX_last(&m), DBX_OK);
    EXPECT_EQ(m.model[40], 'B');
    ASSERT_EQ(DBX_prev(&m), DBX_OK);
    EXPECT_EQ(DBX_prev(&m), DBX_ERR_NOTFOUND) << "two records: the second insert overwrote the first";
}

TEST_F(DbxEngine, ConfigurationDirectoryGetsItsSlash)
{
    char p[DBX_PATH_MAX];
    struct {
        const char *dir, *path;
    } cases[] = {
        {"/opt/k/config", "/opt/k/config/crtc03.dat"},
        {"/opt/k/config/", "/opt/k/config/crtc03.dat"},
        {"c:\\kestrix\\", "c:\\kestrix\\crtc03.dat"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(DBX_setConfigDir(c.dir));
        ASSERT_TRUE(DBX_crtcPath(3, p, sizeof p));
        EXPECT_STREQ(p, c.path);
    }
    std::string tooLong(DBX_PATH_MAX, 'd');
    EXPECT_FALSE(DBX_setConfigDir(tooLong.c_str()));
    // The directory alone fits, but a slash and crtc00.dat add 11 characters, which makes
    // DBX_PATH_MAX + 3 before the NUL.
    ASSERT_TRUE(DBX_setConfigDir(std::string(DBX_PATH_MAX - 8, 'd').c_str()));
    EXPECT_FALSE(DBX_crtcPath(0, p, sizeof p)) << "a path that does not fit is refused";
    EXPECT_EQ(DBX_open(0), 0);
    EXPECT_EQ(DBX_lastError(), DBX_ERR_NOFILE);
    ASSERT_TRUE(DBX_setConfigDir(dir.c_str()));
}

} // namespace

namespace {

// A database whose records would need more memory than the engine holds is
// refused before anything is allocated for them: here a sparse file of
// 200 MB whose count agrees with its length.
TEST_F(DbxEngine, ADatabaseTooLargeToHoldIsRefused)
{
    // 209715200 / 23 rounds down to 9118052 records. The count has to agree with the length, or
    // the open would stop at the corruption check and never reach the size limit.
    const uint32_t records = (200u << 20) / 23;
    std::vector<uint8_t> header = hex("63 72 74 63 2e 64 61 74 00  00 00 00 00 00 00  00 00 00 00");
    kxtest::put32(header, 15, records);
    writeFile(path, header);
    // Extends the file without writing data, so the test doesn't need 200 MB of disk where the
    // file system supports sparse files.
    ASSERT_EQ(truncate(path.c_str(), 19 + static_cast<off_t>(records) * 23), 0);
    long before = kxOutstandingAllocations();
    // No allocation is made to fail; the call restarts the count that kxAllocationsSince reports,
    // so the refusal can't be put down to an injected fault.
    kxFailAllocationAt(0);
    EXPECT_EQ(DBX_open(0), 0);
    EXPECT_EQ(DBX_lastError(), DBX_ERR_NOMEM);
    EXPECT_LE(kxAllocationsSince(), 0) << "nothing allocated for the records";
    EXPECT_EQ(kxOutstandingAllocations(), before);
    EXPECT_EQ(openDescriptors(), 0);
}

} // namespace
