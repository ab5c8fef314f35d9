// Macronix 86100 family. All registers are VGA-indexed. CRF1 identifies the
// chip. CR26 holds the sync controls: bit 2 turns the horizontal sync off;
// the vertical sync is bit 1 on the early chips and bit 4 on the 86250 and
// 86251. Those two keep their extended CRTC registers (CR26, CR27, CR50,
// CRF1) behind CR19: 0x88 opens them, anything else closes them; closed,
// they read 0 and take no writes. They also have DDC lines: CR27 bit 6
// connects the DDC port, SR1E bits 5 and 6 are what the chip drives on SCL
// and SDA, CR50 bits 2 and 3 read the lines.
#include "ddc_models.h"

namespace kxsim {

namespace {

struct MacronixChip {
    const char *name;
    uint16_t device;
    uint8_t identification; // CRF1
    bool late;              // 86250 generation: CR19 lock, DDC lines
};

const MacronixChip kChips[] = {
    {"mx86100", 0x8888, 0x60, false},
    {"mx86101", 0x8888, 0x71, false},
    {"mx86200", 0x0066, 0x82, false},
    {"mx86250", 0x8625, 0x25, true},
    {"mx86251", 0x8626, 0x26, true},
};

class Macronix : public DdcChip {
public:
    Macronix(const DeviceSpec &spec, const MacronixChip &chip)
        : DdcChip(spec, 0x10D9, chip.device, 4u << 20), late_(chip.late),
          identification_(static_cast<uint8_t>(spec.number("crf1", chip.identification)))
    {
    }

    bool readIndexed(VgaFile file, uint8_t index, uint8_t &value) override
    {
        if (file != VgaFile::Crtc || !extended(index))
            return false;
        if (locked()) {
            value = 0;
            return true;
        }
        switch (index) {
        case 0xF1: value = identification_; return true;
        case 0x50: value = static_cast<uint8_t>((monitor().scl() ? 0x04 : 0) | (monitor().sda() ? 0x08 : 0)); return true;
        default: return false;
        }
    }

    bool writeIndexed(VgaFile file, uint8_t index, uint8_t value) override
    {
        if (file == VgaFile::Sequencer && index == 0x1E && late_) {
            vga().setSequencer(index, value);
            refresh();
            return true;
        }
        if (file != VgaFile::Crtc || !extended(index))
            return false;
        if (locked()) {
            fail("write of 0x%02x to CR%02X while CR19 (0x%02x) locks the extended registers", value, index,
                 vga().crtc(0x19));
            return true;
        }
        switch (index) {
        case 0xF1:
        case 0x50: return true; // read-only
        case 0x26:
            vga().setCrtc(index, value);
            countPowerWrite();
            refresh();
            return true;
        default:
            vga().setCrtc(index, value);
            refresh();
            return true;
        }
    }

protected:
    std::vector<Window> windows() const override { return {}; }

    void chipReset() override
    {
        vga().setCrtc(0x19, 0);
        vga().setCrtc(0x26, 0);
        vga().setCrtc(0x27, 0);
        vga().setSequencer(0x1E, 0);
        refresh();
    }

    void refresh() override
    {
        uint8_t sync = vga().crtc(0x26);
        monitor().setSyncs(!(sync & 0x04), !(sync & (late_ ? 0x10 : 0x02)));
        if (!late_)
            return;
        bool connected = vga().crtc(0x27) & 0x40;
        uint8_t drive = vga().sequencer(0x1E);
        monitor().drive(!connected || (drive & 0x20), !connected || (drive & 0x40));
    }

private:
    bool extended(uint8_t index) const
    {
        return index == 0x26 || index == 0xF1 || (late_ && (index == 0x27 || index == 0x50));
    }
    bool locked() { return late_ && vga().crtc(0x19) != 0x88; }

    bool late_;
    uint8_t identification_;
};

} // namespace

std::unique_ptr<Device> makeMacronixChip(const DeviceSpec &spec, const std::string &chip)
{
    for (const MacronixChip &c : kChips) {
        if (chip == c.name)
            return std::make_unique<Macronix>(spec, c);
    }
    return nullptr;
}

} // namespace kxsim
