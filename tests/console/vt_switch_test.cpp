// Process-controlled VT switching on the simulated console, and the VT and
// font steps the loader offers to hosts that take a VT themselves.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kxsim/console.h"
#include "pmconsole.h"

using kxsim::Console;

namespace {

// Written in a signal handler and read by the tests, hence volatile sig_atomic_t.
volatile sig_atomic_t usr1Count = 0;
volatile sig_atomic_t usr2Count = 0;

void countSignal(int sig)
{
    if (sig == SIGUSR1)
        ++usr1Count;
    else
        ++usr2Count;
}

class VtSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts on a newly configured console with VT 2 active, so the switches of one
        // test do not reach the next. The console pointer is fetched after this call, as it is
        // wherever a test configures again.
        kxsim::configure("errors record\nconsole active=2 free=3");
        console = Console::current();
        ASSERT_NE(console, nullptr);
        struct sigaction sa = {};
        sa.sa_handler = countSignal;
        sigaction(SIGUSR1, &sa, &oldUsr1);
        sigaction(SIGUSR2, &sa, &oldUsr2);
        usr1Count = usr2Count = 0;
        fd = open("/dev/tty2", O_RDWR);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, and then fd may still be -1.
        if (fd >= 0)
            close(fd);
        sigaction(SIGUSR1, &oldUsr1, nullptr);
        sigaction(SIGUSR2, &oldUsr2, nullptr);
    }
    // The events since `from`.
    std::vector<std::string> since(size_t from) const
    {
        // `from` is an earlier events().size(), so a test can compare just the events that its own
        // steps caused.
        return std::vector<std::string>(console->events().begin() + from, console->events().end());
    }
    // `on` is a descriptor of the VT. The result is the ioctl's own, 0 or -1 with errno set, so
    // callers can also test refusals.
    int setProcessMode(int on, int relsig, int acqsig)
    {
        struct vt_mode m = {};
        m.mode = VT_PROCESS;
        m.relsig = static_cast<short>(relsig);
        m.acqsig = static_cast<short>(acqsig);
        return ioctl(on, VT_SETMODE, &m);
    }

    Console *console = nullptr;
    int fd = -1;
    // Zeroed, which means the default action, so TearDown has something valid to restore if SetUp
    // stopped before saving the handlers.
    struct sigaction oldUsr1 = {}, oldUsr2 = {};
};

TEST_F(VtSwitchTest, GetModeAnswersWhatSetModeSetAndUnknownModesAreRefused)
{
    struct vt_mode m = {};
    ASSERT_EQ(ioctl(fd, VT_GETMODE, &m), 0);
    EXPECT_EQ(m.mode, VT_AUTO) << "a VT starts in automatic switching";
    ASSERT_EQ(setProcessMode(fd, SIGUSR1, SIGUSR2), 0);
    ASSERT_EQ(ioctl(fd, VT_GETMODE, &m), 0);
    EXPECT_EQ(m.mode, VT_PROCESS);
    EXPECT_EQ(m.relsig, SIGUSR1);
    EXPECT_EQ(m.acqsig, SIGUSR2);
    // Asks the console directly, beside the ioctl, to see that the mode went to VT 2 and not to
    // its neighbour.
    EXPECT_EQ(console->vtMode(2).mode, VT_PROCESS);
    EXPECT_EQ(console->vtMode(3).mode, VT_AUTO) << "the mode belongs to one VT";

    struct vt_mode bad = {};
    // 7 is none of the defined modes. errno is cleared next, so that an EINVAL left from before
    // cannot pass the check.
    bad.mode = 7;
    errno = 0;
    EXPECT_EQ(ioctl(fd, VT_SETMODE, &bad), -1);
    EXPECT_EQ(errno, EINVAL);
    // NSIG is one more than the highest signal number, the first value out of range.
    EXPECT_EQ(setProcessMode(fd, NSIG, SIGUSR1), -1) << "no such signal";
    EXPECT_EQ(console->vtMode(2).relsig, SIGUSR1) << "a refused mode changes nothing";

    struct vt_mode back = {};
    back.mode = VT_AUTO;
    ASSERT_EQ(ioctl(fd, VT_SETMODE, &back), 0);
    ASSERT_EQ(ioctl(fd, VT_GETMODE, &m), 0);
    EXPECT_EQ(m.mode, VT_AUTO);
}

TEST_F(VtSwitchTest, LeavingAProcessVtWaitsForItsReleaseAndComingBackSignalsTheAcquire)
{
    ASSERT_EQ(setProcessMode(fd, SIGUSR1, SIGUSR2), 0);
    // Taken after the mode is set, so the expected list begins with the switch request.
    size_t from = console->events().size();

    // Acts as the console's switch key, and the log says so, while the way back below goes through
    // VT_ACTIVATE. The signal has to be handled by the time this returns, since the count is
    // checked at once.
    console->requestSwitch(3);
    EXPECT_EQ(usr1Count, 1) << "the release signal reached the process";
    EXPECT_EQ(console->active(), 2) << "nothing switches before the release";
    EXPECT_EQ(console->pendingSwitch(2), 3);

    // The argument 1 grants the release, and the waiting switch to VT 3 is carried out inside this
    // call.
    ASSERT_EQ(ioctl(fd, VT_RELDISP, 1), 0);
    EXPECT_EQ(console->active(), 3);
    EXPECT_EQ(console->pendingSwitch(2), 0);
    EXPECT_EQ(usr2Count, 0) << "VT 3 switches automatically: nobody to tell";

    // fd is still open on tty2 though VT 3 is active; the argument names the VT to go to.
    ASSERT_EQ(ioctl(fd, VT_ACTIVATE, 2), 0);
    EXPECT_EQ(console->active(), 2) << "an automatic VT is left at once";
    EXPECT_EQ(usr2Count, 1) << "the acquire signal reached the process";
    ASSERT_EQ(ioctl(fd, VT_RELDISP, VT_ACKACQ), 0);

    // Signals 10 and 12 are SIGUSR1 and SIGUSR2. The order matters: the release comes before the
    // switch away, and the acquire signal after the switch back.
    std::vector<std::string> expected = {
        "switch key tty3",
        "release signal 10 to tty2",
        "VT_RELDISP tty2 1",
        "switch tty2 -> tty3",
        "VT_ACTIVATE 2",
        "switch tty3 -> tty2",
        "acquire signal 12 to tty2",
        "VT_RELDISP tty2 ackacq",
    };
    EXPECT_EQ(since(from), expected);
}

TEST_F(VtSwitchTest, ARefusedReleaseKeepsTheVtAndReleasesOutOfTurnAreRefused)
{
    // `how` is the VT_RELDISP argument: 0 refuses, 1 allows and VT_ACKACQ acknowledges. In the
    // first row VT 2 is in process mode with a switch to 3 waiting; the 0 is accepted with result
    // 0, yet VT 2 stays active. In the fourth row nothing waits, so the same call with 1 fails.
    struct Case {
        const char *what;
        bool processMode;
        bool pending;
        long how;
        int result;
        int activeAfter;
    } cases[] = {
        {"release refused", true, true, 0, 0, 2},
        {"release granted", true, true, 1, 0, 3},
        {"acknowledge with a switch waiting completes it", true, true, VT_ACKACQ, 0, 3},
        {"a release nobody asked for", true, false, 1, -1, 2},
        {"an acknowledge without a switch", true, false, VT_ACKACQ, 0, 2},
        {"on an automatic VT", false, false, VT_ACKACQ, -1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new console for each row, because rows that complete the switch leave VT 3 active. fd
        // is opened again to belong to the new console.
        kxsim::configure("errors record\nconsole active=2 free=3");
        console = Console::current();
        close(fd);
        fd = open("/dev/tty2", O_RDWR);
        ASSERT_GE(fd, 0);
        if (c.processMode) {
            ASSERT_EQ(setProcessMode(fd, SIGUSR1, SIGUSR1), 0);
        }
        if (c.pending) {
            // Returns 0 although the switch has not happened yet: in process mode it waits for the
            // release.
            ASSERT_EQ(ioctl(fd, VT_ACTIVATE, 3), 0);
        }
        EXPECT_EQ(ioctl(fd, VT_RELDISP, c.how), c.result);
        EXPECT_EQ(console->active(), c.activeAfter);
        EXPECT_EQ(console->pendingSwitch(2), 0) << "no switch waits after the answer";
    }
}

TEST_F(VtSwitchTest, SettingTheModeAgainDropsASwitchThatWaited)
{
    ASSERT_EQ(setProcessMode(fd, SIGUSR1, SIGUSR1), 0);
    ASSERT_EQ(ioctl(fd, VT_ACTIVATE, 3), 0);
    ASSERT_EQ(console->pendingSwitch(2), 3);
    // The same mode with the same signals is enough to cancel the waiting switch; nothing about
    // the mode has to differ.
    ASSERT_EQ(setProcessMode(fd, SIGUSR1, SIGUSR1), 0);
    EXPECT_EQ(console->pendingSwitch(2), 0);
    errno = 0;
    EXPECT_EQ(ioctl(fd, VT_RELDISP, 1), -1) << "no release is waited for any more";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(console->active(), 2);
}

TEST_F(VtSwitchTest, AVtWhoseProcessIsGoneSwitchesAutomatically)
{
    // A child puts the VT into process mode and exits; its child, which
    // carries the same console, asks for a switch once the first is gone.
    int go[2], answer[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(answer), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Sets the mode from the child, so that the child and not the test process is the one the
        // VT depends on.
        if (setProcessMode(fd, SIGUSR1, SIGUSR1) != 0)
            _exit(1);
        if (fork() == 0) {
            char byte;
            // Without this the read below could not end if the test process went away without
            // writing.
            close(go[1]);
            if (read(go[0], &byte, 1) != 1)
                _exit(1);
            int result = ioctl(fd, VT_ACTIVATE, 3);
            char report[64];
            // The ioctl's result, the active VT and VT 2's mode: "0 3 0" means success, VT 3
            // active and VT_AUTO, which is 0.
            int n = snprintf(report, sizeof report, "%d %d %d", result, console->active(), console->vtMode(2).mode);
            if (write(answer[1], report, static_cast<size_t>(n)) != n)
                _exit(1);
            _exit(0);
        }
        _exit(0);
    }
    // The grandchild then holds the last write end, so if it dies without a report the read below
    // returns 0 and does not hang.
    close(answer[1]);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child); // gone, not even a zombie
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Sent after the child is reaped, so the grandchild cannot ask for the switch too early. go[0]
    // is still open here, so the write finds a reader even if the grandchild is gone.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    char report[64] = {};
    ssize_t n = read(answer[0], report, sizeof report - 1);
    close(go[0]);
    close(go[1]);
    close(answer[0]);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(report, "0 3 0") << "the switch went ahead and the VT is automatic again";
}

// --- the loader's VT steps ---

// Runs fn in a child, whose failures are reported there: PM_openVt leaves
// the session, which the test process must not do.
void inChild(void (*fn)())
{
    // The child flushes stdout too, so text still buffered at the fork would be printed twice.
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGHUP, SIG_IGN); // a new machine closes the VT that became the child's terminal
        fn();
        fflush(stdout);
        // Assertions in the child are recorded in its own memory, so the exit status carries the
        // result to the parent. _exit keeps the child from going on with the remaining tests.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (above), status " << status;
}

void freeVtOwnerCheckAndActivation()
{
    kxsim::configure("errors record\nconsole active=1 free=4");
    Console *console = Console::current();
    int vt = -1;
    int asked = PM_findFreeVt(&vt);
    EXPECT_GE(asked, 0);
    EXPECT_EQ(vt, 4);
    // Uses the descriptor that PM_findFreeVt returned. The expected value above 2 keeps the VT
    // clear of the standard streams.
    int fd = PM_openVt(asked, vt);
    EXPECT_GT(fd, 2);
    EXPECT_EQ(console->opens(4), 1);
    EXPECT_NE(PM_ownsVt(1), 0) << "the real user owns the VTs";
    PM_activateVt(fd, 4);
    EXPECT_EQ(console->active(), 4);
    close(fd);

    // The owner is one above the caller's user number, 1001 for user 1000, so the VTs belong to
    // someone else.
    kxsim::configure(std::string("errors record\nconsole active=1 free=none owner=") + std::to_string(getuid() + 1));
    asked = PM_findFreeVt(&vt);
    // vt still held 4 from the first half, so the 0 must have been written by this call.
    EXPECT_EQ(vt, 0) << "no free VT";
    EXPECT_EQ(PM_ownsVt(1), 0) << "another user's VT";
    close(asked);
}

TEST(LoaderVtSteps, FreeVtOwnerCheckAndActivation) { inChild(freeVtOwnerCheckAndActivation); }

TEST(LoaderVtSteps, TheFontPairUsesTheOldIoctlsOrKdFontOp)
{
    for (const char *kernel : {"", " gio-font=enotty"}) {
        SCOPED_TRACE(kernel[0] ? "current kernel" : "old kernel");
        // The leading space in the second string separates its option: "font-height=14
        // gio-font=enotty".
        kxsim::configure(std::string("errors record\nconsole active=2 font-height=14") + kernel);
        Console *console = Console::current();
        int fd = open("/dev/tty2", O_RDWR);
        ASSERT_GE(fd, 0);
        // Filled with 0xEE so that bytes the read leaves untouched show up in the comparison
        // below.
        std::vector<uint8_t> font(PM_FONT_BYTES, 0xEE);
        ASSERT_EQ(PM_getConsoleFont(fd, font.data()), 0);
        EXPECT_EQ(font, console->font());
        std::vector<uint8_t> original = console->font();

        // Loads a different font of height 8, so that the write has to bring back both the glyphs
        // and the height of 14.
        console->setFont(Console::patternFont(8), 8);
        ASSERT_EQ(PM_setConsoleFont(fd, font.data()), 0);
        EXPECT_EQ(console->font(), original);
        EXPECT_EQ(console->fontHeight(), 14);

        std::vector<uint8_t> blank(PM_FONT_BYTES, 0);
        // An all-zero buffer is turned down with -1, and the font restored just before must still
        // be there.
        EXPECT_EQ(PM_setConsoleFont(fd, blank.data()), -1) << "a font never read is not written";
        EXPECT_EQ(console->font(), original);
        close(fd);
    }
}

} // namespace
