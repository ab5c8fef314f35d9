// The console services as host code calls them: the VGA register set with
// the DAC, saved into and restored from a PM_consoleState, and screen
// blanking. The console ownership, console state and keyboard services of
// PM_serviceTable are declared in pmhost.h.
#ifndef KESTRIX_PMCONSOLE_HOST_H
#define KESTRIX_PMCONSOLE_HOST_H

#include "kestrix/pmconsole.h"
#include "pmhost.h"

extern "C" {

// Registers and DAC into bytes 0-827 of the state; leaves the screen on.
void PM_vgaSaveState(PM_consoleState *state);
// Bytes 0-827 back into the hardware; leaves the screen on.
void PM_vgaRestoreState(const PM_consoleState *state);
void PM_vgaScreenOff(void);
void PM_vgaScreenOn(void);

// The VT ownership failure every host reports the same way.
#define PM_NO_GRAPHICS_CONSOLE "Not running in a graphics capable console,\nand unable to find one.\n"
}

#endif
