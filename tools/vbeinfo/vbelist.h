// What the VESA BIOS's records point at in real-mode memory: texts and the
// mode-number list, read as far as the mapped areas go.
#ifndef KESTRIX_VBELIST_H
#define KESTRIX_VBELIST_H

#include <stdint.h>

#include "kestrix/vbe.h"

#include <string>
#include <vector>

// The text at a far pointer, up to its NUL (at most 255 characters).
std::string VBE_realString(uint32_t far);
// The mode numbers at a far pointer, up to the 0xFFFF that ends them (at
// most 512).
std::vector<uint16_t> VBE_modeNumbers(uint32_t far);

// One line of a mode listing: number, size, depth, memory model, window A
// and linear framebuffer base.
std::string VBE_modeLine(uint16_t mode, const VBE_modeInfo &info);

#endif
