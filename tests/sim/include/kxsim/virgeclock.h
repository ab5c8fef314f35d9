// The clock synthesiser of the simulated ViRGE family (the card's unit
// "clock"): two PLLs, the memory clock (MCLK) from SR10/SR11 and the pixel
// clock (DCLK) from SR12/SR13, each f = 14.31818 MHz x (M + 2) / ((N + 2)
// x 2^R). Values written to the registers take effect when SR15 bit 5 goes
// from set to clear. The miscellaneous output's bits 2-3 choose the clock
// the CRTC runs on: 0 25.175 MHz, 1 28.322 MHz, 3 the DCLK PLL (2 is
// reserved: no clock).
//
// Chip differences in the DCLK registers, from the chips' register maps:
//   ViRGE, ViRGE/DX/GX: SR12 bits 0-4 N - 2, bits 5-6 R; SR15 bit 4 halves
//     the DCLK (taken with the others at the load).
//   ViRGE/VX: SR12 bits 0-4 N - 2, bits 5-7 R.
//   ViRGE/GX2: SR12 bits 0-5 N - 2, bits 6-7 R bits 0-1; SR29 bit 0 R bit 2.
//   SR13 bits 0-6 M - 2 on every chip.
#ifndef KXSIM_VIRGECLOCK_H
#define KXSIM_VIRGECLOCK_H

#include "kxsim/virge.h"

namespace kxsim {

class VirgeClock : public VirgeUnit {
public:
    static constexpr double kReferenceMHz = 14.31818;

    // One PLL's setting as loaded: the register values and what they make.
    struct Pll {
        unsigned m = 0, n = 0, r = 0; // register values: M - 2, N - 2, R
        bool halved = false;          // ViRGE and ViRGE/DX/GX: SR15 bit 4
        double vcoMHz() const;        // reference x (M + 2) / (N + 2)
        double outputMHz() const;     // the VCO / 2^R, halved when asked
    };

    explicit VirgeClock(Virge &card) : card_(card) {}
    // The clock unit of a card.
    static VirgeClock &of(const Virge &card);

    void reset() override;
    void registerWritten(VgaFile file, uint8_t index, uint8_t value) override;
    void dumpState(FILE *out) const override;

    const Pll &pixelPll() const { return dclk_; }
    const Pll &memoryPll() const { return mclk_; }
    double dclkMHz() const { return dclk_.outputMHz(); }
    double mclkMHz() const { return mclk_.outputMHz(); }
    // The clock the miscellaneous output selects; 0 for the reserved select.
    double pixelClockMHz() const;
    unsigned clockSelect() const;
    // Loads (SR15 bit 5 set, then cleared) since the reset.
    unsigned loads() const { return loads_; }

private:
    void load();

    Virge &card_;
    Pll dclk_, mclk_;
    uint8_t sr15_ = 0;
    unsigned loads_ = 0;
};

} // namespace kxsim

#endif
