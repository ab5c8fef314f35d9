/*
 * Runs edid-decode on a 128-byte block, picks its text apart line by line, and holds the result
 * against the library's summary. Data goes from runEdidDecode's text through decode into a
 * Decoded, which expectAgreement compares field by field. A field whose line never appears in the
 * text keeps its default from Decoded, so the comparison then expects that default of the summary.
 */
#include "edid_decode.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "ddctest.h"

namespace ddctest {

namespace {

// A text as edid-decode quotes it, without the blanks the summary drops.
std::string quoted(const std::smatch &m)
{
    std::string s = m[1];
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

int clampRate(int rate) { return rate > 255 ? 255 : rate; }

} // namespace

std::string runEdidDecode(const uint8_t *block, int *status)
{
    std::string path = ddctest::newDir() + "/edid.bin";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(block), 128);
    // Standard error is joined in, so that a shell's complaint about a missing program ends up in
    // the returned text too.
    std::string command = "edid-decode " + path + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    // The -1 of a failed popen does not count as a normal exit, so *status becomes -1, as it does
    // when the shell is ended by a signal.
    int result = p ? pclose(p) : -1;
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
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
    // Anchored to the line's start, so that the words inside "Display Product Serial Number" do
    // not match.
    const std::regex serial(R"(^\s*Serial Number: (\d+))");
    const std::regex madeInWeek(R"(Made in: week (\d+) of (\d+))");
    const std::regex madeIn(R"(Made in: (\d+))");
    const std::regex name(R"(Display Product Name: '(.*)')");
    const std::regex serialText(R"(Display Product Serial Number: '(.*)')");
    const std::regex ascii(R"(Alphanumeric Data String: '(.*)')");
    // The vertical range comes first, and group 5 with the clock is optional: "50-120 Hz V, 30-70
    // kHz H, max dotclock 110 MHz" gives groups 50, 120, 30, 70 and, in group 6, 110.
    const std::regex ranges(R"(Monitor ranges \([^)]*\): (\d+)-(\d+) Hz V, (\d+)-(\d+) kHz H(, max dotclock (\d+) MHz)?)");
    // Group 2 is the vertical rate in Hz, group 3 the horizontal one in kHz.
    const std::regex timing(R"(^\s*(DMT|IBM|Apple|DTD)[^:]*:.*?\s([0-9.]+) Hz .*?\s([0-9.]+) kHz)");
    const std::regex dpms(R"(DPMS levels:(.*))");
    while (std::getline(lines, line)) {
        // The last of these headings seen stays in force until the next one; the timing branch
        // below uses it to leave out the standard timings.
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
            // Without the clock part group 6 is empty, and stoi would throw on it.
            d.maxClock = m[6].matched ? std::stoi(m[6]) : 0;
        } else if (std::regex_search(line, m, dpms)) {
            std::string levels = m[1];
            d.powerStates = (levels.find("Standby") != std::string::npos ? DDC_POWER_STANDBY : 0) |
                            (levels.find("Suspend") != std::string::npos ? DDC_POWER_SUSPEND : 0) |
                            (levels.find("Off") != std::string::npos ? DDC_POWER_OFF : 0);
        } else if (section.find("Standard Timings") == std::string::npos && std::regex_search(line, m, timing)) {
            // Both lists grow together, so one being empty means that the other is too.
            d.vRates.push_back(std::stod(m[2]));
            d.hRates.push_back(std::stod(m[3]));
        }
    }
    return d;
}

void expectAgreement(const char *fixture, const Decoded &d, const DDC_edidSummary &s)
{
    SCOPED_TRACE(fixture);
    EXPECT_EQ(int(s.version), d.version);
    EXPECT_EQ(int(s.revision), d.revision);
    EXPECT_STREQ(s.manufacturer, d.manufacturer.c_str());
    EXPECT_EQ(int(s.productCode), d.model) << "edid-decode's Model";
    EXPECT_STREQ(s.monitorName, d.name.c_str());
    // The serial number's text descriptor wins; the numeric serial is expected only when that text
    // is empty.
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
        // A failed ASSERT returns from this function, which keeps the lines below from
        // dereferencing the end iterator of an empty list.
        ASSERT_FALSE(d.hRates.empty()) << "every fixture without range limits lists timings";
        EXPECT_EQ(int(s.rangeSource), DDC_RANGES_TIMINGS);
        // Lowest rates round down and highest round up, so the whole-number range covers every
        // listed timing: 31.5 and 37.9 kHz give 31 to 38.
        EXPECT_EQ(int(s.hSyncMin), floor(*std::min_element(d.hRates.begin(), d.hRates.end())));
        EXPECT_EQ(int(s.hSyncMax), ceil(*std::max_element(d.hRates.begin(), d.hRates.end())));
        EXPECT_EQ(int(s.vRefreshMin), floor(*std::min_element(d.vRates.begin(), d.vRates.end())));
        EXPECT_EQ(int(s.vRefreshMax), ceil(*std::max_element(d.vRates.begin(), d.vRates.end())));
        // Timings alone give no clock limit, so 0 is expected.
        EXPECT_EQ(int(s.maxPixelClock), 0);
    }
}

} // namespace ddctest
