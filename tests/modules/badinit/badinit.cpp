// Refuses the host's table, so the loader must fail and free the block.
#include "klibc.h"

static int value = 7;

extern "C" int _InitLibC(const CLIB_hostTable *, int32_t) { return 0; }
extern "C" int BI_value(void) { return value; }
