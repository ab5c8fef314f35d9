// Pixel clocks of accelmod on each simulated chip: GetNearestPixelClock
// against a brute-force search over M, N and R written here, and the clock
// the simulated synthesiser runs at once the clock is programmed (through
// the test module accelprobe, which runs the mode set's clock step alone).
#include <gtest/gtest.h>
#include <math.h>

#include "kxsim/virgeclock.h"
#include "probe.h"

using namespace kxaccel;
using kxsim::VirgeChip;
using kxsim::VirgeClock;

namespace {

// The synthesiser of each chip as its data sheet gives it.
struct ChipPll {
    VirgeChip chip;
    const char *keyword;
    double vcoMin, vcoMax; // MHz
};
const ChipPll kChips[] = {
    {VirgeChip::Virge, "virge", 135, 270},
    {VirgeChip::VirgeDxGx, "dx", 135, 270},
    {VirgeChip::VirgeVx, "vx", 220, 440},
    {VirgeChip::VirgeGx2, "gx2", 170, 340},
};

void PrintTo(const ChipPll &c, std::ostream *out) { *out << c.keyword; }

constexpr double kReference = 14.31818;
constexpr int kRMax = 4;
constexpr double kTolerance = 655 / 65536.0; // MHz (about 0.01), around clocks to keep clear of

struct Choice {
    int m = 0, n = 0, r = 0; // M and N themselves (2-127, 2-31)
    double vco() const { return kReference * m / n; }
    double out() const { return vco() / (1 << r); }
};

// The nearest clock by the search's rules: a target below the lowest
// output is raised to it; the post divider is the largest R (at most 4) at
// which target x 2^R stays within the oscillator's maximum; the pair whose
// oscillator is nearest target x 2^R wins, the first in M-then-N order on
// a tie; outputs within 0.01 MHz of MCLK x 2^j / 4 (j = 0 to 6) are never
// made once a memory clock is in effect.
Choice bruteForce(const ChipPll &c, double target, double memoryClock)
{
    double lowest = c.vcoMin / (1 << kRMax);
    if (target < lowest)
        target = lowest;
    Choice best;
    best.r = kRMax;
    while (best.r > 0 && target * (1 << best.r) > c.vcoMax)
        --best.r;
    double want = target * (1 << best.r);
    double bestDistance = INFINITY;
    for (int m = 2; m <= 127; ++m) {
        for (int n = 2; n <= 31; ++n) {
            Choice t{m, n, best.r};
            bool excluded = false;
            for (int j = 0; memoryClock > 0 && j <= 6; ++j)
                excluded |= fabs(t.out() - memoryClock * (1 << j) / 4) <= kTolerance;
            if (excluded)
                continue;
            double d = fabs(t.vco() - want);
            if (d < bestDistance) {
                bestDistance = d;
                best = t;
            }
        }
    }
    return best;
}

// The target the search is given for a clock in Hz: whole 10 kHz steps.
double targetOf(uint64_t hz) { return double(hz / 10000) / 100; }

// What the simulated synthesiser was loaded with, as M, N and R.
Choice loaded(VirgeChip chip)
{
    const VirgeClock::Pll &p = VirgeClock::of(card()).pixelPll();
    Choice c{int(p.m) + 2, int(p.n) + 2, int(p.r)};
    if (p.halved)
        ++c.r;
    return c;
}

std::string describe(const Choice &c)
{
    char text[96];
    snprintf(text, sizeof text, "M %d N %d R %d (VCO %.5f MHz, %.5f MHz)", c.m, c.n, c.r, c.vco(), c.out());
    return text;
}

// The clocks of common timings from 20 to 230 MHz.
const double kTableMHz[] = {20.0,  22.5,  25.175, 28.322, 31.5,  33.3,  36.0,  40.0,   44.9,   49.5,  50.0,
                            56.25, 65.0,  68.18,  75.0,   78.75, 94.5,  100.0, 108.0,  121.75, 135.0, 135.01,
                            148.5, 157.5, 162.0,  175.5,  189.0, 202.5, 216.0, 229.5,  230.0};

// A chip started through a module: accelmod or the probe.
class ClockTest : public ::testing::TestWithParam<ChipPll> {
protected:
    void start(BPD_module *module)
    {
        configureMachine(std::string("chip=") + GetParam().keyword + " memory=4M");
        DriverRecords records = defaultRecords();
        useFixedTimings(records);
        GA_deviceHeader *header = nullptr;
        ASSERT_EQ(startModule(module, freshDir(), records, &header), GA_INIT_OK);
        init_ = initGroup(header);
        ASSERT_NE(init_, nullptr);
        ASSERT_NE(init_->GetNearestPixelClock, nullptr);
    }
    void TearDown() override
    {
        expectNoCardErrors();
    }
    int32_t nearest(uint32_t mode, uint32_t hz) { return init_->GetNearestPixelClock(mode, hz); }
    // Programs the clock of a mode through the probe; the clock select.
    int32_t program(uint32_t mode, uint32_t hz) { return probe().programPixelClock(mode, hz); }
    double dclk() { return VirgeClock::of(card()).dclkMHz(); }
    // The memory clock the card runs at, as the synthesiser has it.
    double memoryClock() { return VirgeClock::of(card()).mclkMHz(); }

    // The loaded setting is the brute force's, or one exactly as near
    // within the driver's fixed-point resolution; never another pair of the
    // same oscillator frequency (the first such pair wins).
    void expectLoadedIsNearest(double target, double mclk, const char *what)
    {
        Choice want = bruteForce(GetParam(), target, mclk);
        Choice got = loaded(GetParam().chip);
        double wantDistance = fabs(want.vco() - target * (1 << want.r));
        double gotDistance = fabs(got.vco() - target * (1 << want.r));
        EXPECT_EQ(got.r, want.r) << what << ": loaded " << describe(got) << ", nearest " << describe(want);
        EXPECT_LE(gotDistance, wantDistance + 2e-4)
            << what << ": loaded " << describe(got) << ", nearest " << describe(want);
        if (fabs(got.vco() - want.vco()) < 1e-9) {
            EXPECT_TRUE(got.m == want.m && got.n == want.n)
                << what << ": loaded " << describe(got) << ", the first pair of that frequency is " << describe(want);
        }
    }

    GA_initTable *init_ = nullptr;
};

const uint16_t kMode640x480x8 = 0x101; // pixel clock code 0: k = 1

} // namespace

// --- GetNearestPixelClock ---

TEST_P(ClockTest, NearestClockIsTheBruteForceNearestFrom20To230MHz)
{
    start(accelModule());
    for (double mhz = 20.0; mhz <= 230.0; mhz += 0.73) {
        uint32_t hz = static_cast<uint32_t>(llround(mhz * 1e6));
        Choice want = bruteForce(GetParam(), targetOf(hz), 0);
        int32_t got = nearest(kMode640x480x8, hz);
        // The answer is the clock made, rounded to 10 kHz.
        EXPECT_NEAR(got, want.out() * 1e6, 5300) << hz << " Hz: nearest " << describe(want);
    }
}

TEST_P(ClockTest, NearestClockOfAModeNotInTheTableIsRefused)
{
    start(accelModule());
    EXPECT_EQ(nearest(0x1FF, 50000000), -1);
    EXPECT_EQ(nearest(0x000, 50000000), -1);
    // Only the mode number counts: the flags above bit 8 do not.
    EXPECT_EQ(nearest(kMode640x480x8 | GA_MODE_LINEAR | GA_MODE_NO_CLEAR, 50000000),
              nearest(kMode640x480x8, 50000000));
}

TEST_P(ClockTest, ATargetBelowTheLowestClockIsRaisedToIt)
{
    start(accelModule());
    double lowest = GetParam().vcoMin / 16; // 8.4375 MHz on the ViRGE
    Choice want = bruteForce(GetParam(), lowest, 0);
    for (uint32_t hz : {1u, 1000000u, 5000000u})
        EXPECT_NEAR(nearest(kMode640x480x8, hz), want.out() * 1e6, 5300) << hz << " Hz";
    EXPECT_NEAR(want.out(), lowest, 0.05);
}

// Above the oscillator's maximum the post divider stops at R = 0: the
// clock is met as closely as M and N allow, never through a negative R.
TEST_P(ClockTest, ClocksAboveTheOscillatorMaximumAreMetWithoutAPostDivider)
{
    start(probe().module);
    for (double mhz : {GetParam().vcoMax + 30, 300.0, 450.0}) {
        uint32_t hz = static_cast<uint32_t>(mhz * 1e6);
        int32_t got = nearest(kMode640x480x8, hz);
        EXPECT_NEAR(got, hz, 0.01 * hz) << mhz << " MHz";
        ASSERT_EQ(program(kMode640x480x8, hz), 3);
        EXPECT_EQ(loaded(GetParam().chip).r, 0) << mhz << " MHz";
        EXPECT_NEAR(dclk() * 1e6, got, 5300) << mhz << " MHz";
    }
}

// The arithmetic is 32-bit: a clock above 327.67 MHz (a 16-bit count of
// 10 kHz steps) neither wraps nor comes back as a tiny clock.
TEST_P(ClockTest, ClocksPast327MHzKeepTheirSize)
{
    start(accelModule());
    double highest = kReference * 127 / 2; // the largest clock the synthesiser makes
    struct Case {
        uint32_t hz;
        double expectMHz;
    } cases[] = {
        {327680000u, 327.68}, {400000000u, 400.0}, {655360000u, 655.36}, {1000000000u, highest},
        {0xFFFFFFFFu, highest},
    };
    for (const Case &c : cases) {
        int32_t got = nearest(kMode640x480x8, c.hz);
        EXPECT_NEAR(got / 1e6, c.expectMHz, c.expectMHz * 0.01) << c.hz << " Hz";
    }
    // Mode 0x013 doubles the clock it programs, and halves the answer.
    EXPECT_NEAR(nearest(0x013, 200000000u) / 1e6, 200.0, 2.0);
}

TEST_P(ClockTest, AStandardVgaRowGetsThePllsNearestClockToo)
{
    start(accelModule());
    // The fixed 25.18 and 28.32 MHz clocks serve the programming only.
    for (uint32_t hz : {25180000u, 28320000u}) {
        Choice want = bruteForce(GetParam(), targetOf(hz), 0);
        EXPECT_NEAR(nearest(0x012, hz), want.out() * 1e6, 5300) << hz << " Hz";
    }
}

// --- programming ---

TEST_P(ClockTest, ProgrammingLeavesTheSynthesiserAtThePromisedClock)
{
    start(probe().module);
    VirgeClock &clock = VirgeClock::of(card());
    for (double mhz : kTableMHz) {
        uint32_t hz = static_cast<uint32_t>(llround(mhz * 1e6));
        int32_t promised = nearest(kMode640x480x8, hz);
        unsigned loads = clock.loads();
        ASSERT_EQ(program(kMode640x480x8, hz), 3) << mhz << " MHz: the synthesiser's clock select";
        EXPECT_EQ(clock.loads(), loads + 1) << mhz << " MHz: one load of the new setting";
        EXPECT_EQ(clock.clockSelect(), 3u) << mhz << " MHz";
        EXPECT_NEAR(clock.pixelClockMHz() * 1e6, promised, 5300)
            << mhz << " MHz: promised " << promised << " Hz, the synthesiser makes " << describe(loaded(GetParam().chip));
        expectLoadedIsNearest(targetOf(hz), 0, std::to_string(mhz).c_str());
    }
}

TEST_P(ClockTest, StandardVgaRowsUseTheFixedClocksWithoutTheSynthesiser)
{
    start(probe().module);
    VirgeClock &clock = VirgeClock::of(card());
    VirgeClock::Pll before = clock.pixelPll();
    unsigned loads = clock.loads();
    struct Case {
        uint32_t hz;
        int32_t select;
        double clockMHz;
    } cases[] = {
        {25180000u, 0, 25.175}, {25175000u, 0, 25.175}, {28320000u, 1, 28.322}, {28322000u, 1, 28.322},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(program(0x012, c.hz), c.select) << c.hz << " Hz";
        EXPECT_EQ(clock.clockSelect(), unsigned(c.select)) << c.hz << " Hz";
        EXPECT_DOUBLE_EQ(clock.pixelClockMHz(), c.clockMHz) << c.hz << " Hz";
    }
    EXPECT_EQ(clock.loads(), loads) << "the synthesiser was not loaded";
    EXPECT_EQ(clock.pixelPll().m, before.m);
    EXPECT_EQ(clock.pixelPll().n, before.n);
    // Another clock on the same row comes from the synthesiser.
    EXPECT_EQ(program(0x012, 31500000u), 3);
    EXPECT_NEAR(clock.pixelClockMHz() * 1e6, nearest(0x012, 31500000u), 5300);
    // A 2D mode at 25.18 MHz is programmed into the synthesiser too.
    EXPECT_EQ(program(kMode640x480x8, 25180000u), 3);
    EXPECT_NEAR(clock.pixelClockMHz() * 1e6, nearest(kMode640x480x8, 25180000u), 5300);
}

// Before the first mode set no memory clock is in effect: a clock at the
// memory clock can be made. Once the mode set's memory-clock step has run,
// no clock within 0.01 MHz of MCLK x 2^j / 4 is chosen.
TEST_P(ClockTest, TheMemoryClockAndItsMultiplesAreKeptClearOfOnceInEffect)
{
    start(probe().module);
    double mclk = memoryClock();
    EXPECT_NEAR(probe().startupMemoryClock() / 65536.0, mclk, 0.001) << "the memory clock read at the start";
    uint32_t atMclk = static_cast<uint32_t>(llround(mclk * 1e6));
    EXPECT_NEAR(nearest(kMode640x480x8, atMclk) / 1e6, mclk, kTolerance) << "no exclusion before a mode set";

    probe().programMemoryClock();
    for (double multiple : {mclk / 2, mclk, 2 * mclk, 4 * mclk}) {
        if (multiple < 20 || multiple > 230)
            continue;
        uint32_t hz = static_cast<uint32_t>(llround(multiple * 1e6));
        ASSERT_EQ(program(kMode640x480x8, hz), 3);
        for (int j = 0; j <= 6; ++j)
            EXPECT_GE(fabs(dclk() - mclk * (1 << j) / 4), kTolerance * 0.99)
                << "asked for " << multiple << " MHz, made " << dclk() << " MHz, at MCLK x 2^" << j << " / 4";
        expectLoadedIsNearest(targetOf(hz), mclk, "at a multiple of the memory clock");
        EXPECT_NEAR(nearest(kMode640x480x8, hz), dclk() * 1e6, 5300);
    }
}

INSTANTIATE_TEST_SUITE_P(Chips, ClockTest, ::testing::ValuesIn(kChips),
                         [](const ::testing::TestParamInfo<ChipPll> &info) { return std::string(info.param.keyword); });

// --- what each chip's registers hold ---

namespace {

class ChipClockTest : public ::testing::Test {
protected:
    void start(const char *chip)
    {
        configureMachine(std::string("chip=") + chip + " memory=4M");
        DriverRecords records = defaultRecords();
        useFixedTimings(records);
        GA_deviceHeader *header = nullptr;
        ASSERT_EQ(startModule(probe().module, freshDir(), records, &header), GA_INIT_OK);
        init_ = initGroup(header);
    }
    int32_t nearest(uint32_t mode, uint32_t hz) { return init_->GetNearestPixelClock(mode, hz); }
    GA_initTable *init_ = nullptr;
    void TearDown() override
    {
        expectNoCardErrors();
    }
    uint8_t sr(uint8_t index) { return card().sequencer(index); }
    uint8_t cr(uint8_t index) { return card().crtc(index); }
    double dclk() { return VirgeClock::of(card()).dclkMHz(); }
};

} // namespace

// The ViRGE and ViRGE/DX/GX make R > 0 as R - 1 and the halving bit
// (SR15 bit 4); a clock that needs no post divider clears the bit again,
// or a halving an earlier clock left would halve it.
TEST_F(ChipClockTest, TheHalvingBitStandsForOneStepOfTheViRGEPostDivider)
{
    for (const char *chip : {"virge", "dx"}) {
        start(chip);
        ASSERT_EQ(probe().programPixelClock(0x101, 10000000u), 3); // R = 4
        EXPECT_TRUE(sr(0x15) & 0x10) << chip << ": SR15 0x" << std::hex << int(sr(0x15));
        EXPECT_EQ((sr(0x12) >> 5) & 3, 3) << chip << ": SR12 0x" << std::hex << int(sr(0x12));
        EXPECT_NEAR(dclk(), 10.0, 0.05) << chip;
        ASSERT_EQ(probe().programPixelClock(0x101, 150000000u), 3); // R = 0
        EXPECT_FALSE(sr(0x15) & 0x10) << chip << ": SR15 0x" << std::hex << int(sr(0x15));
        EXPECT_EQ((sr(0x12) >> 5) & 3, 0) << chip << ": SR12 0x" << std::hex << int(sr(0x12));
        EXPECT_NEAR(dclk(), 150.0, 0.5) << chip;
    }
}

// A mode of pixel clock code 1 (two pixels a clock, the ViRGE's and the
// ViRGE/DX/GX's 8-bit modes from 1280 wide): the search is for half the
// pixel clock, and the answer is twice the clock found.
TEST_F(ChipClockTest, TwoPixelsAClockHalveTheProgrammedClock)
{
    const uint16_t mode1280x1024x8 = 0x107;
    for (const char *chip : {"virge", "dx"}) {
        start(chip);
        for (uint32_t hz : {216000000u, 157500000u, 108000000u}) {
            int32_t promised = nearest(mode1280x1024x8, hz);
            EXPECT_EQ(promised, 2 * nearest(0x101, hz / 2)) << chip << " " << hz << " Hz";
            ASSERT_EQ(probe().programPixelClock(mode1280x1024x8, hz), 3);
            EXPECT_NEAR(dclk() * 1e6, promised / 2.0, 5300) << chip << " " << hz << " Hz";
        }
    }
    // The ViRGE/VX runs the same mode at its pixel clock.
    start("vx");
    EXPECT_NEAR(nearest(mode1280x1024x8, 108000000u), 108000000, 300000);
    ASSERT_EQ(probe().programPixelClock(mode1280x1024x8, 108000000u), 3);
    EXPECT_NEAR(dclk(), 108.0, 0.3);
}

// The ViRGE/VX holds R in SR12 bits 5-7 and runs clocks above 135 MHz in
// two cycles (CR67 bit 4, SR18 bit 7, SR15 bit 6 with bit 4 clear).
TEST_F(ChipClockTest, TheViRGEVXTakesItsPostDividerWholeAndTwoCyclesAbove135MHz)
{
    start("vx");
    ASSERT_EQ(probe().programPixelClock(0x101, 20000000u), 3); // R = 4
    EXPECT_EQ(sr(0x12) >> 5, 4) << "SR12 0x" << std::hex << int(sr(0x12));
    EXPECT_NEAR(dclk(), 20.0, 0.05);
    EXPECT_FALSE(cr(0x67) & 0x10);
    EXPECT_FALSE(sr(0x18) & 0x80);

    card().setSequencer(0x15, sr(0x15) | 0x10);
    ASSERT_EQ(probe().programPixelClock(0x101, 150000000u), 3);
    EXPECT_TRUE(cr(0x67) & 0x10) << "CR67 0x" << std::hex << int(cr(0x67));
    EXPECT_TRUE(sr(0x18) & 0x80) << "SR18 0x" << std::hex << int(sr(0x18));
    EXPECT_EQ(sr(0x15) & 0x50, 0x40) << "SR15 0x" << std::hex << int(sr(0x15));
    EXPECT_NEAR(dclk(), 150.0, 0.5);
}

// The ViRGE/GX2 splits R: bits 0-1 in SR12 bits 6-7, bit 2 in SR29 bit 0.
TEST_F(ChipClockTest, TheViRGEGX2SplitsItsPostDivider)
{
    start("gx2");
    struct Case {
        uint32_t hz;
        int r;
    } cases[] = {{20000000u, 4}, {40000000u, 3}, {100000000u, 1}, {25000000u, 3}, {15000000u, 4}, {300000000u, 0}};
    for (const Case &c : cases) {
        ASSERT_EQ(probe().programPixelClock(0x101, c.hz), 3);
        EXPECT_EQ(sr(0x12) >> 6, c.r & 3) << c.hz << " Hz: SR12 0x" << std::hex << int(sr(0x12));
        EXPECT_EQ(sr(0x29) & 1, c.r >> 2) << c.hz << " Hz: SR29 0x" << std::hex << int(sr(0x29));
        EXPECT_NEAR(dclk(), c.hz / 1e6, c.hz / 1e6 * 0.005) << c.hz << " Hz";
    }
}

// --- the pixel format ---

namespace {

struct FormatCase {
    const char *chip;
    uint16_t mode;
    uint8_t cr67, sr18;
};
// CR67 and SR18 after the pixel-format step, by chip and depth.
const FormatCase kFormats[] = {
    {"dx", 0x003, 0x00, 0x00},    {"dx", 0x102, 0x00, 0x00},    {"dx", 0x101, 0x00, 0x00},
    {"dx", 0x107, 0x10, 0x80},    {"dx", 0x110, 0x30, 0x00},    {"dx", 0x111, 0x50, 0x00},
    {"dx", 0x112, 0x00, 0x00},    {"dx", 0x1B0, 0xD0, 0x00},    {"virge", 0x1EA, 0x10, 0x80},
    {"virge", 0x119, 0x30, 0x00}, {"vx", 0x101, 0x00, 0x00},    {"vx", 0x107, 0x00, 0x00},
    {"vx", 0x110, 0x20, 0x00},    {"vx", 0x111, 0x40, 0x00},    {"vx", 0x112, 0xD0, 0x00},
    {"gx2", 0x107, 0x00, 0x00},   {"gx2", 0x1ED, 0x10, 0xC0},   {"gx2", 0x110, 0x30, 0x00},
    {"gx2", 0x111, 0x50, 0x00},   {"gx2", 0x112, 0x70, 0x00},   {"gx2", 0x1B0, 0xD0, 0x00},
};

// The CR67 values written and the vertical retraces seen, in order: "R"
// for a read of input status 1 during retrace, "67=xx" for a write.
std::vector<std::string> formatEvents(const std::vector<kxsim::LogEntry> &log)
{
    std::vector<std::string> events;
    int crtcIndex = -1;
    bool inRetrace = false;
    for (const kxsim::LogEntry &e : log) {
        if (e.address == 0x3DA && e.dir == kxsim::LogEntry::Read) {
            bool retrace = (e.value & 0x08) != 0;
            if (retrace && !inRetrace)
                events.push_back("R");
            inRetrace = retrace;
        }
        if (e.dir != kxsim::LogEntry::Write)
            continue;
        int data = -1;
        if (e.address == 0x3D4 && e.size == 2) {
            crtcIndex = e.value & 0xFF;
            data = e.value >> 8;
        } else if (e.address == 0x3D4) {
            crtcIndex = e.value & 0xFF;
        } else if (e.address == 0x3D5) {
            data = e.value & 0xFF;
        }
        if (data >= 0 && crtcIndex == 0x67) {
            char text[16];
            snprintf(text, sizeof text, "67=%02X", data);
            events.push_back(text);
        }
    }
    return events;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &e : v)
        s += (s.empty() ? "" : " ") + e;
    return s;
}

} // namespace

TEST_F(ChipClockTest, PixelFormatByChipAndDepth)
{
    for (const FormatCase &c : kFormats) {
        start(c.chip);
        card().setCrtc(0x67, 0xFF);
        card().setSequencer(0x18, 0xFF);
        kxsim::machine().clearLog();
        ASSERT_EQ(probe().setPixelFormat(c.mode), 0);
        char what[32];
        snprintf(what, sizeof what, "%s mode 0x%03X", c.chip, c.mode);
        EXPECT_EQ(cr(0x67), c.cr67) << what << ": CR67";
        EXPECT_EQ(sr(0x18), c.sr18) << what << ": SR18";
        std::string events = joined(formatEvents(kxsim::machine().portLog()));
        char value[8];
        snprintf(value, sizeof value, "67=%02X", c.cr67);
        // The ViRGE/VX changes its pixel format in two steps, each at a
        // vertical retrace; the other chips at once.
        std::string expected = std::string(c.chip) == "vx" ? std::string("R 67=50 R ") + value : value;
        EXPECT_EQ(events, expected) << what;
    }
}

TEST_F(ChipClockTest, WideEightBitModesOfTheGX2MoveTwoPixelsAClock)
{
    start("gx2");
    card().setSequencer(0x15, 0x43);
    ASSERT_EQ(probe().setPixelFormat(0x1ED), 0);
    EXPECT_EQ(sr(0x15) & 0x50, 0x10) << "SR15 bit 4 set, bit 6 clear: 0x" << std::hex << int(sr(0x15));
    EXPECT_EQ(sr(0x15) & 0x0F, 0x03) << "the other bits kept";
}

TEST_F(ChipClockTest, PixelFormatOfAModeNotInTheTableIsRefused)
{
    start("vx");
    EXPECT_EQ(probe().setPixelFormat(0x1B0), -1) << "the ViRGE/VX has no 32-bit modes";
}
