// The server's console on the simulated PC: the VT it takes, the switching
// it asks the kernel for, the round trip of a VT switch through the
// driver's hooks, and the console given back at close and on a fatal error.
// Each case runs in a child: taking a VT leaves the session.
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "console_screen.h"
#include "kxsim/console.h"
#include "scratch.h"
#include "xf86.h"

using kxsim::Console;

namespace {

// The console's events and the screen's notes, in the order they came.
size_t consoleSeen = 0;

// Copies only the events that came since the last call, with consoleSeen as the index of the next
// one. activateScreen is given this function to run before each driver note, so whatever the
// console saw before a hook call stands ahead of it in the list.
void catchUp()
{
    const std::vector<std::string> &events = Console::current()->events();
    for (; consoleSeen < events.size(); ++consoleSeen)
        xconsoletest::notes().push_back(events[consoleSeen]);
}

// Events after the last driver note are still uncopied, hence the catch-up first. The result is
// the live list, which grows with later calls; tests that want one stretch of it remember its size
// beforehand.
const std::vector<std::string> &timeline()
{
    catchUp();
    return xconsoletest::notes();
}

// Status 3 marks a failed expectation in the child, distinct from the 1 of a fatal server error.
int caseStatus() { return ::testing::Test::HasFailure() ? 3 : 0; }

template <typename F> kxtest::ChildRun inChild(F fn) { return kxtest::runInChild(fn, caseStatus); }

#define EXPECT_CHILD_PASSED(run) EXPECT_EQ((run).status, 0) << "child:\n" << (run).out << "\nstderr:\n" << (run).err

// The left side is taken by value, so joining two of the constant lists changes neither.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The complete order of a first open. VT_GETSTATE comes before VT_ACTIVATE, while the VT to return
// to is still the active one. The font is read before the switch to graphics. Signal 10 is
// SIGUSR1, used for both release and acquire.
const std::vector<std::string> kOpenOnVt3 = {
    "open /dev/console",
    "VT_OPENQRY console -> 3",
    "open /dev/tty3",
    "VT_GETSTATE tty3",
    "VT_ACTIVATE 3",
    "VT_WAITACTIVE 3",
    "VT_GETMODE tty3",
    "VT_SETMODE tty3 process release 10 acquire 10",
    "GIO_FONT tty3",
    "KDSETMODE tty3 graphics",
};

// The open undone: text mode first, then the font. Automatic switching is restored before
// VT_ACTIVATE 1, because in process mode the kernel would hold that switch until the server
// released the VT.
const std::vector<std::string> kCloseFromVt3 = {
    "KDSETMODE tty3 text",
    "PIO_FONT tty3",
    "VT_GETMODE tty3",
    "VT_SETMODE tty3 auto",
    "VT_ACTIVATE 1",
};

// The simulated console has to be configured before the server opens it, and the notes are cleared
// before the first event is copied. SIGHUP is ignored because its default action would end the
// child.
void openOnVt3()
{
    kxsim::configure("console active=1 free=3");
    signal(SIGHUP, SIG_IGN);
    xconsoletest::activateScreen(catchUp);
    xf86OpenConsole();
}

TEST(ServerConsole, TakesAFreeVtInProcessSwitchingAndGraphicsModeAndGivesItBack)
{
    kxtest::ChildRun run = inChild([] {
        openOnVt3();
        Console *console = Console::current();
        EXPECT_EQ(timeline(), kOpenOnVt3);
        EXPECT_EQ(xf86Info.vtno, 3);
        EXPECT_EQ(xf86Info.vtPrevious, 1);
        // A descriptor above 2 means that the VT did not take the place of standard input, output
        // or error.
        EXPECT_GT(xf86Info.consoleFd, 2);
        EXPECT_EQ(console->active(), 3);
        EXPECT_EQ(console->mode(3), Console::Graphics);
        EXPECT_EQ(console->vtMode(3).mode, VT_PROCESS);
        EXPECT_EQ(console->vtMode(3).relsig, SIGUSR1);
        EXPECT_EQ(console->vtMode(3).acqsig, SIGUSR1);

        // Messages stay where they were: the VT is not the server's stdio.
        ErrorF("a message\n");
        EXPECT_EQ(console->output(3), "");
        struct stat err;
        ASSERT_EQ(fstat(2, &err), 0);
        EXPECT_FALSE(S_ISCHR(err.st_mode)) << "standard error is still the test's pipe";

        // Marks where the opening ends, so that the slice below holds only what the close did.
        size_t opened = timeline().size();
        xf86CloseConsole();
        std::vector<std::string> closing(timeline().begin() + opened, timeline().end());
        EXPECT_EQ(closing, kCloseFromVt3);
        EXPECT_EQ(xf86Info.consoleFd, -1);
        EXPECT_EQ(console->active(), 1);
        EXPECT_EQ(console->mode(3), Console::Text);
        EXPECT_EQ(console->vtMode(3).mode, VT_AUTO);
    });
    EXPECT_CHILD_PASSED(run);
    EXPECT_EQ(run.err, "a message\n");
}

TEST(ServerConsole, AVtRoundTripReleasesThroughTheDriverAndAcquiresBack)
{
    kxtest::ChildRun run = inChild([] {
        openOnVt3();
        Console *console = Console::current();
        size_t opened = timeline().size();

        // The switch is complete when this returns, with no separate xf86VTSwitch call as in the
        // switch key test.
        xf86VTLeaveRequest();
        EXPECT_FALSE(xf86VTSema);
        EXPECT_EQ(console->active(), 1);
        xf86VTEnterRequest();
        EXPECT_TRUE(xf86VTSema);
        EXPECT_EQ(console->active(), 3);

        std::vector<std::string> trip(timeline().begin() + opened, timeline().end());
        // The two halves mirror each other. On leaving, Sync and the driver's leave hook run while
        // the server still owns the framebuffer, and only then does VT_RELDISP 1 let the kernel
        // switch. On return the acquire is acknowledged first, and the enter hook runs with
        // xf86VTSema still false; it is true once the request returns.
        std::vector<std::string> expected = {
            "VT_ACTIVATE 1",
            "release signal 10 to tty3",
            "Sync (owned)",
            "EnterLeaveVT leave (owned)",
            "VT_RELDISP tty3 1",
            "switch tty3 -> tty1",
            "VT_ACTIVATE 3",
            "switch tty1 -> tty3",
            "acquire signal 10 to tty3",
            "VT_RELDISP tty3 ackacq",
            "EnterLeaveVT enter (away)",
        };
        EXPECT_EQ(trip, expected);
        xf86CloseConsole();
    });
    EXPECT_CHILD_PASSED(run);
}

// A switch from outside happens in two steps: the signal only marks a request as pending, and the
// driver and the kernel are dealt with later, in xf86VTSwitch.
TEST(ServerConsole, ASwitchKeyWaitsUntilTheServerHasLetGo)
{
    kxtest::ChildRun run = inChild([] {
        openOnVt3();
        Console *console = Console::current();
        console->requestSwitch(2);
        EXPECT_TRUE(xf86Info.vtRequestsPending) << "the release signal reached the server";
        EXPECT_EQ(console->active(), 3) << "the kernel waits for the server";
        EXPECT_TRUE(xf86VTSema);

        xf86VTSwitch(); // what the server's loop does with the request
        EXPECT_FALSE(xf86Info.vtRequestsPending);
        EXPECT_FALSE(xf86VTSema);
        EXPECT_EQ(console->active(), 2);

        // Coming back differs from leaving: the VT is already active before the server has acted,
        // and what is pending is only its acknowledgement and the driver's enter.
        console->requestSwitch(3);
        EXPECT_TRUE(xf86Info.vtRequestsPending) << "the acquire signal";
        EXPECT_EQ(console->active(), 3);
        xf86VTSwitch();
        EXPECT_TRUE(xf86VTSema);
        EXPECT_EQ(console->pendingSwitch(3), 0);
        xf86CloseConsole();
        EXPECT_EQ(console->active(), 1) << "back to the VT the server came from";
    });
    EXPECT_CHILD_PASSED(run);
}

// A second xf86OpenConsole on a console already open must not look for a free VT, open it or save
// the font again. It only activates the VT it holds and waits for it.
TEST(ServerConsole, ALaterGenerationShowsTheSameVtAgain)
{
    kxtest::ChildRun run = inChild([] {
        openOnVt3();
        Console *console = Console::current();
        int fd = xf86Info.consoleFd;
        size_t before = timeline().size();
        xf86OpenConsole();
        std::vector<std::string> again(timeline().begin() + before, timeline().end());
        std::vector<std::string> expected = {"VT_ACTIVATE 3", "VT_WAITACTIVE 3"};
        EXPECT_EQ(again, expected);
        EXPECT_EQ(xf86Info.consoleFd, fd) << "the same VT, not a new one";
        EXPECT_EQ(console->opens(3), 1);
        xf86CloseConsole();
    });
    EXPECT_CHILD_PASSED(run);
}

// A fatal error gives the console back before the server exits: what the
// console saw is written out when the child exits.
std::string consoleReport;

// Runs as an exit handler in the child, whose memory the parent cannot read, so the events go
// through a file. The path is set before the child starts so that both sides know it.
void writeConsoleReport()
{
    std::ofstream out(consoleReport);
    Console *console = Console::current();
    out << "active " << console->active() << "\n";
    for (const std::string &e : console->events())
        out << "event " << e << "\n";
}

TEST(ServerConsole, AFatalErrorGivesTheConsoleBack)
{
    kxtest::ScratchDir dir;
    consoleReport = dir.path() + "/console";
    kxtest::ChildRun run = inChild([&] {
        openOnVt3();
        // The handler runs only if the server ends through exit(), and it sees the console as the
        // fatal error left it.
        atexit(writeConsoleReport);
        FatalError("the driver gave up\n");
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "\nFatal server error:\nthe driver gave up\n");
    std::ifstream in(consoleReport);
    ASSERT_TRUE(in) << "no report";
    std::vector<std::string> events;
    std::string line, active;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "event ") == 0)
            events.push_back(line.substr(6));
        if (line.compare(0, 7, "active ") == 0)
            active = line.substr(7);
    }
    // The full list has to match, so the fatal error must make the same closing calls as a normal
    // close, in the same order and once each.
    EXPECT_EQ(events, kOpenOnVt3 + kCloseFromVt3);
    EXPECT_EQ(active, "1");
}

// Each setting makes a different step of the open fail: finding a free VT, opening it, the
// ownership check and reading the VT state. The exact match on the output shows that the first
// failure ends the server without further messages.
TEST(ServerConsole, WithoutAUsableVtTheServerEndsWithItsReason)
{
    struct Case {
        const char *console;
        const char *message;
    } cases[] = {
        {"console active=1 free=none", "xf86OpenConsole: Cannot find a free VT\n"},
        {"console active=1 free=3 open-fails=3", "xf86OpenConsole: Cannot open /dev/tty3 (No such device or address)\n"},
        {"console active=1 free=3 owner=0", "xf86OpenConsole: You must be the owner of the current console\n"},
        {"console active=1 free=3 getstate=fail", "xf86OpenConsole: VT_GETSTATE failed\n"},
    };
    for (const Case &c : cases) {
        if (getuid() == 0 && strstr(c.console, "owner=0"))
            continue; // root owns that VT
        kxtest::ChildRun run = inChild([&] {
            kxsim::configure(c.console);
            signal(SIGHUP, SIG_IGN);
            xf86OpenConsole();
        });
        EXPECT_EQ(run.status, 1) << c.console;
        EXPECT_EQ(run.err, std::string("\nFatal server error:\n") + c.message) << c.console;
    }
}

TEST(ServerConsole, TheFontPairIsTheLoaders)
{
    kxtest::ChildRun run = inChild([] {
        openOnVt3();
        Console *console = Console::current();
        // The buffer has to hold kFontBytes, the size of the whole console font.
        std::vector<unsigned char> font(Console::kFontBytes, 0);
        ASSERT_EQ(xf86GetConsoleFont(xf86Info.consoleFd, font.data()), 0);
        EXPECT_EQ(font, console->font());
        std::vector<uint8_t> original = console->font();
        // Another font is loaded in between, since otherwise a set that did nothing would pass the
        // comparison below.
        console->setFont(Console::patternFont(8), 8);
        ASSERT_EQ(xf86SetConsoleFont(xf86Info.consoleFd, font.data()), 0);
        EXPECT_EQ(console->font(), original);
        xf86CloseConsole();
    });
    EXPECT_CHILD_PASSED(run);
}

} // namespace
