/*
 * Asks the video BIOS for its information block and mode list, then checks a device the kit opened
 * against the answers. Both BIOS calls return their data in one shared transfer buffer, so each
 * block is copied out before the next call. The comparison uses that copy alone and calls no BIOS.
 */
#include "rawbios.h"

#include <gtest/gtest.h>
#include <string.h>

#include "pmhost.h"

namespace pbtest {

namespace {

// Interrupt 10h with ES:DI at the transfer buffer; AX after the call.
uint32_t int10(uint32_t eax, uint32_t ecx)
{
    uint32_t length = 0, segment = 0, offset = 0;
    PM_getTransferBuffer(&length, &segment, &offset);
    PM_regBlock regs = {};
    regs.eax = eax;
    regs.ecx = ecx;
    regs.edi = offset;
    PM_segBlock segs = {};
    segs.es = static_cast<uint16_t>(segment);
    return PM_realIntSeg(0x10, &regs, &regs, &segs) & 0xFFFF;
}

// The high word is the segment, the low word the offset: 0xC0001234 is C000:1234.
const void *real(uint32_t far) { return PM_realToLinear(far >> 16, far & 0xFFFF); }

} // namespace

RawBios walkBios()
{
    RawBios raw;
    uint32_t length = 0, segment = 0, offset = 0;
    uint8_t *buffer = static_cast<uint8_t *>(PM_getTransferBuffer(&length, &segment, &offset));
    memset(buffer, 0, sizeof raw.info);
    memcpy(buffer, "VBE2", 4);
    EXPECT_EQ(int10(0x4F00, 0), 0x004Fu);
    memcpy(&raw.info, buffer, sizeof raw.info);
    raw.oem = static_cast<const char *>(real(raw.info.oemString));
    // The list may lie inside the transfer buffer, which 4F01h overwrites, so it is copied whole
    // before the first mode is queried.
    std::vector<uint16_t> all;
    for (const uint16_t *m = static_cast<const uint16_t *>(real(raw.info.modeList)); *m != 0xFFFF; ++m)
        all.push_back(*m);
    for (uint16_t mode : all) {
        if (mode < 0x100 || int10(0x4F01, mode) != 0x004F)
            continue;
        VBE_modeInfo info;
        memcpy(&info, buffer, sizeof info);
        if ((info.modeAttributes & 0x11) != 0x11)
            continue;
        if (raw.firstLinearBase == 0 && (info.modeAttributes & 0x80))
            raw.firstLinearBase = info.physBasePtr;
        raw.usable.push_back(mode);
    }
    return raw;
}

} // namespace pbtest

namespace pbtest {

void expectOpenedAsWalked(const PB_deviceState &s, RawBios raw)
{
    EXPECT_EQ(raw.info.version, 0x300);
    EXPECT_EQ(s.vbeVersion, 0x300);
    // totalMemory counts blocks of 64 KB: 256 of them are 16384 KB.
    EXPECT_EQ(s.memoryKB, raw.info.totalMemory * 64);
    EXPECT_EQ(std::string(s.oemText), raw.oem);
    EXPECT_NE(raw.firstLinearBase, 0u);
    EXPECT_EQ(s.linearFrameBase, raw.firstLinearBase);
    EXPECT_EQ(s.have8BitDac, 1);
    EXPECT_EQ(s.nonVgaController, 0);
    EXPECT_EQ(s.haveRefreshControl, 1);
    EXPECT_EQ(s.blueLineSync, 1);
    EXPECT_EQ(s.blueLineIndex, 255);
    std::vector<uint16_t> listed;
    for (const uint16_t *m = s.modeNumbers; *m != 0xFFFF; ++m)
        listed.push_back(*m);
    // The minimum keeps a shorter list at its length, so resize never pads it with zeros.
    raw.usable.resize(std::min<size_t>(raw.usable.size(), 99));
    EXPECT_GT(raw.usable.size(), 10u);
    EXPECT_EQ(listed, raw.usable);
}

} // namespace pbtest
