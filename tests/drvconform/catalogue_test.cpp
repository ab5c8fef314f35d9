// drvconform's 2D acceleration catalogue end to end: the program on its own
// terminal on the simulated PC, each key wait's frame read from the screen
// snapshots (its hash, its image, the title in its bar at (1, maxY - 16)).
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "conform_run.h"
#include "default_palette.h"
#include "frame_text.h"
#include "scratch.h"

using conformtest::ConformRun;
using conformtest::RgbFrame;
using conformtest::Screen;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;


// One key the catalogue waited for: what the screen showed then.
struct KeyWait {
    Screen screen;
    RgbFrame frame;
    std::string title; // read from the bar, '?' where something covers it
};

struct CatalogueRun {
    std::vector<KeyWait> keys;
    Screen after; // the first snapshot once the catalogue has ended
    int status = -1;
    std::vector<uint8_t> video; // with Target::videoBytes: video memory from the framebuffer's start
};

KeyWait keyWait(const Screen &s)
{
    KeyWait k{s, conformtest::readFrame(s.png), ""};
    if (k.frame.height >= 17)
        k.title = conformtest::readText(k.frame, 1, static_cast<int>(k.frame.height) - 17, 60, kWhite, kBlack);
    return k;
}

bool graphics(const Screen &s) { return s.mode.compare(0, 8, "graphics") == 0; }

// A machine and the way to the catalogue of one of its modes.
struct Target {
    std::string machine;
    ConformRun::Options options;
    std::string depthKey;  // in the colour-mode menu
    std::string modeEntry; // the mode menu's row, "640x480x8,"
    int visualKeys;        // the visual tests' keys before the catalogue
    // The framebuffer's device section in the state file, and how many
    // bytes of video memory the run keeps (read back from the machine's
    // memory after the run); 0 keeps none.
    std::string device;
    size_t videoBytes = 0;
    // The cursor shows on the screen (else its two keys have one screen).
    bool cursorShown = true;
};

const char *depthKey(int bits)
{
    switch (bits) {
    case 8: return "1";
    case 15: return "2";
    case 16: return "3";
    case 24: return "4";
    default: return "5";
    }
}

// The ViRGE's 640x480 mode of a depth: the drawing and page flip tests
// and, at 8 bits, the palette test come first.
Target virgeTarget(int bits, std::vector<std::string> arguments = {})
{
    Target t{conformtest::virgeMachine(), {}, depthKey(bits), "640x480x" + std::to_string(bits) + ",",
             bits == 8 ? 3 : 2, "[virge]"};
    t.options.arguments = std::move(arguments);
    return t;
}

// Runs the target's mode at the user default rate and goes through the
// visual tests ('n' skips the palette test's fade) to the catalogue, then
// presses one key at a time (Escape at the key numbered escapeAt, from 0)
// until the mode menu comes back. Each key of the catalogue changes the
// screen (every test names itself), so each gives one snapshot; the cursor
// test gives one more as it places the cursor before its first key.
CatalogueRun runCatalogue(Target target, int escapeAt = -1)
{
    CatalogueRun result;
    kxtest::ScratchDir memoryDir;
    const std::string memory = memoryDir / "memory";
    if (target.videoBytes)
        target.machine += "memory-file " + memory + "\n";
    target.options.png = true;
    ConformRun run(target.machine, target.options);
    run.next();
    run.press("0");
    Screen menu = run.press(target.depthKey);
    std::string key = menu.menuKey(target.modeEntry);
    EXPECT_FALSE(key.empty()) << menu.dump();
    run.press(key);
    run.type("0" + std::string(static_cast<size_t>(target.visualKeys), 'n'));
    Screen s = run.next();
    for (int i = 0; i < 20 && graphics(s) && keyWait(s).title != "rectTest(GA_REPLACE_MIX)"; ++i)
        s = run.next();
    bool cursorPlaced = false;
    while (graphics(s)) {
        KeyWait k = keyWait(s);
        if (k.title == "hardware cursor test" && !cursorPlaced) {
            cursorPlaced = true;
            if (!target.cursorShown) {
                result.keys.push_back(k);
                result.keys.push_back(k);
                s = run.press("  ");
                continue;
            }
            k = keyWait(run.next()); // MoveCursor before the key
        }
        result.keys.push_back(k);
        if (static_cast<int>(result.keys.size()) - 1 == escapeAt)
            s = run.press("\x1b");
        else
            s = run.press(" ");
    }
    result.after = s;
    run.type("qqqq");
    result.status = run.finish();
    if (target.videoBytes) {
        uint32_t base = static_cast<uint32_t>(std::stoul(run.stateLine(target.device, "bar0"), nullptr, 16));
        std::ifstream in(memory, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(base));
        result.video.resize(target.videoBytes);
        in.read(reinterpret_cast<char *>(result.video.data()), static_cast<std::streamsize>(target.videoBytes));
    }
    return result;
}

// The titles of a catalogue's key waits: the tests the driver offers, with
// the four mixes (XOR left out when the mix map lacks it), the clipped
// image runs, the blits and the cursor; the blit passes' second keys
// (after the picture crept over the bar) are "".
struct Catalogue {
    std::function<bool(const std::string &)> offered;
    bool withXor = true, clipped = false, cursor = true;
};

std::vector<std::string> expectedTitles(const Catalogue &c)
{
    std::vector<std::string> titles;
    const char *tests[] = {"rectTest", "pattRectTest", "colorPattRectTest", "scanTest", "pattScanTest",
                           "colorPattScanTest", "scanListTest", "pattScanListTest", "colorPattScanListTest",
                           "trapTest", "pattTrapTest", "colorPattTrapTest", "accelLineTest", "accelStippleLineTest",
                           "putMonoImageMSBSysTest", "putMonoImageMSBLinTest", "putMonoImageLSBSysTest",
                           "putMonoImageLSBLinTest"};
    for (std::string test : tests) {
        if (!c.offered(test))
            continue;
        for (const char *mix : {"GA_REPLACE_MIX", "GA_AND_MIX", "GA_XOR_MIX", "GA_OR_MIX"})
            if (c.withXor || std::string(mix) != "GA_XOR_MIX")
                titles.push_back(test + "(" + mix + ")");
        if (c.clipped && test.compare(0, 12, "putMonoImage") == 0)
            titles.push_back("clipped " + test + "(GA_REPLACE_MIX)");
    }
    for (const char *pass : {"upwards", "downwards", "right", "left", "right,down", "left,up", "right,up", "left,down"}) {
        titles.push_back(std::string("bitBltTest(\"") + pass + "\")");
        titles.push_back("");
    }
    for (const char *test : {"bitBltLinTest", "srcTransBltTest", "srcTransBltLinTest"})
        if (c.offered(test)) {
            titles.push_back(test);
            titles.push_back(test);
        }
    if (c.cursor) {
        titles.push_back("hardware cursor test");
        titles.push_back("hardware cursor test");
    }
    return titles;
}

// The ViRGE's at a depth: the tests of the entries it offers there (all,
// with -e, which also runs the clipped images).
std::vector<std::string> expectedTitles(int bits, bool emulate)
{
    // What the ViRGE draws at every depth, and what only up to 24 and to
    // 16 bits.
    const std::string all = " rectTest scanTest scanListTest trapTest bitBltTest bitBltLinTest ";
    const std::string to24 = " pattRectTest colorPattRectTest pattScanTest colorPattScanTest pattScanListTest"
                             " colorPattScanListTest pattTrapTest colorPattTrapTest accelLineTest"
                             " putMonoImageMSBSysTest putMonoImageMSBLinTest ";
    const std::string to16 = " srcTransBltTest srcTransBltLinTest ";
    Catalogue c;
    c.offered = [&](const std::string &test) {
        const std::string word = " " + test + " ";
        return emulate || all.find(word) != std::string::npos ||
               (bits <= 24 && to24.find(word) != std::string::npos) ||
               (bits <= 16 && to16.find(word) != std::string::npos);
    };
    c.clipped = emulate;
    return expectedTitles(c);
}

// A title read from a frame agrees with the expected one: the same
// characters where the reader could tell (most of them: a picture drawn
// over the bar hides a few), blanks or '?' after it.
bool titleAgrees(const std::string &read, const std::string &expected)
{
    size_t hidden = 0;
    for (size_t i = 0; i < std::max(read.size(), expected.size()); ++i) {
        char got = i < read.size() ? read[i] : ' ', want = i < expected.size() ? expected[i] : ' ';
        if (got != '?' && got != want)
            return false;
        hidden += got == '?' && i < expected.size();
    }
    return hidden * 4 <= expected.size();
}

std::vector<std::string> titlesOf(const CatalogueRun &run)
{
    std::vector<std::string> titles;
    for (const KeyWait &k : run.keys)
        titles.push_back(k.title);
    return titles;
}

void expectTitlesInOrder(const CatalogueRun &run, const std::vector<std::string> &expected)
{
    ASSERT_EQ(run.keys.size(), expected.size()) << ::testing::PrintToString(titlesOf(run));
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].empty())
            continue;
        EXPECT_TRUE(titleAgrees(run.keys[i].title, expected[i]))
            << "key " << i << ": read \"" << run.keys[i].title << "\", expected \"" << expected[i] << "\"";
    }
}

// The grid of a 640 x 480 mode.
struct Cell {
    int x, y;
};
constexpr int kCellW = 25, kCellH = 17;
Cell cellAt(int n) { return {12 + (n % 16) * 36, 8 + (n / 16) * 24}; } // n from 0

bool inEvenColumnCell(int x, int y)
{
    for (int n = 0; n < 256; n += 2) {
        Cell c = cellAt(n);
        if (x >= c.x && x < c.x + kCellW && y >= c.y && y < c.y + kCellH)
            return true;
    }
    return false;
}

// The colour the scan-out shows for 8-bit components at a depth.
uint32_t shown(uint32_t rgb, int bits)
{
    auto expand = [](uint32_t v, int size) { return (v << (8 - size) | v >> (2 * size - 8)) & 0xFF; };
    int sizes[3] = {8, 8, 8};
    if (bits == 8)
        sizes[0] = sizes[1] = sizes[2] = 6; // through the 6-bit DAC
    else if (bits == 15)
        sizes[0] = sizes[1] = sizes[2] = 5;
    else if (bits == 16)
        sizes[0] = sizes[2] = 5, sizes[1] = 6;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        uint32_t v = (rgb >> (16 - 8 * c)) & 0xFF;
        if (sizes[c] < 8)
            v = expand(v >> (8 - sizes[c]), sizes[c]);
        out |= v << (16 - 8 * c);
    }
    return out;
}

// The catalogue's colour of an index: the default palette's entry (the
// indices past 255 wrap, as the 8-bit pixel does).
uint32_t colourOf(int index, int bits)
{
    static const std::vector<uint32_t> palette = conformtest::expectedDefaultPalette();
    return shown(palette[index & 255], bits);
}

const KeyWait *keyTitled(const CatalogueRun &run, const std::string &title)
{
    for (const KeyWait &k : run.keys)
        if (k.title == title)
            return &k;
    return nullptr;
}

// The arrow pointer: the first two bytes of rows 0 to 19 of its planes.
const uint16_t kArrowColour[20] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7FC0,
                                   0x7E00, 0x7600, 0x6600, 0x4300, 0x0300, 0x0180, 0x0180, 0x00C0, 0x00C0, 0x0000};
const uint16_t kArrowMask[20] = {0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80, 0xFFC0, 0xFFE0,
                                 0xFFF0, 0xFF00, 0xFF00, 0xEF80, 0xC780, 0x83C0, 0x03C0, 0x01E0, 0x01E0, 0x00C0};

// The cursor test's two keys: at the first the arrow is shown over the
// grid with its hot spot (8, 8) at (0, 0), its mask in the background
// colour and its colour plane in the foreground colour; at the second it
// is gone.
void expectCursorScreens(const CatalogueRun &run, int bits)
{
    size_t i = 0;
    while (i < run.keys.size() && run.keys[i].title != "hardware cursor test")
        ++i;
    ASSERT_EQ(i + 2, run.keys.size()) << "two cursor keys end the catalogue";
    const RgbFrame &shown = run.keys[i].frame, &hidden = run.keys[i + 1].frame;
    ASSERT_EQ(shown.width, 640u);
    ASSERT_EQ(hidden.width, 640u);
    // 8 bits: indices 1 and 2 of the default palette; deeper: blue and green.
    const uint32_t fg = bits == 8 ? colourOf(1, 8) : 0x0000FF, bg = bits == 8 ? colourOf(2, 8) : 0x00FF00;
    size_t wrong = 0, arrow = 0;
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x) {
            unsigned r = y + 8, c = x + 8;
            uint32_t want = hidden.at(x, y);
            if (r < 20 && c < 16 && (kArrowMask[r] & (0x8000 >> c))) {
                want = (kArrowColour[r] & (0x8000 >> c)) ? fg : bg;
                ++arrow;
            }
            if (shown.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "cursor screen at " << x << "," << y << ": " << std::hex << shown.at(x, y)
                              << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(arrow, 0u);
    EXPECT_NE(shown.at(0, 0), hidden.at(0, 0)) << "the hot spot's pixel";
}

class CatalogueOnTheVirge : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(CatalogueOnTheVirge, EngineAndRasteriserShowTheSameTitlesAndFrames)
{
    const int bits = GetParam();
    CatalogueRun plain = runCatalogue(virgeTarget(bits));
    CatalogueRun software = runCatalogue(virgeTarget(bits, {"-s"}));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(software.status, 0);
    EXPECT_TRUE(plain.after.hasRow("Which " + std::to_string(bits) + " bit video mode to test:")) << plain.after.dump();
    const std::vector<std::string> expected = expectedTitles(bits, false);
    if (bits == 8)
        EXPECT_EQ(expected.size(), 84u);
    expectTitlesInOrder(plain, expected);
    expectTitlesInOrder(software, expected);
    ASSERT_EQ(plain.keys.size(), software.keys.size());
    for (size_t i = 0; i < plain.keys.size(); ++i) {
        const KeyWait &p = plain.keys[i], &s = software.keys[i];
        SCOPED_TRACE("key " + std::to_string(i) + " " + p.title);
        EXPECT_EQ(p.title, s.title);
        ASSERT_EQ(p.screen.mode, "graphics 640x480x" + std::to_string(bits));
        bool transparentCells = p.title.compare(0, 13, "pattRectTest(") == 0 ||
                                p.title.compare(0, 13, "pattScanTest(") == 0 ||
                                p.title.compare(0, 18, "colorPattRectTest(") == 0;
        if (!transparentCells) {
            EXPECT_EQ(p.screen.frame, s.screen.frame);
            continue;
        }
        // The ViRGE has no transparent pattern selects: only -s draws the
        // even columns, and the frames differ nowhere else.
        ASSERT_EQ(p.frame.width, 640u);
        ASSERT_EQ(s.frame.width, 640u);
        size_t outside = 0, differing = 0, plainEvenInk = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                bool even = inEvenColumnCell(x, y);
                if (p.frame.at(x, y) != s.frame.at(x, y)) {
                    ++differing;
                    outside += !even;
                }
                plainEvenInk += even && p.frame.at(x, y) != kBlack;
            }
        EXPECT_EQ(outside, 0u) << "pixels outside the even cells differ";
        // XOR over the same picture takes the cells' ink out again.
        if (p.title.find("(GA_XOR_MIX)") == std::string::npos)
            EXPECT_GT(differing, 0u) << "-s draws the even cells";
        EXPECT_EQ(plainEvenInk, 0u) << "the plain run leaves the even cells empty";
    }

    expectCursorScreens(plain, bits);

    // The grid: 16 x 16 cells of 25 x 17 from (12, 8) in steps of 36 and
    // 24, cell n (from 1) in the colour of n; black around them.
    const KeyWait *grid = keyTitled(plain, "rectTest(GA_REPLACE_MIX)");
    ASSERT_NE(grid, nullptr);
    std::vector<int> cellOf(640 * 480, 0);
    for (int n = 0; n < 256; ++n) {
        Cell c = cellAt(n);
        for (int y = c.y; y < c.y + kCellH; ++y)
            for (int x = c.x; x < c.x + kCellW; ++x)
                cellOf[y * 640 + x] = n + 1;
    }
    size_t wrong = 0;
    for (int y = 0; y < 462; ++y)
        for (int x = 0; x < 640; ++x) {
            int n = cellOf[y * 640 + x];
            uint32_t want = n ? colourOf(n, bits) : kBlack;
            if (grid->frame.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " of cell " << n << ": " << std::hex
                              << grid->frame.at(x, y) << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0u);
    Cell last = cellAt(255);
    EXPECT_EQ(grid->frame.at(last.x, last.y), kBlack) << "the 256th cell: colour 256 wraps to 0";

    // The title bar: x 1 to 320, y 463 to 478, over the line fan. The AND
    // run's lines keep the bar black where the title has no ink.
    const std::string andTitle = "accelLineTest(GA_AND_MIX)";
    const KeyWait *lines = keyTitled(plain, andTitle);
    if (bits == 32)
        return; // no lines through the driver at 32 bits
    ASSERT_NE(lines, nullptr);
    size_t inBar = 0, above = 0, below = 0;
    for (int x = 1; x <= 320; ++x) {
        size_t cell = static_cast<size_t>(x - 1) / 8;
        for (int y = 463; y <= 478; ++y) {
            bool ink = cell < andTitle.size() &&
                       (conformtest::glyph16(static_cast<uint8_t>(andTitle[cell]))[y - 463] & (0x80 >> ((x - 1) % 8)));
            inBar += !ink && lines->frame.at(x, y) != kBlack;
        }
        above += lines->frame.at(x, 462) != kBlack;
        below += lines->frame.at(x, 479) != kBlack;
    }
    EXPECT_EQ(inBar, 0u) << "the bar is black around its text";
    EXPECT_GT(above, 0u) << "the fan shows above the bar";
    EXPECT_EQ(below, 320u) << "the border shows below the bar";
}

INSTANTIATE_TEST_SUITE_P(Depths, CatalogueOnTheVirge, ::testing::Values(8, 15, 16, 24, 32),
                         [](const auto &info) { return std::to_string(info.param) + "bits"; });

TEST(CatalogueOnTheVirge, EmulatedRunsEveryTestWithEveryMixAndTheClippedImages)
{
    CatalogueRun run = runCatalogue(virgeTarget(8, {"-e"}));
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected = expectedTitles(8, true);
    EXPECT_EQ(expected.size(), 100u);
    expectTitlesInOrder(run, expected);
}

TEST(CatalogueOnTheVirge, EscapeEndsTheCatalogueAndTheModeMenuComesBack)
{
    // Escape at a key: the first, one in the middle of a test's mixes, the
    // last before the blits, a blit pass's grid (a key that is not
    // examined) and its blits, the first key of a later test, the cursor's
    // first key (the cursor test reads one more key).
    struct Case {
        int key;
        size_t keys; // key waits seen
    } cases[] = {{0, 1}, {25, 26}, {59, 60}, {60, 84}, {61, 62}, {76, 77}, {82, 84}};
    std::vector<uint8_t> belowPageBeforeBlits, belowPageAfterBlits;
    for (const Case &c : cases) {
        SCOPED_TRACE("Escape at key " + std::to_string(c.key));
        Target target = virgeTarget(8);
        target.videoBytes = 640 * 490;
        CatalogueRun run = runCatalogue(target, c.key);
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.keys.size(), c.keys);
        EXPECT_TRUE(run.after.hasRow("Which 8 bit video mode to test:")) << run.after.dump();
        EXPECT_EQ(run.after.mode, "text 80x50") << "the menus' mode again";
        // Nothing drew after the key: the bottom of the page in video
        // memory is what the frame showed (the text mode leaves it).
        const KeyWait &last = run.keys.back();
        ASSERT_EQ(last.frame.width, 640u);
        ASSERT_EQ(run.video.size(), 640u * 490);
        size_t differ = 0;
        for (unsigned y = 420; y < 480; ++y)
            for (unsigned x = 0; x < 640; ++x) {
                uint8_t index = run.video[y * 640 + x];
                uint32_t dac = static_cast<uint32_t>(std::stoul(last.screen.dac.substr(index * 6u, 6), nullptr, 16));
                uint32_t rgb = 0;
                for (int part = 0; part < 3; ++part) {
                    uint32_t v = (dac >> (16 - 8 * part)) & 0x3F;
                    rgb |= ((v << 2) | (v >> 4)) << (16 - 8 * part);
                }
                differ += rgb != last.frame.at(x, y);
            }
        EXPECT_EQ(differ, 0u) << "the page changed after the key";
        std::vector<uint8_t> below(run.video.begin() + 640 * 480, run.video.end());
        if (c.key == 59)
            belowPageBeforeBlits = below;
        if (c.key == 76)
            belowPageAfterBlits = below;
    }
    // The eight blit passes write nothing into the ten rows below the page.
    ASSERT_EQ(belowPageBeforeBlits.size(), 6400u);
    EXPECT_TRUE(belowPageBeforeBlits == belowPageAfterBlits);
}

namespace {

// The test device's one-page 8-bit linear mode, its attributes and the
// entries given. With -s the rasteriser draws every picture and title into
// its framebuffer while the entries decide what runs; so it does with -e
// in a mode without 2D.
Target fakeTarget(const std::string &entries, const std::string &attributes, const std::string &option)
{
    Target t{conformtest::fakeDeviceMachine(), {}, "1", "640x480x8,", 2, "[fakegfx]"};
    t.options.arguments = {option};
    t.options.testDrivers = {"fakegfx.bpd"};
    t.options.configFiles = {{"fakegfx.cfg", "attributes 0x40f\nmemory 4096\nclock 10000\n" + entries +
                                                  "mode 0x003 640 400 0 0x40000000 cell=8x16\n"
                                                  "mode 0x101 640 480 8 " + attributes + "\n"}};
    t.cursorShown = false; // the device's cursor entries only log
    return t;
}

} // namespace

TEST(CatalogueOnTheTestDevice, MixMapClipTransparentSelectAndCursorGroupDecideTheScreens)
{
    const std::string render = "entries 2 0,1,2,3,4,5,6,7,8,9,10\n"
                               "entries 6 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28\n";
    // A mode with 2D and the cursor (0x1d) under -s, and one without either
    // (0x5, its alignment words 0) under -e.
    struct Case {
        const char *name, *entries, *attributes, *option;
        bool withXor, clipped, cursor;
    } cases[] = {
        {"XOR -1 in the mix map, SetClipRectangle, no transparent mono select, a cursor group",
         "entries 5 0,1,2,3,4,5,6,7,8,9,10,11,13,14,15,16,17\nentries 3 0,1,2,3,4\n"
         "mixmap 0,1,2,3,4,5,-1,7,8,9,10,11,12,13,14,15\n",
         "0x1d", "-s", false, true, true},
        {"the whole mix map, no SetClipRectangle, no cursor group",
         "entries 5 0,1,2,3,4,5,6,7,8,10,11,12,13,14,15,16,17\n", "0x1d", "-s", true, false, false},
        {"a linear mode without 2D under -e", "entries 5 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n", "0x5",
         "-e", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueRun run = runCatalogue(fakeTarget(render + c.entries, c.attributes, c.option));
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.after.hasRow("Which 8 bit video mode to test:")) << run.after.dump();
        Catalogue expected;
        expected.offered = [](const std::string &) { return true; };
        expected.withXor = c.withXor;
        expected.clipped = c.clipped;
        expected.cursor = c.cursor;
        expectTitlesInOrder(run, expectedTitles(expected));
        size_t xorTitles = 0;
        for (const KeyWait &k : run.keys)
            xorTitles += k.title.find("(GA_XOR_MIX)") != std::string::npos;
        EXPECT_EQ(xorTitles > 0, c.withXor);
        // Without the device's transparent select, -s still draws the even
        // columns' cells.
        const KeyWait *patterns = keyTitled(run, "pattRectTest(GA_REPLACE_MIX)");
        ASSERT_NE(patterns, nullptr);
        ASSERT_EQ(patterns->frame.width, 640u);
        size_t evenInk = 0;
        for (unsigned y = 0; y < 480; ++y)
            for (unsigned x = 0; x < 640; ++x)
                evenInk += inEvenColumnCell(static_cast<int>(x), static_cast<int>(y)) && patterns->frame.at(x, y) != kBlack;
        EXPECT_GT(evenInk, 0u);
    }
}
