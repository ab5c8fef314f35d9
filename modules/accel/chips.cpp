// The chips of the family: identification codes, names, chip-state file
// stems and the register lists of their chip state.
#include "accel.h"

namespace {

// Registers every chip of the family keeps in its chip state.
const uint32_t commonStateRegisters[] = {
    ACCEL_REG_MISC, CR(0x00), CR(0x01), CR(0x02), CR(0x03), CR(0x04), CR(0x05), CR(0x06), CR(0x07), CR(0x08),
    CR(0x09), CR(0x0A), CR(0x0B), CR(0x0C), CR(0x0D), CR(0x0E), CR(0x0F), CR(0x10), CR(0x11), CR(0x12),
    CR(0x13), CR(0x14), CR(0x15), CR(0x16), CR(0x17), CR(0x18), AR(0x00), AR(0x01), AR(0x02), AR(0x03),
    AR(0x04), AR(0x05), AR(0x06), AR(0x07), AR(0x08), AR(0x09), AR(0x0A), AR(0x0B), AR(0x0C), AR(0x0D),
    AR(0x0E), AR(0x0F), AR(0x10), AR(0x11), AR(0x12), AR(0x13), AR(0x14), GR(0x00), GR(0x01), GR(0x02),
    GR(0x03), GR(0x04), GR(0x05), GR(0x06), GR(0x07), GR(0x08), SR(0x00), SR(0x01), SR(0x02), SR(0x03),
    SR(0x04), CR(0x31), CR(0x32), CR(0x33), CR(0x34), CR(0x35), CR(0x36), CR(0x37), CR(0x3A), CR(0x3B),
    CR(0x3C), CR(0x40), CR(0x41), CR(0x42), CR(0x43), CR(0x45), CR(0x46), CR(0x47), CR(0x48), CR(0x49),
    CR(0x4A), CR(0x4B), CR(0x4C), CR(0x4D), CR(0x4E), CR(0x4F), CR(0x51), CR(0x52), CR(0x53), CR(0x54),
    CR(0x55), CR(0x56), CR(0x58), CR(0x59), CR(0x5A), CR(0x5C), CR(0x5D), CR(0x5E), CR(0x61), CR(0x65),
    CR(0x66), CR(0x67), CR(0x68), CR(0x69), CR(0x6A), CR(0x6B), CR(0x6C), CR(0x6D), CR(0x6E), CR(0x6F),
    SR(0x09), SR(0x0A), SR(0x0B), SR(0x0D), SR(0x10), SR(0x11), SR(0x12), SR(0x13), SR(0x14), SR(0x15),
    SR(0x16), SR(0x17), SR(0x18),
    ACCEL_REG_END,
};

// ViRGE and ViRGE/DX/GX: 124 registers.
const uint32_t virgeStateRegisters[] = {
    ACCEL_LIST(commonStateRegisters),
    SR(0x1C),
    ACCEL_REG_END,
};

// ViRGE/VX: 133 registers.
const uint32_t virgeVxStateRegisters[] = {
    ACCEL_LIST(virgeStateRegisters),
    CR(0x57), CR(0x63), CR(0x80), SR(0x19), SR(0x1A), SR(0x22), SR(0x23), SR(0x24), SR(0x25),
    ACCEL_REG_END,
};

// ViRGE/GX2: 185 registers.
const uint32_t virgeGx2StateRegisters[] = {
    ACCEL_LIST(commonStateRegisters),
    CR(0x57), CR(0x63), CR(0x71), CR(0x72), CR(0x74), CR(0x75), CR(0x76), CR(0x77), CR(0x78), CR(0x7B),
    CR(0x7C), CR(0x7D), CR(0x81), CR(0x82), CR(0x83), CR(0x84), CR(0x85), CR(0x86), CR(0x87), CR(0x88),
    CR(0x90), CR(0x91), CR(0x92), CR(0x93), CR(0x94), SR(0x0E), SR(0x0F), SR(0x19), SR(0x1A), SR(0x1B),
    SR(0x1C), SR(0x1D), SR(0x1E), SR(0x1F), SR(0x20), SR(0x21), SR(0x22), SR(0x23), SR(0x24), SR(0x25),
    SR(0x26), SR(0x27), SR(0x28), SR(0x29), SR(0x30), SR(0x31), SR(0x33), SR(0x35), SR(0x3D), SR(0x41),
    SR(0x42), SR(0x43), SR(0x45), SR(0x46), SR(0x47), SR(0x48), SR(0x49), SR(0x4A), SR(0x4B), SR(0x4C),
    SR(0x4D), SR(0x4E),
    ACCEL_REG_END,
};

// The ViRGE and the ViRGE/DX/GX share one descriptor.
const chipDescriptor virgeDescriptor = {
    virgeExtRegisters, // extRegisters
    virgeExtValues, // extValues
    virgeStateRegisters, // stateRegisters
    virgeCommonRegisters, // commonRegisters
    virgeCommonValues, // commonValues
    nullptr, // depthRegisters
    nullptr, // depthValues
    virgeModeRegisters, // modeRegisters
    virgeModes,          // modes
    ACCEL_VIRGE_MODE_COUNT,
};
// Initialisers are positional, so their order has to follow the fields of chipDescriptor. Two
// lists of the same pointer type swapped by mistake would still compile. Unlike virgeDescriptor,
// this one supplies depth registers and values instead of null. Its state list nests the ViRGE
// list, which nests the common one, giving 123 + 1 + 9 = 133 registers. A register added to either
// inner list therefore also moves the place of the later values in this chip's state file.
const chipDescriptor virgeVxDescriptor = {
    virgeVxExtRegisters, // extRegisters
    virgeVxExtValues, // extValues
    virgeVxStateRegisters, // stateRegisters
    virgeVxCommonRegisters, // commonRegisters
    virgeVxCommonValues, // commonValues
    virgeVxDepthRegisters, // depthRegisters
    virgeVxDepthValues, // depthValues
    virgeVxModeRegisters, // modeRegisters
    virgeVxModes,          // modes
    ACCEL_VIRGEVX_MODE_COUNT,
};
// The state list here builds straight on the common list and names SR1C itself, so a register
// added to virgeStateRegisters reaches the ViRGE/VX but not this chip. saveChipState and
// restoreChipState take that list from the descriptor. The file holds bare values in list order
// without register numbers, so reordering the list makes an existing file load values into the
// wrong registers.
const chipDescriptor virgeGx2Descriptor = {
    virgeGx2ExtRegisters, // extRegisters
    virgeGx2ExtValues, // extValues
    virgeGx2StateRegisters, // stateRegisters
    virgeGx2CommonRegisters, // commonRegisters
    virgeGx2CommonValues, // commonValues
    virgeGx2DepthRegisters, // depthRegisters
    virgeGx2DepthValues, // depthValues
    virgeGx2ModeRegisters, // modeRegisters
    virgeGx2Modes,          // modes
    ACCEL_VIRGEGX2_MODE_COUNT,
};

} // namespace

// Indexed directly by accelDevice.chipIndex without a range check, so the index has to be valid
// before any lookup. Rows must stay in the same order as chipClockTable and pixelFormats, which
// use the same index. The first two chips share a descriptor, but their own stems keep their state
// files apart: revision 1 of the second gives virgedx.01. A stem can have at most 13 characters
// before a directory of the greatest length gets the file name cut short.
const chipIdentity chipIdentities[ACCEL_CHIP_COUNT] = {
    {0x31, "Virge", "virge", &virgeDescriptor},           // 0 ACCEL_CHIP_VIRGE
    {0x01, "Virge/DX/GX", "virgedx", &virgeDescriptor},   // 1 ACCEL_CHIP_VIRGEDX
    {0x3D, "Virge/VX", "virgevx", &virgeVxDescriptor},    // 2 ACCEL_CHIP_VIRGEVX
    {0x10, "Virge/GX2", "virgegx2", &virgeGx2Descriptor}, // 3 ACCEL_CHIP_VIRGEGX2
};
