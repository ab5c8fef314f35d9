// iXMICRO TwinTurbo family. A window of 32-bit registers in BAR0 holds the
// DDC lines (an output-enable register and a level register, bit 4 SCL and
// bit 3 SDA in both; a level bit reads back as written while its output is
// enabled and reads the line while it is not) and, on most chips, the sync
// controls: a display enable, a horizontal and a vertical sync enable.
// The 128-3D tells in its configuration word (bit 12) whether it has those;
// the ones without keep the syncs in indirect register 0 (bit 3 turns the
// horizontal sync off, bit 1 the vertical), reached through chip registers
// 16 MB beyond the window, one 32-bit word apart: register 0 takes the
// indirect index, register 10 the data. The 128 and 128+ differ in the
// revision field, bits 8-11 of their revision word.
#include "ddc_models.h"

namespace kxsim {

namespace {

struct TwinTurboChip {
    const char *name;
    uint16_t device;
    uint32_t barSize;
    uint32_t window, windowSize; // from BAR0
    uint32_t syncRegister;       // from the window
    unsigned displayBit, hsyncBit, vsyncBit;
    uint32_t lineEnable, lineLevel; // from the window
    uint32_t configRegister;        // 128-3D: bit 12 = syncs in the window
    uint32_t revisionRegister;      // 128 and 128+: bits 8-11
    unsigned revision;
    uint32_t chipRegisters; // from BAR0, 0 = none
};

const TwinTurboChip kChips[] = {
    {"tt128-3d", 0x9135, 64u << 20, 0x2000000, 0x8000, 0x154, 6, 7, 8, 0xE0, 0xE4, 0xF0, 0, 0, 0x3000000},
    {"tt128", 0x9128, 16u << 20, 0x800000, 0x80000, 0x60, 7, 8, 9, 0x80, 0x84, 0, 0x90, 1, 0},
    {"tt128plus", 0x9128, 16u << 20, 0x800000, 0x80000, 0x60, 7, 8, 9, 0x80, 0x84, 0, 0x90, 2, 0},
};

constexpr uint32_t kScl = 0x10, kSda = 0x08;

class TwinTurbo : public DdcChip {
public:
    TwinTurbo(const DeviceSpec &spec, const TwinTurboChip &chip)
        : DdcChip(spec, 0x10E0, chip.device, chip.barSize), chip_(chip),
          syncInWindow_(!chip.chipRegisters || spec.text("sync", "window") == "window"),
          resetPowerRegister_(static_cast<uint8_t>(spec.number("power-register", 0xF1))),
          revision_(static_cast<unsigned>(spec.number("revision", chip.revision)))
    {
        std::string sync = spec.text("sync", "window");
        if (sync != "window" && sync != "indirect")
            spec.fail("sync is window or indirect");
    }

protected:
    std::vector<Window> windows() const override
    {
        std::vector<Window> w = {{chip_.window, chip_.windowSize}};
        if (chip_.chipRegisters)
            w.push_back({chip_.chipRegisters, 256 * 4});
        return w;
    }

    uint32_t readRegister(uint32_t offset, unsigned size) override
    {
        if (chip_.chipRegisters && offset >= chip_.chipRegisters) {
            uint32_t reg = (offset - chip_.chipRegisters) / 4;
            return reg == 10 ? indirect_[index_] : reg == 0 ? index_ : 0;
        }
        uint32_t v = stored(offset, size);
        if (offset == at(chip_.lineLevel)) {
            uint32_t enabled = stored(at(chip_.lineEnable), 4);
            if (!(enabled & kScl))
                v = (v & ~kScl) | (monitor().scl() ? kScl : 0);
            if (!(enabled & kSda))
                v = (v & ~kSda) | (monitor().sda() ? kSda : 0);
        }
        return v;
    }

    void writeRegister(uint32_t offset, unsigned size, uint32_t value) override
    {
        if (chip_.chipRegisters && offset >= chip_.chipRegisters) {
            uint32_t reg = (offset - chip_.chipRegisters) / 4;
            if (reg == 0) {
                index_ = static_cast<uint8_t>(value);
            } else if (reg == 10) {
                indirect_[index_] = static_cast<uint8_t>(value);
                if (index_ == 0 && !syncInWindow_)
                    countPowerWrite();
            }
            refresh();
            return;
        }
        if ((chip_.configRegister && offset == at(chip_.configRegister)) ||
            (chip_.revisionRegister && offset == at(chip_.revisionRegister)))
            return; // read-only
        store(offset, size, value);
        if (offset == at(chip_.syncRegister) && syncInWindow_)
            countPowerWrite();
        refresh();
    }

    void chipReset() override
    {
        index_ = 0;
        for (uint8_t &r : indirect_)
            r = 0;
        indirect_[0] = resetPowerRegister_;
        if (chip_.configRegister)
            store(at(chip_.configRegister), 4, (syncInWindow_ ? 0x1000u : 0) | 0x5);
        if (chip_.revisionRegister)
            store(at(chip_.revisionRegister), 4, (revision_ & 0xF) << 8 | 0x28);
        store(at(chip_.syncRegister), 4, syncInWindow_ ? syncBits() : 0);
        store(at(chip_.lineLevel), 4, kScl | kSda);
        refresh();
    }

    void refresh() override
    {
        if (syncInWindow_) {
            uint32_t s = stored(at(chip_.syncRegister), 4);
            monitor().setSyncs(s & (1u << chip_.hsyncBit), s & (1u << chip_.vsyncBit));
        } else {
            monitor().setSyncs(!(indirect_[0] & 0x08), !(indirect_[0] & 0x02));
        }
        uint32_t enabled = stored(at(chip_.lineEnable), 4), level = stored(at(chip_.lineLevel), 4);
        monitor().drive(!(enabled & kScl) || (level & kScl), !(enabled & kSda) || (level & kSda));
    }

private:
    uint32_t at(uint32_t windowOffset) const { return chip_.window + windowOffset; }
    uint32_t syncBits() const
    {
        return 1u << chip_.displayBit | 1u << chip_.hsyncBit | 1u << chip_.vsyncBit;
    }

    TwinTurboChip chip_;
    bool syncInWindow_;
    uint8_t resetPowerRegister_;
    unsigned revision_;
    uint8_t index_ = 0;
    uint8_t indirect_[256] = {};
};

} // namespace

std::unique_ptr<Device> makeTwinTurboChip(const DeviceSpec &spec, const std::string &chip)
{
    for (const TwinTurboChip &c : kChips) {
        if (chip == c.name)
            return std::make_unique<TwinTurbo>(spec, c);
    }
    return nullptr;
}

} // namespace kxsim
