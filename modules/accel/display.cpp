// Group 2 of accelmod: bank selection, display start, the retrace status
// and the retrace end offset. The palette entries are in palette.cpp.
#include "accel.h"

namespace {

enum : uint16_t { VGA_INPUT_STATUS_0 = 0x3C2 };

enum : uint8_t {
    STATUS_RETRACE = 0x08,     // input status 1: vertical retrace
    STATUS_FLIP_LATCHED = 0x80, // input status 0: a retrace came since the latch was armed

    CR_START_HIGH = 0x0C,
    CR_START_LOW = 0x0D,
    CR_VSYNC_END = 0x11,
    CR_START_EXTENDED = 0x69,
    CR_BANK = 0x6A,

    // CR11: bit 4 0 holds the retrace latch clear, bit 5 1 keeps it from
    // raising an interrupt; bits 0-3 the vertical retrace end.
    CR11_LATCH_RUN = 0x10,
    CR11_LATCH_QUIET = 0x20,
    CR11_VSYNC_END_MASK = 0x0F,

    // Attribute index of the horizontal pixel panning, with the palette
    // source bit so that the screen stays on.
    ATTR_PANNING_INDEX = 0x33,
    TEXT_PANNING = 8
};

// The streams processor's primary stream start (ViRGE and ViRGE/DX/GX).
const uint32_t MM_PRIMARY_START = 0x81C0;

bool streamsShowDepth(void)
{
    int chip = accelDevice.chipIndex;
    return accelDevice.currentMode.bitsPerPixel == 24 && (chip == ACCEL_CHIP_VIRGE || chip == ACCEL_CHIP_VIRGEDX);
}

void waitWhileRetrace(void)
{
    while (PORT_in8(VGA_INPUT_STATUS_1) & STATUS_RETRACE) {
    }
}

void waitUntilRetrace(void)
{
    while (!(PORT_in8(VGA_INPUT_STATUS_1) & STATUS_RETRACE)) {
    }
}

// Clears the latch that GetFlipStatus reads and lets the next retrace set
// it again.
void rearmFlipLatch(void)
{
    uint8_t v = VGA_readIndexed(VGA_CRTC_INDEX, CR_VSYNC_END);
    PORT_out8(VGA_CRTC_INDEX + 1, static_cast<uint8_t>((v & ~CR11_LATCH_RUN) | CR11_LATCH_QUIET));
    PORT_out8(VGA_CRTC_INDEX + 1, static_cast<uint8_t>((v & ~CR11_LATCH_QUIET) | CR11_LATCH_RUN));
}

// The CRTC start address and the pixel panning of a byte offset.
void writeCrtcStart(uint32_t offset)
{
    uint8_t bits = accelDevice.currentMode.bitsPerPixel;
    uint32_t panning, start;
    if (bits >= 8) {
        panning = (offset & 3) * 2;
        start = offset >> 2;
    } else if (bits == 4) {
        panning = offset & 7;
        start = offset >> 3;
    } else {
        panning = TEXT_PANNING;
        start = offset;
    }
    // The 0x3DA read before this call left the attribute flip-flop at the
    // index.
    PORT_out8(VGA_ATTR_INDEX, ATTR_PANNING_INDEX);
    PORT_out8(VGA_ATTR_INDEX, static_cast<uint8_t>(panning));
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_START_LOW, static_cast<uint8_t>(start));
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_START_HIGH, static_cast<uint8_t>(start >> 8));
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_START_EXTENDED, static_cast<uint8_t>(start >> 16));
}

} // namespace

void writeWindowRegister(uint32_t offset, uint32_t value)
{
    *reinterpret_cast<volatile uint32_t *>(accelDevice.header.registerMap + offset) = value;
}

extern "C" void SetBank(int32_t bank)
{
    if (accelDevice.currentMode.bitsPerPixel == 4)
        bank *= 4; // a planar bank is 64 KB of each of the four planes
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_BANK, static_cast<uint8_t>(bank));
}

extern "C" void MoveDisplayStart(uint32_t offset, int32_t wait)
{
    waitWhileRetrace(); // also puts the attribute flip-flop at the index
    rearmFlipLatch();
    if (streamsShowDepth())
        writeWindowRegister(MM_PRIMARY_START, offset);
    else
        writeCrtcStart(offset);
    if (wait)
        waitUntilRetrace();
}

extern "C" int32_t GetFlipStatus(void) { return (PORT_in8(VGA_INPUT_STATUS_0) & STATUS_FLIP_LATCHED) ? 1 : 0; }

extern "C" int32_t InVerticalRetrace(void) { return (PORT_in8(VGA_INPUT_STATUS_1) & STATUS_RETRACE) ? 1 : 0; }

extern "C" void WaitVerticalRetrace(void)
{
    waitWhileRetrace();
    waitUntilRetrace();
}

// The pair adjusts the vertical sync of the current timing, the sync that
// CR11 ends.
extern "C" void SetRetraceEndOffset(int32_t offset)
{
    GA_crtcTimings &t = accelDevice.currentTiming;
    t.vSyncEnd = static_cast<uint16_t>(t.vSyncStart + offset);
    VGA_modifyIndexed(VGA_CRTC_INDEX, CR_VSYNC_END, CR11_VSYNC_END_MASK, static_cast<uint8_t>(t.vSyncEnd));
}

extern "C" int32_t GetRetraceEndOffset(void)
{
    const GA_crtcTimings &t = accelDevice.currentTiming;
    return static_cast<int32_t>(t.vSyncEnd) - static_cast<int32_t>(t.vSyncStart);
}

void installDriverGroup(void)
{
    GA_driverTable &d = accelDevice.driver;
    d.SetBank = SetBank;
    d.MoveDisplayStart = MoveDisplayStart;
    d.GetFlipStatus = GetFlipStatus;
    d.InVerticalRetrace = InVerticalRetrace;
    d.WaitVerticalRetrace = WaitVerticalRetrace;
    d.SetRetraceEndOffset = SetRetraceEndOffset;
    d.GetRetraceEndOffset = GetRetraceEndOffset;
    d.LoadPalette = LoadPalette;
    d.LoadGammaRamp = LoadGammaRamp;
}
