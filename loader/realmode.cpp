// The real-mode execution services: BIOS interrupts and far procedures run
// in virtual-8086 mode from the process's first megabyte, with the host
// reflecting the interrupts the kernel hands back and emulating the I/O
// instructions that trap; the VESA bank switches; and the protected-mode
// interrupt services run in the host's own context.
#include <stdio.h>
#include <string.h>
#include <sys/io.h>
#include <time.h>

#include "realmode.h"

namespace {

// Interrupts enabled, I/O privilege level 3: the flags of every call and of
// the return frame it starts with.
const uint32_t START_FLAGS = 0x3200;
// A reflected interrupt clears the trap and virtual interrupt flags.
const uint32_t REFLECT_FLAGS_KEPT = 0xFFF7FEFF;
const uint32_t DIRECTION_FLAG = 0x400;
const int RETURN_INTERRUPT = 0xFF;

PM_vm86Regs &regs = PM_vm86.regs;

// The start of every call: a cleared register part with the caller's
// general registers, EBP 0, and the start flags.
void beginCall(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx, uint32_t esi, uint32_t edi)
{
    PM_init();
    memset(&regs, 0, sizeof regs);
    regs.eax = eax;
    regs.ebx = ebx;
    regs.ecx = ecx;
    regs.edx = edx;
    regs.esi = esi;
    regs.edi = edi;
    regs.eflags = START_FLAGS;
}

void beginFromBlock(const PM_regBlock *in)
{
    beginCall(in->eax, in->ebx, in->ecx, in->edx, in->esi, in->edi);
}

// CS:IP from the process's vector table (the low memory copy).
void enterVector(uint32_t interrupt, PM_vm86Regs &r)
{
    uint32_t vector = 0;
    PM_realRead((interrupt & 0xFF) * 4, 4, &vector);
    r.eip = vector & 0xFFFF;
    r.cs = static_cast<uint16_t>(vector >> 16);
}

void segmentsIn(const PM_segBlock *segs)
{
    regs.es = segs ? segs->es : 0;
    regs.ds = segs ? segs->ds : 0;
    regs.fs = segs ? segs->fs : 0;
    regs.gs = segs ? segs->gs : 0;
}

void writeDump(int result)
{
    const PM_vm86Regs &r = regs;
    fprintf(stderr, "vm86() failed\n");
    fprintf(stderr, "return = 0x%x\n", static_cast<unsigned>(result));
    fprintf(stderr, "eax = 0x%08lx\n", static_cast<unsigned long>(r.eax));
    fprintf(stderr, "ebx = 0x%08lx\n", static_cast<unsigned long>(r.ebx));
    fprintf(stderr, "ecx = 0x%08lx\n", static_cast<unsigned long>(r.ecx));
    fprintf(stderr, "edx = 0x%08lx\n", static_cast<unsigned long>(r.edx));
    fprintf(stderr, "esi = 0x%08lx\n", static_cast<unsigned long>(r.esi));
    fprintf(stderr, "edi = 0x%08lx\n", static_cast<unsigned long>(r.edi));
    fprintf(stderr, "ebp = 0x%08lx\n", static_cast<unsigned long>(r.ebp));
    fprintf(stderr, "eip = 0x%08lx\n", static_cast<unsigned long>(r.eip));
    fprintf(stderr, "cs  = 0x%04x\n", r.cs);
    fprintf(stderr, "esp = 0x%08lx\n", static_cast<unsigned long>(r.esp));
    fprintf(stderr, "ss  = 0x%04x\n", r.ss);
    fprintf(stderr, "ds  = 0x%04x\n", r.ds);
    fprintf(stderr, "es  = 0x%04x\n", r.es);
    fprintf(stderr, "fs  = 0x%04x\n", r.fs);
    fprintf(stderr, "gs  = 0x%04x\n", r.gs);
    fprintf(stderr, "eflags  = 0x%08lx\n", static_cast<unsigned long>(r.eflags));
    // Code outside the mapped areas shows as "??": reading it would fault.
    fprintf(stderr, "cs:ip = [ ");
    uint32_t at = r.cs * 16u + (r.eip & 0xFFFF);
    for (uint32_t i = 0; i < 16; i++) {
        uint32_t byte;
        if (PM_realRead(at + i, 1, &byte))
            fprintf(stderr, "%02x ", byte);
        else
            fprintf(stderr, "?? ");
    }
    fprintf(stderr, "]\n");
}

// An interrupt the kernel handed back, entered as the processor would: the
// flags, CS and IP pushed, CS:IP from the vector.
bool reflect(int interrupt)
{
    uint32_t esp = regs.esp;
    if (!PM_realPush16(regs.ss, &esp, static_cast<uint16_t>(regs.eflags)) ||
        !PM_realPush16(regs.ss, &esp, regs.cs) || !PM_realPush16(regs.ss, &esp, static_cast<uint16_t>(regs.eip)))
        return false;
    regs.esp = esp;
    enterVector(interrupt, regs);
    regs.eflags &= REFLECT_FLAGS_KEPT;
    return true;
}

// 1 when the code came back through the return stub; 0, after the register
// dump, when it stopped any other way.
int runLoop()
{
    for (;;) {
        int result = PM_vm86Call(&PM_vm86);
        int type = PM_vm86Type(result);
        if (type == VM86_INTx && PM_vm86Arg(result) == RETURN_INTERRUPT)
            return 1;
        if (type == VM86_INTx && reflect(PM_vm86Arg(result)))
            continue;
        if (type == VM86_UNKNOWN && PM_emulateIo(&regs))
            continue;
        writeDump(result);
        return 0;
    }
}

// The real-mode stack with a return frame that an IRET and a far RET both
// leave through the stub, then the loop.
int runCall()
{
    regs.ss = PM_realStackSeg;
    regs.esp = PM_realStackTop;
    PM_realPush16(regs.ss, &regs.esp, START_FLAGS);
    PM_realPush16(regs.ss, &regs.esp, PM_returnStubSeg);
    PM_realPush16(regs.ss, &regs.esp, PM_returnStubOff);
    return runLoop();
}

// The six general registers into a block that names them.
template <typename Block> void generalOut(Block *out)
{
    out->eax = regs.eax;
    out->ebx = regs.ebx;
    out->ecx = regs.ecx;
    out->edx = regs.edx;
    out->esi = regs.esi;
    out->edi = regs.edi;
}

void copyBack(PM_regBlock *out, PM_segBlock *segs)
{
    if (out) {
        generalOut(out);
        uint16_t carry = static_cast<uint16_t>(regs.eflags & 1);
        memcpy(&out->cflag, &carry, sizeof carry); // the low half only
    }
    if (segs) {
        segs->es = regs.es;
        segs->ds = regs.ds;
        segs->fs = regs.fs;
        segs->gs = regs.gs;
    }
}

// String input or output of `count` elements through DS:SI or ES:DI, the
// index wrapping inside its segment as the processor's does.
bool stringIo(PM_vm86Regs *r, bool input, unsigned size, bool repeat)
{
    uint16_t port = static_cast<uint16_t>(r->edx);
    uint16_t segment = input ? r->es : r->ds;
    uint32_t *index = input ? &r->edi : &r->esi;
    uint16_t offset = static_cast<uint16_t>(*index);
    uint16_t count = repeat ? static_cast<uint16_t>(r->ecx) : 1;
    uint16_t step = static_cast<uint16_t>((r->eflags & DIRECTION_FLAG) ? -size : size);
    bool ok = true;
    for (; count; --count) {
        uint32_t at = segment * 16u + offset;
        uint32_t value;
        if (input) {
            if (!PM_realRead(at, size, &value) || !PM_realWrite(at, size, PM_portIn(port, size))) {
                ok = false;
                break;
            }
        } else {
            if (!PM_realRead(at, size, &value)) {
                ok = false;
                break;
            }
            PM_portOut(port, size, value);
        }
        offset = static_cast<uint16_t>(offset + step);
    }
    *index = (*index & 0xFFFF0000u) | offset;
    if (repeat)
        r->ecx = (r->ecx & 0xFFFF0000u) | count;
    return ok;
}

} // namespace

extern "C" {

// --- memory, ports and the stack shared with the emulator ---

bool PM_realMapped(uint32_t linear, uint32_t length)
{
    void *host;
    return PM_realHost(linear, length, &host);
}

bool PM_realPush16(uint16_t ss, uint32_t *esp, uint16_t value)
{
    uint16_t sp = static_cast<uint16_t>(*esp - 2);
    if (!PM_realWrite(ss * 16u + sp, 2, value))
        return false;
    *esp = (*esp & 0xFFFF0000u) | sp;
    return true;
}

uint32_t PM_portIn(uint16_t port, unsigned size)
{
    switch (size) {
    case 1: return inb(port);
    case 2: return inw(port);
    default: return inl(port);
    }
}

void PM_portOut(uint16_t port, unsigned size, uint32_t value)
{
    switch (size) {
    case 1: outb(static_cast<uint8_t>(value), port); break;
    case 2: outw(static_cast<uint16_t>(value), port); break;
    default: outl(value, port); break;
    }
}

bool PM_emulateIo(PM_vm86Regs *r)
{
    // Prefixes: the operand size toggles (two cancel), the repeat counts,
    // segment overrides and the address size change nothing.
    uint32_t at = r->cs * 16u + r->eip;
    bool operand32 = false, repeat = false;
    unsigned prefixes = 0;
    uint32_t opcode;
    for (;; prefixes++) {
        if (prefixes == 15 || !PM_realRead(at + prefixes, 1, &opcode))
            return false;
        if (opcode == 0x66)
            operand32 = !operand32;
        else if (opcode == 0xF3)
            repeat = true;
        else if (opcode != 0xF0 && opcode != 0xF2 && opcode != 0x26 && opcode != 0x2E && opcode != 0x36 &&
                 opcode != 0x3E && opcode != 0x64 && opcode != 0x65 && opcode != 0x67)
            break;
    }
    uint16_t port = static_cast<uint16_t>(r->edx);
    unsigned size = (opcode & 1) ? (operand32 ? 4 : 2) : 1;
    uint32_t keep = size == 4 ? 0 : size == 2 ? 0xFFFF0000u : 0xFFFFFF00u;
    switch (opcode) {
    case 0xEC:
    case 0xED: r->eax = (r->eax & keep) | PM_portIn(port, size); break;
    case 0xEE:
    case 0xEF: PM_portOut(port, size, r->eax & ~keep); break;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F:
        if (!stringIo(r, opcode < 0x6E, size, repeat))
            return false;
        break;
    default: return false;
    }
    r->eip += prefixes + 1;
    return true;
}

// --- the interrupt and far-call services ---

KX_MODULE_CALLBACK uint32_t PM_realInt(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out)
{
    beginFromBlock(in);
    enterVector(interrupt, regs);
    segmentsIn(nullptr);
    runCall();
    copyBack(out, nullptr);
    return regs.eax & 0xFFFF;
}

KX_MODULE_CALLBACK uint32_t PM_realIntSeg(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs)
{
    if (interrupt == 0x21) {
        // The DOS date: CX year, DH month, DL day; nothing else is written.
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        uint8_t *cx = reinterpret_cast<uint8_t *>(&out->ecx);
        uint8_t *dx = reinterpret_cast<uint8_t *>(&out->edx);
        uint16_t year = static_cast<uint16_t>(local.tm_year + 1900);
        cx[0] = static_cast<uint8_t>(year);
        cx[1] = static_cast<uint8_t>(year >> 8);
        dx[1] = static_cast<uint8_t>(local.tm_mon + 1);
        dx[0] = static_cast<uint8_t>(local.tm_mday);
        return out->eax;
    }
    beginFromBlock(in);
    enterVector(interrupt, regs);
    segmentsIn(segs);
    runCall();
    copyBack(out, segs);
    return out->eax;
}

KX_MODULE_CALLBACK uint32_t PM_realIntDpmi(uint32_t interrupt, PM_dpmiRegs *dpmi)
{
    beginCall(dpmi->eax, dpmi->ebx, dpmi->ecx, dpmi->edx, dpmi->esi, dpmi->edi);
    enterVector(interrupt, regs);
    segmentsIn(nullptr);
    runCall();
    generalOut(dpmi);
    dpmi->flags = static_cast<uint16_t>(regs.eflags);
    return regs.eflags;
}

KX_MODULE_CALLBACK void PM_callRealProc(uint32_t segment, uint32_t offset, PM_regBlock *inOut, PM_segBlock *segs)
{
    beginFromBlock(inOut);
    regs.cs = static_cast<uint16_t>(segment);
    regs.eip = offset & 0xFFFF;
    segmentsIn(segs);
    runCall();
    copyBack(inOut, segs);
}

KX_MODULE_CALLBACK void PM_vbeSetBankA(uint32_t bank)
{
    beginCall(0x4F05, 0, 0, bank, 0, 0);
    enterVector(0x10, regs);
    segmentsIn(nullptr);
    runCall();
}

KX_MODULE_CALLBACK void PM_vbeSetBankAB(uint32_t bank)
{
    PM_vbeSetBankA(bank);
    // Window B with what window A's call left in the other registers.
    regs.eax = 0x4F05;
    regs.ebx = 1;
    regs.edx = bank;
    regs.eflags = START_FLAGS;
    enterVector(0x10, regs);
    runCall();
}

// --- protected-mode interrupts, in the host's own context ---

KX_MODULE_CALLBACK void PM_readSegRegs(PM_segBlock *out)
{
    __asm__ volatile("movw %%es, %0\n\t"
                     "movw %%cs, %1\n\t"
                     "movw %%ss, %2\n\t"
                     "movw %%ds, %3\n\t"
                     "movw %%fs, %4\n\t"
                     "movw %%gs, %5"
                     : "=m"(out->es), "=m"(out->cs), "=m"(out->ss), "=m"(out->ds), "=m"(out->fs), "=m"(out->gs));
}

// pmProtIntCall (interrupt, in, out, segs): the segment block's ES, FS and
// GS, the in block's registers, carry clear, the block's DS last; stub n
// (INT n, RET); then the registers, the carry and the segments back out
// through the stack segment, and the host's own segments restored.
void pmProtIntCall(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs);
__asm__(".text\n"
        ".globl pmProtIntCall\n"
        ".type pmProtIntCall, @function\n"
        "pmProtIntCall:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %ebx\n"          // -4
        "    pushl %esi\n"          // -8
        "    pushl %edi\n"          // -12
        "    pushl %ds\n"           // -16
        "    pushl %es\n"           // -20
        "    pushl %fs\n"           // -24
        "    pushl %gs\n"           // -28
        "    call 1f\n"
        "1:  popl %eax\n"
        "    addl $pmProtStubs-1b, %eax\n"
        "    movzbl 8(%ebp), %ecx\n"
        "    leal (%eax,%ecx,4), %eax\n"
        "    pushl %eax\n"          // -32: stub n
        "    movl 20(%ebp), %eax\n" // segs
        "    movw 0(%eax), %es\n"
        "    movw 8(%eax), %fs\n"
        "    movw 10(%eax), %gs\n"
        "    movzwl 6(%eax), %ecx\n"
        "    pushl %ecx\n"          // -36: DS of the call
        "    movl 12(%ebp), %eax\n" // in
        "    movl 4(%eax), %ebx\n"
        "    movl 8(%eax), %ecx\n"
        "    movl 12(%eax), %edx\n"
        "    movl 16(%eax), %esi\n"
        "    movl 20(%eax), %edi\n"
        "    movl 0(%eax), %eax\n"
        "    popl %ds\n"
        "    clc\n"
        "    call *(%esp)\n"
        "    pushfl\n"              // -36
        "    pushl %eax\n"          // -40
        "    pushl %ds\n"           // -44
        "    movw -16(%ebp), %ds\n" // the host's DS, through SS
        "    movl 16(%ebp), %eax\n" // out
        "    movl %ebx, 4(%eax)\n"
        "    movl %ecx, 8(%eax)\n"
        "    movl %edx, 12(%eax)\n"
        "    movl %esi, 16(%eax)\n"
        "    movl %edi, 20(%eax)\n"
        "    popl %ebx\n"           // the call's DS
        "    popl %ecx\n"
        "    movl %ecx, 0(%eax)\n"
        "    popl %ecx\n"
        "    andl $1, %ecx\n"
        "    movl %ecx, 24(%eax)\n"
        "    movl 20(%ebp), %eax\n" // segs
        "    movw %es, 0(%eax)\n"
        "    movw %bx, 6(%eax)\n"
        "    movw %fs, 8(%eax)\n"
        "    movw %gs, 10(%eax)\n"
        "    movw -20(%ebp), %es\n"
        "    movw -24(%ebp), %fs\n"
        "    movw -28(%ebp), %gs\n"
        "    leal -12(%ebp), %esp\n"
        "    popl %edi\n"
        "    popl %esi\n"
        "    popl %ebx\n"
        "    popl %ebp\n"
        "    cld\n"
        "    ret\n"
        ".size pmProtIntCall, .-pmProtIntCall\n"
        // 256 stubs of 4 bytes in interrupt order: INT n, RET, NOP.
        ".balign 4\n"
        "pmProtStubs:\n"
        "    .set kxStub, 0\n"
        "    .rept 256\n"
        "    .byte 0xCD, kxStub, 0xC3, 0x90\n"
        "    .set kxStub, kxStub + 1\n"
        "    .endr\n");

KX_MODULE_CALLBACK void PM_protIntSeg(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs)
{
    pmProtIntCall(interrupt, in, out, segs);
}

KX_MODULE_CALLBACK void PM_protInt(uint32_t interrupt, PM_regBlock *in, PM_regBlock *out)
{
    PM_segBlock segs;
    PM_readSegRegs(&segs);
    PM_protIntSeg(interrupt, in, out, &segs);
}

} // extern "C"
