// drvconform on the simulated PC, read from the simulated screen: the
// identity and capability screens, the mode and refresh menus of the
// ViRGE/DX driver, the text-mode test, the options and the usage text, and
// how the program ends. Then the shell's pieces in this process: the
// option scanner, the menu keys and the refresh choices.
#include <gtest/gtest.h>

#include <math.h>
#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "conform_run.h"
#include "drvconform.h"
#include "image.h"
#include "modecrtc.h"

#include <sstream>

using conformtest::ConformRun;
using conformtest::Screen;

namespace {

// expectRows() looks for these anywhere on the screen, in any order, but compares whole rows. That
// matters for the two rows that begin with "Version:", which a search by label alone could not
// tell apart.
const char *const kIdentityRows[] = {
    "Vendor Name:  Corvane Software, Inc.",
    "Version:      1.0 with 4096 Kb memory",
    "Manufacturer: S3",
    "Chipset:      Virge/DX/GX",
    "RAMDAC:       S3 Virge Internal 24 bit DAC",
    "Clock:        S3 Virge Internal Clock",
    "Version:      7.00",
    "Build:        Sep 17 1998 - Build 169",
    "  [0] - Interactive Tests",
    "  [Q] - Quit",
    "Choice:",
};

// The colour menu is printed in two columns, so one screen row holds two entries: key 0 shares its
// row with key 3. A row matches when both halves and the blanks between them are right.
const char *const kCapabilityRows[] = {
    ". 2D Acceleration:        Yes     . Hardware Cursor:        Yes",
    ". Multi Buffering:        Yes     . Virtual Scrolling:      Yes",
    ". HW Triple Buffering:    Yes     . HW Stereo Flipping:     No",
    ". HW Stereo Sync:         No      . HW Stereo Sync (EVC):   No",
    ". 8 bit wide DAC support: No      . NonVGA Controller:      No",
    ". Linear framebuffer:     3584Mb",
    "Select color mode to test:",
    "  [0] - 4 bits per pixel modes      [3] - 16 bits per pixel modes",
    "  [1] - 8 bits per pixel modes      [4] - 24 bits per pixel modes",
    "  [2] - 15 bits per pixel modes     [5] - 32 bits per pixel modes",
    "  [6] - Text modes",
};

// The 8-bit menu of a 4 MB ViRGE/DX: accelmod's modes in its order, pages
// from the lines that fit in the mode's memory window.
const char *const kEightBitMenu[] = {
    "  [0] - 320x200x8, 1 page, Banked Only, TripleBuf",
    "  [1] - 320x200x8, 65 pages, Banked+Linear, Accel, TripleBuf",
    "  [2] - 320x240x8, 54 pages, Banked+Linear, Accel, TripleBuf",
    "  [3] - 400x300x8, 34 pages, Banked+Linear, Accel, TripleBuf",
    "  [4] - 512x384x8, 21 pages, Banked+Linear, Accel, TripleBuf",
    "  [5] - 640x400x8, 16 pages, Banked+Linear, Accel, TripleBuf",
    "  [6] - 640x480x8, 13 pages, Banked+Linear, Accel, TripleBuf",
    "  [7] - 720x540x8, 10 pages, Banked+Linear, Accel, TripleBuf",
    "  [8] - 800x600x8, 8 pages, Banked+Linear, Accel, TripleBuf",
    "  [9] - 960x720x8, 6 pages, Banked+Linear, Accel, TripleBuf",
    "  [A] - 1024x768x8, 5 pages, Banked+Linear, Accel, TripleBuf",
    "  [B] - 1152x864x8, 4 pages, Banked+Linear, Accel, TripleBuf",
    "  [C] - 1280x960x8, 3 pages, Banked+Linear, Accel, TripleBuf",
    "  [D] - 1280x1024x8, 3 pages, Banked+Linear, Accel, TripleBuf",
    "  [E] - 1600x1200x8, 2 pages, Banked+Linear, Accel, TripleBuf",
    "  [F] - 1800x1350x8, 1 page, Banked+Linear, Accel, TripleBuf",
    "  [G] - 1920x1440x8, 1 page, Banked+Linear, Accel, TripleBuf",
    "  [H] - 2048x1536x8, 1 page, Banked+Linear, Accel, TripleBuf",
    "  [I] - 848x480x8, 10 pages, Banked+Linear, Accel, TripleBuf",
    "  [J] - 1072x600x8, 6 pages, Banked+Linear, Accel, TripleBuf",
    "  [K] - 1280x720x8, 4 pages, Banked+Linear, Accel, TripleBuf",
    "  [L] - 1360x768x8, 4 pages, Banked+Linear, Accel, TripleBuf",
    "  [M] - 1600x900x8, 2 pages, Banked+Linear, Accel, TripleBuf",
    "  [N] - 1800x1012x8, 2 pages, Banked+Linear, Accel, TripleBuf",
    "  [O] - 1920x1080x8, 2 pages, Banked+Linear, Accel, TripleBuf",
    "  [P] - 2048x1152x8, 1 page, Banked+Linear, Accel, TripleBuf",
};

// The refresh list of 1152x864 in the CRTC database setup writes.
const char *const kRefreshMenu1152[] = {
    "  [0] - User Default", "  [1] - 60 Hz",  "  [2] - 65 Hz", "  [3] - 70 Hz",  "  [4] - 72 Hz",
    "  [5] - 75 Hz",        "  [6] - 80 Hz",  "  [7] - 85 Hz", "  [8] - 87 Hz Interlaced", "  [9] - 90 Hz",
    "  [A] - 95 Hz",        "  [B] - 97 Hz Interlaced", "  [C] - 100 Hz", "  [D] - 120 Hz Interlaced",
};

// The vertical rate of a graphics snapshot's decoded timing ("HTOTALxVTOTAL
// clock HZ [interlaced]"; an interlaced timing's vertical total is that of
// one field).
double refreshOf(const Screen &s)
{
    unsigned hTotal = 0, vTotal = 0;
    double clock = 0;
    // A text snapshot has no timing line, so the scan fails and the rate is 0. The comparison with
    // the wanted rate then fails, instead of a division by zero spoiling it.
    if (sscanf(s.timing.c_str(), "%ux%u clock %lf", &hTotal, &vTotal, &clock) != 3 || !hTotal || !vTotal)
        return 0;
    // For "800x525 clock 25175000" this is 25175000 / 420000, about 59.94 Hz. The product is taken
    // in double so that it cannot overflow an unsigned.
    return clock / (double(hTotal) * vTotal);
}

bool interlaced(const Screen &s) { return s.timing.find("interlaced") != std::string::npos; }

void expectRows(const Screen &s, const char *const *rows, size_t count)
{
    // EXPECT rather than ASSERT, so one failed run names every missing row.
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(s.hasRow(rows[i])) << "no row \"" << rows[i] << "\" in\n" << s.dump();
}

// Rows r.. of the screen are exactly `rows`.
void expectRowsAt(const Screen &s, size_t first, const char *const *rows, size_t count)
{
    // A row past the bottom of the screen reads as "", so a menu that is cut short fails the
    // comparison and nothing is read out of range.
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(s.row(first + i), rows[i]) << s.dump();
}

size_t rowOf(const Screen &s, const std::string &text)
{
    for (size_t r = 0; r < s.chars.size(); ++r)
        if (s.row(r) == text)
            return r;
    // The row count stands for "not found". Callers must check the result with ASSERT_LT before
    // they add offsets to it, since row() would turn a bad index into empty text.
    return s.chars.size();
}

// The key the menu shows for the line that ends with `description`.
char keyOf(const Screen &s, const std::string &description)
{
    for (size_t r = 0; r < s.chars.size(); ++r) {
        std::string row = s.row(r);
        // In "  [0] - 80x25 Text Mode" the key is at column 3 and the description starts at column
        // 8. The size test comes first because substr(8) throws on a shorter row.
        if (row.size() > 8 && row.compare(0, 3, "  [") == 0 && row.substr(8) == description)
            return row[3];
    }
    return 0;
}

// The card is in 80x25 text: 16-line cells and 400 lines shown.
void expectCardIn80x25(const ConformRun &run)
{
    std::string crtc = run.stateLine("[vga]", "crtc");
    // The line gives each register as two hex digits and a separator, three characters in all, so
    // register 9 starts at character 27. The size is asserted because the substr() calls below
    // need those characters; a failure leaves this function but not the test that called it.
    ASSERT_GE(crtc.size(), 0x13u * 3);
    unsigned cr09 = std::stoul(crtc.substr(0x09 * 3, 2), nullptr, 16);
    unsigned cr01 = std::stoul(crtc.substr(0x01 * 3, 2), nullptr, 16);
    // The low five bits of CR09 hold the cell height less one, and CR01 the number of columns less
    // one, so 15 and 79 mean 8x16 text in 80 columns. The scan-out line checks the same from the
    // monitor's side: 25 rows of 16 lines make 400.
    EXPECT_EQ(cr09 & 0x1F, 15u) << "CR09 " << std::hex << cr09;
    EXPECT_EQ(cr01 + 1, 80u);
    EXPECT_NE(run.stateLine("[virge]", "scan-out").find("text 720x400"), std::string::npos)
        << run.stateLine("[virge]", "scan-out");
}

// The program's VT ended in text mode, with the graphics mode of the run
// undone after it was set.
void expectConsoleBack(const ConformRun &run)
{
    EXPECT_EQ(run.consoleLines("tty2").find("mode graphics"), std::string::npos) << run.consoleLines("tty2");
    std::string events = run.consoleLines("event KDSETMODE");
    EXPECT_NE(events.find("KDSETMODE tty2 graphics"), std::string::npos) << events;
    // Takes the text from the last "event " to the end, line feed included, so it equals a single
    // line only if the switch back to text was the final mode change. Call this after finish(),
    // when no more events can follow.
    EXPECT_EQ(events.substr(events.rfind("event ")), "event KDSETMODE tty2 text\n") << events;
}

// From the start to the capability screen, then its menu of that key.
Screen colourMenu(ConformRun &run, const char *key)
{
    // Expects a fresh run on a machine with one adapter, where the identity screen comes first.
    // Each step takes one snapshot, identity, capabilities, then the menu, so the counter in
    // ConformRun stays in step with the program.
    run.next();
    run.press("0");
    return run.press(key);
}

bool endsWith(const std::string &text, const std::string &end)
{
    // The sizes are compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string usageText()
{
    // The build date is asked of getBuildDate() and not written out, so the expected text does not
    // change from one build to the next.
    return std::string("drvconform - Corvane Kestrix Graphics Driver Compliance Test\n") + "         Release 7.00 - beta (" +
           getBuildDate() + ")\n\n" + "Copyright (C) 1998 Corvane Software, Inc. All rights reserved.\n\n" +
           "Options are:\n" + "    -s      - Run in software only mode\n" +
           "    -e      - Emulate missing hardware features in software\n" +
           "    -g      - Use VESA GTF for refresh rate control\n" +
           "    -t<XxY> - Use XxY text mode (ie: -t80x60 for 80x60 text mode)\n";
}

} // namespace

TEST(DrvconformProgram, IdentityAndCapabilityScreensThenQuitGivesEverythingBack)
{
    ConformRun run(conformtest::virgeMachine());
    Screen identity = run.next();
    EXPECT_EQ(identity.mode, "text 80x50");
    EXPECT_EQ(identity.row(0), "drvconform - Corvane Kestrix Graphics Driver Compliance Test");
    expectRows(identity, kIdentityRows, std::size(kIdentityRows));

    Screen capabilities = run.press("0");
    expectRows(capabilities, kCapabilityRows, std::size(kCapabilityRows));
    // The old menu must be gone; rows left over from the identity screen would still satisfy the
    // search for the new rows.
    EXPECT_FALSE(capabilities.hasRow("  [0] - Interactive Tests"));

    Screen again = run.press("q");
    // The whole screen is compared, so coming back must redraw it exactly, with nothing left of
    // the capability screen.
    EXPECT_EQ(again.chars, identity.chars) << again.dump();
    run.type("q");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    // The sequences move the cursor home and clear to the end of the screen. They must be the last
    // thing the program writes, so the user gets an empty terminal.
    EXPECT_TRUE(endsWith(run.terminal(), "\033[H\033[J")) << run.terminal();
    expectCardIn80x25(run);
    expectConsoleBack(run);
}

TEST(DrvconformProgram, EightBitMenuKeysAndDriverRefreshList)
{
    ConformRun run(conformtest::virgeMachine());
    Screen menu = colourMenu(run, "1");
    size_t first = rowOf(menu, "Which 8 bit video mode to test:");
    ASSERT_LT(first, menu.chars.size()) << menu.dump();
    // The entries start two rows below the heading, after a blank row. With 26 entries, keys 0 to
    // P, the quit line is expected 28 rows below the heading.
    expectRowsAt(menu, first + 2, kEightBitMenu, std::size(kEightBitMenu));
    EXPECT_EQ(menu.row(first + 2 + std::size(kEightBitMenu)), "  [Q] - Quit");

    // 'b' and 'B' both choose the twelfth mode; 'A' and 'a' the tenth rate.
    double rates[2];
    // Keys count from 0, so "b" is value 11, the twelfth mode, 1152x864. In the refresh list value
    // 0 is the user default, so "A", value 10, is the tenth rate, 95 Hz.
    const char *keys[2][2] = {{"b", "A"}, {"B", "a"}};
    for (int i = 0; i < 2; ++i) {
        Screen refresh = run.press(keys[i][0]);
        size_t heading = rowOf(refresh, "Choose refresh rate for 1152 x 864 8 bits per pixel:");
        ASSERT_LT(heading, refresh.chars.size()) << refresh.dump();
        expectRowsAt(refresh, heading + 2, kRefreshMenu1152, std::size(kRefreshMenu1152));
        Screen shown = run.press(keys[i][1]);
        EXPECT_EQ(shown.mode, "graphics 1152x864x8") << shown.dump();
        rates[i] = refreshOf(shown);
        // A tolerance of 1 Hz still tells the neighbouring entries apart: 90, 97 interlaced and
        // 100 all fall outside 94 to 96.
        EXPECT_NEAR(rates[i], 95.0, 1.0) << shown.timing;
        EXPECT_FALSE(interlaced(shown));
        Screen back = run.press("\x1b");
        EXPECT_EQ(back.chars, menu.chars) << back.dump();
    }
    // Exact equality is right here although these are doubles: the same totals and clock give the
    // same quotient.
    EXPECT_EQ(rates[0], rates[1]);

    // An interlaced entry is listed by its rate and sets that rate interlaced.
    Screen refresh = run.press("a");
    EXPECT_TRUE(refresh.hasRow("Choose refresh rate for 1024 x 768 8 bits per pixel:")) << refresh.dump();
    // The same 87 Hz entry has key 8 in the list for 1152x864 and key 9 here. A key means a place
    // in the list of the chosen mode, not a fixed rate.
    EXPECT_TRUE(refresh.hasRow("  [9] - 87 Hz Interlaced")) << refresh.dump();
    Screen shown = run.press("9");
    EXPECT_EQ(shown.mode, "graphics 1024x768x8");
    EXPECT_TRUE(interlaced(shown)) << shown.timing;
    EXPECT_NEAR(refreshOf(shown), 87.0, 1.0) << shown.timing; // the lines of one field
    run.press("\x1b");

    // Leaving the refresh menu shows the mode menu again.
    run.press("a");
    Screen again = run.press("q");
    EXPECT_EQ(again.chars, menu.chars) << again.dump();
    // One "q" for each level: the mode menu, the capability screen and the identity screen. No
    // snapshot is read between them because the end of the program is what counts.
    run.type("qqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    expectCardIn80x25(run);
}

TEST(DrvconformProgram, GtfRatesUpToTheModesMaximumAndCustomRates)
{
    ConformRun::Options options;
    options.arguments = {"-g"};
    ConformRun run(conformtest::virgeMachine(), options);
    colourMenu(run, "1");
    Screen gtf = run.press("6"); // 640x480x8
    size_t heading = gtf.chars.size();
    float max = 0;
    // The maximum depends on the clocks of the chip, so it is read from the heading and the
    // expected list is built from it. Once the loop is over, heading still equals the row count if
    // no row matched.
    for (size_t r = 0; r < gtf.chars.size(); ++r)
        if (sscanf(gtf.row(r).c_str(), "Choose refresh rate for 640 x 480 8 bits per pixel (max %fHz):", &max) == 1)
            heading = r;
    ASSERT_LT(heading, gtf.chars.size()) << gtf.dump();
    ASSERT_GT(max, 60.0f);
    std::vector<std::string> expected{"  [0] - User Default"};
    const char keys[] = "123456789ABCD";
    // Entry n asks for 55 + 5n Hz: key 1 is 60 and key D, n = 13, is 120. Rates above the maximum
    // are left out, and since the rates rise, what is missing is always the end of the list. The
    // custom entry keeps key E however short the list is.
    for (int n = 1; n <= 13; ++n)
        if (55 + 5 * n <= max)
            expected.push_back(std::string("  [") + keys[n - 1] + "] - " + std::to_string(55 + 5 * n) + " Hz");
    expected.push_back("  [E] - Custom");
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(gtf.row(heading + 2 + i), expected[i]) << gtf.dump();

    // A listed rate: the CRTC search over the chip's clocks comes near it.
    Screen shown = run.press("1");
    EXPECT_EQ(shown.mode, "graphics 640x480x8");
    EXPECT_NEAR(refreshOf(shown), 60.0, 0.5) << shown.timing;
    run.press("\x1b");

    // A minus sign asks for an interlaced mode, so "-75" is 75 Hz interlaced. Input outside 40 to
    // 200, and input that is not a number, must end in the user default and not in an error.
    struct Custom {
        const char *typed;
        double rate; // 0: the user default
        bool interlaced;
    } customs[] = {{"-75", 75, true}, {"200", 200, false}, {"35", 0, false}, {"201", 0, false}, {"nan", 0, false}};
    Screen userDefault;
    run.press("6");
    // The user default is taken first, through its own menu key, to have a timing to compare the
    // refused entries with.
    userDefault = run.press("0");
    EXPECT_EQ(userDefault.mode, "graphics 640x480x8");
    run.press("\x1b");
    for (const Custom &c : customs) {
        SCOPED_TRACE(c.typed);
        run.press("6");
        // type() and not press(), because the next snapshot expected after "e" is the graphics
        // mode itself. Waiting for one at the rate prompt would run into the timeout.
        run.type("e");
        shown = run.press(std::string(c.typed) + "\n");
        EXPECT_EQ(shown.mode, "graphics 640x480x8") << shown.dump();
        if (c.rate == 0) {
            // A refused rate must give the very same timing text as key 0. Comparing rates alone
            // would let a different timing with a similar rate pass.
            EXPECT_EQ(shown.timing, userDefault.timing);
        } else {
            EXPECT_EQ(interlaced(shown), c.interlaced) << shown.timing;
            EXPECT_NEAR(refreshOf(shown), c.rate, c.rate / 100) << shown.timing;
        }
        run.press("\x1b");
    }
    run.type("qqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
}

TEST(DrvconformProgram, TextModeTestScreensAndEscape)
{
    ConformRun run(conformtest::virgeMachine());
    Screen menu = colourMenu(run, "6");
    // The key is looked up by its description, so the test does not depend on where the driver
    // puts the mode in its list.
    char key = keyOf(menu, "80x25 Text Mode (8x16 character cell)");
    ASSERT_NE(key, 0) << menu.dump();
    EXPECT_NE(keyOf(menu, "80x50 Text Mode (8x8 character cell)"), 0) << menu.dump();

    const std::string line = "Text Mode: 80 x 25 (8x16 character cell)";
    // An attribute holds the background in its high half and the foreground in its low half, so
    // 0x14 and 0x13 are two foregrounds on background 1. The casts make the values char, as the
    // cells of the snapshot are; a plain 0xB1 would not equal a signed char.
    struct Fill {
        char character, attribute;
    } fills[] = {{char(0xB1), 0x14}, {char(0xB0), 0x13}};
    // The mode's key leads to one more screen, and "0" there brings up the pattern.
    run.press(std::string(1, key));
    Screen shown = run.press("0");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(shown.mode, "text 80x25");
        // The row count must hold before the loops index the rows.
        ASSERT_EQ(shown.chars.size(), 25u);
        for (size_t r = 0; r < 25; ++r)
            for (size_t c = 0; c < 80; ++c) {
                // The line has 40 characters, so it covers columns 19 to 58 of row 12. It must be
                // there in both passes: scrolling the background may not take the line along.
                bool inLine = r == 12 && c >= 19 && c < 19 + line.size();
                char expectedChar = inLine ? line[c - 19] : fills[pass].character;
                char expectedAttr = inLine ? 0x1E : fills[pass].attribute;
                // ASSERT stops at the first wrong cell; a wrong pattern would otherwise report up
                // to 2000 of them.
                ASSERT_EQ(shown.chars[r][c], expectedChar) << "row " << r << " column " << c;
                ASSERT_EQ(shown.attrs[r][c], expectedAttr) << "row " << r << " column " << c;
            }
        if (pass == 0)
            shown = run.press("x"); // the screen scrolled up under the 0xB0 background
    }
    Screen back = run.press("\033");
    EXPECT_EQ(back.chars, menu.chars) << back.dump();

    // Escape on the first screen skips the scrolling screens.
    run.press(std::string(1, key));
    shown = run.press("0");
    EXPECT_EQ(shown.mode, "text 80x25");
    // Escape is pressed one screen earlier than above, before "x" has started the scrolling part.
    // The next snapshot must already be the menu, in its own 80x50 mode and not in the tested
    // 80x25.
    back = run.press("\033");
    EXPECT_EQ(back.mode, "text 80x50");
    EXPECT_EQ(back.chars, menu.chars) << back.dump();
    run.type("qqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
}

TEST(DrvconformProgram, MenuTextModeFromTheOption)
{
    struct Case {
        std::vector<std::string> arguments;
        const char *mode;
    } cases[] = {
        {{"-t", "80x60"}, "text 80x60"}, // as two words
        {{"-t80x43"}, "text 80x25"},     // the driver has no 80x43 text mode
        {{"-tfoo"}, "text 80x50"},       // not two numbers: the default stays
    };
    // The menu mode is chosen at the start, so each case needs a program of its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        ConformRun::Options options;
        options.arguments = c.arguments;
        ConformRun run(conformtest::virgeMachine(), options);
        Screen identity = run.next();
        EXPECT_EQ(identity.mode, c.mode);
        // The identity text must also be whole in the other modes, down to the 25 rows of the
        // fallback.
        EXPECT_TRUE(identity.hasRow("Chipset:      Virge/DX/GX")) << identity.dump();
        run.type("q");
        EXPECT_EQ(run.finish(), 0) << run.terminal();
    }
}

TEST(DrvconformProgram, UsageOnStandardOutputAfterTheConsoleIsBack)
{
    // In the last case a valid option comes before the stray word, which must still bring up the
    // usage text.
    const std::vector<std::string> cases[] = {{"--"}, {"-"}, {"-h"}, {"-x"}, {"word"}, {"-s", "word"}};
    for (const auto &arguments : cases) {
        SCOPED_TRACE(arguments.back());
        ConformRun::Options options;
        options.arguments = arguments;
        // With an empty driver directory the usage text can only appear if the options are read
        // before the graphics library is loaded. Otherwise the load error of the next test would
        // come out instead.
        options.drivers = false;
        ConformRun run(conformtest::virgeMachine(), options);
        EXPECT_EQ(run.finish(), 1);
        // The comparison is exact, so no clearing sequence or other output may come before or
        // after the text.
        EXPECT_EQ(run.terminal(), usageText());
        // This also requires that the terminal was in graphics mode at some time, so the early
        // exit has a mode to undo.
        expectConsoleBack(run);
    }
}

TEST(DrvconformProgram, NoGraphicsLibraryEndsWithTheConsoleBack)
{
    ConformRun::Options options;
    options.drivers = false;
    ConformRun run(conformtest::virgeMachine(), options);
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.terminal(), "Unable to load graphics.bpd binary portable DLL!\n");
    // The failed load happens after the terminal was switched to graphics, so this way out has to
    // switch it back too.
    expectConsoleBack(run);
}

TEST(DrvconformProgram, AdapterMenuOnTwoCards)
{
    ConformRun run(kxtest::fileText(KX_SOURCE_DIR "/tools/setup/demo-machine.txt"));
    // With two cards the adapter menu comes before the identity screen, so colourMenu() cannot be
    // used here.
    Screen menu = run.next();
    const char *const rows[] = {"Select display adapter:", "", "  [0] - Display Adapter 0",
                                "  [1] - Display Adapter 1", "  [Q] - Quit"};
    size_t first = rowOf(menu, rows[0]);
    ASSERT_LT(first, menu.chars.size()) << menu.dump();
    expectRowsAt(menu, first, rows, std::size(rows));

    // The first card's identity, then back to the adapter menu.
    Screen identity = run.press("0");
    EXPECT_TRUE(identity.hasRow("Chipset:      Virge/DX/GX")) << identity.dump();
    Screen again = run.press("q");
    EXPECT_EQ(again.chars, menu.chars) << again.dump();
    // A single "q" is enough, since the adapter menu is now the outermost level.
    run.type("q");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    EXPECT_TRUE(endsWith(run.terminal(), "\033[H\033[J")) << run.terminal();
}

// --- the shell's pieces ---

namespace {

// A command line after the program's name, with the scanner at its start.
struct CommandLine {
    // Holds the words and the pointers into them together, in the form main() would get them. A
    // copy of this object would still point into the words of the first one, so it must be used in
    // place.
    explicit CommandLine(const std::vector<std::string> &after) : words{"drvconform"}
    {
        words.insert(words.end(), after.begin(), after.end());
        // The pointers are taken after the last word is in, because a growing vector moves its
        // strings and would leave earlier pointers dangling.
        for (std::string &w : words)
            argv.push_back(&w[0]);
        // The closing null is not counted: callers pass words.size() as argc.
        argv.push_back(nullptr);
        // The scanner keeps its place between calls, so without this a test would start where the
        // one before it stopped.
        resetOptionScanner();
    }
    std::vector<std::string> words;
    std::vector<char *> argv;
};

} // namespace

TEST(DrvconformOptions, ScannerResults)
{
    // Letters may share a word, so "-se" gives two results, and the rest of a word can be an
    // argument, so "-st80x43" gives "s" and then "t" with "80x43". After an OPT_ERROR nothing more
    // is asked of the scanner in these cases.
    struct Case {
        std::vector<std::string> words;
        std::vector<int> results;           // letters, then OPT_DONE (or what stops)
        std::vector<std::string> arguments; // of each result ("" for none)
    } cases[] = {
        {{"-se"}, {'s', 'e', OPT_DONE}, {"", "", ""}},
        {{"-s", "-g"}, {'s', 'g', OPT_DONE}, {"", "", ""}},
        {{"-t", "80x60"}, {'t', OPT_DONE}, {"80x60", ""}},
        {{"-t80x43", "-e"}, {'t', 'e', OPT_DONE}, {"80x43", "", ""}},
        {{"-st80x43"}, {'s', 't', OPT_DONE}, {"", "80x43", ""}},
        {{"-t"}, {OPT_ERROR}, {""}},
        {{"--"}, {OPT_ERROR}, {""}},
        {{"-"}, {OPT_ERROR}, {""}},
        {{"-x"}, {OPT_ERROR}, {""}},
        {{"-:"}, {OPT_ERROR}, {""}},
        {{"-h"}, {OPT_ERROR}, {""}},
        {{"word", "-s"}, {OPT_NOT_OPTION, OPT_NOT_OPTION}, {"", ""}}, // the scanner stays on the word
        {{}, {OPT_DONE, OPT_DONE}, {"", ""}},
    };
    for (const Case &c : cases) {
        CommandLine line(c.words);
        std::vector<std::string> &words = line.words;
        std::vector<char *> &argv = line.argv;
        for (size_t i = 0; i < c.results.size(); ++i) {
            // The pointer starts as neither null nor a string. A call that failed to set it, even
            // to null when there is no argument, would make the test crash below and not pass by
            // chance.
            char *argument = reinterpret_cast<char *>(1);
            // The colon after "t" marks it as the one letter that takes an argument.
            int result = getOption(static_cast<int>(words.size()), argv.data(), "segt:", &argument);
            SCOPED_TRACE((c.words.empty() ? std::string("(none)") : c.words[0]) + " result " + std::to_string(i));
            EXPECT_EQ(result, c.results[i]);
            EXPECT_EQ(argument ? std::string(argument) : std::string(), c.arguments[i]);
        }
    }
}

TEST(DrvconformOptions, ParsedSettings)
{
    struct Case {
        std::vector<std::string> words;
        int software, emulate, gtf, columns, rows;
    } cases[] = {
        {{"-se"}, 1, 1, 0, 80, 50},
        {{"-g", "-t", "80x60"}, 0, 0, 1, 80, 60},
        {{"-t100"}, 0, 0, 0, 100, 50}, // a first number alone sets the columns
        {{"-tfoo"}, 0, 0, 0, 80, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0]);
        // parseOptions() writes to global settings and changes just those it finds options for.
        // They are put back to the defaults here, or one case would leak into the next.
        optSoftwareOnly = optEmulate = optUseGTF = 0;
        textCols = 80;
        textRows = 50;
        CommandLine line(c.words);
        std::vector<std::string> &words = line.words;
        std::vector<char *> &argv = line.argv;
        parseOptions(static_cast<int>(words.size()), argv.data());
        EXPECT_EQ(optSoftwareOnly, c.software);
        EXPECT_EQ(optEmulate, c.emulate);
        EXPECT_EQ(optUseGTF, c.gtf);
        EXPECT_EQ(textCols, c.columns);
        EXPECT_EQ(textRows, c.rows);
    }
}

TEST(DrvconformMenus, EveryShownKeyChoosesItsEntry)
{
    // Forty keys: ten digits, 26 letters, then the four characters that follow Z in ASCII. Entry
    // 10 is "A", 35 is "Z" and 39 is "^". A change of MENU_MAX_MODES beyond 40 needs more
    // characters here.
    const char shown[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^";
    for (int n = 0; n < MENU_MAX_MODES; ++n) {
        EXPECT_EQ(menuKeyOf(n), shown[n]) << n;
        EXPECT_EQ(menuKeyValue(shown[n]), n) << shown[n];
        // Letters alone have a lower-case form; adding the same distance to "[" would give an
        // unrelated character.
        if (shown[n] >= 'A' && shown[n] <= 'Z') {
            EXPECT_EQ(menuKeyValue(shown[n] - 'A' + 'a'), n) << shown[n];
        }
    }
}

TEST(DrvconformMenus, DriverListKeysNameListedRatesOrTheUserDefault)
{
    // A negative rate is interlaced and -1 ends the list. Value 1 names the first entry, so value
    // 8 finds -87 and must give 87, while value 13 meets the end mark and gives 0. Value 20 must
    // stop at the mark as well, as the array has no more than 13 elements.
    int32_t twelve[] = {60, 65, 70, 72, 75, 80, 85, -87, 90, 95, -97, 100, -1};
    int32_t full[21];
    // A full list has no end mark. Value 20 is full[19], that is 50 + 19 = 69, and value 21 must
    // give 0, not the 999 behind it.
    for (int i = 0; i < 20; ++i)
        full[i] = 50 + i;
    full[20] = 999; // past the twenty entries a list can hold: never read
    struct Case {
        const int32_t *list;
        int value;
        int32_t rate;
    } cases[] = {
        {twelve, 0, 0},   {twelve, 1, 60},   {twelve, 8, 87}, {twelve, 10, 95}, {twelve, 12, 100},
        {twelve, 13, 0},  {twelve, 20, 0},   {twelve, -1, 0}, {nullptr, 1, 0},  {full, 20, 69},
        {full, 21, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listedRefresh(c.list, c.value), c.rate) << "value " << c.value;
}

TEST(DrvconformMenus, CustomRatesFrom40To200Hz)
{
    // Both limits belong to the range: 40 and 200 pass, 39.9 and 201 give 0. The nan cases matter
    // because a NaN is neither below 40 nor above 200, so a test for being outside the range would
    // let it through. A line feed after the number is accepted.
    struct Case {
        const char *typed;
        float rate;
        int interlaced;
    } cases[] = {
        {"-75\n", 75, 1}, {"75", 75, 0},  {"40", 40, 0},  {"200\n", 200, 0}, {"39.9", 0, 0},
        {"35", 0, 0},     {"201", 0, 0},  {"nan", 0, 0},  {"-nan", 0, 1},    {"inf", 0, 0},
        {"", 0, 0},       {"abc", 0, 0},  {"-200", 200, 1},
    };
    for (const Case &c : cases) {
        // Starts at a value that is neither answer, so a flag that was never set shows up as a
        // failure.
        int interlacedFlag = -1;
        EXPECT_EQ(parseCustomRefresh(c.typed, &interlacedFlag), c.rate) << c.typed;
        // With a rate of 0 the user default is used and the flag has no meaning, so its value is
        // left open.
        if (c.rate != 0) {
            EXPECT_EQ(interlacedFlag, c.interlaced) << c.typed;
        }
    }
}

// --- the fake device: what accelmod does not have ---

namespace {

// The maximum pixel clock at which GTF gives 640x480 a top rate of 84.50 Hz.
uint32_t clockFor84Point5Hz()
{
    GA_modeRecord record = {};
    record.structSize = sizeof record;
    record.attributes = GA_ATTR_LINEAR | GA_ATTR_BANKED;
    record.xResolution = 640;
    record.yResolution = 480;
    uint32_t low = 20000000, high = 60000000;
    // Halves the range while low gives less than 84.5 Hz and high gives at least that, until they
    // are neighbours. The 40 million steps between the start values take about 26 rounds. The sum
    // of both stays below 120 million, so it fits in 32 bits.
    while (high - low > 1) {
        record.maxPixelClock = (low + high) / 2;
        float max = 0;
        GetModeMaxRefresh(&record, 0, &max);
        (max < 84.5f ? low : high) = record.maxPixelClock;
    }
    // The smallest whole clock that reaches the rate, as long as the rate rises with the clock.
    // The heading in the GTF test can then be compared as fixed text, "84.50Hz".
    return high;
}

// One more than a menu can show, so the last one must be left out.
const int kFakeFifteenBitModes = 41;

// Stereo, an 8-bit DAC, no VGA; text modes 80x25 and 80x50 and two that
// cannot be described; an 8-bit mode with twelve rates (interlaced ones
// among them), one with no lines and one whose description fails; 41
// modes of 15 bits.
std::string fakeDescription(bool withInitTable = true)
{
    char line[160];
    // The text is the configuration that the test driver reads, one setting or mode to a line. The
    // tests below depend on the order of the modes as well as on their values.
    std::string d = "attributes 0x87f\nmemory 4096\nclock 10000\nentries 2 0,1,2,3,4,5,6,7,8,9,10\n";
    if (!withInitTable)
        d += "noinit\n";
    // Columns and rows follow from the size and the cell: 640 / 8 = 80 and 400 / 16 = 25. In
    // "cell=0x16" the cell is 0 wide and 16 high, not a hex number, and "cell=8x0" has no height;
    // either would make that division impossible.
    d += "mode 0x003 640 400 0 0x40000000 cell=8x16\n"
         "mode 0x108 640 400 0 0x40000000 cell=8x8\n"
         "mode 0x1fc 640 400 0 0x40000000 cell=0x16\n"
         "mode 0x1fb 640 400 0 0x40000000 cell=8x0\n"
         "mode 0x1fe 640 0 8 0x7\n"
         "mode 0x1fd 800 600 8 0x7 fail\n";
    snprintf(line, sizeof line, "mode 0x101 640 480 8 0x7 scan=1024 clock=%u rates=60,65,70,72,75,80,85,-87,90,95,-97,100\n",
             clockFor84Point5Hz());
    d += line;
    for (int i = 0; i < kFakeFifteenBitModes; ++i) {
        // Mode i is 320 + 8i wide, so every entry can be told from its neighbours: 320 for the
        // first, 632 for the fortieth and 640 for the one too many.
        snprintf(line, sizeof line, "mode 0x%x %d 240 15 0x7 scan=480\n", 0x120 + i, 320 + 8 * i);
        d += line;
    }
    return d;
}

// Builds a fresh set for each run. The driver and its configuration are both in place before the
// program starts, as ConformRun copies them first.
ConformRun::Options fakeOptions(std::vector<std::string> arguments = {}, bool withInitTable = true)
{
    ConformRun::Options options;
    options.arguments = std::move(arguments);
    options.testDrivers = {"fakegfx.bpd"};
    options.configFiles = {{"fakegfx.cfg", fakeDescription(withInitTable)}};
    return options;
}

// The driver's log lines that start with `call`.
std::vector<std::string> logLines(const ConformRun &run, const std::string &call)
{
    // The log is read again at each call, so a test can look at it while the program is still
    // running. Calls are matched by their beginning; a blank at the end of the name keeps longer
    // names out, and adding the mode number narrows the search to one mode.
    std::istringstream in(run.configFile("fakegfx.log"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, call.size(), call) == 0)
            lines.push_back(line);
    return lines;
}

std::string lastSetMode(const ConformRun &run)
{
    std::vector<std::string> sets = logLines(run, "SetVideoMode ");
    return sets.empty() ? "" : sets.back();
}

// The CRTC refresh (Hz x 100) and flags a logged SetVideoMode handed over.
bool crtcOf(const std::string &logged, unsigned &rate, unsigned &flags)
{
    // The result is true only if both numbers were read. From " rate 7500 flags 0x9" come 7500,
    // which is 75 Hz, and 9. A mode set without CRTC values has no such part and gives false.
    size_t at = logged.find(" rate ");
    return at != std::string::npos && sscanf(logged.c_str() + at, " rate %u flags 0x%x", &rate, &flags) == 2;
}

} // namespace

TEST(DrvconformFakeDevice, CapabilitiesAndModeMenusOfWhatAccelmodLacks)
{
    ConformRun run(conformtest::fakeDeviceMachine(), fakeOptions());
    Screen identity = run.next();
    EXPECT_EQ(identity.mode, "text 80x50") << identity.dump();
    EXPECT_TRUE(identity.hasRow("Vendor Name:  Kestrix test device")) << identity.dump();
    Screen capabilities = run.press("0");
    const char *const rows[] = {
        ". HW Triple Buffering:    No      . HW Stereo Flipping:     Yes",
        ". 8 bit wide DAC support: Yes     . NonVGA Controller:      Yes",
        ". Linear framebuffer:     3712Mb",
    };
    expectRows(capabilities, rows, std::size(rows));

    // Text modes whose cells would divide by zero are left out.
    Screen text = run.press("6");
    size_t heading = rowOf(text, "Which text mode to test:");
    ASSERT_LT(heading, text.chars.size()) << text.dump();
    // The two usable modes get keys 0 and 1, one after the other; the modes left out must not
    // leave gaps in the keys.
    const char *const textRows[] = {"  [0] - 80x25 Text Mode (8x16 character cell)",
                                    "  [1] - 80x50 Text Mode (8x8 character cell)", "  [Q] - Quit"};
    expectRowsAt(text, heading + 2, textRows, std::size(textRows));
    // Back to the capability screen, from which the next menu is chosen.
    run.press("q");

    // No lines, or no description: not in the menu.
    Screen eight = run.press("1");
    heading = rowOf(eight, "Which 8 bit video mode to test:");
    ASSERT_LT(heading, eight.chars.size()) << eight.dump();
    const char *const eightRows[] = {"  [0] - 640x480x8, 2 pages, Banked+Linear", "  [Q] - Quit"};
    expectRowsAt(eight, heading + 2, eightRows, std::size(eightRows));
    run.press("q");

    // Forty of the forty-one 15-bit modes, keyed up to '^'.
    Screen fifteen = run.press("2");
    heading = rowOf(fifteen, "Which 15 bit video mode to test:");
    ASSERT_LT(heading, fifteen.chars.size()) << fifteen.dump();
    const char keys[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^";
    for (int n = 0; n < MENU_MAX_MODES; ++n) {
        char expected[80];
        snprintf(expected, sizeof expected, "  [%c] - %dx240x15, 2 pages, Banked+Linear", keys[n], 320 + 8 * n);
        EXPECT_EQ(fifteen.row(heading + 2 + n), expected) << fifteen.dump();
    }
    // The quit line directly after the fortieth entry shows that the forty-first mode was dropped.
    EXPECT_EQ(fifteen.row(heading + 2 + MENU_MAX_MODES), "  [Q] - Quit");
    // The last key must work and not just be shown: "^" is entry 39, and 320 + 8 * 39 = 632.
    Screen refresh = run.press("^");
    EXPECT_TRUE(refresh.hasRow("Choose refresh rate for 632 x 240 15 bits per pixel:")) << refresh.dump();
    run.press("q");
    run.type("qqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
}

TEST(DrvconformFakeDevice, TwelveRatesOfTheDriversList)
{
    ConformRun run(conformtest::fakeDeviceMachine(), fakeOptions());
    colourMenu(run, "1");
    Screen refresh = run.press("0");
    size_t heading = rowOf(refresh, "Choose refresh rate for 640 x 480 8 bits per pixel:");
    ASSERT_LT(heading, refresh.chars.size()) << refresh.dump();
    const char *const rows[] = {
        "  [0] - User Default", "  [1] - 60 Hz",  "  [2] - 65 Hz",  "  [3] - 70 Hz", "  [4] - 72 Hz",
        "  [5] - 75 Hz",        "  [6] - 80 Hz",  "  [7] - 85 Hz",  "  [8] - 87 Hz Interlaced", "  [9] - 90 Hz",
        "  [A] - 95 Hz",        "  [B] - 97 Hz Interlaced", "  [C] - 100 Hz",
    };
    expectRowsAt(refresh, heading + 2, rows, std::size(rows));
    // A blank row and then the prompt follow the last rate, so neither a thirteenth rate nor the
    // end mark of the list was printed.
    EXPECT_EQ(refresh.row(heading + 2 + std::size(rows)), "");
    EXPECT_EQ(refresh.row(heading + 3 + std::size(rows)), "Choice:");

    // Each key: the rate handed to the mode set (0 the user default).
    struct Case {
        const char *key;
        int refresh;
    } cases[] = {{"8", 87}, {"A", 95}, {"a", 95}, {"c", 100}, {"0", 0}, {"D", 0}, {"z", 0}};
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The first case starts in the refresh menu that was opened above. The later ones start in
        // the mode menu and have to open it again.
        if (!first) {
            run.press("0"); // the 8-bit menu's only mode
        }
        first = false;
        // The mode is shown and waits for a key; the menu comes back after it.
        Screen shown = run.press(c.key);
        EXPECT_EQ(shown.mode, "graphics 640x480x8") << shown.dump();
        // Waits for the menu by its heading, so it does not matter how many snapshots come between
        // the key and the menu.
        run.pressUntil("\x1b", "Which 8 bit video mode to test:");
        char expected[80];
        snprintf(expected, sizeof expected, "SetVideoMode 0x4101 -1 -1 -1 refresh %d -> 0", c.refresh);
        // The search includes the mode number because the menu's own text mode has been set again
        // by now and is the newer entry in the log.
        std::vector<std::string> sets = logLines(run, "SetVideoMode 0x4101");
        ASSERT_FALSE(sets.empty());
        EXPECT_EQ(sets.back(), expected);
    }
    run.type("qqqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    // Back in the menus' mode, then 80x25 at the end.
    EXPECT_EQ(lastSetMode(run), "SetVideoMode 0x3 -1 -1 -1 refresh 0 -> 0");
}

TEST(DrvconformFakeDevice, GtfUpToItsMaximumAndCustomRates)
{
    ConformRun run(conformtest::fakeDeviceMachine(), fakeOptions({"-g"}));
    colourMenu(run, "1");
    Screen gtf = run.press("0");
    size_t heading = rowOf(gtf, "Choose refresh rate for 640 x 480 8 bits per pixel (max 84.50Hz):");
    ASSERT_LT(heading, gtf.chars.size()) << gtf.dump();
    // 55 + 5 * 6 = 85 is above 84.50, so the list ends at 80 Hz and the custom entry follows at
    // once, still with key E.
    const char *const rows[] = {"  [0] - User Default", "  [1] - 60 Hz", "  [2] - 65 Hz", "  [3] - 70 Hz",
                                "  [4] - 75 Hz",        "  [5] - 80 Hz", "  [E] - Custom"};
    expectRowsAt(gtf, heading + 2, rows, std::size(rows));

    // Key 7 is 55 + 35 = 90 Hz, above the maximum and so not listed, yet the key is expected to
    // set that rate. The custom cases send "e", the number and the line feed in one go.
    struct Case {
        const char *keys;
        double rate; // 0: the user default
        unsigned flags;
    } cases[] = {
        {"7", 90, 0x08},          // a hidden line's key still asks for its rate
        {"e-75\n", 75, 0x09},     // interlaced, negative horizontal sync
        {"e200\n", 200, 0x08},
        {"e35\n", 0, 0},
        {"e201\n", 0, 0},
        {"enan\n", 0, 0},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        if (!first)
            run.press("0");
        first = false;
        Screen shown = run.press(c.keys);
        EXPECT_EQ(shown.mode, "graphics 640x480x8") << shown.dump();
        run.pressUntil("\x1b", "Which 8 bit video mode to test:");
        std::vector<std::string> sets = logLines(run, "SetVideoMode ");
        ASSERT_GE(sets.size(), 2u);
        // The last mode set is the menu's text mode, which came back after Escape; the tested one
        // is the entry before it. The ASSERT above makes sure that both exist.
        const std::string &set = sets[sets.size() - 2]; // before the menus' mode came back
        unsigned rate = 0, flags = 0;
        if (c.rate == 0) {
            EXPECT_EQ(set, "SetVideoMode 0x4101 -1 -1 -1 refresh 0 -> 0");
            // The user default is set without CRTC values, so there is no rate or flag to look at.
            continue;
        }
        // Compares the first 40 characters, up to the "c" that follows "refresh 0". The mode
        // number differs from the user default's 0x4101 by 0x800, and the rate comes from the CRTC
        // values, not from the refresh argument.
        EXPECT_EQ(set.compare(0, 40, "SetVideoMode 0x4901 -1 -1 -1 refresh 0 c"), 0) << set;
        ASSERT_TRUE(crtcOf(set, rate, flags)) << set;
        // The log has hundredths of a hertz. The rate may be off by one percent, 0.9 Hz at 90 and
        // 2 Hz at 200, since it depends on a clock the device can give.
        EXPECT_NEAR(rate / 100.0, c.rate, c.rate / 100) << set;
        EXPECT_EQ(flags, c.flags) << set;
    }
    // Every clock asked for came from the device.
    EXPECT_FALSE(logLines(run, "GetNearestPixelClock 0x101 ").empty());
    run.type("qqqq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
}

TEST(DrvconformFakeDevice, MenuTextModeFallsBackTo80x25)
{
    struct Case {
        const char *argument, *mode;
    } cases[] = {{"-t80x43", "text 80x25"}, {"-tfoo", "text 80x50"}};
    // The device has 80x50 text but no 80x43, so the first case falls back, while the second never
    // asks for another size and keeps the default.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        ConformRun run(conformtest::fakeDeviceMachine(), fakeOptions({c.argument}));
        EXPECT_EQ(run.next().mode, c.mode);
        run.type("q");
        EXPECT_EQ(run.finish(), 0) << run.terminal();
    }
}

TEST(DrvconformFakeDevice, NoInitTableEndsAfterTheConsoleCameBack)
{
    // The second argument adds "noinit" to the driver's configuration: the driver file is there
    // and loads, so this failure comes later than a missing library.
    ConformRun run(conformtest::fakeDeviceMachine(), fakeOptions({}, false));
    EXPECT_EQ(run.finish(), 1);
    // Just the ending is compared, because other output may stand before the message.
    EXPECT_TRUE(endsWith(run.terminal(), "\n\nUnable to get device driver functions!\n")) << run.terminal();
    expectConsoleBack(run);
}

TEST(DrvconformFakeDevice, FatalErrorInAGraphicsModeSetsTheDevicesTextModeFirst)
{
    ConformRun::Options options = fakeOptions();
    // Another executable with the same menus takes the place of the usual program, so the steps to
    // the graphics mode are the same.
    options.program = KX_FATAL_PROBE;
    ConformRun run(conformtest::fakeDeviceMachine(), options);
    colourMenu(run, "1");
    run.press("0");
    Screen shown = run.press("1"); // 60 Hz from the list
    ASSERT_EQ(shown.mode, "graphics 640x480x8") << shown.dump();
    // Sent after the graphics snapshot has arrived, so the error is sure to strike while the
    // device is in that mode.
    run.signal(SIGUSR1);
    EXPECT_EQ(run.finish(), 1);
    EXPECT_TRUE(endsWith(run.terminal(), "\n\nA test failed in this mode!\n")) << run.terminal();
    std::vector<std::string> sets = logLines(run, "SetVideoMode ");
    ASSERT_GE(sets.size(), 2u);
    // The order of the last two mode sets is the point of the test: the graphics mode, then the
    // device's own 80x25, with nothing set after it.
    EXPECT_EQ(sets[sets.size() - 2], "SetVideoMode 0x4101 -1 -1 -1 refresh 60 -> 0");
    EXPECT_EQ(sets.back(), "SetVideoMode 0x3 -1 -1 -1 refresh 0 -> 0");
    EXPECT_EQ(run.stateLine("[fakegfx]", "display"), "0");
    expectConsoleBack(run);
}

TEST(DrvconformProgram, EveryMenuListsTheChipsModesInTableOrder)
{
    // The ViRGE/DX's modes of each kind, in the order of its mode table: 15,
    // 16 and 24 bits have the same resolutions.
    const std::vector<std::string> direct = {"320x240",  "400x300",   "512x384",  "640x480",  "720x540",
                                             "800x600",  "960x720",   "1024x768", "1152x864", "1280x960",
                                             "1280x1024", "848x480",  "1072x600", "1280x720", "1360x768"};
    const std::vector<std::string> thirtyTwo = {"320x240", "400x300", "512x384", "640x480",
                                                "720x540", "800x600", "960x720", "848x480"};
    // Puts the depth behind each resolution, so "640x480" with "16" becomes "640x480x16".
    auto depth = [](const std::vector<std::string> &resolutions, const char *bits) {
        std::vector<std::string> modes;
        for (const std::string &r : resolutions)
            modes.push_back(r + "x" + bits);
        return modes;
    };
    // The 8-bit menu, key 1, is not among these; its rows are compared in full in a test of its
    // own.
    struct Menu {
        const char *key, *heading;
        std::vector<std::string> modes;
    } menus[] = {
        {"0", "Which 4 bit video mode to test:", {"640x350x4", "640x480x4", "800x600x4", "1024x768x4", "1280x1024x4"}},
        {"2", "Which 15 bit video mode to test:", depth(direct, "15")},
        {"3", "Which 16 bit video mode to test:", depth(direct, "16")},
        {"4", "Which 24 bit video mode to test:", depth(direct, "24")},
        {"5", "Which 32 bit video mode to test:", depth(thirtyTwo, "32")},
        {"6", "Which text mode to test:",
         {"80x25 Text Mode (8x16 character cell)", "80x50 Text Mode (8x8 character cell)",
          "80x60 Text Mode (8x8 character cell)", "100x50 Text Mode (8x8 character cell)",
          "100x60 Text Mode (8x8 character cell)", "132x50 Text Mode (8x8 character cell)",
          "132x60 Text Mode (8x8 character cell)"}},
    };
    // One run goes through all the menus, so each pass must end on the capability screen that the
    // next one starts from.
    ConformRun run(conformtest::virgeMachine());
    run.next();
    Screen capabilities = run.press("0");
    for (const Menu &m : menus) {
        SCOPED_TRACE(m.heading);
        Screen menu = run.press(m.key);
        size_t heading = rowOf(menu, m.heading);
        ASSERT_LT(heading, menu.chars.size()) << menu.dump();
        for (size_t n = 0; n < m.modes.size(); ++n) {
            // The key is computed from the place in the list. Since the row is looked for at that
            // place as well, a missing, additional or swapped mode fails the test.
            std::string start = std::string("  [") + char(menuKeyOf(int(n))) + "] - " + m.modes[n];
            std::string row = menu.row(heading + 2 + n);
            EXPECT_EQ(row.compare(0, start.size(), start), 0) << "line " << n << ": " << row;
            // Text lines end there; graphics lines go on with the pages.
            EXPECT_TRUE(row.size() == start.size() || row.compare(start.size(), 2, ", ") == 0) << row;
        }
        EXPECT_EQ(menu.row(heading + 2 + m.modes.size()), "  [Q] - Quit") << menu.dump();
        Screen back = run.press("q");
        // Compared with the screen kept from before the loop, so a menu that left something behind
        // is caught at once.
        EXPECT_EQ(back.chars, capabilities.chars);
    }
    // Two are enough from the capability screen: one to the identity screen and one to leave.
    run.type("qq");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
}

// --- the option module the program carries ---

namespace {

// Global because the handler is a plain function that gets the word and its number and nothing
// else; a test clears it before each parse.
std::vector<std::pair<std::string, int>> handedWords;
int keepWord(const char *word, int ordinal)
{
    handedWords.emplace_back(word, ordinal);
    // 0 lets the parse go on with the next word; refuseWord() below returns OPT_ERROR to end it.
    return 0;
}
int refuseWord(const char *, int) { return OPT_ERROR; }

} // namespace

TEST(DrvconformArgs, TableDrivenParse)
{
    int flag = 0, number = 0;
    unsigned hex = 0;
    double real = 0;
    const char *text = nullptr;
    // Each entry has the letter, the kind of value, where to store it and the help text. The
    // address is untyped, so the variable must fit the kind: "h" an unsigned, "F" a double, "s" a
    // char pointer, and "!" an int that is set to 1 without an argument.
    const ArgEntry table[] = {
        {'v', '!', &flag, "verbose"},
        {'n', 'd', &number, "a number"},
        {'x', 'h', &hex, "a hex number"},
        {'r', 'F', &real, "a real"},
        {'f', 's', &text, "a file"},
    };
    // The first case mixes both ways to give a value, joined as in "-n42" and as the next word as
    // in "-x ff", with plain words in between.
    struct Case {
        std::vector<std::string> words;
        ArgWordHandler handler;
        int result;
    } cases[] = {
        {{"-v", "-n42", "-x", "ff", "one", "-r2.5", "two", "-f", "name"}, keepWord, OPT_DONE},
        {{"-h"}, keepWord, OPT_HELP},
        {{"-H"}, keepWord, OPT_HELP},
        {{"-?"}, keepWord, OPT_HELP},
        {{"-nabc"}, keepWord, OPT_ERROR},   // does not convert
        {{"-q"}, keepWord, OPT_ERROR},      // not in the table
        {{"word"}, nullptr, OPT_ERROR},     // a word with no handler
        {{"word"}, refuseWord, OPT_ERROR},  // the handler refuses it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0]);
        // Cleared so that no case sees values from the one before. It also means that nothing of
        // the first case is left after the loop.
        flag = number = 0;
        hex = 0;
        real = 0;
        text = nullptr;
        handedWords.clear();
        CommandLine line(c.words);
        EXPECT_EQ(getArgs(int(line.words.size()), line.argv.data(), int(std::size(table)), table, c.handler), c.result);
    }
    // The first case is parsed again to look at its values. This line lives to the end of the
    // test, while text may still point into its words.
    CommandLine line(cases[0].words);
    handedWords.clear();
    ASSERT_EQ(getArgs(int(line.words.size()), line.argv.data(), int(std::size(table)), table, keepWord), OPT_DONE);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(hex, 0xFFu);
    EXPECT_EQ(real, 2.5);
    EXPECT_STREQ(text, "name");
    // Plain words have their own count: "two" is number 2 although options stand before and
    // between the words.
    EXPECT_EQ(handedWords, (std::vector<std::pair<std::string, int>>{{"one", 1}, {"two", 2}}));

    testing::internal::CaptureStdout();
    // The count limits the help to the first two of the five entries. The flag is shown without
    // "<arg>", and the padding keeps the texts in one column.
    printArgHelp(2, table);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  -v       verbose\n  -n<arg>  a number\n");
}

TEST(DrvconformArgs, SplitCommandLine)
{
    // Blanks and tabs in any number part the words, and quotes keep a blank inside a word and are
    // removed. With room for 4 the array holds "prog", "a", "b" and the null, and the rest of the
    // line is dropped.
    struct Case {
        const char *line;
        int maxArgs;
        std::vector<std::string> words; // after the program name
    } cases[] = {
        {"-s  -t80x60\tfoo", 8, {"-s", "-t80x60", "foo"}},
        {"\"two words\" three", 8, {"two words", "three"}},
        {"a b c d e", 4, {"a", "b"}}, // the name and maxArgs - 2 words, then the null
        {"   ", 8, {}},
        {"", 8, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // As large as the greatest maxArgs in the table, since the null has to fit as well.
        char *argv[8];
        int argc = -1;
        splitCommandLine("prog", c.line, &argc, argv, c.maxArgs);
        // The count must be right before it is used as an index into argv below.
        ASSERT_EQ(argc, int(c.words.size()) + 1);
        EXPECT_STREQ(argv[0], "prog");
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(argv[i + 1], c.words[i]);
        EXPECT_EQ(argv[argc], nullptr);
    }
    // Only 511 characters of a line are kept.
    std::string longLine(600, 'x');
    char *argv[4];
    int argc = 0;
    splitCommandLine("prog", longLine.c_str(), &argc, argv, 4);
    // The long line has no blanks, so what is kept of it is a single word after the program name.
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(strlen(argv[1]), 511u);
}

TEST(DrvconformFakeDevice, LeavingAnAdapterClosesItsDeviceInItsTextMode)
{
    // A second card of the same kind, in another slot and with its own address ranges and name,
    // brings up the adapter menu while one driver serves both.
    std::string machine = conformtest::fakeDeviceMachine() + "fakegfx 00:0f.0 bar0=0xd8000000 bar1=0xdc000000 name=second\n";
    ConformRun run(machine, fakeOptions());
    Screen menu = run.next();
    EXPECT_TRUE(menu.hasRow("  [1] - Display Adapter 1")) << menu.dump();
    // Each visit opens the device afresh (its driver starts again) and
    // leaves it in 80x25 text.
    for (int visit = 0; visit < 2; ++visit) {
        Screen identity = run.press("0");
        EXPECT_TRUE(identity.hasRow("Vendor Name:  Kestrix test device")) << identity.dump();
        Screen back = run.press("q");
        EXPECT_EQ(back.chars, menu.chars) << back.dump();
        // Checked once the adapter menu is back, so the text mode must have been set on leaving
        // the adapter and not just at the end of the program.
        EXPECT_EQ(lastSetMode(run), "SetVideoMode 0x3 -1 -1 -1 refresh 0 -> 0");
    }
    run.type("q");
    EXPECT_EQ(run.finish(), 0) << run.terminal();
    // Exactly one start for each visit: listing the adapters must not start the driver, and the
    // second visit may not reuse what the first one left.
    EXPECT_EQ(logLines(run, "_GA_initDriver").size(), 2u) << run.configFile("fakegfx.log");
}
