// The PCI bus scan and the device driver module loader of graphics.bpd,
// which the DDC library builds in too, so that both libraries find the same
// devices in the same order and load their driver modules the same way.
#ifndef KESTRIX_GFXBUS_H
#define KESTRIX_GFXBUS_H

#include "bpdcore.h"
#include "klibc.h"

enum {
    GFX_MAX_DEVICES = 16,
    GFX_PCI_HEADER_SIZE = 64,
    GFX_PCI_CLASS_DISPLAY = 0x03
};

// A display-class PCI function as the bus scan found it.
struct GFX_pciFunction {
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint8_t config[GFX_PCI_HEADER_SIZE]; // the type-0 configuration header
};

// The display-class functions of the PCI bus in bus, device, function
// order, found through configuration mechanism 1 (0xCF8/0xCFC); at most max.
int GFX_scanDisplayDevices(GFX_pciFunction *found, int max);
uint32_t GFX_pciRead32(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset);
void GFX_pciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint16_t value);
// Reads the function's configuration header again (its command word changes
// when the legacy VGA resources move).
void GFX_readHeader(GFX_pciFunction &f);

// The device driver module loader: images placed in memory the host made
// executable (the library's own data), handed the library's C library.
BPD_module *GFX_loadDriverModule(const char *path);
void GFX_unloadDriverModule(BPD_module *module);

#endif
