// Path helper shared by every host piece that builds file names.
#include <string.h>

#include "bpd.h"

extern "C" int PATH_addSlash(char *path, size_t size)
{
    size_t n = strlen(path);
    if (n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\'))
        return 1;
    if (n + 2 > size)
        return 0;
    path[n] = '/';
    path[n + 1] = 0;
    return 1;
}
