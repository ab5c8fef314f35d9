// setup: prepares the configuration directory of the driver package, one
// CRTC timing database per display device the graphics library reports.
// Every failure ends the program through the fatal routine (message on
// standard error, exit status 1).
#include "setupdb.h"

// The graphics library import layer and the portability services.
extern "C" {
int GA_deviceCount(void);
const char *PM_getConfigDir(void);
void PM_fatalExit(const char *message);
}

int main()
{
    int count = GA_deviceCount();
    int status = SETUP_createDatabases(PM_getConfigDir(), count, nullptr);
    if (status != SETUP_OK)
        PM_fatalExit(SETUP_message(status));
    return 0;
}
