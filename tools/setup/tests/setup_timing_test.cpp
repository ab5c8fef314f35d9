// The timing services graphics.bpd hands a device driver, once the
// installation program has written the databases: the tests' recording
// driver, on two display devices of its own, calls the services it was
// handed, as a mode set does, and gets what the CRTC database of its own
// device holds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../../tests/modules/gaprobe/gaprobe.h"
#include "crtcreader.h"
#include "dbxtest.h"
#include "gaimport.h"
#include "image.h"
#include "kxsim/machine.h"
#include "setupprogram.h"

using namespace dbxtest;
using kxtest::ChildRun;

namespace {

// "60 65 70 -1": the rates up to and including the -1 that ends them.
std::string ratesText(const int32_t *rates, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i ? " " : "") + std::to_string(rates[i]);
        if (rates[i] == -1)
            break;
    }
    return text;
}

std::vector<uint8_t> monitorRecord(const char *model, int noLimits, int hMin, int hMax, int vMin, int vMax)
{
    std::vector<uint8_t> m(93, 0);
    memcpy(&m[0], "Kestrix", 7);
    memcpy(&m[41], model, strlen(model));
    m[87] = static_cast<uint8_t>(noLimits);
    m[88] = static_cast<uint8_t>(hMin);
    m[89] = static_cast<uint8_t>(hMax);
    m[90] = static_cast<uint8_t>(vMin);
    m[91] = static_cast<uint8_t>(vMax);
    return m;
}

const DBX_monitorRecord *asMonitor(const std::vector<uint8_t> &bytes)
{
    return reinterpret_cast<const DBX_monitorRecord *>(bytes.data());
}

const Row k640x480at60 = {640, 480, 800, 680, 704, 525, 490, 492, 25180000, 6000, 0x98};
const Row k1024x768at60 = {1024, 768, 1344, 1040, 1176, 805, 770, 776, 65000000, 6000, 0x88};
const Row k1024x768at87i = {1024, 768, 1376, 1088, 1200, 426, 385, 388, 51057168, 8700, 0x09};
const Row k1280x1024at60 = {1280, 1024, 1712, 1352, 1464, 1066, 1025, 1030, 110000000, 6000, 0x88};

// Two display devices that the recording driver serves.
const char kTwoProbeDevices[] = "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\n"
                                "pci 00:0d.0 id=4b58:0001 class=030000 rev=00 bar0=mem,0xe0000000,4M\n"
                                "pci 00:0e.0 id=4b58:0001 class=030000 rev=00 bar0=mem,0xe4000000,4M\n";

TEST(SetupTiming, DriverGetsTheRatesAndTimingsOfItsDevicesDatabase)
{
    Installation installation(Installation::PROBE_DRIVER);
    const std::string machine = kTwoProbeDevices;
    ChildRun setup = installation.runSetup(machine);
    ASSERT_EQ(setup.status, 0) << setup.err;

    // Device 1's 640x480 at 60 Hz is tuned, so that each device shows that
    // it reads its own database.
    std::vector<uint8_t> database1 = readBytes(installation.database(1));
    size_t at = recordAt(database1, 640, 480, 6000);
    ASSERT_NE(at, 0u);
    kxtest::put16(database1, at + 4, 816);
    kxtest::put32(database1, at + 16, 26000000);
    writeFile(installation.database(1), database1);
    Row tuned640x480at60 = k640x480at60;
    tuned640x480at60.hTotal = 816;
    tuned640x480at60.clock = 26000000;

    // The monitor the library hands every driver: 30-64 kHz, 50-57 Hz.
    writeFile(installation.config + "/mon00.dat", monitorRecord("Narrow", 0, 30, 64, 50, 57));
    const std::vector<uint8_t> anyMonitor = monitorRecord("Any", 0xFF, 0, 0, 0, 0);
    const std::vector<uint8_t> wideMonitor = monitorRecord("Wide", 0, 30, 64, 50, 100);

    ChildRun run = kxtest::inChild([&] {
        kxsim::configure(machine);
        setenv("KESTRIX_PATH", installation.drivers.c_str(), 1);
        ASSERT_EQ(chdir(installation.root.path().c_str()), 0);
        ASSERT_EQ(GA_deviceCount(), 2);
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE("device " + std::to_string(device));
            GA_deviceHeader *h = GA_openDevice(device);
            ASSERT_NE(h, nullptr) << GA_errorText(GA_errorCode());
            const GAPROBE_record &r = *static_cast<const GAPROBE_record *>(h->GetFunctionGroup(GAPROBE_RECORD_GROUP, 0));
            const GAPROBE_timingCalls &calls =
                *static_cast<const GAPROBE_timingCalls *>(h->GetFunctionGroup(GAPROBE_TIMING_GROUP, 0));

            // InitHardware asked for 640x480 with the library's monitor: no
            // row of 640x480 has a frame rate of 50-57 Hz.
            EXPECT_EQ(r.listRefreshResult, 0);
            EXPECT_EQ(ratesText(r.initRates, GAPROBE_INIT_RATES + 1), "-1");
            EXPECT_EQ(r.initRates[1], 0x55) << "nothing after the -1";
            EXPECT_EQ(r.findTimingResult, 0);

            // Refresh rates: monitor (NULL: the driver's copy), resolution,
            // clock limit, most rates, result, the list.
            const struct {
                const DBX_monitorRecord *monitor;
                int32_t x, y;
                uint32_t clock;
                int32_t most;
                int32_t result;
                const char *rates;
            } lists[] = {
                {asMonitor(anyMonitor), 640, 480, 30000000, 20, 1, "60 65 70 -1"},
                {asMonitor(anyMonitor), 640, 480, 100000000, 4, 1, "60 65 70 72 -1"},
                {asMonitor(anyMonitor), 1024, 768, 400000000, 20, 1, "56 60 65 70 72 75 80 85 -87 90 95 -97 100 -120 -1"},
                {asMonitor(anyMonitor), 1024, 768, 400000000, 2, 1, "56 60 -1"},
                {nullptr, 1024, 768, 400000000, 20, 1, "56 -1"},
                {asMonitor(anyMonitor), 1000, 1000, 400000000, 20, 0, "-1"},
                {asMonitor(anyMonitor), 640, 480, 400000000, 0, 0, "-1"},
            };
            for (const auto &q : lists) {
                int32_t rates[21];
                memset(rates, 0x55, sizeof rates);
                EXPECT_EQ(calls.ListRefreshRates(q.x, q.y, q.monitor, q.clock, q.most, rates), q.result)
                    << q.x << "x" << q.y << " up to " << q.clock << " Hz";
                EXPECT_EQ(ratesText(rates, q.most + 1), q.rates) << q.x << "x" << q.y << " up to " << q.clock << " Hz";
            }

            // Timings: monitor, resolution, refresh (0: the default), clock
            // limit, result, the record found.
            const struct {
                const char *what;
                const DBX_monitorRecord *monitor;
                int32_t x, y, refresh;
                uint32_t clock;
                int32_t result;
                Row row; // x 0: not checked
            } finds[] = {
                {"the default", asMonitor(anyMonitor), 1024, 768, 0, 400000000, 1, k1024x768at60},
                {"a rate no row has", asMonitor(anyMonitor), 1024, 768, 61, 400000000, 0, {}},
                {"an interlaced rate", asMonitor(anyMonitor), 1024, 768, 87, 400000000, 1, k1024x768at87i},
                {"a rate the wide monitor takes", asMonitor(wideMonitor), 1280, 1024, 60, 400000000, 1, k1280x1024at60},
                {"the device's own 640x480 at 60 Hz", asMonitor(anyMonitor), 640, 480, 60, 400000000, 1,
                 device == 0 ? k640x480at60 : tuned640x480at60},
            };
            for (const auto &q : finds) {
                DBX_crtcRecord found;
                memset(&found, 0, sizeof found);
                EXPECT_EQ(calls.FindTiming(q.x, q.y, q.refresh, q.monitor, q.clock, &found), q.result) << q.what;
                if (q.row.x) {
                    EXPECT_EQ(rowOf(&found), q.row) << q.what;
                }
            }
            // No default fits: the fastest rate that fits, never an
            // interlaced one. With the library's monitor only 56 Hz fits (44
            // kHz, 55 Hz); under 60 MHz the 60 Hz default (65 MHz) does not.
            struct {
                const char *what;
                const DBX_monitorRecord *monitor;
                uint32_t clock;
            } fallbacks[] = {
                {"the driver's monitor", nullptr, 400000000},
                {"a 60 MHz clock", asMonitor(anyMonitor), 60000000},
            };
            for (const auto &q : fallbacks) {
                DBX_crtcRecord found;
                memset(&found, 0, sizeof found);
                EXPECT_EQ(calls.FindTiming(1024, 768, 0, q.monitor, q.clock, &found), 1) << q.what;
                Row row = rowOf(&found);
                EXPECT_EQ(row.x * 10000 + row.y, 1024u * 10000 + 768) << q.what << ": " << row;
                EXPECT_EQ(row.rate, 5600u) << q.what << ": " << row;
            }
        }

        // The database is read at each call: without crtc01.dat device 1
        // finds nothing and stores nothing, device 0 still answers.
        ASSERT_EQ(unlink(installation.database(1).c_str()), 0);
        for (int device = 0; device < 2; ++device) {
            GA_deviceHeader *h = GA_openDevice(device);
            ASSERT_NE(h, nullptr);
            const GAPROBE_timingCalls &calls =
                *static_cast<const GAPROBE_timingCalls *>(h->GetFunctionGroup(GAPROBE_TIMING_GROUP, 0));
            int32_t rates[21];
            memset(rates, 0x55, sizeof rates);
            DBX_crtcRecord found;
            memset(&found, 0, sizeof found);
            EXPECT_EQ(calls.ListRefreshRates(640, 480, asMonitor(anyMonitor), 30000000, 20, rates), device == 0)
                << "device " << device;
            EXPECT_EQ(rates[0], device == 0 ? 60 : 0x55555555) << "device " << device;
            EXPECT_EQ(calls.FindTiming(1024, 768, 0, asMonitor(anyMonitor), 400000000, &found), device == 0)
                << "device " << device;
        }

        // The database is opened for reading only: run by a user who may
        // read crtc00.dat but not write it, the services still answer.
        for (const std::string &dir : {installation.root.path(), installation.drivers, installation.config})
            ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << dir;
        ASSERT_EQ(chmod(installation.database(0).c_str(), 0644), 0);
        ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
        ASSERT_NE(access(installation.database(0).c_str(), W_OK), 0) << "crtc00.dat is read-only to this user";
        GA_deviceHeader *h = GA_openDevice(0);
        ASSERT_NE(h, nullptr);
        const GAPROBE_timingCalls &calls =
            *static_cast<const GAPROBE_timingCalls *>(h->GetFunctionGroup(GAPROBE_TIMING_GROUP, 0));
        int32_t rates[21];
        EXPECT_EQ(calls.ListRefreshRates(640, 480, asMonitor(anyMonitor), 30000000, 20, rates), 1);
        EXPECT_EQ(ratesText(rates, 21), "60 65 70 -1");
    });
    EXPECT_CHILD_PASSED(run);
}

} // namespace
