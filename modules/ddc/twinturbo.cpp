// Chip part of ddcmod6: the iXMICRO TwinTurbo 128 and 128+. The register
// window lies 8 MB into BAR0; the revision field of MMIO[0x90] tells the
// two chips apart.
#include "ddcchip.h"

const char *const DDC_chipNameTable[] = {
    "iXMICRO",        // vendor
    "TwinTurbo 128",  // 0
    "TwinTurbo 128+", // 1
    nullptr,
};

namespace {

enum {
    TT_REVISION = 0x90,   // bits 8-11
    TT_DDC_ENABLE = 0x80, // output enables: bit 4 SCL, bit 3 SDA
    TT_DDC_DATA = 0x84,   // levels: bit 4 SCL, bit 3 SDA
    TT_SCL = 0x10,
    TT_SDA = 0x08
};

// Bits 7-9 of MMIO[0x60] all set when on.
const DDC_syncField kSyncField = {0x60, 0x380, {0x000, 0x180, 0x280, 0x380}};

void chipPower(uint8_t state) { DDC_writeSyncField(&kSyncField, state); }
const DDC_enabledLines kLines = {TT_DDC_ENABLE, TT_DDC_DATA, TT_SCL, TT_SDA};

} // namespace

int chipRequestWindow(void)
{
    DDC_header.registerBase = DDC_bar0Address() + 0x800000u;
    DDC_header.registerLength = 0x80000;
    return 1;
}

int chipIdentify(void)
{
    if (DDC_deviceID() != 0x9128)
        return 0;
    uint32_t revision = (*DDC_mmio32(TT_REVISION) >> 8) & 0xF;
    DDC_state.chipIndex = revision > 1 ? 1 : 0;
    return 1;
}

void chipInstall(void)
{
    DDC_state.powerCapabilities = DDC_POWER_STANDBY | DDC_POWER_SUSPEND | DDC_POWER_OFF;
    DDC_state.ddcCapabilities = 0x0F;
    DDC_state.chipPower = chipPower;
    DDC_installEnabledLines(&kLines);
}
