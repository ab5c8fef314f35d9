// Alliance ProMotion family. A 2 KB register block decodes at BAR0 +
// 0x3FF800 while SR1B bit 5 turns the block on and SR1C bits 0-4 hold 0x15
// (the block's place at the top of the first 4 MB); the extended sequencer
// registers SR11-SR1F read 0 and take no writes unless SR10 holds 0x12.
// Byte 0xD0 of the block: bit 0 turns the horizontal sync off, bit 1 the
// vertical sync; bits 3 and 4 are what the chip drives on SCL and SDA while
// the output enables, bits 6 (SCL) and 5 (SDA), are set. With an enable set
// the bit reads back as written, with it clear the bit reads the line.
#include "ddc_models.h"

namespace kxsim {

namespace {

struct ProMotionChip {
    const char *name;
    uint16_t device;
};

const ProMotionChip kChips[] = {
    {"pm6410", 0x3210}, {"pm6422", 0x6422}, {"at24", 0x6424}, {"at25", 0x6425}, {"at3d", 0x643D},
};

constexpr uint32_t kBlock = 0x3FF800;
constexpr uint32_t kControl = kBlock + 0xD0;
constexpr uint8_t kBlockPlace = 0x15;

class ProMotion : public DdcChip {
public:
    ProMotion(const DeviceSpec &spec, const ProMotionChip &chip)
        : DdcChip(spec, 0x1142, chip.device, 4u << 20), resetSR1B_(static_cast<uint8_t>(spec.number("sr1b", 0x04))),
          resetSR1C_(static_cast<uint8_t>(spec.number("sr1c", 0xE3)))
    {
    }

    bool readIndexed(VgaFile file, uint8_t index, uint8_t &value) override
    {
        if (file != VgaFile::Sequencer || !lockable(index) || !locked())
            return false;
        value = 0;
        return true;
    }

    bool writeIndexed(VgaFile file, uint8_t index, uint8_t value) override
    {
        if (file != VgaFile::Sequencer || !lockable(index) || !locked())
            return false;
        fail("write of 0x%02x to SR%02X while SR10 (0x%02x) locks the extended sequencer registers", value, index,
             vga().sequencer(0x10));
        return true;
    }

protected:
    std::vector<Window> windows() const override { return {{kBlock, 0x800}}; }

    uint32_t readRegister(uint32_t offset, unsigned size) override
    {
        if (!decoding())
            return 0xFFFFFFFFu;
        uint32_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v |= uint32_t(readByte(offset + i)) << (8 * i);
        return v;
    }

    void writeRegister(uint32_t offset, unsigned size, uint32_t value) override
    {
        if (!decoding()) {
            fail("write of 0x%x to the register block at +0x%x while SR1B (0x%02x) and SR1C (0x%02x) do not decode it",
                 value, offset - kBlock, vga().sequencer(0x1B), vga().sequencer(0x1C));
            return;
        }
        store(offset, size, value);
        if (offset <= kControl && kControl < offset + size) {
            countPowerWrite();
            refresh();
        }
    }

    void chipReset() override
    {
        vga().setSequencer(0x10, 0);
        vga().setSequencer(0x1B, resetSR1B_);
        vga().setSequencer(0x1C, resetSR1C_);
        refresh();
    }

    void refresh() override
    {
        uint8_t c = static_cast<uint8_t>(stored(kControl, 1));
        monitor().setSyncs(!(c & 0x01), !(c & 0x02));
        monitor().drive(!(c & 0x40) || (c & 0x08), !(c & 0x20) || (c & 0x10));
    }

private:
    uint8_t readByte(uint32_t offset)
    {
        uint8_t b = static_cast<uint8_t>(stored(offset, 1));
        if (offset != kControl)
            return b;
        if (!(b & 0x40))
            b = static_cast<uint8_t>((b & ~0x08) | (monitor().scl() ? 0x08 : 0));
        if (!(b & 0x20))
            b = static_cast<uint8_t>((b & ~0x10) | (monitor().sda() ? 0x10 : 0));
        return b;
    }
    static bool lockable(uint8_t index) { return index >= 0x11 && index <= 0x1F; }
    bool locked() { return vga().sequencer(0x10) != 0x12; }
    bool decoding() { return (vga().sequencer(0x1B) & 0x20) && (vga().sequencer(0x1C) & 0x1F) == kBlockPlace; }

    uint8_t resetSR1B_, resetSR1C_;
};

} // namespace

std::unique_ptr<Device> makeProMotionChip(const DeviceSpec &spec, const std::string &chip)
{
    for (const ProMotionChip &c : kChips) {
        if (chip == c.name)
            return std::make_unique<ProMotion>(spec, c);
    }
    return nullptr;
}

} // namespace kxsim
