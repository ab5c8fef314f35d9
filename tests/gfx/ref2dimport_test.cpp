// The reference rasteriser import layer: which file of the search order is
// loaded (test rasterisers that tell their names), the depth-to-file rule,
// the module handle in word 0, and the failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../modules/ref2dprobe/ref2dprobe.h"
#include "bpd.h"
#include "gaimport.h"
#include "gfxtest.h"
#include "image.h"

using namespace kxtest;

namespace {

// The three places a rasteriser is looked for, and a host's environment
// over them. Runs each case in-process: the layer keeps no state.
struct Places {
    // Declared first because the initialisers of the paths below call it, and members are
    // initialised in declaration order. It is also destroyed last, after the destructor has left
    // the directories under it.
    ScratchDir root;
    std::string rasteriserRoot = root.dir("zrk");       // ZRK_ROOT; files in its drivers/
    std::string workDir = root.dir("work");             // the current directory; files in drivers/
    std::string driverDir = root.dir("driver");         // KESTRIX_PATH
    // Empty until enter() runs, which tells the destructor whether there is a directory to return
    // to.
    std::string savedDir;

    Places()
    {
        root.dir("zrk/drivers");
        root.dir("work/drivers");
    }

    // Copies a test rasteriser under the file name the import layer looks for. The name it was
    // built under still tells the copies apart: put("cwd", "ref2dprobe_b.bpd", "ref2d_8.bpd")
    // makes work/drivers/ref2d_8.bpd, which loadedName() reports as "b".
    void put(const char *where, const char *probe, const std::string &fileName) const
    {
        // Any word other than "root" and "cwd" means the driver directory, where files lie
        // directly, without a drivers/ level.
        std::string dir = std::string(where) == "root"  ? rasteriserRoot + "/drivers"
                          : std::string(where) == "cwd" ? workDir + "/drivers"
                                                         : driverDir;
        copyFile(testModulePath(probe), dir + "/" + fileName);
    }

    // Changes the environment and current directory of the whole process. Without withRoot, a
    // ZRK_ROOT inherited from the caller's environment is removed too, so it cannot add a fourth
    // place.
    void enter(bool withRoot)
    {
        char cwd[4096];
        savedDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
        if (withRoot)
            setenv("ZRK_ROOT", rasteriserRoot.c_str(), 1);
        else
            unsetenv("ZRK_ROOT");
        setenv("KESTRIX_PATH", driverDir.c_str(), 1);
        EXPECT_EQ(chdir(workDir.c_str()), 0);
    }

    // Leaves both variables unset, whatever they held before enter().
    ~Places()
    {
        unsetenv("ZRK_ROOT");
        unsetenv("KESTRIX_PATH");
        if (!savedDir.empty() && chdir(savedDir.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << savedDir;
    }
};

// The name the loaded test rasteriser was built under, or "none".
std::string loadedName(REF2D_libraryExports *r)
{
    if (!r)
        return "none";
    // The test rasterisers answer this group number with a string, not a function table, so only
    // they may be passed here. The text is copied into the result and outlives an unload.
    return static_cast<const char *>(r->GetFunctionGroup(REF2DPROBE_NAME_GROUP));
}

} // namespace

TEST(RasteriserImport, SearchesTheRootThenHereThenTheDriverDirectory)
{
    struct Case {
        bool withRoot;
        bool inRoot, inCwd, inDriverDir;
        const char *expected;
    };
    // Going down the rows, the file in the first place still searched is taken away, so the next
    // place must answer; "none" is expected once no searched place has one.
    const Case cases[] = {
        {true, true, true, true, "a"},
        {true, false, true, true, "b"},
        {true, false, false, true, "c"},
        {true, false, false, false, "none"},
        {false, true, true, true, "b"}, // without ZRK_ROOT, its drivers/ is not looked at
        {false, true, false, true, "c"},
        {false, false, false, false, "none"},
    };
    for (const Case &c : cases) {
        // New directories for each row, so that no file of an earlier row can be found.
        Places places;
        if (c.inRoot)
            places.put("root", "ref2dprobe_a.bpd", "ref2d_8.bpd");
        if (c.inCwd)
            places.put("cwd", "ref2dprobe_b.bpd", "ref2d_8.bpd");
        if (c.inDriverDir)
            places.put("driver", "ref2dprobe_c.bpd", "ref2d_8.bpd");
        places.enter(c.withRoot);
        REF2D_libraryExports *r = REF2D_loadLibrary(8);
        EXPECT_EQ(loadedName(r), c.expected) << "ZRK_ROOT " << (c.withRoot ? "set" : "unset") << ", files in"
                                             << (c.inRoot ? " root" : "") << (c.inCwd ? " ./drivers" : "")
                                             << (c.inDriverDir ? " driver directory" : "");
        // In the "none" rows this passes null, which unloading must accept.
        REF2D_unloadLibrary(r);
    }
}

TEST(RasteriserImport, FileNameFollowsTheDepthWith15UsingThe16BitOne)
{
    struct Case {
        int bitsPerPixel;
        const char *expected;
    };
    // 15 expects "b", the copy named ref2d_16.bpd; a "c" would mean that ref2d_15.bpd was opened.
    // 4 expects "none" because its file is added only after the loop.
    const Case cases[] = {{8, "a"}, {15, "b"}, {16, "b"}, {24, "c"}, {32, "a"}, {4, "none"}};
    Places places;
    places.put("driver", "ref2dprobe_a.bpd", "ref2d_8.bpd");
    places.put("driver", "ref2dprobe_c.bpd", "ref2d_15.bpd"); // never the file for 15
    places.put("driver", "ref2dprobe_b.bpd", "ref2d_16.bpd");
    places.put("driver", "ref2dprobe_c.bpd", "ref2d_24.bpd");
    places.put("driver", "ref2dprobe_a.bpd", "ref2d_32.bpd");
    places.enter(false);
    for (const Case &c : cases) {
        REF2D_libraryExports *r = REF2D_loadLibrary(c.bitsPerPixel);
        EXPECT_EQ(loadedName(r), c.expected) << c.bitsPerPixel << " bits per pixel";
        REF2D_unloadLibrary(r);
    }
    places.put("driver", "ref2dprobe_b.bpd", "ref2d_4.bpd");
    REF2D_libraryExports *r = REF2D_loadLibrary(4);
    EXPECT_EQ(loadedName(r), "b") << "ref2d_4.bpd is looked for";
    REF2D_unloadLibrary(r);
}

TEST(RasteriserImport, EachLoadIsAFreshCopyWithItsHandleInWordZero)
{
    Places places;
    places.put("driver", "ref2dprobe_a.bpd", "ref2d_8.bpd");
    places.enter(false);
    REF2D_libraryExports *first = REF2D_loadLibrary(8);
    // Loaded while the first is still held, so a shared copy would show up as an equal pointer.
    REF2D_libraryExports *second = REF2D_loadLibrary(8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "two loads, two copies";
    ASSERT_NE(first->moduleHandle, nullptr);
    EXPECT_NE(first->moduleHandle, second->moduleHandle);
    // The handle is the loaded module: its exports are found through it.
    EXPECT_NE(BPD_findExport(first->moduleHandle, "_REF2D_initLibrary"), nullptr);
    REF2D_unloadLibrary(first);
    EXPECT_EQ(loadedName(second), "a") << "unloading one copy leaves the other working";
    REF2D_unloadLibrary(second);
    REF2D_unloadLibrary(nullptr);
}

TEST(RasteriserImport, ARasteriserThatCannotInitialiseIsNull)
{
    Places places;
    places.put("driver", "ref2dprobe_null.bpd", "ref2d_8.bpd");
    places.enter(false);
    // The file is found here, yet the caller gets the same null as for a missing file.
    EXPECT_EQ(REF2D_loadLibrary(8), nullptr);
}

TEST(RasteriserImport, ARasteriserWithoutItsEntryIsFatal)
{
    Places places;
    places.put("cwd", "ref2dprobe_noentry.bpd", "ref2d_16.bpd");
    // The places are entered in the child only, because the load is expected to end the process.
    // Status 1 is then the layer's own exit; a failed expectation would give CHILD_FAILED, 3.
    ChildRun run = inChild([&] {
        places.enter(false);
        REF2D_loadLibrary(15);
        printf("REF2D_loadLibrary returned");
    });
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "Unable to get BPD file entry point!\n");
    EXPECT_EQ(run.out, "");
}

// A set-user-id host runs only rasterisers of the built-in driver
// directory: not from ZRK_ROOT, ./drivers or KESTRIX_PATH.
TEST(RasteriserImport, SetUidHostLooksOnlyInTheBuiltInDriverDirectory)
{
    if (access("/usr/lib/kestrix/ref2d_8.bpd", F_OK) == 0)
        GTEST_SKIP() << "/usr/lib/kestrix/ref2d_8.bpd is installed on this machine";
    Places places;
    places.put("root", "ref2dprobe_a.bpd", "ref2d_8.bpd");
    places.put("cwd", "ref2dprobe_b.bpd", "ref2d_8.bpd");
    places.put("driver", "ref2dprobe_c.bpd", "ref2d_8.bpd");
    ChildRun run = inChild([&] {
        places.enter(true);
        // Loads once with equal user ids, so that "none" further down can come only from the
        // changed ids and not from badly laid out files.
        ASSERT_EQ(loadedName(REF2D_loadLibrary(8)), "a") << "the places are set up";
        // Only root can do this: the real user becomes 65534 while the effective one stays 0, as
        // in a set-user-id program. The change stays in the child.
        if (!(getuid() == 0 && setreuid(65534, 0) == 0 && getuid() != geteuid())) {
            printf("cannot make the real user differ from the effective one here");
            // _exit does not flush stdio, so without this the reason for skipping would be lost.
            fflush(stdout);
            _exit(CHILD_SKIPPED);
        }
        EXPECT_EQ(loadedName(REF2D_loadLibrary(8)), "none");
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(RasteriserImport, LoadsTheBuiltRasteriserForFifteenBits)
{
    Places places;
    places.enter(false);
    // Must follow enter(), which points KESTRIX_PATH at the empty scratch directory. The scratch
    // drivers/ is empty as well, so the search reaches the built modules.
    setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
    REF2D_libraryExports *r = REF2D_loadLibrary(15);
    ASSERT_NE(r, nullptr) << "ref2d_16.bpd in " << KX_DRIVER_DIR;
    EXPECT_NE(r->GetFunctionGroup(5), nullptr) << "a 2D state table";
    EXPECT_NE(r->GetFunctionGroup(6), nullptr) << "a 2D render table";
    REF2D_unloadLibrary(r);
}
