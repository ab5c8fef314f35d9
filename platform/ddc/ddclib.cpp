// ddc.bpd's entry and export table: device count, open and close over the
// display devices of the PCI bus, the monitor probe, I2C block reads and
// the EDID parser, and the status of the last operation with its text.
#include "ddcl.h"

const PM_serviceTable *DDCL_services;
char DDCL_configDir[DDCL_PATH_SIZE];

namespace {

int32_t status = DDCL_OK;

bool scanned;
int deviceCount;
GFX_pciFunction devices[GFX_MAX_DEVICES];
DDCL_openDevice opened[GFX_MAX_DEVICES];
// The device that ReadI2CBlock talks to: the one opened or probed last.
DDCL_openDevice *current;

const char *const statusTexts[DDCL_STATUS_COUNT] = {
    "No error",                             // DDCL_OK
    "Invalid graphics device index",        // DDCL_ERR_BAD_INDEX
    "No DDC driver serves this device",     // DDCL_ERR_NO_DRIVER
    "Unable to load the DDC driver",        // DDCL_ERR_LOAD_DRIVER
    "DDC driver has no entry point",        // DDCL_ERR_NO_DRIVER_ENTRY
    "DDC driver could not initialize",      // DDCL_ERR_INIT_DRIVER
    "Unable to map DDC registers",          // DDCL_ERR_MAP
    "Graphics chip is not supported by its DDC driver", // DDCL_ERR_NO_CHIP
    "DDC device is not open",               // DDCL_ERR_NOT_OPEN
    "Graphics chip has no DDC lines",       // DDCL_ERR_NO_DDC
    "Monitor does not answer",              // DDCL_ERR_NO_ANSWER
    "Invalid DDC buffer or length",         // DDCL_ERR_BAD_ARGUMENT
};

// The bus is scanned once, when a device is first asked about.
void scanOnce()
{
    if (scanned)
        return;
    deviceCount = GFX_scanDisplayDevices(devices, GFX_MAX_DEVICES);
    scanned = true;
}

DDCL_openDevice *openStateOf(const DDC_driverHeader *header)
{
    for (DDCL_openDevice &state : opened) {
        if (header && state.driver && state.header == header)
            return &state;
    }
    return nullptr;
}

// The chip can do DDC: its module says so and gives every line function.
// (Some modules fill the line slots of chips whose DDC they do not support.)
bool ddcUsable(DDC_driverHeader *header)
{
    uint8_t capabilities = 0;
    int32_t channels = 0;
    return header->QueryDDCSupport && header->QueryDDCSupport(&capabilities, &channels) && DDCL_hasLines(*header);
}

int32_t errorCode(void) { return status; }

const char *errorText(int32_t code)
{
    if (code < 0 || code >= DDCL_STATUS_COUNT)
        return "Unknown DDC library error";
    return statusTexts[code];
}

int32_t countDevices(void)
{
    scanOnce();
    DDCL_setStatus(DDCL_OK);
    return deviceCount;
}

// The header of the device, opening it first when it is not open yet.
DDC_driverHeader *openDevice(int32_t index)
{
    scanOnce();
    if (index < 0 || index >= deviceCount) {
        DDCL_setStatus(DDCL_ERR_BAD_INDEX);
        return nullptr;
    }
    DDCL_openDevice &state = opened[index];
    if (!state.driver && !DDCL_open(devices[index], state))
        return nullptr;
    current = &state;
    DDCL_setStatus(DDCL_OK);
    return state.header;
}

// Closing NULL, or a header that is not open, does nothing.
void closeDevice(DDC_driverHeader *header)
{
    DDCL_openDevice *state = openStateOf(header);
    if (!state) {
        DDCL_setStatus(DDCL_ERR_NOT_OPEN);
        return;
    }
    if (current == state)
        current = nullptr;
    DDCL_close(*state);
    DDCL_setStatus(DDCL_OK);
}

// 0 when the monitor answers at its EDID address, 1 when the chip cannot do
// DDC (its module reports no DDC support or lacks a line function), -1 when
// nothing answers.
int32_t probeMonitor(DDC_driverHeader *header)
{
    DDCL_openDevice *state = openStateOf(header);
    if (!state) {
        DDCL_setStatus(DDCL_ERR_NOT_OPEN);
        return DDC_PROBE_NO_DDC;
    }
    current = state;
    if (!ddcUsable(header)) {
        DDCL_setStatus(DDCL_ERR_NO_DDC);
        return DDC_PROBE_NO_DDC;
    }
    if (!DDCL_i2cProbe(*header, DDC_EDID_ADDRESS)) {
        DDCL_setStatus(DDCL_ERR_NO_ANSWER);
        return DDC_PROBE_NO_MONITOR;
    }
    DDCL_setStatus(DDCL_OK);
    return DDC_PROBE_OK;
}

int32_t readI2CBlock(int32_t address, uint8_t *buffer, int32_t length, int32_t offset)
{
    if (!buffer || length < 1) {
        DDCL_setStatus(DDCL_ERR_BAD_ARGUMENT);
        return 0;
    }
    if (!current || !current->driver) {
        DDCL_setStatus(DDCL_ERR_NOT_OPEN);
        return 0;
    }
    if (!ddcUsable(current->header)) {
        DDCL_setStatus(DDCL_ERR_NO_DDC);
        return 0;
    }
    if (!DDCL_i2cRead(*current->header, static_cast<uint8_t>(address), static_cast<uint8_t>(offset), buffer, length)) {
        DDCL_setStatus(DDCL_ERR_NO_ANSWER);
        return 0;
    }
    DDCL_setStatus(DDCL_OK);
    return 1;
}

int32_t parseEdidBlock(const uint8_t *block, DDC_edidSummary *summary, int32_t) { return DDCL_parseEdid(block, summary); }

const DDC_libraryExports exportTable = {
    sizeof(DDC_libraryExports), // 0: structSize
    errorCode,                  // 4: slot 0 ErrorCode
    errorText,                  // 8: slot 1 ErrorText
    nullptr,                    // 12: slot 2
    countDevices,               // 16: slot 3 DeviceCount
    openDevice,                 // 20: slot 4 OpenDevice
    nullptr,                    // 24: slot 5
    closeDevice,                // 28: slot 6 CloseDevice
    probeMonitor,               // 32: slot 7 ProbeMonitor
    readI2CBlock,               // 36: slot 8 ReadI2CBlock
    parseEdidBlock,             // 40: slot 9 ParseEdidBlock
    nullptr,                    // 44: slot 10
    nullptr,                    // 48: slot 11
    nullptr,                    // 52: slot 12
    nullptr,                    // 56: slot 13
    nullptr,                    // 60: slot 14
    nullptr,                    // 64: slot 15
    nullptr,                    // 68: slot 16
    nullptr,                    // 72: slot 17
    nullptr,                    // 76: slot 18
    nullptr,                    // 80: slot 19
    nullptr,                    // 84: slot 20
    nullptr,                    // 88: slot 21
    nullptr,                    // 92: slot 22
    nullptr,                    // 96: slot 23
};

} // namespace

void DDCL_setStatus(int32_t code) { status = code; }

extern "C" const DDC_libraryExports *_DDC_initLibrary(const char *configDir, const char *modulePath,
                                                       const PM_serviceTable *services, const BPD_importTable *imports)
{
    // The library maps the DDC modules' windows and finds them in the driver
    // directory through the service table; a directory it cannot hold is
    // refused, not cut.
    if (!configDir || !services || services->structSize < PM_SERVICE_TABLE_SIZE)
        return nullptr;
    if (strlen(configDir) + 1 > sizeof DDCL_configDir)
        return nullptr;
    strcpy(DDCL_configDir, configDir);
    DDCL_services = services;
    return &exportTable;
}
