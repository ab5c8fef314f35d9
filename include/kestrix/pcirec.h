// The PCI device record the loading libraries hand every device driver
// module (graphics and DDC alike). Packed, 69 bytes, little-endian.
#ifndef KESTRIX_PCIREC_H
#define KESTRIX_PCIREC_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
// The device as the graphics library found it: a prefix of the library's
// own, then the function's 64-byte PCI configuration header. A device
// driver module reads the device ID, the revision and BAR0.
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
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(PCI_deviceRecord) == 69, "PCI_deviceRecord is 69 bytes");
static_assert(offsetof(PCI_deviceRecord, vendorID) == 0x05, "PCI_deviceRecord.vendorID");
static_assert(offsetof(PCI_deviceRecord, deviceID) == 0x07, "PCI_deviceRecord.deviceID");
static_assert(offsetof(PCI_deviceRecord, revision) == 0x0D, "PCI_deviceRecord.revision");
static_assert(offsetof(PCI_deviceRecord, baseAddress) == 0x15, "PCI_deviceRecord BAR0");
static_assert(offsetof(PCI_deviceRecord, subsystemVendorID) == 0x31, "PCI_deviceRecord.subsystemVendorID");
static_assert(offsetof(PCI_deviceRecord, expansionROM) == 0x35, "PCI_deviceRecord.expansionROM");
static_assert(offsetof(PCI_deviceRecord, interruptLine) == 0x41, "PCI_deviceRecord.interruptLine");
static_assert(offsetof(PCI_deviceRecord, maxLatency) == 0x44, "PCI_deviceRecord.maxLatency");
#endif

#endif
