#include "vbelist.h"

#include <string.h>

#include "pmhost.h"

namespace {

const unsigned MAX_MODES = 512;
const unsigned MAX_TEXT = 255;

uint32_t farToLinear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

} // namespace

std::string VBE_realString(uint32_t far)
{
    std::string text;
    for (uint32_t at = farToLinear(far); text.size() < MAX_TEXT && PM_realMapped(at, 1); at++) {
        char c = *static_cast<const char *>(PM_linearPointer(at));
        if (!c)
            break;
        text += c;
    }
    return text;
}

std::vector<uint16_t> VBE_modeNumbers(uint32_t far)
{
    std::vector<uint16_t> modes;
    for (uint32_t at = farToLinear(far); modes.size() < MAX_MODES && PM_realMapped(at, 2); at += 2) {
        uint16_t mode;
        memcpy(&mode, PM_linearPointer(at), 2);
        if (mode == 0xFFFF)
            break;
        modes.push_back(mode);
    }
    return modes;
}
