// The steps of opening a device shared by graphics.bpd and the DDC library.
#include "gfxdriver.h"

namespace {

uint16_t configWord(const uint8_t *config, unsigned offset)
{
    // The header is little-endian: bytes 0x33, 0x53 at offset 0 give 0x5333. Joining single bytes
    // needs no alignment.
    return static_cast<uint16_t>(config[offset] | config[offset + 1] << 8);
}

} // namespace

const char *GFX_driverFor(const GFX_driverEntry *table, size_t count, const uint8_t *config)
{
    uint16_t vendor = configWord(config, 0x00);
    uint16_t device = configWord(config, 0x02);
    // The first match wins, so an earlier entry hides a later one with the same IDs.
    for (size_t i = 0; i < count; ++i) {
        if (table[i].vendor == vendor && table[i].device == device)
            return table[i].fileName;
    }
    return nullptr;
}

bool GFX_driverPath(const PM_serviceTable *services, char *path, size_t size, const char *fileName)
{
    const char *dir = services->getDriverDir();
    size_t length = dir ? strlen(dir) : 0;
    // A null or empty directory gets no slash, which leaves the bare file name as the path.
    bool slash = length > 0 && dir[length - 1] != '/' && dir[length - 1] != '\\';
    if (length + (slash ? 1 : 0) + strlen(fileName) + 1 > size)
        return false;
    snprintf(path, size, "%s%s%s", dir ? dir : "", slash ? "/" : "", fileName);
    return true;
}

void GFX_fillDeviceRecord(const GFX_pciFunction &f, PCI_deviceRecord &record)
{
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&record);
    // Clearing first leaves the two unused prefix bytes zero.
    memset(bytes, 0, sizeof record);
    bytes[0] = f.bus;
    bytes[1] = f.device;
    bytes[2] = f.function;
    memcpy(bytes + sizeof record.prefix, f.config, GFX_PCI_HEADER_SIZE);
}

uint8_t *GFX_mapPhysical(const PM_serviceTable *services, GFX_mappingCache &cache, uint32_t base, uint32_t size)
{
    for (int i = 0; i < cache.count; ++i) {
        // A larger request at a known base does not match; it is mapped anew and takes another
        // slot.
        if (cache.slots[i].base == base && cache.slots[i].size >= size)
            return cache.slots[i].map;
    }
    // The service is passed size - 1, so a size of 0 would wrap to 0xFFFFFFFF; GFX_mapWindow
    // returns before that.
    uint8_t *map = static_cast<uint8_t *>(services->mapPhysical(base, size - 1));
    // With the slots full the mapping is still returned, but a later request for it maps again.
    if (map && cache.count < cache.capacity)
        cache.slots[cache.count++] = GFX_mapping{base, size, map};
    return map;
}
