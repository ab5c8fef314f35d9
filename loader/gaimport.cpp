// The graphics library import layer: finds and loads graphics.bpd once,
// hands it the host's tables, keeps a 32-byte copy of its export table and
// forwards the host's calls through that copy, so that nothing the library
// later does to its own table changes what the host calls.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "bpd.h"
#include "gaimport.h"
#include "pmhost.h"

namespace {

const char GRAPHICS_LIBRARY[] = "graphics.bpd";
enum { PATH_SIZE = 256 };

bool loaded;
BPD_module *library;
GA_libraryExports exports;
// The two paths handed to the library stay valid for as long as it may
// keep them: the rest of the process.
char modulePath[PATH_SIZE];
char configDir[PM_CONFIG_DIR_SIZE + 1]; // the longest configuration directory and its slash

KX_MODULE_CALLBACK int32_t hostHook(void) { return 0; }

// The graphics library's import table, with nothing in it; the DDC layer
// hands its library an instance of its own.
const BPD_importTable BPD_emptyImports = {sizeof(BPD_importTable)};

} // namespace

extern "C" {

const struct GA_hostHooks GA_hostHooks = {
    sizeof(struct GA_hostHooks), // 0
    hostHook,                    // 4: GA_hostHook
};

void GA_loadLibrary(void)
{
    if (loaded)
        return;
    PM_init();

    // The driver directory, then the current directory.
    if (PATH_join(modulePath, sizeof modulePath, PM_getDriverDir(), GRAPHICS_LIBRARY))
        library = BPD_load(modulePath);
    if (!library && PATH_callerChoosesFiles()) {
        snprintf(modulePath, sizeof modulePath, "%s", GRAPHICS_LIBRARY);
        library = BPD_load(modulePath);
    }
    if (!library)
        PM_fatalExit(GA_MSG_NO_LIBRARY);

    GA_initLibraryFunc initLibrary = reinterpret_cast<GA_initLibraryFunc>(BPD_findExport(library, "_GA_initLibrary"));
    if (!initLibrary)
        PM_fatalExit(GA_MSG_NO_ENTRY);

    snprintf(configDir, sizeof configDir, "%s", PM_getConfigDir());
    PATH_addSlash(configDir, sizeof configDir);

    const GA_libraryExports *table =
        initLibrary(configDir, modulePath, &PM_serviceTable, &BPD_emptyImports, &GA_hostHooks);
    if (!table)
        PM_fatalExit(GA_MSG_NO_INIT);
    if (table->structSize < GA_LIBRARY_EXPORTS_SIZE)
        PM_fatalExit(GA_MSG_VERSION);
    memcpy(&exports, table, GA_LIBRARY_EXPORTS_SIZE);
    loaded = true;
}

int32_t GA_deviceCount(void)
{
    GA_loadLibrary();
    return exports.DeviceCount();
}

GA_deviceHeader *GA_openDevice(int32_t index)
{
    GA_loadLibrary();
    return exports.OpenDevice(index);
}

int32_t GA_reservedEntry(int32_t value)
{
    GA_loadLibrary();
    return exports.ReservedEntry(value);
}

// Every caller counts or opens devices first; should one not, the library is
// loaded here rather than called through an empty table.
int32_t GA_errorCode(void)
{
    GA_loadLibrary();
    return exports.ErrorCode();
}

const char *GA_errorText(int32_t status)
{
    GA_loadLibrary();
    return exports.ErrorText(status);
}

int32_t GA_selectDevice(int32_t index)
{
    GA_loadLibrary();
    return exports.SelectDevice(index);
}

void GA_closeDevice(GA_deviceHeader *device)
{
    GA_loadLibrary();
    exports.CloseDevice(device);
}

} // extern "C"
