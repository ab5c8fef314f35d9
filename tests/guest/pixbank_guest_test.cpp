// The framebuffer kit in the guest, on QEMU's standard VGA and its VESA
// BIOS through the kernel's vm86 call: the device pixbank.bpd opens
// against what the BIOS's own 4F00h and 4F01h calls say, and pbinfo's
// listing of the same device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "child.h"
#include "pbhost.h"
#include "rawbios.h"

namespace {

class PixbankGuest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
        PM_init();
    }
};

TEST_F(PixbankGuest, OpensTheDeviceAsTheBiosDescribesIt)
{
    PBHOST_kit kit = PBHOST_init(&PM_serviceTable);
    PB_deviceState *s = kit.exports->PB_openDevice(0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    pbtest::RawBios raw = pbtest::walkBios();
    pbtest::expectOpenedAsWalked(*s, raw);
    EXPECT_EQ(s->memoryKB, 16384);
    PBHOST_unload(kit);
}

TEST_F(PixbankGuest, TheProcessorQueryOnTheGuestsProcessor)
{
    PBHOST_kit kit = PBHOST_init(&PM_serviceTable);
    auto queryCpu = reinterpret_cast<int32_t (*)(void)>(kit.exports->queryCpu);
    EXPECT_EQ(queryCpu(), 9);
    EXPECT_EQ(queryCpu(), 9);
    PBHOST_unload(kit);
}

TEST_F(PixbankGuest, PbinfoListsTheModesTheBiosOffers)
{
    kxtest::ChildRun run = kxtest::runProgram("KESTRIX_PATH='" KX_DRIVER_DIR "' " KX_PBINFO);
    printf("%s", run.out.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("VBE version 3.0\nOEM text: "), std::string::npos);
    EXPECT_NE(run.out.find("\nMemory: 16384 KB\n"), std::string::npos);
    // Each mode with the kit's text for it; the BIOS has no refresh clocks.
    EXPECT_NE(run.out.find("\n  kit: 0x4101 640x480x8, 1 page, Banked+Linear, NonVGA\n  max refresh: none\n"),
              std::string::npos);
    std::vector<uint16_t> printed;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        unsigned mode;
        if (sscanf(line.c_str(), "0x%x ", &mode) == 1)
            printed.push_back(static_cast<uint16_t>(mode));
    }
    pbtest::RawBios raw = pbtest::walkBios();
    raw.usable.resize(std::min<size_t>(raw.usable.size(), 99));
    EXPECT_EQ(printed, raw.usable);
}

} // namespace
