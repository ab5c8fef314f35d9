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
#include "edid_fixtures.h"

using ddctest::EdidFixture;
using ddctest::edidFixtures;

namespace {

// What edid-decode prints of a block, in the terms of the summary.
struct Decoded {
    int version = 0, revision = 0;
    std::string manufacturer, name, serialText, numericSerial, asciiText;
    long model = -1;
    int week = 0, year = 0;
    bool hasRanges = false;
    int vMin = 0, vMax = 0, hMin = 0, hMax = 0, maxClock = 0;
    int powerStates = 0;
    std::vector<double> hRates, vRates; // kHz and Hz of the established and detailed timings
};

std::string runEdidDecode(const uint8_t *block, int *status)
{
    std::string path = ddctest::newDir() + "/edid.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(block), 128);
    std::string command = "edid-decode " + path + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    int result = p ? pclose(p) : -1;
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

// A text as edid-decode quotes it, without the blanks the summary drops.
std::string quoted(const std::smatch &m)
{
    std::string s = m[1];
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

Decoded decode(const std::string &text)
{
    Decoded d;
    std::istringstream lines(text);
    std::string line, section;
    std::smatch m;
    const std::regex version(R"(EDID Structure Version & Revision: (\d+)\.(\d+))");
    const std::regex manufacturer(R"(Manufacturer: (\S+))");
    const std::regex model(R"(Model: (\d+))");
    const std::regex serial(R"(^\s*Serial Number: (\d+))");
    const std::regex madeInWeek(R"(Made in: week (\d+) of (\d+))");
    const std::regex madeIn(R"(Made in: (\d+))");
    const std::regex name(R"(Display Product Name: '(.*)')");
    const std::regex serialText(R"(Display Product Serial Number: '(.*)')");
    const std::regex ascii(R"(Alphanumeric Data String: '(.*)')");
    const std::regex ranges(R"(Monitor ranges \([^)]*\): (\d+)-(\d+) Hz V, (\d+)-(\d+) kHz H(, max dotclock (\d+) MHz)?)");
    const std::regex timing(R"(^\s*(DMT|IBM|Apple|DTD)[^:]*:.*?\s([0-9.]+) Hz .*?\s([0-9.]+) kHz)");
    const std::regex dpms(R"(DPMS levels:(.*))");
    while (std::getline(lines, line)) {
        if (line.find("Established Timings") != std::string::npos || line.find("Standard Timings") != std::string::npos ||
            line.find("Detailed Timing Descriptors") != std::string::npos)
            section = line;
        if (std::regex_search(line, m, version))
            d.version = std::stoi(m[1]), d.revision = std::stoi(m[2]);
        else if (std::regex_search(line, m, manufacturer))
            d.manufacturer = m[1];
        else if (std::regex_search(line, m, model))
            d.model = std::stol(m[1]);
        else if (std::regex_search(line, m, serialText))
            d.serialText = quoted(m);
        else if (std::regex_search(line, m, serial))
            d.numericSerial = m[1];
        else if (std::regex_search(line, m, madeInWeek))
            d.week = std::stoi(m[1]), d.year = std::stoi(m[2]);
        else if (std::regex_search(line, m, madeIn))
            d.year = std::stoi(m[1]);
        else if (std::regex_search(line, m, name))
            d.name = quoted(m);
        else if (std::regex_search(line, m, ascii))
            d.asciiText = quoted(m);
        else if (std::regex_search(line, m, ranges)) {
            d.hasRanges = true;
            d.vMin = std::stoi(m[1]), d.vMax = std::stoi(m[2]), d.hMin = std::stoi(m[3]), d.hMax = std::stoi(m[4]);
            d.maxClock = m[6].matched ? std::stoi(m[6]) : 0;
        } else if (std::regex_search(line, m, dpms)) {
            std::string levels = m[1];
            d.powerStates = (levels.find("Standby") != std::string::npos ? DDC_POWER_STANDBY : 0) |
                            (levels.find("Suspend") != std::string::npos ? DDC_POWER_SUSPEND : 0) |
                            (levels.find("Off") != std::string::npos ? DDC_POWER_OFF : 0);
        } else if (section.find("Standard Timings") == std::string::npos && std::regex_search(line, m, timing)) {
            d.vRates.push_back(std::stod(m[2]));
            d.hRates.push_back(std::stod(m[3]));
        }
    }
    return d;
}

int clampRate(int rate) { return rate > 255 ? 255 : rate; }

// The summary edid-decode's account gives: ranges from the range limits,
// else the listed timings widened to whole units, else none.
void expectAgreement(const char *fixture, const Decoded &d, const DDC_edidSummary &s)
{
    SCOPED_TRACE(fixture);
    EXPECT_EQ(int(s.version), d.version);
    EXPECT_EQ(int(s.revision), d.revision);
    EXPECT_STREQ(s.manufacturer, d.manufacturer.c_str());
    EXPECT_EQ(int(s.productCode), d.model) << "edid-decode's Model";
    EXPECT_STREQ(s.monitorName, d.name.c_str());
    EXPECT_STREQ(s.serialNumber, (d.serialText.empty() ? d.numericSerial : d.serialText).c_str());
    EXPECT_STREQ(s.asciiText, d.asciiText.c_str());
    EXPECT_EQ(int(s.week), d.week);
    EXPECT_EQ(int(s.year), d.year);
    EXPECT_EQ(int(s.powerStates), d.powerStates) << "DPMS levels";
    if (d.hasRanges) {
        EXPECT_EQ(int(s.rangeSource), DDC_RANGES_LIMITS);
        EXPECT_EQ(int(s.hSyncMin), clampRate(d.hMin)) << "lowest horizontal kHz";
        EXPECT_EQ(int(s.hSyncMax), clampRate(d.hMax)) << "highest horizontal kHz";
        EXPECT_EQ(int(s.vRefreshMin), clampRate(d.vMin)) << "lowest vertical Hz";
        EXPECT_EQ(int(s.vRefreshMax), clampRate(d.vMax)) << "highest vertical Hz";
        EXPECT_EQ(int(s.maxPixelClock), d.maxClock);
    } else {
        ASSERT_FALSE(d.hRates.empty()) << "every fixture without range limits lists timings";
        EXPECT_EQ(int(s.rangeSource), DDC_RANGES_TIMINGS);
        EXPECT_EQ(int(s.hSyncMin), floor(*std::min_element(d.hRates.begin(), d.hRates.end())));
        EXPECT_EQ(int(s.hSyncMax), ceil(*std::max_element(d.hRates.begin(), d.hRates.end())));
        EXPECT_EQ(int(s.vRefreshMin), floor(*std::min_element(d.vRates.begin(), d.vRates.end())));
        EXPECT_EQ(int(s.vRefreshMax), ceil(*std::max_element(d.vRates.begin(), d.vRates.end())));
        EXPECT_EQ(int(s.maxPixelClock), 0);
    }
}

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
