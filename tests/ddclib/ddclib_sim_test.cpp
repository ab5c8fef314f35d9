// ddc.bpd on the simulated PC: the DDC modules of the build opened for the
// DDC chips of the simulation, the monitor probed and its EDID read over
// the chip's lines (what the simulated monitor saw and sent is the check),
// chips without DDC, a monitor that does not answer, device open and close,
// the partner rule, and the whole road through the import layer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "ddcfloat.h"
#include "ddcimport.h"
#include "ddctest.h"
#include "edid_decode.h"
#include "edid_fixtures.h"
#include "kxsim/ddc.h"
#include "kxsim/machine.h"

using ddctest::Library;
using kxsim::machine;

namespace {

const char BASE_MACHINE[] = "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\n";

// A machine with one DDC chip ("ddc" line words) at 00:0c.0; device errors
// (protocol errors on the DDC lines among them) are kept for the test.
void configureChip(const std::string &chipWords)
{
    kxsim::configure(std::string(BASE_MACHINE) + "ddc 00:0c.0 " + chipWords + "\n");
    machine().setRecordErrors(true);
}

kxsim::DdcChip &chip(const char *name = "ddc") { return *machine().find<kxsim::DdcChip>(name); }

std::string edidFile(const uint8_t *bytes)
{
    std::string path = ddctest::newDir() + "/edid.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes), 128);
    return path;
}

std::vector<uint8_t> bytesOf(const uint8_t *p, size_t n) { return std::vector<uint8_t>(p, p + n); }
std::vector<uint8_t> bytesOf(const std::array<uint8_t, 128> &a) { return std::vector<uint8_t>(a.begin(), a.end()); }

std::string errorsText()
{
    std::string all;
    for (const std::string &e : machine().takeErrors())
        all += e + "\n";
    return all;
}

TEST(DdcLibrary, ReadsTheEdidOfTheMonitorOnALaguna5462)
{
    configureChip("chip=cl5462");
    Library lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(lib->DeviceCount(), 1) << "the host bridge is no display device";
    DDC_driverHeader *h = lib->OpenDevice(0);
    ASSERT_NE(h, nullptr) << lib->ErrorText(lib->ErrorCode());
    EXPECT_STREQ(h->signature, "DDC");
    DDC_driverInfo info = {};
    info.structSize = sizeof info;
    h->CopyDriverInfo(&info);
    EXPECT_STREQ(info.chipName, "5462") << "ddcmod5 serves the chip";

    EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_OK);
    EXPECT_EQ(chip().monitor().transactions(), 1u) << "the probe: one START";
    uint8_t block[128] = {};
    ASSERT_EQ(lib->ReadI2CBlock(0xA0, block, 128, 0), 1);
    EXPECT_EQ(bytesOf(block, 128), bytesOf(chip().monitor().edid()));
    EXPECT_EQ(chip().monitor().transactions(), 3u) << "the read: START, then a repeated START";
    EXPECT_EQ(chip().monitor().bytesSent(), 128u) << "the last byte answered with NACK: no 129th";
    EXPECT_EQ(errorsText(), "") << "the monitor saw the I2C protocol kept";
}

// The acceptance road: what comes over the wire parses into what
// edid-decode prints for the same bytes, with and without range limits.
TEST(DdcLibrary, TheSummaryOfABlockReadFromTheMonitorAgreesWithEdidDecode)
{
    for (const ddctest::EdidFixture &f : ddctest::edidFixtures) {
        configureChip("chip=cl5464 edid=" + edidFile(f.bytes));
        Library lib;
        DDC_driverHeader *h = lib->OpenDevice(0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(lib->ProbeMonitor(h), DDC_PROBE_OK) << f.name;
        uint8_t block[128] = {};
        ASSERT_EQ(lib->ReadI2CBlock(0xA0, block, 128, 0), 1) << f.name;
        EXPECT_EQ(bytesOf(block, 128), bytesOf(f.bytes, 128)) << f.name;
        int status = 0;
        std::string text = ddctest::runEdidDecode(block, &status);
        ASSERT_NE(text.find("Block 0, Base EDID"), std::string::npos) << "edid-decode must be installed:\n" << text;
        DDC_edidSummary s;
        lib->ParseEdidBlock(block, &s, 0);
        ddctest::expectAgreement(f.name, ddctest::decode(text), s);
        EXPECT_EQ(errorsText(), "") << f.name;
    }
}

TEST(DdcLibrary, ReadsFromAnOffsetAndAnyLength)
{
    configureChip("chip=cl5465");
    Library lib;
    DDC_driverHeader *h = lib->OpenDevice(0);
    ASSERT_NE(h, nullptr);
    const std::array<uint8_t, 128> &edid = chip().monitor().edid();
    uint8_t part[16];
    ASSERT_EQ(lib->ReadI2CBlock(0xA0, part, 16, 0x70), 1);
    EXPECT_EQ(bytesOf(part, 16), std::vector<uint8_t>(edid.begin() + 0x70, edid.end()));
    uint8_t one = 0;
    ASSERT_EQ(lib->ReadI2CBlock(0xA1, &one, 1, 0x12), 1) << "the address's read bit does not matter";
    EXPECT_EQ(one, edid[0x12]);
    EXPECT_EQ(lib->ReadI2CBlock(0xA0, part, 0, 0), 0);
    EXPECT_EQ(lib->ReadI2CBlock(0xA0, nullptr, 16, 0), 0);
    EXPECT_EQ(chip().monitor().bytesSent(), 17u);
    EXPECT_EQ(errorsText(), "");
}

// Every family whose chips have DDC: the library picks the module by the
// chip's IDs and reads the block through that module's lines.
TEST(DdcLibrary, EveryFamilyWithDdcReadsTheBlock)
{
    const char *const chips[] = {"mx86250", "mx86251", "at24", "at25", "at3d", "tt128-3d", "tt128", "tt128plus",
                                 "cl5462", "cl5464", "cl5465"};
    for (const char *name : chips) {
        configureChip(std::string("chip=") + name);
        Library lib;
        DDC_driverHeader *h = lib->OpenDevice(0);
        ASSERT_NE(h, nullptr) << name << ": " << lib->ErrorText(lib->ErrorCode());
        EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_OK) << name;
        uint8_t block[128] = {};
        EXPECT_EQ(lib->ReadI2CBlock(0xA0, block, 128, 0), 1) << name;
        EXPECT_EQ(bytesOf(block, 128), bytesOf(chip().monitor().edid())) << name;
        EXPECT_EQ(errorsText(), "") << name;
    }
}

// Chips whose module reports no DDC support: 1, and no read either, whether
// the module leaves the line slots empty (Macronix 86100) or fills them
// (ProMotion 6410 and 6422).
TEST(DdcLibrary, AChipWithoutDdcGivesOne)
{
    for (const char *name : {"mx86100", "mx86101", "mx86200", "pm6410", "pm6422"}) {
        configureChip(std::string("chip=") + name);
        Library lib;
        DDC_driverHeader *h = lib->OpenDevice(0);
        ASSERT_NE(h, nullptr) << name;
        EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_NO_DDC) << name;
        uint8_t block[128];
        EXPECT_EQ(lib->ReadI2CBlock(0xA0, block, 128, 0), 0) << name;
        EXPECT_STREQ(lib->ErrorText(lib->ErrorCode()), "Graphics chip has no DDC lines") << name;
        EXPECT_EQ(chip().monitor().transactions(), 0u) << name << ": nothing was sent on the lines";
    }
}

// A monitor that keeps the clock low answers nothing: -1 after the bounded
// wait, and once it lets go the bus works again. An address nothing answers
// gives a failed read and leaves the bus clean for the next one.
TEST(DdcLibrary, AMonitorThatDoesNotAnswerGivesMinusOne)
{
    configureChip("chip=cl5462");
    Library lib;
    DDC_driverHeader *h = lib->OpenDevice(0);
    ASSERT_NE(h, nullptr);
    chip().monitor().holdClock(true);
    EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_NO_MONITOR);
    chip().monitor().holdClock(false);
    EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_OK);

    uint8_t block[128];
    EXPECT_EQ(lib->ReadI2CBlock(0xA2, block, 128, 0), 0);
    EXPECT_EQ(chip().monitor().bytesSent(), 0u);
    EXPECT_EQ(lib->ReadI2CBlock(0xA0, block, 128, 0), 1);
    EXPECT_EQ(bytesOf(block, 128), bytesOf(chip().monitor().edid()));
    EXPECT_EQ(errorsText(), "");
}

// A monitor cut off in the middle of a read (another master stopped after
// two data bits, with the monitor holding the data line low) is clocked
// free, and the bus closed, before the probe's START.
TEST(DdcLibrary, AMonitorLeftInTheMiddleOfAReadIsClockedFree)
{
    configureChip("chip=cl5462");
    Library lib;
    DDC_driverHeader *h = lib->OpenDevice(0);
    ASSERT_NE(h, nullptr);
    auto scl = [&](int level) { h->DriveSCL(0, level); };
    auto sda = [&](int level) { h->DriveSDA(0, level); };
    auto clock = [&] {
        scl(1);
        scl(0);
    };
    auto writeByte = [&](uint8_t value) {
        for (int bit = 7; bit >= 0; --bit) {
            sda(value >> bit & 1);
            clock();
        }
        sda(1);
        clock(); // the monitor's ACK
    };
    h->OpenI2CPort();
    sda(0); // START
    scl(0);
    writeByte(0xA0);
    writeByte(0x00);
    scl(1); // repeated START
    sda(0);
    scl(0);
    writeByte(0xA1);
    clock(); // two data bits of byte 0 (0x00)
    clock();
    h->CloseI2CPort();
    ASSERT_FALSE(chip().monitor().sda()) << "the monitor holds the data line in the middle of its byte";

    EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_OK);
    uint8_t block[128] = {};
    EXPECT_EQ(lib->ReadI2CBlock(0xA0, block, 128, 0), 1);
    EXPECT_EQ(bytesOf(block, 128), bytesOf(chip().monitor().edid()));
    EXPECT_EQ(errorsText(), "");
}

// What a master did on the lines, as an I2C analyser reads it: S for a
// START, P for a STOP, and each data bit as the level the data line had
// through a clock pulse.
std::string waveform(const DDCFLOAT_device &d)
{
    std::string events;
    if (d.moves == 0)
        return events;
    int scl = d.trace[0] & DDCFLOAT_SCL ? 1 : 0, sda = d.trace[0] & DDCFLOAT_SDA ? 1 : 0;
    bool pending = false;
    char bit = 0;
    for (uint32_t i = 1; i < d.moves && i < DDCFLOAT_TRACE_SIZE; ++i) {
        int nowScl = d.trace[i] & DDCFLOAT_SCL ? 1 : 0, nowSda = d.trace[i] & DDCFLOAT_SDA ? 1 : 0;
        if (scl && nowScl && sda != nowSda) {
            events += nowSda ? 'P' : 'S';
            pending = false;
        } else if (!scl && nowScl) {
            pending = true;
            bit = nowSda ? '1' : '0';
        } else if (scl && !nowScl && pending) {
            events += bit;
            pending = false;
        }
        scl = nowScl, sda = nowSda;
    }
    return events;
}

int clockPulses(const DDCFLOAT_device &d)
{
    int pulses = 0, scl = 1;
    for (uint32_t i = 0; i < d.moves && i < DDCFLOAT_TRACE_SIZE; ++i) {
        int now = d.trace[i] & DDCFLOAT_SCL ? 1 : 0;
        pulses += !scl && now;
        scl = now;
    }
    return pulses;
}

// Lines with no monitor on them: nobody acknowledges the address, so the
// probe gives -1 and a read fails, each one START, the address, the ninth
// clock unanswered and a STOP. Lines held low by something: the library
// clocks nine times to free them, sends nothing, and gives -1.
TEST(DdcLibrary, LinesWithoutAMonitorGiveMinusOne)
{
    kxsim::configure(std::string(BASE_MACHINE) + "pci 00:0c.0 id=1013:00d0 class=030000\n");
    struct Case {
        const char *module;
        const char *probeWave; // the probe's waveform
        int probePulses;
    };
    const Case cases[] = {
        {"ddcfloat_open", "S101000001P", 10},
        // Nine clocks with the data line low (the last one left high), no START.
        {"ddcfloat_stuck", "00000000", 9},
    };
    for (const Case &c : cases) {
        std::string dir = ddctest::driverDirWith({{"ddcmod5.bpd", ddctest::testModule(c.module)}});
        Library lib(dir);
        DDC_driverHeader *h = lib->OpenDevice(0);
        ASSERT_NE(h, nullptr) << c.module << ": " << lib->ErrorText(lib->ErrorCode());
        const DDCFLOAT_device &d = *reinterpret_cast<const DDCFLOAT_device *>(h);
        EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_NO_MONITOR) << c.module;
        EXPECT_EQ(waveform(d), c.probeWave) << c.module;
        EXPECT_EQ(clockPulses(d), c.probePulses) << c.module;
        EXPECT_EQ(d.opens, 1u);
        EXPECT_EQ(d.closes, 1u) << "the port is closed after the transaction";

        uint32_t before = d.moves;
        uint8_t block[128];
        EXPECT_EQ(lib->ReadI2CBlock(0xA0, block, 128, 0), 0) << c.module;
        EXPECT_EQ(d.opens, 2u);
        EXPECT_EQ(d.closes, 2u);
        if (strchr(c.probeWave, 'S')) {
            DDCFLOAT_device readOnly = d;
            readOnly.moves = d.moves - before;
            memmove(readOnly.trace, d.trace + before, readOnly.moves);
            EXPECT_EQ(waveform(readOnly), c.probeWave) << "the read stops at the unanswered address";
        }
    }
}

TEST(DdcLibrary, OpenAndClose)
{
    configureChip("chip=cl5462");
    Library lib;
    DDC_driverHeader *h = lib->OpenDevice(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(lib->OpenDevice(0), h) << "an open device is not opened again";
    EXPECT_EQ(lib->OpenDevice(1), nullptr);
    EXPECT_STREQ(lib->ErrorText(lib->ErrorCode()), "Invalid graphics device index");
    EXPECT_EQ(lib->OpenDevice(-1), nullptr);

    lib->CloseDevice(nullptr);
    EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_OK) << "closing NULL closes nothing";
    lib->CloseDevice(h);
    uint8_t block[128];
    EXPECT_EQ(lib->ReadI2CBlock(0xA0, block, 128, 0), 0) << "no device is open";
    EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_NO_DDC) << "a closed header is not driven";
    lib->CloseDevice(h);
    EXPECT_STREQ(lib->ErrorText(lib->ErrorCode()), "DDC device is not open") << "closing twice";

    DDC_driverHeader *again = lib->OpenDevice(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(lib->ProbeMonitor(again), DDC_PROBE_OK);
    EXPECT_EQ(errorsText(), "");
}

TEST(DdcLibrary, ADeviceNoDdcModuleServesGivesNull)
{
    kxsim::configure(std::string(BASE_MACHINE) + "pci 00:0b.0 id=5333:8a01 class=030000 bar0=mem,0xe0000000,64M\n");
    Library lib;
    EXPECT_EQ(lib->DeviceCount(), 1);
    EXPECT_EQ(lib->OpenDevice(0), nullptr);
    EXPECT_STREQ(lib->ErrorText(lib->ErrorCode()), "No DDC driver serves this device");

    // A DDC chip in the next function of a device that does not say it has
    // several is no partner (and the bus scan does not see it either).
    kxsim::configure(std::string(BASE_MACHINE) + "pci 00:0b.0 id=5333:8a01 class=030000 bar0=mem,0xe0000000,64M\n" +
                     "ddc 00:0b.1 chip=cl5462 bar0=0xf0000000\n");
    Library single;
    EXPECT_EQ(single->DeviceCount(), 1);
    EXPECT_EQ(single->OpenDevice(0), nullptr);
}

// The machine of the partner rule: the ViRGE is device 0, and its DDC
// partner's driver drives the monitor's power states.
TEST(DdcLibrary, ADisplayDeviceWithoutDdcIsServedByItsPartner)
{
    kxsim::configureFile(KX_DDCLIB_MACHINES "/virge-ddc-partner.txt");
    machine().setRecordErrors(true);
    Library lib;
    EXPECT_EQ(lib->DeviceCount(), 2) << "the ViRGE and the Laguna";
    DDC_driverHeader *h = lib->OpenDevice(0);
    ASSERT_NE(h, nullptr) << lib->ErrorText(lib->ErrorCode());
    DDC_driverInfo info = {};
    info.structSize = sizeof info;
    h->CopyDriverInfo(&info);
    EXPECT_STREQ(info.vendorName, "Cirrus Logic Laguna");
    EXPECT_EQ(h->registerBase, 0xF0000000u) << "the partner's own window";

    uint16_t states = 0;
    ASSERT_EQ(h->QueryPowerStates(&states), 1);
    EXPECT_EQ(states, 7);
    struct Step {
        int32_t state;
        kxsim::MonitorPower power;
    };
    const Step steps[] = {{DDC_POWER_STANDBY, kxsim::MonitorPower::Standby},
                          {DDC_POWER_SUSPEND, kxsim::MonitorPower::Suspend},
                          {DDC_POWER_OFF, kxsim::MonitorPower::Off},
                          {DDC_POWER_ON, kxsim::MonitorPower::On}};
    for (const Step &s : steps) {
        h->SelectPowerState(s.state);
        EXPECT_EQ(kxsim::monitorPowerName(chip().monitor().power()), kxsim::monitorPowerName(s.power))
            << "state " << s.state;
    }
    EXPECT_EQ(lib->ProbeMonitor(h), DDC_PROBE_OK);
    EXPECT_EQ(errorsText(), "");
}

// The same pairing with the simulated ViRGE itself as the display device.
TEST(DdcLibrary, TheSimulatedViRGEMarkedMultifunctionIsServedByItsPartner)
{
    kxsim::configure(std::string(BASE_MACHINE) + "virge 00:0b.0 multifunction\n" +
                     "ddc 00:0b.1 chip=cl5462 bar0=0xf0000000\n");
    Library lib;
    EXPECT_EQ(lib->DeviceCount(), 2) << "the ViRGE and the Laguna";
    DDC_driverHeader *h = lib->OpenDevice(0);
    ASSERT_NE(h, nullptr) << lib->ErrorText(lib->ErrorCode());
    EXPECT_EQ(h->registerBase, 0xF0000000u) << "the partner's window";
    uint16_t states = 0;
    EXPECT_EQ(h->QueryPowerStates(&states), 1);
    EXPECT_EQ(states, 7);

    kxsim::configure(std::string(BASE_MACHINE) + "virge 00:0b.0\nddc 00:0b.1 chip=cl5462 bar0=0xf0000000\n");
    Library unmarked;
    EXPECT_EQ(unmarked->OpenDevice(0), nullptr) << "without the mark the slot has one function";
}

// The road of the configuration program's EDID query, through the import
// layer in a process of its own: open device 0, probe, read 0xA0 up to four
// times, parse, and the answer it prints from the summary.
TEST(DdcLibrary, TheImportLayerReachesTheMonitor)
{
    configureChip("chip=cl5462");
    ddctest::ChildRun run = ddctest::inChild([] {
        setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
        DDC_driverHeader *h = DDC_openDevice(0);
        if (!h || DDC_probeMonitor(h) != DDC_PROBE_OK) {
            printf("FAILED\n");
            return;
        }
        uint8_t block[128];
        int tries = 0;
        while (tries < 4 && !DDC_readI2CBlock(0xA0, block, 128, 0))
            ++tries;
        DDC_edidSummary s;
        DDC_parseEdidBlock(block, &s, 0);
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&s);
        printf("%s {%s} {%s} %d %d-%d %d-%d\n", b + 2, b + 6, b + 20, b[49] | b[50] << 8, b[54] - 1, b[55] + 1,
               b[56], b[57]);
        DDC_closeDevice(h);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "KXS {KXSIM MONITOR} {KX0000001} 4660 29-71 50-120\n");
    EXPECT_EQ(run.err, "");
}

} // namespace
