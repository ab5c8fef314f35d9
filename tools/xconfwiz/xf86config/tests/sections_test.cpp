// The Files, ServerFlags, Keyboard and Pointer sections: what they store,
// their verbose lines and their error messages.
#include "tclreader.h"
#include "xf86config.h"

#include <gtest/gtest.h>

#include <unistd.h>

using kxconfig::xf86Config;
using kxtest::TclReader;
using kxtest::TclResult;

namespace {

// Exactly three lines: ErrorMessages adds 3 to the expected line number of a file that starts with
// this section.
const char *const KEYBOARD = "Section \"Keyboard\"\n    Protocol \"Standard\"\nEndSection\n";
// Names both a protocol and a device, since a Pointer section that lacks either ends the read with
// an error, as two ErrorMessages cases show.
const char *const POINTER =
    "Section \"Pointer\"\n    Protocol \"Microsoft\"\n    Device \"/dev/mouse\"\nEndSection\n";
// The 1200 baud and 3 buttons stand in no line of POINTER; they are the defaults of MouseConfig.
const char *const POINTER_LINES =
    "(**) Mouse: type: Microsoft, device: /dev/mouse, baudrate: 1200\n(**) Mouse: buttons: 3\n";
// Closing text of a read that got through its sections but met no Screen section. A read without a
// mistake in the sections under test therefore still fails, and the tests take this block as proof
// that it reached the end.
const char *const NO_SCREEN =
    "\nYou must provide a \"Screen\" section in XF86Config for at\n"
    "least one of the following graphics drivers: svga, vga2, mono, vga16, accel\n"
    "\nFatal server error:\nNo configured graphics devices\n";

// A macro, since GTEST_SKIP returns from the function it stands in and so must expand in the test
// body itself. It comes before the TclReader in each test, so a skipped test creates no files and
// leaves the environment alone.
#define REQUIRE_ROOT()                                                                             \
    if (getuid() != 0)                                                                             \
    GTEST_SKIP() << "the search takes XF86CONFIG only for root"

std::string pointer(const std::string &lines)
{
    return "Section \"Pointer\"\n" + lines + "EndSection\n";
}

std::string keyboard(const std::string &lines)
{
    return "Section \"Keyboard\"\n" + lines + "EndSection\n";
}

std::string fixture(const std::string &name)
{
    return kxtest::fileText(std::string(KX_XF86CONFIG_FIXTURES) + "/" + name);
}

// A read that gets through every section: its text between the search's
// lines and the font path lines, the part that the sections wrote.
std::string sectionLines(TclReader &r, const TclResult &got)
{
    std::string text = got.text;
    // The font lines hold the scratch path of r, so r must be the reader that produced the text.
    std::string tail = r.defaultFontLines() + NO_SCREEN;
    // rfind with position 0 only tests whether the text starts with the found lines. The size test
    // keeps head and tail from overlapping, and as it runs before compare it also keeps the
    // subtraction there from wrapping below zero. A mismatch returns the whole text inside a
    // marker, so the caller's comparison fails and prints it.
    if (text.rfind(r.foundLines(), 0) != 0 || text.size() < r.foundLines().size() + tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return "<not a whole read: " + text + ">";
    return text.substr(r.foundLines().size(), text.size() - r.foundLines().size() - tail.size());
}

// One reader takes the files in turn, so a setting carried over from an earlier read would show:
// the fifth case expects no chorded middle button although the fourth set it. ZAxisMapping 4 5
// lifts the button count from the default 3 to 5, while Y leaves it at 3.
TEST(Sections, VerboseLinesOfWholeSections)
{
    REQUIRE_ROOT();
    TclReader r;
    struct Case {
        std::string file, lines;
    } cases[] = {
        {KEYBOARD + pointer("  Protocol \"PS/2\"\n  Device \"/dev/psaux\"\n  Buttons 3\n"),
         "(**) Mouse: type: PS/2, device: /dev/psaux, buttons: 3\n"},
        {KEYBOARD + pointer("  Protocol \"MouseMan\"\n  Device \"/dev/ttyS0\"\n  BaudRate 9600\n"
                            "  SampleRate 100\n  Resolution 200\n  Emulate3Buttons\n"
                            "  Emulate3Timeout 40\n"),
         "(**) Mouse: type: MouseMan, device: /dev/ttyS0, baudrate: 9600\n"
         "(**) Mouse: samplerate: 100, resolution: 200\n"
         "(**) Mouse: buttons: 3, 3 button emulation (timeout: 40ms)\n"},
        {KEYBOARD + pointer("  Protocol \"IMPS/2\"\n  Port \"/dev/input/mice\"\n  ChordMiddle\n"),
         "<error>"},
        {KEYBOARD + pointer("  Protocol \"Microsoft\"\n  Device \"/dev/ttyS1\"\n  ChordMiddle\n"
                            "  ZAxisMapping 4 5\n"),
         "(**) Mouse: type: Microsoft, device: /dev/ttyS1, baudrate: 1200\n"
         "(**) Mouse: buttons: 5, Chorded middle button\n"
         "(**) Mouse: zaxismapping: (-)4 (+)5\n"},
        {KEYBOARD + pointer("  Protocol \"IntelliMouse\"\n  Device \"/dev/ttyS1\"\n  ZAxisMapping Y\n"
                            "  BaudRate 3600\n"),
         "(**) Mouse: type: IntelliMouse, device: /dev/ttyS1, baudrate: 3600\n"
         "(**) Mouse: buttons: 3\n(**) Mouse: zaxismapping: Y\n"},
        {keyboard("  Protocol \"Standard\"\n  VTInit \"echo hi\"\n  VTSysReq\n  XkbDisable\n"
                  "  XkbKeymap \"xfree86(us)\"\n  XkbCompat \"c\"\n  XkbTypes \"t\"\n"
                  "  XkbKeycodes \"k\"\n  XkbGeometry \"g\"\n  XkbSymbols \"s\"\n  XkbRules \"r\"\n"
                  "  XkbModel \"pc105\"\n  XkbLayout \"de\"\n  XkbVariant \"nodeadkeys\"\n"
                  "  XkbOptions \"ctrl:nocaps\"\n") +
             POINTER,
         "(**) VTInit: \"echo hi\"\n(**) VTSysReq enabled\n(**) XKB: disabled\n"
         "(**) XKB: keymap: \"xfree86(us)\" (overrides other XKB settings)\n"
         "(**) XKB: compat: \"c\"\n(**) XKB: types: \"t\"\n(**) XKB: keycodes: \"k\"\n"
         "(**) XKB: geometry: \"g\"\n(**) XKB: symbols: \"s\"\n(**) XKB: rules: \"r\"\n"
         "(**) XKB: model: \"pc105\"\n(**) XKB: layout: \"de\"\n(**) XKB: variant: \"nodeadkeys\"\n"
         "(**) XKB: options: \"ctrl:nocaps\"\n" +
             std::string(POINTER_LINES)},
    };
    for (const Case &c : cases) {
        TclResult got = r.read(c.file);
        // This read stops inside the Pointer section, before the font path lines, so sectionLines
        // would only return its marker; the message is searched for instead. Reaching ChordMiddle
        // also shows that Port was accepted as a keyword.
        if (c.lines == "<error>") {
            EXPECT_NE(got.text.find("\nChordMiddle is only supported for Microsoft and MouseMan\n"),
                      std::string::npos)
                << got.text;
            continue;
        }
        EXPECT_EQ(sectionLines(r, got), c.lines) << c.file;
    }
}

// The cut text starts with an Xinput section, yet only the two mouse lines are expected between
// the found lines and the font lines.
TEST(Sections, GpmMicrotouchExampleReadsUpToTheClosingChecks)
{
    REQUIRE_ROOT();
    TclReader r;
    std::string text = fixture("microtouch.conf");
    // Without that line in the fixture, find would return npos and substr would throw
    // std::out_of_range, so the test cannot pass on a wrong cut.
    text = text.substr(text.find("\tSection \"Xinput\"")); // from its line 74
    TclResult got = r.read(KEYBOARD + text);
    EXPECT_EQ(sectionLines(r, got),
              "(**) Mouse: type: MouseSystems, device: /dev/fifo, baudrate: 1200\n(**) Mouse: buttons: 3\n");
}

// Checks the global record instead of the text. The read ends in an error for want of a Screen
// section, but what the sections stored is still in xf86Config after the command returns.
TEST(Sections, RecordsOfKeyboardPointerAndServerFlags)
{
    REQUIRE_ROOT();
    TclReader r;
    TclResult got = r.read(keyboard("  Protocol \"Standard\"\n  AutoRepeat 250 25\n  RightAlt Compose\n"
                                    "  AltGr Meta\n  ScrollLock ModeLock\n  RightCtl ScrollLock\n"
                                    "  XLeds 1 3 33 ServerNumLock\n") +
                           pointer("  Protocol \"MouseSystems\"\n  Device \"/dev/ttyS0\"\n  ClearDTR\n"
                                   "  ClearRTS\n  Buttons 2\n  ZAxisMapping X\n") +
                           "Section \"ServerFlags\"\n  NoTrapSignals\n  DontZap\n  DontZoom\n"
                           "  DisableVidModeExtension\n  AllowNonLocalXvidtune\n  DisableModInDev\n"
                           "  AllowNonLocalModInDev\n  AllowMouseOpenFail\n  PciProbe1\nEndSection\n"
                           "Section \"ServerFlags\"\nEndSection\n");
    ASSERT_EQ(got.code, TCL_ERROR);
    // An ASSERT, because the values below mean something only if the read got past the last
    // section; after an early error many would just be defaults.
    ASSERT_NE(got.text.find(NO_SCREEN), std::string::npos) << got.text;
    const kxconfig::ServerConfig &s = xf86Config.server;
    // AutoRepeat takes the delay first and the rate second.
    EXPECT_EQ(s.autoRepeatDelay, 250);
    EXPECT_EQ(s.autoRepeatRate, 25);
    // No line maps slot 0: RightAlt and AltGr share slot 1, ScrollLock fills slot 2 and RightCtl
    // slot 3.
    EXPECT_EQ(s.specialKeyMap[0], 0);
    EXPECT_EQ(s.specialKeyMap[1], 0); // AltGr Meta after RightAlt Compose
    EXPECT_EQ(s.specialKeyMap[2], 3);
    EXPECT_EQ(s.specialKeyMap[3], 4);
    // LED n sets bit n - 1: 1 gives 0x1 and 3 gives 0x4, together 0x5.
    EXPECT_EQ(s.xLeds, 0x5u); // 33 is LED 1 again, modulo 32
    EXPECT_TRUE(s.serverNumLock); // the word after the numbers, read as a keyword
    // The pointer is null by default in ServerConfig, so this relies on the check above that the
    // read got past the Pointer section.
    const kxconfig::MouseConfig &m = *s.mouse;
    EXPECT_EQ(m.protocol, 1);
    // ClearDTR sets bit 0 and ClearRTS bit 1, so both give 3.
    EXPECT_EQ(m.lineFlags, 3);
    EXPECT_EQ(m.buttons, 2);
    // X is stored as -1 in both fields, apart from the button numbers 1 to 12 and the default 0.
    EXPECT_EQ(m.zAxisNegative, -1);
    EXPECT_EQ(m.zAxisPositive, -1);
    // Set by the first ServerFlags section and kept through the empty second one, unlike the two
    // flags below.
    EXPECT_TRUE(s.noTrapSignals);
    EXPECT_FALSE(s.dontZap); // a second ServerFlags section clears these two
    EXPECT_FALSE(s.dontZoom);
    EXPECT_FALSE(s.vidModeEnabled);
    EXPECT_TRUE(s.allowNonLocalXvidtune);
    EXPECT_FALSE(s.modInDevEnabled);
    EXPECT_TRUE(s.allowNonLocalModInDev);
    // The file has no Xkb line, so this name is a default, and a default does not count as a
    // component the user specified.
    EXPECT_EQ(*s.xkbSymbols, "us(pc101)");
    EXPECT_FALSE(s.xkbComponentsSpecified);
}

// Each read must stop at its first mistake. Many of these files also lack a protocol or device,
// but that is checked only at EndSection, so the earlier mistake is reported. Order matters too:
// ClearDTR is refused ahead of its Protocol line, and of ChordMiddle and Emulate3Buttons the
// second one is at fault.
TEST(Sections, ErrorMessages)
{
    REQUIRE_ROOT();
    TclReader r;
    const std::string K = KEYBOARD;
    struct Case {
        std::string file;
        int line;        // of the error block; 0 for a fatal error
        const char *message;
    } cases[] = {
        {"Section \"Files\"\n  FontPath 1\nEndSection\n", 2, "Font path component expected"},
        {"Section \"Files\"\n  RgbPath\nEndSection\n", 3, "RGB path expected"},
        {"Section \"Files\"\n  ModulePath 1\nEndSection\n", 2, "Module path expected"},
        {"Section \"Files\"\n  Modules \"x\"\nEndSection\n", 2, "File section keyword expected"},
        {"Section \"Files\"\n", 0, "Unexpected EOF (missing EndSection?)"},
        {keyboard("  Protocol \"Xqueue\"\n"), 3, "No keyboard device given"},
        {keyboard("  Protocol Standard\n"), 2, "Keyboard protocol name expected"},
        {keyboard("  Protocol \"AT\"\n"), 2, "Not a valid keyboard protocol name"},
        {keyboard("  AutoRepeat \"500\"\n"), 2, "Autorepeat delay expected"},
        {keyboard("  AutoRepeat 500 x\n"), 2, "Autorepeat rate expected"},
        {keyboard("  LeftAlt \"Meta\"\n"), 2, "KeyMap type token expected"},
        {keyboard("  LeftAlt 1\n"), 2, "KeyMap type token expected"},
        {keyboard("  LeftAlt Hyper\n"), 2, "Illegal KeyMap type"},
        {keyboard("  VTInit 1\n"), 2, "VTInit string expected"},
        {keyboard("  XkbLayout us\n"), 2, "XKBLayout string expected"},
        {keyboard("  Panix106\n"), 2, "Keyboard section keyword expected"},
        {"Section \"Keyboard\"\n  LeftAlt\n", 2, "KeyMap type token expected"},
        {"Section \"Keyboard\"\n  ServerNumLock\n", 0, "Unexpected EOF (missing EndSection?)"},
        {K + pointer("  Protocol Microsoft\n"), 2, "Mouse name expected"},
        {K + pointer("  Protocol \"OSMouse\"\n"), 2, "Mouse type not supported by this OS"},
        {K + pointer("  Protocol \"Xqueue\"\n"), 2, "Mouse type not supported by this OS"},
        {K + pointer("  Protocol \"Trackball\"\n"), 2, "Mouse type not supported by this OS"},
        {K + pointer("  Device 1\n"), 2, "Mouse device expected"},
        {K + pointer("  Protocol \"MouseMan\"\n  BaudRate 2400\n"), 3,
         "Only 1200 or 9600 Baud are supported by MouseMan"},
        {K + pointer("  BaudRate 1000\n"), 2, "Baud rate must be one of 1200, 2400, 4800, or 9600"},
        {K + pointer("  BaudRate 10800\n"), 2, "Baud rate must be one of 1200, 2400, 4800, or 9600"},
        {K + pointer("  BaudRate fast\n"), 2, "Baudrate expected"},
        {K + pointer("  SampleRate \"x\"\n"), 2, "Sample rate expected"},
        {K + pointer("  ClearDTR\n  Protocol \"MouseSystems\"\n"), 2,
         "ClearDTR only supported for MouseSystems mouse"},
        {K + pointer("  Protocol \"Microsoft\"\n  ClearRTS\n"), 3,
         "ClearRTS only supported for MouseSystems mouse"},
        {K + pointer("  Protocol \"Microsoft\"\n  ChordMiddle\n  Emulate3Buttons\n"), 4,
         "Can't use Emulate3Buttons with ChordMiddle"},
        {K + pointer("  Protocol \"Microsoft\"\n  Emulate3Buttons\n  ChordMiddle\n"), 4,
         "Can't use ChordMiddle with Emulate3Buttons"},
        {K + pointer("  Emulate3Timeout x\n"), 2, "3 button emulation timeout expected"},
        {K + pointer("  Resolution 0\n"), 2, "Resolution must be a positive value"},
        {K + pointer("  Resolution x\n"), 2, "Resolution expected"},
        {K + pointer("  ZAxisMapping 4\n"), 3, "Button number (1..12) expected"},
        {K + pointer("  ZAxisMapping 13 4\n"), 2, "Button number (1..12) expected"},
        {K + pointer("  ZAxisMapping Z\n"), 2, "Button number (1..12), X or Y expected"},
        {K + pointer("  Buttons 13\n"), 2, "Number of buttons must be a positive value (1..12)"},
        {K + pointer("  Buttons 0\n"), 2, "Number of buttons must be a positive value (1..12)"},
        {K + pointer("  Buttons \"3\"\n"), 2, "Number of buttons (1..12) expected"},
        {K + pointer("  DeviceName \"x\"\n"), 2, "Pointer section keyword expected"},
        {K + pointer("  AlwaysCore\n"), 2, "Pointer section keyword expected"},
        {K + pointer("  EndSubSection\n"), 2, "Pointer section keyword expected"},
        {K + pointer(""), 2, "No mouse protocol given"},
        {K + pointer("  Protocol \"Microsoft\"\n"), 3, "No mouse device given"},
        {K + "Section \"Pointer\"\n", 0, "Unexpected EOF (missing EndSection?)"},
        {"Section \"ServerFlags\"\n  Xinerama\nEndSection\n", 2, "Server flags section keyword expected"},
    };
    for (const Case &c : cases) {
        TclResult got = r.read(c.file);
        EXPECT_EQ(got.code, TCL_ERROR) << c.file;
        // A fatal error has its own heading and no line number; other errors end with the bare
        // message.
        std::string want = c.line ? "\n" + std::string(c.message) + "\n"
                                  : "\nFatal server error:\n" + std::string(c.message) + "\n";
        // An ASSERT, since with a shorter text the subtraction below would wrap and substr would
        // throw.
        ASSERT_GE(got.text.size(), want.size()) << c.file;
        EXPECT_EQ(got.text.substr(got.text.size() - want.size()), want) << c.file << "\n" << got.text;
        if (c.line) {
            // Pointer sections follow the three-line keyboard section.
            int line = c.line + (c.file.rfind(K, 0) == 0 ? 3 : 0);
            EXPECT_NE(got.text.find("\nConfig Error: " + r.configPath() + ":" + std::to_string(line) + "\n"),
                      std::string::npos)
                << c.file << "\n" << got.text;
        }
    }
}

} // namespace
