// A fake graphics library: a table of GAFAKE_SIZE bytes whose functions
// report what _GA_initLibrary received, for the import layer's tests.
#include "gafake.h"
#include "kestrix/galib.h"
#include "kestrix/pm.h"
#include "klibc.h"

#ifndef GAFAKE_EDIT
#define GAFAKE_EDIT 0
#endif
#ifndef GAFAKE_NULL
#define GAFAKE_NULL 0
#endif

namespace {

// The three tables are kept as bare pointers, so reservedEntry reads them later and they must
// outlive the call that passed them. The two texts are copied.
struct Received {
    const PM_serviceTable *services;
    const BPD_importTable *imports;
    const struct GA_hostHooks *hooks;
    char configDir[512];
    char modulePath[512];
    int initCalls;
};
Received received;
int closeCalls;
char headers[GAFAKE_DEVICES][516];

// The table as the library hands it out, with room behind the 32 bytes for
// the sizes above 32; the bytes past 32 hold words no host may call.
struct Table {
    GA_libraryExports exports;
    uint32_t beyond[8];
};

// With no closes this gives 40, after two closes 42. The count is not reset when the library is
// initialised again.
int32_t errorCode(void) { return GAFAKE_ERROR_BASE + closeCalls; }

const char *errorText(int32_t status)
{
    switch (status) {
    case GAFAKE_T_CONFIG_DIR: return received.configDir;
    case GAFAKE_T_MODULE_PATH: return received.modulePath;
    default: return "fake status";
    }
}

// The size and hook queries read through the stored pointers, so they need a prior _GA_initLibrary
// with non-null tables. Addresses are returned as int32_t, which relies on 32-bit pointers.
int32_t reservedEntry(int32_t query)
{
    switch (query) {
    case GAFAKE_Q_SERVICES: return reinterpret_cast<int32_t>(received.services);
    case GAFAKE_Q_IMPORTS: return reinterpret_cast<int32_t>(received.imports);
    case GAFAKE_Q_HOOKS: return reinterpret_cast<int32_t>(received.hooks);
    case GAFAKE_Q_INIT_CALLS: return received.initCalls;
    case GAFAKE_Q_HOOK_RESULT: return received.hooks->GA_hostHook();
    case GAFAKE_Q_IMPORTS_SIZE: return static_cast<int32_t>(received.imports->structSize);
    case GAFAKE_Q_HOOKS_SIZE: return static_cast<int32_t>(received.hooks->structSize);
    case GAFAKE_Q_SERVICES_SIZE: return static_cast<int32_t>(received.services->structSize);
    default: return -1;
    }
}

GA_deviceHeader *openDevice(int32_t index)
{
    if (index < 0 || index >= GAFAKE_DEVICES)
        return nullptr;
    return reinterpret_cast<GA_deviceHeader *>(headers[index]);
}

int32_t selectDevice(int32_t index) { return index + GAFAKE_SELECT_BIAS; }
void closeDevice(GA_deviceHeader *) { ++closeCalls; }

// What the table holds after the edit.
int32_t editedInt(void) { return GAFAKE_EDITED; }
const char *editedText(int32_t) { return "edited"; }
int32_t editedIntArg(int32_t) { return GAFAKE_EDITED; }
GA_deviceHeader *editedOpen(int32_t) { return nullptr; }
// A step of 100 keeps a call through the edited entry apart from one through closeDevice, which
// adds 1.
void editedClose(GA_deviceHeader *) { closeCalls += 100; }

Table table;

int32_t deviceCount(void)
{
    // The library changes its own table once the host holds it.
    if (GAFAKE_EDIT) {
        // Only the table in this library changes. A host that copied the entries keeps getting the
        // first answers, while one that reads this table again gets the edited functions. The call
        // making the edit still returns GAFAKE_DEVICES.
        table.exports.ErrorCode = editedInt;
        table.exports.ErrorText = editedText;
        table.exports.ReservedEntry = editedIntArg;
        table.exports.DeviceCount = editedInt;
        table.exports.OpenDevice = editedOpen;
        table.exports.SelectDevice = editedIntArg;
        table.exports.CloseDevice = editedClose;
    }
    return GAFAKE_DEVICES;
}

void copyText(char *to, const char *from, size_t size)
{
    // strncpy leaves no terminator when the source fills the space, so the last byte is set by
    // hand: a 512-byte buffer keeps at most 511 characters. The size must be at least 1.
    strncpy(to, from ? from : "(null)", size - 1);
    to[size - 1] = 0;
}

} // namespace

extern "C" GA_libraryExports *_GA_initLibrary(const char *configDir, const char *modulePath,
                                               const PM_serviceTable *services, const BPD_importTable *imports,
                                               const struct GA_hostHooks *hooks)
{
    ++received.initCalls;
    received.services = services;
    received.imports = imports;
    received.hooks = hooks;
    copyText(received.configDir, configDir, sizeof received.configDir);
    copyText(received.modulePath, modulePath, sizeof received.modulePath);
    // The reported size is independent of the entries filled in below. A size above 32 makes the
    // words in beyond look like part of the table.
    table.exports.structSize = GAFAKE_SIZE;
    table.exports.ErrorCode = errorCode;
    table.exports.ErrorText = errorText;
    table.exports.ReservedEntry = reservedEntry;
    table.exports.DeviceCount = deviceCount;
    table.exports.OpenDevice = openDevice;
    table.exports.SelectDevice = selectDevice;
    table.exports.CloseDevice = closeDevice;
    for (uint32_t &word : table.beyond)
        word = 0xDEADBEEF;
    // Even when null is returned, the arguments have been recorded and the table filled.
    return GAFAKE_NULL ? nullptr : &table.exports;
}
