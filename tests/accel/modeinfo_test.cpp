// accelmod's modes on each simulated chip and memory size: the mode list,
// GetVideoModeInfo's record for every mode (against the mode tables as
// written out here), the modes refused for want of memory, the refresh
// rates from the CRTC database the installation program writes, and the
// start mode found from the CRTC.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "dbxengine.h"
#include "probe.h"
#include "setupdb.h"

using namespace kxaccel;

namespace {

// The values index kKeywords, the rows of kMaxClock and the counts in the mode list test, so all
// four have to keep the same order.
enum Chip { VIRGE, DX, VX, GX2 };
const char *const kKeywords[] = {"virge", "dx", "vx", "gx2"};

// Sizes are in pixels for text modes too: mode 0x003 is 640 x 400, which is 80 columns of 8 pixels
// and 25 rows of 16. A bpp of 0 marks a text mode.
struct Mode {
    uint16_t mode, x, y;
    uint8_t bpp;
};

// The tables, in table order.
const Mode kText[] = {{0x003, 640, 400, 0}, {0x1FE, 640, 400, 0}, {0x108, 640, 480, 0}, {0x1FD, 800, 400, 0},
                      {0x1FC, 800, 480, 0}, {0x10B, 1056, 400, 0}, {0x10C, 1056, 480, 0}};
const Mode kStandard[] = {{0x010, 640, 350, 4}, {0x012, 640, 480, 4}, {0x013, 320, 200, 8}};
const Mode kPlanar[] = {{0x102, 800, 600, 4}, {0x104, 1024, 768, 4}, {0x106, 1280, 1024, 4}};
const Mode k8[] = {{0x1F9, 320, 200, 8},   {0x1F8, 320, 240, 8},   {0x1F5, 400, 300, 8},   {0x1F3, 512, 384, 8},
                   {0x100, 640, 400, 8},   {0x101, 640, 480, 8},   {0x1F1, 720, 540, 8},   {0x103, 800, 600, 8},
                   {0x1F0, 960, 720, 8},   {0x105, 1024, 768, 8},  {0x1EF, 1152, 864, 8},  {0x1EE, 1280, 960, 8},
                   {0x107, 1280, 1024, 8}, {0x1ED, 1600, 1200, 8}, {0x1EC, 1800, 1350, 8}, {0x1EB, 1920, 1440, 8},
                   {0x1EA, 2048, 1536, 8}, {0x19F, 848, 480, 8},   {0x19D, 1072, 600, 8},  {0x19B, 1280, 720, 8},
                   {0x19A, 1360, 768, 8},  {0x199, 1600, 900, 8},  {0x198, 1800, 1012, 8}, {0x197, 1920, 1080, 8},
                   {0x196, 2048, 1152, 8}};
const Mode k15[] = {{0x1E9, 320, 240, 15},  {0x1E6, 400, 300, 15},  {0x1E4, 512, 384, 15},   {0x110, 640, 480, 15},
                    {0x1E1, 720, 540, 15},  {0x113, 800, 600, 15},  {0x1E0, 960, 720, 15},   {0x116, 1024, 768, 15},
                    {0x1DF, 1152, 864, 15}, {0x1DE, 1280, 960, 15}, {0x119, 1280, 1024, 15}, {0x195, 848, 480, 15},
                    {0x193, 1072, 600, 15}, {0x191, 1280, 720, 15}, {0x190, 1360, 768, 15}};
// These follow the common 15-bit modes directly in the ViRGE/VX's list, ahead of the 16-bit ones,
// so they cannot simply be added at the end.
const Mode kVx15[] = {{0x1DD, 1600, 1200, 15}, {0x18F, 1600, 900, 15}, {0x18E, 1800, 1012, 15}};
const Mode k16[] = {{0x1D9, 320, 240, 16},  {0x1D6, 400, 300, 16},  {0x1D4, 512, 384, 16},   {0x111, 640, 480, 16},
                    {0x1D1, 720, 540, 16},  {0x114, 800, 600, 16},  {0x1D0, 960, 720, 16},   {0x117, 1024, 768, 16},
                    {0x1CF, 1152, 864, 16}, {0x1CE, 1280, 960, 16}, {0x11A, 1280, 1024, 16}, {0x18B, 848, 480, 16},
                    {0x189, 1072, 600, 16}, {0x187, 1280, 720, 16}, {0x186, 1360, 768, 16}};
const Mode kVx16[] = {{0x1CD, 1600, 1200, 16}, {0x185, 1600, 900, 16}, {0x184, 1800, 1012, 16}};
const Mode k24[] = {{0x1C9, 320, 240, 24},  {0x1C6, 400, 300, 24},  {0x1C4, 512, 384, 24},   {0x112, 640, 480, 24},
                    {0x1C1, 720, 540, 24},  {0x115, 800, 600, 24},  {0x1C0, 960, 720, 24},   {0x118, 1024, 768, 24},
                    {0x1BF, 1152, 864, 24}, {0x1BE, 1280, 960, 24}, {0x11B, 1280, 1024, 24}, {0x181, 848, 480, 24},
                    {0x17F, 1072, 600, 24}, {0x17D, 1280, 720, 24}, {0x17C, 1360, 768, 24}};
const Mode k32[] = {{0x1B8, 320, 240, 32}, {0x1B5, 400, 300, 32}, {0x1B3, 512, 384, 32}, {0x1B0, 640, 480, 32},
                    {0x1AF, 720, 540, 32}, {0x1AE, 800, 600, 32}, {0x1AD, 960, 720, 32}, {0x177, 848, 480, 32}};

template <size_t N> void append(std::vector<Mode> &out, const Mode (&modes)[N]) { out.insert(out.end(), modes, modes + N); }

// The order of the appends is part of the expectation, since the mode list test compares entry by
// entry. The ViRGE/VX gains three modes each at 15 and 16 bits and loses the eight 32-bit ones.
std::vector<Mode> modesOf(Chip chip)
{
    std::vector<Mode> m;
    append(m, kText);
    append(m, kStandard);
    append(m, kPlanar);
    append(m, k8);
    append(m, k15);
    if (chip == VX)
        append(m, kVx15);
    append(m, k16);
    if (chip == VX)
        append(m, kVx16);
    append(m, k24);
    if (chip != VX)
        append(m, k32);
    return m;
}

// The largest pixel clock by chip and depth class (MHz): text, 4, 8,
// 15/16, 24, 32 bits.
const int kMaxClock[4][6] = {
    {73, 135, 135, 128, 128, 70},
    {80, 135, 170, 135, 135, 90},
    {135, 135, 163, 163, 135, 135},
    {80, 135, 320, 135, 85, 70},
};

// Gives the column of kMaxClock. Depths 15 and 16 share one, and what is left over, 32 bits, takes
// the last.
int depthClass(uint8_t bpp)
{
    switch (bpp) {
    case 0: return 0;
    case 4: return 1;
    case 8: return 2;
    case 15:
    case 16: return 3;
    case 24: return 4;
    default: return 5;
    }
}

bool isStandard(const Mode &m) { return m.mode == 0x010 || m.mode == 0x012 || m.mode == 0x013; }
// On the ViRGE/VX these two small 8-bit modes are expected to behave like mode 0x013: they get no
// 2D attributes and half the clock limit. On the other chips they are ordinary 2D modes.
bool isVxMode13(Chip chip, const Mode &m) { return chip == VX && (m.mode == 0x1F9 || m.mode == 0x1F8); }
bool is2D(Chip chip, const Mode &m) { return m.bpp >= 8 && m.mode != 0x013 && !isVxMode13(chip, m); }

// What GetVideoModeInfo must report for a mode, as the hardware and the
// tables define it.
struct Expected {
    uint32_t attributes;
    uint16_t bytesPerLine, maxBytesPerLine, maxPixelsPerLine, maxScanLines;
    uint8_t charHeight;
    // In Hz, unlike kMaxClock, which is in MHz.
    uint32_t maxPixelClock;
    uint8_t layout[8];
    // False when GetVideoModeInfo has to answer -1; the other fields are then used only in the
    // failure message.
    bool fits;
};

// Works out the record from the mode's size, the chip and the memory alone, without asking the
// module, so the two results are independent.
Expected expectedOf(Chip chip, const Mode &m, uint32_t memoryKB)
{
    Expected e{};
    // The last KB of memory is not counted and the result stops at 4095: 2048 KB gives 2047, while
    // 4096 and 8192 KB both give 4095.
    uint32_t packedKB = memoryKB - 1 > 4095 ? 4095 : memoryKB - 1;
    uint32_t windowKB;
    if (m.bpp == 0) {
        e.attributes = 0x40000783;
        // A cell is 8 pixels wide and takes two bytes, so 640 pixels make 80 cells and 160 bytes.
        e.bytesPerLine = m.x / 8 * 2;
        e.maxBytesPerLine = e.maxPixelsPerLine = 2046;
        windowKB = 128;
    } else if (m.bpp == 4) {
        e.attributes = 0x783;
        // Each of the four planes holds one bit of a pixel, so a line of 800 pixels takes 100
        // bytes in a plane.
        e.bytesPerLine = m.x / 8;
        e.maxBytesPerLine = 2046;
        e.maxPixelsPerLine = 8 * 2046;
        // The larger planar modes divide the memory among four planes: 4096 KB leaves 4095 / 4 =
        // 1023 KB for each. The 4095 KB cap does not apply here, so 8192 KB gives 2047.
        windowKB = isStandard(m) ? 64 : (memoryKB - 1) / 4;
    } else {
        // Rounding up makes 15 bits take two bytes, the same as 16.
        int bytes = (m.bpp + 7) / 8;
        e.bytesPerLine = m.x * bytes;
        // At 24 bits the ViRGE and the DX have a shorter longest line. The pixel limit is rounded
        // down: 4088 / 3 is 1362 pixels, against 8184 / 3 = 2728 on the other two chips.
        uint16_t lineMax = m.bpp == 24 && (chip == VIRGE || chip == DX) ? 4088 : 8184;
        e.maxBytesPerLine = lineMax;
        e.maxPixelsPerLine = lineMax / bytes;
        // Mode 0x013 keeps to a 64 KB window whatever the memory size, which at 320 bytes a line
        // holds 204 lines, enough for its 200.
        windowKB = m.mode == 0x013 ? 64 : packedKB;
        if (m.mode == 0x013)
            e.attributes = 0x583;
        else if (isVxMode13(chip, m))
            e.attributes = 0x587;
        else
            e.attributes = m.x < 640 ? 0x59F : 0x79F;
        if (chip == GX2 && is2D(chip, m) && m.x < 1600)
            e.attributes |= 0x10000; // cursor colours as RGB
    }
    e.charHeight = m.mode == 0x003 ? 16 : 8;
    // Only whole lines count. Mode 0x11B needs 3840 bytes a line, so 2047 KB hold 545 lines and
    // the mode is refused, while 4095 KB hold 1092 and it fits its 1024.
    uint32_t scanLines = windowKB * 1024 / e.bytesPerLine;
    e.maxScanLines = static_cast<uint16_t>(scanLines);
    // Text modes are accepted without regard to the line count.
    e.fits = m.bpp == 0 || scanLines >= m.y;

    // The programmed clock is k times the pixel clock: the clock limit of
    // a mode that doubles its clock is half the chip's, and that of a mode
    // two pixels a clock twice.
    uint32_t max = kMaxClock[chip][depthClass(m.bpp)] * 1000000u;
    // On the DX, mode 0x013 drops from 170 to 85 MHz. On the ViRGE, mode 0x107 rises from 135 to
    // 270 MHz, because it is 1280 pixels wide at 8 bits.
    if (m.mode == 0x013 || isVxMode13(chip, m))
        max /= 2;
    else if ((chip == VIRGE || chip == DX) && m.bpp == 8 && m.x >= 1280)
        max *= 2;
    e.maxPixelClock = max;

    // Each row holds pairs of size and lowest bit for red, green, blue and the unused bits. In the
    // 15-bit row red is 5 bits from bit 10 and the one unused bit is bit 15.
    static const uint8_t layouts[4][8] = {
        {5, 10, 5, 5, 5, 0, 1, 15}, {5, 11, 6, 5, 5, 0, 0, 0}, {8, 16, 8, 8, 8, 0, 0, 0}, {8, 16, 8, 8, 8, 0, 8, 24}};
    // Text, 4-bit and 8-bit modes have no row, so their layout keeps the zeros Expected was
    // initialised with.
    int layout = m.bpp == 15 ? 0 : m.bpp == 16 ? 1 : m.bpp == 24 ? 2 : m.bpp == 32 ? 3 : -1;
    if (layout >= 0)
        memcpy(e.layout, layouts[layout], 8);
    return e;
}

// Copies the bytes out because some of the offsets asked for, such as 0x7E and 0x82, are not
// multiples of four and could not portably be read through a uint32_t pointer.
uint32_t word32(const GA_modeRecord &r, size_t offset)
{
    uint32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t *>(&r) + offset, 4);
    return v;
}

// Holds what one started module needs: the records it was given, its header and its init group. A
// test may call start several times; each call replaces the machine and all of these.
class ModeTest : public ::testing::Test {
protected:
    void start(Chip chip, const char *memory, void (*timing)(DriverRecords &) = useFixedTimings)
    {
        chip_ = chip;
        configureMachine(std::string("chip=") + kKeywords[chip] + " memory=" + memory);
        records_ = defaultRecords();
        // The timing services have to be chosen before startModule, which passes the records to
        // the module.
        timing(records_);
        ASSERT_EQ(startModule(accelModule(), freshDir(), records_, &header_), GA_INIT_OK);
        init_ = initGroup(header_);
        ASSERT_NE(init_, nullptr);
        ASSERT_NE(init_->GetVideoModeInfo, nullptr);
    }
    void TearDown() override
    {
        // An access the card refused fails the test even when each value the module returned was
        // right.
        expectNoCardErrors();
    }
    int32_t info(uint32_t mode, GA_modeRecord &r)
    {
        // The filler makes a field the module leaves unwritten differ from the expected value,
        // where zeros could pass by chance. The size is set afterwards because the module reads it
        // to limit its copy.
        memset(&r, 0xEE, sizeof r);
        r.structSize = sizeof r;
        return init_->GetVideoModeInfo(mode, &r);
    }
    Chip chip_ = DX;
    DriverRecords records_;
    GA_deviceHeader *header_ = nullptr;
    GA_initTable *init_ = nullptr;
};

std::string modeName(Chip chip, const Mode &m)
{
    char text[64];
    snprintf(text, sizeof text, "%s mode 0x%03X (%ux%u, %u bits)", kKeywords[chip], m.mode, m.x, m.y, m.bpp);
    return text;
}

} // namespace

TEST_F(ModeTest, ModeListIsTheChipsTableInOrder)
{
    // Written as plain numbers to check modesOf itself: 7 text, 3 standard, 3 planar, 25 at 8
    // bits, 15 each at 15, 16 and 24, and 8 at 32 make 91. The ViRGE/VX has 91 - 8 + 6 = 89.
    const size_t counts[] = {91, 91, 89, 91};
    for (Chip chip : {VIRGE, DX, VX, GX2}) {
        start(chip, "4M");
        std::vector<Mode> want = modesOf(chip);
        ASSERT_EQ(want.size(), counts[chip]) << kKeywords[chip];
        size_t n = 0;
        // The limit of 200 ends the scan if the end marker is missing, and the count then fails
        // the check below.
        while (header_->modeList[n] != GA_MODE_LIST_END && n < 200)
            ++n;
        ASSERT_EQ(n, want.size()) << kKeywords[chip] << ": modes in the list";
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(header_->modeList[i], want[i].mode) << kKeywords[chip] << " entry " << i;
    }
}

// Every mode of every chip and memory size, field by field; the modes that
// do not fit in memory are refused.
TEST_F(ModeTest, EveryModeIsDescribedOrRefusedForWantOfMemory)
{
    struct Config {
        Chip chip;
        const char *memory;
        uint32_t kb;
    } configs[] = {{VIRGE, "1M", 1024}, {VIRGE, "2M", 2048}, {VIRGE, "4M", 4096}, {DX, "2M", 2048},
                   {DX, "4M", 4096},    {VX, "2M", 2048},    {VX, "4M", 4096},    {VX, "8M", 8192},
                   {GX2, "2M", 2048},   {GX2, "4M", 4096}};
    // The 1 MB and 2 MB cards cause the refusals, and the 8 MB ViRGE/VX checks that usable memory
    // stays at 4095 KB.
    for (const Config &c : configs) {
        start(c.chip, c.memory);
        size_t accepted = 0, expectedAccepted = 0;
        for (const Mode &m : modesOf(c.chip)) {
            Expected e = expectedOf(c.chip, m, c.kb);
            std::string what = modeName(c.chip, m) + " with " + c.memory;
            GA_modeRecord r;
            int32_t result = info(m.mode, r);
            expectedAccepted += e.fits;
            if (!e.fits) {
                EXPECT_EQ(result, -1) << what << ": " << e.maxScanLines << " lines fit, " << m.y << " needed";
                continue;
            }
            ASSERT_EQ(result, 0) << what;
            ++accepted;
            // The size comes back as the record's own length, because the copy covers the caller's
            // size word as well.
            EXPECT_EQ(r.structSize, 138u) << what;
            EXPECT_EQ(r.attributes, e.attributes) << what << std::hex;
            EXPECT_EQ(r.xResolution, m.x) << what;
            EXPECT_EQ(r.yResolution, m.y) << what;
            EXPECT_EQ(r.charWidth, 8) << what;
            EXPECT_EQ(r.charHeight, e.charHeight) << what;
            EXPECT_EQ(r.bytesPerLine, e.bytesPerLine) << what;
            EXPECT_EQ(r.maxBytesPerLine, e.maxBytesPerLine) << what;
            EXPECT_EQ(r.maxPixelsPerLine, e.maxPixelsPerLine) << what;
            EXPECT_EQ(r.maxScanLines, e.maxScanLines) << what;
            EXPECT_EQ(r.usableMemoryKB, c.kb - 1 > 4095 ? 4095 : c.kb - 1) << what;
            EXPECT_EQ(r.bitsPerPixel, m.bpp) << what;
            EXPECT_EQ(r.maxPixelClock, e.maxPixelClock) << what;
            // Compares the four size and position pairs together, as eight bytes from redSize on.
            EXPECT_EQ(0, memcmp(&r.redSize, e.layout, 8)) << what << ": pixel layout";
            EXPECT_EQ(r.defaultRefresh, 75u) << what;
            ASSERT_NE(r.refreshList, nullptr) << what;
            EXPECT_EQ(r.refreshList[0], 60) << what;
            EXPECT_EQ(r.refreshList[1], 75) << what;
            EXPECT_EQ(r.refreshList[2], -1) << what;
            // The timing services were asked with the mode's clock limit.
            ASSERT_GE(timingRequests().size(), 2u);
            // Requests pile up from mode to mode, so the last one belongs to the mode just asked
            // about. Its limit has to be the halved or doubled one where that applies, not the
            // plain table value.
            EXPECT_EQ(timingRequests().back().maxPixelClock, e.maxPixelClock) << what;
            EXPECT_EQ(timingRequests().back().x, m.x) << what;
            EXPECT_EQ(timingRequests().back().y, m.y) << what;
        }
        EXPECT_EQ(accepted, expectedAccepted) << kKeywords[c.chip] << " with " << c.memory;
    }
}

TEST_F(ModeTest, ModesOfOtherChipsAndNumbersOutsideTheTableAreRefused)
{
    GA_modeRecord r;
    start(VX, "4M");
    EXPECT_EQ(info(0x1B0, r), -1) << "the ViRGE/VX has no 32-bit modes";
    // One above 0x1FE, the highest number in the tables.
    EXPECT_EQ(info(0x1FF, r), -1);
    start(DX, "4M");
    EXPECT_EQ(info(0x1DD, r), -1) << "1600x1200 at 15 bits is the ViRGE/VX's";
    // Below 0x003, the lowest number in the tables.
    EXPECT_EQ(info(0x000, r), -1);
    // The flags above the mode number do not count.
    EXPECT_EQ(info(0x101 | GA_MODE_LINEAR | GA_MODE_NO_CLEAR | GA_MODE_USE_CRTC, r), 0);
    EXPECT_EQ(r.xResolution, 640);
}

TEST_F(ModeTest, ATwoMegabyteCardRefusesWhatDoesNotFitButNeverATextMode)
{
    GA_modeRecord r;
    start(DX, "2M");
    EXPECT_EQ(info(0x11A, r), -1) << "1280x1024 at 16 bits: 2047 KB hold 818 lines of 2560 bytes";
    EXPECT_EQ(info(0x117, r), 0) << "1024x768 at 16 bits fits";
    // Integer division gives 1023 lines, more than the 768 the mode needs.
    EXPECT_EQ(r.maxScanLines, 2047 * 1024 / 2048);
    // Text modes use a fixed 128 KB window, so the size of the card's memory does not matter to
    // them.
    for (const Mode &m : kText)
        EXPECT_EQ(info(m.mode, r), 0) << modeName(DX, m);
    start(DX, "4M");
    EXPECT_EQ(info(0x11A, r), 0);
    // 4095 KB hold 1638 lines of 2560 bytes, so the mode refused with 2 MB fits here.
    EXPECT_EQ(r.maxScanLines, 4095 * 1024 / 2560);
}

TEST_F(ModeTest, ExtensionWordsOfTheTwoDimensionalModes)
{
    start(GX2, "4M");
    GA_modeRecord r;
    ASSERT_EQ(info(0x1F3, r), 0); // 512x384 at 8 bits: both extensions
    EXPECT_EQ(word32(r, 0x30), 8u);
    EXPECT_EQ(word32(r, 0x34), 8u);
    EXPECT_EQ(word32(r, 0x38), 8u);
    EXPECT_EQ(word32(r, 0x3C), 8u);
    EXPECT_EQ(word32(r, 0x40), 0u);
    // 0x44: two pointers and a NULL, each to a 20-byte record.
    auto list = static_cast<const uint8_t *const *>(r.reserved44);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    EXPECT_EQ(list[2], nullptr);
    const uint8_t record[20] = {20, 0, 0, 0, 0xFF, 0x07, 0x00, 0x78, 0x17, 0, 0, 0, 8, 0, 8, 0, 8, 0, 8, 0};
    // The two entries are compared by content only; whether they point to one record or two is
    // left open.
    EXPECT_EQ(0, memcmp(list[0], record, 20));
    EXPECT_EQ(0, memcmp(list[1], record, 20));
    // 0x48: a 76-byte record, 76 then zeros.
    auto block = static_cast<const uint8_t *>(r.reserved48);
    ASSERT_NE(block, nullptr);
    std::vector<uint8_t> want(76, 0);
    want[0] = 76;
    EXPECT_EQ(std::vector<uint8_t>(block, block + 76), want);
    // From 0x7E on the offsets are no longer multiples of four, because the field at 0x7C takes
    // only two bytes. The last word, at 0x86, ends at 0x8A, which is the record's full 138 bytes.
    const struct {
        size_t offset;
        uint32_t value;
    } words[] = {{0x4C, 0}, {0x50, 0}, {0x54, 0}, {0x58, 0}, {0x5C, 1}, {0x60, 8}, {0x64, 8}, {0x68, 0},
                 {0x6C, 8}, {0x70, 8}, {0x74, 256}, {0x78, 256}, {0x7E, 0}, {0x82, 8}, {0x86, 8}};
    for (const auto &w : words)
        EXPECT_EQ(word32(r, w.offset), w.value) << "word 0x" << std::hex << w.offset;
    EXPECT_EQ(r.reserved7C, 8);

    // A 32-bit mode has the list but not the block; a text mode neither.
    ASSERT_EQ(info(0x1B0, r), 0);
    EXPECT_NE(r.reserved44, nullptr);
    EXPECT_EQ(r.reserved48, nullptr);
    EXPECT_EQ(word32(r, 0x5C), 0u);
    ASSERT_EQ(info(0x003, r), 0);
    EXPECT_EQ(r.reserved44, nullptr);
    EXPECT_EQ(word32(r, 0x30), 0u);
}

// The copy is bounded by the caller's size word; a size of 2^31 or more
// is a large size, not a negative one.
TEST_F(ModeTest, TheCopyIsAsLongAsTheCallerAsksAtMostTheRecord)
{
    start(DX, "4M");
    GA_modeRecord full;
    // This full record is the reference from which each shorter copy is cut.
    ASSERT_EQ(info(0x101, full), 0);
    struct Case {
        uint32_t size;
        size_t copied;
    } cases[] = {{40, 40}, {0, 0}, {3, 3}, {138, 138}, {1000, 138}, {0x80000000u, 138}, {0xFFFFFFFFu, 138}};
    for (const Case &c : cases) {
        // The buffer is longer than the record and filled with 0xEE, so a byte written past the
        // expected length shows up in the comparison.
        std::vector<uint8_t> buffer(300, 0xEE);
        memcpy(buffer.data(), &c.size, 4);
        ASSERT_EQ(init_->GetVideoModeInfo(0x101, reinterpret_cast<GA_modeRecord *>(buffer.data())), 0) << c.size;
        std::vector<uint8_t> want(300, 0xEE);
        memcpy(want.data(), &c.size, 4);
        // Laid over the caller's size word, as the module's copy is. With size 40 the first word
        // becomes 138, with 0 it stays the caller's, and with 3 only its three low bytes are
        // replaced.
        memcpy(want.data(), &full, c.copied);
        EXPECT_EQ(buffer, want) << "size word " << c.size << ": " << c.copied << " bytes copied";
    }
}

TEST_F(ModeTest, AModeTheTimingServicesCannotTimeIsRefused)
{
    GA_modeRecord r;
    start(DX, "4M");
    // The first flag makes the refresh rate list fail and the second the timing lookup. Either
    // failure alone is enough to refuse the mode.
    failTimingServices(true, false);
    EXPECT_EQ(info(0x101, r), -1) << "no refresh rates";
    failTimingServices(false, true);
    EXPECT_EQ(info(0x101, r), -1) << "no timing";
    failTimingServices(false, false);
    // With both services answering again the same mode is accepted, which shows that the refusals
    // came from the services and not from the mode.
    EXPECT_EQ(info(0x101, r), 0);
}

// --- refresh rates from the CRTC database ---

namespace {

// Runs the mode tests on a real CRTC database, written to a fresh directory and opened before the
// test body runs. It stays open throughout, because the tests also query it directly to get their
// expected values.
class DatabaseModeTest : public ModeTest {
protected:
    void SetUp() override
    {
        dir_ = freshDir();
        ASSERT_EQ(SETUP_createDatabases(dir_.c_str(), 1, nullptr), SETUP_OK);
        ASSERT_EQ(DBX_open(0), 1);
    }
    void TearDown() override
    {
        DBX_close();
        // The base version has to be called explicitly, since this override would otherwise drop
        // its check for card errors.
        ModeTest::TearDown();
    }
    std::vector<int32_t> listed(const int32_t *list)
    {
        std::vector<int32_t> v;
        // Reads at most 21 entries, 20 rates and the -1 that ends them, and keeps the -1 in the
        // result. A null list gives an empty vector.
        for (int i = 0; i <= 20 && list; ++i) {
            v.push_back(list[i]);
            if (list[i] == -1)
                break;
        }
        return v;
    }
    std::string dir_;
};

} // namespace

TEST_F(DatabaseModeTest, RefreshRatesAndTheDefaultComeFromTheDatabaseSetupWrote)
{
    for (Chip chip : {VIRGE, DX, VX, GX2}) {
        start(chip, "4M", useCrtcDatabase);
        for (uint16_t mode : {0x003, 0x012, 0x013, 0x101, 0x103, 0x105, 0x107, 0x111, 0x117, 0x112}) {
            GA_modeRecord r;
            std::string what = std::string(kKeywords[chip]) + " mode " + std::to_string(mode);
            ASSERT_EQ(info(mode, r), 0) << what;
            // What the database answers for the resolution, the monitor and
            // the mode's clock limit.
            int32_t rates[21];
            // Asks with the resolution and clock limit the module itself reported, so the two
            // lists can differ only in how the module asked or what it did with the answer.
            ASSERT_EQ(CRTC_listRefreshRates(r.xResolution, r.yResolution, &records_.monitor, r.maxPixelClock, 20,
                                            rates),
                      1)
                << what;
            EXPECT_EQ(listed(r.refreshList), listed(rates)) << what;
            DBX_crtcRecord timing;
            // A refresh rate of 0 asks for the database's default timing.
            ASSERT_EQ(CRTC_findTiming(r.xResolution, r.yResolution, 0, &records_.monitor, r.maxPixelClock, &timing),
                      1);
            // The database keeps rates in hundredths of a hertz, so 6000 stands for 60 Hz.
            EXPECT_EQ(r.defaultRefresh, timing.timings.refreshRate / 100u) << what;
        }
    }
}

TEST_F(DatabaseModeTest, TheDatabasesRatesForCommonModes)
{
    start(DX, "4M", useCrtcDatabase);
    GA_modeRecord r;
    ASSERT_EQ(info(0x105, r), 0); // 1024x768 at 8 bits, up to 170 MHz
    EXPECT_EQ(r.defaultRefresh, 60u) << "the database's default for 1024x768";
    std::vector<int32_t> rates = listed(r.refreshList);
    // The closing -1 is counted, so this asks for at least two rates.
    EXPECT_GE(rates.size(), 3u);
    EXPECT_NE(std::find(rates.begin(), rates.end(), 60), rates.end());
    EXPECT_NE(std::find(rates.begin(), rates.end(), 70), rates.end());
    EXPECT_EQ(rates.back(), -1);
}

// A slower clock limit offers fewer rates: the ViRGE's 32-bit modes run at
// most 70 MHz, its 8-bit ones 135 MHz.
TEST_F(DatabaseModeTest, TheModesClockLimitBoundsItsRates)
{
    start(VIRGE, "4M", useCrtcDatabase);
    GA_modeRecord r8, r32;
    ASSERT_EQ(info(0x103, r8), 0);  // 800x600 at 8 bits
    ASSERT_EQ(info(0x1AE, r32), 0); // 800x600 at 32 bits
    EXPECT_EQ(r32.maxPixelClock, 70000000u);
    std::vector<int32_t> fast = listed(r8.refreshList);
    std::vector<int32_t> slow;
    int32_t rates[21];
    ASSERT_EQ(CRTC_listRefreshRates(800, 600, &records_.monitor, 70000000u, 20, rates), 1);
    EXPECT_EQ(listed(r32.refreshList), listed(rates));
    // Read the 32-bit list again (it is one buffer, valid until the next call).
    slow = listed(r32.refreshList);
    // This call refills the shared buffer, so the slow list had to be copied first and the fast
    // one is read again after it.
    ASSERT_EQ(info(0x103, r8), 0);
    fast = listed(r8.refreshList);
    EXPECT_GE(fast.size(), slow.size());
}

TEST_F(DatabaseModeTest, AModeTheMonitorCannotShowIsRefused)
{
    configureMachine("chip=dx memory=4M");
    records_ = defaultRecords();
    useCrtcDatabase(records_);
    // The monitor has to be narrowed before startModule gets the records, so this test goes
    // through the steps of start() itself.
    records_.monitor.hSyncMin = 30;
    records_.monitor.hSyncMax = 40; // no 1280x1024 timing has a line rate that low
    ASSERT_EQ(startModule(accelModule(), freshDir(), records_, &header_), GA_INIT_OK);
    init_ = initGroup(header_);
    GA_modeRecord r;
    EXPECT_EQ(info(0x107, r), -1);
    EXPECT_EQ(info(0x101, r), 0) << "640x480 at 60 Hz runs at 31.5 kHz";
}

// --- the start mode ---

namespace {

struct StartCase {
    const char *what;
    // For "80x60", CR12 is 0xDF (223) and CR07 is 0x3E, with bit 1 set and bit 6 clear: 223 + 256
    // + 1 = 480 lines. CR09 is 0x47, whose low five bits give cells of 7 + 1 = 8 lines, hence 60
    // rows.
    uint8_t cr01, cr07, cr09, cr12;
    // The mode expected from GetVideoMode; screens that match no text mode fall back to 0x003.
    uint16_t mode;
};
// The CRTC as the BIOS leaves it: columns CR01 + 1; lines CR12 + 1 with
// bits 8 and 9 in CR07 bits 1 and 6; cell height CR09 bits 0-4 plus 1.
const StartCase kStartCases[] = {
    {"80x25, 16 lines a cell", 0x4F, 0x1F, 0x4F, 0x8F, 0x003},
    {"80x50, 8 lines a cell", 0x4F, 0x1F, 0x47, 0x8F, 0x1FE},
    {"80x60", 0x4F, 0x3E, 0x47, 0xDF, 0x108},
    {"100x50", 0x63, 0x1F, 0x47, 0x8F, 0x1FD},
    {"100x60", 0x63, 0x3E, 0x47, 0xDF, 0x1FC},
    {"132x50", 0x83, 0x1F, 0x47, 0x8F, 0x10B},
    {"132x60", 0x83, 0x3E, 0x47, 0xDF, 0x10C},
    {"90x25: no such mode", 0x59, 0x1F, 0x4F, 0x8F, 0x003},
    {"80x25 of 14 lines: no such mode", 0x4F, 0x1F, 0x4D, 0x5D, 0x003},
};

} // namespace

TEST_F(ModeTest, TheStartModeIsTheTextModeTheCRTCShows)
{
    for (const StartCase &c : kStartCases) {
        configureMachine("chip=dx memory=4M");
        kxsim::Vga &vga = *card().vga();
        // The registers are set on the new machine before the module starts, because the start
        // mode is worked out from them.
        vga.setCrtc(0x01, c.cr01);
        vga.setCrtc(0x07, c.cr07);
        vga.setCrtc(0x09, c.cr09);
        vga.setCrtc(0x12, c.cr12);
        records_ = defaultRecords();
        useFixedTimings(records_);
        ASSERT_EQ(startModule(accelModule(), freshDir(), records_, &header_), GA_INIT_OK) << c.what;
        init_ = initGroup(header_);
        EXPECT_EQ(init_->GetVideoMode(), c.mode) << c.what;
    }
}

TEST_F(ModeTest, WithoutTimingsNoTextModeMatchesAndTheStartModeIsThree)
{
    configureMachine("chip=dx memory=4M");
    card().vga()->setCrtc(0x09, 0x47); // 80x50
    records_ = defaultRecords();
    useFixedTimings(records_);
    // With timings this 80x50 screen would give 0x1FE. Without them no text mode can be described,
    // so none is left to match.
    failTimingServices(true, true);
    ASSERT_EQ(startModule(accelModule(), freshDir(), records_, &header_), GA_INIT_OK);
    EXPECT_EQ(initGroup(header_)->GetVideoMode(), 0x003);
}

// InitHardware fills group 1 before it looks for the chip: when the chip is
// not one of the driver's, the mode and clock queries answer -1.
TEST_F(ModeTest, WithoutAChipOfTheFamilyNoModeAndNoClockIsKnown)
{
    configureMachine("chip=dx cr2e=55");
    records_ = defaultRecords();
    useFixedTimings(records_);
    ASSERT_EQ(startModule(accelModule(), freshDir(), records_, &header_), GA_INIT_NO_CHIP);
    // The header and its init group can be used even though the start reported no chip, and the
    // queries below depend on that.
    auto *init = static_cast<GA_initTable *>(header_->GetFunctionGroup(GA_GROUP_INIT, 0));
    ASSERT_NE(init, nullptr);
    GA_modeRecord r;
    r.structSize = sizeof r;
    EXPECT_EQ(init->GetVideoModeInfo(0x101, &r), -1);
    // 50 MHz is well within the DX's 8-bit limit, so the refusal comes from the missing chip and
    // not from the clock.
    EXPECT_EQ(init->GetNearestPixelClock(0x101, 50000000u), -1);
    EXPECT_TRUE(timingRequests().empty()) << "the timing services were not asked";
}
