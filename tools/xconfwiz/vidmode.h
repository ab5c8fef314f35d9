// The VidMode command group and the text form of a mode line:
// "%6.2f %d %d %d %d %d %d %d %d" (dot clock in MHz, then hdisplay,
// hsyncstart, hsyncend, htotal, vdisplay, vsyncstart, vsyncend, vtotal) and
// the flag words.
#ifndef KESTRIX_VIDMODE_H
#define KESTRIX_VIDMODE_H

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

#include <tcl.h>

// Sets the result to the mode's text and returns 0. A clock that is not a
// whole number of 10 kHz is written with three decimals, so that the text
// reads back as the same clock.
int FormatModeline(Tcl_Interp *interp, const XF86VidModeModeInfo *mode);
// Reads a mode's text: 0 with the mode filled, or 1 with the message in the
// result (none for a list of fewer than nine elements).
int ParseModeline(Tcl_Interp *interp, const char *text, XF86VidModeModeInfo *mode);

#endif
