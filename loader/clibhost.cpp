// The host side of the C-library table: one constant instance whose slots
// run the Linux C library. Sizes, offsets and times cross the boundary as
// 32-bit words; open flags are translated from the module's encoding.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "bpd.h"
#include "hostfile.h"
#include "hostcall.h"

extern "C" {

// The first row and the binary and text rows add nothing to the result: a module bit of 0 never
// matches the test in CLIB_translateOpenFlags, and Linux has no text mode to switch.
const CLIB_flagPair CLIB_openFlagMap[9] = {
    {0, 0},
    {CLIB_O_WRONLY, O_WRONLY},
    {CLIB_O_RDWR, O_RDWR},
    {CLIB_O_BINARY, 0},
    {CLIB_O_TEXT, 0},
    {CLIB_O_CREAT, O_CREAT},
    {CLIB_O_EXCL, O_EXCL},
    {CLIB_O_TRUNC, O_TRUNC},
    {CLIB_O_APPEND, O_APPEND},
};
static_assert(O_WRONLY == 1 && O_RDWR == 2 && O_CREAT == 0x40 && O_EXCL == 0x80 && O_TRUNC == 0x200 &&
                  O_APPEND == 0x400,
              "the map's Linux values are the i386 ones");

// ORs together the Linux bits of the rows that match. If only the CLIB_O_WRONLY and CLIB_O_CREAT
// rows match, the result is 1 | 0x40 = 0x41. Bits without a row are dropped, and no match gives 0,
// which is O_RDONLY.
int CLIB_translateOpenFlags(uint32_t moduleFlags)
{
    int flags = 0;
    for (const CLIB_flagPair &pair : CLIB_openFlagMap) {
        if (moduleFlags & pair.moduleBit)
            flags |= static_cast<int>(pair.linuxBit);
    }
    return flags;
}

// Counts days from 1 January 1980 as day 0, with 365 days to a year and 28 to February. tm_mon
// starts at 0 and tm_mday at 1, hence the final - 1: 1 February 1981 gives 365 + 31 + 1 - 1 = 396.
int32_t CLIB_dayNumber(const struct tm *when)
{
    static const int16_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int16_t days = static_cast<int16_t>((when->tm_year - 80) * 365);
    for (int m = 0; m < when->tm_mon && m < 12; ++m)
        days = static_cast<int16_t>(days + monthDays[m]);
    days = static_cast<int16_t>(days + when->tm_mday - 1);
    return days;
}

// These wrappers give the slots the KX_MODULE_CALLBACK convention and 32-bit parameters. Memory a
// module allocates here comes from the host's own heap.
static KX_MODULE_CALLBACK void CLIB_abort(void) { abort(); }
static KX_MODULE_CALLBACK void *CLIB_calloc(uint32_t count, uint32_t size) { return calloc(count, size); }
// Ends the whole host process, exit handlers included, not just the module.
static KX_MODULE_CALLBACK void CLIB_exit(int32_t status) { exit(status); }
static KX_MODULE_CALLBACK void CLIB_free(void *pointer) { free(pointer); }
static KX_MODULE_CALLBACK char *CLIB_getenv(const char *name) { return getenv(name); }
static KX_MODULE_CALLBACK void *CLIB_malloc(uint32_t size) { return malloc(size); }
static KX_MODULE_CALLBACK void *CLIB_realloc(void *pointer, uint32_t size) { return realloc(pointer, size); }
static KX_MODULE_CALLBACK int32_t CLIB_system(const char *command) { return system(command); }
// The C library keeps the pointer instead of copying the string, so the string must outlive its
// place in the environment.
static KX_MODULE_CALLBACK int32_t CLIB_putenv(char *nameValue) { return putenv(nameValue); }

// Opens without waiting (a FIFO with no writer does not hold the module up).
// A file the call creates gets the package's mode whatever the umask, and
// the effective owner; a file that exists keeps its own. Creation is tried
// exclusively first, so that the two cases are told apart without a race.
static int openNoWait(const char *path, int flags, int mode)
{
    int fd = open(path, flags | O_NONBLOCK, mode);
    // Only the open itself must not wait; later reads and writes block as usual. After a failed
    // open nothing runs that could change errno, which CLIB_open tests next.
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

static KX_MODULE_CALLBACK int32_t CLIB_open(const char *path, int32_t flags, int32_t mode)
{
    int linuxFlags = CLIB_translateOpenFlags(static_cast<uint32_t>(flags));
    if (!(linuxFlags & O_CREAT))
        return openNoWait(path, linuxFlags, mode);
    // The bound matters for a dangling symbolic link: the exclusive create reports EEXIST and the
    // plain open ENOENT every time, so an open-ended loop would never finish.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = openNoWait(path, linuxFlags | O_EXCL, mode & PATH_CREATED_FILE_MODE);
        if (fd >= 0) {
            PATH_ownNewFile(fd, static_cast<unsigned>(mode));
            return fd;
        }
        // EEXIST leads on to the plain open only if the module did not ask for exclusive creation
        // itself.
        if (errno != EEXIST || (linuxFlags & O_EXCL))
            return -1;
        // O_TRUNC is still in the flags, so an existing file is emptied here when the module asked
        // for that.
        fd = openNoWait(path, linuxFlags & ~O_CREAT, mode);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        // Removed between the two opens: try to create it again.
    }
    return -1;
}

static KX_MODULE_CALLBACK int32_t CLIB_access(const char *path, int32_t mode) { return access(path, mode); }
static KX_MODULE_CALLBACK int32_t CLIB_close(int32_t fd) { return close(fd); }

static KX_MODULE_CALLBACK int32_t CLIB_lseek(int32_t fd, int32_t offset, int32_t whence)
{
    // A position above 0x7FFFFFFF would turn negative in the 32-bit result, so it is reported as
    // -1.
    off_t at = lseek(fd, offset, whence);
    return (at < 0 || at > 0x7FFFFFFF) ? -1 : static_cast<int32_t>(at);
}

static KX_MODULE_CALLBACK int32_t CLIB_read(int32_t fd, void *buffer, uint32_t count)
{
    return static_cast<int32_t>(read(fd, buffer, count));
}

static KX_MODULE_CALLBACK int32_t CLIB_unlink(const char *path) { return unlink(path); }

static KX_MODULE_CALLBACK int32_t CLIB_write(int32_t fd, const void *buffer, uint32_t count)
{
    return static_cast<int32_t>(write(fd, buffer, count));
}

static KX_MODULE_CALLBACK int32_t CLIB_isatty(int32_t fd) { return isatty(fd); }
static KX_MODULE_CALLBACK int32_t CLIB_remove(const char *path) { return remove(path); }
static KX_MODULE_CALLBACK int32_t CLIB_rename(const char *o, const char *n) { return rename(o, n); }
static KX_MODULE_CALLBACK int32_t CLIB_nop(int32_t, int32_t) { return 0; }

static KX_MODULE_CALLBACK int32_t CLIB_daysSince1980(void)
{
    time_t now = time(nullptr);
    struct tm local;
    // Local time, so the day number changes at the host's local midnight.
    localtime_r(&now, &local);
    return CLIB_dayNumber(&local);
}

static KX_MODULE_CALLBACK int32_t CLIB_time(int32_t *pointer)
{
    int32_t now = static_cast<int32_t>(time(nullptr));
    // The pointer is optional; the time is returned either way.
    if (pointer)
        *pointer = now;
    return now;
}

// Slots are filled by position, so the order is part of the interface. CLIB_system, CLIB_unlink
// and CLIB_remove share one signature: swapping them would still compile, but a module's delete
// could then run a path as a command.
const struct CLIB_hostTable CLIB_hostTable = {
    CLIB_HOST_TABLE_SIZE,
    CLIB_abort,          // 0
    CLIB_calloc,         // 1
    CLIB_exit,           // 2
    CLIB_free,           // 3
    CLIB_getenv,         // 4
    CLIB_malloc,         // 5
    CLIB_realloc,        // 6
    CLIB_system,         // 7
    CLIB_putenv,         // 8
    CLIB_open,           // 9
    CLIB_access,         // 10
    CLIB_close,          // 11
    CLIB_lseek,          // 12
    CLIB_read,           // 13
    CLIB_unlink,         // 14
    CLIB_write,          // 15
    CLIB_isatty,         // 16
    CLIB_remove,         // 17
    CLIB_rename,         // 18
    CLIB_nop,            // 19
    CLIB_daysSince1980,  // 20
    CLIB_time,           // 21
};

} // extern "C"
