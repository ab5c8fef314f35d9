#include <stddef.h>

#include "alloccount.h"

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
void __real_free(void *);
}

static long outstanding;

long kxOutstandingAllocations() { return outstanding; }

extern "C" void *__wrap_malloc(size_t n)
{
    void *p = __real_malloc(n);
    if (p)
        ++outstanding;
    return p;
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    void *p = __real_calloc(count, size);
    if (p)
        ++outstanding;
    return p;
}

extern "C" void *__wrap_realloc(void *old, size_t n)
{
    void *p = __real_realloc(old, n);
    if (p && !old)
        ++outstanding;
    return p;
}

extern "C" void __wrap_free(void *p)
{
    if (p)
        --outstanding;
    __real_free(p);
}
