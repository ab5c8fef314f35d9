// Real-mode code run inside the simulation (a video BIOS's start-up, BIOS
// calls a test makes at the device level): libx86emu over the machine's
// physical memory, with every port access and register-window access
// served by the devices and logged as the program's are. A call returns
// through a halt at FFFF:0010 (linear 0x100000, served by the emulator,
// not memory); code that does not get there within the instruction limit
// fails the call.
#ifndef KXSIM_REALMODE_H
#define KXSIM_REALMODE_H

#include "kxsim/machine.h"

namespace kxsim {

struct RealModeRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    uint16_t ds = 0, es = 0;
    uint32_t eflags = 0x0202; // interrupts enabled
};

class RealModeCpu {
public:
    static constexpr uint64_t kInstructionLimit = 100000000;
    // The stack of a call: 8000:FFF0 down.
    static constexpr uint16_t kStackSegment = 0x8000, kStackTop = 0xFFF0;

    explicit RealModeCpu(Machine &machine) : machine_(machine) {}

    // INT n through the vector table in physical memory, the handler
    // ending with IRET; true when it returned.
    bool interrupt(uint8_t n, RealModeRegs &regs);
    // A far call to segment:offset, the procedure ending with a far RET.
    bool farCall(uint16_t segment, uint16_t offset, RealModeRegs &regs);
    // Instructions the last call executed.
    uint64_t instructions() const { return instructions_; }

private:
    bool run(uint16_t segment, uint16_t offset, bool asInterrupt, RealModeRegs &regs);

    Machine &machine_;
    uint64_t instructions_ = 0;
};

} // namespace kxsim

#endif
