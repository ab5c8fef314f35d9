// The device interface of accelmod: the driver entry _GA_initDriver with
// its device header, GetFunctionGroup over the numbered groups, and the
// group 1 entries that need no mode tables.
#include "accel.h"

ACCEL_deviceState accelDevice;
DBX_monitorRecord accelMonitor;
char accelConfigDir[ACCEL_CONFIG_DIR_SIZE];
GA_hostImports accelHostImports;
GA_timingServices accelTiming;

namespace {

const char kSignature[] = "GRAPHICS";
const char kVendorName[] = "Corvane Software, Inc.";
const char kLegalNotice[] = "Copyright (C) 1991-1998 Corvane Software, Inc. All rights reserved.";

enum : uint32_t {
    INTERFACE_VERSION = 0x100,
    DRIVER_REVISION = 0x700,
    TEXT_WINDOW_KB = 64,
    TEXT_WINDOW_BASE = 0xB0000,
    BANK_WINDOW_KB = 64,
    BANK_WINDOW_BASE = 0xA0000,
    LINEAR_WINDOW_KB = 8192,
    LINEAR_BASE_MASK = 0xFF800000u,    // BAR0 bits the linear window keeps
    REGISTER_WINDOW_OFFSET = 0x1000000, // the register window from the linear base
    REGISTER_WINDOW_LENGTH = 0x10000
};

// Length of a string of fewer than limit characters, or -1 when there is
// no NUL among its first limit bytes. Reads no byte past the NUL.
int boundedLength(const char *s, int limit)
{
    for (int n = 0; n < limit; ++n) {
        if (!s[n])
            return n;
    }
    return -1;
}

void copyText(char *field, const char *text) { memcpy(field, text, strlen(text) + 1); }

void fillHeader(void)
{
    GA_deviceHeader &h = accelDevice.header;
    copyText(h.signature, kSignature);
    h.interfaceVersion = INTERFACE_VERSION;
    h.driverRevision = DRIVER_REVISION;
    copyText(h.vendorName, kVendorName);
    copyText(h.legalNotice, kLegalNotice);
    h.modeList = accelDevice.modeList;
    h.textWindowSize = TEXT_WINDOW_KB;
    h.textWindowBase = TEXT_WINDOW_BASE;
    h.bankWindowSize = BANK_WINDOW_KB;
    h.bankWindowBase = BANK_WINDOW_BASE;
}

// The linear and register windows, from PCI BAR0.
void fillWindows(void)
{
    GA_deviceHeader &h = accelDevice.header;
    h.linearSize = LINEAR_WINDOW_KB;
    h.linearBase = accelDevice.pci.baseAddress[0] & LINEAR_BASE_MASK;
    h.registerBase = h.linearBase + REGISTER_WINDOW_OFFSET;
    h.registerLength = REGISTER_WINDOW_LENGTH;
}

// --- function groups ---

// Layout of each group table as the device lays it out before any part
// fills it, one character a slot: 'F' a function its part installs (-1
// until then), 'r' a slot the device leaves unfilled (-1), '-' a function
// the device does not support (-2), '0' an empty slot.
struct GroupLayout {
    void **table;
    const char *slots;
};

void *markerFor(char slot)
{
    switch (slot) {
    case '-': return GA_ENTRY_UNSUPPORTED;
    case '0': return nullptr;
    default: return GA_ENTRY_NOT_FILLED;
    }
}

void layOut(void **table, const char *slots)
{
    for (int i = 0; slots[i]; ++i)
        table[i] = markerFor(slots[i]);
}

// The render table (group 6) of each depth.
//                                     0         1         2         3
//                                     0123456789012345678901234567890123456
const char kRender8[] =               "FFFFFFFFFFFFFFF--FFr---FFrrFFrr-----r";
const char kRender16[] =              "FFFFFFFFFFFFFFF--FFr---FFrrFFrr-----r";
const char kRender24[] =              "FFFFFFFFFFFFFFF--FFr---FFrr--rr-----r";
const char kRender32[] =              "F--F--FF--F--------r---FFrr--rr-----r";
static_assert(sizeof(kRender8) - 1 == sizeof(GA_renderTable) / sizeof(void *), "render layout: 37 slots");
static_assert(sizeof(kRender32) - 1 == sizeof(GA_renderTable) / sizeof(void *), "render layout: 37 slots");

template <typename T> void **slotsOf(T &table) { return reinterpret_cast<void **>(&table); }

// Where a group's table is, or NULL: the depth-chosen groups follow the
// pixel depth of the mode set last.
int depthTable(void)
{
    switch (accelDevice.currentMode.bitsPerPixel) {
    case 8: return ACCEL_DEPTH_8;
    case 15:
    case 16: return ACCEL_DEPTH_16;
    case 24: return ACCEL_DEPTH_24;
    case 32: return ACCEL_DEPTH_32;
    default: return -1;
    }
}

void **groupTable(uint32_t group, uint32_t &slots)
{
    ACCEL_deviceState &d = accelDevice;
    int depth = depthTable();
    switch (group) {
    case 0: slots = 4; return slotsOf(d.code16);
    case 1: slots = 8; return slotsOf(d.init);
    case 2: slots = 11; return slotsOf(d.driver);
    case 3: slots = 5; return slotsOf(d.cursor);
    case 4: slots = 5; return slotsOf(d.group4);
    case 5: slots = 18; return slotsOf(d.state2d);
    case 6: slots = 37; return depth < 0 ? nullptr : slotsOf(d.render[depth]);
    case 7: slots = 3; return slotsOf(d.group7);
    case 8: slots = 34; return slotsOf(d.group8);
    case 9: slots = 13; return depth < 0 ? nullptr : slotsOf(d.group9[depth]);
    case 10: slots = 13; return depth < 0 ? nullptr : slotsOf(d.group10[depth]);
    default: slots = 0; return nullptr;
    }
}

bool isMarker(void *entry)
{
    return entry == GA_ENTRY_NOT_FILLED || entry == GA_ENTRY_UNSUPPORTED || entry == GA_ENTRY_RESERVED;
}

} // namespace

extern "C" void *GetFunctionGroup(uint32_t group, int32_t keep)
{
    uint32_t slots;
    void **table = groupTable(group, slots);
    if (!table)
        return nullptr;
    bool empty = true;
    for (uint32_t i = 0; i < slots; ++i) {
        if (keep != GA_KEEP_MARKERS && isMarker(table[i]))
            table[i] = nullptr; // for good: later calls see NULL too
        if (table[i])
            empty = false;
    }
    return empty ? nullptr : table;
}

void layOutFunctionGroups(void)
{
    ACCEL_deviceState &d = accelDevice;
    layOut(slotsOf(d.code16), "FrrF");
    layOut(slotsOf(d.init), "FFFFF000");
    layOut(slotsOf(d.driver), "FF-F-FFFFFF");
    layOut(slotsOf(d.cursor), "FF-FF");
    layOut(slotsOf(d.group4), "rrrrr");
    layOut(slotsOf(d.state2d), "FFFrrFFFF-FF-FF---");
    const char *const render[ACCEL_DEPTHS] = {kRender8, kRender16, kRender24, kRender32};
    for (int depth = 0; depth < ACCEL_DEPTHS; ++depth) {
        layOut(slotsOf(d.render[depth]), render[depth]);
        layOut(slotsOf(d.group9[depth]), "rrrrrrrrrrrrr");
        layOut(slotsOf(d.group10[depth]), "rrrrrrrrrrrrr");
    }
    layOut(slotsOf(d.group7), "rrr");
    layOut(slotsOf(d.group8), "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr");
}

// --- group 1 ---

extern "C" void GetConfigInfo(GA_configRecord *config)
{
    // The caller's size word bounds the copy; taken unsigned, so that a
    // size of 2^31 or more is a large size and not a negative one.
    uint32_t size = config->structSize;
    if (size > sizeof(GA_configRecord))
        size = sizeof(GA_configRecord);
    memcpy(config, &accelDevice.config, size);
}

extern "C" int32_t GetVideoMode(void) { return accelDevice.currentMode.mode; }

// --- the driver entry ---

extern "C" GA_deviceHeader *_GA_initDriver(const char *configDir, uint32_t, const PCI_deviceRecord *device,
                                           const DBX_monitorRecord *monitor, const GA_hostImports *imports,
                                           const GA_timingServices *timing, uint32_t value)
{
    // Every check before anything is stored, so that a refused call leaves
    // the device as it was. Sizes are unsigned: 2^31 and more are large.
    if (!configDir || !device || !monitor || !imports || !timing)
        return nullptr;
    if (imports->structSize < GA_HOST_IMPORTS_SIZE || timing->structSize < GA_TIMING_SERVICES_SIZE)
        return nullptr;
    // The directory becomes the prefix of the chip-state file name; one
    // that does not fit the module's copy is refused.
    int dirLength = boundedLength(configDir, ACCEL_CONFIG_DIR_SIZE);
    if (dirLength < 0)
        return nullptr;

    memcpy(&accelMonitor, monitor, sizeof accelMonitor);
    memcpy(accelConfigDir, configDir, static_cast<size_t>(dirLength) + 1);
    memcpy(&accelHostImports, imports, GA_HOST_IMPORTS_SIZE);
    memcpy(&accelTiming, timing, GA_TIMING_SERVICES_SIZE);

    memset(&accelDevice, 0, sizeof accelDevice);
    accelDevice.hostValue = value;
    memcpy(&accelDevice.pci, device, sizeof accelDevice.pci);
    // The register routines read the window address from the header at
    // every access: the loader library writes it after this entry returns.
    VGA_registerMapField =
        static_cast<volatile uint8_t *volatile *>(static_cast<void *>(&accelDevice.header.registerMap));
    fillHeader();

    int awake = vgaAwakeTest();
    if (awake < 0)
        return nullptr;
    accelDevice.awake = awake;

    fillWindows();
    accelDevice.header.InitHardware = InitHardware;
    accelDevice.header.GetFunctionGroup = GetFunctionGroup;
    return &accelDevice.header;
}
