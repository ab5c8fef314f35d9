// The engine's file services in a module: the module C library, whose calls
// go straight to the host's descriptors (nothing is buffered in the module,
// so there is nothing to flush here).
#include "klibc.h"

#include "dbxengine.h"

namespace {

// The module C library tells no reasons: every failure is DBX_IO_FAILED.
int moduleOpen(const char *path, int how)
{
    int flags = how == DBX_IO_UPDATE ? CLIB_O_RDWR
                : how == DBX_IO_READ ? CLIB_O_RDONLY
                                     : CLIB_O_WRONLY | CLIB_O_CREAT | CLIB_O_EXCL;
    int fd = open(path, flags | CLIB_O_BINARY, 0644);
    return fd < 0 ? DBX_IO_FAILED : fd;
}

int moduleRead(int file, void *buffer, unsigned count) { return read(file, buffer, count); }
int moduleWrite(int file, const void *buffer, unsigned count) { return write(file, buffer, count); }
long moduleSeek(int file, long offset, int whence) { return lseek(file, offset, whence == DBX_SEEK_END ? SEEK_END : SEEK_SET); }
int moduleFlush(int) { return 0; }
int moduleClose(int file) { return close(file) == 0 ? 0 : -1; }
int moduleRename(const char *from, const char *to) { return rename(from, to) == 0 ? 0 : -1; }
int moduleRemove(const char *path) { return remove(path) == 0 ? 0 : -1; }
int moduleKeepMode(int, int) { return 0; } // the host gives new files the package's mode

} // namespace

const DBX_io DBX_platformIO = {
    moduleOpen,   // open
    moduleRead,   // read
    moduleWrite,  // write
    moduleSeek,   // seek
    moduleFlush,  // flush
    moduleClose,  // close
    moduleRename, // rename
    moduleRemove, // remove
    moduleKeepMode, // keepMode
};
