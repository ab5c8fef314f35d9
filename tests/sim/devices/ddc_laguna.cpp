// Cirrus Logic Laguna family. BAR0 is the 32 KB register window. CR1A bit 3
// turns the horizontal sync off, bit 2 the vertical. SR08 bit 6 connects the
// DDC port; the word at 0x280 holds what the chip drives (bit 7 SCL, bit 0
// SDA) and reads the lines (bit 15 SCL, bit 8 SDA, read-only).
#include "ddc_models.h"

namespace kxsim {

namespace {

struct LagunaChip {
    const char *name;
    uint16_t device;
};

const LagunaChip kChips[] = {{"cl5462", 0x00D0}, {"cl5464", 0x00D4}, {"cl5465", 0x00D6}};

constexpr uint32_t kLines = 0x280;
constexpr uint32_t kDriveScl = 0x0080, kDriveSda = 0x0001, kSenseScl = 0x8000, kSenseSda = 0x0100;

class Laguna : public DdcChip {
public:
    Laguna(const DeviceSpec &spec, const LagunaChip &chip) : DdcChip(spec, 0x1013, chip.device, 0x8000) {}

    bool writeIndexed(VgaFile file, uint8_t index, uint8_t value) override
    {
        if (file == VgaFile::Crtc && index == 0x1A) {
            vga().setCrtc(index, value);
            countPowerWrite();
            refresh();
            return true;
        }
        if (file == VgaFile::Sequencer && index == 0x08) {
            vga().setSequencer(index, value);
            refresh();
            return true;
        }
        return false;
    }

protected:
    std::vector<Window> windows() const override { return {{0, 0x8000}}; }

    uint32_t readRegister(uint32_t offset, unsigned size) override
    {
        uint32_t v = stored(offset, size);
        if (offset == kLines && size >= 2) {
            v &= ~(kSenseScl | kSenseSda);
            v |= (monitor().scl() ? kSenseScl : 0) | (monitor().sda() ? kSenseSda : 0);
        }
        return v;
    }

    void writeRegister(uint32_t offset, unsigned size, uint32_t value) override
    {
        if (offset == kLines)
            value &= ~(kSenseScl | kSenseSda);
        store(offset, size, value);
        refresh();
    }

    void chipReset() override
    {
        vga().setCrtc(0x1A, 0);
        vga().setSequencer(0x08, 0);
        store(kLines, 4, kDriveScl | kDriveSda);
        refresh();
    }

    void refresh() override
    {
        uint8_t sync = vga().crtc(0x1A);
        monitor().setSyncs(!(sync & 0x08), !(sync & 0x04));
        bool connected = vga().sequencer(0x08) & 0x40;
        uint32_t lines = stored(kLines, 4);
        monitor().drive(!connected || (lines & kDriveScl), !connected || (lines & kDriveSda));
    }
};

} // namespace

std::unique_ptr<Device> makeLagunaChip(const DeviceSpec &spec, const std::string &chip)
{
    for (const LagunaChip &c : kChips) {
        if (chip == c.name)
            return std::make_unique<Laguna>(spec, c);
    }
    return nullptr;
}

} // namespace kxsim
