// config.bpd's text screen as the text buffer holds it, for the tests on
// the simulated PC and in the guest: character and attribute byte pairs,
// rows of 80 cells from the display start.
#ifndef KESTRIX_PXMSCREEN_H
#define KESTRIX_PXMSCREEN_H

#include <stdint.h>

#include <string>

namespace pxmtest {

// Characters in one attribute.
inline std::string cells(const std::string &text, uint8_t attribute)
{
    std::string out;
    for (char c : text) {
        out += c;
        out += static_cast<char>(attribute);
    }
    return out;
}

// Byte offset of a cell from the screen's first.
inline uint32_t cellOffset(unsigned column, unsigned row) { return 2 * (row * 80 + column); }

const char kTitle[] = "Kestrix display configuration"; // row 0, attribute 0x1F
const char kLabel[] = "Configuration directory:";      // row 2, 0x07; the directory on row 3 from column 2, 0x0E
const char kPrompt[] = "Press a key";                  // row 5, 0x70

} // namespace pxmtest

#endif
