// A host program over the console and keyboard services, driven one
// command at a time by a test: commands come as lines on the descriptor
// named by argv[2], and each answer goes as one line to the descriptor
// named by argv[1]. Standard input, output and error are the terminal the
// test gave it; the program knows nothing of the simulated PC.
#include <errno.h>
#include <fcntl.h>
#include <linux/vt.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pmconsole.h"

namespace {

int reportFd = -1;
int console = -1;
PM_consoleState *state = nullptr;

void answer(const char *format, ...) __attribute__((format(printf, 1, 2)));
void answer(const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    dprintf(reportFd, "%s\n", line);
}

bool readLine(int fd, std::string &line)
{
    line.clear();
    char c;
    for (;;) {
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line += c;
    }
}

std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        if (end > at)
            out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

int number(const std::vector<std::string> &w, size_t i, int fallback)
{
    return i < w.size() ? atoi(w[i].c_str()) : fallback;
}

void run(const std::vector<std::string> &w)
{
    const std::string &c = w[0];
    if (c == "open") {
        console = PM_consoleOpen();
        answer("open %d", console);
    } else if (c == "close") {
        PM_consoleClose(number(w, 1, console));
        answer("closed");
    } else if (c == "on-vt") {
        // Start as a program started on that VT: it is standard input,
        // output and error.
        std::string path = "/dev/tty" + w.at(1);
        int fd = open(path.c_str(), O_RDWR);
        for (int std = 0; fd >= 0 && std <= 2; ++std)
            dup2(fd, std);
        if (fd > 2)
            close(fd);
        answer(fd >= 0 ? "on-vt %s" : "on-vt %s failed", w.at(1).c_str());
    } else if (c == "close-stdio") {
        // Start as a program started with no standard input, output or error.
        for (int std = 0; std <= 2; ++std)
            close(std);
        answer("close-stdio done");
    } else if (c == "fill") {
        // The state block as a caller's uninitialised memory.
        if (!state)
            state = static_cast<PM_consoleState *>(malloc(PM_consoleStateSize()));
        memset(state, number(w, 1, 0x5A), PM_consoleStateSize());
        answer("fill done");
    } else if (c == "fd") {
        int fd = number(w, 1, console);
        answer("fd %d %s", fd, fcntl(fd, F_GETFD) >= 0 ? "open" : "closed");
    } else if (c == "stdio") {
        std::string text = "stdio";
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat st;
            char one[24];
            if (fstat(fd, &st) != 0)
                snprintf(one, sizeof one, " -");
            else
                snprintf(one, sizeof one, " %u:%u", major(st.st_rdev), minor(st.st_rdev));
            text += one;
        }
        answer("%s", text.c_str());
    } else if (c == "active") {
        struct vt_stat vs;
        if (ioctl(console, VT_GETSTATE, &vs) == 0)
            answer("active %d", vs.v_active);
        else
            answer("active unknown");
    } else if (c == "size") {
        answer("size %d", PM_consoleStateSize());
    } else if (c == "save" || c == "restore") {
        if (!state)
            state = static_cast<PM_consoleState *>(calloc(1, PM_consoleStateSize()));
        if (c == "save")
            PM_consoleSave(state, console);
        else
            PM_consoleRestore(state, console);
        answer("%s done", c.c_str());
    } else if (c == "cursor") {
        PM_consoleSetCursor(number(w, 1, 0), number(w, 2, 0));
        answer("cursor done");
    } else if (c == "waiting") {
        answer("waiting %d", PM_keyWaiting());
    } else if (c == "read") {
        answer("read %d", PM_readKey());
    } else if (c == "termios") {
        struct termios t;
        if (tcgetattr(0, &t) != 0)
            answer("termios none");
        else
            answer("termios min=%d time=%d icanon=%d echo=%d", t.c_cc[VMIN], t.c_cc[VTIME],
                   (t.c_lflag & ICANON) ? 1 : 0, (t.c_lflag & ECHO) ? 1 : 0);
    } else if (c == "set-termios") {
        // set-termios MIN TIME ICANON ECHO: the terminal as a caller left it
        struct termios t;
        tcgetattr(0, &t);
        t.c_cc[VMIN] = static_cast<cc_t>(number(w, 1, 1));
        t.c_cc[VTIME] = static_cast<cc_t>(number(w, 2, 0));
        t.c_lflag = number(w, 3, 1) ? (t.c_lflag | ICANON) : (t.c_lflag & ~ICANON);
        t.c_lflag = number(w, 4, 1) ? (t.c_lflag | ECHO) : (t.c_lflag & ~ECHO);
        tcsetattr(0, TCSANOW, &t);
        answer("set-termios done");
    } else if (c == "exit") {
        exit(number(w, 1, 0));
    } else {
        answer("unknown %s", c.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: console_probe REPORT-FD COMMAND-FD\n");
        return 2;
    }
    reportFd = atoi(argv[1]);
    int commandFd = atoi(argv[2]);
    std::string line;
    while (readLine(commandFd, line)) {
        std::vector<std::string> w = words(line);
        if (!w.empty())
            run(w);
    }
    return 0;
}
