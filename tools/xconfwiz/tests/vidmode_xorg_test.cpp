// The VidMode commands on Xorg's dummy driver (tools/xconfwiz/tests/
// xorg-dummy.conf), against what xdpyinfo reads of the same server and
// where xvidtune switches it: the modes, the current mode, the monitor,
// switching, the video modes page, and the X errors of the requests that
// change the server turned into command failures. The tests put the first
// mode back.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "scripttest.h"
#include "xcwtest.h"

namespace {

// The display of the server a fixture started in the directory.
std::string displayIn(const std::string &dir)
{
    std::ifstream in(dir + "/display");
    std::string display;
    std::getline(in, display);
    return display;
}

std::string xorgDisplay()
{
    const char *dir = getenv("KX_XORG_DIR");
    return displayIn(dir ? dir : "");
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

// The current mode as xvidtune shows it, its name left out.
std::string xvidtuneShow(const std::string &display)
{
    kxtest::ChildRun r = kxtest::runProgram("xvidtune -display " + display + " -show");
    size_t name = r.out.find('"', r.out.find('"') + 1);
    EXPECT_EQ(r.status, 0) << r.err;
    return name == std::string::npos ? "" : normal(r.out.substr(name + 1));
}

// The current mode as xf86vid_getmodeline gives it, clock to two decimals.
std::string currentMode(const std::string &display)
{
    kxtest::ChildRun r = runOn(display, "puts [xf86vid_getmodeline]\n");
    EXPECT_EQ(r.status, 0) << r.err;
    return normal(r.out);
}

// Puts the server back on the mode it had when the test began, however the
// test ends.
struct ModeKeeper {
    std::string display, first;
    explicit ModeKeeper(const std::string &d) : display(d), first(runOn(d, "puts [xf86vid_getmodeline]\n").out) {}
    ~ModeKeeper() { runOn(display, "xf86vid_switchtomode {" + first.substr(0, first.find('\n')) + "}\n"); }
};

// An Xorg of the test's own on the same configuration, stopped when the test
// ends. What this server allocated for earlier clients (mapped windows, a
// keymap) can make it refuse a valid mode line with XF86VidModeBadHTimings:
// its new mode record starts from stale memory that its monitor check
// reads. So the tests that add modes, or map windows, do not use the
// server the other tests share.
struct OwnXorg {
    kxtest::ScratchDir dir;
    std::string display;
    OwnXorg()
    {
        kxtest::ChildRun r = kxtest::runProgram(KX_XSERVER_FIXTURE " start xorg-dummy " + dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        display = displayIn(dir.path());
    }
    ~OwnXorg() { kxtest::runProgram(KX_XSERVER_FIXTURE " stop xorg-dummy " + dir.path()); }
};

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
    OwnXorg server;
    const std::string &display = server.display;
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
                               "show xf86vid_deletemodeline {1 100 90 80 70 10 11 12 13}\n"
                               "show xf86vid_getversion\n"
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
                     "1:Unable to delete mode line: BadValue (integer parameter out of range for operation)\n"
                     "0:2.2\n"
                     "0:\n0:\n1\n");
}

// What xdpyinfo and xvidtune, the server's own clients, read and do: the
// extension's bases, the current mode, and where Next and Previous land.
TEST(VidModeXorg, AsXvidtuneSeesAndSwitchesThem)
{
    std::string display = xorgDisplay();
    ASSERT_NE(display, "");
    ModeKeeper keeper(display);
    kxtest::ChildRun q = kxtest::runProgram("xdpyinfo -display " + display + " -queryExtensions");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(q.out, m, std::regex(R"(XFree86-VidModeExtension\s+\(opcode: \d+(, base event: (\d+))?, base error: (\d+)\))")))
        << q.out;
    std::string bases = (m[2].matched ? m[2].str() : "0") + " " + m[3].str();
    kxtest::ChildRun r = runOn(display, "puts [xf86vid_getbasevals]\nforeach m [xf86vid_getallmodelines] { puts $m }\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], bases);
    std::vector<std::string> modes;
    for (size_t i = 1; i < out.size(); i++)
        modes.push_back(normal(out[i]));

    std::string first = currentMode(display);
    EXPECT_EQ(xvidtuneShow(display), first);
    // The server steps through the modes of its Screen section, not the whole
    // list; each step must land where xvidtune's lands, and the steps close
    // the ring within the list's length.
    const char *ways[][3] = {{"next", "-next", "-prev"}, {"prev", "-prev", "-next"}, {"previous", "-prev", "-next"}};
    for (const auto &w : ways) {
        std::string now = first;
        for (size_t i = 0; i < modes.size(); i++) {
            kxtest::runProgram("xvidtune -display " + display + " " + w[1]);
            std::string peer = xvidtuneShow(display);
            EXPECT_NE(peer, now) << w[1] << i;
            EXPECT_NE(std::find(modes.begin(), modes.end(), peer), modes.end()) << peer;
            EXPECT_EQ(currentMode(display), peer) << w[1] << i;
            kxtest::runProgram("xvidtune -display " + display + " " + w[2]);
            ASSERT_EQ(currentMode(display), now) << w[2] << i;
            kxtest::ChildRun s = runOn(display, std::string("show xf86vid_switchmode ") + w[0] + "\n");
            EXPECT_EQ(s.out, "0:\n") << s.err;
            EXPECT_EQ(xvidtuneShow(display), peer) << w[0] << i;
            now = peer;
            if (now == first)
                break;
        }
        EXPECT_EQ(now, first) << w[0];
    }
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

// The video modes page: the server's modes with the current one selected,
// its ranges, and Next, Previous and Try switching the server.
TEST(VidModeXorg, TheVideoModesPage)
{
    OwnXorg server;
    ASSERT_NE(server.display, "");
    Xdpyinfo x = xdpyinfo(server.display);
    ASSERT_GE(x.modes.size(), 3u);
    kxtest::ChildRun r = runOn(server.display,
                               "source " KX_BUILD_DIR "/X11R6/lib/X11/xconfwiz/modes.tcl\n"
                               "proc state {} {\n"
                               "    puts \"[.modes.list curselection] [.modes.list get [.modes.list curselection]]\"\n"
                               "    puts [xf86vid_getmodeline]\n"
                               "}\n"
                               "xconfwiz_modes_page\n"
                               "puts [.modes.list size]\n"
                               "foreach m [.modes.list get 0 end] { puts $m }\n"
                               "puts [.modes.info cget -text]\n"
                               "foreach b {prev next try} { puts [.modes.buttons.$b cget -state] }\n"
                               "state\n"
                               ".modes.buttons.next invoke\n"
                               "state\n"
                               ".modes.buttons.prev invoke\n"
                               "state\n"
                               ".modes.list selection clear 0 end\n"
                               ".modes.list selection set [lsearch [.modes.list get 0 end] {25.175 640 *}]\n"
                               ".modes.buttons.try invoke\n"
                               "state\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> out = lines(r.out);
    const size_t n = x.modes.size();
    ASSERT_EQ(out.size(), 1 + n + 4 + 3 + 4 * 2) << r.out;
    EXPECT_EQ(out[0], std::to_string(n));
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(normal(out[1 + i]), x.modes[i]) << i;
    std::vector<std::string> info(out.begin() + 1 + n, out.begin() + 5 + n);
    EXPECT_EQ(normal(info[0].substr(info[0].find(':') + 1)), x.current);
    EXPECT_EQ(info[1], "Monitor: 28-50,54.5-80 kHz, 48-100 Hz");
    EXPECT_EQ(info[2], "Keyboard: not available on this server");
    EXPECT_EQ(info[3], "Mouse: not available on this server");
    for (size_t i = 5 + n; i < 8 + n; i++)
        EXPECT_EQ(out[i], "normal");
    // Each state: the selected index and entry, then the server's mode; the
    // selection follows the server.
    std::vector<std::string> states(out.begin() + 8 + n, out.end());
    for (size_t i = 0; i < states.size(); i += 2)
        EXPECT_EQ(states[i].substr(states[i].find(' ') + 1), states[i + 1]) << i;
    EXPECT_EQ(normal(states[1]), x.current);
    EXPECT_NE(states[3], states[1]);
    EXPECT_EQ(states[5], states[1]);
    EXPECT_EQ(states[7].compare(0, 11, "25.175 640 "), 0) << states[7];
    EXPECT_EQ(normal(states[7]), xdpyinfo(server.display).current);
}

} // namespace
