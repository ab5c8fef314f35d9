// The portability service table that a host hands to driver libraries and
// modules, and the register blocks its real-mode and interrupt services
// take. Shared by hosts and modules: the layout is fixed to the byte.
#ifndef KESTRIX_PM_H
#define KESTRIX_PM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

// General registers in and out of a real-mode or interrupt service.
typedef struct PM_regBlock {
    uint32_t eax;   // 0
    uint32_t ebx;   // 4
    uint32_t ecx;   // 8
    uint32_t edx;   // 12
    uint32_t esi;   // 16
    uint32_t edi;   // 20
    // A whole 32-bit word rather than a bit in a flags image, so the block is seven equal words: 7
    // * 4 = 28 bytes.
    uint32_t cflag; // 24: carry flag after the call, 0 or 1
} PM_regBlock;

// Segment registers; the real-mode services use es, ds, fs and gs.
typedef struct PM_segBlock {
    // The order here is es, cs, ss, ds, while PM_dpmiRegs runs es, ds, fs, gs, so values move
    // between the two field by field, never as a block copy.
    uint16_t es; // 0
    uint16_t cs; // 2
    uint16_t ss; // 4
    uint16_t ds; // 6
    uint16_t fs; // 8
    uint16_t gs; // 10
} PM_segBlock;

// The DPMI real-mode call structure.
typedef struct PM_dpmiRegs {
    // The general registers run in PUSHAD order, edi first and eax last, the reverse of
    // PM_regBlock's start: eax is at 28 here and at 0 there.
    uint32_t edi;      // 0
    uint32_t esi;      // 4
    uint32_t ebp;      // 8
    uint32_t reserved; // 12
    uint32_t ebx;      // 16
    uint32_t edx;      // 20
    uint32_t ecx;      // 24
    uint32_t eax;      // 28
    // Fields narrow to 16 bits from here: eight words end at 32 and nine halves add 18, giving 50.
    // There is no cflag; the carry is bit 0 of this field.
    uint16_t flags;    // 32
    uint16_t es;       // 34
    uint16_t ds;       // 36
    uint16_t fs;       // 38
    uint16_t gs;       // 40
    uint16_t ip;       // 42
    uint16_t cs;       // 44
    uint16_t sp;       // 46
    uint16_t ss;       // 48
} PM_dpmiRegs;

#pragma pack(pop)

// The saved console (text mode, fonts, registers); its layout belongs to
// the console services.
typedef struct PM_consoleState PM_consoleState;

// Every slot is a cdecl function; slot k is at offset 4 + 4k.
// The type and the host's static instance share the name; host code names
// the type as `struct PM_serviceTable`.
struct PM_serviceTable {
    // Counts itself as well as the slots: 4 + 43 * 4 = 176. Its place at offset 0 lets a reader
    // look at it before relying on any slot.
    uint32_t structSize;                                                             // 0: 176
    // Position is the interface: inserting, removing or reordering a member shifts the later slots
    // under modules already built. The pointer types carry no calling-convention keyword, so the
    // compiler's default has to be cdecl.
    int32_t (*getEnvCode)(void);                                                     // 4: slot 0
    void *(*getBiosDataArea)(void);                                                  // 8: slot 1
    void *(*getVideoWindow)(void);                                                   // 12: slot 2
    void *(*mapPhysical)(uint32_t base, uint32_t limit);                             // 16: slot 3
    void (*reloadDataSeg)(void);                                                     // 20: slot 4
    void (*storeDataSeg)(void);                                                      // 24: slot 5
    // A real-mode pair stands for segment * 16 + offset: 0xB800:0x0010 is 0xB8010.
    void *(*realToLinear)(uint32_t segment, uint32_t offset);                        // 28: slot 6
    // Describes one block twice: the returned pointer is for the module, segment:offset is for
    // real-mode code. Keep the pointer, because freeRealBlock takes that and not the pair.
    void *(*allocRealBlock)(uint32_t size, uint32_t *segment, uint32_t *offset);     // 32: slot 7
    void (*freeRealBlock)(void *linear);                                             // 36: slot 8
    // Yields no segment:offset, so a buffer that real-mode code must reach comes from
    // allocRealBlock or getTransferBuffer instead.
    void *(*allocLockedMem)(uint32_t size);                                          // 40: slot 9
    void (*freeLockedMem)(void *block);                                              // 44: slot 10
    // One register block serves for both input and output, unlike realInt, so the caller's input
    // values should not be counted on afterwards.
    void (*callRealProc)(uint32_t segment, uint32_t offset, PM_regBlock *regs, PM_segBlock *segs); // 48: slot 11
    uint32_t (*realInt)(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out);      // 52: slot 12
    // For services that take a far pointer. For VBE function 4F00h, interrupt 0x10, in->eax is
    // 0x4F00, segs->es holds the buffer's segment and in->edi its offset, both as allocRealBlock
    // gave them.
    uint32_t (*realIntSeg)(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs); // 56: slot 13
    // Needs the 50-byte record; a 28-byte PM_regBlock is too short and has its registers at other
    // offsets.
    uint32_t (*realIntDpmi)(uint32_t interrupt, PM_dpmiRegs *regs);                  // 60: slot 14
    void (*readSegRegs)(PM_segBlock *out);                                           // 64: slot 15
    // Returns nothing, unlike realInt, so results are read from out, with the carry in out->cflag.
    void (*protInt)(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out);          // 68: slot 16
    void (*protIntSeg)(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs); // 72: slot 17
    void (*getMemoryInfo)(uint32_t *freePhysical, uint32_t *freeTotal);              // 76: slot 18
    // The caller cannot ask for a size: it must compare its data with *length. The table has no
    // slot for giving this buffer back.
    void *(*getTransferBuffer)(uint32_t *length, uint32_t *segment, uint32_t *offset); // 80: slot 19
    int32_t (*getHostOS)(void);                                                      // 84: slot 20
    void (*fatalExit)(const char *message);                                          // 88: slot 21
    void (*vbeSetBankA)(uint32_t bank);                                              // 92: slot 22
    void (*vbeSetBankAB)(uint32_t bank);                                             // 96: slot 23
    // This and the next five getters take no buffer or length, so the strings stay in the host's
    // storage; a module copies one before changing it.
    const char *(*getWorkDir)(void);                                                 // 100: slot 24
    const char *(*getDriverFileDir)(void);                                           // 104: slot 25
    const char *(*getDriverDir)(void);                                               // 108: slot 26
    const char *(*getConfigDir)(void);                                               // 112: slot 27
    const char *(*getHostName)(void);                                                // 116: slot 28
    const char *(*getNodeName)(void);                                                // 120: slot 29
    // Holds its place in the layout: without it keyWaiting would move from 136 to 132.
    int32_t (*stub30)(void);                                                         // 124: slot 30
    int32_t (*stub31)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);               // 128: slot 31
    void (*stub32)(void);                                                            // 132: slot 32
    int32_t (*keyWaiting)(void);                                                     // 136: slot 33
    int32_t (*readKey)(void);                                                        // 140: slot 34
    // The result is the console argument of consoleSave, consoleRestore and consoleClose, so this
    // call comes first and consoleClose last.
    int32_t (*consoleOpen)(void);                                                    // 144: slot 35
    // PM_consoleState is incomplete in this header, so sizeof is unavailable and the module asks
    // here before allocating. The full layout gives 60 + 768 + 131072 = 131900 bytes.
    int32_t (*consoleStateSize)(void);                                               // 148: slot 36
    // No size is passed, so the block must already have the full consoleStateSize() bytes.
    void (*consoleSave)(PM_consoleState *state, int32_t console);                    // 152: slot 37
    void (*consoleRestore)(PM_consoleState *state, int32_t console);                 // 156: slot 38
    void (*consoleClose)(int32_t console);                                           // 160: slot 39
    void (*consoleSetCursor)(int32_t x, int32_t y);                                  // 164: slot 40
    void (*setConsoleSize)(int32_t columns, int32_t rows);                           // 168: slot 41
    int32_t (*stub42)(void);                                                         // 172: slot 42
};

// Written as a number so that C code can use it too; the C++ assertion below ties it to the real
// structure.
#define PM_SERVICE_TABLE_SIZE 176u
// Slots are numbered 0 to 42. No assertion checks this count, so it must be changed by hand along
// with the table.
#define PM_SERVICE_TABLE_SLOTS 43u

#ifdef __cplusplus
}
// Stops a 64-bit build at once: with 8-byte pointers the table would grow to 8 + 43 * 8 = 352
// bytes.
static_assert(sizeof(void *) == 4, "the module boundary is 32-bit");
static_assert(sizeof(PM_regBlock) == 28, "PM_regBlock is 28 bytes");
// The size alone would miss two swapped registers, as both are four bytes wide; the offsets catch
// that. eax needs no check, since a first member is at 0.
static_assert(offsetof(PM_regBlock, ebx) == 4 && offsetof(PM_regBlock, ecx) == 8 && offsetof(PM_regBlock, edx) == 12 &&
                  offsetof(PM_regBlock, esi) == 16 && offsetof(PM_regBlock, edi) == 20 &&
                  offsetof(PM_regBlock, cflag) == 24,
              "PM_regBlock fields");
static_assert(sizeof(PM_segBlock) == 12, "PM_segBlock is 12 bytes");
static_assert(offsetof(PM_segBlock, cs) == 2 && offsetof(PM_segBlock, ss) == 4 && offsetof(PM_segBlock, ds) == 6 &&
                  offsetof(PM_segBlock, fs) == 8 && offsetof(PM_segBlock, gs) == 10,
              "PM_segBlock fields");
// Holds only under pack(1): with normal alignment the compiler would round the structure up to 52.
static_assert(sizeof(PM_dpmiRegs) == 50, "PM_dpmiRegs is 50 bytes");
static_assert(offsetof(PM_dpmiRegs, esi) == 4 && offsetof(PM_dpmiRegs, ebp) == 8 &&
                  offsetof(PM_dpmiRegs, reserved) == 12 && offsetof(PM_dpmiRegs, ebx) == 16 &&
                  offsetof(PM_dpmiRegs, edx) == 20 && offsetof(PM_dpmiRegs, ecx) == 24 &&
                  offsetof(PM_dpmiRegs, eax) == 28 && offsetof(PM_dpmiRegs, flags) == 32 &&
                  offsetof(PM_dpmiRegs, es) == 34 && offsetof(PM_dpmiRegs, ds) == 36 &&
                  offsetof(PM_dpmiRegs, fs) == 38 && offsetof(PM_dpmiRegs, gs) == 40 &&
                  offsetof(PM_dpmiRegs, ip) == 42 && offsetof(PM_dpmiRegs, cs) == 44 &&
                  offsetof(PM_dpmiRegs, sp) == 46 && offsetof(PM_dpmiRegs, ss) == 48,
              "PM_dpmiRegs fields");
static_assert(sizeof(PM_serviceTable) == PM_SERVICE_TABLE_SIZE, "PM_serviceTable is 176 bytes");
// For mapPhysical, slot 3, this demands 4 + 4 * 3 = 16. It matters most for neighbours of the same
// type, such as getBiosDataArea and getVideoWindow, whose swap would otherwise compile silently.
// #field puts the member's name in the error.
#define PM_SLOT_AT(field, slot) static_assert(offsetof(PM_serviceTable, field) == 4 + 4 * (slot), #field)
PM_SLOT_AT(getEnvCode, 0);
PM_SLOT_AT(getBiosDataArea, 1);
PM_SLOT_AT(getVideoWindow, 2);
PM_SLOT_AT(mapPhysical, 3);
PM_SLOT_AT(reloadDataSeg, 4);
PM_SLOT_AT(storeDataSeg, 5);
PM_SLOT_AT(realToLinear, 6);
PM_SLOT_AT(allocRealBlock, 7);
PM_SLOT_AT(freeRealBlock, 8);
PM_SLOT_AT(allocLockedMem, 9);
PM_SLOT_AT(freeLockedMem, 10);
PM_SLOT_AT(callRealProc, 11);
PM_SLOT_AT(realInt, 12);
PM_SLOT_AT(realIntSeg, 13);
PM_SLOT_AT(realIntDpmi, 14);
PM_SLOT_AT(readSegRegs, 15);
PM_SLOT_AT(protInt, 16);
PM_SLOT_AT(protIntSeg, 17);
PM_SLOT_AT(getMemoryInfo, 18);
PM_SLOT_AT(getTransferBuffer, 19);
PM_SLOT_AT(getHostOS, 20);
PM_SLOT_AT(fatalExit, 21);
PM_SLOT_AT(vbeSetBankA, 22);
PM_SLOT_AT(vbeSetBankAB, 23);
PM_SLOT_AT(getWorkDir, 24);
PM_SLOT_AT(getDriverFileDir, 25);
PM_SLOT_AT(getDriverDir, 26);
PM_SLOT_AT(getConfigDir, 27);
PM_SLOT_AT(getHostName, 28);
PM_SLOT_AT(getNodeName, 29);
PM_SLOT_AT(stub30, 30);
PM_SLOT_AT(stub31, 31);
PM_SLOT_AT(stub32, 32);
PM_SLOT_AT(keyWaiting, 33);
PM_SLOT_AT(readKey, 34);
PM_SLOT_AT(consoleOpen, 35);
PM_SLOT_AT(consoleStateSize, 36);
PM_SLOT_AT(consoleSave, 37);
PM_SLOT_AT(consoleRestore, 38);
PM_SLOT_AT(consoleClose, 39);
PM_SLOT_AT(consoleSetCursor, 40);
PM_SLOT_AT(setConsoleSize, 41);
// The last slot starts at 4 + 4 * 42 = 172 and ends at 176, which is the table size, so nothing
// follows it.
PM_SLOT_AT(stub42, 42);
#undef PM_SLOT_AT
#endif

#endif
