// The hardware cursor of the simulated ViRGE (unit "cursor" of
// kxsim/virge.h), in the chip's Windows cursor mode (CR55 bit 4 clear):
//   CR45 bit 0 shows the cursor; a read of CR45 puts both colour stacks
//   at their first byte.
//   CR46 bits 0-2 / CR47 the x position (pixels), CR48 bits 0-2 / CR49
//   the y position (scan lines), CR4E / CR4F bits 0-5 the pattern's first
//   shown column and row. The registers take writes in any order; the
//   position they hold takes effect when CR48 is written.
//   CR4A and CR4B the foreground and background colour stacks: three
//   bytes each, written one after the other.
//   CR4C bits 0-3 / CR4D the pattern's address in KB of video memory.
//   The pattern: 64 lines of 16 bytes, each four groups of a 16-bit AND
//   word and a 16-bit XOR word; each word two bytes of 8 pixels, the lower
//   address the left one, bit 7 the left pixel. AND 0 XOR 0 shows the
//   background colour, AND 0 XOR 1 the foreground, AND 1 XOR 0 the screen,
//   AND 1 XOR 1 the screen inverted.
// The colours are taken as the pixel format shown needs them: a DAC index
// in the first byte (8 bits; on the ViRGE/GX2 only with CR67 colour mode
// 1, two pixels a clock), a 16-bit pixel in the first two bytes, low byte
// first (5-5-5 in 15-bit and 5-6-5 in 16-bit formats; on the ViRGE/VX
// 5-6-5 in both), or blue, green and red (24 and 32 bits, every format of
// the ViRGE/GX2).
#ifndef KXSIM_VIRGECURSOR_H
#define KXSIM_VIRGECURSOR_H

#include <vector>

#include "kxsim/virgedisplay.h"

namespace kxsim {

class VirgeCursor : public VirgeUnit {
public:
    enum class Pixel { Background, Foreground, Screen, Inverted };
    struct Position {
        unsigned x, y;             // pixels, scan lines
        unsigned xOffset, yOffset; // the pattern's first shown column and row
    };

    explicit VirgeCursor(Virge &card) : card_(card) {}
    static VirgeCursor *of(const Virge &card);

    void reset() override;
    void registerWritten(VgaFile file, uint8_t index, uint8_t value) override;
    void registerRead(VgaFile file, uint8_t index) override;
    void dumpState(FILE *out) const override;

    bool shown() const { return (card_.crtc(0x45) & 0x01) != 0; }
    const Position &position() const { return position_; }
    uint32_t patternAddress() const;
    Pixel patternPixel(unsigned column, unsigned row) const;
    // The stacks' bytes as written (foreground CR4A, background CR4B).
    const uint8_t *foreground() const { return stacks_[0]; }
    const uint8_t *background() const { return stacks_[1]; }

    // Draws the cursor over an image of the scan-out (width x height RGB).
    void overlay(const VirgeScanOut &s, std::vector<uint8_t> &rgb) const;

private:
    enum class Form { Index, Rgb555, Rgb565, Rgb };
    bool formOf(const VirgeScanOut &s, Form &form) const;
    void colour(const uint8_t *stack, Form form, uint8_t *rgb) const;
    void dacColour(uint8_t index, uint8_t *rgb) const;

    Virge &card_;
    Position position_{};
    uint8_t stacks_[2][3] = {};
    unsigned stackAt_[2] = {};
};

} // namespace kxsim

#endif
