// The pixel-by-pixel model of the 2D entries (see oracle.h).
#include "oracle.h"

#include <stdlib.h>

namespace ref2dtest {

// Computes, one pixel at a time, what the 2D entries should leave in memory. Shapes are broken
// into spans or pixel lists, and most of them end in plot, which tests the bounds and clip, reads
// the old pixel, mixes and stores. blit and rectInBuffer write memory themselves, since they use
// another mix or another surface. The drawing methods are const and read the colours, patterns,
// clip and mix held in Model, so that state must be set before they are called.
uint32_t mixBits(int mix, uint32_t src, uint32_t dst, int bits)
{
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i) {
        int s = (src >> i) & 1, d = (dst >> i) & 1;
        // mix is a four-entry truth table indexed by 2 * s + d. Mix 6 is binary 0110, so the
        // result is 1 just where s and d differ, an exclusive or; mix 12 copies the source.
        out |= uint32_t((mix >> (2 * s + d)) & 1) << i;
    }
    return out;
}

// C++ division rounds towards zero, which would shift negative coordinates by one: -3 / 2 gives
// -1, but the floor is -2.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Returns the pixels from the lower end upwards, whichever end the caller named first.
// firstIsLower lets stippleLine restore the caller's order; it is false for equal y, where the
// list starts at the second end.
std::vector<Pixel> linePixels(bool fixed, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool &firstIsLower)
{
    // The lower end is the one with the larger y; the engine starts there.
    firstIsLower = y1 > y2;
    int64_t xb = firstIsLower ? x1 : x2, yb = firstIsLower ? y1 : y2;
    int64_t xt = firstIsLower ? x2 : x1, yt = firstIsLower ? y2 : y1;
    const int64_t one = fixed ? 65536 : 1;
    int64_t xbPix = floorDiv(xb, one), ybPix = floorDiv(yb, one);
    int64_t xtPix = floorDiv(xt, one), ytPix = floorDiv(yt, one);
    int64_t dx = xb - xt, dy = yb - yt; // in the ends' own units
    // The x change a row, 12.20 fixed point, and the start position.
    int64_t slope, start;
    if (!fixed) {
        // Negated because the walk goes up: from (0, 10) to (5, 0) dx is -5 and dy is 10, so x
        // grows by half a pixel a row.
        slope = dy != 0 ? -((dx * 1048576) / dy) : 0;
        start = xb * 1048576;
    } else {
        // Dividing before the multiplication by 16 drops the low four bits. For a slope of 1/3
        // this gives 21845 * 16 = 349520, not 349525, and the pixels depend on it.
        slope = dy != 0 ? -(((dx * 65536) / dy) * 16) : 0;
        start = xb * 16;
    }
    // dy is never negative here. An exact diagonal counts as steep and gets one pixel a row.
    bool flat = llabs(dx) > dy;
    if (flat) {
        // Half a row's step puts the end of each run midway between rows. For a negative slope,
        // adding just under one pixel turns the later floor into a ceiling, so leftward lines
        // mirror rightward ones.
        start += slope / 2;
        if (slope < 0)
            start += 0xFFFFF;
    }
    int64_t rows = ybPix - ytPix;
    int64_t lo = xbPix < xtPix ? xbPix : xtPix, hi = xbPix < xtPix ? xtPix : xbPix;
    auto clamp = [&](int64_t x) { return x < lo ? lo : (x > hi ? hi : x); };

    std::vector<Pixel> out;
    int64_t position = start, previous = 0;
    for (int64_t i = 0; i <= rows; ++i) {
        int64_t y = ybPix - i;
        int64_t here = floorDiv(position, 1048576);
        // Also taken by fixed-point lines whose ends differ in y but share a pixel row.
        if (rows == 0) {
            // One row: the whole run between the ends, from the lower end on.
            if (xtPix >= xbPix)
                for (int64_t x = xbPix; x <= xtPix; ++x)
                    out.push_back({x, y});
            else
                for (int64_t x = xbPix; x >= xtPix; --x)
                    out.push_back({x, y});
        } else if (!flat) {
            // One pixel a row; the upper end's row takes the upper end.
            out.push_back({i == rows ? xtPix : clamp(here), y});
        } else if (slope > 0) {
            // A run starts just after the previous one. From (0, 2) up to (6, 0) the slope is 3
            // and the start 1.5, giving columns 0-1, 2-4 and 5-6.
            int64_t from = clamp(i == 0 ? xbPix : previous + 1);
            int64_t to = clamp(i == rows ? xtPix : here);
            for (int64_t x = from; x <= to; ++x)
                out.push_back({x, y});
        } else {
            int64_t from = clamp(i == 0 ? xbPix : previous - 1);
            int64_t to = clamp(i == rows ? xtPix : here);
            for (int64_t x = from; x >= to; --x)
                out.push_back({x, y});
        }
        previous = here;
        position += slope;
    }
    return out;
}

uint32_t Model::load(const std::vector<uint8_t> &mem, uint64_t at) const
{
    uint32_t v = 0;
    for (int i = 0; i < B; ++i)
        v |= uint32_t(mem.at(at + i)) << (8 * i);
    return v;
}

void Model::store(std::vector<uint8_t> &mem, uint64_t at, uint32_t v) const
{
    for (int i = 0; i < B; ++i)
        mem.at(at + i) = uint8_t(v >> (8 * i));
}

// The right limit is the whole pixels in the stride, not the target's width. There is no lower
// limit on rows, so callers keep y inside memory unless the clip does.
bool Model::drawable(int64_t x, int64_t y) const
{
    if (x < 0 || y < 0 || x >= int64_t(stride / B))
        return false;
    if (clip && (x < clipX || x >= clipX + clipW || y < clipY || y >= clipY + clipH))
        return false;
    return true;
}

void Model::plot(std::vector<uint8_t> &mem, int64_t x, int64_t y, uint32_t s) const
{
    // This must come before the address is computed, since a negative x or y would wrap when made
    // unsigned.
    if (!drawable(x, y))
        return;
    uint64_t at = offset + uint64_t(y) * stride + uint64_t(x) * B;
    store(mem, at, mixBits(mix, s & mask(), load(mem, at), bits));
}

// Bit 0x80 is the leftmost pixel. The pattern is tied to target columns, not to the shape, and & 7
// also works left of zero: -1 gives 7.
bool Model::monoAt(int64_t x, int64_t row, uint32_t &s) const
{
    uint8_t bits8 = mono[monoIndex][row & 7];
    bool set = (bits8 & (0x80 >> (x & 7))) != 0;
    s = set ? fg : bg;
    return set || !monoTransparent;
}

bool Model::colorAt(int64_t x, int64_t row, uint32_t &s) const
{
    uint32_t v = 0;
    const uint8_t *p = color[colorIndex] + ((row & 7) * 8 + (x & 7)) * B;
    for (int i = 0; i < B; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    s = v;
    return !colorTransparent || v != (colorTransparentValue & mask());
}

// Kind 1 is the mono pattern, 2 the colour pattern, and other values the plain foreground. The
// ends may come in either order; equal ends draw nothing.
void Model::span(std::vector<uint8_t> &mem, int kind, int64_t y, int64_t x1, int64_t x2, int64_t patternRow) const
{
    int64_t from = x1 < x2 ? x1 : x2, to = x1 < x2 ? x2 : x1; // the larger end is not drawn
    for (int64_t x = from; x < to; ++x) {
        uint32_t s = fg;
        bool drawn = true;
        if (kind == 1)
            drawn = monoAt(x, patternRow, s);
        else if (kind == 2)
            drawn = colorAt(x, patternRow, s);
        if (drawn)
            plot(mem, x, y, s);
    }
}

void Model::rect(std::vector<uint8_t> &mem, int kind, int64_t x, int64_t y, int64_t w, int64_t h) const
{
    for (int64_t r = y; r < y + h; ++r)
        if (w > 0)
            span(mem, kind, r, x, x + w, r);
}

// Neither the clip nor the target's stride applies here; columns are limited by the buffer's own
// stride.
void Model::rectInBuffer(std::vector<uint8_t> &mem, uint32_t bufOffset, uint32_t bufStride, int64_t x, int64_t y,
                         int64_t w, int64_t h) const
{
    for (int64_t r = y; r < y + h; ++r)
        for (int64_t c = x; c < x + w; ++c) {
            if (c < 0 || r < 0 || c >= int64_t(bufStride / B))
                continue;
            uint64_t at = bufOffset + uint64_t(r) * bufStride + uint64_t(c) * B;
            store(mem, at, mixBits(mix, fg, load(mem, at), bits));
        }
}

// y, x1 and x2 are left at the row after the last one, so a following call can continue the shape.
// A count of zero or less changes nothing.
void Model::trap(std::vector<uint8_t> &mem, int kind, int32_t &y, int32_t count, int32_t &x1, int32_t &x2,
                 int32_t slope1, int32_t slope2) const
{
    if (count <= 0)
        return;
    int64_t e1 = x1, e2 = x2;
    for (int32_t n = 0; n < count; ++n) {
        // Each edge rounded to the nearest pixel, halves upwards.
        int64_t left = floorDiv(e1 + 32768, 65536), right = floorDiv(e2 + 32768, 65536);
        // The pattern row is n, counted from the first row of this call, whereas rect uses the
        // target row.
        span(mem, kind, int64_t(y) + n, left, right, n);
        e1 += slope1;
        e2 += slope2;
    }
    y += count;
    x1 = int32_t(e1);
    x2 = int32_t(e2);
}

void Model::line(std::vector<uint8_t> &mem, bool fixed, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    bool firstIsLower;
    for (const Pixel &p : linePixels(fixed, x1, y1, x2, y2, firstIsLower))
        plot(mem, p.x, p.y, fg);
}

void Model::stippleLine(std::vector<uint8_t> &mem, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t drawLast,
                        int32_t phase) const
{
    bool firstIsLower;
    std::vector<Pixel> pixels = linePixels(true, x1, y1, x2, y2, firstIsLower);
    const size_t n = pixels.size();
    for (size_t k = 0; k < n; ++k) {
        // k counts from the caller's first end.
        const Pixel &p = firstIsLower ? pixels[k] : pixels[n - 1 - k];
        // The pixel left out is at the caller's second end, whichever way the line was walked.
        if (k == n - 1 && !drawLast)
            continue;
        // The pattern is read from bit 15 down. A negative phase wraps correctly, as 16 divides
        // 2^32: phase -1 starts at bit 0. Clear bits draw the background.
        int bit = 15 - int((uint32_t(phase) + uint32_t(k)) % 16);
        plot(mem, p.x, p.y, (stipple >> bit) & 1 ? fg : bg);
    }
}

void Model::monoImage(std::vector<uint8_t> &mem, const std::vector<uint8_t> &data, uint64_t src, int64_t srcStride,
                      int64_t srcX, int64_t srcY, int64_t x, int64_t y, int64_t w, int64_t h, bool lsbFirst,
                      bool transparent) const
{
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) {
            int64_t bx = srcX + c, by = srcY + r;
            // Only bits inside the source's rows exist.
            if (bx < 0 || by < 0 || bx >= srcStride * 8 || !drawable(x + c, y + r))
                continue;
            uint8_t byte = data.at(src + by * srcStride + bx / 8);
            // For bx 10, in the second byte of a row, the mask is 0x04 with lsbFirst and 0x20
            // without.
            bool set = lsbFirst ? (byte >> (bx % 8)) & 1 : (byte << (bx % 8)) & 0x80;
            if (set || !transparent)
                plot(mem, x + c, y + r, set ? fg : bg);
        }
}

void Model::blit(std::vector<uint8_t> &mem, uint32_t srcOffset, uint32_t srcStride, int64_t sx, int64_t sy,
                 int64_t w, int64_t h, int64_t dx, int64_t dy, int blitMix, bool transparent,
                 uint32_t transparentColor) const
{
    // Reading from a copy keeps overlapping areas right: a pixel already overwritten is still read
    // with its old value.
    const std::vector<uint8_t> before = mem;
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) {
            int64_t px = sx + c, py = sy + r;
            if (px < 0 || py < 0 || px >= int64_t(srcStride / B) || !drawable(dx + c, dy + r))
                continue;
            uint32_t s = load(before, srcOffset + uint64_t(py) * srcStride + uint64_t(px) * B);
            if (transparent && s == (transparentColor & mask()))
                continue;
            uint64_t at = offset + uint64_t(dy + r) * stride + uint64_t(dx + c) * B;
            // Uses the mix passed in, not the one set in the model.
            store(mem, at, mixBits(blitMix, s, load(before, at), bits));
        }
}

} // namespace ref2dtest
