// Files the host pieces create and open for the package (databases, the
// chip-state file a module writes through the C-library table): created
// with the package's mode and owner, and never a FIFO or device waited on.
#ifndef KESTRIX_HOSTFILE_H
#define KESTRIX_HOSTFILE_H

extern "C" {

// The mode of every file the package creates, whatever the umask.
#define PATH_CREATED_FILE_MODE 0644
// Gives a file just created the package's mode (mode AND 0644) and, when the
// program runs with real and effective ids apart, the effective user and
// group. 1, or 0 when a step failed.
int PATH_ownNewFile(int fd, unsigned mode);
// Opens a regular file that exists for reading (O_RDONLY) or reading and
// writing (O_RDWR); never waits on a FIFO or device: -1 with errno EINVAL
// for anything but a regular file, else -1 with open()'s errno.
int PATH_openExisting(const char *path, int flags);
}

#endif
