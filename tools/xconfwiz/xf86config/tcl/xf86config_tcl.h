// The Tcl face of the XF86Config reader: "xf86config_findfile" and
// "xf86config_readfile", whose messages become the command's result and
// whose parsed configuration is published in Tcl arrays.
#ifndef KESTRIX_XF86CONFIG_TCL_H
#define KESTRIX_XF86CONFIG_TCL_H

#include <tcl.h>

extern "C" int InitXf86ConfigCommands(Tcl_Interp *interp);

#endif
