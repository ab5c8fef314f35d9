// Chip part of ddcmod1: the Macronix 86100 family. Everything is reached
// through the VGA ports; the later chips (86250, 86251) keep their extended
// CRTC registers behind the CR19 lock and have DDC lines, the earlier ones
// neither.
#include "ddcchip.h"

const char *const DDC_chipNameTable[] = {
    "Macronix",      // vendor
    "ddcmod1 86100", // 0
    "ddcmod1 86101", // 1
    "ddcmod1 86200", // 2
    "ddcmod1 86250", // 3
    "ddcmod1 86251", // 4
    nullptr,
};

namespace {

enum { MX_86100, MX_86101, MX_86200, MX_86250, MX_86251 };

enum {
    MX_CR_LOCK = 0x19,  // 0x88 opens the extended registers, 0 closes them
    MX_CR_POWER = 0x26, // sync controls
    MX_CR_DDC = 0x27,   // DDC port control
    MX_CR_SENSE = 0x50, // bit 2 SCL, bit 3 SDA as the lines stand
    MX_CR_CHIP = 0xF1,  // chip identification
    MX_SR_DRIVE = 0x1E  // bit 5 SCL, bit 6 SDA as driven
};

void unlockExtendedRegisters() { VGA_writeIndexed(DDC_CRTC_INDEX, MX_CR_LOCK, 0x88); }
void lockExtendedRegisters() { VGA_writeIndexed(DDC_CRTC_INDEX, MX_CR_LOCK, 0x00); }

// The sync field of CR26 per generation: its mask and the values of on,
// standby, suspend and off.
struct PowerField {
    uint8_t mask;
    uint8_t value[4];
    bool locked; // behind the CR19 lock
};
const PowerField kEarlyPower = {0x06, {0x00, 0x04, 0x02, 0x06}, false};
const PowerField kLatePower = {0x3C, {0x00, 0x04, 0x10, 0x14}, true};

void setPower(const PowerField &f, uint8_t state)
{
    int slot = DDC_powerSlot(state);
    if (f.locked)
        unlockExtendedRegisters();
    if (slot >= 0)
        VGA_modifyIndexed(DDC_CRTC_INDEX, MX_CR_POWER, f.mask, f.value[slot]);
    if (f.locked)
        lockExtendedRegisters();
}

void earlyPower(uint8_t state) { setPower(kEarlyPower, state); }
void latePower(uint8_t state) { setPower(kLatePower, state); }

// The port stays unlocked from open to close; the line functions rely on it.
void openI2CPort(void)
{
    unlockExtendedRegisters();
    VGA_writeIndexed(DDC_CRTC_INDEX, MX_CR_DDC, 0x62);
}

void closeI2CPort(void)
{
    VGA_writeIndexed(DDC_CRTC_INDEX, MX_CR_DDC, 0x00);
    lockExtendedRegisters();
}

void driveSCL(int32_t, int32_t level) { VGA_modifyIndexed(DDC_SEQ_INDEX, MX_SR_DRIVE, 0x20, (level & 1) ? 0x20 : 0); }
void driveSDA(int32_t, int32_t level) { VGA_modifyIndexed(DDC_SEQ_INDEX, MX_SR_DRIVE, 0x40, (level & 1) ? 0x40 : 0); }
int senseSCL(void) { return (VGA_readIndexed(DDC_CRTC_INDEX, MX_CR_SENSE) >> 2) & 1; }
int senseSDA(void) { return (VGA_readIndexed(DDC_CRTC_INDEX, MX_CR_SENSE) >> 3) & 1; }

const DDC_lineFunctions kLines = {
    openI2CPort, driveSCL, driveSDA, senseSCL, senseSDA, closeI2CPort,
};

} // namespace

// The module asks for a window although it reaches its registers through
// ports.
int chipRequestWindow(void)
{
    DDC_header.registerBase = (DDC_state.pci.baseAddress[0] & 0xFFF00000u) + 0x100000u;
    DDC_header.registerLength = 0x10000;
    return 1;
}

int chipIdentify(void)
{
    switch (DDC_deviceID()) {
    case 0x0066:
    case 0x8888: {
        uint8_t family = VGA_readIndexed(DDC_CRTC_INDEX, MX_CR_CHIP) >> 4;
        DDC_state.chipIndex = family == 7 ? MX_86101 : family == 8 ? MX_86200 : MX_86100;
        return 1;
    }
    case 0x8625:
    case 0x8626: {
        unlockExtendedRegisters();
        uint8_t chip = VGA_readIndexed(DDC_CRTC_INDEX, MX_CR_CHIP);
        DDC_state.chipIndex = chip == 0x25 ? MX_86250 : chip == 0x26 ? MX_86251 : MX_86100;
        lockExtendedRegisters();
        return 1;
    }
    default:
        return 0;
    }
}

void chipInstall(void)
{
    DDC_state.powerCapabilities = DDC_POWER_STANDBY | DDC_POWER_SUSPEND | DDC_POWER_OFF;
    if (DDC_state.chipIndex < MX_86250) {
        DDC_state.ddcCapabilities = 0;
        DDC_state.chipPower = earlyPower;
        return;
    }
    DDC_state.ddcCapabilities = 0x0F;
    DDC_state.chipPower = latePower;
    DDC_installLines(kLines);
}
