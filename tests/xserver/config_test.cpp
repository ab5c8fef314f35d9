// The server's reading of XF86Config: small files and the screen record
// they give the server's one screen driver, and the errors that end the
// server. Each read runs in a child: an error ends the process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "console_screen.h"
#include "scratch.h"
#include "xf86.h"

using xconsoletest::screen;

namespace {

// A failed expectation inside the child is out of the parent's sight, so it travels back as exit
// status 3. That keeps it apart from 1, the status these tests expect when the server ends on an
// error, and from 0 for a child that passed.
int caseStatus() { return ::testing::Test::HasFailure() ? 3 : 0; }

template <typename F> kxtest::ChildRun inChild(F fn) { return kxtest::runInChild(fn, caseStatus); }

// Two of the three modes fit the monitor. "1600x1200" needs 162 MHz / 2160 = 75.00 kHz, above the
// 64 kHz limit, while "800x600" needs 50 / 1040 = 48.08 kHz and "1024x768" 80 / 1328 = 60.24 kHz.
// NotAKeyword stands in a section whose contents are skipped, so it must raise no error. The svga
// section carries a Virtual and an Option of its own, to show up if any of it leaked into the
// driver's record.
const char kMonitorAndDevice[] = R"(Section "Files"
    FontPath "/nowhere/fonts"
EndSection

Section "Keyboard"
    Protocol "Standard"
    NotAKeyword 1 2 "three"
EndSection

Section "Monitor"
    Identifier "Mon"
    HorizSync 31.5-64
    VertRefresh 50-90
    ModeLine "800x600" 50 800 856 976 1040 600 637 643 666 +hsync +vsync
    ModeLine "1024x768" 80 1024 1048 1184 1328 768 771 777 806
    ModeLine "1600x1200" 162 1600 1664 1856 2160 1200 1201 1204 1250
EndSection

Section "Device"
    Identifier "Card"
    VideoRam 4096
EndSection

# A driver this server does not have: its section is dropped.
Section "Screen"
    Driver "svga"
    Device "Card"
    Monitor "Mon"
    Subsection "Display"
        Modes "640x480"
        Virtual 2000 2000
        Option "noaccel"
    EndSubsection
EndSection
)";

// The two Display subsections differ in modes, Virtual and Option, so a test can tell which one
// was taken. The depth 8 one names its modes in the reverse of the monitor's order, which shows
// whose order the screen's mode ring follows.
const char kCorvaneScreen[] = R"(
Section "Screen"
    Driver "corvane"
    Device "Card"
    Monitor "Mon"
    Subsection "Display"
        Depth 8
        Modes "1024x768" "800x600"
        Virtual 1024 768
        Option "power_saver"
    EndSubsection
    Subsection "Display"
        Depth 16
        Modes "800x600"
        Option "hw_cursor"
    EndSubsection
EndSection
)";

// The member order matters: path is built from dir, so dir must be declared first. The temporary
// stream in the constructor closes at the end of its statement, so the whole text is in the file
// before a child reads it.
struct ConfigFile {
    kxtest::ScratchDir dir;
    std::string path = dir.path() + "/XF86Config";
    explicit ConfigFile(const std::string &text) { std::ofstream(path) << text; }
};

// The test driver as the server starts: nothing configured yet.
void startDriver(const char *path)
{
    // These are globals of the server, which is why the callers run this inside the child: nothing
    // set here reaches the next case. A null path stands for a server started without the
    // -xf86config flag.
    screen.name = const_cast<char *>("TestScreen");
    screen.depth = 8;
    // Any value but -1 serves here: the test expects -1 after the read, which then proves that the
    // read wrote the field.
    screen.defaultVisual = 4;
    // Still -1 after the read means that the chosen Display gave no Virtual line.
    screen.virtualX = screen.virtualY = -1;
    // With no list, no keyword is refused; the keyword test sets its own list after this call.
    screen.validTokens = nullptr;
    xf86ConfigFile = const_cast<char *>(path);
}

// Walks the ring once from first, which must not be null, and checks the back link at each step.
std::vector<std::string> ringNames(DisplayModePtr first)
{
    std::vector<std::string> names;
    DisplayModePtr m = first;
    // The body runs before the test because m equals first at the start. The limit of 20 names
    // ends the walk when a broken ring never comes back to first.
    do {
        names.push_back(m->name);
        EXPECT_EQ(m->next->prev, m) << "linked both ways";
        m = m->next;
    } while (m && m != first && names.size() < 20);
    return names;
}

// A bpp of -1 means none was asked for: the read settles on 8 and takes the first Display, just as
// an explicit 8 does. With 16 it takes the second, which has one mode, no Virtual and the other
// option.
TEST(ServerConfig, TheDriversScreenFillsItsRecordByDepth)
{
    ConfigFile file(std::string(kMonitorAndDevice) + kCorvaneScreen);
    struct Case {
        int bpp;
        std::vector<std::string> modes;
        bool virtualGiven;
        int option;
        int bppAfter;
    } cases[] = {
        {-1, {"1024x768", "800x600"}, true, OPTION_POWER_SAVER, 8},
        {16, {"800x600"}, false, OPTION_HW_CURSOR, 16},
        {8, {"1024x768", "800x600"}, true, OPTION_POWER_SAVER, 8},
    };
    for (const Case &c : cases) {
        // Each case gets its own child, since the read fills global records that a second read
        // would find already filled.
        kxtest::ChildRun run = inChild([&] {
            startDriver(file.path.c_str());
            xf86bpp = c.bpp;
            xf86Config();
            EXPECT_TRUE(screen.configured);
            EXPECT_EQ(screen.defaultVisual, -1) << "no Visual configured";
            EXPECT_EQ(xf86bpp, c.bppAfter);
            // A failed ASSERT leaves only this lambda, before ringNames could follow a null
            // pointer; the failure still reaches the parent as status 3.
            ASSERT_NE(screen.modes, nullptr);
            EXPECT_EQ(ringNames(screen.modes), c.modes);
            EXPECT_EQ(OFLG_ISSET(XCONFIG_VIRTUAL, &screen.xconfigFlag), c.virtualGiven);
            if (c.virtualGiven) {
                EXPECT_EQ(screen.virtualX, 1024);
                EXPECT_EQ(screen.virtualY, 768);
            } else {
                EXPECT_EQ(screen.virtualX, -1);
            }
            EXPECT_TRUE(OFLG_ISSET(c.option, &screen.options));
            // The option of the Display that was not chosen must stay clear, or the subsections
            // would be running together.
            EXPECT_FALSE(OFLG_ISSET(c.option == OPTION_HW_CURSOR ? OPTION_POWER_SAVER : OPTION_HW_CURSOR,
                                    &screen.options));
            EXPECT_FALSE(OFLG_ISSET(60, &screen.options)) << "the svga screen's option went with it";
            EXPECT_EQ(screen.videoRam, 4096);
            EXPECT_TRUE(OFLG_ISSET(XCONFIG_VIDEORAM, &screen.xconfigFlag));

            // The monitor, pruned of the mode it cannot show.
            MonPtr mon = screen.monitor;
            ASSERT_NE(mon, nullptr);
            EXPECT_STREQ(mon->id, "Mon");
            EXPECT_EQ(mon->n_hsync, 1);
            EXPECT_FLOAT_EQ(mon->hsync[0].lo, 31.5f);
            EXPECT_FLOAT_EQ(mon->hsync[0].hi, 64.0f);
            EXPECT_EQ(mon->n_vrefresh, 1);
            EXPECT_FLOAT_EQ(mon->vrefresh[0].lo, 50.0f);
            EXPECT_FLOAT_EQ(mon->vrefresh[0].hi, 90.0f);
            EXPECT_EQ(mon->vrefresh[1].lo, 0.0f) << "the ranges end with a low bound of 0";
            ASSERT_NE(mon->Modes, nullptr);
            // The monitor keeps the order of its ModeLines, unlike the screen's own ring, which
            // follows the Modes line.
            EXPECT_EQ(ringNames(mon->Modes), (std::vector<std::string>{"800x600", "1024x768"}));
            // The ModeLine gives the clock in MHz, so its 50 is stored as 50000.
            EXPECT_EQ(mon->Modes->Clock, 50000) << "kHz";
            EXPECT_EQ(mon->Modes->HTotal, 1040);
            EXPECT_EQ(mon->Modes->VSyncEnd, 643);
            EXPECT_EQ(mon->Modes->Flags, V_PHSYNC | V_PVSYNC);
        });
        // Status 0 says two things: the server met no fatal error, and no expectation failed in
        // the child.
        EXPECT_EQ(run.status, 0) << "bpp " << c.bpp << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find("(--) TestScreen: Mode \"1600x1200\" needs hsync freq of 75.00 kHz. Deleted.\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("(**) TestScreen: Graphics device ID: \"Card\"\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Fatal"), std::string::npos) << run.err;
    }
}

// The text still holds the svga Screen, so this covers a file with a Screen for another driver
// only. The read must return normally and leave the record as it was.
TEST(ServerConfig, WithoutTheDriversScreenNothingIsConfiguredAndNothingIsRequired)
{
    ConfigFile file(kMonitorAndDevice);
    kxtest::ChildRun run = inChild([&] {
        startDriver(file.path.c_str());
        xf86Config();
        EXPECT_FALSE(screen.configured);
        EXPECT_EQ(screen.modes, nullptr);
        EXPECT_EQ(screen.monitor, nullptr);
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The monitor in this text does have the mode that is too fast, so a message here would mean
    // that the svga section had been put to use.
    EXPECT_EQ(run.err.find("Deleted"), std::string::npos) << "the dropped section pruned nothing";
}

// The label `what` serves only to name the case when a check fails.
struct ErrorCase {
    const char *what;
    std::string text;
    std::string message; // what the server writes, PATH standing for the file
};

// Every search starts again from the beginning of the text, so path must not contain the word PATH
// itself.
std::string withPath(std::string text, const std::string &path)
{
    for (size_t at; (at = text.find("PATH")) != std::string::npos;)
        text.replace(at, 4, path);
    return text;
}

// The message quotes the line number, the line and carets under the bad token. In the second case
// the text opens with an empty line, hence PATH:2, and seven carets cover "Bogus" with its quotes.
TEST(ServerConfig, AnErrorEndsTheServerAfterItsBlock)
{
    const std::string fatal = "\nFatal server error:\n";
    const std::string readFailed = fatal + "Errors found in the configuration file\n";
    const ErrorCase cases[] = {
        {"an unquoted section name", "Section Files\nEndSection\n",
         "\nConfig Error: PATH:1\n\nSection Files\n        ^^^^^^\nsection name string expected\n" + readFailed},
        {"an unknown section", "\nSection \"Bogus\"\nEndSection\n",
         "\nConfig Error: PATH:2\n\nSection \"Bogus\"\n        ^^^^^^^\nnot a recognized section name\n" + readFailed},
        {"an unused section without its end", "Section \"Files\"\n    FontPath \"/x\"\n",
         fatal + "Unexpected EOF (missing EndSection?)\n"},
        {"the driver's Screen without its end", std::string(kMonitorAndDevice) + "Section \"Screen\"\nDriver \"corvane\"\n",
         fatal + "Unexpected EOF (missing EndSection?)\n"},
    };
    for (const ErrorCase &c : cases) {
        ConfigFile file(c.text);
        kxtest::ChildRun run = inChild([&] {
            startDriver(file.path.c_str());
            // Nothing is checked after this call because it must not return. If it did, the child
            // would end with 0 and the status check below would fail.
            xf86Config();
        });
        EXPECT_EQ(run.status, 1) << c.what;
        std::string expected = withPath(c.message, file.path);
        // Only the end of the output is compared, since other messages may come first. This length
        // check must precede the subtraction, which is unsigned and would wrap around on shorter
        // output.
        ASSERT_GE(run.err.size(), expected.size()) << c.what << "\n" << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - expected.size()), expected) << c.what;
    }
}

TEST(ServerConfig, AKeywordOfTheListedKindsTheDriverDoesNotListIsAnError)
{
    ConfigFile file(std::string(kMonitorAndDevice) + kCorvaneScreen);
    // Both lists end with -1 and differ in KEYWORD_VIRTUAL alone, so that keyword decides the
    // outcome. The file also uses Depth, which neither list names, and the second read still
    // succeeds.
    static int modesAndOptions[] = {KEYWORD_MODES, KEYWORD_OPTION, KEYWORD_VIDEORAM, -1};
    static int withVirtual[] = {KEYWORD_MODES, KEYWORD_OPTION, KEYWORD_VIDEORAM, KEYWORD_VIRTUAL, -1};
    kxtest::ChildRun refused = inChild([&] {
        startDriver(file.path.c_str());
        screen.validTokens = modesAndOptions;
        xf86Config();
    });
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("\nFatal server error:\nThe TestScreen driver does not take the \"virtual\" keyword\n"),
              std::string::npos)
        << refused.err;

    kxtest::ChildRun taken = inChild([&] {
        startDriver(file.path.c_str());
        screen.validTokens = withVirtual;
        xf86Config();
        EXPECT_TRUE(screen.configured);
    });
    EXPECT_EQ(taken.status, 0) << taken.out << taken.err;
}

TEST(ServerConfig, AFileThatCannotBeReadEndsTheServer)
{
    kxtest::ChildRun run = inChild([] {
        startDriver("/nonexistent/XF86Config");
        xf86Config();
    });
    EXPECT_EQ(run.status, 1);
    // Root opens the file itself; another user reads it through a child
    // with only that user's rights, which can only say that it failed.
    std::string expected = getuid() == 0
                               ? "\nFatal server error:\nCannot read file \"/nonexistent/XF86Config\" specified by "
                                 "the -xf86config flag\n\n"
                               : "\nFatal server error:\nError reading config file\n\n";
    // The whole output is compared, so nothing else may be written before or after the error.
    EXPECT_EQ(run.err, expected);
}

// Without -xf86config root's search takes XF86CONFIG first.
TEST(ServerConfig, WithoutTheFlagTheSearchFindsTheFile)
{
    if (getuid() != 0)
        GTEST_SKIP() << "only root's search reads XF86CONFIG";
    ConfigFile file(std::string(kMonitorAndDevice) + kCorvaneScreen);
    kxtest::ChildRun run = inChild([&] {
        // Set in the child, so the variable does not stay behind for later tests.
        setenv("XF86CONFIG", file.path.c_str(), 1);
        startDriver(nullptr);
        xf86Config();
        EXPECT_TRUE(screen.configured);
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The 12 is the length of "XF86Config: " and the 1 is the newline: the line must be the very
    // first output.
    EXPECT_EQ(run.err.compare(0, 12 + file.path.size() + 1, "XF86Config: " + file.path + "\n"), 0) << run.err;
}

// The pruning must not depend on xf86Verbose: the ring still loses "1600x1200", and only the
// message about it goes.
TEST(ServerConfig, QuietModesLeaveTheMonitorWithoutAWord)
{
    ConfigFile file(std::string(kMonitorAndDevice) + kCorvaneScreen);
    kxtest::ChildRun run = inChild([&] {
        startDriver(file.path.c_str());
        xf86Verbose = FALSE;
        xf86Config();
        ASSERT_NE(screen.monitor, nullptr);
        EXPECT_EQ(ringNames(screen.monitor->Modes), (std::vector<std::string>{"800x600", "1024x768"}));
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("Deleted"), std::string::npos) << run.err;
}

// Another real user than root (here a set-user-id run by nobody) reads
// the file only with that user's rights.
TEST(ServerConfig, AnotherUserReadsTheFileWithItsOwnRights)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to take a set-user-id program's ids";
    ConfigFile file(std::string(kMonitorAndDevice) + kCorvaneScreen);
    // The directory must be open to user 65534, or the 0644 file would be out of reach as well and
    // both cases would fail alike.
    ASSERT_EQ(chmod(file.dir.path().c_str(), 0755), 0);
    struct Case {
        mode_t mode;
        bool readable;
    } cases[] = {{0644, true}, {0600, false}};
    for (const Case &c : cases) {
        ASSERT_EQ(chmod(file.path.c_str(), c.mode), 0);
        kxtest::ChildRun run = inChild([&] {
            // Only the real user id changes; the effective and saved ids stay root, as in a
            // set-user-id root program. An open with the process's own rights would therefore
            // still succeed on the 0600 file, so the error in that case shows that the real user's
            // rights were applied.
            ASSERT_EQ(setresuid(65534, 0, 0), 0);
            startDriver(file.path.c_str());
            xf86Config();
            EXPECT_TRUE(screen.configured);
        });
        if (c.readable) {
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_EQ(run.err.find("XF86Config: "), std::string::npos) << "the search's lines stay in the reading child";
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "\nFatal server error:\nError reading config file\n\n") << "a root-only file";
        }
    }
}

} // namespace
