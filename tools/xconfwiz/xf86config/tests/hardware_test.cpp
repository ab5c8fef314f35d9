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
using namespace kxtest;

namespace {


using Array = std::map<std::string, std::string>;

Array arrayOf(TclReader &r, const std::string &name)
{
    Array a;
    for (const std::string &e : r.elements(name))
        a[e] = r.get(name, e);
    return a;
}

std::string describe(const Array &a)
{
    std::string s;
    for (const auto &kv : a)
        s += "  " + kv.first + " = {" + kv.second + "}\n";
    return s;
}

void expectArray(TclReader &r, const std::string &name, const Array &want)
{
    Array got = arrayOf(r, name);
    EXPECT_EQ(got, want) << name << " is\n" << describe(got) << "wanted\n" << describe(want);
}

// A screen section for the driver with one Display and the given lines.
std::string screen(const std::string &driver, const std::string &lines, const std::string &display)
{
    return "Section \"Screen\"\n Driver \"" + driver + "\"\n" + lines + " SubSection \"Display\"\n" + display +
           " EndSubSection\nEndSection\n";
}

const char *const CARD = "Section \"Device\"\n Identifier \"card\"\nEndSection\n";
const char *const MONITOR = "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 30-64\n VertRefresh 50-90\n"
                            " ModeLine \"640x480\" 25.175 640 656 752 800 480 490 492 525\nEndSection\n";
const char *const USES = " Device \"card\"\n Monitor \"mon\"\n";

TEST(Hardware, TwoCardsPublishTheirArrays)
{
    REQUIRE_ROOT();
    TclReader r;
    TclResult got = r.read(fixture("twocards.conf"));
    ASSERT_EQ(got.code, TCL_OK) << got.text;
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
    EXPECT_EQ(r.globals("d_*"), (std::vector<std::string>{"d_Card A", "d_Card B"}));
    expectArray(r, "d_Card A",
                {{"VendorName", "S3"}, {"BoardName", "ViRGE"}, {"Chipset", "s3_virge"}, {"Ramdac", "s3_sdac"},
                 {"DacSpeed", "220 135"}, {"Clocks", "25.175 28.322 "}, {"ClockProg", ""}, {"ClockChip", ""},
                 {"SpeedUp", "best"}, {"VideoRam", "4096"}, {"BIOSBase", ""}, {"Membase", "0xe0000000"},
                 {"IOBase", ""}, {"DACBase", ""}, {"POSBase", ""}, {"COPBase", ""}, {"VGABase", ""},
                 {"Instance", ""}, {"S3MNAdjust", "-5 10"}, {"S3MClk", "60"}, {"S3RefClock", ""},
                 {"Option", "lcd_center lcd_centre"}});
    expectArray(r, "d_Card B",
                {{"VendorName", ""}, {"BoardName", ""}, {"Chipset", ""}, {"Ramdac", ""}, {"DacSpeed", ""},
                 {"Clocks", ""}, {"ClockProg", ""}, {"ClockChip", "icd2061a"}, {"SpeedUp", ""},
                 {"VideoRam", ""}, {"BIOSBase", ""}, {"Membase", ""}, {"IOBase", ""}, {"DACBase", ""},
                 {"POSBase", ""}, {"COPBase", ""}, {"VGABase", ""}, {"Instance", ""}, {"S3MNAdjust", ""},
                 {"S3MClk", ""}, {"S3RefClock", ""}, {"Option", ""}});
    expectArray(r, "m_Multi",
                {{"VendorName", "Kestrix"}, {"ModelName", "Multi 15"},
                 {"HorizSync", "31.5-31.5,35.15-35.15,50-90"}, {"VertRefresh", "50-90"}, {"Gamma", "1.8 2 2.2"},
                 {"Modelines", "{\"640x480_59.94\" 25.18 640 656 752 800 480 490 492 525 -HSync -VSync} "
                               "{\"1024x768_75.03\" 78.75 1024 1040 1136 1312 768 769 772 800 +HSync +VSync}"}});
    expectArray(r, "m_Wide",
                {{"VendorName", ""}, {"ModelName", ""}, {"HorizSync", "30-64"}, {"VertRefresh", "50-75"},
                 {"Gamma", "1.8 2 2.2"},
                 {"Modelines", "{\"800x600_60.32\" 40 800 840 968 1056 600 601 605 628 +HSync +VSync}"}});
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
    for (const std::string &name : r.globals("*_*"))
        before[name] = arrayOf(r, name);
    TclResult again = r.readFound();
    EXPECT_EQ(again.code, TCL_OK);
    EXPECT_EQ(again.text, got.text);
    for (const auto &kv : before)
        EXPECT_EQ(arrayOf(r, kv.first), kv.second) << kv.first;

    // A failed read leaves the arrays as they were.
    TclResult failed = r.read("Section \"Device\"\n Identifier \"Card A\"\n VendorName \"other\"\n");
    EXPECT_EQ(failed.code, TCL_ERROR);
    for (const auto &kv : before)
        EXPECT_EQ(arrayOf(r, kv.first), kv.second) << kv.first;
}

// A whole file: keyboard, pointer, the given hardware sections and, unless
// they hold one, an svga screen on "card" and "mon".
std::string wholeFile(const std::string &sections, bool withScreen = true)
{
    return std::string(KEYBOARD) + POINTER + sections +
           (withScreen ? screen("svga", USES, "  Modes \"640x480\"\n") : std::string());
}

TEST(Hardware, PublishedFormsOfDeviceAndMonitorValues)
{
    REQUIRE_ROOT();
    TclReader r;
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
    for (const Case &c : cases) {
        std::string device = std::string("Section \"Device\"\n Identifier \"card\"\n") +
                             (c.monitor ? "" : " " + c.lines + "\n") + "EndSection\n";
        std::string monitor = std::string("Section \"Monitor\"\n Identifier \"mon\"\n") +
                              (c.monitor ? " " + c.lines + "\n" : " HorizSync 31.5\n") + "EndSection\n";
        TclResult got = r.read(wholeFile(device + monitor));
        EXPECT_EQ(got.code, TCL_OK) << c.lines << "\n" << got.text;
        EXPECT_EQ(r.get(c.monitor ? "m_mon" : "d_card", c.element), c.want) << c.lines;
        r.eval("foreach a [info globals {[dm]_*}] {unset $a}");
    }
}

TEST(Hardware, DisplayChoice)
{
    REQUIRE_ROOT();
    TclReader r;
    const std::string hw = std::string(CARD) + MONITOR;
    const std::string two = "  Depth 8\n EndSubSection\n SubSection \"Display\"\n  Depth 16\n";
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
        TclResult got = r.read(wholeFile(hw + c.screens, false));
        if (c.fatal) {
            std::string want = "\nFatal server error:\n" + std::string(c.fatal) + "\n";
            EXPECT_EQ(got.code, TCL_ERROR);
            EXPECT_EQ(got.text.substr(got.text.size() - std::min(got.text.size(), want.size())), want)
                << c.screens << got.text;
        } else if (c.array) {
            EXPECT_EQ(got.code, TCL_OK) << c.screens << got.text;
            EXPECT_EQ(r.get(c.array, c.element), c.value) << c.screens;
        } else {
            EXPECT_EQ(got.code, TCL_ERROR);
            EXPECT_NE(got.text.find("\nA screen must specify a monitor\n"), std::string::npos) << got.text;
        }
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
    struct Expected {
        std::string name;
        double hsync, refresh;
    };
    std::vector<Expected> expected;
    while (std::getline(lines, line)) {
        double hsync, refresh;
        size_t at = line.find(": hsync ");
        if (line.rfind("# ", 0) == 0 && at != std::string::npos &&
            std::sscanf(line.c_str() + at, ": hsync %lf refresh %lf", &hsync, &refresh) == 2) {
            std::string next;
            std::getline(lines, next);
            std::string name = next.substr(next.find('"') + 1);
            name = name.substr(0, name.find('"'));
            expected.push_back({name, hsync, refresh});
            modes += " " + next + "\n";
        }
    }
    ASSERT_EQ(expected.size(), 15u);
    for (int vertical = 0; vertical < 2; ++vertical) {
        std::string ranges = vertical ? " HorizSync 1-1000\n VertRefresh 1-2\n" : " HorizSync 1-2\n VertRefresh 1-1000\n";
        std::string monitor = "Section \"Monitor\"\n Identifier \"mon\"\n" + ranges + modes +
                              " ModeLine \"640x480\" 25.175 640 656 752 800 480 490 492 525\nEndSection\n";
        TclResult got = r.read(wholeFile(std::string(CARD) + monitor));
        for (const Expected &e : expected) {
            std::string key = "(--) SVGA: Mode \"" + e.name + (vertical ? "\" needs vert refresh rate of "
                                                                          : "\" needs hsync freq of ");
            size_t at = got.text.find(key);
            ASSERT_NE(at, std::string::npos) << key << "\n" << got.text;
            double figure = std::atof(got.text.c_str() + at + key.size());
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
    ASSERT_NE(s.modes, nullptr);
    const kxconfig::ModeLine *m = s.modes;
    ASSERT_EQ(m->name, "640x480");
    ASSERT_TRUE(m->driverValues && m->next->driverValues);
    EXPECT_EQ(*m->driverValues, (std::array<int, 4>{0x4 | 0x8, 0, 0x53, 0}));
    EXPECT_EQ(*m->next->driverValues, (std::array<int, 4>{0x2 | 0x4, 1, 0x53, 0}));
    EXPECT_EQ(m->next->next, m); // a ring
    EXPECT_EQ(m->prev, m->next);
    EXPECT_TRUE(s.options.test(61));

    auto entry = [](uint32_t line, const std::string &text) {
        std::string bytes(reinterpret_cast<const char *>(&line), 4);
        return bytes + text + '\0';
    };
    std::string path = r.configPath() + '\0';
    // The screen's options: the device's, then the Display's.
    std::string options(s.driverOptions.bytes.begin(), s.driverOptions.bytes.end());
    EXPECT_EQ(options, path + entry(11, "first own") + entry(28, "display own") + "\xff");
    // The device keeps its own texts (the arrays released the record, so
    // read them through a second read that stops before the screen).
    TclResult failed = r.read(std::string(KEYBOARD) + POINTER + device + "Section \"Bogus\"\n");
    EXPECT_EQ(failed.code, TCL_ERROR);
    ASSERT_EQ(xf86Config.devices.size(), 1u);
    const kxconfig::DeviceConfig &d = xf86Config.devices[0];
    std::string lines(d.driverLines.bytes.begin(), d.driverLines.bytes.end());
    EXPECT_EQ(lines, path + entry(9, " Identifier \"card\"\n") + entry(10, " Own_Keyword 1 2 \"three\"\n") +
                         entry(11, " Option \"first own\"\n") + "\xff");
    std::string own(d.driverOptions.bytes.begin(), d.driverOptions.bytes.end());
    EXPECT_EQ(own, path + entry(11, "first own") + "\xff");
}

std::string section(const std::string &name, const std::string &lines, bool end = true)
{
    return "Section \"" + name + "\"\n" + lines + (end ? "EndSection\n" : "");
}

std::string device(const std::string &lines) { return section("Device", " Identifier \"card\"\n" + lines); }
std::string monitor(const std::string &lines) { return section("Monitor", " Identifier \"mon\"\n" + lines); }
std::string display(const std::string &lines) { return screen("svga", USES, lines); }

TEST(Hardware, ErrorMessages)
{
    REQUIRE_ROOT();
    TclReader r;
    const std::string HW = std::string(CARD) + MONITOR;
    std::string modes = " ModeLine \"a\" 25.175 640 656 752 800 480 490 492 525\n";
    std::string nine = " HorizSync 1, 2, 3, 4, 5\n HorizSync 6, 7, 8, 9\n";
    std::string clocks129;
    for (int i = 0; i < 129; ++i)
        clocks129 += " 25";
    std::string plainFile = r.scratch / "plain";
    std::ofstream(plainFile) << "#!/bin/sh\n";
    struct Case {
        std::string text;
        int line; // of the error block, counted in `text`; 0 for a fatal error
        std::string message;
    } cases[] = {
        {device(" Identifier 1\n"), 3, "identifier name expected"},
        {device(" VendorName 1\n"), 3, "vendor name expected"},
        {device(" BoardName 1\n"), 3, "board name expected"},
        {device(" Chipset 1\n"), 3, "Chipset string expected"},
        {device(" Ramdac 1\n"), 3, "RAMDAC string expected"},
        {device(" DacSpeed \"x\"\n"), 3, "DAC speed(s) expected"},
        {device(" Clocks \"x\"\n"), 3, "Use ClockChip to specify a programmable clock"},
        {device(" ClockChip \"icd2061a\"\n Clocks 25\n"), 4, "Clock previously specified as programmable"},
        {device(" Clocks" + clocks129 + "\n"), 3, "Device section keyword expected"},
        {device(" Chipset \"x\" 5\n"), 3, "Device section keyword expected"},
        {device(" Option 1\n"), 3, "Option string expected"},
        {device(" VideoRam x\n"), 3, "Video RAM size expected"},
        {device(" SpeedUp \"All\"\n"), 3, "Unrecognised SpeedUp option"},
        {device(" ClockProg 1\n"), 3, "ClockProg string expected"},
        {device(" ClockProg \"bin/true\"\n"), 0, "Full pathname must be given for ClockProg \"bin/true\"\n"},
        {device(" ClockProg \"/no/such/prog\"\n"), 0, "ClockProg \"/no/such/prog\" does not exist\n"},
        {device(" ClockProg \"" + plainFile + "\"\n"), 0, "ClockProg \"" + plainFile + "\" is not executable\n"},
        {device(" ClockProg \"/usr/bin\"\n"), 0, "ClockProg \"/usr/bin\" is not a regular file\n"},
        {device(" BIOSBase x\n"), 3, "BIOS base address expected"},
        {device(" MemBase x\n"), 3, "Memory base address expected"},
        {device(" IOBase x\n"), 3, "Direct access register I/O base address expected"},
        {device(" DACBase x\n"), 3, "DAC base I/O address expected"},
        {device(" COPBase x\n"), 3, "Coprocessor base memory address expected"},
        {device(" POSBase x\n"), 3, "POS base address expected"},
        {device(" Instance x\n"), 3, "Video adapter instance number expected"},
        {device(" ClockChip 1\n"), 3, "Option string expected"},
        {device(" ClockChip \"icd2061a\"\n ClockChip \"ti3025\"\n"), 4, "Only one Clock chip may be specified."},
        {device(" Clocks 25\n ClockChip \"icd2061a\"\n"), 4, "Clocks previously specified by value"},
        {device(" ClockChip \"ics0000\"\n"), 3, "Unknown clock chip"},
        {device(" S3MNAdjust 32\n"), 3, "M adjust (max. 31) expected"},
        {device(" S3MNAdjust - x\n"), 3, "M adjust (max. 31) expected"},
        {device(" S3MNAdjust 1 -256\n"), 3, "N adjust (max. 255) expected"},
        {device(" S3MClk x\n"), 3, "MCLK value in MHz expected"},
        {device(" ChipID x\n"), 3, "ChipID expected"},
        {device(" ChipRev x\n"), 3, "ChipRev expected"},
        {device(" VGABase x\n"), 3, "VGA aperature base address expected"},
        {device(" S3RefClk x\n"), 3, "RefCLK value in MHz expected"},
        {device(" S3BlankDelay 8\n"), 3, "number(s) 0..7 expected"},
        {device(" S3BlankDelay 1 8\n"), 3, "number2 0..7 expected"},
        {device(" TextClockFreq x\n"), 3, "Text clock expected"},
        {device(" Set_MemClk x\n"), 3, "Memory Clock value in MHz expected"},
        {device(" Set_LCDClk x\n"), 3, "LCD Clock value in MHz expected"},
        {section("Device", " Identifier \"card\"\n", false), 0, "Unexpected EOF (missing EndSection?)"},
        {monitor(" ModelName 1\n"), 3, "model name expected"},
        {monitor(" Bandwidth x\n"), 3, "Bandwidth number expected"},
        {monitor(" HorizSync x\n"), 3, "Horizontal sync value expected"},
        {monitor(" HorizSync 30- x\n"), 3, "Upperbound for horizontal sync value expected"},
        {monitor(" HorizSync 30, x\n"), 3, "Horizontal sync value expected"},
        {monitor(nine), 4, "Sorry. Too many horizontal sync intervals."},
        {monitor(" VertRefresh \"60\"\n"), 3, "Vertical refresh value expected"},
        {monitor(" VertRefresh 50 - \"x\"\n"), 3, "Upperbound for vertical refresh value expected"},
        {monitor(" VertRefresh 1,2,3,4,5,6,7,8,9\n"), 3, "Sorry. Too many vertical refresh intervals."},
        {monitor(" Gamma 11\n"), 3, "gamma correction value(s) expected\n either one value or three r/g/b values with 0.1 <= gamma <= 10"},
        {monitor(" Gamma 1 2\n"), 4, "gamma correction value(s) expected\n either one value or three r/g/b values with 0.1 <= gamma <= 10"},
        {monitor(" Gamma 1 2 0.05\n"), 3, "gamma correction value(s) expected\n either one value or three r/g/b values with 0.1 <= gamma <= 10"},
        {monitor(" ModeLine \"a\" x\n"), 0, "Dotclock expected"},
        {monitor(" ModeLine 25.175 640 656 752 800 480 490 492 525\n"), 3, "Mode name expected"},
        {monitor(modes + " ModeLine x 640 656 752 800 480 490 492 525\n"), 0, "Dotclock expected"},
        {monitor(" ModeLine \"a\" 25 x\n"), 3, "Horizontal display expected"},
        {monitor(" ModeLine \"a\" 25 640 656 752 x\n"), 3, "Horizontal total expected"},
        {monitor(" ModeLine \"a\" 25 640 656 752 800 480 x\n"), 3, "Vertical sync start expected"},
        {monitor(" ModeLine \"a\" 25 640 656 752 800 480 490 492\n"), 4, "Vertical total expected"},
        {monitor(" ModeLine \"a\" 25 640 656 752 800 480 490 492 525 HSkew x\n"), 3, "Horizontal skew expected"},
        {monitor(" DisplaySize 300 200\n"), 3, "Monitor section keyword expected"},
        {monitor(" Option \"DPMS\"\n"), 3, "Monitor section keyword expected"},
        {section("Monitor", " Identifier \"mon\"\n", false), 0, "Unexpected EOF. Missing EndSection?"},
        {monitor(" Mode 1\n"), 0, "Mode name expected"},
        {monitor(" Mode \"m\"\n  DotClock x\n"), 0, "Dotclock expected"},
        {monitor(" Mode \"m\"\n  Flags Interlace\n"), 4, "Flag string expected.  Note: flags must be in \"\""},
        {monitor(" Mode \"m\"\n  Flags \"+hsync\" \"bogus\"\n"), 4, "Unknown flag string"},
        {monitor(" Mode \"m\"\n  Flags \"hskew\"\n"), 4, "Unknown flag string"},
        {monitor(" Mode \"m\"\n  HSkew \"1\"\n"), 4, "Horizontal skew expected"},
        {monitor(" Mode \"m\"\n  HTimings 1 2 3 4\n  VTimings 1 2 3 4\n EndMode\n"), 6, "the dotclock is missing"},
        {monitor(" Mode \"m\"\n  DotClock 25\n  VTimings 1 2 3 4\n EndMode\n"), 6, "the horizontal timings are missing"},
        {monitor(" Mode \"m\"\n  DotClock 25\n  HTimings 1 2 3 4\n  Other 1\n EndMode\n"), 7, "the vertical timings are missing"},
        {monitor(" Mode \"m\"\n  DotClock 25\n"), 0, "Unexpected EOF. Missing EndSection?"},
        {section("Module", " Load 1\n"), 2, "Dynamic module expected"},
        {section("Module", " ModulePath \"/x\"\n"), 2, "Module section keyword expected"},
        {section("Module", "", false), 0, "Unexpected EOF. Missing EndSection?"},
        {HW + section("Screen", "    Identifier \"s\"\n"), 11, "The screen section must begin with the 'driver' line"},
        {HW + section("Screen", " Driver svga\n"), 11, "Driver name expected"},
        {HW + section("Screen", " Driver \"vesa\"\n"), 11, "Not a recognized driver name"},
        {HW + section("Screen", " Driver \"svga\"\n Device 1\n"), 12, "Device name expected"},
        {HW + section("Screen", " Driver \"svga\"\n Device \"other\"\n"), 12, "Not a declared device"},
        {section("Screen", " Driver \"svga\"\n Device \"card\"\n") + CARD, 3, "Not a declared device"},
        {HW + section("Screen", " Driver \"svga\"\n Monitor 1\n"), 12, "Monitor name expected"},
        {HW + section("Screen", " Driver \"svga\"\n Monitor \"Mon\"\n"), 12, "Not a declared monitor"},
        {HW + section("Screen", " Driver \"svga\"\n ScreenNo x\n"), 12, "Screen number expected"},
        {HW + section("Screen", " Driver \"svga\"\n BlankTime x\n"), 12, "Screensaver blank time expected"},
        {HW + section("Screen", " Driver \"svga\"\n StandbyTime x\n"), 12, "Screensaver standby time expected"},
        {HW + section("Screen", " Driver \"svga\"\n SuspendTime x\n"), 12, "Screensaver suspend time expected"},
        {HW + section("Screen", " Driver \"svga\"\n OffTime x\n"), 12, "Screensaver off time expected"},
        {HW + section("Screen", " Driver \"svga\"\n DefaultColorDepth x\n"), 12, "Default color depth expected"},
        {HW + section("Screen", " Driver \"svga\"\n RefreshRate x\n"), 12, "Vertical refresh rate expected"},
        {HW + section("Screen", " Driver \"svga\"\n SubSection \"Displays\"\n"), 12, "You must say \"Display\" here"},
        {HW + section("Screen", " Driver \"svga\"\n Driver \"svga\"\n"), 12, "Screen section keyword expected"},
        {HW + section("Screen", " Driver \"svga\"\n Identifier \"s\"\n"), 12, "Screen section keyword expected"},
        {HW + section("Screen", " Driver \"svga\"\n", false), 0, "Unexpected EOF (missing EndSection?)"},
        {HW + screen("svga", " Monitor \"mon\"\n", ""), 15, "A screen must specify a device"},
        {HW + display("  Depth x\n"), 15, "Display depth expected"},
        {HW + display("  Weight x\n"), 15, "Display weight expected"},
        {HW + display("  Weight 5 6\n"), 16, "Display weight expected"},
        {HW + display("  ViewPort x\n"), 15, "Viewport X expected"},
        {HW + display("  ViewPort 0 x\n"), 15, "Viewport Y expected"},
        {HW + display("  Virtual x\n"), 15, "Virtual X expected"},
        {HW + display("  Virtual 800 x\n"), 15, "Virtual Y expected"},
        {HW + display("  Visual 1\n"), 15, "Visual name expected"},
        {HW + display("  Visual \"TrueColor\"\n  Visual \"PseudoColor\"\n"), 16, "Only one default visual may be specified"},
        {HW + display("  Black 1 2 x\n"), 15, "RGB value expected"},
        {HW + display("  White 1\n"), 16, "RGB value expected"},
        {HW + display("  Modes 640x480\n"), 15, "Mode name expected"},
        {HW + display("  Option 1\n"), 15, "Option string expected"},
        {HW + display("  InvertVCLK \"a\" 1\n"), 15, "This must be after the Modes line"},
        {HW + display("  Modes \"a\"\n  InvertVCLK a 1\n"), 16, "Mode name expected"},
        {HW + display("  Modes \"a\"\n  InvertVCLK \"a\" 2\n"), 16, "0 or 1 expected"},
        {HW + display("  Modes \"a\"\n  EarlySC \"b\" 1\n"), 16, "No mode of that name in the Modes line"},
        {HW + display("  Modes \"a\"\n  BlankDelay \"a\" 8\n"), 16, "number(s) 0..7 expected"},
        {HW + display("  Modes \"a\"\n  BlankDelay \"a\" 7 8\n"), 16, "number2 0..7 expected"},
        {HW + display("  Ramdac \"x\"\n"), 15, "Display subsection keyword expected"},
        {HW + "Section \"Screen\"\n Driver \"svga\"\n SubSection \"Display\"\n", 0, "Unexpected EOF (missing EndSubSection)"},
    };
    for (const Case &c : cases) {
        TclResult got = r.read(std::string(KEYBOARD) + POINTER + c.text);
        EXPECT_EQ(got.code, TCL_ERROR) << c.text;
        std::string want = c.line ? "\n" + c.message + "\n" : "\nFatal server error:\n" + c.message + "\n";
        ASSERT_GE(got.text.size(), want.size()) << c.text;
        EXPECT_EQ(got.text.substr(got.text.size() - want.size()), want) << c.text << "\n" << got.text;
        if (c.line) {
            EXPECT_NE(got.text.find("\nConfig Error: " + r.configPath() + ":" + std::to_string(c.line + 7) + "\n"),
                      std::string::npos)
                << c.text << "\n" << got.text;
        }
    }
}

} // namespace
