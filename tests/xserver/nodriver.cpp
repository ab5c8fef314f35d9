// The screen drivers of a server built without a display driver: none, so
// that the server refuses plainly once it has read its arguments and
// configuration.
#include "xf86.h"

ScrnInfoPtr xf86Screens[1] = {nullptr};
int xf86MaxScreens = 0;
int xf86ScreenNames[] = {-1};
