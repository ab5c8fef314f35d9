// String, character and number-parsing functions of the module C library.
#include "klibc.h"

extern "C" {

// Byte and string routines that work on plain ASCII, without locale or tables. Characters are
// compared as unsigned bytes, so codes from 0x80 up rank above ASCII. The case-blind compares fold
// through tolower, and the number parsers all run through strtoul, with strtol, atol and atoi only
// converting its result. The copying functions check no destination size; the caller provides the
// room.
void *memchr(const void *s, int c, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(s);
    for (; n; --n, ++p) {
        if (*p == static_cast<uint8_t>(c))
            return const_cast<uint8_t *>(p);
    }
    return nullptr;
}

size_t strlen(const char *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

char *strcpy(char *dst, const char *src)
{
    char *d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

char *strncpy(char *dst, const char *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    // Fills the rest with zeros. When src has n or more characters nothing is left to fill and dst
    // gets no terminator; the caller must add it.
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

char *strcat(char *dst, const char *src)
{
    strcpy(dst + strlen(dst), src);
    return dst;
}

char *strncat(char *dst, const char *src, size_t n)
{
    char *d = dst + strlen(dst);
    // Takes at most n characters and then adds a terminator, so dst needs room for its old length
    // plus n plus 1.
    while (n-- && *src)
        *d++ = *src++;
    *d = 0;
    return dst;
}

int strcmp(const char *a, const char *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
}

int strncmp(const char *a, const char *b, size_t n)
{
    for (; n; --n, ++a, ++b) {
        // Stopping at a shared terminator keeps the loop from reading past the end of both
        // strings.
        if (*a != *b || !*a)
            return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
    }
    return 0;
}

int toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
int tolower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
int isdigit(int c) { return c >= '0' && c <= '9'; }
int isupper(int c) { return c >= 'A' && c <= 'Z'; }
int islower(int c) { return c >= 'a' && c <= 'z'; }
int isalpha(int c) { return isupper(c) || islower(c); }
int isalnum(int c) { return isalpha(c) || isdigit(c); }
int isxdigit(int c) { return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The range from tab to carriage return is codes 9 to 13, which includes line feed, vertical tab
// and form feed.
int isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int strnicmp(const char *a, const char *b, size_t n)
{
    for (; n; --n, ++a, ++b) {
        int x = tolower(static_cast<uint8_t>(*a));
        int y = tolower(static_cast<uint8_t>(*b));
        if (x != y || !x)
            return x - y;
    }
    return 0;
}

// The largest size_t serves as no limit; the terminator ends the comparison.
int stricmp(const char *a, const char *b) { return strnicmp(a, b, static_cast<size_t>(-1)); }

char *strchr(const char *s, int c)
{
    for (;; ++s) {
        // Tested before the terminator check, so searching for 0 returns the end of the string.
        if (*s == static_cast<char>(c))
            return const_cast<char *>(s);
        if (!*s)
            return nullptr;
    }
}

char *strrchr(const char *s, int c)
{
    const char *found = nullptr;
    for (;; ++s) {
        if (*s == static_cast<char>(c))
            found = s;
        if (!*s)
            return const_cast<char *>(found);
    }
}

char *strstr(const char *haystack, const char *needle)
{
    size_t n = strlen(needle);
    for (; *haystack; ++haystack) {
        if (strncmp(haystack, needle, n) == 0)
            return const_cast<char *>(haystack);
    }
    // Reached with an empty needle only when the haystack is empty too; the match is then its
    // terminator.
    return n == 0 ? const_cast<char *>(haystack) : nullptr;
}

// The caller owns the copy and releases it with free; null means the allocation failed.
char *strdup(const char *s)
{
    size_t n = strlen(s) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (copy)
        memcpy(copy, s, n);
    return copy;
}

static int kxDigitValue(int c)
{
    if (isdigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Larger than any base up to 36, so a character that is no digit ends the parse.
    return 99;
}

unsigned long strtoul(const char *s, char **end, int base)
{
    const char *p = s;
    while (isspace(static_cast<uint8_t>(*p)))
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    // The prefix is skipped only if a hex digit follows: "0xg" parses as the single digit 0, and
    // end points at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit(p[2])) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = *p == '0' ? 8 : 10;
    }
    unsigned long value = 0;
    const char *digits = p;
    // "0x1F" with base 0 becomes base 16: value is 1, then 1 * 16 + 15 = 31.
    for (; kxDigitValue(static_cast<uint8_t>(*p)) < base; ++p)
        value = value * base + kxDigitValue(static_cast<uint8_t>(*p));
    // Without digits, end goes back to the very start, before skipped spaces and sign, so a caller
    // can tell that nothing was parsed.
    if (end)
        *end = const_cast<char *>(p == digits ? s : p);
    // Negation is modulo the type's range: "-1" gives the largest unsigned long, which strtol
    // casts back to -1.
    return neg ? -value : value;
}

long strtol(const char *s, char **end, int base) { return static_cast<long>(strtoul(s, end, base)); }
long atol(const char *s) { return strtol(s, nullptr, 10); }
int atoi(const char *s) { return static_cast<int>(strtol(s, nullptr, 10)); }

} // extern "C"
