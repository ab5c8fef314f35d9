// The framebuffer kit in the guest, on QEMU's standard VGA and its VESA
// BIOS through the kernel's vm86 call: the device pixbank.bpd opens
// against what the BIOS's own 4F00h and 4F01h calls say, and pbinfo's
// listing of the same device; the stand-in VBE/AF driver on the same card:
// pbinfo -a, and a mode set and drawing through it (screenshot vbeaf-draw).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "child.h"
#include "pbhost.h"
#include "rawbios.h"
#include "screenshot_request.h"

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

TEST_F(PixbankGuest, PbinfoOpensTheDeviceThroughTheStandInDriver)
{
    kxtest::ChildRun run = kxtest::runProgram("KESTRIX_PATH='" KX_VBEAF_DIR "/kestrix' " KX_PBINFO " -a");
    printf("%s", run.out.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("VBE version 2.0\nOEM text: Kestrix stand-in accelerator\nMemory: 16384 KB\n"), 0u);
    EXPECT_EQ(run.out.find("Linear framebuffer: 0x00000000"), std::string::npos) << "BAR0, found by the driver";
    EXPECT_NE(run.out.find("\nModes: 4\n0x0101 640x480 8 bpp"), std::string::npos);
}

KX_MODULE_CALLBACK const char *standInDir() { return KX_VBEAF_DIR "/kestrix/config"; }

// Through the kit: the stand-in as device 0's driver, an accelerated mode
// set through it, bands of red, green, blue and white in lines and a yellow
// diagonal at 16 bits (5:6:5), all drawn by the driver's DrawLine; the
// screenshot is checked on the host.
TEST_F(PixbankGuest, SetsAModeAndDrawsThroughTheStandInDriver)
{
    struct PM_serviceTable services = PM_serviceTable;
    services.getDriverFileDir = standInDir;
    PBHOST_kit kit = PBHOST_init(&services);
    PB_libraryExports &pb = *kit.exports;
    PB_deviceState *s = pb.PB_openDevice(1, 0, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->activeDriver, nullptr);
    ASSERT_EQ(pb.PB_enterMode(0x4111, 0, 0, 1), 1);
    EXPECT_EQ(s->bytesPerLine, 1280);
    auto line = reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t)>(pb.line);
    const uint32_t bands[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int y = 0; y < 240; ++y)
        for (int i = 0; i < 4; ++i)
            line(160 * i, y, 160 * i + 159, y, bands[i]);
    line(0, 240, 639, 479, 0xFFE0);
    const uint16_t *fb = static_cast<const uint16_t *>(s->videoMemory);
    EXPECT_EQ(fb[100 * 640 + 80], 0xF800);
    EXPECT_EQ(fb[100 * 640 + 560], 0xFFFF);
    EXPECT_EQ(fb[479 * 640 + 639], 0xFFE0);
    EXPECT_TRUE(kxguest::screenshot("vbeaf-draw"));
    pb.PB_restoreTextMode();
    PBHOST_unload(kit);
}

} // namespace
