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
    EXPECT_EQ(s->vbeVersion, 0x300);
    EXPECT_EQ(raw.info.version, 0x300);
    EXPECT_EQ(s->memoryKB, raw.info.totalMemory * 64);
    EXPECT_EQ(s->memoryKB, 16384);
    EXPECT_EQ(std::string(s->oemText), raw.oem);
    EXPECT_NE(raw.firstLinearBase, 0u);
    EXPECT_EQ(s->linearFrameBase, raw.firstLinearBase);
    EXPECT_EQ(s->have8BitDac, 1);
    EXPECT_EQ(s->nonVgaController, 0);
    EXPECT_EQ(s->haveRefreshControl, 1);
    EXPECT_EQ(s->blueLineSync, 1);
    EXPECT_EQ(s->blueLineIndex, 255);
    std::vector<uint16_t> listed;
    for (const uint16_t *m = s->modeNumbers; *m != 0xFFFF; ++m)
        listed.push_back(*m);
    raw.usable.resize(std::min<size_t>(raw.usable.size(), 99));
    EXPECT_GT(raw.usable.size(), 10u);
    EXPECT_EQ(listed, raw.usable);
    PBHOST_unload(kit);
}

TEST_F(PixbankGuest, PbinfoListsTheModesTheBiosOffers)
{
    kxtest::ChildRun run = kxtest::runProgram("KESTRIX_PATH='" KX_DRIVER_DIR "' " KX_PBINFO);
    printf("%s", run.out.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("VBE version 3.0\nOEM text: "), std::string::npos);
    EXPECT_NE(run.out.find("\nMemory: 16384 KB\n"), std::string::npos);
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
