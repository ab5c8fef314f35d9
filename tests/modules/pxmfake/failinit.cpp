// A configuration module whose initialisation always fails.
#include "kestrix/conio_table.h"
#include "kestrix/pixbank.h"
#include "kestrix/pm.h"
#include "klibc.h"

// Initialisation returns 0 as its refusal, while _PXM_config still works and prints a line, so a
// host that calls it regardless gives itself away.
extern "C" int32_t _PXM_initConfig(const struct PM_serviceTable *, const struct PB_driverFileHooks *,
                                   const struct CONIO_table *)
{
    return 0;
}

extern "C" int32_t _PXM_config(int, char **)
{
    static const char line[] = "pxm_failinit: _PXM_config called\n";
    write(1, line, sizeof line - 1);
    return 0;
}
