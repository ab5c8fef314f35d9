// PB_queryMode: a mode's PB_modeRecord from the BIOS's mode information
// (VBE 3.0 and earlier) and from a VBE/AF driver's.
#include <string.h>

#include "kestrix/vbeaf.h"
#include "pbtest.h"

using pbtest::Controller;

namespace {

VBE_modeInfo richMode()
{
    VBE_modeInfo info = {};
    info.modeAttributes = 0x1FBB; // supported .. stereo, separate starts; 0x40 (no window) clear
    info.xResolution = 800;
    info.yResolution = 600;
    info.bytesPerScanLine = 1600;
    info.bitsPerPixel = 16;
    info.memoryModel = 6;
    info.numberOfImagePages = 3;
    // Each mask array is written over eight consecutive bytes of the block as size and position
    // pairs, red first: 5,11,6,5,5,0 is 5:6:5 colour, while the linear set is 5:5:5 with one
    // further bit at position 15.
    const uint8_t masks[8] = {5, 11, 6, 5, 5, 0, 0, 0}, linMasks[8] = {5, 10, 5, 5, 5, 0, 1, 15};
    memcpy(&info.redMaskSize, masks, 8);
    info.linBytesPerScanLine = 2048;
    info.bnkNumberOfImagePages = 2;
    info.linNumberOfImagePages = 5;
    memcpy(&info.linRedMaskSize, linMasks, 8);
    info.maxPixelClock = 135000000;
    return info;
}

class KitQueryMode : public pbtest::ScriptedKit {
protected:
    // Stores the struct's raw bytes under the mode number, replacing an earlier block for that
    // number, which lets one test describe the same mode again in a loop.
    void modeInfo(uint16_t number, const VBE_modeInfo &info)
    {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&info);
        modeBlocks_[number] = std::vector<uint8_t>(bytes, bytes + sizeof info);
    }
    PB_modeRecord query(int32_t mode, int32_t want)
    {
        PB_modeRecord record;
        // The 0xAA fill makes a field that the kit leaves unwritten show up as garbage, where a
        // zeroed record would let a check for 0 pass by luck.
        memset(&record, 0xAA, sizeof record);
        EXPECT_EQ(kit().PB_queryMode(mode, &record), want);
        return record;
    }
    // Scripts the controller before opening the device. The assertion at the end returns from this
    // helper only, so a failed open does not stop the calling test.
    void open(uint16_t version)
    {
        Controller c;
        c.version = version;
        c.oem = "NVidia Riva"; // keeps the triple-buffer and stereo attributes
        controller(c);
        ASSERT_NE(kit().PB_openDevice(0, 0, nullptr), nullptr);
    }
};

TEST_F(KitQueryMode, AVbe3ModeWithItsLinearFields)
{
    open(0x300);
    modeInfo(0x111, richMode());
    // Both the linear bit 0x4000 and the no-clear flag must be dropped on the way: the record
    // reports plain 0x111.
    PB_modeRecord r = query(0x4111 | PB_MODE_NO_CLEAR, 1);
    EXPECT_EQ(r.mode, 0x111);
    EXPECT_EQ(r.attributes, 0xDF0F);
    EXPECT_EQ(r.xResolution, 800);
    EXPECT_EQ(r.yResolution, 600);
    EXPECT_EQ(r.bytesPerLine, 1600);
    EXPECT_EQ(r.bitsPerPixel, 16);
    // The block holds pages less one: 3 becomes 4 here, and below 2 becomes 3 banked pages and 5
    // becomes 6 linear ones.
    EXPECT_EQ(r.pages, 4);
    EXPECT_EQ(std::vector<uint8_t>(r.masks, r.masks + 8), (std::vector<uint8_t>{5, 11, 6, 5, 5, 0, 0, 0}));
    EXPECT_EQ(r.linBytesPerLine, 2048);
    EXPECT_EQ(r.bankedPages, 3);
    EXPECT_EQ(r.linearPages, 6);
    EXPECT_EQ(std::vector<uint8_t>(r.linMasks, r.linMasks + 8), (std::vector<uint8_t>{5, 10, 5, 5, 5, 0, 1, 15}));
    EXPECT_EQ(r.maxPixelClock, 135000000u);
    EXPECT_EQ(r.videoCapabilities, 0u);
    EXPECT_EQ(r.videoMaxYScale, 0);
}

// Uses the same block as the VBE 3.0 test, linear fields filled in, but a 2.0 controller: those
// fields must be ignored, so the line is 1600, both page counts are 3 + 1, and the pixel clock is
// 0.
TEST_F(KitQueryMode, BeforeVbe3TheBankedFieldsServeBoth)
{
    open(0x200);
    modeInfo(0x111, richMode());
    PB_modeRecord r = query(0x111, 1);
    EXPECT_EQ(r.linBytesPerLine, 1600);
    EXPECT_EQ(r.bankedPages, 4);
    EXPECT_EQ(r.linearPages, 4);
    EXPECT_EQ(std::vector<uint8_t>(r.linMasks, r.linMasks + 8), (std::vector<uint8_t>{5, 11, 6, 5, 5, 0, 0, 0}));
    EXPECT_EQ(r.maxPixelClock, 0u);
}

TEST_F(KitQueryMode, AttributesOfTheWindowAndPages)
{
    open(0x300);
    // The low four bits follow from the block: 0x40 clear gives 4, 0x80 set gives 8, and more than
    // one page gives 3. So 0x009B with a page field of 1 yields 4 + 8 + 3 = 0xF, and 0x00DB with 0
    // yields 8.
    const struct {
        uint16_t modeAttributes;
        uint8_t pages;
        uint16_t want;
    } cases[] = {{0x001B, 0, 0x8004}, {0x005B, 0, 0x8000}, {0x009B, 1, 0x800F}, {0x00DB, 0, 0x8008}};
    for (const auto &c : cases) {
        VBE_modeInfo info = richMode();
        info.modeAttributes = c.modeAttributes;
        info.numberOfImagePages = c.pages;
        modeInfo(0x101, info);
        EXPECT_EQ(query(0x101, 1).attributes, c.want) << std::hex << c.modeAttributes;
    }
}

TEST_F(KitQueryMode, ATextOrFailingModeIsNotUsableAndLeavesAClearedRecord)
{
    open(0x300);
    VBE_modeInfo text = richMode();
    // 0x000B lacks the graphics bit 0x10, and 0x109 is given no block at all. Both must return 0
    // and overwrite the 0xAA fill with zeros through the whole record.
    text.modeAttributes = 0x000B;
    modeInfo(0x108, text);
    const PB_modeRecord zero = {};
    for (int32_t mode : {0x108, 0x109}) {
        PB_modeRecord r = query(mode, 0);
        EXPECT_EQ(memcmp(&r, &zero, sizeof r), 0) << std::hex << mode;
    }
}

// A driver whose GetVideoModeInfo describes mode 0x105 only.
KX_MODULE_CALLBACK int32_t describe105(AF_driverHeader *, int32_t mode, AF_modeInfo *info)
{
    if (mode != 0x105)
        return -1;
    memset(info, 0, sizeof *info);
    info->attributes = 0x081F;
    info->xResolution = 1024;
    info->yResolution = 768;
    info->bytesPerScanLine = 1024;
    info->bitsPerPixel = 8;
    // These counts are taken as they stand, without the one added to BIOS page fields: 3 here is 3
    // pages in the record.
    info->maxBuffers = 3;
    info->linBytesPerScanLine = 1280;
    info->bnkMaxBuffers = 2;
    info->linMaxBuffers = 4;
    info->masks[0] = 3;
    info->linMasks[0] = 7;
    info->maxPixelClock = 94500000;
    info->videoCapabilities = 0x55;
    info->videoScale[0] = 1, info->videoScale[1] = 2, info->videoScale[2] = 3, info->videoScale[3] = 4;
    return 0;
}

TEST_F(KitQueryMode, ADriversModeAsItDescribesIt)
{
    AF_driverHeader driver = {};
    // The driver's mode list ends at -1.
    int16_t modes[] = {0x105, -1};
    driver.availableModes = modes;
    driver.GetVideoModeInfo = describe105;
    // Runs the same driver under both versions: below 0x200 the banked values must stand in for
    // the linear ones, and the pixel clock and video fields must read 0, though the driver fills
    // them in.
    for (uint32_t version : {0x200u, 0x100u}) {
        SCOPED_TRACE(version);
        driver.afVersion = version;
        kit().PB_useLoadedDriver(&driver);
        ASSERT_NE(kit().PB_openDevice(1, 0, nullptr), nullptr);
        // The driver answers for exactly 0x105, so success here shows that the kit removes 0x4000
        // before it calls GetVideoModeInfo.
        PB_modeRecord r = query(0x4105, 1);
        EXPECT_EQ(r.mode, 0x105);
        EXPECT_EQ(r.attributes, 0x081F);
        EXPECT_EQ(r.xResolution, 1024);
        EXPECT_EQ(r.pages, 3);
        EXPECT_EQ(r.masks[0], 3);
        bool v2 = version >= 0x200;
        EXPECT_EQ(r.linBytesPerLine, v2 ? 1280 : 1024);
        EXPECT_EQ(r.bankedPages, v2 ? 2 : 3);
        EXPECT_EQ(r.linearPages, v2 ? 4 : 3);
        EXPECT_EQ(r.linMasks[0], v2 ? 7 : 3);
        EXPECT_EQ(r.maxPixelClock, v2 ? 94500000u : 0u);
        EXPECT_EQ(r.videoCapabilities, v2 ? 0x55u : 0u);
        EXPECT_EQ(r.videoMinXScale, v2 ? 1 : 0);
        EXPECT_EQ(r.videoMaxYScale, v2 ? 4 : 0);
        query(0x106, 0);
    }
}

} // namespace
