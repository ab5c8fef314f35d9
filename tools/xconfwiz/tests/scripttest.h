// Test helpers for Tcl scripts run by the program: a procedure that prints
// a command's completion code and result, and a script run with Tk on an
// X server.
#ifndef KESTRIX_SCRIPTTEST_H
#define KESTRIX_SCRIPTTEST_H

#include <string>

#include "child.h"

namespace xcwtest {

// `show CMD ARG...` prints the command's completion code, a colon and its
// result on one line.
extern const char showProc[];

// Runs showProc and the script, then "exit 0", as `xconfwiz FILE` with Tk
// on the display, in an installation of its own; env holds further
// environment words.
kxtest::ChildRun runScriptOn(const std::string &display, const std::string &script, const std::string &env = "");

} // namespace xcwtest

#endif
