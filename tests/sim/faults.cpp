// The fault handlers that serve port I/O and register windows.
//
// Port I/O: this kernel gives no I/O permission, so every in/out raises a
// general protection fault (SIGSEGV, SI_KERNEL). The handler decodes the
// instruction, performs it on the simulated bus and resumes after it.
//
// Register windows: their pages are mapped without access. A fault there
// is decoded with capstone to learn the operand's width and whether it is
// read and/or written; for a read the device's value is put into the page,
// the page is opened and the one instruction single-stepped (trap flag);
// the SIGTRAP that follows takes access away again and, for a write, hands
// the stored value to the device. Every instruction form, read-modify-write
// and REP string instructions included, is served in order this way.
#include <capstone/capstone.h>
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>

#include "kxsim/machine.h"
#include "simcore.h"

namespace kxsim {

namespace {

using SigactionFn = int (*)(int, const struct sigaction *, struct sigaction *);

SigactionFn realSigaction()
{
    // This file defines sigaction itself, so a direct call would come back to the interception
    // below. RTLD_NEXT finds the next definition in search order. The result is cached at the
    // first call, which install makes at the latest, so the lookup is done before a fault handler
    // can need it.
    static SigactionFn fn = reinterpret_cast<SigactionFn>(dlsym(RTLD_NEXT, "sigaction"));
    return fn;
}

// The program's own handlers for the signals the simulation takes over.
struct sigaction programSegv, programTrap;
bool handlersInstalled = false;

// Null means the simulation doesn't own the signal, and sigaction relies on that to pass the call
// on. chain uses the result unchecked, so it may be called for SIGSEGV and SIGTRAP only.
struct sigaction *programAction(int sig)
{
    if (sig == SIGSEGV)
        return &programSegv;
    if (sig == SIGTRAP)
        return &programTrap;
    return nullptr;
}

// Hands a fault the simulation does not serve to the program's handler,
// or lets it take its default course.
void chain(int sig, siginfo_t *info, void *context)
{
    struct sigaction *a = programAction(sig);
    // The flag decides which of the two handler fields is valid, so it has to be tested before
    // either is called.
    if (a->sa_flags & SA_SIGINFO) {
        if (a->sa_sigaction) {
            a->sa_sigaction(sig, info, context);
            return;
        }
    } else if (a->sa_handler != SIG_DFL && a->sa_handler != SIG_IGN) {
        a->sa_handler(sig);
        return;
    }
    // Reached for SIG_DFL, for SIG_IGN and for a null sa_sigaction. An ignored fault can't be
    // skipped, since the same instruction would fault again, so it is treated like the default.
    // From here on the simulation's own handler for this signal is gone too.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    realSigaction()(sig, &dfl, nullptr);
    // Returning re-runs the faulting instruction, which now ends the program.
}

// A reference into the saved context: what is assigned through it becomes the program's register
// when the handler returns.
greg_t &reg(ucontext_t *uc, int which) { return uc->uc_mcontext.gregs[which]; }

// --- port I/O ---

bool portIo(ucontext_t *uc)
{
    Machine &m = machine();
    // A fault leaves EIP on the faulting instruction, so the bytes there are the ones to decode.
    const uint8_t *code = reinterpret_cast<const uint8_t *>(reg(uc, REG_EIP));
    bool operand16 = false, address16 = false, repeat = false;
    int segment = 0;
    unsigned n = 0;
    // An x86 instruction has at most 15 bytes, so 14 prefixes still leave room for the opcode at
    // code[14]. Prefixes may come in any order, hence a loop that stops at the first other byte.
    for (; n < 14; ++n) {
        uint8_t b = code[n];
        if (b == 0x66)
            operand16 = true;
        else if (b == 0x67)
            address16 = true;
        else if (b == 0xF3 || b == 0xF2)
            repeat = true;
        else if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65)
            segment = b;
        else if (b == 0xF0)
            continue;
        else
            break;
    }
    uint8_t op = code[n];
    // Prefixes plus opcode; the forms with an immediate port add one more. For E4 60, n is 0, the
    // port is 0x60 and the length 2; with a 66 prefix before E5 60 it is 3.
    unsigned length = n + 1;
    // The code is 32-bit, so the 0x66 prefix narrows the operand from four bytes to two. The byte
    // forms ignore it.
    unsigned wide = operand16 ? 2 : 4;
    uint16_t port;
    unsigned size;
    enum { In, Out, Ins, Outs } kind;
    switch (op) {
    case 0xE4: kind = In; size = 1; port = code[n + 1]; ++length; break;
    case 0xE5: kind = In; size = wide; port = code[n + 1]; ++length; break;
    case 0xE6: kind = Out; size = 1; port = code[n + 1]; ++length; break;
    case 0xE7: kind = Out; size = wide; port = code[n + 1]; ++length; break;
    // The port is DX alone; the cast drops the upper half of EDX.
    case 0xEC: kind = In; size = 1; port = static_cast<uint16_t>(reg(uc, REG_EDX)); break;
    case 0xED: kind = In; size = wide; port = static_cast<uint16_t>(reg(uc, REG_EDX)); break;
    case 0xEE: kind = Out; size = 1; port = static_cast<uint16_t>(reg(uc, REG_EDX)); break;
    case 0xEF: kind = Out; size = wide; port = static_cast<uint16_t>(reg(uc, REG_EDX)); break;
    case 0x6C: kind = Ins; size = 1; port = static_cast<uint16_t>(reg(uc, REG_EDX)); break;
    case 0x6D: kind = Ins; size = wide; port = static_cast<uint16_t>(reg(uc, REG_EDX)); break;
    case 0x6E: kind = Outs; size = 1; port = static_cast<uint16_t>(reg(uc, REG_EDX)); break;
    case 0x6F: kind = Outs; size = wide; port = static_cast<uint16_t>(reg(uc, REG_EDX)); break;
    case 0xFA:
    case 0xFB:
        // cli and sti are allowed at I/O privilege level 3; the simulated
        // machine has no interrupts to mask.
        if (m.ioLevel() < 3)
            return false;
        reg(uc, REG_EIP) += length;
        return true;
    default:
        // Not port I/O, so the fault goes on to the program's handler with the registers
        // unchanged.
        return false;
    }
    if (!m.ioAllowed(port, size)) {
        char text[128];
        snprintf(text, sizeof text, "%s of port 0x%04x without I/O permission (ioperm or iopl was not granted)",
                 (kind == In || kind == Ins) ? "read" : "write", port);
        m.error("io", text);
    }
    // Four bytes need their own case because shifting a 32-bit value by 32 is undefined.
    uint32_t mask = size == 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
    if (kind == In) {
        uint32_t v = m.in(port, size);
        // A narrow read leaves the rest of EAX alone: with EAX 0x11223344, reading 0x5A into AL
        // gives 0x1122335A.
        reg(uc, REG_EAX) = static_cast<greg_t>((static_cast<uint32_t>(reg(uc, REG_EAX)) & ~mask) | v);
    } else if (kind == Out) {
        m.out(port, size, static_cast<uint32_t>(reg(uc, REG_EAX)) & mask);
    } else {
        // The loop below uses the index register as a linear address, which holds for flat
        // segments. FS and GS can have another base, so those forms are refused before any
        // transfer.
        if (segment == 0x64 || segment == 0x65) {
            m.error("io", "string I/O through an FS or GS override is not simulated");
            return false;
        }
        int indexReg = kind == Ins ? REG_EDI : REG_ESI;
        uint32_t counter = static_cast<uint32_t>(reg(uc, REG_ECX));
        // Without REP there is one transfer, whatever ECX holds. With REP and a zero count the
        // loop does nothing, yet EIP still moves past the instruction.
        uint32_t count = repeat ? (address16 ? (counter & 0xFFFF) : counter) : 1;
        // 0x400 is the direction flag; when it is set the string runs towards lower addresses.
        int32_t step = (reg(uc, REG_EFL) & 0x400) ? -static_cast<int32_t>(size) : static_cast<int32_t>(size);
        uint32_t index = static_cast<uint32_t>(reg(uc, indexReg));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = address16 ? (index & 0xFFFF) : index;
            uint8_t *p = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(at));
            if (kind == Ins) {
                uint32_t v = m.in(port, size);
                memcpy(p, &v, size);
            } else {
                // Cleared first because a one or two byte copy leaves the upper bytes untouched.
                uint32_t v = 0;
                memcpy(&v, p, size);
                m.out(port, size, v);
            }
            uint32_t next = index + static_cast<uint32_t>(step);
            // With 16-bit addressing the index wraps within its low half and the upper half is
            // kept: 0x1234FFFF plus 1 becomes 0x12340000, not 0x12350000.
            index = address16 ? ((index & 0xFFFF0000u) | (next & 0xFFFF)) : next;
        }
        // The whole string was transferred in this one fault, so the registers get their final
        // values: the index past the last element and, under REP, a counter of zero.
        reg(uc, indexReg) = static_cast<greg_t>(index);
        if (repeat)
            reg(uc, REG_ECX) = static_cast<greg_t>(address16 ? (counter & 0xFFFF0000u) : 0);
    }
    reg(uc, REG_EIP) += length;
    return true;
}

// --- register windows ---

csh disassembler;
// Allocated once at installation and overwritten by each decode, so its contents are valid only
// until the next window fault.
cs_insn *instruction = nullptr;

// Carries one window access from the SIGSEGV that opens the page to the SIGTRAP that closes it.
// There is a single copy, so one access can be under way at a time; active tells both handlers
// whether the other fields mean anything.
struct Step {
    bool active = false;
    bool write = false;
    uintptr_t linear = 0; // the operand
    uint32_t physical = 0;
    unsigned size = 0;
    uintptr_t firstPage = 0, lastPage = 0;
} step;

// Values for address arithmetic, with 16-bit registers zero-extended. The invalid register is how
// capstone marks an absent base or index, and it counts as 0 so that operandAddress needs no
// special case.
bool registerValue(ucontext_t *uc, unsigned r, uint32_t &value)
{
    switch (r) {
    case X86_REG_INVALID: value = 0; return true;
    case X86_REG_EAX: value = reg(uc, REG_EAX); return true;
    case X86_REG_EBX: value = reg(uc, REG_EBX); return true;
    case X86_REG_ECX: value = reg(uc, REG_ECX); return true;
    case X86_REG_EDX: value = reg(uc, REG_EDX); return true;
    case X86_REG_ESI: value = reg(uc, REG_ESI); return true;
    case X86_REG_EDI: value = reg(uc, REG_EDI); return true;
    case X86_REG_EBP: value = reg(uc, REG_EBP); return true;
    case X86_REG_ESP: value = reg(uc, REG_ESP); return true;
    case X86_REG_BX: value = reg(uc, REG_EBX) & 0xFFFF; return true;
    case X86_REG_SI: value = reg(uc, REG_ESI) & 0xFFFF; return true;
    case X86_REG_DI: value = reg(uc, REG_EDI) & 0xFFFF; return true;
    case X86_REG_BP: value = reg(uc, REG_EBP) & 0xFFFF; return true;
    default: return false;
    }
}

// The address of a memory operand; false when it cannot be formed here
// (an FS or GS base).
bool operandAddress(ucontext_t *uc, const cs_x86_op &op, uintptr_t &address)
{
    if (op.mem.segment == X86_REG_FS || op.mem.segment == X86_REG_GS)
        return false;
    uint32_t base, index;
    if (!registerValue(uc, op.mem.base, base) || !registerValue(uc, op.mem.index, index))
        return false;
    // Unsigned arithmetic wraps at 32 bits as the processor's does, so a negative displacement
    // works: base 0x2000, index 3, scale 4 and displacement -4 give 0x2008.
    address = base + index * static_cast<uint32_t>(op.mem.scale) + static_cast<uint32_t>(op.mem.disp);
    return true;
}

// Fetches an operand from the device. Larger ones are split into four-byte reads in rising address
// order, so an eight-byte operand reaches the device as two reads, at physical and physical + 4.
void windowRead(uint32_t physical, unsigned size, uint8_t *into)
{
    Machine &m = machine();
    if (size <= 4) {
        uint32_t v = m.mmioRead(physical, size);
        memcpy(into, &v, size);
        return;
    }
    for (unsigned i = 0; i < size; i += 4) {
        uint32_t v = m.mmioRead(physical + i, 4);
        memcpy(into + i, &v, 4);
    }
}

// The counterpart of windowRead with the same splitting, called by stepDone once the instruction
// has left its value in the page.
void windowWrite(uint32_t physical, unsigned size, const uint8_t *from)
{
    Machine &m = machine();
    if (size <= 4) {
        uint32_t v = 0;
        memcpy(&v, from, size);
        m.mmioWrite(physical, size, v);
        return;
    }
    for (unsigned i = 0; i < size; i += 4) {
        uint32_t v;
        memcpy(&v, from + i, 4);
        m.mmioWrite(physical + i, 4, v);
    }
}

// A general register operand as a slot of the context, with its width and
// bit position (AH..BH are bits 8-15); false for any other register.
bool registerSlot(unsigned r, int &slot, unsigned &shift, unsigned &size)
{
    // A register without an entry, such as ESP, a segment register or a vector register, makes
    // servePlainMove decline, and the access is single-stepped instead.
    static const struct {
        unsigned reg;
        int slot;
        unsigned shift, size;
    } map[] = {
        {X86_REG_EAX, REG_EAX, 0, 4}, {X86_REG_EBX, REG_EBX, 0, 4}, {X86_REG_ECX, REG_ECX, 0, 4},
        {X86_REG_EDX, REG_EDX, 0, 4}, {X86_REG_ESI, REG_ESI, 0, 4}, {X86_REG_EDI, REG_EDI, 0, 4},
        {X86_REG_EBP, REG_EBP, 0, 4}, {X86_REG_AX, REG_EAX, 0, 2},  {X86_REG_BX, REG_EBX, 0, 2},
        {X86_REG_CX, REG_ECX, 0, 2},  {X86_REG_DX, REG_EDX, 0, 2},  {X86_REG_SI, REG_ESI, 0, 2},
        {X86_REG_DI, REG_EDI, 0, 2},  {X86_REG_BP, REG_EBP, 0, 2},  {X86_REG_AL, REG_EAX, 0, 1},
        {X86_REG_BL, REG_EBX, 0, 1},  {X86_REG_CL, REG_ECX, 0, 1},  {X86_REG_DL, REG_EDX, 0, 1},
        {X86_REG_AH, REG_EAX, 8, 1},  {X86_REG_BH, REG_EBX, 8, 1},  {X86_REG_CH, REG_ECX, 8, 1},
        {X86_REG_DH, REG_EDX, 8, 1},
    };
    for (const auto &m : map) {
        if (m.reg == r) {
            slot = m.slot;
            shift = m.shift;
            size = m.size;
            return true;
        }
    }
    return false;
}

// Plain loads and stores (MOV, MOVZX, MOVSX between a general register or
// an immediate and the window) are served in the handler itself, without
// the single step: one fault per access instead of a fault and a trap.
bool servePlainMove(ucontext_t *uc, const cs_insn *insn, uint32_t physical)
{
    // Returning false must leave no trace, since windowAccess then serves the same instruction by
    // stepping. The device is therefore touched only after each check of a branch has passed; a
    // read done twice could change device state.
    const cs_x86 &x86 = insn->detail->x86;
    if (x86.op_count != 2 || x86.prefix[0] != 0)
        return false; // no REP or LOCK forms here
    const cs_x86_op &to = x86.operands[0];
    const cs_x86_op &from = x86.operands[1];
    int slot;
    unsigned shift, size;
    Machine &m = machine();
    if (insn->id == X86_INS_MOV && to.type == X86_OP_MEM && to.size <= 4) {
        uint32_t value;
        if (from.type == X86_OP_IMM)
            value = static_cast<uint32_t>(from.imm);
        else if (from.type == X86_OP_REG && registerSlot(from.reg, slot, shift, size) && size == to.size)
            value = static_cast<uint32_t>(reg(uc, slot)) >> shift;
        else
            return false;
        m.mmioWrite(physical, to.size, value);
    } else if ((insn->id == X86_INS_MOV || insn->id == X86_INS_MOVZX || insn->id == X86_INS_MOVSX) &&
               to.type == X86_OP_REG && from.type == X86_OP_MEM && from.size <= 4 &&
               registerSlot(to.reg, slot, shift, size)) {
        uint32_t value = m.mmioRead(physical, from.size);
        // Widens from the source's top bit: byte 0x80 becomes 0xFFFFFF80 and word 0x8000 becomes
        // 0xFFFF8000. The mask below cuts this to the destination, so a byte loaded into AX stores
        // 0xFF80.
        if (insn->id == X86_INS_MOVSX)
            value = from.size == 1 ? uint32_t(int32_t(int8_t(value))) : uint32_t(int32_t(int16_t(value)));
        // Covers just the destination's bits: 0xFF00 for AH, 0xFFFF for AX. The rest of the
        // register survives the load.
        uint32_t mask = (size == 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1)) << shift;
        uint32_t old = static_cast<uint32_t>(reg(uc, slot));
        reg(uc, slot) = static_cast<greg_t>((old & ~mask) | ((value << shift) & mask));
    } else {
        return false;
    }
    // The instruction has been carried out here, so it must not run again; the page was never
    // opened and needs no closing.
    reg(uc, REG_EIP) += insn->size;
    return true;
}

// Serves a fault on a register window, either at once through servePlainMove or by opening the
// page for a single step that stepDone completes. False means the fault isn't the simulation's or
// couldn't be served, and onSegv hands it to the program.
bool windowAccess(siginfo_t *info, ucontext_t *uc)
{
    uintptr_t faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    uint32_t physical;
    // Other protection faults of the program also arrive here; only addresses that translate to a
    // page of a device window go further.
    if (!simLinearToPhysical(faultAddress, physical) || !machine().mmioPage(physical & ~0xFFFu))
        return false;
    Machine &m = machine();
    const uint8_t *code = reinterpret_cast<const uint8_t *>(reg(uc, REG_EIP));
    // The longest x86 instruction. The decoder advances code, codeSize and codeAddress, which are
    // local copies, so the saved EIP stays put.
    size_t codeSize = 15;
    uint64_t codeAddress = reinterpret_cast<uintptr_t>(code);
    if (!cs_disasm_iter(disassembler, &code, &codeSize, &codeAddress, instruction)) {
        m.error("mmio", "cannot decode the instruction that touched a register window");
        return false;
    }
    const cs_x86 &x86 = instruction->detail->x86;
    const cs_x86_op *chosen = nullptr;
    uintptr_t linear = faultAddress;
    // An instruction can have two memory operands, as MOVS does, and only one may be in the
    // window. The operand whose bytes contain the fault address wins; failing that, the first
    // memory operand is kept.
    for (unsigned i = 0; i < x86.op_count; ++i) {
        const cs_x86_op &op = x86.operands[i];
        if (op.type != X86_OP_MEM)
            continue;
        uintptr_t at;
        bool known = operandAddress(uc, op, at);
        if (known && faultAddress >= at && faultAddress < at + op.size) {
            chosen = &op;
            linear = at;
            break;
        }
        if (!chosen) {
            chosen = &op;
            // An operand with an FS or GS base has no computed address, so the fault address
            // stands in for its start.
            linear = known ? at : faultAddress;
        }
    }
    // Without a size and a direction there is no telling how much to transfer or whether to ask
    // the device for a value.
    if (!chosen || chosen->size == 0 || !(chosen->access & (CS_AC_READ | CS_AC_WRITE))) {
        char text[256];
        snprintf(text, sizeof text, "cannot tell how '%.31s %.159s' accesses the register window", instruction->mnemonic,
                 instruction->op_str);
        m.error("mmio", text);
        return false;
    }
    // The fault address can lie inside the operand instead of at its start, so the physical
    // address is worked out again from the operand's first byte.
    if (!simLinearToPhysical(linear, physical))
        return false;
    // The short path takes only operands within one page: two bytes at offset 0xFFE end exactly at
    // 0x1000 and qualify, four bytes there don't.
    if ((linear & 0xFFF) + chosen->size <= 0x1000 && servePlainMove(uc, instruction, physical))
        return true;
    step.active = true;
    step.write = (chosen->access & CS_AC_WRITE) != 0;
    step.linear = linear;
    step.physical = physical;
    step.size = chosen->size;
    step.firstPage = linear & ~uintptr_t(0xFFF);
    // The page of the last byte, which differs from firstPage when the operand crosses a boundary.
    // Four bytes at 0x5FFE span pages 0x5000 and 0x6000, and 0x2000 bytes are opened.
    step.lastPage = (linear + step.size - 1) & ~uintptr_t(0xFFF);
    // The page must be open before windowRead, which stores the device's value into it for the
    // instruction to load.
    simProtect(step.firstPage, step.lastPage - step.firstPage + 0x1000, PROT_READ | PROT_WRITE);
    if (chosen->access & CS_AC_READ)
        windowRead(physical, step.size, reinterpret_cast<uint8_t *>(linear));
    // Set in the saved flags, so it takes effect when the handler returns. A REP string
    // instruction traps after each iteration, so every element faults and is served on its own.
    reg(uc, REG_EFL) |= 0x100; // trap after this one instruction
    return true;
}

// Second half of a stepped access, run after the instruction has finished.
void stepDone(ucontext_t *uc)
{
    // Left set, the flag would trap after every following instruction as well.
    reg(uc, REG_EFL) &= ~0x100;
    step.active = false;
    // Has to come before the page is closed, because the stored value is read back from the page
    // itself.
    if (step.write)
        windowWrite(step.physical, step.size, reinterpret_cast<const uint8_t *>(step.linear));
    simProtect(step.firstPage, step.lastPage - step.firstPage + 0x1000, PROT_NONE);
}

void onSegv(int sig, siginfo_t *info, void *context)
{
    ucontext_t *uc = static_cast<ucontext_t *>(context);
    // Checked first: a fault during the step means the instruction touched something beyond the
    // operand that was opened. Serving it would overwrite step, and the first access could no
    // longer be completed.
    if (step.active) {
        machine().error("mmio", "one instruction touched a second register window page while it was served");
        chain(sig, info, context);
        return;
    }
    // The signal code separates the two cases: a general protection fault comes as SI_KERNEL, a
    // touch of a page mapped without access as SEGV_ACCERR. Whatever neither function serves falls
    // through to chain.
    if (info->si_code == SI_KERNEL && portIo(uc))
        return;
    if (info->si_code == SEGV_ACCERR && windowAccess(info, uc))
        return;
    chain(sig, info, context);
}

void onTrap(int sig, siginfo_t *info, void *context)
{
    if (step.active) {
        stepDone(static_cast<ucontext_t *>(context));
        return;
    }
    // A trap the simulation didn't ask for, such as a breakpoint instruction, belongs to the
    // program.
    chain(sig, info, context);
}

void install(int sig, void (*handler)(int, siginfo_t *, void *))
{
    struct sigaction a;
    memset(&a, 0, sizeof a);
    a.sa_sigaction = handler;
    a.sa_flags = SA_SIGINFO;
    sigemptyset(&a.sa_mask);
    // The action in force until now is saved in the program's slot, so a handler set before the
    // simulation started is still reached through chain.
    realSigaction()(sig, &a, programAction(sig));
}

} // namespace

void simInstallFaultHandlers()
{
    // A second installation would save the simulation's own handlers as the program's, and chain
    // would then call back into them without end.
    if (handlersInstalled)
        return;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &disassembler) != CS_ERR_OK) {
        fprintf(stderr, "kxsim: error: cannot start the instruction decoder\n");
        _exit(99);
    }
    // Detail has to be switched on before cs_malloc, which allocates the operand details only if
    // the option is set; windowAccess reads them through instruction->detail.
    cs_option(disassembler, CS_OPT_DETAIL, CS_OPT_ON);
    instruction = cs_malloc(disassembler);
    install(SIGSEGV, onSegv);
    install(SIGTRAP, onTrap);
    // Set last: until then the sigaction below passes each call to the real one, and install picks
    // up the result.
    handlersInstalled = true;
}

} // namespace kxsim

using namespace kxsim;

extern "C" {

// The program's handlers for SIGSEGV and SIGTRAP are kept and called for
// the faults the simulation does not serve.
int sigaction(int sig, const struct sigaction *action, struct sigaction *old)
{
    // For SIGSEGV and SIGTRAP, once the handlers are installed, the call only reads and writes the
    // kept slot. The kernel goes on delivering to onSegv and onTrap, which consult the slot when
    // they chain.
    struct sigaction *kept = handlersInstalled ? programAction(sig) : nullptr;
    if (!kept)
        return realSigaction()(sig, action, old);
    // The old action is copied out before the new one replaces it, as the caller expects the
    // previous setting.
    if (old)
        *old = *kept;
    if (action)
        *kept = *action;
    return 0;
}

// Common body of the signal() variants. It goes through the sigaction above, so handlers set by
// these older calls for the two signals are kept in the same slots.
static sighandler_t setHandler(int sig, sighandler_t handler, int flags)
{
    struct sigaction a, old;
    memset(&a, 0, sizeof a);
    a.sa_handler = handler;
    a.sa_flags = flags;
    sigemptyset(&a.sa_mask);
    if (sigaction(sig, &a, &old) != 0)
        return SIG_ERR;
    return old.sa_handler;
}

// The variants differ only in flags: these two restart interrupted system calls and leave the
// handler in place, while the System V forms ask for a one-shot handler that doesn't block its own
// signal.
sighandler_t signal(int sig, sighandler_t handler) { return setHandler(sig, handler, SA_RESTART); }
sighandler_t bsd_signal(int sig, sighandler_t handler) { return setHandler(sig, handler, SA_RESTART); }
sighandler_t sysv_signal(int sig, sighandler_t handler)
{
    return setHandler(sig, handler, SA_RESETHAND | SA_NODEFER);
}
sighandler_t __sysv_signal(int sig, sighandler_t handler)
{
    return setHandler(sig, handler, SA_RESETHAND | SA_NODEFER);
}

} // extern "C"
