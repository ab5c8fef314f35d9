// The X server's console on a real kernel, run inside a guest: the VT it
// takes in process-controlled switching and graphics mode, a VT switch away
// and back through the kernel's release and acquire signals and the
// screen's EnterLeaveVT, and the console given back. Beside it, the
// kernel's own answers to VT_RELDISP that the simulated console copies.
// Each case runs in a child: taking a VT leaves the session.
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_screen.h"
#include "xf86.h"

using xconsoletest::activateScreen;
using xconsoletest::notes;

namespace {

// --- the kernel's state, read here ---

int activeVt()
{
    int fd = open("/dev/tty0", O_RDONLY | O_NOCTTY);
    struct vt_stat state;
    int vt = fd >= 0 && ioctl(fd, VT_GETSTATE, &state) == 0 ? state.v_active : -1;
    if (fd >= 0)
        close(fd);
    return vt;
}

// The kernel switches in the background: the VT shown once it is `want`,
// or what it shows after a while.
int activeVtBecoming(int want)
{
    int vt = activeVt();
    for (int i = 0; vt != want && i < 100; ++i) {
        usleep(50000);
        vt = activeVt();
    }
    return vt;
}

struct VtState {
    int kdMode = -1;
    struct vt_mode mode = {};
};

VtState stateOf(int vt)
{
    VtState s;
    std::string path = "/dev/tty" + std::to_string(vt);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return s;
    ioctl(fd, KDGETMODE, &s.kdMode);
    ioctl(fd, VT_GETMODE, &s.mode);
    close(fd);
    return s;
}

// Runs fn in a child whose failures make its exit status 3.
template <typename F> void inChild(F fn)
{
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        fn();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (above), status "
                                                               << status;
}

TEST(ServerConsoleGuest, TakesAFreeVtInProcessSwitchingAndGivesItBack)
{
    ASSERT_EQ(activeVtBecoming(1), 1) << "the guest shows its first VT";
    inChild([] {
        activateScreen();
        xf86OpenConsole();
        EXPECT_EQ(xf86Info.vtno, 2) << "the first free VT";
        EXPECT_EQ(xf86Info.vtPrevious, 1);
        EXPECT_EQ(activeVtBecoming(2), 2);
        VtState taken = stateOf(2);
        EXPECT_EQ(taken.kdMode, KD_GRAPHICS);
        EXPECT_EQ(taken.mode.mode, VT_PROCESS);
        EXPECT_EQ(taken.mode.relsig, SIGUSR1);
        EXPECT_EQ(taken.mode.acqsig, SIGUSR1);
        xf86CloseConsole();
        EXPECT_EQ(activeVtBecoming(1), 1) << "back to the VT shown before";
        VtState given = stateOf(2);
        EXPECT_EQ(given.kdMode, KD_TEXT);
        EXPECT_EQ(given.mode.mode, VT_AUTO);
    });
}

TEST(ServerConsoleGuest, AVtRoundTripGoesThroughTheKernelsSignalsAndTheDriver)
{
    ASSERT_EQ(activeVtBecoming(1), 1);
    inChild([] {
        activateScreen();
        xf86OpenConsole();
        ASSERT_EQ(activeVtBecoming(2), 2);
        notes().clear();

        xf86VTLeaveRequest();
        EXPECT_FALSE(xf86VTSema);
        EXPECT_EQ(activeVtBecoming(1), 1) << "the kernel switched once the server let go";
        xf86VTEnterRequest();
        EXPECT_TRUE(xf86VTSema);
        EXPECT_EQ(activeVtBecoming(2), 2);
        std::vector<std::string> expected = {"Sync (owned)", "EnterLeaveVT leave (owned)", "EnterLeaveVT enter (away)"};
        EXPECT_EQ(notes(), expected);

        xf86CloseConsole();
        EXPECT_EQ(activeVtBecoming(1), 1);
    });
}

volatile sig_atomic_t usr1Seen = 0;
void seeUsr1(int) { usr1Seen = 1; }

// What the simulated console answers, asked of the kernel: VT_RELDISP out
// of turn, a refused release and a granted one.
TEST(ServerConsoleGuest, TheKernelAnswersVtReldispAsTheSimulationDoes)
{
    ASSERT_EQ(activeVtBecoming(1), 1);
    inChild([] {
        int fd = open("/dev/tty2", O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0) << strerror(errno);
        errno = 0;
        EXPECT_EQ(ioctl(fd, VT_RELDISP, VT_ACKACQ), -1) << "an automatic VT";
        EXPECT_EQ(errno, EINVAL);

        struct sigaction sa = {};
        sa.sa_handler = seeUsr1;
        sigaction(SIGUSR1, &sa, nullptr);
        struct vt_mode m = {};
        m.mode = VT_PROCESS;
        m.relsig = SIGUSR1;
        m.acqsig = SIGUSR1;
        ASSERT_EQ(ioctl(fd, VT_SETMODE, &m), 0);
        struct vt_mode back = {};
        ASSERT_EQ(ioctl(fd, VT_GETMODE, &back), 0);
        EXPECT_EQ(back.mode, VT_PROCESS);
        EXPECT_EQ(back.relsig, SIGUSR1);

        ASSERT_EQ(ioctl(fd, VT_ACTIVATE, 2), 0);
        EXPECT_EQ(activeVtBecoming(2), 2) << "arriving at a VT_PROCESS VT";
        for (int i = 0; !usr1Seen && i < 100; ++i)
            usleep(50000);
        EXPECT_TRUE(usr1Seen) << "the acquire signal";
        EXPECT_EQ(ioctl(fd, VT_RELDISP, VT_ACKACQ), 0);
        errno = 0;
        EXPECT_EQ(ioctl(fd, VT_RELDISP, 1), -1) << "a release nobody asked for";
        EXPECT_EQ(errno, EINVAL);

        usr1Seen = 0;
        ASSERT_EQ(ioctl(fd, VT_ACTIVATE, 1), 0);
        for (int i = 0; !usr1Seen && i < 100; ++i)
            usleep(50000);
        EXPECT_TRUE(usr1Seen) << "the release signal";
        EXPECT_EQ(activeVt(), 2) << "nothing switches before the release";
        EXPECT_EQ(ioctl(fd, VT_RELDISP, 0), 0) << "the release refused";
        EXPECT_EQ(activeVt(), 2) << "a refused release keeps the VT";

        usr1Seen = 0;
        ASSERT_EQ(ioctl(fd, VT_ACTIVATE, 1), 0);
        for (int i = 0; !usr1Seen && i < 100; ++i)
            usleep(50000);
        ASSERT_EQ(ioctl(fd, VT_SETMODE, &m), 0);
        errno = 0;
        EXPECT_EQ(ioctl(fd, VT_RELDISP, 1), -1) << "setting the mode again dropped the switch that waited";
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(activeVt(), 2);

        usr1Seen = 0;
        ASSERT_EQ(ioctl(fd, VT_ACTIVATE, 1), 0);
        for (int i = 0; !usr1Seen && i < 100; ++i)
            usleep(50000);
        EXPECT_EQ(ioctl(fd, VT_RELDISP, 1), 0);
        EXPECT_EQ(activeVtBecoming(1), 1) << "the release granted";

        m.mode = VT_AUTO;
        ioctl(fd, VT_SETMODE, &m);
        close(fd);
    });
}

} // namespace
