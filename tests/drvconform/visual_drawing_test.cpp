// drvconform's drawing routines in the test process: the software line and
// mono image against their pixel rule, the colour packing and the fade;
// and, in a child process on the simulated PC with the test device, the
// banked pixel and clear routines (video memory read back through the
// simulation), the bank switches they make, the default palette in the
// DAC and the stereo display start.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "drawing.h"
#include "default_palette.h"
#include "drvconform.h"
#include "gaimport.h"
#include "gfxtest.h"
#include "image.h"
#include "kestrix/gadevice.h"
#include "kxsim/machine.h"
#include "kxsim/vga.h"
#include "scratch.h"

namespace {

using Pixel = std::pair<int, int>;
// The two vectors run in parallel: entry i of each belongs to the same putPixel call, in the order
// the calls were made.
std::vector<Pixel> plotted;
std::vector<uint32_t> plottedColours;

void recordPixel(int x, int y, uint32_t colour)
{
    plotted.emplace_back(x, y);
    plottedColours.push_back(colour);
}

// Call before each routine under test, since the recordings are shared by the tests and would
// otherwise add up.
void recordInto()
{
    plotted.clear();
    plottedColours.clear();
    draw.putPixel = recordPixel;
}

} // namespace

TEST(DrvconformSoftware, LinePixelsFollowTheStepRule)
{
    struct Case {
        const char *name;
        int x1, y1, x2, y2;
        std::vector<Pixel> pixels;
    } cases[] = {
        {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"shallow reversed", 4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"steep upwards reversed", 2, 0, 0, 4, {{0, 4}, {0, 3}, {1, 2}, {1, 1}, {2, 0}}},
        {"diagonal upwards", 0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {"horizontal", 1, 1, 3, 1, {{1, 1}, {2, 1}, {3, 1}}},
        {"vertical upwards", 7, 5, 7, 2, {{7, 5}, {7, 4}, {7, 3}, {7, 2}}},
        {"one pixel", 5, 5, 5, 5, {{5, 5}}},
    };
    for (const Case &c : cases) {
        recordInto();
        draw.fgColor = 0x123456;
        softLine(c.x1, c.y1, c.x2, c.y2);
        // The comparison covers order and repetition as well as position, so a pixel plotted twice
        // fails too.
        EXPECT_EQ(plotted, c.pixels) << c.name;
        for (uint32_t colour : plottedColours)
            EXPECT_EQ(colour, 0x123456u) << c.name;
    }
}

TEST(DrvconformSoftware, MonoImageSetsOnlyItsSetBits)
{
    // Two rows of 11 pixels, three bytes a row (one unused).
    const uint8_t image[] = {0xA5, 0xE0, 0xFF, 0x01, 0x3F, 0xFF};
    recordInto();
    draw.fgColor = 7;
    // Bit 7 is the leftmost pixel. The first row is 0xA5 and the top three bits of 0xE0, giving
    // 10100101 and 111. The second row starts three bytes on, with 0x01 and the top bits of 0x3F,
    // giving 00000001 and 001. The set bits beyond the eleventh and the 0xFF bytes must plot
    // nothing.
    softMonoImage(100, 50, 11, 2, 3, image, 0);
    std::vector<Pixel> expected;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 11; ++i) {
            static const char *const kRows[2] = {"10100101111", "00000001001"};
            if (kRows[r][i] == '1')
                expected.emplace_back(100 + i, 50 + r);
        }
    EXPECT_EQ(plotted, expected);
}

TEST(DrvconformSoftware, RgbColourPacksEachComponentAndFadeScales)
{
    struct Case {
        uint8_t sizes[3], positions[3];
        uint32_t white, orange; // rgbColor(255,255,255), rgbColor(0xFF,0x80,0x10)
    } cases[] = {
        {{5, 5, 5}, {10, 5, 0}, 0x7FFF, 0x7C00 | (0x80 >> 3) << 5 | (0x10 >> 3)},
        {{5, 6, 5}, {11, 5, 0}, 0xFFFF, 0xF800 | (0x80 >> 2) << 5 | (0x10 >> 3)},
        {{8, 8, 8}, {16, 8, 0}, 0xFFFFFF, 0xFF8010},
        {{8, 8, 8}, {0, 8, 16}, 0xFFFFFF, 0x1080FF},
    };
    for (const Case &c : cases) {
        memset(&draw.modeInfo, 0, sizeof draw.modeInfo);
        draw.modeInfo.redSize = c.sizes[0];
        draw.modeInfo.greenSize = c.sizes[1];
        draw.modeInfo.blueSize = c.sizes[2];
        draw.modeInfo.redPosition = c.positions[0];
        draw.modeInfo.greenPosition = c.positions[1];
        draw.modeInfo.bluePosition = c.positions[2];
        // The shift and mask follow from the component size: 5 bits give a shift of 3 and a mask
        // of 0x1F, and 8 bits give 0 and 0xFF.
        draw.redShift = 8 - c.sizes[0];
        draw.greenShift = 8 - c.sizes[1];
        draw.blueShift = 8 - c.sizes[2];
        draw.redMask = static_cast<uint8_t>(0xFF >> draw.redShift);
        draw.greenMask = static_cast<uint8_t>(0xFF >> draw.greenShift);
        draw.blueMask = static_cast<uint8_t>(0xFF >> draw.blueShift);
        draw.redPosition = c.positions[0];
        draw.greenPosition = c.positions[1];
        draw.bluePosition = c.positions[2];
        EXPECT_EQ(rgbColor(255, 255, 255), c.white);
        EXPECT_EQ(rgbColor(0xFF, 0x80, 0x10), c.orange);
    }

    // The entries are laid out blue, green, red and then the reserved byte, so 0xFF here is blue.
    GA_paletteEntry source[2] = {{0xFF, 0x80, 0x10, 0}, {0x01, 0xFE, 0x7F, 0}};
    GA_paletteEntry dest[4];
    memset(dest, 0xEE, sizeof dest);
    // First is 1 and the count is 2, so only dest[1] and dest[2] change, and the 0xEE fill shows
    // any other write. Level 128 of 255 turns 0xFF into 128, 0x80 into 64 and 0x10 into 8. Integer
    // division takes 0x01 down to 0.
    fadePalette(dest, source, 2, 1, 128);
    EXPECT_EQ(dest[0].blue, 0xEE) << "before first";
    EXPECT_EQ(dest[1].blue, 0xFF * 128 / 255);
    EXPECT_EQ(dest[1].green, 0x80 * 128 / 255);
    EXPECT_EQ(dest[1].red, 0x10 * 128 / 255);
    EXPECT_EQ(dest[2].blue, 0);
    EXPECT_EQ(dest[2].green, 0xFE * 128 / 255);
    EXPECT_EQ(dest[2].red, 0x7F * 128 / 255);
    EXPECT_EQ(dest[1].reserved, 0xEE) << "the fourth byte is not written";
    EXPECT_EQ(dest[3].blue, 0xEE) << "past the count";
}

namespace {

// Keeps each glyph's address and not its bits, so the font's contents do not matter and the
// address alone tells which character was drawn.
std::vector<std::pair<int, const uint8_t *>> glyphCalls;

// Takes the place of the driver's mono image routine. It checks the arguments that are the same
// for each character of 8x16 text, and leaves the horizontal position and glyph for the test to
// compare.
void recordGlyph(int32_t x, int32_t, int32_t width, int32_t height, int32_t stride, const uint8_t *glyph,
                 int32_t transparent)
{
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(stride, 1);
    EXPECT_EQ(transparent, 1);
    glyphCalls.emplace_back(x, glyph);
}

} // namespace

TEST(DrvconformSoftware, GprintfDrawsAtMost255CharactersOfALongerText)
{
    // 256 glyphs of 16 bytes, so that a character code of any value indexes inside the array.
    static uint8_t font[4096];
    GA_deviceHeader header;
    memset(&header, 0, sizeof header);
    header.font8x16 = font;
    memset(&draw, 0, sizeof draw);
    // Has to follow the memset of draw, which would clear the pointer again.
    draw.device = &header;
    draw.defaultColor = 15;
    draw.drawTable.PutMonoImageMSBSys = recordGlyph;
    glyphCalls.clear();
    std::string text(300, 'k');
    // Index 254 is the last character that fits. Its code is above 0x7F and negative in a signed
    // char, so it checks that the glyph index is taken as unsigned: 0xC4 must give offset 196 * 16
    // = 3136.
    text[254] = '\xC4';
    setTextPos(4, 20);
    EXPECT_EQ(gprintf("%s", text.c_str()), 300) << "the length of the whole text";
    ASSERT_EQ(glyphCalls.size(), 255u) << "the buffer's 255 characters";
    for (size_t i = 0; i < glyphCalls.size(); ++i) {
        EXPECT_EQ(glyphCalls[i].first, 4 + 8 * static_cast<int>(i));
        EXPECT_EQ(glyphCalls[i].second, font + 16 * static_cast<uint8_t>(text[i]));
    }
    // The row moves down by one glyph height, from 20 to 36, although the text was cut.
    EXPECT_EQ(getTextY(), 36);
    EXPECT_EQ(draw.fgColor, 15u);
}

namespace {

// graphics.bpd, the test device's driver and the rasterisers, with the
// device's description; the machine of the test device, its VGA as given.
struct FakeDrawingDir {
    kxtest::ScratchDir root;
    std::string dir = root.dir("kestrix");
    std::string config = root.dir("kestrix/config");
    std::string vga;
    FakeDrawingDir(const std::string &description, const std::string &vgaLine = "vga") : vga(vgaLine)
    {
        for (const char *name : {"graphics.bpd", "ref2d_8.bpd", "ref2d_16.bpd", "ref2d_24.bpd", "ref2d_32.bpd"})
            kxtest::copyFile(kxtest::builtModule(name), dir + "/" + name);
        kxtest::copyFile(kxtest::testModulePath("fakegfx.bpd"), dir + "/fakegfx.bpd");
        std::ofstream(config + "/fakegfx.cfg") << description;
    }
    // Opens the device and sets the mode for drawing as the series does.
    GA_deviceHeader *enter(uint32_t mode) const
    {
        // The machine, search path and directory must be in place before GA_openDevice. All of
        // them, like draw, belong to the whole process, so the tests call this in a child. Failure
        // is reported as a null pointer because ASSERT cannot be used in a function that returns a
        // value.
        kxsim::configure(vga + "\npci 00:00.0 id=8086:1237 class=060000 rev=02\nfakegfx 00:0e.0\n");
        setenv("KESTRIX_PATH", dir.c_str(), 1);
        if (chdir(root.path().c_str()) != 0)
            return nullptr;
        GA_deviceHeader *h = GA_openDevice(0);
        if (!h)
            return nullptr;
        auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
        memset(&draw, 0, sizeof draw);
        draw.device = h;
        // The record's size is filled in before the call that receives the record.
        draw.modeInfo.structSize = GA_MODE_RECORD_SIZE;
        if (init->GetVideoModeInfo(mode, &draw.modeInfo) != 0)
            return nullptr;
        // Passing -1 leaves the sizes to the driver, which writes the ones it chose back through
        // the pointers, such as the line length the tests then compute addresses with.
        draw.virtualX = draw.virtualY = draw.bytesPerLine = -1;
        if (init->SetVideoMode(mode, &draw.virtualX, &draw.virtualY, &draw.bytesPerLine, &draw.maxMem, 0, nullptr))
            return nullptr;
        draw.currentMode = static_cast<uint16_t>(mode);
        // Comes last because the drawing setup works from the mode and sizes stored in draw above.
        // Afterwards putPixel is set for the mode's depth.
        initDrawing();
        return h;
    }
    // Returns the log lines that begin with the given text, in call order. The file is read afresh
    // at each call, so a test can take a count before and after some drawing.
    std::vector<std::string> log(const std::string &call) const
    {
        std::istringstream in(kxtest::fileText(config + "/fakegfx.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, call.size(), call) == 0)
                lines.push_back(line);
        return lines;
    }
};

const char kAllDriverEntries[] = "entries 2 0,1,2,3,4,5,6,7,8,9,10\n";

// Assembles a pixel with its lowest byte first, as it lies in video memory: bytes 33 22 11 in
// hexadecimal read as 0x112233.
uint32_t bytesAt(const uint8_t *memory, uint32_t offset, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= uint32_t(memory[offset + i]) << (8 * i);
    return value;
}

} // namespace

TEST(DrvconformBanked, PixelsOnBothSidesOfEveryBankBoundary)
{
    // Three pages of each depth; the 24-bit mode of 2048-byte lines puts
    // pixel (682, 31) at window offset 0xFFFE, the one of 1920-byte lines
    // pixel (85, 34) at 0xFFFF.
    FakeDrawingDir drivers(std::string(kAllDriverEntries) +
                           "mode 0x110 640 480 8 0x3 scan=1440\n"
                           "mode 0x111 640 480 15 0x3 scan=1440\n"
                           "mode 0x112 640 480 16 0x3 scan=1440\n"
                           "mode 0x113 640 480 24 0x3 scan=1440\n"
                           "mode 0x114 700 400 24 0x3 scan=1200 line=2048\n"
                           "mode 0x115 640 480 32 0x3 scan=1440\n");
    struct Case {
        uint32_t mode;
        int bytes;
    } cases[] = {{0x110, 1}, {0x111, 2}, {0x112, 2}, {0x113, 3}, {0x114, 3}, {0x115, 4}};
    for (const Case &c : cases) {
        // A child for each mode gives it a fresh machine, device and draw state, and lets the
        // other modes run if one crashes.
        kxtest::ChildRun run = kxtest::inChild([&] {
            GA_deviceHeader *h = drivers.enter(c.mode);
            ASSERT_NE(h, nullptr);
            ASSERT_NE(h->linearMap, nullptr);
            ASSERT_NE(draw.putPixel, nullptr);
            // Pixels are written through the banked window but read back through the linear map,
            // so a wrong bank shows as a value missing from its true address.
            uint8_t *memory = h->linearMap;
            // Cuts the colour to the pixel's size, for example 0xABCDEF for three bytes. Four
            // bytes are handled apart because shifting a 32-bit value by 32 is undefined.
            uint32_t colour = 0x89ABCDEFu & (c.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * c.bytes)) - 1);
            // Every pixel whose bytes end or start at a 64 KB line in page 0
            // and page 1, and the pixel across one.
            for (int page = 0; page < 2; ++page) {
                setDrawPage(page);
                uint32_t pageStart = static_cast<uint32_t>(page) * draw.pageSize;
                // The boundaries are counted from the start of video memory and not of the page,
                // since banks are. The loop goes one boundary past the page, and the coordinate
                // check below drops what falls outside.
                for (uint32_t boundary = 0x10000; boundary < pageStart + draw.pageSize + 0x10000;
                     boundary += 0x10000) {
                    if (boundary < pageStart)
                        continue;
                    // Side -1 picks the pixel before the boundary and side 0 the one holding its
                    // first byte. In the 8-bit mode with 640-byte lines, boundary 0x10000 gives
                    // (255, 102) and (256, 102).
                    for (int side = -1; side <= 0; ++side) {
                        uint32_t rel = boundary - pageStart + static_cast<uint32_t>(side * c.bytes);
                        // On the unsigned offset, stepping back from a boundary at the page's
                        // start would wrap round to a huge value.
                        if (boundary - pageStart < static_cast<uint32_t>(c.bytes) && side < 0)
                            continue;
                        // The pixel that holds byte rel (rounded down to a pixel).
                        int y = static_cast<int>(rel / draw.bytesPerLine);
                        int x = static_cast<int>(rel % draw.bytesPerLine) / c.bytes;
                        if (y > draw.maxY || x > draw.maxX)
                            continue;
                        uint32_t at = pageStart + y * draw.bytesPerLine + x * c.bytes;
                        // Clears old contents first, so that the comparison can only succeed
                        // through the new write.
                        memset(memory + at, 0, 4);
                        draw.putPixel(x, y, colour);
                        EXPECT_EQ(bytesAt(memory, at, c.bytes), colour)
                            << std::hex << "mode " << c.mode << " page " << page << " pixel " << std::dec << x
                            << "," << y;
                    }
                }
            }
            if (c.mode == 0x114 || c.mode == 0x113) {
                int x = c.mode == 0x114 ? 682 : 85, y = c.mode == 0x114 ? 31 : 34;
                // Both ways of splitting three bytes are covered. 31 * 2048 + 682 * 3 is 0xFFFE,
                // leaving two bytes in the first bank and one in the next. 34 * 1920 + 85 * 3 is
                // 0xFFFF, leaving one and two.
                uint32_t window = (y * draw.bytesPerLine + x * 3) & 0xFFFF;
                EXPECT_EQ(window, c.mode == 0x114 ? 0xFFFEu : 0xFFFFu);
                setDrawPage(0);
                memset(memory + 0xFFF0, 0, 0x20);
                draw.putPixel(x, y, 0x112233);
                EXPECT_EQ(bytesAt(memory, window, 3), 0x112233u) << "split across two banks";
                EXPECT_EQ(memory[window + 3], 0) << "nothing past the pixel";
            }
        });
        EXPECT_CHILD_CASE_PASSED(run, "mode " + std::to_string(c.mode));
    }
}

TEST(DrvconformBanked, BankSelectedOnlyWhenItChanges)
{
    FakeDrawingDir drivers(std::string(kAllDriverEntries) + "mode 0x110 640 480 8 0x3 scan=960\n");
    kxtest::ChildRun run = kxtest::inChild([&] {
        ASSERT_NE(drivers.enter(0x110), nullptr);
        // Setting the mode may already have selected banks, so only the entries after this count
        // are judged.
        size_t before = drivers.log("SetBank ").size();
        putPixel8(0, 0, 1);           // bank 0: selected already
        putPixel8(255, 102, 2);       // 0xFFFF
        putPixel8(256, 102, 3);       // 0x10000: bank 1
        putPixel8(300, 102, 4);       // bank 1 again
        putPixel8(1, 0, 5);           // back to bank 0
        std::vector<std::string> banks = drivers.log("SetBank ");
        // Five pixels may cause only two switches, to bank 1 and back, because a bank that is
        // already selected is not set again.
        ASSERT_EQ(banks.size(), before + 2);
        EXPECT_EQ(banks[before], "SetBank 1");
        EXPECT_EQ(banks[before + 1], "SetBank 0");
        EXPECT_EQ(draw.curBank, 0);
    });
    EXPECT_CHILD_PASSED(run);
}

TEST(DrvconformBanked, ClearingPageOneLeavesItsNeighbours)
{
    // Pages of 320 x 40 bytes: five inside the first bank; and pages of
    // 640 x 200 that run over bank lines.
    FakeDrawingDir drivers(std::string(kAllDriverEntries) +
                           "mode 0x120 320 40 8 0x3 scan=200\n"
                           "mode 0x121 640 200 8 0x3 scan=600\n");
    // A page of the first mode is 12800 bytes. One of the second is 128000, so its page 1 covers
    // bytes 128000 to 255999: it starts near the end of bank 1, fills bank 2 and ends inside bank
    // 3.
    for (uint32_t mode : {0x120u, 0x121u}) {
        kxtest::ChildRun run = kxtest::inChild([&] {
            GA_deviceHeader *h = drivers.enter(mode);
            ASSERT_NE(h, nullptr);
            uint32_t page = static_cast<uint32_t>(draw.pageSize);
            // Fills all three pages through the linear map, so a clear that starts early or runs
            // on shows as a changed 0xAA in page 0 or 2.
            memset(h->linearMap, 0xAA, 3 * page);
            setDrawPage(1);
            clearPage();
            for (uint32_t i = 0; i < 3 * page; ++i) {
                uint8_t expected = (i >= page && i < 2 * page) ? 0 : 0xAA;
                if (h->linearMap[i] != expected) {
                    ADD_FAILURE() << "mode 0x" << std::hex << mode << " byte 0x" << i << " is "
                                  << int(h->linearMap[i]);
                    // One wrong byte is enough, as a misplaced clear would otherwise report
                    // thousands.
                    break;
                }
            }
        });
        EXPECT_CHILD_CASE_PASSED(run, "mode " + std::to_string(mode));
    }
}

TEST(DrvconformPalette, DefaultPaletteInTheDacAfterInitDrawing)
{
    std::vector<uint32_t> expected = conformtest::expectedDefaultPalette();
    ASSERT_EQ(expected.size(), 256u);
    struct Case {
        const char *vga, *attributes;
        // With a shift of 2, an expected component of 0xFF must read as 0x3F. With the 8-bit DAC
        // it must read unchanged.
        int shift; // bits the DAC drops
    } cases[] = {{"vga", "attributes 0x1\n", 2}, {"vga dac-bits=8", "attributes 0x21\n", 0}};
    for (const Case &c : cases) {
        FakeDrawingDir drivers(std::string(c.attributes) + kAllDriverEntries + "mode 0x110 640 480 8 0x7\n",
                               c.vga);
        kxtest::ChildRun run = kxtest::inChild([&] {
            ASSERT_NE(drivers.enter(0x110 | GA_MODE_LINEAR), nullptr);
            kxsim::Vga *vga = kxsim::machine().find<kxsim::Vga>("vga");
            for (int i = 0; i < 256; ++i) {
                kxsim::VgaColour got = vga->dac(static_cast<uint8_t>(i));
                uint32_t e = expected[i];
                EXPECT_EQ(got.red, (e >> 16 & 0xFF) >> c.shift) << c.vga << " entry " << i;
                EXPECT_EQ(got.green, (e >> 8 & 0xFF) >> c.shift) << c.vga << " entry " << i;
                EXPECT_EQ(got.blue, (e & 0xFF) >> c.shift) << c.vga << " entry " << i;
            }
            exitDrawing();
        });
        EXPECT_CHILD_CASE_PASSED(run, c.vga);
    }
}

TEST(DrvconformStereo, MarkerOnTheLastLineOfEachEyePageAndTheStereoStart)
{
    // Three pages of 640 x 480 at 8 bits.
    FakeDrawingDir drivers(std::string("attributes 0x1\n") + kAllDriverEntries +
                           "mode 0x110 640 480 8 0x805 scan=1440\n");
    kxtest::ChildRun run = kxtest::inChild([&] {
        GA_deviceHeader *h = drivers.enter(0x110 | GA_MODE_LINEAR);
        ASSERT_NE(h, nullptr);
        // Only the calls made from here on are examined, so those from setting the mode cannot
        // satisfy the checks.
        size_t before = drivers.log("").size();
        stereoOn();
        // Comes before the page calls, so that the marker lines stand out against 0x55 and the
        // line above them can be shown to be untouched.
        memset(h->linearMap, 0x55, 2 * draw.pageSize);
        setDrawPage(0);
        setDisplayPage(0, FLIP_DOUBLE);
        std::vector<std::string> log = drivers.log("");
        log.erase(log.begin(), log.begin() + static_cast<long>(before));
        auto has = [&](const std::string &line) {
            for (const std::string &l : log)
                if (l == line)
                    return true;
            return false;
        };
        bool stereoSet = false;
        // Compares only the beginning of the line, entry 4 of group 2 with first argument 1, and
        // leaves the rest of the arguments open.
        for (const std::string &l : log)
            stereoSet = stereoSet || l.compare(0, 12, "entry 2.4 1 ") == 0;
        EXPECT_TRUE(stereoSet) << "SetStereoMode(1)";
        // The left eye starts at 0 and the right eye one page further on. The closing 1 is the
        // wait argument as the driver logs it.
        char start[80];
        snprintf(start, sizeof start, "MoveStereoDisplayStart 0 %d 1", draw.pageSize);
        EXPECT_TRUE(has(start)) << start;
        // The left eye's page is page 0, the right eye's page 1; the last
        // line holds the marker (entry 255) up to a quarter or three
        // quarters of the width, then colour 0.
        for (int eye = 0; eye < 2; ++eye) {
            const uint8_t *line = h->linearMap + eye * draw.pageSize + 479 * draw.bytesPerLine;
            // In integers the left marker ends before x = 159 and the right one before x = 479, so
            // the two eyes' pages can be told apart.
            int end = eye ? 3 * 639 / 4 : 639 / 4;
            for (int x = 0; x < 640; ++x)
                ASSERT_EQ(line[x], x < end ? 255 : 0) << "eye " << eye << " x " << x;
            EXPECT_EQ(h->linearMap[eye * draw.pageSize + 478 * draw.bytesPerLine], 0x55) << "only the last line";
        }
        kxsim::VgaColour blue = kxsim::machine().find<kxsim::Vga>("vga")->dac(255);
        EXPECT_EQ(blue.red, 0);
        EXPECT_EQ(blue.green, 0);
        // Full blue reads as 0x3F because this DAC keeps six bits of each component.
        EXPECT_EQ(blue.blue, 0x3F);
        EXPECT_EQ(draw.fgColor, 0u) << "the foreground stays 0";
        stereoOff();
        exitDrawing();
    });
    EXPECT_CHILD_PASSED(run);
}

namespace {

// The system clock of the program's timer, stopped while `clockStopped`:
// every reading is the same, as a page cycle shorter than the timer's
// resolution reads.
bool clockStopped = false;

} // namespace

// Defined in the program itself, so calls from the code linked into it come here and not to the C
// library. With the clock running it makes the system call directly, since calling gettimeofday by
// name would only re-enter this function.
extern "C" int gettimeofday(struct timeval *tv, void *tz)
{
    if (clockStopped) {
        tv->tv_sec = 1000;
        tv->tv_usec = 0;
        return 0;
    }
    return static_cast<int>(syscall(SYS_gettimeofday, tv, tz));
}

TEST(DrvconformPageFlip, ACycleOfNoMeasurableTimeKeepsTheLastRate)
{
    // Two pages: the first frame ends a cycle.
    FakeDrawingDir drivers(std::string(kAllDriverEntries) + "mode 0x101 640 480 8 0x5 scan=960\n");
    kxtest::ChildRun run = kxtest::inChild([&] {
        ASSERT_NE(drivers.enter(0x101 | GA_MODE_LINEAR), nullptr);
        // The key press comes from a pipe put in place of standard input. The byte is waiting
        // before the test starts and the writing end is closed, so a read gets x and then end of
        // file and cannot block. This happens in the child, so the parent keeps its own input.
        int keys[2];
        ASSERT_EQ(pipe(keys), 0);
        ASSERT_EQ(write(keys[1], "x", 1), 1);
        close(keys[1]);
        ASSERT_EQ(dup2(keys[0], 0), 0);
        // The clock stands still only around the call. Each cycle then measures as zero time, and
        // the test has to come through it and still return the key.
        clockStopped = true;
        EXPECT_EQ(pageFlipTest(), 'x');
        clockStopped = false;
        std::vector<std::string> starts = drivers.log("MoveDisplayStart ");
        ASSERT_GE(starts.size(), 3u);
        // Page 1 starts at 640 * 480 = 307200. The entry is looked for from the end of the log
        // because setting the mode may log display starts too.
        EXPECT_EQ(starts[starts.size() - 2], "MoveDisplayStart 307200 1") << "one frame on page 1";
        exitDrawing();
    });
    EXPECT_CHILD_PASSED(run);
}
