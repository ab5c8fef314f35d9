// The hardware cursor of the simulated ViRGE (see kxsim/virgecursor.h).
#include <string.h>

#include "kxsim/virgecursor.h"

namespace kxsim {

namespace {

std::unique_ptr<VirgeUnit> makeCursor(Virge &card) { return std::make_unique<VirgeCursor>(card); }

constexpr unsigned kSize = 64;
// Two bits a pixel for 64 pixels make 16 bytes, so a whole pattern takes 1024.
constexpr unsigned kLineBytes = 16;

// The top bits are repeated at the bottom so that the range is filled: 31 becomes 248 | 7 = 255,
// and 0 stays 0.
uint8_t expand5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
uint8_t expand6(unsigned v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

} // namespace

KXSIM_VIRGE_UNIT("cursor", makeCursor);

// Gives null when the card has no unit of that name; the name must match the one registered above.
VirgeCursor *VirgeCursor::of(const Virge &card) { return dynamic_cast<VirgeCursor *>(card.unit("cursor")); }

void VirgeCursor::reset()
{
    position_ = Position{};
    memset(stacks_, 0, sizeof stacks_);
    stackAt_[0] = stackAt_[1] = 0;
}

void VirgeCursor::registerWritten(VgaFile file, uint8_t index, uint8_t value)
{
    if (file != VgaFile::Crtc)
        return;
    if (index == 0x4A || index == 0x4B) {
        unsigned stack = index - 0x4A;
        // Each stack is a ring of three bytes, so a fourth write replaces the first. CR4A fills
        // the foreground, CR4B the background.
        stacks_[stack][stackAt_[stack]] = value;
        stackAt_[stack] = (stackAt_[stack] + 1) % 3;
    } else if (index == 0x48) {
        // The position is taken over as a whole when CR48 is written; new values in the other
        // registers wait until then. The card stores CR48 before it calls here, so reading it back
        // gives the new value. CR46 = 0x01 with CR47 = 0x2C gives x = 300.
        position_.x = ((card_.crtc(0x46) & 0x07u) << 8) | card_.crtc(0x47);
        position_.y = ((card_.crtc(0x48) & 0x07u) << 8) | card_.crtc(0x49);
        position_.xOffset = card_.crtc(0x4E) & 0x3F;
        position_.yOffset = card_.crtc(0x4F) & 0x3F;
    }
}

void VirgeCursor::registerRead(VgaFile file, uint8_t index)
{
    // Reading CR45 rewinds both stacks without clearing them, so a program reads it before it
    // loads a colour from the first byte.
    if (file == VgaFile::Crtc && index == 0x45)
        stackAt_[0] = stackAt_[1] = 0;
}

uint32_t VirgeCursor::patternAddress() const
{
    return (((card_.crtc(0x4C) & 0x0Fu) << 8) | card_.crtc(0x4D)) * 1024u;
}

VirgeCursor::Pixel VirgeCursor::patternPixel(unsigned column, unsigned row) const
{
    // Every 16 pixels take four bytes, two of AND bits and then two of XOR bits, leftmost pixel in
    // the top bit. Column 20 of row 1 is at 16 + 4 + 0 = 20, bit 3, with its XOR byte at 22.
    uint32_t at = patternAddress() + row * kLineBytes + (column / 16) * 4 + (column % 16) / 8;
    unsigned bit = 7 - column % 8;
    Machine &m = card_.cardMachine();
    uint32_t base = card_.barBase(), size = card_.memoryBytes();
    bool andBit = (m.peek8(base + at % size) >> bit) & 1;
    bool xorBit = (m.peek8(base + (at + 2) % size) >> bit) & 1;
    if (!andBit)
        return xorBit ? Pixel::Foreground : Pixel::Background;
    return xorBit ? Pixel::Inverted : Pixel::Screen;
}

// Chooses how the colour stacks are read for this mode and chip; on false the form is left unset
// and no cursor is drawn.
bool VirgeCursor::formOf(const VirgeScanOut &s, Form &form) const
{
    VirgeChip chip = card_.chip();
    switch (s.format) {
    case PixelFormat::Indexed8:
        // The ViRGE/GX2 mixes the cursor in after the palette, except when
        // it moves two pixels a clock.
        form = chip == VirgeChip::VirgeGx2 && (card_.crtc(0x67) >> 4) != 1 ? Form::Rgb : Form::Index;
        return true;
    case PixelFormat::Rgb555:
        form = chip == VirgeChip::VirgeGx2 ? Form::Rgb : chip == VirgeChip::VirgeVx ? Form::Rgb565 : Form::Rgb555;
        return true;
    case PixelFormat::Rgb565: form = chip == VirgeChip::VirgeGx2 ? Form::Rgb : Form::Rgb565; return true;
    case PixelFormat::Rgb888:
    case PixelFormat::Xrgb8888: form = Form::Rgb; return true;
    default: return false; // no cursor in text and planar modes
    }
}

void VirgeCursor::dacColour(uint8_t index, uint8_t *rgb) const
{
    // Needs a VGA, which overlay() checks before any colour is looked up.
    VgaColour c = card_.vga()->dac(index & card_.vga()->dacMask());
    rgb[0] = expand6(c.red);
    rgb[1] = expand6(c.green);
    rgb[2] = expand6(c.blue);
}

void VirgeCursor::colour(const uint8_t *stack, Form form, uint8_t *rgb) const
{
    unsigned v = stack[0] | (stack[1] << 8);
    switch (form) {
    case Form::Index: dacColour(stack[0], rgb); return;
    case Form::Rgb555:
        rgb[0] = expand5((v >> 10) & 0x1F);
        rgb[1] = expand5((v >> 5) & 0x1F);
        rgb[2] = expand5(v & 0x1F);
        return;
    case Form::Rgb565:
        rgb[0] = expand5((v >> 11) & 0x1F);
        rgb[1] = expand6((v >> 5) & 0x3F);
        rgb[2] = expand5(v & 0x1F);
        return;
    case Form::Rgb:
        // The stack was filled blue first, while the image wants red first.
        rgb[0] = stack[2];
        rgb[1] = stack[1];
        rgb[2] = stack[0];
        return;
    }
}

void VirgeCursor::overlay(const VirgeScanOut &s, std::vector<uint8_t> &rgb) const
{
    if (!shown() || s.screenOff || !card_.vga())
        return;
    Form form;
    if (!formOf(s, form))
        return;
    if (card_.crtc(0x55) & 0x10) {
        card_.cardMachine().error(card_.name(), "CR55 bit 4 selects the X11 cursor mode, which is not modelled");
        return;
    }
    unsigned scans = 1;
    if (const VirgeDisplay *d = VirgeDisplay::of(card_))
        scans = d->timing().scansPerLine;
    uint8_t fg[3], bg[3];
    colour(stacks_[0], form, fg);
    colour(stacks_[1], form, bg);
    const Position &p = position_;
    for (unsigned py = 0; py < s.height; ++py) {
        unsigned scan = py * (scans ? scans : 1); // the first scan line of an image line
        // The values are unsigned, so the first test must come before the subtraction, which would
        // otherwise wrap.
        if (scan < p.y || scan - p.y + p.yOffset >= kSize)
            continue;
        unsigned row = scan - p.y + p.yOffset;
        // Starting at p.x keeps px - p.x from wrapping. The offset skips pattern columns: with
        // xOffset = 60 the last four are drawn, starting at p.x.
        for (unsigned px = p.x; px < s.width && px - p.x + p.xOffset < kSize; ++px) {
            unsigned column = px - p.x + p.xOffset;
            uint8_t *out = &rgb[(size_t(py) * s.width + px) * 3];
            switch (patternPixel(column, row)) {
            case Pixel::Background: memcpy(out, bg, 3); break;
            case Pixel::Foreground: memcpy(out, fg, 3); break;
            case Pixel::Screen: break;
            case Pixel::Inverted:
                if (form == Form::Index) {
                    // The palette index is inverted, not the colour, and the image already holds
                    // colours, so the index is fetched from video memory again: 0x0F shows the DAC
                    // entry 0xF0, subject to the DAC mask.
                    uint32_t at = s.startByte + py * s.lineBytes + px;
                    uint8_t index = card_.cardMachine().peek8(card_.barBase() + at % card_.memoryBytes());
                    dacColour(static_cast<uint8_t>(~index), out);
                } else {
                    for (int i = 0; i < 3; ++i)
                        out[i] = static_cast<uint8_t>(~out[i]);
                }
                break;
            }
        }
    }
}

void VirgeCursor::dumpState(FILE *out) const
{
    // Prints the position taken over at the last CR48 write, which can differ from what the
    // registers hold now.
    fprintf(out, "cursor %s at %u,%u offset %u,%u pattern 0x%x fg %02x %02x %02x bg %02x %02x %02x\n",
            shown() ? "on" : "off", position_.x, position_.y, position_.xOffset, position_.yOffset, patternAddress(),
            stacks_[0][0], stacks_[0][1], stacks_[0][2], stacks_[1][0], stacks_[1][1], stacks_[1][2]);
}

} // namespace kxsim
