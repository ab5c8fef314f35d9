// Path helper shared by every host piece that builds file names.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "bpd.h"

extern "C" int PATH_addSlash(char *path, size_t size)
{
    size_t n = strlen(path);
    if (n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\'))
        return 1;
    // Slash and NUL need two more bytes: with size 256, a path of 254 characters fits and one of
    // 255 is refused unchanged.
    if (n + 2 > size)
        return 0;
    path[n] = '/';
    path[n + 1] = 0;
    return 1;
}

extern "C" int PATH_join(char *path, size_t size, const char *dir, const char *name)
{
    // snprintf returns the untruncated length, so a result of size or more means dir was cut.
    if (!dir || snprintf(path, size, "%s", dir) >= static_cast<int>(size) || !PATH_addSlash(path, size))
        return 0;
    size_t used = strlen(path);
    return snprintf(path + used, size - used, "%s", name) < static_cast<int>(size - used);
}

// Returns 0 in a set-user-ID run by another user, where the import layers then skip the current
// directory.
extern "C" int PATH_callerChoosesFiles(void) { return getuid() == geteuid(); }
