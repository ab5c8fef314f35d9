// graphics.bpd inside: the display devices found on the PCI bus, the state
// of each open device, and the pieces the library is made of (the bus scan,
// the driver module loader, fonts and palettes, the timing services).
#ifndef KESTRIX_GFXLIB_H
#define KESTRIX_GFXLIB_H

#include "bpdcore.h"
#include "gfxbus.h"
#include "kestrix/dbx.h"
#include "kestrix/gadevice.h"
#include "kestrix/galib.h"
#include "kestrix/pm.h"
#include "klibc.h"
#include "kxfont.h"

// The status that ErrorCode reports and ErrorText words.
enum GFX_status {
    GFX_OK = 0,
    GFX_ERR_BAD_INDEX = 1,       // no device has that index
    GFX_ERR_NO_DRIVER = 2,       // no driver module serves the device's IDs
    GFX_ERR_LOAD_DRIVER = 3,     // the driver module could not be loaded
    GFX_ERR_NO_DRIVER_ENTRY = 4, // the driver module has no _GA_initDriver
    GFX_ERR_INIT_DRIVER = 5,     // _GA_initDriver refused the device
    GFX_ERR_MAP = 6,             // a window of the device could not be mapped
    GFX_ERR_NO_CHIP = 7,         // InitHardware: not one of the driver's chips
    GFX_ERR_NO_STATE_FILE = 8,   // InitHardware: the chip-state file is missing
    GFX_ERR_NO_MEMORY = 9,       // InitHardware: no memory
    GFX_ERR_STATE_FILE_IO = 10,  // InitHardware: the chip-state file was not fully read or written
    GFX_ERR_HARDWARE = 11,       // InitHardware: any other failure
    GFX_ERR_NOT_OPEN = 12,       // CloseDevice: not a header of an open device
    GFX_STATUS_COUNT = 13
};

enum {
    GFX_PATH_SIZE = 300
};

// What the library keeps for one device from OpenDevice to CloseDevice.
// The records handed to the driver live here as long as the device is open.
struct GFX_openDevice {
    BPD_module *driver;      // NULL while the device is closed
    GA_deviceHeader *header; // the driver's own header
    PCI_deviceRecord pci;
    DBX_monitorRecord monitor;
    GA_hostImports imports;
};

// The host's tables as _GA_initLibrary received them.
extern const PM_serviceTable *GFX_services;
extern char GFX_configDir[GFX_PATH_SIZE];

void GFX_setStatus(int32_t status);

// OpenDevice and CloseDevice over the scanned devices.
GA_deviceHeader *GFX_open(const GFX_pciFunction &function, int32_t index, GFX_openDevice &state);
void GFX_close(GFX_openDevice &state);

// Fonts (KX_font) and default palettes handed to every device driver.
const GA_paletteEntry *GFX_palette64(void);
const GA_paletteEntry *GFX_palette256(void);

// The timing services the library hands the driver of a device (answered
// from that device's CRTC database), NULL for an index beyond the devices
// the library keeps; and the monitor it hands every driver.
const GA_timingServices *GFX_timingServicesOf(int32_t device);
void GFX_readMonitor(const char *configDir, DBX_monitorRecord *monitor);

#endif
