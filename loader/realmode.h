// Inside the real-mode services: the virtual-8086 call under their loop,
// with the kernel's vm86old contract, and the pieces the loop and the
// emulator behind that call share (real-mode memory, host ports, the I/O
// instruction emulation, the 16-bit stack push).
#ifndef KESTRIX_REALMODE_H
#define KESTRIX_REALMODE_H

#include <stdint.h>

#include "pmhost.h"

extern "C" {

// Results of the vm86old call: the type in the low byte, its argument
// (an interrupt number) in the next.
enum {
    VM86_SIGNAL = 0,  // a signal, or the emulator's instruction bound or a bad access
    VM86_UNKNOWN = 1, // a general protection fault at the instruction (I/O, HLT, ...)
    VM86_INTx = 2,    // INT n the kernel did not enter itself
    VM86_STI = 3,
    VM86_PICRETURN = 4,
    VM86_TRAP = 6
};
inline int PM_vm86Type(int result) { return result & 0xFF; }
inline int PM_vm86Arg(int result) { return (result >> 8) & 0xFF; }

// Runs real-mode code from the state until the kernel (or the emulator)
// hands control back; returns the vm86old result. The kernel's call is used
// where low memory is linear 0 and the kernel has it; otherwise libx86emu
// keeps the same contract over the process's first megabyte.
int PM_vm86Call(PM_vm86State *state);
// The emulator alone, whatever the kernel offers.
int PM_vm86Emulated(PM_vm86State *state);
// On: every call takes the emulator, so that both can be compared where
// the kernel call exists.
void PM_forceEmulator(bool on);

// Instructions the emulator has run in this process.
uint64_t PM_emulatedInstructions(void);
// Instructions one emulated call may run before it ends as a signal would.
enum : uint32_t { PM_EMULATOR_INSTRUCTION_BOUND = 100000000 };

// Where real-mode bytes [linear, linear + size) are in the process; false
// when they are not all inside one of the mapped areas.
inline bool PM_realHost(uint32_t linear, uint32_t size, void **host)
{
    if ((size <= PM_VIDEO_SIZE && linear - PM_VIDEO_BASE <= PM_VIDEO_SIZE - size) ||
        (size <= PM_ARENA_SIZE && linear - PM_ARENA_BASE <= PM_ARENA_SIZE - size) ||
        (size <= PM_LOW_MEMORY_SIZE && linear <= PM_LOW_MEMORY_SIZE - size)) {
        *host = PM_linearPointer(linear);
        return true;
    }
    return false;
}

// Real-mode memory by linear address, in accesses of 1, 2 or 4 bytes of
// exactly that width (device windows see what the code did). False when
// the bytes are outside the mapped areas; nothing is touched then.
inline bool PM_realRead(uint32_t linear, unsigned size, uint32_t *value)
{
    void *p;
    if (!PM_realHost(linear, size, &p))
        return false;
    switch (size) {
    case 1: *value = *static_cast<volatile uint8_t *>(p); break;
    case 2: *value = *static_cast<volatile uint16_t *>(p); break;
    default: *value = *static_cast<volatile uint32_t *>(p); break;
    }
    return true;
}

inline bool PM_realWrite(uint32_t linear, unsigned size, uint32_t value)
{
    void *p;
    if (!PM_realHost(linear, size, &p))
        return false;
    switch (size) {
    case 1: *static_cast<volatile uint8_t *>(p) = static_cast<uint8_t>(value); break;
    case 2: *static_cast<volatile uint16_t *>(p) = static_cast<uint16_t>(value); break;
    default: *static_cast<volatile uint32_t *>(p) = value; break;
    }
    return true;
}
// Pushes a word as the processor does on a 16-bit stack: at SS * 16 + SP
// after SP is lowered by 2, SP wrapping inside its 64 KB and the upper half
// of ESP kept. False (nothing changed) when the slot is not mapped.
bool PM_realPush16(uint16_t ss, uint32_t *esp, uint16_t value);

// The host's own port access, 1, 2 or 4 bytes.
uint32_t PM_portIn(uint16_t port, unsigned size);
void PM_portOut(uint16_t port, unsigned size, uint32_t value);

// Emulates the I/O instruction at CS:EIP (IN, OUT, INS, OUTS with their
// prefixes) and steps EIP past it; false when it is not one of them or it
// reaches memory outside the mapped areas.
bool PM_emulateIo(PM_vm86Regs *regs);

} // extern "C"

#endif
