// The real-mode services on a real kernel, run inside a guest with QEMU's
// standard VGA and its VESA BIOS: the kernel's vm86 call runs the BIOS, and
// the same calls through the forced emulator give the same registers and
// the same bytes.
#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "kestrix/vbe.h"
#include "realmode.h"
#include "vbelist.h"

namespace {

// What one call gave back: the registers, the segments and the bytes the
// BIOS wrote into the transfer buffer.
struct Outcome {
    PM_regBlock regs;
    PM_segBlock segs;
    std::vector<uint8_t> bytes;

    bool operator==(const Outcome &o) const
    {
        return memcmp(&regs, &o.regs, sizeof regs) == 0 && memcmp(&segs, &o.segs, sizeof segs) == 0 &&
               bytes == o.bytes;
    }
};

std::string describe(const Outcome &o)
{
    char text[200];
    snprintf(text, sizeof text, "eax %08x ebx %08x ecx %08x edx %08x esi %08x edi %08x cf %u es %04x ds %04x",
             o.regs.eax, o.regs.ebx, o.regs.ecx, o.regs.edx, o.regs.esi, o.regs.edi, o.regs.cflag, o.segs.es,
             o.segs.ds);
    return text;
}

uint8_t *transferBuffer(uint32_t *segment, uint32_t *offset)
{
    uint32_t length = 0;
    return static_cast<uint8_t *>(PM_getTransferBuffer(&length, segment, offset));
}

// Interrupt 10h with the transfer buffer at ES:DI, `keep` of its bytes
// recorded; the buffer starts with `fill`.
Outcome int10(uint32_t eax, uint32_t ebx, uint32_t ecx, size_t keep, const char *fill = "")
{
    uint32_t segment = 0, offset = 0;
    uint8_t *buffer = transferBuffer(&segment, &offset);
    memset(buffer, 0, 1024);
    memcpy(buffer, fill, strlen(fill));
    Outcome o = {};
    PM_regBlock in = {};
    in.eax = eax;
    in.ebx = ebx;
    in.ecx = ecx;
    in.edi = offset;
    o.segs.es = static_cast<uint16_t>(segment);
    PM_realIntSeg(0x10, &in, &o.regs, &o.segs);
    o.bytes.assign(buffer, buffer + keep);
    return o;
}

std::vector<uint16_t> modeList(const Outcome &info)
{
    VBE_infoBlock block;
    memcpy(&block, info.bytes.data(), sizeof block);
    return VBE_modeNumbers(block.modeList);
}

// The calls compared: the controller information, every mode's information,
// a mode set and the mode queries around it, and text mode back.
std::vector<Outcome> vbeCalls()
{
    std::vector<Outcome> all;
    Outcome info = int10(0x4F00, 0, 0, sizeof(VBE_infoBlock), "VBE2");
    all.push_back(info);
    std::vector<uint16_t> modes = modeList(info);
    for (uint16_t mode : modes)
        all.push_back(int10(0x4F01, 0, mode, sizeof(VBE_modeInfo)));
    all.push_back(int10(0x4F02, 0x4118, 0, 0));
    all.push_back(int10(0x4F03, 0, 0, 0));
    all.push_back(int10(0x0003, 0, 0, 0));
    all.push_back(int10(0x0F00, 0, 0, 0));
    return all;
}

TEST(RealModeGuest, TheKernelHasTheVm86CallAndLinearZero)
{
    PM_init();
    EXPECT_EQ(PM_lowMemory(), nullptr) << "low memory is linear 0";
    // The return stub alone: the kernel hands its INT 0FFh back.
    PM_vm86State state = PM_vm86;
    memset(&state.regs, 0, sizeof state.regs);
    state.regs.cs = PM_returnStubSeg;
    state.regs.eip = PM_returnStubOff;
    state.regs.ss = PM_realStackSeg;
    state.regs.esp = PM_realStackTop;
    state.regs.eflags = 0x3200;
    long result = syscall(SYS_vm86old, &state);
    ASSERT_NE(result, -1) << "vm86old: " << strerror(errno);
    EXPECT_EQ(result, VM86_INTx | 0xFF << 8);
    EXPECT_EQ(state.regs.eip, PM_returnStubOff + 2u);
}

// A vector into the system BIOS segment whose handler is a bare IRET.
int biosIretVector()
{
    for (int n = 0xFE; n >= 0x20; n--) {
        uint32_t vector = 0, first = 0;
        PM_realRead(n * 4, 4, &vector);
        if ((vector >> 16) == 0xF000 && PM_realRead((vector >> 16) * 16 + (vector & 0xFFFF), 1, &first) &&
            first == 0xCF)
            return n;
    }
    return -1;
}

// Real-mode code of a test in an arena block; its segment.
uint16_t placeCode(std::initializer_list<uint8_t> code)
{
    static uint8_t *block;
    static uint32_t segment, offset;
    if (!block)
        block = static_cast<uint8_t *>(PM_allocRealBlock(64, &segment, &offset));
    memset(block, 0x90, 64);
    memcpy(block, code.begin(), code.size());
    return static_cast<uint16_t>(segment);
}

TEST(RealModeGuest, AnInterruptIntoTheBiosIsReflectedOntoAWrappingStack)
{
    PM_init();
    int n = biosIretVector();
    ASSERT_GE(n, 0) << "no vector to an IRET in the system BIOS";
    // mov cx, dx; xor sp, sp; int n; mov sp, cx; mov bx, 1234h; retf
    uint16_t segment = placeCode({0x89, 0xD1, 0x31, 0xE4, 0xCD, static_cast<uint8_t>(n), 0x89, 0xCC, 0xBB, 0x34,
                                  0x12, 0xCB});
    for (bool emulated : {false, true}) {
        PM_forceEmulator(emulated);
        kxtest::ChildRun run = kxtest::runInChild([segment] {
            PM_regBlock regs = {};
            regs.edx = PM_realStackTop - 6;
            PM_callRealProc(segment, 0, &regs, nullptr);
            printf("bx %x cx %x\n", regs.ebx, regs.ecx);
        });
        EXPECT_EQ(run.status, 0) << emulated;
        EXPECT_EQ(run.err, "") << emulated;
        EXPECT_EQ(run.out, "bx 1234 cx ffa\n") << emulated;
    }
    PM_forceEmulator(false);
}

TEST(RealModeGuest, HltGivesTheSameDumpUnderTheKernelAndTheEmulator)
{
    PM_init();
    // mov ax, 1234h; mov bx, 5678h; hlt
    uint16_t segment = placeCode({0xB8, 0x34, 0x12, 0xBB, 0x78, 0x56, 0xF4});
    std::string dumps[2];
    for (bool emulated : {false, true}) {
        PM_forceEmulator(emulated);
        kxtest::ChildRun run = kxtest::runInChild([segment] {
            PM_regBlock regs = {0, 0, 0x11112222, 0, 0, 0, 0};
            PM_segBlock segs = {0x0102, 0, 0, 0x0304, 0x0506, 0x0708};
            PM_callRealProc(segment, 0, &regs, &segs);
        });
        EXPECT_EQ(run.status, 0) << emulated;
        // The flags as each keeps them (the kernel adds its own bits).
        size_t flags = run.err.find("eflags  = ");
        ASSERT_NE(flags, std::string::npos) << run.err;
        dumps[emulated] = run.err.erase(flags, run.err.find('\n', flags) + 1 - flags);
    }
    PM_forceEmulator(false);
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_EQ(dumps[0].substr(0, 27), "vm86() failed\nreturn = 0x1\n");
    EXPECT_NE(dumps[0].find("eax = 0x00001234\nebx = 0x00005678\necx = 0x11112222\n"), std::string::npos)
        << dumps[0];
    EXPECT_NE(dumps[0].find("cs:ip = [ f4 90 90 "), std::string::npos) << dumps[0];
}

TEST(RealModeGuest, VbeCallsAgreeUnderTheKernelAndTheEmulator)
{
    PM_init();
    PM_forceEmulator(false);
    std::vector<Outcome> kernel = vbeCalls();
    PM_forceEmulator(true);
    std::vector<Outcome> emulated = vbeCalls();
    PM_forceEmulator(false);

    ASSERT_GE(kernel.size(), 6u);
    EXPECT_EQ(kernel[0].regs.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(memcmp(kernel[0].bytes.data(), "VESA", 4), 0);
    EXPECT_GT(kernel.size(), 10u) << "the BIOS lists modes";
    for (size_t i = 1; i + 4 < kernel.size(); i++) {
        EXPECT_EQ(kernel[i].regs.eax & 0xFFFF, 0x004Fu) << "4F01h, call " << i;
    }
    ASSERT_EQ(emulated.size(), kernel.size()) << "the same mode list";
    for (size_t i = 0; i < kernel.size(); i++) {
        EXPECT_TRUE(kernel[i] == emulated[i]) << "call " << i << "\nkernel:   " << describe(kernel[i])
                                              << "\nemulator: " << describe(emulated[i]);
    }
}

} // namespace
