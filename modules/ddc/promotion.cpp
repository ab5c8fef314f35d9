// Chip part shared by ddcmod2 and ddcmod3: the Alliance ProMotion family.
// The sync controls and the DDC lines share one byte of the register block
// at the top of the first 4 MB of BAR0; the block decodes only while the
// extended sequencer registers set it up (beginRegisterAccess). The two
// modules differ in their chip lists (promotion_*.cpp).
#include "ddcchip.h"
#include "promotion.h"

namespace {

enum {
    PM_SR_LOCK = 0x10,     // 0x12 opens the extended sequencer registers
    PM_SR_APERTURE = 0x1B, // register block decoding
    PM_SR_SELECT = 0x1C,   // bits 0-4: where the block decodes
    PM_DDC_CONTROL = 0xD0  // window byte: bits 0-1 sync, 3 SCL, 4 SDA, 5/6 output enables
};

// What beginRegisterAccess found, for endRegisterAccess to put back.
uint8_t keptSR1C;
uint8_t keptSR1B;

void beginRegisterAccess()
{
    VGA_writeIndexed(DDC_SEQ_INDEX, PM_SR_LOCK, 0x12);
    keptSR1C = VGA_readIndexed(DDC_SEQ_INDEX, PM_SR_SELECT);
    keptSR1B = VGA_readIndexed(DDC_SEQ_INDEX, PM_SR_APERTURE);
    VGA_writeIndexed(DDC_SEQ_INDEX, PM_SR_APERTURE, 0x24);
    VGA_modifyIndexed(DDC_SEQ_INDEX, PM_SR_SELECT, 0x1F, 0x15);
}

void endRegisterAccess()
{
    VGA_writeIndexed(DDC_SEQ_INDEX, PM_SR_LOCK, 0x12);
    VGA_writeIndexed(DDC_SEQ_INDEX, PM_SR_SELECT, keptSR1C);
    VGA_writeIndexed(DDC_SEQ_INDEX, PM_SR_APERTURE, keptSR1B);
}

// Bits 0-1 of the control byte for on, standby, suspend and off.
const uint8_t kSyncValue[4] = {0, 1, 2, 3};

void chipPower(uint8_t state)
{
    int slot = DDC_powerSlot(state);
    beginRegisterAccess();
    if (slot >= 0) {
        volatile uint8_t *control = DDC_mmio8(PM_DDC_CONTROL);
        *control = static_cast<uint8_t>((*control & ~0x03) | kSyncValue[slot]);
    }
    endRegisterAccess();
}

// The register set-up stays in force from open to close.
void openI2CPort(void)
{
    beginRegisterAccess();
    volatile uint8_t *control = DDC_mmio8(PM_DDC_CONTROL);
    *control = static_cast<uint8_t>((*control & 0x87) | 0x60);
}

void closeI2CPort(void) { endRegisterAccess(); }

void driveSCL(int32_t, int32_t level) { DDC_setMmioBit8(PM_DDC_CONTROL, 0x08, level); }
void driveSDA(int32_t, int32_t level) { DDC_setMmioBit8(PM_DDC_CONTROL, 0x10, level); }

// With its output enable cleared a line's bit reads the line itself.
int senseLine(uint8_t enable, uint8_t bit)
{
    DDC_setMmioBit8(PM_DDC_CONTROL, enable, 0);
    uint8_t seen = *DDC_mmio8(PM_DDC_CONTROL);
    DDC_setMmioBit8(PM_DDC_CONTROL, enable, 1);
    return (seen & bit) ? 1 : 0;
}

int senseSCL(void) { return senseLine(0x40, 0x08); }
int senseSDA(void) { return senseLine(0x20, 0x10); }

const DDC_lineFunctions kLines = {
    openI2CPort, driveSCL, driveSDA, senseSCL, senseSDA, closeI2CPort,
};

} // namespace

// The block sits 2 KB below the end of the first 4 MB of the BAR. The BAR's
// flag bits (memory type, prefetchable) are no part of the address.
int chipRequestWindow(void)
{
    DDC_header.registerBase = DDC_bar0Address() + 0x3FF800u;
    DDC_header.registerLength = 0x800;
    return 1;
}

int chipIdentify(void)
{
    for (int i = 0; PM_chips[i].deviceID; ++i) {
        if (PM_chips[i].deviceID == DDC_deviceID()) {
            DDC_state.chipIndex = i;
            return 1;
        }
    }
    return 0;
}

// Every chip gets the line functions, even those that do not claim DDC.
void chipInstall(void)
{
    DDC_state.powerCapabilities = DDC_POWER_STANDBY | DDC_POWER_SUSPEND | DDC_POWER_OFF;
    DDC_state.ddcCapabilities = PM_chips[DDC_state.chipIndex].ddcCapabilities;
    DDC_state.chipPower = chipPower;
    DDC_installLines(kLines);
}
