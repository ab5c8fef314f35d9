// Leaving and entering the VT: the driver's EnterLeaveVT with the
// framebuffer ownership flag around it.
#include "xf86priv.h"

void xf86LeaveVT(void)
{
    if (!xf86VTSema)
        return;
    for (int i = 0; i < xf86NumScreens; i++) {
        xf86SyncForCPU();
        xf86ActiveScreens[i]->EnterLeaveVT(FALSE, i);
    }
    xf86VTSema = FALSE;
}

void xf86EnterVT(void)
{
    if (xf86VTSema)
        return;
    for (int i = 0; i < xf86NumScreens; i++)
        xf86ActiveScreens[i]->EnterLeaveVT(TRUE, i);
    xf86VTSema = TRUE;
}
