// The DDC driver module interface: the header a DDC driver module's
// _DDC_initDriver returns, the driver information record, the power codes
// and the small records the loading library hands the entry. Shared by the
// six DDC modules and the hosts; packed, little-endian, fixed to the byte.
#ifndef KESTRIX_DDC_H
#define KESTRIX_DDC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// DPMS power states; the same values are the bits of the power-capability
// byte (7 = standby, suspend and off).
enum {
    DDC_POWER_ON = 0,
    DDC_POWER_STANDBY = 1,
    DDC_POWER_SUSPEND = 2,
    DDC_POWER_OFF = 4
};

#define DDC_SIGNATURE "DDC"
#define DDC_INTERFACE_VERSION 0x100u
#define DDC_DRIVER_REVISION 0x700u
#define DDC_DRIVER_INFO_SIZE 324u
#define DDC_DRIVER_HEADER_SIZE 480u

#pragma pack(push, 1)

// --- Also declared, identically, by the graphics device interface
// (gadevice.h); fold into one definition when both headers meet. ---
// What the loading library knows of a PCI function: a 5-byte prefix of its
// own, then the function's 64-byte configuration header.
typedef struct PCI_deviceRecord {
    uint8_t prefix[5];             // 0x00 the library's; not read by device modules
    uint16_t vendorID;             // 0x05 configuration header offset 0x00
    uint16_t deviceID;             // 0x07
    uint16_t command;              // 0x09
    uint16_t status;               // 0x0B
    uint8_t revision;              // 0x0D
    uint8_t progInterface;         // 0x0E
    uint8_t subClass;              // 0x0F
    uint8_t classCode;             // 0x10
    uint8_t cacheLineSize;         // 0x11
    uint8_t latencyTimer;          // 0x12
    uint8_t headerType;            // 0x13
    uint8_t selfTest;              // 0x14
    uint32_t baseAddress[6];       // 0x15 BAR0 to BAR5
    uint32_t cardbusCIS;           // 0x2D
    uint16_t subsystemVendorID;    // 0x31
    uint16_t subsystemID;          // 0x33
    uint32_t expansionROM;         // 0x35
    uint8_t capabilities;          // 0x39
    uint8_t reserved[7];           // 0x3A
    uint8_t interruptLine;         // 0x41
    uint8_t interruptPin;          // 0x42
    uint8_t minGrant;              // 0x43
    uint8_t maxLatency;            // 0x44
} PCI_deviceRecord;
// --- end of the shared declaration ---

// What a DDC driver module reports about itself and the chip it found.
typedef struct DDC_driverInfo {
    uint32_t structSize;  // 0x000 324
    char vendorName[80];  // 0x004 the chip vendor
    char chipName[80];    // 0x054
    char versionText[80]; // 0x0A4 "7.00"
    char buildDate[80];   // 0x0F4 "Sep 14 1998 - Build 169"
} DDC_driverInfo;

// The loading library's tables handed to _DDC_initDriver. The module keeps
// their first bytes and calls nothing in them.
typedef struct DDC_hostImports {
    uint32_t structSize; // at least 4
} DDC_hostImports;

typedef struct DDC_hostServices {
    uint32_t structSize; // at least 8
    void *entry0;        // kept, never called
} DDC_hostServices;

typedef int (*DDC_detectChipFn)(void);
typedef void (*DDC_copyDriverInfoFn)(DDC_driverInfo *info);
typedef int (*DDC_queryPowerStatesFn)(uint16_t *states);
typedef void (*DDC_selectPowerStateFn)(int32_t state);
typedef int (*DDC_queryDDCSupportFn)(uint8_t *capabilities, int32_t *channels);
typedef void (*DDC_i2cPortFn)(void);
typedef void (*DDC_driveLineFn)(int32_t unused, int32_t level);
typedef int (*DDC_senseLineFn)(void);

// The header of a DDC driver module: the graphics device header's layout
// up to legalNotice, then that header's layout from ioBase on moved down by
// 12 bytes (the DDC header has no mode list, memory size or attributes).
// Every byte not named here is 0.
typedef struct DDC_driverHeader {
    char signature[20];               // 0x000 "DDC"
    uint32_t interfaceVersion;        // 0x014 0x100
    uint32_t driverRevision;          // 0x018 0x700
    char vendorName[80];              // 0x01C "Corvane Software, Inc."
    char legalNotice[80];             // 0x06C
    uint8_t reserved0[0xEC - 0xBC];   // 0x0BC window fields, 0 (ioBase at 0x0E8)
    uint32_t registerBase;            // 0x0EC physical base of the register window
    uint8_t reserved1[0xFC - 0xF0];   // 0x0F0
    uint32_t registerLength;          // 0x0FC its length in bytes
    uint8_t reserved2[0x160 - 0x100]; // 0x100
    volatile uint8_t *registerMap;    // 0x160 written by the loading library
    uint8_t reserved3[0x1B4 - 0x164]; // 0x164 the other mapped-window fields, 0
    DDC_detectChipFn DetectChip;               // 0x1B4 set by _DDC_initDriver
    DDC_copyDriverInfoFn CopyDriverInfo;       // 0x1B8 set by DetectChip
    DDC_queryPowerStatesFn QueryPowerStates;   // 0x1BC
    DDC_selectPowerStateFn SelectPowerState;   // 0x1C0
    DDC_queryDDCSupportFn QueryDDCSupport;     // 0x1C4
    DDC_i2cPortFn OpenI2CPort;                 // 0x1C8 set by the chip part, else 0
    DDC_driveLineFn DriveSCL;                  // 0x1CC
    DDC_driveLineFn DriveSDA;                  // 0x1D0
    DDC_senseLineFn SenseSCL;                  // 0x1D4
    DDC_senseLineFn SenseSDA;                  // 0x1D8
    DDC_i2cPortFn CloseI2CPort;                // 0x1DC
} DDC_driverHeader;

#pragma pack(pop)

// _DDC_initDriver (exported by name): (1) a pointer that must not be NULL,
// (2) the PCI record, (3) the host imports, (4) the host services.
typedef DDC_driverHeader *(*DDC_initDriverFn)(void *context, const PCI_deviceRecord *pci,
                                              const DDC_hostImports *imports, const DDC_hostServices *services);

#ifdef __cplusplus
}
static_assert(sizeof(void *) == 4, "the module boundary is 32-bit");

static_assert(sizeof(PCI_deviceRecord) == 69, "PCI_deviceRecord is 69 bytes");
static_assert(offsetof(PCI_deviceRecord, deviceID) == 0x07, "deviceID");
static_assert(offsetof(PCI_deviceRecord, revision) == 0x0D, "revision");
static_assert(offsetof(PCI_deviceRecord, baseAddress) == 0x15, "BAR0");

static_assert(sizeof(DDC_driverInfo) == DDC_DRIVER_INFO_SIZE, "DDC_driverInfo is 0x144 bytes");
static_assert(offsetof(DDC_driverInfo, structSize) == 0x000, "structSize");
static_assert(offsetof(DDC_driverInfo, vendorName) == 0x004, "vendorName");
static_assert(offsetof(DDC_driverInfo, chipName) == 0x054, "chipName");
static_assert(offsetof(DDC_driverInfo, versionText) == 0x0A4, "versionText");
static_assert(offsetof(DDC_driverInfo, buildDate) == 0x0F4, "buildDate");

static_assert(sizeof(DDC_hostImports) == 4, "DDC_hostImports as kept");
static_assert(sizeof(DDC_hostServices) == 8, "DDC_hostServices as kept");

static_assert(sizeof(DDC_driverHeader) == DDC_DRIVER_HEADER_SIZE, "DDC_driverHeader is 480 bytes");
static_assert(offsetof(DDC_driverHeader, signature) == 0x000, "signature");
static_assert(offsetof(DDC_driverHeader, interfaceVersion) == 0x014, "interfaceVersion");
static_assert(offsetof(DDC_driverHeader, driverRevision) == 0x018, "driverRevision");
static_assert(offsetof(DDC_driverHeader, vendorName) == 0x01C, "vendorName");
static_assert(offsetof(DDC_driverHeader, legalNotice) == 0x06C, "legalNotice");
static_assert(offsetof(DDC_driverHeader, registerBase) == 0x0EC, "registerBase");
static_assert(offsetof(DDC_driverHeader, registerLength) == 0x0FC, "registerLength");
static_assert(offsetof(DDC_driverHeader, registerMap) == 0x160, "registerMap");
static_assert(offsetof(DDC_driverHeader, DetectChip) == 0x1B4, "DetectChip");
static_assert(offsetof(DDC_driverHeader, CopyDriverInfo) == 0x1B8, "CopyDriverInfo");
static_assert(offsetof(DDC_driverHeader, QueryPowerStates) == 0x1BC, "QueryPowerStates");
static_assert(offsetof(DDC_driverHeader, SelectPowerState) == 0x1C0, "SelectPowerState");
static_assert(offsetof(DDC_driverHeader, QueryDDCSupport) == 0x1C4, "QueryDDCSupport");
static_assert(offsetof(DDC_driverHeader, OpenI2CPort) == 0x1C8, "OpenI2CPort");
static_assert(offsetof(DDC_driverHeader, DriveSCL) == 0x1CC, "DriveSCL");
static_assert(offsetof(DDC_driverHeader, DriveSDA) == 0x1D0, "DriveSDA");
static_assert(offsetof(DDC_driverHeader, SenseSCL) == 0x1D4, "SenseSCL");
static_assert(offsetof(DDC_driverHeader, SenseSDA) == 0x1D8, "SenseSDA");
static_assert(offsetof(DDC_driverHeader, CloseI2CPort) == 0x1DC, "CloseI2CPort");
#endif

#endif
