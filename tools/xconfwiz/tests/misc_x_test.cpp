// The Misc commands on the test Xvfb: with the client layer (the server has
// no XFree86-Misc extension) and with its recording double in its place.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "image.h"
#include "scratch.h"
#include "scripttest.h"
#include "xcwtest.h"

namespace {

// Runs the script with Tk on the test server.
kxtest::ChildRun runMisc(const std::string &script, const std::string &env = "")
{
    std::string display = xcwtest::fixtureDisplay();
    // A fatal assertion cannot be used in a function that returns a value, so the script is still
    // run after this failure.
    EXPECT_NE(display, "");
    return xcwtest::runScriptOn(display, script, env);
}

// The full usage text, which stands alone after a wrong number of words and follows the reason
// after a bad value.
const std::string keyboardUsage = "Usage: xf86misc_setkeyboard 84Key|101Key|Other|Xqueue <delay> <rate> on|off";
const std::string mouseUsage = "Usage: xf86misc_setmouse <device> <mousetype> <baudrate> <samplerate> <resolution> "
                               "<buttons> on|off <timeout> on|off [ClearDTR] [ClearRTS] [ReOpen]";

TEST(MiscCommands, AServerWithoutTheExtension)
{
    // The first four commands are well formed and get as far as asking the server. The others must
    // fail on their words alone: the short setkeyboard lacks its on|off, and "a b c d e f g h" is
    // eight words where setmouse needs nine.
    kxtest::ChildRun r = runMisc("show xf86misc_getversion\nshow xf86misc_getbasevals\nshow xf86misc_getkeyboard\n"
                                 "show xf86misc_getmouse\n"
                                 "show xf86misc_getversion 1\nshow xf86misc_getbasevals 1\n"
                                 "show xf86misc_getkeyboard 1\nshow xf86misc_setkeyboard 101Key 500 30\n"
                                 "show xf86misc_getmouse 1\nshow xf86misc_setmouse a b c d e f g h\n"
                                 "show xf86misc_setkeyboard None 500 30 on\n"
                                 "show xf86misc_setkeyboard 101Key 500 30 maybe\n"
                                 "show xf86misc_setmouse /dev/mouse Wheel 1200 100 200 3 on 50 off\n"
                                 "show xf86misc_setmouse /dev/mouse PS/2 1200 100 200 3 yes 50 off\n"
                                 "show xf86misc_setmouse /dev/mouse PS/2 1200 100 200 3 on 50 off Slow\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each answer starts with the command's return code, 1 for an error, and a colon. A complaint
    // about words here, rather than about the extension, shows that the words were checked before
    // the server was asked.
    EXPECT_EQ(r.out, "1:Could not query XF86Misc extension version\n"
                     "1:Unable to query XF86Misc extension information\n"
                     "1:Unable to get keyboard settings\n"
                     "1:Unable to get mouse settings\n"
                     "1:Usage: xf86misc_getversion\n1:Usage: xf86misc_getbasevals\n1:Usage: xf86misc_getkeyboard\n"
                     "1:" + keyboardUsage + "\n1:Usage: xf86misc_getmouse\n1:" + mouseUsage + "\n" +
                     "1:Invalid keyboard type\n" + keyboardUsage + "\n" +
                     "1:Option must be either on or off\n" + keyboardUsage + "\n" +
                     "1:Invalid mouse type\n" + mouseUsage + "\n" +
                     "1:Option must be either on or off\n" + mouseUsage + "\n" +
                     "1:Flag must be one of ClearDTR,ClearRTS, or ReOpen\n" + mouseUsage + "\n");
}

// Settings become Tcl words and back. Protocol 127 reads as Xqueue, while 21 and 200 have no name
// and read as Unknown. Flags 3 read as ClearDTR ClearRTS; setting these with ReOpen records 0x83,
// so ReOpen is 0x80, and a reading of 128 lists no flag. Words are accepted in any case and with
// underscores, as in 101_KEY and clear_rts, but a fourth flag word gives the usage error.
TEST(MiscCommands, TheRecordingDouble)
{
    kxtest::ScratchDir files;
    // One run: what the double is told to report, the script, its expected output, and the
    // requests the double should have received.
    struct Case {
        // An empty recorded means that no set request may arrive. The order differs from the
        // command's: "500 30" is delay then rate, recorded as rate=30 delay=500. With "xerror
        // setkeyboard" the request is recorded and its X error becomes the Tcl result.
        const char *settings, *script, *out, *recorded;
    } cases[] = {
        {"version 0 7\nbases 77 166\nkeyboard 2 500 30 1\n",
         "show xf86misc_getversion\nshow xf86misc_getbasevals\nshow xf86misc_getkeyboard\n"
         "show xf86misc_setkeyboard 101_KEY 500 30 ON\n",
         "0:0.7\n0:77 166\n0:101Key 500 30 on\n0:\n", "SetKbdSettings type=2 rate=30 delay=500 numlock=1\n"},
        {"mouse /dev/psaux 127 1200 100 200 3 1 50 0 3\n", "show xf86misc_getmouse\n",
         "0:/dev/psaux Xqueue 1200 100 200 3 on 50 off ClearDTR ClearRTS\n", ""},
        {"mouse - 21 1200 100 200 3 0 50 1 128\n", "show xf86misc_getmouse\n",
         "0:{} Unknown 1200 100 200 3 off 50 on\n", ""},
        {"mouse /dev/x 200 0 0 0 2 0 0 0 0\n", "show xf86misc_getmouse\n", "0:/dev/x Unknown 0 0 0 2 off 0 off\n",
         ""},
        {"", "show xf86misc_setmouse /dev/mouse imps/2 1200 100 200 3 on 50 off\n"
             "show xf86misc_setmouse /dev/mouse Xqueue 1200 100 200 3 on 50 off ClearDTR clear_rts REOPEN\n"
             "show xf86misc_setmouse /dev/mouse OSMouse 1200 100 200 3 on 50 off x y z w\n",
         "0:\n0:\n1:" "Usage: xf86misc_setmouse <device> <mousetype> <baudrate> <samplerate> <resolution> "
         "<buttons> on|off <timeout> on|off [ClearDTR] [ClearRTS] [ReOpen]\n",
         "SetMouseSettings device=/dev/mouse protocol=11 baud=1200 sample=100 resolution=200 buttons=3 emulate=1 "
         "timeout=50 chord=0 flags=0x0\n"
         "SetMouseSettings device=/dev/mouse protocol=127 baud=1200 sample=100 resolution=200 buttons=3 emulate=1 "
         "timeout=50 chord=0 flags=0x83\n"},
        {"xerror setkeyboard\n", "show xf86misc_setkeyboard 84Key 250 10 off\nshow xf86misc_getversion\n",
         "1:Unable to set keyboard settings: BadWindow (invalid Window parameter)\n"
         "1:Could not query XF86Misc extension version\n",
         "SetKbdSettings type=1 rate=10 delay=250 numlock=0\n"},
    };
    // Gives each case its own pair of file names, so a case cannot read the record of an earlier
    // one.
    int n = 0;
    for (const Case &c : cases) {
        std::string settings = files / ("settings" + std::to_string(n)), recorded = files / ("record" + std::to_string(n));
        n++;
        // The range ends before the terminating zero, and empty settings write an empty file.
        kxtest::writeFile(settings, std::vector<uint8_t>(c.settings, c.settings + strlen(c.settings)));
        // The library path makes the loader find the double ahead of the client library in the
        // system directories. The other two variables tell it which file to read and which to
        // write, for this run only.
        kxtest::ChildRun r = runMisc(c.script, "LD_LIBRARY_PATH=" KX_BUILD_DIR "/tests/lib/xf86misc-double"
                                               " KX_MISC_DOUBLE=" + settings + " KX_MISC_RECORD=" + recorded);
        EXPECT_EQ(r.status, 0) << c.script << r.err;
        EXPECT_EQ(r.err, "") << c.script;
        EXPECT_EQ(r.out, c.out) << c.script;
        // The record is compared whole, so an extra request fails the case just as a missing one
        // does.
        EXPECT_EQ(kxtest::fileText(recorded), c.recorded) << c.script;
    }
}

} // namespace
