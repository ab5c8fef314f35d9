// PCI configuration space of the simulated PC: configuration mechanism 1
// (0xCF8 address, 0xCFC-0xCFF data) over any set of functions, and the
// standard type-0 header that device models build theirs from.
#ifndef KXSIM_PCI_H
#define KXSIM_PCI_H

#include <functional>

#include "kxsim/machine.h"

namespace kxsim {

// One PCI function's configuration space. `offset` is the byte offset
// (0-255); an access of `size` bytes never crosses a double word.
class PciFunction {
public:
    virtual ~PciFunction() = default;
    virtual uint32_t configRead(uint8_t offset, unsigned size) = 0;
    virtual void configWrite(uint8_t offset, unsigned size, uint32_t value) = 0;
};

enum class BarKind { Memory, Memory64Low, Io };

// A type-0 header: identification, command and status, six BARs with
// size probing, an expansion ROM BAR, interrupt line and pin. Bits outside
// a register's writable mask keep their value, as on real functions.
class PciConfig : public PciFunction {
public:
    PciConfig(uint16_t vendor, uint16_t device, uint32_t classCode, uint8_t revision);

    // A BAR decoding `size` bytes (a power of two: 16 or more for memory,
    // 4 or more for I/O) at `base`.
    void setBar(int index, BarKind kind, uint32_t base, uint32_t size, bool prefetchable = false);
    void setRomBar(uint32_t base, uint32_t size);
    uint32_t barBase(int index) const;      // 6 = the expansion ROM
    uint32_t barSize(int index) const;
    void setSubsystem(uint16_t vendor, uint16_t device);
    void setMultiFunction(bool on);
    void setInterruptPin(uint8_t pin);

    // Raw access for the model and tests (no writable masks).
    uint8_t &byte(uint8_t offset) { return bytes_[offset]; }
    uint32_t dword(uint8_t offset) const;
    uint16_t command() const { return static_cast<uint16_t>(dword(4)); }

    // Called after a BAR's base changed (size probing included).
    std::function<void(int index, uint32_t oldBase, uint32_t newBase)> onBarMoved;
    // Called after the command register was written.
    std::function<void(uint16_t command)> onCommand;

    uint32_t configRead(uint8_t offset, unsigned size) override;
    void configWrite(uint8_t offset, unsigned size, uint32_t value) override;

private:
    void setMask(uint8_t offset, unsigned size, uint32_t mask);
    uint8_t bytes_[256] = {};
    uint8_t writable_[256] = {};
    uint32_t barSizes_[7] = {};
};

struct PciAddress {
    uint8_t bus, device, function;
};
// "bb:dd.f" in hexadecimal; false when the text is not one.
bool parsePciAddress(const std::string &text, PciAddress &address);

// The host bridge's configuration mechanism, always present in a machine
// (device name "pci-bus").
class PciBus : public Device {
public:
    PciBus();
    void attach(Machine &machine) override;
    void reset() override { address_ = 0; }
    uint32_t portRead(uint16_t port, unsigned size) override;
    void portWrite(uint16_t port, unsigned size, uint32_t value) override;
    void dumpState(FILE *out) const override;

    // Places a function; the caller keeps it alive as long as the machine.
    void plug(PciAddress where, PciFunction *function);
    PciFunction *at(PciAddress where) const;
    uint32_t configAddress() const { return address_; }

private:
    std::map<uint32_t, PciFunction *> functions_; // bus << 8 | device << 3 | function
    uint32_t address_ = 0;
};

} // namespace kxsim

#endif
