// Opening a device: the driver module that serves its IDs is loaded from the
// driver directory, handed the device, the monitor, the host imports and the
// timing services; the windows its header asks for are mapped and the
// loader fields filled; then the driver starts the hardware. Every failure
// leaves the device closed and says why in the status.
#include "gfxdriver.h"
#include "gfxlib.h"

namespace {

const GFX_driverEntry driverTable[] = {
    {0x5333, 0x5631, "accelmod.bpd"}, // S3 ViRGE
    {0x5333, 0x8A01, "accelmod.bpd"}, // S3 ViRGE/DX and ViRGE/GX
    {0x5333, 0x883D, "accelmod.bpd"}, // S3 ViRGE/VX
    {0x5333, 0x8A10, "accelmod.bpd"}, // S3 ViRGE/GX2
    // The devices of the test machines; their drivers are built with the
    // tests and never installed.
    {0x4B58, 0x0001, "gaprobe.bpd"},
    {0x4B58, 0x0002, "gamodes.bpd"}, // a plain framebuffer with linear modes
    {0x4B58, 0x0003, "fakegfx.bpd"}, // a device its configuration file describes
};

const char GA_INIT_DRIVER[] = "_GA_initDriver";

enum { MAX_MAPPINGS = 4 * GFX_MAX_DEVICES };
GFX_mapping mappings[MAX_MAPPINGS];
GFX_mappingCache mappingCache = {mappings, MAX_MAPPINGS, 0};

bool mapWindow(uint32_t base, uint32_t size, uint8_t **map)
{
    return GFX_mapWindow(GFX_services, mappingCache, base, size, map);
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
    h.font8x8 = KX_font(8);
    h.font8x14 = KX_font(14);
    h.font8x16 = KX_font(16);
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
    const char *fileName = GFX_driverFor(driverTable, sizeof driverTable / sizeof driverTable[0], function.config);
    if (!fileName)
        return fail(state, GFX_ERR_NO_DRIVER);
    char path[GFX_PATH_SIZE];
    if (!GFX_driverPath(GFX_services, path, sizeof path, fileName) || !(state.driver = GFX_loadDriverModule(path)))
        return fail(state, GFX_ERR_LOAD_DRIVER);
    GA_initDriverFunc initDriver = reinterpret_cast<GA_initDriverFunc>(BPD_findExport(state.driver, GA_INIT_DRIVER));
    if (!initDriver)
        return fail(state, GFX_ERR_NO_DRIVER_ENTRY);

    GFX_fillDeviceRecord(function, state.pci);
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
