// The real-mode services on a real kernel, run inside a guest with QEMU's
// standard VGA and its VESA BIOS: the kernel's vm86 call runs the BIOS, and
// the same calls through the forced emulator give the same registers and
// the same bytes.
#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
