// pxmconfig: runs the display configuration module config.bpd from the
// driver directory with the program's command line, and exits with its
// result.
#include <stdlib.h>

#include "bpd.h"
#include "conio.h"
#include "pxmtables.h"

namespace {

typedef int32_t (*InitConfig)(const struct PM_serviceTable *services, const struct PB_driverFileHooks *files,
                              const struct CONIO_table *console);
typedef int32_t (*RunConfig)(int argc, char **argv);

const char kCannotLoad[] = "Unable to load config.bpd binary portable DLL!";

} // namespace

int main(int argc, char **argv)
{
    PM_init();
    // Room for the longest driver directory the services hand out, a
    // slash and the file name.
    char path[PM_DRIVER_DIR_MAX + sizeof "/config.bpd"];
    if (!PATH_join(path, sizeof path, PM_getDriverDir(), "config.bpd"))
        PM_fatalExit(kCannotLoad);
    BPD_module *module = BPD_load(path);
    if (!module)
        PM_fatalExit(kCannotLoad);
    InitConfig init = reinterpret_cast<InitConfig>(BPD_findExport(module, "_PXM_initConfig"));
    RunConfig run = reinterpret_cast<RunConfig>(BPD_findExport(module, "_PXM_config"));
    if (!init || !run)
        PM_fatalExit("Unable to load get config.bpd entry point!");
    if (!init(&PXM_serviceTable, &PXM_fileTable, &CONIO_table))
        PM_fatalExit("Unable to initialize config.bpd library!");
    int status = run(argc, argv);
    // A module that returned with the console still taken leaves it on its
    // VT and in its mode: it is given back here (nothing to do otherwise).
    TXT_restore();
    BPD_unload(module);
    return status;
}
