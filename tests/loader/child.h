// Test helpers for work done in a child process: a piece of a test that
// must run in a process of its own (an import layer loads its library once
// per process and its failures end the process; PM_init lays out memory
// once), or a program run through the shell.
#ifndef KESTRIX_TEST_CHILD_H
#define KESTRIX_TEST_CHILD_H

#include <string>

namespace kxtest {

struct ChildRun {
    int status = -1; // exit status, or -1 when the child was killed
    std::string out, err;
};

// Runs fn in a child process with its standard output and error collected.
// A child that returns from fn exits with exitStatus() (0 when null).
ChildRun runChild(void (*fn)(void *), void *context, int (*exitStatus)());

template <typename F> ChildRun runInChild(F fn, int (*exitStatus)() = nullptr)
{
    return runChild([](void *c) { (*static_cast<F *>(c))(); }, &fn, exitStatus);
}

// Runs a shell command line in a child and collects what it wrote.
ChildRun runProgram(const std::string &command);

} // namespace kxtest

#endif
