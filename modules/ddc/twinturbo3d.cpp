// Chip part of ddcmod4: the iXMICRO TwinTurbo 128-3D. Its register window
// lies 32 MB into BAR0. Depending on the chip (MMIO[0xF0] bit 12) the sync
// controls are either a field of MMIO[0x154] or indirect register 0 behind
// the chip registers 16 MB further on, reached as index 0 and data 10.
#include "ddcchip.h"

const char *const DDC_chipNameTable[] = {
    "iXMICRO",          // vendor
    "TwinTurbo 128-3D", // 0
    nullptr,
};

namespace {

enum {
    TT_CONFIG = 0xF0,           // bit 12: sync controls in MMIO[0x154]
    TT_DDC_ENABLE = 0xE0,       // output enables: bit 4 SCL, bit 3 SDA
    TT_DDC_DATA = 0xE4,         // levels: bit 4 SCL, bit 3 SDA
    TT_SCL = 0x10,
    TT_SDA = 0x08,
    TT_CHIP_REGISTERS = 0x1000000, // chip register n is the word at 4 n from here
    TT_POWER_REGISTER = 0       // indirect register of the sync controls
};

// The window covers the chip registers too, so that the indirect path is
// inside the mapping whichever way the chip turns out to work.
const uint32_t kWindowLength = TT_CHIP_REGISTERS + 256 * 4;

// Method A: bits 6-8 of MMIO[0x154] all set when on.
const DDC_syncField kSyncField = {0x154, 0x1C0, {0x000, 0x0C0, 0x140, 0x1C0}};

// Method B: bits set in indirect register 0's low nibble for on, standby,
// suspend and off (on puts back what was there before the first change).
const uint8_t kSyncOff[4] = {0x00, 0x08, 0x02, 0x0A};
const uint8_t kSyncBits = 0x0A;

bool syncInWindow;                // method A
int32_t savedPowerRegister = -1;  // indirect register 0 as it was when on

uint8_t readChipRegisterTT(uint8_t reg) { return *DDC_mmio8(TT_CHIP_REGISTERS + 4u * reg); }
void writeChipRegisterTT(uint8_t reg, uint8_t value) { *DDC_mmio32(TT_CHIP_REGISTERS + 4u * reg) = value; }

void windowPower(uint8_t state) { DDC_writeSyncField(&kSyncField, state); }

void indirectPower(uint8_t state)
{
    uint8_t current = DDC_state.readIndirect(TT_POWER_REGISTER);
    if (savedPowerRegister == -1)
        savedPowerRegister = current;
    uint8_t low = current & 0x0F;
    int slot = DDC_powerSlot(state);
    if (slot == 0) {
        DDC_state.writeIndirect(TT_POWER_REGISTER, static_cast<uint8_t>(savedPowerRegister));
        savedPowerRegister = -1;
    } else if (slot > 0) {
        // The sync bits of the state before are dropped: standby then
        // suspend must not leave both syncs off.
        DDC_state.writeIndirect(TT_POWER_REGISTER, static_cast<uint8_t>((low & ~kSyncBits) | kSyncOff[slot]));
    } else {
        DDC_state.writeIndirect(TT_POWER_REGISTER, low);
    }
}

const DDC_enabledLines kLines = {TT_DDC_ENABLE, TT_DDC_DATA, TT_SCL, TT_SDA};

} // namespace

int chipRequestWindow(void)
{
    DDC_header.registerBase = DDC_bar0Address() + 0x2000000u;
    DDC_header.registerLength = kWindowLength;
    return 1;
}

int chipIdentify(void)
{
    if (DDC_deviceID() != 0x9135)
        return 0;
    DDC_state.chipIndex = 0;
    syncInWindow = (*DDC_mmio32(TT_CONFIG) & 0x1000) != 0;
    if (!syncInWindow) {
        indirectIndexReg = 0;
        indirectDataReg = 10;
        readChipRegister = readChipRegisterTT;
        writeChipRegister = writeChipRegisterTT;
    }
    return 1;
}

void chipInstall(void)
{
    DDC_state.powerCapabilities = DDC_POWER_STANDBY | DDC_POWER_SUSPEND | DDC_POWER_OFF;
    DDC_state.ddcCapabilities = 0x0F;
    DDC_state.chipPower = syncInWindow ? windowPower : indirectPower;
    DDC_installEnabledLines(&kLines);
}
