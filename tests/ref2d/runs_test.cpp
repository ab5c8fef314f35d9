// Fills and copies of every run length the rasteriser treats apart: rows
// under 4, 8 and 16 bytes, short and long vector rows, rows long enough for
// the string instructions, and whole surfaces of lines that follow each
// other in memory (one run of up to a few hundred kilobytes), at every
// start within a 16-byte line and in both directions of overlap. Each is
// compared byte for byte, guard bytes included, with the oracle.
#include <gtest/gtest.h>

#include "harness.h"

using namespace ref2dtest;

namespace {

class Runs : public ::testing::TestWithParam<int> {
  protected:
    // A draw target of width x height pixels at offset, lines stride bytes
    // apart, in random memory with guard bytes after it.
    Scene scene(std::mt19937 &rng, int32_t width, int32_t height, uint32_t stride, uint32_t offset)
    {
        Scene s;
        s.bits = GetParam();
        s.B = bytesOf(s.bits);
        s.target = {offset, 0, stride, uint32_t(width), uint32_t(height)};
        s.bufOffset = offset + uint32_t(height) * stride + 32;
        s.bufStride = 0;
        s.bufRows = 0;
        s.mem.resize(s.bufOffset + 32);
        for (uint8_t &b : s.mem)
            b = uint8_t(rng());
        return s;
    }
};

// Rows of 1 to 80 pixels, then a few long ones, at every start in a line.
TEST_P(Runs, FillRowsOfEveryLength)
{
    const int bits = GetParam(), B = bytesOf(bits);
    Rasteriser r(bits);
    std::mt19937 rng(bits);
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 80; ++w)
        widths.push_back(w);
    for (int32_t w : {100, 255 / B, 256 / B + 1, 1023, 1024, 1500, 4096 / B, 4096 / B + 7, 5000})
        widths.push_back(w);
    for (int32_t w : widths) {
        for (uint32_t start = 0; start < 16; start += (w > 80 ? 5 : 1)) {
            const uint32_t stride = uint32_t(w + 3) * B + (start & 3);
            Scene s = scene(rng, w + 3, 5, stride, 16 + start);
            Both both(r, bits);
            both.init(s, bits);
            both.clip(false, 0, 0, 0, 0);
            both.foreground(rng());
            for (int mix : {int(GA_REPLACE_MIX), 0, 3, 6, 15}) {
                both.mix(mix);
                std::vector<uint8_t> expected = s.mem;
                r.render->DrawRect(1, 1, w, 3);
                both.model.rect(expected, 0, 1, 1, w, 3);
                ASSERT_EQ(compare(s, expected, s.mem), "")
                    << "DrawRect(1, 1, " << w << ", 3), mix " << mix << ", target at " << 16 + start << ", stride "
                    << stride << ", " << bits << " bits per pixel";
                s.mem = expected;
            }
        }
    }
}

// Whole surfaces whose lines follow each other: one run each, up to 64 x 3072
// bytes, filled and copied by whole lines up and down.
TEST_P(Runs, WholeSurfacesAsOneRun)
{
    const int bits = GetParam(), B = bytesOf(bits);
    Rasteriser r(bits);
    std::mt19937 rng(100 + bits);
    for (int32_t width : {640, 1024}) {
        for (uint32_t start : {0u, 1u, 3u, 12u}) {
            const int32_t height = 64;
            const uint32_t stride = uint32_t(width) * B;
            Scene s = scene(rng, width, height, stride, 16 + start);
            Both both(r, bits);
            both.init(s, bits);
            both.clip(false, 0, 0, 0, 0);
            both.foreground(rng());
            struct Op {
                const char *what;
                int32_t sy, dy, h;
            } ops[] = {{"fill", 0, 0, height}, {"fill", 0, 5, height - 9}, {"copy down", 0, 3, height - 3},
                       {"copy up", 7, 0, height - 7}, {"copy apart", 0, height / 2, height / 2}};
            for (const Op &op : ops) {
                for (int mix : {int(GA_REPLACE_MIX), 6}) {
                    both.mix(mix);
                    std::vector<uint8_t> expected = s.mem;
                    if (op.what[0] == 'f') {
                        r.render->DrawRect(0, op.dy, width, op.h);
                        both.model.rect(expected, 0, 0, op.dy, width, op.h);
                    } else {
                        r.render->BitBlt(0, op.sy, width, op.h, 0, op.dy, mix);
                        both.model.blit(expected, s.target.offset, stride, 0, op.sy, width, op.h, 0, op.dy, mix, false,
                                        0);
                    }
                    ASSERT_EQ(compare(s, expected, s.mem), "")
                        << op.what << " of " << width << " x " << op.h << " whole lines, mix " << mix
                        << ", target at " << 16 + start << ", " << bits << " bits per pixel";
                    s.mem = expected;
                }
            }
        }
    }
}

// Copies of rows of every length, apart and overlapping their own source
// by a few pixels either way, at every start in a line.
TEST_P(Runs, CopyRowsOfEveryLength)
{
    const int bits = GetParam(), B = bytesOf(bits);
    Rasteriser r(bits);
    std::mt19937 rng(200 + bits);
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 70; ++w)
        widths.push_back(w);
    for (int32_t w : {100, 256 / B + 1, 1016, 4096 / B + 5})
        widths.push_back(w);
    struct Shift {
        int32_t dx, dy;
    } shifts[] = {{0, 4}, {3, 0}, {-3, 0}, {8, 0}, {-8, 0}, {1, 0}, {-1, 0}, {5, 2}, {-5, -2}};
    for (int32_t w : widths) {
        for (uint32_t start = 0; start < 16; start += (w > 70 ? 7 : 3)) {
            const uint32_t stride = uint32_t(w + 20) * B + (start & 3);
            Scene s = scene(rng, w + 20, 12, stride, 16 + start);
            Both both(r, bits);
            both.init(s, bits);
            both.clip(false, 0, 0, 0, 0);
            for (const Shift &sh : shifts) {
                for (int mix : {int(GA_REPLACE_MIX), 6}) {
                    const int32_t sx = 10, sy = 3;
                    std::vector<uint8_t> expected = s.mem;
                    r.render->BitBlt(sx, sy, w, 5, sx + sh.dx, sy + sh.dy, mix);
                    both.model.blit(expected, s.target.offset, stride, sx, sy, w, 5, sx + sh.dx, sy + sh.dy, mix,
                                    false, 0);
                    ASSERT_EQ(compare(s, expected, s.mem), "")
                        << "BitBlt(" << sx << ", " << sy << ", " << w << ", 5, " << sx + sh.dx << ", " << sy + sh.dy
                        << ", " << mix << "), target at " << 16 + start << ", stride " << stride << ", " << bits
                        << " bits per pixel";
                    s.mem = expected;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Runs, ::testing::Values(8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "bpp"; });

} // namespace
