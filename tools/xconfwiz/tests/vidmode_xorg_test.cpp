// The VidMode commands on Xorg's dummy driver (tools/xconfwiz/tests/
// xorg-dummy.conf), against what xdpyinfo reads of the same server: the
// modes, the current mode, the monitor, switching, and the X errors of
// the requests that change the server turned into command failures. The
// test puts the first mode back.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scripttest.h"
#include "xcwtest.h"

namespace {

std::string xorgDisplay()
{
    const char *dir = getenv("KX_XORG_DIR");
    std::ifstream in(std::string(dir ? dir : "") + "/display");
    std::string display;
    std::getline(in, display);
    return display;
}

kxtest::ChildRun runOn(const std::string &display, const std::string &script)
{
    return xcwtest::runScriptOn(display, script);
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A mode line as xdpyinfo writes it: blanks collapsed, clock to two decimals.
std::string normal(const std::string &modeLine)
{
    std::stringstream in(modeLine);
    std::string word, out;
    in >> word;
    char clock[32];
    snprintf(clock, sizeof clock, "%.2f", std::stod(word));
    out = clock;
    while (in >> word)
        out += " " + word;
    return out;
}

struct Xdpyinfo {
    std::vector<std::string> modes;
    std::string current, errorBase, version;
};

Xdpyinfo xdpyinfo(const std::string &display)
{
    kxtest::ChildRun r = kxtest::runProgram("xdpyinfo -display " + display + " -ext XFree86-VidModeExtension");
    Xdpyinfo x;
    std::smatch m;
    const std::regex head(R"(XFree86-VidModeExtension version (\S+) opcode: \d+, base error: (\d+))");
    const std::regex mode(R"(^\s+\d+\.\d\d\s+\d+.*$)");
    enum { NONE, AVAILABLE, CURRENT } section = NONE;
    for (const std::string &line : lines(r.out)) {
        if (std::regex_search(line, m, head))
            x.version = m[1], x.errorBase = m[2];
        else if (line.find("Available Video Mode Settings") != std::string::npos)
            section = AVAILABLE;
        else if (line.find("Current Video Mode Setting") != std::string::npos)
            section = CURRENT;
        else if (section != NONE && std::regex_match(line, mode))
            (section == AVAILABLE ? x.modes.push_back(normal(line)) : void(x.current = normal(line)));
    }
    return x;
}

TEST(VidModeXorg, QueriesAsXdpyinfoReadsThem)
{
    std::string display = xorgDisplay();
    ASSERT_NE(display, "");
    Xdpyinfo x = xdpyinfo(display);
    ASSERT_GE(x.modes.size(), 3u);
    kxtest::ChildRun r = runOn(display, "puts [xf86vid_getversion]\n"
                                        "puts [lindex [xf86vid_getbasevals] 1]\n"
                                        "puts [xf86vid_getmodeline]\n"
                                        "puts [xf86vid_getmonitor]\n"
                                        "foreach m [xf86vid_getallmodelines] { puts $m }\n"
                                        "puts [llength [xf86vid_getallmodelines -displayof .]]\n"
                                        "show xf86vid_getallmodelines -displayof .nowhere\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 4 + x.modes.size() + 2) << r.out;
    EXPECT_EQ(out[0], x.version);
    EXPECT_EQ(out[0], "2.2");
    EXPECT_EQ(out[1], x.errorBase);
    EXPECT_EQ(normal(out[2]), x.current);
    EXPECT_EQ(out[3], "{} {} 28-50,54.5-80 48-100");
    for (size_t i = 0; i < x.modes.size(); i++)
        EXPECT_EQ(normal(out[4 + i]), x.modes[i]) << i;
    EXPECT_EQ(out[4 + x.modes.size()], std::to_string(x.modes.size()));
    EXPECT_EQ(out.back(), "1:bad window path name \".nowhere\"");
}

TEST(VidModeXorg, SwitchingAddingAndTheServersErrors)
{
    std::string display = xorgDisplay();
    ASSERT_NE(display, "");
    kxtest::ChildRun r = runOn(display,
                               "set modes [xf86vid_getallmodelines]\n"
                               "set first [xf86vid_getmodeline]\n"
                               "show xf86vid_switchmode next\n"
                               "set now [xf86vid_getmodeline]\n"
                               "puts [expr {$now ne $first && [lsearch -exact $modes $now] >= 0}]\n"
                               "show xf86vid_switchmode prev\n"
                               "puts [expr {[xf86vid_getmodeline] eq $first}]\n"
                               "set vga [lsearch -inline $modes {25.175 640 *}]\n"
                               "show xf86vid_switchtomode $vga\n"
                               "show xf86vid_switchtomode [xf86vid_getmodeline]\n"
                               "puts [expr {[xf86vid_getmodeline] eq $vga}]\n"
                               "show xf86vid_switchtomode $first\n"
                               "set new {44.9 800 840 968 1056 600 601 605 628 +hsync +vsync}\n"
                               "show xf86vid_addmodeline $new\n"
                               "puts [lsearch -inline [xf86vid_getallmodelines] { 44.90 *}]\n"
                               "show xf86vid_deletemodeline $new\n"
                               "puts [lsearch [xf86vid_getallmodelines] { 44.90 *}]\n"
                               "show xf86vid_addmodeline {1 100 90 80 70 10 11 12 13}\n"
                               "show xf86vid_getversion\n"
                               "show xf86vid_switchtomode {1 100 90 80 70 10 11 12 13}\n"
                               "show xf86vid_lockmodeswitch lock\n"
                               "show xf86vid_lockmodeswitch unlock\n"
                               "puts [expr {[xf86vid_getmodeline] eq $first}]\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "0:\n1\n0:\n1\n"
                     "0:1\n0:1\n1\n0:1\n"
                     "0:\n 44.90 800 840 968 1056 600 601 605 628 +hsync +vsync\n0:1\n-1\n"
                     "1:Unable to add mode line: BadValue (integer parameter out of range for operation)\n"
                     "0:2.2\n"
                     "1:Unable to switch to mode: BadValue (integer parameter out of range for operation)\n"
                     "0:\n0:\n1\n");
}

// The script library's modes.tcl prints the same modes.
TEST(VidModeXorg, TheModesScript)
{
    std::string display = xorgDisplay();
    ASSERT_NE(display, "");
    Xdpyinfo x = xdpyinfo(display);
    kxtest::ChildRun r = xcwtest::runUnder(xcwtest::builtX11R6, "env DISPLAY=" + display + " XWINHOME=/usr/X11R6 " +
                                                                    xcwtest::program + " -script modes.tcl");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 1 + x.modes.size() + 4) << r.out;
    EXPECT_EQ(out[0], "Video modes:");
    for (size_t i = 0; i < x.modes.size(); i++)
        EXPECT_EQ(normal(out[1 + i].substr(2)), x.modes[i]) << i;
    EXPECT_EQ(out[1 + x.modes.size()].compare(0, 14, "Current mode: "), 0);
    EXPECT_EQ(out[2 + x.modes.size()], "Monitor: horizontal 28-50,54.5-80 kHz, vertical 48-100 Hz");
    EXPECT_EQ(out[3 + x.modes.size()], "Keyboard: not available on this server");
}

// Xorg offers no XFree86-Misc extension either.
TEST(VidModeXorg, MiscCommandsFailHereToo)
{
    std::string display = xorgDisplay();
    ASSERT_NE(display, "");
    kxtest::ChildRun r = runOn(display, "show xf86misc_getversion\nshow xf86misc_getbasevals\n"
                                        "show xf86misc_getkeyboard\nshow xf86misc_getmouse\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1:Could not query XF86Misc extension version\n1:Unable to query XF86Misc extension information\n"
                     "1:Unable to get keyboard settings\n1:Unable to get mouse settings\n");
}

} // namespace
