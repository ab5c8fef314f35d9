// The VBE/AF accelerator driver's header and mode information, in the
// published layout: the start of a driver image and the record its
// GetVideoModeInfo fills. The entries from 0x24C on are C functions whose
// first argument is the header.
#ifndef KESTRIX_VBEAF_H
#define KESTRIX_VBEAF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

typedef struct AF_modeInfo {
    uint16_t attributes;          // 0x00: bits as the header's
    uint16_t xResolution;         // 0x02
    uint16_t yResolution;         // 0x04
    uint16_t bytesPerScanLine;    // 0x06
    uint16_t bitsPerPixel;        // 0x08
    uint16_t maxBuffers;          // 0x0A
    uint8_t masks[8];             // 0x0C: red, green, blue, reserved size and position
    uint16_t maxBytesPerScanLine; // 0x14
    uint16_t maxScanLineWidth;    // 0x16
    uint16_t linBytesPerScanLine; // 0x18
    uint8_t bnkMaxBuffers;        // 0x1A
    uint8_t linMaxBuffers;        // 0x1B
    uint8_t linMasks[8];          // 0x1C
    uint32_t maxPixelClock;       // 0x24
    uint32_t videoCapabilities;   // 0x28
    uint16_t videoScale[4];       // 0x2C: min x, min y, max x, max y
    uint8_t reserved[76];         // 0x34
} AF_modeInfo;

typedef struct AF_driverHeader AF_driverHeader;
struct AF_driverHeader {
    char signature[12];           // 0x000: "VBEAF.DRV" and a zero
    uint32_t afVersion;           // 0x00C
    uint32_t driverRev;           // 0x010
    char oemVendorName[80];       // 0x014
    char oemCopyright[80];        // 0x064
    int16_t *availableModes;      // 0x0B4: ended by -1
    uint32_t totalMemory;         // 0x0B8: KB
    uint32_t attributes;          // 0x0BC
    uint32_t bankSize;            // 0x0C0: KB
    uint32_t bankedBasePtr;       // 0x0C4
    uint32_t linearSize;          // 0x0C8: KB
    uint32_t linearBasePtr;       // 0x0CC
    uint32_t linearGranularity;   // 0x0D0
    uint16_t *ioPortsTable;       // 0x0D4
    uint32_t ioMemoryBase[4];     // 0x0D8
    uint32_t ioMemoryLen[4];      // 0x0E8
    uint32_t linearStridePad;     // 0x0F8
    uint16_t pciVendorId;         // 0x0FC
    uint16_t pciDeviceId;         // 0x0FE
    uint16_t pciSubSysVendorId;   // 0x100
    uint16_t pciSubSysId;         // 0x102
    uint32_t checksum;            // 0x104
    uint8_t reserved1[24];        // 0x108
    void *ioMemMaps[4];           // 0x120: written by the caller
    void *bankedMem;              // 0x130: written by the caller
    void *linearMem;              // 0x134: written by the caller
    uint8_t reserved2[20];        // 0x138
    uint32_t bufferEndX;          // 0x14C: written by the driver at a mode set
    uint32_t bufferEndY;          // 0x150
    uint32_t originOffset;        // 0x154
    uint32_t offscreenOffset;     // 0x158
    uint32_t offscreenStartY;     // 0x15C
    uint32_t offscreenEndY;       // 0x160
    uint8_t reserved3[40];        // 0x164
    uint32_t setBank32Len;        // 0x18C
    void *setBank32;              // 0x190: 0 when none
    void *int86;                  // 0x194: written by the caller
    void *callRealMode;           // 0x198: written by the caller
    uint32_t initDriver;          // 0x19C: offset from the header's start
    uint32_t entries10[40];       // 0x1A0: the 1.0 entry offsets
    uint32_t plugAndPlayInit;     // 0x240: offset from the header's start
    void *oemExt;                 // 0x244
    void *supplementalExt;        // 0x248
    int32_t (*GetVideoModeInfo)(AF_driverHeader *driver, int32_t mode, AF_modeInfo *info); // 0x24C
    void *SetVideoMode;           // 0x250
    void *RestoreTextMode;        // 0x254
    void *entries[69];            // 0x258: GetClosestPixelClock to EndVideoFrame
};

#pragma pack(pop)

#ifdef __cplusplus
}
static_assert(sizeof(AF_modeInfo) == 128 && offsetof(AF_modeInfo, maxBuffers) == 0x0A &&
                  offsetof(AF_modeInfo, linBytesPerScanLine) == 0x18 && offsetof(AF_modeInfo, linMasks) == 0x1C &&
                  offsetof(AF_modeInfo, maxPixelClock) == 0x24 && offsetof(AF_modeInfo, videoScale) == 0x2C,
              "AF_modeInfo");
static_assert(sizeof(AF_driverHeader) == 0x36C && offsetof(AF_driverHeader, afVersion) == 0x0C &&
                  offsetof(AF_driverHeader, oemVendorName) == 0x14 &&
                  offsetof(AF_driverHeader, availableModes) == 0xB4 &&
                  offsetof(AF_driverHeader, totalMemory) == 0xB8 && offsetof(AF_driverHeader, attributes) == 0xBC &&
                  offsetof(AF_driverHeader, linearBasePtr) == 0xCC &&
                  offsetof(AF_driverHeader, ioMemMaps) == 0x120 && offsetof(AF_driverHeader, bufferEndX) == 0x14C &&
                  offsetof(AF_driverHeader, setBank32Len) == 0x18C && offsetof(AF_driverHeader, setBank32) == 0x190 &&
                  offsetof(AF_driverHeader, initDriver) == 0x19C &&
                  offsetof(AF_driverHeader, plugAndPlayInit) == 0x240 &&
                  offsetof(AF_driverHeader, GetVideoModeInfo) == 0x24C &&
                  offsetof(AF_driverHeader, SetVideoMode) == 0x250,
              "AF_driverHeader");
#endif

#endif
