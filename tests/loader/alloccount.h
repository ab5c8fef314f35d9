// Outstanding allocations made through malloc, calloc and realloc by the
// code linked into the loader test (the loader among it), minus its frees.
#ifndef KESTRIX_TEST_ALLOCCOUNT_H
#define KESTRIX_TEST_ALLOCCOUNT_H

long kxOutstandingAllocations();

#endif
