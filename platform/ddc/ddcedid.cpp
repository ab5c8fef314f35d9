// The EDID parser: identification, the texts of the display descriptors,
// the monitor's sync ranges and a few basic parameters of a 128-byte EDID
// block, into a DDC_edidSummary. Every byte it reads is inside the block;
// the texts it writes are bounded by their fields.
#include "ddcl.h"

namespace {

const uint8_t EDID_HEADER[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

enum {
    EDID_MANUFACTURER = 0x08,
    EDID_PRODUCT = 0x0A,
    EDID_SERIAL = 0x0C,
    EDID_WEEK = 0x10,
    EDID_YEAR = 0x11,
    EDID_VERSION = 0x12,
    EDID_REVISION = 0x13,
    EDID_VIDEO_INPUT = 0x14,
    EDID_H_SIZE = 0x15,
    EDID_V_SIZE = 0x16,
    EDID_FEATURES = 0x18,
    EDID_ESTABLISHED = 0x23,
    EDID_DESCRIPTORS = 0x36,
    EDID_DESCRIPTOR_SIZE = 18,
    EDID_DESCRIPTOR_COUNT = 4,
    EDID_EXTENSIONS = 0x7E,

    TAG_SERIAL = 0xFF,
    TAG_TEXT = 0xFE,
    TAG_RANGES = 0xFD,
    TAG_NAME = 0xFC,
    DESCRIPTOR_TEXT = 5,  // where a text descriptor's 13 characters start
    DESCRIPTOR_TEXT_SIZE = 13
};

// Frequencies as a pixel clock in Hz over the totals of a timing: exact to
// the unit, so that the range of several timings is widened the same way
// whatever order they come in.
struct Timing {
    uint32_t pixelClock; // Hz
    uint16_t hTotal;
    uint16_t vTotal;
    bool interlaced; // vTotal is the frame's; the field rate is twice the frame rate
};

// The established timings by bit, byte 0x23 bit 7 first; the totals and
// clocks of the VESA, IBM and Apple modes they name.
const Timing ESTABLISHED[17] = {
    {28320000, 900, 449, false},   // 720x400 at 70 Hz
    {35500000, 900, 449, false},   // 720x400 at 88 Hz
    {25175000, 800, 525, false},   // 640x480 at 60 Hz
    {30240000, 864, 525, false},   // 640x480 at 67 Hz
    {31500000, 832, 520, false},   // 640x480 at 72 Hz
    {31500000, 840, 500, false},   // 640x480 at 75 Hz
    {36000000, 1024, 625, false},  // 800x600 at 56 Hz
    {40000000, 1056, 628, false},  // 800x600 at 60 Hz
    {50000000, 1040, 666, false},  // 800x600 at 72 Hz
    {49500000, 1056, 625, false},  // 800x600 at 75 Hz
    {57284000, 1152, 667, false},  // 832x624 at 75 Hz
    {44900000, 1264, 817, true},   // 1024x768 interlaced at 87 Hz
    {65000000, 1344, 806, false},  // 1024x768 at 60 Hz
    {75000000, 1328, 806, false},  // 1024x768 at 70 Hz
    {78750000, 1312, 800, false},  // 1024x768 at 75 Hz
    {135000000, 1688, 1066, false}, // 1280x1024 at 75 Hz
    {100000000, 1456, 915, false}, // 1152x870 at 75 Hz
};

// The lowest and highest horizontal (kHz) and vertical (Hz) rates of the
// timings seen so far, widened to whole units.
struct RangeSpan {
    bool any = false;
    uint32_t hMin = 0, hMax = 0, vMin = 0, vMax = 0;

    void add(const Timing &t)
    {
        uint32_t hDivisor = t.hTotal * 1000u;
        uint32_t vDivisor = t.hTotal * static_cast<uint32_t>(t.vTotal);
        uint32_t clock = t.interlaced ? t.pixelClock * 2 : t.pixelClock;
        uint32_t hLow = t.pixelClock / hDivisor, hHigh = (t.pixelClock + hDivisor - 1) / hDivisor;
        uint32_t vLow = clock / vDivisor, vHigh = (clock + vDivisor - 1) / vDivisor;
        if (!any) {
            hMin = hLow, hMax = hHigh, vMin = vLow, vMax = vHigh;
            any = true;
            return;
        }
        hMin = hLow < hMin ? hLow : hMin;
        hMax = hHigh > hMax ? hHigh : hMax;
        vMin = vLow < vMin ? vLow : vMin;
        vMax = vHigh > vMax ? vHigh : vMax;
    }
};

uint8_t saturate(uint32_t value) { return static_cast<uint8_t>(value > 255 ? 255 : value); }

// A descriptor's text: up to 13 characters, ended by a line feed (or a NUL),
// without trailing blanks; bytes that are not printable ASCII become '?'.
void copyDescriptorText(char *to, size_t size, const uint8_t *descriptor)
{
    size_t n = 0;
    for (const uint8_t *p = descriptor + DESCRIPTOR_TEXT; n + 1 < size && p < descriptor + EDID_DESCRIPTOR_SIZE; ++p) {
        if (*p == '\n' || *p == 0)
            break;
        to[n++] = (*p >= 0x20 && *p < 0x7F) ? static_cast<char>(*p) : '?';
    }
    while (n > 0 && to[n - 1] == ' ')
        --n;
    to[n] = 0;
}

// Three letters of five bits each, 1 for 'A'.
void copyManufacturer(char *to, const uint8_t *block)
{
    uint16_t id = static_cast<uint16_t>(block[EDID_MANUFACTURER] << 8 | block[EDID_MANUFACTURER + 1]);
    for (int i = 0; i < 3; ++i) {
        unsigned letter = id >> (10 - 5 * i) & 0x1F;
        to[i] = (letter >= 1 && letter <= 26) ? static_cast<char>('A' + letter - 1) : '?';
    }
    to[3] = 0;
}

// The monitor's range limits. From EDID 1.4 on, bits 3-2 (horizontal) and
// 1-0 (vertical) of byte 4 may add 255: to the highest rate with the high
// bit set, to both with both bits set. A rate above 255 is kept as 255, the
// most the summary holds.
void takeRangeLimits(DDC_edidSummary &s, const uint8_t *d)
{
    uint8_t offsets = (s.version > 1 || (s.version == 1 && s.revision >= 4)) ? d[4] : 0;
    uint32_t vMin = d[5] + ((offsets & 0x03) == 0x03 ? 255u : 0u);
    uint32_t vMax = d[6] + ((offsets & 0x02) ? 255u : 0u);
    uint32_t hMin = d[7] + ((offsets & 0x0C) == 0x0C ? 255u : 0u);
    uint32_t hMax = d[8] + ((offsets & 0x08) ? 255u : 0u);
    s.hSyncMin = saturate(hMin);
    s.hSyncMax = saturate(hMax);
    s.vRefreshMin = saturate(vMin);
    s.vRefreshMax = saturate(vMax);
    s.maxPixelClock = static_cast<uint16_t>(d[9] * 10);
    s.rangeSource = DDC_RANGES_LIMITS;
}

// A detailed timing descriptor: clock in 10 kHz, 12-bit active and blanking
// counts split over a low byte and a shared high nibble. An interlaced one
// (byte 17 bit 7) counts the lines of one field; its frame has two fields
// and the half line between them.
Timing detailedTiming(const uint8_t *d)
{
    Timing t;
    t.pixelClock = static_cast<uint32_t>(d[0] | d[1] << 8) * 10000u;
    uint32_t hActive = d[2] | (d[4] & 0xF0) << 4, hBlank = d[3] | (d[4] & 0x0F) << 8;
    uint32_t vActive = d[5] | (d[7] & 0xF0) << 4, vBlank = d[6] | (d[7] & 0x0F) << 8;
    t.interlaced = (d[17] & 0x80) != 0;
    t.hTotal = static_cast<uint16_t>(hActive + hBlank);
    t.vTotal = static_cast<uint16_t>(t.interlaced ? 2 * (vActive + vBlank) + 1 : vActive + vBlank);
    return t;
}

bool usableTiming(const Timing &t) { return t.pixelClock != 0 && t.hTotal != 0 && t.vTotal != 0; }

void takeDescriptors(DDC_edidSummary &s, const uint8_t *block, RangeSpan &timings)
{
    bool haveSerial = false;
    for (int i = 0; i < EDID_DESCRIPTOR_COUNT; ++i) {
        const uint8_t *d = block + EDID_DESCRIPTORS + i * EDID_DESCRIPTOR_SIZE;
        if (d[0] || d[1]) {
            Timing t = detailedTiming(d);
            if (usableTiming(t))
                timings.add(t);
            continue;
        }
        switch (d[3]) {
        case TAG_NAME:
            if (!s.monitorName[0])
                copyDescriptorText(s.monitorName, sizeof s.monitorName, d);
            break;
        case TAG_SERIAL:
            if (!haveSerial)
                copyDescriptorText(s.serialNumber, sizeof s.serialNumber, d);
            haveSerial = true;
            break;
        case TAG_TEXT:
            if (!s.asciiText[0])
                copyDescriptorText(s.asciiText, sizeof s.asciiText, d);
            break;
        case TAG_RANGES:
            if (s.rangeSource != DDC_RANGES_LIMITS)
                takeRangeLimits(s, d);
            break;
        default:
            break;
        }
    }
}

void takeEstablished(const uint8_t *block, RangeSpan &timings)
{
    for (int i = 0; i < 17; ++i) {
        if (block[EDID_ESTABLISHED + i / 8] & (0x80 >> (i % 8)))
            timings.add(ESTABLISHED[i]);
    }
}

uint32_t word32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

} // namespace

int32_t DDCL_parseEdid(const uint8_t *block, DDC_edidSummary *summary)
{
    if (!block || !summary)
        return 0;
    DDC_edidSummary &s = *summary;
    memset(&s, 0, sizeof s);
    if (memcmp(block, EDID_HEADER, sizeof EDID_HEADER) != 0)
        return 0;
    memcpy(s.edid, block, DDC_EDID_BLOCK_SIZE);

    uint8_t sum = 0;
    for (int i = 0; i < DDC_EDID_BLOCK_SIZE; ++i)
        sum = static_cast<uint8_t>(sum + block[i]);
    s.checksumValid = sum == 0;
    s.version = block[EDID_VERSION];
    s.revision = block[EDID_REVISION];
    copyManufacturer(s.manufacturer, block);
    s.productCode = static_cast<uint16_t>(block[EDID_PRODUCT] | block[EDID_PRODUCT + 1] << 8);
    s.week = block[EDID_WEEK];
    s.year = static_cast<uint16_t>(1990 + block[EDID_YEAR]);
    s.videoInput = block[EDID_VIDEO_INPUT];
    s.maxHSize = block[EDID_H_SIZE];
    s.maxVSize = block[EDID_V_SIZE];
    // Feature bits 7, 6 and 5: standby, suspend, active off.
    uint8_t features = block[EDID_FEATURES];
    s.powerStates = static_cast<uint8_t>(((features & 0x80) ? DDC_POWER_STANDBY : 0) |
                                         ((features & 0x40) ? DDC_POWER_SUSPEND : 0) |
                                         ((features & 0x20) ? DDC_POWER_OFF : 0));
    memcpy(s.established, block + EDID_ESTABLISHED, sizeof s.established);
    s.extensionCount = block[EDID_EXTENSIONS];

    RangeSpan timings;
    takeEstablished(block, timings);
    takeDescriptors(s, block, timings);
    if (!s.serialNumber[0] && word32(block + EDID_SERIAL))
        snprintf(s.serialNumber, sizeof s.serialNumber, "%lu", static_cast<unsigned long>(word32(block + EDID_SERIAL)));
    if (s.rangeSource != DDC_RANGES_LIMITS && timings.any) {
        s.hSyncMin = saturate(timings.hMin);
        s.hSyncMax = saturate(timings.hMax);
        s.vRefreshMin = saturate(timings.vMin);
        s.vRefreshMax = saturate(timings.vMax);
        s.rangeSource = DDC_RANGES_TIMINGS;
    }
    return 1;
}
