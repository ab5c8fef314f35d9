// The reference rasteriser: the 2D state (function group 5) and every drawing
// function (function group 6) in software, into a framebuffer surface the
// host names. One source, built once per pixel size (REF2D_BITS_PER_PIXEL 8,
// 16, 24 or 32; 15 bits use the 16-bit build); it draws exactly as the
// device's 2D engine does, so that the two can be compared pixel by pixel and
// stand in for each other operation by operation.
//
// Where drawing may go. A pixel (x, y) of a surface lies at
// framebuffer + offset + y x stride + x x bytes per pixel. Like the device,
// the rasteriser does not stop at the draw target's width and height: hosts
// keep off-screen areas (pixmap caches, image stores) below the visible
// surface and draw there too. It does stop at the edges of a line (0 <= x <
// stride / bytes per pixel), above the first line (y >= 0) and where a line
// would leave the address space; with the clip rectangle on, drawing into
// the draw target also stays inside that rectangle.
#include "kestrix/ga2d.h"
#include "kestrix/ref2d.h"
#include "klibc.h"

#ifndef REF2D_BITS_PER_PIXEL
#error "REF2D_BITS_PER_PIXEL must be 8, 16, 24 or 32"
#endif

namespace {

constexpr int kBits = REF2D_BITS_PER_PIXEL;
constexpr uint32_t kBytes = kBits / 8;
static_assert(kBits == 8 || kBits == 16 || kBits == 24 || kBits == 32, "one of the four pixel sizes");
constexpr uint32_t kPixelMask = kBytes == 4 ? 0xFFFFFFFFu : (1u << (8 * kBytes)) - 1;
constexpr uint32_t kColorPatternBytes = 64 * kBytes;

typedef uint16_t __attribute__((may_alias, aligned(1))) UnalignedU16;
typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedU32;
typedef uint32_t __attribute__((may_alias)) AlignedU32;

inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

// ---------------------------------------------------------------------------
// Pixels and mixes

inline uint32_t loadPixel(const uint8_t *p)
{
    if constexpr (kBytes == 1)
        return *p;
    else if constexpr (kBytes == 2)
        return *reinterpret_cast<const UnalignedU16 *>(p);
    else if constexpr (kBytes == 3)
        return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    else
        return *reinterpret_cast<const UnalignedU32 *>(p);
}

inline void storePixel(uint8_t *p, uint32_t v)
{
    if constexpr (kBytes == 1) {
        *p = uint8_t(v);
    } else if constexpr (kBytes == 2) {
        *reinterpret_cast<UnalignedU16 *>(p) = uint16_t(v);
    } else if constexpr (kBytes == 3) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        *reinterpret_cast<UnalignedU32 *>(p) = v;
    }
}

// A mix as bit operations: the result bit for source bit s and destination
// bit d is bit (2s + d) of the mix code. Written as
//   result = B(s) ^ (d & K(s)),  B(s) = b0 ^ (s & bs),  K(s) = k0 ^ (s & ks)
// with every term all ones or all zeros, so that one word of source and one
// of destination are mixed at once, whatever the pixel size.
struct MixTerms {
    uint32_t b0, bs, k0, ks;
};

MixTerms mixTermsOf(int32_t mix)
{
    uint32_t m0 = (mix & 1) ? ~0u : 0, m1 = (mix & 2) ? ~0u : 0;
    uint32_t m2 = (mix & 4) ? ~0u : 0, m3 = (mix & 8) ? ~0u : 0;
    return {m0, m0 ^ m2, m0 ^ m1, m0 ^ m1 ^ m2 ^ m3};
}

inline bool isReplace(const MixTerms &m) { return m.b0 == 0 && m.bs == ~0u && m.k0 == 0 && m.ks == 0; }
inline bool isKeep(const MixTerms &m) { return m.b0 == 0 && m.bs == 0 && m.k0 == ~0u && m.ks == 0; }

inline uint32_t mixWord(const MixTerms &m, uint32_t s, uint32_t d) { return (m.b0 ^ (s & m.bs)) ^ (d & (m.k0 ^ (s & m.ks))); }

// ---------------------------------------------------------------------------
// Runs of bytes: fills with a repeated pixel, and copies

inline void storeWords(uint32_t *p, uint32_t value, uint32_t count)
{
    __asm__ volatile("rep stosl" : "+D"(p), "+c"(count) : "a"(value) : "memory");
}

inline void moveWords(uint32_t *dst, const uint32_t *src, uint32_t count)
{
    __asm__ volatile("rep movsl" : "+D"(dst), "+S"(src), "+c"(count) : : "memory");
}

// Long runs go to the string instructions; short ones are cheaper as loops.
constexpr uint32_t kStringWords = 32;

inline uint8_t byteOf(uint32_t v, uint32_t j) { return uint8_t(v >> (8 * j)); }

inline uint32_t rotateRight(uint32_t v, uint32_t bits) { return bits ? (v >> bits) | (v << (32 - bits)) : v; }

// The pixel value repeated over a word (pixel sizes 1, 2 and 4).
inline uint32_t repeated(uint32_t v)
{
    if constexpr (kBytes == 1)
        return (v & 0xFF) * 0x01010101u;
    else if constexpr (kBytes == 2)
        return (v & 0xFFFF) * 0x00010001u;
    else
        return v;
}

// n bytes from p, p being the first byte of a pixel: byte i becomes
// b_i ^ (byte & k_i), b_i and k_i being byte (i mod pixel size) of b and k.
// With k 0 this is a plain fill.
void fillBytes(uint8_t *p, uint32_t n, uint32_t b, uint32_t k)
{
    uint32_t j = 0; // byte of the pixel that p holds
    while (n && (reinterpret_cast<uintptr_t>(p) & 3)) {
        *p = uint8_t(byteOf(b, j) ^ (*p & byteOf(k, j)));
        ++p;
        --n;
        if (++j == kBytes)
            j = 0;
    }
    uint32_t words = n >> 2;
    AlignedU32 *q = reinterpret_cast<AlignedU32 *>(p);
    if constexpr (kBytes == 3) {
        // Three words make four pixels; start them at byte j of a pixel.
        uint32_t bw[3] = {0, 0, 0}, kw[3] = {0, 0, 0};
        for (uint32_t i = 0; i < 12; ++i) {
            uint32_t jj = (j + i) % 3;
            bw[i >> 2] |= uint32_t(byteOf(b, jj)) << (8 * (i & 3));
            kw[i >> 2] |= uint32_t(byteOf(k, jj)) << (8 * (i & 3));
        }
        uint32_t i = 0;
        if (k == 0) {
            for (; i + 3 <= words; i += 3) {
                q[i] = bw[0];
                q[i + 1] = bw[1];
                q[i + 2] = bw[2];
            }
            for (uint32_t w = 0; i < words; ++i, ++w)
                q[i] = bw[w];
        } else {
            for (; i + 3 <= words; i += 3) {
                q[i] = bw[0] ^ (q[i] & kw[0]);
                q[i + 1] = bw[1] ^ (q[i + 1] & kw[1]);
                q[i + 2] = bw[2] ^ (q[i + 2] & kw[2]);
            }
            for (uint32_t w = 0; i < words; ++i, ++w)
                q[i] = bw[w] ^ (q[i] & kw[w]);
        }
        j = (j + words) % 3; // 4 x words bytes further on
    } else {
        uint32_t bw = rotateRight(repeated(b), 8 * j);
        uint32_t kw = rotateRight(repeated(k), 8 * j);
        if (kw == 0) {
            if (words >= kStringWords) {
                storeWords(reinterpret_cast<uint32_t *>(p), bw, words);
            } else {
                for (uint32_t i = 0; i < words; ++i)
                    q[i] = bw;
            }
        } else {
            for (uint32_t i = 0; i < words; ++i)
                q[i] = bw ^ (q[i] & kw);
        }
    }
    p += words * 4;
    n &= 3;
    while (n--) {
        *p = uint8_t(byteOf(b, j) ^ (*p & byteOf(k, j)));
        ++p;
        if (++j == kBytes)
            j = 0;
    }
}

// n bytes from src mixed into dst; backward runs from the last byte to the
// first, as an overlapping copy to a higher address needs.
void copyBytes(uint8_t *dst, const uint8_t *src, uint32_t n, const MixTerms &m, bool backward)
{
    const bool replace = isReplace(m);
    if (!backward) {
        while (n && (reinterpret_cast<uintptr_t>(dst) & 3)) {
            *dst = uint8_t(mixWord(m, *src, *dst));
            ++dst;
            ++src;
            --n;
        }
        uint32_t words = n >> 2;
        AlignedU32 *d = reinterpret_cast<AlignedU32 *>(dst);
        const UnalignedU32 *s = reinterpret_cast<const UnalignedU32 *>(src);
        if (replace && words >= kStringWords) {
            moveWords(reinterpret_cast<uint32_t *>(dst), reinterpret_cast<const uint32_t *>(src), words);
        } else if (replace) {
            for (uint32_t i = 0; i < words; ++i)
                d[i] = s[i];
        } else {
            for (uint32_t i = 0; i < words; ++i)
                d[i] = mixWord(m, s[i], d[i]);
        }
        dst += words * 4;
        src += words * 4;
        n &= 3;
        while (n--) {
            *dst = uint8_t(mixWord(m, *src, *dst));
            ++dst;
            ++src;
        }
    } else {
        dst += n;
        src += n;
        while (n && (reinterpret_cast<uintptr_t>(dst) & 3)) {
            --dst;
            --src;
            *dst = uint8_t(mixWord(m, *src, *dst));
            --n;
        }
        uint32_t words = n >> 2;
        AlignedU32 *d = reinterpret_cast<AlignedU32 *>(dst);
        const UnalignedU32 *s = reinterpret_cast<const UnalignedU32 *>(src);
        if (replace) {
            for (uint32_t i = 1; i <= words; ++i)
                d[-int32_t(i)] = s[-int32_t(i)];
        } else {
            for (uint32_t i = 1; i <= words; ++i)
                d[-int32_t(i)] = mixWord(m, s[-int32_t(i)], d[-int32_t(i)]);
        }
        dst -= words * 4;
        src -= words * 4;
        n &= 3;
        while (n--) {
            --dst;
            --src;
            *dst = uint8_t(mixWord(m, *src, *dst));
        }
    }
}

// ---------------------------------------------------------------------------
// Surfaces

// Pixels x0 <= x < x1 of lines y0 <= y < y1.
struct Bounds {
    int32_t x0, y0, x1, y1;
};

struct Surface {
    uint8_t *base; // line 0, pixel 0
    uint32_t stride;
    Bounds bounds; // empty when there is nothing to draw into
    uint8_t *row(int32_t y) const { return base + uint32_t(y) * stride; }
    uint8_t *at(int32_t x, int32_t y) const { return row(y) + uint32_t(x) * kBytes; }
};

struct Rasteriser {
    uint8_t *framebuffer;
    GA_drawTarget target;
    GA_accessFunc beginAccess, endAccess;
    Surface view;   // the draw target as a blit source: line bounds only
    Surface dst;    // the draw target as a destination: also the clip rectangle
    int32_t clipEnabled, clipX, clipY, clipWidth, clipHeight;
    int32_t mix;
    MixTerms mixTerms;
    uint32_t foreground, background;
    uint8_t monoPatterns[8][8];
    int32_t monoIndex;
    int32_t monoTransparent;
    uint8_t colorPatterns[8][kColorPatternBytes];
    int32_t colorIndex;
    int32_t colorTransparent;
    uint32_t colorTransparentValue;
    uint32_t stipple;
};

Rasteriser R;

// A surface of lines of stride bytes at offset bytes into the framebuffer,
// unitBits bits a pixel (the pixel size, or 1 for a one-bit image).
Surface surfaceAt(uint32_t offset, uint32_t stride, uint32_t unitBits = kBits)
{
    Surface s = {nullptr, stride, {0, 0, 0, 0}};
    uintptr_t fb = reinterpret_cast<uintptr_t>(R.framebuffer);
    if (!fb || !stride || offset > ~uint32_t(fb))
        return s;
    uintptr_t base = fb + offset;
    // Whole lines that lie below the top of the address space.
    uint32_t room = 0u - uint32_t(base);
    uint32_t rows = base ? room / stride : ~0u / stride;
    uint64_t perLine = uint64_t(stride) * 8 / unitBits;
    s.base = reinterpret_cast<uint8_t *>(base);
    s.bounds.x1 = int32_t(min64(int64_t(perLine), INT32_MAX));
    s.bounds.y1 = int32_t(min64(int64_t(rows), INT32_MAX));
    return s;
}

void updateSurfaces()
{
    R.view = surfaceAt(R.target.offset, R.target.stride);
    R.dst = R.view;
    if (R.clipEnabled) {
        Bounds &b = R.dst.bounds;
        b.x0 = int32_t(max64(b.x0, R.clipX));
        b.y0 = int32_t(max64(b.y0, R.clipY));
        b.x1 = int32_t(min64(b.x1, int64_t(R.clipX) + R.clipWidth));
        b.y1 = int32_t(min64(b.y1, int64_t(R.clipY) + R.clipHeight));
    }
}

inline bool rowInside(const Bounds &b, int64_t y) { return y >= b.y0 && y < b.y1; }

// Clips [xl, xr) on line y; false when nothing is left.
inline bool clipSpan(const Bounds &b, int64_t y, int64_t &xl, int64_t &xr)
{
    if (!rowInside(b, y))
        return false;
    xl = max64(xl, b.x0);
    xr = min64(xr, b.x1);
    return xl < xr;
}

// Clips a rectangle; false when nothing is left.
bool clipRect(const Bounds &b, int64_t &x, int64_t &y, int64_t &w, int64_t &h)
{
    int64_t x1 = min64(x + w, b.x1), y1 = min64(y + h, b.y1);
    x = max64(x, b.x0);
    y = max64(y, b.y0);
    w = x1 - x;
    h = y1 - y;
    return w > 0 && h > 0;
}

// Clips a copy of a w x h block from (sx, sy) of a source to (dx, dy) of a
// destination, so that both ends lie inside their bounds.
bool clipCopy(const Bounds &src, const Bounds &dst, int64_t &sx, int64_t &sy, int64_t &w, int64_t &h, int64_t &dx,
              int64_t &dy)
{
    int64_t left = max64(0, max64(dst.x0 - dx, src.x0 - sx));
    int64_t top = max64(0, max64(dst.y0 - dy, src.y0 - sy));
    sx += left;
    dx += left;
    w -= left;
    sy += top;
    dy += top;
    h -= top;
    w = min64(w, min64(dst.x1 - dx, src.x1 - sx));
    h = min64(h, min64(dst.y1 - dy, src.y1 - sy));
    return w > 0 && h > 0;
}

// The begin-access callback before the framebuffer is touched, the end one
// after.
struct Access {
    bool live;
    Access() : live(R.framebuffer != nullptr)
    {
        if (live && R.beginAccess)
            R.beginAccess();
    }
    ~Access()
    {
        if (live && R.endAccess)
            R.endAccess();
    }
};

// ---------------------------------------------------------------------------
// Spans: the shapes every primitive is drawn from

// Pixels [xl, xr) of line y in colour s, with the current mix.
inline void solidSpan(const Surface &surface, int64_t y, int64_t xl, int64_t xr, uint32_t s)
{
    if (!clipSpan(surface.bounds, y, xl, xr))
        return;
    const MixTerms &m = R.mixTerms;
    fillBytes(surface.at(int32_t(xl), int32_t(y)), uint32_t(xr - xl) * kBytes, (m.b0 ^ (s & m.bs)) & kPixelMask,
              (m.k0 ^ (s & m.ks)) & kPixelMask);
}

// A pattern line: the colours of pattern columns 0 to 7 and, per column, a
// bit that says whether the column is drawn.
struct PatternRow {
    uint32_t colors[8];
    uint32_t drawn;
};

PatternRow monoRow(uint32_t row)
{
    PatternRow p;
    uint8_t bits = R.monoPatterns[R.monoIndex][row & 7];
    p.drawn = 0;
    for (uint32_t c = 0; c < 8; ++c) {
        bool set = (bits >> (7 - c)) & 1; // bit 7 is the left pixel
        p.colors[c] = set ? R.foreground : R.background;
        if (set || !R.monoTransparent)
            p.drawn |= 1u << c;
    }
    return p;
}

PatternRow colorRow(uint32_t row)
{
    PatternRow p;
    const uint8_t *line = R.colorPatterns[R.colorIndex] + (row & 7) * 8 * kBytes;
    p.drawn = 0;
    for (uint32_t c = 0; c < 8; ++c) {
        p.colors[c] = loadPixel(line + c * kBytes);
        if (!R.colorTransparent || p.colors[c] != R.colorTransparentValue)
            p.drawn |= 1u << c;
    }
    return p;
}

// Pattern columns follow x from the draw target's origin.
void patternSpan(const Surface &surface, int64_t y, int64_t xl, int64_t xr, const PatternRow &p)
{
    if (!clipSpan(surface.bounds, y, xl, xr))
        return;
    const MixTerms &m = R.mixTerms;
    uint8_t *d = surface.at(int32_t(xl), int32_t(y));
    for (int64_t x = xl; x < xr; ++x, d += kBytes) {
        uint32_t c = uint32_t(x) & 7;
        if (p.drawn & (1u << c))
            storePixel(d, mixWord(m, p.colors[c], loadPixel(d)));
    }
}

// The three kinds of span the scan, scan-list and trapezoid entries draw.
enum SpanKind { SOLID, MONO_PATTERN, COLOR_PATTERN };

// A span between two x positions in either order: the smaller one is drawn,
// the larger is not. patternLine picks the pattern row.
void drawSpan(SpanKind kind, int64_t y, int64_t x1, int64_t x2, int64_t patternLine)
{
    int64_t xl = x1 < x2 ? x1 : x2, xr = x1 < x2 ? x2 : x1;
    if (xl == xr)
        return;
    if (kind == SOLID)
        solidSpan(R.dst, y, xl, xr, R.foreground);
    else if (kind == MONO_PATTERN)
        patternSpan(R.dst, y, xl, xr, monoRow(uint32_t(patternLine)));
    else
        patternSpan(R.dst, y, xl, xr, colorRow(uint32_t(patternLine)));
}

void scan(SpanKind kind, int32_t y, int32_t x1, int32_t x2)
{
    Access access;
    if (R.framebuffer)
        drawSpan(kind, y, x1, x2, y);
}

// Span n of the list on line y + n; an empty span still takes its line.
void scanList(SpanKind kind, int32_t y, int32_t count, const GA_span *spans)
{
    if (!spans || count <= 0)
        return;
    Access access;
    if (!R.framebuffer)
        return;
    const Bounds &b = R.dst.bounds;
    int64_t first = max64(0, int64_t(b.y0) - y), end = min64(count, int64_t(b.y1) - y);
    for (int64_t n = first; n < end; ++n)
        drawSpan(kind, y + n, spans[n].x1, spans[n].x2, y + n);
}

// Each line of a trapezoid spans its two edges rounded to the nearest pixel
// ((edge + 0.5) rounded down); the edges move by their slopes line by line,
// and the record is left describing the lines after the last one drawn.
// Pattern rows count from the trapezoid's first line.
void trapezoid(SpanKind kind, GA_trapezoid *trap)
{
    if (!trap || trap->count <= 0)
        return;
    Access access;
    int32_t y = trap->y, count = trap->count;
    uint32_t x1 = uint32_t(trap->x1), x2 = uint32_t(trap->x2);
    uint32_t slope1 = uint32_t(trap->slope1), slope2 = uint32_t(trap->slope2);
    trap->y = int32_t(uint32_t(y) + uint32_t(count));
    if (R.framebuffer) {
        const Bounds &b = R.dst.bounds;
        int64_t first = max64(0, int64_t(b.y0) - y), end = min64(count, int64_t(b.y1) - y);
        for (int64_t n = first; n < end; ++n) {
            int32_t left = int32_t(x1 + uint32_t(n) * slope1 + 0x8000) >> 16;
            int32_t right = int32_t(x2 + uint32_t(n) * slope2 + 0x8000) >> 16;
            drawSpan(kind, y + n, left, right, n);
        }
    }
    trap->x1 = int32_t(x1 + uint32_t(count) * slope1);
    trap->x2 = int32_t(x2 + uint32_t(count) * slope2);
}

// ---------------------------------------------------------------------------
// Lines
//
// The device draws a line one row at a time, from the lower end (larger y)
// up to the upper end, both rows included. Its x position is a 12.20 fixed
// point value that starts at the lower end and moves by slope =
// -(x difference / row difference) a row. A steep line (|dx| <= dy) puts one
// pixel a row, at the position rounded down. A flat line puts a run a row,
// from where the previous row's run ended to the current position; its start
// is moved half a row on (and, going left, rounded up) so that the first and
// last rows take half runs. Every pixel stays between the two ends.

struct Line {
    int64_t start, slope;  // 12.20
    int32_t xb, yb, xt;    // the lower end and the x of the upper end, pixels
    int64_t rows;          // yb - yt
    int32_t lo, hi;        // the x range of the ends
    bool flat;
    bool firstIsLower;     // the caller's first end is the lower one
};

// From the 16.16 differences dx and dy and the ends' integer parts.
Line makeLine(int64_t xb, int64_t xt, int64_t dx, int64_t dy, int32_t xbI, int32_t ybI, int32_t xtI, int32_t ytI,
              int fractionBits, bool firstIsLower)
{
    Line l;
    l.xb = xbI;
    l.yb = ybI;
    l.xt = xtI;
    l.rows = int64_t(ybI) - ytI;
    l.lo = xbI < xtI ? xbI : xtI;
    l.hi = xbI < xtI ? xtI : xbI;
    l.firstIsLower = firstIsLower;
    if (fractionBits == 0) {
        l.slope = dy ? -((dx * (int64_t(1) << 20)) / dy) : 0;
        l.start = xb * (int64_t(1) << 20);
    } else {
        l.slope = dy ? -(((dx * 65536) / dy) * 16) : 0;
        l.start = xb * 16;
    }
    (void)xt;
    l.flat = (dx < 0 ? -dx : dx) > dy;
    if (l.flat) {
        l.start += l.slope / 2;
        if (l.slope < 0)
            l.start += 0xFFFFF;
    }
    return l;
}

Line integerLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    bool firstIsLower = y1 > y2;
    int32_t xb = firstIsLower ? x1 : x2, yb = firstIsLower ? y1 : y2;
    int32_t xt = firstIsLower ? x2 : x1, yt = firstIsLower ? y2 : y1;
    return makeLine(xb, xt, int64_t(xb) - xt, int64_t(yb) - yt, xb, yb, xt, yt, 0, firstIsLower);
}

Line fixedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    bool firstIsLower = y1 > y2;
    int32_t xb = firstIsLower ? x1 : x2, yb = firstIsLower ? y1 : y2;
    int32_t xt = firstIsLower ? x2 : x1, yt = firstIsLower ? y2 : y1;
    return makeLine(xb, xt, int64_t(xb) - xt, int64_t(yb) - yt, xb >> 16, yb >> 16, xt >> 16, yt >> 16, 16,
                    firstIsLower);
}

inline int64_t clampX(const Line &l, int64_t x) { return x < l.lo ? l.lo : (x > l.hi ? l.hi : x); }
inline int64_t linePosition(const Line &l, int64_t i) { return (l.start + i * l.slope) >> 20; }

// The pixels [from, to] of row i (from <= to, else the row is empty).
void lineRow(const Line &l, int64_t i, int64_t &from, int64_t &to)
{
    if (!l.flat) {
        from = to = clampX(l, linePosition(l, i));
    } else if (l.rows == 0) {
        from = l.lo;
        to = l.hi;
    } else if (l.slope > 0) {
        from = clampX(l, i == 0 ? l.xb : linePosition(l, i - 1) + 1);
        to = clampX(l, i == l.rows ? l.xt : linePosition(l, i));
    } else {
        from = clampX(l, i == l.rows ? l.xt : linePosition(l, i));
        to = clampX(l, i == 0 ? l.xb : linePosition(l, i - 1) - 1);
    }
}

// Rows of the line inside the destination's lines.
void lineRows(const Line &l, int64_t &first, int64_t &last)
{
    const Bounds &b = R.dst.bounds;
    first = max64(0, int64_t(l.yb) - (int64_t(b.y1) - 1));
    last = min64(l.rows, int64_t(l.yb) - b.y0);
}

void solidLine(const Line &l)
{
    Access access;
    if (!R.framebuffer)
        return;
    int64_t first, last, from, to;
    lineRows(l, first, last);
    for (int64_t i = first; i <= last; ++i) {
        lineRow(l, i, from, to);
        if (from <= to)
            solidSpan(R.dst, int64_t(l.yb) - i, from, to + 1, R.foreground);
    }
}

// Pixels counted from the caller's first end take the stipple's bits from
// bit 15 down, starting at bit 15 - phase: set bits the foreground colour,
// clear bits the background colour. Without drawLast the pixel of the
// second end is left out. The count runs over every pixel of the line,
// drawn or clipped, so clipping does not move the stipple; the ends are
// 16.16 values, so a line has at most 65536 rows.
void stippleLine(const Line &l, int32_t drawLast, int32_t phase)
{
    Access access;
    if (!R.framebuffer)
        return;
    int64_t from, to, total = 0;
    for (int64_t i = 0; i <= l.rows; ++i) {
        lineRow(l, i, from, to);
        if (from <= to)
            total += to - from + 1;
    }
    // Within a row, pixels are taken from the lower end's side.
    const bool leftward = (l.flat && l.rows != 0) ? l.slope < 0 : l.xt < l.xb;
    const Bounds &b = R.dst.bounds;
    int64_t fromLower = 0;
    for (int64_t i = 0; i <= l.rows; ++i) {
        lineRow(l, i, from, to);
        int64_t y = int64_t(l.yb) - i;
        for (int64_t j = 0; j <= to - from; ++j, ++fromLower) {
            int64_t x = leftward ? to - j : from + j;
            int64_t k = l.firstIsLower ? fromLower : total - 1 - fromLower;
            if ((k == total - 1 && !drawLast) || !rowInside(b, y) || x < b.x0 || x >= b.x1)
                continue;
            uint32_t bit = (R.stipple >> (15 - ((uint32_t(phase) + uint32_t(k)) & 15))) & 1;
            uint8_t *d = R.dst.at(int32_t(x), int32_t(y));
            storePixel(d, mixWord(R.mixTerms, bit ? R.foreground : R.background, loadPixel(d)));
        }
    }
}

// ---------------------------------------------------------------------------
// One-bit images: set bits take the foreground colour, clear bits the
// background colour unless transparent, with the current mix.

void monoImage(const uint8_t *src, int64_t srcStride, int64_t srcX, int64_t srcY, const Bounds &srcBounds, int64_t x,
               int64_t y, int64_t w, int64_t h, bool lsbFirst, int32_t transparent)
{
    if (!clipCopy(srcBounds, R.dst.bounds, srcX, srcY, w, h, x, y))
        return;
    const MixTerms &m = R.mixTerms;
    for (int64_t r = 0; r < h; ++r) {
        const uint8_t *line = src + (srcY + r) * srcStride;
        uint8_t *d = R.dst.at(int32_t(x), int32_t(y + r));
        for (int64_t c = 0; c < w; ++c, d += kBytes) {
            uint32_t bitX = uint32_t(srcX + c);
            uint8_t byte = line[bitX >> 3];
            bool set = lsbFirst ? (byte >> (bitX & 7)) & 1 : (byte >> (7 - (bitX & 7))) & 1;
            if (set || !transparent)
                storePixel(d, mixWord(m, set ? R.foreground : R.background, loadPixel(d)));
        }
    }
}

void monoImageSys(int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcBytesPerRow, const uint8_t *src,
                  int32_t transparent, bool lsbFirst)
{
    if (!src || srcBytesPerRow <= 0)
        return;
    Access access;
    if (!R.framebuffer)
        return;
    Bounds srcBounds = {0, 0, int32_t(min64(int64_t(srcBytesPerRow) * 8, INT32_MAX)), INT32_MAX};
    monoImage(src, srcBytesPerRow, 0, 0, srcBounds, x, y, width, height, lsbFirst, transparent);
}

void monoImageLin(int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t srcStride,
                  uint32_t srcOffset, int32_t transparent, bool lsbFirst)
{
    Access access;
    if (!R.framebuffer)
        return;
    Surface src = surfaceAt(srcOffset, uint32_t(srcStride), 1);
    if (src.base)
        monoImage(src.base, src.stride, srcX, srcY, src.bounds, x, y, width, height, lsbFirst, transparent);
}

// ---------------------------------------------------------------------------
// Blits. Each result pixel mixes the source as it was before the blit with
// the destination, as memmove would have it: rows and pixels are taken in
// the order that reads every source pixel before it is overwritten.

void blit(const Surface &src, int64_t sx, int64_t sy, int64_t w, int64_t h, int64_t dx, int64_t dy, int32_t mix,
          bool transparent, uint32_t transparentColor)
{
    if (mix < 0 || mix >= GA_MIX_COUNT)
        return;
    if (!src.base || !clipCopy(src.bounds, R.dst.bounds, sx, sy, w, h, dx, dy))
        return;
    MixTerms m = mixTermsOf(mix);
    if (isKeep(m))
        return;
    const uint8_t *s0 = src.at(int32_t(sx), int32_t(sy));
    uint8_t *d0 = R.dst.at(int32_t(dx), int32_t(dy));
    const bool upwards = d0 > s0; // bottom row first
    const uint32_t n = uint32_t(w) * kBytes;
    for (int64_t k = 0; k < h; ++k) {
        int64_t r = upwards ? h - 1 - k : k;
        const uint8_t *s = src.row(int32_t(sy + r)) + uint32_t(sx) * kBytes;
        uint8_t *d = R.dst.row(int32_t(dy + r)) + uint32_t(dx) * kBytes;
        const bool backward = d > s && d < s + n;
        if (!transparent) {
            copyBytes(d, s, n, m, backward);
            continue;
        }
        transparentColor &= kPixelMask;
        for (int64_t c = 0; c < w; ++c) {
            uint32_t off = uint32_t(backward ? w - 1 - c : c) * kBytes;
            uint32_t pixel = loadPixel(s + off);
            if (pixel != transparentColor)
                storePixel(d + off, mixWord(m, pixel, loadPixel(d + off)));
        }
    }
}

// ---------------------------------------------------------------------------
// Group 5: the state entries

int32_t SetDrawTarget(const GA_drawTarget *target)
{
    if (!target)
        return -1;
    R.target = *target;
    updateSurfaces();
    return 0;
}

int32_t IsEngineIdle(void) { return 1; } // nothing draws behind the caller's back
void WaitTillIdle(void) {}
void BeginDirectAccess(void) {}
void EndDirectAccess(void) {}

// Every mix is done, each by its own code.
const GA_mixMap mixMap = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
const GA_mixMap *GetMixMap(void) { return &mixMap; }

void SetMix(int32_t mix)
{
    if (mix < 0 || mix >= GA_MIX_COUNT)
        return;
    R.mix = mix;
    R.mixTerms = mixTermsOf(mix);
}

void SetForegroundColor(uint32_t color) { R.foreground = color & kPixelMask; }
void SetBackgroundColor(uint32_t color) { R.background = color & kPixelMask; }

// On: pixels x <= px < x + width of lines y <= py < y + height only.
void SetClipRectangle(int32_t enable, int32_t x, int32_t y, int32_t width, int32_t height)
{
    R.clipEnabled = enable != 0;
    R.clipX = x;
    R.clipY = y;
    R.clipWidth = width;
    R.clipHeight = height;
    updateSurfaces();
}

inline bool patternIndex(int32_t index) { return index >= 0 && index < 8; }

void LoadMonoPattern(int32_t index, const GA_monoPattern *pattern)
{
    if (patternIndex(index) && pattern)
        memcpy(R.monoPatterns[index], pattern->rows, 8);
}

void SelectMonoPattern(int32_t index)
{
    if (patternIndex(index)) {
        R.monoIndex = index;
        R.monoTransparent = 0;
    }
}

void SelectTransparentMonoPattern(int32_t index)
{
    if (patternIndex(index)) {
        R.monoIndex = index;
        R.monoTransparent = 1;
    }
}

// 8 x 8 pixels at this pixel size: the first 64 x bytes-per-pixel bytes.
void LoadColorPattern(int32_t index, const GA_colorPattern *pattern)
{
    if (patternIndex(index) && pattern)
        memcpy(R.colorPatterns[index], pattern->pixels, kColorPatternBytes);
}

void SelectColorPattern(int32_t index)
{
    if (patternIndex(index)) {
        R.colorIndex = index;
        R.colorTransparent = 0;
    }
}

// Pattern pixels of the transparent colour leave the destination as it is.
void SelectTransparentColorPattern(int32_t index, uint32_t transparent)
{
    if (patternIndex(index)) {
        R.colorIndex = index;
        R.colorTransparent = 1;
        R.colorTransparentValue = transparent & kPixelMask;
    }
}

void SetLineStipple(uint32_t stipple) { R.stipple = stipple & 0xFFFF; }

GA_stateTable stateTable = {
    SetDrawTarget,                 // 0
    IsEngineIdle,                  // 1
    WaitTillIdle,                  // 2
    BeginDirectAccess,             // 3
    EndDirectAccess,               // 4
    GetMixMap,                     // 5
    SetMix,                        // 6
    SetForegroundColor,            // 7
    SetBackgroundColor,            // 8
    SetClipRectangle,              // 9
    LoadMonoPattern,               // 10
    SelectMonoPattern,             // 11
    SelectTransparentMonoPattern,  // 12
    LoadColorPattern,              // 13
    SelectColorPattern,            // 14
    SelectTransparentColorPattern, // 15
    SetLineStipple,                // 16
    nullptr,                       // 17
};

// ---------------------------------------------------------------------------
// Group 6: the drawing entries

void DrawScan(int32_t y, int32_t x1, int32_t x2) { scan(SOLID, y, x1, x2); }
void DrawPattScan(int32_t y, int32_t x1, int32_t x2) { scan(MONO_PATTERN, y, x1, x2); }
void DrawColorPattScan(int32_t y, int32_t x1, int32_t x2) { scan(COLOR_PATTERN, y, x1, x2); }

void DrawScanList(int32_t y, int32_t count, const GA_span *spans) { scanList(SOLID, y, count, spans); }
void DrawPattScanList(int32_t y, int32_t count, const GA_span *spans) { scanList(MONO_PATTERN, y, count, spans); }
void DrawColorPattScanList(int32_t y, int32_t count, const GA_span *spans)
{
    scanList(COLOR_PATTERN, y, count, spans);
}

// A solid rectangle of a surface; rows that follow each other in memory are
// filled as one run.
void solidRect(const Surface &surface, int64_t x, int64_t y, int64_t w, int64_t h)
{
    if (!clipRect(surface.bounds, x, y, w, h))
        return;
    const MixTerms &m = R.mixTerms;
    if (isKeep(m))
        return;
    uint32_t s = R.foreground;
    uint32_t b = (m.b0 ^ (s & m.bs)) & kPixelMask, k = (m.k0 ^ (s & m.ks)) & kPixelMask;
    uint32_t n = uint32_t(w) * kBytes;
    uint8_t *d = surface.at(int32_t(x), int32_t(y));
    if (n == surface.stride) {
        fillBytes(d, n * uint32_t(h), b, k);
        return;
    }
    for (int64_t r = 0; r < h; ++r, d += surface.stride)
        fillBytes(d, n, b, k);
}

void patternRect(SpanKind kind, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Access access;
    if (!R.framebuffer)
        return;
    int64_t cx = x, cy = y, w = width, h = height;
    if (!clipRect(R.dst.bounds, cx, cy, w, h))
        return;
    for (int64_t r = cy; r < cy + h; ++r) {
        PatternRow p = kind == MONO_PATTERN ? monoRow(uint32_t(r)) : colorRow(uint32_t(r));
        patternSpan(R.dst, r, cx, cx + w, p);
    }
}

void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Access access;
    if (R.framebuffer)
        solidRect(R.dst, x, y, width, height);
}

// A rectangle of another surface of video memory; the clip rectangle, which
// belongs to the draw target, does not apply.
void DrawRectInBuffer(uint32_t bufferOffset, int32_t bufferStride, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Access access;
    if (R.framebuffer)
        solidRect(surfaceAt(bufferOffset, uint32_t(bufferStride)), x, y, width, height);
}

void DrawPattRect(int32_t x, int32_t y, int32_t width, int32_t height) { patternRect(MONO_PATTERN, x, y, width, height); }
void DrawColorPattRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    patternRect(COLOR_PATTERN, x, y, width, height);
}

void DrawTrap(GA_trapezoid *trap) { trapezoid(SOLID, trap); }
void DrawPattTrap(GA_trapezoid *trap) { trapezoid(MONO_PATTERN, trap); }
void DrawColorPattTrap(GA_trapezoid *trap) { trapezoid(COLOR_PATTERN, trap); }

// Both ends are always drawn; a further word from the caller is not read.
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { solidLine(fixedLine(x1, y1, x2, y2)); }
void DrawIntegerLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { solidLine(integerLine(x1, y1, x2, y2)); }

void DrawStippleLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t drawLast, int32_t phase)
{
    stippleLine(fixedLine(x1, y1, x2, y2), drawLast, phase);
}

void PutMonoImageMSBSys(int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcBytesPerRow,
                        const uint8_t *src, int32_t transparent)
{
    monoImageSys(x, y, width, height, srcBytesPerRow, src, transparent, false);
}

void PutMonoImageLSBSys(int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcBytesPerRow,
                        const uint8_t *src, int32_t transparent)
{
    monoImageSys(x, y, width, height, srcBytesPerRow, src, transparent, true);
}

// The image lies in video memory at srcOffset, srcStride bytes a row; bit
// srcX of row srcY is the first pixel.
void PutMonoImageMSBLin(int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                        int32_t srcStride, uint32_t srcOffset, int32_t transparent)
{
    monoImageLin(x, y, srcX, srcY, width, height, srcStride, srcOffset, transparent, false);
}

void PutMonoImageLSBLin(int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                        int32_t srcStride, uint32_t srcOffset, int32_t transparent)
{
    monoImageLin(x, y, srcX, srcY, width, height, srcStride, srcOffset, transparent, true);
}

void BitBlt(int32_t srcLeft, int32_t srcTop, int32_t width, int32_t height, int32_t dstLeft, int32_t dstTop,
            int32_t mix)
{
    Access access;
    if (R.framebuffer)
        blit(R.view, srcLeft, srcTop, width, height, dstLeft, dstTop, mix, false, 0);
}

void BitBltLin(uint32_t srcOffset, int32_t srcStride, int32_t srcLeft, int32_t srcTop, int32_t width, int32_t height,
               int32_t dstLeft, int32_t dstTop, int32_t mix)
{
    Access access;
    if (R.framebuffer)
        blit(surfaceAt(srcOffset, uint32_t(srcStride)), srcLeft, srcTop, width, height, dstLeft, dstTop, mix, false,
             0);
}

// Source pixels of the transparent colour leave the destination as it is.
void SrcTransBlt(int32_t srcLeft, int32_t srcTop, int32_t width, int32_t height, int32_t dstLeft, int32_t dstTop,
                 int32_t mix, uint32_t transparent)
{
    Access access;
    if (R.framebuffer)
        blit(R.view, srcLeft, srcTop, width, height, dstLeft, dstTop, mix, true, transparent);
}

void SrcTransBltLin(uint32_t srcOffset, int32_t srcStride, int32_t srcLeft, int32_t srcTop, int32_t width,
                    int32_t height, int32_t dstLeft, int32_t dstTop, int32_t mix, uint32_t transparent)
{
    Access access;
    if (R.framebuffer)
        blit(surfaceAt(srcOffset, uint32_t(srcStride)), srcLeft, srcTop, width, height, dstLeft, dstTop, mix, true,
             transparent);
}

GA_renderTable renderTable = {
    DrawScan,              // 0
    DrawPattScan,          // 1
    DrawColorPattScan,     // 2
    DrawScanList,          // 3
    DrawPattScanList,      // 4
    DrawColorPattScanList, // 5
    DrawRect,              // 6
    DrawRectInBuffer,      // 7
    DrawPattRect,          // 8
    DrawColorPattRect,     // 9
    DrawTrap,              // 10
    DrawPattTrap,          // 11
    DrawColorPattTrap,     // 12
    DrawLine,              // 13
    DrawIntegerLine,       // 14
    DrawStippleLine,       // 15
    nullptr,               // 16
    PutMonoImageMSBSys,    // 17
    PutMonoImageMSBLin,    // 18
    nullptr,               // 19
    PutMonoImageLSBSys,    // 20
    PutMonoImageLSBLin,    // 21
    nullptr,               // 22
    BitBlt,                // 23
    BitBltLin,             // 24
    nullptr,               // 25
    nullptr,               // 26
    SrcTransBlt,           // 27
    SrcTransBltLin,        // 28
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, // 29-36
};

// ---------------------------------------------------------------------------
// The library table

void *GetFunctionGroup(uint32_t group)
{
    if (group == GA_GROUP_2DSTATE)
        return &stateTable;
    if (group == GA_GROUP_2DRENDER)
        return &renderTable;
    return nullptr;
}

bool acceptsDepth(int32_t bitsPerPixel)
{
    return bitsPerPixel == kBits || (kBits == 16 && bitsPerPixel == 15);
}

int32_t InitRasteriser(const GA_drawTarget *target, void *framebuffer, int32_t bitsPerPixel, GA_accessFunc beginAccess,
                       GA_accessFunc endAccess)
{
    if (!target || !framebuffer || !acceptsDepth(bitsPerPixel))
        return 0;
    R.framebuffer = static_cast<uint8_t *>(framebuffer);
    R.beginAccess = beginAccess;
    R.endAccess = endAccess;
    R.target = *target;
    updateSurfaces();
    return 1;
}

REF2D_libraryExports libraryExports = {nullptr, GetFunctionGroup, InitRasteriser};

} // namespace

// The entry: a rasteriser with no surface yet, mix replace, colours 0, no
// clip, a solid stipple and empty patterns.
extern "C" REF2D_libraryExports *_REF2D_initLibrary(void)
{
    memset(&R, 0, sizeof R);
    SetMix(GA_REPLACE_MIX);
    R.stipple = 0xFFFF;
    return &libraryExports;
}
