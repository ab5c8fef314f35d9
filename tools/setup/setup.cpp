// setup: prepares the configuration directory of the driver package, one
// CRTC timing database per display device the graphics library reports.
// Every failure ends the program through the fatal routine (message on
// standard error, exit status 1).
#include <stdio.h>

#include "gaimport.h"
#include "pmhost.h"
#include "setupdb.h"

int main(int argc, char **)
{
    // The program takes no arguments; any argument (--help among them) gets
    // the usage and nothing is installed.
    if (argc > 1) {
        fprintf(stderr, "usage: %s\n", "setup");
        return 2;
    }
    int32_t count = GA_deviceCount();
    int status = SETUP_createDatabases(PM_getConfigDir(), count, nullptr);
    if (status != SETUP_OK)
        PM_fatalExit(SETUP_message(status));
    return 0;
}
