// The refresh rates of accelmod's modes, end to end: the installation
// program writes the CRTC database of a card on the simulated PC,
// graphics.bpd opens accelmod on the card and hands it timing services over
// that database, and every mode's refresh list and default rate are what the
// database file holds for its resolution under the mode's clock limit, read
// here with the tests' own reader.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crtcreader.h"
#include "dbxtest.h"
#include "gaimport.h"
#include "kestrix/gadevice.h"
#include "image.h"
#include "kxsim/machine.h"
#include "setupprogram.h"

using namespace dbxtest;

namespace {

// A monitor without sync limits, as mon00.dat holds it.
std::vector<uint8_t> anyMonitor()
{
    std::vector<uint8_t> m(93, 0);
    memcpy(&m[0], "Kestrix", 7);
    memcpy(&m[41], "Any", 3);
    m[87] = 0xFF;
    return m;
}

// The rates of a resolution whose clock is within the limit, in file
// order, at most 20, negative when interlaced, then -1; and the default:
// the row flagged as the default, else the fastest non-interlaced one.
struct DatabaseAnswer {
    std::vector<int32_t> rates;
    uint32_t defaultRate = 0;
};

DatabaseAnswer answerOf(const Database &db, unsigned x, unsigned y, uint32_t clockLimit)
{
    DatabaseAnswer a;
    int32_t fastest = -1;
    bool haveDefault = false;
    for (const Row &r : db.rows) {
        if (r.x != x || r.y != y || r.clock > clockLimit)
            continue;
        int32_t rate = static_cast<int32_t>(r.rate / 100);
        bool interlaced = r.flags & 0x01;
        if (a.rates.size() < 20)
            a.rates.push_back(interlaced ? -rate : rate);
        if (!interlaced && rate > fastest)
            fastest = rate;
        if ((r.flags & 0x80) && !haveDefault) {
            a.defaultRate = r.rate / 100;
            haveDefault = true;
        }
    }
    if (!haveDefault)
        a.defaultRate = static_cast<uint32_t>(fastest);
    a.rates.push_back(-1);
    return a;
}

std::vector<int32_t> listOf(const int32_t *list)
{
    std::vector<int32_t> v;
    for (int i = 0; list && i <= 20; ++i) {
        v.push_back(list[i]);
        if (list[i] == -1)
            break;
    }
    return v;
}

std::string text(const std::vector<int32_t> &v)
{
    std::string s;
    for (int32_t r : v)
        s += (s.empty() ? "" : " ") + std::to_string(r);
    return s;
}

// One card of each chip with the VGA ports, in the machine of the main job.
std::string machineWith(const char *chip)
{
    return std::string("vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nvirge 00:0d.0 chip=") + chip + "\n";
}

class SetupRefresh : public ::testing::TestWithParam<const char *> {};

TEST_P(SetupRefresh, EveryModesRatesComeFromTheCardsDatabase)
{
    Installation installation(Installation::ACCELMOD);
    const std::string machine = machineWith(GetParam());
    kxtest::ChildRun setup = installation.runSetup(machine);
    ASSERT_EQ(setup.status, 0) << setup.err;
    kxtest::writeFile(installation.config + "/mon00.dat", anyMonitor());

    kxtest::ChildRun run = kxtest::inChild([&] {
        kxsim::configure(machine);
        setenv("KESTRIX_PATH", installation.drivers.c_str(), 1);
        ASSERT_EQ(chdir(installation.root.path().c_str()), 0);
        ASSERT_EQ(GA_deviceCount(), 1);
        Database db = readDatabase(readBytes(installation.database(0)));
        ASSERT_GT(db.rows.size(), 200u);
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
        auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
        ASSERT_NE(init, nullptr);
        int described = 0;
        for (const uint16_t *mode = h->modeList; *mode != GA_MODE_LIST_END; ++mode) {
            GA_modeRecord r;
            r.structSize = sizeof r;
            if (init->GetVideoModeInfo(*mode, &r) != 0)
                continue; // too large for the card's memory
            ++described;
            DatabaseAnswer want = answerOf(db, r.xResolution, r.yResolution, r.maxPixelClock);
            EXPECT_EQ(text(listOf(r.refreshList)), text(want.rates))
                << "mode 0x" << std::hex << *mode << std::dec << " " << r.xResolution << "x" << r.yResolution
                << " up to " << r.maxPixelClock << " Hz";
            EXPECT_EQ(r.defaultRefresh, want.defaultRate) << "mode 0x" << std::hex << *mode;
        }
        EXPECT_GT(described, 70);

        // The database is the card's: 640x480 at 72 Hz tuned to a clock
        // beyond every mode's limit leaves the list of mode 0x101.
        GA_modeRecord r;
        r.structSize = sizeof r;
        ASSERT_EQ(init->GetVideoModeInfo(0x101, &r), 0);
        std::vector<int32_t> before = listOf(r.refreshList);
        EXPECT_NE(std::find(before.begin(), before.end(), 72), before.end()) << text(before);
        std::vector<uint8_t> file = readBytes(installation.database(0));
        size_t at = recordAt(file, 640, 480, 7200);
        ASSERT_NE(at, 0u);
        kxtest::put32(file, at + 16, 900000000);
        writeFile(installation.database(0), file);
        ASSERT_EQ(init->GetVideoModeInfo(0x101, &r), 0);
        std::vector<int32_t> after = listOf(r.refreshList);
        std::vector<int32_t> expected = before;
        expected.erase(std::find(expected.begin(), expected.end(), 72));
        EXPECT_EQ(text(after), text(expected));
    });
    EXPECT_CHILD_PASSED(run);
}

INSTANTIATE_TEST_SUITE_P(Chips, SetupRefresh, ::testing::Values("virge", "dx", "vx", "gx2"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
