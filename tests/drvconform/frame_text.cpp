/*
 * Turns the pixels of a PNG screenshot back into text by comparing them with the font that drew
 * them. readFrame loads the image, and readText walks along a row of cells, testing each against
 * the printable glyphs through RgbFrame::at.
 */
#include "frame_text.h"

#include "kxfont.h"
#include "kxsim/vgascan.h"

namespace conformtest {

uint32_t RgbFrame::at(unsigned x, unsigned y) const
{
    // readCell casts its coordinates to unsigned, so a negative one becomes huge and also ends
    // here. The value has bits above 24 set, so it equals no pixel.
    if (x >= width || y >= height)
        return 0xFF000000u; // no colour of the frame
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

RgbFrame readFrame(const std::string &pngPath)
{
    RgbFrame frame;
    frame.rgb = kxsim::vgaReadPng(pngPath, frame.width, frame.height);
    if (frame.rgb.empty())
        frame.width = frame.height = 0;
    return frame;
}

const uint8_t *glyph16(uint8_t code) { return KX_font(16) + 16 * code; }

namespace {

char readCell(const RgbFrame &frame, int x, int y, uint32_t ink, uint32_t paper)
{
    char found = 0;
    for (int code = 0x20; code <= 0x7E; ++code) {
        const uint8_t *g = glyph16(static_cast<uint8_t>(code));
        bool agrees = true;
        for (int r = 0; r < 16 && agrees; ++r)
            for (int b = 0; b < 8 && agrees; ++b) {
                uint32_t c = frame.at(static_cast<unsigned>(x + b), static_cast<unsigned>(y + r));
                bool bit = g[r] & (0x80 >> b);
                if ((c == ink && !bit) || (c == paper && bit))
                    agrees = false;
            }
        if (!agrees)
            continue;
        // A second match makes the cell ambiguous, as when something covers it entirely.
        if (found)
            return '?';
        found = static_cast<char>(code);
    }
    return found ? found : '?';
}

} // namespace

std::string readText(const RgbFrame &frame, int x, int y, int cells, uint32_t ink, uint32_t paper)
{
    std::string text;
    for (int i = 0; i < cells; ++i)
        text += readCell(frame, x + 8 * i, y, ink, paper);
    // For blank text find_last_not_of gives npos, and adding 1 wraps to 0, which erases
    // everything.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace conformtest
