// Refresh timing of the kit: the CRTC blocks of PB_timingForRefresh and
// PB_timingForHSync and the rate of PB_maxRefresh, over a scripted BIOS
// that makes the clocks it is asked for (or none), against what Debian's
// gtf prints and what the host's GTF code computes.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "gtf.h"
#include "kestrix/vbeaf.h"
#include "kxsim/machine.h"
#include "kxsim/stdvga.h"
#include "pbtest.h"

using pbtest::Controller;

namespace {

constexpr uint8_t SENTINEL = 0xC7;

// By default the mode has no double scanning (attribute 0x200) and a maximum pixel clock of zero,
// which the kit takes as none known.
PB_modeRecord modeRecord(uint16_t x, uint16_t y, uint16_t attributes = 0x800F, uint32_t maxPixelClock = 0)
{
    PB_modeRecord r = {};
    r.mode = 0x105;
    r.attributes = attributes;
    r.xResolution = x;
    r.yResolution = y;
    r.bitsPerPixel = 8;
    r.maxPixelClock = maxPixelClock;
    return r;
}

PB_crtcInfo sentinelBlock()
{
    PB_crtcInfo c;
    memset(&c, SENTINEL, sizeof c);
    return c;
}

// The bytes of the block that no timing writes: 0x13, 0x14 and 0x19-0x3A.
bool reservedKept(const PB_crtcInfo &c)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&c);
    // Offsets 0x15 to 0x18 are left out of the check because a timing writes its line rate there.
    for (size_t i = 0x13; i < sizeof c; ++i)
        if ((i < 0x15 || i >= 0x19) && b[i] != SENTINEL)
            return false;
    return true;
}

bool untouched(const PB_crtcInfo &c)
{
    // Both blocks were filled byte by byte, so memcmp can compare them whole, the reserved part
    // included.
    const PB_crtcInfo fresh = sentinelBlock();
    return memcmp(&c, &fresh, sizeof c) == 0;
}

KX_MODULE_CALLBACK int32_t noVideoSave(void) { return 0; }

class KitTiming : public pbtest::ScriptedKit {
protected:
    // A device of this VBE version whose BIOS makes the clocks of `clock`
    // (the one asked, by default), logging each request.
    void open(uint16_t version = 0x300, std::function<int64_t(uint32_t)> clock = nullptr)
    {
        Controller c;
        c.version = version;
        controller(c);
        // The function is kept in a member because the BIOS answer below calls it long after open
        // has returned. Its result is 64 bits wide so that a negative value can mean "no clock"
        // without taking a value from the 32-bit clocks.
        clock_ = clock ? clock : [](uint32_t asked) { return int64_t(asked); };
        // Subfunction 0 of 4F0Bh asks for the closest clock the hardware can make: ECX brings the
        // clock wanted and takes back the one made, in hertz. AX reports success as 0x004F and
        // failure as 0x014F; the upper half of EAX is kept.
        bios().answer(0x10, 0x4F0B, 0, [this](kxtest::BiosRequest &r) {
            requests_.push_back(r.in.ecx);
            int64_t made = clock_(r.in.ecx);
            if (made < 0) {
                r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x014F;
                return;
            }
            r.out.ecx = static_cast<uint32_t>(made);
            r.out.eax = (r.out.eax & 0xFFFF0000u) | 0x004F;
        });
        // The kit with hooks that keep video memory out of files.
        hooks_ = PBHOST_hooks;
        hooks_.AllowVideoSave = noVideoSave;
        kit_ = PBHOST_init(bios().table(), &hooks_);
        state_ = kit().PB_openDevice(0, 0, nullptr);
        ASSERT_NE(state_, nullptr);
    }
    // For modes that must get a timing. The block starts out full of sentinels, so a write to the
    // reserved bytes shows up here for each caller.
    PB_crtcInfo forRefresh(const PB_modeRecord &rec, float hz, int32_t interlaced = 0)
    {
        PB_crtcInfo c = sentinelBlock();
        EXPECT_EQ(kit().PB_timingForRefresh(&rec, hz, interlaced, &c), 1) << rec.xResolution << "x" << rec.yResolution;
        EXPECT_TRUE(reservedKept(c));
        return c;
    }

    std::function<int64_t(uint32_t)> clock_;
    std::vector<uint32_t> requests_;
    PB_deviceState *state_ = nullptr;
    PB_hostHooks hooks_ = {};
};

// What Debian's gtf prints for a mode: the modeline's clock (two decimals)
// and its horizontal and vertical values.
struct GtfLine {
    // The clock stays text, so it is compared at exactly the two decimals printed and no tolerance
    // is needed.
    std::string clock;
    int h[4], v[4]; // display, sync start, sync end, total
};

// If the program cannot be run or prints no modeline, the clock stays empty; a caller has to check
// that before it relies on the numbers.
GtfLine debianGtf(int x, int y, const char *hz)
{
    GtfLine g = {};
    std::string command = "/usr/bin/gtf " + std::to_string(x) + " " + std::to_string(y) + " " + hz;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return g;
    char line[256], name[64], clock[32];
    // Only a line that yields all ten fields is taken: name, clock, four horizontal and four
    // vertical values. Other output fails the scan and is skipped.
    while (fgets(line, sizeof line, p))
        if (sscanf(line, " Modeline %63s %31s %d %d %d %d %d %d %d %d", name, clock, &g.h[0], &g.h[1], &g.h[2],
                   &g.h[3], &g.v[0], &g.v[1], &g.v[2], &g.v[3]) == 10)
            g.clock = clock;
    pclose(p);
    return g;
}

TEST_F(KitTiming, ForARefreshAsDebianGtfTimesIt)
{
    open();
    const struct {
        int x, y;
        const char *hz;
    } cases[] = {{640, 480, "60"},   {640, 480, "85"},   {800, 600, "75"},   {1024, 768, "85"},  {1152, 864, "70"},
                 {1280, 1024, "60"}, {1600, 1200, "75"}, {1920, 1080, "60"}, {720, 576, "50"},   {1280, 720, "50"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << " at " << c.hz);
        GtfLine want = debianGtf(c.x, c.y, c.hz);
        ASSERT_FALSE(want.clock.empty()) << "no modeline from /usr/bin/gtf";
        // The rate is parsed from the same string that gtf was given, so both sides start from the
        // same number.
        PB_crtcInfo got = forRefresh(modeRecord(uint16_t(c.x), uint16_t(c.y)), strtof(c.hz, nullptr));
        EXPECT_EQ(got.horizontalTotal, want.h[3]);
        EXPECT_EQ(got.horizontalSyncStart, want.h[1]);
        EXPECT_EQ(got.horizontalSyncEnd, want.h[2]);
        EXPECT_EQ(got.verticalTotal, want.v[3]);
        EXPECT_EQ(got.verticalSyncStart, want.v[1]);
        EXPECT_EQ(got.verticalSyncEnd, want.v[2]);
        char clock[32];
        // The kit's clock is in hertz and gtf prints megahertz: 23860000 becomes 23.86.
        snprintf(clock, sizeof clock, "%.2f", got.pixelClock / 1e6);
        EXPECT_EQ(clock, want.clock);
        // GTF's polarity for the larger modes, 640x480 included.
        EXPECT_EQ(got.flags, 0x04);
        // The rate the clock gives, and its line rate at 0x15.
        GTF_timings t;
        // The reference is computed from the clock found, not from the rate asked, since the
        // search moves in steps and may settle slightly beside that rate.
        ASSERT_EQ(GTF_calcTimings(c.x, c.y, got.pixelClock / 1e6, GTF_BY_PIXCLK, 0, 0, &t), 1);
        // The rate is stored in hundredths of a hertz with the rest cut off: 59.947 Hz gives 5994.
        EXPECT_EQ(got.refreshRate, uint16_t(float(t.vFreq) * 100));
        EXPECT_FLOAT_EQ(got.horizontalFrequency, float(t.hFreq));
    }
}

TEST_F(KitTiming, VgaAt60HzIsTheFormulasWorkedExample)
{
    open();
    PB_crtcInfo got = forRefresh(modeRecord(640, 480), 60);
    // Both arrays hold total, sync start and sync end, first horizontal and then vertical.
    const uint16_t want[] = {800, 656, 720, 497, 481, 484};
    const uint16_t values[] = {got.horizontalTotal,   got.horizontalSyncStart, got.horizontalSyncEnd,
                               got.verticalTotal,     got.verticalSyncStart,   got.verticalSyncEnd};
    EXPECT_EQ(std::vector<uint16_t>(values, values + 6), std::vector<uint16_t>(want, want + 6));
    // The search asks for the clocks of rates from 59 Hz up in 0.1 Hz steps.
    EXPECT_GE(requests_.size(), 60u);
    // Sixty requests in steps of 0.1 Hz from 59 reach 64.9 Hz and sixty-one reach 65, so the
    // search does not stop at the 60 Hz asked for.
    EXPECT_LE(requests_.size(), 61u);
    // A higher rate needs a higher clock. Equal neighbours still count as sorted.
    EXPECT_TRUE(std::is_sorted(requests_.begin(), requests_.end()));
}

TEST_F(KitTiming, TheKitKeepsItsOwnParameterSet)
{
    open();
    GTF_params host, changed;
    GTF_getParams(&host);
    changed = host;
    // Other values for the gradient and sync width would move the horizontal total and sync
    // positions if the kit read the host's parameters.
    changed.mGradient = 300;
    changed.hSync = 12;
    GTF_setParams(&changed);
    PB_crtcInfo got = forRefresh(modeRecord(640, 480), 60);
    // The parameters are put back before the checks because they are global to the host's GTF
    // code, with which other tests compute their references.
    GTF_setParams(&host);
    EXPECT_EQ(got.horizontalTotal, 800);
    EXPECT_EQ(got.horizontalSyncStart, 656);
    EXPECT_EQ(got.horizontalSyncEnd, 720);
}

TEST_F(KitTiming, PolarityAndDoubleScanBySizeAndLines)
{
    open();
    // In the flags, 0x01 is double scanning, 0x02 interlace, 0x04 negative horizontal sync and
    // 0x08 negative vertical sync. Attribute 0x200 permits double scanning, and a doubled mode
    // takes the polarity of its doubled height: 320x240 has 0x0C as it is, but 0x04 when timed as
    // 480 lines.
    const struct {
        uint16_t x, y, attributes;
        float hz;
        uint8_t flags;
        uint16_t lines; // the vertical display the timing was made for
    } cases[] = {
        {320, 200, 0x820F, 70, 0x01 | 0x04, 400}, // double-scanned
        {640, 350, 0x800F, 70, 0x08, 350},
        {640, 400, 0x800F, 70, 0x04, 400},
        {640, 480, 0x800F, 60, 0x04, 480},
        {320, 240, 0x800F, 60, 0x0C, 240},
        {320, 240, 0x820F, 60, 0x01 | 0x04, 480},
        {512, 384, 0x820F, 75, 0x01 | 0x04, 768},
        {512, 384, 0x820F, 75.1f, 0x04, 384}, // above 75 Hz never doubled
        {640, 480, 0x820F, 60, 0x04, 480},    // not narrower than 640
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << " attributes 0x" << std::hex << c.attributes
                                        << std::dec << " at " << c.hz);
        PB_crtcInfo got = forRefresh(modeRecord(c.x, c.y, c.attributes), c.hz);
        EXPECT_EQ(got.flags, c.flags);
        // The vertical sync starts one line (the front porch) below the display.
        EXPECT_EQ(got.verticalSyncStart, c.lines + 1);
    }
    // Interlaced, 768 lines make fields of 384, so the sync starts at 385.
    PB_crtcInfo interlaced = forRefresh(modeRecord(1024, 768), 87, 1);
    EXPECT_EQ(interlaced.flags, 0x02 | 0x04);
    EXPECT_EQ(interlaced.verticalSyncStart, 385) << "a field of half the lines";
}

// The block found for a rate is the one the BIOS receives when the mode is
// set with it (its first 19 bytes, the CRTC flag with the mode number).
TEST_F(KitTiming, TheModeIsSetAtTheTimingFound)
{
    open();
    pbtest::Mode m;
    // The mode set is passed on to the simulated machine's BIOS, so the scripted mode has to name
    // the framebuffer address of that machine's adapter.
    m.physBase = kxsim::machine().find<kxsim::StdVga>("stdvga")->lfbBase();
    mode(0x101, m);
    // A VBE 3.0 BIOS gives the linear line length apart.
    VBE_modeInfo info;
    // The mode block is stored as raw bytes, so it is copied into the structure, changed and
    // copied back.
    memcpy(&info, modeBlocks_.at(0x101).data(), sizeof info);
    info.linBytesPerScanLine = info.bytesPerScanLine;
    memcpy(modeBlocks_.at(0x101).data(), &info, sizeof info);
    uint32_t asked = 0;
    std::vector<uint8_t> handed;
    // For 4F02h, BL is the low byte of the mode number and not a subfunction, so the answer has to
    // match any value.
    bios().answer(0x10, 0x4F02, kxtest::ScriptedBios::kAnyBl, [&](kxtest::BiosRequest &r) {
        asked = r.in.ebx & 0xFFFF;
        // ES:DI points to a CRTC block only if the mode number carries the CRTC flag. The number
        // is saved above, before the flag is cleared for the video BIOS.
        if (asked & PB_MODE_CRTC) {
            const uint8_t *block = r.at(r.segs.es, r.in.edi & 0xFFFF);
            handed.assign(block, block + 19);
        }
        // The video BIOS sets the mode at its own timing.
        r.in.ebx &= ~uint32_t(PB_MODE_CRTC);
        r.passOn();
    });
    PB_modeRecord rec;
    ASSERT_EQ(kit().PB_queryMode(0x101, &rec), 1);
    PB_crtcInfo crtc = forRefresh(rec, 75);
    GtfLine want = debianGtf(640, 480, "75");
    EXPECT_EQ(crtc.horizontalTotal, want.h[3]);
    EXPECT_EQ(crtc.verticalTotal, want.v[3]);
    ASSERT_EQ(kit().PB_enterModeExt(0x4101 | PB_MODE_CRTC, 1, 0, 1, &crtc), 1);
    EXPECT_EQ(asked, 0x4101u | PB_MODE_CRTC);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&crtc);
    // The 19 bytes are six 16-bit totals and sync positions (12), the flags (1), the pixel clock
    // (4) and the refresh rate (2).
    EXPECT_EQ(handed, std::vector<uint8_t>(bytes, bytes + 19));
    kit().PB_restoreTextMode();
}

TEST_F(KitTiming, NoClockNoTiming)
{
    // Each clock request fails, so neither function has a clock to build a timing on.
    open(0x300, [](uint32_t) { return int64_t(-1); });
    PB_modeRecord rec = modeRecord(640, 480);
    PB_crtcInfo c = sentinelBlock();
    EXPECT_EQ(kit().PB_timingForRefresh(&rec, 60, 0, &c), 0);
    EXPECT_EQ(kit().PB_timingForHSync(&rec, 31.5f, 0, 0, &c), 0);
    // One block went through both calls, so a write by either of them would show.
    EXPECT_TRUE(untouched(c));
    EXPECT_GE(requests_.size(), 61u) << "every step and the horizontal timing asked";
}

TEST_F(KitTiming, ForAHorizontalFrequencyAtTheClockMade)
{
    // The BIOS makes 25.175 MHz whatever it is asked, which fixes the totals expected below.
    open(0x300, [](uint32_t) { return int64_t(25175000); });
    const struct {
        uint16_t x, y, attributes;
        float kHz;
        int32_t hNeg, vNeg;
        // The total is rounded to the nearest pixel and then cut to whole cells. At 35 kHz,
        // 25175000 / 35000 is 719.3, so 719 and then 89 cells, or 712.
        uint16_t hTotal;
        uint8_t flags;
    } cases[] = {
        // 799 = floor(25175000 / 31500 + 0.5), in whole cells of 8.
        {640, 480, 0x800F, 31.5f, 0, 0, 792, 0x00}, // more than 400 lines: the caller's polarities
        {640, 480, 0x800F, 31.5f, 1, 1, 792, 0x0C},
        {800, 600, 0x800F, 35.0f, 1, 0, 712, 0x04}, // wider than 640: the same
        {800, 600, 0x800F, 35.0f, 0, 1, 712, 0x08},
        {640, 350, 0x800F, 31.5f, 1, 0, 792, 0x08}, // small modes keep the VGA polarities
        {320, 200, 0x820F, 31.5f, 0, 1, 792, 0x01 | 0x04},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << " at " << c.kHz << " kHz");
        PB_modeRecord rec = modeRecord(c.x, c.y, c.attributes);
        PB_crtcInfo got = sentinelBlock();
        ASSERT_EQ(kit().PB_timingForHSync(&rec, c.kHz, c.hNeg, c.vNeg, &got), 1);
        EXPECT_TRUE(reservedKept(got));
        // A double-scanned mode is timed for twice its lines, so 320x200 is computed as 400.
        int lines = c.attributes & 0x200 ? 2 * c.y : c.y;
        GTF_timings g;
        ASSERT_EQ(GTF_calcTimings(c.x, lines, c.kHz, GTF_BY_HFREQ, 0, 0, &g), 1);
        EXPECT_EQ(got.horizontalTotal, c.hTotal);
        // The vertical total is refitted to the clock made and the cut horizontal total, to stay
        // near GTF's refresh rate. With 792 pixels and a rate of 60 Hz, 25175000 / 47520 is 529.8,
        // which rounds to 530.
        EXPECT_EQ(got.verticalTotal, uint16_t(floor(25175000.0 / (c.hTotal * g.vFreq) + 0.5)));
        // The sync positions and the two rates, unlike the totals, stay GTF's values for the line
        // rate asked for.
        EXPECT_EQ(got.horizontalSyncStart, g.hSyncStart);
        EXPECT_EQ(got.horizontalSyncEnd, g.hSyncEnd);
        EXPECT_EQ(got.verticalSyncStart, g.vSyncStart);
        EXPECT_EQ(got.verticalSyncEnd, g.vSyncEnd);
        EXPECT_EQ(got.pixelClock, 25175000u);
        EXPECT_EQ(got.refreshRate, uint16_t(g.vFreq * 100));
        EXPECT_FLOAT_EQ(got.horizontalFrequency, float(g.hFreq));
        EXPECT_EQ(got.flags, c.flags);
        // The clock asked is GTF's for that line rate.
        ASSERT_FALSE(requests_.empty());
        // The volatile store forces the product to the width of a double. Kept in a wider
        // register, it could be cut to a neighbouring hertz on the next line.
        volatile double hz = g.dotClock * 1e6; // rounded to double, as the formula is
        // The requests of all cases pile up in one list, so the current one is the last.
        EXPECT_EQ(requests_.back(), uint32_t(hz));
    }
}

TEST_F(KitTiming, TheHighestRateAtTheModesMaximumClock)
{
    open();
    const struct {
        uint16_t x, y, attributes;
        uint32_t maxClock;
        int32_t interlaced;
        // The reference gets the lines of the whole frame even when interlaced, as the interlace
        // flag is passed to it separately. No rate is asked for here that could exceed the 75 Hz
        // limit, so attribute 0x200 alone decides on doubling: 384 lines count as 768.
        int lines;
    } cases[] = {
        {1024, 768, 0x800F, 135000000, 0, 768}, {1024, 768, 0x800F, 135000000, 1, 768},
        {640, 480, 0x800F, 25175000, 0, 480},   {512, 384, 0x820F, 50000000, 0, 768}, // always doubled
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << " interlaced " << c.interlaced);
        PB_modeRecord rec = modeRecord(c.x, c.y, c.attributes, c.maxClock);
        float hz = -1;
        ASSERT_EQ(kit().PB_maxRefresh(&rec, c.interlaced, &hz), 1);
        GTF_timings t;
        ASSERT_EQ(GTF_calcTimings(c.x, c.lines, c.maxClock * 0.000001, GTF_BY_PIXCLK, 0, c.interlaced, &t), 1);
        EXPECT_FLOAT_EQ(hz, float(t.vFreq));
    }
    // A mode without a maximum clock has no highest rate.
    PB_modeRecord none = modeRecord(640, 480);
    // No rate is negative, so -1 still being there shows that nothing was written.
    float hz = -1;
    EXPECT_EQ(kit().PB_maxRefresh(&none, 0, &hz), 0);
    EXPECT_EQ(hz, -1);
}

TEST_F(KitTiming, WithoutRefreshControlNothingIsComputedOrWritten)
{
    // The clock call 4F0Bh came with VBE 3.0, so a device opened on version 2.0 has no refresh
    // control.
    open(0x200);
    ASSERT_EQ(state_->haveRefreshControl, 0);
    // Opening the device makes BIOS calls of its own. They are cleared from the log so that the
    // last check sees only those of the three functions.
    bios().clearCalls();
    // The record has a maximum clock, so PB_maxRefresh cannot be refusing for lack of one.
    PB_modeRecord rec = modeRecord(640, 480, 0x800F, 135000000);
    PB_crtcInfo c = sentinelBlock();
    float hz = -1;
    EXPECT_EQ(kit().PB_maxRefresh(&rec, 0, &hz), 0);
    EXPECT_EQ(kit().PB_timingForRefresh(&rec, 60, 0, &c), 0);
    EXPECT_EQ(kit().PB_timingForHSync(&rec, 31.5f, 0, 0, &c), 0);
    EXPECT_EQ(hz, -1);
    EXPECT_TRUE(untouched(c));
    EXPECT_TRUE(bios().calls().empty());
}

// The driver's entry points are plain functions, so the log is a global and the test has to empty
// it first.
std::vector<int32_t> driverRequests;
// Grants any clock asked for, as the default scripted BIOS does, and notes the mode it was asked
// about.
KX_MODULE_CALLBACK int32_t closestClock(AF_driverHeader *, int32_t mode, int32_t clock)
{
    driverRequests.push_back(mode);
    return clock;
}
KX_MODULE_CALLBACK int32_t noModes(AF_driverHeader *, int32_t, AF_modeInfo *) { return -1; }

TEST_F(KitTiming, ADriversClocksComeFromTheDriver)
{
    driverRequests.clear();
    AF_driverHeader driver = {};
    driver.afVersion = 0x200;
    driver.GetVideoModeInfo = noModes;
    driver.GetClosestPixelClock = reinterpret_cast<decltype(driver.GetClosestPixelClock)>(closestClock);
    // The driver has to be handed over before the device is opened on it.
    kit().PB_useLoadedDriver(&driver);
    ASSERT_NE(kit().PB_openDevice(1, 0, nullptr), nullptr);
    bios().clearCalls();
    // The fixture's open() was not called, so no 4F0Bh answer is scripted and the clocks have to
    // come from the driver. The totals match those of the scripted BIOS for the same mode.
    PB_crtcInfo got = forRefresh(modeRecord(640, 480), 60);
    EXPECT_EQ(got.horizontalTotal, 800);
    EXPECT_EQ(got.verticalTotal, 497);
    ASSERT_FALSE(driverRequests.empty());
    // The driver is asked with the number in the mode record, which modeRecord sets to 0x105.
    EXPECT_EQ(driverRequests[0], 0x105);
    EXPECT_EQ(callsOf(0x4F0B), 0u);
}

TEST_F(KitTiming, OnTheVideoBiosNoneIsAvailable)
{
    PB_libraryExports &pb = kit(&PM_serviceTable);
    ASSERT_NE(pb.PB_openDevice(0, 0, nullptr), nullptr);
    PB_modeRecord rec;
    ASSERT_EQ(pb.PB_queryMode(0x101, &rec), 1);
    // The block and the rate are shared by the three calls, so the checks at the end cover a write
    // by any of them.
    PB_crtcInfo c = sentinelBlock();
    float hz = -1;
    EXPECT_EQ(pb.PB_maxRefresh(&rec, 0, &hz), 0) << "the BIOS reports no maximum clock";
    EXPECT_EQ(pb.PB_timingForRefresh(&rec, 60, 0, &c), 0) << "the BIOS makes no clock";
    EXPECT_EQ(pb.PB_timingForHSync(&rec, 31.5f, 0, 0, &c), 0);
    EXPECT_EQ(hz, -1);
    EXPECT_TRUE(untouched(c));
}

} // namespace
