// The VESA BIOS Extensions' records as the BIOS writes them into real-mode
// memory: the controller information of function 4F00h and the mode
// information of function 4F01h. Far pointers are segment:offset, the
// offset in the low half.
#ifndef KESTRIX_VBE_H
#define KESTRIX_VBE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

typedef struct VBE_infoBlock {
    char signature[4];       // 0: "VESA"; the caller puts "VBE2" in to ask for the 2.0 fields
    uint16_t version;        // 4: BCD, 0x0300 for 3.0
    uint32_t oemString;      // 6: far pointer
    uint32_t capabilities;   // 10
    uint32_t modeList;       // 14: far pointer to 16-bit mode numbers ending with 0xFFFF
    uint16_t totalMemory;    // 18: in 64 KB units
    uint16_t oemSoftwareRev; // 20
    uint32_t oemVendorName;  // 22: far pointer
    uint32_t oemProductName; // 26: far pointer
    uint32_t oemProductRev;  // 30: far pointer
    uint8_t reserved[222];   // 34
    uint8_t oemData[256];    // 256
} VBE_infoBlock;

typedef struct VBE_modeInfo {
    uint16_t modeAttributes;   // 0: bit 0 supported, 4 graphics, 7 linear framebuffer
    uint8_t winAAttributes;    // 2: bit 0 the window exists
    uint8_t winBAttributes;    // 3
    uint16_t winGranularity;   // 4: KB
    uint16_t winSize;          // 6: KB
    uint16_t winASegment;      // 8
    uint16_t winBSegment;      // 10
    uint32_t winFuncPtr;       // 12: far pointer
    uint16_t bytesPerScanLine; // 16
    uint16_t xResolution;      // 18
    uint16_t yResolution;      // 20
    uint8_t xCharSize;         // 22
    uint8_t yCharSize;         // 23
    uint8_t numberOfPlanes;    // 24
    uint8_t bitsPerPixel;      // 25
    uint8_t numberOfBanks;     // 26
    uint8_t memoryModel;       // 27: 0 text, 3 planar, 4 packed pixel, 6 direct colour, ...
    uint8_t bankSize;          // 28
    uint8_t numberOfImagePages; // 29
    uint8_t reserved1;         // 30
    uint8_t redMaskSize;       // 31
    uint8_t redFieldPosition;  // 32
    uint8_t greenMaskSize;     // 33
    uint8_t greenFieldPosition; // 34
    uint8_t blueMaskSize;      // 35
    uint8_t blueFieldPosition; // 36
    uint8_t rsvdMaskSize;      // 37
    uint8_t rsvdFieldPosition; // 38
    uint8_t directColorModeInfo; // 39
    uint32_t physBasePtr;      // 40
    uint32_t reserved2;        // 44
    uint16_t reserved3;        // 48
    uint16_t linBytesPerScanLine; // 50
    uint8_t bnkNumberOfImagePages; // 52
    uint8_t linNumberOfImagePages; // 53
    uint8_t linRedMaskSize, linRedFieldPosition, linGreenMaskSize, linGreenFieldPosition; // 54
    uint8_t linBlueMaskSize, linBlueFieldPosition, linRsvdMaskSize, linRsvdFieldPosition; // 58
    uint32_t maxPixelClock;    // 62
    uint8_t reserved4[190];    // 66
} VBE_modeInfo;

#pragma pack(pop)

#ifdef __cplusplus
}
static_assert(sizeof(VBE_infoBlock) == 512 && offsetof(VBE_infoBlock, modeList) == 14 &&
                  offsetof(VBE_infoBlock, totalMemory) == 18 && offsetof(VBE_infoBlock, oemData) == 256,
              "the 4F00h controller information");
static_assert(sizeof(VBE_modeInfo) == 256 && offsetof(VBE_modeInfo, winASegment) == 8 &&
                  offsetof(VBE_modeInfo, bytesPerScanLine) == 16 && offsetof(VBE_modeInfo, bitsPerPixel) == 25 &&
                  offsetof(VBE_modeInfo, memoryModel) == 27 && offsetof(VBE_modeInfo, physBasePtr) == 40 &&
                  offsetof(VBE_modeInfo, maxPixelClock) == 62,
              "the 4F01h mode information");
#endif

#endif
