// The real-mode services calling a real VESA BIOS: the simulated standard
// VGA with seabios's video BIOS started in it, called through PM_realInt
// and its kin under the emulator, and seen through the card's registers,
// its DAC and its video memory.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child.h"
#include "kestrix/vbe.h"
#include "kxsim/machine.h"
#include "kxsim/stdvga.h"
#include "realmode.h"
#include "vbelist.h"

using kxsim::machine;
using kxsim::StdVga;

namespace {

// The machine is configured once for the suite, while SetUp runs before each test and fetches the
// card and the transfer buffer afresh. Tests that look at mode state set the mode themselves
// instead of relying on what an earlier test left.
class RealModeVbe : public testing::Test {
protected:
    // The machine is set up before PM_init copies the vector table.
    static void SetUpTestSuite() { kxsim::configureFile(KX_SOURCE_DIR "/tests/sim/machines/stdvga.txt"); }
    void SetUp() override
    {
        // This check must come first, because card() dereferences the same lookup without testing
        // it. A failed assertion here also keeps the test body from running.
        ASSERT_NE(machine().find<StdVga>("stdvga"), nullptr);
        ASSERT_TRUE(card().posted());
        PM_init();
        buffer_ = static_cast<uint8_t *>(PM_getTransferBuffer(&length_, &segment_, &offset_));
        ASSERT_NE(buffer_, nullptr);
    }
    StdVga &card() { return *machine().find<StdVga>("stdvga"); }

    // Interrupt 10h with ES:DI at the transfer buffer; AX after the call.
    uint32_t int10(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0)
    {
        // One register block serves as input and output, so the answer overwrites the request.
        // Only AX is handed back; results in other registers are not visible to the tests.
        PM_regBlock regs = {};
        regs.eax = eax;
        regs.ebx = ebx;
        regs.ecx = ecx;
        regs.edi = offset_;
        PM_segBlock segs = {};
        segs.es = static_cast<uint16_t>(segment_);
        // A VBE call that worked gives 0x004F: AL 4F says the function is supported, AH 00 that it
        // succeeded.
        return PM_realIntSeg(0x10, &regs, &regs, &segs) & 0xFFFF;
    }

    uint8_t *buffer_ = nullptr;
    uint32_t length_ = 0, segment_ = 0, offset_ = 0;
};

// The whole ROM file as bytes. An unreadable file gives an empty string, in which the searches
// below find nothing, so those tests fail instead of passing unnoticed.
std::string romImage()
{
    std::ifstream rom(StdVga::kDefaultBios, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(rom), std::istreambuf_iterator<char>());
}

TEST_F(RealModeVbe, Vector10hPointsIntoTheVideoBios)
{
    uint32_t segment = 0;
    // A vector is four bytes, offset first and segment second, so the segment of vector 10h is the
    // word at 0x42.
    ASSERT_TRUE(PM_realRead(0x10 * 4 + 2, 2, &segment));
    EXPECT_EQ(segment, 0xC000u);
}

TEST_F(RealModeVbe, ControllerInformation)
{
    memset(buffer_, 0, sizeof(VBE_infoBlock));
    // The signature VBE2 in the buffer asks for the extended block; the BIOS replaces it with
    // VESA.
    memcpy(buffer_, "VBE2", 4);
    ASSERT_EQ(int10(0x4F00), 0x004Fu);
    VBE_infoBlock info;
    memcpy(&info, buffer_, sizeof info);
    EXPECT_EQ(std::string(info.signature, 4), "VESA");
    EXPECT_EQ(info.version, 0x0300);
    std::string oem = VBE_realString(info.oemString);
    EXPECT_FALSE(oem.empty());
    // The terminating zero is part of the search, so a string cut short on its way out of
    // real-mode memory would not match.
    EXPECT_NE(romImage().find(oem + '\0'), std::string::npos) << "the ROM's own string: " << oem;
    EXPECT_EQ(info.totalMemory, 256) << "16 MB in 64 KB units";
    std::vector<uint16_t> modes = VBE_modeNumbers(info.modeList);
    // The far pointer becomes a linear address as segment times 16 plus offset. The word just
    // after the last mode returned must be the 0xFFFF terminator, which shows that the reader
    // stopped at the right place.
    uint32_t list = (info.modeList >> 16) * 16 + (info.modeList & 0xFFFF), end = 0;
    ASSERT_TRUE(PM_realRead(list + 2 * modes.size(), 2, &end));
    EXPECT_EQ(end, 0xFFFFu) << "the list ends";
    size_t n = modes.size();
    bool has118 = std::find(modes.begin(), modes.end(), 0x118) != modes.end();
    EXPECT_GT(n, 10u);
    EXPECT_TRUE(has118);
}

TEST_F(RealModeVbe, ModeInformationOf0x118)
{
    memset(buffer_, 0, sizeof(VBE_modeInfo));
    ASSERT_EQ(int10(0x4F01, 0, 0x118), 0x004Fu);
    VBE_modeInfo info;
    memcpy(&info, buffer_, sizeof info);
    EXPECT_EQ(info.xResolution, 1024);
    EXPECT_EQ(info.yResolution, 768);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.modeAttributes, 0xBB);
    // 1024 pixels of 3 bytes, with no padding at the end of a line.
    EXPECT_EQ(info.bytesPerScanLine, 3072);
    EXPECT_EQ(info.physBasePtr, card().lfbBase());
    EXPECT_EQ(info.physBasePtr, 0xE0000000u);
}

TEST_F(RealModeVbe, SettingMode0x4118ProgramsTheDisplayInterface)
{
    // Bit 14 (0x4000) added to mode 0x118 asks for the linear frame buffer, which is why
    // kLfbEnabled is expected below.
    ASSERT_EQ(int10(0x4F02, 0x4118), 0x004Fu);
    EXPECT_EQ(card().dispi(StdVga::kXres), 1024);
    EXPECT_EQ(card().dispi(StdVga::kYres), 768);
    EXPECT_EQ(card().dispi(StdVga::kBpp), 24);
    EXPECT_EQ(card().dispi(StdVga::kEnable), StdVga::kEnabled | StdVga::kLfbEnabled);
    ASSERT_EQ(int10(0x4F03), 0x004Fu);
}

TEST_F(RealModeVbe, Mode13hLeavesTheStandardPalette)
{
    // The plain VGA mode call, AH 0 and AL 13h, has no VBE status, so AX is not checked.
    int10(0x0013);
    // The sixteen colours, the grey ramp and the black tail of the standard
    // 256-colour palette (6-bit values).
    static const uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},    {0, 42, 0},  {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},   {42, 21, 0}, {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63},  {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63},  {63, 63, 21}, {63, 63, 63}};
    static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    const kxsim::Vga &vga = *card().vga();
    std::string dac;
    // Flattens the DAC to 768 bytes, red, green and blue for each entry, so that the same string
    // can be compared by entry and searched for in the ROM. Entry i starts at byte 3 * i.
    for (unsigned i = 0; i < 256; i++) {
        kxsim::VgaColour c = vga.dac(static_cast<uint8_t>(i));
        dac += static_cast<char>(c.red);
        dac += static_cast<char>(c.green);
        dac += static_cast<char>(c.blue);
    }
    for (unsigned i = 0; i < 16; i++) {
        EXPECT_EQ(static_cast<uint8_t>(dac[3 * i]), ega[i][0]) << i;
        EXPECT_EQ(static_cast<uint8_t>(dac[3 * i + 1]), ega[i][1]) << i;
        EXPECT_EQ(static_cast<uint8_t>(dac[3 * i + 2]), ega[i][2]) << i;
        for (unsigned k = 0; k < 3; k++)
            EXPECT_EQ(static_cast<uint8_t>(dac[3 * (16 + i) + k]), grey[i]) << 16 + i;
    }
    for (unsigned i = 248 * 3; i < 256 * 3; i++)
        EXPECT_EQ(dac[i], 0) << i / 3;
    // The first 248 entries, 744 bytes, must appear in the ROM as one unbroken run; this also
    // covers the entries between 32 and 247 that have no expected values here.
    EXPECT_NE(romImage().find(dac.substr(0, 248 * 3)), std::string::npos) << "the ROM's own table";
    uint32_t mode = 0;
    // 0x449 is the BIOS data area's byte for the current video mode.
    PM_realRead(0x449, 1, &mode);
    EXPECT_EQ(mode, 0x13u) << "the process's BIOS data area";
}

TEST_F(RealModeVbe, BankedWindowFollowsFunction4F05)
{
    // Without bit 14 the mode is set for banked access through the window at 0xA0000.
    ASSERT_EQ(int10(0x4F02, 0x0101), 0x004Fu);
    PM_vbeSetBankA(3);
    EXPECT_EQ(card().dispi(StdVga::kBank), 3);
    // The second argument is a limit, one less than the size: 0xFFFF maps the full 64 KB window.
    volatile uint8_t *window = static_cast<volatile uint8_t *>(PM_mapPhysical(0xA0000, 0xFFFF));
    window[0] = 0x5A;
    window[1] = 0xA5;
    card().flush(); // the chain-4 window is a copy of the bank until it moves
    // Bank 3 of 64 KB starts at 3 * 0x10000 = 0x30000 in the linear frame buffer.
    EXPECT_EQ(machine().peek8(card().lfbBase() + 0x30000), 0x5A);
    EXPECT_EQ(machine().peek8(card().lfbBase() + 0x30001), 0xA5);
    PM_vbeSetBankAB(1);
    EXPECT_EQ(card().dispi(StdVga::kBank), 1);
    window[0] = 0x3C;
    card().flush();
    EXPECT_EQ(machine().peek8(card().lfbBase() + 0x10000), 0x3C);
}

TEST_F(RealModeVbe, Mode3TurnsTheInterfaceOffAndBlanksTheText)
{
    // A linear mode is set first, so that the interface is known to be on before mode 3 has to
    // turn it off.
    ASSERT_EQ(int10(0x4F02, 0x4118), 0x004Fu);
    ASSERT_TRUE(card().dispiEnabled());
    int10(0x0003);
    EXPECT_FALSE(card().dispiEnabled());
    EXPECT_EQ(card().scanOut().format, kxsim::PixelFormat::Text);
    volatile uint16_t *text = static_cast<volatile uint16_t *>(PM_mapPhysical(0xB8000, 0x7FFF));
    // Each cell is a character in the low byte and an attribute in the high byte: 0x0720 is a
    // space in light grey on black.
    for (unsigned cell = 0; cell < 80 * 25; cell++)
        ASSERT_EQ(text[cell], 0x0720) << "cell " << cell;
}

TEST_F(RealModeVbe, CallsEndThroughTheStubWithoutADump)
{
    // The whole road in a child, its standard error seen.
    kxtest::ChildRun run = kxtest::runInChild([this] {
        // A wrong answer leaves the child with code 3, which the parent sees as a status other
        // than 0. Anything printed to standard error on the way fails the second check.
        memcpy(buffer_, "VBE2", 4);
        if (int10(0x4F00) != 0x004F || int10(0x4F01, 0, 0x101) != 0x004F || int10(0x4F02, 0x4101) != 0x004F)
            _exit(3);
        PM_vbeSetBankAB(2);
        int10(0x0003);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

} // namespace
