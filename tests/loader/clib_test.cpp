// The host's C-library table: layout, flag translation, day count, files.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "child.h"
#include "image.h"
#include "scratch.h"

TEST(ClibTable, SizeAndSlotOrder)
{
    EXPECT_EQ(CLIB_hostTable.structSize, 92u);
    const void *const *slots = reinterpret_cast<const void *const *>(&CLIB_hostTable.abort_);
    for (int i = 0; i < 22; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // A slot of the table behaves as its function: time, the day count.
    int32_t now = 0;
    int32_t before = static_cast<int32_t>(time(nullptr));
    int32_t t = CLIB_hostTable.time_(&now);
    int32_t after = static_cast<int32_t>(time(nullptr));
    EXPECT_EQ(t, now);
    EXPECT_LE(before, t);
    EXPECT_LE(t, after);
    EXPECT_EQ(CLIB_hostTable.nop_(1, 2), 0);
}

TEST(ClibTable, OpenFlagTranslation)
{
    struct Case {
        uint32_t module;
        int linux_;
    } cases[] = {
        {0x0000, 0},
        {0x0001, O_WRONLY},
        {0x0002, O_RDWR},
        {0x0004, 0},
        {0x0008, 0},
        {0x0100, O_CREAT},
        {0x0200, O_EXCL},
        {0x0800, O_TRUNC},
        {0x1000, O_APPEND},
        {0x0901, 0x241},
        {0x0905, 0x241},
        {0x1102, O_RDWR | O_CREAT | O_APPEND},
        {0x0302, O_RDWR | O_CREAT | O_EXCL},
        {0xE0F0, 0}, // bits outside the map are dropped
    };
    for (const Case &c : cases)
        EXPECT_EQ(CLIB_translateOpenFlags(c.module), c.linux_) << std::hex << "module flags 0x" << c.module;
}

TEST(ClibTable, DayCountSince1980)
{
    struct Case {
        int year, month, day;
        int32_t days;
    } cases[] = {
        {1980, 1, 1, 0},
        {1980, 12, 31, 364},
        {1981, 1, 1, 365},
        {1998, 3, 1, 6629},
        {1999, 12, 31, 7299},
        {2000, 3, 1, 7359},   // no leap day in 2000
        {2024, 2, 29, 16119}, // 29 February gives the number of 1 March
        {2026, 12, 26, 17149},
        {2069, 10, 10, 32767},
        {2069, 10, 11, -32768}, // formed in 16 bits, sign-extended
    };
    for (const Case &c : cases) {
        struct tm when = {};
        when.tm_year = c.year - 1900;
        when.tm_mon = c.month - 1;
        when.tm_mday = c.day;
        EXPECT_EQ(CLIB_dayNumber(&when), c.days) << c.year << "-" << c.month << "-" << c.day;
    }
    // Today's number, taken on either side of the call (the day may change
    // between them).
    auto today = [] {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        return CLIB_dayNumber(&local);
    };
    int32_t before = today();
    int32_t days = CLIB_hostTable.daysSince1980_();
    int32_t after = today();
    EXPECT_TRUE(days == before || days == after) << days << " between " << before << " and " << after;
}

// Files a module creates through the table (the chip-state file among them)
// get the package's mode whatever the umask; a file that exists keeps its
// own mode; and an open never waits on a FIFO.
TEST(ClibTable, OpenCreatesWithThePackagesModeAndNeverWaits)
{
    const std::string dir = kxtest::tempDir();
    const std::string created = dir + "/virgedx.01", existing = dir + "/kept", fifo = dir + "/fifo";
    const uint32_t writeNew = CLIB_O_WRONLY | CLIB_O_CREAT | CLIB_O_TRUNC | CLIB_O_BINARY;
    kxtest::writeFile(existing, {1, 2, 3});
    ASSERT_EQ(chmod(existing.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    kxtest::ChildRun run = kxtest::runInChild([&] {
        alarm(600); // a watchdog with room: an open that waits never returns
        struct Case {
            const char *umask;
            mode_t mask;
        } cases[] = {{"000", 0}, {"077", 077}, {"022", 022}};
        for (const Case &c : cases) {
            umask(c.mask);
            unlink(created.c_str());
            int fd = CLIB_hostTable.open_(created.c_str(), writeNew, 0666);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0)
                printf("umask %s: no file\n", c.umask);
            else if ((st.st_mode & 07777) != 0644)
                printf("umask %s: mode %o\n", c.umask, st.st_mode & 07777);
            close(fd);
        }
        int fd = CLIB_hostTable.open_(existing.c_str(), writeNew, 0666);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || (st.st_mode & 07777) != 0600 || st.st_size != 0)
            printf("an existing file: mode %o, %ld bytes\n", st.st_mode & 07777, static_cast<long>(st.st_size));
        close(fd);
        if (CLIB_hostTable.open_(existing.c_str(), writeNew | CLIB_O_EXCL, 0666) != -1 || errno != EEXIST)
            printf("an exclusive create of an existing file does not fail with EEXIST\n");
        fd = CLIB_hostTable.open_(fifo.c_str(), CLIB_O_RDONLY, 0);
        char b;
        if (fd < 0 || read(fd, &b, 1) != 0)
            printf("a FIFO without a writer: fd %d, not at its end\n", fd);
        close(fd);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
}
