// The server's globals and their values at start.
#include "xf86.h"
#include "xf86xaa.h"

// Gives the process-wide settings and records their starting values; later code reads and updates
// them, as screen initialisation does with the acceleration record.
xf86InfoRec xf86Info = {-1, -1, -1, FALSE, FALSE, FALSE};
Bool xf86VTSema = TRUE;
Bool xf86Verbose = TRUE;
int xf86bpp = -1;
xrgb xf86weight = {0, 0, 0};
Bool xf86Exiting = FALSE;
Bool xf86Resetting = FALSE;
Bool xf86ProbeOnly = FALSE;
Bool xf86BestRefresh = FALSE;
float xf86Gamma = 1.0f, xf86rGamma = 1.0f, xf86gGamma = 1.0f, xf86bGamma = 1.0f;
char *xf86ConfigFile = nullptr;
// Negative asks for no class, so rootClassOf goes on to the screen's configured visual.
int defaultColorVisualClass = -1;
int DPMSEnabled = 0;
int serverGeneration = 0;
int monitorResolution = 0;

xf86AccelInfoRecType xf86AccelInfoRec;
xf86GCInfoRecType xf86GCInfoRec;
xf86CursorInfoRecType xf86CursorInfoRec;

ScreenPtr xf86ScreenList[XF86_MAX_SCREENS];
ScrnInfoPtr xf86ActiveScreens[XF86_MAX_SCREENS];
int xf86NumScreens = 0;
