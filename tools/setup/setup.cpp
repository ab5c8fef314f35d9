// setup: prepares the configuration directory of the driver package, one
// CRTC timing database per display device the graphics library reports.
// Every failure ends the program through the fatal routine (message on
// standard error, exit status 1).
#include "gaimport.h"
#include "pmhost.h"
#include "setupdb.h"

int main()
{
    int32_t count = GA_deviceCount();
    int status = SETUP_createDatabases(PM_getConfigDir(), count, nullptr);
    if (status != SETUP_OK)
        PM_fatalExit(SETUP_message(status));
    return 0;
}
