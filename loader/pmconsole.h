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

// The VT steps of PM_consoleOpen, for a host that takes a VT its own way.
// A free VT, asked of /dev/console, else of /dev/tty0 (a serial system
// console knows no VT): returns the descriptor that was asked and sets *vt,
// 0 when neither knows one. A /dev/console that cannot be opened ends the
// program.
int PM_findFreeVt(int *vt);
// Closes consoleFd, leaves the controlling terminal and opens /dev/ttyN,
// kept above descriptors 0-2; -1 when it cannot be opened.
int PM_openVt(int consoleFd, int vt);
// Non-zero when the real user owns /dev/ttyN: only the owner of the VT
// shown may take the display from it.
int PM_ownsVt(int vt);
// VT_ACTIVATE, then VT_WAITACTIVE until the VT is shown (an interrupted or
// busy wait is retried, any other failure ends the program).
void PM_activateVt(int fd, int vt);
// The console font of fd, 256 glyphs of 32 rows (PM_FONT_BYTES): GIO_FONT
// and PIO_FONT where the kernel has them, else KDFONTOP. 0 on success.
// A blank buffer (a font that could not be read) is not written back.
int PM_getConsoleFont(int fd, uint8_t *font);
int PM_setConsoleFont(int fd, const uint8_t *font);

// The VT ownership failure every host reports the same way.
#define PM_NO_GRAPHICS_CONSOLE "Not running in a graphics capable console,\nand unable to find one.\n"
}

#endif
