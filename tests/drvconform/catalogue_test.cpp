// drvconform's 2D acceleration catalogue end to end: the program on its own
// terminal on the simulated PC, each key wait's frame read from the screen
// snapshots (its hash, its image, the title in its bar at (1, maxY - 16)).
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "conform_run.h"
#include "default_palette.h"
#include "frame_text.h"

using conformtest::ConformRun;
using conformtest::RgbFrame;
using conformtest::Screen;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

std::string keyOfRow(const Screen &menu, const std::string &entry)
{
    for (size_t r = 0; r < menu.chars.size(); ++r) {
        std::string row = menu.row(r);
        size_t at = row.find("] - " + entry);
        if (at != std::string::npos && at >= 1)
            return row.substr(at - 1, 1);
    }
    return "";
}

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
};

KeyWait keyWait(const Screen &s)
{
    KeyWait k{s, conformtest::readFrame(s.png), ""};
    if (k.frame.height >= 17)
        k.title = conformtest::readText(k.frame, 1, static_cast<int>(k.frame.height) - 17, 60, kWhite, kBlack);
    return k;
}

bool graphics(const Screen &s) { return s.mode.compare(0, 8, "graphics") == 0; }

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

// Runs the ViRGE's 640x480 mode of a depth at the user default rate and
// goes through the visual tests to the catalogue, then presses one key at
// a time (Escape at the key numbered escapeAt, from 0) until the mode menu
// comes back. Each key of the catalogue changes the screen (every test
// names itself), so each gives one snapshot; the cursor test gives one
// more as it places the cursor before its first key.
CatalogueRun runCatalogue(int bits, std::vector<std::string> arguments, int escapeAt = -1)
{
    CatalogueRun result;
    ConformRun::Options options;
    options.png = true;
    options.arguments = std::move(arguments);
    ConformRun run(conformtest::virgeMachine(), options);
    run.next();
    run.press("0");
    Screen menu = run.press(depthKey(bits));
    std::string key = keyOfRow(menu, "640x480x" + std::to_string(bits) + ",");
    EXPECT_FALSE(key.empty()) << menu.dump();
    run.press(key);
    // The user default rate; then the drawing and page flip tests and, at 8
    // bits, the palette test, each ended by a key ('n' skips the fade).
    run.type("0" + std::string(bits == 8 ? 3 : 2, 'n'));
    Screen s = run.next();
    for (int i = 0; i < 20 && graphics(s) && keyWait(s).title != "rectTest(GA_REPLACE_MIX)"; ++i)
        s = run.next();
    bool cursorPlaced = false;
    while (graphics(s)) {
        KeyWait k = keyWait(s);
        if (k.title == "hardware cursor test" && !cursorPlaced) {
            cursorPlaced = true;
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
    return result;
}

// The titles of the ViRGE's key waits at a depth: the tests of the entries
// it offers there (all, with -e), with the four mixes; the blit passes'
// second keys (after the picture crept over the bar) are "".
std::vector<std::string> expectedTitles(int bits, bool emulate)
{
    // What the ViRGE draws at every depth, and what only up to 24 and to
    // 16 bits.
    const std::string all = " rectTest scanTest scanListTest trapTest bitBltTest bitBltLinTest ";
    const std::string to24 = " pattRectTest colorPattRectTest pattScanTest colorPattScanTest pattScanListTest"
                             " colorPattScanListTest pattTrapTest colorPattTrapTest accelLineTest"
                             " putMonoImageMSBSysTest putMonoImageMSBLinTest ";
    const std::string to16 = " srcTransBltTest srcTransBltLinTest ";
    auto offered = [&](const std::string &test) {
        const std::string word = " " + test + " ";
        return emulate || all.find(word) != std::string::npos ||
               (bits <= 24 && to24.find(word) != std::string::npos) ||
               (bits <= 16 && to16.find(word) != std::string::npos);
    };
    std::vector<std::string> titles;
    const char *tests[] = {"rectTest", "pattRectTest", "colorPattRectTest", "scanTest", "pattScanTest",
                           "colorPattScanTest", "scanListTest", "pattScanListTest", "colorPattScanListTest",
                           "trapTest", "pattTrapTest", "colorPattTrapTest", "accelLineTest", "accelStippleLineTest",
                           "putMonoImageMSBSysTest", "putMonoImageMSBLinTest", "putMonoImageLSBSysTest",
                           "putMonoImageLSBLinTest"};
    for (std::string test : tests) {
        if (!offered(test))
            continue;
        for (const char *mix : {"GA_REPLACE_MIX", "GA_AND_MIX", "GA_XOR_MIX", "GA_OR_MIX"})
            titles.push_back(test + "(" + mix + ")");
        if (emulate && test.compare(0, 12, "putMonoImage") == 0)
            titles.push_back("clipped " + test + "(GA_REPLACE_MIX)");
    }
    for (const char *pass : {"upwards", "downwards", "right", "left", "right,down", "left,up", "right,up", "left,down"}) {
        titles.push_back(std::string("bitBltTest(\"") + pass + "\")");
        titles.push_back("");
    }
    for (const char *test : {"bitBltLinTest", "srcTransBltTest", "srcTransBltLinTest"})
        if (offered(test)) {
            titles.push_back(test);
            titles.push_back(test);
        }
    titles.push_back("hardware cursor test");
    titles.push_back("hardware cursor test");
    return titles;
}

// A title read from a frame agrees with the expected one: the same
// characters where the reader could tell, blanks or '?' after it.
bool titleAgrees(const std::string &read, const std::string &expected)
{
    for (size_t i = 0; i < read.size(); ++i) {
        char want = i < expected.size() ? expected[i] : ' ';
        if (read[i] != '?' && read[i] != want)
            return false;
    }
    return read.size() >= expected.size() || expected.compare(0, read.size(), read) == 0 ? true : false;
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

class CatalogueOnTheVirge : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(CatalogueOnTheVirge, EngineAndRasteriserShowTheSameTitlesAndFrames)
{
    const int bits = GetParam();
    CatalogueRun plain = runCatalogue(bits, {});
    CatalogueRun software = runCatalogue(bits, {"-s"});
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
