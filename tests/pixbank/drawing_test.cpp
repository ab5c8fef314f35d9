// The linear drawing routines, installed in the test module pbprobe (the
// kit's own sources) as a mode set installs them and called through the
// kit's dispatch entries, on a buffer of sentinel bytes that stands in for
// the linear framebuffer: exactly the expected bytes change.
#include <string.h>

#include <set>
#include <utility>

#include "pbtest.h"

namespace {

// Differs from 0 and from each byte of COLOUR, so a byte that was written shows. The four bytes of
// COLOUR differ from one another, so a wrong byte order shows too.
constexpr uint8_t SENTINEL = 0xEE;
constexpr uint32_t COLOUR = 0xA1B2C3D4;
constexpr int32_t BYTES_PER_LINE = 40, LINES = 8, MARGIN = pbtest::SentinelFrame::MARGIN;

using Pixels = std::set<std::pair<int, int>>;

// The parameter is the depth in bits per pixel.
class KitLinearDrawing : public pbtest::ProbeKit, public testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        ProbeKit::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // asked for here before the probe module is used.
        if (HasFatalFailure())
            return;
        use_ = probe<decltype(use_)>("_PBPROBE_useDrawingRoutines");
        clear_ = probe<decltype(clear_)>("_PB_clear");
        pixel_ = probe<decltype(pixel_)>("_PB_putPixel");
        line_ = probe<decltype(line_)>("_PB_line");
        ASSERT_TRUE(use_ && clear_ && pixel_ && line_);
        // The second argument asks for the linear routines; a result of 1 says that they were
        // installed for this depth.
        ASSERT_EQ(use_(GetParam(), 1), 1);
        // Rounded up to whole bytes: 15 bits give (15 + 7) / 8 = 2, and 24 bits give 3.
        bytes_ = GetParam() == 32 ? 4 : (GetParam() + 7) / 8;
        // At 8 bits maxX is 38 and one byte of a line is padding. At 24 bits it is 13 - 2 = 11, so
        // the pixels take 36 of the 40 bytes.
        state_->maxX = BYTES_PER_LINE / bytes_ - 2; // a pixel's room of padding on each line
        frame_.attach(*state_);
    }
    // The buffer with the colour's low bytes at these pixels, least
    // significant first, and the sentinel everywhere else.
    std::vector<uint8_t> with(const Pixels &pixels) const { return frame_.with(pixels, bytes_, COLOUR); }

    int32_t (*use_)(int32_t, int32_t) = nullptr;
    void (*clear_)(uint32_t) = nullptr;
    void (*pixel_)(int32_t, int32_t, uint32_t) = nullptr;
    void (*line_)(int32_t, int32_t, int32_t, int32_t, uint32_t) = nullptr;
    int bytes_ = 0;
    pbtest::SentinelFrame frame_{BYTES_PER_LINE, LINES, SENTINEL};
    // A second name for the frame's bytes. It stands after frame_ so that it binds to a member
    // already built.
    std::vector<uint8_t> &memory_ = frame_.bytes;
};

TEST_P(KitLinearDrawing, LinesSetTheirPixelsAndNothingElse)
{
    // Halfway points fix the rounding: from 0,0 to 4,1 the line is at y = 0.5 when x is 2, and the
    // pixel goes to y = 1. Given backwards, the same pixels must result. The last case leaves its
    // set empty because its length depends on the depth; the loop fills it in.
    const struct {
        const char *what;
        int x1, y1, x2, y2;
        Pixels pixels;
    } cases[] = {
        {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"shallow, given backwards", 4, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"a point", 3, 2, 3, 2, {{3, 2}}},
        {"dx = dy", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"dx = dy, upwards", 0, 4, 4, 0, {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}}},
        {"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {"steep, upwards and backwards", 2, 0, 0, 5, {{0, 5}, {0, 4}, {1, 3}, {1, 2}, {2, 1}, {2, 0}}},
        {"horizontal to the last pixel", 0, 7, state_->maxX, 7, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(memory_.data(), SENTINEL, memory_.size());
        Pixels pixels = c.pixels;
        if (pixels.empty())
            for (int x = 0; x <= state_->maxX; ++x)
                pixels.insert({x, 7});
        line_(c.x1, c.y1, c.x2, c.y2, COLOUR);
        // The whole buffer is compared, margins and padding included, so a stray store anywhere in
        // it fails.
        EXPECT_EQ(memory_, with(pixels));
    }
}

TEST_P(KitLinearDrawing, APixelIsOneStoreAtItsAddress)
{
    // The corners lie next to padding or the margin, where a store wider than the pixel would
    // show.
    const std::pair<int, int> points[] = {{0, 0}, {state_->maxX, 0}, {5, 3}, {state_->maxX, LINES - 1}};
    for (const auto &p : points) {
        memset(memory_.data(), SENTINEL, memory_.size());
        pixel_(p.first, p.second, COLOUR);
        EXPECT_EQ(memory_, with({p})) << p.first << "," << p.second;
    }
}

TEST_P(KitLinearDrawing, AClearFillsThePageWithItsPaddingAndNoMore)
{
    clear_(COLOUR);
    if (bytes_ == 3) {
        // Pixel by pixel: the bytes past each line's last pixel keep theirs.
        Pixels all;
        for (int y = 0; y < LINES; ++y)
            for (int x = 0; x <= state_->maxX; ++x)
                all.insert({x, y});
        EXPECT_EQ(memory_, with(all));
    } else {
        std::vector<uint8_t> want(memory_.size(), SENTINEL);
        // The colour repeats through the padding without starting afresh on each line, since 40 is
        // a multiple of 1, 2 and 4. At 16 bits the bytes run D4, C3, D4, C3.
        for (int i = 0; i < BYTES_PER_LINE * LINES; ++i)
            want[MARGIN + i] = static_cast<uint8_t>(COLOUR >> (8 * (i % bytes_)));
        EXPECT_EQ(memory_, want);
    }
}

TEST_P(KitLinearDrawing, ClearingToZeroClearsThePaddingToo)
{
    // Below 32 bits the top byte lies outside the pixel, so FF000000 must count as zero. At 24
    // bits a zero clear covers the padding, which a clear to COLOUR leaves alone.
    clear_(GetParam() == 32 ? 0 : 0xFF000000u); // only the depth's bytes count
    std::vector<uint8_t> want(memory_.size(), SENTINEL);
    memset(want.data() + MARGIN, 0, BYTES_PER_LINE * LINES);
    EXPECT_EQ(memory_, want);
}

TEST_P(KitLinearDrawing, TheActivePageMovesTheDrawing)
{
    uint8_t *window = memory_.data() + MARGIN;
    // With video memory begun 16 bytes before the window and pages of 16 bytes, page 1 starts
    // exactly at the window. MARGIN has to be at least 16 for this.
    state_->videoMemory = window - 16;
    probe<void (*)(uint32_t)>("_PBPROBE_usePageSize")(16);
    kit().PB_selectActivePage(1);
    ASSERT_EQ(state_->pageOffset, reinterpret_cast<uint32_t>(window));
    pixel_(1, 2, COLOUR);
    EXPECT_EQ(memory_, with({{1, 2}}));
}

TEST_P(KitLinearDrawing, DepthsAndLayoutsWithoutRoutinesKeepTheWords)
{
    // SetUp has installed this depth's routines; a refused request must leave these words as they
    // are, and the line drawn at the end shows that they still work.
    const void *clear = state_->clearRoutine, *line = state_->lineRoutine, *page = state_->setActivePageRoutine;
    const struct {
        int32_t bits, linear;
    } without[] = {{12, 1}, {4, 1}, {12, 0}, {24, 0}, {4, 0}};
    for (const auto &w : without)
        EXPECT_EQ(use_(w.bits, w.linear), 0) << w.bits << " bits, linear " << w.linear;
    EXPECT_EQ(state_->clearRoutine, clear);
    EXPECT_EQ(state_->lineRoutine, line);
    EXPECT_EQ(state_->setActivePageRoutine, page);
    line_(0, 0, 2, 0, COLOUR);
    EXPECT_EQ(memory_, with({{0, 0}, {1, 0}, {2, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Depths, KitLinearDrawing, testing::Values(8, 15, 16, 24, 32),
                         [](const testing::TestParamInfo<int32_t> &info) {
                             // Test names may hold just letters and digits here, so 8 becomes
                             // "8bits".
                             return std::to_string(info.param) + "bits";
                         });

} // namespace
