// What the accelmod tests share: a simulated PC with a ViRGE card, accelmod
// loaded through the module loader, the loading library's part played by
// the test (records handed to _GA_initDriver, windows mapped through
// PM_mapPhysical), the chip-state registers as the hardware holds them, and
// allocation and descriptor counts.
#ifndef KESTRIX_TEST_ACCEL_HARNESS_H
#define KESTRIX_TEST_ACCEL_HARNESS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "bpd.h"
#include "kestrix/gadevice.h"
#include "kxsim/virge.h"

namespace kxaccel {

// Fails the running test with every device error the card recorded since
// the last look (an access real hardware would refuse), each after context.
void expectNoCardErrors(const std::string &context = "");

// The card's PCI address in every machine of these tests.
extern const kxsim::PciAddress kCardAddress;

// Builds a machine with the standard VGA and one card described by the
// options of its "virge" line (e.g. "chip=dx rev=01 power=asleep");
// device errors are recorded for the test.
void configureMachine(const std::string &virgeOptions);
kxsim::Virge &card();

// accelmod, loaded once for the test program.
BPD_module *accelModule();
GA_initDriverFunc initDriverEntry();

// The records the loading library hands to the entry.
struct DriverRecords {
    PCI_deviceRecord pci{};
    DBX_monitorRecord monitor{};
    GA_hostImports imports{};
    GA_timingServices timing{};
};
// The PCI record of the card as its configuration space reads, a monitor,
// minimal host imports and timing services that count their calls.
DriverRecords defaultRecords();
int timingServiceCalls();

GA_deviceHeader *initDriver(const std::string &configDir, const DriverRecords &records);
GA_deviceHeader *initDriver(const std::string &configDir);
// The loader fields: the register window, text, banked and linear windows.
void mapWindows(GA_deviceHeader *header);
// Entry, windows and InitHardware; the InitHardware result.
int32_t startDevice(const std::string &configDir, GA_deviceHeader **header = nullptr);

// A register of the chip-state list, as the hardware names it.
struct StateRegister {
    char file; // 'M' miscellaneous output, 'C' CRTC, 'A' attribute, 'G' graphics, 'S' sequencer
    uint8_t index;
    std::string name() const;
};
// The chip-state registers of a chip in file order (the test's own list).
std::vector<StateRegister> stateRegisters(kxsim::VirgeChip chip);
uint8_t hardwareValue(const StateRegister &r);
void setHardwareValue(const StateRegister &r, uint8_t value);

size_t openDescriptors();

// Queues a width x height fill of `colour` at 8 bits a pixel from video
// memory byte 0 (lines of `width` bytes) on the card's started 2D engine,
// through the register window and within the FIFO slots the engine
// reports; returns once the command is written, not when it is done.
void queueSolidFill8(kxsim::Virge &card, uint32_t width, uint32_t height, uint8_t colour);

std::string stateFileName(const std::string &dir, const char *stem, uint8_t revision);
std::vector<uint8_t> readFileBytes(const std::string &path);
bool fileExists(const std::string &path);

} // namespace kxaccel

#endif
