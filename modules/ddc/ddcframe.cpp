// The DDC driver framework, the same in all six DDC modules: the driver
// entry, chip detection, the information and capability queries and the
// switch of the monitor's power state. The chip part linked with it knows
// the registers; the I2C protocol on the line functions is the caller's.
#include "ddcchip.h"
#include "klibc.h"

DDC_driverHeader DDC_header;
DDC_moduleState DDC_state;

namespace {

// The first bytes of the loading library's tables; nothing in them is
// called.
DDC_hostImports keptImports;
DDC_hostServices keptServices;

const char kVendorName[] = "Corvane Software, Inc.";
const char kLegalNotice[] = "Copyright (C) 1998 Corvane Software, Inc. All rights reserved.";
const char kVersionText[] = "7.00";
const char kBuildDate[] = "Sep 14 1998 - Build 169";

void copyText(char *field, const char *text, size_t size)
{
    strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

void clearModuleState()
{
    memset(&DDC_header, 0, sizeof DDC_header);
    memset(&DDC_state, 0, sizeof DDC_state);
    indirectIndexReg = 0;
    indirectDataReg = 0;
    readChipRegister = nullptr;
    writeChipRegister = nullptr;
}

void fillDriverInfo()
{
    DDC_driverInfo &info = DDC_state.info;
    info.structSize = DDC_DRIVER_INFO_SIZE;
    copyText(info.vendorName, DDC_chipNameTable[0], sizeof info.vendorName);
    copyText(info.chipName, DDC_chipNameTable[1 + DDC_state.chipIndex], sizeof info.chipName);
    copyText(info.versionText, kVersionText, sizeof info.versionText);
    copyText(info.buildDate, kBuildDate, sizeof info.buildDate);
}

// Copies as much of the information as the caller's record holds. The size
// is the caller's first word: a record that claims no room (0, or a negative
// size) gets nothing, not a copy of some 4 GB.
void CopyDriverInfo(DDC_driverInfo *info)
{
    int32_t size = static_cast<int32_t>(info->structSize);
    if (size <= 0)
        return;
    uint32_t count = size < static_cast<int32_t>(DDC_DRIVER_INFO_SIZE) ? static_cast<uint32_t>(size)
                                                                       : DDC_DRIVER_INFO_SIZE;
    memcpy(info, &DDC_state.info, count);
}

int QueryPowerStates(uint16_t *states)
{
    if (!DDC_state.powerCapabilities)
        return 0;
    *states = DDC_state.powerCapabilities;
    return 1;
}

int QueryDDCSupport(uint8_t *capabilities, int32_t *channels)
{
    if (!DDC_state.ddcCapabilities)
        return 0;
    *capabilities = DDC_state.ddcCapabilities;
    *channels = 1;
    return 1;
}

void SelectPowerState(int32_t state)
{
    if (state == DDC_state.powerState)
        return;
    if (state != DDC_POWER_ON && !(state & DDC_state.powerCapabilities))
        return;
    // The chip parts move the VGA index registers; whoever owns the console
    // finds them as they were.
    uint8_t sequencerIndex = PORT_in8(DDC_SEQ_INDEX);
    uint8_t graphicsIndex = PORT_in8(DDC_GFX_INDEX);
    uint8_t crtcIndex = PORT_in8(DDC_CRTC_INDEX);
    // SR01 bit 5 turns the screen off.
    if (state == DDC_POWER_ON)
        VGA_clearIndexedBits(DDC_SEQ_INDEX, 0x01, 0x20);
    else
        VGA_setIndexedBits(DDC_SEQ_INDEX, 0x01, 0x20);
    uint8_t code = static_cast<uint8_t>(state);
    if (DDC_state.chipPower)
        DDC_state.chipPower(code);
    DDC_state.powerState = code;
    PORT_out8(DDC_SEQ_INDEX, sequencerIndex);
    PORT_out8(DDC_GFX_INDEX, graphicsIndex);
    PORT_out8(DDC_CRTC_INDEX, crtcIndex);
}

// Called by the loading library once the register window is mapped.
int DetectChip(void)
{
    DDC_header.CopyDriverInfo = CopyDriverInfo;
    DDC_header.QueryPowerStates = QueryPowerStates;
    DDC_header.SelectPowerState = SelectPowerState;
    DDC_header.QueryDDCSupport = QueryDDCSupport;
    DDC_state.readIndirect = VGA_readIndirect;
    DDC_state.writeIndirect = VGA_writeIndirect;
    if (!chipIdentify())
        return 0;
    chipInstall();
    fillDriverInfo();
    return 1;
}

} // namespace

int DDC_powerSlot(uint8_t state)
{
    switch (state) {
    case DDC_POWER_ON: return 0;
    case DDC_POWER_STANDBY: return 1;
    case DDC_POWER_SUSPEND: return 2;
    case DDC_POWER_OFF: return 3;
    default: return -1;
    }
}

void DDC_writeSyncField(const DDC_syncField *f, uint8_t state)
{
    int slot = DDC_powerSlot(state);
    if (slot < 0)
        return;
    uint32_t v = *DDC_mmio32(f->offset);
    v |= f->field;
    v &= ~f->clear[slot];
    *DDC_mmio32(f->offset) = v;
}

void DDC_installLines(const DDC_lineFunctions &lines)
{
    DDC_header.OpenI2CPort = lines.openI2CPort;
    DDC_header.DriveSCL = lines.driveSCL;
    DDC_header.DriveSDA = lines.driveSDA;
    DDC_header.SenseSCL = lines.senseSCL;
    DDC_header.SenseSDA = lines.senseSDA;
    DDC_header.CloseI2CPort = lines.closeI2CPort;
}

extern "C" DDC_driverHeader *_DDC_initDriver(void *context, const PCI_deviceRecord *pci,
                                             const DDC_hostImports *imports, const DDC_hostServices *services)
{
    // Without the PCI record the chip part has nothing to go by.
    if (!context || !pci || !imports || !services)
        return nullptr;
    if (imports->structSize < sizeof(DDC_hostImports) || services->structSize < sizeof(DDC_hostServices))
        return nullptr;
    memcpy(&keptImports, imports, sizeof keptImports);
    memcpy(&keptServices, services, sizeof keptServices);
    clearModuleState();
    memcpy(&DDC_state.pci, pci, sizeof DDC_state.pci);
    copyText(DDC_header.signature, DDC_SIGNATURE, sizeof DDC_header.signature);
    DDC_header.interfaceVersion = DDC_INTERFACE_VERSION;
    DDC_header.driverRevision = DDC_DRIVER_REVISION;
    copyText(DDC_header.vendorName, kVendorName, sizeof DDC_header.vendorName);
    copyText(DDC_header.legalNotice, kLegalNotice, sizeof DDC_header.legalNotice);
    // The shared MMIO routines find the window through the header's field.
    VGA_registerMapField = reinterpret_cast<volatile uint8_t *volatile *>(
        reinterpret_cast<uint8_t *>(&DDC_header) + offsetof(DDC_driverHeader, registerMap));
    if (!chipRequestWindow())
        return nullptr;
    DDC_header.DetectChip = DetectChip;
    return &DDC_header;
}
