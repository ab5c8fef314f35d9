// ddc.bpd inside: the state of each open DDC device and the pieces the
// library is made of (device open and close, the I2C protocol on a DDC
// module's line functions, the EDID parser).
#ifndef KESTRIX_DDCL_H
#define KESTRIX_DDCL_H

#include "gfxbus.h"
#include "kestrix/ddc.h"
#include "kestrix/ddclib.h"
#include "kestrix/pm.h"
#include "klibc.h"

// The status that ErrorCode reports and ErrorText words.
enum DDCL_status {
    DDCL_OK = 0,
    DDCL_ERR_BAD_INDEX = 1,       // no display device has that index
    DDCL_ERR_NO_DRIVER = 2,       // no DDC module serves the device or a partner of it
    DDCL_ERR_LOAD_DRIVER = 3,     // the DDC module could not be loaded
    DDCL_ERR_NO_DRIVER_ENTRY = 4, // the DDC module has no _DDC_initDriver
    DDCL_ERR_INIT_DRIVER = 5,     // _DDC_initDriver refused the device
    DDCL_ERR_MAP = 6,             // the register window could not be mapped
    DDCL_ERR_NO_CHIP = 7,         // DetectChip: not one of the module's chips
    DDCL_ERR_NOT_OPEN = 8,        // not a header of an open DDC device
    DDCL_ERR_NO_DDC = 9,          // the chip has no DDC lines
    DDCL_ERR_NO_ANSWER = 10,      // the I2C device did not answer
    DDCL_ERR_BAD_ARGUMENT = 11,   // a NULL buffer or a length below 1
    DDCL_STATUS_COUNT = 12
};

enum { DDCL_PATH_SIZE = 300 };

// What the library keeps for one device from OpenDevice to CloseDevice.
struct DDCL_openDevice {
    BPD_module *driver;       // NULL while the device is closed
    DDC_driverHeader *header; // the module's own header
    PCI_deviceRecord pci;     // the function whose DDC module serves the device
    DDC_hostImports imports;
    DDC_hostServices services;
};

// The host's tables as _DDC_initLibrary received them.
extern const PM_serviceTable *DDCL_services;
extern char DDCL_configDir[DDCL_PATH_SIZE];

void DDCL_setStatus(int32_t status);

// Opens the DDC module that serves a display function (its own, or that of
// a partner function in the same PCI slot); NULL with the status set.
DDC_driverHeader *DDCL_open(const GFX_pciFunction &function, DDCL_openDevice &state);
void DDCL_close(DDCL_openDevice &state);

// The I2C protocol over the header's line functions. The monitor is probed
// with its EDID address; a block read writes the start offset, then reads
// `length` bytes after a repeated START, the last one answered with NACK.
bool DDCL_hasLines(const DDC_driverHeader &header);
bool DDCL_i2cProbe(DDC_driverHeader &header, uint8_t address);
bool DDCL_i2cRead(DDC_driverHeader &header, uint8_t address, uint8_t offset, uint8_t *buffer, int32_t length);

int32_t DDCL_parseEdid(const uint8_t *block, DDC_edidSummary *summary);

#endif
