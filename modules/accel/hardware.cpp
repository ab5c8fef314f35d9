// Starting the hardware: the VGA awake test, InitHardware with the chip
// detection, the chip state, the linear window and memory sizing, and the
// S3 register locks and screen switches they use.
#include "accel.h"

namespace {

// An index/value pair written as one 16-bit word to an index port.
struct portWord {
    uint16_t port;
    uint16_t value;
};

// CR38 = 0x48 opens CR30-CR3F, CR39 = 0xA0 opens CR40-CRFF, SR08 = 0x06
// opens SR09-SRFF.
const portWord unlockSequence[] = {
    {VGA_CRTC_INDEX, 0x4838},
    {VGA_CRTC_INDEX, 0xA039},
    {VGA_SEQ_INDEX, 0x0608},
};
// Closing the extended sequencer registers; the CRTC extensions stay open
// for the driver's other entries.
const portWord lockSequence[] = {
    {VGA_SEQ_INDEX, 0x0008},
};

template <size_t N> void writeWords(const portWord (&sequence)[N])
{
    for (const portWord &w : sequence)
        PORT_out16(w.port, w.value);
}

// Chip identification: CR30 gives the family in its high nibble, CR2E the
// chip.
enum : uint8_t {
    CR_DEVICE_ID_LOW = 0x2E,
    CR_CHIP_ID = 0x30,
    CHIP_ID_CLASS_MASK = 0xF0,
    CHIP_ID_CLASS = 0xE0
};

// The linear window: CR58 bits 0-1 its size (3: the largest), bit 4 on;
// CR59 and CR5A its base, bits 24-31 and 16-23.
enum : uint8_t {
    CR_LINEAR_CONTROL = 0x58,
    CR_LINEAR_BASE_HIGH = 0x59,
    CR_LINEAR_BASE_LOW = 0x5A,
    LINEAR_WINDOW_BITS = 0x13
};

enum : uint8_t { SR_CLOCKING_MODE = 0x01, SCREEN_OFF_BIT = 0x20, ATTR_PALETTE_SOURCE = 0x20 };

// Names of the DAC and the clock synthesiser, by their index.
const char *const dacNames[] = {"S3 Virge Internal 24 bit DAC"};
const char *const clockNames[] = {"S3 Virge Internal Clock"};

const uint32_t DEVICE_ATTRIBUTES = GA_ATTR_MULTIBUFFER | GA_ATTR_BANKED | GA_ATTR_LINEAR | GA_ATTR_2DACCEL |
                                   GA_ATTR_HWCURSOR | GA_ATTR_DOUBLESCAN | 0x100 | 0x200 | GA_ATTR_TRIPLEBUFFER;
static_assert(DEVICE_ATTRIBUTES == 0x79F, "the device's attributes");

// 1 to 8 MB, by the first marker that does not read back.
const uint32_t MB = 1u << 20;
const uint32_t MAX_MEMORY_MB = 8;

int detectChip(void)
{
    unlockRegisters();
    accelDevice.revision = accelDevice.pci.revision;
    if ((VGA_readIndexed(VGA_CRTC_INDEX, CR_CHIP_ID) & CHIP_ID_CLASS_MASK) != CHIP_ID_CLASS)
        return -1;
    uint8_t code = VGA_readIndexed(VGA_CRTC_INDEX, CR_DEVICE_ID_LOW);
    for (int chip = 0; chip < ACCEL_CHIP_COUNT; ++chip) {
        if (chipIdentities[chip].deviceCode == code)
            return chip;
    }
    return -1;
}

volatile uint32_t *memoryMarker(uint32_t megabytes)
{
    return reinterpret_cast<volatile uint32_t *>(accelDevice.header.linearMap + megabytes * MB - 4);
}

// Memory that repeats across the window overwrites the higher markers
// with the lower ones, which are written last. Contents are not kept.
uint32_t sizeMemoryKB(void)
{
    for (uint32_t i = MAX_MEMORY_MB; i >= 1; --i)
        *memoryMarker(i) = i;
    for (uint32_t i = 1; i <= MAX_MEMORY_MB; ++i) {
        if (*memoryMarker(i) != i)
            return (i - 1) * 1024;
    }
    return MAX_MEMORY_MB * 1024;
}

void copyModeNumbers(void)
{
    const chipDescriptor *chip = chipIdentities[accelDevice.chipIndex].descriptor;
    uint32_t n = 0;
    for (; n < chip->modeCount && n < ACCEL_MAX_MODES; ++n)
        accelDevice.modeList[n] = chip->modes[n].mode;
    accelDevice.modeList[n] = GA_MODE_LIST_END;
}

void copyName(char *field, const char *text) { memcpy(field, text, strlen(text) + 1); }

void fillConfigRecord(int dacIndex, int clockIndex)
{
    GA_configRecord &c = accelDevice.config;
    c.structSize = sizeof(GA_configRecord);
    copyName(c.vendorName, "S3");
    copyName(c.chipName, chipIdentities[accelDevice.chipIndex].name);
    copyName(c.dacName, dacNames[dacIndex]);
    copyName(c.clockName, clockNames[clockIndex]);
    copyName(c.versionText, "7.00");
    copyName(c.buildDate, "Sep 17 1998 - Build 169");
}

void installInitGroup(void)
{
    accelDevice.init.GetConfigInfo = GetConfigInfo;
    accelDevice.init.GetVideoModeInfo = GetVideoModeInfo;
    accelDevice.init.SetVideoMode = SetVideoMode;
    accelDevice.init.GetVideoMode = GetVideoMode;
    accelDevice.init.GetNearestPixelClock = GetNearestPixelClock;
}

} // namespace

void enableLinearWindow(void)
{
    uint32_t base = accelDevice.header.linearBase;
    VGA_clearIndexedBits(VGA_CRTC_INDEX, CR_LINEAR_CONTROL, LINEAR_WINDOW_BITS);
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_LINEAR_BASE_HIGH, static_cast<uint8_t>(base >> 24));
    VGA_writeIndexed(VGA_CRTC_INDEX, CR_LINEAR_BASE_LOW, static_cast<uint8_t>(base >> 16));
    VGA_setIndexedBits(VGA_CRTC_INDEX, CR_LINEAR_CONTROL, LINEAR_WINDOW_BITS);
}

void disableLinearWindow(void) { VGA_clearIndexedBits(VGA_CRTC_INDEX, CR_LINEAR_CONTROL, LINEAR_WINDOW_BITS); }

void unlockRegisters(void) { writeWords(unlockSequence); }
void lockRegisters(void) { writeWords(lockSequence); }

void screenOff(void)
{
    VGA_setIndexedBits(VGA_SEQ_INDEX, SR_CLOCKING_MODE, SCREEN_OFF_BIT);
    PORT_in8(VGA_INPUT_STATUS_1);
    PORT_out8(VGA_ATTR_INDEX, 0);
}

void screenOn(void)
{
    VGA_clearIndexedBits(VGA_SEQ_INDEX, SR_CLOCKING_MODE, SCREEN_OFF_BIT);
    PORT_in8(VGA_INPUT_STATUS_1);
    PORT_out8(VGA_ATTR_INDEX, ATTR_PALETTE_SOURCE);
}

int vgaAwakeTest(void)
{
    if (PORT_in8(VGA_MISC_READ) != 0xFF)
        return 1;
    // A card the BIOS did not start: enable its VGA, select the colour
    // addresses and open the DAC mask, then ask again.
    PORT_out8(VGA_ENABLE, 1);
    PORT_out8(VGA_MISC_WRITE, 1);
    PORT_out8(VGA_DAC_MASK, 0xFF);
    return PORT_in8(VGA_MISC_READ) != 0xFF ? 0 : -1;
}

extern "C" int32_t InitHardware(void)
{
    layOutFunctionGroups();
    installInitGroup();

    int chip = detectChip();
    if (chip < 0)
        return GA_INIT_NO_CHIP;
    accelDevice.chipIndex = chip;
    installEngineTables();

    if (accelDevice.awake) {
        int32_t result = saveChipState();
        if (result != GA_INIT_OK)
            return result;
    } else {
        int32_t result = restoreChipState();
        if (result != GA_INIT_OK) {
            PORT_out8(VGA_ENABLE, 0); // leave the card's VGA off again
            return result;
        }
    }

    enableLinearWindow();
    accelDevice.memoryKB = sizeMemoryKB();
    disableLinearWindow();
    accelDevice.header.memorySize = accelDevice.memoryKB;
    accelDevice.header.attributes = DEVICE_ATTRIBUTES;
    setUpClocks();
    installDriverGroup();
    installCursorGroup();
    lockRegisters();

    copyModeNumbers();
    fillConfigRecord(0, 0);
    findStartMode();
    return GA_INIT_OK;
}
