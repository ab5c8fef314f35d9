// The VESA BIOS walked with its own 4F00h and 4F01h calls through the
// real-mode services, as the kit's device open should see it.
#ifndef KESTRIX_TEST_RAWBIOS_H
#define KESTRIX_TEST_RAWBIOS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "kestrix/pixbank.h"

namespace pbtest {

struct RawBios {
    VBE_infoBlock info;
    std::string oem;
    std::vector<uint16_t> usable; // from 0x100, 4F01h succeeds with bits 0 and 0x10
    uint32_t firstLinearBase = 0; // PhysBasePtr of the first of them with a linear framebuffer
};
RawBios walkBios();

// A device the kit opened on this BIOS is what the walk found: VBE 3.0,
// its memory, OEM string, first linear base, capabilities, and its usable
// modes (99 at most).
void expectOpenedAsWalked(const PB_deviceState &s, RawBios raw);

} // namespace pbtest

#endif
