// Mode description: a mode number turned into the kit's PB_modeRecord, from
// the VBE BIOS's mode information or from the VBE/AF driver's.
#include "kestrix/vbeaf.h"
#include "pbkit.h"

namespace {

// The record's attribute bits from the BIOS's ModeAttributes: pairs of
// {ModeAttributes bit, record bit}; the banked window and several pages
// are added apart, and 0x8000 always.
const struct {
    // The record uses the bit layout of the driver's attributes, which is why BIOS bits are
    // translated here while describeDriverMode copies its word unchanged.
    uint16_t bios, record;
} attributeMap[] = {
    {0x0080, 0x0008}, // linear framebuffer
    {0x0020, 0x0100}, // not VGA compatible
    {0x0100, 0x0200}, // double scan
    {0x0200, 0x0400}, // interlaced
    {0x0400, 0x0800}, // triple buffering
    {0x0800, 0x1000}, // stereo
    {0x1000, 0x4000}, // separate left and right display starts
};

int32_t describeBiosMode(int32_t mode, PB_modeRecord *out)
{
    VBE_modeInfo info;
    if (!VBE_readModeInfo(mode, &info) || !(info.modeAttributes & 0x10))
        return 0;
    out->mode = static_cast<uint16_t>(mode);
    uint16_t attributes = 0x8000;
    // Bits 0x1 and 0x2, multiple buffers and virtual scrolling, go together: any page beyond the
    // first allows both.
    if (info.numberOfImagePages > 0)
        attributes |= 0x0003;
    // The BIOS bit is inverted: 0x40 set means that the mode has no banked window.
    if (!(info.modeAttributes & 0x40))
        attributes |= 0x0004;
    for (const auto &bit : attributeMap)
        if (info.modeAttributes & bit.bios)
            attributes |= bit.record;
    out->attributes = attributes;
    out->xResolution = info.xResolution;
    out->yResolution = info.yResolution;
    out->bytesPerLine = info.bytesPerScanLine;
    out->bitsPerPixel = info.bitsPerPixel;
    // The BIOS leaves out the first page, so a count of 3 becomes 4 pages.
    out->pages = static_cast<uint16_t>(info.numberOfImagePages + 1);
    // Eight bytes from redMaskSize on are four pairs of size and position: red, green, blue and
    // reserved.
    memcpy(out->masks, &info.redMaskSize, 8);
    // Before VBE 3.0 there are no separate linear fields, so the banked values stand for both;
    // maxPixelClock then keeps the 0 from PB_queryMode.
    if (VBE_state->version >= 0x300) {
        out->linBytesPerLine = info.linBytesPerScanLine;
        out->bankedPages = static_cast<uint8_t>(info.bnkNumberOfImagePages + 1);
        out->linearPages = static_cast<uint8_t>(info.linNumberOfImagePages + 1);
        memcpy(out->linMasks, &info.linRedMaskSize, 8);
        out->maxPixelClock = info.maxPixelClock;
    } else {
        out->linBytesPerLine = info.bytesPerScanLine;
        out->bankedPages = out->linearPages = static_cast<uint8_t>(info.numberOfImagePages + 1);
        memcpy(out->linMasks, out->masks, 8);
    }
    return 1;
}

int32_t describeDriverMode(AF_driverHeader *driver, int32_t mode, PB_modeRecord *out)
{
    AF_modeInfo info;
    // The driver's 0 for success is turned into the 1 that callers of PB_queryMode expect.
    if (driver->GetVideoModeInfo(driver, mode, &info) != 0)
        return 0;
    out->mode = static_cast<uint16_t>(mode);
    out->attributes = info.attributes;
    out->xResolution = info.xResolution;
    out->yResolution = info.yResolution;
    out->bytesPerLine = info.bytesPerScanLine;
    out->bitsPerPixel = info.bitsPerPixel;
    // maxBuffers is already the full count, so nothing is added as for the BIOS.
    out->pages = info.maxBuffers;
    memcpy(out->masks, info.masks, 8);
    if (driver->afVersion >= 0x200) {
        out->linBytesPerLine = info.linBytesPerScanLine;
        out->bankedPages = info.bnkMaxBuffers;
        out->linearPages = info.linMaxBuffers;
        memcpy(out->linMasks, info.linMasks, 8);
        out->maxPixelClock = info.maxPixelClock;
        out->videoCapabilities = info.videoCapabilities;
        out->videoMinXScale = info.videoScale[0];
        out->videoMinYScale = info.videoScale[1];
        out->videoMaxXScale = info.videoScale[2];
        out->videoMaxYScale = info.videoScale[3];
    } else {
        out->linBytesPerLine = info.bytesPerScanLine;
        out->bankedPages = out->linearPages = static_cast<uint8_t>(info.maxBuffers);
        memcpy(out->linMasks, info.masks, 8);
    }
    return 1;
}

} // namespace

// The record is cleared before the lookup, so a field that a route does not fill reads 0, and a
// mode that is not found leaves no old values behind.
extern "C" int32_t PB_queryMode(int32_t mode, PB_modeRecord *out)
{
    memset(out, 0, sizeof *out);
    // Flag bits above the number are dropped, so 0x4101 is looked up as 0x101.
    mode &= 0x3FF;
    if (pbState.activeDriver)
        return describeDriverMode(static_cast<AF_driverHeader *>(pbState.activeDriver), mode, out);
    return describeBiosMode(mode, out);
}
