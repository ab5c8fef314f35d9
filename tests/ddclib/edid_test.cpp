// ddc.bpd's EDID parser against Debian's edid-decode: for every fixture the
// summary's identification, texts and sync ranges are what edid-decode
// prints for the same 128 bytes. Then what a block that is no EDID, or a
// damaged one, gives.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ddctest.h"
#include "edid_decode.h"
#include "edid_fixtures.h"

using ddctest::EdidFixture;
using ddctest::edidFixtures;
using ddctest::Decoded;
using ddctest::decode;
using ddctest::runEdidDecode;
using ddctest::expectAgreement;

namespace {

TEST(EdidSummary, AgreesWithEdidDecodeOnEveryFixture)
{
    ddctest::Library lib;
    ASSERT_TRUE(lib.loaded());
    int withRanges = 0, withoutRanges = 0;
    for (const EdidFixture &f : edidFixtures) {
        int status = 0;
        std::string text = runEdidDecode(f.bytes, &status);
        ASSERT_NE(text.find("Block 0, Base EDID"), std::string::npos)
            << "edid-decode must be installed (Debian package edid-decode); it gave status " << status << ":\n"
            << text;
        Decoded d = decode(text);
        (d.hasRanges ? withRanges : withoutRanges)++;
        DDC_edidSummary s;
        memset(&s, 0xAA, sizeof s);
        EXPECT_EQ(lib->ParseEdidBlock(f.bytes, &s, 0), 1) << f.name;
        expectAgreement(f.name, d, s);
        EXPECT_EQ(int(s.checksumValid), 1) << f.name;
        EXPECT_EQ(memcmp(s.edid, f.bytes, 128), 0) << f.name << ": the block is kept as parsed";
        EXPECT_EQ(std::vector<uint8_t>(s.reserved, s.reserved + sizeof s.reserved),
                  std::vector<uint8_t>(sizeof s.reserved, 0))
            << f.name;
    }
    EXPECT_GE(withRanges, 2);
    EXPECT_GE(withoutRanges, 2);
}

// The fields the configuration program prints, at their offsets, for the
// simulated monitor: "KXS {KXSIM MONITOR} {KX0000001} 4660" and 30-70 kHz,
// 50-120 Hz, horizontal first.
TEST(EdidSummary, TheHostsFieldsSitAtTheirOffsets)
{
    ddctest::Library lib;
    uint8_t s[DDC_EDID_SUMMARY_SIZE];
    lib->ParseEdidBlock(edidFixtures[0].bytes, reinterpret_cast<DDC_edidSummary *>(s), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(s + 2), "KXS");
    EXPECT_STREQ(reinterpret_cast<char *>(s + 6), "KXSIM MONITOR");
    EXPECT_STREQ(reinterpret_cast<char *>(s + 20), "KX0000001");
    EXPECT_EQ(s[49] | s[50] << 8, 0x1234);
    EXPECT_EQ(int(s[54]), 30);
    EXPECT_EQ(int(s[55]), 70);
    EXPECT_EQ(int(s[56]), 50);
    EXPECT_EQ(int(s[57]), 120);
}

TEST(EdidSummary, ABlockThatIsNoEdidGivesACleanSummary)
{
    ddctest::Library lib;
    struct Case {
        const char *what;
        int patchAt; // -1: every byte 0
        uint8_t value;
    };
    const Case cases[] = {
        {"all zero", -1, 0},
        {"header byte 0", 0, 0x01},
        {"header byte 7", 7, 0xFF},
    };
    for (const Case &c : cases) {
        uint8_t block[128];
        memcpy(block, edidFixtures[0].bytes, 128);
        if (c.patchAt < 0)
            memset(block, 0, sizeof block);
        else
            block[c.patchAt] = c.value;
        DDC_edidSummary s;
        memset(&s, 0xAA, sizeof s);
        EXPECT_EQ(lib->ParseEdidBlock(block, &s, 0), 0) << c.what;
        std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + sizeof s);
        EXPECT_EQ(bytes, std::vector<uint8_t>(sizeof s, 0)) << c.what << ": every byte of the summary is 0";
    }
    DDC_edidSummary untouched;
    memset(&untouched, 0x55, sizeof untouched);
    EXPECT_EQ(lib->ParseEdidBlock(nullptr, &untouched, 0), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&untouched)[0], 0x55) << "no block: the summary is left alone";
    EXPECT_EQ(lib->ParseEdidBlock(edidFixtures[0].bytes, nullptr, 0), 0);
}

TEST(EdidSummary, DamagedBlocksAreParsedWithinTheirBytes)
{
    ddctest::Library lib;
    DDC_edidSummary s;

    // A wrong checksum: everything is still read, and said.
    uint8_t block[128];
    memcpy(block, edidFixtures[0].bytes, 128);
    block[127] ^= 0x01;
    EXPECT_EQ(lib->ParseEdidBlock(block, &s, 0), 1);
    EXPECT_EQ(int(s.checksumValid), 0);
    EXPECT_STREQ(s.monitorName, "KXSIM MONITOR");

    // Texts of 13 characters without a line feed, with control bytes, and
    // a manufacturer code outside A-Z.
    memcpy(block, edidFixtures[0].bytes, 128);
    const uint8_t name[13] = {'A', 0x01, 'B', 0x7F, 0xC8, 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
    memcpy(block + 90 + 5, name, sizeof name);
    block[8] = 0x00, block[9] = 0x00; // letters 0, 0, 0
    lib->ParseEdidBlock(block, &s, 0);
    EXPECT_STREQ(s.monitorName, "A?B??CDEFGHIJ");
    EXPECT_STREQ(s.manufacturer, "???");

    // Range offsets mean nothing before EDID 1.4.
    memcpy(block, edidFixtures[3].bytes, 128);
    ASSERT_EQ(block[72 + 3], 0xFD);
    block[0x13] = 3;
    lib->ParseEdidBlock(block, &s, 0);
    EXPECT_EQ(int(s.hSyncMax), 30) << "1.3 block: the offset bits are not read";

    // A detailed timing with zero totals adds no range.
    memcpy(block, edidFixtures[1].bytes, 128);
    memset(block + 0x23, 0, 3);             // no established timings
    block[54 + 2] = block[54 + 3] = block[54 + 4] = 0; // no horizontal total
    lib->ParseEdidBlock(block, &s, 0);
    EXPECT_EQ(int(s.rangeSource), DDC_RANGES_NONE);
    EXPECT_EQ(s.hSyncMin | s.hSyncMax | s.vRefreshMin | s.vRefreshMax, 0);
}

} // namespace
