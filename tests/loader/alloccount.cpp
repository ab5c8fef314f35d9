/*
 * Stands in for the allocator at link time: malloc, calloc and realloc first go through
 * failThisOne, which counts the call and may refuse it, then reach the real function and adjust
 * one shared balance. A test arms a failure or notes the balance, runs its code and reads the
 * counters.
 */
#include <stddef.h>

#include "alloccount.h"

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
void __real_free(void *);
}

namespace {

long outstanding;
int failAt;
int counted;
size_t failSize;

bool failThisOne()
{
    ++counted;
    if (failAt && counted == failAt) {
        // Disarmed as it fires: armed with 2, the second call fails and the third goes through.
        failAt = 0;
        return true;
    }
    return false;
}

} // namespace

long kxOutstandingAllocations() { return outstanding; }

void kxFailAllocationAt(int n)
{
    failAt = n;
    counted = 0;
}

int kxAllocationsSince() { return counted; }

void kxFailAllocationOfSize(size_t size) { failSize = size; }

extern "C" void *__wrap_malloc(size_t n)
{
    if (failThisOne())
        return nullptr;
    if (failSize && n == failSize) {
        failSize = 0;
        return nullptr;
    }
    void *p = __real_malloc(n);
    if (p)
        ++outstanding;
    return p;
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    if (failThisOne())
        return nullptr;
    void *p = __real_calloc(count, size);
    if (p)
        ++outstanding;
    return p;
}

extern "C" void *__wrap_realloc(void *old, size_t n)
{
    if (failThisOne())
        return nullptr;
    void *p = __real_realloc(old, n);
    // Only a realloc from null adds a block; a resized one is already in the balance.
    if (p && !old)
        ++outstanding;
    if (!n && old)
        --outstanding; // realloc(p, 0) frees p
    return p;
}

extern "C" void __wrap_free(void *p)
{
    if (p)
        --outstanding;
    __real_free(p);
}
