// Drawing through the framework: at each depth, on random framebuffer
// contents, the scene requests drawn through the test driver's hooks and
// drawn in software give the same bytes; the pixels follow the X rules for
// raster ops, plane masks, tile and stipple origins and line joints; and
// the cached patterns lie where Setup is told, inside the cache.
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <sstream>

#include "scenerun.h"

using kxscenetest::runScene;
using kxscenetest::SceneResult;
using kxscenetest::SceneSettings;

namespace {

// Screen size in pixels. It is sent to the server as the one mode and is also the row stride of
// pixelAt, so a dump is read as H rows of W pixels with no padding between rows.
constexpr int W = 96, H = 64;

struct Depth {
    int bpp, depth, bytes;
};
// The order matters: the pixel rule test picks depths[0] and depths[3] by index to get 8 and 32
// bits per pixel. At 32 the pixel takes four bytes but colours stay within 24 bits; 15 and 16 both
// take two bytes.
const Depth depths[] = {{8, 8, 1}, {16, 16, 2}, {24, 24, 3}, {32, 24, 4}, {15, 15, 2}};

SceneSettings settings(const Depth &d, bool hooks, int seed)
{
    SceneSettings s;
    s.env = {{"KXTESTDRV_HOOKS", hooks ? "1" : "0"},
             {"KXTESTDRV_SEED", std::to_string(seed)},
             {"KXTESTDRV_HWCURSOR", "1"}};
    s.modes = {std::to_string(W) + "x" + std::to_string(H)};
    s.args = "-bpp " + std::to_string(d.bpp);
    return s;
}

// The raw bytes of a pixel.
uint32_t pixelAt(const std::vector<uint8_t> &dump, const Depth &d, int x, int y)
{
    // The first byte is the least significant, so the bytes 96 3C 5A 00 give 0x005A3C96. A dump
    // that is too short makes at() throw instead of reading past its end.
    uint32_t v = 0;
    for (int i = 0; i < d.bytes; i++)
        v |= uint32_t(dump.at(size_t((y * W + x) * d.bytes + i))) << (8 * i);
    return v;
}

std::string firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, const Depth &d)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            // Turns a byte index into a pixel: at 3 bytes a pixel, byte 294 belongs to pixel 98,
            // which is (2, 1) on rows of 96. The equal sizes checked above keep b[i] in range.
            int p = int(i) / d.bytes;
            char text[160];
            snprintf(text, sizeof text, "pixel (%d, %d): hooks %#x, software %#x", p % W, p / W,
                     pixelAt(a, d, p % W, p / W), pixelAt(b, d, p % W, p / W));
            return text;
        }
    return "";
}

int rnd(std::mt19937 &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Every kind of request: all raster ops, plane masks, copies overlapping in
// the four directions, tiles and stipples (opaque, transparent) at several
// origins, lines of every slope and polylines, some reaching off the screen.
std::string randomScene(std::mt19937 &rng, const Depth &d)
{
    uint32_t all = d.depth == 24 ? 0xFFFFFF : (1u << d.depth) - 1;
    auto colour = [&] { return std::uniform_int_distribution<uint32_t>(0, all)(rng); };
    // Two draws out of three give the full mask and the third a random one, so whole-pixel writes
    // and partial planes both occur often.
    auto mask = [&] { return rnd(rng, 0, 2) ? all : colour(); };
    std::ostringstream s;
    s << "dump before\n";
    for (int rop = 0; rop < 16; rop++)
        s << "fill " << rop << " " << mask() << " " << colour() << " " << rnd(rng, -10, W - 10) << " "
          << rnd(rng, -10, H - 10) << " " << rnd(rng, 1, 50) << " " << rnd(rng, 1, 40) << "\n";
    const int dirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int i = 0; i < 8; i++) {
        // The margin of 10 around the source, with shifts of at most 8, keeps source and
        // destination on the screen. With w at 40 the largest sx is 46, so the range given to rnd
        // is never empty. A 40-wide copy shifted by 8 still shares 32 columns with its source.
        int w = rnd(rng, 5, 40), h = rnd(rng, 5, 30), sx = rnd(rng, 10, W - w - 10), sy = rnd(rng, 10, H - h - 10);
        int dx = sx + dirs[i % 4][0] * rnd(rng, 1, 8), dy = sy + dirs[i % 4][1] * rnd(rng, 1, 8);
        s << "copy " << rnd(rng, 0, 15) << " " << mask() << " " << sx << " " << sy << " " << w << " " << h << " " << dx
          << " " << dy << "\n";
    }
    s << "copy GXcopy " << all << " " << W - 20 << " " << H - 20 << " 40 40 -5 -3\n"; // source and destination clipped
    for (int i = 0; i < 8; i++) {
        s << "origin " << rnd(rng, -9, 9) << " " << rnd(rng, -9, 9) << "\n";
        s << "tile " << rnd(rng, 0, 15) << " " << mask() << " " << rnd(rng, -5, W - 5) << " " << rnd(rng, -5, H - 5)
          << " " << rnd(rng, 1, 40) << " " << rnd(rng, 1, 30);
        for (int p = 0; p < 64; p++)
            s << " " << colour();
        s << "\n";
        // A background of -1 asks for a transparent stipple, any other value for an opaque one.
        // colour() stays within 24 bits, so a random background cannot turn into -1 by chance.
        long bg = i % 2 ? -1 : long(colour());
        s << "stipple " << rnd(rng, 0, 15) << " " << mask() << " " << colour() << " " << bg << " "
          << rnd(rng, -5, W - 5) << " " << rnd(rng, -5, H - 5) << " " << rnd(rng, 1, 40) << " " << rnd(rng, 1, 30);
        for (int r = 0; r < 8; r++)
            s << " " << rnd(rng, 0, 255);
        s << "\n";
    }
    for (int i = 0; i < 24; i++) {
        int x1 = rnd(rng, -8, W + 8), y1 = rnd(rng, -8, H + 8);
        // One line in six is vertical (x2 equals x1) and one in six horizontal; the rest have free
        // end points, up to 8 pixels beyond the screen, so clipping is exercised too.
        int x2 = i % 6 == 0 ? x1 : rnd(rng, -8, W + 8), y2 = i % 6 == 1 ? y1 : rnd(rng, -8, H + 8);
        s << "line " << rnd(rng, 0, 15) << " " << mask() << " " << colour() << " " << x1 << " " << y1 << " " << x2
          << " " << y2 << "\n";
    }
    for (int i = 0; i < 6; i++) {
        // Odd polylines use code 6, GXxor, where a pixel drawn twice returns to its old value; a
        // joint plotted by both of its segments would then differ from one plotted once.
        s << "poly " << (i % 2 ? 6 : rnd(rng, 0, 15)) << " " << mask() << " " << colour();
        int n = rnd(rng, 2, 6);
        int fx = rnd(rng, 0, W - 1), fy = rnd(rng, 0, H - 1);
        s << " " << fx << " " << fy;
        for (int p = 1; p < n; p++)
            s << " " << rnd(rng, 0, W - 1) << " " << rnd(rng, 0, H - 1);
        if (i % 3 == 0)
            s << " " << fx << " " << fy; // closed
        s << "\n";
    }
    s << "dump after\n";
    return s.str();
}

TEST(XServerDrawing, HooksAndSoftwareGiveEqualBytesAtEachDepth)
{
    for (const Depth &d : depths)
        for (int seed = 1; seed <= 3; seed++) {
            SCOPED_TRACE("bpp " + std::to_string(d.bpp) + ", seed " + std::to_string(seed));
            // The generator's seed combines both loop variables, as 108 for seed 1 at 8 bits, so
            // each case has its own scene and a failing one can be repeated. The scene is built
            // once and handed to both runs.
            std::mt19937 rng(unsigned(seed * 100 + d.bpp));
            std::string scene = randomScene(rng, d);
            SceneResult hooks = runScene(scene, settings(d, true, seed));
            SceneResult soft = runScene(scene, settings(d, false, seed));
            ASSERT_EQ(hooks.status, 0) << hooks.err;
            ASSERT_EQ(soft.status, 0) << soft.err;
            ASSERT_EQ(hooks.dumps["after"].size(), size_t(W * H * d.bytes));
            EXPECT_NE(hooks.dumps["before"], hooks.dumps["after"]) << "the scene drew nothing";
            EXPECT_EQ(hooks.dumps["before"], soft.dumps["before"]) << "both start from the same contents";
            EXPECT_EQ(firstDifference(hooks.dumps["after"], soft.dumps["after"], d), "");
            // The hooks really drew: every kind of hook was used.
            for (const char *hook : {"SubsequentFillRectSolid", "SubsequentScreenToScreenCopy",
                                     "SubsequentFill8x8Pattern", "Subsequent8x8PatternColorExpand",
                                     "SubsequentTwoPointLine"})
                EXPECT_FALSE(kxscenetest::callsStarting(hooks, hook).empty()) << hook;
            EXPECT_TRUE(kxscenetest::callsStarting(soft, "Subsequent").empty());
            EXPECT_EQ(hooks.err.find("without Sync"), std::string::npos) << hooks.err;
        }
}

// X's raster op on one bit: GXand is bit 0 of the code for source 1 and
// destination 1, and so on down to bit 3 for 0 and 0.
uint32_t xRop(int rop, uint32_t src, uint32_t dst, uint32_t planes)
{
    uint32_t out = 0;
    for (int b = 0; b < 32; b++) {
        int s = (src >> b) & 1, d = (dst >> b) & 1;
        // The bit pair picks a bit of the code, counted from the top: for xor, code 6 (0110),
        // source 1 and destination 0 give shift 1 and so 1, while source 1 and destination 1 give
        // shift 0 and so 0.
        out |= uint32_t((rop >> (3 - (2 * s + d))) & 1) << b;
    }
    return out & planes;
}

TEST(XServerDrawing, PixelsFollowRasterOpsPlaneMasksOriginsAndJoints)
{
    for (const Depth &d : {depths[0], depths[3]}) {
        SCOPED_TRACE("bpp " + std::to_string(d.bpp));
        uint32_t all = d.depth == 24 ? 0xFFFFFF : 0xFF;
        // At 8 bits these shrink to a colour of 0x96 and a mask of 0x0F; a destination of 0xA5
        // filled under that mask must become 0xA6.
        uint32_t fg = 0x5A3C96 & all, pm = 0x0F0F0F & all;
        std::ostringstream s;
        s << "dump before\n";
        for (int rop = 0; rop < 16; rop++)
            s << "fill " << rop << " " << all << " " << fg << " " << rop * 6 << " 0 5 4\n";
        s << "fill copy " << pm << " " << fg << " 0 8 20 4\n";
        s << "origin 3 -2\ntile copy " << all << " 30 8 16 16";
        // The factor 37 is odd, so the 64 pixels stay distinct even when cut to 8 bits, and a tile
        // placed with a wrong origin cannot match by luck.
        for (int p = 0; p < 64; p++)
            s << " " << ((p * 37 + 11) & all);
        s << "\norigin -1 5\nstipple copy " << all << " " << fg << " -1 50 8 16 16 0x80 0x41 0x22 0x14 0x08 0x00 0xff 0x01\n";
        s << "poly xor " << all << " " << fg << " 10 30 40 30 40 50 10 50 10 30\n";
        s << "dump after\n";
        SceneResult r = runScene(s.str(), settings(d, true, 9));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> &before = r.dumps["before"], &after = r.dumps["after"];
        for (int rop = 0; rop < 16; rop++)
            for (int y = 0; y < 4; y++)
                for (int x = rop * 6; x < rop * 6 + 5; x++)
                    ASSERT_EQ(pixelAt(after, d, x, y) & all, xRop(rop, fg, pixelAt(before, d, x, y), all))
                        << "rop " << rop << " at (" << x << ", " << y << ")";
        for (int x = 0; x < 20; x++)
            ASSERT_EQ(pixelAt(after, d, x, 9) & all, ((pixelAt(before, d, x, 9) & ~pm) | (fg & pm)) & all) << "x " << x;
        for (int y = 8; y < 24; y++)
            for (int x = 30; x < 46; x++) {
                // Tile pixel (0, 0) lies at the origin (3, -2). Adding 8 before the second
                // remainder keeps the index from going negative. For (30, 8) this gives tx 3 and
                // ty 2, pixel 19 of the tile, with the value 714, or 0xCA at 8 bits.
                int tx = ((x - 3) % 8 + 8) % 8, ty = ((y + 2) % 8 + 8) % 8;
                ASSERT_EQ(pixelAt(after, d, x, y) & all, uint32_t(((ty * 8 + tx) * 37 + 11) & int(all))) << x << "," << y;
            }
        const int rows[8] = {0x80, 0x41, 0x22, 0x14, 0x08, 0x00, 0xff, 0x01};
        for (int y = 8; y < 24; y++)
            for (int x = 50; x < 66; x++) {
                int tx = ((x + 1) % 8 + 8) % 8, ty = ((y - 5) % 8 + 8) % 8;
                // The leftmost stipple pixel is the top bit of its row. At (50, 8) the origin (-1,
                // 5) gives tx 3 and ty 3; row 0x14 has bit 4 set, so the foreground is expected.
                // Clear bits keep the old pixel, because the background was -1.
                bool set = (rows[ty] >> (7 - tx)) & 1;
                ASSERT_EQ(pixelAt(after, d, x, y) & all, (set ? fg : pixelAt(before, d, x, y)) & all) << x << "," << y;
            }
        // A closed xor square: every pixel of its outline, corners included,
        // changed exactly once.
        for (int x = 10; x <= 40; x++)
            for (int y : {30, 50})
                ASSERT_EQ(pixelAt(after, d, x, y) & all, (pixelAt(before, d, x, y) ^ fg) & all) << x << "," << y;
        for (int y = 31; y < 50; y++)
            for (int x : {10, 40})
                ASSERT_EQ(pixelAt(after, d, x, y) & all, (pixelAt(before, d, x, y) ^ fg) & all) << x << "," << y;
    }
}

std::vector<uint8_t> hexBytes(const std::string &hex)
{
    // Reads two digits a byte, so "0a1b" gives 0x0A and 0x1B; a single digit left at the end is
    // ignored.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(XServerDrawing, CachedPatternsLieAtTheSetupPositionsInsideTheCache)
{
    for (const Depth &d : depths) {
        SCOPED_TRACE("bpp " + std::to_string(d.bpp));
        std::ostringstream s;
        s << "origin 2 3\ntile copy 0xffffffff 0 0 20 20";
        for (int p = 0; p < 64; p++)
            s << " " << p + 1;
        s << "\nstipple copy 0xffffffff 1 2 0 0 20 20 1 2 4 8 16 32 64 128\n";
        SceneResult r = runScene(s.str(), settings(d, true, 0));
        ASSERT_EQ(r.status, 0) << r.err;
        // The cache is taken to begin right after the visible rows: at 8 bits it covers bytes 6144
        // up to, but not including, 22528.
        int cacheStart = W * H * d.bytes, cacheEnd = cacheStart + 16384;
        for (const char *setup : {"SetupForFill8x8Pattern", "SetupFor8x8PatternColorExpand"}) {
            std::vector<std::string> c = kxscenetest::callsStarting(r, setup);
            ASSERT_EQ(c.size(), 1u) << setup;
            std::istringstream words(c[0]);
            std::string name, pattern;
            int px, py;
            words >> name >> px >> py;
            // Keeps the last word of the call, the pattern in hex. When no word is left the
            // extraction fails before it touches the string, so the last one read stays in place.
            while (words >> pattern) {
            }
            int at = (py * W + px) * d.bytes;
            std::vector<uint8_t> got = hexBytes(pattern);
            EXPECT_GE(at, cacheStart) << setup;
            EXPECT_LE(at + int(got.size()), cacheEnd) << setup;
            std::vector<uint8_t> want;
            if (std::string(setup) == "SetupForFill8x8Pattern") {
                for (int j = 0; j < 8; j++)
                    for (int i = 0; i < 8; i++) {
                        // The cached tile is expected already turned by the origin, so that it can
                        // be laid down from (0, 0). Its first pixel comes from tx 6 and ty 5 and
                        // so has the value 47.
                        int tx = ((i - 2) % 8 + 8) % 8, ty = ((j - 3) % 8 + 8) % 8;
                        for (int b = 0; b < d.bytes; b++)
                            want.push_back(uint8_t((ty * 8 + tx + 1) >> (8 * b)));
                    }
            } else {
                const int rows[8] = {1, 2, 4, 8, 16, 32, 64, 128};
                for (int j = 0; j < 8; j++) {
                    int row = rows[((j - 3) % 8 + 8) % 8];
                    // For example, row 0 of the cache comes from rows[5], 32, and becomes 8; row 3
                    // comes from rows[0], 1, whose bit wraps round to 0x40.
                    want.push_back(uint8_t(((row >> 2) | (row << 6)) & 0xFF)); // rotated right by the x origin
                }
            }
            EXPECT_EQ(got, want) << setup;
        }
    }
}

} // namespace
