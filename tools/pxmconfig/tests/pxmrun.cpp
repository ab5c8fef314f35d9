/*
 * Runs the program as a child process inside a scratch directory and reads its results back from
 * files there. start() writes the machine description, forks and executes; type() and
 * waitForMemory() then work on the live child, and finish() ends its input and waits. A child can
 * be reaped only once, so whichever of waitForMemory() and finish() sees it end stores the outcome
 * in result_ and sets finished_, which later calls and the destructor rely on.
 */
#include "pxmrun.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "image.h"

namespace pxmtest {

// drivers is initialised through root, so root must stay declared above it in the class.
PxmRun::PxmRun(const std::string &module, const std::string &driverDir) : drivers(root.dir(driverDir))
{
    root.dir(driverDir + "/config");
    if (!module.empty())
        kxtest::copyFile(module, drivers + "/config.bpd");
}

PxmRun::~PxmRun()
{
    // A test that returns early, as on a failed ASSERT, leaves its child running. The pid_ test
    // matters: kill(-1) would signal every process the user may signal.
    if (!finished_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0)
        close(input_);
}

void PxmRun::start(const std::vector<std::string> &words)
{
    // The two file lines are appended directly, so machine must end with a newline.
    const std::string description = machine + "memory-file " + (root / "memory") + "\nstate-file " +
                                    (root / "state") + "\n";
    kxtest::writeFile(root / "machine.txt", std::vector<uint8_t>(description.begin(), description.end()));
    std::vector<std::string> argv = {"pxmconfig"};
    argv.insert(argv.end(), words.begin(), words.end());
    int in[2];
    if (pipe(in) != 0)
        throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        dup2(in[0], 0);
        close(in[0]);
        // A write end left open in the child would keep it from ever seeing the end of its own
        // input.
        close(in[1]);
        int out = open((root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        if (setKestrixPath)
            setenv("KESTRIX_PATH", drivers.c_str(), 1);
        else
            unsetenv("KESTRIX_PATH");
        setenv("KXSIM_MACHINE", (root / "machine.txt").c_str(), 1);
        setenv("LD_PRELOAD", KXSIM_LIBRARY, 1);
        std::vector<char *> args;
        for (std::string &a : argv)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        if (chdir(root.path().c_str()) == 0)
            execv(KX_PXMCONFIG, args.data());
        // Reached only when chdir or execv failed. _exit skips the exit handlers and buffered
        // output inherited from the test process; finish() reports status 127.
        _exit(127);
    }
    close(in[0]);
    input_ = in[1];
}

void PxmRun::type(const std::string &keys)
{
    if (write(input_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("typing into the program's input");
}

kxtest::ChildRun PxmRun::finish()
{
    if (finished_)
        return result_;
    // Closed before the wait, or a program reading to the end of its input would never finish.
    // Keys already typed stay in the pipe and can still be read.
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    finished_ = true;
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result_.out = kxtest::fileText(root / "stdout");
    result_.err = kxtest::fileText(root / "stderr");
    return result_;
}

bool PxmRun::waitForMemory(uint32_t address, const std::string &bytes)
{
    // No deadline of its own: a program that never writes the bytes ends
    // (or is ended by the test's time-out); the poll only spaces the reads.
    for (;;) {
        if (memory(address, bytes.size()) == bytes)
            return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            finished_ = true;
            result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result_.out = kxtest::fileText(root / "stdout");
            result_.err = kxtest::fileText(root / "stderr");
            // The program may have written the bytes and ended after the read above, so memory is
            // compared once more.
            return memory(address, bytes.size()) == bytes;
        }
        usleep(20000);
    }
}

std::string PxmRun::memory(uint32_t address, size_t length) const
{
    std::string bytes(length, '\0');
    // The file may not exist yet just after start(); the empty result then makes waitForMemory()
    // poll again.
    int fd = open((root / "memory").c_str(), O_RDONLY | O_LARGEFILE);
    if (fd < 0)
        return std::string();
    ssize_t n = pread64(fd, &bytes[0], length, address);
    close(fd);
    return n == static_cast<ssize_t>(length) ? bytes : std::string();
}

std::string PxmRun::stateSection(const std::string &device) const
{
    std::istringstream in(kxtest::fileText(root / "state"));
    std::string line, out;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inside = line == "[" + device + "]";
        else if (inside)
            out += line + "\n";
    }
    return out;
}

std::vector<std::string> PxmRun::consoleEvents() const
{
    std::istringstream in(stateSection("console"));
    std::string line;
    std::vector<std::string> events;
    while (std::getline(in, line))
        if (line.compare(0, 6, "event ") == 0)
            events.push_back(line.substr(6));
    return events;
}

kxtest::ChildRun runWords(PxmRun &run, const std::vector<std::string> &words)
{
    run.start(words);
    return run.finish();
}

} // namespace pxmtest
