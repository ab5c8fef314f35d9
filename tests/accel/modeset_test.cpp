// SetVideoMode and GetVideoMode of accelmod on the simulated ViRGE family,
// seen as the monitor and the hardware would see them: the CRTC timing,
// pixel clock, pixel format and line length the card decodes, video memory,
// and the scan-out image. Timings come from the test's timing services,
// which answer from a table of mode lines of the VESA GTF (Debian's gtf).
#include <gtest/gtest.h>
#include <math.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "harness.h"
#include "hostcall.h"
#include "kxsim/virgeclock.h"
#include "kxsim/virgedisplay.h"
#include "ports.h"

using namespace kxaccel;

namespace {

// The map mask: one plane written.
void outbPlane(int plane) { kxports::seq(0x02, static_cast<uint8_t>(1 << plane)); }

// gtf X Y R, each line: the resolution and its GA_crtcTimings.
const DBX_crtcRecord kGtfTimings[] = {
    {640, 400, {800, 656, 720, 417, 401, 404, 23350000u, 7000, GA_CRTC_NEG_HSYNC}},
    {640, 480, {800, 656, 720, 497, 481, 484, 23860000u, 6000, GA_CRTC_NEG_HSYNC}},
    {640, 480, {816, 664, 728, 502, 481, 484, 30720000u, 7500, GA_CRTC_NEG_HSYNC}},
    {640, 480, {832, 672, 736, 505, 481, 484, 35710000u, 8500, GA_CRTC_NEG_HSYNC}},
    {800, 400, {992, 816, 896, 417, 401, 404, 28960000u, 7000, GA_CRTC_NEG_HSYNC}},
    {800, 480, {992, 816, 896, 497, 481, 484, 29580000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1056, 400, {1312, 1080, 1184, 417, 401, 404, 38300000u, 7000, GA_CRTC_NEG_HSYNC}},
    {1056, 480, {1312, 1080, 1184, 497, 481, 484, 39120000u, 6000, GA_CRTC_NEG_HSYNC}},
    {640, 350, {784, 648, 712, 365, 351, 354, 20030000u, 7000, GA_CRTC_NEG_HSYNC}},
    {320, 200, {352, 304, 336, 209, 201, 204, 5150000u, 7000, GA_CRTC_NEG_HSYNC}},
    {800, 600, {1024, 832, 912, 622, 601, 604, 38220000u, 6000, GA_CRTC_NEG_HSYNC}},
    {800, 600, {1040, 840, 920, 627, 601, 604, 48910000u, 7500, GA_CRTC_NEG_HSYNC}},
    {800, 600, {1056, 840, 928, 630, 601, 604, 56550000u, 8500, GA_CRTC_NEG_HSYNC}},
    {1024, 768, {1344, 1080, 1184, 795, 769, 772, 64110000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1024, 768, {1360, 1080, 1192, 800, 769, 772, 76160000u, 7000, GA_CRTC_NEG_HSYNC}},
    {1024, 768, {1360, 1080, 1192, 802, 769, 772, 81800000u, 7500, GA_CRTC_NEG_HSYNC}},
    {1024, 768, {1376, 1088, 1200, 807, 769, 772, 94390000u, 8500, GA_CRTC_NEG_HSYNC}},
    {1280, 1024, {1712, 1360, 1496, 1060, 1025, 1028, 108880000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1280, 1024, {1728, 1368, 1504, 1069, 1025, 1028, 138540000u, 7500, GA_CRTC_NEG_HSYNC}},
    {320, 240, {352, 304, 336, 249, 241, 244, 5260000u, 6000, GA_CRTC_NEG_HSYNC}},
    {400, 300, {464, 392, 432, 311, 301, 304, 8660000u, 6000, GA_CRTC_NEG_HSYNC}},
    {512, 384, {624, 520, 568, 398, 385, 388, 14900000u, 6000, GA_CRTC_NEG_HSYNC}},
    {720, 540, {912, 744, 816, 559, 541, 544, 30590000u, 6000, GA_CRTC_NEG_HSYNC}},
    {960, 720, {1248, 1008, 1104, 746, 721, 724, 55860000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1152, 864, {1520, 1216, 1336, 895, 865, 868, 81620000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1280, 960, {1712, 1360, 1496, 994, 961, 964, 102100000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1600, 1200, {2160, 1704, 1880, 1242, 1201, 1204, 160960000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1800, 1350, {2440, 1928, 2120, 1397, 1351, 1354, 204520000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1920, 1440, {2624, 2064, 2272, 1490, 1441, 1444, 234590000u, 6000, GA_CRTC_NEG_HSYNC}},
    {2048, 1536, {2800, 2200, 2424, 1589, 1537, 1540, 266950000u, 6000, GA_CRTC_NEG_HSYNC}},
    {848, 480, {1056, 864, 952, 497, 481, 484, 31490000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1072, 600, {1376, 1112, 1224, 622, 601, 604, 51350000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1280, 720, {1664, 1336, 1472, 746, 721, 724, 74480000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1360, 768, {1776, 1424, 1568, 795, 769, 772, 84720000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1600, 900, {2128, 1696, 1864, 932, 901, 904, 119000000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1800, 1012, {2408, 1912, 2104, 1048, 1013, 1016, 151420000u, 6000, GA_CRTC_NEG_HSYNC}},
    {1920, 1080, {2576, 2040, 2248, 1118, 1081, 1084, 172800000u, 6000, GA_CRTC_NEG_HSYNC}},
    {2048, 1152, {2768, 2184, 2408, 1192, 1153, 1156, 197970000u, 6000, GA_CRTC_NEG_HSYNC}},
};

// The table's timing of a resolution at a refresh rate (0: the first).
const DBX_crtcRecord *gtfTiming(int32_t x, int32_t y, int32_t refresh, uint32_t maxClock)
{
    // The table lists the refresh rates of a resolution in rising order, so a refresh of 0 takes
    // the lowest rate whose pixel clock is within maxClock: 640x480 gives the 60 Hz line, not the
    // 75 or 85 Hz one.
    for (const DBX_crtcRecord &r : kGtfTimings) {
        // The table keeps refresh rates in hundredths of a hertz, hence the factor of 100: a
        // request for 85 matches 8500. A clock equal to maxClock is still accepted.
        if (r.xResolution == x && r.yResolution == y && r.timings.pixelClock <= maxClock &&
            (refresh == 0 || r.timings.refreshRate == refresh * 100))
            return &r;
    }
    // No match is an ordinary answer: findTiming turns it into a 0 for the driver, and the tests
    // that look up a wanted timing check it with ASSERT_NE where the case table could name a
    // missing one.
    return nullptr;
}

// The driver's question for the rates of a resolution, answered in whole hertz from the same table
// gtfTiming searches, with the same clock limit. 1024x768 with a limit of 80 MHz gives 60, 70, -1,
// as the 75 Hz line needs 81.8 MHz.
KX_MODULE_CALLBACK int32_t listRates(int32_t x, int32_t y, const DBX_monitorRecord *, uint32_t maxClock,
                                     int32_t maxCount, int32_t *rates)
{
    int32_t n = 0;
    for (const DBX_crtcRecord &r : kGtfTimings) {
        if (r.xResolution == x && r.yResolution == y && r.timings.pixelClock <= maxClock && n < maxCount)
            rates[n++] = r.timings.refreshRate / 100;
    }
    // The list ends with -1 even when no rate was found; the return value then is 0.
    rates[n] = -1;
    return n > 0;
}

// The driver's question for one timing. The whole record is copied to the caller, so the table
// stays unchanged whatever is done with the copy. Without a match the function returns 0 and
// leaves the output as it was.
KX_MODULE_CALLBACK int32_t findTiming(int32_t x, int32_t y, int32_t refresh, const DBX_monitorRecord *,
                                      uint32_t maxClock, DBX_crtcRecord *out)
{
    const DBX_crtcRecord *r = gtfTiming(x, y, refresh, maxClock);
    if (!r)
        return 0;
    *out = *r;
    return 1;
}

// Fonts and palettes the loading library would hand the device: every
// glyph row different, colours with distinct components.
struct LoaderData {
    // A glyph is one byte per row, packed without gaps, so row r of glyph g is at g * height + r.
    // The tests index the arrays the same way when they compare them with video memory and the
    // image.
    uint8_t font8[256 * 8], font14[256 * 14], font16[256 * 16];
    GA_paletteEntry palette64[64], palette256[256];
    LoaderData()
    {
        for (int g = 0; g < 256; ++g) {
            for (int r = 0; r < 16; ++r) {
                // 0x25 is odd, so its multiples differ in the low byte for the 16 rows of a glyph,
                // and within one row the glyph number alone changes the value. Row 0 of 'K' is
                // 0x4B ^ 0x5A = 0x11 and row 1 is 0x34. A glyph loaded to a wrong place or shifted
                // by a row therefore shows. The smaller fonts hold the first 8 or 14 rows of the
                // 16-row glyphs.
                uint8_t bits = static_cast<uint8_t>(g ^ (r * 0x25) ^ 0x5A);
                if (r < 8)
                    font8[g * 8 + r] = bits;
                if (r < 14)
                    font14[g * 14 + r] = bits;
                font16[g * 16 + r] = bits;
            }
        }
        for (int i = 0; i < 256; ++i) {
            // The casts keep the low byte, so red repeats after 64 entries while green and blue
            // differ for each of the 256. Entry 5 is 20, 250, 35. A swap of components or a wrong
            // index therefore changes the colour.
            GA_paletteEntry e{static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
            palette256[i] = e;
            if (i < 64)
                palette64[i] = GA_paletteEntry{static_cast<uint8_t>(i * 4), static_cast<uint8_t>(i * 2),
                                               static_cast<uint8_t>(252 - i * 4), 0};
        }
    }
};
// The device header is given pointers into this object, not copies made by the test, so it has to
// outlive the drivers that start() brings up; at namespace scope it does.
LoaderData loaderData;

// A DAC colour as the scan-out shows it: the 8-bit component the palette
// gave, through the 6-bit DAC.
uint8_t throughDac(uint8_t component)
{
    // The two low bits are lost in the DAC, and the six that remain are widened by repeating their
    // top two bits, so that 0 stays 0 and 63 becomes 255. A component of 250 becomes 62 and is
    // shown as 251; 35 becomes 8 and is shown as 32.
    uint8_t v = component >> 2;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// What one SetVideoMode call returned and left in its in-and-out parameters. set() presets the
// fields, so a value that is still -1 afterwards was not written by the driver.
struct SetResult {
    int32_t result, virtualX, virtualY, bytesPerLine, memorySize;
};

// The fixture runs the driver on a simulated card. A test calls start() first, which may be
// repeated for a new card, then set() to change the mode, and reads the outcome from display(),
// video() and the card's registers. header_ and init_ belong to the latest start(), so pointers
// taken from an earlier one must not be used after it.
class ModeSet : public ::testing::Test {
protected:
    void TearDown() override
    {
        expectNoCardErrors();
    }

    // A started card of a "virge" description line.
    void start(const std::string &options)
    {
        // The machine has to be set up before the driver is initialised, since the driver looks
        // for its card there. The function returns void because the ASSERT macros of gtest leave
        // it with a plain return.
        configureMachine(options);
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // is built anew for each start. Each driver thus begins with an empty directory of its
        // own.
        char pattern[] = "/tmp/kxmodeset.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        DriverRecords records = defaultRecords();
        // Both timing services are replaced together, so the rates the driver can list and the
        // timings it can find come from one table, and the tests can compute their expectations
        // from that table too.
        records.timing.ListRefreshRates = listRates;
        records.timing.FindTiming = findTiming;
        header_ = initDriver(std::string(pattern) + "/", records);
        ASSERT_NE(header_, nullptr);
        mapWindows(header_);
        // The same arrays serve as input to the driver and as the expected values in the tests,
        // which compare them with the font in video memory and with the colours of the scan-out.
        header_->font8x8 = loaderData.font8;
        header_->font8x14 = loaderData.font14;
        header_->font8x16 = loaderData.font16;
        header_->palette64 = loaderData.palette64;
        header_->palette256 = loaderData.palette256;
        ASSERT_EQ(header_->InitHardware(), GA_INIT_OK);
        init_ = static_cast<GA_initTable *>(header_->GetFunctionGroup(GA_GROUP_INIT, 0));
        ASSERT_NE(init_, nullptr);
        ASSERT_NE(init_->SetVideoMode, nullptr);
    }

    // Calls SetVideoMode with presets of -1, which leave the width and line length to the mode.
    // virtualX and bytesPerLine go in and come back; virtualY and memorySize are results. The
    // caller's timing matters with GA_MODE_USE_CRTC in the mode number.
    SetResult set(uint32_t mode, int32_t refresh = 0, int32_t virtualX = -1, int32_t bytesPerLine = -1,
                  GA_crtcTimings *timing = nullptr)
    {
        SetResult r{0, virtualX, -1, bytesPerLine, -1};
        r.result = init_->SetVideoMode(mode, &r.virtualX, &r.virtualY, &r.bytesPerLine, &r.memorySize, refresh, timing);
        return r;
    }

    // Takes the mode number without the GA_MODE flags. structSize is set before the call to tell
    // the driver how large the record is. The check is an EXPECT because an ASSERT cannot return
    // from a function that has a value to give.
    GA_modeRecord info(uint32_t mode)
    {
        GA_modeRecord r;
        r.structSize = sizeof r;
        EXPECT_EQ(init_->GetVideoModeInfo(mode, &r), 0) << "mode 0x" << std::hex << mode;
        return r;
    }

    // The display is looked up at each call rather than kept, because start() sets up the machine
    // again.
    static kxsim::VirgeDisplay &display() { return *kxsim::VirgeDisplay::of(card()); }
    // Reads video memory by its offset from the card's base address, not through the driver's
    // mapped windows, so the result does not depend on the bank the driver has selected.
    static uint8_t video(uint32_t offset) { return kxsim::machine().peek8(card().barBase() + offset); }

    GA_deviceHeader *header_ = nullptr;
    GA_initTable *init_ = nullptr;
};

// Used in failure messages; the buffer is large enough for the prefix, eight digits and the
// terminator.
std::string hex(uint32_t v)
{
    char text[16];
    snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// The image is rows of three bytes a pixel without padding, so width must be that of the image and
// not the line length in video memory. Pixel (10, 3) of a 640 wide image starts at (3 * 640 + 10)
// * 3 = 5790. The product is formed in size_t.
std::string rgbAt(const std::vector<uint8_t> &rgb, unsigned width, unsigned x, unsigned y)
{
    char text[16];
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

// Writes a colour in the same form as rgbAt, so that expected and shown colours are compared as
// text and a failure prints both readably.
std::string rgbText(uint8_t r, uint8_t g, uint8_t b)
{
    char text[16];
    snprintf(text, sizeof text, "%02x%02x%02x", r, g, b);
    return text;
}

} // namespace

// For each mode and refresh rate the CRTC shows the GTF timing, the pixel
// clock is the one GetNearestPixelClock promises, and the scan-out has the
// mode's pixel format and line length.
TEST_F(ModeSet, CrtcClockFormatAndPitchFollowTheRequestedTiming)
{
    struct Case {
        const char *chip;
        uint32_t mode;
        int32_t refresh;
        kxsim::PixelFormat format;
        // Whether the picture is expected to come from the streams processor. In the rows below
        // this is so for 24-bit modes on the "dx" and "virge" chips, while "vx" and "gx2" show the
        // same depth without it.
        bool streams;
        // Rows whose CRTC counts two a pixel get a blanking of 288 counts
        // (two thirds of it from 640 to 1023 pixels wide), and a sync end
        // past it is put 8 counts before its end: 0 where the sync is kept.
        unsigned hSyncEnd;
    } cases[] = {
        {"dx", 0x101, 60, kxsim::PixelFormat::Indexed8, false, 0},
        {"dx", 0x101, 85, kxsim::PixelFormat::Indexed8, false, 0},
        {"dx", 0x103, 75, kxsim::PixelFormat::Indexed8, false, 0},
        {"dx", 0x105, 70, kxsim::PixelFormat::Indexed8, false, 0},
        {"dx", 0x1F5, 60, kxsim::PixelFormat::Indexed8, false, 0},
        {"dx", 0x107, 60, kxsim::PixelFormat::Indexed8, false, 0}, // two pixels a clock
        {"dx", 0x1ED, 60, kxsim::PixelFormat::Indexed8, false, 0},
        {"dx", 0x110, 75, kxsim::PixelFormat::Rgb555, false, 0},
        {"dx", 0x111, 60, kxsim::PixelFormat::Rgb565, false, 0},
        {"dx", 0x114, 85, kxsim::PixelFormat::Rgb565, false, 892},  // blank end 800 + 96
        {"dx", 0x117, 75, kxsim::PixelFormat::Rgb565, false, 1164}, // blank end 1024 + 144
        {"dx", 0x112, 60, kxsim::PixelFormat::Rgb888, true, 0},
        {"dx", 0x115, 75, kxsim::PixelFormat::Rgb888, true, 0},
        {"dx", 0x1B0, 60, kxsim::PixelFormat::Xrgb8888, false, 0},
        {"dx", 0x1AE, 60, kxsim::PixelFormat::Xrgb8888, false, 0},
        {"dx", 0x102, 60, kxsim::PixelFormat::Planar4, false, 0},
        {"virge", 0x118, 60, kxsim::PixelFormat::Rgb888, true, 0},
        {"vx memory=8M", 0x112, 75, kxsim::PixelFormat::Rgb888, false, 0},
        {"vx memory=8M", 0x107, 75, kxsim::PixelFormat::Indexed8, false, 0}, // above 135 MHz
        {"vx memory=8M", 0x117, 60, kxsim::PixelFormat::Rgb565, false, 0},
        {"vx memory=8M", 0x1F8, 60, kxsim::PixelFormat::Indexed8, false, 0}, // the mode-13 registers
        {"gx2", 0x112, 60, kxsim::PixelFormat::Rgb888, false, 0},
        {"gx2", 0x1B0, 60, kxsim::PixelFormat::Xrgb8888, false, 0},
        {"gx2", 0x116, 60, kxsim::PixelFormat::Rgb555, false, 0},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.chip) + " mode " + hex(c.mode) + " at " + std::to_string(c.refresh) + " Hz";
        start(std::string("chip=") + c.chip);
        GA_modeRecord mi = info(c.mode);
        // The mode's own clock limit is applied to the lookup, so the expected line is one the
        // mode can run. A row of the case table without a matching timing stops the test here as a
        // fault of the fixture, before the driver is blamed.
        const DBX_crtcRecord *want = gtfTiming(mi.xResolution, mi.yResolution, c.refresh, mi.maxPixelClock);
        ASSERT_NE(want, nullptr) << what << ": no fixture";
        SetResult r = set(c.mode | GA_MODE_LINEAR, c.refresh);
        ASSERT_EQ(r.result, 0) << what;

        kxsim::VirgeTiming t = display().timing();
        const GA_crtcTimings &g = want->timings;
        EXPECT_EQ(t.hDisplay, mi.xResolution) << what;
        EXPECT_EQ(t.hSyncStart, g.hSyncStart) << what;
        // Mode 0x114 at 85 Hz shows the case. Its timing ends the sync at 928, but the blanking
        // lasts two thirds of 288 counts, 192 counts or 96 pixels, and so ends at 896. Eight
        // counts before that are 4 pixels, which gives 892. At 1024 pixels the full 288 counts are
        // 144 pixels, so the end is 1168 - 4 = 1164.
        EXPECT_EQ(t.hSyncEnd, c.hSyncEnd ? c.hSyncEnd : g.hSyncEnd) << what;
        EXPECT_EQ(t.hTotal, g.hTotal) << what;
        EXPECT_GE(t.hBlankStart, t.hDisplay) << what;
        EXPECT_LE(t.hBlankEnd, t.hTotal) << what;
        // Written with one subtracted so that a sync ending exactly where the blanking ends still
        // passes.
        EXPECT_GT(t.hBlankEnd, t.hSyncEnd - 1) << what << ": the sync ends inside the blanking";
        EXPECT_EQ(t.vDisplay, mi.yResolution) << what;
        EXPECT_EQ(t.vSyncStart, g.vSyncStart) << what;
        EXPECT_EQ(t.vSyncEnd, g.vSyncEnd) << what;
        EXPECT_EQ(t.vTotal, g.vTotal) << what;
        // The polarity is fixed for the whole table: each of its lines carries GA_CRTC_NEG_HSYNC
        // and no other flag, so the vertical sync is positive and neither interlace nor double
        // scanning is expected.
        EXPECT_TRUE(t.negativeHSync) << what;
        EXPECT_FALSE(t.negativeVSync) << what;
        EXPECT_FALSE(t.interlaced) << what;
        EXPECT_EQ(t.scansPerLine, 1u) << what;

        // The clock generator cannot hit every frequency, so the programmed clock is compared with
        // what the driver says it will deliver and not with the table's value. The 10 kHz of
        // tolerance covers rounding between the two.
        int32_t promised = init_->GetNearestPixelClock(c.mode, g.pixelClock);
        ASSERT_GT(promised, 0) << what;
        EXPECT_NEAR(t.pixelClockHz, promised, 10000.0)
            << what << ": the clock " << g.pixelClock << " Hz asked for, " << promised << " promised";

        kxsim::VirgeScanOut s = display().scanOut();
        EXPECT_EQ(s.format, c.format) << what << ": " << kxsim::pixelFormatName(s.format);
        EXPECT_EQ(s.streams, c.streams) << what;
        EXPECT_EQ(s.width, mi.xResolution) << what;
        EXPECT_EQ(s.height, mi.yResolution) << what;
        EXPECT_EQ(r.bytesPerLine, mi.bytesPerLine) << what;
        // Planar modes: a line of each plane is four times its bytes of
        // video memory.
        uint32_t memoryLine = c.format == kxsim::PixelFormat::Planar4 ? 4u * r.bytesPerLine : r.bytesPerLine;
        EXPECT_EQ(s.lineBytes, memoryLine) << what;
        EXPECT_EQ(s.startByte, 0u) << what;
        // The memory size counts all the lines the mode can address, maxScanLines, and not just
        // the visible ones that virtualY reports.
        EXPECT_EQ(r.memorySize, int32_t(mi.bytesPerLine) * mi.maxScanLines) << what;
        EXPECT_EQ(r.virtualX, mi.xResolution) << what;
        EXPECT_EQ(r.virtualY, mi.yResolution) << what;
        EXPECT_FALSE(s.screenOff) << what;
    }
}

// The cases run one after another on the same card, so each mode set also has to undo what the one
// before left behind, such as the doubled scans before the interlaced case.
TEST_F(ModeSet, CallersTimingIsTakenWithUseCrtc)
{
    start("chip=dx");
    // A timing the services do not have: 800x600 at 56 Hz, both syncs
    // positive, and one double-scanned 320x240.
    struct Case {
        uint32_t mode;
        GA_crtcTimings timing;
        // The vertical values of a timing count CRTC lines, which differ from the lines of the
        // image in two cases. Double scanning shows 240 lines twice, which makes 480 CRTC lines.
        // The interlaced timing describes one field, so 384 lines make an image of 768.
        unsigned vDisplay, scans, height; // CRTC lines, scans of a line, lines of the image
        bool interlaced;
    } cases[] = {
        {0x103, {1024, 824, 896, 625, 601, 603, 36000000u, 5600, 0}, 600, 1, 600, false},
        {0x1F8, {400, 328, 376, 525, 490, 492, 12600000u, 6000, GA_CRTC_DOUBLESCAN | GA_CRTC_NEG_VSYNC}, 480, 2, 240,
         false},
        {0x105, {1264, 1032, 1208, 409, 385, 389, 44900000u, 8700, GA_CRTC_INTERLACED}, 384, 1, 768, true},
    };
    for (Case &c : cases) {
        // The refresh rate is 0 and none of these timings is in the table, so the values read back
        // below can come from the caller's structure alone.
        SetResult r = set(c.mode | GA_MODE_USE_CRTC | GA_MODE_LINEAR, 0, -1, -1, &c.timing);
        ASSERT_EQ(r.result, 0) << hex(c.mode);
        kxsim::VirgeTiming t = display().timing();
        EXPECT_EQ(t.hTotal, c.timing.hTotal) << hex(c.mode);
        EXPECT_EQ(t.hSyncStart, c.timing.hSyncStart) << hex(c.mode);
        EXPECT_EQ(t.hSyncEnd, c.timing.hSyncEnd) << hex(c.mode);
        EXPECT_EQ(t.vTotal, c.timing.vTotal) << hex(c.mode);
        EXPECT_EQ(t.vDisplay, c.vDisplay) << hex(c.mode) << ": CRTC lines";
        EXPECT_EQ(t.scansPerLine, c.scans) << hex(c.mode);
        // None of the three timings sets GA_CRTC_NEG_HSYNC, so a negative sync here would be left
        // over from another timing.
        EXPECT_EQ(t.negativeHSync, false) << hex(c.mode);
        EXPECT_EQ(t.negativeVSync, (c.timing.flags & GA_CRTC_NEG_VSYNC) != 0) << hex(c.mode);
        EXPECT_NEAR(t.pixelClockHz, init_->GetNearestPixelClock(c.mode, c.timing.pixelClock), 10000.0) << hex(c.mode);
        EXPECT_EQ(t.interlaced, c.interlaced) << hex(c.mode);
        EXPECT_EQ(display().scanOut().height, c.height) << hex(c.mode);
    }
    GA_crtcTimings none{};
    EXPECT_EQ(init_->SetVideoMode(0x101 | GA_MODE_USE_CRTC, nullptr, nullptr, nullptr, nullptr, 0, &none), -1)
        << "no place for the results";
    // Now the results have a place and the timing is the missing part: GA_MODE_USE_CRTC without a
    // timing is refused, not replaced by one from the services.
    int32_t x = -1, y = -1, bpl = -1, mem = -1;
    EXPECT_EQ(init_->SetVideoMode(0x101 | GA_MODE_USE_CRTC, &x, &y, &bpl, &mem, 0, nullptr), -1) << "no timing";
}

TEST_F(ModeSet, RefreshRateWithoutATimingAndUnknownModesAreRefused)
{
    start("chip=dx");
    // Starting the driver writes to the card as well, so the log is emptied first; what it holds
    // afterwards belongs to the three refused calls.
    kxsim::machine().clearLog();
    EXPECT_EQ(set(0x101, 67).result, -1) << "no 67 Hz timing";
    EXPECT_EQ(set(0x0FF).result, -1) << "no mode 0x0FF";
    EXPECT_EQ(set(0x003, 0, 640).result, -1) << "a text mode with a virtual width";
    for (const kxsim::LogEntry &e : kxsim::machine().log())
        EXPECT_NE(e.dir, kxsim::LogEntry::Write) << "a refused mode set writes nothing: port " << hex(e.address);
}

// The virtual width sets the line length; a width whose line the offset
// register (or the streams stride) cannot hold, or whose visible lines do
// not fit in the mode's memory, is refused before anything is written.
TEST_F(ModeSet, VirtualWidthSetsTheLineLengthTheHardwareCanHold)
{
    struct Case {
        const char *chip;
        uint32_t mode;
        // -1 leaves a value to the mode. A given width is turned into bytes and rounded up to
        // whole 8-byte units, as a given line length is: 1023 becomes 1024 and 2001 becomes 2008.
        // The limit is 1023 units, so 8184 passes, while 8185 would need 1024 units.
        int32_t virtualX, bytesPerLine;
        int32_t result, pitch; // pitch: bytes a line reported and scanned out
    } cases[] = {
        {"dx", 0x101, 1024, -1, 0, 1024},
        {"dx", 0x101, 1023, -1, 0, 1024}, // whole 8-byte units
        {"dx", 0x101, -1, 2000, 0, 2000},
        {"dx", 0x101, -1, 2001, 0, 2008},
        {"dx", 0x101, 8184, -1, 0, 8184},
        {"dx", 0x101, 8185, -1, -1, 0},  // beyond the 10 bits of CR13 and CR51
        {"dx", 0x101, 70000, -1, -1, 0},
        {"dx", 0x101, -1, 0x7FFFFFF0, -1, 0},
        {"dx", 0x101, -5, -1, -1, 0},
        {"dx", 0x101, 0x40000001, -1, -1, 0},
        {"dx", 0x111, 2048, -1, 0, 4096},
        {"dx", 0x1B0, 0x40000001, -1, -1, 0}, // four bytes a pixel would wrap 32 bits
        // 1 MB: 1636 lines of 640 bytes are the mode's memory; 480 lines of
        // 2184 bytes are more.
        {"dx memory=1M", 0x101, 2176, -1, 0, 2176},
        {"dx memory=1M", 0x101, 2184, -1, -1, 0},
        {"dx memory=1M", 0x101, 4096, -1, -1, 0},
        {"dx", 0x112, 1360, -1, 0, 4080},  // the streams stride: 4088 bytes at most
        {"dx", 0x112, 1400, -1, -1, 0},
        {"vx memory=8M", 0x112, 1400, -1, 0, 4200},
        {"dx memory=1M", 0x102, 1600, -1, 0, 200}, // 4 bits: an eighth of the width in each plane
    };
    // The 1 MB rows follow from the numbers: 1636 lines of 640 bytes are 1047040 bytes. 480 lines
    // of 2176 bytes take 1044480 and fit; 480 lines of 2184 bytes take 1048320 and do not,
    // although they would still be less than the whole megabyte.
    for (const Case &c : cases) {
        std::string what = std::string(c.chip) + " mode " + hex(c.mode) + " width " + std::to_string(c.virtualX) +
                           " bytes " + std::to_string(c.bytesPerLine);
        start(std::string("chip=") + c.chip);
        // Each case starts a new card, and the line offset register is read before the mode set,
        // so that a refused width can be shown to have left it alone.
        uint8_t cr13 = card().crtc(0x13);
        SetResult r = set(c.mode | (c.mode == 0x102 ? 0 : GA_MODE_LINEAR), 60, c.virtualX, c.bytesPerLine);
        ASSERT_EQ(r.result, c.result) << what;
        if (c.result != 0) {
            EXPECT_EQ(card().crtc(0x13), cr13) << what << ": nothing programmed";
            continue;
        }
        EXPECT_EQ(r.bytesPerLine, c.pitch) << what;
        kxsim::VirgeScanOut s = display().scanOut();
        // The driver reports the bytes of one plane, and the scan-out counts video memory, where
        // the four planes lie together: 200 bytes reported for mode 0x102 are 800 scanned out.
        EXPECT_EQ(s.lineBytes, uint32_t(c.mode == 0x102 ? 4 * c.pitch : c.pitch)) << what;
        // This also holds when a line length was given: a longer line alone does not widen the
        // reported virtual screen.
        if (c.virtualX == -1) {
            EXPECT_EQ(r.virtualX, int32_t(info(c.mode).xResolution)) << what << ": the mode's width";
            EXPECT_EQ(r.virtualY, int32_t(info(c.mode).yResolution)) << what;
        } else {
            EXPECT_EQ(r.virtualX, c.virtualX) << what << ": passed in, kept";
            // The -1 is the preset from set(), so finding it unchanged means the driver did not
            // write the height.
            EXPECT_EQ(r.virtualY, -1) << what << ": not written for a given width";
        }
    }
}

// Checks a text mode from video memory up to the picture: the font, the cleared cells, the cell
// height and cursor registers, the timing, and then a character written the way a program would
// write it.
TEST_F(ModeSet, TextModesLoadTheirFontAndClearToBlanksInAttributeSeven)
{
    struct Case {
        uint32_t mode;
        unsigned columns, rows, cell;
        const uint8_t *font;
    } cases[] = {
        {0x003, 80, 25, 16, loaderData.font16},
        {0x108, 80, 60, 8, loaderData.font8},
        {0x10C, 132, 60, 8, loaderData.font8},
        {0x1FD, 100, 50, 8, loaderData.font8},
    };
    for (const Case &c : cases) {
        std::string what = "mode " + hex(c.mode);
        start("chip=dx memory=1M");
        // What the previous mode left on the screen and in the font.
        for (uint32_t i = 0; i < 0x40000; i += 4)
            kxsim::machine().poke32(card().barBase() + i, 0xA5A5A5A5u);
        ASSERT_EQ(set(c.mode).result, 0) << what;

        // Steps of 17 sample 16 glyphs and include both the first and the last, 0 and 255.
        for (unsigned g = 0; g < 256; g += 17) {
            // A glyph has a slot of 32 rows whatever the cell height. The rows below the cell must
            // be zero, which proves that the filling written above was cleared there and not just
            // overwritten by the font.
            for (unsigned row = 0; row < 32; ++row) {
                uint8_t want = row < c.cell ? c.font[g * c.cell + row] : 0;
                // The font lies in plane 2, and the planes are interleaved byte by byte in video
                // memory, so row 3 of glyph 17 is at 4 * (32 * 17 + 3) + 2 = 2190.
                ASSERT_EQ(video(4 * (32 * g + row) + 2), want) << what << ": glyph " << g << " row " << row;
            }
        }
        for (unsigned cell = 0; cell < c.columns * c.rows; ++cell) {
            // The character is in plane 0 and its attribute in plane 1. Text uses every second
            // address of a plane, and an address covers four bytes of video memory, so
            // neighbouring cells are 8 bytes apart.
            ASSERT_EQ(video(8 * cell), ' ') << what << ": cell " << cell;
            ASSERT_EQ(video(8 * cell + 1), 0x07) << what << ": cell " << cell;
        }
        EXPECT_EQ(card().crtc(0x09) & 0x1F, c.cell - 1) << what;
        unsigned h = c.cell >= 16 ? c.cell - 1 : c.cell;
        EXPECT_EQ(card().crtc(0x0A), h - 2) << what << ": cursor start";
        EXPECT_EQ(card().crtc(0x0B), h - 1) << what << ": cursor end";

        kxsim::VirgeScanOut s = display().scanOut();
        EXPECT_EQ(s.format, kxsim::PixelFormat::Text) << what;
        EXPECT_EQ(s.width, c.columns * 9) << what << ": 9-dot characters";
        EXPECT_EQ(s.height, c.rows * c.cell) << what;
        EXPECT_EQ(s.charHeight, c.cell) << what;
        kxsim::VirgeTiming t = display().timing();
        // The timing counts 8 pixels a character while the scan-out above shows 9 dots, so 80
        // columns are 640 here and 720 there.
        EXPECT_EQ(t.hDisplay, c.columns * 8) << what;
        GA_modeRecord mi = info(c.mode);
        // The mode was set without a refresh rate, so the lookup uses 0 as well and expects the
        // first line of the table.
        const DBX_crtcRecord *want = gtfTiming(mi.xResolution, mi.yResolution, 0, mi.maxPixelClock);
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(t.hTotal, want->timings.hTotal) << what;
        EXPECT_EQ(t.vTotal, want->timings.vTotal) << what;
        // The dot clock makes 9 dots of each 8-pixel character.
        double dots = init_->GetNearestPixelClock(c.mode, want->timings.pixelClock * 9 / 8);
        EXPECT_NEAR(t.dotClockHz, dots, 20000.0) << what;

        // Text written after the mode set shows in the scan-out: glyph rows
        // in the attribute's colours through the attribute palette.
        volatile uint8_t *text = header_->textWindowMap + 0x8000;
        // A cell away from the left and top edges, so that a wrong row length or column would move
        // the glyph. In an 80-column mode its character is at byte 2 * (2 * 80 + 3) = 326.
        unsigned col = 3, row = 2;
        text[2 * (row * c.columns + col)] = 'K';
        text[2 * (row * c.columns + col) + 1] = 0x1E; // yellow on blue
        unsigned w, hgt;
        std::vector<uint8_t> rgb = display().image(w, hgt);
        ASSERT_EQ(w, s.width);
        // The attribute controller stands between the cell and the DAC. Attribute 0x1E has
        // foreground 14 and background 1, which the attribute palette sends to DAC entries 0x3E
        // and 0x01; the expected colours are therefore taken from those entries, not from 14.
        const GA_paletteEntry &fg = loaderData.palette64[0x3E], &bg = loaderData.palette64[0x01];
        std::string fgText = rgbText(throughDac(fg.red), throughDac(fg.green), throughDac(fg.blue));
        std::string bgText = rgbText(throughDac(bg.red), throughDac(bg.green), throughDac(bg.blue));
        const GA_paletteEntry &grey = loaderData.palette64[0x07], &black = loaderData.palette64[0x00];
        for (unsigned y = 0; y < c.cell; ++y) {
            uint8_t bits = c.font['K' * c.cell + y];
            for (unsigned x = 0; x < 8; ++x) {
                // The top bit of a font byte is the leftmost dot.
                bool on = (bits >> (7 - x)) & 1;
                ASSERT_EQ(rgbAt(rgb, w, col * 9 + x, row * c.cell + y), on ? fgText : bgText)
                    << what << ": 'K' at (" << x << ", " << y << ")";
            }
            // A VGA repeats the eighth dot in the ninth for the line-drawing characters from 0xC0
            // to 0xDF at most, so behind 'K' the ninth dot has the background colour whatever the
            // glyph's last bit is.
            ASSERT_EQ(rgbAt(rgb, w, col * 9 + 8, row * c.cell + y), bgText) << what << ": the ninth dot";
            // In the test font the blank is not empty, so cleared cells show dots too. Row 0 of '
            // ' is 0x20 ^ 0x5A = 0x7A, with the left dot off, while row 4 is 0xEE, with it on. The
            // check uses the first cell of the same text row, which still holds what the mode set
            // wrote.
            uint8_t blank = c.font[' ' * c.cell + y];
            std::string first = ((blank >> 7) & 1)
                                    ? rgbText(throughDac(grey.red), throughDac(grey.green), throughDac(grey.blue))
                                    : rgbText(throughDac(black.red), throughDac(black.green), throughDac(black.blue));
            ASSERT_EQ(rgbAt(rgb, w, 0, row * c.cell + y), first) << what << ": a blank in attribute 7";
        }
    }
}

TEST_F(ModeSet, NoClearLeavesMemoryAndGetVideoModeKeepsTheFlags)
{
    start("chip=dx memory=2M");
    EXPECT_EQ(init_->GetVideoMode(), 0x003) << "the start mode";
    // Each word is mixed with its own offset, so memory that was moved or written from elsewhere
    // is noticed as well as memory that was cleared.
    for (uint32_t i = 0; i < (2u << 20); i += 4)
        kxsim::machine().poke32(card().barBase() + i, 0x12345678u ^ i);
    ASSERT_EQ(set(0x101 | GA_MODE_LINEAR | GA_MODE_NO_CLEAR, 60).result, 0);
    // The linear flag adds 0x4000 and the no-clear flag 0x8000 to mode 0x101; GetVideoMode gives
    // back the number as it was passed.
    EXPECT_EQ(init_->GetVideoMode(), 0xC101);
    // A step of 4092 samples about one word in a thousand, and because it is 4 short of 4096, the
    // samples fall at a different place in each 4 KB page.
    for (uint32_t i = 0; i < (2u << 20); i += 4092)
        ASSERT_EQ(kxsim::machine().peek32(card().barBase() + (i & ~3u)), 0x12345678u ^ (i & ~3u)) << "offset " << i;

    SetResult r = set(0x111 | GA_MODE_LINEAR, 60);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(init_->GetVideoMode(), 0x4111);
    for (uint32_t i = 0; i < uint32_t(r.memorySize); i += 4)
        ASSERT_EQ(kxsim::machine().peek32(card().barBase() + i), 0u) << "offset " << i;
    // The cursor's kilobyte at the end of memory is not the mode's.
    EXPECT_EQ(kxsim::machine().peek32(card().barBase() + (2u << 20) - 4), 0x12345678u ^ ((2u << 20) - 4));

    ASSERT_EQ(set(0x101 | GA_MODE_TIMING_ONLY, 85).result, 0);
    // The value is that of the latest call with its timing-only flag, 0x200. Neither the number
    // nor the linear flag of mode 0x111 set before it remains.
    EXPECT_EQ(init_->GetVideoMode(), 0x0301);
}

// A banked clear reaches every byte of the mode's memory, the part of the
// last bank too.
TEST_F(ModeSet, BankedClearReachesTheWholeMemoryOfTheMode)
{
    struct Case {
        const char *chip;
        uint32_t mode;
        uint32_t planes; // bytes of video memory a byte of the mode's memory takes
    } cases[] = {{"dx memory=1M", 0x101, 1}, {"dx memory=2M", 0x1F0, 1}, {"gx2 memory=1M", 0x110, 1},
                 {"dx memory=1M", 0x102, 4}};
    for (const Case &c : cases) {
        start(std::string("chip=") + c.chip);
        uint32_t size = card().memoryBytes();
        for (uint32_t i = 0; i < size; i += 4)
            kxsim::machine().poke32(card().barBase() + i, 0xDEADBEEFu);
        SetResult r = set(c.mode, 60);
        ASSERT_EQ(r.result, 0) << c.chip;
        // A guard for the case table: with a memory size of whole 64 KB banks the test would not
        // reach the partly used bank. Mode 0x101 in 1 MB has 1047040 bytes, which are 15 full
        // banks and 64000 bytes of the sixteenth.
        ASSERT_NE(r.memorySize % 0x10000, 0) << c.chip << ": the memory ends inside a bank";
        uint32_t end = uint32_t(r.memorySize) * c.planes, dirty = 0;
        // The words are counted instead of asserted one by one, so a clear that misses a bank
        // gives one failure with its extent.
        for (uint32_t i = 0; i < end; i += 4)
            dirty += kxsim::machine().peek32(card().barBase() + i) != 0;
        EXPECT_EQ(dirty, 0u) << c.chip << " mode " << hex(c.mode) << ": words not cleared of " << end << " bytes";
        // The first word behind the mode's memory must still have the filling, so the clear is
        // checked for going too far as well as for stopping early.
        EXPECT_EQ(kxsim::machine().peek32(card().barBase() + end), 0xDEADBEEFu) << c.chip;
        EXPECT_EQ(card().crtc(0x6A), 0) << c.chip << ": bank 0 again";
    }
}

// What a program draws into the framebuffer after a mode set appears at
// its pixels in the scan-out image, at each depth: through the linear
// window, and through the banked window at 0xA0000.
TEST_F(ModeSet, DrawingAtEachDepthAppearsAtItsPixelsInTheScanOut)
{
    struct Case {
        const char *chip;
        uint32_t mode;
        unsigned bytes;
        uint32_t value; // a pixel's value
        const char *rgb; // as shown; NULL: the 8-bit palette's entry
    } cases[] = {
        {"dx", 0x101, 1, 0x9C, nullptr},
        {"dx", 0x110, 2, 0x7C1F, "ff00ff"},
        {"dx", 0x111, 2, 0x07E0, "00ff00"},
        {"dx", 0x112, 3, 0x123456, "123456"},
        {"dx", 0x1B0, 4, 0x00ABCDEF, "abcdef"},
        {"gx2", 0x112, 3, 0x654321, "654321"},
        {"vx memory=8M", 0x117, 2, 0xF800, "ff0000"},
    };
    for (const Case &c : cases) {
        // Each window gets a card of its own, so the pixels drawn through the linear window cannot
        // make the banked pass succeed.
        for (bool linear : {true, false}) {
            std::string what = std::string(c.chip) + " mode " + hex(c.mode) + (linear ? " linear" : " banked");
            start(std::string("chip=") + c.chip);
            SetResult r = set(c.mode | (linear ? GA_MODE_LINEAR : 0), 60);
            ASSERT_EQ(r.result, 0) << what;
            GA_modeRecord mi = info(c.mode);
            // The points are chosen for the addresses they test: the start of memory, the end of
            // the first line, an inner pixel at an odd x, and the last line, which lies beyond the
            // first bank.
            struct Point {
                unsigned x, y;
            } points[] = {{0, 0}, {mi.xResolution - 1u, 0}, {17, 9}, {mi.xResolution / 2u, mi.yResolution - 1u}};
            auto *driver = static_cast<GA_driverTable *>(header_->GetFunctionGroup(GA_GROUP_DRIVER, 0));
            ASSERT_NE(driver, nullptr);
            for (const Point &p : points) {
                // With lines of 640 bytes at 8 bits, the point (320, 479) is at 479 * 640 + 320 =
                // 306880, which the banked branch splits into bank 4 and offset 44736.
                uint32_t at = p.y * uint32_t(r.bytesPerLine) + p.x * c.bytes;
                for (unsigned i = 0; i < c.bytes; ++i) {
                    // Pixels are stored with the low byte first.
                    uint8_t b = static_cast<uint8_t>(c.value >> (8 * i));
                    if (linear) {
                        header_->linearMap[at + i] = b;
                    } else {
                        // The bank is chosen for each byte, not for each pixel, so a pixel of
                        // several bytes that crosses a 64 KB boundary is still written correctly.
                        driver->SetBank(static_cast<int32_t>((at + i) >> 16));
                        header_->bankWindowMap[(at + i) & 0xFFFF] = b;
                    }
                }
            }
            // The process number keeps test processes that run at the same time from overwriting
            // each other's picture.
            std::string path = "/tmp/kxmodeset-" + std::to_string(getpid()) + ".png";
            ASSERT_TRUE(display().writePng(path)) << what;
            png_image png{};
            png.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << what;
            // The format has to be set between the two libpng calls: PNG_IMAGE_SIZE computes the
            // buffer from it, and the second call converts the pixels to it.
            png.format = PNG_FORMAT_RGB;
            std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
            ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) << what;
            unlink(path.c_str());
            ASSERT_EQ(png.width, mi.xResolution) << what;
            ASSERT_EQ(png.height, mi.yResolution) << what;
            std::string want = c.rgb ? c.rgb
                                     : rgbText(throughDac(loaderData.palette256[c.value].red),
                                               throughDac(loaderData.palette256[c.value].green),
                                               throughDac(loaderData.palette256[c.value].blue));
            // Cleared memory is colour 0. In the 8-bit mode that is entry 0 of the palette, which
            // is pure green in the test's palette and not black.
            std::string background = c.rgb ? "000000"
                                            : rgbText(throughDac(loaderData.palette256[0].red),
                                                      throughDac(loaderData.palette256[0].green),
                                                      throughDac(loaderData.palette256[0].blue));
            for (const Point &p : points) {
                EXPECT_EQ(rgbAt(rgb, png.width, p.x, p.y), want) << what << " at (" << p.x << ", " << p.y << ")";
                // The pixel to the right must be untouched, which catches a pixel drawn too wide.
                // At the right edge there is none: x + 1 would be the first pixel of the next
                // line.
                if (p.x + 1 < png.width) {
                    EXPECT_EQ(rgbAt(rgb, png.width, p.x + 1, p.y), background)
                        << what << " right of (" << p.x << ", " << p.y << ")";
                }
            }
        }
    }
}

// Asks for the render group after each change of depth on one card. Going from 32 bits to 8 and 16
// shows that entries marked unsupported are filled again when the depth allows it.
TEST_F(ModeSet, DepthOfTheModeChoosesTheRenderTable)
{
    start("chip=dx");
    EXPECT_EQ(header_->GetFunctionGroup(6, -1), nullptr) << "text start mode";
    struct Case {
        uint32_t mode;
        bool filled; // the entries below: functions at 8 to 24 bits, unsupported at 32
    } cases[] = {{0x1B0, false}, {0x101, true}, {0x111, true}};
    const struct {
        int slot;
        const char *name;
    } entries[] = {{1, "DrawPattScan"}, {17, "PutMonoImageMSBSys"}};
    for (const Case &c : cases) {
        ASSERT_EQ(set(c.mode | GA_MODE_LINEAR, 60).result, 0);
        // The group is fetched again after each mode set, since its entries depend on the depth of
        // the current mode.
        void **render = static_cast<void **>(header_->GetFunctionGroup(6, -1));
        ASSERT_NE(render, nullptr) << hex(c.mode);
        for (const auto &e : entries) {
            void *entry = render[e.slot];
            if (c.filled)
                EXPECT_TRUE(entry && entry != GA_ENTRY_NOT_FILLED && entry != GA_ENTRY_UNSUPPORTED)
                    << hex(c.mode) << ": " << e.name << " " << entry;
            else
                EXPECT_EQ(entry, GA_ENTRY_UNSUPPORTED) << hex(c.mode) << ": " << e.name;
        }
        EXPECT_NE(header_->GetFunctionGroup(9, -1), nullptr) << hex(c.mode);
    }
    start("chip=dx memory=1M");
    ASSERT_EQ(set(0x102, 60).result, 0);
    EXPECT_EQ(header_->GetFunctionGroup(6, -1), nullptr) << "4 bits";
}

TEST_F(ModeSet, TimingOnlyReprogramsClockAndCrtcAndLeavesMemory)
{
    start("chip=dx");
    ASSERT_EQ(set(0x103 | GA_MODE_LINEAR, 60).result, 0);
    // A marker byte that a clear would remove; it is read back from video memory after the second
    // call.
    header_->linearMap[100] = 0x77;
    uint8_t cr13 = card().crtc(0x13);
    unsigned loads = kxsim::VirgeClock::of(card()).loads();
    // The same mode with another refresh rate. The line length is passed as -1, and the 800 bytes
    // already in use come back.
    SetResult r = set(0x103 | GA_MODE_TIMING_ONLY, 85);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.bytesPerLine, 800);
    kxsim::VirgeTiming t = display().timing();
    const DBX_crtcRecord *want = gtfTiming(800, 600, 85, 0xFFFFFFFF);
    EXPECT_EQ(t.hTotal, want->timings.hTotal);
    EXPECT_EQ(t.vTotal, want->timings.vTotal);
    EXPECT_NEAR(t.pixelClockHz, init_->GetNearestPixelClock(0x103, want->timings.pixelClock), 10000.0);
    // The clock must be loaded exactly once: no load would leave the old rate, and a second one
    // would be needless reprogramming.
    EXPECT_EQ(kxsim::VirgeClock::of(card()).loads(), loads + 1);
    EXPECT_EQ(video(100), 0x77) << "memory is not cleared";
    EXPECT_EQ(card().crtc(0x13), cr13);
    EXPECT_FALSE(display().scanOut().screenOff);

    // Without a refresh rate or a timing of the caller's, nothing changes.
    kxsim::machine().clearLog();
    // The call still succeeds; it simply has nothing to program. The log was emptied just before,
    // so the writes of the 85 Hz change do not count here.
    ASSERT_EQ(set(0x103 | GA_MODE_TIMING_ONLY, 0).result, 0);
    for (const kxsim::LogEntry &e : kxsim::machine().log())
        EXPECT_NE(e.dir, kxsim::LogEntry::Write) << "port " << hex(e.address);
}

TEST_F(ModeSet, StandardVgaModesUseTheVgaClocksAndPlanes)
{
    start("chip=dx memory=1M");
    // Mode 0x13 at 640x400 double-scanned 320x200: 25.175 MHz, each pixel
    // two dots wide.
    GA_crtcTimings mode13{400, 328, 376, 449, 412, 414, 12590000u, 7000, GA_CRTC_DOUBLESCAN | GA_CRTC_NEG_HSYNC};
    // The dot clock is the standard 25.175 MHz and each pixel takes two dots, so the pixel rate is
    // 12.5875 MHz, close to the 12.59 MHz of the timing.
    ASSERT_EQ(set(0x013 | GA_MODE_USE_CRTC, 0, -1, -1, &mode13).result, 0);
    kxsim::VirgeTiming t = display().timing();
    EXPECT_EQ(kxsim::VirgeClock::of(card()).clockSelect(), 0u) << "the 25 MHz clock";
    EXPECT_NEAR(t.pixelClockHz, 25175000.0 / 2, 1000.0);
    EXPECT_EQ(t.hDisplay, 320u);
    EXPECT_EQ(t.hTotal, 400u);
    EXPECT_EQ(t.vDisplay, 400u);
    EXPECT_EQ(t.scansPerLine, 2u);
    kxsim::VirgeScanOut s = display().scanOut();
    EXPECT_EQ(s.format, kxsim::PixelFormat::Indexed8);
    EXPECT_EQ(s.width, 320u);
    EXPECT_EQ(s.height, 200u);
    EXPECT_EQ(s.lineBytes, 320u);
    // The offset is 201 * 320 / 2 = 32160, which is 100 * 320 + 160, the pixel (160, 100) in the
    // middle of the screen. Palette entry 5 is shown there as 14fb20.
    header_->bankWindowMap[201 * 320 / 2] = 5;
    unsigned w, h;
    std::vector<uint8_t> rgb = display().image(w, h);
    const GA_paletteEntry &e = loaderData.palette256[5];
    EXPECT_EQ(rgbAt(rgb, w, 160, 100), rgbText(throughDac(e.red), throughDac(e.green), throughDac(e.blue)));

    // 640x480 in 16 colours: four planes through the attribute palette.
    ASSERT_EQ(set(0x012, 60).result, 0);
    s = display().scanOut();
    EXPECT_EQ(s.format, kxsim::PixelFormat::Planar4);
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(s.height, 480u);
    // Colour 9 at pixel (10, 3) through the map mask, one plane at a time.
    volatile uint8_t *a0000 = header_->bankWindowMap;
    // Pixel 10 is in the second byte of its line, where 0x20 is the third bit from the left, at 80
    // bytes a line. Colour 9 is binary 1001, so planes 0 and 3 get the bit and planes 1 and 2 get
    // zero.
    for (int plane = 0; plane < 4; ++plane) {
        outbPlane(plane);
        a0000[3 * 80 + 1] = (9 >> plane) & 1 ? 0x20 : 0x00;
    }
    rgb = display().image(w, h);
    // The 4-bit colour goes through the attribute palette before the DAC, so the expected entry is
    // looked up in the register the mode set programmed.
    const GA_paletteEntry &nine = loaderData.palette64[card().vga()->attribute(9) & 0x3F];
    EXPECT_EQ(rgbAt(rgb, w, 10, 3), rgbText(throughDac(nine.red), throughDac(nine.green), throughDac(nine.blue)));
    // The neighbour lies in the same byte and was written as zero in the four planes, so it must
    // have colour 0.
    const GA_paletteEntry &zero = loaderData.palette64[card().vga()->attribute(0) & 0x3F];
    EXPECT_EQ(rgbAt(rgb, w, 11, 3), rgbText(throughDac(zero.red), throughDac(zero.green), throughDac(zero.blue)));
}

// The ViRGE/VX shows its 400-pixel 8-bit mode with a horizontal timing of
// its own, whatever the timing asked for.
TEST_F(ModeSet, ViRGEVXKeepsItsOwnHorizontalTimingAt400Pixels)
{
    start("chip=vx memory=8M");
    ASSERT_EQ(set(0x1F5 | GA_MODE_LINEAR, 60).result, 0);
    kxsim::VirgeTiming t = display().timing();
    // The 400x300 line of the table has 392, 432 and 464 for sync start, sync end and total; the
    // values expected here are all different from those.
    EXPECT_EQ(t.hDisplay, 400u);
    EXPECT_EQ(t.hSyncStart, 432u);
    EXPECT_EQ(t.hSyncEnd, 496u);
    EXPECT_EQ(t.hTotal, 528u);
    // The vertical timing still comes from the services.
    EXPECT_EQ(t.vTotal, gtfTiming(400, 300, 60, 0xFFFFFFFF)->timings.vTotal);
}

// Every row with 2D acceleration runs the 2D engine's set-up in its mode
// set (the rows' flags have one of the two 2D bits, not both); the others
// do not. The test module's set-up writes the engine's command register.
TEST_F(ModeSet, ModesWithEitherTwoDBitRunTheEngineSetUp)
{
    // Loaded once, at the first run of this line, and shared by the cases. accelModule() is called
    // first for its side effect, the I/O permission the probe module's code needs.
    static BPD_module *module = [] {
        accelModule(); // the I/O permission
        return BPD_load(KX_TEST_MODULE_DIR "/modesetprobe.bpd");
    }();
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<GA_initDriverFunc>(BPD_findExport(module, "_GA_initDriver"));
    auto install = reinterpret_cast<void (*)(void)>(BPD_findExport(module, "_PROBE_install2DSetUp"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(install, nullptr);
    struct Case {
        uint32_t mode;
        bool twoD;
    } cases[] = {{0x101, true}, {0x111, true}, {0x112, true}, {0x1B0, true}, {0x1F9, true},
                 {0x102, false}, {0x012, false}, {0x003, false}};
    for (const Case &c : cases) {
        // This test brings up the driver of the probe module itself instead of calling start(), so
        // header_ and init_ stay null and the set() and info() helpers cannot be used here.
        configureMachine("chip=dx memory=2M");
        char pattern[] = "/tmp/kxmodeset.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The records are passed to the driver by address, so they are kept in the loop body,
        // where they last until the mode set of this case is done.
        DriverRecords records = defaultRecords();
        records.timing.ListRefreshRates = listRates;
        records.timing.FindTiming = findTiming;
        GA_deviceHeader *h = entry((std::string(pattern) + "/").c_str(), 0, &records.pci, &records.monitor,
                                   &records.imports, &records.timing, 0);
        ASSERT_NE(h, nullptr);
        mapWindows(h);
        ASSERT_EQ(h->InitHardware(), GA_INIT_OK);
        install();
        auto *init = static_cast<GA_initTable *>(h->GetFunctionGroup(GA_GROUP_INIT, 0));
        int32_t x = -1, y = -1, bpl = -1, mem = -1;
        // Emptied right before the mode set, so that writes from InitHardware cannot be taken for
        // the engine's set-up.
        kxsim::machine().clearLog();
        ASSERT_EQ(init->SetVideoMode(c.mode | GA_MODE_NO_CLEAR, &x, &y, &bpl, &mem, 0, nullptr), 0) << hex(c.mode);
        bool setUp = false;
        for (const kxsim::LogEntry &e : kxsim::machine().log()) {
            // The log holds port and memory-mapped accesses, reads and writes alike, so kind,
            // direction, address and value are compared together to recognise the set-up.
            if (e.kind == kxsim::LogEntry::Mmio && e.dir == kxsim::LogEntry::Write &&
                e.address == card().registerBase() + 0x8504 && e.value == 0x8000)
                setUp = true;
        }
        // Compared for equality, so a set-up that runs in a mode without 2D fails the test just
        // like one that is left out.
        EXPECT_EQ(setUp, c.twoD) << "mode " << hex(c.mode) << ": the engine's set-up";
    }
}
