// Creating and opening the package's files (see hostfile.h).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostfile.h"

extern "C" int PATH_ownNewFile(int fd, unsigned mode)
{
    // fchmod() ignores the umask, unlike the mode given to open(): 0666 ends as 0644, 0600 stays
    // 0600.
    int ok = fchmod(fd, mode & PATH_CREATED_FILE_MODE) == 0;
    // The call stands before ok, so ownership is attempted even when the mode step failed.
    if (getuid() != geteuid() || getgid() != getegid())
        ok = fchown(fd, geteuid(), getegid()) == 0 && ok;
    return ok;
}

extern "C" int PATH_openExisting(const char *path, int flags)
{
    // Without O_NONBLOCK, open() could wait for a FIFO's other end before fstat() sees its type.
    int fd = open(path, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close(), which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
