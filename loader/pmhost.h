// The Linux portability services as host code calls them: set-up of the
// first megabyte, physical memory, the real-mode arena, directories and
// names, memory information and the fatal exit. Driver libraries reach the
// same services through PM_serviceTable.
#ifndef KESTRIX_PMHOST_H
#define KESTRIX_PMHOST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "hostcall.h"
#include "kestrix/pm.h"

extern "C" {

// The one table handed to driver libraries.
extern const struct PM_serviceTable PM_serviceTable;

// The message of every failure to reach the machine.
#define PM_NO_PRIVILEGES "You must have root privledges to run this program!"
#define PM_DEFAULT_DRIVER_DIR "/usr/lib/kestrix"

// Buffers of the directory and name services.
enum {
    PM_WORK_DIR_SIZE = 512,
    PM_CONFIG_DIR_SIZE = 256,
    PM_HOST_NAME_SIZE = 128,
    // The longest file name a host looks for in the driver directory
    // ("graphics.bpd", "ref2d_16.bpd"), and the path buffers it is built in.
    PM_LIBRARY_NAME_MAX = 12,
    PM_LIBRARY_PATH_SIZE = 256,
    // The longest driver directory: the longest path built from it, the
    // directory, a slash and a library name, fits its buffer with the NUL
    // (and so does the config subdirectory).
    PM_DRIVER_DIR_MAX = PM_LIBRARY_PATH_SIZE - 2 - PM_LIBRARY_NAME_MAX
};

// The first megabyte as real-mode code sees it.
enum {
    PM_LOW_MEMORY_SIZE = 0x502, // vector table, BIOS data area and two bytes after it
    PM_ARENA_BASE = 0x10000,
    PM_ARENA_SIZE = 0x10000,
    PM_VIDEO_BASE = 0xA0000,
    PM_VIDEO_SIZE = 0x60000,
    PM_REAL_STACK_SIZE = 4096,
    PM_TRANSFER_BUFFER_SIZE = 1024
};

// The real-mode arena: blocks in address order, contiguous from
// PM_ARENA_BASE. Entry bits 0-19 hold the size, bit 20 is set when free.
enum {
    PM_REAL_BLOCKS = 256,
    PM_BLOCK_SIZE_MASK = 0xFFFFF,
    PM_BLOCK_FREE = 1 << 20
};
struct PM_realBlockTable {
    uint32_t entries[PM_REAL_BLOCKS];
    uint32_t count;
    uint32_t initialised;
};
extern struct PM_realBlockTable PM_realBlockTable;

// The kernel's vm86 structure for the vm86old call.
typedef struct PM_vm86Regs {
    uint32_t ebx, ecx, edx, esi, edi, ebp, eax;
    uint32_t nullDs, nullEs, nullFs, nullGs;
    uint32_t origEax, eip;
    uint16_t cs, csHigh;
    uint32_t eflags, esp;
    uint16_t ss, ssHigh, es, esHigh, ds, dsHigh, fs, fsHigh, gs, gsHigh;
} PM_vm86Regs;
typedef struct PM_vm86State {
    PM_vm86Regs regs;
    uint32_t flags;
    uint32_t screenBitmap;
    uint32_t cpuType;
    uint32_t intRevectored[8];   // 256 bits, one per interrupt
    uint32_t int21Revectored[8]; // 256 bits, one per DOS function
} PM_vm86State;
static_assert(sizeof(PM_vm86Regs) == 84, "the vm86 register part");
static_assert(offsetof(PM_vm86Regs, eip) == 48 && offsetof(PM_vm86Regs, cs) == 52 &&
                  offsetof(PM_vm86Regs, eflags) == 56 && offsetof(PM_vm86Regs, esp) == 60 &&
                  offsetof(PM_vm86Regs, ss) == 64 && offsetof(PM_vm86Regs, gs) == 80,
              "vm86 register offsets");
static_assert(sizeof(PM_vm86State) == 160 && offsetof(PM_vm86State, intRevectored) == 96, "the vm86 structure");

// Set up by PM_init for the real-mode services: the virtual-8086 state
// (cleared, interrupt 0xFF revectored so that it returns to the host), the
// real-mode stack (SS:SP at its top) and the return stub (INT 0xFF).
extern PM_vm86State PM_vm86;
extern uint16_t PM_realStackSeg, PM_realStackTop;
extern uint16_t PM_returnStubSeg, PM_returnStubOff;

void PM_init(void);
// Where the vector table and BIOS data area live for real-mode code:
// linear 0 when it could be mapped there, else the process's private copy.
uint8_t *PM_lowMemory(void);
// A pointer for a real-mode linear address (the low memory through its copy).
inline void *PM_linearPointer(uint32_t linear)
{
    if (linear < PM_LOW_MEMORY_SIZE)
        return PM_lowMemory() + linear;
    return reinterpret_cast<void *>(static_cast<uintptr_t>(linear));
}
// True when [linear, linear + length) lies inside one of the areas PM_init
// maps for real-mode code: the low memory, the arena, or video memory and ROM.
bool PM_realMapped(uint32_t linear, uint32_t length);

KX_MODULE_CALLBACK int32_t PM_getEnvCode(void);
KX_MODULE_CALLBACK void *PM_getBiosDataArea(void);
KX_MODULE_CALLBACK void *PM_getVideoWindow(void);
KX_MODULE_CALLBACK void *PM_mapPhysical(uint32_t base, uint32_t limit);
void PM_reloadDataSeg(void);
void PM_storeDataSeg(void);
KX_MODULE_CALLBACK void *PM_realToLinear(uint32_t segment, uint32_t offset);
KX_MODULE_CALLBACK void *PM_allocRealBlock(uint32_t size, uint32_t *segment, uint32_t *offset);
KX_MODULE_CALLBACK void PM_freeRealBlock(void *linear);
KX_MODULE_CALLBACK void *PM_allocLockedMem(uint32_t size);
KX_MODULE_CALLBACK void PM_freeLockedMem(void *block);
KX_MODULE_CALLBACK void PM_getMemoryInfo(uint32_t *freePhysical, uint32_t *freeTotal);
// Reads a /proc/meminfo text: bytes of free memory, and free memory plus
// free swap, each saturated at 0xFFFFFFFF; both 0 when the text has neither.
void PM_parseMemoryInfo(FILE *meminfo, uint32_t *freePhysical, uint32_t *freeTotal);
KX_MODULE_CALLBACK void *PM_getTransferBuffer(uint32_t *length, uint32_t *segment, uint32_t *offset);
KX_MODULE_CALLBACK int32_t PM_getHostOS(void);
KX_MODULE_CALLBACK __attribute__((noreturn)) void PM_fatalExit(const char *message);
KX_MODULE_CALLBACK const char *PM_getWorkDir(void);
KX_MODULE_CALLBACK const char *PM_getDriverFileDir(void);
KX_MODULE_CALLBACK const char *PM_getDriverDir(void);
KX_MODULE_CALLBACK const char *PM_getConfigDir(void);
KX_MODULE_CALLBACK const char *PM_getHostName(void);
KX_MODULE_CALLBACK const char *PM_getNodeName(void);
KX_MODULE_CALLBACK int32_t PM_stub30(void);
KX_MODULE_CALLBACK int32_t PM_stub31(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
KX_MODULE_CALLBACK void PM_stub32(void);
KX_MODULE_CALLBACK int32_t PM_stub42(void);

// Real-mode execution.
KX_MODULE_CALLBACK void PM_callRealProc(uint32_t segment, uint32_t offset, PM_regBlock *regs, PM_segBlock *segs);
KX_MODULE_CALLBACK uint32_t PM_realInt(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out);
KX_MODULE_CALLBACK uint32_t PM_realIntSeg(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs);
KX_MODULE_CALLBACK uint32_t PM_realIntDpmi(uint32_t interrupt, PM_dpmiRegs *regs);
KX_MODULE_CALLBACK void PM_readSegRegs(PM_segBlock *out);
KX_MODULE_CALLBACK void PM_protInt(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out);
KX_MODULE_CALLBACK void PM_protIntSeg(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs);
KX_MODULE_CALLBACK void PM_vbeSetBankA(uint32_t bank);
KX_MODULE_CALLBACK void PM_vbeSetBankAB(uint32_t bank);

// Console and keyboard.
KX_MODULE_CALLBACK int32_t PM_keyWaiting(void);
KX_MODULE_CALLBACK int32_t PM_readKey(void);
KX_MODULE_CALLBACK int32_t PM_consoleOpen(void);
KX_MODULE_CALLBACK int32_t PM_consoleStateSize(void);
KX_MODULE_CALLBACK void PM_consoleSave(PM_consoleState *state, int32_t console);
KX_MODULE_CALLBACK void PM_consoleRestore(PM_consoleState *state, int32_t console);
KX_MODULE_CALLBACK void PM_consoleClose(int32_t console);
KX_MODULE_CALLBACK void PM_consoleSetCursor(int32_t x, int32_t y);
KX_MODULE_CALLBACK void PM_setConsoleSize(int32_t columns, int32_t rows);
}

// The functions of the service table's slots 0-41, in slot order: every
// table of these services is built from this one list.
#define PM_SERVICE_SLOTS_0_41 \
    PM_getEnvCode, /* 0 */ \
    PM_getBiosDataArea, /* 1 */ \
    PM_getVideoWindow, /* 2 */ \
    PM_mapPhysical, /* 3 */ \
    PM_reloadDataSeg, /* 4 */ \
    PM_storeDataSeg, /* 5 */ \
    PM_realToLinear, /* 6 */ \
    PM_allocRealBlock, /* 7 */ \
    PM_freeRealBlock, /* 8 */ \
    PM_allocLockedMem, /* 9 */ \
    PM_freeLockedMem, /* 10 */ \
    PM_callRealProc, /* 11 */ \
    PM_realInt, /* 12 */ \
    PM_realIntSeg, /* 13 */ \
    PM_realIntDpmi, /* 14 */ \
    PM_readSegRegs, /* 15 */ \
    PM_protInt, /* 16 */ \
    PM_protIntSeg, /* 17 */ \
    PM_getMemoryInfo, /* 18 */ \
    PM_getTransferBuffer, /* 19 */ \
    PM_getHostOS, /* 20 */ \
    PM_fatalExit, /* 21 */ \
    PM_vbeSetBankA, /* 22 */ \
    PM_vbeSetBankAB, /* 23 */ \
    PM_getWorkDir, /* 24 */ \
    PM_getDriverFileDir, /* 25 */ \
    PM_getDriverDir, /* 26 */ \
    PM_getConfigDir, /* 27 */ \
    PM_getHostName, /* 28 */ \
    PM_getNodeName, /* 29 */ \
    PM_stub30, /* 30 */ \
    PM_stub31, /* 31 */ \
    PM_stub32, /* 32 */ \
    PM_keyWaiting, /* 33 */ \
    PM_readKey, /* 34 */ \
    PM_consoleOpen, /* 35 */ \
    PM_consoleStateSize, /* 36 */ \
    PM_consoleSave, /* 37 */ \
    PM_consoleRestore, /* 38 */ \
    PM_consoleClose, /* 39 */ \
    PM_consoleSetCursor, /* 40 */ \
    PM_setConsoleSize /* 41 */

#endif
