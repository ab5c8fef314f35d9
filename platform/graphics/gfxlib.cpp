// graphics.bpd's entry and export table: device count, open, select and
// close over the display devices of the PCI bus, and the status of the last
// operation with its text.
#include "gfxlib.h"

const PM_serviceTable *GFX_services;
char GFX_configDir[GFX_PATH_SIZE];

namespace {

int32_t status = GFX_OK;

bool scanned;
int deviceCount;
GFX_pciFunction devices[GFX_MAX_DEVICES];
GFX_openDevice opened[GFX_MAX_DEVICES];
int32_t activeDevice;

const char *const statusTexts[GFX_STATUS_COUNT] = {
    "No error",                                            // GFX_OK
    "Invalid graphics device index",                       // GFX_ERR_BAD_INDEX
    "No graphics driver serves this device",               // GFX_ERR_NO_DRIVER
    "Unable to load the graphics device driver",           // GFX_ERR_LOAD_DRIVER
    "Graphics device driver has no entry point",           // GFX_ERR_NO_DRIVER_ENTRY
    "Graphics device driver could not initialize",         // GFX_ERR_INIT_DRIVER
    "Unable to map graphics device memory",                // GFX_ERR_MAP
    "Graphics chip is not supported by its driver",        // GFX_ERR_NO_CHIP
    "Graphics chip state file not found",                  // GFX_ERR_NO_STATE_FILE
    "Not enough memory to initialize graphics hardware",   // GFX_ERR_NO_MEMORY
    "Graphics chip state file could not be read or written", // GFX_ERR_STATE_FILE_IO
    "Unable to initialize graphics hardware",              // GFX_ERR_HARDWARE
    "Graphics device is not open",                         // GFX_ERR_NOT_OPEN
};

// --- the legacy VGA resources ---
//
// The VGA ports and the window at 0xA0000 have one owner on the bus: the
// display whose PCI command word enables I/O and memory decoding (the
// system BIOS enables them on the display it boots with only). A device is
// given them for the time it is driven, and they go back to the devices as
// the scan found them when it is closed.

const uint8_t PCI_COMMAND = 0x04;
const uint16_t DECODE_IO_AND_MEMORY = 0x0003;

uint16_t bootCommand[GFX_MAX_DEVICES];
int32_t legacyOwner = -1; // the device given them, or -1: as the scan found them

uint16_t commandOf(const GFX_pciFunction &f)
{
    return static_cast<uint16_t>(f.config[PCI_COMMAND] | f.config[PCI_COMMAND + 1] << 8);
}

void setCommand(GFX_pciFunction &f, uint16_t command)
{
    if (commandOf(f) == command)
        return;
    GFX_pciWrite16(f.bus, f.device, f.function, PCI_COMMAND, command);
    GFX_readHeader(f);
}

// Decoding off on every other device first, so that two never decode at once.
void giveLegacyVgaTo(int32_t index)
{
    for (int i = 0; i < deviceCount; ++i) {
        if (i != index)
            setCommand(devices[i], commandOf(devices[i]) & ~DECODE_IO_AND_MEMORY);
    }
    setCommand(devices[index], commandOf(devices[index]) | DECODE_IO_AND_MEMORY);
    legacyOwner = index;
}

void giveLegacyVgaBack(void)
{
    for (int i = 0; i < deviceCount; ++i) {
        if (!(bootCommand[i] & DECODE_IO_AND_MEMORY))
            setCommand(devices[i], bootCommand[i]);
    }
    for (int i = 0; i < deviceCount; ++i)
        setCommand(devices[i], bootCommand[i]);
    legacyOwner = -1;
}

// The bus is scanned once, when a device is first asked about.
void scanOnce()
{
    if (scanned)
        return;
    deviceCount = GFX_scanDisplayDevices(devices, GFX_MAX_DEVICES);
    for (int i = 0; i < deviceCount; ++i)
        bootCommand[i] = commandOf(devices[i]);
    scanned = true;
}

bool validIndex(int32_t index)
{
    scanOnce();
    if (index >= 0 && index < deviceCount)
        return true;
    GFX_setStatus(GFX_ERR_BAD_INDEX);
    return false;
}

int32_t errorCode(void) { return status; }

const char *errorText(int32_t code)
{
    if (code < 0 || code >= GFX_STATUS_COUNT)
        return "Unknown graphics library error";
    return statusTexts[code];
}

int32_t reservedEntry(int32_t) { return 0; }

int32_t countDevices(void)
{
    scanOnce();
    GFX_setStatus(GFX_OK);
    return deviceCount;
}

// The header of the device, opening it first when it is not open yet.
GA_deviceHeader *openDevice(int32_t index)
{
    if (!validIndex(index))
        return nullptr;
    GFX_openDevice &state = opened[index];
    if (state.driver) {
        GFX_setStatus(GFX_OK);
        return state.header;
    }
    // The driver starts the hardware through the VGA ports: the device is
    // given them first, and gives them back when it does not open.
    giveLegacyVgaTo(index);
    GA_deviceHeader *header = GFX_open(devices[index], index, state);
    if (!header)
        giveLegacyVgaBack();
    return header;
}

// Makes the device the one the library works on; the device that was
// active before, or -1 (nothing changed) for an index no device has.
int32_t selectDevice(int32_t index)
{
    if (!validIndex(index))
        return -1;
    int32_t previous = activeDevice;
    activeDevice = index;
    if (opened[index].driver)
        giveLegacyVgaTo(index);
    GFX_setStatus(GFX_OK);
    return previous;
}

void closeDevice(GA_deviceHeader *header)
{
    for (GFX_openDevice &state : opened) {
        if (header && state.driver && state.header == header) {
            GFX_close(state);
            if (legacyOwner >= 0 && &state == &opened[legacyOwner])
                giveLegacyVgaBack();
            GFX_setStatus(GFX_OK);
            return;
        }
    }
    GFX_setStatus(GFX_ERR_NOT_OPEN);
}

const GA_libraryExports exportTable = {
    sizeof(GA_libraryExports), // 0: structSize
    errorCode,                 // 4: slot 0 ErrorCode
    errorText,                 // 8: slot 1 ErrorText
    reservedEntry,             // 12: slot 2 ReservedEntry
    countDevices,              // 16: slot 3 DeviceCount
    openDevice,                // 20: slot 4 OpenDevice
    selectDevice,              // 24: slot 5 SelectDevice
    closeDevice,               // 28: slot 6 CloseDevice
};

} // namespace

void GFX_setStatus(int32_t code) { status = code; }

extern "C" const GA_libraryExports *_GA_initLibrary(const char *configDir, const char *modulePath,
                                                     const PM_serviceTable *services, const BPD_importTable *imports,
                                                     const struct GA_hostHooks *hooks)
{
    // The library needs the physical mappings and the driver directory of
    // the service table; a directory it cannot hold is refused, not cut.
    if (!configDir || !services || services->structSize < PM_SERVICE_TABLE_SIZE)
        return nullptr;
    size_t length = strlen(configDir);
    if (length + 2 > sizeof GFX_configDir)
        return nullptr;
    strcpy(GFX_configDir, configDir);
    if (length > 0 && configDir[length - 1] != '/')
        strcat(GFX_configDir, "/");
    GFX_services = services;
    return &exportTable;
}
