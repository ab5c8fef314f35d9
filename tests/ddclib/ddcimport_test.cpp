// The DDC library import layer against fake DDC libraries: the search order
// and what the library is handed, the copy of its table and the forwarding
// functions, the fatal messages, and a current directory that cannot be
// used or a set-user-id host.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ddcfake.h"
#include "ddcimport.h"
#include "ddctest.h"
#include "pmhost.h"

using ddctest::ChildRun;
using ddctest::expectNumber;
using ddctest::expectText;
using ddctest::inChild;

namespace {

// Opens device 0 through the import layer, which loads the library if no earlier call in this
// process did. The fake libraries hand back their report in place of a device header, hence the
// cast. The result may be NULL, so a caller that reads fields must be sure the open worked.
const DDCFAKE_report *openReport()
{
    return reinterpret_cast<const DDCFAKE_report *>(DDC_openDevice(0));
}

// A driver directory holding the fake variant as ddc.bpd.
std::string driverDirWith(const char *variant)
{
    // The import layer looks for the fixed name ddc.bpd, so choosing a fake means copying it under
    // that name into a fresh directory; two variants can then never meet in one search.
    std::string dir = ddctest::newDir();
    ddctest::copyFile(ddctest::testModule(variant), dir + "/ddc.bpd");
    return dir;
}

// Overwrites a stretch of the stack below the caller, where a callee's
// local buffers were.
__attribute__((noinline)) void clobberStack()
{
    // volatile keeps the writes, which nothing reads, from being optimised away, and noinline on
    // the function gives the array a frame of its own below the caller's.
    volatile char junk[8192];
    for (size_t i = 0; i < sizeof junk; ++i)
        junk[i] = 'X';
}

// Resolves symbolic links, because getcwd reports the physical path while newDir may name the same
// directory through a link. A path that cannot be resolved gives "", which then fails the
// comparison.
std::string realPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

// --- search order and what the library receives ---

TEST(DdcImport, LoadsFromTheDriverDirectoryAndHandsItsOwnTables)
{
    std::string dir = driverDirWith("ddcfake_100");
    ChildRun run = inChild([&] {
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        const DDCFAKE_report *r = openReport();
        if (!r) {
            // Inside the child, printing is how a failure is reported: the parent requires empty
            // output.
            printf("DDC_openDevice(0) gave NULL\n");
            return;
        }
        expectText("module path", dir + "/ddc.bpd", r->modulePath);
        expectText("configuration directory", dir + "/config/", r->configDir);
        // Compares addresses, not contents: the library must receive this very table, and an equal
        // copy would fail.
        expectNumber("service table", reinterpret_cast<long long>(&DDC_serviceTable),
                     reinterpret_cast<long long>(r->services));
        expectNumber("service table size", 176, r->servicesSize);
        expectNumber("import table", reinterpret_cast<long long>(&DDC_emptyImports),
                     reinterpret_cast<long long>(r->imports));
        expectNumber("import table size", 4, r->importsSize);
        expectNumber("initialisations", 1, r->initCalls);
        // The library kept the two path pointers it was given. Had they pointed into a local
        // buffer of the loading code, that buffer would now hold X's and the next two checks would
        // fail.
        clobberStack();
        expectText("module path kept by the library", r->modulePath, r->keptModulePath);
        expectText("configuration directory kept by the library", r->configDir, r->keptConfigDir);
        // Three different ways into the layer, all after the library is loaded; none of them may
        // run its entry point again.
        DDC_openDevice(0);
        DDC_loadLibrary();
        DDC_deviceCount();
        expectNumber("initialisations after more calls", 1, r->initCalls);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(DdcImport, ItsServiceTableIsAnIdenticalInstanceOfItsOwn)
{
    // Two separate objects with the same bytes: the layer must not simply alias the host's table,
    // yet each entry has to match.
    EXPECT_NE(&DDC_serviceTable, &PM_serviceTable);
    EXPECT_EQ(memcmp(&DDC_serviceTable, &PM_serviceTable, sizeof PM_serviceTable), 0);
    EXPECT_EQ(DDC_serviceTable.structSize, 176u);
    EXPECT_EQ(DDC_emptyImports.structSize, 4u);
}

TEST(DdcImport, FallsBackToTheCurrentDirectoryByItsAbsolutePath)
{
    std::string empty = ddctest::newDir();
    std::string work = driverDirWith("ddcfake_100");
    // A file that is no module in the driver directory is passed over too.
    std::string broken = ddctest::newDir();
    FILE *f = fopen((broken + "/ddc.bpd").c_str(), "wb");
    fputs("not a module", f);
    fclose(f);
    // Each directory gets its own child because a loaded library stays loaded for the life of the
    // process; a second search in the same one would never happen.
    for (const std::string &driverDir : {empty, broken}) {
        ChildRun run = inChild([&] {
            setenv("KESTRIX_PATH", driverDir.c_str(), 1);
            if (chdir(work.c_str()) != 0)
                printf("chdir failed\n");
            const DDCFAKE_report *r = openReport();
            expectText("module path", realPath(work) + "/ddc.bpd", r ? r->modulePath : "(none)");
        });
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "") << "driver directory " << driverDir;
    }
}

// --- the copy and the forwarding functions ---

struct Forwarding {
    // One forwarding function and what the fake should record for it: the slot it must land in and
    // its arguments as 32-bit values. Unused arguments are left zero, and the zeros are checked
    // too.
    const char *name;
    int32_t (*call)();
    int slot;
    uint32_t args[4];
};

// The pointer is only a marker that should come back as the first recorded argument, 0x1234; there
// is no header at that address.
int32_t callProbe() { return DDC_probeMonitor(reinterpret_cast<DDC_driverHeader *>(0x1234)); }
// DDC_closeDevice returns nothing, so this wrapper makes up a result to fit the common signature.
// It says nothing about the call, which is why the loops over the table treat slot 6 apart.
int32_t callClose()
{
    DDC_closeDevice(reinterpret_cast<DDC_driverHeader *>(0x4321));
    return DDCFAKE_RESULT_BASE + 6;
}
int32_t callRead() { return DDC_readI2CBlock(0xA0, reinterpret_cast<uint8_t *>(0x5000), 128, 7); }
int32_t callParse()
{
    return DDC_parseEdidBlock(reinterpret_cast<const uint8_t *>(0x6000), reinterpret_cast<DDC_edidSummary *>(0x7000),
                              3);
}

// Arguments differ within a call, so swapped ones show up. Negative values are expected in their
// unsigned form: -5 becomes 0xFFFFFFFB and -11 becomes 0xFFFFFFF5. An empty list stands for four
// zeros.
const Forwarding forwardings[] = {
    {"DDC_reservedEntry", [] { return DDC_reservedEntry(-5); }, 2, {0xFFFFFFFBu}},
    {"DDC_entry5", [] { return DDC_entry5(55); }, 5, {55}},
    {"DDC_closeDevice", callClose, 6, {0x4321}},
    {"DDC_probeMonitor", callProbe, 7, {0x1234}},
    {"DDC_readI2CBlock", callRead, 8, {0xA0, 0x5000, 128, 7}},
    {"DDC_parseEdidBlock", callParse, 9, {0x6000, 0x7000, 3}},
    {"DDC_entry10", [] { return DDC_entry10(10); }, 10, {10}},
    {"DDC_entry11", [] { return DDC_entry11(11, -11); }, 11, {11, 0xFFFFFFF5u}},
    {"DDC_entry12", [] { return DDC_entry12(0xC1); }, 12, {0xC1}},
    {"DDC_entry13", [] { return DDC_entry13(0xD1, 130); }, 13, {0xD1, 130}},
    {"DDC_entry14", [] { return DDC_entry14(0xE1, 140); }, 14, {0xE1, 140}},
    {"DDC_entry15", [] { return DDC_entry15(0xF1, 150); }, 15, {0xF1, 150}},
    {"DDC_entry16", [] { return DDC_entry16(1, 2, 3); }, 16, {1, 2, 3}},
    {"DDC_entry17", [] { return DDC_entry17(0x71, 0xBEEF); }, 17, {0x71, 0xBEEF}},
    {"DDC_entry18", [] { return DDC_entry18(4, 5, 6); }, 18, {4, 5, 6}},
    {"DDC_entry19", [] { return DDC_entry19(0x91); }, 19, {0x91}},
    {"DDC_entry20", [] { return DDC_entry20(); }, 20, {}},
    {"DDC_entry21", [] { return DDC_entry21(7, 8, 9); }, 21, {7, 8, 9}},
    {"DDC_entry22", [] { return DDC_entry22(10, 11, 12); }, 22, {10, 11, 12}},
    {"DDC_entry23", [] { return DDC_entry23(); }, 23, {}},
    {"DDC_deviceCount", [] { return DDC_deviceCount(); }, 3, {}},
};

TEST(DdcImport, EveryForwarderReachesItsSlotWithItsArgumentsThroughTheCopy)
{
    std::string dir = driverDirWith("ddcfake_100");
    ChildRun run = inChild([&] {
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        const DDCFAKE_report *r = openReport();
        // DeviceCount rewrites the library's own table: every call after it
        // must still reach the slots as they were handed over.
        DDC_deviceCount();
        for (const Forwarding &f : forwardings) {
            // The count must grow by exactly one, which catches a forwarder that calls twice as
            // well as one that never reaches the library and leaves the previous call's record in
            // place.
            int before = r->calls;
            int32_t result = f.call();
            std::string what = f.name;
            expectNumber((what + " calls").c_str(), before + 1, r->calls);
            expectNumber((what + " slot").c_str(), f.slot, r->lastSlot);
            if (f.slot != 6)
                expectNumber((what + " result").c_str(), DDCFAKE_RESULT_BASE + f.slot, result);
            for (int i = 0; i < 4; ++i)
                expectNumber((what + " argument " + std::to_string(i + 1)).c_str(), f.args[i], r->args[i]);
        }
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(DdcImport, LargerTablesAreTakenWithoutComplaint)
{
    std::string dir = driverDirWith("ddcfake_128");
    ChildRun run = inChild([&] {
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        expectNumber("probe", DDCFAKE_RESULT_BASE + 7, DDC_probeMonitor(DDC_openDevice(0)));
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(DdcImport, EmptySlotsAndCallsBeforeLoadingDoNothing)
{
    // Before any loading call nothing is loaded (there is no library to
    // load here at all) and nothing claims a working DDC.
    std::string empty = ddctest::newDir();
    ChildRun before = inChild([&] {
        setenv("KESTRIX_PATH", empty.c_str(), 1);
        // With both search places empty, an attempt to load would end the child with status 1 and
        // a message. Status 0 and an empty error stream therefore show that these calls do not
        // load anything.
        if (chdir(empty.c_str()) != 0)
            printf("chdir failed\n");
        uint8_t block[128] = {};
        DDC_edidSummary summary;
        DDC_closeDevice(nullptr);
        // The probe needs a fallback of its own: it answers DDC_PROBE_NO_DDC, where the other
        // calls with a result answer 0.
        expectNumber("probe before loading", DDC_PROBE_NO_DDC, DDC_probeMonitor(nullptr));
        expectNumber("read before loading", 0, DDC_readI2CBlock(0xA0, block, 128, 0));
        expectNumber("parse before loading", 0, DDC_parseEdidBlock(block, &summary, 0));
        expectNumber("slot 23 before loading", 0, DDC_entry23());
    });
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(before.out, "");
    EXPECT_EQ(before.err, "");

    std::string dir = driverDirWith("ddcfake_holes");
    ChildRun holes = inChild([&] {
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        DDC_driverHeader *h = DDC_openDevice(0);
        expectNumber("device count", 0, DDC_deviceCount());
        expectNumber("probe", DDC_PROBE_NO_DDC, DDC_probeMonitor(h));
        expectNumber("read", 0, DDC_readI2CBlock(0xA0, nullptr, 128, 0));
        DDC_closeDevice(h);
        for (const Forwarding &f : forwardings) {
            // Slot 6 would return its wrapper's made-up nonzero result and slot 7 falls back to
            // DDC_PROBE_NO_DDC, so neither can be compared with 0; both are called separately
            // above.
            if (f.slot != 6 && f.slot != 7)
                expectNumber(f.name, 0, f.call());
        }
    });
    EXPECT_EQ(holes.status, 0) << holes.err;
    EXPECT_EQ(holes.out, "");
}

// --- fatal conditions ---

struct Fatal {
    const char *variant; // nullptr: no library anywhere
    const char *message;
};

// The rows follow the loading steps, each getting one step further before it fails: finding the
// file, its entry point, initialisation, then the check of the returned table. ddcfake_96 fails
// that last check, while ddcfake_100 and ddcfake_128 pass it in the tests above.
const Fatal fatals[] = {
    {nullptr, "Unable to load ddc.bpd binary portable DLL!\n"},
    {"ddcfake_noentry", "Unable to load get ddc.bpd entry point!\n"},
    {"ddcfake_null", "Unable to initialize ddc.bpd library!\n"},
    {"ddcfake_96", "Version mismatch in ddc.bpd library!\n"},
};

TEST(DdcImport, LoadFailuresEndTheProgramWithTheirMessage)
{
    for (const Fatal &f : fatals) {
        std::string dir = f.variant ? driverDirWith(f.variant) : ddctest::newDir();
        // An empty current directory keeps the fallback from finding a ddc.bpd wherever the tests
        // happen to be started.
        std::string work = ddctest::newDir();
        ChildRun run = inChild([&] {
            setenv("KESTRIX_PATH", dir.c_str(), 1);
            if (chdir(work.c_str()) != 0)
                printf("chdir failed\n");
            DDC_openDevice(0);
            // Reached only if the failure did not end the process; the text would then break the
            // empty-output check.
            printf("DDC_openDevice returned\n");
        });
        EXPECT_EQ(run.status, 1) << (f.variant ? f.variant : "no library");
        EXPECT_EQ(run.err, f.message);
        EXPECT_EQ(run.out, "");
    }
}

// A current directory that getcwd cannot give (it was removed, or its path
// is longer than the work directory buffer) or whose path does not fit the
// 256-byte path buffer ends the search with the layer's message, even with a
// library in it.
TEST(DdcImport, AnUnusableCurrentDirectoryEndsTheSearchCleanly)
{
    // Stays empty, so the search has to go on to the current directory.
    std::string driverDir = ddctest::newDir();
    std::string removed = ddctest::newDir();
    std::string deep = ddctest::newDir();
    // Each pass adds 41 characters and the last starts from at most 299, so the result is 300 to
    // 340 long: over 256, under 500. The length is built from many components because a single
    // file name is limited to 255 bytes.
    while (deep.size() < 300)
        deep += "/" + std::string(40, 'd');
    std::string deeper = deep;
    // Grows from the first path, so one mkdir -p creates both directories.
    while (deeper.size() < 600)
        deeper += "/" + std::string(40, 'e');
    ASSERT_EQ(system(("mkdir -p " + deeper).c_str()), 0);
    ASSERT_LT(deep.size(), 500u) << "the path fits the work directory buffer, not the path buffer";
    ddctest::copyFile(ddctest::testModule("ddcfake_100"), deep + "/ddc.bpd");
    ddctest::copyFile(ddctest::testModule("ddcfake_100"), deeper + "/ddc.bpd");

    struct Case {
        const char *what;
        const std::string &dir;
        bool remove;
    } cases[] = {{"removed directory", removed, true},
                 {"long path", deep, false},
                 {"path longer than the work directory buffer", deeper, false}};
    for (const Case &c : cases) {
        ChildRun run = inChild([&] {
            setenv("KESTRIX_PATH", driverDir.c_str(), 1);
            if (chdir(c.dir.c_str()) != 0)
                printf("chdir failed\n");
            // The directory is removed after the child has entered it: Linux allows that, and
            // getcwd fails from then on. rmdir takes only empty directories, so this case has no
            // library copied into it.
            if (c.remove && rmdir(c.dir.c_str()) != 0)
                printf("rmdir failed\n");
            DDC_openDevice(0);
            printf("DDC_openDevice returned\n");
        });
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, "Unable to load ddc.bpd binary portable DLL!\n") << c.what;
        EXPECT_EQ(run.out, "") << c.what;
    }
}

// With real and effective user ids apart, neither KESTRIX_PATH nor the
// current directory chooses the library: only the built-in directory.
TEST(DdcImport, ASetUserIdHostSearchesOnlyTheBuiltInDirectory)
{
    // An installed library would be found in the built-in directory and loaded, and the expected
    // failure would not come.
    ASSERT_NE(access("/usr/lib/kestrix/ddc.bpd", F_OK), 0) << "this test needs a machine without an installed ddc.bpd";
    ASSERT_EQ(geteuid(), 0u) << "the test changes its real user id, which needs root";
    std::string dir = driverDirWith("ddcfake_100");
    ChildRun run = inChild([&] {
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        // Sets the real user id to 65534 and keeps the effective one at 0. The child can thus
        // still read the directory, so a failed load comes from the search rule and not from file
        // permissions. The change stays in the child; the test process keeps its ids.
        if (chdir(dir.c_str()) != 0 || setreuid(65534, 0) != 0)
            printf("could not become a set-user-id process\n");
        DDC_openDevice(0);
        printf("DDC_openDevice returned\n");
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unable to load ddc.bpd binary portable DLL!\n");
    EXPECT_EQ(run.out, "");
}

} // namespace
