// VBE/AF accelerator drivers: the loader that reads a device's driver file
// into the kit's executable arena, checks it, hands it the real-mode
// services, runs its initialisation and maps the memory it asks for; the
// wrappers that set a mode and restore text through the driver or through
// the host that loaded it; the bank-code block built from the driver's bank
// code; the supplemental BIOS calls; the load status and its texts.
#include "kestrix/vbeaf.h"
#include "pbkit.h"

namespace {

enum {
    // The part of a header the kit reads and writes: up to the 2.0 bank entry.
    AF_HEADER_BYTES = 0x280,
    AF_VERSION_2 = 0x200,
    // Driver images are run as code: they live in the module's data, which
    // the host loader made executable (the heap is not).
    ARENA_SIZE = 64 * 1024,
    ARENA_UNIT = 256,
    ARENA_UNITS = ARENA_SIZE / ARENA_UNIT,
    PATH_SIZE = 256,
    BANK_CODE_ROOM = 100,
    BANK_CODE_EXTRA = 5, // 4 bytes before, 2 after, the driver's return left out
    VBE_OK = 0x004F,
    BANKED_WINDOW = 0xA0000
};

const char *const statusTexts[] = {
    "No error",                          // 0
    "Graphics hardware not detected",    // 1
    "Driver file not found",             // 2
    "File loaded was not a driver file", // 3
    "Not enough memory to load driver",  // 4
    "Driver file is an older version",   // 5
    "Could not map physical memory areas", // 6
};

int32_t loadStatus;
uint32_t lastFileSize;
char pathBuffer[PATH_SIZE];
uint8_t bankCode[BANK_CODE_ROOM];

// The arena in units; blockUnits[u] is the length of the block that starts
// at unit u, 0 where none starts (a free unit or inside a block), and
// imageBytes[u] the bytes of the image it holds.
__attribute__((aligned(16))) uint8_t arena[ARENA_SIZE];
uint16_t blockUnits[ARENA_UNITS];
uint32_t imageBytes[ARENA_UNITS];

bool unitUsed(uint32_t unit)
{
    for (uint32_t start = 0; start <= unit; ++start)
        if (blockUnits[start] && unit < start + blockUnits[start])
            return true;
    return false;
}

void *arenaAlloc(uint32_t bytes)
{
    if (bytes == 0 || bytes > ARENA_SIZE)
        return nullptr;
    uint32_t units = (bytes + ARENA_UNIT - 1) / ARENA_UNIT;
    for (uint32_t start = 0; start + units <= ARENA_UNITS; ++start) {
        uint32_t n = 0;
        while (n < units && !unitUsed(start + n))
            ++n;
        if (n == units) {
            blockUnits[start] = static_cast<uint16_t>(units);
            imageBytes[start] = bytes;
            return arena + start * ARENA_UNIT;
        }
        start += n;
    }
    return nullptr;
}

// The arena unit at which a kit image starts, -1 for any other address.
int32_t imageUnit(const void *driver)
{
    const uint8_t *at = static_cast<const uint8_t *>(driver);
    if (at < arena || at >= arena + ARENA_SIZE || (at - arena) % ARENA_UNIT)
        return -1;
    int32_t unit = static_cast<int32_t>((at - arena) / ARENA_UNIT);
    return blockUnits[unit] ? unit : -1;
}

AF_driverHeader *header(void *driver) { return static_cast<AF_driverHeader *>(driver); }

int32_t fail(int32_t status)
{
    loadStatus = status;
    return status;
}

// The directory, a '/' unless it ends in one or in '\', then the name;
// NULL for a path longer than the buffer (a shortened one would name
// another file).
const char *driverPath(const char *directory, const char *name)
{
    size_t length = strlen(directory);
    const char *slash = length && (directory[length - 1] == '/' || directory[length - 1] == '\\') ? "" : "/";
    int n = snprintf(pathBuffer, sizeof pathBuffer, "%s%s%s", directory, slash, name);
    return n >= 0 && n < static_cast<int>(sizeof pathBuffer) ? pathBuffer : nullptr;
}

void *openDriverFile(const char *directory, const char *name)
{
    const char *path = driverPath(directory, name);
    return path ? pbFileHooks.OpenFile(path) : nullptr;
}

// An entry offset a driver gives for its own code: inside its image,
// beyond the header the kit writes.
bool codeOffset(uint32_t offset, uint32_t size) { return offset >= AF_HEADER_BYTES && offset < size; }

int32_t mapAreas(AF_driverHeader *d, PB_deviceStore &store)
{
    if (!store.ioMaps[0])
        for (int i = 0; i < 4; ++i) {
            if (d->ioMemoryBase[i] == 0)
                continue;
            store.ioMaps[i] = PBH_mapPhysical(d->ioMemoryBase[i], d->ioMemoryLen[i] - 1);
            if (!store.ioMaps[i])
                return fail(6);
        }
    for (int i = 0; i < 4; ++i)
        d->ioMemMaps[i] = store.ioMaps[i];

    if (!store.bankedWindow && d->bankedBasePtr) {
        store.bankedWindow = d->bankedBasePtr == BANKED_WINDOW ? PBH_getVideoWindow()
                                                               : PBH_mapPhysical(d->bankedBasePtr, 0xFFFF);
        if (!store.bankedWindow)
            return fail(6);
    }
    d->bankedMem = store.bankedWindow;

    if (!store.linearWindow && d->linearBasePtr) {
        store.linearWindow = PBH_mapPhysical(d->linearBasePtr, d->linearSize * 1024 - 1);
        if (!store.linearWindow)
            return fail(6);
    }
    d->linearMem = store.linearWindow;
    return 0;
}

// The checks and set-up of an image read from a file, before its
// initialisation: 0, or the status that refuses it.
int32_t prepareDriver(AF_driverHeader *d, uint32_t size, PB_deviceStore &store)
{
    if (size < AF_HEADER_BYTES || memcmp(d->signature, "VBEAF.DRV", 10) != 0 || !codeOffset(d->initDriver, size))
        return fail(3);
    bool v2 = d->afVersion >= AF_VERSION_2;
    if (v2 && !codeOffset(d->plugAndPlayInit, size))
        return fail(3);
    d->int86 = reinterpret_cast<void *>(PB_int86Glue);
    d->callRealMode = reinterpret_cast<void *>(PB_callRealModeGlue);
    if (v2 && PB_callPlugAndPlayInit(d) != 0)
        return fail(1);
    return mapAreas(d, store);
}

PM_regBlock regsOf(const PM_dpmiRegs &r) { return PM_regBlock{r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, 0}; }

// Back into the record: the six registers whole, ES and DS.
void storeRegs(PM_dpmiRegs &r, const PM_regBlock &regs, const PM_segBlock &segs)
{
    r.eax = regs.eax;
    r.ebx = regs.ebx;
    r.ecx = regs.ecx;
    r.edx = regs.edx;
    r.esi = regs.esi;
    r.edi = regs.edi;
    r.es = segs.es;
    r.ds = segs.ds;
}

// One supplemental call: the function in EAX with the registers given;
// true when the driver answered 004Fh.
struct SupplementalIn {
    uint32_t eax, ebx, ecx, edx, edi;
};
bool supplemental(void *driver, const SupplementalIn &in, PM_dpmiRegs &r)
{
    memset(&r, 0, sizeof r);
    r.eax = in.eax;
    r.ebx = in.ebx;
    r.ecx = in.ecx;
    r.edx = in.edx;
    r.edi = in.edi;
    PB_callSupplementalB(driver, &r);
    return (r.eax & 0xFFFF) == VBE_OK;
}

enum : uint32_t { PM_CALL = 0x4F10, DDC_CALL = 0x4F15 };

} // namespace

extern "C" {

int32_t PB_driverStatus(void) { return loadStatus; }

const char *PB_driverStatusText(int32_t status)
{
    if (status < 0 || status >= static_cast<int32_t>(sizeof statusTexts / sizeof statusTexts[0]))
        return "Unknown error!";
    return statusTexts[status];
}

uint32_t PB_driverFileSize(void) { return lastFileSize; }

void PB_int86Callback(uint32_t interrupt, PM_dpmiRegs *record)
{
    PM_regBlock regs = regsOf(*record);
    PM_segBlock segs = {};
    segs.es = record->es;
    segs.ds = record->ds;
    PBH_realIntSeg(interrupt, &regs, &regs, &segs);
    storeRegs(*record, regs, segs);
}

void PB_callRealModeCallback(PM_dpmiRegs *record)
{
    PM_regBlock regs = regsOf(*record);
    PM_segBlock segs = {};
    segs.es = record->es;
    segs.ds = record->ds;
    PBH_callRealProc(record->cs, record->ip, &regs, &segs);
    storeRegs(*record, regs, segs);
}

int32_t PB_callInitDriver(void *driver) { return PB_callDriverCode(driver, header(driver)->initDriver); }
int32_t PB_callPlugAndPlayInit(void *driver) { return PB_callDriverCode(driver, header(driver)->plugAndPlayInit); }

void PB_callSupplementalA(void *driver, PM_dpmiRegs *record)
{
    AF_driverHeader *d = header(driver);
    if (d->afVersion < AF_VERSION_2 || !d->oemExt)
        return;
    record->ebp = reinterpret_cast<uint32_t>(driver);
    PB_callWithRegisters(record, d->oemExt);
}

void PB_callSupplementalB(void *driver, PM_dpmiRegs *record)
{
    AF_driverHeader *d = header(driver);
    if (d->afVersion < AF_VERSION_2 || !d->supplementalExt)
        return;
    record->ebp = reinterpret_cast<uint32_t>(driver);
    PB_callWithRegisters(record, d->supplementalExt);
}

void *PB_loadAccelDriver(const char *directory, int32_t device)
{
    loadStatus = 0;
    if (device < 0 || device >= PB_MAX_DEVICES) {
        loadStatus = 1;
        return nullptr;
    }
    PB_deviceStore &store = pbStores[device];
    if (void *hosts = pbFileHooks.FindLoadedDriver(device))
        return hosts;

    char name[16];
    if (device == 0)
        strcpy(name, "vbeaf.drv");
    else
        snprintf(name, sizeof name, "vbeaf%d.drv", device);
    void *file = openDriverFile(PBH_getDriverFileDir(), name);
    if (!file && directory)
        file = openDriverFile(directory, name);
    if (!file) {
        loadStatus = 2;
        return nullptr;
    }
    uint32_t size = pbFileHooks.FileSize(file);
    lastFileSize = size;
    void *image = arenaAlloc(size);
    if (!image) {
        loadStatus = 4;
        pbFileHooks.CloseFile(file);
        return nullptr;
    }
    uint32_t read = pbFileHooks.ReadFile(file, image, size);
    pbFileHooks.CloseFile(file);
    // What was not read is not part of the image.
    if (read < size)
        imageBytes[imageUnit(image)] = size = read;
    if (prepareDriver(header(image), size, store) != 0) {
        PB_releaseDriver(image);
        return nullptr;
    }
    if (PB_callInitDriver(image) != 0) {
        loadStatus = 1;
        PB_releaseDriver(image);
        return nullptr;
    }
    return image;
}

void *PB_loadDeviceZeroDriver(const char *directory) { return PB_loadAccelDriver(directory, 0); }

// Frees an image the kit read; a host's driver is never freed.
void PB_releaseDriver(void *driver)
{
    int32_t unit = imageUnit(driver);
    if (unit >= 0)
        blockUnits[unit] = 0;
}

int32_t PB_kitLoadedDriver(const void *driver) { return imageUnit(driver) >= 0; }

uint32_t PB_driverImageSize(const void *driver)
{
    int32_t unit = imageUnit(driver);
    return unit < 0 ? 0 : imageBytes[unit];
}

int32_t PB_setModeThroughDriver(void *driver, int32_t mode, int32_t virtualX, int32_t virtualY,
                                int32_t *bytesPerLine, int32_t numBuffers, PB_crtcInfo *crtc)
{
    if (!PB_kitLoadedDriver(driver))
        return pbFileHooks.SetModeForHost(driver, mode, virtualX, virtualY, bytesPerLine, numBuffers, crtc);
    return header(driver)->SetVideoMode(header(driver), mode, virtualX, virtualY, bytesPerLine, numBuffers, crtc);
}

void PB_restoreTextThroughDriver(void *driver)
{
    if (!PB_kitLoadedDriver(driver))
        pbFileHooks.RestoreTextForHost(driver);
    else
        header(driver)->RestoreTextMode(header(driver));
}

int32_t PB_driverBankCode(void *driver, int32_t *length, void **code)
{
    AF_driverHeader *d = header(driver);
    uint32_t bytes = d->setBank32Len;
    if (!d->setBank32 || bytes == 0 || bytes + BANK_CODE_EXTRA > BANK_CODE_ROOM)
        return 0;
    static const uint8_t before[4] = {0x53, 0x51, 0x8B, 0xD0}; // push ebx; push ecx; mov edx, eax
    static const uint8_t after[2] = {0x59, 0x5B};              // pop ecx; pop ebx
    memcpy(bankCode, before, sizeof before);
    memcpy(bankCode + sizeof before, d->setBank32, bytes - 1);
    memcpy(bankCode + sizeof before + bytes - 1, after, sizeof after);
    *length = static_cast<int32_t>(bytes + BANK_CODE_EXTRA);
    *code = bankCode;
    return 1;
}

// --- supplemental calls: power management (4F10h) and DDC (4F15h) ---

int32_t PB_afPmCapabilities(void *driver, uint16_t *states)
{
    PM_dpmiRegs r;
    if (!supplemental(driver, {PM_CALL, 0, 0, 0, 0}, r))
        return 0;
    *states = static_cast<uint16_t>((r.ebx >> 8) & 0xFF);
    return static_cast<int32_t>(r.ebx & 0xFF);
}

void PB_afPmSetState(void *driver, int32_t state)
{
    PM_dpmiRegs r;
    supplemental(driver, {PM_CALL, 1u | (static_cast<uint32_t>(state) & 0xFF) << 8, 0, 0, 0}, r);
}

int32_t PB_afPmGetState(void *driver)
{
    PM_dpmiRegs r;
    supplemental(driver, {PM_CALL, 2, 0, 0, 0}, r);
    return static_cast<int32_t>((r.ebx >> 8) & 0xFF);
}

int32_t PB_afDdcCapabilities(void *driver, char *bh, char *bl)
{
    PM_dpmiRegs r;
    if (!supplemental(driver, {DDC_CALL, 0, 0, 0, 0}, r))
        return 0;
    *bh = static_cast<char>(r.ebx >> 8);
    *bl = static_cast<char>(r.ebx);
    return static_cast<int32_t>(r.ecx & 0xFFFF);
}

int32_t PB_afDdcReadEdid(void *driver, int32_t block, void *buffer, int32_t unit)
{
    PM_dpmiRegs r;
    return supplemental(driver,
                        {DDC_CALL, 1, static_cast<uint32_t>(unit), static_cast<uint32_t>(block),
                         reinterpret_cast<uint32_t>(buffer)},
                        r);
}

namespace {
int32_t ddcQuery(void *driver, uint32_t function, int32_t unit)
{
    PM_dpmiRegs r;
    if (!supplemental(driver, {DDC_CALL, function, static_cast<uint32_t>(unit), 0xFFFF, 0}, r))
        return 0;
    return static_cast<int32_t>(r.edx & 0xFFFF);
}
int32_t ddcCall(void *driver, uint32_t function, int32_t value, void *buffer, int32_t unit)
{
    PM_dpmiRegs r;
    return supplemental(driver,
                        {DDC_CALL, function, static_cast<uint32_t>(unit), static_cast<uint32_t>(value),
                         reinterpret_cast<uint32_t>(buffer)},
                        r);
}
void sciCall(void *driver, uint32_t function, int32_t unit, int32_t value, PM_dpmiRegs &r)
{
    supplemental(driver, {DDC_CALL, function, static_cast<uint32_t>(unit), static_cast<uint32_t>(value), 0}, r);
}
} // namespace

int32_t PB_afDdcQuery3(void *driver, int32_t unit) { return ddcQuery(driver, 3, unit); }
int32_t PB_afDdcQuery4(void *driver, int32_t unit) { return ddcQuery(driver, 4, unit); }
int32_t PB_afDdcCall3(void *driver, int32_t value, void *buffer, int32_t unit)
{
    return ddcCall(driver, 3, value, buffer, unit);
}
int32_t PB_afDdcCall4(void *driver, int32_t value, void *buffer, int32_t unit)
{
    return ddcCall(driver, 4, value, buffer, unit);
}

int32_t PB_afSciCapabilities(void *driver, char *bl, int32_t *dx)
{
    PM_dpmiRegs r;
    if (!supplemental(driver, {DDC_CALL, 0x10, 0, 0, 0}, r))
        return 0;
    *bl = static_cast<char>(r.ebx);
    *dx = static_cast<int32_t>(r.edx & 0xFFFF);
    return static_cast<int32_t>(r.ecx & 0xFFFF);
}

void PB_afSciBegin(void *driver, int32_t unit)
{
    PM_dpmiRegs r;
    sciCall(driver, 0x11, unit, 0, r);
}
void PB_afSciEnd(void *driver, int32_t unit)
{
    PM_dpmiRegs r;
    sciCall(driver, 0x12, unit, 0, r);
}
void PB_afSciWrite13(void *driver, int32_t unit, int32_t value)
{
    PM_dpmiRegs r;
    sciCall(driver, 0x13, unit, value, r);
}
void PB_afSciWrite14(void *driver, int32_t unit, int32_t value)
{
    PM_dpmiRegs r;
    sciCall(driver, 0x14, unit, value, r);
}
int32_t PB_afSciRead15(void *driver, int32_t unit)
{
    PM_dpmiRegs r;
    sciCall(driver, 0x15, unit, 0, r);
    return static_cast<int32_t>(r.edx & 1);
}
int32_t PB_afSciRead16(void *driver, int32_t unit)
{
    PM_dpmiRegs r;
    sciCall(driver, 0x16, unit, 0, r);
    return static_cast<int32_t>(r.edx & 1);
}

} // extern "C"
