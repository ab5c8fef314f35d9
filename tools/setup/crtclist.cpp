// crtclist: a short listing of CRTC timing databases, one line per
// resolution with its refresh rates in Hz ("i" interlaced, "*" the default).
//   crtclist CONFIGDIR DEVICE...
#include <stdio.h>
#include <stdlib.h>

#include "dbxengine.h"

static int listDatabase(int device)
{
    char path[DBX_PATH_MAX];
    DBX_crtcPath(device, path, sizeof path);
    if (!DBX_open(device)) {
        fprintf(stderr, "crtclist: %s: %s\n", path, DBX_errorText());
        return 0;
    }
    int count = 0;
    DBX_crtcRecord r;
    for (int more = DBX_first(&r) == DBX_OK; more; more = DBX_next(&r) == DBX_OK)
        ++count;
    printf("%s: %d records\n", path, count);
    unsigned x = 0, y = 0;
    for (int more = DBX_first(&r) == DBX_OK; more; more = DBX_next(&r) == DBX_OK) {
        if (r.xResolution != x || r.yResolution != y) {
            if (x)
                printf("\n");
            x = r.xResolution;
            y = r.yResolution;
            char resolution[16];
            snprintf(resolution, sizeof resolution, "%ux%u", x, y);
            printf("  %-10s", resolution);
        }
        printf(" %u%s%s", r.timings.refreshRate / 100u, (r.timings.flags & GA_CRTC_INTERLACED) ? "i" : "",
               (r.timings.flags & CRTC_DB_DEFAULT) ? "*" : "");
    }
    if (x)
        printf("\n");
    DBX_close();
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: crtclist CONFIGDIR DEVICE...\n");
        return 2;
    }
    if (!DBX_setConfigDir(argv[1])) {
        fprintf(stderr, "crtclist: directory name too long\n");
        return 1;
    }
    int listed = 1;
    for (int i = 2; i < argc; ++i)
        listed &= listDatabase(atoi(argv[i]));
    return listed ? 0 : 1;
}
