// The entries of group 2 that a mode set itself uses: the bank, the display
// start, the vertical retrace and the DAC palette and gamma ramp. They act
// on the mode set last (its depth and chip).
#include "accel.h"

namespace {

enum : uint8_t {
    CR_START_HIGH = 0x0C,
    CR_START_LOW = 0x0D,
    CR_VERTICAL_SYNC_END = 0x11,
    CR_START_EXTENDED = 0x69, // display start bits 16-23
    CR_BANK = 0x6A,
    ATTR_PANNING = 0x13 | 0x20 // horizontal panning, the palette left on
};
enum : uint16_t { DAC_WRITE_INDEX = 0x3C8, DAC_DATA = 0x3C9 };
enum : uint8_t { STATUS_RETRACE = 0x08 };
// The streams processor's start of the primary stream.
const uint32_t MM_PRIMARY_START = 0x81C0;

bool streamsDepth(void)
{
    int chip = accelDevice.chipIndex;
    return accelDevice.currentMode.bitsPerPixel == 24 && (chip == ACCEL_CHIP_VIRGE || chip == ACCEL_CHIP_VIRGEDX);
}

void waitWhileRetrace(void)
{
    while (PORT_in8(VGA_INPUT_STATUS_1) & STATUS_RETRACE) {
    }
}

void waitForRetrace(void)
{
    while (!(PORT_in8(VGA_INPUT_STATUS_1) & STATUS_RETRACE)) {
    }
}

void writeColours(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait, int shift)
{
    if (wait)
        WaitVerticalRetrace();
    PORT_out8(DAC_WRITE_INDEX, static_cast<uint8_t>(first));
    for (int32_t i = 0; i < count; ++i) {
        PORT_out8(DAC_DATA, static_cast<uint8_t>(entries[i].red >> shift));
        PORT_out8(DAC_DATA, static_cast<uint8_t>(entries[i].green >> shift));
        PORT_out8(DAC_DATA, static_cast<uint8_t>(entries[i].blue >> shift));
    }
}

} // namespace

void writeWindowRegister(uint32_t offset, uint32_t value)
{
    *reinterpret_cast<volatile uint32_t *>(accelDevice.header.registerMap + offset) = value;
}

extern "C" void SetBank(int32_t bank)
{
    // Planar modes: a bank of each plane is four banks of video memory.
    int32_t value = accelDevice.currentMode.bitsPerPixel == 4 ? bank * 4 : bank;
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_BANK, static_cast<uint8_t>(value));
}

extern "C" void MoveDisplayStart(uint32_t offset, int32_t wait)
{
    waitWhileRetrace();
    // Re-arm the retrace latch that GetFlipStatus reads.
    uint8_t v = VGA_readIndexed(VGA_CRTC_INDEX, CR_VERTICAL_SYNC_END);
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_VERTICAL_SYNC_END, static_cast<uint8_t>((v & ~0x10) | 0x20));
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_VERTICAL_SYNC_END, static_cast<uint8_t>((v & ~0x20) | 0x10));
    if (streamsDepth()) {
        writeWindowRegister(MM_PRIMARY_START, offset);
    } else {
        uint8_t bits = accelDevice.currentMode.bitsPerPixel;
        uint32_t panning, start;
        if (bits >= 8) {
            panning = (offset & 3) * 2;
            start = offset >> 2;
        } else if (bits == 4) {
            panning = offset & 7;
            start = offset >> 3;
        } else {
            panning = 8;
            start = offset;
        }
        PORT_out8(VGA_ATTR_INDEX, ATTR_PANNING);
        PORT_out8(VGA_ATTR_INDEX, static_cast<uint8_t>(panning));
        VGA_writeIndexed(VGA_CRTC_INDEX, CR_START_LOW, static_cast<uint8_t>(start));
        VGA_writeIndexed(VGA_CRTC_INDEX, CR_START_HIGH, static_cast<uint8_t>(start >> 8));
        VGA_writeIndexed(VGA_CRTC_INDEX, CR_START_EXTENDED, static_cast<uint8_t>(start >> 16));
    }
    if (wait)
        waitForRetrace();
}

extern "C" int32_t InVerticalRetrace(void) { return (PORT_in8(VGA_INPUT_STATUS_1) & STATUS_RETRACE) ? 1 : 0; }

extern "C" void WaitVerticalRetrace(void)
{
    waitWhileRetrace();
    waitForRetrace();
}

extern "C" void LoadPalette(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait)
{
    writeColours(entries, count, first, wait, accelDevice.dacWidth == 8 ? 0 : 2);
}

extern "C" void LoadGammaRamp(const GA_paletteEntry *entries, int32_t count, int32_t first, int32_t wait)
{
    writeColours(entries, count, first, wait, 0);
}

void installDriverGroup(void)
{
    GA_driverTable &t = accelDevice.driver;
    t.SetBank = SetBank;
    t.MoveDisplayStart = MoveDisplayStart;
    t.InVerticalRetrace = InVerticalRetrace;
    t.WaitVerticalRetrace = WaitVerticalRetrace;
    t.LoadPalette = LoadPalette;
    t.LoadGammaRamp = LoadGammaRamp;
}
