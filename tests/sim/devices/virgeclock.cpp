// The ViRGE family's clock synthesiser (see kxsim/virgeclock.h), written
// from the chips' register maps, apart from any driver's tables.
#include "kxsim/virgeclock.h"

#include <math.h>

#include <stdexcept>

namespace kxsim {

namespace {

constexpr uint8_t kLoadBit = 0x20;   // SR15 bit 5
constexpr uint8_t kHalveBit = 0x10;  // SR15 bit 4 (ViRGE, ViRGE/DX/GX)
// Output for clock select 0, which is also what pixelClockMHz gives when the card has no VGA.
constexpr double kVga25MHz = 25.175;
constexpr double kVga28MHz = 28.322;

std::unique_ptr<VirgeUnit> makeVirgeClock(Virge &card) { return std::make_unique<VirgeClock>(card); }

} // namespace

// The name must match the one of() looks up, because of() casts the unit found under it without a
// type check.
KXSIM_VIRGE_UNIT("clock", makeVirgeClock);

// Both dividers are stored two below their effect, so n = 0 divides by 2 and the divisor can't be
// zero. With m = 6 and n = 0 the result is four times the reference.
double VirgeClock::Pll::vcoMHz() const { return kReferenceMHz * (m + 2) / (n + 2); }

// r is a power of two: r = 2 divides the VCO by 4, and halved makes that 8.
double VirgeClock::Pll::outputMHz() const { return vcoMHz() / ldexp(1.0, static_cast<int>(r)) / (halved ? 2 : 1); }

VirgeClock &VirgeClock::of(const Virge &card)
{
    VirgeUnit *unit = card.unit("clock");
    if (!unit)
        throw std::runtime_error("the card has no clock unit");
    return *static_cast<VirgeClock *>(unit);
}

void VirgeClock::reset()
{
    // What the registers hold after the card's reset is what the PLLs run at.
    sr15_ = card_.sequencer(0x15);
    loads_ = 0;
    load();
    // The load above only brings the PLLs in line with the registers, so it isn't counted; loads_
    // then holds just the loads caused by SR15 writes.
    loads_ = 0;
}

void VirgeClock::load()
{
    uint8_t sr10 = card_.sequencer(0x10), sr11 = card_.sequencer(0x11);
    mclk_ = Pll{};
    mclk_.n = sr10 & 0x1F;
    mclk_.r = (sr10 >> 5) & 0x03;
    mclk_.m = sr11 & 0x7F;

    uint8_t sr12 = card_.sequencer(0x12), sr13 = card_.sequencer(0x13);
    dclk_ = Pll{};
    dclk_.m = sr13 & 0x7F;
    switch (card_.chip()) {
    case VirgeChip::Virge:
    case VirgeChip::VirgeDxGx:
        dclk_.n = sr12 & 0x1F;
        dclk_.r = (sr12 >> 5) & 0x03;
        // Taken from sr15_, so registerWritten must store the new value before it calls load.
        dclk_.halved = (sr15_ & kHalveBit) != 0;
        break;
    case VirgeChip::VirgeVx:
        dclk_.n = sr12 & 0x1F;
        dclk_.r = (sr12 >> 5) & 0x07;
        break;
    case VirgeChip::VirgeGx2:
        dclk_.n = sr12 & 0x3F;
        // SR12 holds the low two bits of r and SR29 bit 0 the third. SR12 = 0xC5 with that bit set
        // gives n = 5 and r = 3 | 4 = 7.
        dclk_.r = ((sr12 >> 6) & 0x03) | ((card_.sequencer(0x29) & 0x01) << 2);
        break;
    }
    ++loads_;
}

void VirgeClock::registerWritten(VgaFile file, uint8_t index, uint8_t value)
{
    if (file != VgaFile::Sequencer || index != 0x15)
        return;
    // Loading happens on the 1 to 0 change of the load bit: 0x20 followed by 0x00 loads, while a
    // repeated 0x00 doesn't. New divider values in SR10 to SR13 stay without effect until then.
    bool falling = (sr15_ & kLoadBit) && !(value & kLoadBit);
    sr15_ = value;
    if (falling)
        load();
}

unsigned VirgeClock::clockSelect() const { return card_.vga() ? (card_.vga()->misc() >> 2) & 3 : 0; }

double VirgeClock::pixelClockMHz() const
{
    switch (clockSelect()) {
    case 0: return kVga25MHz;
    case 1: return kVga28MHz;
    case 3: return dclkMHz();
    // Select 2 has no clock here and reports 0 MHz.
    default: return 0;
    }
}

void VirgeClock::dumpState(FILE *out) const
{
    fprintf(out, "mclk m %u n %u r %u %.4f MHz\n", mclk_.m, mclk_.n, mclk_.r, mclkMHz());
    fprintf(out, "dclk m %u n %u r %u halved %d vco %.4f MHz %.4f MHz\n", dclk_.m, dclk_.n, dclk_.r,
            dclk_.halved ? 1 : 0, dclk_.vcoMHz(), dclkMHz());
    fprintf(out, "clock-select %u pixel-clock %.4f MHz loads %u\n", clockSelect(), pixelClockMHz(), loads_);
}

} // namespace kxsim
