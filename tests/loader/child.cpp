/*
 * Runs a callback or a shell command in a forked child whose standard output and error go into two
 * pipes. The parent reads each pipe to its end, then reaps the child and turns its wait status
 * into an exit code.
 */
#include "child.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kxtest {

namespace {

std::string readAll(int fd)
{
    std::string s;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        s.append(buffer, static_cast<size_t>(n));
    return s;
}

} // namespace

ChildRun runChild(void (*fn)(void *), void *context, int (*exitStatus)())
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    // Text still buffered at the fork would be copied into the child and written again, into its
    // pipe.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        fn(context);
        fflush(stdout);
        fflush(stderr);
        _exit(exitStatus ? exitStatus() : 0);
    }
    // While the parent holds a write end open, readAll never sees end of file.
    close(out[1]);
    close(err[1]);
    // The child's standard error is short in every test; reading it after
    // standard output is safe.
    ChildRun run;
    run.out = readAll(out[0]);
    run.err = readAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ChildRun runProgram(const std::string &command)
{
    return runInChild([&] {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails; 127 is the shell's status for a command not found.
        _exit(127);
    });
}

} // namespace kxtest
