// drvconform's visual tests end to end: the program on its own terminal on
// the simulated PC, the frames it shows read from the screen snapshots
// (their hash and PNG image), the test device's calls from its log.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "conform_run.h"
#include "default_palette.h"
#include "gaimport.h"
#include "gfxtest.h"
#include "image.h"
#include "kestrix/gadevice.h"
#include "kxsim/machine.h"
#include "scratch.h"
#include "screenshot.h"

using conformtest::ConformRun;
using conformtest::Screen;

namespace {

// The 8 x 16 font graphics.bpd hands its drivers, read in a child process.
std::vector<uint8_t> deviceFont()
{
    kxtest::ScratchDir root;
    std::string dir = root.dir("kestrix");
    root.dir("kestrix/config");
    kxtest::copyFile(kxtest::builtModule("graphics.bpd"), dir + "/graphics.bpd");
    kxtest::copyFile(kxtest::testModulePath("fakegfx.bpd"), dir + "/fakegfx.bpd");
    std::string file = root / "font";
    kxtest::ChildRun run = kxtest::inChild([&] {
        kxsim::configure(conformtest::fakeDeviceMachine());
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(h->font8x16), 4096);
    });
    EXPECT_EQ(run.status, 0) << run.out;
    std::string bytes = kxtest::fileText(file);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct Rgb {
    const kxguest::Screenshot &shot;
    bool white(int x, int y) const
    {
        const uint8_t *p = &shot.rgb[(static_cast<size_t>(y) * shot.image.width + x) * 3];
        return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
    }
};

// Glyph bits of `text` drawn at (x, y) that are not white, and how many
// bits its glyphs set.
struct TextBits {
    int set = 0, notWhite = 0;
};
TextBits textBits(const Rgb &rgb, const std::vector<uint8_t> &font, const std::string &text, int x, int y)
{
    TextBits bits;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t *glyph = &font[16 * static_cast<uint8_t>(text[i])];
        for (int r = 0; r < 16; ++r)
            for (int b = 0; b < 8; ++b)
                if (glyph[r] & (0x80 >> b)) {
                    ++bits.set;
                    bits.notWhite += !rgb.white(x + 8 * static_cast<int>(i) + b, y + r);
                }
    }
    return bits;
}

void expectTextInWhite(const Rgb &rgb, const std::vector<uint8_t> &font, const std::string &text, int x, int y)
{
    TextBits bits = textBits(rgb, font, text, x, y);
    EXPECT_GT(bits.set, 0) << text;
    EXPECT_EQ(bits.notWhite, 0) << text << " at " << x << "," << y;
}

void expectWhiteBorder(const Rgb &rgb, int width, int height)
{
    for (int x = 0; x < width; ++x) {
        ASSERT_TRUE(rgb.white(x, 0)) << "top border at " << x;
        ASSERT_TRUE(rgb.white(x, height - 1)) << "bottom border at " << x;
    }
    for (int y = 0; y < height; ++y) {
        ASSERT_TRUE(rgb.white(0, y)) << "left border at " << y;
        ASSERT_TRUE(rgb.white(width - 1, y)) << "right border at " << y;
    }
}

// A run of the program on the ViRGE with PNG snapshots, at the mode menu
// of a depth key.
Screen virgeModeMenu(ConformRun &run, const std::string &depthKey)
{
    run.next();
    run.press("0");
    return run.press(depthKey);
}

ConformRun::Options pngOptions(std::vector<std::string> arguments = {})
{
    ConformRun::Options options;
    options.png = true;
    options.arguments = std::move(arguments);
    return options;
}

struct Frame {
    Screen screen;
    kxguest::Screenshot shot;
};

// The drawing test of the ViRGE's 640x480 mode of one depth: its frame.
Frame drawingTestFrame(const std::string &depthKey, int bits, bool softwareOnly)
{
    ConformRun run(conformtest::virgeMachine(), pngOptions(softwareOnly ? std::vector<std::string>{"-s"}
                                                                        : std::vector<std::string>{}));
    Screen menu = virgeModeMenu(run, depthKey);
    std::string key = menu.menuKey("640x480x" + std::to_string(bits) + ",");
    EXPECT_FALSE(key.empty()) << menu.dump();
    run.press(key);
    Frame shown{run.press("0"), {}}; // the user default rate
    shown.shot = kxguest::readPng(shown.screen.png);
    Screen back = run.press("\x1b");
    EXPECT_FALSE(back.hasRow("ERROR: Video mode did not set correctly!")) << back.dump();
    run.type("qqqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    return shown;
}

class DrawingTestOnTheVirge : public ::testing::TestWithParam<std::pair<const char *, int>> {};

} // namespace

TEST_P(DrawingTestOnTheVirge, SameFrameWithTheEngineAndTheRasteriserBorderAndTextInDefaultColour)
{
    const char *depthKey = GetParam().first;
    int bits = GetParam().second;
    Frame engineRun = drawingTestFrame(depthKey, bits, false);
    Frame softwareRun = drawingTestFrame(depthKey, bits, true);
    const Screen &engine = engineRun.screen, &software = softwareRun.screen;
    std::string mode = "graphics 640x480x" + std::to_string(bits);
    ASSERT_EQ(engine.mode, mode) << engine.dump();
    ASSERT_EQ(software.mode, mode) << software.dump();
    ASSERT_FALSE(engine.frame.empty());
    if (bits == 8) {
        // The default palette in the ViRGE's 6-bit DAC: the top six bits.
        std::string dac;
        char entry[7];
        for (uint32_t e : conformtest::expectedDefaultPalette()) {
            snprintf(entry, sizeof entry, "%02x%02x%02x", (e >> 18) & 0x3F, (e >> 10) & 0x3F, (e >> 2) & 0x3F);
            dac += entry;
        }
        EXPECT_EQ(engine.dac, dac);
    }
    EXPECT_EQ(engine.frame, software.frame) << "the engine and the rasteriser drew different frames";

    const kxguest::Screenshot &shot = engineRun.shot;
    ASSERT_EQ(shot.error, "") << engine.png;
    ASSERT_EQ(shot.image.width, 640u);
    ASSERT_EQ(shot.image.height, 480u);
    Rgb rgb{shot};
    // White is the default colour at every depth (entry 15 of the default
    // palette at 8 bits).
    expectWhiteBorder(rgb, 640, 480);
    std::vector<uint8_t> font = deviceFont();
    ASSERT_EQ(font.size(), 4096u);
    std::vector<std::pair<int, std::string>> texts = {
        {80, "Drawing test"},
        {112, "Video mode: 640 x 480 " + std::to_string(bits) + " bit Linear"},
        {160, "You should see a colorful pattern of lines on the screen"},
        {176, "Press any key to continue"},
    };
    if (bits == 8)
        texts.emplace_back(128, "Maximum x: 639, Maximum y: 479, BytesPerLine 640, Pages: 13");
    for (const auto &text : texts)
        expectTextInWhite(rgb, font, text.second, 80, text.first);
}

INSTANTIATE_TEST_SUITE_P(Depths, DrawingTestOnTheVirge,
                         ::testing::Values(std::make_pair("1", 8), std::make_pair("2", 15), std::make_pair("3", 16),
                                           std::make_pair("4", 24), std::make_pair("5", 32)),
                         [](const auto &info) { return std::to_string(info.param.second) + "bits"; });

namespace {

// The test device: the driver's entries as given, one 8-bit mode.
ConformRun::Options fakeOptions(const std::string &entries, const std::string &mode,
                                std::vector<std::string> arguments = {})
{
    ConformRun::Options options;
    options.arguments = std::move(arguments);
    options.testDrivers = {"fakegfx.bpd"};
    options.configFiles = {{"fakegfx.cfg", "attributes 0x40f\nmemory 4096\nclock 10000\n" + entries +
                                               "mode 0x003 640 400 0 0x40000000 cell=8x16\n" + mode}};
    return options;
}

std::vector<std::string> logLines(const ConformRun &run, const std::string &call)
{
    std::istringstream in(run.configFile("fakegfx.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, call.size(), call) == 0)
            lines.push_back(line);
    return lines;
}

// The log from the graphics mode's set on.
std::vector<std::string> logAfterModeSet(const ConformRun &run, const std::string &set)
{
    std::istringstream in(run.configFile("fakegfx.log"));
    std::vector<std::string> lines;
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, set.size(), set) == 0)
            on = true;
        if (on)
            lines.push_back(line);
    }
    return lines;
}

size_t countStarting(const std::vector<std::string> &lines, const std::string &start)
{
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.compare(0, start.size(), start) == 0;
    return n;
}

const char kAllEntries[] = "entries 2 0,1,2,3,4,5,6,7,8,9,10\n"
                           "entries 5 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n"
                           "entries 6 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28\n";

// Runs the 8-bit menu's only mode at the user default rate, types `keys`
// at its drawing test and comes back to the menus.
void runMode(ConformRun &run, const std::string &keys)
{
    run.next();
    run.press("0");
    run.press("1");
    run.press("0");
    run.press("0");
    run.pressUntil(keys, "Which 8 bit video mode to test:");
    run.type("qqqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
}

} // namespace

TEST(DrvconformSeries, SoftwareOnlyCallsNoRenderEntryWhileStateReachesTheDriver)
{
    // An accelerated linear 8-bit mode of one page.
    const std::string mode = "mode 0x101 640 480 8 0xd\n";
    for (bool softwareOnly : {true, false}) {
        SCOPED_TRACE(softwareOnly ? "-s" : "the driver's render entries");
        ConformRun run(conformtest::fakeDeviceMachine(),
                       fakeOptions(kAllEntries, mode, softwareOnly ? std::vector<std::string>{"-s"}
                                                                   : std::vector<std::string>{}));
        runMode(run, "\x1b");
        std::vector<std::string> log = logAfterModeSet(run, "SetVideoMode 0x4101");
        ASSERT_FALSE(log.empty());
        // SetDrawTarget, SetMix, SetForegroundColor, SetBackgroundColor and
        // SetClipRectangle all reach the driver.
        for (const char *entry : {"entry 5.0 ", "entry 5.6 12 ", "entry 5.7 15 ", "entry 5.8 0 ", "entry 5.9 0 "})
            EXPECT_GT(countStarting(log, entry), 0u) << entry;
        if (softwareOnly)
            EXPECT_EQ(countStarting(log, "entry 6."), 0u);
        else
            EXPECT_GT(countStarting(log, "entry 6.14 "), 0u) << "lines through the driver";
    }
}

TEST(DrvconformSeries, EscapeAtTheDrawingTestEndsTheSeriesAndSetsThePreviousMode)
{
    // Four pages, stereo, multi-buffered: the page flip test would follow.
    ConformRun run(conformtest::fakeDeviceMachine(),
                   fakeOptions(kAllEntries, "mode 0x101 640 480 8 0x80f scan=1920\n"));
    runMode(run, "\x1b");
    std::vector<std::string> log = logAfterModeSet(run, "SetVideoMode 0x4101");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(countStarting(log, "SetStereoMode"), 0u);
    EXPECT_EQ(countStarting(log, "MoveDisplayStart "), 1u) << "only the drawing set-up's page 0";
    EXPECT_EQ(countStarting(log, "LoadPalette "), 1u) << "only the default palette";
    std::vector<std::string> sets = logLines(run, "SetVideoMode ");
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets[sets.size() - 2], "SetVideoMode 0x3 -1 -1 -1 refresh 0 -> 0") << "the menus' mode again";
}

TEST(DrvconformSeries, BankedModeWithoutTheBankSwitchDidNotSet)
{
    ConformRun run(conformtest::fakeDeviceMachine(),
                   fakeOptions("entries 2 1,2,3,4,5,6,7,8,9,10\n", "mode 0x101 640 480 8 0x3\n"));
    run.next();
    run.press("0");
    run.press("1");
    run.press("0");
    Screen error = run.press("0");
    bool shown = false;
    for (size_t r = 0; r < error.chars.size(); ++r)
        shown = shown || error.row(r).compare(0, 40, "ERROR: Video mode did not set correctly!") == 0;
    EXPECT_TRUE(shown) << error.dump();
    run.press("x");
    run.type("qqqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    EXPECT_EQ(logLines(run, "SetBank").size(), 0u);
    EXPECT_EQ(logLines(run, "SetVideoMode ").back(), "SetVideoMode 0x3 -1 -1 -1 refresh 0 -> 0");
}

namespace {

struct Call {
    std::string name;
    std::vector<long> args;
};

// The group 2 calls of the log after the graphics mode was set.
std::vector<Call> displayCalls(const ConformRun &run)
{
    std::vector<Call> calls;
    for (const std::string &line : logAfterModeSet(run, "SetVideoMode 0x4101")) {
        std::istringstream words(line);
        Call c;
        words >> c.name;
        if (c.name != "MoveDisplayStart" && c.name != "GetFlipStatus" && c.name != "LoadPalette" &&
            c.name != "MoveStereoDisplayStart")
            continue;
        for (long v; words >> v;)
            c.args.push_back(v);
        calls.push_back(c);
    }
    return calls;
}

// Snapshots are also taken while an animated test looks for a key: the
// first one from `s` on whose DAC is `dac` (the harness gives up after its
// time-out).
Screen untilDac(ConformRun &run, Screen s, const std::string &dac)
{
    while (s.dac != dac)
        s = run.next();
    return s;
}

// The ramp of the palette test at an intensity out of 255, as the 6-bit
// DAC holds it.
std::string dacOfRamp(int intensity = 255)
{
    std::string hex;
    char byte[3];
    for (int i = 0; i < 256; ++i) {
        int v = (4 * (i % 64) * intensity / 255) >> 2, part = i / 64;
        int rgb[3] = {part == 0 || part == 1 ? v : 0, part == 0 || part == 2 ? v : 0, part == 0 || part == 3 ? v : 0};
        for (int c : rgb) {
            snprintf(byte, sizeof byte, "%02x", c);
            hex += byte;
        }
    }
    return hex;
}

} // namespace

TEST(DrvconformSeries, PageFlipVisitsEveryPageWithTheWaitsOfItsFlipMode)
{
    const long page = 640 * 480;
    struct Case {
        const char *name, *mode, *keys;
        std::vector<long> waits; // the last display starts of the loop
        int flipStatusAt;        // index into `waits` after a GetFlipStatus, -1 none
        const char *entries = kAllEntries;
    } cases[] = {
        {"double buffered, four pages", "mode 0x101 640 480 8 0x7 scan=1920\n", "xvvx", {1, 0, 1}, -1},
        {"triple buffered, four pages", "mode 0x101 640 480 8 0x407 scan=1920\n", "xvvvx", {1, 0, 0, 1}, 1},
        {"triple buffered, two pages", "mode 0x101 640 480 8 0x407 scan=960\n", "xvvvx", {1, 1, 0, 1}, -1},
        {"triple buffered without the flip status", "mode 0x101 640 480 8 0x407 scan=1920\n", "xvvvx",
         {1, 1, 0, 1}, -1, "entries 2 0,1,2,4,5,6,7,8,9,10\n"},
        {"one page", "mode 0x101 640 480 8 0x407\n", "x", {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConformRun run(conformtest::fakeDeviceMachine(), fakeOptions(c.entries, c.mode));
        run.next();
        run.press("0");
        run.press("1");
        run.press("0");
        run.press("0");
        // The palette test's first key: the ramp in the DAC.
        untilDac(run, run.press(c.keys), dacOfRamp());
        run.pressUntil("n", "Which 8 bit video mode to test:");
        run.type("qqqq");
        EXPECT_EQ(run.finish(), 0) << run.terminal();

        std::vector<Call> calls = displayCalls(run);
        std::vector<Call> starts;
        int flipStatusBefore = -1;
        for (const Call &call : calls) {
            if (call.name == "GetFlipStatus")
                flipStatusBefore = static_cast<int>(starts.size());
            if (call.name == "MoveDisplayStart")
                starts.push_back(call);
        }
        // Drawing set-up, then the page flip test: 0 with a wait, the loop,
        // 0 without; the stereo test that does not run shows page 0 again.
        ASSERT_GE(starts.size(), 2u + (c.waits.empty() ? 0 : 2 + c.waits.size()));
        for (const Call &s : {starts.front(), starts.back(), starts[starts.size() - 2]})
            EXPECT_EQ(s.args, (std::vector<long>{0, 0}));
        if (c.waits.empty()) {
            EXPECT_EQ(starts.size(), 2u) << "no flip test";
            continue;
        }
        EXPECT_EQ(starts[1].args, (std::vector<long>{0, 1}));
        size_t loopEnd = starts.size() - 2, loopBegin = 2;
        ASSERT_GE(loopEnd - loopBegin, c.waits.size());
        long pages = std::string(c.mode).find("scan=960") != std::string::npos ? 2 : 4;
        for (size_t i = loopBegin; i < loopEnd; ++i) {
            long expectedPage = static_cast<long>(i - loopBegin + 1) % pages;
            EXPECT_EQ(starts[i].args[0], expectedPage * page) << "display start " << i;
            size_t fromEnd = loopEnd - i;
            long wait = fromEnd <= c.waits.size() ? c.waits[c.waits.size() - fromEnd] : 1;
            EXPECT_EQ(starts[i].args[1], wait) << "display start " << i;
        }
        if (c.flipStatusAt < 0)
            EXPECT_EQ(flipStatusBefore, -1);
        else
            EXPECT_EQ(flipStatusBefore, static_cast<int>(loopEnd - c.waits.size()) + c.flipStatusAt);
    }
}

TEST(DrvconformSeries, PaletteFadeLoadsWithTheRetraceAndTheDefaultPaletteComesBack)
{
    ConformRun run(conformtest::fakeDeviceMachine(), fakeOptions(kAllEntries, "mode 0x101 640 480 8 0x5\n"));
    run.next();
    run.press("0");
    run.press("1");
    run.press("0");
    Screen drawing = run.press("0");
    untilDac(run, run.press("x"), dacOfRamp()); // the palette test's first key
    // Any key but the skipping ones fades out and back in; the next key
    // ends.
    Screen faded = untilDac(run, run.press("y"), dacOfRamp(0)); // faded out
    untilDac(run, faded, dacOfRamp(252));                          // and in
    Screen back = run.pressUntil("z", "Which 8 bit video mode to test:");
    run.type("qqqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    std::vector<Call> loads;
    for (const Call &c : displayCalls(run))
        if (c.name == "LoadPalette")
            loads.push_back(c);
    // The default palette, the ramp, 128 faded loads, the default palette.
    ASSERT_EQ(loads.size(), 131u);
    for (size_t i = 0; i < loads.size(); ++i) {
        bool fading = i >= 2 && i < 130;
        EXPECT_EQ(loads[i].args, (std::vector<long>{256, 0, fading ? 1 : 0})) << "load " << i;
    }
    EXPECT_EQ(drawing.dac.substr(15 * 6, 6), "3f3f3f") << "entry 15 of the default palette";
    EXPECT_EQ(back.dac, drawing.dac) << "the default palette again";
    EXPECT_NE(faded.dac, drawing.dac);
}

TEST(DrvconformSeries, StereoFlipsEyePairsWithOneBufferOfThreePagesOrTwoOfFour)
{
    const long page = 640 * 480;
    struct Case {
        const char *name, *scan;
        std::vector<long> loopLefts, loopWaits; // left-eye starts of the flips, in pages, and their waits
    } cases[] = {{"four pages: two buffers", "1920", {2, 0, 2}, {1, 0, 1}},
                 {"three pages: one buffer", "1440", {0, 0, 0}, {0, 0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConformRun run(conformtest::fakeDeviceMachine(),
                       fakeOptions(kAllEntries, std::string("mode 0x101 640 480 8 0x807 scan=") + c.scan + "\n"));
        // 'v' twice: no wait, then the retrace again.
        runMode(run, "xxvvxn");
        std::vector<std::string> log = logAfterModeSet(run, "SetVideoMode 0x4101");
        std::vector<Call> starts;
        for (const Call &call : displayCalls(run))
            if (call.name == "MoveStereoDisplayStart")
                starts.push_back(call);
        ASSERT_EQ(starts.size(), 2 + c.loopLefts.size());
        EXPECT_EQ(starts.front().args, (std::vector<long>{0, page, 1})) << "the first flip waits";
        EXPECT_EQ(starts.back().args, (std::vector<long>{0, page, 0})) << "page 0 at the end";
        for (size_t i = 0; i < c.loopLefts.size(); ++i) {
            long left = c.loopLefts[i] * page;
            EXPECT_EQ(starts[i + 1].args, (std::vector<long>{left, left + page, c.loopWaits[i]})) << "flip " << i;
        }
        size_t on = log.size(), off = log.size();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].compare(0, 12, "entry 2.4 1 ") == 0 && on == log.size())
                on = i;
            if (log[i].compare(0, 12, "entry 2.4 0 ") == 0)
                off = i;
        }
        ASSERT_LT(on, log.size()) << "SetStereoMode(1)";
        ASSERT_LT(off, log.size()) << "SetStereoMode(0)";
        EXPECT_LT(on, off);
    }
}

TEST(DrvconformSeries, NarrowModeShowsOnlyTheModeLine)
{
    ConformRun run(conformtest::virgeMachine(), pngOptions());
    Screen menu = virgeModeMenu(run, "1");
    std::string key = menu.menuKey("320x240x8,");
    ASSERT_FALSE(key.empty()) << menu.dump();
    run.press(key);
    Screen shown = run.press("0");
    kxguest::Screenshot shot = kxguest::readPng(shown.png);
    run.press("\x1b");
    run.type("qqqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    ASSERT_EQ(shot.error, "");
    ASSERT_EQ(shot.image.width, 320u);
    Rgb rgb{shot};
    std::vector<uint8_t> font = deviceFont();
    ASSERT_EQ(font.size(), 4096u);
    // The mode line at (8, 40) and the key line under it, in white.
    expectTextInWhite(rgb, font, "Video mode: 320 x 240 8 bit Linear", 8, 40);
    expectTextInWhite(rgb, font, "Press any key to continue", 8, 56);
    // The wide modes' heading at (80, 80) is not there.
    EXPECT_GT(textBits(rgb, font, "Drawing test", 80, 80).notWhite, 0);
}

TEST(DrvconformSeries, StereoLeftOutWithoutTheDriversStereoEntries)
{
    ConformRun run(conformtest::fakeDeviceMachine(),
                   fakeOptions("entries 2 0,1,3,5,6,7,8,9,10\n", "mode 0x101 640 480 8 0x807 scan=1920\n"));
    // The drawing and page flip tests, no stereo test, the palette test.
    runMode(run, "xxn");
    std::vector<std::string> log = logAfterModeSet(run, "SetVideoMode 0x4101");
    EXPECT_EQ(countStarting(log, "LoadPalette 256 0 0"), 3u) << "the palette test ran";
    EXPECT_EQ(countStarting(log, "MoveStereoDisplayStart"), 0u);
}

TEST(DrvconformSeries, WideDacRampsInAllEightBitsOnlyWithAnEightBitDac)
{
    std::string machine = conformtest::fakeDeviceMachine();
    machine.replace(0, 3, "vga dac-bits=8");
    ConformRun::Options options = fakeOptions(kAllEntries, "mode 0x101 640 480 8 0x5\n");
    options.configFiles[0].second.replace(0, std::string("attributes 0x40f").size(), "attributes 0x42f");
    ConformRun run(machine, options);
    run.next();
    run.press("0");
    run.press("1");
    run.press("0");
    run.press("0");
    run.press("x"); // the palette test
    Screen wide = run.press("n"); // the palette test skipped: the wide DAC test
    ASSERT_EQ(wide.dac.size(), 256u * 6);
    for (int i = 0; i < 64; ++i) {
        char entries[3][7];
        snprintf(entries[0], 7, "%02x0000", 4 * i);
        snprintf(entries[1], 7, "00%02x00", 4 * i);
        snprintf(entries[2], 7, "0000%02x", 4 * i);
        for (int part = 0; part < 3; ++part)
            EXPECT_EQ(wide.dac.substr(6 * (64 * (part + 1) + i), 6), entries[part]) << "entry " << 64 * (part + 1) + i;
    }
    EXPECT_EQ(wide.dac.substr(6 * 15, 6), "ffffff") << "the default colour white";
    run.pressUntil("x", "Which 8 bit video mode to test:");
    run.type("qqqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    EXPECT_EQ(countStarting(logAfterModeSet(run, "SetVideoMode 0x4101"), "LoadPalette 256 0 0"), 5u)
        << "default, ramp, wide ramps, default";
}

TEST(DrvconformSeries, PlanarModesDrawnThroughTheGraphicsController)
{
    std::vector<uint8_t> font = deviceFont();
    ASSERT_EQ(font.size(), 4096u);
    struct Case {
        const char *entry;
        int height;
    } cases[] = {{"640x480x4,", 480}, {"640x350x4,", 350}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        ConformRun run(conformtest::virgeMachine(), pngOptions());
        Screen menu = virgeModeMenu(run, "0");
        std::string key = menu.menuKey(c.entry);
        ASSERT_FALSE(key.empty()) << menu.dump();
        int pages = 0;
        for (size_t r = 0; r < menu.chars.size() && !pages; ++r)
            sscanf(menu.row(r).c_str(), ("  [" + key + "] - " + c.entry + " %d page").c_str(), &pages);
        ASSERT_GT(pages, 0) << menu.dump();
        run.press(key);
        Screen shown = run.press("0");
        kxguest::Screenshot shot = kxguest::readPng(shown.png);
        // With more pages the page flip test shows each one cleared of the
        // drawing test's colours on all four planes: only black and colour
        // 15 (white) are drawn on them. Snapshots come as it looks for a
        // key; a full cycle of pages comes back to the drawing test's page.
        if (pages > 1) {
            Screen flip = run.press("x");
            for (int n = 0; n <= pages; ++n, flip = run.next()) {
                kxguest::Screenshot frame = kxguest::readPng(flip.png);
                ASSERT_EQ(frame.error, "") << "flip " << n;
                size_t other = 0;
                for (size_t i = 0; i < frame.rgb.size(); i += 3) {
                    int sum = frame.rgb[i] + frame.rgb[i + 1] + frame.rgb[i + 2];
                    other += sum != 0 && sum != 3 * 255;
                }
                EXPECT_EQ(other, 0u) << "flip " << n << " shows other colours";
            }
        }
        Screen back = run.pressUntil("\x1b", "Which 4 bit video mode to test:");
        EXPECT_FALSE(back.hasRow("ERROR: Video mode did not set correctly!")) << back.dump();
        run.type("qqqq");
        EXPECT_EQ(run.finish(), 0) << run.terminal();
        ASSERT_EQ(shown.mode, "graphics 640x" + std::to_string(c.height) + "x4") << shown.dump();
        ASSERT_EQ(shot.error, "");
        ASSERT_EQ(shot.image.width, 640u);
        // Colour 15 is white in the mode's palette: the border and the text.
        Rgb rgb{shot};
        expectWhiteBorder(rgb, 640, c.height);
        expectTextInWhite(rgb, font, "Video mode: 640 x " + std::to_string(c.height) + " 4 bit Banked", 80, 112);
    }
}

namespace {

// The 2D catalogue on the test device: its render entries only log, so
// the log shows every draw and state call the catalogue made.
const char kCatalogueState[] = "entries 5 0,1,2,3,4,5,6,7,8,9,10,11,13,14,15,16,17\n"; // no transparent mono select
const char kCatalogueRenderWithoutStipple[] =
    "entries 6 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,16,17,18,19,20,21,22,23,24,25,26,27,28\n";

std::vector<int> words(const std::string &line)
{
    std::istringstream in(line.substr(line.find(' ', 6)));
    std::vector<int> values;
    for (long v; in >> v;)
        values.push_back(static_cast<int>(v));
    return values;
}

// A run of the one 8-bit mode whose keys go on until the menu comes back.
std::vector<std::string> catalogueLog(const std::string &entries, const std::string &mode,
                                      std::vector<std::string> arguments = {})
{
    ConformRun run(conformtest::fakeDeviceMachine(), fakeOptions(entries, mode, std::move(arguments)));
    runMode(run, std::string(400, ' '));
    return logAfterModeSet(run, "SetVideoMode 0x4101");
}

} // namespace

TEST(DrvconformCatalogue, MixMapClipAndSkipRulesOnTheTestDevice)
{
    std::vector<std::string> log =
        catalogueLog(std::string("entries 2 0,1,2,3,4,5,6,7,8,9,10\n") + kCatalogueState +
                         kCatalogueRenderWithoutStipple + "mixmap 0,1,2,3,4,5,-1,7,8,9,10,11,12,13,14,15\n",
                     "mode 0x101 640 480 8 0xd\n");
    ASSERT_FALSE(log.empty());
    // The XOR variants are left out; AND and OR draw over the replace run.
    EXPECT_EQ(countStarting(log, "entry 5.6 6 "), 0u);
    EXPECT_GT(countStarting(log, "entry 5.6 8 "), 0u);
    EXPECT_GT(countStarting(log, "entry 5.6 14 "), 0u);
    // The four clipped image runs, each clip switched off again.
    EXPECT_EQ(countStarting(log, "entry 5.9 1 50 50 539 379 "), 4u);
    // No stipple line entry: that test is skipped.
    EXPECT_EQ(countStarting(log, "entry 6.15 "), 0u);
    // Without the transparent select only the odd columns of pattRectTest
    // are drawn: 128 cells for each of the three mixes.
    EXPECT_EQ(countStarting(log, "entry 6.8 "), 3u * 128u);
    // Eight blit passes of 60 copies each; none reads or writes below the
    // page (the lowest row is 479).
    std::vector<std::string> blits;
    for (const std::string &line : log)
        if (line.compare(0, 11, "entry 6.23 ") == 0)
            blits.push_back(line);
    EXPECT_EQ(blits.size(), 8u * 60u);
    for (const std::string &blit : blits) {
        std::vector<int> v = words(blit);
        ASSERT_GE(v.size(), 7u) << blit;
        EXPECT_LE(std::max(v[1], v[5]) + v[3], 480) << blit;
        EXPECT_LE(std::max(v[0], v[4]) + v[2], 640) << blit;
    }
    EXPECT_EQ(countStarting(log, "entry 6.23 9 5 631 470 5 10 12 "), 60u) << "the left,down pass";
}

TEST(DrvconformCatalogue, EmulatedCatalogueInALinearModeWithout2DDrawsOnlyThroughTheRasteriser)
{
    // Without the 2D attribute the driver's tables are not used and the
    // mode's alignment words are 0.
    std::vector<std::string> log = catalogueLog(std::string("entries 2 0,1,2,3,4,5,6,7,8,9,10\n") + kAllEntries,
                                                "mode 0x101 640 480 8 0x5\n", {"-e"});
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(countStarting(log, "entry 5."), 0u);
    EXPECT_EQ(countStarting(log, "entry 6."), 0u);
    // The mode was set back after the catalogue.
    EXPECT_GT(countStarting(log, "SetVideoMode 0x3"), 0u);
}
