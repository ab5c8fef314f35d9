// Inside a DDC driver module: the state the framework keeps and the four
// steps and data that each chip part supplies. One framework source and one
// chip source make a module; the chip part differs only in what it knows
// about its family's registers.
#ifndef KESTRIX_DDCCHIP_H
#define KESTRIX_DDCCHIP_H

#include <stdint.h>

#include "kestrix/ddc.h"
#include "vgaregs.h"

// VGA ports the framework and the chip parts use.
enum {
    DDC_SEQ_INDEX = 0x3C4,
    DDC_GFX_INDEX = 0x3CE,
    DDC_CRTC_INDEX = 0x3D4
};

// The module's state, cleared by _DDC_initDriver together with the header.
struct DDC_moduleState {
    PCI_deviceRecord pci;       // copy of the loading library's record
    int32_t chipIndex;          // the chip's name is DDC_chipNameTable[1 + chipIndex]
    uint8_t powerCapabilities;  // DDC_POWER_* bits, 0 until chipInstall
    uint8_t ddcCapabilities;    // 0x0F with DDC lines, else 0
    uint8_t powerState;         // the state last selected, 0 (on) at start
    DDC_driverInfo info;
    void (*chipPower)(uint8_t state);
    uint8_t (*readIndirect)(uint8_t reg);
    void (*writeIndirect)(uint8_t reg, uint8_t value);
};

extern DDC_driverHeader DDC_header;
extern DDC_moduleState DDC_state;

// The chip vendor's name, then the chip names by chip index, then NULL.
extern const char *const DDC_chipNameTable[];

// The chip part's steps, called by the framework in this order:
// chipRequestWindow from _DDC_initDriver (fills registerBase and
// registerLength before anything is mapped; 0 when there is no window),
// chipIdentify from DetectChip once the window is mapped (1 and the chip
// index set when the device is one of the family's), then chipInstall
// (capabilities, the chip power function and the line slots).
int chipRequestWindow(void);
int chipIdentify(void);
void chipInstall(void);

// The device ID and BAR0 of the PCI record, as the chip parts read them.
static inline uint16_t DDC_deviceID(void) { return DDC_state.pci.deviceID; }
// BAR0 with its flag bits (memory type, prefetchable) cleared.
static inline uint32_t DDC_bar0Address(void) { return DDC_state.pci.baseAddress[0] & ~0xFu; }

// The 32-bit register at an offset of the mapped window, and its byte.
static inline volatile uint32_t *DDC_mmio32(uint32_t offset)
{
    return reinterpret_cast<volatile uint32_t *>(DDC_header.registerMap + offset);
}
static inline volatile uint8_t *DDC_mmio8(uint32_t offset) { return DDC_header.registerMap + offset; }

// Read-modify-write of one bit of a window register to a line level.
static inline void DDC_setMmioBit32(uint32_t offset, uint32_t bit, int32_t level)
{
    uint32_t v = *DDC_mmio32(offset);
    *DDC_mmio32(offset) = (level & 1) ? (v | bit) : (v & ~bit);
}
static inline void DDC_setMmioBit8(uint32_t offset, uint8_t bit, int32_t level)
{
    uint8_t v = *DDC_mmio8(offset);
    *DDC_mmio8(offset) = static_cast<uint8_t>((level & 1) ? (v | bit) : (v & ~bit));
}

// The position of a power state in a chip part's table of settings (on,
// standby, suspend, off), or -1 for any other code: those change nothing.
int DDC_powerSlot(uint8_t state);

// A 32-bit power field in which a state turns some of the field's bits
// off: the whole field is set first, then the state's bits are cleared.
struct DDC_syncField {
    uint32_t offset;   // window register
    uint32_t field;    // the field's bits
    uint32_t clear[4]; // bits cleared for on, standby, suspend, off
};
void DDC_writeSyncField(const DDC_syncField *f, uint8_t state);

// The line functions of a chip part with DDC lines, as chipInstall hands
// them to the framework for the header's slots.
struct DDC_lineFunctions {
    DDC_i2cPortFn openI2CPort;
    DDC_driveLineFn driveSCL;
    DDC_driveLineFn driveSDA;
    DDC_senseLineFn senseSCL;
    DDC_senseLineFn senseSDA;
    DDC_i2cPortFn closeI2CPort;
};
void DDC_installLines(const DDC_lineFunctions &lines);

// DDC lines behind an output-enable register and a data register of the
// window, one bit of each per line: driving enables the output and sets
// the level; sensing releases the output and reads the line. The port
// needs no set-up. A chip part whose lines work so describes them and
// installs the shared line functions over its description
// (enabledlines.cpp).
struct DDC_enabledLines {
    uint32_t enableReg;
    uint32_t dataReg;
    uint32_t sclBit;
    uint32_t sdaBit;
};
void DDC_installEnabledLines(const DDC_enabledLines *lines);

#endif
