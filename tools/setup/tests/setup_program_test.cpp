// The installation program as an administrator runs it: build/bin/setup,
// unmodified, on the simulated PC (preloaded), with a driver directory of
// its own. What it wrote is read back with the tests' own reader; how it
// failed is its message on standard error and its exit status.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "crtcreader.h"
#include "dbxtest.h"
#include "gfxtest.h"
#include "setupprogram.h"

using namespace dbxtest;
using kxtest::ChildRun;

namespace {

const char kBridgeOnly[] = "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\n";
const char kOneViRGEAndASoundCard[] = "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\n"
                                      "virge 00:0d.0 chip=gx2\n"
                                      "pci 00:0f.0 id=1274:5000 class=040100 bar0=io,0xe000,64\n";

std::string describe(const ChildRun &run)
{
    return "exit status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

TEST(SetupProgram, OneDatabaseForEachDisplayDevice)
{
    const struct {
        const char *name;
        std::string machine; // its description
        std::vector<std::string> files;
    } cases[] = {
        {"no display device", kBridgeOnly, {}},
        {"one ViRGE/GX2 beside a sound card", kOneViRGEAndASoundCard, {"crtc00.dat"}},
        {"the main job's two ViRGE cards", demoMachine(), {"crtc00.dat", "crtc01.dat"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation;
        ChildRun run = installation.runSetup(c.machine);
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(filesIn(installation.config), c.files);
        for (const std::string &file : c.files) {
            SCOPED_TRACE(file);
            expectBuiltinDatabase(readBytes(installation.config + "/" + file));
        }
    }
}

// setup takes no arguments: any argument, --help among them, gets the usage
// and status 2, and nothing is installed.
TEST(SetupProgram, ArgumentsGetTheUsageAndInstallNothing)
{
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"0"}, {"", ""}}) {
        SCOPED_TRACE(arguments[0]);
        Installation installation;
        ChildRun run = installation.runSetup(demoMachine(), arguments);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_EQ(run.err, "usage: setup\n");
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(filesIn(installation.config).empty());
    }
}

TEST(SetupProgram, SecondRunKeepsEveryByteAndEveryEditedRecord)
{
    Installation installation;
    ASSERT_EQ(installation.runSetup(demoMachine()).status, 0);
    const std::vector<uint8_t> first0 = readBytes(installation.database(0));
    const std::vector<uint8_t> first1 = readBytes(installation.database(1));

    ChildRun again = installation.runSetup(demoMachine());
    EXPECT_EQ(again.status, 0) << describe(again);
    EXPECT_EQ(hexOf(readBytes(installation.database(0))), hexOf(first0)) << "crtc00.dat after a second run";
    EXPECT_EQ(hexOf(readBytes(installation.database(1))), hexOf(first1)) << "crtc01.dat after a second run";
    EXPECT_EQ(filesIn(installation.config), (std::vector<std::string>{"crtc00.dat", "crtc01.dat"}));

    // Someone tuned 1024x768 at 60 Hz on device 1: hTotal 1360 and a clock
    // of 66 MHz.
    std::vector<uint8_t> edited = first1;
    size_t at = recordAt(edited, 1024, 768, 6000);
    ASSERT_NE(at, 0u);
    kxtest::put16(edited, at + 4, 1360);
    kxtest::put32(edited, at + 16, 66000000);
    writeFile(installation.database(1), edited);
    // Device 0's database holds only 640x480 at 60 Hz, with other timings.
    const std::vector<uint8_t> only640 = hex("63 72 74 63 2e 64 61 74 00 00 00 00 00 00 00 01 00 00 00"
                                             "80 02 e0 01 30 03 a0 02 c0 02 0d 02 ea 01 ec 01 00 b4 c4 04 70 17 18");
    writeFile(installation.database(0), only640);

    ChildRun third = installation.runSetup(demoMachine());
    EXPECT_EQ(third.status, 0) << describe(third);
    EXPECT_EQ(hexOf(readBytes(installation.database(1))), hexOf(edited)) << "the tuned record must stay as it was";
    std::vector<uint8_t> completed = readBytes(installation.database(0));
    Database db = readDatabase(completed);
    EXPECT_EQ(completed.size(), 5953u) << "the missing keys are added";
    EXPECT_EQ(db.count, 258u);
    const Row kept = {640, 480, 816, 672, 704, 525, 490, 492, 80000000, 6000, 0x18};
    EXPECT_EQ(std::count(db.rows.begin(), db.rows.end(), kept), 1) << "the edited 640x480 row at 60 Hz";
    EXPECT_EQ(std::count_if(db.rows.begin(), db.rows.end(),
                            [](const Row &r) { return r.x == 640 && r.y == 480 && r.rate == 6000; }),
              1);
}

// A failure ends the program with exit status 1 and its message alone on
// standard error; the databases written before it stay as they were.
TEST(SetupProgram, FailuresEndWithTheirMessageAndStatusOne)
{
    // The databases as the case prepared them (empty where there is none).
    using Before = std::vector<std::vector<uint8_t>>;
    const std::string emptyDatabase = "63 72 74 63 2e 64 61 74 00 00 00 00 00 00 00 00 00 00 00";
    const std::string wrongSignature = "63 72 74 63 2e 64 61 74 21 00 00 00 00 00 00 00 00 00 00";
    struct Case {
        const char *name;
        std::function<void(Installation &)> prepare;
        const char *message;
        std::function<void(const Installation &, const Before &)> expectAfter;
    };
    const Case cases[] = {
        {"no configuration directory",
         [](Installation &i) { ASSERT_EQ(rmdir(i.config.c_str()), 0); },
         "Unable to create database!\n",
         [](const Installation &i, const Before &) {
             EXPECT_FALSE(exists(i.config)) << "nothing is created in its place";
         }},
        {"a database whose signature is wrong",
         [&](Installation &i) { writeFile(i.database(0), hex(wrongSignature.c_str())); },
         "Unable to open database!\n",
         [&](const Installation &i, const Before &) {
             EXPECT_EQ(hexOf(readBytes(i.database(0))), wrongSignature);
             EXPECT_FALSE(exists(i.database(1))) << "device 1 is not reached";
         }},
        // A database is saved into crtc%02d.dat.tmp, created afresh, and
        // then renamed: here a directory that cannot be removed holds that
        // name, so the save cannot create its file.
        {"no room for the temporary file at the first save",
         [](Installation &i) {
             ASSERT_EQ(mkdir((i.database(0) + ".tmp").c_str(), 0755), 0);
             writeFile(i.database(0) + ".tmp/kept", {1});
         },
         "Unable to save database!\n",
         [&](const Installation &i, const Before &) {
             EXPECT_EQ(hexOf(readBytes(i.database(0))), emptyDatabase) << "the empty database the run created";
             EXPECT_EQ(filesIn(i.config), (std::vector<std::string>{"crtc00.dat", "crtc00.dat.tmp"}))
                 << "the directory is left as it was, device 1 is not reached";
         }},
        {"no room for the temporary file when an earlier run's database of device 1 is saved again",
         [](Installation &i) {
             ChildRun earlier = i.runSetup(demoMachine());
             ASSERT_EQ(earlier.status, 0) << describe(earlier);
             std::vector<uint8_t> edited = readBytes(i.database(1));
             edited[19 + 4] ^= 0x01; // an edit the failed save must not lose
             writeFile(i.database(1), edited);
             ASSERT_EQ(mkdir((i.database(1) + ".tmp").c_str(), 0755), 0);
             writeFile(i.database(1) + ".tmp/kept", {1});
         },
         "Unable to save database!\n",
         [](const Installation &i, const Before &before) {
             EXPECT_EQ(hexOf(readBytes(i.database(0))), hexOf(before[0]));
             EXPECT_EQ(hexOf(readBytes(i.database(1))), hexOf(before[1])) << "the old database must stay whole";
             EXPECT_EQ(filesIn(i.config), (std::vector<std::string>{"crtc00.dat", "crtc01.dat", "crtc01.dat.tmp"}));
         }},
        {"no graphics library",
         [](Installation &i) { ASSERT_EQ(unlink((i.drivers + "/graphics.bpd").c_str()), 0); },
         "Unable to load graphics.bpd binary portable DLL!\n",
         [](const Installation &i, const Before &) { EXPECT_TRUE(filesIn(i.config).empty()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation;
        c.prepare(installation);
        if (::testing::Test::HasFatalFailure())
            return;
        const Before before = {readBytes(installation.database(0)), readBytes(installation.database(1))};
        ChildRun run = installation.runSetup(demoMachine());
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
        c.expectAfter(installation, before);
    }
}

} // namespace
