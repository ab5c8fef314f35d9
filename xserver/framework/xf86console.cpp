// The server's console: a VT of its own, found, opened and shown with the
// loader's VT steps, in process-controlled switching (SIGUSR1 for both
// release and acquire) and in graphics mode; given back in text mode with
// automatic switching and the VT that was shown before. The server's
// messages stay on standard error: the VT does not become its stdio.
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "pmconsole.h"
#include "xf86corvane.h"
#include "xf86priv.h"

namespace {

// Whether the server holds the display of its VT: a release request gives
// it up, the acquire after it takes it back. The signal is the same for
// both, so the kernel's request is told by this.
Bool vtHeld = FALSE;
constexpr time_t kRequestWaitSeconds = 10;
struct sigaction previousUsr1;

void vtRequest(int) { xf86Info.vtRequestsPending = TRUE; }

void takeVtSignals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = vtRequest;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, &previousUsr1);
}

// The first time: a free VT, the owner check on the VT shown, the switch to
// the new VT, then process-controlled switching and graphics mode.
void openNewConsole(void)
{
    int vt = 0;
    int asked = PM_findFreeVt(&vt);
    if (vt == 0) {
        close(asked);
        FatalError("xf86OpenConsole: Cannot find a free VT\n");
    }
    int fd = PM_openVt(asked, vt);
    if (fd < 0)
        FatalError("xf86OpenConsole: Cannot open /dev/tty%d (%s)\n", vt, strerror(errno));
    struct vt_stat state;
    if (ioctl(fd, VT_GETSTATE, &state) != 0) {
        close(fd);
        FatalError("xf86OpenConsole: VT_GETSTATE failed\n");
    }
    if (!PM_ownsVt(state.v_active)) {
        close(fd);
        FatalError("xf86OpenConsole: You must be the owner of the current console\n");
    }
    // From here on a fatal error gives the console back.
    xf86Info.consoleFd = fd;
    xf86Info.vtno = vt;
    xf86Info.vtPrevious = state.v_active;
    xf86Info.vtRequestsPending = FALSE;
    vtHeld = TRUE;
    PM_activateVt(fd, vt);

    struct vt_mode mode;
    if (ioctl(fd, VT_GETMODE, &mode) != 0)
        FatalError("xf86OpenConsole: VT_GETMODE failed\n");
    takeVtSignals();
    mode.mode = VT_PROCESS;
    mode.relsig = SIGUSR1;
    mode.acqsig = SIGUSR1;
    if (ioctl(fd, VT_SETMODE, &mode) != 0)
        FatalError("xf86OpenConsole: VT_SETMODE VT_PROCESS failed\n");
    // The font the console shows now, given back with the console.
    if (xf86GetConsoleFont(fd, corvaneConsoleFont) != 0)
        FatalError("xf86OpenConsole: GIO_FONT failed\n");
    if (ioctl(fd, KDSETMODE, KD_GRAPHICS) != 0)
        FatalError("xf86OpenConsole: KDSETMODE KD_GRAPHICS failed\n");
}

} // namespace

void xf86OpenConsole(void)
{
    if (xf86Info.consoleFd < 0) {
        openNewConsole();
        return;
    }
    // A later generation: the VT is still the server's; show it again.
    PM_activateVt(xf86Info.consoleFd, xf86Info.vtno);
}

void xf86CloseConsole(void)
{
    int fd = xf86Info.consoleFd;
    if (fd < 0)
        return;
    if (ioctl(fd, KDSETMODE, KD_TEXT) != 0)
        ErrorF("xf86CloseConsole: KDSETMODE KD_TEXT failed\n");
    xf86SetConsoleFont(fd, corvaneConsoleFont);
    struct vt_mode mode;
    if (ioctl(fd, VT_GETMODE, &mode) == 0) {
        mode.mode = VT_AUTO;
        if (ioctl(fd, VT_SETMODE, &mode) != 0)
            ErrorF("xf86CloseConsole: VT_SETMODE VT_AUTO failed\n");
    }
    sigaction(SIGUSR1, &previousUsr1, nullptr);
    if (xf86Info.vtPrevious > 0 && xf86Info.vtPrevious != xf86Info.vtno)
        ioctl(fd, VT_ACTIVATE, xf86Info.vtPrevious);
    close(fd);
    xf86Info.consoleFd = -1;
    xf86Info.vtRequestsPending = FALSE;
    vtHeld = FALSE;
}

int xf86GetConsoleFont(int fd, unsigned char *font) { return PM_getConsoleFont(fd, font); }

int xf86SetConsoleFont(int fd, const unsigned char *font) { return PM_setConsoleFont(fd, font); }

// The kernel switches VTs in the background: the release or acquire
// request that a switch away from or back to the server's VT brings may
// come after VT_ACTIVATE has returned. It is waited for here, so that the
// request is pending when the caller goes on to act on it.
Bool xf86SwitchToVT(int vtno)
{
    if (xf86Info.consoleFd < 0)
        return FALSE;
    bool requestComing = vtHeld ? vtno != xf86Info.vtno : vtno == xf86Info.vtno;
    sigset_t usr1, previous;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &previous);
    bool switched = ioctl(xf86Info.consoleFd, VT_ACTIVATE, vtno) == 0;
    if (switched && requestComing && !xf86Info.vtRequestsPending) {
        // A kernel that never asks (the switch was overtaken by another)
        // must not hold the server for ever.
        struct timespec bound = {kRequestWaitSeconds, 0};
        int sig;
        while ((sig = sigtimedwait(&usr1, nullptr, &bound)) < 0 && errno == EINTR) {
        }
        if (sig == SIGUSR1)
            xf86Info.vtRequestsPending = TRUE;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return switched ? TRUE : FALSE;
}

void xf86VTSwitch(void)
{
    xf86Info.vtRequestsPending = FALSE;
    if (xf86Info.consoleFd < 0)
        return;
    if (vtHeld) {
        xf86LeaveVT();
        vtHeld = FALSE;
        ioctl(xf86Info.consoleFd, VT_RELDISP, 1);
    } else {
        ioctl(xf86Info.consoleFd, VT_RELDISP, VT_ACKACQ);
        vtHeld = TRUE;
        xf86EnterVT();
    }
}
