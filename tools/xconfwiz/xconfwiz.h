// The X configuration program: its entry and the command groups it
// registers in its Tcl interpreter.
#ifndef KESTRIX_XCONFWIZ_H
#define KESTRIX_XCONFWIZ_H

#include <tcl.h>

// The whole program: start-up, then one script or the configuration passes.
int xconfwizMain(int argc, char **argv);

// Command groups. Each registers its commands and returns a Tcl completion
// code; only the card database can fail (its file cannot be read).
int InitSystemCommands(Tcl_Interp *interp); // getuid, server_running, ..., sleep
int InitCardsCommands(Tcl_Interp *interp);  // xf86cards_getlist, xf86cards_getentry
int InitFocusCommands(Tcl_Interp *interp);  // findfocuswindow (needs the main window)

#endif
