// The text form of a mode line: what ParseModeline reads and
// FormatModeline writes, in an interpreter of the test's own.
#include <gtest/gtest.h>

#include <string>

#include <tcl.h>

#include "vidmode.h"

namespace {

// Owns its interpreter and deletes it on leaving scope; a copy would delete it twice.
struct Interp {
    Tcl_Interp *interp = Tcl_CreateInterp();
    ~Interp() { Tcl_DeleteInterp(interp); }
};

TEST(ModeLine, ParseAndFormat)
{
    // Clocks are in MHz in the text and kHz in the mode: 44.9 becomes 44900 and is written "
    // 44.90", padded to six characters, while 25.175 keeps its third decimal. Flags combine as
    // bits, so -hsync (0x2) and -vsync (0x8) give 0xA. The fourth case shows that they are written
    // in a fixed order, whatever order was read.
    struct Case {
        const char *text;
        unsigned clock, flags;
        const char *formatted;
    } cases[] = {
        {"25.175 640 664 760 800 480 491 493 525 -hsync -vsync", 25175, 0xA,
         "25.175 640 664 760 800 480 491 493 525 -hsync -vsync"},
        {"44.9 800 840 968 1056 600 601 605 628 +hsync +vsync", 44900, 0x5,
         " 44.90 800 840 968 1056 600 601 605 628 +hsync +vsync"},
        {"32.30 640 656 720 832 480 481 484 509", 32300, 0, " 32.30 640 656 720 832 480 481 484 509"},
        {"108 1280 1328 1440 1688 1024 1025 1028 1066 doublescan -csync +csync composite interlace", 108000, 0x1F0,
         "108.00 1280 1328 1440 1688 1024 1025 1028 1066 interlace composite +csync -csync doublescan"},
        {"65 0x400 1048 1184 1344 768 771 777 806", 65000, 0, " 65.00 1024 1048 1184 1344 768 771 777 806"},
    };
    for (const Case &c : cases) {
        Interp t;
        XF86VidModeModeInfo mode;
        ASSERT_EQ(ParseModeline(t.interp, c.text, &mode), 0) << c.text << ": " << Tcl_GetStringResult(t.interp);
        EXPECT_EQ(mode.dotclock, c.clock) << c.text;
        EXPECT_EQ(mode.flags, c.flags) << c.text;
        // The mode starts uninitialised, so this holds only if the parser sets the field itself.
        EXPECT_EQ(mode.privsize, 0);
        EXPECT_EQ(FormatModeline(t.interp, &mode), 0);
        EXPECT_STREQ(Tcl_GetStringResult(t.interp), c.formatted) << c.text;
        // The text reads back as the same mode.
        XF86VidModeModeInfo again;
        ASSERT_EQ(ParseModeline(t.interp, c.formatted, &again), 0);
        EXPECT_EQ(again.dotclock, mode.dotclock) << c.formatted;
        EXPECT_EQ(again.flags, mode.flags) << c.formatted;
    }
    // Two timings swapped in both the parser and the formatter would still round-trip, so the
    // fields are compared by name here.
    Interp t;
    XF86VidModeModeInfo mode;
    ASSERT_EQ(ParseModeline(t.interp, "25.175 640 664 760 800 480 491 493 525", &mode), 0);
    const unsigned short want[8] = {640, 664, 760, 800, 480, 491, 493, 525};
    const unsigned short got[8] = {mode.hdisplay, mode.hsyncstart, mode.hsyncend, mode.htotal,
                                   mode.vdisplay, mode.vsyncstart, mode.vsyncend, mode.vtotal};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(got[i], want[i]) << i;
}

TEST(ModeLine, ParseFailures)
{
    // The first case has seven timings instead of eight and fails without a message; the second
    // shows that flag words are case-sensitive. The last three expect Tcl's own conversion and
    // list errors.
    struct Case {
        const char *text, *message;
    } cases[] = {
        {"25.175 640 664 760 800 480 491 493", ""},
        {"25.175 640 664 760 800 480 491 493 525 Interlace", "Invalid mode flag"},
        {"fast 640 664 760 800 480 491 493 525", "expected floating-point number but got \"fast\""},
        {"25.175 640 664 760 800 480 491 493 x525", "expected integer but got \"x525\""},
        {"25.175 {640 664", "unmatched open brace in list"},
    };
    for (const Case &c : cases) {
        // A new interpreter starts with an empty result, so the empty message expected first
        // cannot hide text left by another case.
        Interp t;
        XF86VidModeModeInfo mode;
        EXPECT_EQ(ParseModeline(t.interp, c.text, &mode), 1) << c.text;
        EXPECT_STREQ(Tcl_GetStringResult(t.interp), c.message) << c.text;
    }
}

} // namespace
