// The display driver's settings that the framework's own routines write.
#include "xf86corvane.h"

int corvaneDeviceIndex = 0;
int corvaneRefreshRate = 65;
int corvaneRefreshFromCommandLine = 0;
unsigned char corvaneConsoleFont[CORVANE_CONSOLE_FONT_BYTES];
