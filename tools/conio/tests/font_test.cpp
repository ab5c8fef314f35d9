// The built-in fonts are the VGA BIOS's code page 437 sets, byte for byte:
// each table of vgabios-stdvga.bin found by its glyph 1 after a blank glyph 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "conio.h"
#include "image.h"

namespace {

const char kVgaBios[] = "/usr/share/seabios/vgabios-stdvga.bin";

// The offset of the 256-glyph table of height h whose glyph 1 is `face`.
long findTable(const std::vector<uint8_t> &rom, const std::vector<uint8_t> &face)
{
    size_t h = face.size();
    for (size_t at = 0; at + 256 * h <= rom.size(); ++at) {
        bool match = true;
        for (size_t i = 0; i < 2 * h && match; ++i)
            match = rom[at + i] == (i < h ? 0 : face[i - h]);
        if (match)
            return static_cast<long>(at);
    }
    return -1;
}

} // namespace

TEST(BuiltInFonts, AreTheVgaBiosSets)
{
    if (access(kVgaBios, R_OK) != 0)
        GTEST_SKIP() << kVgaBios << " is not installed (Debian seabios)";
    std::vector<uint8_t> rom = kxtest::readFile(kVgaBios);
    struct Font {
        const uint8_t *record;
        std::vector<uint8_t> face;
    } fonts[] = {
        {TXT_font8x8, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
        {TXT_font8x16, {0x00, 0x00, 0x7E, 0x81, 0xA5, 0x81, 0x81, 0xBD, 0x99, 0x81, 0x81, 0x7E, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Font &f : fonts) {
        size_t h = f.face.size();
        EXPECT_EQ(f.record[0], 8);
        EXPECT_EQ(f.record[1], h);
        long at = findTable(rom, f.face);
        ASSERT_GE(at, 0) << h << "-line table";
        unsigned differ = 0;
        for (size_t i = 0; i < 256 * h; ++i)
            differ += f.record[2 + i] != rom[at + i];
        EXPECT_EQ(differ, 0u) << h << "-line font bytes that differ from the BIOS's";
    }
    // Spot checks of code page 437 itself: 'A' of the 8x16 set, the full block.
    const uint8_t *a16 = TXT_font8x16 + 2 + 16 * 'A';
    EXPECT_EQ(a16[2], 0x10);
    EXPECT_EQ(a16[5], 0xC6);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(TXT_font8x8[2 + 8 * 0xDB + row], 0xFF);
}
