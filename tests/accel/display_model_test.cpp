// The simulated ViRGE's VGA memory window and its CRTC and scan-out,
// driven as a program drives the hardware: registers through their ports,
// memory through mappings of physical memory. What the window wrote is
// looked at in video memory (byte 4k + p is byte k of plane p).
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include "harness.h"
#include "pmhost.h"
#include "ports.h"
#include "kxsim/virgedisplay.h"

using namespace kxaccel;
using namespace kxports;

namespace {

// Leaves configuration to the tests, since many need a new machine for each case. PM_init runs
// once for the suite, ahead of the first physical mapping.
class DisplayModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PM_init(); }
    void TearDown() override
    {
        expectNoCardErrors();
    }
    // A test that provokes errors on purpose collects them here, so that the check in TearDown
    // does not find them.
    std::vector<std::string> errors() { return kxsim::machine().takeErrors(); }

    // PM_mapPhysical takes the last offset and not the size, so 0x10000 bytes are asked for as
    // 0xFFFF. The volatile keeps reads whose value is dropped; the planar test needs them to load
    // the latches.
    static volatile uint8_t *window(uint32_t base, uint32_t size)
    {
        return static_cast<volatile uint8_t *>(PM_mapPhysical(base, size - 1));
    }
    // Goes through the linear framebuffer at the card's base, past bank, map mask and write mode,
    // so it gives an independent view of what the window did.
    static uint8_t video(uint32_t offset) { return kxsim::machine().peek8(card().barBase() + offset); }
    static void setVideo(uint32_t offset, uint8_t value) { kxsim::machine().poke8(card().barBase() + offset, value); }
    static kxsim::VirgeDisplay &display() { return *kxsim::VirgeDisplay::of(card()); }
};

// Chain-4 with the plain write path: the window is a linear view.
void linearWindow()
{
    // Each setting lets the byte through unchanged: all planes enabled, chain-4 so that the low
    // two address bits choose the plane, no set/reset, no rotation or logic, write mode 0, the 64
    // KB window at A0000, and a full bit mask.
    seq(0x02, 0x0F);
    seq(0x04, 0x0E);
    gfx(0x01, 0x00);
    gfx(0x03, 0x00);
    gfx(0x05, 0x40);
    gfx(0x06, 0x05);
    gfx(0x08, 0xFF);
}

} // namespace

TEST_F(DisplayModel, LinearWindowShowsTheBankThatTheRegistersSelect)
{
    // A bank is 64 KB, so bank 3 starts at 0x30000. CR6A = 0xC2 counts as 2 because its top two
    // bits are ignored. In the split case CR35 gives the low four bits, 5, and bits 2-3 of CR51
    // give the next two: 16 + 5 = 0x15, or 0x150000. Bank 0x1F is the last one in 2 MB.
    struct Case {
        const char *what;
        uint8_t cr31, cr6a, cr35, cr51;
        uint32_t bankBytes;
    } cases[] = {
        {"CR6A bank 3", 0x09, 0x03, 0x00, 0x00, 0x30000},
        {"CR6A bank 0x1F", 0x09, 0x1F, 0x00, 0x00, 0x1F0000},
        {"CR6A bits 6-7 are no bank bits", 0x09, 0xC2, 0x00, 0x00, 0x20000},
        {"CR35 and CR51 when CR6A holds no bank", 0x09, 0x00, 0x05, 0x04, 0x150000},
        {"CR31 bit 0 clear: no bank", 0x08, 0x07, 0x00, 0x00, 0x00000},
    };
    for (const Case &c : cases) {
        configureMachine("chip=dx memory=2M");
        volatile uint8_t *a0000 = window(0xA0000, 0x10000);
        setVideo(c.bankBytes + 0x4321, 0x5E); // before the bank is shown
        // The extended registers ignore writes until they are unlocked, so this must come before
        // CR31, CR35, CR51 and CR6A.
        unlockS3();
        linearWindow();
        crtc(0x35, c.cr35);
        crtc(0x51, c.cr51);
        crtc(0x31, c.cr31);
        crtc(0x6A, c.cr6a);
        EXPECT_EQ(a0000[0x4321], 0x5E) << c.what << ": the window reads the bank's byte";
        a0000[0x1234] = 0xAB;
        // The last byte of the window, to show that the whole 64 KB belongs to the bank.
        a0000[0xFFFF] = 0xCD;
        seq(0x04, 0x06); // leaving the linear mapping: what was written reaches video memory
        EXPECT_EQ(video(c.bankBytes + 0x1234), 0xAB) << c.what;
        EXPECT_EQ(video(c.bankBytes + 0xFFFF), 0xCD) << c.what;
    }
}

TEST_F(DisplayModel, LinearWindowKeepsWhatTheLinearFramebufferWrote)
{
    configureMachine("chip=dx memory=1M");
    volatile uint8_t *a0000 = window(0xA0000, 0x10000);
    unlockS3();
    linearWindow();
    crtc(0x31, 0x09);
    crtc(0x6A, 0x01);
    a0000[0x10] = 0x11;
    setVideo(0x10000 + 0x20, 0x22); // through the linear window, same bank
    // Changing the bank makes the window give up its contents. Offset 0x10 of bank 1 must arrive
    // at 0x10010, while copying the whole bank back would overwrite the 0x22 stored at 0x10020
    // behind the window's back.
    crtc(0x6A, 0x00);
    EXPECT_EQ(video(0x10010), 0x11);
    EXPECT_EQ(video(0x10020), 0x22) << "a byte the window did not write is not put back";
}

TEST_F(DisplayModel, PlanarWindowWriteAndReadModes)
{
    configureMachine("chip=dx memory=1M");
    volatile uint8_t *a0000 = window(0xA0000, 0x10000);
    unlockS3();
    seq(0x04, 0x06); // planes, no odd/even
    gfx(0x05, 0x00);
    gfx(0x06, 0x05);
    gfx(0x08, 0xFF);
    gfx(0x01, 0x00);
    gfx(0x03, 0x00);
    // Shows the four planes at one plane offset: offset 10 is video bytes 40 to 43. It reads video
    // memory directly, so it leaves the latches alone, whereas a read through the window would
    // reload them.
    auto planes = [&](uint32_t offset) {
        char text[16];
        snprintf(text, sizeof text, "%02x %02x %02x %02x", video(4 * offset), video(4 * offset + 1),
                 video(4 * offset + 2), video(4 * offset + 3));
        return std::string(text);
    };

    seq(0x02, 0x0F);
    a0000[10] = 0x5A;
    EXPECT_EQ(planes(10), "5a 5a 5a 5a") << "write mode 0 to every plane of the map mask";
    seq(0x02, 0x04);
    a0000[11] = 0x3C;
    EXPECT_EQ(planes(11), "00 00 3c 00") << "map mask 4: plane 2 only";
    gfx(0x04, 2);
    EXPECT_EQ(a0000[11], 0x3C) << "read map 2";
    gfx(0x04, 0);
    EXPECT_EQ(a0000[11], 0x00) << "read map 0";

    seq(0x02, 0x0F);
    // Colour 5 has bits 0 and 2 set, so planes 0 and 2 get ff and the others 00. With set/reset
    // enabled on all four planes the written 0x77 has no effect.
    gfx(0x00, 0x05);
    gfx(0x01, 0x0F);
    a0000[12] = 0x77;
    EXPECT_EQ(planes(12), "ff 00 ff 00") << "set/reset 5 enabled on all planes";
    // Set/reset is switched off again so that the following writes carry the processor's data.
    gfx(0x01, 0x00);

    gfx(0x03, 0x02); // rotate right by 2
    // 0x81 is 1000 0001; turned right by two it becomes 0110 0000, or 0x60.
    a0000[20] = 0x81;
    EXPECT_EQ(planes(20), "60 60 60 60") << "rotation";
    gfx(0x03, 0x18); // XOR with the latches
    (void)a0000[12];
    // The read just before loaded the latches with ff 00 ff 00. 0x0F XOR ff is f0 and 0x0F XOR 00
    // is 0f.
    a0000[21] = 0x0F;
    EXPECT_EQ(planes(21), "f0 0f f0 0f") << "XOR with the latches of offset 12";
    gfx(0x03, 0x00);

    (void)a0000[12]; // latches: ff 00 ff 00
    gfx(0x05, 0x01);
    a0000[13] = 0x00;
    EXPECT_EQ(planes(13), "ff 00 ff 00") << "write mode 1 copies the latches";

    (void)a0000[14]; // latches 0
    gfx(0x05, 0x02);
    gfx(0x08, 0xF0);
    // In this mode bit p of the value fills plane p, so 6 selects planes 1 and 2. The mask 0xF0
    // lets the high four bits through and takes the low four from the latches, which hold 0.
    a0000[14] = 0x06;
    EXPECT_EQ(planes(14), "00 f0 f0 00") << "write mode 2: colour 6 through the bit mask";

    gfx(0x08, 0xFF);
    gfx(0x05, 0x03);
    gfx(0x00, 0x09);
    (void)a0000[15];
    // Here the written byte ANDed with the bit mask becomes the mask: 0x3C AND 0xFF is 0x3C.
    // Colour 9 sets planes 0 and 3, and the bits outside the mask come from the zero latches.
    a0000[15] = 0x3C;
    EXPECT_EQ(planes(15), "3c 00 00 3c") << "write mode 3: set/reset colour 9 through value AND bit mask";

    // Read mode 1 returns a 1 for each pixel whose planes equal the compare colour, counting just
    // the planes enabled in register 7. With none enabled every pixel matches, hence the 0xFF
    // further down.
    gfx(0x05, 0x08); // read mode 1
    gfx(0x02, 0x05);
    gfx(0x07, 0x0F);
    EXPECT_EQ(a0000[12], 0xFF) << "every bit of offset 12 is colour 5";
    EXPECT_EQ(a0000[14], 0x00) << "offset 14: colour 6 in the high bits, 0 in the low";
    gfx(0x02, 0x06);
    EXPECT_EQ(a0000[14], 0xF0) << "offset 14 against colour 6";
    gfx(0x07, 0x00);
    EXPECT_EQ(a0000[14], 0xFF) << "no plane counts";
    gfx(0x05, 0x00);

    crtc(0x31, 0x01);
    // Bank 4 is 4 x 64 KB = 0x40000 bytes. Four planes share them, so the plane offset is 0x10000
    // and the byte at window offset 1 lands at 0x10001 in each plane.
    crtc(0x6A, 0x04); // 256 KB of video memory: plane offset 0x10000
    seq(0x02, 0x0F);
    a0000[1] = 0x99;
    EXPECT_EQ(planes(0x10001), "99 99 99 99") << "the bank in planar mappings";
}

TEST_F(DisplayModel, TextWindowIsOddEvenAndTheFontIsPlaneTwo)
{
    configureMachine("chip=dx memory=1M");
    volatile uint8_t *b8000 = window(0xB8000, 0x8000);
    // The VGA's power-on text mode: odd/even at B8000.
    b8000[0] = 'A';
    b8000[1] = 0x1F;
    b8000[2] = 'B';
    b8000[3] = 0x70;
    EXPECT_EQ(video(0), 'A');
    EXPECT_EQ(video(1), 0x1F);
    // Even addresses go to plane 0 and odd ones to plane 1, both at the even offset. Window bytes
    // 2 and 3 therefore share plane offset 2, which is video bytes 8 and 9.
    EXPECT_EQ(video(8), 'B');
    EXPECT_EQ(video(9), 0x70);
    EXPECT_EQ(b8000[2], 'B');
    EXPECT_EQ(b8000[3], 0x70);

    volatile uint8_t *a0000 = window(0xA0000, 0x10000);
    // Selects plane 2 and turns odd/even off. Were it left on, neighbouring glyph rows would be
    // addressed to alternate planes.
    seq(0x02, 0x04);
    seq(0x04, 0x07);
    gfx(0x04, 0x02);
    gfx(0x05, 0x00);
    gfx(0x06, 0x00);
    // Each glyph has 32 bytes of room, so 'A' (65) starts at offset 2080. Row 3 holds 0x80 >> 3 =
    // 0x10 and sits in plane 2 at video byte 4 x 2083 + 2.
    for (int row = 0; row < 16; ++row)
        a0000[32 * 'A' + row] = static_cast<uint8_t>(0x80 >> (row & 7));
    EXPECT_EQ(video(4 * (32 * 'A' + 3) + 2), 0x10) << "glyph row 3 in plane 2";
    EXPECT_EQ(video(4 * (32 * 'A' + 3)), 0x00) << "plane 0 untouched";
}

namespace {

// Register values and the timing they encode (hand-computed fixtures).
struct DecodedTiming {
    // Horizontal values are in pixels and vertical ones in scan lines.
    unsigned hDisplay, hBlankStart, hBlankEnd, hSyncStart, hSyncEnd, hTotal;
    unsigned vDisplay, vBlankStart, vBlankEnd, vSyncStart, vSyncEnd, vTotal;
    bool interlaced, negativeHSync, negativeVSync;
    unsigned scansPerLine;
};
struct CrtcFixture {
    const char *what;
    std::vector<std::pair<uint8_t, uint8_t>> crtc;
    uint8_t misc;
    DecodedTiming expect;
};

} // namespace

TEST_F(DisplayModel, CrtcDecodesTheStandardAndExtendedFields)
{
    // In the first fixture CR00 = 0x5F gives (95 + 5) x 8 = 800 pixels in total. The blank end is
    // stored in pieces: 2 in CR03, 32 from bit 7 of CR05 and 64 from CR5D, making 98 characters or
    // 784 pixels. In the last one CR09 doubles two scans a row, hence 4.
    CrtcFixture fixtures[] = {
        {"640x480: blank end bit 6 in CR5D bit 3",
         {{0x00, 0x5F}, {0x01, 0x4F}, {0x02, 0x50}, {0x03, 0x82}, {0x04, 0x52}, {0x05, 0x9E}, {0x5D, 0x08},
          {0x06, 0x0B}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0x0C}, {0x12, 0xDF}, {0x15, 0xE0},
          {0x16, 0x04}, {0x5E, 0x00}, {0x42, 0x00}},
         0xE3,
         {640, 640, 784, 656, 752, 800, 480, 481, 517, 490, 492, 525, false, true, true, 1}},
        {"1600x1200: bits 8 in CR5D, bits 10 in CR5E, blank end bit 6, sync end bit 5",
         {{0x00, 0x09}, {0x01, 0xC7}, {0x02, 0xC8}, {0x03, 0x0C}, {0x04, 0xD5}, {0x05, 0x8B}, {0x5D, 0x29},
          {0x06, 0xD8}, {0x07, 0x10}, {0x09, 0x40}, {0x10, 0xB1}, {0x11, 0x04}, {0x12, 0xAF}, {0x15, 0xB0},
          {0x16, 0xD1}, {0x5E, 0x57}, {0x42, 0x00}},
         0x2F,
         {1600, 1600, 1888, 1704, 1880, 2160, 1200, 1201, 1234, 1201, 1204, 1242, false, false, false, 1}},
        {"320x200 double-scanned, interlace flag, bits 9 in CR07 and CR09",
         {{0x00, 0x2D}, {0x01, 0x27}, {0x02, 0x28}, {0x03, 0x98}, {0x04, 0x2A}, {0x05, 0x8F}, {0x5D, 0x20},
          {0x06, 0xBF}, {0x07, 0xFF}, {0x09, 0xE1}, {0x10, 0x9C}, {0x11, 0x0E}, {0x12, 0x8F}, {0x15, 0x96},
          {0x16, 0xB9}, {0x5E, 0x40}, {0x42, 0x20}},
         0x63,
         {320, 320, 448, 336, 376, 400, 912, 919, 954, 924, 926, 961, true, true, false, 4}},
    };
    for (const CrtcFixture &f : fixtures) {
        // A new machine for each fixture, so no register value of the previous one can stand in
        // for a field that is decoded wrongly.
        configureMachine("chip=dx memory=1M");
        unlockS3();
        // Bit 7 of CR11 write-protects CR00-CR07 and must be clear before the fixture's values go
        // in.
        crtc(0x11, 0x00); // open CR00-CR07
        crtc(0x3A, 0x15); // an enhanced 8-bit mode: one count a pixel
        crtc(0x67, 0x00);
        gfx(0x06, 0x05);
        outb(0x3C2, f.misc);
        for (const auto &r : f.crtc)
            crtc(r.first, r.second);
        kxsim::VirgeTiming t = display().timing();
        const DecodedTiming &e = f.expect;
        // got, want and names share one order; an entry added to one must be added to all three at
        // the same place.
        unsigned got[] = {t.hDisplay, t.hBlankStart, t.hBlankEnd, t.hSyncStart, t.hSyncEnd, t.hTotal,
                          t.vDisplay, t.vBlankStart, t.vBlankEnd, t.vSyncStart, t.vSyncEnd, t.vTotal};
        unsigned want[] = {e.hDisplay, e.hBlankStart, e.hBlankEnd, e.hSyncStart, e.hSyncEnd, e.hTotal,
                           e.vDisplay, e.vBlankStart, e.vBlankEnd, e.vSyncStart, e.vSyncEnd, e.vTotal};
        static const char *const names[] = {"h display", "h blank start", "h blank end", "h sync start",
                                            "h sync end", "h total", "v display", "v blank start",
                                            "v blank end", "v sync start", "v sync end", "v total"};
        for (size_t i = 0; i < sizeof got / sizeof got[0]; ++i)
            EXPECT_EQ(got[i], want[i]) << f.what << ": " << names[i];
        EXPECT_EQ(t.interlaced, e.interlaced) << f.what;
        EXPECT_EQ(t.negativeHSync, e.negativeHSync) << f.what;
        EXPECT_EQ(t.negativeVSync, e.negativeVSync) << f.what;
        EXPECT_EQ(t.scansPerLine, e.scansPerLine) << f.what;
    }
}

namespace {

// A small enhanced mode: width x height pixels of a depth, line length
// and display start in bytes of video memory.
void enhancedMode(unsigned widthChars, unsigned lines, uint8_t cr67, uint32_t lineBytes, uint32_t startBytes)
{
    unlockS3();
    // Clears the write protection first, as CR01 and CR07 are set below.
    crtc(0x11, 0x00);
    seq(0x01, 0x01);
    seq(0x04, 0x0E);
    gfx(0x06, 0x05);
    crtc(0x3A, 0x15);
    crtc(0x31, 0x09);
    crtc(0x67, cr67);
    crtc(0x09, 0x00);
    // CR01 and CR12 hold the count less one: 16 characters are stored as 15. The overflow
    // registers CR5D, CR07 and CR5E are set to zero, so neither width in characters nor lines may
    // exceed 256.
    crtc(0x01, static_cast<uint8_t>(widthChars - 1));
    crtc(0x5D, 0x00);
    crtc(0x12, static_cast<uint8_t>(lines - 1));
    crtc(0x07, 0x00);
    crtc(0x5E, 0x00);
    // The line length is stored in units of 8 bytes, with its bits from 8 up placed at bit 4 of
    // CR51. 1024 bytes are 128 units, so CR13 = 0x80 and CR51 = 0. A length that is not a multiple
    // of 8 would be rounded down.
    uint32_t units = lineBytes / 8;
    crtc(0x13, static_cast<uint8_t>(units));
    crtc(0x51, static_cast<uint8_t>((units >> 8) << 4));
    // The start address is in units of 4 bytes, spread over three registers: 0x1000 becomes 0x400,
    // so CR0D = 0, CR0C = 4 and CR69 = 0.
    uint32_t start = startBytes / 4;
    crtc(0x0D, static_cast<uint8_t>(start));
    crtc(0x0C, static_cast<uint8_t>(start >> 8));
    crtc(0x69, static_cast<uint8_t>(start >> 16));
}

std::vector<uint8_t> readPng(const std::string &path, unsigned &width, unsigned &height)
{
    return kxsim::vgaReadPng(path, width, height);
}

std::string rgbText(const uint8_t *p)
{
    char text[16];
    snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

} // namespace

TEST_F(DisplayModel, ScanOutShowsEachPixelFormatInThePng)
{
    // Pixel bytes are stored low byte first: 1F 7C is 0x7C1F, full red and blue in five bits each.
    // Sixteen character clocks make 128 pixels, or 64 in the 16-bit modes, where a pixel takes two
    // counts. The same CR67 of 0xD0 means 4 bytes a pixel on the DX and 3 on the VX.
    struct Case {
        const char *chip;
        uint8_t cr67;
        bool streams;
        unsigned bytes;            // a pixel
        std::vector<uint8_t> pixel; // the bytes of pixel (3, 2)
        const char *rgb;            // as the image shows it
        unsigned width;             // of 16 character clocks
    } cases[] = {
        {"dx", 0x00, false, 1, {0x07}, "ff8200", 128},
        {"dx", 0x30, false, 2, {0x1F, 0x7C}, "ff00ff", 64},
        {"dx", 0x50, false, 2, {0xE0, 0x07}, "00ff00", 64},
        {"dx", 0xD0, false, 4, {0x10, 0x20, 0x30, 0x00}, "302010", 128},
        {"gx2", 0x70, false, 3, {0x01, 0x02, 0x03}, "030201", 128},
        {"vx", 0xD0, false, 3, {0xAA, 0xBB, 0xCC}, "ccbbaa", 128},
        {"dx", 0x0C, true, 3, {0x40, 0x50, 0x60}, "605040", 128},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.chip) + " CR67 " + std::to_string(c.cr67);
        configureMachine(std::string("chip=") + c.chip + " memory=2M");
        uint32_t lineBytes = 1024, start = 0x1000;
        enhancedMode(16, 8, c.cr67, lineBytes, start);
        // Palette entry 7 for the 8-bit case. The DAC holds six bits a colour, widened by
        // repeating the top bits: 0x20 becomes 0x80 + 2 = 0x82.
        dac(0x07, 0x3F, 0x20, 0x00);
        if (c.streams) {
            // The register window has to be enabled before the stores below can reach it.
            crtc(0x53, 0x08); // the register window
            volatile uint32_t *regs = static_cast<volatile uint32_t *>(
                PM_mapPhysical(card().registerBase(), kxsim::Virge::kRegisterSize - 1));
            regs[0x8180 / 4] = 0x06000000;
            // With the streams processor on, start and line length come from these registers. They
            // get the values already given to the CRTC, so the expectations below hold for both
            // paths.
            regs[0x81C0 / 4] = start;
            regs[0x81C8 / 4] = lineBytes;
        }
        // Pixel (3, 2) lies two lines and three pixels past the start: with 2 bytes a pixel,
        // 0x1000 + 2048 + 6.
        for (size_t i = 0; i < c.pixel.size(); ++i)
            setVideo(start + 2 * lineBytes + 3 * c.bytes + i, c.pixel[i]);

        kxsim::VirgeScanOut s = display().scanOut();
        EXPECT_EQ(s.width, c.width) << what;
        EXPECT_EQ(s.height, 8u) << what;
        EXPECT_EQ(s.lineBytes, lineBytes) << what;
        EXPECT_EQ(s.startByte, start) << what;
        EXPECT_EQ(s.streams, c.streams) << what;

        std::string path = "/tmp/kxaccel-scanout-" + std::to_string(getpid()) + ".png";
        ASSERT_TRUE(display().writePng(path)) << what;
        unsigned w = 0, h = 0;
        std::vector<uint8_t> rgb = readPng(path, w, h);
        // Removed before the assertions, so a failure leaves no file behind.
        unlink(path.c_str());
        ASSERT_EQ(w, c.width) << what;
        ASSERT_EQ(h, 8u) << what;
        EXPECT_EQ(rgbText(&rgb[(2 * w + 3) * 3]), c.rgb) << what << ": pixel (3, 2)";
        // The next pixel must stay black, which catches a wrong pixel size or bytes spilling over.
        EXPECT_EQ(rgbText(&rgb[(2 * w + 4) * 3]), "000000") << what << ": pixel (4, 2)";
    }
}

TEST_F(DisplayModel, ScanOutOfFormatsTheChipLacksIsRefused)
{
    // Whether a mode exists depends on the chip: the upper half of CR67 is the colour mode, and 7
    // works on the GX2 in the test above but is refused on the DX. The VX is refused for the
    // streams bits in 0x0C instead.
    struct Case {
        const char *chip;
        uint8_t cr67;
        const char *message;
    } cases[] = {
        {"dx", 0x70, "colour mode 7 is none of the ViRGE/DX-GX's"},
        {"vx", 0x0C, "streams processor the ViRGE/VX does not have"},
        {"gx2", 0x20, "colour mode 2 is none of the ViRGE/GX2's"},
    };
    for (const Case &c : cases) {
        configureMachine(std::string("chip=") + c.chip);
        enhancedMode(16, 8, c.cr67, 256, 0);
        // The result is ignored; the point is the single error that the call records.
        display().scanOut();
        std::vector<std::string> e = errors();
        ASSERT_EQ(e.size(), 1u) << c.chip;
        EXPECT_NE(e[0].find(c.message), std::string::npos) << e[0];
    }
}

TEST_F(DisplayModel, StateDumpDescribesTheScanOutAndWritesItsImage)
{
    configureMachine("chip=dx memory=1M");
    // 40 characters are 320 counts, and at two counts for each RGB565 pixel that makes 160 pixels.
    // The line length of 640 bytes is twice what they fill, so width and line length cannot be
    // confused.
    enhancedMode(40, 30, 0x50, 640, 0);
    std::string state = "/tmp/kxaccel-state-" + std::to_string(getpid());
    // Serves as the stem of the image's name: the dump adds ".virge.png" to it. The process id
    // keeps parallel runs apart.
    kxsim::machine().stateFile = state;
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    card().dumpState(out);
    // The buffer and length of open_memstream are dependable only after a flush or close, so this
    // comes before text is used. The buffer then belongs to the caller, who frees it.
    fclose(out);
    // Reset as soon as the dump is done, so the name does not carry over into later tests.
    kxsim::machine().stateFile.clear();
    std::string dump(text, length);
    free(text);
    EXPECT_NE(dump.find("scan-out rgb565 160x30 start 0x0 line 640\n"), std::string::npos) << dump;
    std::string png = state + ".virge.png";
    EXPECT_NE(dump.find("scan-out-png " + png + "\n"), std::string::npos) << dump;
    unsigned w = 0, h = 0;
    EXPECT_FALSE(readPng(png, w, h).empty()) << png;
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 30u);
    unlink(png.c_str());
}
