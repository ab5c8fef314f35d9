// The bench the DDC module tests run on: a simulated PC with one DDC chip,
// a DDC module loaded and started the way the loading library starts it
// (PCI record read from configuration space, window mapped through
// /dev/mem into registerMap, then DetectChip), and an I2C master of the
// tests' own on the module's line functions.
#ifndef KESTRIX_TEST_DDCBENCH_H
#define KESTRIX_TEST_DDCBENCH_H

#include <stdint.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "bpd.h"
#include "kestrix/ddc.h"
#include "kxsim/ddc.h"

namespace ddctest {

// Builds the machine: a VGA, a host bridge and the chip of `chipLine` (the
// words after "ddc") at 00:0c.0. Device errors are recorded for the test.
void configureMachine(const std::string &chipLine);
kxsim::DdcChip &chip();
kxsim::Vga &vga();

// The 69-byte record the loading library builds: its prefix, then the
// function's configuration header read through 0xCF8/0xCFC.
PCI_deviceRecord readPciRecord(uint8_t bus, uint8_t device, uint8_t function);

// A loaded DDC module and what was done to start it.
class Driver {
public:
    explicit Driver(const std::string &moduleFile);
    ~Driver();
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    bool loaded() const { return module_ != nullptr; }
    DDC_initDriverFn entry() const;
    // _DDC_initDriver with the chip's PCI record and tables of the least sizes.
    DDC_driverHeader *init();
    // Maps [registerBase, registerBase + registerLength) and stores its
    // address in registerMap.
    bool mapWindow();
    // init, mapWindow and DetectChip; the DetectChip result.
    int start();
    DDC_driverHeader *header() const { return header_; }

private:
    BPD_module *module_ = nullptr;
    DDC_driverHeader *header_ = nullptr;
    uint8_t *mapping_ = nullptr;
    size_t mappingLength_ = 0;
};

// Bit-banged I2C on a header's line functions, written for the tests.
class I2cMaster {
public:
    explicit I2cMaster(const DDC_driverHeader &header) : h_(header) {}
    // The EDID block from offset 0 (write 0xA0 0x00, repeated START, read
    // at 0xA1); false when the monitor does not acknowledge.
    bool readEdid(std::array<uint8_t, 128> &block);
    // An address byte after a START, then STOP: whether it was acknowledged.
    bool probe(uint8_t address);

    void open();
    void close();
    void scl(int level);
    void sda(int level);
    void start();
    void stop();
    bool writeByte(uint8_t byte);
    uint8_t readByte(bool acknowledge);

private:
    const DDC_driverHeader &h_;
};

// Accesses to the register windows, as the hardware saw them, since the
// log was last cleared.
std::vector<kxsim::LogEntry> mmioLog();
std::string describe(const kxsim::LogEntry &entry);

} // namespace ddctest

namespace kxsim {
// For gtest's messages: the monitor's state by name.
inline void PrintTo(MonitorPower power, std::ostream *out) { *out << monitorPowerName(power); }
} // namespace kxsim

#endif
