// _PXM_initConfig: the three tables are taken only in the sizes this module
// knows, and only from a host whose service table leaves slot 42 empty.
#include "cfg.h"
#include "klibc.h"

extern "C" {

struct PM_serviceTable CFG_services;
struct PB_driverFileHooks CFG_files;
struct CONIO_table CFG_console;

int32_t _PXM_initConfig(const struct PM_serviceTable *services, const struct PB_driverFileHooks *files,
                        const struct CONIO_table *console)
{
    if (!services || !files || !console || services->structSize != PM_SERVICE_TABLE_SIZE ||
        files->structSize != PB_DRIVER_FILE_HOOKS_SIZE || console->structSize != CONIO_TABLE_SIZE ||
        services->stub42)
        return 0;
    memcpy(&CFG_services, services, sizeof CFG_services);
    memcpy(&CFG_files, files, sizeof CFG_files);
    memcpy(&CFG_console, console, sizeof CFG_console);
    return 1;
}

} // extern "C"
