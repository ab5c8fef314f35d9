// Helpers of the graphics library tests: a child process per case (the
// import layer loads graphics.bpd once per process, and the library scans
// the bus once), and driver directories laid out from the built modules.
#ifndef KESTRIX_TEST_GFXTEST_H
#define KESTRIX_TEST_GFXTEST_H

#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "scratch.h"

namespace kxtest {

// Status of a child whose case cannot run on this machine.
enum { CHILD_SKIPPED = 77, CHILD_FAILED = 3 };

// The exit status of a child whose case has run: 0, or CHILD_FAILED when
// one of its expectations failed (the failures are in its standard output).
int caseStatus();

// Runs fn in a child process and collects its output and exit status; the
// child exits with caseStatus().
template <typename F> ChildRun inChild(F fn)
{
    return runInChild(fn, caseStatus);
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

std::string builtModule(const char *name); // in the driver directory of the build

} // namespace kxtest

#endif
