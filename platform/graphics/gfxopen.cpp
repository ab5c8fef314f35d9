// Opening a device: the driver module that serves its IDs is loaded from the
// driver directory, handed the device, the monitor, the host imports and the
// timing services; the windows its header asks for are mapped and the
// loader fields filled; then the driver starts the hardware. Every failure
// leaves the device closed and says why in the status.
#include "gfxlib.h"

namespace {

// Which driver module serves which device.
struct DriverEntry {
    uint16_t vendor;
    uint16_t device;
    const char *fileName;
};

const DriverEntry driverTable[] = {
    {0x5333, 0x5631, "accelmod.bpd"}, // S3 ViRGE
    {0x5333, 0x8A01, "accelmod.bpd"}, // S3 ViRGE/DX and ViRGE/GX
    {0x5333, 0x883D, "accelmod.bpd"}, // S3 ViRGE/VX
    {0x5333, 0x8A10, "accelmod.bpd"}, // S3 ViRGE/GX2
    // The device of the test machines; its driver is built with the tests
    // and never installed.
    {0x4B58, 0x0001, "gaprobe.bpd"},
};

const char GA_INIT_DRIVER[] = "_GA_initDriver";

// The portability services map and never unmap: a window mapped once is
// kept and handed out again when a device is opened anew.
struct Mapping {
    uint32_t base;
    uint32_t size;
    uint8_t *map;
};
enum { MAX_MAPPINGS = 4 * GFX_MAX_DEVICES };
Mapping mappings[MAX_MAPPINGS];
int mappingCount;

uint8_t *mapPhysical(uint32_t base, uint32_t size)
{
    for (int i = 0; i < mappingCount; ++i) {
        if (mappings[i].base == base && mappings[i].size >= size)
            return mappings[i].map;
    }
    uint8_t *map = static_cast<uint8_t *>(GFX_services->mapPhysical(base, size - 1));
    if (map && mappingCount < MAX_MAPPINGS)
        mappings[mappingCount++] = Mapping{base, size, map};
    return map;
}

uint16_t configWord(const GFX_pciFunction &f, unsigned offset)
{
    return static_cast<uint16_t>(f.config[offset] | f.config[offset + 1] << 8);
}

const char *driverFor(const GFX_pciFunction &f)
{
    uint16_t vendor = configWord(f, 0x00);
    uint16_t device = configWord(f, 0x02);
    for (const DriverEntry &entry : driverTable) {
        if (entry.vendor == vendor && entry.device == device)
            return entry.fileName;
    }
    return nullptr;
}

// The driver directory, a slash and the file name; false when it does not fit.
bool driverPath(char *path, size_t size, const char *fileName)
{
    const char *dir = GFX_services->getDriverDir();
    size_t length = dir ? strlen(dir) : 0;
    bool slash = length > 0 && dir[length - 1] != '/' && dir[length - 1] != '\\';
    if (length + (slash ? 1 : 0) + strlen(fileName) + 1 > size)
        return false;
    snprintf(path, size, "%s%s%s", dir ? dir : "", slash ? "/" : "", fileName);
    return true;
}

// The PCI device record: where the function is (bus, device, function; two
// bytes not used) and its configuration header.
void fillDeviceRecord(const GFX_pciFunction &f, PCI_deviceRecord &record)
{
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&record);
    memset(bytes, 0, sizeof record);
    bytes[0] = f.bus;
    bytes[1] = f.device;
    bytes[2] = f.function;
    memcpy(bytes + sizeof record.prefix, f.config, GFX_PCI_HEADER_SIZE);
}

// Maps `size` bytes of a window at a physical base. A window the driver
// does not ask for (size 0) stays unmapped; one at physical 0 is a window
// whose address was never assigned, and is refused rather than mapped onto
// system memory.
bool mapWindow(uint32_t base, uint32_t size, uint8_t **map)
{
    if (size == 0)
        return true;
    if (base == 0)
        return false;
    *map = mapPhysical(base, size);
    return *map != nullptr;
}

bool mapWindows(GA_deviceHeader &h)
{
    const uint32_t KB = 1024;
    return mapWindow(h.registerBase, h.registerLength, &h.registerMap) &&
           mapWindow(h.textWindowBase, h.textWindowSize * KB, &h.textWindowMap) &&
           mapWindow(h.bankWindowBase, h.bankWindowSize * KB, &h.bankWindowMap) &&
           mapWindow(h.linearBase, h.linearSize * KB, &h.linearMap);
}

void fillTextResources(GA_deviceHeader &h)
{
    h.font8x8 = GFX_font(8);
    h.font8x14 = GFX_font(14);
    h.font8x16 = GFX_font(16);
    h.palette64 = GFX_palette64();
    h.palette256 = GFX_palette256();
}

int32_t hardwareStatus(int32_t result)
{
    switch (result) {
    case GA_INIT_NO_CHIP: return GFX_ERR_NO_CHIP;
    case GA_INIT_NO_STATE_FILE: return GFX_ERR_NO_STATE_FILE;
    case GA_INIT_NO_MEMORY: return GFX_ERR_NO_MEMORY;
    case GA_INIT_STATE_FILE_IO: return GFX_ERR_STATE_FILE_IO;
    default: return GFX_ERR_HARDWARE;
    }
}

GA_deviceHeader *fail(GFX_openDevice &state, int32_t status)
{
    GFX_unloadDriverModule(state.driver);
    state.driver = nullptr;
    state.header = nullptr;
    GFX_setStatus(status);
    return nullptr;
}

} // namespace

GA_deviceHeader *GFX_open(const GFX_pciFunction &function, int32_t index, GFX_openDevice &state)
{
    state.driver = nullptr;
    state.header = nullptr;
    const char *fileName = driverFor(function);
    if (!fileName)
        return fail(state, GFX_ERR_NO_DRIVER);
    char path[GFX_PATH_SIZE];
    if (!driverPath(path, sizeof path, fileName) || !(state.driver = GFX_loadDriverModule(path)))
        return fail(state, GFX_ERR_LOAD_DRIVER);
    GA_initDriverFunc initDriver = reinterpret_cast<GA_initDriverFunc>(BPD_findExport(state.driver, GA_INIT_DRIVER));
    if (!initDriver)
        return fail(state, GFX_ERR_NO_DRIVER_ENTRY);

    fillDeviceRecord(function, state.pci);
    GFX_readMonitor(GFX_configDir, &state.monitor);
    state.imports.structSize = sizeof state.imports;
    GA_deviceHeader *header = initDriver(GFX_configDir, 0, &state.pci, &state.monitor, &state.imports,
                                         GFX_timingServicesOf(index), static_cast<uint32_t>(index));
    if (!header)
        return fail(state, GFX_ERR_INIT_DRIVER);
    if (!mapWindows(*header))
        return fail(state, GFX_ERR_MAP);
    fillTextResources(*header);
    if (!header->InitHardware)
        return fail(state, GFX_ERR_INIT_DRIVER);
    int32_t result = header->InitHardware();
    if (result != GA_INIT_OK)
        return fail(state, hardwareStatus(result));
    state.header = header;
    GFX_setStatus(GFX_OK);
    return header;
}

void GFX_close(GFX_openDevice &state)
{
    GFX_unloadDriverModule(state.driver);
    state.driver = nullptr;
    state.header = nullptr;
}
