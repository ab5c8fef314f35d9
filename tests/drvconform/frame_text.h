// Reads text that a program drew on a graphics frame in the 8 x 16 font
// graphics.bpd hands its drivers (one glyph a cell of 8 x 16 pixels, bit 7
// the left pixel), on a plain background: a title bar, a status line.
#ifndef KESTRIX_TEST_FRAME_TEXT_H
#define KESTRIX_TEST_FRAME_TEXT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace conformtest {

// An RGB frame (3 bytes a pixel, rows top to bottom).
struct RgbFrame {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(unsigned x, unsigned y) const;
};

// The frame of a PNG file (width 0 when it cannot be read).
RgbFrame readFrame(const std::string &pngPath);

// The text of `cells` glyph cells from (x, y) to the right: in each cell a
// pixel of `ink` is a glyph bit, one of `paper` a clear bit, any other
// colour (something drawn over the text) tells nothing. A cell becomes the
// one printable character whose glyph agrees with every pixel that tells
// something, else '?'. Trailing blanks are removed.
std::string readText(const RgbFrame &frame, int x, int y, int cells, uint32_t ink, uint32_t paper);

// The 8 x 16 glyph of a character, 16 rows of one byte.
const uint8_t *glyph16(uint8_t code);

} // namespace conformtest

#endif
