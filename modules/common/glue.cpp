// _InitLibC and the module's C-library calls that reach the host: each one
// passes its argument words unchanged to one slot of the kept host table.
#include "klibc.h"

namespace {
// The first 92 bytes of the host's table; empty until _InitLibC succeeds.
CLIB_hostTable hostTable;
}

int32_t CLIB_osType;

// Must succeed before any of the forwarding calls below is used, as until then the slots they call
// through are null. Returns 1 on success and 0 on a table that is too small.
extern "C" int _InitLibC(const CLIB_hostTable *table, int32_t osType)
{
    // A short table is refused before anything is stored, so earlier state survives. A larger one
    // is accepted, and only its leading part is copied.
    if (table->structSize < CLIB_HOST_TABLE_SIZE)
        return 0;
    CLIB_osType = osType;
    memcpy(&hostTable, table, CLIB_HOST_TABLE_SIZE);
    return 1;
}

extern "C" {

void abort(void)
{
    hostTable.abort_();
    // The function is declared noreturn, so it must not come back even if the host's call does.
    for (;;) {
    }
}

void *calloc(size_t count, size_t size) { return hostTable.calloc_(count, size); }

void exit(int status)
{
    hostTable.exit_(status);
    // As in abort, this keeps the noreturn promise should the host return.
    for (;;) {
    }
}

void free(void *pointer) { hostTable.free_(pointer); }
char *getenv(const char *name) { return hostTable.getenv_(name); }
void *malloc(size_t size) { return hostTable.malloc_(size); }
void *realloc(void *pointer, size_t size) { return hostTable.realloc_(pointer, size); }
int system(const char *command) { return hostTable.system_(command); }
int putenv(char *nameValue) { return hostTable.putenv_(nameValue); }
// Here mode is an ordinary parameter, not a variadic one, so callers always pass it, and it always
// reaches the host.
int open(const char *path, int flags, int mode) { return hostTable.open_(path, flags, mode); }
int access(const char *path, int mode) { return hostTable.access_(path, mode); }
int close(int fd) { return hostTable.close_(fd); }
long lseek(int fd, long offset, int whence) { return hostTable.lseek_(fd, offset, whence); }
int read(int fd, void *buffer, unsigned count) { return hostTable.read_(fd, buffer, count); }
int unlink(const char *path) { return hostTable.unlink_(path); }
int write(int fd, const void *buffer, unsigned count) { return hostTable.write_(fd, buffer, count); }
int isatty(int fd) { return hostTable.isatty_(fd); }
int remove(const char *path) { return hostTable.remove_(path); }
int rename(const char *oldPath, const char *newPath) { return hostTable.rename_(oldPath, newPath); }
int CLIB_nopThunk(int a, int b) { return hostTable.nop_(a, b); }
int CLIB_daysSince1980Thunk(void) { return hostTable.daysSince1980_(); }
time_t time(time_t *pointer) { return hostTable.time_(pointer); }

} // extern "C"
