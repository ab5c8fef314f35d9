// The XKB commands and xkbview in the program itself and its kbd.tcl
// script, on the Xvfb test server.
#include <gtest/gtest.h>

#include <string>

#include "xcwtest.h"
#include "xkbtest.h"

namespace {

std::string inProgram(const std::string &args)
{
    kxtest::ChildRun r = xcwtest::runUnder(xcwtest::builtX11R6, "env XWINHOME=/usr/X11R6 DISPLAY=" +
                                                                    xcwtest::fixtureDisplay() + " " +
                                                                    xcwtest::program + " " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(XkbInProgram, ShippedKbdScript)
{
    EXPECT_EQ(inProgram("-script kbd.tcl"),
              "Components: evdev_aliases(qwerty) complete complete pc_us_inet(evdev) pc(pc105)\n"
              "Rules property: evdev pc105 us {} {}\n");
}

// With Tk the nine commands come after the main window, and xkbview with
// it; without Tk there are none of them.
TEST(XkbInProgram, Registration)
{
    kxtest::ScratchDir dir;
    std::string script = dir.path() + "/list.tcl";
    kxtest::ChildRun w = kxtest::runProgram(
        "printf '%s\\n' 'puts [lsort [info commands xkb*]]' 'catch {destroy .}' > " + script);
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(inProgram(script), "xkb_components xkb_free xkb_getrulesprop xkb_listcomponents xkb_listrules xkb_load "
                                 "xkb_read xkb_resolvecomponents xkb_setrulesprop xkbview\n");
    EXPECT_EQ(inProgram("-notk " + script), "\n");
}

} // namespace
