// VGA-style register access shared by the hardware modules: indexed
// registers and plain ports below 0x400, and the memory-mapped register
// window that the loading library maps for the module.
#ifndef KESTRIX_VGAREGS_H
#define KESTRIX_VGAREGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Port accesses are ordered with memory accesses (the "memory" clobbers):
// a write to video memory or to the register window must not move across
// the port write that selects a bank or an index.

static inline uint8_t PORT_in8(uint16_t port) {
    uint8_t v;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}
static inline uint16_t PORT_in16(uint16_t port) {
    uint16_t v;
    __asm__ __volatile__("inw %w1, %w0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}
static inline uint32_t PORT_in32(uint16_t port) {
    uint32_t v;
    __asm__ __volatile__("inl %w1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}
static inline void PORT_out8(uint16_t port, uint8_t v) {
    __asm__ __volatile__("outb %b0, %w1" : : "a"(v), "Nd"(port) : "memory");
}
static inline void PORT_out16(uint16_t port, uint16_t v) {
    __asm__ __volatile__("outw %w0, %w1" : : "a"(v), "Nd"(port) : "memory");
}
static inline void PORT_out32(uint16_t port, uint32_t v) {
    __asm__ __volatile__("outl %0, %w1" : : "a"(v), "Nd"(port) : "memory");
}

// Address of the registerMap field of the module's own header. The module
// sets it in its driver entry; the field itself is written by the library
// that maps the window, so the routines read it at every access.
extern volatile uint8_t *volatile *VGA_registerMapField;

// The indirect register pair of the chips that reach their registers
// through a chip-specific index/data pair.
extern uint8_t indirectIndexReg;
extern uint8_t indirectDataReg;
extern uint8_t (*readChipRegister)(uint8_t reg);
extern void (*writeChipRegister)(uint8_t reg, uint8_t value);

uint8_t VGA_readIndexed(uint16_t port, uint8_t index);
void VGA_writeIndexed(uint16_t port, uint8_t index, uint8_t value);
void VGA_modifyIndexed(uint16_t port, uint8_t index, uint8_t mask, uint8_t value);
void VGA_setIndexedBits(uint16_t port, uint8_t index, uint8_t bits);
void VGA_clearIndexedBits(uint16_t port, uint8_t index, uint8_t bits);
void VGA_modifyPort8(uint16_t port, uint8_t mask, uint8_t value);
void VGA_setPortBits8(uint16_t port, uint8_t bits);
void VGA_clearPortBits8(uint16_t port, uint8_t bits);
void VGA_modifyPort16(uint16_t port, uint16_t mask, uint16_t value);
void VGA_setPortBits16(uint16_t port, uint16_t bits);
void VGA_clearPortBits16(uint16_t port, uint16_t bits);
void VGA_modifyPort32(uint16_t port, uint32_t mask, uint32_t value);
void VGA_setPortBits32(uint16_t port, uint32_t bits);
void VGA_clearPortBits32(uint16_t port, uint32_t bits);
uint8_t VGA_readIndexedMMIO(uint32_t port, uint8_t index);
void VGA_writeIndexedMMIO(uint32_t port, uint8_t index, uint8_t value);
void VGA_modifyIndexedMMIO(uint32_t port, uint8_t index, uint8_t mask, uint8_t value);
void VGA_setIndexedBitsMMIO(uint32_t port, uint8_t index, uint8_t bits);
void VGA_clearIndexedBitsMMIO(uint32_t port, uint8_t index, uint8_t bits);
int VGA_testPortBits16(uint16_t port, uint16_t mask);
int VGA_testIndexedBits(uint16_t port, uint8_t index, uint8_t mask);
uint8_t VGA_readIndirect(uint8_t reg);
void VGA_writeIndirect(uint8_t reg, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
