// The kit on the standard VGA's own video BIOS (seabios's): the device it
// opens against what raw 4F00h and 4F01h calls say, and pbinfo's listing
// of the same machine.
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "child.h"
#include "kxsim/machine.h"
#include "kxsim/stdvga.h"
#include "pbtest.h"
#include "pmhost.h"
#include "scratch.h"

namespace {

std::string machineText(const char *memory)
{
    return std::string("vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nstdvga 00:02.0 memory=") + memory + "\n";
}

// Interrupt 10h with ES:DI at the transfer buffer; AX after the call.
uint32_t int10(uint32_t eax, uint32_t ecx, uint8_t *&buffer)
{
    uint32_t length = 0, segment = 0, offset = 0;
    buffer = static_cast<uint8_t *>(PM_getTransferBuffer(&length, &segment, &offset));
    PM_regBlock regs = {};
    regs.eax = eax;
    regs.ecx = ecx;
    regs.edi = offset;
    PM_segBlock segs = {};
    segs.es = static_cast<uint16_t>(segment);
    return PM_realIntSeg(0x10, &regs, &regs, &segs) & 0xFFFF;
}

struct RawBios {
    VBE_infoBlock info;
    std::string oem;
    std::vector<uint16_t> usable; // 0x100 and up, 4F01h succeeds with bits 0 and 0x10
    uint32_t firstLinearBase = 0;
};

// The BIOS walked with its own calls.
RawBios walk()
{
    RawBios raw;
    uint8_t *buffer;
    memset(&raw.info, 0, sizeof raw.info);
    uint32_t length = 0, segment = 0, offset = 0;
    buffer = static_cast<uint8_t *>(PM_getTransferBuffer(&length, &segment, &offset));
    memcpy(buffer, "VBE2", 4);
    EXPECT_EQ(int10(0x4F00, 0, buffer), 0x004Fu);
    memcpy(&raw.info, buffer, sizeof raw.info);
    for (const char *c = static_cast<const char *>(PM_realToLinear(raw.info.oemString >> 16, raw.info.oemString & 0xFFFF));
         *c; ++c)
        raw.oem += *c;
    std::vector<uint16_t> all;
    for (const uint16_t *m = static_cast<const uint16_t *>(PM_realToLinear(raw.info.modeList >> 16, raw.info.modeList & 0xFFFF));
         *m != 0xFFFF; ++m)
        all.push_back(*m);
    for (uint16_t mode : all) {
        if (mode < 0x100)
            continue;
        VBE_modeInfo mi;
        if (int10(0x4F01, mode, buffer) != 0x004F)
            continue;
        memcpy(&mi, buffer, sizeof mi);
        if ((mi.modeAttributes & 0x11) != 0x11)
            continue;
        if (raw.firstLinearBase == 0 && (mi.modeAttributes & 0x80))
            raw.firstLinearBase = mi.physBasePtr;
        raw.usable.push_back(mode);
    }
    return raw;
}

int failureStatus() { return testing::Test::HasFailure() ? 3 : 0; }

std::string romImage()
{
    std::ifstream rom(kxsim::StdVga::kDefaultBios, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(rom), std::istreambuf_iterator<char>());
}

// The mode numbers of the lines that start with the prefix and a number.
std::vector<uint16_t> modesIn(const std::string &out, const std::string &prefix)
{
    std::vector<uint16_t> modes;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        unsigned mode;
        if (line.compare(0, prefix.size(), prefix) == 0 && sscanf(line.c_str() + prefix.size(), "0x%x", &mode) == 1)
            modes.push_back(static_cast<uint16_t>(mode));
    }
    return modes;
}

TEST(KitOnTheVideoBios, OpensTheDeviceAsTheBiosDescribesIt)
{
    const struct {
        const char *memory;
        int32_t kb;
    } cases[] = {{"4M", 4096}, {"16M", 16384}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.memory);
        kxtest::ChildRun run = kxtest::runInChild(
            [&] {
                setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
                kxsim::configure(machineText(c.memory));
                PM_init();
                PBHOST_kit kit = PBHOST_init(&PM_serviceTable);
                PB_deviceState *s = kit.exports->PB_openDevice(0, 0, nullptr);
                ASSERT_NE(s, nullptr);
                RawBios raw = walk();
                EXPECT_EQ(s->vbeVersion, 0x300);
                EXPECT_EQ(s->memoryKB, c.kb);
                EXPECT_EQ(std::string(s->oemText), raw.oem);
                EXPECT_NE(romImage().find(raw.oem + '\0'), std::string::npos) << raw.oem;
                EXPECT_NE(raw.firstLinearBase, 0u);
                EXPECT_EQ(s->linearFrameBase, raw.firstLinearBase);
                EXPECT_EQ(s->have8BitDac, 1);
                EXPECT_EQ(s->nonVgaController, 0);
                EXPECT_EQ(s->haveRefreshControl, 1);
                EXPECT_EQ(s->blueLineSync, 1);
                EXPECT_EQ(s->blueLineIndex, 255);
                std::vector<uint16_t> want(raw.usable.begin(), raw.usable.begin() + std::min<size_t>(99, raw.usable.size()));
                EXPECT_EQ(pbtest::listed(s->modeNumbers), want);
                EXPECT_GT(want.size(), 10u);
                for (uint16_t m : want)
                    printf("listed 0x%04x\n", m);
            },
            failureStatus);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        std::vector<uint16_t> inChild = modesIn(run.out, "listed ");

        // pbinfo on the same machine, preloaded.
        kxtest::ScratchDir dir;
        std::ofstream(dir / "machine") << machineText(c.memory);
        kxtest::ChildRun info = kxtest::runProgram("KESTRIX_PATH='" KX_DRIVER_DIR "' KXSIM_MACHINE='" +
                                                   std::string(dir / "machine") + "' LD_PRELOAD='" KXSIM_LIBRARY
                                                   "' '" KX_PBINFO "'");
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("VBE version 3.0\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Memory: " + std::to_string(c.kb) + " KB\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Modes: " + std::to_string(inChild.size()) + "\n"), std::string::npos) << info.out;
        EXPECT_EQ(modesIn(info.out, ""), inChild);
    }
}

TEST(Pbinfo, RefusesBadArgumentsAndADeviceWithoutABios)
{
    kxtest::ChildRun usage = kxtest::runProgram("'" KX_PBINFO "' -d x");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: pbinfo [-d DEVICE] [-a]\n");
    kxtest::ScratchDir dir;
    std::ofstream(dir / "machine") << "vga\n";
    kxtest::ChildRun none = kxtest::runProgram("KESTRIX_PATH='" KX_DRIVER_DIR "' KXSIM_MACHINE='" +
                                               std::string(dir / "machine") + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PBINFO "'");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "pbinfo: device 0 has no VESA BIOS the kit can open\n");
}

} // namespace
