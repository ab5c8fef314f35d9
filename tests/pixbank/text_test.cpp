// Text of the kit: PB_modeText's line for a mode record (and for a mode of
// the standard VGA's own BIOS), and PB_drawText in the test module pbprobe
// with the 8-bit linear routines on a buffer of sentinel bytes that stands
// in for the framebuffer: exactly the glyphs' pixels change.
#include <string.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "child.h"
#include "pbtest.h"

namespace {

class KitModeText : public pbtest::ScriptedKit {};

// Only the attributes and page counts vary between records, so a difference in the text or the
// returned number comes from them or from the caller's preference.
PB_modeRecord record(uint16_t attributes, uint8_t banked, uint8_t linear)
{
    PB_modeRecord r = {};
    r.mode = 0x101;
    r.attributes = attributes;
    r.xResolution = 640;
    r.yResolution = 480;
    r.bitsPerPixel = 8;
    r.bankedPages = banked;
    r.linearPages = linear;
    return r;
}

TEST_F(KitModeText, KindPagesAndCapabilities)
{
    pbtest::Controller controller;
    this->controller(controller);
    ASSERT_NE(kit().PB_openDevice(0, 0, nullptr), nullptr);
    // Attribute bit 0x04 stands for banked access and 0x08 for linear. Linear is taken only when
    // it is both present and preferred, and the number returned then gains 0x4000: 0x101 becomes
    // 0x4101. Both page counts are printed, banked first, when they differ and both kinds are
    // offered (3/2); equal counts are printed once.
    const struct {
        uint16_t attributes;
        uint8_t banked, linear;
        int32_t preferLinear;
        int32_t mode;
        const char *text; // nullptr: not offered, nothing written
    } cases[] = {
        {0x8008, 1, 2, 0, 0, nullptr}, // linear only, banked asked
        {0x8008, 1, 2, 1, 0x4101, "640x480x8, 2 page, Linear Only"},
        {0x800F, 3, 2, 1, 0x4101, "640x480x8, 3/2 page, Banked+Linear"},
        {0x800F, 3, 2, 0, 0x0101, "640x480x8, 3 page, Banked Only"},
        {0x800F, 2, 2, 1, 0x4101, "640x480x8, 2 page, Banked+Linear"},
        {0x8004, 3, 2, 1, 0x0101, "640x480x8, 3 page, Banked Only"},
        {0x9914, 1, 1, 1, 0x0101, "640x480x8, 1 page, Banked Only, Accel, TripleBuf, Stereo, NonVGA"},
        {0x8904, 4, 4, 0, 0x0101, "640x480x8, 4 page, Banked Only, TripleBuf, NonVGA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << c.attributes << " preferLinear "
                                        << c.preferLinear);
        PB_modeRecord r = record(c.attributes, c.banked, c.linear);
        char out[128];
        // Filling the whole buffer tells an unwritten buffer from an empty string: for a mode not
        // offered, all 128 bytes must still be X.
        memset(out, 'X', sizeof out);
        EXPECT_EQ(kit().PB_modeText(out, &r, 0x101, c.preferLinear), c.mode);
        if (c.text)
            EXPECT_STREQ(out, c.text);
        else
            EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'X'));
    }
}

TEST_F(KitModeText, AModeOfTheVideoBios)
{
    // With the host's own service table in place of the scripted one, the mode record comes from
    // the video BIOS of the simulated machine.
    PB_libraryExports &pb = kit(&PM_serviceTable);
    ASSERT_NE(pb.PB_openDevice(0, 0, nullptr), nullptr);
    PB_modeRecord r;
    ASSERT_EQ(pb.PB_queryMode(0x101, &r), 1);
    char out[128];
    EXPECT_EQ(pb.PB_modeText(out, &r, 0x101, 1), 0x4101);
    EXPECT_STREQ(out, "640x480x8, 1 page, Banked+Linear, NonVGA");
}

// pbinfo on the same machine: after each mode's line, the kit's text for the
// mode as the kit gives it here, and no highest rate (the video BIOS has no
// refresh clocks).
TEST_F(KitModeText, PbinfoPrintsTheKitsTextOfEachMode)
{
    PB_libraryExports &pb = kit(&PM_serviceTable);
    PB_deviceState *s = pb.PB_openDevice(0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    std::vector<std::string> want;
    // Three lines are expected for each mode, in the order pbinfo must print them, with the text
    // taken from the kit in this process.
    for (const uint16_t *m = s->modeNumbers; *m != 0xFFFF; ++m) {
        PB_modeRecord r;
        ASSERT_EQ(pb.PB_queryMode(*m, &r), 1);
        char text[128], line[160];
        int32_t value = pb.PB_modeText(text, &r, *m, 1);
        snprintf(line, sizeof line, "0x%04x", *m);
        want.push_back(line);
        snprintf(line, sizeof line, "  kit: 0x%04x %s", value, text);
        want.push_back(line);
        want.push_back("  max refresh: none");
    }
    // A known line has to be among the expected ones, so that an empty mode list, or a wrong text
    // shared by both sides, does not pass as a match.
    ASSERT_NE(std::find(want.begin(), want.end(), "  kit: 0x4101 640x480x8, 1 page, Banked+Linear, NonVGA"),
              want.end());

    // The settings are given as environment assignments in front of the program; the single quotes
    // keep a path with spaces in one piece.
    kxtest::ChildRun info = kxtest::runProgram("KESTRIX_PATH='" KX_DRIVER_DIR "' KXSIM_MACHINE='" KX_SOURCE_DIR
                                               "/tests/sim/machines/stdvga.txt' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PBINFO "'");
    ASSERT_EQ(info.status, 0) << info.err;
    // Each mode's number, then the lines that follow it.
    std::vector<std::string> got;
    // What pbinfo prints before the first line starting with 0x is dropped. From there on each
    // line counts, so an extra or missing one fails the comparison. Of a mode's own line only the
    // first six characters are kept, such as 0x0101.
    std::istringstream out(info.out);
    bool modes = false;
    for (std::string line; std::getline(out, line);) {
        if (line.compare(0, 2, "0x") == 0)
            got.push_back(line.substr(0, 6)), modes = true;
        else if (modes)
            got.push_back(line);
    }
    EXPECT_EQ(got, want) << info.out;
}

constexpr uint8_t SENTINEL = 0xEE, COLOUR = 0x5A;
// A line of 48 one-byte pixels holds six character cells, and 24 lines leave room above and below
// a cell of 16 rows.
constexpr int32_t BYTES_PER_LINE = 48, LINES = 24, MARGIN = pbtest::SentinelFrame::MARGIN;

using Pixels = std::set<std::pair<int, int>>;

// These are globals because the pixel routines are called without an argument that could lead back
// to the fixture. They must be zeroed before each string that is counted.
unsigned begins, ends;
KX_MODULE_CALLBACK void countBegin() { ++begins; }
KX_MODULE_CALLBACK void countEnd() { ++ends; }

class KitDrawText : public pbtest::ProbeKit {
protected:
    void SetUp() override
    {
        ProbeKit::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before state_ is used.
        if (HasFatalFailure())
            return;
        auto use = probe<int32_t (*)(int32_t, int32_t)>("_PBPROBE_useDrawingRoutines");
        ASSERT_TRUE(use);
        ASSERT_EQ(use(8, 1), 1);
        // The counting routines are put in after the drawing routines are chosen, so that the
        // choice cannot replace them.
        state_->beginPixelRoutine = reinterpret_cast<void *>(countBegin);
        state_->endPixelRoutine = reinterpret_cast<void *>(countEnd);
        begins = ends = 0;
        // maxX is the last column, not the width: 47 for a line of 48.
        state_->maxX = BYTES_PER_LINE - 1;
        frame_.attach(*state_);
    }
    std::vector<uint8_t> with(const Pixels &pixels) const { return frame_.with(pixels, 1, COLOUR); }
    pbtest::SentinelFrame frame_{BYTES_PER_LINE, LINES, SENTINEL};
    // This refers to a member of frame_ and must stay declared after it, as members are
    // initialised in the order of declaration.
    std::vector<uint8_t> &memory_ = frame_.bytes;
};

// The pixels of the cells from (x, y) whose columns and rows are in range.
Pixels cells(int x, int y, int columns, int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    // Column k of cell n lies at x + 8n + k. For example, cells(0, 5, 2, 0, 7, 0, 15) covers x 0
    // to 15 and y 5 to 20, which is 256 pixels.
    Pixels p;
    for (int cell = 0; cell < columns; ++cell)
        for (int r = firstRow; r <= lastRow; ++r)
            for (int k = firstColumn; k <= lastColumn; ++k)
                p.insert({x + 8 * cell + k, y + r});
    return p;
}

TEST_F(KitDrawText, GlyphsSetTheirPixelsAndNothingElse)
{
    // The block characters of code page 437 have shapes known without the font: 0xDB fills the
    // cell, 0xDD its left half and 0xDF its upper half.
    const struct {
        const char *what, *text;
        int x, y;
        Pixels pixels;
    } cases[] = {
        {"full block", "\xDB", 3, 2, cells(3, 2, 1, 0, 7, 0, 15)},
        {"two blocks side by side", "\xDB\xDB", 0, 5, cells(0, 5, 2, 0, 7, 0, 15)},
        {"left half: bit 7 is the leftmost pixel", "\xDD", 9, 0, cells(9, 0, 1, 0, 3, 0, 15)},
        {"upper half", "\xDF", 1, 1, cells(1, 1, 1, 0, 7, 0, 7)},
        {"a space sets nothing, a block after it moves on", " \xDB", 0, 0, cells(8, 0, 1, 0, 7, 0, 15)},
        {"empty", "", 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(memory_.data(), SENTINEL, memory_.size());
        begins = ends = 0;
        kit().PB_drawText(c.x, c.y, c.text, COLOUR);
        EXPECT_EQ(memory_, with(c.pixels));
        // This holds for the empty string too, which draws nothing but still calls both routines.
        EXPECT_EQ(begins, 1u) << "the begin routine once a string";
        EXPECT_EQ(ends, 1u) << "the end routine once a string";
    }
}

// Every character of the code page but the two blank ones (the space and
// 0xFF) has a glyph, within its own cell.
TEST_F(KitDrawText, EveryCharacterHasItsGlyphInItsCell)
{
    // The cell covers x 16 to 23 and y 4 to 19, clear of all four edges, so a pixel that strays a
    // little still lands in the buffer and is counted.
    const Pixels inCell = cells(16, 4, 1, 0, 7, 0, 15);
    // The loop starts at 1 because a zero byte would end the string.
    for (int c = 0x01; c <= 0xFF; ++c) {
        SCOPED_TRACE(testing::Message() << "character 0x" << std::hex << c);
        memset(memory_.data(), SENTINEL, memory_.size());
        const char text[2] = {static_cast<char>(c), 0};
        kit().PB_drawText(16, 4, text, COLOUR);
        unsigned set = 0, outside = 0;
        for (size_t i = 0; i < memory_.size(); ++i) {
            if (memory_[i] == SENTINEL)
                continue;
            ++set;
            int at = static_cast<int>(i) - MARGIN;
            outside += !inCell.count({at % BYTES_PER_LINE, at / BYTES_PER_LINE});
        }
        EXPECT_EQ(outside, 0u);
        if (c == 0x20 || c == 0xFF)
            EXPECT_EQ(set, 0u);
        else
            EXPECT_GT(set, 0u);
    }
}

} // namespace
