// GoogleTest before the X headers, whose macros (None, Bool) it would meet.
#include <gtest/gtest.h>

#include "xkbtest.h"

#include <stdio.h>
#include <stdlib.h>

#include "xcwtest.h"
#include "xkb.h"

namespace xkbtest {

// A script passes through three layers: evalInChild wraps it in a body, inChild gives that body a
// child with a new Tcl and Tk, and eval runs it and turns a failure into text. Results come back
// only through standard output, so a body must print what it finds.
std::string eval(Tcl_Interp *interp, const std::string &script)
{
    int code = Tcl_Eval(interp, script.c_str());
    return (code == TCL_OK ? "" : "error: ") + std::string(Tcl_GetStringResult(interp));
}

std::string inChild(const std::function<void(Tcl_Interp *)> &body)
{
    std::string display = xcwtest::fixtureDisplay();
    EXPECT_NE(display, "") << "no test X server (KX_XSERVER_DIR)";
    kxtest::ChildRun run = kxtest::runInChild([&] {
        setenv("DISPLAY", display.c_str(), 1);
        Tcl_FindExecutable(nullptr);
        Tcl_Interp *interp = Tcl_CreateInterp();
        if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
            printf("set-up: %s", Tcl_GetStringResult(interp));
            return;
        }
        // This follows Tk_Init, which creates the main window passed here.
        InitXkbViewCommand(interp, Tk_MainWindow(interp));
        InitXkbCommands(interp);
        std::string setUp = eval(interp, "wm geometry . 940x360+0+0; update");
        // These commands return nothing when they succeed, so text here means an error.
        if (!setUp.empty()) {
            printf("set-up: %s", setUp.c_str());
            return;
        }
        body(interp);
        fflush(stdout);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

std::string evalInChild(const std::string &script)
{
    return inChild([&](Tcl_Interp *interp) { printf("%s", eval(interp, script).c_str()); });
}

} // namespace xkbtest
