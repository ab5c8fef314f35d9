// The engine's file services in a host program: the system calls, with
// writes made durable (fsync) before a new file replaces an old one.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "dbxengine.h"

namespace {

int hostOpen(const char *path, int how)
{
    int flags = how == DBX_IO_UPDATE ? O_RDWR : how == DBX_IO_READ ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int hostRead(int file, void *buffer, unsigned count)
{
    ssize_t n;
    do
        n = read(file, buffer, count);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int hostWrite(int file, const void *buffer, unsigned count)
{
    ssize_t n;
    do
        n = write(file, buffer, count);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

long hostSeek(int file, long offset, int whence)
{
    return lseek(file, offset, whence == DBX_SEEK_END ? SEEK_END : SEEK_SET);
}

// A file that cannot be synchronised (EINVAL: not a regular file) keeps
// what was written as well as it can.
int hostFlush(int file) { return fsync(file) == 0 || errno == EINVAL ? 0 : -1; }

int hostClose(int file) { return close(file) == 0 ? 0 : -1; }
int hostRename(const char *from, const char *to) { return rename(from, to) == 0 ? 0 : -1; }
int hostRemove(const char *path) { return unlink(path) == 0 ? 0 : -1; }

} // namespace

const DBX_io DBX_platformIO = {
    hostOpen,   // open
    hostRead,   // read
    hostWrite,  // write
    hostSeek,   // seek
    hostFlush,  // flush
    hostClose,  // close
    hostRename, // rename
    hostRemove, // remove
};
