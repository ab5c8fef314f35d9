// The X configuration program: its entry and the command groups it
// registers in its Tcl interpreter.
#ifndef KESTRIX_XCONFWIZ_H
#define KESTRIX_XCONFWIZ_H

#include <string>
#include <vector>

#include <tcl.h>

// The whole program: start-up, then one script or the configuration passes.
int xconfwizMain(int argc, char **argv);

// Command groups. Each registers its commands and returns a Tcl completion
// code; only the card database can fail (its file cannot be read).
int InitSystemCommands(Tcl_Interp *interp); // getuid, server_running, ..., sleep
int InitCardsCommands(Tcl_Interp *interp);  // xf86cards_getlist, xf86cards_getentry
int InitFocusCommands(Tcl_Interp *interp);  // findfocuswindow (needs the main window)

// A command's failure with its message ("Usage: ..." and the like).
inline int commandError(Tcl_Interp *interp, const char *message)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    return TCL_ERROR;
}

// Evaluates one command of the given words at the global level: the words
// are never parsed as script text.
int evalWords(Tcl_Interp *interp, const std::vector<std::string> &words);

#endif
