// The standard VGA with the Bochs display interface: its PCI function, the
// interface registers, the VGA window with the interface's bank, the
// scan-out and its PNG frames, and its video BIOS (Debian seabios's
// vgabios-stdvga.bin) started and called through the simulation's own
// real-mode emulator, observed in the registers and memory it leaves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kxsim/realmode.h"
#include "kxsim/stdvga.h"

using kxsim::machine;
using kxsim::RealModeRegs;
using kxsim::StdVga;

namespace {

// With no bios= option the card starts its default BIOS image while the machine is configured, so
// tests on this machine begin in the state that start-up leaves.
const char kMachine[] = "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nstdvga 00:02.0 memory=16M\n";
// With bios=none nothing has programmed the card, so a test on this machine sees power-on
// registers and sets up each mode through the ports itself.
const char kNoBios[] = "vga\nstdvga 00:02.0 memory=16M bios=none\n";
constexpr uint32_t kLfb = 0xE0000000;
constexpr uint32_t kBuffer = 0x20000; // 2000:0000, where calls put their blocks

// Looks the card up on every call because configure() builds the machine anew, so a reference held
// from before would belong to the old one. A machine with a device named stdvga must be configured
// first.
StdVga &card() { return *machine().find<StdVga>("stdvga"); }

// Configuration mechanism 1 on bus 0, function 0: bit 31 enables the access, the device number
// starts at bit 11 and the offset must be a multiple of 4. Device 2, offset 0x10 gives the address
// 0x80001010.
uint32_t pciRead(unsigned device, uint8_t offset)
{
    machine().out(0xCF8, 4, 0x80000000u | device << 11 | offset);
    return machine().in(0xCFC, 4);
}

void pciWrite(unsigned device, uint8_t offset, uint32_t value)
{
    machine().out(0xCF8, 4, 0x80000000u | device << 11 | offset);
    machine().out(0xCFC, 4, value);
}

// The index port selects a register and the data port then reaches it, so the index has to go
// first. Both accesses are 16 bits wide, and the index stays selected afterwards.
void dispiWrite(uint16_t index, uint16_t value)
{
    machine().out(StdVga::kIndexPort, 2, index);
    machine().out(StdVga::kDataPort, 2, value);
}

uint16_t dispiRead(uint16_t index)
{
    machine().out(StdVga::kIndexPort, 2, index);
    return static_cast<uint16_t>(machine().in(StdVga::kDataPort, 2));
}

// INT 10h under the simulation's emulator; the call must return.
RealModeRegs int10(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0)
{
    RealModeRegs r;
    r.eax = eax;
    r.ebx = ebx;
    r.ecx = ecx;
    r.edx = edx;
    // ES:DI is 2000:0000, which is the linear address kBuffer. The VBE calls that return a block
    // put it there, and the tests read it back from physical memory.
    r.es = kBuffer >> 4;
    r.edi = 0;
    kxsim::RealModeCpu cpu(machine());
    // A fatal ASSERT can't be used in a function that returns a value, so a call that does not
    // return is recorded as a failure and the registers are still handed back.
    EXPECT_TRUE(cpu.interrupt(0x10, r)) << "INT 10h AX=" << std::hex << eax << " did not return";
    return r;
}

// The segment is in the high word and the offset in the low word: 0xC0001234 becomes 0xC0000 +
// 0x1234 = 0xC1234.
uint32_t linear(uint32_t farPointer) { return (farPointer >> 16) * 16 + (farPointer & 0xFFFF); }

std::string stringAt(uint32_t address)
{
    std::string s;
    // Stops at the terminating zero or after 256 characters, so a wrong pointer taken from a BIOS
    // block ends in a failed test and not in an endless loop.
    for (uint8_t c; (c = machine().peek8(address)) != 0 && s.size() < 256; ++address)
        s += static_cast<char>(c);
    return s;
}

// Equality and the stream operator below are what EXPECT_EQ needs to compare two colours and to
// print them as #rrggbb when they differ.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &o, const Rgb &c)
{
    char t[16];
    snprintf(t, sizeof t, "#%02x%02x%02x", c.r, c.g, c.b);
    return o << t;
}

Rgb pixel(const std::vector<uint8_t> &rgb, unsigned width, unsigned x, unsigned y)
{
    // Rows are packed with three bytes a pixel and no padding. In an image 64 wide, pixel (3, 1)
    // starts at byte (64 + 3) * 3 = 201. The coordinates must lie inside the image, as nothing
    // checks them here.
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

// The pixels of an image that are not black.
std::vector<std::pair<unsigned, unsigned>> litPixels(const std::vector<uint8_t> &rgb, unsigned width)
{
    std::vector<std::pair<unsigned, unsigned>> lit;
    // Walks the pixels row by row and turns the running number back into coordinates: pixel 67 of
    // an image 64 wide is x = 67 % 64 = 3, y = 67 / 64 = 1. The pairs are therefore (x, y), sorted
    // by row.
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        if (rgb[3 * i] || rgb[3 * i + 1] || rgb[3 * i + 2])
            lit.emplace_back(unsigned(i % width), unsigned(i / width));
    }
    return lit;
}

std::vector<uint8_t> readPng(const std::string &path, unsigned &width, unsigned &height)
{
    return kxsim::vgaReadPng(path, width, height);
}

std::string scratchDir()
{
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array and
    // not a pointer to a literal. On failure the result is an empty string. The caller removes the
    // directory, which rmdir allows only after the files in it are unlinked.
    char dir[] = "/tmp/stdvga-test-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

// --- the PCI function ---

TEST(StdVgaPci, IdentityAndTheFramebufferBarAsSized)
{
    struct Case {
        const char *memory;
        uint32_t size;
    } cases[] = {{"4M", 4u << 20}, {"16M", 16u << 20}};
    for (const Case &c : cases) {
        kxsim::configure(std::string("vga\nstdvga 00:02.0 bios=none memory=") + c.memory + "\n");
        SCOPED_TRACE(c.memory);
        EXPECT_EQ(pciRead(2, 0x00), 0x11111234u);
        // The shift drops the revision byte and leaves the class code, here a VGA-compatible
        // display controller.
        EXPECT_EQ(pciRead(2, 0x08) >> 8, 0x030000u);
        EXPECT_EQ(pciRead(2, 0x10), kLfb | 0x08) << "BAR0: prefetchable memory at 0xE0000000";
        EXPECT_EQ(pciRead(2, 0x18), 0u) << "BAR2";
        // Standard BAR sizing: after all ones are written, only the address bits that the device
        // decodes read back as ones. For 16 MB that is 0xFF000000 with the prefetchable flag,
        // 0xFF000008; for 4 MB it is 0xFFC00008. The base is written back afterwards.
        pciWrite(2, 0x10, 0xFFFFFFFF);
        EXPECT_EQ(pciRead(2, 0x10), (~(c.size - 1)) | 0x08) << "BAR0 decodes the video memory";
        pciWrite(2, 0x10, kLfb);
        // The register counts units of 64 KB, so 4 MB reads as 64 and 16 MB as 256.
        EXPECT_EQ(dispiRead(StdVga::kVideoMemory64K), c.size >> 16);
    }
}

TEST(StdVgaPci, MovingTheBarMovesVideoMemory)
{
    kxsim::configure(kNoBios);
    machine().poke8(kLfb + 10, 0x77);
    pciWrite(2, 0x10, 0xD0000000);
    EXPECT_EQ(card().lfbBase(), 0xD0000000u);
    bool found = false;
    // Base and size must match in the same region, so video memory has to move as a whole and keep
    // its 16 MB.
    for (const auto &r : machine().memoryRegions())
        found |= r.base == 0xD0000000u && r.size == (16u << 20);
    EXPECT_TRUE(found) << "a memory region at the new base";
}

TEST(StdVgaPci, DescriptionMistakesEndTheProgram)
{
    struct Case {
        const char *text, *message;
    } cases[] = {
        {"vga\nstdvga memory=8M bios=none\n", "memory is 4M or 16M"},
        {"stdvga bios=none\n", "no VGA named 'vga'"},
        {"vga\nstdvga bios=/nonexistent/rom.bin\n", "cannot read the BIOS image"},
        {"vga\nstdvga bios=none frames=/nonexistent/dir\n", "frames names no directory"},
    };
    // EXPECT_EXIT runs configure() in a child process, so the exit with status 99 does not end the
    // test program. The message is a regular expression searched for in what the child writes to
    // stderr.
    for (const Case &c : cases)
        EXPECT_EXIT(kxsim::configure(c.text), testing::ExitedWithCode(99), c.message) << c.text;
}

// --- the display interface ---

TEST(StdVgaDispi, IdentificationCapabilitiesAndMemory)
{
    kxsim::configure(kNoBios);
    EXPECT_EQ(dispiRead(StdVga::kId), 0xB0C5) << "power-on";
    // A version other than the power-on one is set first, so that the refused write below is seen
    // to leave the last accepted value and not to fall back to the default.
    dispiWrite(StdVga::kId, 0xB0C0);
    EXPECT_EQ(dispiRead(StdVga::kId), 0xB0C0);
    dispiWrite(StdVga::kId, 0x1234);
    EXPECT_EQ(dispiRead(StdVga::kId), 0xB0C0) << "an unknown version is not taken";
    machine().out(StdVga::kIndexPort, 2, StdVga::kBpp);
    EXPECT_EQ(machine().in(StdVga::kIndexPort, 2), StdVga::kBpp) << "the index reads back";

    dispiWrite(StdVga::kXres, 640);
    // While GETCAPS is set, the X, Y and depth registers read as the largest values supported. The
    // 640 written just before is kept underneath and shows again once the bit is cleared.
    dispiWrite(StdVga::kEnable, StdVga::kGetCaps);
    EXPECT_EQ(dispiRead(StdVga::kXres), 16000);
    EXPECT_EQ(dispiRead(StdVga::kYres), 12000);
    EXPECT_EQ(dispiRead(StdVga::kBpp), 32);
    dispiWrite(StdVga::kEnable, 0);
    EXPECT_EQ(dispiRead(StdVga::kXres), 640) << "without GETCAPS the register itself";
    dispiWrite(StdVga::kVideoMemory64K, 5);
    EXPECT_EQ(dispiRead(StdVga::kVideoMemory64K), 256) << "read only";
    EXPECT_EQ(dispiRead(0x0B), 0) << "beyond the registers";
}

TEST(StdVgaDispi, EnabledModesAreBroughtWithinBounds)
{
    struct Case {
        const char *what;
        uint16_t xres, yres, bpp, virtWidth, xOffset, yOffset;
        // The virtual height is video memory divided by the bytes in a virtual line, held to 16
        // bits. At 1280 pixels of 4 bytes, 16 MB / 5120 gives 3276 lines; at 8 bytes a line the
        // quotient of 2097152 is cut to 0xFFFF. Y offset 100 fits because 100 + 480 is within
        // 3276, while 3000 + 480 is not and becomes 0.
        uint16_t wantXres, wantYres, wantBpp, wantVirtWidth, wantVirtHeight, wantXOffset, wantYOffset;
    } cases[] = {
        {"plain 1024x768x32", 1024, 768, 32, 0, 0, 0, 1024, 768, 32, 1024, 4096, 0, 0},
        {"width to a multiple of 8", 1001, 100, 8, 0, 0, 0, 1000, 100, 8, 1000, 16777, 0, 0},
        {"no width is 8", 0, 0, 8, 0, 0, 0, 8, 1, 8, 8, 0xFFFF, 0, 0},
        {"unknown depth is 8", 640, 480, 12, 0, 0, 0, 640, 480, 8, 640, 26214, 0, 0},
        {"15 bits take 2 bytes", 800, 600, 15, 0, 0, 0, 800, 600, 15, 800, 10485, 0, 0},
        {"virtual width at least the width", 640, 480, 8, 320, 0, 0, 640, 480, 8, 640, 26214, 0, 0},
        {"lines beyond memory cut", 4096, 4096, 32, 0, 0, 0, 4096, 1024, 32, 4096, 1024, 0, 0},
        {"offsets within memory kept", 640, 480, 32, 1280, 16, 100, 640, 480, 32, 1280, 3276, 16, 100},
        {"Y offset beyond memory dropped", 640, 480, 32, 1280, 16, 3000, 640, 480, 32, 1280, 3276, 16, 0},
    };
    for (const Case &c : cases) {
        // Each case needs a fresh card, or the virtual width and offsets of the case before would
        // still be in the registers.
        kxsim::configure(kNoBios);
        SCOPED_TRACE(c.what);
        dispiWrite(StdVga::kXres, c.xres);
        dispiWrite(StdVga::kYres, c.yres);
        dispiWrite(StdVga::kBpp, c.bpp);
        // Enabling comes before the virtual width and the offsets because turning the interface on
        // resets the virtual width to the X resolution. The resolution and depth are brought
        // within bounds here, not when they are written.
        dispiWrite(StdVga::kEnable, StdVga::kEnabled | StdVga::kNoClearMem);
        dispiWrite(StdVga::kVirtWidth, c.virtWidth);
        dispiWrite(StdVga::kXOffset, c.xOffset);
        dispiWrite(StdVga::kYOffset, c.yOffset);
        EXPECT_EQ(dispiRead(StdVga::kXres), c.wantXres);
        EXPECT_EQ(dispiRead(StdVga::kYres), c.wantYres);
        EXPECT_EQ(dispiRead(StdVga::kBpp), c.wantBpp);
        EXPECT_EQ(dispiRead(StdVga::kVirtWidth), c.wantVirtWidth);
        EXPECT_EQ(dispiRead(StdVga::kVirtHeight), c.wantVirtHeight) << "the lines video memory holds";
        EXPECT_EQ(dispiRead(StdVga::kXOffset), c.wantXOffset);
        EXPECT_EQ(dispiRead(StdVga::kYOffset), c.wantYOffset);
    }
}

TEST(StdVgaDispi, DisabledRegistersAreKeptAsWritten)
{
    kxsim::configure(kNoBios);
    // The same width and depth would read back as 1000 and 8 with the interface enabled, as the
    // bounds cases above show. While it is off, no limit is applied.
    dispiWrite(StdVga::kXres, 1001);
    dispiWrite(StdVga::kBpp, 12);
    EXPECT_EQ(dispiRead(StdVga::kXres), 1001);
    EXPECT_EQ(dispiRead(StdVga::kBpp), 12);
}

TEST(StdVgaDispi, TurningOnClearsTheModesLinesUnlessTold)
{
    for (bool keep : {false, true}) {
        kxsim::configure(kNoBios);
        SCOPED_TRACE(keep ? "NOCLEARMEM" : "clearing");
        // Three markers frame the area to be cleared. A 640x480 mode at 8 bits takes 307200 bytes,
        // so the first two are its first and last four bytes, and the third lies just past its
        // end.
        machine().poke32(kLfb, 0x11223344);
        machine().poke32(kLfb + 640 * 480 - 4, 0x55667788);
        machine().poke32(kLfb + 640 * 480, 0x99AABBCC);
        dispiWrite(StdVga::kXres, 640);
        dispiWrite(StdVga::kYres, 480);
        dispiWrite(StdVga::kBpp, 8);
        // Had this width stayed in force when the mode turned on, 2000 * 480 bytes would be
        // cleared and the third marker lost. The checks below want it replaced by 640.
        dispiWrite(StdVga::kVirtWidth, 2000);
        dispiWrite(StdVga::kEnable, StdVga::kEnabled | StdVga::kLfbEnabled | (keep ? StdVga::kNoClearMem : 0));
        EXPECT_EQ(dispiRead(StdVga::kVirtWidth), 640) << "turning on resets the virtual width";
        EXPECT_EQ(machine().peek32(kLfb), keep ? 0x11223344u : 0u);
        EXPECT_EQ(machine().peek32(kLfb + 640 * 480 - 4), keep ? 0x55667788u : 0u);
        EXPECT_EQ(machine().peek32(kLfb + 640 * 480), 0x99AABBCCu) << "beyond the mode's lines";
        EXPECT_EQ(dispiRead(StdVga::kEnable), StdVga::kEnabled | StdVga::kLfbEnabled | (keep ? StdVga::kNoClearMem : 0));
    }
}

TEST(StdVgaDispi, TheDacWidthFollowsTheEnableRegister)
{
    kxsim::configure(kNoBios);
    dispiWrite(StdVga::kEnable, StdVga::kEnabled | StdVga::kDac8Bit | StdVga::kNoClearMem);
    machine().out(0x3C8, 1, 7);
    // The three writes are red, green and blue of entry 7, which is stored when the third arrives.
    // With DAC8BIT set the values are kept whole.
    for (uint8_t v : {0xF0, 0x81, 0x42})
        machine().out(0x3C9, 1, v);
    EXPECT_EQ(card().vga()->dac(7).red, 0xF0) << "8 bits a colour";
    EXPECT_EQ(card().vga()->dac(7).green, 0x81);
    dispiWrite(StdVga::kEnable, StdVga::kEnabled | StdVga::kNoClearMem);
    // The index has to be written again, since the first triple moved it on to entry 8. With 6
    // bits a colour the DAC keeps value & 0x3F, so 0xF0 becomes 0x30.
    machine().out(0x3C8, 1, 7);
    for (uint8_t v : {0xF0, 0x81, 0x42})
        machine().out(0x3C9, 1, v);
    EXPECT_EQ(card().vga()->dac(7).red, 0x30) << "6 bits a colour";
}

TEST(StdVgaDispi, TheDebugPortKeepsWhatIsWrittenAndReadsItsMark)
{
    kxsim::configure(kNoBios);
    EXPECT_EQ(machine().in(StdVga::kDebugPort, 1), 0xE9u);
    for (char c : std::string("hello\n"))
        machine().out(StdVga::kDebugPort, 1, static_cast<uint8_t>(c));
    EXPECT_EQ(card().debugText(), "hello\n");
    auto log = machine().portLog(StdVga::kDebugPort, StdVga::kDebugPort);
    // One read and the six characters of "hello\n" make seven entries. The read comes first, so
    // the 'h' is entry 1.
    ASSERT_EQ(log.size(), 7u) << "every access in the log";
    EXPECT_EQ(log[1].value, uint32_t('h'));
}

// --- the window with the interface's bank ---

TEST(StdVgaWindow, TheBankMovesTheChain4Window)
{
    kxsim::configure(kNoBios);
    kxsim::Vga &vga = *card().vga();
    // A 64 KB chain-4 graphics window at A0000 (GR06 map 1).
    machine().out(0x3C4, 2, 0x0F02);
    // A word written to an index port puts its low byte in the index and its high byte in the data
    // port after it. This one sets sequencer register 4 to 0x0E, which has the chain-4 bit; the
    // write to 0x3CE sets GR06 to 0x05.
    machine().out(0x3C4, 2, 0x0E04);
    machine().out(0x3CE, 2, 0x0506);
    ASSERT_EQ(vga.graphics(0x06), 0x05);
    ASSERT_EQ(card().mapping(), kxsim::VgaWindow::Mapping::Linear);
    dispiWrite(StdVga::kBank, 3);
    // A bank is 64 KB, so bank 3 starts at 3 * 0x10000. The two bytes poked next are the first and
    // last of the window and should land at 0x30000 and 0x3FFFF.
    EXPECT_EQ(card().bankOffset(), 0x30000u);
    machine().poke8(0xA0000, 0x5A);
    machine().poke8(0xAFFFF, 0xA5);
    // Moves the window away before the check. The bytes must remain in bank 3 of video memory,
    // which is read through the linear framebuffer, where the bank plays no part.
    dispiWrite(StdVga::kBank, 1);
    EXPECT_EQ(machine().peek8(kLfb + 0x30000), 0x5A) << "A000:0 in bank 3";
    EXPECT_EQ(machine().peek8(kLfb + 0x3FFFF), 0xA5);
    EXPECT_EQ(machine().peek8(kLfb), 0x00);
    // 16 MB holds 256 banks, so only the low 8 bits of the number are kept: 0x1FF becomes 0xFF.
    dispiWrite(StdVga::kBank, 0x1FF);
    EXPECT_EQ(dispiRead(StdVga::kBank), 0xFF) << "masked to the banks of 16 MB";
    // The 128 KB map has no bank.
    machine().out(0x3CE, 2, 0x0106);
    EXPECT_EQ(card().bankOffset(), 0u);
}

// --- the scan-out ---

// One pixel at (3, 1) of the shown area; everything else black.
TEST(StdVgaScanOut, DispiModesWithVirtualWidthAndOffsets)
{
    struct Case {
        uint16_t bpp;
        // The bytes of one pixel as they lie in memory, low byte first: 0x00, 0x7C is 0x7C00, the
        // five red bits of 5-5-5, and 0xE0, 0x07 is 0x07E0, the six green bits of 5-6-5. The 24
        // and 32 bit formats store blue first.
        std::vector<uint8_t> bytes;
        Rgb want;
        const char *format;
    } cases[] = {
        {8, {5}, {0xFF, 0x00, 0xFF}, "indexed8"},
        {15, {0x00, 0x7C}, {0xFF, 0x00, 0x00}, "rgb555"},
        {16, {0xE0, 0x07}, {0x00, 0xFF, 0x00}, "rgb565"},
        {24, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10}, "rgb888"},
        {32, {0x40, 0x50, 0x60, 0x00}, {0x60, 0x50, 0x40}, "xrgb8888"},
    };
    for (const Case &c : cases) {
        kxsim::configure(kNoBios);
        SCOPED_TRACE(c.format);
        // DAC entries are 6 bits a colour here, so 0x3F is full intensity and shows as 0xFF in the
        // image.
        card().vga()->setDac(5, kxsim::VgaColour{0x3F, 0x00, 0x3F});
        dispiWrite(StdVga::kXres, 64);
        dispiWrite(StdVga::kYres, 16);
        dispiWrite(StdVga::kBpp, c.bpp);
        dispiWrite(StdVga::kEnable, StdVga::kEnabled | StdVga::kLfbEnabled);
        dispiWrite(StdVga::kVirtWidth, 96);
        dispiWrite(StdVga::kXOffset, 8);
        dispiWrite(StdVga::kYOffset, 2);
        unsigned bytes = c.bytes.size();
        // Lines in memory are as long as the virtual width of 96, not the 64 pixels shown. At 32
        // bits that is 384 bytes.
        uint32_t line = 96 * bytes;
        machine().writePhysical(kLfb + (2 + 1) * line + (8 + 3) * bytes, c.bytes.data(), bytes);
        kxsim::VgaScanOut s = card().scanOut();
        EXPECT_STREQ(kxsim::pixelFormatName(s.format), c.format);
        EXPECT_EQ(s.lineBytes, line);
        unsigned w, h;
        std::vector<uint8_t> rgb = card().image(w, h);
        ASSERT_EQ(w, 64u);
        ASSERT_EQ(h, 16u);
        auto lit = litPixels(rgb, w);
        // A single lit pixel at the expected place proves line length and both offsets together,
        // since a mistake in one of them would move it or push it out of the picture.
        ASSERT_EQ(lit.size(), 1u);
        EXPECT_EQ(lit[0], std::make_pair(3u, 1u));
        EXPECT_EQ(pixel(rgb, w, 3, 1), c.want);

        std::string dir = scratchDir(), path = dir + "/frame.png";
        ASSERT_TRUE(card().writePng(path));
        unsigned pw = 0, ph = 0;
        EXPECT_EQ(readPng(path, pw, ph), rgb) << "the PNG holds the image";
        EXPECT_EQ(pw, 64u);
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
}

TEST(StdVgaScanOut, AnEightBitDacShowsItsValues)
{
    kxsim::configure(kNoBios);
    card().vga()->setDac(9, kxsim::VgaColour{0x80, 0x40, 0x20});
    dispiWrite(StdVga::kXres, 8);
    dispiWrite(StdVga::kYres, 1);
    dispiWrite(StdVga::kBpp, 8);
    dispiWrite(StdVga::kEnable, StdVga::kEnabled | StdVga::kDac8Bit);
    // The pixel is written after the mode is turned on, because turning it on without NOCLEARMEM
    // clears the mode's lines.
    machine().poke8(kLfb, 9);
    unsigned w, h;
    std::vector<uint8_t> rgb = card().image(w, h);
    EXPECT_EQ(pixel(rgb, w, 0, 0), (Rgb{0x80, 0x40, 0x20}));
}

// --- the video BIOS ---

class StdVgaBios : public testing::Test {
protected:
    void SetUp() override { kxsim::configure(kMachine); }
};

TEST_F(StdVgaBios, StartUpLeavesItsVectorAndTextMode)
{
    ASSERT_TRUE(card().posted());
    // A real-mode vector takes four bytes, offset first and segment second, so the segment of INT
    // 10h is the word at 0x42.
    EXPECT_EQ(machine().peek16(0x10 * 4 + 2), 0xC000) << "INT 10h points into the video BIOS";
    EXPECT_EQ(machine().peek8(0x449), 0x03) << "BIOS data area: mode 3";
    EXPECT_NE(card().debugText().find("SeaVGABIOS"), std::string::npos) << card().debugText();
    EXPECT_FALSE(card().dispiEnabled());
    kxsim::VgaScanOut s = card().scanOut();
    EXPECT_EQ(s.format, kxsim::PixelFormat::Text);
    // 80 columns of 9 dots by 25 rows of 16 lines make 720x400.
    EXPECT_EQ(s.width, 720u);
    EXPECT_EQ(s.height, 400u);
    EXPECT_EQ(s.charHeight, 16u);
    EXPECT_GT(card().postInstructions(), 0u);
    // The text console is on: a character shows in the BIOS's font and
    // palette (attribute 07h, the BIOS's blank, is light grey).
    machine().mmioWrite(0xB8000, 1, 'H');
    unsigned w, h;
    std::vector<uint8_t> rgb = card().image(w, h);
    auto lit = litPixels(rgb, w);
    ASSERT_FALSE(lit.empty()) << "no character shown";
    for (const auto &p : lit) {
        EXPECT_TRUE(p.first < 9 && p.second < 16) << "lit pixel outside the cell: " << p.first << "," << p.second;
        // Light grey is 0x2A in the 6-bit DAC, and 42 * 255 / 63 = 170 = 0xAA in the image.
        EXPECT_EQ(pixel(rgb, w, p.first, p.second), (Rgb{0xAA, 0xAA, 0xAA}));
    }
}

TEST_F(StdVgaBios, AMachineBuiltAgainGetsTheStartUpStateBack)
{
    uint32_t vector = machine().peek32(0x40);
    uint64_t instructions = card().postInstructions();
    std::vector<uint8_t> rom(0x10000);
    machine().readPhysical(0xC0000, rom.data(), rom.size());
    FILE *file = fopen(StdVga::kDefaultBios, "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> image(rom.size());
    // The file may be shorter than 64 KB. Cutting the buffer to the bytes read limits the
    // comparisons below to the image itself.
    image.resize(fread(image.data(), 1, image.size(), file));
    fclose(file);
    ASSERT_FALSE(image.empty());
    // The running BIOS changes its own image, so a rebuilt machine that merely loaded the file
    // again would not match. This establishes that the later comparison with the saved copy can
    // tell the two apart.
    EXPECT_NE(std::vector<uint8_t>(rom.begin(), rom.begin() + image.size()), image)
        << "the BIOS wrote into its image";
    std::string debug = card().debugText();
    // Moves the card well away from its start-up state, so that the checks after the rebuild can't
    // pass on state that was simply left alone. Bit 14 of the mode number asks for the linear
    // framebuffer.
    int10(0x4F02, 0x4118);
    ASSERT_TRUE(card().dispiEnabled());
    kxsim::configure(kMachine);
    EXPECT_TRUE(card().posted());
    // This has to come before anything that uses the interface's ports, as dispiRead() would
    // itself add entries to the log.
    EXPECT_EQ(machine().portLog(StdVga::kIndexPort, StdVga::kDataPort).size(), 0u) << "the BIOS did not run again";
    EXPECT_EQ(machine().peek32(0x40), vector);
    EXPECT_EQ(card().postInstructions(), instructions);
    std::vector<uint8_t> romAgain(rom.size());
    machine().readPhysical(0xC0000, romAgain.data(), romAgain.size());
    EXPECT_EQ(std::vector<uint8_t>(romAgain.begin(), romAgain.begin() + image.size()),
              std::vector<uint8_t>(rom.begin(), rom.begin() + image.size()))
        << "the image as the BIOS left it";
    EXPECT_EQ(card().debugText(), debug);
    EXPECT_FALSE(card().dispiEnabled());
    EXPECT_EQ(card().scanOut().format, kxsim::PixelFormat::Text);
    // The restored BIOS answers as the started one.
    RealModeRegs r = int10(0x4F00);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);

    int10(0x0013);
    machine().reset();
    EXPECT_EQ(machine().peek8(0x449), 0x03) << "reset: the BIOS data area as the start-up left it";
    EXPECT_EQ(card().scanOut().format, kxsim::PixelFormat::Text);
}

TEST_F(StdVgaBios, ControllerInformation)
{
    // The signature VBE2 on entry asks for the VBE 2.0 form of the block. The BIOS replaces it
    // with VESA, which is checked after the call.
    machine().writePhysical(kBuffer, "VBE2", 4);
    RealModeRegs r = int10(0x4F00);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
    char signature[5] = {};
    machine().readPhysical(kBuffer, signature, 4);
    EXPECT_STREQ(signature, "VESA");
    EXPECT_EQ(machine().peek16(kBuffer + 4), 0x0300);
    uint32_t oem = machine().peek32(kBuffer + 6);
    EXPECT_EQ(oem >> 16, 0xC000u) << "the OEM string is the ROM's";
    std::string text = stringAt(linear(oem));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(machine().peek16(kBuffer + 18), 256) << "64 KB units of 16 MB";
    uint32_t modes = linear(machine().peek32(kBuffer + 14));
    std::vector<uint16_t> list;
    // Reads 16-bit mode numbers up to the 0xFFFF terminator, with a limit of 200 entries in case
    // there is none. The check after the loop tells which of the two ended it.
    for (uint16_t m; (m = machine().peek16(modes + 2 * list.size())) != 0xFFFF && list.size() < 200;)
        list.push_back(m);
    EXPECT_EQ(machine().peek16(modes + 2 * list.size()), 0xFFFF) << "the list ends";
    EXPECT_NE(std::find(list.begin(), list.end(), 0x118), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), 0x101), list.end());
}

TEST_F(StdVgaBios, ModeInformationOf118)
{
    RealModeRegs r = int10(0x4F01, 0, 0x118);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(machine().peek16(kBuffer + 0) & 0xFF, 0xBB) << "attributes";
    // 1024 pixels of 3 bytes, with no padding at the end of a line.
    EXPECT_EQ(machine().peek16(kBuffer + 16), 3072) << "bytes a line";
    EXPECT_EQ(machine().peek16(kBuffer + 18), 1024);
    EXPECT_EQ(machine().peek16(kBuffer + 20), 768);
    EXPECT_EQ(machine().peek8(kBuffer + 25), 24);
    EXPECT_EQ(machine().peek32(kBuffer + 40), kLfb) << "PhysBasePtr";
}

TEST_F(StdVgaBios, SettingALinearModeProgramsTheInterface)
{
    RealModeRegs r = int10(0x4F02, 0x4118);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(dispiRead(StdVga::kXres), 1024);
    EXPECT_EQ(dispiRead(StdVga::kYres), 768);
    EXPECT_EQ(dispiRead(StdVga::kBpp), 24);
    // The enable bit, 0x01, and the linear framebuffer bit, 0x40. NOCLEARMEM is absent, so the
    // mode set clears the screen.
    EXPECT_EQ(dispiRead(StdVga::kEnable), 0x41);
    kxsim::VgaScanOut s = card().scanOut();
    EXPECT_EQ(s.format, kxsim::PixelFormat::Rgb888);
    EXPECT_EQ(s.lineBytes, 3072u);
}

TEST_F(StdVgaBios, Mode13hLeavesTheStandardPalette)
{
    int10(0x0013);
    // The 16 colours, then the grey ramp, as every VGA's BIOS loads them.
    static const kxsim::VgaColour want[32] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A}, {0x2A, 0x00, 0x00},
        {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A}, {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F},
        {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F}, {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15},
        {0x3F, 0x3F, 0x3F}, {0x00, 0x00, 0x00}, {0x05, 0x05, 0x05}, {0x08, 0x08, 0x08}, {0x0B, 0x0B, 0x0B},
        {0x0E, 0x0E, 0x0E}, {0x11, 0x11, 0x11}, {0x14, 0x14, 0x14}, {0x18, 0x18, 0x18}, {0x1C, 0x1C, 0x1C},
        {0x20, 0x20, 0x20}, {0x24, 0x24, 0x24}, {0x28, 0x28, 0x28}, {0x2D, 0x2D, 0x2D}, {0x32, 0x32, 0x32},
        {0x38, 0x38, 0x38}, {0x3F, 0x3F, 0x3F}};
    for (unsigned i = 0; i < 32; ++i) {
        kxsim::VgaColour c = card().vga()->dac(static_cast<uint8_t>(i));
        EXPECT_TRUE(c.red == want[i].red && c.green == want[i].green && c.blue == want[i].blue)
            << "DAC " << i << ": " << Rgb{c.red, c.green, c.blue} << ", want "
            << Rgb{want[i].red, want[i].green, want[i].blue};
    }
    kxsim::VgaScanOut s = card().scanOut();
    EXPECT_EQ(s.format, kxsim::PixelFormat::Indexed8);
    EXPECT_EQ(s.width, 320u);
    EXPECT_EQ(s.height, 200u);
    // A pixel written at A000:(y * 320 + x) shows at (x, y).
    machine().poke8(0xA0000 + 7 * 320 + 11, 4);
    unsigned w, h;
    std::vector<uint8_t> rgb = card().image(w, h);
    auto lit = litPixels(rgb, w);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0], std::make_pair(11u, 7u));
    // Index 4 is the palette's {0x2A, 0x00, 0x00}, and 0x2A of 6 bits scales to 0xAA.
    EXPECT_EQ(pixel(rgb, w, 11, 7), (Rgb{0xAA, 0x00, 0x00}));
}

TEST_F(StdVgaBios, ABankedModeMapsTheWindowAtTheBank)
{
    // Mode 0x101 without bit 14 is set for access through the 64 KB window at A0000, not through
    // the linear framebuffer.
    RealModeRegs r = int10(0x4F02, 0x0101);
    ASSERT_EQ(r.eax & 0xFFFF, 0x004Fu);
    // Function 4F05h with BX = 0 sets the position of window A from DX. The unit is 64 KB here, so
    // position 3 is video memory 0x30000.
    r = int10(0x4F05, 0, 0, 3);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(dispiRead(StdVga::kBank), 3);
    machine().poke8(0xA0000, 0xC3);
    card().flush();
    EXPECT_EQ(machine().peek8(kLfb + 0x30000), 0xC3) << "A000:0 lands at video memory 0x30000";
    EXPECT_EQ(machine().peek8(kLfb), 0x00);
}

TEST_F(StdVgaBios, TextModeTurnsTheInterfaceOffAndBlanksTheScreen)
{
    int10(0x4F02, 0x4118);
    // Leaves lit pixels in video memory from the graphics mode. The text mode set has to leave
    // none of it visible on the screen.
    machine().poke32(kLfb + 0x1000, 0xFFFFFFFF);
    int10(0x0003);
    EXPECT_FALSE(card().dispiEnabled());
    kxsim::VgaScanOut s = card().scanOut();
    ASSERT_EQ(s.format, kxsim::PixelFormat::Text);
    unsigned w, h;
    std::vector<uint8_t> rgb = card().image(w, h);
    EXPECT_EQ(w, 720u);
    EXPECT_EQ(h, 400u);
    EXPECT_TRUE(litPixels(rgb, w).empty()) << "a blank text screen";
    // A character written through the window shows in its cell, in the
    // BIOS's font.
    machine().mmioWrite(0xB8000 + 2 * 81, 2, 0x0F41); // 'A', white, row 1 column 1
    rgb = card().image(w, h);
    auto lit = litPixels(rgb, w);
    ASSERT_FALSE(lit.empty());
    for (const auto &p : lit) {
        // Column 1, row 1 covers x from 9 to 17 and y from 16 to 31. The cell's offset in text
        // memory is 2 * (80 + 1), a character and an attribute byte each.
        EXPECT_TRUE(p.first >= 9 && p.first < 18 && p.second >= 16 && p.second < 32)
            << "lit pixel outside the cell: " << p.first << "," << p.second;
        EXPECT_EQ(pixel(rgb, w, p.first, p.second), (Rgb{0xFF, 0xFF, 0xFF}));
    }
}

TEST(StdVgaFrames, EveryGraphicsFrameLeftIsWritten)
{
    std::string dir = scratchDir();
    ASSERT_FALSE(dir.empty());
    kxsim::configure("vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nstdvga 00:02.0 memory=16M frames=" + dir + "\n");
    int10(0x4F02, 0x4112); // 640x480, 24 bits
    // Pixel (6, 5): five lines of 640 and 6 more pixels, at 3 bytes each, make offset 9618. The
    // bytes are stored blue first, so 11 22 33 is read from the PNG as red 33, green 22, blue 11.
    machine().writePhysical(kLfb + 3 * (640 * 5 + 6), "\x11\x22\x33", 3);
    int10(0x0013);
    machine().poke8(0xA0000 + 320 * 2 + 1, 15);
    // A frame is written when its graphics mode is left. The 24-bit frame went out at the change
    // to mode 13h, this call writes the 320x200 one, and the second call leaves only a text screen
    // and adds nothing.
    int10(0x0003);
    int10(0x0003);
    EXPECT_EQ(card().framesWritten(), 2u);
    unsigned w = 0, h = 0;
    std::vector<uint8_t> first = readPng(dir + "/stdvga-000.png", w, h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    auto lit = litPixels(first, w);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0], std::make_pair(6u, 5u));
    EXPECT_EQ(pixel(first, w, 6, 5), (Rgb{0x33, 0x22, 0x11}));
    std::vector<uint8_t> second = readPng(dir + "/stdvga-001.png", w, h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 200u);
    lit = litPixels(second, w);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0], std::make_pair(1u, 2u));
    EXPECT_EQ(access((dir + "/stdvga-002.png").c_str(), F_OK), -1) << "text to text is no frame";
    for (const char *f : {"/stdvga-000.png", "/stdvga-001.png"})
        unlink((dir + f).c_str());
    rmdir(dir.c_str());
}

TEST(StdVgaFrames, TextWrittenBeforeAGraphicsModeSetIsNoFrame)
{
    std::string dir = scratchDir();
    ASSERT_FALSE(dir.empty());
    kxsim::configure("vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\nstdvga 00:02.0 memory=16M frames=" + dir + "\n");
    int10(0x0003);
    machine().mmioWrite(0xB8000, 2, 0x0F41);
    int10(0x0013); // graphics on first, the mode shaped after
    // The BIOS switches to graphics while the text is still in video memory, and that passing
    // state must not count as a frame.
    EXPECT_EQ(card().framesWritten(), 0u);
    machine().poke8(0xA0000 + 320 * 2 + 1, 15);
    int10(0x0003);
    ASSERT_EQ(card().framesWritten(), 1u);
    unsigned w = 0, h = 0;
    std::vector<uint8_t> frame = readPng(dir + "/stdvga-000.png", w, h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 200u);
    unlink((dir + "/stdvga-000.png").c_str());

    // The frame in the colours it was drawn in, though the text mode set
    // loads its palette before it shapes the mode.
    int10(0x0013);
    // Entry 15 is white in the palette that mode 13h loads and is made pure red here. The saved
    // frame is red only if it uses the DAC as it was before the text mode set loaded its own
    // colours.
    machine().out(0x3C8, 1, 15);
    for (uint32_t component : {63u, 0u, 0u})
        machine().out(0x3C9, 1, component);
    machine().poke8(0xA0000 + 320 * 2 + 1, 15);
    int10(0x0003);
    ASSERT_EQ(card().framesWritten(), 2u);
    frame = readPng(dir + "/stdvga-001.png", w, h);
    EXPECT_EQ(pixel(frame, w, 1, 2), (Rgb{0xFF, 0, 0}));
    unlink((dir + "/stdvga-001.png").c_str());
    rmdir(dir.c_str());
}

TEST(StdVgaState, TheStateFileHasTheInterfaceAndTheFrame)
{
    std::string dir = scratchDir();
    std::string state = dir + "/state";
    kxsim::configure(std::string(kMachine) + "state-file " + state + "\n");
    int10(0x4F02, 0x4118);
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    card().dumpState(out);
    // The buffer and size of open_memstream are settled only once the stream is flushed or closed,
    // so the close comes before they are read. The buffer then belongs to the caller, who frees
    // it.
    fclose(out);
    std::string dump(text, size);
    free(text);
    // The registers are printed in hexadecimal: 0x400 by 0x300 is 1024x768, and 0x18 is 24 bits.
    EXPECT_NE(dump.find("dispi id 0xb0c5 xres 0x400 yres 0x300 bpp 0x18 enable 0x41"), std::string::npos) << dump;
    EXPECT_NE(dump.find("scan-out rgb888 1024x768 start 0x0 line 3072"), std::string::npos) << dump;
    EXPECT_NE(dump.find("posted yes"), std::string::npos) << dump;
    EXPECT_NE(dump.find("debug Start SeaVGABIOS"), std::string::npos) << dump;
    std::string png = state + ".stdvga.png";
    EXPECT_NE(dump.find("scan-out-png " + png), std::string::npos) << dump;
    unsigned w = 0, h = 0;
    // Writing the state also wrote the picture, under the state file's name with .stdvga.png
    // added.
    EXPECT_FALSE(readPng(png, w, h).empty());
    EXPECT_EQ(w, 1024u);
    unlink(png.c_str());
    rmdir(dir.c_str());
    // The machine that remains has no state-file line, so it no longer refers to the directory
    // just removed.
    kxsim::configure(kMachine);
}

TEST(StdVgaMachineFile, TheDescribedMachineStartsItsBios)
{
    kxsim::configureFile(KX_STDVGA_MACHINE);
    // Checked on its own first, because card() dereferences the result of the same lookup.
    ASSERT_NE(machine().find<StdVga>("stdvga"), nullptr);
    EXPECT_TRUE(card().posted());
    EXPECT_EQ(card().memoryBytes(), 16u << 20);
    EXPECT_EQ(machine().peek16(0x42), 0xC000);
}

TEST(StdVgaMachineFile, APreloadedProgramRunsAfterTheBiosStarted)
{
    // The program writes "Hi" at B800:0000 and reads the ROM's signature.
    std::string dir = scratchDir();
    std::string machineFile = dir + "/machine", state = dir + "/state";
    {
        // The inner block closes both streams at its end, so the copied description with its added
        // state-file line is complete on disk before the child process reads it.
        std::ifstream described(KX_STDVGA_MACHINE);
        std::ofstream out(machineFile);
        out << described.rdbuf() << "state-file " << state << "\n";
    }
    // The assignments in front of the command apply to the probe alone, not to the shell that
    // popen starts. With stderr joined to stdout, a message from the simulation also ends up in
    // the text that is compared exactly below.
    std::string command = "KXSIM_MACHINE='" + machineFile + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PRELOAD_PROBE "' 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p))
        out += buffer;
    // pclose waits for the probe to end, so the state file and its PNG can be read after this.
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "vendor 8086 rom 55aa\n");
    std::stringstream dump;
    dump << std::ifstream(state).rdbuf();
    EXPECT_NE(dump.str().find("posted yes"), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find("scan-out text 720x400"), std::string::npos) << dump.str();
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb = readPng(state + ".stdvga.png", w, h);
    ASSERT_EQ(w, 720u);
    ASSERT_EQ(h, 400u);
    bool cellLit[2] = {};
    for (const auto &px : litPixels(rgb, w)) {
        ASSERT_TRUE(px.first < 18 && px.second < 16) << "lit pixel outside the two cells: " << px.first << ","
                                                     << px.second;
        // The assertion above keeps x below 18, so the division gives 0 for the first cell and 1
        // for the second and stays within the array.
        cellLit[px.first / 9] = true;
    }
    EXPECT_TRUE(cellLit[0] && cellLit[1]) << "both characters shown";
    for (const char *f : {"/machine", "/state", "/state.stdvga.png"})
        unlink((dir + f).c_str());
    rmdir(dir.c_str());
}

} // namespace
