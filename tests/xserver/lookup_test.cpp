// Mode lookup against the monitor's modes and the driver's clocks, mode
// deletion from the screen's ring, and the driver's option check.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "child.h"
#include "xf86.h"

namespace {

// These tests run mode lookup, mode deletion and the option check in child processes, because the
// calls change globals, write to stderr and may end the process. Each test hands inChild a lambda
// that builds zeroed records by hand, calls the server function and checks the results there. The
// parent then compares the child's exit status and its stderr text. A failed expectation inside
// the child reaches the parent only as status 3, which caseStatus yields, so every run's status
// has to be checked.
int caseStatus() { return ::testing::Test::HasFailure() ? 3 : 0; }

template <typename F> kxtest::ChildRun inChild(F fn) { return kxtest::runInChild(fn, caseStatus); }

// Never reset here: the expected count of 1 in each case of a loop relies on every child starting
// with its own copy at zero.
int validModeCalls = 0;
int validModeAnswer = MODE_OK;

int countValidMode(DisplayModePtr, Bool, int)
{
    ++validModeCalls;
    return validModeAnswer;
}

// Builds a mode whose display size and sync positions are fixed, so cases differ only in clock,
// totals and flags. calloc leaves next and prev null until ring() links them, and both the record
// and its name are separate heap blocks.
DisplayModePtr mode(const char *name, int clock, int hTotal, int vTotal, int flags = 0)
{
    DisplayModePtr m = static_cast<DisplayModePtr>(calloc(1, sizeof(DisplayModeRec)));
    m->name = strdup(name);
    m->Clock = clock;
    m->HDisplay = 800;
    m->HSyncStart = 840;
    m->HSyncEnd = 968;
    m->HTotal = hTotal;
    m->VDisplay = 600;
    m->VSyncStart = 601;
    m->VSyncEnd = 605;
    m->VTotal = vTotal;
    m->Flags = flags;
    return m;
}

// A ring of modes, linked both ways.
DisplayModePtr ring(const std::vector<DisplayModePtr> &modes)
{
    for (size_t i = 0; i < modes.size(); ++i) {
        modes[i]->next = modes[(i + 1) % modes.size()];
        // Adding the size before subtracting 1 keeps the unsigned index from wrapping at i = 0:
        // with three modes, (0 + 3 - 1) % 3 = 2, the last one. A single mode is linked to itself.
        modes[i]->prev = modes[(i + modes.size() - 1) % modes.size()];
    }
    return modes.empty() ? nullptr : modes[0];
}

// A screen record with its monitor, ready for xf86LookupMode. rec.monitor points at the sibling
// member, so a copied Driver would still refer to the original's monitor. The clocks given must
// fit the fixed array rec.clock.
struct Driver {
    MonRec monitor = {};
    ScrnInfoRec rec = {};
    explicit Driver(const std::vector<int> &clocks, int maxClock, const std::vector<DisplayModePtr> &monitorModes)
    {
        monitor.Modes = ring(monitorModes);
        rec.name = const_cast<char *>("Test");
        rec.monitor = &monitor;
        rec.clocks = static_cast<int>(clocks.size());
        for (size_t i = 0; i < clocks.size(); ++i)
            rec.clock[i] = clocks[i];
        rec.maxClock = maxClock;
        rec.ValidMode = countValidMode;
    }
};

// A request that holds nothing but a name, which is borrowed and must outlive the record. A
// successful lookup fills in the timings.
DisplayModeRec wanted(const char *name)
{
    DisplayModeRec t = {};
    t.name = const_cast<char *>(name);
    return t;
}

TEST(ModeLookup, TheClockMustLieWithin2000KilohertzOfADriverClock)
{
    struct Case {
        int modeClock;
        bool found;
        const char *message;
    } cases[] = {
        {80000, true, ""},
        {82000, true, ""},
        {78000, true, ""},
        {82001, false, "(--) Test: There is no defined dot-clock matching mode \"800x600\"\n"},
        {77999, false, "(--) Test: There is no defined dot-clock matching mode \"800x600\"\n"},
    };
    for (const Case &c : cases) {
        kxtest::ChildRun run = inChild([&] {
            // 50000 and 135000 are far from every mode clock tried, so only the clock at index 1
            // can match. 82000 is exactly 2000 away and passes; 82001 is one too many.
            Driver d({50000, 80000, 135000}, 135000, {mode("800x600", c.modeClock, 1056, 628)});
            DisplayModeRec t = wanted("800x600");
            EXPECT_EQ(xf86LookupMode(&t, &d.rec, LOOKUP_DEFAULT), c.found ? TRUE : FALSE);
            if (c.found) {
                EXPECT_EQ(t.Clock, 1) << "the index of the driver's clock";
                EXPECT_EQ(t.SynthClock, 80000);
                EXPECT_EQ(t.HTotal, 1056);
                EXPECT_EQ(t.CrtcHTotal, 1056);
                EXPECT_EQ(t.CrtcVSyncStart, 601);
                EXPECT_EQ(t.CrtcVTotal, 628);
                EXPECT_EQ(validModeCalls, 1) << "ValidMode once";
            } else {
                // The driver is not asked about a mode for which no clock was found.
                EXPECT_EQ(validModeCalls, 0);
            }
        });
        EXPECT_EQ(run.status, 0) << c.modeClock << "\n" << run.out;
        EXPECT_EQ(run.err, c.message) << c.modeClock;
    }
}

TEST(ModeLookup, AClockAboveMaxClockIsRefused)
{
    kxtest::ChildRun run = inChild([] {
        // 136000 is only 1000 from the 135000 clock, so the distance rule alone would accept it;
        // maxClock has to refuse it.
        Driver d({80000, 135000}, 135000, {mode("1280x1024", 136000, 1688, 1066)});
        DisplayModeRec t = wanted("1280x1024");
        EXPECT_FALSE(xf86LookupMode(&t, &d.rec, LOOKUP_DEFAULT)) << "within 2000 kHz of 135000, but above the limit";
        // A clock of the list above maxClock is never chosen either.
        Driver high({80000, 140000}, 135000, {mode("fast", 140000, 1688, 1066)});
        DisplayModeRec f = wanted("fast");
        EXPECT_FALSE(xf86LookupMode(&f, &high.rec, LOOKUP_DEFAULT));
    });
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "(--) Test: Clock for mode \"1280x1024\" is too high for the configured hardware.\n"
                       "\tLimit is 135.000 MHz\n"
                       "(--) Test: Clock for mode \"fast\" is too high for the configured hardware.\n"
                       "\tLimit is 135.000 MHz\n");
}

TEST(ModeLookup, BestRefreshTakesTheFastestModeOfTheName)
{
    // Three 800x600 modes: 56 Hz, 72 Hz (the fastest), 60 Hz; a 72 Hz mode
    // of another name; and one too fast for the clocks.
    auto monitorModes = [] {
        // Refresh is the clock over the product of the totals: 50000000 / (1040 * 666) is about 72
        // Hz. The last mode would reach about 301 Hz, but its 200000 clock matches none of the
        // driver's and exceeds maxClock, so the best-refresh search must pass over it.
        return std::vector<DisplayModePtr>{mode("800x600", 36000, 1024, 625), mode("other", 50000, 1040, 666),
                                           mode("800x600", 50000, 1040, 666), mode("800x600", 40000, 1056, 628),
                                           mode("800x600", 200000, 1056, 628)};
    };
    struct Case {
        const char *what;
        int flags;
        bool bestRefreshOption;
        int synthClock;
    } cases[] = {
        {"first of the name", LOOKUP_DEFAULT, false, 36000},
        {"best refresh", LOOKUP_BEST_REFRESH, false, 50000},
        {"-bestRefresh", LOOKUP_DEFAULT, true, 50000},
    };
    for (const Case &c : cases) {
        kxtest::ChildRun run = inChild([&] {
            // The global option must give the same result as the lookup flag, even when the caller
            // passes LOOKUP_DEFAULT.
            xf86BestRefresh = c.bestRefreshOption ? TRUE : FALSE;
            Driver d({36000, 40000, 50000}, 135000, monitorModes());
            DisplayModeRec t = wanted("800x600");
            ASSERT_TRUE(xf86LookupMode(&t, &d.rec, c.flags));
            EXPECT_EQ(t.SynthClock, c.synthClock);
            EXPECT_EQ(validModeCalls, 1);
        });
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out;
    }
}

TEST(ModeLookup, UnknownNamesRefusedModesAndInterlace)
{
    kxtest::ChildRun run = inChild([] {
        Driver d({80000}, 80000, {mode("800x600", 80000, 1056, 628), mode("laced", 80000, 1056, 1257, V_INTERLACE)});
        DisplayModeRec none = wanted("1024x768");
        EXPECT_FALSE(xf86LookupMode(&none, &d.rec, LOOKUP_DEFAULT));

        validModeAnswer = MODE_BAD;
        DisplayModeRec refused = wanted("800x600");
        EXPECT_FALSE(xf86LookupMode(&refused, &d.rec, LOOKUP_DEFAULT)) << "the driver's ValidMode refuses it";
        // Still 1 after two lookups, so the unknown name never reached ValidMode.
        EXPECT_EQ(validModeCalls, 1);

        // The lookups in this child share the globals, so the answer must be restored before the
        // interlaced mode is tried.
        validModeAnswer = MODE_OK;
        DisplayModeRec laced = wanted("laced");
        ASSERT_TRUE(xf86LookupMode(&laced, &d.rec, LOOKUP_DEFAULT));
        EXPECT_EQ(laced.VTotal, 1257);
        // The Crtc values are halved in whole numbers, 1257 / 2 = 628, while VTotal keeps the full
        // frame.
        EXPECT_EQ(laced.CrtcVTotal, 628) << "an interlaced frame's lines per field";
        EXPECT_EQ(laced.CrtcVDisplay, 300);
        EXPECT_EQ(laced.Flags, V_INTERLACE);
    });
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "(--) Test: There is no mode definition named \"1024x768\"\n");
}

TEST(ModeDeletion, ModesLeaveTheRingAndTheLastIsFatal)
{
    kxtest::ChildRun run = inChild([] {
        ScrnInfoRec rec = {};
        DisplayModePtr a = mode("a", 0, 1, 1), b = mode("b", 0, 1, 1), c = mode("c", 0, 1, 1);
        rec.modes = ring({a, b, c});
        xf86DeleteMode(&rec, b);
        EXPECT_EQ(rec.modes, a);
        EXPECT_EQ(a->next, c);
        EXPECT_EQ(c->prev, a);
        EXPECT_EQ(c->next, a);
        xf86DeleteMode(&rec, a);
        EXPECT_EQ(rec.modes, c) << "the ring starts at the next mode";
        EXPECT_EQ(c->next, c);
        EXPECT_EQ(c->prev, c);
        // _exit does not flush stdio, so without this the text of a failed expectation could be
        // lost.
        fflush(stdout);
        // Checked before the last deletion because that call ends the process with status 1, and
        // failures recorded earlier would otherwise go unnoticed.
        if (::testing::Test::HasFailure())
            _exit(3);
        xf86DeleteMode(&rec, c);
        _exit(0); // not reached
    });
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "\nFatal server error:\nNo valid modes found.\n");
}

// The check of a driver that takes hw_cursor and power_saver, given
// power_saver and `other`.
void verifyWith(int other)
{
    ScrnInfoRec rec = {};
    rec.name = const_cast<char *>("Test");
    OFlagSet valid;
    // valid is an uninitialised local and must be cleared before any bit is set; the options in
    // rec start at zero through its initialiser.
    OFLG_ZERO(&valid);
    OFLG_SET(OPTION_HW_CURSOR, &valid);
    OFLG_SET(OPTION_POWER_SAVER, &valid);
    OFLG_SET(OPTION_POWER_SAVER, &rec.options);
    OFLG_SET(other, &rec.options);
    xf86VerifyOptions(&valid, &rec);
}

TEST(OptionCheck, AnOptionTheDriverDoesNotTakeEndsTheServerNamingTheValidOnes)
{
    kxtest::ChildRun fine = inChild([] { verifyWith(OPTION_HW_CURSOR); });
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.err, "");

    kxtest::ChildRun wrong = inChild([] { verifyWith(60); }); // noaccel
    EXPECT_EQ(wrong.status, 1);
    // The list holds what the driver accepts, not what was configured: hw_cursor appears although
    // this run never set it.
    EXPECT_EQ(wrong.err, "(**) Test: Option flag \"noaccel\" is not defined for this driver\n"
                         "    Valid options for Test are:\n"
                         "\t\"hw_cursor\"\n"
                         "\t\"power_saver\"\n"
                         "\nFatal server error:\n"
                         "Option flag \"noaccel\" is not valid for the Test driver\n");
}

} // namespace
