// The configuration front end on a real kernel and QEMU's VGA, run inside a
// guest: pxmconfig with config.bpd's text screen, started with its standard
// input a pipe, as the simulated PC's test runs it. While the screen waits
// for its key the test reads its text from /dev/mem and types the key on
// the VT the program took; the runner takes a screenshot of the console
// before, during and after, which the host compares afterwards.
#include <fcntl.h>
#include <linux/vt.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "pxmscreen.h"
#include "screenshot_request.h"

using pxmtest::cellOffset;
using pxmtest::cells;

namespace {

std::string physical(uint32_t address, size_t length)
{
    std::string bytes(length, '\0');
    int fd = open("/dev/mem", O_RDONLY);
    ssize_t n = fd >= 0 ? pread(fd, &bytes[0], length, address) : -1;
    if (fd >= 0)
        close(fd);
    return n == static_cast<ssize_t>(length) ? bytes : std::string();
}

// The text screen's first cell: the text buffer plus twice the display start.
uint32_t screenAddress()
{
    outb(0x0C, 0x3D4);
    unsigned high = inb(0x3D5);
    outb(0x0D, 0x3D4);
    unsigned low = inb(0x3D5);
    return 0xB8000 + 2 * (high * 256 + low);
}

int activeVt()
{
    int fd = open("/dev/tty0", O_RDWR | O_NOCTTY);
    struct vt_stat state = {};
    if (fd < 0 || ioctl(fd, VT_GETSTATE, &state) != 0)
        state.v_active = 0;
    if (fd >= 0)
        close(fd);
    return state.v_active;
}

void showVt(int vt)
{
    int fd = open("/dev/tty0", O_RDWR | O_NOCTTY);
    ioctl(fd, VT_ACTIVATE, vt);
    ioctl(fd, VT_WAITACTIVE, vt);
    close(fd);
}

} // namespace

TEST(PxmConfigGuest, TheTextScreenWaitsForItsKeyAndTheConsoleComesBackAsItWas)
{
    ASSERT_EQ(ioperm(0x3D4, 2, 1), 0);
    showVt(1);
    int tty1 = open("/dev/tty1", O_RDWR | O_NOCTTY);
    ASSERT_GE(tty1, 0);
    // The console as found: some text, the kernel's cursor hidden so that
    // no blink is in the pictures.
    const char found[] = "\033[H\033[2J\033[?25l\033[1;32mThe console before pxmconfig\033[0m\r\n"
                         "\033[41;37m white on red \033[0m and back\r\n";
    ASSERT_EQ(write(tty1, found, sizeof found - 1), static_cast<ssize_t>(sizeof found - 1));
    tcdrain(tty1);
    ASSERT_TRUE(kxguest::screenshot("before"));

    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        int out = open("/tmp/pxmconfig.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open("/tmp/pxmconfig.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
        execl("/guest/bin/pxmconfig", "pxmconfig", "screen", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);

    // The screen is drawn just before the module waits; the loop only
    // spaces the reads (bounded for a program that never draws it).
    const std::string title = cells(pxmtest::kTitle, 0x1F);
    bool shown = false;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !shown && !ended; ++i) {
        shown = physical(screenAddress(), title.size()) == title;
        ended = !shown && waitpid(pid, &status, WNOHANG) == pid;
        if (!shown && !ended)
            usleep(50000);
    }
    ASSERT_TRUE(shown) << "the text screen in /dev/mem";
    const uint32_t screen = screenAddress();
    const std::string configDir = cells(std::string(KX_DRIVER_DIR) + "/config", 0x0E);
    const std::string prompt = cells(pxmtest::kPrompt, 0x70);
    EXPECT_EQ(physical(screen + cellOffset(2, 3), configDir.size()), configDir);
    EXPECT_EQ(physical(screen + cellOffset(0, 5), prompt.size()), prompt);
    const int taken = activeVt();
    EXPECT_NE(taken, 1) << "a VT of its own";
    EXPECT_TRUE(kxguest::screenshot("during"));

    // The key, typed on the VT the program took.
    std::string path = "/dev/tty" + std::to_string(taken);
    int vt = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(vt, 0) << path;
    char key = 'q';
    EXPECT_EQ(ioctl(vt, TIOCSTI, &key), 0);
    close(vt);
    close(in[1]);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    showVt(1); // the switch back is the kernel's to finish
    EXPECT_EQ(activeVt(), 1);
    EXPECT_TRUE(kxguest::screenshot("after"));
    close(tty1);
}
