// Commands that talk to the test X server: server_running and
// findfocuswindow, in-process, and script mode with Tk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <tk.h>

#include "xconfwiz.h"
#include "xcwtest.h"

namespace {

// Evaluates script in a child with the system commands, and with a Tk
// main window on the test server and the focus search when withTk.
std::string eval(const std::string &script, bool withTk)
{
    std::string display = xcwtest::fixtureDisplay();
    EXPECT_NE(display, "") << "no test X server (KX_XSERVER_DIR)";
    kxtest::ChildRun run = kxtest::runInChild([&] {
        setenv("DISPLAY", display.c_str(), 1);
        Tcl_FindExecutable(nullptr);
        Tcl_Interp *interp = Tcl_CreateInterp();
        InitSystemCommands(interp);
        if (withTk && (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK || InitFocusCommands(interp))) {
            printf("set-up: %s", Tcl_GetStringResult(interp));
            return;
        }
        int code = Tcl_Eval(interp, script.c_str());
        printf("%s%s", code == TCL_OK ? "" : "error: ", Tcl_GetStringResult(interp));
    });
    EXPECT_EQ(run.status, 0) << script << "\n" << run.err;
    return run.out;
}

TEST(XServer, ServerRunningKeepsOneConnectionPerName)
{
    std::string d = xcwtest::fixtureDisplay();
    EXPECT_EQ(eval("set r [server_running " + d + "]\n"
                   "lappend r [catch {server_running " + d + "} m] $m\n"
                   "lappend r [server_running -close " + d + "]\n"
                   "lappend r [catch {server_running -close " + d + "} m] $m\n"
                   "lappend r [server_running " + d + "]\n",
                   false),
              "1 1 {Connection to display already open} {} 1 {No connection to display} 1");
}

// A grid of widgets in a toplevel at the screen's top left corner, the
// screen 1024 pixels wide. Buttons take the focus; labels do not.
const char grid[] = R"tcl(
wm geometry . 1024x400+0+0
proc at {w kind x y width height} {
    $kind $w -text [string range $w 1 end]
    place $w -x $x -y $y -width $width -height $height
}
at .w1 button 100 100 80 40
at .skip label 200 100 60 40
at .n1 button 300 100 80 40
at .d1 button 110 250 60 40
at .w2 button 100 320 80 40
at .t2 button 300 290 80 31
at .edge button 944 10 80 30
update
)tcl";

TEST(XServer, FindFocusWindow)
{
    const struct {
        const char *query, *answer;
    } cases[] = {
        {"findfocuswindow .w1 x 10", ".n1"},   // the label between is passed over
        {"findfocuswindow .n1 x -7", ".w1"},   // backwards from the left edge
        {"findfocuswindow .w1 y 10", ".d1"},   // downwards, probes along x
        {"findfocuswindow .d1 y -10", ".w1"},
        {"findfocuswindow .w2 x 10", ".t2"},   // .t2 covers only the top edge of .w2
        {"findfocuswindow .n1 x 10", ".n1"},   // nothing to the right
        {"findfocuswindow .edge x 10", ".edge"}, // at the right edge of the screen
        {"findfocuswindow .w1 x 0", ".w1"},    // an increment of 0 ends at once
        {"findfocuswindow .w1 z 10", "error: Usage: findfocuswindow <window> x|y <increment>"},
        {"findfocuswindow .w1 x", "error: Usage: findfocuswindow <window> x|y <increment>"},
        {"findfocuswindow .w1 x ten", "error: expected integer but got \"ten\""},
        {"findfocuswindow .nope x 10", "error: bad window path name \".nope\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eval(std::string(grid) + c.query, true), c.answer) << c.query;
}

// Script mode with Tk: the window's class from the script's name, -display
// into env(DISPLAY), and a -geometry that is no geometry reported as such,
// never run as script text.
TEST(XServer, ScriptModeWithTk)
{
    xcwtest::Installation inst;
    inst.script("phase1.tcl", "");
    inst.script("scripts/show", "puts \"[winfo class .] [winfo screen .] $env(DISPLAY) $geometry [tk appname]\"\n"
                                "destroy .\n");
    kxtest::ScratchDir dir;
    std::string d = xcwtest::fixtureDisplay();
    kxtest::ChildRun r = xcwtest::runUnder(inst.root(), "env -u DISPLAY XWINHOME=/usr/X11R6 " +
                                                            std::string(xcwtest::program) + " -display " + d +
                                                            " -geometry \"[exec touch " + dir.path() +
                                                            "/ran]\" -script show");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Show " + d + ".0 " + d + " [exec touch " + dir.path() + "/ran] show\n");
    EXPECT_EQ(r.err, "bad geometry specifier \"[exec touch " + dir.path() + "/ran]\"\n");
    EXPECT_NE(access((dir / "ran").c_str(), F_OK), 0);
}

} // namespace
