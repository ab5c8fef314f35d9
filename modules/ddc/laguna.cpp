// Chip part of ddcmod5: the Cirrus Logic Laguna 5462, 5464 and 5465. The
// register window is BAR0 itself; the sync controls are in CR1A, the DDC
// lines in MMIO[0x280] once SR08 bit 6 has turned the DDC port on.
#include "ddcchip.h"

const char *const DDC_chipNameTable[] = {
    "Cirrus Logic Laguna", // vendor
    "5462",                // 0
    "5464",                // 1
    "5465",                // 2
    nullptr,
};

namespace {

enum {
    CL_CR_SYNC = 0x1A,   // bits 2-3
    CL_SR_DDC = 0x08,    // bit 6: DDC port on
    CL_DDC_LINES = 0x280 // bit 7 SCL and bit 0 SDA driven, bit 15 SCL and bit 8 SDA sensed
};

const uint16_t kDeviceIDs[] = {0x00D0, 0x00D4, 0x00D6}; // by chip index

// CR1A bits 2-3 for on, standby, suspend and off.
const uint8_t kSyncValue[4] = {0x0, 0x8, 0x4, 0xC};

void chipPower(uint8_t state)
{
    int slot = DDC_powerSlot(state);
    if (slot >= 0)
        VGA_modifyIndexed(DDC_CRTC_INDEX, CL_CR_SYNC, 0x0C, kSyncValue[slot]);
}

// The port stays on after close.
void openI2CPort(void) { VGA_setIndexedBits(DDC_SEQ_INDEX, CL_SR_DDC, 0x40); }
void closeI2CPort(void) {}
void driveSCL(int32_t, int32_t level) { DDC_setMmioBit32(CL_DDC_LINES, 0x0080, level); }
void driveSDA(int32_t, int32_t level) { DDC_setMmioBit32(CL_DDC_LINES, 0x0001, level); }
int senseSCL(void) { return (*DDC_mmio32(CL_DDC_LINES) >> 15) & 1; }
int senseSDA(void) { return (*DDC_mmio32(CL_DDC_LINES) >> 8) & 1; }

const DDC_lineFunctions kLines = {
    openI2CPort, driveSCL, driveSDA, senseSCL, senseSDA, closeI2CPort,
};

} // namespace

int chipRequestWindow(void)
{
    DDC_header.registerBase = DDC_bar0Address();
    DDC_header.registerLength = 0x8000;
    return 1;
}

int chipIdentify(void)
{
    for (int i = 0; i < static_cast<int>(sizeof kDeviceIDs / sizeof kDeviceIDs[0]); ++i) {
        if (kDeviceIDs[i] == DDC_deviceID()) {
            DDC_state.chipIndex = i;
            return 1;
        }
    }
    return 0;
}

void chipInstall(void)
{
    DDC_state.powerCapabilities = DDC_POWER_STANDBY | DDC_POWER_SUSPEND | DDC_POWER_OFF;
    DDC_state.ddcCapabilities = 0x0F;
    DDC_state.chipPower = chipPower;
    DDC_installLines(kLines);
}
