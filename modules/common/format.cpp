// Formatted output into buffers. The output is always terminated when the
// buffer has room for anything, and the result is the length the whole text
// would have had, as the C library's vsnprintf gives it.
#include "klibc.h"

namespace {

// Every character goes through put, which counts it in length even when it isn't stored, so length
// ends as the size of the whole text. With size 4 and the text "hello", 'h', 'e' and 'l' are
// stored and length still reaches 5.
struct Sink {
    char *buffer;
    size_t size;
    size_t length;

    void put(char c)
    {
        // One byte stays reserved for the terminator. With size 0 the test never holds, so buffer
        // isn't touched.
        if (length + 1 < size)
            buffer[length] = c;
        ++length;
    }
    void repeat(char c, int n)
    {
        // A zero or negative n writes nothing, so callers can pass a padding that came out below
        // zero.
        while (n-- > 0)
            put(c);
    }
};

// One conversion's flags and sizes. A negative precision means none was given, which differs from
// an explicit 0.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
};

// Emits one converted number: sign or prefix, zero padding, digits.
void putNumber(Sink &out, const Spec &spec, uint64_t value, bool negative, unsigned base, bool upper)
{
    // The longest case is a 64-bit value in octal, 22 digits.
    char digits[24];
    int n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first and are emitted backwards below. Zero yields no digits here;
    // the default precision of 1 then supplies its single '0', while an explicit precision of 0
    // prints none.
    while (value) {
        digits[n++] = set[value % base];
        value /= base;
    }
    int precision = spec.precision < 0 ? 1 : spec.precision;
    int zeros = precision > n ? precision - n : 0;
    if (base == 8 && spec.alt && zeros == 0 && (n == 0 || digits[n - 1] != '0'))
        zeros = 1;
    const char *prefix = "";
    if (negative)
        prefix = "-";
    else if (spec.plus && base == 10)
        prefix = "+";
    else if (spec.space && base == 10)
        prefix = " ";
    else if (spec.alt && base == 16 && n > 0)
        prefix = upper ? "0X" : "0x";
    int prefixLength = static_cast<int>(strlen(prefix));
    int pad = spec.width - prefixLength - zeros - n;
    // Zero padding turns the blanks into zeros after the sign: "%05d" of -42 has pad 2, giving
    // "-0042". Left alignment or an explicit precision switches it off.
    if (spec.zero && !spec.left && spec.precision < 0) {
        zeros += pad > 0 ? pad : 0;
        pad = 0;
    }
    if (!spec.left)
        out.repeat(' ', pad);
    for (const char *p = prefix; *p; ++p)
        out.put(*p);
    out.repeat('0', zeros);
    while (n)
        out.put(digits[--n]);
    if (spec.left)
        out.repeat(' ', pad);
}

void putText(Sink &out, const Spec &spec, const char *s, int length)
{
    int pad = spec.width - length;
    if (!spec.left)
        out.repeat(' ', pad);
    for (int i = 0; i < length; ++i)
        out.put(s[i]);
    if (spec.left)
        out.repeat(' ', pad);
}

} // namespace

extern "C" int vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    Sink out{buffer, size, 0};
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        Spec spec;
        // The loop looks one character ahead, so p rests on the '%' or the last flag until the
        // step after the loop.
        for (;; ++p) {
            char f = p[1];
            if (f == '-')
                spec.left = true;
            else if (f == '+')
                spec.plus = true;
            else if (f == ' ')
                spec.space = true;
            else if (f == '#')
                spec.alt = true;
            else if (f == '0')
                spec.zero = true;
            else
                break;
        }
        ++p;
        if (*p == '*') {
            spec.width = va_arg(args, int);
            // A negative width argument means left alignment in its absolute width.
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (isdigit(static_cast<uint8_t>(*p)))
                spec.width = spec.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            spec.precision = 0;
            if (*p == '*') {
                // A negative argument here acts as if no precision was given, since later tests
                // only ask whether it is below 0.
                spec.precision = va_arg(args, int);
                ++p;
            } else {
                while (isdigit(static_cast<uint8_t>(*p)))
                    spec.precision = spec.precision * 10 + (*p++ - '0');
            }
        }
        int longs = 0;
        int shorts = 0;
        // Only ll and j select a 64-bit argument; l, z and t leave it read as an int.
        for (;; ++p) {
            if (*p == 'l')
                ++longs;
            else if (*p == 'h')
                ++shorts;
            else if (*p == 'z' || *p == 't' || *p == 'j')
                longs += *p == 'j' ? 2 : 0;
            else
                break;
        }
        char conv = *p;
        // A format that ends inside a conversion stops here, before the outer loop could step past
        // the terminator.
        if (!conv)
            break;
        switch (conv) {
        case 'd':
        case 'i': {
            int64_t v = longs >= 2 ? va_arg(args, long long) : va_arg(args, int);
            // The argument arrives promoted to int, so h and hh cut it back: "%hd" of 65535 prints
            // -1.
            if (shorts == 1)
                v = static_cast<short>(v);
            else if (shorts >= 2)
                v = static_cast<signed char>(v);
            bool negative = v < 0;
            // Negating as unsigned gives the right magnitude even for the lowest int64_t, whose
            // signed negation would overflow.
            putNumber(out, spec, negative ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v), negative, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t v = longs >= 2 ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
            if (shorts == 1)
                v = static_cast<unsigned short>(v);
            else if (shorts >= 2)
                v = static_cast<unsigned char>(v);
            unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            putNumber(out, spec, v, false, base, conv == 'X');
            break;
        }
        case 'p': {
            Spec pointer = spec;
            pointer.alt = true;
            // Eight digits at least: 0x12ab prints as 0x000012ab. A null pointer has no digits of
            // its own, so it gets no prefix and prints 00000000.
            pointer.precision = 8;
            putNumber(out, pointer, reinterpret_cast<uintptr_t>(va_arg(args, void *)), false, 16, false);
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            putText(out, spec, &c, 1);
            break;
        }
        case 's': {
            const char *s = va_arg(args, const char *);
            if (!s)
                s = "(null)";
            int length = 0;
            while (s[length] && (spec.precision < 0 || length < spec.precision))
                ++length;
            putText(out, spec, s, length);
            break;
        }
        case '%':
            out.put('%');
            break;
        default:
            // An unknown conversion is copied as it stands.
            out.put('%');
            out.put(conv);
            break;
        }
    }
    // The terminator follows the text if it fits, otherwise it takes the last byte: index 3 for
    // "hello" in 4 bytes.
    if (size)
        buffer[out.length < size ? out.length : size - 1] = 0;
    return static_cast<int>(out.length);
}

extern "C" int snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

extern "C" int vsprintf(char *buffer, const char *format, va_list args)
{
    // The limit is half the range of size_t, so in practice nothing is cut off and the caller must
    // provide enough room.
    return vsnprintf(buffer, static_cast<size_t>(-1) >> 1, format, args);
}

extern "C" int sprintf(char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsprintf(buffer, format, args);
    va_end(args);
    return n;
}
