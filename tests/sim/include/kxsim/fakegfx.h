// The test graphics device 4B58:0003 of the simulated PC (device type
// "fakegfx", tests/sim/devices/fakegfx.cpp): a framebuffer at BAR0 and a
// register window at BAR1 that sets what is scanned out and maps the VGA
// window at 0xA0000 onto the framebuffer, a 64 KB bank at a time, while
// its banked mode is on. The driver module tests/modules/fakegfx programs
// it with the same register offsets.
#ifndef KXSIM_FAKEGFX_H
#define KXSIM_FAKEGFX_H

#include <vector>

#include "kxsim/machine.h"
#include "kxsim/pci.h"

namespace kxsim {

class FakeGraphics : public Device {
public:
    // The registers, 32 bits each, at 4 x index in the BAR1 window.
    enum Register {
        kDisplay = 0,   // bit 0: the framebuffer is shown (else the VGA's text)
        kWidth = 1,     // pixels
        kHeight = 2,    // lines
        kBits = 3,      // bits a pixel
        kLineBytes = 4, // bytes from one line to the next
        kStart = 5,     // framebuffer byte of the top-left pixel
        kBankedMode = 6, // bit 0: the window at 0xA0000 shows the bank
        kBank = 7,      // the bank the window shows, 64 KB units
        kRegisters = 8
    };
    static constexpr uint32_t kRegisterSize = 0x1000;
    static constexpr uint32_t kWindowBase = 0xA0000;
    static constexpr uint32_t kBankSize = 0x10000;

    explicit FakeGraphics(const DeviceSpec &spec);
    void attach(Machine &machine) override;
    void reset() override;
    uint32_t mmioRead(uint32_t address, unsigned size) override;
    void mmioWrite(uint32_t address, unsigned size, uint32_t value) override;
    void dumpState(FILE *out) const override;

    uint32_t reg(Register r) const { return regs_[r]; }
    bool showing() const;
    // The visible frame's bytes, line by line (empty while the VGA shows).
    std::vector<uint8_t> frame() const;

private:
    uint32_t bankOffset(uint32_t address) const;
    PciAddress where_{0, 0x0E, 0};
    PciConfig config_;
    uint32_t memoryBytes_;
    uint8_t *framebuffer_ = nullptr;
    uint32_t regs_[kRegisters] = {};
};

} // namespace kxsim

#endif
