// The installation program's databases, read back by a reader of the
// test's own: what a run writes for each device, what a second run keeps,
// and how each failure ends.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "crtcreader.h"
#include "dbxtest.h"
#include "child.h"
#include "image.h"
#include "setupdb.h"

using namespace dbxtest;

namespace {

// Gives each test its own directory and no faults, and afterwards checks that the code under test
// left no descriptor open and no allocation behind. Only files opened through faultIO are counted,
// so tests that pass nullptr get the allocation check alone.
class Setup : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = newDir();
        resetFaults();
        // Taken after dir is set, because dir's own buffer is still held when TearDown compares.
        allocationsBefore = kxOutstandingAllocations();
    }
    void TearDown() override
    {
        // No test that goes through faultIO calls DBX_close, so this holds the runs to closing
        // their files themselves, after a failure too.
        EXPECT_EQ(openDescriptors(), 0) << "descriptors left open";
        EXPECT_EQ(kxOutstandingAllocations(), allocationsBefore) << "allocations left behind";
        DBX_setIO(nullptr);
        std::string cmd = "rm -rf " + dir;
        system(cmd.c_str());
    }
    std::string file(int device)
    {
        char name[32];
        // Must give the names the program uses: device 1 is /crtc01.dat.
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
        expectBuiltinDatabase(bytes);
    }
    // The contents do not depend on the device. The module's tests rely on this when they compare
    // device 0 with device 1.
    EXPECT_EQ(readBytes(file(0)), readBytes(file(1)));
}

TEST_F(Setup, BuiltinTableHasItsRunsAndDuplicates)
{
    std::set<uint64_t> keys;
    int duplicates = 0, defaults = 0;
    for (const DBX_crtcRecord &r : CRTC_builtinTable) {
        // Resolution and rate identify a record; the other timings and the flags do not. y and the
        // rate are 16-bit fields in the file, so the three parts of the key do not overlap.
        uint64_t key = static_cast<uint64_t>(r.xResolution) << 32 | r.yResolution << 16 | r.timings.refreshRate;
        duplicates += keys.insert(key).second ? 0 : 1;
        defaults += (r.timings.flags & CRTC_DB_DEFAULT) ? 1 : 0;
    }
    // 265 rows less 7 that repeat a key leave the 258 records of a full database, 19 + 258 * 23 =
    // 5953 bytes. A run therefore has to get past the repeated rows without ending in
    // SETUP_ERR_INSERT.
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
    // The exact list also shows that no .tmp file is left over.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"crtc00.dat", "crtc01.dat"}));
}

TEST_F(Setup, EditedRecordsSurviveARun)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_OK);
    std::vector<uint8_t> bytes = readBytes(file(0));
    // Change the 1024x768 default row in the file.
    Database db = readDatabase(bytes);
    // 0 stands for not found: the first record starts at offset 19, so no record can have it.
    size_t at = 0;
    for (size_t i = 0; i < db.rows.size(); ++i) {
        if (db.rows[i].x == 1024 && db.rows[i].y == 768 && db.rows[i].rate == 6000)
            at = 19 + i * 23;
    }
    ASSERT_NE(at, 0u);
    // Only the low byte is written. 1360 is 0x0550, and the high byte 0x05 is already in the row.
    bytes[at + 4] = 0x50; // hTotal 1360
    // Offset 16 is the lowest byte of the four-byte clock, so the clock changes by less than 256
    // Hz.
    bytes[at + 16] = 0x11;
    writeFile(file(0), bytes);
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_OK);
    // The run finds the key present and must not put the built-in timings over it.
    EXPECT_EQ(readBytes(file(0)), bytes);

    // A database holding only 640x480 at 60 Hz, with other timings.
    std::vector<uint8_t> one = hex("63 72 74 63 2e 64 61 74 00 00 00 00 00 00 00 01 00 00 00"
                                   "80 02 e0 01 30 03 a0 02 c0 02 0d 02 ea 01 ec 01 00 b4 c4 04 70 17 18");
    writeFile(file(0), one);
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_OK);
    std::vector<uint8_t> after = readBytes(file(0));
    // The one record has a key of the built-in table, so 257 are added and the total is 258 again,
    // not 259.
    ASSERT_EQ(after.size(), 5953u);
    db = readDatabase(after);
    EXPECT_EQ(db.count, 258u);
    const Row edited = {640, 480, 816, 672, 704, 525, 490, 492, 0x04C4B400, 6000, 0x18};
    EXPECT_NE(std::find(db.rows.begin(), db.rows.end(), edited), db.rows.end()) << "the edited row is kept";
    // Finding the edited row is not enough: the built-in row for the same key could have been
    // added beside it.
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

    // The byte after the signature's eight letters is 0x21 where a valid file has 0. The file
    // exists, so the run ends with the open failure and not the create one.
    std::vector<uint8_t> wrong = hex("63 72 74 63 2e 64 61 74 21 00 00 00 00 00 00 00 00 00 00");
    writeFile(file(0), wrong);
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_ERR_OPEN);
    EXPECT_STREQ(SETUP_message(SETUP_ERR_OPEN), "Unable to open database!");
    EXPECT_EQ(readBytes(file(0)), wrong);

    // Only the texts are checked here; the tests below bring about the two failures themselves.
    EXPECT_STREQ(SETUP_message(SETUP_ERR_INSERT), "Failure to insert record!");
    EXPECT_STREQ(SETUP_message(SETUP_ERR_SAVE), "Unable to save database!");
}

TEST_F(Setup, InsertThatCannotAllocateFails)
{
    std::string path = file(0);
    // An empty database is put there first, so the run opens it and has no file to create.
    writeFile(path, hex("63 72 74 63 2e 64 61 74 00 00 00 00 00 00 00 00 00 00 00"));
    // The handle, then the inserts: the 20th allocation is in an insert.
    kxFailAllocationAt(20);
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_ERR_INSERT);
    // Switched off before readBytes, which allocates memory of its own.
    kxFailAllocationAt(0);
    // Inserts change only the database in memory. The file keeps its 19 header bytes until a save.
    EXPECT_EQ(readBytes(path).size(), 19u) << "nothing is saved";
}

TEST_F(Setup, FailedSaveEndsTheRunAndKeepsTheOldFile)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 2, &faultIO), SETUP_OK);
    std::vector<uint8_t> old1 = readBytes(file(1));
    // Flips the lowest bit of the first record's hTotal, so that a database rebuilt from the
    // built-in table would differ from the old file.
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
        // CRTC_createDatabase takes only a device, so the directory and the file services are set
        // beforehand. It is called once per device because the fault has to start between the two,
        // which one call of SETUP_createDatabases would not allow.
        ASSERT_EQ(DBX_setConfigDir(dir.c_str()), 1);
        DBX_setIO(&faultIO);
        ASSERT_EQ(CRTC_createDatabase(0), SETUP_OK) << c.name;
        // Set after device 0 is done; resetFaults at the top of the loop clears the fault of the
        // case before.
        faults = c.faults;
        EXPECT_EQ(CRTC_createDatabase(1), SETUP_ERR_SAVE) << c.name;
        EXPECT_EQ(readBytes(file(0)), old0) << c.name;
        EXPECT_EQ(readBytes(file(1)), old1) << c.name << ": the old database must stay";
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"crtc00.dat", "crtc01.dat"})) << c.name;
    }
    // The whole run stops at the failure.
    resetFaults();
    faults.failRename = 1;
    // With both files gone the run has to create device 0 anew. That writes the header under the
    // final name without a rename, so only the save that follows meets the fault.
    std::remove(file(0).c_str());
    std::remove(file(1).c_str());
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 2, &faultIO), SETUP_ERR_SAVE);
    EXPECT_EQ(readBytes(file(0)).size(), 19u) << "created, but the save failed";
    EXPECT_FALSE(exists(file(1))) << "device 1 is not reached";
}

TEST_F(Setup, HeaderThatCannotBeWrittenIsNotLeftBehind)
{
    // The first write is the header's. The file has been created by then, so the failed run must
    // remove it again.
    faults.failWriteAt = 1;
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_ERR_CREATE);
    EXPECT_FALSE(exists(file(0)));
    resetFaults();
    // Here the open succeeds on /dev/full and the write fails, so the database's own name is never
    // created.
    faults.createOnDevFull = 1;
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_ERR_CREATE);
    resetFaults();
    EXPECT_EQ(SETUP_createDatabases(dir.c_str(), 1, &faultIO), SETUP_OK) << "a later run creates it afresh";
    EXPECT_EQ(readBytes(file(0)).size(), 5953u);
}

} // namespace

namespace {

// Returns only what the command writes to standard output, so a caller that wants its errors adds
// 2>&1. The status is the one pclose gives: 0 is success, anything else has to be taken apart with
// WIFEXITED and WEXITSTATUS.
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
    // A star marks the default rate and an i an interlaced one. Rates are shown in whole Hz, 6000
    // in the file as 60.
    EXPECT_NE(out.find("\n  1024x768   56 60* 65 70 72 75 80 85 87i 90 95 97i 100 120i\n"), std::string::npos) << out;
    EXPECT_NE(out.find(dir + "/crtc01.dat: 258 records\n"), std::string::npos) << out;
    // Each database takes 33 lines, its heading and one for each of 32 resolutions.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * 33) << out;

    out = run(std::string(KX_CRTCLIST) + " " + dir + " 2 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("crtc02.dat: Database file not found"), std::string::npos) << out;
}

} // namespace

namespace {

// Gives the permission bits with the set-id and sticky bits, of a link itself and not its target.
// A path that is not there gives 0.
mode_t modeOf(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Databases the run creates get mode 0644 whatever the umask; a database
// saved over an older one keeps the older one's mode.
TEST_F(Setup, FilesTakeThePackagesModeAndASaveKeepsTheOldOne)
{
    // umask 0 would let a file through with wider permissions and 077 would cut 0644 down to 0600.
    // Testing both shows that the mode is set whatever the umask. The mask belongs to the whole
    // process, so it is put back at the end.
    mode_t before = umask(0);
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, nullptr), SETUP_OK);
    EXPECT_EQ(modeOf(file(0)), 0644u) << std::oct << "umask 000";
    // 0640 differs from the 0644 of a new file, so the check after the next run tells a kept mode
    // from a fresh one.
    ASSERT_EQ(chmod(file(0).c_str(), 0640), 0);
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, nullptr), SETUP_OK);
    EXPECT_EQ(modeOf(file(0)), 0640u) << std::oct << "the mode of the file the save replaced";
    umask(077);
    // Removed so that the next run creates the database under the new umask and has no older mode
    // to keep.
    ASSERT_EQ(unlink(file(0).c_str()), 0);
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, nullptr), SETUP_OK);
    EXPECT_EQ(modeOf(file(0)), 0644u) << std::oct << "umask 077";
    umask(before);
    expectBuiltinDatabase(readBytes(file(0)));
}

// Run with real and effective ids apart (as a set-user-id program), the
// files belong to the effective user and group, even in a directory that
// would give them its own group.
TEST_F(Setup, ASetUserIdRunOwnsItsFilesByTheEffectiveIds)
{
    std::string shared = dir + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0775), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, 4321), 0);
    // The set-group-id bit makes new files in the directory take its group, 4321.
    ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
    // Ids belong to the process, so they are changed in a child and the tests after this one keep
    // theirs. Changing them takes root.
    kxtest::ChildRun run = kxtest::runInChild([&] {
        // The real group becomes 1234 while the effective one stays 0. With the directory's 4321
        // the three differ, so the group of the file tells which one was used.
        if (setresgid(1234, 0, 0) != 0)
            _exit(3);
        if (SETUP_createDatabases(shared.c_str(), 1, nullptr) != SETUP_OK)
            printf("setup failed\n");
        DBX_close();
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    struct stat st;
    ASSERT_EQ(stat((shared + "/crtc00.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u) << "the effective group, not the directory's";
}

// A database that exists is opened, never recreated: whatever keeps it
// from being read ends the run with the open failure and leaves it as it
// was. Each case runs in a child (some change the user; a FIFO would hold
// a run that waited on it, and the watchdog gives that plenty of room).
TEST_F(Setup, ADatabaseThatExistsIsNeverRecreated)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, nullptr), SETUP_OK);
    std::vector<uint8_t> full = readBytes(file(0));
    full[19 + 4] ^= 0x01; // an edit that must not be lost
    // mkdtemp makes the directory for its owner alone. Opened up, it lets user 65534 reach the
    // database, so that the file's own mode is what stops the run.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    struct Case {
        const char *what;
        std::function<void(const std::string &)> prepare;
        bool asNobody;
    } cases[] = {
        {"a database that cannot be opened for reading (mode 0200)",
         [&](const std::string &path) {
             writeFile(path, full);
             ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
             // Root reads a file whatever its mode, so this case has to run as the file's owner,
             // 65534, who may only write it.
             ASSERT_EQ(chmod(path.c_str(), 0200), 0);
         },
         true},
        {"a count of 1 over 258 records",
         [&](const std::string &path) {
             std::vector<uint8_t> b = full;
             kxtest::put32(b, 15, 1);
             writeFile(path, b);
         },
         false},
        {"a count of 0x80000000 over 258 records",
         [&](const std::string &path) {
             std::vector<uint8_t> b = full;
             // Read as a signed number this is -2147483648, which a check for counts that are too
             // large would let through.
             kxtest::put32(b, 15, 0x80000000u);
             writeFile(path, b);
         },
         false},
        {"a FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, false},
        {"a directory", [](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }, false},
        {"a link to nothing",
         [&](const std::string &path) { ASSERT_EQ(symlink((dir + "/nothing").c_str(), path.c_str()), 0); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a file, a FIFO, a link or a directory. unlink does not
        // remove a directory and rmdir removes nothing else, so both are tried and their results
        // ignored.
        unlink(file(0).c_str());
        rmdir(file(0).c_str());
        c.prepare(file(0));
        struct stat st;
        ASSERT_EQ(lstat(file(0).c_str(), &st), 0);
        bool regular = S_ISREG(st.st_mode); // only a file is read back (a FIFO would wait)
        std::vector<uint8_t> before = regular ? readBytes(file(0)) : std::vector<uint8_t>();
        mode_t mode = modeOf(file(0));
        kxtest::ChildRun run = kxtest::runInChild([&] {
            // A run that waits on the FIFO is killed by the alarm and gives a status other than 0.
            alarm(600);
            if (c.asNobody && setresuid(65534, 65534, 65534) != 0)
                _exit(3);
            // The child has its own copy of memory, so the result comes back as text on standard
            // output; its exit status only tells that it got to the end.
            printf("%d\n", SETUP_createDatabases(dir.c_str(), 1, nullptr));
            DBX_close();
        });
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::to_string(SETUP_ERR_OPEN) + "\n") << SETUP_message(SETUP_ERR_OPEN);
        ASSERT_EQ(lstat(file(0).c_str(), &st), 0);
        EXPECT_EQ(S_ISREG(st.st_mode), regular);
        if (regular)
            EXPECT_EQ(readBytes(file(0)), before);
        EXPECT_EQ(modeOf(file(0)), mode);
        // Creating the database through the link would have made the link's target.
        EXPECT_FALSE(exists(dir + "/nothing")) << "nothing created through the link";
        EXPECT_FALSE(exists(file(0) + ".tmp"));
    }
    unlink(file(0).c_str());
    rmdir(file(0).c_str());
}

// The save's temporary file is created afresh: a link left in its place is
// removed, not written through.
TEST_F(Setup, TheSaveNeverWritesThroughALink)
{
    std::string victim = dir + "/victim";
    writeFile(victim, {'k', 'e', 'e', 'p'});
    // Opening the temporary name through this link would overwrite the victim, and the rename
    // would then make the link itself the database.
    ASSERT_EQ(symlink(victim.c_str(), (file(0) + ".tmp").c_str()), 0);
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 1, nullptr), SETUP_OK);
    EXPECT_EQ(readBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    struct stat st;
    // lstat, because stat would follow a link and report a regular file.
    ASSERT_EQ(lstat(file(0).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the database is a file of its own";
    expectBuiltinDatabase(readBytes(file(0)));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"crtc00.dat", "victim"}));
}

// crtclist opens databases for reading only (another user lists a database
// it may not write), tells what is no database from what is missing, and
// checks its arguments (usage and status 2).
TEST_F(Setup, ListingReadsOnlyAndChecksItsArguments)
{
    ASSERT_EQ(SETUP_createDatabases(dir.c_str(), 2, nullptr), SETUP_OK);
    // Another user may enter the directory and read in it, but not create or replace anything
    // there.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // Devices 3 and 4 have a directory and a FIFO under their names: both exist, so they must be
    // reported as corrupted and not as missing.
    ASSERT_EQ(mkdir((dir + "/crtc03.dat").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/crtc04.dat").c_str(), 0644), 0);
    const std::string list = std::string(KX_CRTCLIST) + " ";
    // Of the arguments refused, 100 does not fit the two digits of a file name, and in 0 -1 a good
    // device comes before the bad one. A listing that hangs on the FIFO is ended by timeout with a
    // status other than 1.
    struct Case {
        std::string command;
        int status;
        std::string shows;
    } cases[] = {
        {"setpriv --reuid=65534 --regid=65534 --clear-groups " + list + dir + " 1", 0,
         dir + "/crtc01.dat: 258 records\n"},
        {list + dir + " 3 2>&1", 1, "crtc03.dat: Database is corrupted\n"},
        {"timeout 600 " + list + dir + " 4 2>&1", 1, "crtc04.dat: Database is corrupted\n"},
        {list + dir + " abc 2>&1", 2, "usage: crtclist CONFIGDIR DEVICE...\n"},
        {list + dir + " 0 -1 2>&1", 2, "usage: crtclist CONFIGDIR DEVICE...\n"},
        {list + dir + " 100 2>&1", 2, "usage: crtclist CONFIGDIR DEVICE...\n"},
        {list + "'' 0 2>&1", 2, "usage: crtclist CONFIGDIR DEVICE...\n"},
        {list + dir + " 2>&1", 2, "usage: crtclist CONFIGDIR DEVICE...\n"},
    };
    for (const Case &c : cases) {
        int status;
        std::string out = run(c.command, &status);
        EXPECT_TRUE(WIFEXITED(status)) << c.command;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.command << "\n" << out;
        EXPECT_NE(out.find(c.shows), std::string::npos) << c.command << "\n" << out;
        // Searching for the usage would also succeed after a listing of device 0. Only the exact
        // text shows that the arguments are checked before anything is listed.
        if (c.status == 2)
            EXPECT_EQ(out, c.shows) << "nothing listed: " << c.command;
    }
}
