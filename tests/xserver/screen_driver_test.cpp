// The display driver's screen on the simulated ViRGE/DX: what the CRTC
// shows after each mode switch, the refresh rate each mode set uses, the
// console the close gives back, direct access and its palette, the 3-3-2
// ramp of an 8-bit TrueColor screen, the pixmap cache across a VT trip, and
// the scenes of tests/xserver/scenes/ against their expected dumps.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "image.h"
#include "kxsim/virge.h"
#include "kxsim/virgedisplay.h"

using kxsim::Console;
using namespace drivertest;

namespace {

// Looks for the first card that has a display attached. There is no reference to return when none
// is found, so the process ends after the failure is noted.
kxsim::VirgeDisplay &display()
{
    for (const auto &d : kxsim::machine().devices())
        if (auto *card = dynamic_cast<kxsim::Virge *>(d.get()))
            if (kxsim::VirgeDisplay *shown = kxsim::VirgeDisplay::of(*card))
                return *shown;
    ADD_FAILURE() << "no ViRGE display";
    abort();
}

// The whole palette as 768 bytes, red, green and blue of entry 0 first, so that two states can be
// compared as vectors.
std::vector<uint8_t> dac()
{
    kxsim::Vga *vga = kxsim::machine().find<kxsim::Vga>("vga");
    std::vector<uint8_t> d;
    for (int i = 0; i < 256; ++i) {
        kxsim::VgaColour c = vga->dac(uint8_t(i));
        d.insert(d.end(), {c.red, c.green, c.blue});
    }
    return d;
}

// The characters and attributes of the text screen as shown.
std::vector<uint8_t> textShown(unsigned &columns, unsigned &rows)
{
    // Two bytes a cell, so a screen of 80 x 25 gives 4000. The size of the screen comes back
    // through columns and rows.
    std::vector<uint8_t> bytes;
    for (const kxsim::TextCell &c : display().textScreen(columns, rows))
        bytes.insert(bytes.end(), {c.character, c.attribute});
    return bytes;
}

std::string displayState()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    display().dumpState(out);
    // The stream sets text and size for good only when it is closed, so the string is made after
    // this. The buffer then belongs to the caller and is released with free().
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
}

// Steps through the modes at one and at two bytes a pixel, and compares what the CRTC scans out
// with the mode the driver says is current.
TEST(DriverScreenShown, EachModeSwitchShowsTheModesSizeOnTheFirstModesPitch)
{
    Config config;
    config.modes = {"1024x768", "800x600", "640x480"};
    for (const char *bpp : {"8", "16"}) {
        kxtest::ChildRun run = withScreen(kVirge, config, {"-bpp", bpp}, [](ScreenPtr pScreen) {
            kxsim::VirgeScanOut first = display().scanOut();
            EXPECT_EQ(first.width, 1024u);
            EXPECT_EQ(first.height, 768u);
            // The pitch is worked out once, before any switch: with a virtual width of 1024 it is
            // 1024 bytes at 8 bpp and 2048 at 16. The smaller modes must keep it, as the pixels in
            // memory do not move when the mode changes.
            const uint32_t pitch = uint32_t(corvaneInfoRec.virtualX * corvaneBytesPerPixel);
            EXPECT_EQ(first.lineBytes, pitch);
            // Three steps through three modes end at the first one again, so setting 1024x768 a
            // second time is covered too.
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(xf86ZoomViewport(pScreen, 1));
                // Read after the switch, since modes points to the current mode and moves with it.
                const DisplayModeRec &m = *corvaneInfoRec.modes;
                kxsim::VirgeScanOut s = display().scanOut();
                kxsim::VirgeTiming t = display().timing();
                EXPECT_EQ(s.width, unsigned(m.HDisplay)) << m.name;
                EXPECT_EQ(s.height, unsigned(m.VDisplay)) << m.name;
                EXPECT_EQ(t.hDisplay, unsigned(m.HDisplay)) << m.name;
                EXPECT_EQ(t.vDisplay, unsigned(m.VDisplay)) << m.name;
                EXPECT_EQ(s.lineBytes, pitch) << m.name << ": the line length of the first mode set";
            }
        });
        EXPECT_CHILD_CASE_PASSED(run, bpp);
    }
}

// The child prints marks around each mode switch, and the parent cuts its stderr at those marks to
// see which messages belong to which mode. The rate is checked twice, by the driver's message and
// by the CRTC's timing.
TEST(DriverScreenShown, ACommandLineRateIsUsedOnlyForTheModesThatListIt)
{
    Config config;
    config.modes = {"1024x768", "800x600", "640x480"};
    kxtest::ChildRun run = startServer(
        kVirge, config, {"-vfreq", "56"},
        [](Bool ok) {
            ASSERT_TRUE(ok);
            ASSERT_TRUE(xf86InitScreens(0, nullptr));
            ScreenPtr pScreen = xf86ScreenList[0];
            for (int i = 0; i < 3; ++i) {
                // This mark names the mode being left; the one after the switch names the mode
                // that was set, together with its rate.
                fprintf(stderr, "-- set %s\n", corvaneInfoRec.modes->name);
                ASSERT_TRUE(xf86ZoomViewport(pScreen, 1));
                // The rate each set used, as the CRTC runs it.
                kxsim::VirgeTiming t = display().timing();
                // Pixels per second over pixels per frame: 36 MHz with totals of 1024 x 625 gives
                // 56.25 Hz.
                double hz = t.pixelClockHz / (double(t.hTotal) * t.vTotal);
                fprintf(stderr, "-- %s at %.2f\n", corvaneInfoRec.modes->name, hz);
            }
            fprintf(stderr, "-- set %s\n", corvaneInfoRec.modes->name);
            xf86CloseServer();
        },
        false);
    EXPECT_CHILD_PASSED(run);
    // Between one mark and the next: the messages of that mode's set.
    const std::string line = "Using a 56 Hz vertical refresh rate.\n";
    // What comes before the first mark was written while the server started, so it holds the
    // messages of the first mode set.
    size_t at = run.err.find("-- set ");
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_FALSE(contains(run.err.substr(0, at), "Using a 60 Hz")) << run.err;
    EXPECT_TRUE(contains(run.err.substr(0, at), line)) << "the first set, 1024x768\n" << run.err;
    // In the order the switches reach them, which ends at the first mode again. 640x480 has no 56
    // Hz timing to use and has to fall back to 60.
    const struct {
        const char *name;
        bool at56;
    } sets[] = {{"800x600", true}, {"640x480", false}, {"1024x768", true}};
    for (const auto &s : sets) {
        const std::string mark = std::string("-- ") + s.name + " at ";
        // The search goes on from the end of the previous piece, so a message is not counted for
        // two modes.
        size_t end = run.err.find(mark, at);
        ASSERT_NE(end, std::string::npos) << mark << "\n" << run.err;
        std::string messages = run.err.substr(at, end - at);
        EXPECT_EQ(contains(messages, line), s.at56) << s.name << "\n" << messages;
        // The CRTC's rate, to within the clock synthesiser's steps.
        double hz = atof(run.err.c_str() + end + mark.size());
        // A margin of 1 Hz accepts 56.25 for 56 but still tells 56 from 60.
        EXPECT_NEAR(hz, s.at56 ? 56 : 60, 1.0) << s.name << "\n" << run.err;
        at = end + mark.size();
    }
}

// Goes through a mode switch and a VT trip before closing, so the console has to come back after
// more than a plain start and stop.
TEST(DriverScreenShown, TheCloseShowsTheTextConsoleItFound)
{
    Config config;
    config.modes = {"1024x768", "800x600", "640x480"};
    const std::string png = std::string(KX_SCENE_OUT) + "/console-given-back.png";
    // A picture left by an earlier run would otherwise pass the checks at the end even if none
    // were written now.
    remove(png.c_str());
    kxtest::ChildRun closed = startServer(
        kVirge, config, {},
        [&png](Bool ok) {
            ASSERT_TRUE(ok);
            unsigned columns = 0, rows = 0;
            ASSERT_FALSE(textShown(columns, rows).empty()) << "the console in text before the server";
            ASSERT_TRUE(xf86InitScreens(0, nullptr));
            ASSERT_TRUE(xf86ZoomViewport(xf86ScreenList[0], 1));
            xf86VTLeaveRequest();
            xf86VTEnterRequest();
            xf86CloseServer();
            std::string state = displayState();
            // 720x400 is 80 columns of 9 pixels and 25 rows of 16, which agrees with the cell
            // counts checked below.
            EXPECT_TRUE(contains(state, "scan-out text 720x400")) << state;
            kxsim::VirgeScanOut s = display().scanOut();
            EXPECT_EQ(s.format, kxsim::PixelFormat::Text);
            EXPECT_EQ(textShown(columns, rows).size(), 80u * 25u * 2u);
            EXPECT_EQ(columns, 80u);
            EXPECT_EQ(rows, 25u);
            EXPECT_TRUE(display().writePng(png));
        },
        false);
    EXPECT_CHILD_PASSED(closed);
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb = kxsim::vgaReadPng(png, width, height);
    EXPECT_EQ(width, 720u);
    EXPECT_EQ(height, 400u);
    EXPECT_FALSE(rgb.empty());
}

// Direct access lets a client load its own palette. Starting it must leave the colours alone, and
// ending it must undo what the client loaded.
TEST(DriverScreenShown, DirectAccessOffBringsBackTheDacOfItsStart)
{
    Config config;
    kxtest::ChildRun run = withScreen(kVirge, config, {}, [](ScreenPtr pScreen) {
        kxsim::Vga *vga = kxsim::machine().find<kxsim::Vga>("vga");
        std::vector<uint8_t> shown = dac();
        // An all-black palette would make the later comparisons say little, so the start has to
        // show some colour.
        ASSERT_NE(shown, std::vector<uint8_t>(768, 0));
        xf86DirectVideo(pScreen, TRUE);
        EXPECT_EQ(dac(), shown);
        // The client loads a palette of its own through the DAC's ports.
        kxsim::machine().out(0x3C8, 1, 0);
        for (int i = 0; i < 768; ++i)
            kxsim::machine().out(0x3C9, 1, uint32_t((i * 7) & 0x3F));
        ASSERT_NE(dac(), shown);
        // The second value written, i = 1, is the green of entry 0: 1 * 7 = 7.
        EXPECT_EQ(vga->dac(0).green, 7) << "the port writes reach the DAC";
        xf86DirectVideo(pScreen, FALSE);
        EXPECT_EQ(dac(), shown);
    });
    EXPECT_CHILD_PASSED(run);
}

// In a 3-3-2 pixel the top three bits are red, the next three green and the last two blue. The
// test looks up the pure colours, white and black, once for each way to ask for TrueColor.
TEST(DriverScreenShown, AnEightBitTrueColorScreenLoadsTheThreeThreeTwoRamp)
{
    // The class of the root visual from the configuration's Visual, or
    // from the command line (4: TrueColor).
    struct Case {
        const char *what, *displayLines;
        std::vector<std::string> arguments;
    } cases[] = {
        {"Visual \"TrueColor\"", "        Visual \"TrueColor\"\n", {}},
        {"-cc 4", "", {"-cc", "4"}},
    };
    for (const Case &c : cases) {
    Config config;
    config.depths = {8};
    config.displayLines = c.displayLines;
    kxtest::ChildRun run = withScreen(kVirge, config, c.arguments, [](ScreenPtr pScreen) {
        kxsim::Vga *vga = kxsim::machine().find<kxsim::Vga>("vga");
        // The largest value of a channel depends on the DAC's width: 63 with 6 bits, 255 with 8.
        const uint8_t full = uint8_t((1u << vga->dacBits()) - 1);
        for (int i = 0; i < pScreen->numVisuals; ++i)
            if (pScreen->visuals[i].vid == pScreen->rootVisual)
                EXPECT_EQ(pScreen->visuals[i].class_, TrueColor) << "the root visual";
        // 0xE0 is 111 000 00 in binary, all red bits and no others; 0x1C is 000 111 00 for green
        // and 0x03 is 000 000 11 for blue.
        kxsim::VgaColour red = vga->dac(0xE0);
        EXPECT_EQ(red.red, full);
        EXPECT_EQ(red.green, 0);
        EXPECT_EQ(red.blue, 0);
        kxsim::VgaColour green = vga->dac(0x1C), blue = vga->dac(0x03), white = vga->dac(0xFF);
        EXPECT_EQ(green.green, full);
        EXPECT_EQ(green.red | green.blue, 0);
        EXPECT_EQ(blue.blue, full);
        EXPECT_EQ(blue.red | blue.green, 0);
        // No channel exceeds full, so the AND equals it only when all three do. In the same way,
        // an OR of 0 means that each channel is 0.
        EXPECT_EQ(white.red & white.green & white.blue, full);
        EXPECT_EQ(vga->dac(0).red | vga->dac(0).green | vga->dac(0).blue, 0);
    });
    EXPECT_CHILD_CASE_PASSED(run, c.what);
    }
}

// Fills the cache with a pattern, overwrites video memory while the server is off its VT, and
// expects the pattern back after the return.
TEST(DriverScreenShown, ThePixmapCacheComesBackAfterAVtTripWithJunkInVideoMemory)
{
    for (const char *bpp : {"8", "16"}) {
        kxtest::ChildRun run = withScreen(kVirge, Config{}, {"-bpp", bpp}, [](ScreenPtr) {
            const int start = xf86AccelInfoRec.PixmapCacheMemoryStart, end = xf86AccelInfoRec.PixmapCacheMemoryEnd;
            ASSERT_GT(end, start);
            // The engine must be idle before the CPU writes, or drawing still under way could land
            // on top of the pattern.
            syncEngine();
            for (int i = start; i < end; ++i)
                corvaneFrameBuffer[i] = uint8_t(i * 31 + (i >> 9));
            std::vector<uint8_t> cache(corvaneFrameBuffer + start, corvaneFrameBuffer + end);
            xf86VTLeaveRequest();
            // videoRam counts kilobytes, hence the 1024. The junk covers all of it, so the old
            // contents cannot simply have survived in place.
            std::vector<uint8_t> junk(size_t(corvaneInfoRec.videoRam) * 1024, 0x5A);
            kxsim::machine().writePhysical(uint32_t(corvaneInfoRec.physBase), junk.data(), junk.size());
            xf86VTEnterRequest();
            // Waits for the engine before reading, since it may still be at work on the memory
            // after the VT is entered.
            syncEngine();
            EXPECT_TRUE(std::vector<uint8_t>(corvaneFrameBuffer + start, corvaneFrameBuffer + end) == cache);
        });
        EXPECT_CHILD_CASE_PASSED(run, bpp);
    }
}

// Each scene's dump against its expected dump, the scene of the same
// drawing without the switches; both scan-outs land as PNGs in a directory
// of the pixel size under build/tests/xserver/.
TEST(DriverScenes, EachSceneDumpsWhatItsExpectedSceneDoes)
{
    const std::string machine = partnerMachineFile();
    const struct {
        const char *scene, *expected;
    } scenes[] = {{"trip", "trip-plain"}};
    for (const char *bpp : {"8", "16"})
        for (const auto &s : scenes) {
            const std::string dir = std::string(KX_SCENE_OUT) + "/scenes-" + bpp;
            auto run = [&](const std::string &name) {
                const std::string dump = dir + "/" + name + ".dump";
                // Removed first so that a dump from an earlier run cannot stand in for one this
                // run failed to write.
                remove(dump.c_str());
                kxtest::ChildRun r =
                    runXscene(dir, machine, name, "tests/xserver/driver/XF86Config", std::string("-bpp ") + bpp);
                EXPECT_EQ(r.status, 0) << name << " at " << bpp << "\n" << r.err;
                return kxtest::readFile(dump);
            };
            std::vector<uint8_t> got = run(s.scene), expected = run(s.expected);
            // Two empty dumps would compare equal, so the expected one must hold something before
            // the comparison means anything.
            ASSERT_FALSE(expected.empty()) << s.expected << " at " << bpp;
            EXPECT_TRUE(got == expected) << s.scene << " at " << bpp << " differs from " << s.expected;
        }
}

} // namespace
