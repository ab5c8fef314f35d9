// The DDC chips of the simulated PC (device type "ddc") and the monitor on
// their DDC lines. Each chip is a PCI function with its BAR, the registers
// that hold its sync controls and DDC lines (with their locks), and two
// open-drain lines to a monitor that answers as the I2C device 0xA0/0xA1
// with a 128-byte EDID block and goes to standby, suspend or off as the
// chip's sync outputs tell it.
//
//   ddc [bb:dd.f] chip=NAME [bar0=BASE] [prefetchable] [name=ddc] [edid=FILE]
//       [device=ID] [crf1=V] [sync=window|indirect] [power-register=V]
//       [revision=N] [sr1b=V] [sr1c=V]
//
// NAME: mx86100 mx86101 mx86200 mx86250 mx86251 (Macronix), pm6410 pm6422
// at24 at25 at3d (Alliance ProMotion), tt128-3d tt128 tt128plus (iXMICRO
// TwinTurbo), cl5462 cl5464 cl5465 (Cirrus Logic Laguna).
//
// A chip whose line comes after a display device that already extends the
// VGA (a `virge` whose partner it is, in the same slot) shares the VGA with
// it: the device answers the registers it decodes, and register writes
// reach both.
#ifndef KXSIM_DDC_H
#define KXSIM_DDC_H

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "kxsim/pci.h"
#include "kxsim/vga.h"

namespace kxsim {

enum class MonitorPower { On, Standby, Suspend, Off };
const char *monitorPowerName(MonitorPower power);

// A monitor's DDC side: an I2C slave at 0xA0 (write: the byte offset) and
// 0xA1 (read: EDID bytes from the offset on, wrapping at 128), and its power
// state as the horizontal and vertical syncs give it. It reports, as a
// machine error, any change of SDA while SCL is high in the middle of a
// byte, where only data may move: START and STOP belong between bytes (on
// the first clock of a byte it receives).
class DdcMonitor {
public:
    explicit DdcMonitor(std::string name);
    void reset(); // idle bus, syncs on; the EDID stays

    void setEdid(const std::array<uint8_t, 128> &block) { edid_ = block; }
    const std::array<uint8_t, 128> &edid() const { return edid_; }
    static std::array<uint8_t, 128> defaultEdid();

    // The chip's outputs on the two lines (true = released, false = pulled
    // low). When both move in one register write the clock moves first.
    void drive(bool scl, bool sda);
    // The lines as they stand: the chip's level AND the monitor's.
    bool scl() const { return chipScl_ && !holdClock_; }
    bool sda() const { return chipSda_ && monitorSda_; }
    // The monitor holds SCL low (clock stretching) while this is on.
    void holdClock(bool on);

    void setSyncs(bool hsync, bool vsync);
    MonitorPower power() const { return power_; }
    // Every state the monitor went through, in order.
    const std::vector<MonitorPower> &powerHistory() const { return history_; }

    unsigned bytesSent() const { return bytesSent_; }
    unsigned transactions() const { return starts_; }

private:
    enum class Phase { Idle, Address, Offset, WriteData, Read, Ignore };
    void lineMoved(bool oldScl, bool oldSda);
    void start();
    void stop();
    void clockRose();
    void clockFell();
    void byteReceived();
    bool midByte() const;
    void report(const char *what);

    std::string name_;
    std::array<uint8_t, 128> edid_;
    bool chipScl_ = true, chipSda_ = true, monitorSda_ = true, holdClock_ = false;
    Phase phase_ = Phase::Idle;
    unsigned bit_ = 0;
    bool ackPhase_ = false, masterAck_ = false;
    uint8_t shift_ = 0, offset_ = 0, sending_ = 0;
    bool readMode_ = false;
    MonitorPower power_ = MonitorPower::On;
    std::vector<MonitorPower> history_;
    unsigned bytesSent_ = 0, starts_ = 0;
};

// A DDC chip. The family models derive from it; tests find it by name
// ("ddc" unless the line says otherwise) and inspect it.
class DdcChip : public Device, public VgaExtension {
public:
    DdcChip(const DeviceSpec &spec, uint16_t vendor, uint16_t device, uint32_t barSize);
    void attach(Machine &machine) override;
    void reset() override;
    uint32_t mmioRead(uint32_t address, unsigned size) override;
    void mmioWrite(uint32_t address, unsigned size, uint32_t value) override;
    void dumpState(FILE *out) const override;

    DdcMonitor &monitor() { return monitor_; }
    PciConfig &config() { return config_; }
    uint32_t bar0Address() const { return config_.barBase(0) & ~0xFu; }
    // Writes to the register that holds the chip's sync controls.
    unsigned powerWrites() const { return powerWrites_; }
    // A register of the chip's memory space (offset from BAR0), as the
    // hardware holds it; setting one has the effect of a write without
    // being a bus access.
    uint32_t memoryRegister(uint32_t offset) const;
    void setMemoryRegister(uint32_t offset, uint32_t value);

protected:
    struct Window {
        uint32_t offset, size; // from BAR0
    };
    // What a family decodes in its BAR.
    virtual std::vector<Window> windows() const = 0;
    // Register reads and writes at an offset from BAR0 (size 1, 2 or 4).
    virtual uint32_t readRegister(uint32_t offset, unsigned size);
    virtual void writeRegister(uint32_t offset, unsigned size, uint32_t value);
    virtual void chipReset() {}
    // Recomputes the lines and syncs from the registers as they stand.
    virtual void refresh() {}
    // Plain register storage, little-endian bytes.
    uint32_t stored(uint32_t offset, unsigned size) const;
    void store(uint32_t offset, unsigned size, uint32_t value);
    void countPowerWrite() { ++powerWrites_; }
    Vga &vga() { return *vga_; }
    const DeviceSpec &spec() const { return spec_; }

private:
    void claimWindows(Machine &machine, uint32_t bar);
    DeviceSpec spec_;
    PciAddress address_;
    PciConfig config_;
    uint32_t barSize_;
    Vga *vga_ = nullptr;
    // The VGA hook shared with the display device whose VGA this chip
    // joined (a partner function in the same slot), or NULL.
    DdcMonitor monitor_;
    std::map<uint32_t, uint8_t> registers_; // by offset from BAR0; absent bytes are 0
    unsigned powerWrites_ = 0;
    uint32_t claimedBar_ = 0;
};

} // namespace kxsim

#endif
