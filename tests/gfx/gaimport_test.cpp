// The graphics library import layer against fake graphics libraries: the
// search order, what the library is handed, the 32-byte copy, and the exact
// fatal messages. Every case runs in a child process of its own, because
// the layer loads graphics.bpd once per process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../modules/gafake/gafake.h"
#include "gaimport.h"
#include "gfxtest.h"
#include "image.h"
#include "kxsim/machine.h"
#include "pmhost.h"

using namespace kxtest;

namespace {

// A driver directory holding one fake as graphics.bpd, and a current
// directory of its own.
struct Layout {
    ScratchDir root;
    std::string driverDir = root.dir("driver");
    std::string workDir = root.dir("work");

    void installFake(const char *fake) const
    {
        copyFile(testModulePath(fake), driverDir + "/graphics.bpd");
    }
    // In the child: the machine (the default PC of the simulation, for
    // PM_init), the environment and the current directory of a host.
    void enter() const
    {
        kxsim::configure(kxsim::defaultDescription);
        setenv("KESTRIX_PATH", driverDir.c_str(), 1);
        unsetenv("ZRK_ROOT");
        ASSERT_EQ(chdir(workDir.c_str()), 0);
    }
};

bool builtInLibraryExists() { return access("/usr/lib/kestrix/graphics.bpd", F_OK) == 0; }

// Makes the real user differ from the effective one (root), as in a
// set-user-id host; false when this machine does not allow it.
bool runAsSetUidHost() { return getuid() == 0 && setreuid(65534, 0) == 0 && getuid() != geteuid(); }

} // namespace

TEST(GraphicsImport, LoadsFromTheDriverDirectoryAndHandsOverTheHostTables)
{
    Layout layout;
    layout.installFake("gafake_32.bpd");
    ChildRun run = inChild([&] {
        layout.enter();
        EXPECT_EQ(GA_deviceCount(), GAFAKE_DEVICES);
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_SERVICES), reinterpret_cast<int32_t>(&PM_serviceTable));
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_SERVICES_SIZE), 176);
        EXPECT_NE(GA_reservedEntry(GAFAKE_Q_IMPORTS), 0);
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_IMPORTS_SIZE), 4) << "the empty import table is its size word";
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_HOOKS), reinterpret_cast<int32_t>(&GA_hostHooks));
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_HOOKS_SIZE), 8);
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_HOOK_RESULT), 0) << "the host hook answers 0";
        EXPECT_STREQ(GA_errorText(GAFAKE_T_CONFIG_DIR), (layout.driverDir + "/config/").c_str());
        EXPECT_STREQ(GA_errorText(GAFAKE_T_MODULE_PATH), (layout.driverDir + "/graphics.bpd").c_str());
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_INIT_CALLS), 1);
    });
    EXPECT_CHILD_PASSED(run);
    EXPECT_EQ(run.err, "");
}

TEST(GraphicsImport, FallsBackToTheCurrentDirectory)
{
    Layout layout;
    copyFile(testModulePath("gafake_32.bpd"), layout.workDir + "/graphics.bpd");
    ChildRun run = inChild([&] {
        layout.enter();
        EXPECT_EQ(GA_deviceCount(), GAFAKE_DEVICES);
        EXPECT_STREQ(GA_errorText(GAFAKE_T_MODULE_PATH), "graphics.bpd") << "loaded by its relative name";
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(GraphicsImport, WithoutKestrixPathLooksInTheBuiltInDirectoryThenHere)
{
    if (builtInLibraryExists())
        GTEST_SKIP() << "/usr/lib/kestrix/graphics.bpd is installed on this machine";
    Layout layout;
    copyFile(testModulePath("gafake_32.bpd"), layout.workDir + "/graphics.bpd");
    ChildRun run = inChild([&] {
        layout.enter();
        unsetenv("KESTRIX_PATH");
        EXPECT_EQ(GA_deviceCount(), GAFAKE_DEVICES);
        EXPECT_STREQ(GA_errorText(GAFAKE_T_CONFIG_DIR), "/usr/lib/kestrix/config/");
    });
    EXPECT_CHILD_PASSED(run);
}

// A set-user-id host runs only what the built-in driver directory holds:
// neither KESTRIX_PATH nor the current directory may choose the library.
TEST(GraphicsImport, SetUidHostIgnoresTheEnvironmentAndTheCurrentDirectory)
{
    if (builtInLibraryExists())
        GTEST_SKIP() << "/usr/lib/kestrix/graphics.bpd is installed on this machine";
    Layout layout;
    layout.installFake("gafake_32.bpd");
    copyFile(testModulePath("gafake_32.bpd"), layout.workDir + "/graphics.bpd");
    ChildRun run = inChild([&] {
        layout.enter();
        if (!runAsSetUidHost()) {
            printf("cannot make the real user differ from the effective one here");
            fflush(stdout);
            _exit(CHILD_SKIPPED);
        }
        GA_deviceCount();
    });
    if (run.status == CHILD_SKIPPED)
        GTEST_SKIP() << run.out;
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, GA_MSG_NO_LIBRARY "\n");
}

TEST(GraphicsImport, FailuresAreFatalWithTheirExactMessages)
{
    struct Case {
        const char *fake; // NULL: no library anywhere
        const char *message;
    };
    const Case cases[] = {
        {nullptr, "Unable to load graphics.bpd binary portable DLL!\n"},
        {"gafake_noentry.bpd", "Unable to load get graphics.bpd entry point!\n"},
        {"gafake_null.bpd", "Unable to initialize graphics.bpd library!\n"},
        {"gafake_28.bpd", "Version mismatch in graphics.bpd library!\n"},
    };
    for (const Case &c : cases) {
        Layout layout;
        if (c.fake)
            layout.installFake(c.fake);
        ChildRun run = inChild([&] {
            layout.enter();
            GA_openDevice(0);
            printf("GA_openDevice returned");
        });
        const char *name = c.fake ? c.fake : "no library";
        EXPECT_EQ(run.status, 1) << name << ": " << run.out;
        EXPECT_EQ(run.err, c.message) << name;
        EXPECT_EQ(run.out, "") << name << ": nothing after the fatal exit";
    }
}

TEST(GraphicsImport, KeepsTheFirst32BytesOfALargerTable)
{
    for (const char *fake : {"gafake_64.bpd", "gafake_huge.bpd"}) {
        Layout layout;
        layout.installFake(fake);
        ChildRun run = inChild([&] {
            layout.enter();
            EXPECT_EQ(GA_deviceCount(), GAFAKE_DEVICES);
            EXPECT_EQ(GA_selectDevice(1), 1 + GAFAKE_SELECT_BIAS);
            GA_deviceHeader *h = GA_openDevice(0);
            EXPECT_NE(h, nullptr);
            GA_closeDevice(h);
            EXPECT_EQ(GA_errorCode(), GAFAKE_ERROR_BASE + 1) << "CloseDevice, slot 6, was called once";
        });
        EXPECT_CHILD_CASE_PASSED(run, fake);
        EXPECT_EQ(run.err, "") << fake << ": a size of 32 or more, compared unsigned, is no mismatch";
    }
}

TEST(GraphicsImport, ALibraryEditingItsTableDoesNotChangeWhatTheHostCalls)
{
    Layout layout;
    layout.installFake("gafake_edit.bpd");
    ChildRun run = inChild([&] {
        layout.enter();
        ASSERT_EQ(GA_deviceCount(), GAFAKE_DEVICES) << "this call makes the library rewrite its table";
        EXPECT_EQ(GA_deviceCount(), GAFAKE_DEVICES);
        EXPECT_EQ(GA_errorCode(), GAFAKE_ERROR_BASE);
        EXPECT_STRNE(GA_errorText(0), "edited");
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_INIT_CALLS), 1);
        GA_deviceHeader *h = GA_openDevice(1);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(GA_selectDevice(0), GAFAKE_SELECT_BIAS);
        GA_closeDevice(h);
        EXPECT_EQ(GA_errorCode(), GAFAKE_ERROR_BASE + 1);
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(GraphicsImport, LoadsOnceForEveryCall)
{
    Layout layout;
    layout.installFake("gafake_32.bpd");
    ChildRun run = inChild([&] {
        layout.enter();
        // Any entry may come first; the library is then loaded for good.
        EXPECT_EQ(GA_errorCode(), GAFAKE_ERROR_BASE);
        GA_deviceHeader *first = GA_openDevice(0);
        GA_deviceHeader *second = GA_openDevice(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, second) << "a second GA_openDevice reaches the same copy of the library";
        EXPECT_EQ(GA_openDevice(GAFAKE_DEVICES), nullptr) << "the library's answer is passed on";
        GA_loadLibrary();
        EXPECT_EQ(GA_reservedEntry(GAFAKE_Q_INIT_CALLS), 1);
    });
    EXPECT_CHILD_PASSED(run);
}

// A driver directory at the longest KESTRIX_PATH the portability services
// take: the longest path built from it, the library's, still fits the
// 256-byte buffer, so the library is loaded from there, not cut nor passed
// over.
TEST(GraphicsImport, TheLongestDriverDirectoryHoldsTheLibrary)
{
    Layout layout;
    std::string longDir = layout.driverDir;
    while (longDir.size() < PM_DRIVER_DIR_MAX)
        longDir += "/dddddddddddddddd";
    longDir.resize(PM_DRIVER_DIR_MAX);
    while (longDir.back() == '/')
        longDir.back() = 'x';
    ASSERT_EQ(system(("mkdir -p " + longDir).c_str()), 0);
    copyFile(testModulePath("gafake_32.bpd"), longDir + "/graphics.bpd");
    ChildRun run = inChild([&] {
        layout.enter();
        setenv("KESTRIX_PATH", longDir.c_str(), 1);
        EXPECT_EQ(GA_deviceCount(), GAFAKE_DEVICES);
        EXPECT_EQ(std::string(GA_errorText(GAFAKE_T_MODULE_PATH)), longDir + "/graphics.bpd");
        EXPECT_EQ(std::string(GA_errorText(GAFAKE_T_CONFIG_DIR)), longDir + "/config/")
            << "the configuration directory is handed over whole, with its slash";
    });
    EXPECT_CHILD_PASSED(run);
}
