/*
 * Starts a program in a child process on a pseudo-terminal, with a command pipe and an answer pipe
 * beside it. Terminal output collects in output_ through drain(), while answer bytes wait in
 * pending_ until a whole line is there. The constructor forks; finish() closes the command pipe,
 * reaps the child and keeps its status, and the destructor kills a child not yet reaped. state()
 * and consoleLines() read the file that the constructor names in the machine description.
 */
#include "terminal_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "image.h"

namespace kxtest {

namespace {

constexpr int kAnswerTimeoutMs = 10000; // a program that hangs fails its test

// With equal numbers dup2 would change nothing and the close would then lose the descriptor.
void moveTo(int from, int to)
{
    if (from != to) {
        dup2(from, to);
        close(from);
    }
}

} // namespace

#ifdef KX_CONSOLE_PROBE
// The arguments "3" and "4" are the descriptors on which the child finds its answer and command
// pipes.
TerminalRun::TerminalRun(const std::string &machine) : TerminalRun(Program{KX_CONSOLE_PROBE, {"3", "4"}, {}, ""}, machine)
{
}
#endif

TerminalRun::TerminalRun(const Program &program, const std::string &machine)
{
    int slave;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    int toProgram[2], fromProgram[2];
    if (pipe(toProgram) != 0 || pipe(fromProgram) != 0)
        throw std::runtime_error("pipe");
    std::string machineFile;
    if (!machine.empty()) {
        dir_ = tempDir();
        machineFile = dir_ + "/machine";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the fork.
        std::ofstream(machineFile) << machine << "\nstate-file " << dir_ << "/state\n";
    }
    fflush(stdout);
    fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
        // A session leader without a terminal can take the slave as its controlling terminal, so
        // setsid() comes before TIOCSCTTY.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        // Out of the way of 0-4 first, then into place.
        int answers = fcntl(fromProgram[1], F_DUPFD, 10), commands = fcntl(toProgram[0], F_DUPFD, 10);
        int terminal = fcntl(slave, F_DUPFD, 10);
        for (int std = 0; std <= 2; ++std)
            dup2(terminal, std);
        moveTo(answers, 3);
        moveTo(commands, 4);
        // Among the rest is the child's copy of the command pipe's write end. If it stayed open,
        // the program would not see end of file when finish() closes commands_.
        closefrom(5);
        if (!machineFile.empty()) {
            setenv("KXSIM_MACHINE", machineFile.c_str(), 1);
            setenv("LD_PRELOAD", KXSIM_LIBRARY, 1);
        } else {
            unsetenv("LD_PRELOAD");
        }
        // Set last, so a test's own variables override the two above.
        for (const auto &variable : program.environment)
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        // finish() then returns 126 for a directory that cannot be entered and 127 for a failed
        // exec. A relative program path is looked up from the new directory.
        if (!program.directory.empty() && chdir(program.directory.c_str()) != 0)
            _exit(126);
        std::vector<char *> argv{const_cast<char *>(program.path.c_str())};
        for (const std::string &a : program.arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.path.c_str(), argv.data());
        _exit(127);
    }
    close(slave);
    close(toProgram[0]);
    // While the test held this write end, reading the answers could not reach end of file after
    // the program ends.
    close(fromProgram[1]);
    commands_ = toProgram[1];
    answers_ = fromProgram[0];
    // drain() reads until nothing is left, which would block on a blocking master.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

TerminalRun::~TerminalRun()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, commands_, answers_})
        if (fd >= 0)
            close(fd);
}

void TerminalRun::send(const std::string &command)
{
    std::string line = command + "\n";
    if (commands_ >= 0 && write(commands_, line.data(), line.size()) < 0) {
        // the program has ended: its answers say so
    }
}

// Lines already in pending_ come first, without a wait: after reading "a\nb\n" one call gives "a"
// and the next "b". The limit `ms` applies to each poll, so it starts again after a partial line.
bool TerminalRun::answerWithin(int ms, std::string &line)
{
    for (;;) {
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        struct pollfd p = {answers_, POLLIN, 0};
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buffer[256];
        ssize_t n = read(answers_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(n));
        drain();
    }
}

std::string TerminalRun::ask(const std::string &command)
{
    send(command);
    std::string line;
    // A timeout gives "" as well, and so does an empty answer line.
    return answerWithin(kAnswerTimeoutMs, line) ? line : "";
}

void TerminalRun::type(const std::string &bytes)
{
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("typing on the terminal");
}

void TerminalRun::typeEchoed(const std::string &bytes)
{
    drain();
    size_t before = output_.size();
    type(bytes);
    // Compares lengths, not content: with 120 bytes collected and 3 typed, it waits for 123, and
    // other output counts too.
    for (int waited = 0; output_.size() < before + bytes.size(); waited += 5) {
        if (waited > kAnswerTimeoutMs)
            throw std::runtime_error("the terminal did not echo what was typed");
        struct pollfd p = {master_, POLLIN, 0};
        poll(&p, 1, 5);
        drain();
    }
}

void TerminalRun::drain()
{
    char buffer[1024];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0)
        output_.append(buffer, static_cast<size_t>(n));
}

int TerminalRun::finish()
{
    if (pid_ <= 0)
        return status_;
    close(commands_);
    commands_ = -1;
    int status = 0;
    for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; waited += 10) {
        // A program blocked on a full terminal buffer could not exit, so the output is taken while
        // waiting.
        drain();
        if (waited > kAnswerTimeoutMs) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        usleep(10000);
    }
    // Keeps the destructor from signalling a process number that is already reaped.
    pid_ = -1;
    drain();
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

std::string TerminalRun::terminal()
{
    drain();
    std::string text;
    for (size_t i = 0; i < output_.size(); ++i) {
        // Drops a "\r" directly before "\n": "a\r\nb\rc" becomes "a\nb\rc".
        if (output_[i] == '\r' && i + 1 < output_.size() && output_[i + 1] == '\n')
            continue;
        text += output_[i];
    }
    return text;
}

std::string TerminalRun::state() const
{
    std::ifstream f(dir_ + "/state");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string TerminalRun::consoleLines(const std::string &key) const
{
    std::istringstream in(state());
    std::string line, out, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            section = line;
            continue;
        }
        // A prefix match: a key "font" also finds lines starting "font-height", and an empty key
        // finds the whole section.
        if (section == "[console]" && line.compare(0, key.size(), key) == 0)
            out += line + "\n";
    }
    return out;
}

} // namespace kxtest
