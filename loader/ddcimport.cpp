// The DDC library import layer: finds and loads ddc.bpd once, hands it the
// layer's own tables, keeps a 100-byte copy of its export table and forwards
// the host's calls through that copy.
#include "bpd.h"
#include "ddcimport.h"
#include "importlayer.h"
#include "pmhost.h"

namespace {

const char DDC_LIBRARY[] = "ddc.bpd";
const IMPORT_messages messages = {DDC_MSG_NO_LIBRARY, DDC_MSG_NO_ENTRY, DDC_MSG_NO_INIT, DDC_MSG_VERSION};

bool loaded;
IMPORT_library library;
DDC_libraryExports exports;

// The driver directory, then the current directory by its absolute path.
// A current directory that cannot be had or does not fit the path buffer is
// passed over, so that the search ends in the layer's own message.
BPD_module *findLibrary(char *path, size_t size)
{
    BPD_module *module = nullptr;
    if (PATH_join(path, size, PM_getDriverDir(), DDC_LIBRARY))
        module = BPD_load(path);
    if (!module && PATH_callerChoosesFiles() && PATH_join(path, size, PM_getWorkDir(), DDC_LIBRARY))
        module = BPD_load(path);
    return module;
}

} // namespace

extern "C" {

const struct PM_serviceTable DDC_serviceTable = PM_serviceTable;
const BPD_importTable DDC_emptyImports = {sizeof(BPD_importTable)};

void DDC_loadLibrary(void)
{
    if (loaded)
        return;
    PM_init();

    library.module = findLibrary(library.modulePath, sizeof library.modulePath);
    DDC_initLibraryFunc initLibrary =
        reinterpret_cast<DDC_initLibraryFunc>(IMPORT_entryPoint(library, "_DDC_initLibrary", messages));
    const DDC_libraryExports *table =
        initLibrary(library.configDir, library.modulePath, &DDC_serviceTable, &DDC_emptyImports);
    IMPORT_keepExports(table, &exports, DDC_LIBRARY_EXPORTS_SIZE, messages);
    loaded = true;
}

DDC_driverHeader *DDC_openDevice(int32_t index)
{
    DDC_loadLibrary();
    return exports.OpenDevice ? exports.OpenDevice(index) : nullptr;
}

int32_t DDC_reservedEntry(int32_t value)
{
    DDC_loadLibrary();
    return exports.ReservedEntry ? exports.ReservedEntry(value) : 0;
}

int32_t DDC_deviceCount(void)
{
    DDC_loadLibrary();
    return exports.DeviceCount ? exports.DeviceCount() : 0;
}

// Before the library is loaded the copy is all NULL, so every forwarder
// below needs only the slot test.
void DDC_closeDevice(DDC_driverHeader *device)
{
    if (exports.CloseDevice)
        exports.CloseDevice(device);
}

int32_t DDC_probeMonitor(DDC_driverHeader *device)
{
    return exports.ProbeMonitor ? exports.ProbeMonitor(device) : DDC_PROBE_NO_DDC;
}

int32_t DDC_readI2CBlock(int32_t address, uint8_t *buffer, int32_t length, int32_t offset)
{
    return exports.ReadI2CBlock ? exports.ReadI2CBlock(address, buffer, length, offset) : 0;
}

int32_t DDC_parseEdidBlock(const uint8_t *block, DDC_edidSummary *summary, int32_t flags)
{
    return exports.ParseEdidBlock ? exports.ParseEdidBlock(block, summary, flags) : 0;
}

#define DDC_FORWARD(name, slot, params, args) \
    int32_t name params { return exports.slot ? exports.slot args : 0; }

DDC_FORWARD(DDC_entry5, Entry5, (int32_t a), (a))
DDC_FORWARD(DDC_entry10, Entry10, (int32_t a), (a))
DDC_FORWARD(DDC_entry11, Entry11, (int32_t a, int32_t b), (a, b))
DDC_FORWARD(DDC_entry12, Entry12, (uint8_t a), (a))
DDC_FORWARD(DDC_entry13, Entry13, (uint8_t a, int32_t b), (a, b))
DDC_FORWARD(DDC_entry14, Entry14, (uint8_t a, int32_t b), (a, b))
DDC_FORWARD(DDC_entry15, Entry15, (uint8_t a, int32_t b), (a, b))
DDC_FORWARD(DDC_entry16, Entry16, (int32_t a, int32_t b, int32_t c), (a, b, c))
DDC_FORWARD(DDC_entry17, Entry17, (uint8_t a, uint16_t b), (a, b))
DDC_FORWARD(DDC_entry18, Entry18, (int32_t a, int32_t b, int32_t c), (a, b, c))
DDC_FORWARD(DDC_entry19, Entry19, (uint8_t a), (a))
DDC_FORWARD(DDC_entry20, Entry20, (void), ())
DDC_FORWARD(DDC_entry21, Entry21, (int32_t a, int32_t b, int32_t c), (a, b, c))
DDC_FORWARD(DDC_entry22, Entry22, (int32_t a, int32_t b, int32_t c), (a, b, c))
DDC_FORWARD(DDC_entry23, Entry23, (void), ())
#undef DDC_FORWARD

} // extern "C"
