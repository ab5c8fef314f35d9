// Debian's edid-decode as the tests' reference for EDID: run on a block,
// and what it prints read back in the terms of DDC_edidSummary.
#ifndef KESTRIX_TEST_EDID_DECODE_H
#define KESTRIX_TEST_EDID_DECODE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "kestrix/ddclib.h"

namespace ddctest {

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

// edid-decode's text for the block, and its exit status.
std::string runEdidDecode(const uint8_t *block, int *status);
Decoded decode(const std::string &text);
// Expectations (gtest) that the summary says what edid-decode said: ranges
// from the range limits (rates above 255 kept as 255), else the listed
// timings widened to whole units, else none.
void expectAgreement(const char *what, const Decoded &d, const DDC_edidSummary &s);

} // namespace ddctest

#endif
