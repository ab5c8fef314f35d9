// The host side of the framebuffer kit: loading, the default hooks and the
// file hooks over the C library.
#include "pbhost.h"

#include <stdio.h>
#include <string.h>

#include "hostcall.h"
#include "importlayer.h"

namespace {

const char KIT_LIBRARY[] = "pixbank.bpd";

// IMPORT_entryPoint is handed this table for the load and the entry lookup, and PBHOST_init passes
// noInit from it to PM_fatalExit. The initialisers are positional, so their order must follow the
// members of IMPORT_messages.
const IMPORT_messages messages = {
    "Unable to load the framebuffer kit pixbank.bpd!",
    "pixbank.bpd has no _PB_initLibrary entry!",
    "pixbank.bpd refused the host's tables!",
    "pixbank.bpd refused the host's tables!",
};

KX_MODULE_CALLBACK void prepareModeChange(int32_t, int32_t, int32_t) {}
KX_MODULE_CALLBACK void nothing(void) {}
KX_MODULE_CALLBACK int32_t allowVideoSave(void) { return 1; }

KX_MODULE_CALLBACK void *openFile(const char *path) { return fopen(path, "rb"); }

KX_MODULE_CALLBACK uint32_t fileSize(void *handle)
{
    FILE *file = static_cast<FILE *>(handle);
    long at = ftell(file);
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, at, SEEK_SET);
    // ftell gives -1 when it fails; without the check the cast would turn that into a size of
    // 4294967295 bytes.
    return size < 0 ? 0 : static_cast<uint32_t>(size);
}

// Reads the whole file from its start; what could not be read is zero.
KX_MODULE_CALLBACK uint32_t readFile(void *handle, void *buffer, uint32_t size)
{
    FILE *file = static_cast<FILE *>(handle);
    // Each call starts over at byte 0, so two calls in a row deliver the same data, wherever an
    // earlier call left the stream.
    rewind(file);
    size_t got = fread(buffer, 1, size, file);
    if (got != size)
        memset(buffer, 0, size);
    return static_cast<uint32_t>(got);
}

KX_MODULE_CALLBACK void closeFile(void *handle) { fclose(static_cast<FILE *>(handle)); }
KX_MODULE_CALLBACK void *findLoadedDriver(int32_t) { return nullptr; }

KX_MODULE_CALLBACK int32_t setModeForHost(void *, int32_t, int32_t, int32_t, int32_t *, int32_t, PB_crtcInfo *)
{
    return -1;
}

KX_MODULE_CALLBACK void restoreTextForHost(void *) {}

} // namespace

// The slots are filled by position, so moving an entry hands the kit the wrong function. The empty
// braces leave slots 6 to 15 null.
const PB_hostHooks PBHOST_hooks = {
    PB_HOST_HOOKS_SIZE,
    prepareModeChange, // 0
    nullptr,           // 1
    nothing,           // 2: ModeChanged
    nothing,           // 3: TextModeRestored
    nullptr,           // 4
    allowVideoSave,    // 5
    {},                // 6-15
};

const PB_driverFileHooks PBHOST_fileHooks = {
    PB_DRIVER_FILE_HOOKS_SIZE,
    openFile,           // 0
    fileSize,           // 1
    readFile,           // 2
    closeFile,          // 3
    findLoadedDriver,   // 4
    setModeForHost,     // 5
    restoreTextForHost, // 6
};

PBHOST_kit PBHOST_load(const char *path)
{
    PM_init();
    IMPORT_library library = {};
    // snprintf returns the length the whole path needs, so a path that would be cut short fails
    // the comparison and is not loaded. library.module then stays null from its initialiser, and
    // IMPORT_entryPoint has no module to look in.
    if (path ? snprintf(library.modulePath, sizeof library.modulePath, "%s", path) < IMPORT_PATH_SIZE
             : PATH_join(library.modulePath, sizeof library.modulePath, PM_getDriverDir(), KIT_LIBRARY))
        library.module = BPD_load(library.modulePath);
    PBHOST_kit kit = {};
    kit.initLibrary = reinterpret_cast<PB_initLibraryFunc>(IMPORT_entryPoint(library, "_PB_initLibrary", messages));
    kit.module = library.module;
    return kit;
}

PBHOST_kit PBHOST_init(const struct PM_serviceTable *services, const PB_hostHooks *hooks,
                       const PB_driverFileHooks *fileHooks)
{
    PBHOST_kit kit = PBHOST_load();
    kit.exports = kit.initLibrary(services, hooks, fileHooks);
    if (!kit.exports)
        PM_fatalExit(messages.noInit);
    return kit;
}

void PBHOST_unload(PBHOST_kit &kit)
{
    BPD_unload(kit.module);
    // initLibrary pointed into the module just unloaded. The caller's struct is cleared to null,
    // but copies of the kit keep the old pointers.
    kit = PBHOST_kit{};
}
