// The real-mode services on the simulated PC, where libx86emu stands in for
// the kernel's vm86 call: small real-mode programs placed in the simulated
// machine's ROM area and vector table, run through the services, and seen
// through their registers, the port log and the register dump.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "child.h"
#include "kxsim/machine.h"
#include "realmode.h"

using kxsim::machine;
using kxtest::ChildRun;

namespace {

// Test code lives at D000 (ROM space the simulated PC leaves free), test
// BIOS handlers at F000:1000 and up.
const uint16_t CODE = 0xD000;
const uint16_t BIOS = 0xF000;
const uint32_t STACK_TOP = 0x1000 - 6; // SP after the return frame
const uint32_t START_FLAGS = 0x3200;

void place(uint16_t segment, uint16_t offset, std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> v(bytes);
    machine().writePhysical(segment * 16u + offset, v.data(), v.size());
}

void setVector(unsigned n, uint16_t segment, uint16_t offset)
{
    PM_init();
    ASSERT_TRUE(PM_realWrite(n * 4, 2, offset));
    ASSERT_TRUE(PM_realWrite(n * 4 + 2, 2, segment));
}

uint16_t realWord(uint32_t linear)
{
    uint32_t value = 0;
    EXPECT_TRUE(PM_realRead(linear, 2, &value)) << std::hex << linear;
    return static_cast<uint16_t>(value);
}

// Port accesses of one port, as (size, value) pairs.
std::vector<std::pair<unsigned, uint32_t>> portAccesses(uint16_t port, kxsim::LogEntry::Dir dir)
{
    std::vector<std::pair<unsigned, uint32_t>> seen;
    for (const kxsim::LogEntry &e : machine().portLog(port, port))
        if (e.dir == dir)
            seen.emplace_back(e.size, e.value);
    return seen;
}

// String input code at CODE:0 with ES:DI at CODE:di (16 bytes around it
// cleared first); the registers after the call.
PM_regBlock stringInput(std::initializer_list<uint8_t> code, uint16_t port, uint32_t cx, uint16_t di)
{
    PM_init();
    place(CODE, 0, code);
    std::vector<uint8_t> zero(16);
    machine().writePhysical(CODE * 16u + di - 8, zero.data(), zero.size());
    machine().clearLog();
    PM_regBlock regs = {};
    regs.ecx = cx;
    regs.edx = port;
    regs.edi = di;
    PM_segBlock segs = {};
    segs.es = CODE;
    PM_callRealProc(CODE, 0, &regs, &segs);
    return regs;
}

// A call that must come back through the stub: no register dump.
template <typename F> void expectNoDump(F call)
{
    ChildRun run = kxtest::runInChild(call);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// --- string I/O, in the emulator (below 0x400) and in the loop (above) ---

TEST(RealModeIo, RepOutswWritesFourWordsInOrder)
{
    for (uint16_t port : {uint16_t(0x3C4), uint16_t(0x4AE8)}) {
        SCOPED_TRACE(port);
        PM_init();
        place(CODE, 0, {0xF3, 0x6F, 0xCB}); // rep outsw; retf
        place(CODE, 0x100, {0x01, 0x11, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14});
        place(0xE000, 0x100, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}); // what ES:SI holds
        machine().clearLog();
        PM_regBlock regs = {};
        regs.ecx = 4;
        regs.edx = port;
        regs.esi = 0xABCD0100;
        PM_segBlock segs = {};
        segs.ds = CODE;
        segs.es = 0xE000;
        PM_callRealProc(CODE, 0, &regs, &segs);
        std::vector<std::pair<unsigned, uint32_t>> want = {{2, 0x1101}, {2, 0x1202}, {2, 0x1303}, {2, 0x1404}};
        EXPECT_EQ(portAccesses(port, kxsim::LogEntry::Write), want);
        EXPECT_EQ(regs.ecx, 0u);
        EXPECT_EQ(regs.esi, 0xABCD0108u) << "SI + 8, the upper half kept";
    }
}

TEST(RealModeIo, OperandSizePrefixesOfStringInput)
{
    struct Case {
        std::initializer_list<uint8_t> code;
        unsigned size;     // of each element
        unsigned elements; // 1 without the repeat prefix, else CX
    } cases[] = {
        {{0x66, 0x66, 0x6D, 0xCB}, 2, 1},       // two operand-size prefixes cancel: words, once
        {{0x66, 0xF3, 0x6C, 0xCB}, 1, 3},       // bytes whatever the operand size, CX times
        {{0x66, 0xF3, 0x6D, 0xCB}, 4, 3},       // double words
        {{0x26, 0x67, 0xF3, 0x6D, 0xCB}, 2, 3}, // overrides change nothing
    };
    for (const Case &c : cases) {
        PM_regBlock regs = stringInput(c.code, 0x4AE8, 3, 0x200);
        auto reads = portAccesses(0x4AE8, kxsim::LogEntry::Read);
        ASSERT_EQ(reads.size(), c.elements);
        for (auto &r : reads)
            EXPECT_EQ(r.first, c.size);
        EXPECT_EQ(regs.edi, 0x200 + c.elements * c.size);
        EXPECT_EQ(regs.ecx, c.elements == 1 ? 3u : 0u);
        for (unsigned i = 0; i < c.elements * c.size; i++)
            EXPECT_EQ(machine().peek8(0xD0200 + i), 0xFF) << "what the port answered, in memory";
    }
}

TEST(RealModeIo, StringInputRunsDownWithTheDirectionFlag)
{
    PM_regBlock regs = stringInput({0xFD, 0xF3, 0x6D, 0xFC, 0xCB}, 0x3C4, 2, 0x300); // std; rep insw; cld; retf
    EXPECT_EQ(regs.edi, 0x2FCu);
    EXPECT_EQ(regs.ecx, 0u);
}

TEST(RealModeIo, StringIndexWrapsInsideItsSegment)
{
    // Two bytes in at ES:FFFF: the second lands at ES:0000, as the
    // processor puts it, not past the segment.
    for (uint16_t port : {uint16_t(0x3C4), uint16_t(0x4AE8)}) {
        PM_init();
        machine().out(0x3C4, 1, 0x02); // the sequencer index reads back 2
        machine().poke8(0xC0000, 0x5A);
        machine().poke8(0xCFFFF, 0x5A);
        machine().poke8(0xD0000, 0xF3);
        place(CODE, 0x100, {0xF3, 0x6C, 0xCB}); // rep insb; retf
        PM_regBlock regs = {};
        regs.ecx = 2;
        regs.edx = port;
        regs.edi = 0xFFFF;
        PM_segBlock segs = {};
        segs.es = 0xC000;
        PM_callRealProc(CODE, 0x100, &regs, &segs);
        EXPECT_EQ(regs.edi, 1u) << port;
        uint8_t answer = static_cast<uint8_t>(machine().in(port, 1));
        ASSERT_NE(answer, 0x5A);
        EXPECT_EQ(machine().peek8(0xCFFFF), answer) << port;
        EXPECT_EQ(machine().peek8(0xC0000), machine().peek8(0xCFFFF)) << port;
        EXPECT_EQ(machine().peek8(0xD0000), 0xF3) << port << ": nothing past the segment";
    }
}

TEST(RealModeIo, PortsFrom0x400AreEmulatedAndBelowRunDirectly)
{
    // out dx, al to each port; then one plain in al, dx.
    PM_init();
    place(CODE, 0, {0xEE, 0x66, 0xEF, 0xEC, 0xCB});
    for (uint16_t port : {uint16_t(0x2F8), uint16_t(0x4AE8)}) {
        machine().clearLog();
        PM_regBlock regs = {};
        regs.eax = 0x12345678;
        regs.edx = port;
        PM_callRealProc(CODE, 0, &regs, nullptr);
        auto writes = portAccesses(port, kxsim::LogEntry::Write);
        std::vector<std::pair<unsigned, uint32_t>> want = {{1, 0x78}, {4, 0x12345678}};
        EXPECT_EQ(writes, want) << port;
        auto reads = portAccesses(port, kxsim::LogEntry::Read);
        ASSERT_EQ(reads.size(), 1u) << port;
        EXPECT_EQ(regs.eax & 0xFFFFFF00u, 0x12345600u) << "IN AL keeps the rest of EAX";
        EXPECT_EQ(regs.eax & 0xFF, reads[0].second & 0xFF);
    }
}

TEST(RealModeIo, TheEmulationStepsPastPrefixesAndRefusesOtherOpcodes)
{
    struct Case {
        std::initializer_list<uint8_t> code;
        bool handled;
        uint32_t eip; // after it, from 0x10
    } cases[] = {
        {{0xEE}, true, 0x11},
        {{0x66, 0xEF}, true, 0x12},
        {{0x2E, 0x66, 0x66, 0xED}, true, 0x14},
        {{0xF3, 0x6E}, true, 0x12},
        {{0xE6, 0x80}, false, 0x10}, // OUT with an immediate port never traps
        {{0x66, 0x90}, false, 0x10},
        {{0xF4}, false, 0x10},
    };
    PM_init();
    for (const Case &c : cases) {
        place(CODE, 0x10, c.code);
        PM_vm86Regs r = {};
        r.cs = CODE;
        r.eip = 0x10;
        r.edx = 0x4AE8;
        r.ds = CODE;
        EXPECT_EQ(PM_emulateIo(&r), c.handled) << std::hex << *c.code.begin();
        EXPECT_EQ(r.eip, c.eip) << std::hex << *c.code.begin();
    }
}

// --- the emulator's addressing: EBP- and ESP-based operands under 0x67 ---

TEST(RealModeEmulator, StackBasedOperandsUnderAddressSizeReadSs)
{
    // At entry SS:SP holds the return frame: stub offset 0, stub segment
    // 0x1100, flags 0x3200. DS:SP+n holds 0xBEEF words instead.
    struct Case {
        const char *what;
        std::initializer_list<uint8_t> code;
        uint16_t ax;
    } cases[] = {
        {"[ebp+4]", {0x66, 0x89, 0xE5, 0x67, 0x8B, 0x45, 0x04, 0xCB}, 0x3200},
        {"[ebp+disp32]", {0x66, 0x89, 0xE5, 0x67, 0x8B, 0x85, 0x04, 0, 0, 0, 0xCB}, 0x3200},
        {"[esp+4]", {0x67, 0x8B, 0x44, 0x24, 0x04, 0xCB}, 0x3200},
        {"[esp+2]", {0x67, 0x8B, 0x44, 0x24, 0x02, 0xCB}, 0x1100},
        {"[esp]", {0x67, 0x8B, 0x04, 0x24, 0xCB}, 0x0000},
        {"[ebp+eiz+4]", {0x66, 0x89, 0xE5, 0x67, 0x8B, 0x44, 0x25, 0x04, 0xCB}, 0x3200},
        {"ds:[ebp+4]", {0x66, 0x89, 0xE5, 0x67, 0x3E, 0x8B, 0x45, 0x04, 0xCB}, 0xBEEF},
        {"[disp32]", {0x67, 0x8B, 0x05, 0xFE, 0x0F, 0, 0, 0xCB}, 0xBEEF},
        {"add ax,[ebp+4]", {0x66, 0x89, 0xE5, 0x67, 0x03, 0x45, 0x04, 0xCB}, 0x3201},
        {"movzx eax,[esp+4]", {0x67, 0x66, 0x0F, 0xB7, 0x44, 0x24, 0x04, 0xCB}, 0x3200},
    };
    PM_init();
    for (uint16_t off = STACK_TOP; off < STACK_TOP + 6; off += 2)
        place(0xE000, off, {0xEF, 0xBE});
    for (const Case &c : cases) {
        place(CODE, 0, c.code);
        PM_regBlock regs = {};
        regs.eax = 1;
        PM_segBlock segs = {};
        segs.ds = 0xE000;
        PM_callRealProc(CODE, 0, &regs, &segs);
        EXPECT_EQ(regs.eax & 0xFFFF, c.ax) << c.what;
        EXPECT_EQ(segs.ds, 0xE000) << c.what;
    }
}

// --- interrupts: reflected, entered, and the return stub ---

TEST(RealModeInterrupts, AnInterruptIntoTheBiosSegmentIsReflected)
{
    PM_init();
    place(BIOS, 0x1000, {0xBB, 0x34, 0x12, 0xCF}); // mov bx, 0x1234; iret
    setVector(0x15, BIOS, 0x1000);
    place(CODE, 0, {0xCD, 0x15, 0xCB}); // int 15h; retf
    PM_regBlock regs = {};
    PM_callRealProc(CODE, 0, &regs, nullptr);
    EXPECT_EQ(regs.ebx, 0x1234u);
}

TEST(RealModeInterrupts, ReflectionPushesWrapInsideTheStackSegment)
{
    // SP 0: the pushes land at the top of the stack segment, as the
    // processor puts them, and the handler's IRET finds them there.
    PM_init();
    place(BIOS, 0x1000, {0xBB, 0x34, 0x12, 0xCF});
    setVector(0x15, BIOS, 0x1000);
    place(CODE, 0, {0x89, 0xD1, 0x31, 0xE4, 0xCD, 0x15, 0x89, 0xCC, 0xCB}); // mov cx,dx; xor sp,sp; int 15h; mov sp,cx; retf
    ChildRun run = kxtest::runInChild([] {
        PM_regBlock regs = {};
        regs.edx = STACK_TOP;
        PM_callRealProc(CODE, 0, &regs, nullptr);
        printf("bx %x ip %x cs %x\n", regs.ebx, realWord(0x1FFFA), realWord(0x1FFFC));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "bx 1234 ip 6 cs d000\n");
}

TEST(RealModeInterrupts, OtherInterruptsAreEnteredInRealMode)
{
    PM_init();
    place(CODE, 0x200, {0xB9, 0x78, 0x56, 0xCF}); // mov cx, 0x5678; iret
    setVector(0x60, CODE, 0x200);
    place(CODE, 0, {0xCD, 0x60, 0xCB});
    expectNoDump([] {
        PM_regBlock regs = {};
        PM_callRealProc(CODE, 0, &regs, nullptr);
        if (regs.ecx != 0x5678)
            _exit(3);
    });
}

TEST(RealModeInterrupts, IretAndFarRetLeaveThroughTheStub)
{
    PM_init();
    // int 10h: DS and ES one up, AX 004Fh, IRET. A far procedure: STC, RETF.
    place(CODE, 0x300, {0x8C, 0xD8, 0x40, 0x8E, 0xD8, 0x8C, 0xC0, 0x40, 0x8E, 0xC0, 0xB8, 0x4F, 0x00, 0xCF});
    setVector(0x10, CODE, 0x300);
    place(CODE, 0x310 + 0x10, {0xF9, 0xCB});
    expectNoDump([] {
        PM_regBlock in = {}, out = {};
        in.eax = 0xFFFF4F00;
        in.ebx = 0x11;
        out.cflag = 0xABCD0001;
        PM_segBlock segs = {0x4000, 0x1111, 0x2222, 0x5000, 0x6000, 0x7000};
        if (PM_realIntSeg(0x10, &in, &out, &segs) != 0xFFFF004F || out.ebx != 0x11 || out.cflag != 0xABCD0000)
            _exit(3);
        if (segs.es != 0x4001 || segs.ds != 0x5001 || segs.fs != 0x6000 || segs.gs != 0x7000 || segs.cs != 0x1111 ||
            segs.ss != 0x2222)
            _exit(4);
        if (PM_realInt(0x10, &in, &in) != 0x004F || in.eax != 0xFFFF004F)
            _exit(5);
        PM_regBlock regs = {};
        regs.cflag = 0xABCD0000;
        PM_callRealProc(CODE, 0x320, &regs, nullptr);
        if (regs.cflag != 0xABCD0001)
            _exit(6);
    });
}

// --- how a failed call ends ---

TEST(RealModeFailures, HltWritesTheRegisterDumpAndCopiesTheRegistersBack)
{
    PM_init();
    place(CODE, 0, {0xB8, 0x34, 0x12, 0xBB, 0x78, 0x56, 0xF4, 0x90, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                    0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E});
    ChildRun run = kxtest::runInChild([] {
        PM_regBlock regs = {0, 0, 0x11112222, 0x33334444, 0x55556666, 0x77778888, 0};
        PM_segBlock segs = {0x0102, 0, 0, 0x0304, 0x0506, 0x0708};
        PM_callRealProc(CODE, 0, &regs, &segs);
        printf("%x %x %x %x %x\n", regs.eax, regs.ebx, regs.ecx, segs.ds, segs.gs);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "1234 5678 11112222 304 708\n");
    EXPECT_EQ(run.err, "vm86() failed\n"
                       "return = 0x1\n"
                       "eax = 0x00001234\n"
                       "ebx = 0x00005678\n"
                       "ecx = 0x11112222\n"
                       "edx = 0x33334444\n"
                       "esi = 0x55556666\n"
                       "edi = 0x77778888\n"
                       "ebp = 0x00000000\n"
                       "eip = 0x00000006\n"
                       "cs  = 0xd000\n"
                       "esp = 0x00000ffa\n"
                       "ss  = 0x1000\n"
                       "ds  = 0x0304\n"
                       "es  = 0x0102\n"
                       "fs  = 0x0506\n"
                       "gs  = 0x0708\n"
                       "eflags  = 0x00003202\n"
                       "cs:ip = [ f4 90 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e ]\n");
}

TEST(RealModeFailures, AnEndlessLoopEndsAsASignalAndTheNextCallRuns)
{
    PM_init();
    place(CODE, 0, {0xEB, 0xFE});             // jmp $
    place(CODE, 0x10, {0xB8, 0x01, 0x00, 0xCB}); // mov ax, 1; retf
    ChildRun run = kxtest::runInChild([] {
        PM_regBlock regs = {};
        PM_callRealProc(CODE, 0, &regs, nullptr);
        fputs("--\n", stderr);
        PM_callRealProc(CODE, 0x10, &regs, nullptr);
        printf("ax %x\n", regs.eax);
    });
    EXPECT_EQ(run.out, "ax 1\n") << "the instruction bound counts from each call";
    EXPECT_EQ(run.err.substr(0, 27), "vm86() failed\nreturn = 0x0\n");
    EXPECT_NE(run.err.find("cs:ip = [ eb fe "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - 3), "--\n") << "the second call ends through the stub";
}

TEST(RealModeFailures, AccessesOutsideTheMappedAreasEndWithTheDump)
{
    struct Case {
        const char *what;
        std::initializer_list<uint8_t> code;
        uint16_t dx;
        const char *result; // the dump's return line
        const char *where;  // a line of the dump
    } cases[] = {
        // Real-mode code reading low memory past the vector table and BIOS data.
        {"load", {0xA0, 0x00, 0x06, 0xCB}, 0, "return = 0x0\n", "cs:ip = [ a0 00 06 cb "},
        // A jump into memory nothing maps.
        {"jump", {0xEA, 0x00, 0x00, 0x00, 0x50}, 0, "return = 0x0\n",
         "cs:ip = [ ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ]\n"},
        // The loop reflecting onto a stack nothing maps.
        {"reflection", {0xB8, 0x00, 0x50, 0x8E, 0xD0, 0xCD, 0x15}, 0, "return = 0x1502\n", "ss  = 0x5000\n"},
        // The loop's string output from memory nothing maps.
        {"string output", {0xB8, 0x00, 0x50, 0x8E, 0xD8, 0xF3, 0x6F}, 0x4AE8, "return = 0x1\n", "ds  = 0x5000\n"},
        // The emulator's string output from memory nothing maps.
        {"string output below 0x400", {0xB8, 0x00, 0x50, 0x8E, 0xD8, 0xF3, 0x6F}, 0x3C4, "return = 0x0\n",
         "ds  = 0x5000\n"},
    };
    PM_init();
    setVector(0x15, BIOS, 0x1000);
    for (const Case &c : cases) {
        place(CODE, 0, c.code);
        ChildRun run = kxtest::runInChild([&] {
            PM_regBlock regs = {};
            regs.ecx = 2;
            regs.edx = c.dx;
            PM_callRealProc(CODE, 0, &regs, nullptr);
        });
        EXPECT_EQ(run.status, 0) << c.what << ": the program goes on";
        EXPECT_EQ(run.err.substr(0, 14), "vm86() failed\n") << c.what;
        EXPECT_NE(run.err.find(c.result), std::string::npos) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find(c.where), std::string::npos) << c.what << "\n" << run.err;
    }
}

// --- the emulator under the vm86 contract ---

struct Vm86Case {
    const char *what;
    uint16_t cs, ip;
    std::initializer_list<uint8_t> code;
    uint16_t dx;
    int result;
    uint16_t endIp; // where the state stops
};

TEST(RealModeEmulator, HandsBackWhatTheKernelWould)
{
    const Vm86Case cases[] = {
        {"out to an emulated port", CODE, 0, {0xEE, 0xF4}, 0x4AE8, VM86_UNKNOWN, 0},
        {"out below 0x400", CODE, 0, {0xEE, 0xF4}, 0x3C4, VM86_UNKNOWN, 1},
        {"word in at 0x3FF", CODE, 0, {0xED, 0xF4}, 0x3FF, VM86_UNKNOWN, 0},
        {"hlt", CODE, 0, {0xF4}, 0, VM86_UNKNOWN, 0},
        {"ud2", CODE, 0, {0x0F, 0x0B}, 0, VM86_UNKNOWN, 0},
        {"the return interrupt", CODE, 0, {0xCD, 0xFF}, 0, VM86_INTx | 0xFF << 8, 2},
        {"an interrupt into the BIOS", CODE, 0, {0xCD, 0x15}, 0, VM86_INTx | 0x15 << 8, 2},
        {"an interrupt from the BIOS", BIOS, 0x2000, {0xCD, 0x60}, 0, VM86_INTx | 0x60 << 8, 0x2002},
        {"int3", CODE, 0, {0xCC}, 0, VM86_TRAP | 3 << 8, 1},
        {"a load outside", CODE, 0, {0xA0, 0x00, 0x06}, 0, VM86_SIGNAL, 0},
    };
    PM_init();
    setVector(0x15, BIOS, 0x1000);
    setVector(0x60, CODE, 0x200);
    for (const Vm86Case &c : cases) {
        place(c.cs, c.ip, c.code);
        machine().clearLog();
        PM_vm86State state = PM_vm86;
        memset(&state.regs, 0, sizeof state.regs);
        state.regs.cs = c.cs;
        state.regs.eip = c.ip;
        state.regs.ss = 0x1000;
        state.regs.esp = 0x800;
        state.regs.edx = c.dx;
        state.regs.eflags = START_FLAGS;
        EXPECT_EQ(PM_vm86Emulated(&state), c.result) << c.what;
        EXPECT_EQ(state.regs.cs, c.cs) << c.what;
        EXPECT_EQ(state.regs.eip, c.endIp) << c.what;
        EXPECT_EQ(state.regs.esp, 0x800u) << c.what;
        EXPECT_EQ(machine().portLog(0x4AE8, 0x4AE8).size(), 0u) << c.what;
    }
}

TEST(RealModeEmulator, EntersOtherInterruptsAsTheKernelDoes)
{
    PM_init();
    setVector(0x60, CODE, 0x200);
    place(CODE, 0x200, {0xF4});
    place(CODE, 0, {0xCD, 0x60});
    PM_vm86State state = PM_vm86;
    memset(&state.regs, 0, sizeof state.regs);
    state.regs.cs = CODE;
    state.regs.ss = 0x1000;
    state.regs.esp = 0x800;
    state.regs.eflags = START_FLAGS | 0x101; // trap and carry set
    EXPECT_EQ(PM_vm86Emulated(&state), VM86_UNKNOWN);
    EXPECT_EQ(state.regs.cs, CODE);
    EXPECT_EQ(state.regs.eip, 0x200u);
    EXPECT_EQ(state.regs.esp, 0x7FAu);
    EXPECT_EQ(realWord(0x107FA), 2) << "IP after the INT";
    EXPECT_EQ(realWord(0x107FC), CODE);
    EXPECT_EQ(realWord(0x107FE) & 0xFFFD, START_FLAGS | 0x101);
    EXPECT_EQ(state.regs.eflags & 0x301, 1u) << "trap and interrupt flags cleared, carry kept";

    // Revectored, the same interrupt comes back instead; INT 21h by its AH.
    setVector(0x21, CODE, 0x200);
    place(CODE, 0, {0xCD, 0x60, 0xCD, 0x21});
    PM_vm86State revectored = PM_vm86;
    memset(&revectored.regs, 0, sizeof revectored.regs);
    revectored.regs.cs = CODE;
    revectored.regs.ss = 0x1000;
    revectored.regs.esp = 0x800;
    revectored.regs.eax = 0x2A00;
    revectored.intRevectored[0x60 / 32] |= 1u << (0x60 % 32);
    revectored.int21Revectored[0x2A / 32] |= 1u << (0x2A % 32);
    EXPECT_EQ(PM_vm86Emulated(&revectored), VM86_INTx | 0x60 << 8);
    EXPECT_EQ(revectored.regs.eip, 2u);
    EXPECT_EQ(PM_vm86Emulated(&revectored), VM86_INTx | 0x21 << 8);
    EXPECT_EQ(revectored.regs.eip, 4u);
    EXPECT_EQ(revectored.regs.esp, 0x800u);
}

TEST(RealModeEmulator, EveryCallStartsWithRealModeSegmentLimits)
{
    // The first call goes through protected mode and loads DS with a
    // descriptor of limit 0xFF before it returns: as on the processor, the
    // limit stays. The next call reads DS:0200 all the same.
    PM_init();
    place(CODE, 0, {0x2E, 0x66, 0x0F, 0x01, 0x16, 0x40, 0x00, 0x0F, 0x20, 0xC0, 0x0C, 0x01, 0x0F, 0x22, 0xC0,
                    0xBB, 0x08, 0x00, 0x8E, 0xDB, 0x24, 0xFE, 0x0F, 0x22, 0xC0, 0xCB});
    // GDT register at CS:0040 (limit 15, base 0xD0048); descriptor 1: data,
    // base 0xD0000, limit 0xFF.
    place(CODE, 0x40, {0x0F, 0x00, 0x48, 0x00, 0x0D, 0x00});
    place(CODE, 0x48, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x00, 0x00, 0x00, 0x0D, 0x93, 0x00, 0x00});
    place(CODE, 0x100, {0xA1, 0x00, 0x02, 0xCB}); // mov ax, [0200]; retf
    place(CODE, 0x200, {0x5A, 0xA5});
    expectNoDump([] {
        PM_regBlock regs = {};
        PM_segBlock segs = {};
        PM_callRealProc(CODE, 0, &regs, &segs);
        if (segs.ds != 8)
            _exit(3);
        segs.ds = CODE;
        PM_callRealProc(CODE, 0x100, &regs, &segs);
        if ((regs.eax & 0xFFFF) != 0xA55A)
            _exit(4);
    });
}

// --- the other services ---

TEST(RealModeServices, DosDateInterruptWritesOnlyTheDate)
{
    PM_init();
    time_t before = time(nullptr);
    PM_regBlock in = {}, out = {0x11112222, 0x33334444, 0x5555FFFF, 0x6666FFFF, 7, 8, 9};
    PM_segBlock segs = {1, 2, 3, 4, 5, 6};
    uint32_t result = PM_realIntSeg(0x21, &in, &out, &segs);
    time_t after = time(nullptr);
    bool matched = false;
    for (time_t t : {before, after}) {
        struct tm local;
        localtime_r(&t, &local);
        matched |= out.ecx == (0x55550000u | (local.tm_year + 1900)) &&
                   out.edx == (0x66660000u | (local.tm_mon + 1) << 8 | local.tm_mday);
    }
    EXPECT_TRUE(matched) << std::hex << out.ecx << " " << out.edx;
    EXPECT_EQ(result, 0x11112222u);
    EXPECT_EQ(out.eax, 0x11112222u);
    EXPECT_EQ(out.ebx, 0x33334444u);
    EXPECT_EQ(out.esi, 7u);
    EXPECT_EQ(out.cflag, 9u);
    PM_segBlock same = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(memcmp(&segs, &same, sizeof segs), 0);
}

TEST(RealModeServices, DpmiCallIgnoresSegmentStackAndFlagFields)
{
    // The handler reports DS, SS, SP and its flags in AX, BX, CX, DX.
    PM_init();
    place(CODE, 0x400, {0x8C, 0xD8, 0x8C, 0xD3, 0x89, 0xE1, 0x9C, 0x5A, 0xCF});
    setVector(0x61, CODE, 0x400);
    PM_dpmiRegs d;
    memset(&d, 0xA5, sizeof d);
    d.flags = 0x0001;
    uint32_t flags = PM_realIntDpmi(0x61, &d);
    EXPECT_EQ(d.eax, 0xA5A50000u) << "DS 0";
    EXPECT_EQ(d.ebx, 0xA5A51000u) << "the real-mode stack";
    EXPECT_EQ(d.ecx, 0xA5A50000u | STACK_TOP) << "SP below the return frame";
    EXPECT_EQ(d.edx & 0x201, 0x200u) << "the call's own flags: interrupts on, no carry";
    EXPECT_EQ(d.esi, 0xA5A5A5A5u);
    EXPECT_EQ(d.flags, flags & 0xFFFF);
    EXPECT_EQ(flags & 1, 0u);
    EXPECT_EQ(d.es, 0xA5A5) << "segment fields are not written";
    EXPECT_EQ(d.ss, 0xA5A5);
    EXPECT_EQ(d.ebp, 0xA5A5A5A5u);
}

TEST(RealModeServices, VbeBankSwitchesCallFunction4F05)
{
    // The handler stores DX at CS:0600 + 2 * BX.
    PM_init();
    place(CODE, 0x500, {0x89, 0xDE, 0xD1, 0xE6, 0x2E, 0x89, 0x94, 0x00, 0x06, 0xB8, 0x4F, 0x00, 0xCF});
    setVector(0x10, CODE, 0x500);
    place(CODE, 0x600, {0, 0, 0, 0});
    expectNoDump([] { PM_vbeSetBankA(3); });
    EXPECT_EQ(machine().peek16(0xD0600), 3);
    EXPECT_EQ(machine().peek16(0xD0602), 0);
    expectNoDump([] { PM_vbeSetBankAB(5); });
    EXPECT_EQ(machine().peek16(0xD0600), 5);
    EXPECT_EQ(machine().peek16(0xD0602), 5);
}

TEST(RealModeServices, ProtectedModeInterrupt0x80RunsASystemCall)
{
    PM_regBlock in = {}, out;
    memset(&out, 0xFF, sizeof out);
    in.eax = 20; // getpid
    in.ebx = 0x1234;
    PM_protInt(0x80, &in, &out);
    EXPECT_EQ(out.eax, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(out.ebx, 0x1234u);
    EXPECT_EQ(out.cflag, 0u);

    PM_segBlock mine, segs;
    PM_readSegRegs(&mine);
    segs = mine;
    in.eax = 20;
    PM_protIntSeg(0x80, &in, &in, &segs);
    EXPECT_EQ(in.eax, static_cast<uint32_t>(getpid())) << "the same block in and out";
    EXPECT_EQ(memcmp(&segs, &mine, sizeof segs), 0);
    PM_segBlock after;
    PM_readSegRegs(&after);
    EXPECT_EQ(memcmp(&after, &mine, sizeof after), 0) << "the host's segments are back";
}

} // namespace
