// What the test rasterisers answer, shared with their tests.
#ifndef KESTRIX_TEST_REF2DPROBE_H
#define KESTRIX_TEST_REF2DPROBE_H

// GetFunctionGroup(REF2DPROBE_NAME_GROUP) gives the module's name ("a", "b",
// "c"); every other group is NULL.
enum { REF2DPROBE_NAME_GROUP = 99 };

#endif
