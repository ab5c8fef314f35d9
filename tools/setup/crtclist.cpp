// crtclist: a short listing of CRTC timing databases, one line per
// resolution with its refresh rates in Hz ("i" interlaced, "*" the default).
//   crtclist CONFIGDIR DEVICE...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dbxengine.h"

static const char usage[] = "usage: crtclist CONFIGDIR DEVICE...\n";

// A device index as setup numbers the databases: 0 to 99, in decimal.
static bool deviceIndex(const char *text, int *device)
{
    // The length test comes before atoi, so its result cannot overflow: "7" and "07" both give 7,
    // while "100" and "-1" are refused.
    if (!text[0] || strlen(text) > 2 || strspn(text, "0123456789") != strlen(text))
        return false;
    *device = atoi(text);
    return true;
}

static int listDatabase(int device)
{
    char path[DBX_PATH_MAX];
    DBX_crtcPath(device, path, sizeof path);
    if (!DBX_openForReading(device)) {
        fprintf(stderr, "crtclist: %s: %s\n", path, DBX_errorText());
        return 0;
    }
    int count = 0;
    DBX_crtcRecord r;
    // One pass only counts, since the total is printed ahead of the rates; the next DBX_first
    // moves the cursor back to the start.
    for (int more = DBX_first(&r) == DBX_OK; more; more = DBX_next(&r) == DBX_OK)
        ++count;
    printf("%s: %d records\n", path, count);
    unsigned x = 0, y = 0;
    for (int more = DBX_first(&r) == DBX_OK; more; more = DBX_next(&r) == DBX_OK) {
        // Only neighbouring records share a line, so the grouping relies on the file being in key
        // order. x is 0 until the first resolution is printed, which keeps a blank line from
        // coming first.
        if (r.xResolution != x || r.yResolution != y) {
            if (x)
                printf("\n");
            x = r.xResolution;
            y = r.yResolution;
            char resolution[16];
            snprintf(resolution, sizeof resolution, "%ux%u", x, y);
            printf("  %-10s", resolution);
        }
        // Hundredths of a hertz are cut, not rounded: 5994 prints as 59.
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
    int devices[100];
    // The limit of 100 names is the size of devices, which the loop below fills.
    bool sound = argc >= 3 && argc - 2 <= 100 && argv[1][0] != 0;
    for (int i = 2; sound && i < argc; ++i)
        sound = deviceIndex(argv[i], &devices[i - 2]);
    if (!sound) {
        fputs(usage, stderr);
        return 2;
    }
    if (!DBX_setConfigDir(argv[1])) {
        fprintf(stderr, "crtclist: directory name too long\n");
        return 1;
    }
    int listed = 1;
    for (int i = 2; i < argc; ++i)
        listed &= listDatabase(devices[i - 2]);
    return listed ? 0 : 1;
}
