/*
 * Follows the far pointers of VESA BIOS records into real-mode memory and formats a mode as one
 * line of text. Both readers check that an item is mapped before they read it, so a list or text
 * without its terminator ends at unmapped memory or at a fixed limit.
 */
#include "vbelist.h"

#include <stdio.h>
#include <string.h>

#include "pmhost.h"

namespace {

const unsigned MAX_MODES = 512;
const unsigned MAX_TEXT = 255;

// The segment is in the high 16 bits, the offset in the low: 0xC0001234 gives 0xC0000 + 0x1234 =
// 0xC1234.
uint32_t farToLinear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

const char *modelName(unsigned model)
{
    static const char *const names[] = {"text", "CGA", "Hercules", "planar", "packed", "unchained", "direct", "YUV"};
    return model < sizeof names / sizeof names[0] ? names[model] : "other";
}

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
        // Copied bytewise because the list may start at an odd address.
        memcpy(&mode, PM_linearPointer(at), 2);
        if (mode == 0xFFFF)
            break;
        modes.push_back(mode);
    }
    return modes;
}

std::string VBE_modeLine(uint16_t mode, const VBE_modeInfo &info)
{
    char line[128];
    int n = snprintf(line, sizeof line, "0x%04x %5ux%-5u %2u bits %-9s", mode, info.xResolution, info.yResolution,
                     info.bitsPerPixel, modelName(info.memoryModel));
    // The text for no window is padded so that the linear column stays aligned.
    if (info.winAAttributes & 1)
        n += snprintf(line + n, sizeof line - n, " window 0x%04x %3u KB", info.winASegment, info.winSize);
    else
        n += snprintf(line + n, sizeof line - n, " no window           ");
    if (info.modeAttributes & 0x80)
        snprintf(line + n, sizeof line - n, " linear 0x%08x", info.physBasePtr);
    else
        snprintf(line + n, sizeof line - n, " no linear");
    return line;
}
