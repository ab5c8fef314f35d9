// Opening a DDC device: the DDC module that serves the display function's
// IDs is loaded from the driver directory and handed the function's PCI
// record and the library's two small tables; the register window its header
// asks for is mapped and the header's registerMap filled; then DetectChip
// tells whether the chip is the module's. Every failure leaves the device
// closed and says why in the status.
#include "ddcl.h"
#include "gfxdriver.h"

namespace {

const GFX_driverEntry moduleTable[] = {
    {0x10D9, 0x0066, "ddcmod1.bpd"}, // Macronix 86100, 86101, 86200
    {0x10D9, 0x8888, "ddcmod1.bpd"},
    {0x10D9, 0x8625, "ddcmod1.bpd"}, // Macronix 86250, 86251
    {0x10D9, 0x8626, "ddcmod1.bpd"},
    {0x1142, 0x3210, "ddcmod2.bpd"}, // Alliance ProMotion 6410
    {0x1142, 0x6422, "ddcmod2.bpd"}, // ProMotion 6422
    {0x1142, 0x6424, "ddcmod2.bpd"}, // ProMotion AT24
    {0x1142, 0x6425, "ddcmod2.bpd"}, // ProMotion AT25
    {0x1142, 0x643D, "ddcmod3.bpd"}, // ProMotion AT3D
    {0x10E0, 0x9135, "ddcmod4.bpd"}, // iXMICRO TwinTurbo 128-3D
    {0x1013, 0x00D0, "ddcmod5.bpd"}, // Cirrus Logic Laguna 5462
    {0x1013, 0x00D4, "ddcmod5.bpd"}, // Laguna 5464
    {0x1013, 0x00D6, "ddcmod5.bpd"}, // Laguna 5465
    {0x10E0, 0x9128, "ddcmod6.bpd"}, // iXMICRO TwinTurbo 128 and 128+
};

const char DDC_INIT_DRIVER[] = "_DDC_initDriver";
const uint16_t PCI_NO_FUNCTION = 0xFFFF;
const uint8_t PCI_MULTIFUNCTION = 0x80;

enum { MAX_MAPPINGS = GFX_MAX_DEVICES };
GFX_mapping mappings[MAX_MAPPINGS];
GFX_mappingCache mappingCache = {mappings, MAX_MAPPINGS, 0};

const char *moduleFor(const uint8_t *config)
{
    return GFX_driverFor(moduleTable, sizeof moduleTable / sizeof moduleTable[0], config);
}

void readConfig(GFX_pciFunction &f)
{
    for (uint8_t offset = 0; offset < GFX_PCI_HEADER_SIZE; offset += 4) {
        uint32_t value = GFX_pciRead32(f.bus, f.device, f.function, offset);
        memcpy(&f.config[offset], &value, 4);
    }
}

// A display device that no DDC module serves may have a partner: another
// function of the same PCI device (same bus and device number, on a device
// that says it has several functions) whose IDs a DDC module serves, as on
// boards whose DDC and DPMS controller is a function of its own. The lowest
// such function is the partner.
bool findPartner(const GFX_pciFunction &display, GFX_pciFunction &partner)
{
    if (!(GFX_pciRead32(display.bus, display.device, 0, 0x0C) >> 16 & PCI_MULTIFUNCTION))
        return false;
    for (uint8_t function = 0; function < 8; ++function) {
        if (function == display.function)
            continue;
        if (static_cast<uint16_t>(GFX_pciRead32(display.bus, display.device, function, 0x00)) == PCI_NO_FUNCTION)
            continue;
        partner.bus = display.bus;
        partner.device = display.device;
        partner.function = function;
        readConfig(partner);
        if (moduleFor(partner.config))
            return true;
    }
    return false;
}

// A module that asks for no window (length 0) gets none; a window at
// physical 0 is one whose address was never assigned, and is refused rather
// than mapped onto system memory.
bool mapWindow(DDC_driverHeader &h)
{
    return GFX_mapWindow(DDCL_services, mappingCache, h.registerBase, h.registerLength, &h.registerMap);
}

// The entry of the library's services table that the module keeps; nothing
// calls it.
int32_t hostService(void) { return 0; }

DDC_driverHeader *fail(DDCL_openDevice &state, int32_t status)
{
    GFX_unloadDriverModule(state.driver);
    state.driver = nullptr;
    state.header = nullptr;
    DDCL_setStatus(status);
    return nullptr;
}

} // namespace

DDC_driverHeader *DDCL_open(const GFX_pciFunction &function, DDCL_openDevice &state)
{
    state.driver = nullptr;
    state.header = nullptr;
    GFX_pciFunction served = function;
    const char *fileName = moduleFor(function.config);
    if (!fileName && findPartner(function, served))
        fileName = moduleFor(served.config);
    if (!fileName)
        return fail(state, DDCL_ERR_NO_DRIVER);

    char path[DDCL_PATH_SIZE];
    if (!GFX_driverPath(DDCL_services, path, sizeof path, fileName) || !(state.driver = GFX_loadDriverModule(path)))
        return fail(state, DDCL_ERR_LOAD_DRIVER);
    DDC_initDriverFn initDriver = reinterpret_cast<DDC_initDriverFn>(BPD_findExport(state.driver, DDC_INIT_DRIVER));
    if (!initDriver)
        return fail(state, DDCL_ERR_NO_DRIVER_ENTRY);

    GFX_fillDeviceRecord(served, state.pci);
    state.imports.structSize = sizeof state.imports;
    state.services.structSize = sizeof state.services;
    state.services.entry0 = reinterpret_cast<void *>(hostService);
    DDC_driverHeader *header = initDriver(DDCL_configDir, &state.pci, &state.imports, &state.services);
    if (!header)
        return fail(state, DDCL_ERR_INIT_DRIVER);
    if (!mapWindow(*header))
        return fail(state, DDCL_ERR_MAP);
    if (!header->DetectChip || !header->DetectChip())
        return fail(state, DDCL_ERR_NO_CHIP);
    state.header = header;
    return header;
}

void DDCL_close(DDCL_openDevice &state)
{
    GFX_unloadDriverModule(state.driver);
    state.driver = nullptr;
    state.header = nullptr;
}
