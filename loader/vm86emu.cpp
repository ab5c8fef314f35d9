// The virtual-8086 call under the real-mode loop. Where low memory is
// linear 0 and the kernel has vm86old, the kernel runs the code. Elsewhere
// libx86emu runs it over the same first megabyte and hands back what the
// kernel would: INT n for a revectored interrupt or one into (or from) the
// system BIOS segment, a general protection fault at I/O from port 0x400, at
// HLT and at invalid instructions, a signal after the instruction bound or
// at an access outside the mapped areas. Other interrupts are entered as
// the kernel enters them; ports below 0x400 are the host's own.
//
// Around libx86emu 3.5: it has its own memory and I/O handler (its default
// I/O runs real in/out whatever the permission); string I/O is emulated
// here (it steps SI/DI by one for words and OUTS reads ES:SI); a memory
// operand based on EBP or ESP under the address-size prefix reads SS (it
// takes DS); the instruction bound is set from its running count (its
// limit counts from its creation); HLT is stopped before it runs (it stops
// with no reason); and every call starts with fresh segment limits and
// real mode (code that went through protected mode leaves its limits).
#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86emu.h>

#include "realmode.h"

extern "C" {

namespace {

const uint16_t BIOS_SEGMENT = 0xF000;
const uint32_t FIRST_EMULATED_PORT = 0x400;
const uint32_t TRAP_FLAG = 0x100, INTERRUPT_FLAG = 0x200, ALIGNMENT_FLAG = 0x40000;

bool forceEmulator;
bool kernelLacksVm86;

// What ended an emulated run; set by the handlers.
struct Run {
    const PM_vm86State *state = nullptr; // its revectored-interrupt bitmaps
    int result = -1;                     // the vm86old result, -1 while running
    bool stringIo = false;               // stopped before string I/O below port 0x400
    bool dsLent = false;                 // DS has SS's base for one instruction
    bool badAccess = false;              // an access outside the mapped areas, by the
    uint16_t faultCs = 0;                // instruction at faultCs:faultEip
    uint32_t faultEip = 0;
};
Run run;
x86emu_t *emulator;
uint16_t defaultAccess[6];

int stopWith(x86emu_t *emu, int result)
{
    if (run.result < 0)
        run.result = result;
    x86emu_stop(emu);
    return 1;
}

bool revectored(const uint32_t *bitmap, unsigned n) { return (bitmap[n / 32] >> (n % 32)) & 1; }

// Gives DS its own base back after an instruction that used SS's.
void returnDs(x86emu_t *emu)
{
    emu->x86.R_DS_BASE = static_cast<uint32_t>(emu->x86.R_DS) << 4;
    run.dsLent = false;
}

// One-byte opcodes followed by a ModR/M byte.
bool hasModrm(uint32_t opcode)
{
    if (opcode < 0x40)
        return (opcode & 7) < 4;
    switch (opcode) {
    case 0x62: case 0x63: case 0x69: case 0x6B:
    case 0xC0: case 0xC1: case 0xC4: case 0xC5: case 0xC6: case 0xC7:
    case 0xD0: case 0xD1: case 0xD2: case 0xD3:
    case 0xF6: case 0xF7: case 0xFE: case 0xFF:
        return true;
    }
    return (opcode >= 0x80 && opcode <= 0x8F) || (opcode >= 0xD8 && opcode <= 0xDF);
}

// Two-byte opcodes (after 0x0F) followed by a ModR/M byte; the three-byte
// escapes are left out.
bool hasModrm0F(uint32_t opcode)
{
    if (opcode == 0x38 || opcode == 0x3A)
        return false;
    if ((opcode >= 0x05 && opcode <= 0x0B) || (opcode >= 0x30 && opcode <= 0x37) || opcode == 0x77 ||
        (opcode >= 0x80 && opcode <= 0x8F) || opcode == 0xA0 || opcode == 0xA1 || opcode == 0xA2 ||
        opcode == 0xA8 || opcode == 0xA9 || opcode == 0xAA || (opcode >= 0xC8 && opcode <= 0xCF))
        return false;
    return true;
}

// With 32-bit addressing and no segment override: does the memory operand
// at `at` (the opcode) take SS, its base being EBP or ESP?
bool stackBased(uint32_t at, uint32_t opcode)
{
    uint32_t modrm, sib;
    if (opcode == 0x0F) {
        if (!PM_realRead(at + 1, 1, &opcode) || !hasModrm0F(opcode))
            return false;
        at++;
    } else if (!hasModrm(opcode)) {
        return false;
    }
    if (!PM_realRead(at + 1, 1, &modrm))
        return false;
    unsigned mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3)
        return false;
    if (rm == 5)
        return mod != 0; // [EBP + disp]; mod 0 is a bare disp32
    if (rm != 4)
        return false;
    if (!PM_realRead(at + 2, 1, &sib))
        return false;
    unsigned base = sib & 7;
    return base == 4 || (base == 5 && mod != 0);
}

// Before every instruction: stop at what the kernel would hand back, or at
// what this layer does itself; lend DS the stack's base where libx86emu
// would take the wrong segment.
int checkInstruction(x86emu_t *emu)
{
    x86emu_regs_t &x = emu->x86;
    if (run.dsLent)
        returnDs(emu);
    uint32_t at = x.R_CS_BASE + x.R_EIP;
    bool operand32 = false, address32 = false, overridden = false;
    uint32_t opcode;
    for (unsigned prefixes = 0;; prefixes++, at++) {
        if (prefixes == 15 || !PM_realRead(at, 1, &opcode))
            return stopWith(emu, VM86_SIGNAL);
        if (opcode == 0x66)
            operand32 = true;
        else if (opcode == 0x67)
            address32 = true;
        else if (opcode == 0x26 || opcode == 0x2E || opcode == 0x36 || opcode == 0x3E || opcode == 0x64 ||
                 opcode == 0x65)
            overridden = true;
        else if (opcode != 0xF0 && opcode != 0xF2 && opcode != 0xF3)
            break;
    }
    unsigned size = (opcode & 1) ? (operand32 ? 4 : 2) : 1;
    bool emulatedPort = x.R_DX + size > FIRST_EMULATED_PORT;
    switch (opcode) {
    case 0xF4: return stopWith(emu, VM86_UNKNOWN);
    case 0xEC: case 0xED: case 0xEE: case 0xEF:
        if (emulatedPort)
            return stopWith(emu, VM86_UNKNOWN);
        return 0;
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:
        if (emulatedPort)
            return stopWith(emu, VM86_UNKNOWN);
        run.stringIo = true;
        x86emu_stop(emu);
        return 1;
    }
    if (address32 && !overridden && x.R_DS_BASE != x.R_SS_BASE && stackBased(at, opcode)) {
        x.R_DS_BASE = x.R_SS_BASE;
        run.dsLent = true;
    }
    return 0;
}

// Enters interrupt n as the kernel's vm86 code does, or hands it back.
int enterInterrupt(x86emu_t *emu, unsigned n)
{
    x86emu_regs_t &x = emu->x86;
    uint32_t vector = 0;
    PM_realRead(n * 4, 4, &vector);
    const PM_vm86State *state = run.state;
    if (x.R_CS == BIOS_SEGMENT || revectored(state->intRevectored, n) ||
        (n == 0x21 && revectored(state->int21Revectored, x.R_AH)) || (vector >> 16) == BIOS_SEGMENT)
        return stopWith(emu, VM86_INTx | n << 8);
    uint32_t esp = x.R_ESP;
    if (!PM_realPush16(x.R_SS, &esp, static_cast<uint16_t>(x.R_EFLG)) || !PM_realPush16(x.R_SS, &esp, x.R_CS) ||
        !PM_realPush16(x.R_SS, &esp, x.R_IP)) {
        run.badAccess = true;
        run.faultCs = x.R_CS;
        run.faultEip = x.R_EIP;
        return stopWith(emu, VM86_SIGNAL);
    }
    x.R_ESP = esp;
    x86emu_set_seg_register(emu, x.R_CS_SEL, static_cast<uint16_t>(vector >> 16));
    x.R_EIP = vector & 0xFFFF;
    x.R_EFLG &= ~(TRAP_FLAG | INTERRUPT_FLAG | ALIGNMENT_FLAG);
    return 1;
}

int interrupt(x86emu_t *emu, u8 n, unsigned type)
{
    x86emu_regs_t &x = emu->x86;
    if ((type & 0xFF) == INTR_TYPE_SOFT) {
        if (n == 3)
            return stopWith(emu, VM86_TRAP | 3 << 8);
        return enterInterrupt(emu, n);
    }
    // A fault: back to the instruction that raised it.
    x86emu_set_seg_register(emu, x.R_CS_SEL, x.saved_cs);
    x.R_EIP = x.saved_eip;
    if (n == 0)
        return enterInterrupt(emu, n); // divide error, through its vector
    if (n == 1)
        return stopWith(emu, VM86_TRAP | 1 << 8);
    return stopWith(emu, VM86_UNKNOWN);
}

unsigned memoryAndPorts(x86emu_t *emu, u32 address, u32 *value, unsigned type)
{
    unsigned width = type & 0xFF, kind = type & ~0xFFu;
    unsigned size = width == X86EMU_MEMIO_16 ? 2 : width == X86EMU_MEMIO_32 ? 4 : 1;
    switch (kind) {
    case X86EMU_MEMIO_I:
        *value = PM_portIn(static_cast<uint16_t>(address), size);
        return 0;
    case X86EMU_MEMIO_O:
        PM_portOut(static_cast<uint16_t>(address), size, *value);
        return 0;
    case X86EMU_MEMIO_W:
        if (PM_realWrite(address, size, *value))
            return 0;
        break;
    default:
        if (PM_realRead(address, size, value))
            return 0;
        *value = 0xFFFFFFFFu;
        break;
    }
    if (!run.badAccess) {
        run.badAccess = true;
        run.faultCs = emu->x86.saved_cs;
        run.faultEip = emu->x86.saved_eip;
    }
    stopWith(emu, VM86_SIGNAL);
    return 1;
}

x86emu_t *theEmulator()
{
    if (!emulator) {
        emulator = x86emu_new(0, 0);
        x86emu_set_memio_handler(emulator, memoryAndPorts);
        x86emu_set_code_handler(emulator, checkInstruction);
        x86emu_set_intr_handler(emulator, interrupt);
        for (int i = 0; i < 6; i++)
            defaultAccess[i] = emulator->x86.seg[i].acc;
    }
    return emulator;
}

void setSegment(x86emu_t *emu, int index, uint16_t value)
{
    sel_t &segment = emu->x86.seg[index];
    x86emu_set_seg_register(emu, &segment, value);
    segment.base = static_cast<uint32_t>(value) << 4;
    segment.limit = 0xFFFF;
    segment.acc = defaultAccess[index];
}

void load(x86emu_t *emu, const PM_vm86Regs &r)
{
    x86emu_regs_t &x = emu->x86;
    x.R_CR0 &= ~1u; // real mode
    x.R_EAX = r.eax;
    x.R_EBX = r.ebx;
    x.R_ECX = r.ecx;
    x.R_EDX = r.edx;
    x.R_ESI = r.esi;
    x.R_EDI = r.edi;
    x.R_EBP = r.ebp;
    x.R_ESP = r.esp;
    x.R_EIP = r.eip;
    x.R_EFLG = r.eflags | 2;
    setSegment(emu, R_ES_INDEX, r.es);
    setSegment(emu, R_CS_INDEX, r.cs);
    setSegment(emu, R_SS_INDEX, r.ss);
    setSegment(emu, R_DS_INDEX, r.ds);
    setSegment(emu, R_FS_INDEX, r.fs);
    setSegment(emu, R_GS_INDEX, r.gs);
}

void store(const x86emu_t *emu, PM_vm86Regs &r)
{
    const x86emu_regs_t &x = emu->x86;
    r.eax = x.R_EAX;
    r.ebx = x.R_EBX;
    r.ecx = x.R_ECX;
    r.edx = x.R_EDX;
    r.esi = x.R_ESI;
    r.edi = x.R_EDI;
    r.ebp = x.R_EBP;
    r.esp = x.R_ESP;
    r.eip = x.R_EIP;
    r.eflags = x.R_EFLG;
    r.es = x.R_ES;
    r.cs = x.R_CS;
    r.ss = x.R_SS;
    r.ds = x.R_DS;
    r.fs = x.R_FS;
    r.gs = x.R_GS;
}

} // namespace

int PM_vm86Emulated(PM_vm86State *state)
{
    x86emu_t *emu = theEmulator();
    load(emu, state->regs);
    run = Run();
    run.state = state;
    // The emulator's limit is on its count since creation.
    uint64_t bound = emu->x86.R_TSC + PM_EMULATOR_INSTRUCTION_BOUND;
    for (;;) {
        emu->max_instr = bound;
        unsigned why = x86emu_run(emu, X86EMU_RUN_MAX_INSTR);
        if (run.dsLent)
            returnDs(emu);
        if (run.stringIo) {
            run.stringIo = false;
            store(emu, state->regs);
            if (!PM_emulateIo(&state->regs))
                return VM86_SIGNAL; // an element outside the mapped areas
            load(emu, state->regs);
            continue;
        }
        if (run.result < 0 && !(why & X86EMU_RUN_MAX_INSTR) && (emu->x86.mode & _MODE_HALTED)) {
            emu->x86.R_EIP = emu->x86.saved_eip; // a HLT that got through: at it, as the kernel reports it
            run.result = VM86_UNKNOWN;
        }
        if (run.result < 0)
            run.result = VM86_SIGNAL;
        break;
    }
    if (run.badAccess) {
        x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, run.faultCs);
        emu->x86.R_EIP = run.faultEip;
    }
    store(emu, state->regs);
    return run.result;
}

void PM_forceEmulator(bool on) { forceEmulator = on; }

uint64_t PM_emulatedInstructions(void) { return emulator ? emulator->x86.R_TSC : 0; }

int PM_vm86Call(PM_vm86State *state)
{
    if (!forceEmulator && !kernelLacksVm86 && PM_lowMemory() == nullptr) {
        long result = syscall(SYS_vm86old, state);
        if (result != -1 || errno != ENOSYS)
            return static_cast<int>(result);
        kernelLacksVm86 = true;
    }
    return PM_vm86Emulated(state);
}

} // extern "C"
