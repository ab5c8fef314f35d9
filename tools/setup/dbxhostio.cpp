// The engine's file services in a host program: the system calls, with
// writes made durable (fsync) before a new file replaces an old one. Only
// regular files are opened, never waiting on a FIFO; new files are created
// exclusively with the package's mode and owner.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostfile.h"
#include "dbxengine.h"

namespace {

int openFailure(void)
{
    switch (errno) {
    case ENOENT: return DBX_IO_MISSING;
    case EEXIST: return DBX_IO_EXISTS;
    case EISDIR:
    case EINVAL: return DBX_IO_NOT_FILE;
    default: return DBX_IO_FAILED;
    }
}

int hostCreate(const char *path)
{
    int fd;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PATH_CREATED_FILE_MODE);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return openFailure();
    if (!PATH_ownNewFile(fd, PATH_CREATED_FILE_MODE)) {
        close(fd);
        unlink(path);
        return DBX_IO_FAILED;
    }
    return fd;
}

int hostOpen(const char *path, int how)
{
    if (how == DBX_IO_CREATE)
        return hostCreate(path);
    int fd;
    do
        fd = PATH_openExisting(path, how == DBX_IO_UPDATE ? O_RDWR : O_RDONLY);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? openFailure() : fd;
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

int hostKeepMode(int from, int to)
{
    struct stat st;
    return fstat(from, &st) == 0 && fchmod(to, st.st_mode & 07777) == 0 ? 0 : -1;
}

} // namespace

const DBX_io DBX_platformIO = {
    hostOpen,     // open
    hostRead,     // read
    hostWrite,    // write
    hostSeek,     // seek
    hostFlush,    // flush
    hostClose,    // close
    hostRename,   // rename
    hostRemove,   // remove
    hostKeepMode, // keepMode
};
