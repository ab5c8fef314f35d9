// The framebuffer kit in the guest, on QEMU's standard VGA and its VESA
// BIOS through the kernel's vm86 call: the device pixbank.bpd opens
// against what the BIOS's own 4F00h and 4F01h calls say, pbinfo's
// listing of the same device, and the banked and planar drawing routines
// (installed by the test module pbprobe) through the card's window, read
// back through its linear framebuffer; the stand-in VBE/AF driver on the
// same card: pbinfo -a, and a mode set and drawing through it (screenshot
// vbeaf-draw).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <vector>

#include "child.h"
#include "drawn.h"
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

// The tests that start programs come before those that map video memory
// into this process: the guest's kernel refuses to fork a process that
// holds such a mapping (ENOMEM).
TEST_F(PixbankGuest, PbinfoOpensTheDeviceThroughTheStandInDriver)
{
    kxtest::ChildRun run = kxtest::runProgram("KESTRIX_PATH='" KX_VBEAF_DIR "/kestrix' " KX_PBINFO " -a");
    printf("%s", run.out.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("VBE version 2.0\nOEM text: Kestrix stand-in accelerator\nMemory: 16384 KB\n"), 0u);
    EXPECT_EQ(run.out.find("Linear framebuffer: 0x00000000"), std::string::npos) << "BAR0, found by the driver";
    EXPECT_NE(run.out.find("\nModes: 4\n0x0101 640x480 8 bpp"), std::string::npos);
}

// Lines drawn through the window of a mode the BIOS set, with the BIOS's
// bank call, across the first bank boundary at 8 and 24 bits: the bytes
// the card's video memory holds afterwards, every other one keeping its
// sentinel. 16 colours in VGA mode 12h, within its one bank: QEMU's
// 16-colour VBE modes write the window through sequencer values of their
// own, which only an earlier 8-bit VBE mode sets (planes none, or
// chain-4), so no planar drawing reaches their memory.
TEST_F(PixbankGuest, BankedAndPlanarLinesReachVideoMemory)
{
    constexpr uint8_t SENTINEL = 0xEE;
    constexpr uint32_t SPAN = 0x80000;
    const struct {
        const char *what;
        uint16_t mode;
        int32_t bits;
        pbtest::Layout layout;
        int x1, y1, x2, y2;
        uint32_t colour;
        pbtest::Pixels pixels;
    } cases[] = {
        {"16 colours in mode 12h", 0x12, 4, {80, 0}, 0, 0, 4, 1, 0x0A, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"16 colours in mode 12h, steep into the next byte", 0x12, 4, {80, 0}, 7, 0, 8, 4, 0x05,
         {{7, 0}, {7, 1}, {8, 2}, {8, 3}, {8, 4}}},
        {"16 colours in mode 12h, a run over three bytes", 0x12, 4, {80, 0}, 6, 3, 17, 3, 0x0C,
         {{6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}, {15, 3}, {16, 3}, {17, 3}}},
        {"8 bits along line 102", 0x101, 8, {640, 1}, 254, 102, 258, 102, 0x5A,
         {{254, 102}, {255, 102}, {256, 102}, {257, 102}, {258, 102}}},
        {"8 bits up from bank 1", 0x101, 8, {640, 1}, 257, 101, 256, 104, 0x5A,
         {{256, 104}, {256, 103}, {257, 102}, {257, 101}}},
        {"24 bits, a pixel split over the banks", 0x112, 24, {1920, 3}, 83, 34, 87, 34, 0x123456,
         {{83, 34}, {84, 34}, {85, 34}, {86, 34}, {87, 34}}},
    };
    PBHOST_kit kit = PBHOST_load(KX_TEST_MODULE_DIR "/pbprobe.bpd");
    kit.exports = kit.initLibrary(&PM_serviceTable, &PBHOST_hooks, &PBHOST_fileHooks);
    ASSERT_NE(kit.exports, nullptr);
    PB_deviceState *s = kit.exports->PB_openDevice(0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->linearFrameBase, 0u);
    auto use = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(BPD_findExport(kit.module, "_PBPROBE_useDrawingRoutines"));
    auto bankRoutine = reinterpret_cast<void (*)(int32_t, int32_t, void *, void *, uint32_t)>(
        BPD_findExport(kit.module, "_PBPROBE_useBankRoutine"));
    auto line = reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t)>(
        BPD_findExport(kit.module, "_PB_line"));
    ASSERT_TRUE(use && bankRoutine && line);
    uint8_t *memory = static_cast<uint8_t *>(PM_mapPhysical(s->linearFrameBase, SPAN - 1));
    ASSERT_NE(memory, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PM_regBlock regs = {};
        regs.eax = c.mode < 0x100 ? c.mode : 0x4F02;
        regs.ebx = c.mode;
        PM_realInt(0x10, &regs, &regs);
        if (c.mode >= 0x100)
            ASSERT_EQ(regs.eax & 0xFFFF, 0x004Fu) << "mode 0x" << std::hex << c.mode;
        ASSERT_EQ(use(c.bits, 0), 1);
        bankRoutine(0, 0, nullptr, nullptr, 0); // window A through the BIOS, 64 KB steps
        s->videoMemory = PM_getVideoWindow();
        s->bytesPerLine = static_cast<int32_t>(c.layout.bytesPerLine);
        s->pageOffset = c.layout.pageOffset;
        s->pageBank = 0;
        s->currentBank = -1;
        memset(memory, SENTINEL, SPAN);
        line(c.x1, c.y1, c.x2, c.y2, c.colour);
        std::vector<uint8_t> got(memory, memory + SPAN);
        std::vector<uint8_t> want = pbtest::drawn(SPAN, SENTINEL, c.layout, c.pixels, c.colour);
        size_t first = 0;
        while (first < SPAN && got[first] == want[first])
            ++first;
        EXPECT_EQ(first, SPAN) << "video memory byte 0x" << std::hex << first << " is 0x" << int(got[first])
                               << ", not 0x" << int(want[first]);
    }
    PM_regBlock regs = {};
    regs.eax = 0x0003;
    PM_realInt(0x10, &regs, &regs);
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
