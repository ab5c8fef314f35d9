// The rasterisers as hosts load them (entry, groups, InitRasteriser, access
// callbacks), small pictures worked out by hand for the shapes whose
// rounding matters (span ends, trapezoids, lines, pattern anchoring, bit
// orders), and overlapping blits against memmove.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "hostcall.h"

using namespace ref2dtest;

namespace {

// A small 8-bit picture: '#' where the foreground 1 was drawn, '.' where the
// background 0 stayed.
class Picture {
  public:
    Picture(Rasteriser &r, int w, int h) : r(r), w(w), h(h), mem(size_t(w) * h, 0)
    {
        GA_drawTarget t = {20, 0, uint32_t(w), uint32_t(w), uint32_t(h)};
        EXPECT_EQ(r.lib->InitRasteriser(&t, mem.data(), 8, nullptr, nullptr), 1);
        r.state->SetMix(GA_REPLACE_MIX);
        r.state->SetClipRectangle(0, 0, 0, 0, 0);
        r.state->SetForegroundColor(1);
        r.state->SetBackgroundColor(0);
    }
    std::string text() const
    {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                s += mem[y * w + x] == 1 ? '#' : (mem[y * w + x] == 0 ? '.' : '?');
            s += '\n';
        }
        return s;
    }
    Rasteriser &r;
    int w, h;
    std::vector<uint8_t> mem;
};

std::string rows(std::initializer_list<const char *> lines)
{
    std::string s;
    for (const char *l : lines)
        s += std::string(l) + "\n";
    return s;
}

class Library : public ::testing::TestWithParam<int> {};

TEST_P(Library, HandsOutGroupsFiveAndSixOnly)
{
    Rasteriser r(GetParam());
    EXPECT_EQ(r.lib->moduleHandle, r.module) << "word 0 keeps what the host stored";
    for (uint32_t group : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 10u, 11u, 0xFFFFFFFFu})
        EXPECT_EQ(r.lib->GetFunctionGroup(group), nullptr) << "group " << group;
    // Every named slot is filled, every unnamed one is NULL.
    void *const *state = reinterpret_cast<void *const *>(r.state);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(state[i] != nullptr, i != 17) << "GA_stateTable slot " << i;
    void *const *render = reinterpret_cast<void *const *>(r.render);
    const int unnamed[] = {16, 19, 22, 25, 26, 29, 30, 31, 32, 33, 34, 35, 36};
    for (int i = 0; i < 37; ++i) {
        bool named = std::find(std::begin(unnamed), std::end(unnamed), i) == std::end(unnamed);
        EXPECT_EQ(render[i] != nullptr, named) << "GA_renderTable slot " << i;
    }
    const GA_mixMap *map = r.state->GetMixMap();
    ASSERT_NE(map, nullptr);
    for (int m = 0; m < 16; ++m)
        EXPECT_EQ(map->values[m], m) << "every mix is its own code";
    EXPECT_NE(r.state->IsEngineIdle(), 0);
}

TEST_P(Library, InitRasteriserTakesOnlyItsOwnDepth)
{
    int bits = GetParam();
    Rasteriser r(bits);
    std::vector<uint8_t> fb(64, 0xEE);
    GA_drawTarget t = {20, 0, 16, 4, 4};
    for (int other : {0, 4, 8, 15, 16, 24, 32}) {
        bool own = other == bits || (bits == 16 && other == 15) || (bits == 15 && other == 16);
        EXPECT_EQ(r.lib->InitRasteriser(&t, fb.data(), other, nullptr, nullptr), own ? 1 : 0) << other << " bits";
    }
    EXPECT_EQ(r.lib->InitRasteriser(nullptr, fb.data(), bits, nullptr, nullptr), 0);
    EXPECT_EQ(r.lib->InitRasteriser(&t, nullptr, bits, nullptr, nullptr), 0);
}

TEST_P(Library, DrawsNothingBeforeItHasASurface)
{
    Rasteriser r(GetParam());
    GA_trapezoid trap = {0, 2, 0, 0x40000, 0, 0};
    uint8_t image[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Without a surface the entries must neither crash nor touch memory.
    r.render->DrawRect(0, 0, 10, 10);
    r.render->DrawScan(0, 0, 10);
    r.render->DrawTrap(&trap);
    r.render->DrawIntegerLine(0, 0, 5, 5);
    r.render->PutMonoImageMSBSys(0, 0, 8, 4, 1, image, 0);
    r.render->BitBlt(0, 0, 4, 4, 1, 1, GA_REPLACE_MIX);
    r.render->DrawRectInBuffer(0, 16, 0, 0, 2, 2);
    EXPECT_EQ(trap.y, 2) << "the record is still written back";
}

TEST_P(Library, EachLoadIsItsOwnInstance)
{
    int bits = GetParam(), B = bytesOf(bits);
    Rasteriser a(bits), b(bits);
    ASSERT_NE(a.module, b.module);
    std::vector<uint8_t> fa(4 * B, 0), fb(4 * B, 0);
    GA_drawTarget t = {20, 0, uint32_t(4 * B), 4, 1};
    a.lib->InitRasteriser(&t, fa.data(), bits, nullptr, nullptr);
    b.lib->InitRasteriser(&t, fb.data(), bits, nullptr, nullptr);
    a.state->SetForegroundColor(0x11);
    b.state->SetForegroundColor(0x22);
    b.state->SetMix(GA_XOR_MIX);
    a.render->DrawRect(0, 0, 4, 1);
    b.render->DrawRect(0, 0, 4, 1);
    b.render->DrawRect(0, 0, 2, 1);
    EXPECT_EQ(fa[0], 0x11);
    EXPECT_EQ(fa[3 * B], 0x11);
    EXPECT_EQ(fb[0], 0x00) << "b's XOR mix drew twice over pixel 0";
    EXPECT_EQ(fb[3 * B], 0x22);
}

INSTANTIATE_TEST_SUITE_P(Depths, Library, ::testing::Values(8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "bpp"; });

// The access callbacks: the begin one sees the framebuffer as it was before
// the call, the end one sees the drawing done.
std::vector<std::string> accessLog;
std::vector<uint8_t> *accessMem;
std::vector<uint8_t> accessBefore;

KX_MODULE_CALLBACK void beginAccess()
{
    accessLog.push_back(*accessMem == accessBefore ? "begin, untouched" : "begin, already drawn");
}

KX_MODULE_CALLBACK void endAccess()
{
    accessLog.push_back(*accessMem != accessBefore ? "end, drawn" : "end, nothing drawn");
}

TEST(Access, BeginBeforeTouchingAndEndAfter)
{
    Rasteriser r(32);
    std::vector<uint8_t> fb(16 * 16 * 4, 0);
    accessMem = &fb;
    GA_drawTarget t = {20, 0, 64, 16, 16};
    struct Case {
        const char *entry;
        void (*draw)(Rasteriser &);
    } cases[] = {
        {"DrawRect", [](Rasteriser &r) { r.render->DrawRect(1, 1, 3, 3); }},
        {"DrawScan", [](Rasteriser &r) { r.render->DrawScan(2, 0, 5); }},
        {"DrawIntegerLine", [](Rasteriser &r) { r.render->DrawIntegerLine(0, 0, 9, 4); }},
        {"DrawStippleLine", [](Rasteriser &r) { r.render->DrawStippleLine(0, 0, 9 << 16, 4 << 16, 1, 0); }},
        {"DrawTrap",
         [](Rasteriser &r) {
             GA_trapezoid t = {0, 4, 0, 8 << 16, 0, 0};
             r.render->DrawTrap(&t);
         }},
        {"PutMonoImageMSBSys",
         [](Rasteriser &r) {
             static const uint8_t image[2] = {0xF0, 0x0F};
             r.render->PutMonoImageMSBSys(0, 0, 8, 2, 1, image, 0);
         }},
        {"DrawRectInBuffer", [](Rasteriser &r) { r.render->DrawRectInBuffer(0, 64, 0, 0, 2, 2); }},
    };
    for (const Case &c : cases) {
        // With both callbacks, with the begin one only (WaitTillIdle), with none.
        for (int form = 0; form < 3; ++form) {
            std::fill(fb.begin(), fb.end(), 0);
            accessLog.clear();
            r.lib->InitRasteriser(&t, fb.data(), 32, form < 2 ? beginAccess : nullptr, form == 0 ? endAccess : nullptr);
            r.state->SetForegroundColor(0x00ABCDEF);
            accessBefore = fb;
            c.draw(r);
            std::vector<std::string> want;
            if (form < 2)
                want.push_back("begin, untouched");
            if (form == 0)
                want.push_back("end, drawn");
            EXPECT_EQ(accessLog, want) << c.entry << " with callbacks form " << form;
            EXPECT_TRUE(std::any_of(fb.begin(), fb.end(), [](uint8_t b) { return b != 0; })) << c.entry << " drew";
        }
    }
    // A blit reads the framebuffer too: the begin callback comes first.
    std::fill(fb.begin(), fb.end(), 0);
    fb[0] = 7;
    accessLog.clear();
    r.lib->InitRasteriser(&t, fb.data(), 32, beginAccess, endAccess);
    accessBefore = fb;
    r.render->BitBlt(0, 0, 2, 2, 4, 4, GA_REPLACE_MIX);
    EXPECT_EQ(accessLog, (std::vector<std::string>{"begin, untouched", "end, drawn"}));
    EXPECT_EQ(fb[4 * 64 + 4 * 4], 7);
}

// Drawing stays inside the lines of the surface (0 <= x < stride / pixel
// size, y >= 0) and inside the clip rectangle when it is on; like the device
// it goes on below the target's height, where hosts keep off-screen areas.
TEST(Pictures, BoundsAndClipRectangle)
{
    Rasteriser r(8);
    Picture p(r, 8, 6);
    GA_drawTarget t = {20, 8, 8, 8, 3}; // lines 1 to 3 of the picture, 3 high
    r.lib->InitRasteriser(&t, p.mem.data(), 8, nullptr, nullptr);
    r.render->DrawRect(-3, -3, 20, 4);   // target lines -3 to 0
    r.render->DrawRect(6, 3, 9, 1);      // target line 3: below the height
    r.state->SetClipRectangle(1, 2, 1, 3, 1);
    r.render->DrawRect(0, 0, 8, 3);      // only x 2 to 4 of target line 1
    r.render->DrawIntegerLine(0, 2, 7, 2); // clipped away: line 2 is outside
    r.state->SetClipRectangle(0, 0, 0, 0, 0);
    EXPECT_EQ(p.text(), rows({"........", "########", "..###...", "........", "......##", "........"}));
}

// Span ends: from the smaller x to the larger, the larger not drawn.
TEST(Pictures, SpanEnds)
{
    Rasteriser r(8);
    Picture p(r, 40, 3);
    r.render->DrawScan(0, 20, 20);
    r.render->DrawScan(1, 30, 20);
    r.render->DrawScan(2, 3, 6);
    EXPECT_EQ(p.text(), rows({"........................................",
                              "....................##########..........",
                              "...###.................................."}));
}

// Each line spans its edges rounded to the nearest pixel; the record is
// left on the line after the last, with the edges moved on.
TEST(Pictures, TrapezoidRoundingAndWriteBack)
{
    Rasteriser r(8);
    Picture p(r, 8, 6);
    GA_trapezoid t = {2, 3, 1 << 16, 4 << 16, 0x8000, -0x4000};
    r.render->DrawTrap(&t);
    EXPECT_EQ(p.text(), rows({"........", "........", ".###....", "..##....", "..##....", "........"}));
    EXPECT_EQ(t.y, 5);
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.x1, 0x28000) << "1.0 + 3 x 0.5";
    EXPECT_EQ(t.x2, 0x34000) << "4.0 - 3 x 0.25";
    EXPECT_EQ(t.slope1, 0x8000);

    GA_trapezoid empty = {2, 0, 1 << 16, 4 << 16, 0x8000, -0x4000};
    GA_trapezoid before = empty;
    r.render->DrawTrap(&empty);
    EXPECT_EQ(memcmp(&empty, &before, sizeof empty), 0) << "count 0 changes nothing";
    empty.count = -2;
    before = empty;
    r.render->DrawTrap(&empty);
    EXPECT_EQ(memcmp(&empty, &before, sizeof empty), 0) << "a negative count changes nothing";
}

// The line engine: one pixel a row for steep lines, runs split at half
// steps for flat ones, both ends drawn.
TEST(Pictures, Lines)
{
    Rasteriser r(8);
    struct Case {
        const char *what;
        int32_t x1, y1, x2, y2;
        bool fixed;
        std::string picture;
    } cases[] = {
        {"flat, to the lower right", 0, 0, 7, 3, false, rows({"##......", "..##....", "....##..", "......##"})},
        {"flat, given from the lower end", 7, 3, 0, 0, false, rows({"##......", "..##....", "....##..", "......##"})},
        {"steep", 0, 0, 2, 5, false,
         rows({"#.......", "#.......", "#.......", ".#......", ".#......", "..#....."})},
        // Rounded down, the last row's position falls just short of x 2;
        // the upper end's row takes the upper end itself.
        {"steep, to the upper right", 0, 5, 2, 0, false,
         rows({"..#.....", ".#......", ".#......", "#.......", "#.......", "#......."})},
        // Within one row a steep line is the run between its ends.
        {"16.16 steep, one row", 0x1C000, 0x10000, 0x24000, 0x1F000, true, rows({"........", ".##....."})},
        {"horizontal, right to left", 3, 1, 0, 1, false, rows({"........", "####....", "........", "........"})},
        {"vertical", 1, 0, 1, 3, false, rows({".#......", ".#......", ".#......", ".#......"})},
        {"one point", 5, 2, 5, 2, false, rows({"........", "........", ".....#..", "........"})},
        // Half-pixel ends move the half-step splits: 7.5 rounds into the first
        // row's half run, 0.5 into the last.
        {"16.16 ends", 0x8000, 0, 0x78000, 0x30000, true, rows({"##......", "..###...", ".....##.", ".......#"})},
    };
    for (const Case &c : cases) {
        int h = int(std::count(c.picture.begin(), c.picture.end(), '\n'));
        Picture p(r, 8, h);
        if (c.fixed)
            r.render->DrawLine(c.x1, c.y1, c.x2, c.y2);
        else
            r.render->DrawIntegerLine(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(p.text(), c.picture) << c.what;
    }
}

// Stipple bits from bit 15 down, counted from the first end; clear bits in
// the background colour; without drawLast the second end stays.
TEST(Pictures, StippleLine)
{
    Rasteriser r(8);
    Picture p(r, 12, 2);
    p.mem.assign(p.mem.size(), 9);
    r.state->SetLineStipple(0xC0F0); // 1100 0000 1111 0000
    r.render->DrawStippleLine(0, 0, 11 << 16, 0, 1, 0);
    r.render->DrawStippleLine(11 << 16, 1 << 16, 0, 1 << 16, 0, 2);
    EXPECT_EQ(p.text(), rows({"##......####", "?.####......"}));
}

// Pattern rows follow the draw target's lines (line 13 takes row 5); columns
// follow x; for trapezoids the rows count from the first line.
TEST(Pictures, PatternAnchoring)
{
    Rasteriser r(8);
    Picture p(r, 10, 16);
    const GA_monoPattern pattern = {{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}};
    r.state->LoadMonoPattern(3, &pattern);
    r.state->SelectMonoPattern(3);
    r.render->DrawPattScan(13, 0, 10);
    GA_span spans[2] = {{0, 10}, {0, 10}};
    r.render->DrawPattScanList(5, 2, spans);
    GA_trapezoid t = {9, 2, 0, 10 << 16, 0, 0};
    r.render->DrawPattTrap(&t);
    std::string want = rows({"..........", "..........", "..........", "..........", "..........",
                             ".....#....", // line 5, row 5
                             "......#...", // line 6, row 6
                             "..........", "..........",
                             "#.......#.", // trapezoid line 0: row 0
                             ".#.......#", // trapezoid line 1: row 1
                             "..........", "..........",
                             ".....#....", // line 13: row 5
                             "..........", ".........."});
    EXPECT_EQ(p.text(), want);
}

// MSB images take bit 7 as the left pixel, LSB images bit 0.
TEST(Pictures, MonoImageBitOrders)
{
    Rasteriser r(8);
    Picture p(r, 10, 4);
    const uint8_t image[2] = {0xA0, 0x81};
    r.render->PutMonoImageMSBSys(0, 0, 10, 1, 2, image, 1);
    r.render->PutMonoImageLSBSys(0, 1, 10, 1, 2, image, 1);
    // The same image from video memory, placed in the last line.
    memcpy(p.mem.data() + 30, image, 2);
    r.render->PutMonoImageMSBLin(0, 2, 0, 0, 10, 1, 10, 30, 1);
    EXPECT_EQ(p.text(), rows({"#.#.....#.", ".....#.##.", "#.#.....#.", "??........"}));
}

// At 8 bits the transparent colour is its low byte.
TEST(Pictures, TransparentBlitComparesThePixelSize)
{
    Rasteriser r(8);
    Picture p(r, 8, 2);
    const uint8_t src[8] = {0x34, 0x12, 0x34, 0x01, 0x34, 0x34, 0x00, 0x34};
    memcpy(p.mem.data(), src, 8);
    r.render->SrcTransBlt(0, 0, 8, 1, 0, 1, GA_REPLACE_MIX, 0x1234);
    const uint8_t want[8] = {0x00, 0x12, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(memcmp(p.mem.data() + 8, want, 8), 0);
}

// Overlapping copies come out as memmove has them, in every direction.
class Overlap : public ::testing::TestWithParam<int> {};

TEST_P(Overlap, BlitsAgreeWithMemmove)
{
    const int bits = GetParam(), B = bytesOf(bits);
    Rasteriser r(bits);
    const int W = 37, H = 23; // lines follow each other in memory
    struct Case {
        const char *direction;
        int sx, sy, dx, dy;
    } cases[] = {
        {"right", 0, 0, 5, 0},     {"left", 5, 0, 0, 0},       {"down", 0, 0, 0, 4},      {"up", 0, 4, 0, 0},
        {"right, down", 0, 0, 5, 4}, {"left, up", 5, 4, 0, 0}, {"right, up", 0, 4, 5, 0}, {"left, down", 5, 0, 0, 4},
        {"by one pixel", 0, 0, 1, 0}, {"by one line", 0, 1, 0, 0}, {"onto itself", 3, 3, 3, 3},
    };
    std::mt19937 rng(bits);
    for (const Case &c : cases) {
        for (int lin = 0; lin < 2; ++lin) {
            std::vector<uint8_t> fb(W * B * H);
            for (uint8_t &b : fb)
                b = uint8_t(rng());
            std::vector<uint8_t> want = fb;
            GA_drawTarget t = {20, 0, uint32_t(W * B), W, H};
            r.lib->InitRasteriser(&t, fb.data(), bits, nullptr, nullptr);
            r.state->SetClipRectangle(0, 0, 0, 0, 0);
            int w = W - 5, h = H - 4;
            if (lin)
                r.render->BitBltLin(0, W * B, c.sx, c.sy, w, h, c.dx, c.dy, GA_REPLACE_MIX);
            else
                r.render->BitBlt(c.sx, c.sy, w, h, c.dx, c.dy, GA_REPLACE_MIX);
            if (c.sx == c.dx) {
                // Whole lines: one memmove of the block.
                std::vector<uint8_t> full = want;
                memmove(full.data() + c.dy * W * B, full.data() + c.sy * W * B, size_t(h) * W * B);
                for (int y = c.dy; y < c.dy + h; ++y)
                    memcpy(want.data() + y * W * B + c.dx * B, full.data() + y * W * B + c.dx * B, size_t(w) * B);
            } else if (c.sy == c.dy) {
                for (int y = c.sy; y < c.sy + h; ++y)
                    memmove(want.data() + y * W * B + c.dx * B, want.data() + y * W * B + c.sx * B, size_t(w) * B);
            } else {
                // Diagonal: each line by memmove out of a copy taken first.
                const std::vector<uint8_t> before = want;
                for (int y = 0; y < h; ++y)
                    memmove(want.data() + (c.dy + y) * W * B + c.dx * B, before.data() + (c.sy + y) * W * B + c.sx * B,
                            size_t(w) * B);
            }
            Scene scene;
            scene.B = B;
            scene.target = t;
            scene.bufOffset = scene.bufStride = 0;
            scene.bufOffset = uint32_t(fb.size());
            EXPECT_EQ(compare(scene, want, fb), "") << (lin ? "BitBltLin " : "BitBlt ") << c.direction << " at "
                                                    << bits << " bits per pixel";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Overlap, ::testing::Values(8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "bpp"; });

} // namespace

// Copies of rectangles apart from their source, inside the surface or
// reaching past its edges or past the clip rectangle: each row as memcpy
// has it, clipped where the lines or the clip rectangle end.
class Apart : public ::testing::TestWithParam<int> {};

TEST_P(Apart, BlitsAgreeWithMemcpy)
{
    const int bits = GetParam(), B = bytesOf(bits);
    Rasteriser r(bits);
    const int W = 61, H = 41;
    std::mt19937 rng(bits + 100);
    for (int n = 0; n < 400; ++n) {
        int w = 1 + int(rng() % 24), h = 1 + int(rng() % 12);
        // The draw target's lines go on below its height (nothing bounds
        // them but the address space): no row lies below the buffer here.
        int sx = int(rng() % (W + 8)) - 4, sy = int(rng() % (H - h + 5)) - 4;
        int dx = int(rng() % (W + 8)) - 4, dy = int(rng() % (H - h + 5)) - 4;
        bool clip = rng() % 4 == 0;
        const int cx = 3, cy = 2, cw = W - 9, ch = H - 7;
        std::vector<uint8_t> fb(W * B * H);
        for (uint8_t &b : fb)
            b = uint8_t(rng());
        std::vector<uint8_t> want = fb;
        const std::vector<uint8_t> before = fb;
        GA_drawTarget t = {20, 0, uint32_t(W * B), W, H};
        r.lib->InitRasteriser(&t, fb.data(), bits, nullptr, nullptr);
        r.state->SetClipRectangle(clip ? 1 : 0, cx, cy, cw, ch);
        r.render->BitBlt(sx, sy, w, h, dx, dy, GA_REPLACE_MIX);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int fx = sx + x, fy = sy + y, tx = dx + x, ty = dy + y;
                bool inside = fx >= 0 && fx < W && fy >= 0 && fy < H && tx >= 0 && tx < W && ty >= 0 && ty < H;
                if (clip)
                    inside = inside && tx >= cx && tx < cx + cw && ty >= cy && ty < cy + ch;
                if (inside)
                    memcpy(&want[(ty * W + tx) * B], &before[(fy * W + fx) * B], B);
            }
        }
        const bool overlapping = sx < dx + w && dx < sx + w && sy < dy + h && dy < sy + h;
        if (overlapping)
            continue; // the Overlap cases
        ASSERT_EQ(fb, want) << w << " x " << h << " from (" << sx << ", " << sy << ") to (" << dx << ", " << dy
                            << ")" << (clip ? " clipped" : "") << " at " << bits << " bits per pixel";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Apart, ::testing::Values(8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "bpp"; });
