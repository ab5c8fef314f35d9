// Host identification of the portability services.
#include "bpd.h"
#include "hostcall.h"

extern "C" KX_MODULE_CALLBACK int PM_getHostOS(void) { return 64; }
