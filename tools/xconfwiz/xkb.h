// The XKB commands, their registry of keyboard descriptions, and the
// keyboard view widget that draws one of them.
#ifndef KESTRIX_XCONFWIZ_XKB_H
#define KESTRIX_XCONFWIZ_XKB_H

#include <X11/XKBlib.h>

#include <string>
#include <vector>

#include <tk.h>

#include "xkbui.h"

// Creates the keyboard registry and the nine xkb_ commands; returns TCL_OK.
int InitXkbCommands(Tcl_Interp *interp);

// The registered description of that name; nullptr after appending
// "No keyboard named \"NAME\"" to the interpreter's result.
XkbDescPtr FindKeyboard(Tcl_Interp *interp, const char *name);

// The entries of one kind of component as xkb_listcomponents lists them:
// a flag character ("*" default and partial, "#" default, "+" partial,
// else a blank) and the name cut to 30 characters; hidden ones left out,
// at most 400.
std::vector<std::string> componentListEntries(const XkbComponentNameRec *names, int count);

// xkbview: creates keyboard view widgets under mainWindow.
void InitXkbViewCommand(Tcl_Interp *interp, Tk_Window mainWindow);

// One keyboard view widget.
struct XkbView {
    Tk_Window window;         // nullptr once destruction has begun
    Display *display;
    Tcl_Interp *interp;
    Tcl_Command widgetCommand;
    int width;                // -width, -height: reported, not asked for
    int height;
    int borderWidth;
    Tk_3DBorder border;
    int relief;
    GC copyGC;                // made when double buffering is first on
    int doubleBuffer;
    int redrawPending;
    char *keyboard;           // registry name of the keyboard drawn
    KXUI_view *view;          // made by the last redraw
};

#endif
