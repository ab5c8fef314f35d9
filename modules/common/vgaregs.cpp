// VGA-style register routines. Each is one access, or one read and one
// write; callers rely on that for registers with side effects.
#include "vgaregs.h"

// Reads and changes registers by three routes: I/O ports, a memory-mapped window, and a pair of
// chip access functions. Indexed registers are index and data pairs: the index is written first,
// then the data is accessed at the next address, so the two steps must not be interleaved with
// other users of the pair. This pointer leads to the field that holds the window's address, not to
// the window, so it can be set before mapping; the field must be filled before an MMIO routine
// runs.
volatile uint8_t *volatile *VGA_registerMapField;
uint8_t indirectIndexReg;
uint8_t indirectDataReg;
// Both function pointers are called without a null check, so they and the two register numbers
// above must be set before the indirect routines are used.
uint8_t (*readChipRegister)(uint8_t reg);
void (*writeChipRegister)(uint8_t reg, uint8_t value);

// Loads the window address from the field on each call, so a later mapping takes effect without
// further set-up.
static inline volatile uint8_t *vgaWindow(uint32_t port) { return *VGA_registerMapField + port; }

extern "C" {

// Leaves the index port pointing at index; a caller that shares the port must save and restore it.
uint8_t VGA_readIndexed(uint16_t port, uint8_t index)
{
    PORT_out8(port, index);
    return PORT_in8(port + 1);
}

void VGA_writeIndexed(uint16_t port, uint8_t index, uint8_t value)
{
    PORT_out8(port, index);
    PORT_out8(port + 1, value);
}

void VGA_modifyIndexed(uint16_t port, uint8_t index, uint8_t mask, uint8_t value)
{
    uint8_t old = VGA_readIndexed(port, index);
    // The index is still selected from the read, so only data is written. Old 0x5B, mask 0x0C and
    // value 0x04 give 0x53 | 0x04 = 0x57.
    PORT_out8(port + 1, (old & ~mask) | (value & mask));
}

void VGA_setIndexedBits(uint16_t port, uint8_t index, uint8_t bits)
{
    uint8_t old = VGA_readIndexed(port, index);
    PORT_out8(port + 1, old | bits);
}

void VGA_clearIndexedBits(uint16_t port, uint8_t index, uint8_t bits)
{
    uint8_t old = VGA_readIndexed(port, index);
    PORT_out8(port + 1, old & ~bits);
}

void VGA_modifyPort8(uint16_t port, uint8_t mask, uint8_t value)
{
    PORT_out8(port, (PORT_in8(port) & ~mask) | (value & mask));
}

void VGA_setPortBits8(uint16_t port, uint8_t bits) { PORT_out8(port, PORT_in8(port) | bits); }
void VGA_clearPortBits8(uint16_t port, uint8_t bits) { PORT_out8(port, PORT_in8(port) & ~bits); }

void VGA_modifyPort16(uint16_t port, uint16_t mask, uint16_t value)
{
    PORT_out16(port, (PORT_in16(port) & ~mask) | (value & mask));
}

void VGA_setPortBits16(uint16_t port, uint16_t bits) { PORT_out16(port, PORT_in16(port) | bits); }
void VGA_clearPortBits16(uint16_t port, uint16_t bits) { PORT_out16(port, PORT_in16(port) & ~bits); }

void VGA_modifyPort32(uint16_t port, uint32_t mask, uint32_t value)
{
    PORT_out32(port, (PORT_in32(port) & ~mask) | (value & mask));
}

void VGA_setPortBits32(uint16_t port, uint32_t bits) { PORT_out32(port, PORT_in32(port) | bits); }
void VGA_clearPortBits32(uint16_t port, uint32_t bits) { PORT_out32(port, PORT_in32(port) & ~bits); }

uint8_t VGA_readIndexedMMIO(uint32_t port, uint8_t index)
{
    volatile uint8_t *reg = vgaWindow(port);
    // The volatile accesses keep their order, so the index reaches the window before the data is
    // touched.
    reg[0] = index;
    return reg[1];
}

void VGA_writeIndexedMMIO(uint32_t port, uint8_t index, uint8_t value)
{
    volatile uint8_t *reg = vgaWindow(port);
    reg[0] = index;
    reg[1] = value;
}

// Unlike VGA_modifyIndexed, the value is not masked: bits of value outside
// the mask are set too.
void VGA_modifyIndexedMMIO(uint32_t port, uint8_t index, uint8_t mask, uint8_t value)
{
    volatile uint8_t *reg = vgaWindow(port);
    reg[0] = index;
    // Old 0x40 with mask 0x0F and value 0x13 gives 0x53: bit 4 is set although the mask leaves it
    // out.
    reg[1] = (reg[1] & ~mask) | value;
}

void VGA_setIndexedBitsMMIO(uint32_t port, uint8_t index, uint8_t bits)
{
    volatile uint8_t *reg = vgaWindow(port);
    reg[0] = index;
    reg[1] = reg[1] | bits;
}

void VGA_clearIndexedBitsMMIO(uint32_t port, uint8_t index, uint8_t bits)
{
    volatile uint8_t *reg = vgaWindow(port);
    reg[0] = index;
    reg[1] = reg[1] & ~bits;
}

// Tells whether the masked bits of a 16-bit port are implemented and
// writable: they must read back as written both cleared and set. The port
// ends with its old value.
int VGA_testPortBits16(uint16_t port, uint16_t mask)
{
    uint16_t old = PORT_in16(port);
    PORT_out16(port, old & ~mask);
    // Read back with the bits cleared; a bit fixed at 1 shows up here, one fixed at 0 in the
    // second read.
    uint16_t cleared = PORT_in16(port) & mask;
    PORT_out16(port, old | mask);
    uint16_t set = PORT_in16(port) & mask;
    PORT_out16(port, old);
    // With mask 0x3 and bit 1 fixed at 0, set is 0x1 and the result is 0. An empty mask passes.
    return cleared == 0 && set == mask;
}

// The same two-way test for an indexed register. The register gets its old value back, but the
// index port stays at index.
int VGA_testIndexedBits(uint16_t port, uint8_t index, uint8_t mask)
{
    uint8_t old = VGA_readIndexed(port, index);
    VGA_writeIndexed(port, index, old & ~mask);
    uint8_t cleared = VGA_readIndexed(port, index) & mask;
    VGA_writeIndexed(port, index, old | mask);
    uint8_t set = VGA_readIndexed(port, index) & mask;
    VGA_writeIndexed(port, index, old);
    return cleared == 0 && set == mask;
}

// Selects reg through the chip's index register, then reads the data register; both numbers are
// themselves registers of the access functions.
uint8_t VGA_readIndirect(uint8_t reg)
{
    writeChipRegister(indirectIndexReg, reg);
    return readChipRegister(indirectDataReg);
}

void VGA_writeIndirect(uint8_t reg, uint8_t value)
{
    writeChipRegister(indirectIndexReg, reg);
    writeChipRegister(indirectDataReg, value);
}

} // extern "C"
