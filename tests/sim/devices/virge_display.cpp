// The CRTC and the scan-out of the simulated ViRGE (see kxsim/virgedisplay.h),
// from the VGA's and the S3 chips' register definitions:
//   Horizontal (character clocks): CR00 total - 5, CR01 display end - 1,
//   CR02 blank start, CR03 bits 0-4 / CR05 bit 7 blank end bits 0-5, CR04
//   sync start, CR05 bits 0-4 sync end bits 0-4; CR5D (extended horizontal
//   overflow) bit 0 total bit 8, 1 display end bit 8, 2 blank start bit 8,
//   3 blank end bit 6, 4 sync start bit 8, 5 sync end bit 5. Ends are the
//   low bits of the count where the interval ends: 6 bits of blank end and
//   5 of sync end as on the VGA, one more with its extension bit set.
//   Vertical (lines): CR06 total - 2, CR12 display end - 1, CR15 blank
//   start - 1, CR16 blank end - 1 (low 8 bits), CR10 sync start, CR11 bits
//   0-3 sync end (low 4 bits); CR07 bits 0/5 total bits 8/9, 1/6 display
//   end, 3 blank start bit 8 (CR09 bit 5 bit 9), 2/7 sync start; CR5E
//   (extended vertical overflow) bits 0, 1, 2, 4 bit 10 of total, display
//   end, blank start, sync start. CR09 bits 0-4 the scan lines of a row
//   (graphics: each line shown that many times), bit 7 double scan. CR42
//   bit 5 interlaced. Miscellaneous output bits 6 and 7 negative
//   horizontal and vertical sync.
//   Line length: CR13 with CR51 bits 4-5 as bits 8-9, times 2 CRTC
//   addresses (each address: 4 bytes of video memory in chain-4, byte and
//   the enhanced modes; the character and attribute of text in word mode).
//   Display start: CR0C, CR0D, CR69 bits 0-4 as bits 16-20 (in addresses).
//   Pixel format: GR06 bit 0 clear is text (SR01 bit 0: 8 dots a
//   character, else 9); CR3A bit 4 (enhanced modes) with CR67 bits 4-7 the
//   colour mode; else chain-4 (SR04 bit 3) 8 bits through the palette, else
//   four planes through the attribute palette. AR10 bit 6 shows each 8-bit
//   pixel two dot clocks wide. CR67 bits 2-3 = 3 on the ViRGE and
//   ViRGE/DX/GX: the streams processor shows the primary stream (MM8180
//   bits 24-26 its format, MM81C0 its start, MM81C8 bits 0-11 its stride).
//   SR01 bit 5 turns the screen off.
#include <stdarg.h>
#include <string.h>

#include "kxsim/virgeclock.h"
#include "kxsim/virgecursor.h"
#include "kxsim/virgedisplay.h"

namespace kxsim {

namespace {

std::unique_ptr<VirgeUnit> makeDisplay(Virge &card) { return std::make_unique<VirgeDisplay>(card); }

// One colour mode of CR67 bits 4-7 on a chip.
struct ColourMode {
    uint8_t code;
    PixelFormat format;
    unsigned countsNum, countsDen; // CRTC counts a pixel
    unsigned pixelsNum, pixelsDen; // pixels a dot clock
};

// ViRGE and ViRGE/DX/GX: 15 and 16 bits take two CRTC counts a pixel;
// colour mode 1 sends two 8-bit pixels each dot clock.
const ColourMode kVirgeModes[] = {
    {0x0, PixelFormat::Indexed8, 1, 1, 1, 1}, {0x1, PixelFormat::Indexed8, 1, 1, 2, 1},
    {0x3, PixelFormat::Rgb555, 2, 1, 1, 1},   {0x5, PixelFormat::Rgb565, 2, 1, 1, 1},
    {0xD, PixelFormat::Xrgb8888, 1, 1, 1, 1},
};
// ViRGE/VX: bit 4 selects the high-speed pixel path and leaves the format.
const ColourMode kVxModes[] = {
    {0x0, PixelFormat::Indexed8, 1, 1, 1, 1}, {0x1, PixelFormat::Indexed8, 1, 1, 1, 1},
    {0x2, PixelFormat::Rgb555, 1, 1, 1, 1},   {0x3, PixelFormat::Rgb555, 1, 1, 1, 1},
    {0x4, PixelFormat::Rgb565, 1, 1, 1, 1},   {0x5, PixelFormat::Rgb565, 1, 1, 1, 1},
    {0xD, PixelFormat::Rgb888, 1, 1, 1, 1},
};
// ViRGE/GX2: colour mode 1 counts two pixels each CRTC clock.
const ColourMode kGx2Modes[] = {
    {0x0, PixelFormat::Indexed8, 1, 1, 1, 1}, {0x1, PixelFormat::Indexed8, 1, 2, 1, 1},
    {0x3, PixelFormat::Rgb555, 1, 1, 1, 1},   {0x5, PixelFormat::Rgb565, 1, 1, 1, 1},
    {0x7, PixelFormat::Rgb888, 1, 1, 1, 1},   {0xD, PixelFormat::Xrgb8888, 1, 1, 1, 1},
};

template <size_t N> const ColourMode *findMode(const ColourMode (&modes)[N], uint8_t code)
{
    for (const ColourMode &m : modes) {
        if (m.code == code)
            return &m;
    }
    return nullptr;
}

const char *chipName(VirgeChip chip)
{
    switch (chip) {
    case VirgeChip::Virge: return "ViRGE";
    case VirgeChip::VirgeDxGx: return "ViRGE/DX-GX";
    case VirgeChip::VirgeVx: return "ViRGE/VX";
    default: return "ViRGE/GX2";
    }
}

// An interval end held in its low `bits` bits: the first count after
// `start` whose low bits match.
unsigned endAfter(unsigned start, unsigned field, unsigned bits)
{
    unsigned mask = (1u << bits) - 1;
    return start + 1 + ((field - start - 1) & mask);
}

// What real hardware would not show: a device error of the card.
void refuse(const Virge &card, const char *format, ...) __attribute__((format(printf, 2, 3)));
void refuse(const Virge &card, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    card.cardMachine().error(card.name(), text);
}

} // namespace

KXSIM_VIRGE_UNIT("display", makeDisplay);

VirgeDisplay *VirgeDisplay::of(const Virge &card) { return dynamic_cast<VirgeDisplay *>(card.unit("display")); }

bool VirgeDisplay::formatOf(VirgeScanOut &s) const
{
    const Vga *vga = card_.vga();
    s = VirgeScanOut{};
    s.countsNum = s.countsDen = s.pixelsPerClockNum = s.pixelsPerClockDen = 1;
    s.dotsPerChar = (card_.sequencer(0x01) & 0x01) ? 8 : 9;
    s.screenOff = (card_.sequencer(0x01) & 0x20) != 0;
    if (!(vga->graphics(0x06) & 0x01)) {
        s.format = PixelFormat::Text;
        return true;
    }
    s.dotsPerChar = 8;
    uint8_t cr67 = card_.crtc(0x67);
    bool streamsChip = card_.chip() == VirgeChip::Virge || card_.chip() == VirgeChip::VirgeDxGx;
    if ((cr67 & 0x0C) == 0x0C) {
        if (!streamsChip) {
            refuse(card_, "CR67 0x%02x selects a streams processor the %s does not have", cr67, chipName(card_.chip()));
            return false;
        }
        static const PixelFormat streamFormats[8] = {
            PixelFormat::Indexed8, PixelFormat::Indexed8, PixelFormat::Indexed8, PixelFormat::Rgb555,
            PixelFormat::Indexed8, PixelFormat::Rgb565,   PixelFormat::Rgb888,   PixelFormat::Xrgb8888};
        unsigned code = (card_.windowRegister(0x8180, 4) >> 24) & 7;
        if (code == 1 || code == 2 || code == 4) {
            refuse(card_, "primary stream format %u (MM8180 0x%08x) is none the streams processor shows", code,
                 card_.windowRegister(0x8180, 4));
            return false;
        }
        s.format = streamFormats[code];
        s.streams = true;
        return true;
    }
    if (card_.crtc(0x3A) & 0x10) {
        uint8_t code = cr67 >> 4;
        const ColourMode *m = nullptr;
        switch (card_.chip()) {
        case VirgeChip::Virge:
        case VirgeChip::VirgeDxGx: m = findMode(kVirgeModes, code); break;
        case VirgeChip::VirgeVx: m = findMode(kVxModes, code); break;
        case VirgeChip::VirgeGx2: m = findMode(kGx2Modes, code); break;
        }
        if (!m) {
            refuse(card_, "CR67 0x%02x: colour mode %u is none of the %s's", cr67, code, chipName(card_.chip()));
            return false;
        }
        s.format = m->format;
        s.countsNum = m->countsNum;
        s.countsDen = m->countsDen;
        s.pixelsPerClockNum = m->pixelsNum;
        s.pixelsPerClockDen = m->pixelsDen;
        return true;
    }
    if (card_.sequencer(0x04) & 0x08) {
        s.format = PixelFormat::Indexed8;
        if (vga->attribute(0x10) & 0x40) {
            s.countsNum = 2; // a pixel shown two dots wide
            s.pixelsPerClockDen = 2;
        }
        return true;
    }
    s.format = PixelFormat::Planar4;
    return true;
}

VirgeTiming VirgeDisplay::timing() const
{
    VirgeTiming t{};
    auto cr = [this](uint8_t i) -> unsigned { return card_.crtc(i); };
    auto bit = [&](uint8_t reg, unsigned b, unsigned to) -> unsigned { return ((cr(reg) >> b) & 1u) << to; };
    t.hTotalChars = (cr(0x00) | bit(0x5D, 0, 8)) + 5;
    t.hDisplayChars = (cr(0x01) | bit(0x5D, 1, 8)) + 1;
    t.hBlankStartChars = cr(0x02) | bit(0x5D, 2, 8);
    // The extension bits widen the compare: 7 bits of blank end with CR5D
    // bit 3, else the VGA's 6; 6 bits of sync end with CR5D bit 5, else 5.
    unsigned blankEnd = (cr(0x03) & 0x1F) | bit(0x05, 7, 5) | bit(0x5D, 3, 6);
    t.hBlankEndChars = endAfter(t.hBlankStartChars, blankEnd, (cr(0x5D) & 0x08) ? 7 : 6);
    t.hSyncStartChars = cr(0x04) | bit(0x5D, 4, 8);
    unsigned syncEnd = (cr(0x05) & 0x1F) | bit(0x5D, 5, 5);
    t.hSyncEndChars = endAfter(t.hSyncStartChars, syncEnd, (cr(0x5D) & 0x20) ? 6 : 5);

    t.vTotal = (cr(0x06) | bit(0x07, 0, 8) | bit(0x07, 5, 9) | bit(0x5E, 0, 10)) + 2;
    t.vDisplay = (cr(0x12) | bit(0x07, 1, 8) | bit(0x07, 6, 9) | bit(0x5E, 1, 10)) + 1;
    t.vBlankStart = (cr(0x15) | bit(0x07, 3, 8) | bit(0x09, 5, 9) | bit(0x5E, 2, 10)) + 1;
    t.vBlankEnd = endAfter(t.vBlankStart, cr(0x16) + 1, 8);
    t.vSyncStart = cr(0x10) | bit(0x07, 2, 8) | bit(0x07, 7, 9) | bit(0x5E, 4, 10);
    t.vSyncEnd = endAfter(t.vSyncStart, cr(0x11) & 0x0F, 4);
    t.interlaced = (cr(0x42) & 0x20) != 0;
    uint8_t misc = card_.vga()->misc();
    t.negativeHSync = (misc & 0x40) != 0;
    t.negativeVSync = (misc & 0x80) != 0;

    VirgeScanOut s;
    formatOf(s);
    t.scansPerLine = 1;
    if (s.format != PixelFormat::Text)
        t.scansPerLine = (cr(0x09) & 0x1F) + 1;
    if (cr(0x09) & 0x80)
        t.scansPerLine *= 2;
    // Character clocks to the pixels of the mode: text counts a character
    // as 8 pixels whatever its dots.
    auto pixels = [&](unsigned chars) { return chars * 8 * s.countsDen / s.countsNum; };
    t.hTotal = pixels(t.hTotalChars);
    t.hDisplay = pixels(t.hDisplayChars);
    t.hBlankStart = pixels(t.hBlankStartChars);
    t.hBlankEnd = pixels(t.hBlankEndChars);
    t.hSyncStart = pixels(t.hSyncStartChars);
    t.hSyncEnd = pixels(t.hSyncEndChars);
    t.dotClockHz = VirgeClock::of(card_).pixelClockMHz() * 1e6;
    if (s.format == PixelFormat::Text)
        t.pixelClockHz = t.dotClockHz * 8 / s.dotsPerChar;
    else
        t.pixelClockHz = t.dotClockHz * s.pixelsPerClockNum / s.pixelsPerClockDen;
    return t;
}

VirgeScanOut VirgeDisplay::scanOut() const
{
    VirgeScanOut s;
    if (!formatOf(s))
        return s;
    VirgeTiming t = timing();
    s.bitsPerPixel = bitsOf(s.format);
    unsigned lines = t.vDisplay * (t.interlaced ? 2 : 1);
    uint32_t start = card_.crtc(0x0D) | (card_.crtc(0x0C) << 8) | ((card_.crtc(0x69) & 0x1F) << 16);
    uint32_t offset = card_.crtc(0x13) | ((card_.crtc(0x51) & 0x30) << 4);
    if (s.format == PixelFormat::Text) {
        s.charWidth = s.dotsPerChar;
        s.charHeight = (card_.crtc(0x09) & 0x1F) + 1;
        s.width = t.hDisplayChars * s.charWidth;
        s.height = lines / ((card_.crtc(0x09) & 0x80) ? 2 : 1);
        // Word mode: each address holds a character (plane 0) and its
        // attribute (plane 1), 8 bytes of video memory apart.
        s.startByte = start * 8;
        s.lineBytes = offset * 2 * 8;
        return s;
    }
    s.width = t.hDisplayChars * 8 * s.countsDen / s.countsNum;
    s.height = lines / t.scansPerLine;
    if (s.streams) {
        s.startByte = card_.windowRegister(0x81C0, 4) & 0x3FFFFF;
        s.lineBytes = card_.windowRegister(0x81C8, 4) & 0xFFF;
        return s;
    }
    s.startByte = start * 4;
    s.lineBytes = offset * 2 * 4;
    return s;
}

std::vector<uint8_t> VirgeDisplay::image(unsigned &width, unsigned &height) const
{
    if (VirgeWindow *w = VirgeWindow::of(card_))
        w->flush();
    VirgeScanOut s = scanOut();
    width = s.width;
    height = s.height;
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    if (s.screenOff)
        return rgb;
    frame_.resize(card_.memoryBytes());
    card_.cardMachine().readPhysical(card_.barBase(), frame_.data(), frame_.size());
    VgaFrame memory(frame_);
    if (s.format == PixelFormat::Text)
        vgaDrawText(*card_.vga(), s, memory, rgb);
    else
        vgaDrawGraphics(*card_.vga(), s, memory, rgb);
    if (const VirgeCursor *cursor = VirgeCursor::of(card_))
        cursor->overlay(s, rgb);
    return rgb;
}

bool VirgeDisplay::writePng(const std::string &path) const
{
    unsigned width, height;
    std::vector<uint8_t> rgb = image(width, height);
    return vgaWritePng(path, rgb, width, height);
}

void VirgeDisplay::dumpState(FILE *out) const
{
    if (!card_.vga())
        return;
    VirgeTiming t = timing();
    VirgeScanOut s = scanOut();
    fprintf(out, "crtc-h %u %u %u %u %u %u\n", t.hDisplay, t.hBlankStart, t.hBlankEnd, t.hSyncStart, t.hSyncEnd,
            t.hTotal);
    fprintf(out, "crtc-v %u %u %u %u %u %u\n", t.vDisplay, t.vBlankStart, t.vBlankEnd, t.vSyncStart, t.vSyncEnd,
            t.vTotal);
    fprintf(out, "crtc-flags%s%s%s scans %u\n", t.interlaced ? " interlaced" : "", t.negativeHSync ? " -hsync" : "",
            t.negativeVSync ? " -vsync" : "", t.scansPerLine);
    fprintf(out, "scan-out %s %ux%u start 0x%x line %u%s%s\n", pixelFormatName(s.format), s.width, s.height,
            s.startByte, s.lineBytes, s.streams ? " streams" : "", s.screenOff ? " off" : "");
    fprintf(out, "dot-clock %.0f pixel-clock %.0f\n", t.dotClockHz, t.pixelClockHz);
    // Beside a state file, the frame as an image: PATH.<card>.png.
    const std::string &state = card_.cardMachine().stateFile;
    if (!state.empty()) {
        std::string png = state + "." + card_.name() + ".png";
        if (writePng(png))
            fprintf(out, "scan-out-png %s\n", png.c_str());
    }
}

} // namespace kxsim
