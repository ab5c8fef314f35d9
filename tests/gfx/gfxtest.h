// Helpers of the graphics library tests: a child process per case (the
// import layer loads graphics.bpd once per process, and the library scans
// the bus once), and driver directories laid out from the built modules.
#ifndef KESTRIX_TEST_GFXTEST_H
#define KESTRIX_TEST_GFXTEST_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kxtest {

struct ChildRun {
    int status = -1; // exit status, or -1 when the child was killed
    std::string out, err;
};

// Status of a child whose case cannot run on this machine.
enum { CHILD_SKIPPED = 77, CHILD_FAILED = 3 };

ChildRun collectChild(pid_t pid, int outFd, int errFd);

// Runs fn in a child process and collects its output and exit status. A
// child that returns from fn exits with 0, or CHILD_FAILED when one of its
// expectations failed (the failures are in its standard output).
template <typename F> ChildRun inChild(F fn)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        fn();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? CHILD_FAILED : 0);
    }
    close(out[1]);
    close(err[1]);
    return collectChild(pid, out[0], err[0]);
}

// Expects a child that returned normally; skips the test for a child that
// could not run its case.
#define EXPECT_CHILD_PASSED(run)                                                     \
    do {                                                                             \
        const ::kxtest::ChildRun &r_ = (run);                                        \
        if (r_.status == ::kxtest::CHILD_SKIPPED)                                    \
            GTEST_SKIP() << r_.out;                                                  \
        EXPECT_EQ(r_.status, 0) << "child output:\n" << r_.out << "\nstderr:\n" << r_.err; \
    } while (0)

// The same for one case of a table, named in the failure.
#define EXPECT_CHILD_CASE_PASSED(run, name)                                          \
    EXPECT_EQ((run).status, 0) << (name) << ": child output:\n" << (run).out << "\nstderr:\n" << (run).err

// A fresh directory under /tmp, removed with everything in it by the
// destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // Creates the subdirectory (and its parents); returns its path.
    std::string dir(const std::string &name) const;

private:
    std::string path_;
};

void copyFile(const std::string &from, const std::string &to);
std::string builtModule(const char *name); // in the driver directory of the build
std::string fileText(const std::string &path);

} // namespace kxtest

#endif
