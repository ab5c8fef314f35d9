// Test-only stand-ins for the framework's console, argument and
// configuration routines, so that the framework's own tests run before those
// routines are linked: they keep what they are asked in the test driver's
// call log.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "testdriver.h"
#include "xf86.h"

void xf86Config(void) { kxtestdrv::record("Config"); }

int ddxProcessArgument(int argc, char **argv, int i)
{
    if (!strcmp(argv[i], "-bpp") && i + 1 < argc) {
        xf86bpp = atoi(argv[i + 1]);
        return 2;
    }
    if (!strcmp(argv[i], "-probeonly")) {
        xf86ProbeOnly = TRUE;
        return 1;
    }
    if (!strcmp(argv[i], "-quiet")) {
        xf86Verbose = FALSE;
        return 1;
    }
    return 0;
}

void ddxUseMsg(void) { ErrorF("-bpp n -probeonly -quiet\n"); }

void xf86ProcessArguments(int argc, char **argv)
{
    for (int i = 1; i < argc;) {
        int used = ddxProcessArgument(argc, argv, i);
        if (!used) {
            ErrorF("Unrecognized option: %s\n", argv[i]);
            ddxUseMsg();
            exit(1);
        }
        i += used;
    }
}

Bool xf86LookupMode(DisplayModePtr target, ScrnInfoPtr driver, int flags) { return TRUE; }

void xf86DeleteMode(ScrnInfoPtr infoRec, DisplayModePtr mode)
{
    if (mode->next == mode)
        FatalError("No valid modes found.\n");
    mode->prev->next = mode->next;
    mode->next->prev = mode->prev;
    if (infoRec->modes == mode)
        infoRec->modes = mode->next;
}

void xf86VerifyOptions(OFlagSet *allowedOptions, ScrnInfoPtr driver) {}

// The console: VT 7 for the server, VT 1 before it; a switch away raises
// the release request, a switch back the acquire request, as the kernel does
// for a VT in process-controlled switching.
void xf86OpenConsole(void)
{
    kxtestdrv::record("console open generation=%d", serverGeneration);
    if (serverGeneration <= 1) {
        xf86Info.consoleFd = 99;
        xf86Info.vtno = 7;
        xf86Info.vtPrevious = 1;
    }
}

void xf86CloseConsole(void)
{
    kxtestdrv::record("console close");
    xf86Info.consoleFd = -1;
}

int xf86GetConsoleFont(int fd, unsigned char *font) { return 0; }
int xf86SetConsoleFont(int fd, const unsigned char *font) { return 0; }

namespace {
int pendingRelease, pendingAcquire;
}

Bool xf86SwitchToVT(int vtno)
{
    kxtestdrv::record("console VT_ACTIVATE %d", vtno);
    if (vtno != xf86Info.vtno && xf86VTSema)
        pendingRelease = 1;
    else if (vtno == xf86Info.vtno && !xf86VTSema)
        pendingAcquire = 1;
    xf86Info.vtRequestsPending = pendingRelease || pendingAcquire;
    return TRUE;
}

void xf86VTSwitch(void)
{
    xf86Info.vtRequestsPending = FALSE;
    if (pendingRelease) {
        pendingRelease = 0;
        xf86LeaveVT();
        kxtestdrv::record("console VT_RELDISP 1");
    } else if (pendingAcquire) {
        pendingAcquire = 0;
        kxtestdrv::record("console VT_RELDISP VT_ACKACQ");
        xf86EnterVT();
    }
}
