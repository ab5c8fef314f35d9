// Allocation counting for tests linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=free,--wrap=realloc: outstanding
// allocations made through those calls by the code linked into the test
// (the code under test among it), minus its frees; and an injected failure of
// the n-th allocation from now.
#ifndef KESTRIX_TEST_ALLOCCOUNT_H
#define KESTRIX_TEST_ALLOCCOUNT_H

#include <stddef.h>

long kxOutstandingAllocations();
// The n-th allocation from now (1-based) fails; 0 for none.
void kxFailAllocationAt(int n);
// Allocations counted since the last kxFailAllocationAt.
int kxAllocationsSince();
// The next malloc of exactly size bytes fails; 0 for none.
void kxFailAllocationOfSize(size_t size);

#endif
