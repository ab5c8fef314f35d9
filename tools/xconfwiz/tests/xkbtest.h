// Test helpers for the XKB commands and the keyboard view widget: a Tcl
// interpreter with a Tk main window on a test X server, the XKB commands
// and xkbview, in a child of its own (the keyboard names are program-wide).
#ifndef KESTRIX_XKBTEST_H
#define KESTRIX_XKBTEST_H

#include <functional>
#include <string>

#include <tk.h>

namespace xkbtest {

// The script's result, or "error: " and the message when it fails.
std::string eval(Tcl_Interp *interp, const std::string &script);

// Runs body in a child whose interpreter has Tk on the test X server (the
// main window at the screen's top left corner, 940x360) with the XKB
// commands and xkbview; the child's standard output, which body writes,
// is returned. A set-up failure is written as "set-up: " and the message.
std::string inChild(const std::function<void(Tcl_Interp *)> &body);

// Evaluates one script that way and returns what eval gives.
std::string evalInChild(const std::string &script);

} // namespace xkbtest

#endif
