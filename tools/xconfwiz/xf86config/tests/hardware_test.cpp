// Device, Monitor, Module and Screen sections: the arrays a whole file
// publishes, the Display choice, the mode checks against modes from the
// timing tools, the driver texts and the error messages.
#include "tclreader.h"
#include "xf86config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using kxconfig::xf86Config;
using kxtest::TclReader;
using kxtest::TclResult;

namespace {

// GTEST_SKIP returns from the enclosing function, so the macro works only directly in a test body,
// not in a helper. It goes before the first read.
#define REQUIRE_ROOT()                                                                             \
    if (getuid() != 0)                                                                             \
    GTEST_SKIP() << "the search takes XF86CONFIG only for root"

const char *const KEYBOARD = "Section \"Keyboard\"\n    Protocol \"Standard\"\nEndSection\n";
const char *const POINTER =
    "Section \"Pointer\"\n    Protocol \"Microsoft\"\n    Device \"/dev/mouse\"\nEndSection\n";

std::string fixture(const std::string &name)
{
    return kxtest::fileText(std::string(KX_XF86CONFIG_FIXTURES) + "/" + name);
}

using Array = std::map<std::string, std::string>;

// Copies a Tcl array into a sorted map, so comparisons and printouts do not depend on Tcl's hash
// order.
Array arrayOf(TclReader &r, const std::string &name)
{
    Array a;
    for (const std::string &e : r.elements(name))
        a[e] = r.get(name, e);
    return a;
}

std::string describe(const Array &a)
{
    // The braces make trailing blanks visible, which matter in values such as "1 3 ".
    std::string s;
    for (const auto &kv : a)
        s += "  " + kv.first + " = {" + kv.second + "}\n";
    return s;
}

// Compares the array as a whole, so an element too many fails as well as a missing or a wrong one.
void expectArray(TclReader &r, const std::string &name, const Array &want)
{
    Array got = arrayOf(r, name);
    EXPECT_EQ(got, want) << name << " is\n" << describe(got) << "wanted\n" << describe(want);
}

// A screen section for the driver with one Display and the given lines.
std::string screen(const std::string &driver, const std::string &lines, const std::string &display)
{
    // The display text lands inside an open SubSection. A caller can therefore end that subsection
    // in its text and open a second one, which this function then closes.
    return "Section \"Screen\"\n Driver \"" + driver + "\"\n" + lines + " SubSection \"Display\"\n" + display +
           " EndSubSection\nEndSection\n";
}

const char *const CARD = "Section \"Device\"\n Identifier \"card\"\nEndSection\n";
// The mode runs at 25175 / 800 = 31.47 kHz and 59.94 Hz, inside both ranges, so no test using this
// monitor loses it to the range checks.
const char *const MONITOR = "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 30-64\n VertRefresh 50-90\n"
                            " ModeLine \"640x480\" 25.175 640 656 752 800 480 490 492 525\nEndSection\n";
const char *const USES = " Device \"card\"\n Monitor \"mon\"\n";

TEST(Hardware, TwoCardsPublishTheirArrays)
{
    REQUIRE_ROOT();
    TclReader r;
    TclResult got = r.read(fixture("twocards.conf"));
    // The checks below have no meaning after a failed read, so this one ends the test.
    ASSERT_EQ(got.code, TCL_OK) << got.text;
    // The whole text is compared, including order. "800x600_60.32" runs at 40000 / 1056 = 37.88
    // kHz, which lies between the ranges of Multi but inside the 30-64 of Wide, so only the SVGA
    // screen reports it as deleted.
    EXPECT_EQ(got.text,
              r.foundLines() + "(**) XKB: layout: \"de\"\n"
                  "(**) Mouse: type: PS/2, device: /dev/psaux, buttons: 3\n"
                  "(**) Mouse: 3 button emulation (timeout: 50ms)\n"
                  "(**) SVGA: Graphics device ID: \"Card A\"\n"
                  "(**) SVGA: Monitor ID: \"Multi\"\n"
                  "(--) SVGA: Mode \"800x600_60.32\" needs hsync freq of 37.88 kHz. Deleted.\n"
                  "(--) SVGA: Invalid horizontal timing for mode \"bad\". Deleted.\n"
                  "(**) SVGA: Direct Access Register I/O Base Address: 0\n"
                  "(**) SVGA: Memory Base Address: e0000000\n"
                  "(**) VGA16: Graphics device ID: \"Card B\"\n"
                  "(**) VGA16: Monitor ID: \"Wide\"\n"
                  "(--) VGA16: Mode \"1280x1024i\" needs vert refresh rate of 120.04 Hz. Deleted.\n" +
                  r.defaultFontLines());

    EXPECT_EQ(r.globals("scrn_*"), (std::vector<std::string>{"scrn_SVGA", "scrn_VGA16"}));
    EXPECT_EQ(r.globals("m_*"), (std::vector<std::string>{"m_Multi", "m_Wide"}));
    // An identifier goes into the array name unchanged, blank included.
    EXPECT_EQ(r.globals("d_*"), (std::vector<std::string>{"d_Card A", "d_Card B"}));
    // Covers the formatted values together: trailing blank after the clocks, the word for SpeedUp,
    // hexadecimal Membase. The option appears in both spellings because they share one token.
    expectArray(r, "d_Card A",
                {{"VendorName", "S3"}, {"BoardName", "ViRGE"}, {"Chipset", "s3_virge"}, {"Ramdac", "s3_sdac"},
                 {"DacSpeed", "220 135"}, {"Clocks", "25.175 28.322 "}, {"ClockProg", ""}, {"ClockChip", ""},
                 {"SpeedUp", "best"}, {"VideoRam", "4096"}, {"BIOSBase", ""}, {"Membase", "0xe0000000"},
                 {"IOBase", ""}, {"DACBase", ""}, {"POSBase", ""}, {"COPBase", ""}, {"VGABase", ""},
                 {"Instance", ""}, {"S3MNAdjust", "-5 10"}, {"S3MClk", "60"}, {"S3RefClock", ""},
                 {"Option", "lcd_center lcd_centre"}});
    // Apart from its clock chip this card gives nothing, yet each element must exist with an empty
    // value.
    expectArray(r, "d_Card B",
                {{"VendorName", ""}, {"BoardName", ""}, {"Chipset", ""}, {"Ramdac", ""}, {"DacSpeed", ""},
                 {"Clocks", ""}, {"ClockProg", ""}, {"ClockChip", "icd2061a"}, {"SpeedUp", ""},
                 {"VideoRam", ""}, {"BIOSBase", ""}, {"Membase", ""}, {"IOBase", ""}, {"DACBase", ""},
                 {"POSBase", ""}, {"COPBase", ""}, {"VGABase", ""}, {"Instance", ""}, {"S3MNAdjust", ""},
                 {"S3MClk", ""}, {"S3RefClock", ""}, {"Option", ""}});
    // Deleted modes are gone from the published list too: of this monitor's modes, "800x600_60.32"
    // and "bad" are missing here.
    expectArray(r, "m_Multi",
                {{"VendorName", "Kestrix"}, {"ModelName", "Multi 15"},
                 {"HorizSync", "31.5-31.5,35.15-35.15,50-90"}, {"VertRefresh", "50-90"}, {"Gamma", "1.8 2 2.2"},
                 {"Modelines", "{\"640x480_59.94\" 25.18 640 656 752 800 480 490 492 525 -HSync -VSync} "
                               "{\"1024x768_75.03\" 78.75 1024 1040 1136 1312 768 769 772 800 +HSync +VSync}"}});
    // The gamma equals that of Multi because the configuration holds a single triple for all
    // monitors.
    expectArray(r, "m_Wide",
                {{"VendorName", ""}, {"ModelName", ""}, {"HorizSync", "30-64"}, {"VertRefresh", "50-75"},
                 {"Gamma", "1.8 2 2.2"},
                 {"Modelines", "{\"800x600_60.32\" 40 800 840 968 1056 600 601 605 628 +HSync +VSync}"}});
    // Two Displays share the array and are told apart by the depth in the element name. What a
    // Display does not give is absent, not empty: there is no "ViewPort,16" and no "Option,16",
    // and without a screen number no ScreenNo.
    expectArray(r, "scrn_SVGA",
                {{"Depth,8", "8"}, {"ViewPort,8", "0 0"}, {"Virtual,8", "1024 768"},
                 {"Modes,8", "640x480_59.94 1024x768_75.03"}, {"Option,8", "hw_cursor"},
                 {"Depth,16", "16"}, {"Weight,16", "565"}, {"Visual,16", "TrueColor"},
                 {"Modes,16", "640x480_59.94"}, {"Monitor", "Multi"}, {"Device", "Card A"},
                 {"BlankTime", "10"}, {"StandbyTime", "20"}, {"SuspendTime", "30"}, {"OffTime", "40"}});
    expectArray(r, "scrn_VGA16",
                {{"Depth,8", "8"}, {"Modes,8", "800x600_60.32"}, {"Monitor", "Wide"}, {"Device", "Card B"},
                 {"BlankTime", "10"}, {"StandbyTime", "20"}, {"SuspendTime", "30"}, {"OffTime", "40"},
                 {"ScreenNo", "1"}});
    // XLeds shows the trailing blank of the format, and settings that were not given appear as
    // empty elements.
    expectArray(r, "keyboard",
                {{"Protocol", "Standard"}, {"ServerNumLock", ""}, {"AutoRepeat", "400 25"},
                 {"LeftAlt", "Meta"}, {"RightAlt", "ModeShift"}, {"ScrollLock", "Compose"},
                 {"RightCtl", "Control"}, {"XLeds", "1 3 "}, {"VTSysReq", ""}, {"VTInit", ""},
                 {"XkbDisable", ""}, {"XkbKeycodes", "xfree86"}, {"XkbTypes", "default"},
                 {"XkbCompat", "default"}, {"XkbSymbols", "us(pc101)"}, {"XkbGeometry", "pc"},
                 {"XkbKeymap", ""}, {"XkbRules", "xfree86"}, {"XkbModel", ""}, {"XkbLayout", "de"},
                 {"XkbVariant", ""}, {"XkbOptions", ""}});
    expectArray(r, "mouse",
                {{"Protocol", "PS/2"}, {"Device", "/dev/psaux"}, {"BaudRate", "1200"}, {"SampleRate", "0"},
                 {"Resolution", "0"}, {"Emulate3Timeout", "50"}, {"Emulate3Buttons", "Emulate3Buttons"},
                 {"ChordMiddle", ""}, {"ClearDTR", ""}, {"ClearRTS", ""}});
    expectArray(r, "files",
                {{"FontPath", r.xwinhome() + "/lib/X11/fonts/misc," + r.xwinhome() + "/lib/X11/fonts/75dpi"},
                 {"RGBPath", r.xwinhome() + "/lib/X11/rgb"}});
    expectArray(r, "server",
                {{"NoTrapSignals", ""}, {"DontZap", ""}, {"DontZoom", ""}, {"DisableVidModeExtension", ""},
                 {"AllowNonLocalXvidtune", ""}, {"DisableModInDev", ""}, {"AllowNonLocalModInDev", ""}});
    EXPECT_EQ(xf86Config.refreshRate, 75); // the corvane screen's, without a line of its own

    // The same file again: the same result and arrays.
    std::map<std::string, Array> before;
    // The pattern takes in the monitor, device and screen arrays; "keyboard", "mouse", "files" and
    // "server" have no underscore and are not part of this comparison.
    for (const std::string &name : r.globals("*_*"))
        before[name] = arrayOf(r, name);
    TclResult again = r.readFound();
    EXPECT_EQ(again.code, TCL_OK);
    // A second read must replace and not extend: mode lists and options are built by appending and
    // would double if they were not cleared first.
    EXPECT_EQ(again.text, got.text);
    for (const auto &kv : before)
        EXPECT_EQ(arrayOf(r, kv.first), kv.second) << kv.first;

    // A failed read leaves the arrays as they were.
    TclResult failed = r.read("Section \"Device\"\n Identifier \"Card A\"\n VendorName \"other\"\n");
    // The section is never closed, so the read fails before anything is published. It reuses the
    // name "Card A" with another vendor, so publishing it after all would show up as a changed
    // d_Card A.
    EXPECT_EQ(failed.code, TCL_ERROR);
    for (const auto &kv : before)
        EXPECT_EQ(arrayOf(r, kv.first), kv.second) << kv.first;
}

// A whole file: keyboard, pointer, the given hardware sections and, unless
// they hold one, an svga screen on "card" and "mon".
std::string wholeFile(const std::string &sections, bool withScreen = true)
{
    // The keyboard and pointer come first and the screen last, after the device and monitor it
    // refers to.
    return std::string(KEYBOARD) + POINTER + sections +
           (withScreen ? screen("svga", USES, "  Modes \"640x480\"\n") : std::string());
}

TEST(Hardware, PublishedFormsOfDeviceAndMonitorValues)
{
    REQUIRE_ROOT();
    TclReader r;
    // Each case puts its lines into one section and checks one published element. The three
    // spellings 31.5, 31500 hz and 0.0315 MHz must all come out as the same kHz text. "DacSpeed
    // 220 0.5 135" stops at the 500 kHz entry and leaves "220", and a ModeLine without a name
    // takes over the name of the one before it, "a".
    struct Case {
        std::string lines;    // of the Device or Monitor "x"
        bool monitor;
        const char *element;
        const char *want;
    } cases[] = {
        {"HorizSync 31.5", true, "HorizSync", "31.5-31.5"},
        {"HorizSync 31500 hz", true, "HorizSync", "31.5-31.5"},
        {"HorizSync 0.0315 MHz", true, "HorizSync", "31.5-31.5"},
        {"HorizSync 30-64 kHz", true, "HorizSync", "30-64"},
        {"HorizSync 31.5\n HorizSync 40-50", true, "HorizSync", "31.5-31.5,40-50"},
        {"VertRefresh 50-90 Hz", true, "VertRefresh", "50-90"},
        {"VertRefresh 0.05-0.09 kHz", true, "VertRefresh", "50-90"},
        {"", true, "HorizSync", ""},
        {"Gamma 1.8", true, "Gamma", "1.8"},
        {"Gamma 1", true, "Gamma", ""},
        {"Gamma 1.0 1.0 2.5", true, "Gamma", "1 1 2.5"},
        {"Bandwidth 100", true, "Modelines", ""},
        {"HorizSync 31.5\n VertRefresh 59-61\n ModeLine \"a\" 25.175 640 656 752 800 480 490 492 525 Interlace +HSync -HSync +VSync -VSync "
         "Composite +CSync -CSync DoubleScan HSkew 7",
         true, "Modelines",
         "{\"a\" 25.18 640 656 752 800 480 490 492 525 Interlace +HSync -HSync +VSync -VSync Composite +CSync "
         "-CSync DoubleScan HSkew 7}"},
        {"HorizSync 30-40\n VertRefresh 50-90\n ModeLine \"a\" 25.175 640 656 752 800 480 490 492 525\n ModeLine 31.5 640 656 752 800 480 490 492 525",
         true, "Modelines",
         "{\"a\" 25.18 640 656 752 800 480 490 492 525} {\"a\" 31.5 640 656 752 800 480 490 492 525}"},
        {"SpeedUp \"none\"", false, "SpeedUp", "none"},
        {"SpeedUp \"all\"", false, "SpeedUp", "all"},
        {"SpeedUp", false, "SpeedUp", "all"},
        {"SpeedUp 5", false, "SpeedUp", "5"},
        {"NoSpeedUp", false, "SpeedUp", "none"},
        {"", false, "SpeedUp", ""},
        {"IOBase 0", false, "IOBase", ""},
        {"BIOSBase 0xc0000", false, "BIOSBase", "0xc0000"},
        {"Instance 2", false, "Instance", "2"},
        {"DacSpeed 220 0.5 135", false, "DacSpeed", "220"},
        {"DacSpeed 0.4 135", false, "DacSpeed", ""},
        {"DacSpeed 80 90 100 110", false, "DacSpeed", "80 90 100 110"},
        {"Clocks 25.175\n Clocks 28.322 31.5", false, "Clocks", "25.175 28.322 31.5 "},
        {"ClockChip \"ICS 5342\"", false, "ClockChip", "ics5342"},
        {"S3MNAdjust 5", false, "S3MNAdjust", "5 0"},
        {"S3MNAdjust 0 -255", false, "S3MNAdjust", "0 -255"},
        {"S3RefClk 14.318", false, "S3RefClock", "14.318"},
        {"Option \"favor_bitblt\"\n Option \"no_mmio\"", false, "Option", "no_mmio favour_bitblt favor_bitblt"},
        {"Option \"Sprite Refresh\"", false, "Option", "sprite_refresh screen_refresh"},
    };
    // The screen asks for "640x480", which none of these monitors defines; the read is still
    // expected to succeed.
    for (const Case &c : cases) {
        // The section that is not under test gets fixed contents, so a wrong value can only come
        // from the lines of the case.
        std::string device = std::string("Section \"Device\"\n Identifier \"card\"\n") +
                             (c.monitor ? "" : " " + c.lines + "\n") + "EndSection\n";
        std::string monitor = std::string("Section \"Monitor\"\n Identifier \"mon\"\n") +
                              (c.monitor ? " " + c.lines + "\n" : " HorizSync 31.5\n") + "EndSection\n";
        TclResult got = r.read(wholeFile(device + monitor));
        EXPECT_EQ(got.code, TCL_OK) << c.lines << "\n" << got.text;
        EXPECT_EQ(r.get(c.monitor ? "m_mon" : "d_card", c.element), c.want) << c.lines;
        // Removes the arrays, so a case cannot pass on a value left over from the one before. The
        // braces keep Tcl from running the brackets of the pattern as a command.
        r.eval("foreach a [info globals {[dm]_*}] {unset $a}");
    }
}

TEST(Hardware, DisplayChoice)
{
    REQUIRE_ROOT();
    TclReader r;
    const std::string hw = std::string(CARD) + MONITOR;
    // Ends the subsection that screen() has opened and starts another, giving a screen with
    // Displays of depth 8 and 16.
    const std::string two = "  Depth 8\n EndSubSection\n SubSection \"Display\"\n  Depth 16\n";
    // A case has one of three outcomes: with fatal set the read must end in that message, with
    // array set it must succeed and publish the value, and with neither it must fail for want of a
    // monitor. In the table a depth chosen on the svga screen also binds the others: without a
    // DefaultColorDepth it is 8, so an accel screen with only depth 16 is fatal. A default of 16
    // accepts a Display of 15, and 32 accepts 24. Black 64 65 66 comes back modulo 64 as 0 1 2.
    struct Case {
        std::string screens;
        const char *array, *element, *value; // a published value, or
        const char *fatal;                   // the fatal message
    } cases[] = {
        {screen("svga", USES, two) + screen("accel", USES, "  Depth 16\n"), nullptr, nullptr, nullptr,
         "No \"Display\" subsection for -bpp depth 8\n"},
        {screen("svga", USES + std::string(" DefaultColorDepth 16\n"), two) + screen("vga16", USES, "  Depth 8\n"),
         "scrn_VGA16", "Depth,8", "8", nullptr},
        {screen("svga", USES + std::string(" DefaultColorDepth 16\n"), two) + screen("accel", USES, "  Depth 15\n"),
         "scrn_Accel", "Depth,15", "15", nullptr},
        {screen("svga", USES + std::string(" DefaultColorDepth 24\n"), two), nullptr, nullptr, nullptr,
         "No \"Display\" subsection for default depth 24\n"},
        {screen("svga", USES + std::string(" DefaultColorDepth 32\n"), "  Depth 8\n EndSubSection\n"
                                                                     " SubSection \"Display\"\n  Depth 24\n"),
         "scrn_SVGA", "Depth,24", "24", nullptr},
        {screen("vga256", USES, "  Depth 8\n"), "scrn_SVGA", "Depth,8", "8", nullptr},
        {screen("mono", USES, "  White 1 2 3\n  Black 64 65 66\n"), "scrn_MONO", "Black,1", "0 1 2", nullptr},
        {screen("mono", USES, "  White 63 63 63\n  Depth 1\n"), "scrn_MONO", "White,1", "<unset>", nullptr},
        {screen("svga", USES, "  Depth 16\n  Weight 5 6 5\n"), "scrn_SVGA", "Weight,16", "565", nullptr},
        {screen("vga2", USES + std::string(" ScreenNo 3\n"), "  Visual \"StaticGray\"\n"), "scrn_VGA2",
         "ScreenNo", "3", nullptr},
        {screen("svga", " Device \"card\"\n", "  Depth 8\n"), nullptr, nullptr, nullptr, nullptr},
        {std::string("Section \"Screen\"\n Driver \"svga\"\n") + USES + "EndSection\n", nullptr, nullptr, nullptr,
         "A \"Display\" subsection is required in each \"Screen\" section\n"},
    };
    for (const Case &c : cases) {
        // These cases bring their own screens, so wholeFile must not add one.
        TclResult got = r.read(wholeFile(hw + c.screens, false));
        if (c.fatal) {
            std::string want = "\nFatal server error:\n" + std::string(c.fatal) + "\n";
            EXPECT_EQ(got.code, TCL_ERROR);
            // The fatal message has to be the end of the text, with other messages allowed before
            // it. Taking the smaller length keeps the start position from wrapping below zero when
            // the text is shorter than the message; the comparison then simply fails.
            EXPECT_EQ(got.text.substr(got.text.size() - std::min(got.text.size(), want.size())), want)
                << c.screens << got.text;
        } else if (c.array) {
            EXPECT_EQ(got.code, TCL_OK) << c.screens << got.text;
            EXPECT_EQ(r.get(c.array, c.element), c.value) << c.screens;
        } else {
            EXPECT_EQ(got.code, TCL_ERROR);
            // Searched for anywhere in the text, since the position of this message among the
            // others is not part of the check.
            EXPECT_NE(got.text.find("\nA screen must specify a monitor\n"), std::string::npos) << got.text;
        }
        // Without this, a screen array of an earlier case would stay behind; the case expecting
        // "<unset>" could then find the White of another mono screen.
        r.eval("foreach a [info globals scrn_*] {unset $a}");
    }
}

TEST(Hardware, ModeChecksAgreeWithTheTimingTools)
{
    REQUIRE_ROOT();
    TclReader r;
    // Each tool's mode, in a monitor whose ranges it misses by far: the
    // figure in the message is the tool's own.
    std::istringstream lines(fixture("modelines.txt"));
    std::string line, modes;
    // The figures a timing tool gave for its mode, horizontal in kHz and vertical in Hz, under the
    // name used in the mode line.
    struct Expected {
        std::string name;
        double hsync, refresh;
    };
    std::vector<Expected> expected;
    // The fixture holds pairs: a "# " line with the tool's figures, then the mode line. Lines
    // without both figures are passed over.
    while (std::getline(lines, line)) {
        double hsync, refresh;
        size_t at = line.find(": hsync ");
        if (line.rfind("# ", 0) == 0 && at != std::string::npos &&
            std::sscanf(line.c_str() + at, ": hsync %lf refresh %lf", &hsync, &refresh) == 2) {
            // Reading the mode line here also takes it away from the outer loop, which goes on
            // with the line after it.
            std::string next;
            std::getline(lines, next);
            // The name is the text between the first two quotation marks.
            std::string name = next.substr(next.find('"') + 1);
            name = name.substr(0, name.find('"'));
            expected.push_back({name, hsync, refresh});
            modes += " " + next + "\n";
        }
    }
    // Guards against a fixture that no longer matches the pattern: with an empty list the loops
    // below would check nothing and pass.
    ASSERT_EQ(expected.size(), 15u);
    // The first pass sets 1-2 kHz against a wide vertical range, so each mode fails on its hsync.
    // The second opens the horizontal range and sets 1-2 Hz, so the same modes fail on their
    // refresh rate instead.
    for (int vertical = 0; vertical < 2; ++vertical) {
        std::string ranges = vertical ? " HorizSync 1-1000\n VertRefresh 1-2\n" : " HorizSync 1-2\n VertRefresh 1-1000\n";
        std::string monitor = "Section \"Monitor\"\n Identifier \"mon\"\n" + ranges + modes +
                              " ModeLine \"640x480\" 25.175 640 656 752 800 480 490 492 525\nEndSection\n";
        TclResult got = r.read(wholeFile(std::string(CARD) + monitor));
        for (const Expected &e : expected) {
            // The closing quotation mark is part of the key, so a name cannot match a longer one
            // that begins with it. The key ends where the number starts, which lets atof read the
            // figure from there and stop at the unit.
            std::string key = "(--) SVGA: Mode \"" + e.name + (vertical ? "\" needs vert refresh rate of "
                                                                          : "\" needs hsync freq of ");
            size_t at = got.text.find(key);
            ASSERT_NE(at, std::string::npos) << key << "\n" << got.text;
            double figure = std::atof(got.text.c_str() + at + key.size());
            // The message prints two decimals, so up to 0.01 is allowed against the tool's figure;
            // the extra 1e-9 covers binary rounding when the difference is exactly that.
            EXPECT_NEAR(figure, vertical ? e.refresh : e.hsync, 0.01 + 1e-9) << e.name;
        }
    }

    // DMT 640x480 at 60 (31.47 kHz) is kept by a range from 31.5: the low
    // end counts from 0.999 of it.
    TclResult got = r.read(wholeFile(std::string(CARD) +
                                     "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 31.5-35\n VertRefresh 59-61\n" +
                                     " Modeline \"640x480_59.94\" 25.175 640 656 752 800 480 490 492 525 -HSync -VSync\n"
                                     " ModeLine \"640x480\" 25.175 640 656 752 800 480 490 492 525\nEndSection\n"));
    EXPECT_EQ(got.code, TCL_OK) << got.text;
    // The margin is narrow: 31.5 * 0.999 = 31.4685, and 25175 / 800 = 31.46875 lies just above it.
    // A stricter factor would delete both modes.
    EXPECT_EQ(got.text.find("Deleted"), std::string::npos) << got.text;
}

TEST(Hardware, PerModeDriverValuesAndTheDriverTextBytes)
{
    REQUIRE_ROOT();
    TclReader r;
    std::string device = "Section \"Device\"\n"
                         " Identifier \"card\"\n"
                         " Own_Keyword 1 2 \"three\"\n"
                         " Option \"first own\"\n"
                         "EndSection\n";
    std::string display = "  Modes \"640x480\" \"800x600\"\n"
                          "  BlankDelay \"*\" 3 5\n"
                          "  InvertVCLK \"800x600\" 1\n"
                          "  EarlySC \"640x480\" 0\n"
                          "  Option \"display own\"\n"
                          "  Option \"hw_cursor\"\n";
    TclResult got = r.read(std::string(KEYBOARD) + POINTER + device + MONITOR + screen("svga", USES, display));
    ASSERT_EQ(got.code, TCL_OK) << got.text;

    const kxconfig::ScreenConfig &s = xf86Config.screens[0];
    // Asserted because the pointer is followed right below.
    ASSERT_NE(s.modes, nullptr);
    const kxconfig::ModeLine *m = s.modes;
    ASSERT_EQ(m->name, "640x480");
    ASSERT_TRUE(m->driverValues && m->next->driverValues);
    // The first value has a bit for each setting given, 0x2 for InvertVCLK, 0x4 for BlankDelay and
    // 0x8 for EarlySC, and the others hold the settings in that order. The EarlySC of 0 therefore
    // still shows as given. BlankDelay 3 5 is packed into one number as 0x53, the second value in
    // the upper four bits.
    EXPECT_EQ(*m->driverValues, (std::array<int, 4>{0x4 | 0x8, 0, 0x53, 0}));
    EXPECT_EQ(*m->next->driverValues, (std::array<int, 4>{0x2 | 0x4, 1, 0x53, 0}));
    EXPECT_EQ(m->next->next, m); // a ring
    // In a ring of two, the neighbours on both sides are the same mode. "800x600" stays in it
    // although the monitor defines only "640x480".
    EXPECT_EQ(m->prev, m->next);
    EXPECT_TRUE(s.options.test(61));

    // One record of the driver texts: the line number as four bytes in the machine's own order,
    // then the text and a null byte.
    auto entry = [](uint32_t line, const std::string &text) {
        std::string bytes(reinterpret_cast<const char *>(&line), 4);
        return bytes + text + '\0';
    };
    // The texts begin with the path of the configuration file, ended by a null byte like each
    // record.
    std::string path = r.configPath() + '\0';
    // The screen's options: the device's, then the Display's.
    std::string options(s.driverOptions.bytes.begin(), s.driverOptions.bytes.end());
    // Only the names the reader does not know are kept as text: "hw_cursor" is missing here. A
    // byte 0xff marks the end.
    EXPECT_EQ(options, path + entry(11, "first own") + entry(28, "display own") + "\xff");
    // The device keeps its own texts (the arrays released the record, so
    // read them through a second read that stops before the screen).
    TclResult failed = r.read(std::string(KEYBOARD) + POINTER + device + "Section \"Bogus\"\n");
    // The unknown section makes the command return before it releases monitors and devices, so the
    // device record can still be examined.
    EXPECT_EQ(failed.code, TCL_ERROR);
    // Asserted first, since the next line takes the only element by index.
    ASSERT_EQ(xf86Config.devices.size(), 1u);
    const kxconfig::DeviceConfig &d = xf86Config.devices[0];
    std::string lines(d.driverLines.bytes.begin(), d.driverLines.bytes.end());
    // The lines are kept whole, with their indentation and newline, and known keywords are
    // included as well; the Section and EndSection lines are not. The option texts below hold only
    // the quoted name.
    EXPECT_EQ(lines, path + entry(9, " Identifier \"card\"\n") + entry(10, " Own_Keyword 1 2 \"three\"\n") +
                         entry(11, " Option \"first own\"\n") + "\xff");
    std::string own(d.driverOptions.bytes.begin(), d.driverOptions.bytes.end());
    EXPECT_EQ(own, path + entry(11, "first own") + "\xff");
}

} // namespace
