// Real-mode code under libx86emu over the simulated PC (see kxsim/realmode.h).
#include "kxsim/realmode.h"

#include <string.h>
#include <x86emu.h>

namespace kxsim {

namespace {

constexpr uint32_t kLowEnd = 0x100000;
constexpr uint32_t kWindowStart = 0xA0000, kWindowEnd = 0xC0000;
// FFFF:0010 is linear 0x100000, the first byte past the low view, so the return address overlaps
// no memory below 1 MB.
constexpr uint16_t kReturnSegment = 0xFFFF, kReturnOffset = 0x0010;
constexpr uint32_t kReturnLinear = kReturnSegment * 16u + kReturnOffset;
constexpr uint8_t kHlt = 0xF4;

// The first megabyte as one view, kept for the process (one per memory).
uint8_t *lowMemory(Machine &m)
{
    // Mapped again only when the machine's memory descriptor differs from the one last viewed.
    static int viewedFd = -1;
    static uint8_t *view = nullptr;
    if (viewedFd != m.physicalFd()) {
        view = m.view(0, kLowEnd);
        viewedFd = m.physicalFd();
    }
    return view;
}

unsigned sizeOf(unsigned type)
{
    switch (type & 0xFF) {
    case X86EMU_MEMIO_16: return 2;
    case X86EMU_MEMIO_32: return 4;
    default: return 1;
    }
}

// libx86emu hands its port and memory accesses here, the kind in the upper bits of type and the
// width in the low byte. The return address has to be caught before the ordinary memory paths.
unsigned memio(x86emu_t *emu, u32 address, u32 *value, unsigned type)
{
    Machine &m = *static_cast<Machine *>(emu->_private);
    unsigned size = sizeOf(type);
    unsigned kind = type & ~0xFFu;
    if (kind == X86EMU_MEMIO_I) {
        *value = m.in(static_cast<uint16_t>(address), size);
        return 0;
    }
    if (kind == X86EMU_MEMIO_O) {
        m.out(static_cast<uint16_t>(address), size, *value);
        return 0;
    }
    bool write = kind == X86EMU_MEMIO_W;
    // Unsigned subtraction makes this a single range test, as lower addresses wrap to large
    // values. Each byte reads as HLT, so a 16-bit read gets 0xF4F4.
    if (!write && address - kReturnLinear < 16) {
        *value = kHlt * (size == 1 ? 1u : size == 2 ? 0x0101u : 0x01010101u);
        return 0;
    }
    // The whole access must fit below 1 MB: 4 bytes at 0xFFFFE have only 2 left and do not use the
    // direct view.
    bool low = address < kLowEnd && kLowEnd - address >= size;
    bool window = address >= kWindowStart && address < kWindowEnd;
    // The owner is looked up on each access, as a device can claim or release the VGA window while
    // code runs; other low addresses go straight to memory.
    if (low && !(window && m.mmioOwner(address))) {
        uint8_t *at = lowMemory(m) + address;
        if (write) {
            memcpy(at, value, size);
        } else {
            *value = 0;
            memcpy(value, at, size);
        }
        return 0;
    }
    if (m.mmioOwner(address)) {
        if (write)
            m.mmioWrite(address, size, *value);
        else
            *value = m.mmioRead(address, size);
        return 0;
    }
    if (write) {
        m.writePhysical(address, value, size);
    } else {
        *value = 0;
        m.readPhysical(address, value, size);
    }
    return 0;
}

} // namespace

bool RealModeCpu::interrupt(uint8_t n, RealModeRegs &regs)
{
    // A vector holds its offset at n * 4 and its segment 2 bytes above: 0x10 is read from 0x40 and
    // 0x42.
    uint16_t offset = machine_.peek16(n * 4u), segment = machine_.peek16(n * 4u + 2);
    return run(segment, offset, true, regs);
}

bool RealModeCpu::farCall(uint16_t segment, uint16_t offset, RealModeRegs &regs)
{
    return run(segment, offset, false, regs);
}

// True means the code came back to the halt; a run that stopped elsewhere, such as at the
// instruction limit, gives false, yet regs is overwritten either way.
bool RealModeCpu::run(uint16_t segment, uint16_t offset, bool asInterrupt, RealModeRegs &regs)
{
    // A new emulator each call: its instruction count and segment limits
    // start afresh.
    x86emu_t *emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    emu->_private = &machine_;
    x86emu_set_memio_handler(emu, memio);
    emu->x86.R_EAX = regs.eax;
    emu->x86.R_EBX = regs.ebx;
    emu->x86.R_ECX = regs.ecx;
    emu->x86.R_EDX = regs.edx;
    emu->x86.R_ESI = regs.esi;
    emu->x86.R_EDI = regs.edi;
    emu->x86.R_EBP = regs.ebp;
    emu->x86.R_EFLG = regs.eflags;
    x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, regs.ds);
    x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, regs.es);
    x86emu_set_seg_register(emu, emu->x86.R_FS_SEL, 0);
    x86emu_set_seg_register(emu, emu->x86.R_GS_SEL, 0);
    x86emu_set_seg_register(emu, emu->x86.R_SS_SEL, kStackSegment);
    // The return frame: an IRET or a far RET both land on the halt.
    uint16_t sp = kStackTop;
    auto push = [&](uint16_t v) {
        sp = static_cast<uint16_t>(sp - 2);
        machine_.poke16(kStackSegment * 16u + sp, v);
    };
    // IRET pops three words and a far RET two, so the flags go in first and only for an interrupt.
    if (asInterrupt)
        push(static_cast<uint16_t>(regs.eflags));
    push(kReturnSegment);
    push(kReturnOffset);
    emu->x86.R_ESP = sp;
    x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, segment);
    emu->x86.R_EIP = offset;
    emu->max_instr = kInstructionLimit;
    x86emu_run(emu, X86EMU_RUN_MAX_INSTR | X86EMU_RUN_LOOP);
    instructions_ = emu->x86.R_TSC;
    // HLT is one byte long, so IP has moved from 0x10 to 0x11 once it has run.
    bool returned = emu->x86.R_CS == kReturnSegment && emu->x86.R_IP == kReturnOffset + 1;
    regs.eax = emu->x86.R_EAX;
    regs.ebx = emu->x86.R_EBX;
    regs.ecx = emu->x86.R_ECX;
    regs.edx = emu->x86.R_EDX;
    regs.esi = emu->x86.R_ESI;
    regs.edi = emu->x86.R_EDI;
    regs.ebp = emu->x86.R_EBP;
    regs.eflags = emu->x86.R_EFLG;
    regs.ds = emu->x86.R_DS;
    regs.es = emu->x86.R_ES;
    // Frees the emulator, so the registers have to be copied out before this.
    x86emu_done(emu);
    return returned;
}

} // namespace kxsim
