// Helpers of the DDC library tests: running a piece of a test in a child
// process (the import layer loads its library once per process, and its
// failures end the process), and directories laid out with modules.
#ifndef KESTRIX_TEST_DDCTEST_H
#define KESTRIX_TEST_DDCTEST_H

#include <string>
#include <vector>

namespace ddctest {

struct ChildRun {
    int status = -1; // exit status, or -1 when the child was killed
    std::string out, err;
};

// Runs fn in a child and collects what it wrote and how it ended; a child
// that returns from fn exits with status 0.
ChildRun inChild(void (*fn)(void *), void *context);
template <typename F> ChildRun inChild(F fn)
{
    return inChild([](void *c) { (*static_cast<F *>(c))(); }, &fn);
}

// A new empty directory under /tmp.
std::string newDir();
// Copies a file (a test module under its own name, or any path).
void copyFile(const std::string &from, const std::string &to);
std::string testModule(const std::string &name); // build/tests/modules/<name>.bpd
std::string driverModule(const std::string &name); // build/lib/kestrix/<name>.bpd

// In a child: a line on standard output when a check fails, so that the
// parent's expectation shows what was expected and what came.
void expectText(const char *what, const std::string &expected, const std::string &got);
void expectNumber(const char *what, long long expected, long long got);

} // namespace ddctest

#endif
