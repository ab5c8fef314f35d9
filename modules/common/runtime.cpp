// What a freestanding module needs besides its own code: the entry point the
// PE format asks for, and the helpers the compiler calls on its own (memory
// copies and fills, 64-bit division).
#include <stdint.h>

#include "klibc.h"

// The image entry. No loader of this system calls it; it accepts every
// reason so that any loader that does call it goes on.
extern "C" int __stdcall kxModuleEntry(void *, uint32_t, void *) { return 1; }

// The host loader requires relocation data in every image, and the linker
// writes none for a module without absolute addresses: this word is one.
extern "C" __attribute__((used)) int(__stdcall *const kxRelocationAnchor)(void *, uint32_t, void *) = kxModuleEntry;

extern "C" {

void *memcpy(void *dst, const void *src, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    while (n--)
        *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dst;
}

void *memset(void *dst, int value, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    while (n--)
        *d++ = static_cast<uint8_t>(value);
    return dst;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const uint8_t *x = static_cast<const uint8_t *>(a);
    const uint8_t *y = static_cast<const uint8_t *>(b);
    for (; n; --n, ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}

// Unsigned 64-bit division by shift and subtract, in 32-bit steps only.
static uint64_t kxUdivmod64(uint64_t num, uint64_t den, uint64_t *rem)
{
    if (den == 0) {
        // The hardware would fault; a module never divides by zero on purpose.
        if (rem)
            *rem = num;
        return ~0ull;
    }
    uint64_t quot = 0;
    uint64_t r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // A remainder with its top bit set exceeds any divisor once shifted.
        bool carry = (r >> 63) != 0;
        r = (r << 1) | ((num >> bit) & 1u);
        if (carry || r >= den) {
            r -= den;
            quot |= 1ull << bit;
        }
    }
    if (rem)
        *rem = r;
    return quot;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) { return kxUdivmod64(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b)
{
    uint64_t r;
    kxUdivmod64(a, b, &r);
    return r;
}

uint64_t __udivmoddi4(uint64_t a, uint64_t b, uint64_t *rem) { return kxUdivmod64(a, b, rem); }

int64_t __divdi3(int64_t a, int64_t b)
{
    bool neg = (a < 0) != (b < 0);
    uint64_t q = kxUdivmod64(a < 0 ? -static_cast<uint64_t>(a) : a, b < 0 ? -static_cast<uint64_t>(b) : b,
                             nullptr);
    return neg ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

int64_t __divmoddi4(int64_t a, int64_t b, int64_t *rem)
{
    int64_t q = __divdi3(a, b);
    if (rem)
        *rem = a - q * b;
    return q;
}

int64_t __moddi3(int64_t a, int64_t b)
{
    uint64_t r;
    kxUdivmod64(a < 0 ? -static_cast<uint64_t>(a) : a, b < 0 ? -static_cast<uint64_t>(b) : b, &r);
    return a < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

} // extern "C"
