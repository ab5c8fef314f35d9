// The server steps: start (arguments, configuration, PrintIdent, Probe,
// console), a server generation, the requests that reach the driver's
// hooks (modes, panning, blanking, DPMS, VT and direct access), reset and
// close; and the road the main program runs through them.
#include <stdlib.h>
#include <string.h>

#include "xf86priv.h"

namespace {

// Screens closed by a reset stay allocated until the next generation has
// started: the driver may still reach them while it enters the VT again.
ScreenPtr retired[XF86_MAX_SCREENS];

// calloc leaves every hook pointer and defColormap null, and the tests on CloseScreen, SaveScreen
// and defColormap elsewhere depend on that. If one allocation fails the other is released, so the
// caller gets a whole screen or null.
ScreenPtr allocScreen(int index)
{
    ScreenPtr pScreen = static_cast<ScreenPtr>(calloc(1, sizeof(ScreenRec)));
    xf86ScreenState *state = static_cast<xf86ScreenState *>(calloc(1, sizeof(xf86ScreenState)));
    if (!pScreen || !state) {
        free(pScreen);
        free(state);
        return nullptr;
    }
    pScreen->myNum = index;
    pScreen->devPrivates[0].ptr = state;
    return pScreen;
}

void freeScreen(ScreenPtr pScreen)
{
    if (!pScreen)
        return;
    // closeScreens has already made this call for the same screen, so it must tolerate being
    // repeated.
    xf86FreeScreenResources(pScreen);
    free(pScreen->devPrivates[0].ptr);
    free(pScreen);
}

// With keepRecords the screen records move to retired for the next generation to release; without
// it they are freed at once. xf86NumScreens stays as it is, because xf86InitScreens uses it again.
void closeScreens(bool keepRecords)
{
    for (int i = 0; i < xf86NumScreens; i++) {
        ScreenPtr pScreen = xf86ScreenList[i];
        if (!pScreen)
            continue;
        // The drawing engine has to be idle before the close hook runs and the screen's resources
        // go.
        xf86SyncForCPU();
        if (pScreen->CloseScreen)
            pScreen->CloseScreen(i, pScreen);
        xf86FreeScreenResources(pScreen);
        if (keepRecords)
            retired[i] = pScreen;
        else
            freeScreen(pScreen);
        // An emptied slot makes a later pass skip this screen, so closing twice does not free
        // twice.
        xf86ScreenList[i] = nullptr;
    }
}

int clampFrame(int origin, int size, int virtualSize)
{
    // The far edge is limited first and zero last, so a mode larger than the virtual size still
    // gives 0. With size 800 in a virtual 1024, an origin of 300 becomes 224 and -5 becomes 0.
    if (origin > virtualSize - size)
        origin = virtualSize - size;
    return origin < 0 ? 0 : origin;
}

// Needs a non-null scrn->modes, which both callers test. The far corner is inclusive: a 640 pixel
// mode at x 100 ends at 739.
void setFrame(ScrnInfoPtr scrn, int x, int y)
{
    DisplayModePtr mode = scrn->modes;
    scrn->frameX0 = clampFrame(x, mode->HDisplay, scrn->virtualX);
    scrn->frameY0 = clampFrame(y, mode->VDisplay, scrn->virtualY);
    scrn->frameX1 = scrn->frameX0 + mode->HDisplay - 1;
    scrn->frameY1 = scrn->frameY0 + mode->VDisplay - 1;
}

// The pointer is put again where it was, so that a hardware cursor follows
// the frame.
void refreshPointer(ScreenPtr pScreen)
{
    int px, py;
    xf86GetPointer(pScreen, &px, &py);
    xf86MovePointer(pScreen, px, py);
}

void processVTRequests(void)
{
    while (xf86Info.vtRequestsPending)
        xf86VTSwitch();
}

int modeCount(DisplayModePtr first)
{
    int n = 0;
    DisplayModePtr m = first;
    // The mode list is normally a ring, so the walk ends on meeting the first mode again, or at a
    // null link. The first mode is read before any test and must not be null.
    do {
        n++;
        m = m->next;
    } while (m && m != first);
    return n;
}

} // namespace

ScrnInfoPtr xf86ScrnOf(ScreenPtr pScreen)
{
    // The limit is the array size rather than the number of screens found, so callers must still
    // test the result for null.
    if (!pScreen || pScreen->myNum < 0 || pScreen->myNum >= XF86_MAX_SCREENS)
        return nullptr;
    return xf86ActiveScreens[pScreen->myNum];
}

Bool xf86StartServer(int argc, char **argv)
{
    serverGeneration = 1;
    xf86ProcessArguments(argc, argv);
    xf86Config();
    for (int i = 0; i < xf86MaxScreens; i++)
        if (xf86Screens[i] && xf86Screens[i]->PrintIdent)
            xf86Screens[i]->PrintIdent();
    xf86NumScreens = 0;
    for (int i = 0; i < xf86MaxScreens && xf86NumScreens < XF86_MAX_SCREENS; i++) {
        ScrnInfoPtr scrn = xf86Screens[i];
        if (!scrn || !scrn->configured || !scrn->Probe)
            continue;
        if (scrn->Probe()) {
            // Numbers are dense over the drivers whose Probe succeeded: if the first driver finds
            // nothing and the second does, the second becomes screen 0. The same index serves as
            // myNum in xf86InitScreens.
            scrn->scrnIndex = xf86NumScreens;
            xf86ActiveScreens[xf86NumScreens++] = scrn;
        }
    }
    if (xf86NumScreens == 0) {
        ErrorF(xf86MaxScreens ? "No screens found\n" : "No screen drivers are linked into this server\n");
        return FALSE;
    }
    if (xf86ProbeOnly)
        return TRUE;
    xf86OpenConsole();
    return TRUE;
}

Bool xf86InitScreens(int argc, char **argv)
{
    // Tells the first generation, whose console xf86StartServer has opened, from later ones, which
    // must reopen it and enter the VT again before Init.
    static bool started = false;
    if (started) {
        serverGeneration++;
        xf86Exiting = FALSE;
        xf86OpenConsole();
        xf86Resetting = TRUE;
        for (int i = 0; i < xf86NumScreens; i++)
            xf86ActiveScreens[i]->EnterLeaveVT(TRUE, i);
    }
    started = true;
    for (int i = 0; i < xf86NumScreens; i++) {
        ScreenPtr pScreen = allocScreen(i);
        if (!pScreen)
            FatalError("Out of memory for screen %d\n", i);
        // Listed before Init, so code that Init calls can already find the screen by its index.
        xf86ScreenList[i] = pScreen;
        if (!xf86ActiveScreens[i]->Init)
            FatalError("The %s driver cannot set up a screen yet\n", xf86ActiveScreens[i]->name);
        if (!xf86ActiveScreens[i]->Init(i, pScreen, argc, argv))
            FatalError("Failed to initialise screen %d\n", i);
        if (!pScreen->defColormap && !cfbCreateDefColormap(pScreen))
            FatalError("Failed to create the default colormap of screen %d\n", i);
    }
    xf86Resetting = FALSE;
    for (int i = 0; i < XF86_MAX_SCREENS; i++) {
        freeScreen(retired[i]);
        retired[i] = nullptr;
    }
    return TRUE;
}

// The console is left alone here, and the retired records stay allocated until xf86InitScreens
// runs.
void xf86ResetServer(void) { closeScreens(true); }

void xf86CloseServer(void)
{
    closeScreens(false);
    if (xf86Info.consoleFd >= 0)
        xf86CloseConsole();
}

Bool xf86ZoomViewport(ScreenPtr pScreen, int direction)
{
    ScrnInfoPtr scrn = xf86ScrnOf(pScreen);
    if (!scrn || !xf86VTSema || !scrn->modes || !scrn->SwitchMode)
        return FALSE;
    DisplayModePtr mode = direction > 0 ? scrn->modes->next : scrn->modes->prev;
    // In a ring of one mode the neighbour is the mode itself, so there is nothing to switch to.
    if (!mode || mode == scrn->modes)
        return FALSE;
    xf86SyncForCPU();
    if (!scrn->SwitchMode(mode))
        return FALSE;
    // The new frame keeps the pointer inside it.
    int px, py;
    xf86GetPointer(pScreen, &px, &py);
    // Read again after SwitchMode, so that the sizes below come from the mode now current.
    DisplayModePtr now = scrn->modes;
    int x = scrn->frameX0, y = scrn->frameY0;
    // The frame moves only if the pointer would fall outside it, and is then centred on the
    // pointer. At px 1000 with a 640 pixel mode x becomes 680, which setFrame limits to 384 in a
    // virtual width of 1024.
    if (px < x || px >= x + now->HDisplay)
        x = px - now->HDisplay / 2;
    if (py < y || py >= y + now->VDisplay)
        y = py - now->VDisplay / 2;
    setFrame(scrn, x, y);
    if (scrn->AdjustFrame)
        scrn->AdjustFrame(scrn->frameX0, scrn->frameY0);
    refreshPointer(pScreen);
    return TRUE;
}

void xf86SetViewport(ScreenPtr pScreen, int x, int y)
{
    ScrnInfoPtr scrn = xf86ScrnOf(pScreen);
    if (!scrn || !scrn->modes || !xf86VTSema)
        return;
    setFrame(scrn, x, y);
    if (scrn->AdjustFrame)
        scrn->AdjustFrame(scrn->frameX0, scrn->frameY0);
    refreshPointer(pScreen);
}

void xf86SaveScreen(ScreenPtr pScreen, Bool unblank)
{
    if (pScreen && pScreen->SaveScreen)
        pScreen->SaveScreen(pScreen, unblank ? 1 : 0);
}

void xf86SetDPMS(ScreenPtr pScreen, int level)
{
    ScrnInfoPtr scrn = xf86ScrnOf(pScreen);
    if (scrn && DPMSEnabled && scrn->DPMSSet)
        scrn->DPMSSet(level);
}

void xf86DirectVideo(ScreenPtr pScreen, Bool on)
{
    ScrnInfoPtr scrn = xf86ScrnOf(pScreen);
    if (!scrn)
        return;
    if (on) {
        if (!xf86VTSema || (scrn->directMode & XF86DGADirectGraphics))
            return;
        // Set before xf86LeaveVT, so the flag is already visible to the driver's EnterLeaveVT.
        // Leaving affects all screens, since they share xf86VTSema.
        scrn->directMode |= XF86DGADirectGraphics;
        xf86LeaveVT();
    } else if (!xf86VTSema && (scrn->directMode & XF86DGADirectGraphics)) {
        xf86EnterVT();
    }
}

void xf86VTLeaveRequest(void)
{
    if (!xf86VTSema)
        return;
    // With vtno 7, a vtPrevious of 2 gives 2, while 0 or 7 gives 8.
    int target = xf86Info.vtPrevious > 0 && xf86Info.vtPrevious != xf86Info.vtno ? xf86Info.vtPrevious
                                                                                  : xf86Info.vtno + 1;
    if (xf86SwitchToVT(target))
        processVTRequests();
}

void xf86VTEnterRequest(void)
{
    if (xf86VTSema)
        return;
    if (xf86SwitchToVT(xf86Info.vtno))
        processVTRequests();
}

int xf86ServerMain(int argc, char **argv)
{
    if (!xf86StartServer(argc, argv))
        return 1;
    if (xf86ProbeOnly)
        return 0;
    xf86InitScreens(argc, argv);
    ScreenPtr pScreen = xf86ScreenList[0];
    ScrnInfoPtr scrn = xf86ActiveScreens[0];
    int modes = modeCount(scrn->modes);
    // One step per mode brings the ring back to its starting mode if every switch succeeds: three
    // modes are visited as second, third, first. A single mode is only logged.
    for (int i = 0; i < modes; i++) {
        if (modes > 1)
            xf86ZoomViewport(pScreen, 1);
        if (xf86Verbose)
            ErrorF("(--) %s: mode \"%s\" %dx%d\n", scrn->name, scrn->modes->name, scrn->modes->HDisplay,
                   scrn->modes->VDisplay);
    }
    xf86SaveScreen(pScreen, FALSE);
    xf86SaveScreen(pScreen, TRUE);
    if (DPMSEnabled) {
        // DPMSModeOn comes last, so the sequence ends with the display powered.
        const int levels[] = {DPMSModeStandby, DPMSModeSuspend, DPMSModeOff, DPMSModeOn};
        for (int level : levels)
            xf86SetDPMS(pScreen, level);
    }
    xf86VTLeaveRequest();
    xf86VTEnterRequest();
    xf86CloseServer();
    return 0;
}
