// The 2D interface of a graphics device and of a reference rasteriser:
// function group 5 (GA_stateTable, the 2D state) and function group 6
// (GA_renderTable, the drawing functions), and the records they take. Shared
// by the modules that fill these tables and the hosts that call them; every
// record is packed little-endian and fixed to the byte.
#ifndef KESTRIX_GA2D_H
#define KESTRIX_GA2D_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Function group numbers of the two tables.
enum {
    GA_GROUP_2DSTATE = 5,
    GA_GROUP_2DRENDER = 6
};

// Mix codes: the sixteen raster operations. The result bit of a mix is bit
// (2 x source bit + destination bit) of its code.
enum {
    GA_ZERO_MIX = 0,
    GA_NOR_MIX = 1,
    GA_ANDNOTSRC_MIX = 2, // NOT source AND destination
    GA_NOTSRC_MIX = 3,
    GA_ANDNOTDST_MIX = 4, // source AND NOT destination
    GA_NOTDST_MIX = 5,
    GA_XOR_MIX = 6,
    GA_NAND_MIX = 7,
    GA_AND_MIX = 8,
    GA_XNOR_MIX = 9,
    GA_KEEPDST_MIX = 10,
    GA_ORNOTSRC_MIX = 11,
    GA_REPLACE_MIX = 12,
    GA_ORNOTDST_MIX = 13,
    GA_OR_MIX = 14,
    GA_ONES_MIX = 15
};

#define GA_MIX_COUNT 16

#pragma pack(push, 1)

// Where drawing goes: a surface in video memory.
typedef struct GA_drawTarget {
    uint32_t structSize; // 20
    uint32_t offset;     // bytes from the start of video memory
    uint32_t stride;     // bytes a line
    uint32_t width;      // pixels
    uint32_t height;     // lines
} GA_drawTarget;

// A trapezoid of count lines from line y; the edges are 16.16 positions that
// move by their slope each line. The drawing functions write back y + count
// and the edges advanced by count lines.
typedef struct GA_trapezoid {
    int32_t y;
    int32_t count;
    int32_t x1;
    int32_t x2;
    int32_t slope1;
    int32_t slope2;
} GA_trapezoid;

// One span of a scan list.
typedef struct GA_span {
    int16_t x1;
    int16_t x2;
} GA_span;

// 8 x 8 one-bit pattern: one byte a row, top row first, bit 7 = left pixel.
typedef struct GA_monoPattern {
    uint8_t rows[8];
} GA_monoPattern;

// 8 x 8 colour pattern: 8 rows of 8 pixels at the mode's pixel size (1 to 4
// bytes), rows contiguous; 256 bytes whatever the pixel size.
typedef struct GA_colorPattern {
    uint8_t pixels[256];
} GA_colorPattern;

// Per mix code, the value to pass to the table's SetMix; -1 where the mix
// cannot be done.
typedef struct GA_mixMap {
    int32_t values[GA_MIX_COUNT];
} GA_mixMap;

#pragma pack(pop)

// The rasteriser's access callbacks: the device's WaitTillIdle, or its
// BeginDirectAccess and EndDirectAccess.
typedef void (*GA_accessFunc)(void);

// Function group 5: 18 entries, 72 bytes, in this fixed order. A slot the
// provider does not offer is NULL.
typedef struct GA_stateTable {
    int32_t (*SetDrawTarget)(const GA_drawTarget *target);                                      // 0
    int32_t (*IsEngineIdle)(void);                                                              // 1
    void (*WaitTillIdle)(void);                                                                 // 2
    void (*BeginDirectAccess)(void);                                                            // 3
    void (*EndDirectAccess)(void);                                                              // 4
    const GA_mixMap *(*GetMixMap)(void);                                                        // 5
    void (*SetMix)(int32_t mix);                                                                // 6
    void (*SetForegroundColor)(uint32_t color);                                                 // 7
    void (*SetBackgroundColor)(uint32_t color);                                                 // 8
    void (*SetClipRectangle)(int32_t enable, int32_t x, int32_t y, int32_t width, int32_t height); // 9
    void (*LoadMonoPattern)(int32_t index, const GA_monoPattern *pattern);                      // 10
    void (*SelectMonoPattern)(int32_t index);                                                   // 11
    void (*SelectTransparentMonoPattern)(int32_t index);                                        // 12
    void (*LoadColorPattern)(int32_t index, const GA_colorPattern *pattern);                    // 13
    void (*SelectColorPattern)(int32_t index);                                                  // 14
    void (*SelectTransparentColorPattern)(int32_t index, uint32_t transparent);                 // 15
    void (*SetLineStipple)(uint32_t stipple);                                                   // 16
    void *reserved17;                                                                           // 17
} GA_stateTable;

// Function group 6: 37 entries, 148 bytes, in this fixed order. Coordinates
// are pixels of the draw target unless said otherwise.
typedef struct GA_renderTable {
    void (*DrawScan)(int32_t y, int32_t x1, int32_t x2);                                        // 0
    void (*DrawPattScan)(int32_t y, int32_t x1, int32_t x2);                                    // 1
    void (*DrawColorPattScan)(int32_t y, int32_t x1, int32_t x2);                               // 2
    void (*DrawScanList)(int32_t y, int32_t count, const GA_span *spans);                       // 3
    void (*DrawPattScanList)(int32_t y, int32_t count, const GA_span *spans);                   // 4
    void (*DrawColorPattScanList)(int32_t y, int32_t count, const GA_span *spans);              // 5
    void (*DrawRect)(int32_t x, int32_t y, int32_t width, int32_t height);                      // 6
    void (*DrawRectInBuffer)(uint32_t bufferOffset, int32_t bufferStride, int32_t x, int32_t y, int32_t width,
                             int32_t height);                                                   // 7
    void (*DrawPattRect)(int32_t x, int32_t y, int32_t width, int32_t height);                  // 8
    void (*DrawColorPattRect)(int32_t x, int32_t y, int32_t width, int32_t height);             // 9
    void (*DrawTrap)(GA_trapezoid *trap);                                                       // 10
    void (*DrawPattTrap)(GA_trapezoid *trap);                                                   // 11
    void (*DrawColorPattTrap)(GA_trapezoid *trap);                                              // 12
    void (*DrawLine)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);                           // 13: 16.16
    void (*DrawIntegerLine)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);                    // 14
    // 16.16 ends, then draw-last flag and stipple phase.
    void (*DrawStippleLine)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t drawLast,
                            int32_t phase);                                                     // 15
    void *reserved16;                                                                           // 16
    void (*PutMonoImageMSBSys)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcBytesPerRow,
                               const uint8_t *src, int32_t transparent);                        // 17
    void (*PutMonoImageMSBLin)(int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                               int32_t srcStride, uint32_t srcOffset, int32_t transparent);     // 18
    void *reserved19;                                                                           // 19
    void (*PutMonoImageLSBSys)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcBytesPerRow,
                               const uint8_t *src, int32_t transparent);                        // 20
    void (*PutMonoImageLSBLin)(int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                               int32_t srcStride, uint32_t srcOffset, int32_t transparent);     // 21
    void *reserved22;                                                                           // 22
    void (*BitBlt)(int32_t srcLeft, int32_t srcTop, int32_t width, int32_t height, int32_t dstLeft, int32_t dstTop,
                   int32_t mix);                                                                // 23
    void (*BitBltLin)(uint32_t srcOffset, int32_t srcStride, int32_t srcLeft, int32_t srcTop, int32_t width,
                      int32_t height, int32_t dstLeft, int32_t dstTop, int32_t mix);            // 24
    void *reserved25;                                                                           // 25
    void *reserved26;                                                                           // 26
    void (*SrcTransBlt)(int32_t srcLeft, int32_t srcTop, int32_t width, int32_t height, int32_t dstLeft,
                        int32_t dstTop, int32_t mix, uint32_t transparent);                     // 27
    void (*SrcTransBltLin)(uint32_t srcOffset, int32_t srcStride, int32_t srcLeft, int32_t srcTop, int32_t width,
                           int32_t height, int32_t dstLeft, int32_t dstTop, int32_t mix,
                           uint32_t transparent);                                               // 28
    void *reserved29[8];                                                                        // 29-36
} GA_renderTable;

#ifdef __cplusplus
}

static_assert(sizeof(void *) == 4, "the module boundary is 32-bit");
static_assert(sizeof(GA_drawTarget) == 20, "GA_drawTarget is 20 bytes");
static_assert(offsetof(GA_drawTarget, offset) == 4, "GA_drawTarget.offset");
static_assert(offsetof(GA_drawTarget, stride) == 8, "GA_drawTarget.stride");
static_assert(offsetof(GA_drawTarget, width) == 12, "GA_drawTarget.width");
static_assert(offsetof(GA_drawTarget, height) == 16, "GA_drawTarget.height");
static_assert(sizeof(GA_trapezoid) == 24, "GA_trapezoid is 24 bytes");
static_assert(offsetof(GA_trapezoid, count) == 4, "GA_trapezoid.count");
static_assert(offsetof(GA_trapezoid, x1) == 8, "GA_trapezoid.x1");
static_assert(offsetof(GA_trapezoid, x2) == 12, "GA_trapezoid.x2");
static_assert(offsetof(GA_trapezoid, slope1) == 16, "GA_trapezoid.slope1");
static_assert(offsetof(GA_trapezoid, slope2) == 20, "GA_trapezoid.slope2");
static_assert(sizeof(GA_span) == 4, "GA_span is 4 bytes");
static_assert(offsetof(GA_span, x2) == 2, "GA_span.x2");
static_assert(sizeof(GA_monoPattern) == 8, "GA_monoPattern is 8 bytes");
static_assert(sizeof(GA_colorPattern) == 256, "GA_colorPattern is 256 bytes");
static_assert(sizeof(GA_mixMap) == 64, "GA_mixMap is 16 words");

static_assert(sizeof(GA_stateTable) == 72, "GA_stateTable: 18 entries");
static_assert(offsetof(GA_stateTable, IsEngineIdle) == 1 * 4, "state slot 1");
static_assert(offsetof(GA_stateTable, BeginDirectAccess) == 3 * 4, "state slot 3");
static_assert(offsetof(GA_stateTable, GetMixMap) == 5 * 4, "state slot 5");
static_assert(offsetof(GA_stateTable, SetMix) == 6 * 4, "state slot 6");
static_assert(offsetof(GA_stateTable, SetForegroundColor) == 7 * 4, "state slot 7");
static_assert(offsetof(GA_stateTable, SetClipRectangle) == 9 * 4, "state slot 9");
static_assert(offsetof(GA_stateTable, LoadMonoPattern) == 10 * 4, "state slot 10");
static_assert(offsetof(GA_stateTable, SelectTransparentMonoPattern) == 12 * 4, "state slot 12");
static_assert(offsetof(GA_stateTable, LoadColorPattern) == 13 * 4, "state slot 13");
static_assert(offsetof(GA_stateTable, SelectTransparentColorPattern) == 15 * 4, "state slot 15");
static_assert(offsetof(GA_stateTable, SetLineStipple) == 16 * 4, "state slot 16");
static_assert(offsetof(GA_stateTable, reserved17) == 17 * 4, "state slot 17");

static_assert(sizeof(GA_renderTable) == 148, "GA_renderTable: 37 entries");
static_assert(offsetof(GA_renderTable, DrawScanList) == 3 * 4, "render slot 3");
static_assert(offsetof(GA_renderTable, DrawRect) == 6 * 4, "render slot 6");
static_assert(offsetof(GA_renderTable, DrawRectInBuffer) == 7 * 4, "render slot 7");
static_assert(offsetof(GA_renderTable, DrawPattRect) == 8 * 4, "render slot 8");
static_assert(offsetof(GA_renderTable, DrawColorPattRect) == 9 * 4, "render slot 9");
static_assert(offsetof(GA_renderTable, DrawTrap) == 10 * 4, "render slot 10");
static_assert(offsetof(GA_renderTable, DrawLine) == 13 * 4, "render slot 13");
static_assert(offsetof(GA_renderTable, DrawIntegerLine) == 14 * 4, "render slot 14");
static_assert(offsetof(GA_renderTable, DrawStippleLine) == 15 * 4, "render slot 15");
static_assert(offsetof(GA_renderTable, PutMonoImageMSBSys) == 17 * 4, "render slot 17");
static_assert(offsetof(GA_renderTable, PutMonoImageMSBLin) == 18 * 4, "render slot 18");
static_assert(offsetof(GA_renderTable, PutMonoImageLSBSys) == 20 * 4, "render slot 20");
static_assert(offsetof(GA_renderTable, PutMonoImageLSBLin) == 21 * 4, "render slot 21");
static_assert(offsetof(GA_renderTable, BitBlt) == 23 * 4, "render slot 23");
static_assert(offsetof(GA_renderTable, BitBltLin) == 24 * 4, "render slot 24");
static_assert(offsetof(GA_renderTable, SrcTransBlt) == 27 * 4, "render slot 27");
static_assert(offsetof(GA_renderTable, SrcTransBltLin) == 28 * 4, "render slot 28");
static_assert(offsetof(GA_renderTable, reserved29) == 29 * 4, "render slots 29-36");
#endif

#endif
