// The graphics library import layer: finds and loads graphics.bpd once,
// hands it the host's tables, keeps a 32-byte copy of its export table and
// forwards the host's calls through that copy, so that nothing the library
// later does to its own table changes what the host calls.
#include <stdio.h>

#include "bpd.h"
#include "gaimport.h"
#include "importlayer.h"
#include "pmhost.h"

namespace {

const char GRAPHICS_LIBRARY[] = "graphics.bpd";
const IMPORT_messages messages = {GA_MSG_NO_LIBRARY, GA_MSG_NO_ENTRY, GA_MSG_NO_INIT, GA_MSG_VERSION};

bool loaded;
IMPORT_library library;
GA_libraryExports exports;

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
    char *modulePath = library.modulePath;
    if (PATH_join(modulePath, sizeof library.modulePath, PM_getDriverDir(), GRAPHICS_LIBRARY))
        library.module = BPD_load(modulePath);
    if (!library.module && PATH_callerChoosesFiles()) {
        snprintf(modulePath, sizeof library.modulePath, "%s", GRAPHICS_LIBRARY);
        library.module = BPD_load(modulePath);
    }

    GA_initLibraryFunc initLibrary =
        reinterpret_cast<GA_initLibraryFunc>(IMPORT_entryPoint(library, "_GA_initLibrary", messages));
    const GA_libraryExports *table =
        initLibrary(library.configDir, modulePath, &PM_serviceTable, &BPD_emptyImports, &GA_hostHooks);
    IMPORT_keepExports(table, &exports, GA_LIBRARY_EXPORTS_SIZE, messages);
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
