// The steps of opening a device that graphics.bpd and the DDC library take
// alike: finding the driver module that serves a function's IDs, the path of
// that module in the driver directory, the PCI device record handed to the
// module, and the mapping of the windows the module asks for.
#ifndef KESTRIX_GFXDRIVER_H
#define KESTRIX_GFXDRIVER_H

#include "gfxbus.h"
#include "kestrix/pcirec.h"
#include "kestrix/pm.h"

// Which driver module serves which chip.
struct GFX_driverEntry {
    uint16_t vendor;
    uint16_t device;
    const char *fileName;
};

// The file name of the entry whose IDs are those of the configuration
// header; null when no entry has them.
const char *GFX_driverFor(const GFX_driverEntry *table, size_t count, const uint8_t *config);

// The driver directory, a slash and the file name; false when it does not fit.
bool GFX_driverPath(const PM_serviceTable *services, char *path, size_t size, const char *fileName);

// The PCI device record: where the function is (bus, device, function; two
// bytes not used) and its configuration header.
void GFX_fillDeviceRecord(const GFX_pciFunction &f, PCI_deviceRecord &record);

// The portability services map and never unmap: a window mapped once is
// kept and handed out again when a device is opened anew. Each library
// keeps its own windows in slots of its own.
struct GFX_mapping {
    uint32_t base;
    uint32_t size;
    uint8_t *map;
};
struct GFX_mappingCache {
    GFX_mapping *slots;
    int capacity;
    int count;
};

uint8_t *GFX_mapPhysical(const PM_serviceTable *services, GFX_mappingCache &cache, uint32_t base, uint32_t size);

// Maps `size` bytes of a window at a physical base. A window the driver
// does not ask for (size 0) stays unmapped; one at physical 0 is a window
// whose address was never assigned, and is refused rather than mapped onto
// system memory.
template <typename Byte>
bool GFX_mapWindow(const PM_serviceTable *services, GFX_mappingCache &cache, uint32_t base, uint32_t size,
                   Byte **map)
{
    if (size == 0)
        return true;
    if (base == 0)
        return false;
    *map = GFX_mapPhysical(services, cache, base, size);
    return *map != nullptr;
}

#endif
