// Timings for a graphics device's modes: the highest refresh rate GTF allows
// a mode at its maximum pixel clock, and the search that turns a wanted
// refresh rate into a complete GA_crtcTimings record whose pixel clock the
// device really makes.
#ifndef KESTRIX_MODECRTC_H
#define KESTRIX_MODECRTC_H

#include <stddef.h>
#include <stdint.h>

#include "kestrix/gacrtc.h"

#if __has_include("kestrix/gadevice.h")
#include "kestrix/gadevice.h"
#else
// The mode record of the device interface (filled by GetVideoModeInfo),
// declared here until the device interface's own header exists; the layout
// is the device's, to the byte.
enum { GA_ATTR_DOUBLESCAN = 0x80 };

#pragma pack(push, 1)
typedef struct GA_modeRecord {
    uint32_t structSize;       // 0x00 138
    uint32_t attributes;       // 0x04
    uint16_t xResolution;      // 0x08
    uint16_t yResolution;      // 0x0A
    uint8_t charWidth;         // 0x0C
    uint8_t charHeight;        // 0x0D
    uint16_t bytesPerLine;     // 0x0E
    uint16_t maxBytesPerLine;  // 0x10
    uint16_t maxPixelsPerLine; // 0x12
    uint16_t maxScanLines;     // 0x14
    uint32_t usableMemoryKB;   // 0x16
    uint16_t bitsPerPixel;     // 0x1A
    uint32_t maxPixelClock;    // 0x1C Hz
    uint8_t redSize;           // 0x20
    uint8_t redPosition;
    uint8_t greenSize;
    uint8_t greenPosition;
    uint8_t blueSize;
    uint8_t bluePosition;
    uint8_t reservedSize;
    uint8_t reservedPosition;
    uint32_t defaultRefresh;   // 0x28 Hz
    int32_t *refreshList;      // 0x2C
    uint32_t linearStartAlign; // 0x30
    uint32_t linearStridePad;  // 0x34
    uint32_t reserved38;       // 0x38
    uint32_t reserved3C;       // 0x3C
    uint32_t reserved40;       // 0x40
    void *reserved44;          // 0x44
    void *reserved48;          // 0x48
    uint8_t reserved4C[0x8A - 0x4C];
} GA_modeRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(GA_modeRecord) == 138, "GA_modeRecord is 138 bytes");
static_assert(offsetof(GA_modeRecord, attributes) == 0x04, "attributes");
static_assert(offsetof(GA_modeRecord, xResolution) == 0x08, "xResolution");
static_assert(offsetof(GA_modeRecord, yResolution) == 0x0A, "yResolution");
static_assert(offsetof(GA_modeRecord, charWidth) == 0x0C, "charWidth");
static_assert(offsetof(GA_modeRecord, charHeight) == 0x0D, "charHeight");
static_assert(offsetof(GA_modeRecord, bytesPerLine) == 0x0E, "bytesPerLine");
static_assert(offsetof(GA_modeRecord, maxBytesPerLine) == 0x10, "maxBytesPerLine");
static_assert(offsetof(GA_modeRecord, maxPixelsPerLine) == 0x12, "maxPixelsPerLine");
static_assert(offsetof(GA_modeRecord, maxScanLines) == 0x14, "maxScanLines");
static_assert(offsetof(GA_modeRecord, usableMemoryKB) == 0x16, "usableMemoryKB");
static_assert(offsetof(GA_modeRecord, bitsPerPixel) == 0x1A, "bitsPerPixel");
static_assert(offsetof(GA_modeRecord, maxPixelClock) == 0x1C, "maxPixelClock");
static_assert(offsetof(GA_modeRecord, redSize) == 0x20, "redSize");
static_assert(offsetof(GA_modeRecord, reservedPosition) == 0x27, "reservedPosition");
static_assert(offsetof(GA_modeRecord, defaultRefresh) == 0x28, "defaultRefresh");
static_assert(offsetof(GA_modeRecord, refreshList) == 0x2C, "refreshList");
static_assert(offsetof(GA_modeRecord, linearStartAlign) == 0x30, "linearStartAlign");
static_assert(offsetof(GA_modeRecord, linearStridePad) == 0x34, "linearStridePad");
static_assert(offsetof(GA_modeRecord, reserved44) == 0x44, "0x44");
static_assert(offsetof(GA_modeRecord, reserved4C) == 0x4C, "0x4C");
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Where the search gets its clocks: the device's GetNearestPixelClock
// (mode, pixel clock in Hz) answers the nearest clock the device makes, in
// Hz, or -1 when it makes none.
typedef int32_t (*GTF_clockSource)(int32_t mode, int32_t pixelClock);

// 1 when the mode may be double-scanned (GA_ATTR_DOUBLESCAN) and is narrower
// than 640 pixels and at most 384 lines high.
int IsDoubleScanMode(const GA_modeRecord *mode);

// The refresh rate GTF gives the mode at its maximum pixel clock (double-
// scanned modes with twice their lines); 0 when GTF gives none.
void GetModeMaxRefresh(const GA_modeRecord *mode, int interlace, float *maxRefresh);

// Searches the rates from refresh - 1 Hz up to refresh + 5 Hz in steps of
// 0.1 Hz for the device clock whose GTF timing comes nearest the wanted
// refresh, and writes that timing. Returns 1, or 0 with *crtc untouched when
// the device offered no usable clock or the refresh rate is not above 1 Hz.
int ComputeModeCRTC(GTF_clockSource getNearestPixelClock, uint16_t modeNumber,
                    const GA_modeRecord *mode, float refresh, int interlace,
                    GA_crtcTimings *crtc);

#ifdef __cplusplus
}
#endif

#endif
