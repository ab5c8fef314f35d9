// The VidMode commands on a server without the extension (the test Xvfb):
// each gives its failure text and nothing reaches standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripttest.h"
#include "xcwtest.h"

namespace {

// Runs all calls in one script and compares the whole output, so the expected lines must stay in
// the order of the calls. The first twelve calls are well formed and reach the missing extension;
// the eleven after them have wrong words and must give usage texts.
TEST(VidModeCommands, AServerWithoutTheExtension) {
    std::string display = xcwtest::fixtureDisplay();
    // An empty name means there is no display to run on, so the test stops here and does not go on
    // to misleading output mismatches.
    ASSERT_NE(display, "");
    // The braces make the mode line a single Tcl word. Without them its eleven words would count
    // as separate arguments, and the calls would fail on usage before the extension mattered.
    const char mode[] = "{25.175 640 664 760 800 480 491 493 525 -hsync -vsync}";
    kxtest::ChildRun r = xcwtest::runScriptOn(
        display, std::string("show xf86vid_getversion\nshow xf86vid_getbasevals\n"
                             "show xf86vid_addmodeline ") +
                     mode + "\nshow xf86vid_checkmodeline " + mode + "\nshow xf86vid_deletemodeline " + mode +
                     "\nshow xf86vid_getmodeline\nshow xf86vid_getallmodelines\n"
                     "show xf86vid_lockmodeswitch lock\nshow xf86vid_lockmodeswitch unlock\n"
                     "show xf86vid_switchmode next\nshow xf86vid_switchtomode " +
                     mode +
                     "\nshow xf86vid_getmonitor\n"
                     "show xf86vid_getversion x\nshow xf86vid_getallmodelines -displayof\n"
                     "show xf86vid_lockmodeswitch Lock\nshow xf86vid_switchmode Next\n"
                     "show xf86vid_switchtomode\nshow xf86vid_addmodeline 1 2 3\n"
                     "show xf86vid_getbasevals 1\nshow xf86vid_checkmodeline\nshow xf86vid_deletemodeline a b\n"
                     "show xf86vid_getmodeline 1\nshow xf86vid_getmonitor 1\n");
    EXPECT_EQ(r.status, 0);
    // Xlib's extension code by default reports a missing extension on standard error, so an empty
    // stream shows that the commands leave the failure to their Tcl results.
    EXPECT_EQ(r.err, "");
    // The digit before the colon is the Tcl return code, 1 for an error, and the command's result
    // follows it. The spellings Lock and Next get usage texts because these words are
    // case-sensitive.
    EXPECT_EQ(r.out, "1:Could not query vidmode extension version\n"
                     "1:Unable to query video extension information\n"
                     "1:Unable to add mode line: XFree86-VidModeExtension not available\n"
                     "1:XFree86-VidModeExtension not available\n"
                     "1:XFree86-VidModeExtension not available\n"
                     "1:Unable to get mode line information\n"
                     "1:Unable to get mode line information\n"
                     "1:Unable to lock mode switching: XFree86-VidModeExtension not available\n"
                     "1:Unable to unlock mode switching: XFree86-VidModeExtension not available\n"
                     "1:Unable to switch modes: XFree86-VidModeExtension not available\n"
                     "1:XFree86-VidModeExtension not available\n"
                     "1:Could not get monitor information\n"
                     "1:Usage: xf86vid_getversion\n"
                     "1:Usage: xf86vid_getallmodelines [-displayof <window>]\n"
                     "1:Usage: xf86vid_lockmodeswitch lock|unlock\n"
                     "1:Usage: xf86vid_switchmode previous|next\n"
                     "1:Usage: xf86vid_switchtomode <modeline>\n"
                     "1:Usage: xf86vid_addmodeline <new_mode> [<after_mode>]\n"
                     "1:Usage: xf86vid_getbasevals\n1:Usage: xf86vid_checkmodeline <modeline>\n"
                     "1:Usage: xf86vid_deletemodeline <modeline>\n1:Usage: xf86vid_getmodeline\n"
                     "1:Usage: xf86vid_getmonitor\n");
}

// The video modes page of the script library on the same server: no modes,
// its buttons off, and the texts of what the server lacks.
TEST(VidModeCommands, TheVideoModesPageWithoutTheExtension)
{
    std::string display = xcwtest::fixtureDisplay();
    ASSERT_NE(display, "");
    // Sourcing modes.tcl defines the page procedure, and calling it builds the .modes widgets that
    // the later lines read. The list size, the info text and the button states are then printed in
    // that order.
    kxtest::ChildRun r = xcwtest::runScriptOn(display, "source " KX_BUILD_DIR "/X11R6/lib/X11/xconfwiz/modes.tcl\n"
                                                       "xconfwiz_modes_page\n"
                                                       "puts [.modes.list size]\n"
                                                       "puts [.modes.info cget -text]\n"
                                                       "foreach b {prev next try} {\n"
                                                       "    puts [.modes.buttons.$b cget -state]\n"
                                                       "}\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The leading 0 is the list size. The next three lines come from one label, whose text holds
    // line breaks, and the last three are the states of prev, next and try.
    EXPECT_EQ(r.out, "0\nVideo modes: Unable to get mode line information\n"
                     "Keyboard: not available on this server\nMouse: not available on this server\n"
                     "disabled\ndisabled\ndisabled\n");
}

// Every command of both groups answers a wrong word count, and the words
// that only certain spellings satisfy, with its usage text as a Tcl error.
TEST(VidModeCommands, UsageTexts)
{
    std::string display = xcwtest::fixtureDisplay();
    ASSERT_NE(display, "");
    // The leading blank lets the mode be appended repeatedly to a command name: two copies make
    // two arguments, one too many for xf86vid_checkmodeline.
    const std::string m = " {25.175 640 664 760 800 480 491 493 525}";
    // Pairs a usage text with calls that must produce it, from both sides of the allowed count
    // where there are two. For example, xf86misc_setmouse is tried with eight words, one short of
    // its required nine, and with four trailing options where three are allowed. The calls with
    // pre and nex show that xf86vid_switchmode does not accept arbitrary abbreviations.
    struct Case {
        const char *usage;
        std::vector<std::string> calls;
    } cases[] = {
        {"Usage: xf86misc_getversion", {"xf86misc_getversion 1"}},
        {"Usage: xf86misc_getbasevals", {"xf86misc_getbasevals 1 2"}},
        {"Usage: xf86misc_getkeyboard", {"xf86misc_getkeyboard x"}},
        {"Usage: xf86misc_setkeyboard 84Key|101Key|Other|Xqueue <delay> <rate> on|off",
         {"xf86misc_setkeyboard", "xf86misc_setkeyboard 101Key 500 30", "xf86misc_setkeyboard 101Key 500 30 on x"}},
        {"Usage: xf86misc_getmouse", {"xf86misc_getmouse 1"}},
        {"Usage: xf86misc_setmouse <device> <mousetype> <baudrate> <samplerate> <resolution> <buttons> on|off "
         "<timeout> on|off [ClearDTR] [ClearRTS] [ReOpen]",
         {"xf86misc_setmouse", "xf86misc_setmouse /dev/mouse PS/2 1200 100 200 3 on 50",
          "xf86misc_setmouse /dev/mouse PS/2 1200 100 200 3 on 50 off ClearDTR ClearRTS ReOpen ReOpen"}},
        {"Usage: xf86vid_getversion", {"xf86vid_getversion 1"}},
        {"Usage: xf86vid_getbasevals", {"xf86vid_getbasevals 1 2 3"}},
        {"Usage: xf86vid_addmodeline <new_mode> [<after_mode>]",
         {"xf86vid_addmodeline", "xf86vid_addmodeline" + m + m + m}},
        {"Usage: xf86vid_checkmodeline <modeline>", {"xf86vid_checkmodeline", "xf86vid_checkmodeline" + m + m}},
        {"Usage: xf86vid_deletemodeline <modeline>", {"xf86vid_deletemodeline", "xf86vid_deletemodeline" + m + m}},
        {"Usage: xf86vid_getmodeline", {"xf86vid_getmodeline" + m}},
        {"Usage: xf86vid_getallmodelines [-displayof <window>]",
         {"xf86vid_getallmodelines -displayof", "xf86vid_getallmodelines -displayof . x"}},
        {"Usage: xf86vid_lockmodeswitch lock|unlock",
         {"xf86vid_lockmodeswitch", "xf86vid_lockmodeswitch lock unlock", "xf86vid_lockmodeswitch UNLOCK"}},
        {"Usage: xf86vid_switchmode previous|next",
         {"xf86vid_switchmode", "xf86vid_switchmode next next", "xf86vid_switchmode pre", "xf86vid_switchmode nex"}},
        {"Usage: xf86vid_switchtomode <modeline>", {"xf86vid_switchtomode", "xf86vid_switchtomode" + m + m}},
        {"Usage: xf86vid_getmonitor", {"xf86vid_getmonitor 0"}},
    };
    // The script and its expected output grow together in the loop below, so a new case needs no
    // second list. The call "xf86misc_getversion 1" adds "1:Usage: xf86misc_getversion" to the
    // expected text.
    std::string script, want;
    for (const Case &c : cases)
        for (const std::string &call : c.calls) {
            script += "show " + call + "\n";
            want += std::string("1:") + c.usage + "\n";
        }
    // This server lacks the extension, yet the answers must be usage texts, so the commands have
    // to check their words before reporting what the server lacks. A call that ended the script
    // early would leave the output short and fail the comparison.
    kxtest::ChildRun r = xcwtest::runScriptOn(display, script);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want);
}

} // namespace
