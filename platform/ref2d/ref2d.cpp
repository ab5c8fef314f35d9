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
//
// Plain fills and plain copies (the replace mix) are stored 16 bytes at a
// time on processors with SSE2: the first and last 16 bytes of a row
// unaligned, and the bytes between them unaligned from the row's start on
// for short rows, aligned for longer ones; rows under 16 bytes take two
// words or two pairs of words that meet or overlap in the middle. Fills and copies
// that mix with the destination split a run into bytes up to a word
// boundary, whole words (or aligned vectors) and the bytes after them. The
// string instructions take long plain fills and long forward copies.

inline void storeWords(uint32_t *p, uint32_t value, uint32_t count)
{
    __asm__ volatile("rep stosl" : "+D"(p), "+c"(count) : "a"(value) : "memory");
}

inline void moveWords(uint32_t *dst, const uint32_t *src, uint32_t count)
{
    __asm__ volatile("rep movsl" : "+D"(dst), "+S"(src), "+c"(count) : : "memory");
}

// Runs of at least this many words are worth a vector loop, and plain fills
// and forward copies of at least kStringWords are left to the string
// instructions, which reach full memory speed from there on.
constexpr uint32_t kVectorWords = 16;
constexpr uint32_t kStringWords = 1024;

// Whether the processor has SSE2, found once by _REF2D_initLibrary.
bool haveSse2;

bool detectSse2()
{
    // The ID flag (bit 21 of EFLAGS) can be changed only where CPUID exists.
    uint32_t before, after;
    __asm__ volatile("pushfl\n\tpopl %0\n\tmovl %0, %1\n\txorl $0x200000, %1\n\tpushl %1\n\tpopfl\n\t"
                     "pushfl\n\tpopl %1\n\tpushl %0\n\tpopfl"
                     : "=&r"(before), "=&r"(after));
    if (((before ^ after) & 0x200000) == 0)
        return false;
    uint32_t a = 1, b, c = 0, d;
    __asm__ volatile("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
    return (d >> 26) & 1;
}

typedef uint32_t Vec4 __attribute__((vector_size(16), may_alias));
typedef uint32_t UnalignedVec4 __attribute__((vector_size(16), may_alias, aligned(1)));

inline uint8_t byteOf(uint32_t v, uint32_t j) { return uint8_t(v >> (8 * j)); }

// The pixel value repeated over a word (pixel sizes 1, 2 and 4).
inline uint32_t repeated(uint32_t v)
{
    return kBytes == 1 ? (v & 0xFF) * 0x01010101u : (kBytes == 2 ? (v & 0xFFFF) * 0x00010001u : v);
}

inline uint32_t rotateRight(uint32_t v, uint32_t bits) { return bits ? (v >> bits) | (v << (32 - bits)) : v; }

// ---------------------------------------------------------------------------
// Plain fills: every byte of the run set to the pixel's byte at its place

// The bytes of a plain fill from a run's first byte on: the pixel repeated,
// 72 of them. The pattern's period (4 bytes or a divisor of 4 for 1, 2 and
// 4-byte pixels, 3 bytes for 3-byte ones) divides 12 and 48, so the bytes
// at offset o of a run are those at phaseOf(o) here, and the 16 at o those
// at o mod 48.
struct PlainPattern {
    uint32_t words[18];
    const uint8_t *at(uint32_t offset) const { return reinterpret_cast<const uint8_t *>(words) + offset; }
    uint32_t word(uint32_t offset) const { return *reinterpret_cast<const UnalignedU32 *>(at(offset)); }
};

inline uint32_t phaseOf(uint32_t offset) { return kBytes == 3 ? offset % 12 : offset & 3; }

void makePlainPattern(PlainPattern &p, uint32_t pixel)
{
    uint32_t w0, w1, w2;
    if constexpr (kBytes == 3) {
        w0 = pixel | (pixel << 24);        // bytes 0 1 2 0 of the pixel
        w1 = (pixel >> 8) | (pixel << 16); // 1 2 0 1
        w2 = (pixel >> 16) | (pixel << 8); // 2 0 1 2
    } else {
        w0 = w1 = w2 = repeated(pixel);
    }
    for (uint32_t i = 0; i < 18; i += 3) {
        p.words[i] = w0;
        p.words[i + 1] = w1;
        p.words[i + 2] = w2;
    }
}

// Rows of fewer than 16 bytes.
void fillShortRows(uint8_t *p, uint32_t n, uint32_t rows, uint32_t stride, const PlainPattern &pat)
{
    if (n > 8) {
        const uint32_t a = pat.word(0), b = pat.word(4), c = pat.word(n - 8), d = pat.word(n - 4);
        for (uint32_t r = 0; r < rows; ++r, p += stride) {
            *reinterpret_cast<UnalignedU32 *>(p) = a;
            *reinterpret_cast<UnalignedU32 *>(p + 4) = b;
            *reinterpret_cast<UnalignedU32 *>(p + n - 8) = c;
            *reinterpret_cast<UnalignedU32 *>(p + n - 4) = d;
        }
    } else if (n >= 4) {
        const uint32_t a = pat.word(0), d = pat.word(n - 4);
        for (uint32_t r = 0; r < rows; ++r, p += stride) {
            *reinterpret_cast<UnalignedU32 *>(p) = a;
            *reinterpret_cast<UnalignedU32 *>(p + n - 4) = d;
        }
    } else {
        for (uint32_t r = 0; r < rows; ++r, p += stride)
            for (uint32_t i = 0; i < n; ++i)
                p[i] = pat.at(0)[i];
    }
}

// Rows of at least 16 bytes: 16 bytes at a time (the three vectors of a
// 48-byte period in turn for 3-byte pixels), and the last 16 bytes of the
// row. Short rows are stored from their start on; longer ones store their
// first 16 bytes and then go on from the first 16-byte boundary, so that no
// store but the two at the ends crosses a cache line.
constexpr uint32_t kAlignedRowBytes = 256;

template <bool ALIGNED>
__attribute__((target("sse2"))) void fillPlainRowsSse2(uint8_t *p, uint32_t n, uint32_t rows, uint32_t stride,
                                                       const PlainPattern &pat)
{
    const Vec4 first = *reinterpret_cast<const UnalignedVec4 *>(pat.at(0));
    const Vec4 last = *reinterpret_cast<const UnalignedVec4 *>(pat.at((n - 16) % 48));
    for (uint32_t r = 0; r < rows; ++r, p += stride) {
        uint32_t i = 0;
        if (ALIGNED) {
            *reinterpret_cast<UnalignedVec4 *>(p) = first;
            i = uint32_t(-reinterpret_cast<uintptr_t>(p)) & 15;
        }
        const Vec4 c0 = *reinterpret_cast<const UnalignedVec4 *>(pat.at(i));
        if (kBytes == 3) {
            const Vec4 c1 = *reinterpret_cast<const UnalignedVec4 *>(pat.at(i + 16));
            const Vec4 c2 = *reinterpret_cast<const UnalignedVec4 *>(pat.at(i + 32));
            for (; i + 48 <= n; i += 48) {
                *reinterpret_cast<UnalignedVec4 *>(p + i) = c0;
                *reinterpret_cast<UnalignedVec4 *>(p + i + 16) = c1;
                *reinterpret_cast<UnalignedVec4 *>(p + i + 32) = c2;
            }
            if (i + 16 <= n)
                *reinterpret_cast<UnalignedVec4 *>(p + i) = c0;
            if (i + 32 <= n)
                *reinterpret_cast<UnalignedVec4 *>(p + i + 16) = c1;
        } else {
            for (; i + 64 <= n; i += 64) {
                *reinterpret_cast<UnalignedVec4 *>(p + i) = c0;
                *reinterpret_cast<UnalignedVec4 *>(p + i + 16) = c0;
                *reinterpret_cast<UnalignedVec4 *>(p + i + 32) = c0;
                *reinterpret_cast<UnalignedVec4 *>(p + i + 48) = c0;
            }
            for (; i + 16 <= n; i += 16)
                *reinterpret_cast<UnalignedVec4 *>(p + i) = c0;
        }
        *reinterpret_cast<UnalignedVec4 *>(p + n - 16) = last;
    }
}

void fillPlainRowsVectors(uint8_t *p, uint32_t n, uint32_t rows, uint32_t stride, const PlainPattern &pat)
{
    if (n >= kAlignedRowBytes)
        fillPlainRowsSse2<true>(p, n, rows, stride, pat);
    else
        fillPlainRowsSse2<false>(p, n, rows, stride, pat);
}

// One row of any length with 32-bit stores: bytes up to a word boundary,
// words (by the string store when long enough and one word repeats), the
// bytes after them.
void fillPlainRow(uint8_t *p, uint32_t n, const PlainPattern &pat)
{
    uint32_t head = uint32_t(-reinterpret_cast<uintptr_t>(p)) & 3;
    if (head > n)
        head = n;
    for (uint32_t i = 0; i < head; ++i)
        p[i] = pat.at(0)[i];
    const uint32_t words = (n - head) >> 2;
    AlignedU32 *q = reinterpret_cast<AlignedU32 *>(p + head);
    if (kBytes != 3 && words >= kStringWords) {
        storeWords(reinterpret_cast<uint32_t *>(p + head), pat.word(head), words);
    } else if (kBytes != 3) {
        const uint32_t w = pat.word(head);
        for (uint32_t i = 0; i < words; ++i)
            q[i] = w;
    } else {
        const uint32_t w0 = pat.word(head), w1 = pat.word(head + 4), w2 = pat.word(head + 8);
        uint32_t i = 0;
        for (; i + 3 <= words; i += 3) {
            q[i] = w0;
            q[i + 1] = w1;
            q[i + 2] = w2;
        }
        if (i < words)
            q[i++] = w0;
        if (i < words)
            q[i] = w1;
    }
    const uint32_t done = head + 4 * words;
    const uint8_t *tail = pat.at(phaseOf(done));
    for (uint32_t i = 0; i < n - done; ++i)
        p[done + i] = tail[i];
}

// Long runs of 3-byte pixels: the first kReplicaBytes bytes as above, then
// each further byte copied from kReplicaBytes before it by the string move,
// which takes its words in order, so that the copy carries the pattern on;
// over runs this long it stores faster than vector stores do.
constexpr uint32_t kReplicaBytes = 12288; // a multiple of the pattern's 12
constexpr uint32_t kReplicaRunBytes = 4 * kReplicaBytes;

void fillPlainReplica(uint8_t *p, uint32_t n, const PlainPattern &pat)
{
    if (haveSse2)
        fillPlainRowsVectors(p, kReplicaBytes, 1, 0, pat);
    else
        fillPlainRow(p, kReplicaBytes, pat);
    const uint32_t rest = n - kReplicaBytes;
    moveWords(reinterpret_cast<uint32_t *>(p + kReplicaBytes), reinterpret_cast<const uint32_t *>(p), rest >> 2);
    for (uint32_t i = n - (rest & 3); i < n; ++i)
        p[i] = p[i - kReplicaBytes];
}

// rows runs of n bytes, stride bytes apart, each set to the pixel.
void fillPlain(uint8_t *p, uint32_t n, uint32_t rows, uint32_t stride, uint32_t pixel)
{
    PlainPattern pat;
    makePlainPattern(pat, pixel);
    if (n < 16) {
        fillShortRows(p, n, rows, stride, pat);
    } else if (kBytes == 3 && rows == 1 && n >= kReplicaRunBytes) {
        fillPlainReplica(p, n, pat);
    } else if (haveSse2 && (kBytes == 3 || n < 4 * kStringWords)) {
        fillPlainRowsVectors(p, n, rows, stride, pat);
    } else {
        for (uint32_t r = 0; r < rows; ++r, p += stride)
            fillPlainRow(p, n, pat);
    }
}

// ---------------------------------------------------------------------------
// Fills that mix with the destination

// How to fill runs of n bytes that start at the same place within a word
// (the rows of a rectangle whose stride is a multiple of 4): head bytes up
// to a word boundary, words, tail bytes, and the pattern of each. A byte of
// a run becomes b ^ (byte & k), b and k being the bytes of the pixel's own
// b and k at that place.
struct FillPlan {
    uint32_t head, words, tail;
    uint8_t headB[3], headK[3], tailB[3], tailK[3];
    uint32_t period; // of the pattern words: 1, or 3 for 3-byte pixels
    bool vectors;    // through fillRowsSse2
    uint32_t b[24], k[24]; // pattern words from the first word boundary on
};

void planFill(FillPlan &p, uintptr_t start, uint32_t n, uint32_t b, uint32_t k)
{
    p.head = (4 - (start & 3)) & 3;
    if (p.head > n)
        p.head = n;
    p.words = (n - p.head) >> 2;
    p.tail = (n - p.head) & 3;
    p.period = kBytes == 3 ? 3 : 1;
    p.vectors = haveSse2 && p.words >= kVectorWords;
    const uint32_t patternWords = p.vectors ? 24 : 3;
    if constexpr (kBytes != 3) {
        // The head takes the first bytes of the repeated pixel, the words
        // and the tail start head bytes further on (words are whole pixels).
        const uint32_t rb = repeated(b), rk = repeated(k);
        const uint32_t bw = rotateRight(rb, 8 * p.head), kw = rotateRight(rk, 8 * p.head);
        for (uint32_t i = 0; i < 3; ++i) {
            p.headB[i] = byteOf(rb, i);
            p.headK[i] = byteOf(rk, i);
            p.tailB[i] = byteOf(bw, i);
            p.tailK[i] = byteOf(kw, i);
        }
        for (uint32_t w = 0; w < patternWords; ++w) {
            p.b[w] = bw;
            p.k[w] = kw;
        }
        return;
    }
    uint32_t j = 0; // byte of the pixel at the current place
    for (uint32_t i = 0; i < p.head; ++i) {
        p.headB[i] = byteOf(b, j);
        p.headK[i] = byteOf(k, j);
        if (++j == kBytes)
            j = 0;
    }
    // Three words hold four pixels; the vector loops read 24.
    for (uint32_t w = 0; w < 3; ++w) {
        uint32_t bw = 0, kw = 0;
        for (uint32_t t = 0; t < 4; ++t) {
            bw |= uint32_t(byteOf(b, j)) << (8 * t);
            kw |= uint32_t(byteOf(k, j)) << (8 * t);
            if (++j == kBytes)
                j = 0;
        }
        p.b[w] = bw;
        p.k[w] = kw;
    }
    for (uint32_t w = 3; w < patternWords; ++w) {
        p.b[w] = p.b[w - 3];
        p.k[w] = p.k[w - 3];
    }
    // The tail follows the last word: 4 x words bytes after the head.
    j = (p.head + 4 * p.words) % kBytes;
    for (uint32_t i = 0; i < p.tail; ++i) {
        p.tailB[i] = byteOf(b, j);
        p.tailK[i] = byteOf(k, j);
        if (++j == kBytes)
            j = 0;
    }
}

inline void runFill(const FillPlan &p, uint8_t *d)
{
    for (uint32_t i = 0; i < p.head; ++i)
        d[i] = uint8_t(p.headB[i] ^ (d[i] & p.headK[i]));
    d += p.head;
    AlignedU32 *q = reinterpret_cast<AlignedU32 *>(d);
    const uint32_t words = p.words;
    if (p.period == 1) {
        for (uint32_t i = 0; i < words; ++i)
            q[i] = p.b[0] ^ (q[i] & p.k[0]);
    } else {
        for (uint32_t i = 0, ph = 0; i < words; ++i) {
            q[i] = p.b[ph] ^ (q[i] & p.k[ph]);
            if (++ph == 3)
                ph = 0;
        }
    }
    d += 4 * words;
    for (uint32_t i = 0; i < p.tail; ++i)
        d[i] = uint8_t(p.tailB[i] ^ (d[i] & p.tailK[i]));
}

// The rows of runFill with 16-byte stores: head bytes, words up to a
// 16-byte boundary, vectors, the words and bytes after them.
template <bool ONE_WORD>
__attribute__((target("sse2"))) void fillRowsSse2(const FillPlan &f, uint8_t *p, uint32_t rows, uint32_t stride)
{
    const UnalignedVec4 *bv = reinterpret_cast<const UnalignedVec4 *>(f.b);
    const UnalignedVec4 *kv = reinterpret_cast<const UnalignedVec4 *>(f.k);
    for (uint32_t r = 0; r < rows; ++r, p += stride) {
        uint8_t *d = p;
        for (uint32_t i = 0; i < f.head; ++i)
            d[i] = uint8_t(f.headB[i] ^ (d[i] & f.headK[i]));
        d += f.head;
        AlignedU32 *q = reinterpret_cast<AlignedU32 *>(d);
        const uint32_t count = f.words;
        uint32_t i = 0;
        for (; i < count && (reinterpret_cast<uintptr_t>(q + i) & 15); ++i)
            q[i] = f.b[i] ^ (q[i] & f.k[i]);
        // Three vectors hold twelve words, a whole number of periods.
        const uint32_t ph = ONE_WORD ? 0 : i % 3;
        const Vec4 b0 = bv[0], k0 = kv[0];
        Vec4 *v = reinterpret_cast<Vec4 *>(q + i);
        const uint32_t vectors = (count - i) / 4;
        uint32_t x = 0;
        if (ONE_WORD) {
            for (; x + 2 <= vectors; x += 2) {
                v[x] = b0 ^ (v[x] & k0);
                v[x + 1] = b0 ^ (v[x + 1] & k0);
            }
            for (; x < vectors; ++x)
                v[x] = b0 ^ (v[x] & k0);
        } else {
            const UnalignedVec4 *bp = reinterpret_cast<const UnalignedVec4 *>(f.b + ph);
            const UnalignedVec4 *kp = reinterpret_cast<const UnalignedVec4 *>(f.k + ph);
            const Vec4 c0 = bp[0], c1 = bp[1], c2 = bp[2], m0 = kp[0], m1 = kp[1], m2 = kp[2];
            for (; x + 3 <= vectors; x += 3) {
                v[x] = c0 ^ (v[x] & m0);
                v[x + 1] = c1 ^ (v[x + 1] & m1);
                v[x + 2] = c2 ^ (v[x + 2] & m2);
            }
        }
        // The words after the vectors continue from the same phase.
        i += 4 * x;
        for (uint32_t t = ph; i < count; ++i, ++t)
            q[i] = f.b[t] ^ (q[i] & f.k[t]);
        d += 4 * count;
        for (uint32_t t = 0; t < f.tail; ++t)
            d[t] = uint8_t(f.tailB[t] ^ (d[t] & f.tailK[t]));
    }
}

void fillRowsVectors(const FillPlan &f, uint8_t *p, uint32_t rows, uint32_t stride)
{
    if (f.period == 1)
        fillRowsSse2<true>(f, p, rows, stride);
    else
        fillRowsSse2<false>(f, p, rows, stride);
}

// rows runs of n bytes, stride bytes apart, p being the first byte of a
// pixel: each byte becomes b ^ (byte & k), b and k being the bytes of the
// pixel-sized b and k at its place; k 0 is a plain fill of b.
void fillRows(uint8_t *p, uint32_t n, uint32_t rows, uint32_t stride, uint32_t b, uint32_t k)
{
    if (rows > 1 && n == stride) {
        // Lines that follow each other in memory make one run.
        n *= rows;
        rows = 1;
    }
    if (k == 0) {
        fillPlain(p, n, rows, stride, b);
        return;
    }
    FillPlan plan;
    if (rows == 1 || (stride & 3) == 0) {
        planFill(plan, reinterpret_cast<uintptr_t>(p), n, b, k);
        if (plan.vectors) {
            fillRowsVectors(plan, p, rows, stride);
            return;
        }
        for (uint32_t r = 0; r < rows; ++r, p += stride)
            runFill(plan, p);
        return;
    }
    for (uint32_t r = 0; r < rows; ++r, p += stride) {
        planFill(plan, reinterpret_cast<uintptr_t>(p), n, b, k);
        if (plan.vectors)
            fillRowsVectors(plan, p, 1, stride);
        else
            runFill(plan, p);
    }
}

// Word copies with a mix, destination words aligned, source words anywhere;
// backward takes the words from the last to the first, each source vector
// read whole before its destination is written, so any overlap is safe.
__attribute__((target("sse2"))) void copyWordsSse2(AlignedU32 *d, const UnalignedU32 *s, uint32_t count,
                                                   const MixTerms &m, bool backward)
{
    const bool replace = isReplace(m);
    const Vec4 b0 = {m.b0, m.b0, m.b0, m.b0}, bs = {m.bs, m.bs, m.bs, m.bs};
    const Vec4 k0 = {m.k0, m.k0, m.k0, m.k0}, ks = {m.ks, m.ks, m.ks, m.ks};
    if (!backward) {
        uint32_t i = 0;
        for (; i < count && (reinterpret_cast<uintptr_t>(d + i) & 15); ++i)
            d[i] = mixWord(m, s[i], d[i]);
        Vec4 *dv = reinterpret_cast<Vec4 *>(d + i);
        const UnalignedVec4 *sv = reinterpret_cast<const UnalignedVec4 *>(s + i);
        uint32_t vectors = (count - i) / 4, x = 0;
        if (replace) {
            for (; x + 2 <= vectors; x += 2) {
                Vec4 a = sv[x], c = sv[x + 1];
                dv[x] = a;
                dv[x + 1] = c;
            }
            for (; x < vectors; ++x)
                dv[x] = sv[x];
        } else {
            for (; x < vectors; ++x) {
                Vec4 sw = sv[x];
                dv[x] = (b0 ^ (sw & bs)) ^ (dv[x] & (k0 ^ (sw & ks)));
            }
        }
        for (i += 4 * x; i < count; ++i)
            d[i] = mixWord(m, s[i], d[i]);
    } else {
        uint32_t i = count; // words [0, i) are left
        for (; i && (reinterpret_cast<uintptr_t>(d + i) & 15); --i)
            d[i - 1] = mixWord(m, s[i - 1], d[i - 1]);
        if (replace) {
            for (; i >= 8; i -= 8) {
                // Both source vectors are read before either is written.
                Vec4 hi = *reinterpret_cast<const UnalignedVec4 *>(s + i - 4);
                Vec4 lo = *reinterpret_cast<const UnalignedVec4 *>(s + i - 8);
                *reinterpret_cast<Vec4 *>(d + i - 4) = hi;
                *reinterpret_cast<Vec4 *>(d + i - 8) = lo;
            }
        }
        while (i >= 4) {
            i -= 4;
            Vec4 sw = *reinterpret_cast<const UnalignedVec4 *>(s + i);
            Vec4 &dw = *reinterpret_cast<Vec4 *>(d + i);
            dw = replace ? sw : (b0 ^ (sw & bs)) ^ (dw & (k0 ^ (sw & ks)));
        }
        for (; i; --i)
            d[i - 1] = mixWord(m, s[i - 1], d[i - 1]);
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
        } else if (haveSse2 && words >= kVectorWords) {
            copyWordsSse2(d, s, words, m, false);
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
        dst -= words * 4;
        src -= words * 4;
        AlignedU32 *d = reinterpret_cast<AlignedU32 *>(dst);
        const UnalignedU32 *s = reinterpret_cast<const UnalignedU32 *>(src);
        if (haveSse2 && words >= kVectorWords) {
            copyWordsSse2(d, s, words, m, true);
        } else {
            for (uint32_t i = words; i; --i)
                d[i - 1] = mixWord(m, s[i - 1], d[i - 1]);
        }
        n &= 3;
        while (n--) {
            --dst;
            --src;
            *dst = uint8_t(mixWord(m, *src, *dst));
        }
    }
}

// Plain copies of rows of n >= 16 bytes, the first row at dst and src, the
// others dstStride and srcStride bytes on, taken from the last row when
// upwards. A row is copied as 16 unaligned bytes at each end and aligned
// stores between them. A row that overlaps its own source reads both ends
// first and stores them last, and takes the aligned pieces from its far
// end (from the last one when the destination lies above the source), each
// read before it is stored and never after a store to its bytes; so does a
// short row. A long row apart from its source stores its first 16 bytes,
// then aligned pieces from there, then its last 16 bytes.
constexpr uint32_t kAlignedCopyBytes = 128;

__attribute__((target("sse2"))) void copyRowsSse2(uint8_t *dst, const uint8_t *src, uint32_t n, uint32_t rows,
                                                  uint32_t dstStride, uint32_t srcStride, bool upwards)
{
    for (uint32_t k = 0; k < rows; ++k) {
        uint32_t r = upwards ? rows - 1 - k : k;
        uint8_t *d = dst + r * dstStride;
        const uint8_t *s = src + r * srcStride;
        const bool overlap = d < s + n && s < d + n;
        if (!overlap && n >= kAlignedCopyBytes) {
            *reinterpret_cast<UnalignedVec4 *>(d) = *reinterpret_cast<const UnalignedVec4 *>(s);
            uint32_t i = uint32_t(-reinterpret_cast<uintptr_t>(d)) & 15;
            for (; i + 64 <= n; i += 64) {
                Vec4 x0 = *reinterpret_cast<const UnalignedVec4 *>(s + i);
                Vec4 x1 = *reinterpret_cast<const UnalignedVec4 *>(s + i + 16);
                Vec4 x2 = *reinterpret_cast<const UnalignedVec4 *>(s + i + 32);
                Vec4 x3 = *reinterpret_cast<const UnalignedVec4 *>(s + i + 48);
                *reinterpret_cast<Vec4 *>(d + i) = x0;
                *reinterpret_cast<Vec4 *>(d + i + 16) = x1;
                *reinterpret_cast<Vec4 *>(d + i + 32) = x2;
                *reinterpret_cast<Vec4 *>(d + i + 48) = x3;
            }
            for (; i + 16 <= n; i += 16)
                *reinterpret_cast<Vec4 *>(d + i) = *reinterpret_cast<const UnalignedVec4 *>(s + i);
            *reinterpret_cast<UnalignedVec4 *>(d + n - 16) = *reinterpret_cast<const UnalignedVec4 *>(s + n - 16);
            continue;
        }
        const Vec4 head = *reinterpret_cast<const UnalignedVec4 *>(s);
        const Vec4 tail = *reinterpret_cast<const UnalignedVec4 *>(s + n - 16);
        if (n > 32) {
            // Between the ends: aligned pieces that the ends do not cover.
            uint8_t *a = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(d) + 16) & ~uintptr_t(15));
            uint8_t *e = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(d + n) - 1) & ~uintptr_t(15));
            const intptr_t from = s - d;
            if (overlap && d > s) {
                for (; e >= a + 64; e -= 64) {
                    Vec4 x3 = *reinterpret_cast<const UnalignedVec4 *>(e - 16 + from);
                    Vec4 x2 = *reinterpret_cast<const UnalignedVec4 *>(e - 32 + from);
                    Vec4 x1 = *reinterpret_cast<const UnalignedVec4 *>(e - 48 + from);
                    Vec4 x0 = *reinterpret_cast<const UnalignedVec4 *>(e - 64 + from);
                    *reinterpret_cast<Vec4 *>(e - 16) = x3;
                    *reinterpret_cast<Vec4 *>(e - 32) = x2;
                    *reinterpret_cast<Vec4 *>(e - 48) = x1;
                    *reinterpret_cast<Vec4 *>(e - 64) = x0;
                }
                for (; e > a; e -= 16)
                    *reinterpret_cast<Vec4 *>(e - 16) = *reinterpret_cast<const UnalignedVec4 *>(e - 16 + from);
            } else {
                for (; a + 64 <= e; a += 64) {
                    Vec4 x0 = *reinterpret_cast<const UnalignedVec4 *>(a + from);
                    Vec4 x1 = *reinterpret_cast<const UnalignedVec4 *>(a + 16 + from);
                    Vec4 x2 = *reinterpret_cast<const UnalignedVec4 *>(a + 32 + from);
                    Vec4 x3 = *reinterpret_cast<const UnalignedVec4 *>(a + 48 + from);
                    *reinterpret_cast<Vec4 *>(a) = x0;
                    *reinterpret_cast<Vec4 *>(a + 16) = x1;
                    *reinterpret_cast<Vec4 *>(a + 32) = x2;
                    *reinterpret_cast<Vec4 *>(a + 48) = x3;
                }
                for (; a < e; a += 16)
                    *reinterpret_cast<Vec4 *>(a) = *reinterpret_cast<const UnalignedVec4 *>(a + from);
            }
        }
        *reinterpret_cast<UnalignedVec4 *>(d) = head;
        *reinterpret_cast<UnalignedVec4 *>(d + n - 16) = tail;
    }
}

// Plain copies of short rows (4 to 15 bytes), as copyRowsSse2 lays them
// out: two words, or two pairs of words, overlapping in the middle.
void copyRowsShort(uint8_t *dst, const uint8_t *src, uint32_t n, uint32_t rows, uint32_t dstStride,
                   uint32_t srcStride, bool upwards)
{
    static const MixTerms replace = {0, ~0u, 0, 0};
    for (uint32_t k = 0; k < rows; ++k) {
        uint32_t r = upwards ? rows - 1 - k : k;
        uint8_t *d = dst + r * dstStride;
        const uint8_t *s = src + r * srcStride;
        if (d < s + n && s < d + n) {
            copyBytes(d, s, n, replace, d > s);
            continue;
        }
        const UnalignedU32 *sw = reinterpret_cast<const UnalignedU32 *>(s);
        const UnalignedU32 *se = reinterpret_cast<const UnalignedU32 *>(s + n - 4);
        UnalignedU32 *dw = reinterpret_cast<UnalignedU32 *>(d);
        UnalignedU32 *de = reinterpret_cast<UnalignedU32 *>(d + n - 4);
        if (n >= 8) {
            uint32_t a = sw[0], b = sw[1], c = se[-1], e = se[0];
            dw[0] = a;
            dw[1] = b;
            de[-1] = c;
            de[0] = e;
        } else {
            uint32_t a = sw[0], e = se[0];
            dw[0] = a;
            de[0] = e;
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
    uint32_t perLine = unitBits == 1 ? (stride > (INT32_MAX >> 3) ? INT32_MAX : stride * 8) : stride / kBytes;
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
    fillRows(surface.at(int32_t(xl), int32_t(y)), uint32_t(xr - xl) * kBytes, 1, surface.stride,
             (m.b0 ^ (s & m.bs)) & kPixelMask,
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
// pixel a row, at the position rounded down, and on the upper end's row the
// upper end itself, so both ends are always drawn. A flat line puts a run a
// row, from where the previous row's run ended to the current position (the
// upper end on its row); its start is moved half a row on (and, going left,
// rounded up) so that the first and last rows take half runs. A line of one
// row is the run between its ends. Every pixel stays between the two ends.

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
    if (l.rows == 0) {
        from = l.lo;
        to = l.hi;
    } else if (!l.flat) {
        from = to = clampX(l, i == l.rows ? l.xt : linePosition(l, i));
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
    if (!transparent && n == src.stride && n == R.dst.stride) {
        // Lines that follow each other in memory make one run.
        uint32_t all = n * uint32_t(h);
        copyBytes(d0, s0, all, m, d0 > s0 && d0 < s0 + all);
        return;
    }
    if (!transparent && isReplace(m) && (n >= 16 ? haveSse2 : n >= 4)) {
        auto copyRows = n >= 16 ? copyRowsSse2 : copyRowsShort;
        const uint32_t stride = R.dst.stride, apart = uint32_t(d0 - s0) / stride;
        if (!upwards || src.stride != stride || apart == 0) {
            copyRows(d0, s0, n, uint32_t(h), stride, src.stride, upwards);
            return;
        }
        // The destination lies `apart` lines or more below the source: no
        // row of a band of that many rows writes where a row of its band
        // or of a band above is still to be read, so the bands go from the
        // bottom and the rows of each from its top, memory forwards.
        for (uint32_t end = uint32_t(h); end > 0;) {
            const uint32_t first = end > apart ? end - apart : 0;
            copyRows(d0 + first * stride, s0 + first * stride, n, end - first, stride, stride, false);
            end = first;
        }
        return;
    }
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
    fillRows(surface.at(int32_t(x), int32_t(y)), n, uint32_t(h), surface.stride, b, k);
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

// A replacing copy within the draw target that lies inside it and does not
// overlap its source, as most of a server's small copies (glyphs, tiles,
// scrolled cells) are: straight to the row copies, past the clipping and
// mixing of the general blit, which cost more than a small copy itself.
// False when the general blit must take it.
bool copyInside(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy)
{
    const Bounds &sb = R.view.bounds, &db = R.dst.bounds;
    if (w <= 0 || h <= 0 || sx < sb.x0 || sx > sb.x1 - w || sy < sb.y0 || sy > sb.y1 - h || dx < db.x0 ||
        dx > db.x1 - w || dy < db.y0 || dy > db.y1 - h)
        return false;
    const uint32_t n = uint32_t(w) * kBytes, stride = R.dst.stride;
    if (n == stride || (n >= 16 ? !haveSse2 : n < 4))
        return false; // whole lines: the blit copies them as one run
    const uint8_t *s0 = R.view.at(sx, sy);
    uint8_t *d0 = R.dst.at(dx, dy);
    const uint32_t span = (uint32_t(h) - 1) * stride + n;
    if (d0 < s0 + span && s0 < d0 + span)
        return false; // rows of one overlap rows of the other: the blit orders them
    (n >= 16 ? copyRowsSse2 : copyRowsShort)(d0, s0, n, uint32_t(h), stride, stride, false);
    return true;
}

void BitBlt(int32_t srcLeft, int32_t srcTop, int32_t width, int32_t height, int32_t dstLeft, int32_t dstTop,
            int32_t mix)
{
    Access access;
    if (!R.framebuffer)
        return;
    if (mix == GA_REPLACE_MIX && copyInside(srcLeft, srcTop, width, height, dstLeft, dstTop))
        return;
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
    haveSse2 = detectSse2();
    SetMix(GA_REPLACE_MIX);
    R.stipple = 0xFFFF;
    return &libraryExports;
}
