// The server's command line: each device-dependent option and what it
// sets, options without their value, and an unknown option's usage text
// and exit status. Each case runs in a child: the options set globals and
// a bad command line ends the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "xf86.h"
#include "xf86corvane.h"

namespace {

// A failed expectation in a child is recorded in that child's copy of the test state, so the exit
// status has to carry it to the parent. The value 3 differs from the 0 of a passed case and from
// the 1 that the tests below expect of a refused command line.
int caseStatus() { return ::testing::Test::HasFailure() ? 3 : 0; }

template <typename F> kxtest::ChildRun inChild(F fn) { return kxtest::runInChild(fn, caseStatus); }

// ddxProcessArgument on argv[1] of a command line.
int consumed(std::vector<std::string> words)
{
    // The program's name takes index 0, which puts the option at index 1. It goes in before the
    // pointers are taken, because the insertion may move the strings.
    words.insert(words.begin(), "xkestrix");
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    // The array has no closing null pointer, so only the count tells that a value is absent:
    // {"-bpp"} gives a count of 2, with the option as the last word.
    return ddxProcessArgument(static_cast<int>(argv.size()), argv.data(), 1);
}

TEST(ServerArguments, EachOptionSetsItsValueAndSaysHowManyWordsItTook)
{
    // The number used includes the option itself, so 2 means that a value was taken too. A gamma
    // is stored as its reciprocal: "-gamma 2" leaves 0.5 in the common value and in all three
    // components, while "-rgamma 4" leaves 0.25 in red and 1.0 in the other two.
    struct Case {
        std::vector<std::string> words;
        int used;
        bool (*check)();
    } cases[] = {
        {{"-bpp", "16"}, 2, [] { return xf86bpp == 16; }},
        {{"-cc", "4"}, 2, [] { return defaultColorVisualClass == 4; }},
        {{"-xf86config", "/tmp/x.conf"}, 2,
         [] { return xf86ConfigFile != nullptr && std::string(xf86ConfigFile) == "/tmp/x.conf"; }},
        {{"-probeonly"}, 1, [] { return xf86ProbeOnly == TRUE; }},
        {{"-quiet"}, 1, [] { return xf86Verbose == FALSE; }},
        {{"-allowMouseOpenFail"}, 1, [] { return xf86Info.allowMouseOpenFail == TRUE; }},
        {{"-bestRefresh"}, 1, [] { return xf86BestRefresh == TRUE; }},
        {{"-gamma", "2"}, 2,
         [] { return xf86Gamma == 0.5f && xf86rGamma == 0.5f && xf86gGamma == 0.5f && xf86bGamma == 0.5f; }},
        {{"-rgamma", "4"}, 2, [] { return xf86rGamma == 0.25f && xf86gGamma == 1.0f && xf86bGamma == 1.0f; }},
        {{"-ggamma", "0.5"}, 2, [] { return xf86gGamma == 2.0f && xf86rGamma == 1.0f && xf86bGamma == 1.0f; }},
        {{"-bgamma", "10"}, 2, [] { return xf86bGamma == 0.1f && xf86rGamma == 1.0f && xf86gGamma == 1.0f; }},
        // The display driver's: any number is stored as it converts; the
        // probe judges it.
        {{"-device", "1"}, 2, [] { return corvaneDeviceIndex == 1; }},
        {{"-device", "-1"}, 2, [] { return corvaneDeviceIndex == -1; }},
        {{"-device", "abc"}, 2, [] { return corvaneDeviceIndex == 0; }},
        {{"-vfreq", "75"}, 2, [] { return corvaneRefreshRate == 75 && corvaneRefreshFromCommandLine == 75; }},
        {{"-vfreq", "0"}, 2, [] { return corvaneRefreshRate == 0 && corvaneRefreshFromCommandLine == 0; }},
    };
    for (const Case &c : cases) {
        // A child for each row starts from the untouched globals, which the rows that expect 1.0
        // in the other gamma components rely on. The check has to run in the child too, since the
        // parent's globals do not change.
        kxtest::ChildRun run = inChild([&] {
            EXPECT_EQ(consumed(c.words), c.used);
            EXPECT_TRUE(c.check());
        });
        EXPECT_EQ(run.status, 0) << c.words[0] << "\n" << run.out;
    }
    kxtest::ChildRun verbose = inChild([] {
        // Cleared first, so that the expectation cannot pass on a value the flag already had.
        xf86Verbose = FALSE;
        EXPECT_EQ(consumed({"-verbose"}), 1);
        EXPECT_TRUE(xf86Verbose);
    });
    EXPECT_EQ(verbose.status, 0) << verbose.out;
}

TEST(ServerArguments, AnOptionWithoutAUsableValueIsNotTaken)
{
    // The message is the whole of the expected error output. Only a gamma outside 0.1 to 10.0 gets
    // one here. "-bpp16", "-quietly" and "-devices" show that an option's name must match as a
    // whole, not just at its beginning.
    struct Case {
        std::vector<std::string> words;
        const char *message;
    } cases[] = {
        {{"-bpp"}, ""},
        {{"-bpp", "many"}, ""},
        {{"-cc", "6"}, ""},
        {{"-cc", "-1"}, ""},
        {{"-xf86config"}, ""},
        {{"-gamma"}, ""},
        {{"-gamma", "10.5"}, "Gamma value 10.5 is out of range: only 0.1 <= gamma <= 10.0 is valid\n"},
        {{"-bgamma", "0.05"}, "Gamma value 0.05 is out of range: only 0.1 <= gamma <= 10.0 is valid\n"},
        {{"-bpp16"}, ""},
        {{"-quietly"}, ""},
        {{"-device"}, ""},
        {{"-vfreq"}, ""},
        {{"-devices", "1"}, ""},
    };
    for (const Case &c : cases) {
        kxtest::ChildRun run = inChild([&] {
            EXPECT_EQ(consumed(c.words), 0);
            // These are the starting values, checked after every row, so a refused option must not
            // have stored anything before it was turned down.
            EXPECT_EQ(xf86bpp, -1);
            EXPECT_EQ(defaultColorVisualClass, -1);
            EXPECT_EQ(xf86bGamma, 1.0f);
            EXPECT_EQ(corvaneDeviceIndex, 0);
            EXPECT_EQ(corvaneRefreshRate, 65);
        });
        EXPECT_EQ(run.status, 0) << c.words[0] << "\n" << run.out;
        EXPECT_EQ(run.err, c.message) << c.words[0];
    }
}

// The options of the usage text, in the order of its lines.
std::vector<std::string> usageOptions(const std::string &text)
{
    std::vector<std::string> options;
    std::istringstream in(text);
    std::string line;
    // A line counts only when it starts with a dash, and it is cut at its first space: "-device n
    // choose ..." gives "-device". A line without a space is kept whole.
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '-')
            options.push_back(line.substr(0, line.find(' ')));
    return options;
}

TEST(ServerArguments, AnUnknownOptionPrintsTheUsageAndExitsWithOne)
{
    // The text captured here is also the expected tail of the error output in the runs below.
    kxtest::ChildRun usage = inChild([] { ddxUseMsg(); });
    std::vector<std::string> order = {"-bpp",    "-cc",     "-xf86config",         "-probeonly",
                                      "-verbose", "-quiet", "-allowMouseOpenFail", "-device",
                                      "-vfreq",  "-bestRefresh", "-gamma",         "-rgamma",
                                      "-ggamma", "-bgamma"};
    EXPECT_EQ(usageOptions(usage.err), order);
    // The leading newline pins "-device" to the start of a line, and the single string requires
    // the "-vfreq" line to follow directly.
    EXPECT_NE(usage.err.find("\n-device n              choose the graphics device to use for multiple controllers "
                             "(PXM)\n-vfreq  f              choose the vertical refresh rate to be used (PXM)\n"),
              std::string::npos)
        << usage.err;

    kxtest::ChildRun run = inChild([] {
        char *argv[] = {const_cast<char *>("xkestrix"), const_cast<char *>("-bpp"), const_cast<char *>("8"),
                        const_cast<char *>("-nosuch"), nullptr};
        // The count leaves out the closing null pointer. "-bpp 8" is taken as two words, so the
        // scan goes on to "-nosuch".
        xf86ProcessArguments(4, argv);
    });
    // The 1 shows that the process ended inside the call; had it returned, the child would have
    // reported 0.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unrecognized option: -nosuch\n" + usage.err);

    // "-gamma" as the last word takes nothing, so it is reported in the same way as an unknown
    // name.
    kxtest::ChildRun trailing = inChild([] {
        char *argv[] = {const_cast<char *>("xkestrix"), const_cast<char *>("-quiet"), const_cast<char *>("-gamma"),
                        nullptr};
        xf86ProcessArguments(3, argv);
    });
    EXPECT_EQ(trailing.status, 1);
    EXPECT_EQ(trailing.err, "Unrecognized option: -gamma\n" + usage.err) << "an option without its value";

    kxtest::ChildRun device = inChild([] {
        char *argv[] = {const_cast<char *>("xkestrix"), const_cast<char *>("-device"), nullptr};
        xf86ProcessArguments(2, argv);
    });
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, "Unrecognized option: -device\n" + usage.err) << "-device as the last argument";
}

// A set-user-id server started by another user (real user nobody,
// effective root) must not read a file of that user's choosing; a plain
// run by any user, or by root, may.
TEST(ServerArguments, ASetUserIdRunByAnotherUserCannotChooseTheConfigFile)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to take a set-user-id program's ids";
    kxtest::ChildRun setUid = inChild([] {
        // Real user 65534 with effective and saved user 0.
        ASSERT_EQ(setresuid(65534, 0, 0), 0);
        // The result is not checked, because the process is expected to end inside this call.
        consumed({"-xf86config", "/tmp/mine.conf"});
    });
    EXPECT_EQ(setUid.status, 1);
    EXPECT_EQ(setUid.err, "The -xf86config option is only available to root\n");

    kxtest::ChildRun plainUser = inChild([] {
        // All three ids are given up, so the real and effective users agree and the option is
        // accepted without root.
        ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
        EXPECT_EQ(consumed({"-xf86config", "/tmp/mine.conf"}), 2);
        EXPECT_STREQ(xf86ConfigFile, "/tmp/mine.conf");
    });
    EXPECT_EQ(plainUser.status, 0) << plainUser.out << plainUser.err;
}

TEST(ServerArguments, AWholeCommandLineIsTakenInOrder)
{
    kxtest::ChildRun run = inChild([] {
        char *argv[] = {const_cast<char *>("xkestrix"),  const_cast<char *>("-bpp"),       const_cast<char *>("32"),
                        const_cast<char *>("-probeonly"), const_cast<char *>("-cc"),       const_cast<char *>("3"),
                        const_cast<char *>("-bpp"),       const_cast<char *>("24"),        const_cast<char *>("-quiet"),
                        nullptr};
        // Steps of 2, 1, 2, 2 and 1 words lead from index 1 to 9, the count. A wrong step would
        // land on a value such as "32" and treat it as an option.
        xf86ProcessArguments(9, argv);
        EXPECT_EQ(xf86bpp, 24) << "the later -bpp wins";
        EXPECT_TRUE(xf86ProbeOnly);
        EXPECT_EQ(defaultColorVisualClass, 3);
        EXPECT_FALSE(xf86Verbose);
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // An accepted command line writes nothing to the error output.
    EXPECT_EQ(run.err, "");
}

} // namespace
