// findfocuswindow: the next window of this application, in one screen
// direction, that takes the keyboard focus.
#include <string.h>

#include <tk.h>

#include "xconfwiz.h"

namespace {

const char usage[] = "Usage: findfocuswindow <window> x|y <increment>";

// Asks Tk's library whether a window takes the focus; the path is a word.
int focusOK(Tcl_Interp *interp, Tk_Window window, bool &ok)
{
    int code = evalWords(interp, {"::tk::FocusOK", Tk_PathName(window)});
    ok = code == TCL_OK && strcmp(Tcl_GetStringResult(interp), "1") == 0;
    return code;
}

int findFocusWindow(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 4)
        return commandError(interp, usage);
    Tk_Window window = Tk_NameToWindow(interp, argv[1], Tk_MainWindow(interp));
    if (!window)
        return TCL_ERROR;
    int increment;
    if (Tcl_GetInt(interp, argv[3], &increment) != TCL_OK)
        return TCL_ERROR;
    bool alongX = strcmp(argv[2], "x") == 0;
    if (!alongX && strcmp(argv[2], "y") != 0)
        return commandError(interp, usage);

    int rootX, rootY;
    Tk_GetRootCoords(window, &rootX, &rootY);
    // Along x the scan moves across columns and the probes are rows; along
    // y the roles swap.
    int start = alongX ? rootX : rootY, extent = alongX ? Tk_Width(window) : Tk_Height(window);
    int side = alongX ? rootY : rootX, breadth = alongX ? Tk_Height(window) : Tk_Width(window);
    int limit = alongX ? WidthOfScreen(Tk_Screen(window)) : HeightOfScreen(Tk_Screen(window));
    int p0 = (breadth + 2 * side) / 2;
    const int probes[5] = {p0, (p0 + side) / 2, (p0 + side + breadth) / 2, side, side + breadth};

    // An increment of 0 would never leave the window.
    int scan = increment < 0 ? start : start + extent;
    while (increment != 0 && scan > 0 && scan < limit) {
        scan += increment;
        for (int probe : probes) {
            Tk_Window found = alongX ? Tk_CoordsToWindow(scan, probe, window) : Tk_CoordsToWindow(probe, scan, window);
            if (!found)
                continue;
            bool ok;
            if (focusOK(interp, found, ok) != TCL_OK)
                return TCL_ERROR;
            if (ok) {
                Tcl_SetObjResult(interp, Tcl_NewStringObj(Tk_PathName(found), -1));
                return TCL_OK;
            }
        }
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(Tk_PathName(window), -1));
    return TCL_OK;
}

} // namespace

int InitFocusCommands(Tcl_Interp *interp)
{
    Tcl_CreateCommand(interp, "findfocuswindow", findFocusWindow, nullptr, nullptr);
    return TCL_OK;
}
