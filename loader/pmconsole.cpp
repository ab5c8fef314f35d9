// Console ownership and console state: finding or taking a virtual console
// that can show graphics, switching to it and back, and saving and
// restoring the console font, the VT's kernel mode and the VGA state.
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "pmconsole.h"

namespace {

enum { TTY_MAJOR = 4 };                  // the virtual consoles, minor = VT number
constexpr useconds_t kWaitRetryUs = 150000; // between VT_WAITACTIVE attempts

int pmConsoleFd = -1;
int pmConsoleRefs = 0;
int pmConsoleVt = 0;
int pmPreviousVt = 0; // the VT shown before the switch, 0 when there was none

// Step 2: a descriptor 0-2 that is already a VT (not /dev/tty0) is used as
// it is, without a switch or an ownership check.
int pmConsoleOnStdio(void)
{
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        struct vt_mode mode;
        if (fstat(fd, &st) == 0 && ioctl(fd, VT_GETMODE, &mode) == 0 && major(st.st_rdev) == TTY_MAJOR &&
            minor(st.st_rdev) != 0) {
            pmConsoleVt = static_cast<int>(minor(st.st_rdev));
            return fd;
        }
    }
    return -1;
}

// Step 9: everything that leaves the program without a console ends here.
[[noreturn]] void pmConsoleFail(int fd)
{
    if (fd > 2)
        close(fd);
    pmConsoleRefs = 0;
    PM_fatalExit(PM_NO_GRAPHICS_CONSOLE);
}

// Step 3.
int pmOpenDevConsole(void)
{
    int fd = open("/dev/console", O_RDWR);
    if (fd < 0) {
        printf("open_dev_console: can't open /dev/console \n");
        exit(1);
    }
    return fd;
}

// The system console may be a serial line, which answers no VT call though
// the machine has virtual consoles: the VT shown, /dev/tty0, is asked
// instead. The descriptor asked is returned; *vt stays 0 when neither knows
// a free VT.
int pmAskTty0(int consoleFd, int *vt)
{
    *vt = 0;
    int fd = open("/dev/tty0", O_RDWR);
    if (fd < 0)
        return consoleFd;
    close(consoleFd);
    if (ioctl(fd, VT_OPENQRY, vt) != 0)
        *vt = 0;
    return fd;
}

// Step 8: the VT becomes standard input, output and error, cleared.
void pmMakeStdio(int fd)
{
    static const char kHomeAndClear[] = "\033[H\033[J";
    fflush(stdin);
    fflush(stdout);
    fflush(stderr);
    for (int std = 0; std <= 2; ++std)
        close(std);
    for (int std = 0; std <= 2; ++std)
        dup(fd);
    fwrite(kHomeAndClear, 1, sizeof kHomeAndClear - 1, stderr);
    fflush(stderr);
}

} // namespace

extern "C" {

int PM_findFreeVt(int *vt)
{
    int fd = pmOpenDevConsole();
    *vt = 0;
    if (ioctl(fd, VT_OPENQRY, vt) != 0)
        fd = pmAskTty0(fd, vt);
    if (*vt < 1)
        *vt = 0;
    return fd;
}

// Step 5: leave the controlling terminal and open the VT, which becomes the
// new one. A program started with descriptors 0-2 closed would get one of
// them, which step 8 closes: the VT is kept above them.
int PM_openVt(int consoleFd, int vt)
{
    char path[32];
    snprintf(path, sizeof path, "/dev/tty%d", vt);
    close(consoleFd);
    setsid();
    int fd = open(path, O_RDWR);
    if (fd >= 0 && fd <= 2) {
        int high = fcntl(fd, F_DUPFD, 3);
        close(fd);
        fd = high;
    }
    return fd;
}

// Step 7: only the owner of the VT shown may take the display from it.
int PM_ownsVt(int vt)
{
    char path[32];
    struct stat st;
    snprintf(path, sizeof path, "/dev/tty%d", vt);
    return stat(path, &st) == 0 && st.st_uid == getuid();
}

void PM_activateVt(int fd, int vt)
{
    ioctl(fd, VT_ACTIVATE, vt);
    while (ioctl(fd, VT_WAITACTIVE, vt) != 0) {
        if (errno != EAGAIN && errno != EINTR) {
            perror("ioctl(VT_WAITACTIVE)");
            exit(1);
        }
        usleep(kWaitRetryUs);
    }
}

int PM_getConsoleFont(int fd, uint8_t *font)
{
    if (ioctl(fd, GIO_FONT, font) == 0)
        return 0;
    if (errno != ENOTTY)
        return -1;
    struct console_font_op op = {};
    op.op = KD_FONT_OP_GET;
    op.width = 8;
    op.height = PM_FONT_GLYPH_BYTES;
    op.charcount = PM_FONT_GLYPHS;
    op.data = font;
    return ioctl(fd, KDFONTOP, &op);
}

// KDFONTOP needs the height that PIO_FONT works out itself: the lowest row
// that is not blank in some glyph. 0 for a blank buffer: no font was saved.
static unsigned pmFontHeight(const uint8_t *font)
{
    for (unsigned h = PM_FONT_GLYPH_BYTES; h > 0; --h)
        for (unsigned c = 0; c < PM_FONT_GLYPHS; ++c)
            if (font[c * PM_FONT_GLYPH_BYTES + h - 1])
                return h;
    return 0;
}

int PM_setConsoleFont(int fd, const uint8_t *font)
{
    if (pmFontHeight(font) == 0)
        return -1; // a font that could not be saved is not put back
    // Neither ioctl writes the buffer; the kernel's declarations take it
    // without const.
    uint8_t *data = const_cast<uint8_t *>(font);
    if (ioctl(fd, PIO_FONT, data) == 0)
        return 0;
    if (errno != ENOTTY)
        return -1;
    struct console_font_op op = {};
    op.op = KD_FONT_OP_SET;
    op.flags = KD_FONT_FLAG_DONT_RECALC; // as PIO_FONT: keep the text mode's cell
    op.width = 8;
    op.height = pmFontHeight(font);
    op.charcount = PM_FONT_GLYPHS;
    op.data = data;
    return ioctl(fd, KDFONTOP, &op);
}

KX_MODULE_CALLBACK int32_t PM_consoleOpen(void)
{
    if (++pmConsoleRefs > 1)
        return pmConsoleFd;
    pmPreviousVt = 0;
    int fd = pmConsoleOnStdio();
    if (fd >= 0)
        return pmConsoleFd = fd;

    int vt;
    fd = PM_findFreeVt(&vt);
    if (vt == 0)
        pmConsoleFail(fd);
    fd = PM_openVt(fd, vt);
    // A VT that cannot be opened, or whose state cannot be read, cannot be
    // checked, shown or used: fail as when there is none.
    if (fd < 0)
        pmConsoleFail(fd);
    struct vt_stat state;
    if (ioctl(fd, VT_GETSTATE, &state) != 0)
        pmConsoleFail(fd);
    if (!PM_ownsVt(state.v_active)) {
        printf("You must be the owner of the current console to use this program.\n");
        fflush(stdout);
        pmConsoleFail(fd);
    }
    pmConsoleVt = vt;
    pmMakeStdio(fd);
    if (state.v_active != vt) {
        pmPreviousVt = state.v_active;
        PM_activateVt(fd, vt);
    }
    return pmConsoleFd = fd;
}

KX_MODULE_CALLBACK void PM_consoleClose(int32_t console)
{
    // A close without an open gives nothing back and must not unbalance
    // the count of the next open.
    if (pmConsoleRefs == 0 || --pmConsoleRefs != 0)
        return;
    if (pmPreviousVt > 0)
        ioctl(console, VT_ACTIVATE, pmPreviousVt);
    if (console > 2)
        close(console);
}

KX_MODULE_CALLBACK int32_t PM_consoleStateSize(void)
{
    PM_init();
    return PM_CONSOLE_STATE_SIZE;
}

KX_MODULE_CALLBACK void PM_consoleSave(PM_consoleState *state, int32_t console)
{
    if (PM_getConsoleFont(console, state->font) != 0) {
        perror("ioctl(GIO_FONT)");
        // Left blank, so that the restore does not load whatever the buffer
        // held as the console font.
        memset(state->font, 0, PM_FONT_BYTES);
    }
    if (ioctl(console, KDSETMODE, KD_GRAPHICS) != 0)
        perror("ioctl(KDSETMODE)");
    PM_vgaSaveState(state);
}

KX_MODULE_CALLBACK void PM_consoleRestore(PM_consoleState *state, int32_t console)
{
    PM_vgaRestoreState(state);
    if (ioctl(console, KDSETMODE, KD_TEXT) != 0)
        perror("ioctl(KDSETMODE)");
    PM_setConsoleFont(console, state->font); // a font the console will not take is not reported
}

KX_MODULE_CALLBACK void PM_consoleSetCursor(int32_t x, int32_t y)
{
    printf("\033[%d;%dH", y + 1, x + 1);
    fflush(stdout);
}

KX_MODULE_CALLBACK void PM_setConsoleSize(int32_t, int32_t) {}

} // extern "C"
