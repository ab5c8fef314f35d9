// xkestrix: the X server framework layer with the display drivers linked
// into it, run along the server's road (xf86ServerMain): arguments,
// XF86Config, PrintIdent and Probe (where -probeonly stops), the console,
// screen initialisation, each mode in turn and back to the first, blank and
// unblank, DPMS when enabled, a VT leave and return, the close. It serves no
// X clients.
#include "xf86.h"

int main(int argc, char **argv) { return xf86ServerMain(argc, argv); }
