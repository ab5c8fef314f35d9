// Every render entry of every rasteriser against the oracle, for all sixteen
// mixes, on random scenes: random memory with guard bytes around the draw
// target and the buffer, random colours, patterns, stipple and clip
// rectangle, random shapes partly off the surface. The whole framebuffer
// must come out as the oracle has it, guard bytes included.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include <memory>

#include "harness.h"

using namespace ref2dtest;

namespace {

// Formats the call descriptions for the failure messages. vsnprintf cuts text at 255 characters
// plus the terminator, so a longer message is shortened and never overruns the buffer. Nothing
// here checks the arguments against the format, so callers have to match the types themselves, as
// everyMix does by casting the clip values to long long for %lld.
std::string fmt(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A 32-bit FNV-1a hash of the entry's name. Unlike std::hash, it gives the same value with every
// standard library, so an entry keeps its scenes from one build to the next and a reported case
// can be run again.
uint32_t nameSeed(const char *name)
{
    uint32_t h = 2166136261u;
    for (; *name; ++name)
        h = (h ^ uint8_t(*name)) * 16777619u;
    return h;
}

// One instance of the fixture covers one test at one depth, given by the parameter. The tests
// supply only the random arguments and the paired calls; everyMix builds the scenes, compares the
// memory and reports.
class Oracle : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        bits = GetParam();
        // The rasteriser is built once per test and then serves every scene of it, so state set
        // for one scene stays in it until the next scene sets it again.
        r = std::make_unique<Rasteriser>(bits);
    }

    // For every mix, `cases` random scenes: draw runs one call on the
    // rasteriser (scene.mem) and on the oracle (expected) and describes it.
    template <class F> void everyMix(const char *entry, int cases, F draw)
    {
        for (int mix = 0; mix < 16; ++mix) {
            for (int c = 0; c < cases; ++c) {
                // The seed depends only on the entry, depth, mix and case, so one failing case can
                // be rebuilt without running those before it. At 8 bits, mix 3, case 5, for
                // example, the name's hash is raised by 8000 + 300 + 5 = 8305; unsigned arithmetic
                // lets the sum wrap harmlessly.
                std::mt19937 rng(nameSeed(entry) + 1000u * bits + 100u * mix + c);
                Scene scene = makeScene(rng, bits);
                Both both(*r, bits);
                both.init(scene, bits);
                both.randomState(rng, scene);
                both.mix(mix);
                // The copy is taken after the scene and state are complete and before anything is
                // drawn, so both sides start from the same bytes. A draw callback that changes
                // scene.mem other than through the entry has to make the same change in expected,
                // as paintTransparent does.
                std::vector<uint8_t> expected = scene.mem;
                std::string call = draw(scene, both, expected, rng, mix);
                // An empty string means that the two memories agree; otherwise the text describes
                // the difference and goes at the end of the message.
                std::string diff = compare(scene, expected, scene.mem);
                if (!diff.empty()) {
                    ADD_FAILURE() << entry << " at " << bits << " bits per pixel, mix " << mix << ", case " << c
                                  << " (target " << scene.width() << " x " << scene.height() << ", stride "
                                  << scene.target.stride << ", clip "
                                  << (both.model.clip ? fmt("%lld,%lld %lldx%lld", (long long)both.model.clipX,
                                                            (long long)both.model.clipY, (long long)both.model.clipW,
                                                            (long long)both.model.clipH)
                                                      : std::string("off"))
                                  << "): " << call << ": " << diff;
                    // Only the first differing scene of an entry is reported. ADD_FAILURE does not
                    // end the test, so a test that loops over several entries still goes on to the
                    // next one.
                    return;
                }
            }
        }
    }

    // A placeholder until SetUp stores the depth under test.
    int bits = 8;
    std::unique_ptr<Rasteriser> r;
};

// Cases per mix: 12 x 16 mixes make 192 scenes for an entry at one depth, and the tests that pass
// twice this run 384. Keep the number passed to everyMix at 100 or below, since case 100 of one
// mix would have the same seed as case 0 of the next.
const int kCases = 12;

TEST_P(Oracle, SolidAndPatternRectangles)
{
    struct Entry {
        const char *name;
        int kind;
        // A pointer to a member that is itself a function pointer. The function is looked up in
        // the render table at each call, after the scene's state has been set, so whatever the
        // table holds at that moment is what gets tested.
        void (*GA_renderTable::*slot)(int32_t, int32_t, int32_t, int32_t);
    } entries[] = {{"DrawRect", 0, &GA_renderTable::DrawRect},
                   {"DrawPattRect", 1, &GA_renderTable::DrawPattRect},
                   {"DrawColorPattRect", 2, &GA_renderTable::DrawColorPattRect}};
    for (const Entry &e : entries) {
        everyMix(e.name, kCases, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
            // Each rnd call stands in its own declarator, which fixes the order of the draws.
            // Written as arguments of one call, their order would be up to the compiler and the
            // same seed could give different scenes.
            int32_t x = rnd(rng, -6, s.width() + 6), y = rnd(rng, -6, s.height() - 1);
            // Zero and negative sizes are included. The height is at most what remains below y, so
            // y + h never passes the bottom of the target: with 20 rows and y = 15, h is at most
            // 5. As y is at most height - 1, the upper limit is at least 1 and the range is never
            // empty.
            int32_t w = rnd(rng, -2, s.width() + 8), h = rnd(rng, -2, s.height() - y);
            (both.r.render->*e.slot)(x, y, w, h);
            both.model.rect(expected, e.kind, x, y, w, h);
            return fmt("%s(%d, %d, %d, %d)", e.name, x, y, w, h);
        });
    }
}

TEST_P(Oracle, RectanglesInAnotherBuffer)
{
    everyMix("DrawRectInBuffer", kCases, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
        int32_t x = rnd(rng, -4, s.bufWidth() + 4), y = rnd(rng, -3, s.bufRows - 1);
        // The height is limited by the buffer's own rows, not the target's: with 8 rows and y = 6,
        // h is at most 2. The width may reach past either side of the buffer.
        int32_t w = rnd(rng, -1, s.bufWidth() + 6), h = rnd(rng, -1, s.bufRows - y);
        both.r.render->DrawRectInBuffer(s.bufOffset, s.bufStride, x, y, w, h);
        both.model.rectInBuffer(expected, s.bufOffset, s.bufStride, x, y, w, h);
        return fmt("DrawRectInBuffer(%u, %u, %d, %d, %d, %d)", s.bufOffset, s.bufStride, x, y, w, h);
    });
}

TEST_P(Oracle, Scans)
{
    struct Entry {
        const char *name;
        int kind;
        void (*GA_renderTable::*slot)(int32_t, int32_t, int32_t);
    } entries[] = {{"DrawScan", 0, &GA_renderTable::DrawScan},
                   {"DrawPattScan", 1, &GA_renderTable::DrawPattScan},
                   {"DrawColorPattScan", 2, &GA_renderTable::DrawColorPattScan}};
    for (const Entry &e : entries) {
        everyMix(e.name, kCases, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
            int32_t y = rnd(rng, -3, s.height() - 1);
            // The two ends are drawn independently, so they come in either order and may coincide.
            int32_t x1 = rnd(rng, -6, s.width() + 6), x2 = rnd(rng, -6, s.width() + 6);
            (both.r.render->*e.slot)(y, x1, x2);
            // The last argument is the pattern row, which for a scan is the row drawn.
            both.model.span(expected, e.kind, y, x1, x2, y);
            return fmt("%s(%d, %d, %d)", e.name, y, x1, x2);
        });
    }
}

TEST_P(Oracle, ScanLists)
{
    struct Entry {
        const char *name;
        int kind;
        void (*GA_renderTable::*slot)(int32_t, int32_t, const GA_span *);
    } entries[] = {{"DrawScanList", 0, &GA_renderTable::DrawScanList},
                   {"DrawPattScanList", 1, &GA_renderTable::DrawPattScanList},
                   {"DrawColorPattScanList", 2, &GA_renderTable::DrawColorPattScanList}};
    for (const Entry &e : entries) {
        everyMix(e.name, kCases, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
            int32_t y = rnd(rng, -6, s.height() - 1), count = rnd(rng, -1, s.height() - y);
            // With a count of 0 or -1 the list still has one element, so the entry gets a pointer
            // to a real span and has to draw nothing because of the count alone.
            std::vector<GA_span> spans(count > 0 ? count : 1);
            for (GA_span &sp : spans) {
                sp.x1 = int16_t(rnd(rng, -8, s.width() + 8));
                // One span in six is given equal ends, a case that independent random values would
                // seldom produce.
                sp.x2 = rnd(rng, 0, 5) ? int16_t(rnd(rng, -8, s.width() + 8)) : sp.x1;
            }
            (both.r.render->*e.slot)(y, count, spans.data());
            // Span n belongs to row y + n and takes its pattern row from there too. For a count of
            // 0 or less the loop does not run, so the model leaves the memory as it was.
            for (int32_t n = 0; n < count; ++n)
                both.model.span(expected, e.kind, y + n, spans[n].x1, spans[n].x2, y + n);
            return fmt("%s(%d, %d, spans)", e.name, y, count);
        });
    }
}

TEST_P(Oracle, Trapezoids)
{
    struct Entry {
        const char *name;
        int kind;
        void (*GA_renderTable::*slot)(GA_trapezoid *);
    } entries[] = {{"DrawTrap", 0, &GA_renderTable::DrawTrap},
                   {"DrawPattTrap", 1, &GA_renderTable::DrawPattTrap},
                   {"DrawColorPattTrap", 2, &GA_renderTable::DrawColorPattTrap}};
    for (const Entry &e : entries) {
        everyMix(e.name, kCases, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
            GA_trapezoid t;
            t.y = rnd(rng, -6, s.height() - 1);
            t.count = rnd(rng, -1, s.height() - t.y);
            // Edges are in 16.16 fixed point, up to 8 pixels outside either side. The slopes below
            // reach 3 pixels per row either way; 98304, for example, is 1.5 pixels. The edges are
            // independent, so they may start crossed or cross on the way down.
            t.x1 = rnd(rng, -8 * 65536, (s.width() + 8) * 65536);
            t.x2 = rnd(rng, -8 * 65536, (s.width() + 8) * 65536);
            t.slope1 = rnd(rng, -3 * 65536, 3 * 65536);
            t.slope2 = rnd(rng, -3 * 65536, 3 * 65536);
            // The description is made before the call because the entry writes to the record;
            // afterwards it would show the results instead of the arguments.
            std::string call = fmt("%s({y %d, count %d, x1 0x%X, x2 0x%X, slope1 %d, slope2 %d})", e.name, t.y, t.count,
                                   t.x1, t.x2, t.slope1, t.slope2);
            // The model starts from a copy of the untouched record. It takes y, x1 and x2 by
            // reference and advances them in the copy, while count and both slopes are passed by
            // value and so are expected back unchanged.
            GA_trapezoid want = t;
            (both.r.render->*e.slot)(&t);
            both.model.trap(expected, e.kind, want.y, want.count, want.x1, want.x2, want.slope1, want.slope2);
            // The record is checked apart from the pixels. A mismatch here is recorded but does
            // not stop everyMix, so one entry can report several wrong records, whereas it reports
            // only one wrong picture. std::hex stays in force on the stream, hence the std::dec
            // before the next y.
            EXPECT_TRUE(t.y == want.y && t.x1 == want.x1 && t.x2 == want.x2 && t.count == want.count &&
                        t.slope1 == want.slope1 && t.slope2 == want.slope2)
                << call << ": record written back as y " << t.y << ", x1 0x" << std::hex << t.x1 << ", x2 0x" << t.x2
                << "; expected y " << std::dec << want.y << ", x1 0x" << std::hex << want.x1 << ", x2 0x" << want.x2;
            return call;
        });
    }
}

TEST_P(Oracle, Lines)
{
    everyMix("DrawIntegerLine", kCases * 2, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
        // The ends are independent, so lines run in every direction, and either the first or the
        // second end may be the lower one from which the model starts walking.
        int32_t x1 = rnd(rng, -6, s.width() + 6), y1 = rnd(rng, -6, s.height() - 1);
        int32_t x2 = rnd(rng, -6, s.width() + 6), y2 = rnd(rng, -6, s.height() - 1);
        both.r.render->DrawIntegerLine(x1, y1, x2, y2);
        both.model.line(expected, false, x1, y1, x2, y2);
        return fmt("DrawIntegerLine(%d, %d, %d, %d)", x1, y1, x2, y2);
    });
    everyMix("DrawLine", kCases * 2, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
        // The largest y is one unit of 1/65536 below the bottom edge: for 10 rows it is 0x9FFFF,
        // still within row 9. The message prints these values in hexadecimal, where the integer
        // part is the upper four digits and -6 pixels reads 0xFFFA0000.
        int32_t x1 = rnd(rng, -6 * 65536, (s.width() + 6) * 65536), y1 = rnd(rng, -6 * 65536, s.height() * 65536 - 1);
        int32_t x2 = rnd(rng, -6 * 65536, (s.width() + 6) * 65536), y2 = rnd(rng, -6 * 65536, s.height() * 65536 - 1);
        both.r.render->DrawLine(x1, y1, x2, y2);
        both.model.line(expected, true, x1, y1, x2, y2);
        return fmt("DrawLine(0x%X, 0x%X, 0x%X, 0x%X)", x1, y1, x2, y2);
    });
}

TEST_P(Oracle, StippleLines)
{
    everyMix("DrawStippleLine", kCases * 2, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
        int32_t x1 = rnd(rng, -6 * 65536, (s.width() + 6) * 65536), y1 = rnd(rng, -6 * 65536, s.height() * 65536 - 1);
        int32_t x2 = rnd(rng, -6 * 65536, (s.width() + 6) * 65536), y2 = rnd(rng, -6 * 65536, s.height() * 65536 - 1);
        // The phase goes below zero and beyond 16, so the position in the 16-bit stipple has to
        // wrap in both directions.
        int32_t drawLast = rnd(rng, 0, 1), phase = rnd(rng, -20, 40);
        both.r.render->DrawStippleLine(x1, y1, x2, y2, drawLast, phase);
        both.model.stippleLine(expected, x1, y1, x2, y2, drawLast, phase);
        return fmt("DrawStippleLine(0x%X, 0x%X, 0x%X, 0x%X, %d, %d) stipple 0x%04X", x1, y1, x2, y2, drawLast, phase,
                   both.model.stipple);
    });
}

TEST_P(Oracle, MonoImagesFromSystemMemory)
{
    struct Entry {
        const char *name;
        bool lsbFirst;
        void (*GA_renderTable::*slot)(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t *, int32_t);
    } entries[] = {{"PutMonoImageMSBSys", false, &GA_renderTable::PutMonoImageMSBSys},
                   {"PutMonoImageLSBSys", true, &GA_renderTable::PutMonoImageLSBSys}};
    for (const Entry &e : entries) {
        everyMix(e.name, kCases, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
            int32_t bytesPerRow = rnd(rng, 1, 6);
            int32_t x = rnd(rng, -6, s.width() + 6), y = rnd(rng, -4, s.height() - 1);
            int32_t w = rnd(rng, -1, bytesPerRow * 8 + 4), h = rnd(rng, -1, s.height() - y);
            int32_t transparent = rnd(rng, 0, 1);
            // At least one row is allocated, so the entry gets a pointer to real data even when
            // the height is 0 or negative.
            std::vector<uint8_t> image(size_t(h > 0 ? h : 1) * bytesPerRow);
            for (uint8_t &b : image)
                b = uint8_t(rng());
            (both.r.render->*e.slot)(x, y, w, h, bytesPerRow, image.data(), transparent);
            // The image is a separate vector that starts at its first bit, hence source offset 0
            // and source corner 0, 0.
            both.model.monoImage(expected, image, 0, bytesPerRow, 0, 0, x, y, w, h, e.lsbFirst, transparent);
            return fmt("%s(%d, %d, %d, %d, %d, image, %d)", e.name, x, y, w, h, bytesPerRow, transparent);
        });
    }
}

TEST_P(Oracle, MonoImagesFromVideoMemory)
{
    struct Entry {
        const char *name;
        bool lsbFirst;
        void (*GA_renderTable::*slot)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                      int32_t);
    } entries[] = {{"PutMonoImageMSBLin", false, &GA_renderTable::PutMonoImageMSBLin},
                   {"PutMonoImageLSBLin", true, &GA_renderTable::PutMonoImageLSBLin}};
    for (const Entry &e : entries) {
        everyMix(e.name, kCases, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int) {
            int32_t x = rnd(rng, -6, s.width() + 6), y = rnd(rng, -4, s.height() - 1);
            int32_t srcX = rnd(rng, -4, 16), srcY = rnd(rng, -2, int32_t(s.bufRows) - 1);
            int32_t w = rnd(rng, -1, s.width() + 4);
            // The height has to fit the rows left in both the target and the buffer. With 5 target
            // rows and 8 buffer rows left, it is at most 5.
            int32_t h = rnd(rng, -1, std::min(s.height() - y, int32_t(s.bufRows) - srcY));
            int32_t transparent = rnd(rng, 0, 1);
            // The source lies in the same memory that the entry draws into, so the model reads
            // from a copy made before the call. Passing expected as both source and destination
            // would let the model read pixels it had just written.
            const std::vector<uint8_t> before = s.mem;
            (both.r.render->*e.slot)(x, y, srcX, srcY, w, h, s.bufStride, s.bufOffset, transparent);
            // The model takes the source offset before the stride, while the entry above takes the
            // stride first. Both are plain integers, so swapping them would still compile.
            both.model.monoImage(expected, before, s.bufOffset, s.bufStride, srcX, srcY, x, y, w, h, e.lsbFirst,
                                 transparent);
            return fmt("%s(%d, %d, %d, %d, %d, %d, %u, %u, %d)", e.name, x, y, srcX, srcY, w, h, s.bufStride,
                       s.bufOffset, transparent);
        });
    }
}

// A block within the draw target; the blit's own mix is used, not the
// state's.
struct BlitCase {
    // The order is that of the blit entries' arguments: source corner, size, destination corner.
    int32_t sx, sy, w, h, dx, dy;
};

BlitCase randomBlit(std::mt19937 &rng, int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH)
{
    BlitCase b;
    // The height is chosen first because the limits of both starting rows depend on it.
    b.h = rnd(rng, -1, std::min(srcH, dstH));
    b.w = rnd(rng, -1, std::max(srcW, dstW) + 4);
    // A height of -1 counts as 0 here, so the last possible starting row is the end of the surface
    // and not one row beyond it.
    int32_t h = std::max(b.h, 0);
    // The block may start up to 4 rows above either surface but never ends below it. With 10
    // source rows, 6 target rows and a height of 5, sy is at most 5 and dy at most 1. Columns have
    // no such limit and may run off both sides.
    b.sy = rnd(rng, -4, srcH - h);
    b.dy = rnd(rng, -4, dstH - h);
    b.sx = rnd(rng, -6, srcW + 2);
    b.dx = rnd(rng, -6, dstW + 2);
    return b;
}

// Paints a quarter of the pixels of a surface in one colour, which becomes
// the transparent colour.
uint32_t paintTransparent(Scene &s, std::vector<uint8_t> &expected, std::mt19937 &rng, uint32_t offset, uint32_t stride,
                          int32_t rows)
{
    // The colour is cut to the bytes of a pixel. Four bytes are a case of their own because
    // shifting a 32-bit value by 32 is undefined.
    uint32_t color = rng() & (s.B == 4 ? 0xFFFFFFFFu : (1u << (8 * s.B)) - 1);
    // Both memories are painted, since expected was copied before the draw callback ran. Columns
    // run over the whole stride, padding included; bytes that do not make up a full pixel are left
    // alone, as the last 2 of a 50-byte line at 3 bytes per pixel. The lowest byte goes first, so
    // 0x123456 is stored as 56 34 12.
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < int32_t(stride) / s.B; ++x)
            if (rnd(rng, 0, 3) == 0)
                for (int k = 0; k < s.B; ++k)
                    s.mem[offset + y * stride + x * s.B + k] = expected[offset + y * stride + x * s.B + k] =
                        uint8_t(color >> (8 * k));
    return color;
}

TEST_P(Oracle, BlitsWithinTheTarget)
{
    for (int transparent = 0; transparent < 2; ++transparent) {
        const char *name = transparent ? "SrcTransBlt" : "BitBlt";
        everyMix(name, kCases * 2, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int mix) {
            // The state's mix is made to differ from the one passed to the blit, so an entry that
            // used the wrong one would draw something else. For mix 12 the state holds (12 + 5) %
            // 16 = 1.
            both.mix((mix + 5) % 16);
            uint32_t tc = transparent ? paintTransparent(s, expected, rng, s.target.offset, s.target.stride, s.height())
                                      : 0;
            BlitCase b = randomBlit(rng, s.width(), s.height(), s.width(), s.height());
            if (transparent)
                both.r.render->SrcTransBlt(b.sx, b.sy, b.w, b.h, b.dx, b.dy, mix, tc);
            else
                both.r.render->BitBlt(b.sx, b.sy, b.w, b.h, b.dx, b.dy, mix);
            // Source and target are the same surface here, so the blocks can overlap in any
            // direction; the model reads the source as it was before the blit.
            both.model.blit(expected, s.target.offset, s.target.stride, b.sx, b.sy, b.w, b.h, b.dx, b.dy, mix,
                            transparent, tc);
            return fmt("%s(%d, %d, %d, %d, %d, %d, %d, 0x%X)", name, b.sx, b.sy, b.w, b.h, b.dx, b.dy, mix, tc);
        });
    }
}

TEST_P(Oracle, BlitsFromAnotherSurface)
{
    for (int transparent = 0; transparent < 2; ++transparent) {
        const char *name = transparent ? "SrcTransBltLin" : "BitBltLin";
        everyMix(name, kCases * 2, [&](Scene &s, Both &both, std::vector<uint8_t> &expected, std::mt19937 &rng, int mix) {
            both.mix((mix + 3) % 16);
            // Half the time the source is the draw target itself.
            bool self = rnd(rng, 0, 1);
            // Offset, stride and row count have to be switched together, as they bound both the
            // painting and the random block. With the target as its own source, the blocks can
            // overlap although the surface is passed explicitly.
            uint32_t offset = self ? s.target.offset : s.bufOffset;
            uint32_t stride = self ? s.target.stride : s.bufStride;
            int32_t rows = self ? s.height() : int32_t(s.bufRows);
            uint32_t tc = transparent ? paintTransparent(s, expected, rng, offset, stride, rows) : 0;
            // The source width is the whole stride in pixels, so the block may also read the
            // padding at the end of a line.
            BlitCase b = randomBlit(rng, int32_t(stride) / s.B, rows, s.width(), s.height());
            if (transparent)
                both.r.render->SrcTransBltLin(offset, stride, b.sx, b.sy, b.w, b.h, b.dx, b.dy, mix, tc);
            else
                both.r.render->BitBltLin(offset, stride, b.sx, b.sy, b.w, b.h, b.dx, b.dy, mix);
            both.model.blit(expected, offset, stride, b.sx, b.sy, b.w, b.h, b.dx, b.dy, mix, transparent, tc);
            return fmt("%s(%u, %u, %d, %d, %d, %d, %d, %d, %d, 0x%X)", name, offset, stride, b.sx, b.sy, b.w, b.h, b.dx,
                       b.dy, mix, tc);
        });
    }
}

// Each depth becomes a separate test, named for example Depths/Oracle.Lines/24bpp, so that one
// depth can be picked with a filter. GoogleTest requires these suffixes to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Depths, Oracle, ::testing::Values(8, 15, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "bpp"; });

} // namespace
