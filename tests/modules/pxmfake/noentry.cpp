// A configuration module without _PXM_config: a host that called its
// initialisation anyway would see the line it prints.
#include "kestrix/conio_table.h"
#include "kestrix/pixbank.h"
#include "kestrix/pm.h"
#include "klibc.h"

extern "C" int32_t _PXM_initConfig(const struct PM_serviceTable *, const struct PB_driverFileHooks *,
                                   const struct CONIO_table *)
{
    static const char line[] = "pxm_noentry: _PXM_initConfig called\n";
    write(1, line, sizeof line - 1);
    return 1;
}
