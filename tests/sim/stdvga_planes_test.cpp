// The standard VGA's 16-colour modes: the window's planar path (latches,
// write modes 0, 2 and 3, read mode 1, set/reset and its enable, bit and
// map masks) with the display interface's bank counting 64 KB of each
// plane, and the planar scan-out of the interface's 4-bit modes and of VGA
// mode 12h, observed in video memory (byte 4k + p is byte k of plane p)
// and in the scanned-out image.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kxsim/realmode.h"
#include "kxsim/stdvga.h"

using kxsim::machine;
using kxsim::StdVga;

namespace {

const char kNoBios[] = "vga\nstdvga 00:02.0 memory=16M bios=none\n";
const char kMachine[] = "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nstdvga 00:02.0 memory=16M\n";
constexpr uint32_t kLfb = 0xE0000000, kWindow = 0xA0000;

StdVga &card() { return *machine().find<StdVga>("stdvga"); }

void dispiWrite(uint16_t index, uint16_t value)
{
    machine().out(StdVga::kIndexPort, 2, index);
    machine().out(StdVga::kDataPort, 2, value);
}

void graphics(uint8_t index, uint8_t value) { machine().out(0x3CE, 2, uint32_t(value) << 8 | index); }
void sequencer(uint8_t index, uint8_t value) { machine().out(0x3C4, 2, uint32_t(value) << 8 | index); }

// The four planes' bytes at a plane offset.
std::vector<uint8_t> planesAt(uint32_t planeOffset)
{
    std::vector<uint8_t> b(4);
    machine().readPhysical(kLfb + 4 * planeOffset, b.data(), 4);
    return b;
}

void setPlanes(uint32_t planeOffset, std::vector<uint8_t> bytes)
{
    machine().writePhysical(kLfb + 4 * planeOffset, bytes.data(), 4);
}

// A 16-colour graphics window: planes (no chain-4, no odd/even), the 64 KB
// map at A0000, the controller at its defaults.
void planarWindow()
{
    sequencer(0x02, 0x0F);
    sequencer(0x04, 0x06);
    graphics(0x05, 0x00);
    graphics(0x06, 0x05);
    for (uint8_t r : {0x00, 0x01, 0x03})
        graphics(r, 0x00);
    graphics(0x07, 0x0F);
    graphics(0x08, 0xFF);
}

TEST(StdVgaPlanes, TheWritePathsAndTheReadModes)
{
    const std::vector<uint8_t> before = {0xF0, 0x0F, 0xAA, 0x55};
    const struct {
        const char *what;
        std::vector<std::pair<uint8_t, uint8_t>> registers; // graphics index, value
        uint8_t mapMask;
        uint8_t value;
        std::vector<uint8_t> after;
    } cases[] = {
        {"write mode 0, every plane", {}, 0x0F, 0x3C, {0x3C, 0x3C, 0x3C, 0x3C}},
        {"write mode 0, map mask 0101", {}, 0x05, 0x3C, {0x3C, 0x0F, 0x3C, 0x55}},
        {"write mode 0, bit mask from the latches", {{0x08, 0x0F}}, 0x0F, 0x00, {0xF0, 0x00, 0xA0, 0x50}},
        {"write mode 0, set/reset 1010 enabled 0011", {{0x00, 0x0A}, {0x01, 0x03}}, 0x0F, 0x66,
         {0x00, 0xFF, 0x66, 0x66}},
        {"write mode 0, rotate 4 and XOR", {{0x03, 0x1C}}, 0x0F, 0x0F, {0x00, 0xFF, 0x5A, 0xA5}},
        {"write mode 2, colour 1001 under bit mask 0xC3", {{0x05, 0x02}, {0x08, 0xC3}}, 0x0F, 0x09,
         {0xF3, 0x0C, 0x28, 0xD7}},
        {"write mode 3, set/reset 0110, the value ANDed into the bit mask",
         {{0x05, 0x03}, {0x00, 0x06}, {0x08, 0x3C}},
         0x0F,
         0xF0,
         {0xC0, 0x3F, 0xBA, 0x45}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kxsim::configure(kNoBios);
        planarWindow();
        ASSERT_EQ(card().mapping(), kxsim::VgaWindow::Mapping::Planes);
        setPlanes(0x123, before);
        sequencer(0x02, c.mapMask);
        (void)machine().mmioRead(kWindow + 0x123, 1); // the latches
        for (const auto &r : c.registers)
            graphics(r.first, r.second);
        machine().mmioWrite(kWindow + 0x123, 1, c.value);
        EXPECT_EQ(planesAt(0x123), c.after);
    }
}

TEST(StdVgaPlanes, ReadModesZeroAndOne)
{
    kxsim::configure(kNoBios);
    planarWindow();
    setPlanes(0x40, {0xF0, 0xCC, 0xAA, 0x0F});
    const struct {
        uint8_t mode, planeRead, compare, dontCare, want;
    } cases[] = {
        {0x00, 2, 0, 0, 0xAA},    // the plane read
        {0x08, 0, 0x0F, 0x0F, 0x00}, // colour 15 nowhere
        {0x08, 0, 0x03, 0x0F, 0x40}, // colour 0011: only bit 6 holds it
        {0x08, 0, 0x03, 0x03, 0xC0}, // only planes 0 and 1 compared
        {0x08, 0, 0x00, 0x00, 0xFF}, // nothing compared: every bit matches
    };
    for (const auto &c : cases) {
        graphics(0x05, c.mode);
        graphics(0x04, c.planeRead);
        graphics(0x02, c.compare);
        graphics(0x07, c.dontCare);
        EXPECT_EQ(machine().mmioRead(kWindow + 0x40, 1), c.want)
            << "GR05 " << int(c.mode) << " compare " << int(c.compare) << " care " << int(c.dontCare);
    }
}

// Through the planes the bank counts 64 KB of each plane (256 KB of video
// memory); chain-4 keeps counting 64 KB of video memory.
TEST(StdVgaPlanes, TheBankCountsSixtyFourKilobytesOfEachPlane)
{
    kxsim::configure(kNoBios);
    planarWindow();
    const struct {
        uint16_t bank;
        uint32_t offset, planeByte;
    } cases[] = {{0, 0x0000, 0x00000}, {1, 0x0000, 0x10000}, {1, 0xFFFF, 0x1FFFF}, {3, 0x1234, 0x31234}};
    for (const auto &c : cases) {
        dispiWrite(StdVga::kBank, c.bank);
        machine().mmioWrite(kWindow + c.offset, 1, 0x81);
        EXPECT_EQ(planesAt(c.planeByte), (std::vector<uint8_t>{0x81, 0x81, 0x81, 0x81}))
            << "bank " << c.bank << " offset 0x" << std::hex << c.offset;
        EXPECT_EQ(machine().mmioRead(kWindow + c.offset, 1), 0x81u) << "read back through the same bank";
    }
    EXPECT_EQ(planesAt(0x4000), (std::vector<uint8_t>{0, 0, 0, 0})) << "not a quarter of the bank";
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb pixel(const std::vector<uint8_t> &rgb, unsigned width, unsigned x, unsigned y)
{
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

// The pixels of an image that are not black, row by row.
std::vector<std::pair<unsigned, unsigned>> litPixels(const std::vector<uint8_t> &rgb, unsigned w, unsigned h)
{
    std::vector<std::pair<unsigned, unsigned>> lit;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (!(pixel(rgb, w, x, y) == Rgb{0, 0, 0}))
                lit.emplace_back(x, y);
    return lit;
}

// The lit pixels and their colour index, given the DAC holds entry i as
// (4i, 0, 0) and the attribute palette is the identity.
std::vector<std::pair<std::pair<unsigned, unsigned>, unsigned>> litColours(const std::vector<uint8_t> &rgb,
                                                                           unsigned width)
{
    std::vector<std::pair<std::pair<unsigned, unsigned>, unsigned>> lit;
    for (size_t i = 0; i < rgb.size() / 3; ++i)
        if (rgb[3 * i] || rgb[3 * i + 1] || rgb[3 * i + 2])
            lit.push_back({{unsigned(i % width), unsigned(i / width)}, rgb[3 * i] / 16u});
    return lit;
}

void rampPalette()
{
    for (uint8_t i = 0; i < 16; ++i) {
        card().vga()->setAttribute(i, i);
        card().vga()->setDac(i, kxsim::VgaColour{uint8_t(i * 4), 0, 0});
    }
    card().vga()->setAttribute(0x12, 0x0F);
}

TEST(StdVgaPlanes, TheInterfacesFourBitModeScansOutThePlanes)
{
    kxsim::configure(kNoBios);
    planarWindow();
    dispiWrite(StdVga::kXres, 64);
    dispiWrite(StdVga::kYres, 8);
    dispiWrite(StdVga::kBpp, 4);
    dispiWrite(StdVga::kEnable, StdVga::kEnabled);
    rampPalette();
    kxsim::VgaScanOut s = card().scanOut();
    EXPECT_STREQ(kxsim::pixelFormatName(s.format), "planar4");
    EXPECT_EQ(s.lineBytes, 32u) << "8 bytes of each plane a line";
    // Colour 9 (planes 0 and 3) at (10, 2): byte 2 * 8 + 1, bit 5.
    setPlanes(2 * 8 + 1, {0x20, 0x00, 0x00, 0x20});
    // Colour 6 (planes 1 and 2) at (63, 7).
    setPlanes(7 * 8 + 7, {0x00, 0x01, 0x01, 0x00});
    unsigned w, h;
    std::vector<uint8_t> rgb = card().image(w, h);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 8u);
    auto lit = litColours(rgb, w);
    ASSERT_EQ(lit.size(), 2u);
    EXPECT_EQ(lit[0], std::make_pair(std::make_pair(10u, 2u), 9u));
    EXPECT_EQ(lit[1], std::make_pair(std::make_pair(63u, 7u), 6u));
}

TEST(StdVgaPlanes, Mode12hDrawnThroughTheWindow)
{
    kxsim::configure(kMachine);
    kxsim::RealModeRegs r;
    r.eax = 0x0012;
    kxsim::RealModeCpu cpu(machine());
    ASSERT_TRUE(cpu.interrupt(0x10, r));
    ASSERT_EQ(card().mapping(), kxsim::VgaWindow::Mapping::Planes);
    // Colour 12 at (100, 479) in write mode 2 under the pixel's bit mask.
    graphics(0x05, 0x02);
    graphics(0x08, 0x80 >> (100 % 8));
    uint32_t at = kWindow + 479 * 80 + 100 / 8;
    (void)machine().mmioRead(at, 1);
    machine().mmioWrite(at, 1, 12);
    graphics(0x05, 0x00);
    graphics(0x08, 0xFF);
    kxsim::VgaScanOut s = card().scanOut();
    EXPECT_STREQ(kxsim::pixelFormatName(s.format), "planar4");
    unsigned w, h;
    std::vector<uint8_t> rgb = card().image(w, h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    std::vector<std::pair<unsigned, unsigned>> lit = litPixels(rgb, w, h);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0], std::make_pair(100u, 479u));
    EXPECT_EQ(pixel(rgb, w, 100, 479), (Rgb{0xFF, 0x55, 0x55})) << "the BIOS's colour 12, light red";
}

// Planar drawing changes the write mode around every pixel: that shapes
// no mode, so mode 12h leaves its one frame when text mode comes back.
TEST(StdVgaPlanes, WriteModeChangesLeaveNoFrame)
{
    char dir[] = "/tmp/stdvga-planes-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    kxsim::configure(std::string("vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nstdvga 00:02.0 memory=16M frames=") +
                     dir + "\n");
    kxsim::RealModeCpu cpu(machine());
    kxsim::RealModeRegs r;
    r.eax = 0x0012;
    ASSERT_TRUE(cpu.interrupt(0x10, r));
    for (unsigned x : {10u, 20u, 30u}) {
        graphics(0x05, 0x02);
        graphics(0x08, 0x80 >> (x % 8));
        (void)machine().mmioRead(kWindow + 100 * 80 + x / 8, 1);
        machine().mmioWrite(kWindow + 100 * 80 + x / 8, 1, 15);
        graphics(0x05, 0x00);
        graphics(0x08, 0xFF);
    }
    r = kxsim::RealModeRegs();
    r.eax = 0x0003;
    ASSERT_TRUE(cpu.interrupt(0x10, r));
    EXPECT_EQ(card().framesWritten(), 1u);
    std::string frame = std::string(dir) + "/stdvga-000.png";
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb = kxsim::vgaReadPng(frame, w, h);
    ASSERT_EQ(w, 640u);
    std::vector<std::pair<unsigned, unsigned>> lit = litPixels(rgb, w, h);
    EXPECT_EQ(lit, (std::vector<std::pair<unsigned, unsigned>>{{10, 100}, {20, 100}, {30, 100}}));
    unlink(frame.c_str());
    rmdir(dir);
}

} // namespace
