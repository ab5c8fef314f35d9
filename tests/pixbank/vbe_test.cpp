// The kit's VBE layer and BIOS open on the scripted BIOS: what it makes of
// the controller and mode blocks, the mode list it builds, its buffers'
// bounds and its linear mappings.
#include <string.h>

#include "pbtest.h"
#include "pmhost.h"

using pbtest::Controller;
using pbtest::Mode;

namespace {

// Runs the kit's VBE layer against BIOS answers that the tests script, and compares what it
// returns, keeps and calls. controller() and mode() set the blocks the BIOS will report, kit()
// gives the exports under test, and either PB_prepareVbe() readies the VBE calls alone or
// PB_openDevice() builds the whole device state with its mode list. A changed Controller takes
// effect through another controller() call, followed by a new probe or open. Tests that limit BIOS
// calls count them in the scripted BIOS's log, which some empty with clearCalls() once their setup
// is done.
class KitVbe : public pbtest::ScriptedKit {};

TEST_F(KitVbe, AVersion2BlockWithoutItsFieldsIsTakenAs12)
{
    Controller c;
    c.version = 0x200;
    c.vendorPointer = false;
    controller(c);
    PB_libraryExports &pb = kit();
    pb.PB_prepareVbe();
    VBE_infoBlock info;
    // The block claims 2.0 but has no vendor pointer, so the version is lowered in the return
    // value and in info alike, and the vendor name stays 0 for callers to test.
    EXPECT_EQ(pb.VBE_probe(&info), 0x102);
    EXPECT_EQ(info.version, 0x102);
    EXPECT_EQ(info.oemVendorName, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(info.oemString), "Test VBE BIOS");
    // A full 2.0 block has its three texts copied.
    c.vendorPointer = true;
    controller(c);
    EXPECT_EQ(pb.VBE_probe(&info), 0x200);
    EXPECT_STREQ(reinterpret_cast<const char *>(info.oemVendorName), "Vendor");
    EXPECT_STREQ(reinterpret_cast<const char *>(info.oemProductName), "Product");
    EXPECT_STREQ(reinterpret_cast<const char *>(info.oemProductRev), "Rev 1");
}

// The OEM text must hold both "NVidia" and "Riva", in either order but in exactly this case: "Riva
// 128" lacks the first, "NVidia GeForce" the second, and "NVIDIA RIVA" fails on case alone.
TEST_F(KitVbe, TripleBufferAndStereoAttributesStayOnlyForTheRivaText)
{
    const struct {
        const char *oem;
        bool kept;
    } cases[] = {{"NVidia Riva TNT2", true}, {"Riva by NVidia", true}, {"NVidia GeForce", false},
                 {"Riva 128", false}, {"NVIDIA RIVA", false}, {"nvidia riva", false}};
    // 0x0C9B is the usable linear graphics mode 0x9B with the triple buffer and stereo bits, 0x400
    // and 0x800, added.
    mode(0x101, Mode{0x0C9B});
    mode(0x103, Mode{0x0C9B});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.oem);
        Controller block;
        block.oem = c.oem;
        block.modes = {0x101, 0x103};
        controller(block);
        PB_deviceState *s = kit().PB_openDevice(0, 0, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->haveTripleBuffer, c.kept);
        EXPECT_EQ(s->haveStereo, c.kept);
        for (uint16_t m : {0x101, 0x103}) {
            VBE_modeInfo info;
            ASSERT_EQ(kit().VBE_readModeInfo(m, &info), 1);
            // A mode block read after the open must agree with the device flags, so both bits are
            // cleared here too when the text does not match.
            EXPECT_EQ(info.modeAttributes & 0xC00, c.kept ? 0xC00 : 0);
        }
    }
}

TEST_F(KitVbe, ExaminesAHundredCandidatesAndListsNinetyNine)
{
    Controller c;
    for (uint16_t m = 0x100; m < 0x100 + 120; ++m) {
        c.modes.push_back(m);
        mode(m, Mode{});
    }
    controller(c);
    PB_deviceState *s = kit().PB_openDevice(0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    // Of the 120 modes offered, 0x100 to 0x163 are read. The hundredth, 0x163, is not listed: the
    // list ends with 0x162 at entry 98, and entry 99 holds the 0xFFFF end marker.
    EXPECT_EQ(callsOf(0x4F01), 100u);
    std::vector<uint16_t> list = pbtest::listed(s->modeNumbers);
    ASSERT_EQ(list.size(), 99u);
    EXPECT_EQ(list.front(), 0x100);
    EXPECT_EQ(list.back(), 0x100 + 98);
    EXPECT_EQ(s->modeNumbers[99], 0xFFFF);
}

TEST_F(KitVbe, ListsOnlyUsableGraphicsModesFromTheirBase)
{
    const struct {
        const char *what;
        std::vector<uint16_t> biosList;
        std::vector<uint16_t> want;
        uint32_t linearBase;
    } cases[] = {
        {"only numbers below 0x100", {0x03, 0x13, 0x12}, {}, 0},
        {"a failing, an unsupported and a text mode are skipped", {0x13, 0x101, 0x102, 0x104, 0x105, 0x107}, {0x101, 0x107}, 0xD0000000},
        {"the first linear base stays", {0x107, 0x110, 0x101}, {0x107, 0x110, 0x101}, 0xE0000000},
        {"a base of 0 is not taken", {0x108, 0x110}, {0x108, 0x110}, 0xE0000000},
    };
    // The attribute bits decide: bit 0 is supported, bit 4 graphics, bit 7 linear framebuffer.
    // 0x9B has all three, 0x9A lacks bit 0, 0x0B lacks bit 4 and 0x1B lacks bit 7. Mode 0x104 gets
    // no block at all, which makes it the failing one.
    mode(0x101, Mode{0x9B, 8, 4, 0xD0000000});
    mode(0x102, Mode{0x9A, 8, 4, 0xC0000000});  // not supported
    mode(0x105, Mode{0x0B, 4, 0, 0xC0000000});  // text
    mode(0x107, Mode{0x1B, 8, 4, 0xB0000000});  // banked only: its base is not linear
    mode(0x108, Mode{0x9B, 8, 4, 0});
    mode(0x110, Mode{0x9B, 16, 6, 0xE0000000});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Controller block;
        block.modes = c.biosList;
        controller(block);
        PB_deviceState *s = kit().PB_openDevice(0, 0, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(pbtest::listed(s->modeNumbers), c.want);
        // The base is that of the first listed mode with a linear framebuffer and a nonzero
        // address. In the third case 0x107 is listed but passed over as banked, 0x110 gives
        // 0xE0000000, and the 0xD0000000 of 0x101 comes too late.
        EXPECT_EQ(s->linearFrameBase, c.linearBase);
    }
}

// Capability bits 0, 1, 3 and 4 map to one flag apiece, and 0x1B sets all four. Blue line sync is
// the fallback: it is on unless bit 3 reports hardware stereo sync.
TEST_F(KitVbe, CapabilitiesAndMemoryOfTheBlock)
{
    const struct {
        uint32_t capabilities;
        int32_t dac8, nonVga, hwSync, evcSync, blueLine;
    } cases[] = {{0x00, 0, 0, 0, 0, 1}, {0x01, 1, 0, 0, 0, 1}, {0x02, 0, 1, 0, 0, 1}, {0x08, 0, 0, 1, 0, 0},
                 {0x10, 0, 0, 0, 1, 1}, {0x1B, 1, 1, 1, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.capabilities);
        Controller block;
        block.capabilities = c.capabilities;
        block.memory64k = 40;
        block.version = 0x200;
        controller(block);
        PB_deviceState *s = kit().PB_openDevice(0, 0, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->have8BitDac, c.dac8);
        EXPECT_EQ(s->nonVgaController, c.nonVga);
        EXPECT_EQ(s->haveHwStereoSync, c.hwSync);
        EXPECT_EQ(s->haveEvcStereoSync, c.evcSync);
        EXPECT_EQ(s->blueLineSync, c.blueLine);
        EXPECT_EQ(s->blueLineIndex, 255);
        // The block counts memory in units of 64 KB, so 40 units are 2560 KB.
        EXPECT_EQ(s->memoryKB, 40 * 64);
        EXPECT_EQ(s->haveRefreshControl, 0) << "VBE 2.0 has no refresh control";
    }
}

// A packed mode (model 4) deeper than 8 bits becomes direct colour (model 6) with standard masks
// filled in. A mode already reported as direct keeps its masks, even zero ones; its one reserved
// bit just lowers the depth from 16 to 15.
TEST_F(KitVbe, CorrectsDirectColourModesAsReported)
{
    const struct {
        const char *what;
        Mode mode;
        uint8_t wantBits, wantModel;
        uint8_t masks[8];
    } cases[] = {
        {"packed 16 bits is 5:6:5", Mode{0x9B, 16, 4}, 16, 6, {5, 11, 6, 5, 5, 0, 0, 0}},
        {"packed 15 bits is 5:5:5:1", Mode{0x9B, 15, 4}, 15, 6, {5, 10, 5, 5, 5, 0, 1, 15}},
        {"packed 24 bits is 8:8:8", Mode{0x9B, 24, 4}, 24, 6, {8, 16, 8, 8, 8, 0, 0, 0}},
        {"direct 16 bits with one reserved bit is 15", Mode{0x9B, 16, 6, 0, 1}, 15, 6, {0, 0, 0, 0, 0, 0, 1, 0}},
        {"packed 8 bits stays", Mode{0x9B, 8, 4}, 8, 4, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    kit().PB_prepareVbe();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mode(0x111, c.mode);
        VBE_modeInfo info;
        ASSERT_EQ(kit().VBE_readModeInfo(0x111, &info), 1);
        EXPECT_EQ(info.bitsPerPixel, c.wantBits);
        EXPECT_EQ(info.memoryModel, c.wantModel);
        // Compares eight consecutive bytes from redMaskSize on: size and position for red, green,
        // blue and reserved, in that order. It depends on these fields staying adjacent in
        // VBE_modeInfo.
        EXPECT_EQ(0, memcmp(&info.redMaskSize, c.masks, 8));
    }
}

// At 4 bits the small pages round up to 8, 16, 32 or 64 KB: 80 x 480 is 38400 bytes and takes
// 65536. Deeper modes round to whole 64 KB units, so 307200 becomes 5 x 65536. The line length is
// already in bytes, so depth never multiplies it: 1280 x 1024 is exactly 20 units and stays.
TEST_F(KitVbe, PageBytesRoundToTheirUnit)
{
    const struct {
        uint16_t bytesPerLine, lines;
        uint8_t bits;
        int32_t want;
    } cases[] = {{80, 480, 4, 65536}, {40, 200, 4, 8192}, {80, 200, 4, 16384}, {80, 400, 4, 32768},
                 {640, 480, 8, 327680}, {320, 200, 8, 65536}, {1280, 1024, 16, 1310720}};
    for (const auto &c : cases) {
        VBE_modeInfo info = {};
        info.bytesPerScanLine = c.bytesPerLine;
        info.yResolution = c.lines;
        info.bitsPerPixel = c.bits;
        EXPECT_EQ(kit().VBE_pageBytes(&info), c.want) << c.bytesPerLine << " x " << c.lines << " at " << int(c.bits);
    }
}

// Mappings of physical memory the kit asked for, answered with stand-in
// addresses that nothing reads.
std::vector<uint32_t> mapped;
KX_MODULE_CALLBACK void *mapStandIn(uint32_t base, uint32_t)
{
    // Recording first makes the size at least 1, so the results are nonzero and differ from call
    // to call, starting at 0x101000.
    mapped.push_back(base);
    return reinterpret_cast<void *>(0x100000 + mapped.size() * 0x1000);
}

TEST_F(KitVbe, KeepsTenLinearMappings)
{
    mapped.clear();
    // A copy of the scripted BIOS's table with one entry replaced: the mapping requests are caught
    // here while the other services stay as they were.
    struct PM_serviceTable services = *bios().table();
    services.mapPhysical = mapStandIn;
    controller(Controller{});
    PB_libraryExports &pb = kit(&services);
    ASSERT_NE(pb.PB_openDevice(0, 0, nullptr), nullptr);
    VBE_modeInfo info = {};
    std::vector<void *> pointers;
    for (uint32_t i = 0; i < 10; ++i) {
        info.physBasePtr = 0xD0000000 + i * 0x1000000;
        pointers.push_back(pb.VBE_linearWindowPtr(&info));
        EXPECT_NE(pointers.back(), nullptr);
    }
    info.physBasePtr = 0xD0000000 + 3 * 0x1000000;
    EXPECT_EQ(pb.VBE_linearWindowPtr(&info), pointers[3]) << "a known base is not mapped again";
    info.physBasePtr = 0xF0000000;
    EXPECT_EQ(pb.VBE_linearWindowPtr(&info), nullptr);
    // The count runs from before the open, so it also shows that opening the device maps nothing
    // by itself.
    EXPECT_EQ(mapped.size(), 10u) << "the eleventh base is not mapped";
}

TEST_F(KitVbe, ABufferCallLongerThanTheBufferMakesNoCall)
{
    controller(Controller{});
    PB_libraryExports &pb = kit();
    pb.PB_prepareVbe();
    int32_t length, segment, offset;
    ASSERT_NE(pb.VBE_transferBuffer(&length, &segment, &offset), nullptr);
    EXPECT_EQ(length, 1024);
    GA_paletteEntry palette[300] = {};
    bios().clearCalls();
    // A palette entry takes four bytes, so 256 entries fill the 1024-byte buffer exactly and 257
    // would need 1028.
    EXPECT_EQ(pb.VBE_loadPalette(0, 257, palette, 0), 0);
    EXPECT_EQ(callsOf(0x4F09), 0u);
    std::vector<uint8_t> big(length + 1, 0x5A);
    PM_regBlock regs = {};
    regs.eax = 0x4F09;
    // The general call keeps the same bound, tried here with a single byte too many.
    pb.VBE_callWithBuffer(&regs, big.data(), length + 1);
    EXPECT_EQ(callsOf(0x4F09), 0u);
    bios().answerPalette();
    EXPECT_EQ(pb.VBE_loadPalette(0, 256, palette, 0), 1);
    EXPECT_EQ(callsOf(0x4F09), 1u);
}

TEST_F(KitVbe, CutsTextsAndTheModeListAtTheEndOfTheTextArea)
{
    Controller c;
    c.oem = std::string(300, 'O');
    c.vendor = std::string(100, 'V');
    c.product = std::string(50, 'P');
    for (uint16_t m = 0x100; m < 0x100 + 400; ++m)
        c.modes.push_back(m);
    controller(c);
    PB_libraryExports &pb = kit();
    pb.PB_prepareVbe();
    VBE_infoBlock info;
    ASSERT_EQ(pb.VBE_probe(&info), 0x300);
    const char *area = reinterpret_cast<const char *>(info.oemString);
    EXPECT_EQ(std::string(area), c.oem);
    const uint16_t *list = reinterpret_cast<const uint16_t *>(info.modeList);
    std::vector<uint16_t> modes = pbtest::listed(list);
    // listed() leaves out the end marker, so one more entry is added to reach the true end of the
    // list.
    const char *end = reinterpret_cast<const char *>(list + modes.size() + 1);
    EXPECT_LE(end, area + 512) << "the list's end lies inside the 512-byte area";
    EXPECT_LT(modes.size(), c.modes.size());
    for (size_t i = 0; i < modes.size(); ++i)
        ASSERT_EQ(modes[i], c.modes[i]);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.oemProductName)), c.product);
    EXPECT_GT(modes.size(), 0u);

    // Texts that fill the area are cut, each with its zero, and the list is
    // left its end marker.
    c.vendor = std::string(300, 'V');
    controller(c);
    ASSERT_EQ(pb.VBE_probe(&info), 0x300);
    area = reinterpret_cast<const char *>(info.oemString);
    const char *vendor = reinterpret_cast<const char *>(info.oemVendorName);
    EXPECT_EQ(vendor, area + 301);
    // The OEM text and its zero take bytes 0 to 300. The vendor text gets 208 characters from 301
    // and its zero at 509, which leaves the last two bytes for the marker.
    EXPECT_EQ(strlen(vendor), 512u - 2 - 301 - 1);
    list = reinterpret_cast<const uint16_t *>(info.modeList);
    EXPECT_EQ(reinterpret_cast<const char *>(list), area + 510);
    EXPECT_EQ(list[0], 0xFFFF);
}

TEST_F(KitVbe, ACrtcModeSetNeedsABlock)
{
    controller(Controller{});
    PB_libraryExports &pb = kit();
    ASSERT_NE(pb.PB_openDevice(0, 0, nullptr), nullptr);
    bios().clearCalls();
    // The CRTC flag promises a timing block, so a null one is refused with 0 before the BIOS is
    // called.
    EXPECT_EQ(pb.VBE_selectModeTimed(0x4101 | PB_MODE_CRTC, nullptr), 0);
    EXPECT_EQ(callsOf(0x4F02), 0u);
    PB_crtcInfo crtc = {};
    // Answers AX = 004Fh, the VBE code for a supported and successful call, and keeps the upper
    // half of EAX.
    bios().answer(0x10, 0x4F02, kxtest::ScriptedBios::kAnyBl, [](kxtest::BiosRequest &r) {
        r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x004F;
    });
    EXPECT_EQ(pb.VBE_selectModeTimed(0x4101 | PB_MODE_CRTC, &crtc), 1);
    ASSERT_EQ(callsOf(0x4F02), 1u);
    EXPECT_EQ(bios().calls().back().slot, 13) << "the block goes through ES:DI";
    // The flag reaches the BIOS in BX as bit 0x800: 0x4101 becomes 0x4901, with the linear bit
    // 0x4000 kept.
    EXPECT_EQ(bios().calls().back().in.ebx & 0xFFFF, 0x4901u);
}

} // namespace
