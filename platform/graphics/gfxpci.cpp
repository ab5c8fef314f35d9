// The PCI bus scan: configuration mechanism 1, the address written to 0xCF8
// and the data read from 0xCFC, over every bus, device and function in that
// order. Functions 1 to 7 of a device are looked at only when its function 0
// says it has several, as on real buses.
#include "gfxbus.h"
#include "vgaregs.h"

namespace {

const uint16_t PCI_CONFIG_ADDRESS = 0xCF8;
const uint16_t PCI_CONFIG_DATA = 0xCFC;
const uint32_t PCI_ENABLE = 0x80000000u;
const uint16_t PCI_NO_FUNCTION = 0xFFFF;
const uint8_t PCI_MULTIFUNCTION = 0x80;

uint16_t vendorOf(uint8_t bus, uint8_t device, uint8_t function)
{
    // The vendor ID is the low half of the first dword; the cast drops the device ID above it.
    return static_cast<uint16_t>(GFX_pciRead32(bus, device, function, 0x00));
}

uint8_t headerTypeOf(uint8_t bus, uint8_t device)
{
    // The header type is byte 0x0E, the third byte of the dword at 0x0C.
    return static_cast<uint8_t>(GFX_pciRead32(bus, device, 0, 0x0C) >> 16);
}

uint8_t classOf(uint8_t bus, uint8_t device, uint8_t function)
{
    return static_cast<uint8_t>(GFX_pciRead32(bus, device, function, 0x08) >> 24);
}

uint32_t configAddress(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset)
{
    // Bus 1, device 2, function 0, offset 0x06 gives 0x80011004: the low two offset bits are
    // dropped, since the address selects a whole dword.
    return PCI_ENABLE | static_cast<uint32_t>(bus) << 16 | static_cast<uint32_t>(device & 0x1F) << 11 |
           static_cast<uint32_t>(function & 0x07) << 8 | (offset & 0xFCu);
}

} // namespace

void GFX_readHeader(GFX_pciFunction &f)
{
    for (uint8_t offset = 0; offset < GFX_PCI_HEADER_SIZE; offset += 4) {
        uint32_t value = GFX_pciRead32(f.bus, f.device, f.function, offset);
        memcpy(&f.config[offset], &value, 4);
    }
}

void GFX_pciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint16_t value)
{
    // The address must go out first, as it selects the register the data port then reaches.
    PORT_out32(PCI_CONFIG_ADDRESS, configAddress(bus, device, function, offset));
    // Offset & 2 picks the half of the dword: 0x04 goes to 0xCFC, 0x06 to 0xCFE. A 16-bit write to
    // the command word leaves the status word beside it alone, whose bits clear when written as 1.
    PORT_out16(static_cast<uint16_t>(PCI_CONFIG_DATA + (offset & 2)), value);
}

uint32_t GFX_pciRead32(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset)
{
    PORT_out32(PCI_CONFIG_ADDRESS, configAddress(bus, device, function, offset));
    return PORT_in32(PCI_CONFIG_DATA);
}

int GFX_scanDisplayDevices(GFX_pciFunction *found, int max)
{
    int count = 0;
    // An 8-bit counter would wrap before 256 and the loop would never end.
    for (unsigned bus = 0; bus < 256; ++bus) {
        for (uint8_t device = 0; device < 32; ++device) {
            if (vendorOf(bus, device, 0) == PCI_NO_FUNCTION)
                continue;
            // A single-function device may answer at every function number, so probing all eight
            // could list it several times.
            uint8_t functions = (headerTypeOf(bus, device) & PCI_MULTIFUNCTION) ? 8 : 1;
            for (uint8_t function = 0; function < functions; ++function) {
                // Once max entries are stored, further functions are still probed but not written
                // to found.
                if (vendorOf(bus, device, function) == PCI_NO_FUNCTION ||
                    classOf(bus, device, function) != GFX_PCI_CLASS_DISPLAY || count == max)
                    continue;
                GFX_pciFunction &f = found[count++];
                f.bus = static_cast<uint8_t>(bus);
                f.device = device;
                f.function = function;
                // GFX_readHeader addresses the function through the three fields just set, so it
                // comes last.
                GFX_readHeader(f);
            }
        }
    }
    return count;
}
