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
    uint16_t *ioPortsTable;       // 0x0D4: ended by 0xFFFF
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
    uint32_t originOffset;        // 0x154: byte offset of the active buffer
    uint32_t offscreenOffset;     // 0x158
    uint32_t offscreenStartY;     // 0x15C
    uint32_t offscreenEndY;       // 0x160
    uint8_t reserved3[40];        // 0x164
    uint32_t setBank32Len;        // 0x18C: bytes of the bank code, its return included
    void *setBank32;              // 0x190: 0 when none
    void *int86;                  // 0x194: written by the caller
    void *callRealMode;           // 0x198: written by the caller
    uint32_t initDriver;          // 0x19C: offset from the header's start
    // 0x1A0: a 1.0 driver's forty entries; its bank function (register
    // interface) is the fourth.
    void *entries10[3];           // 0x1A0
    void *setBank10;              // 0x1AC
    void *moreEntries10[36];      // 0x1B0
    uint32_t plugAndPlayInit;     // 0x240: offset from the header's start
    void *oemExt;                 // 0x244: supplemental entry A (register record)
    void *supplementalExt;        // 0x248: supplemental entry B, 4F10h and 4F15h (register record)
    int32_t (*GetVideoModeInfo)(AF_driverHeader *driver, int32_t mode, AF_modeInfo *info); // 0x24C
    // (driver, mode, virtualX, virtualY, *bytesPerLine, numBuffers, crtc) -> 0 on success
    int32_t (*SetVideoMode)(AF_driverHeader *driver, int32_t mode, int32_t virtualX, int32_t virtualY,
                            int32_t *bytesPerLine, int32_t numBuffers, void *crtc); // 0x250
    void (*RestoreTextMode)(AF_driverHeader *driver); // 0x254
    int32_t (*GetClosestPixelClock)(AF_driverHeader *driver, int32_t mode, uint32_t pixelClock); // 0x258
    void *SaveRestoreState; // 0x25C
    void (*SetDisplayStart)(AF_driverHeader *driver, int32_t x, int32_t y, int32_t waitVRT); // 0x260
    void (*SetActiveBuffer)(AF_driverHeader *driver, int32_t index); // 0x264
    void (*SetVisibleBuffer)(AF_driverHeader *driver, int32_t index, int32_t waitVRT); // 0x268
    int32_t (*GetDisplayStartStatus)(AF_driverHeader *driver); // 0x26C
    void (*EnableStereoMode)(AF_driverHeader *driver, int32_t enable); // 0x270
    void (*SetPaletteData)(AF_driverHeader *driver, const void *entries, int32_t count, int32_t start, int32_t waitVRT); // 0x274
    void *SetGammaCorrectData; // 0x278
    void (*SetBank)(AF_driverHeader *driver, int32_t bank); // 0x27C
    void *SetCursor; // 0x280
    void *SetCursorPos; // 0x284
    void *SetCursorColor; // 0x288
    void *ShowCursor; // 0x28C
    void (*WaitTillIdle)(AF_driverHeader *driver); // 0x290
    void (*EnableDirectAccess)(AF_driverHeader *driver); // 0x294
    void (*DisableDirectAccess)(AF_driverHeader *driver); // 0x298
    void (*SetMix)(AF_driverHeader *driver, int32_t foreMix, int32_t backMix); // 0x29C
    void *Set8x8MonoPattern; // 0x2A0
    void *Set8x8ColorPattern; // 0x2A4
    void *Use8x8ColorPattern; // 0x2A8
    void *SetLineStipple; // 0x2AC
    void *SetLineStippleCount; // 0x2B0
    void (*SetClipRect)(AF_driverHeader *driver, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY); // 0x2B4
    void *DrawScan; // 0x2B8
    void *DrawPattScan; // 0x2BC
    void *DrawColorPattScan; // 0x2C0
    void *DrawScanList; // 0x2C4
    void *DrawPattScanList; // 0x2C8
    void *DrawColorPattScanList; // 0x2CC
    void (*DrawRect)(AF_driverHeader *driver, uint32_t color, int32_t left, int32_t top, int32_t width, int32_t height); // 0x2D0
    void *DrawPattRect; // 0x2D4
    void *DrawColorPattRect; // 0x2D8
    void (*DrawLine)(AF_driverHeader *driver, uint32_t color, int32_t x1, int32_t y1, int32_t x2, int32_t y2); // 0x2DC
    void *DrawStippleLine; // 0x2E0
    void *DrawTrap; // 0x2E4
    void *DrawTri; // 0x2E8
    void *DrawQuad; // 0x2EC
    void *PutMonoImage; // 0x2F0
    void *PutMonoImageLin; // 0x2F4
    void *PutMonoImageBM; // 0x2F8
    void *BitBlt; // 0x2FC
    void *BitBltSys; // 0x300
    void *BitBltLin; // 0x304
    void *BitBltBM; // 0x308
    void *SrcTransBlt; // 0x30C
    void *SrcTransBltSys; // 0x310
    void *SrcTransBltLin; // 0x314
    void *SrcTransBltBM; // 0x318
    void *DstTransBlt; // 0x31C
    void *DstTransBltSys; // 0x320
    void *DstTransBltLin; // 0x324
    void *DstTransBltBM; // 0x328
    void *StretchBlt; // 0x32C
    void *StretchBltSys; // 0x330
    void *StretchBltLin; // 0x334
    void *StretchBltBM; // 0x338
    void *SrcTransStretchBlt; // 0x33C
    void *SrcTransStretchBltSys; // 0x340
    void *SrcTransStretchBltLin; // 0x344
    void *SrcTransStretchBltBM; // 0x348
    void *DstTransStretchBlt; // 0x34C
    void *DstTransStretchBltSys; // 0x350
    void *DstTransStretchBltLin; // 0x354
    void *DstTransStretchBltBM; // 0x358
    void *SetVideoInput; // 0x35C
    void *SetVideoOutput; // 0x360
    void *StartVideoFrame; // 0x364
    void *EndVideoFrame; // 0x368
};

#pragma pack(pop)

#ifdef __cplusplus
}
static_assert(sizeof(AF_modeInfo) == 128, "AF_modeInfo is 128 bytes");
#define AF_MODE_AT(field, at) static_assert(offsetof(AF_modeInfo, field) == at, "AF_modeInfo::" #field)
AF_MODE_AT(attributes, 0x00);
AF_MODE_AT(xResolution, 0x02);
AF_MODE_AT(yResolution, 0x04);
AF_MODE_AT(bytesPerScanLine, 0x06);
AF_MODE_AT(bitsPerPixel, 0x08);
AF_MODE_AT(maxBuffers, 0x0A);
AF_MODE_AT(masks, 0x0C);
AF_MODE_AT(maxBytesPerScanLine, 0x14);
AF_MODE_AT(maxScanLineWidth, 0x16);
AF_MODE_AT(linBytesPerScanLine, 0x18);
AF_MODE_AT(bnkMaxBuffers, 0x1A);
AF_MODE_AT(linMaxBuffers, 0x1B);
AF_MODE_AT(linMasks, 0x1C);
AF_MODE_AT(maxPixelClock, 0x24);
AF_MODE_AT(videoCapabilities, 0x28);
AF_MODE_AT(videoScale, 0x2C);
AF_MODE_AT(reserved, 0x34);
#undef AF_MODE_AT
static_assert(sizeof(AF_driverHeader) == 0x36C, "AF_driverHeader is 0x36C bytes");
#define AF_AT(field, at) static_assert(offsetof(AF_driverHeader, field) == at, "AF_driverHeader::" #field)
AF_AT(signature, 0x000);
AF_AT(afVersion, 0x00C);
AF_AT(driverRev, 0x010);
AF_AT(oemVendorName, 0x014);
AF_AT(oemCopyright, 0x064);
AF_AT(availableModes, 0x0B4);
AF_AT(totalMemory, 0x0B8);
AF_AT(attributes, 0x0BC);
AF_AT(bankSize, 0x0C0);
AF_AT(bankedBasePtr, 0x0C4);
AF_AT(linearSize, 0x0C8);
AF_AT(linearBasePtr, 0x0CC);
AF_AT(linearGranularity, 0x0D0);
AF_AT(ioPortsTable, 0x0D4);
AF_AT(ioMemoryBase, 0x0D8);
AF_AT(ioMemoryLen, 0x0E8);
AF_AT(linearStridePad, 0x0F8);
AF_AT(pciVendorId, 0x0FC);
AF_AT(pciDeviceId, 0x0FE);
AF_AT(pciSubSysVendorId, 0x100);
AF_AT(pciSubSysId, 0x102);
AF_AT(checksum, 0x104);
AF_AT(ioMemMaps, 0x120);
AF_AT(bankedMem, 0x130);
AF_AT(linearMem, 0x134);
AF_AT(bufferEndX, 0x14C);
AF_AT(bufferEndY, 0x150);
AF_AT(originOffset, 0x154);
AF_AT(offscreenOffset, 0x158);
AF_AT(offscreenStartY, 0x15C);
AF_AT(offscreenEndY, 0x160);
AF_AT(setBank32Len, 0x18C);
AF_AT(setBank32, 0x190);
AF_AT(int86, 0x194);
AF_AT(callRealMode, 0x198);
AF_AT(initDriver, 0x19C);
AF_AT(entries10, 0x1A0);
AF_AT(setBank10, 0x1AC);
AF_AT(plugAndPlayInit, 0x240);
AF_AT(oemExt, 0x244);
AF_AT(supplementalExt, 0x248);
AF_AT(GetVideoModeInfo, 0x24C);
AF_AT(SetVideoMode, 0x250);
AF_AT(RestoreTextMode, 0x254);
AF_AT(GetClosestPixelClock, 0x258);
AF_AT(SaveRestoreState, 0x25C);
AF_AT(SetDisplayStart, 0x260);
AF_AT(SetActiveBuffer, 0x264);
AF_AT(SetVisibleBuffer, 0x268);
AF_AT(GetDisplayStartStatus, 0x26C);
AF_AT(EnableStereoMode, 0x270);
AF_AT(SetPaletteData, 0x274);
AF_AT(SetGammaCorrectData, 0x278);
AF_AT(SetBank, 0x27C);
AF_AT(SetCursor, 0x280);
AF_AT(SetCursorPos, 0x284);
AF_AT(SetCursorColor, 0x288);
AF_AT(ShowCursor, 0x28C);
AF_AT(WaitTillIdle, 0x290);
AF_AT(EnableDirectAccess, 0x294);
AF_AT(DisableDirectAccess, 0x298);
AF_AT(SetMix, 0x29C);
AF_AT(Set8x8MonoPattern, 0x2A0);
AF_AT(Set8x8ColorPattern, 0x2A4);
AF_AT(Use8x8ColorPattern, 0x2A8);
AF_AT(SetLineStipple, 0x2AC);
AF_AT(SetLineStippleCount, 0x2B0);
AF_AT(SetClipRect, 0x2B4);
AF_AT(DrawScan, 0x2B8);
AF_AT(DrawPattScan, 0x2BC);
AF_AT(DrawColorPattScan, 0x2C0);
AF_AT(DrawScanList, 0x2C4);
AF_AT(DrawPattScanList, 0x2C8);
AF_AT(DrawColorPattScanList, 0x2CC);
AF_AT(DrawRect, 0x2D0);
AF_AT(DrawPattRect, 0x2D4);
AF_AT(DrawColorPattRect, 0x2D8);
AF_AT(DrawLine, 0x2DC);
AF_AT(DrawStippleLine, 0x2E0);
AF_AT(DrawTrap, 0x2E4);
AF_AT(DrawTri, 0x2E8);
AF_AT(DrawQuad, 0x2EC);
AF_AT(PutMonoImage, 0x2F0);
AF_AT(PutMonoImageLin, 0x2F4);
AF_AT(PutMonoImageBM, 0x2F8);
AF_AT(BitBlt, 0x2FC);
AF_AT(BitBltSys, 0x300);
AF_AT(BitBltLin, 0x304);
AF_AT(BitBltBM, 0x308);
AF_AT(SrcTransBlt, 0x30C);
AF_AT(SrcTransBltSys, 0x310);
AF_AT(SrcTransBltLin, 0x314);
AF_AT(SrcTransBltBM, 0x318);
AF_AT(DstTransBlt, 0x31C);
AF_AT(DstTransBltSys, 0x320);
AF_AT(DstTransBltLin, 0x324);
AF_AT(DstTransBltBM, 0x328);
AF_AT(StretchBlt, 0x32C);
AF_AT(StretchBltSys, 0x330);
AF_AT(StretchBltLin, 0x334);
AF_AT(StretchBltBM, 0x338);
AF_AT(SrcTransStretchBlt, 0x33C);
AF_AT(SrcTransStretchBltSys, 0x340);
AF_AT(SrcTransStretchBltLin, 0x344);
AF_AT(SrcTransStretchBltBM, 0x348);
AF_AT(DstTransStretchBlt, 0x34C);
AF_AT(DstTransStretchBltSys, 0x350);
AF_AT(DstTransStretchBltLin, 0x354);
AF_AT(DstTransStretchBltBM, 0x358);
AF_AT(SetVideoInput, 0x35C);
AF_AT(SetVideoOutput, 0x360);
AF_AT(StartVideoFrame, 0x364);
AF_AT(EndVideoFrame, 0x368);
#undef AF_AT
#endif

#endif
