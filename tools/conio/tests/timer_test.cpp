// The precision timer, the processor clock and the processor generation,
// on a processor whose counter, CPUID and clocks the test fakes.
#include <cpuid.h>
#include <gtest/gtest.h>

#include "conio.h"
#include "fakecpu.h"
#include "gfxtest.h"

using kxconio::fakeCpu;
using kxconio::FakeCpu;
using kxtest::inChild;

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxconio::resetFake();
        if (!kxconio::installTraps())
            GTEST_SKIP() << "the kernel cannot make rdtsc and cpuid fault";
    }
    void TearDown() override { kxconio::removeTraps(); }
};

// --- the processor clock ---

struct SpeedCase {
    uint32_t countsPerUs;
    int mhz;
};

TEST_F(TimerTest, SpeedIsTheMeasuredRateOrTheNominalClockWithinTwoMegahertz)
{
    const SpeedCase cases[] = {{200, 200}, {449, 450}, {451, 450}, {448, 450}, {452, 450}, {453, 453},
                               {141, 141}, {331, 333}, {335, 333}, {264, 266}, {268, 266}, {2600, 2600}};
    for (const SpeedCase &c : cases) {
        kxconio::resetFake();
        fakeCpu().rates = {c.countsPerUs};
        EXPECT_EQ(CPU_getSpeedMHz(), c.mhz) << c.countsPerUs << " counts/us";
        // Three passes agree at once: three passes of 106 clock readings.
        EXPECT_EQ(fakeCpu().clockCalls, 3u * 106u) << c.countsPerUs << " counts/us";
    }
}

TEST_F(TimerTest, ChangingRateIsMeasuredUntilThreePassesAgreeAndGivesTheRatioOfTheSums)
{
    // Passes 4-6 agree (320, 321, 321 within 1 of their mean): the result
    // is all six passes' cycles over their time, not the agreeing mean.
    fakeCpu().rates = {300, 310, 305, 320, 321, 321, 900};
    EXPECT_EQ(CPU_getSpeedMHz(), (300 + 310 + 305 + 320 + 321 + 321) / 6);
    EXPECT_EQ(fakeCpu().clockCalls, 6u * 106u);

    // A rate that never settles stops after twenty passes.
    kxconio::resetFake();
    fakeCpu().rates.clear();
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 30; ++k) {
        fakeCpu().rates.push_back(k % 2 ? 500 : 540);
        if (k < 20)
            sum += fakeCpu().rates.back();
    }
    EXPECT_EQ(CPU_getSpeedMHz(), static_cast<int>(sum / 20));
    EXPECT_EQ(fakeCpu().clockCalls, 20u * 106u);
}

// --- the timer ---

TEST_F(TimerTest, CounterDrivesTheTimerAboveTwoGigahertz)
{
    fakeCpu().rates = {2600};
    EXPECT_CHILD_PASSED(inChild([] {
        TIMER_init();
        fakeCpu().systemUs = 5000000; // the system clock stands still
        TIMER_start();
        fakeCpu().counter += 2600000;
        EXPECT_EQ(TIMER_lap(), 999u);
        TIMER_stop();
        fakeCpu().counter += 2600000;
        EXPECT_EQ(TIMER_count(), 999u);
        EXPECT_EQ(TIMER_lap(), 1999u);

        // A second TIMER_init measures nothing.
        unsigned reads = fakeCpu().counterReads, cpuid = fakeCpu().cpuidCalls;
        TIMER_init();
        EXPECT_EQ(fakeCpu().counterReads, reads);
        EXPECT_EQ(fakeCpu().cpuidCalls, cpuid);
    }));
}

TEST_F(TimerTest, ConversionTruncatesTwiceAndSaturates)
{
    struct Case {
        uint64_t count, hz;
        uint32_t us;
    };
    const Case cases[] = {
        {200000, 200000000, 999}, // q = 1048, then 1048 x 10^6 / 2^20
        {0, 200000000, 0},
        {200000000ull * 4000, 200000000, 4000000000u},
        {200000000ull * 4294, 200000000, 4294000000u},
        {200000000ull * 4295, 200000000, 0xFFFFFFFFu}, // more microseconds than 32 bits
        {200000000ull * 4096, 200000000, 4096000000u}, // past the 12 bits of whole seconds
        {~0ull, 2600000000u, 0xFFFFFFFFu},
        {1, 0, 0xFFFFFFFFu},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CPU_countToMicroseconds(&c.count, c.hz), c.us) << c.count << " counts at " << c.hz << " Hz";
    uint64_t first = 10, second = 3, out = 0;
    EXPECT_EQ(CPU_counterDiff(&first, &second, &out), 0xFFFFFFF9u);
    EXPECT_EQ(out, ~0ull - 6);
}

TEST_F(TimerTest, NoStartOrAStopBeforeTheStartSaturates)
{
    fakeCpu().rates = {200};
    EXPECT_CHILD_PASSED(inChild([] {
        TIMER_init();
        fakeCpu().counter = 1ull << 50; // some days of counting
        EXPECT_EQ(TIMER_lap(), 0xFFFFFFFFu);
        EXPECT_EQ(TIMER_count(), 0u); // neither start nor stop: no interval
        TIMER_stop();
        fakeCpu().counter += 1000;
        TIMER_start();
        EXPECT_EQ(TIMER_count(), 0xFFFFFFFFu);
        // 5000 s, beyond what the conversion's 32-bit quotient held.
        TIMER_start();
        fakeCpu().counter += 200000000ull * 5000;
        TIMER_stop();
        EXPECT_EQ(TIMER_count(), 0xFFFFFFFFu);
    }));
}

TEST_F(TimerTest, WithoutTheCounterTheSystemClockDrivesTheTimerAcrossAWrap)
{
    fakeCpu().features = 0; // no time-stamp counter
    fakeCpu().clockSteps = {4000};
    EXPECT_CHILD_PASSED(inChild([] {
        TIMER_init();
        EXPECT_EQ(fakeCpu().counterReads, 0u);
        // A reading is seconds x 10^6 + microseconds in 32 bits: start 256
        // microseconds before it wraps.
        uint64_t wrap = 1ull << 32;
        fakeCpu().systemUs = 7 * wrap - 256;
        TIMER_start();
        fakeCpu().systemUs += 3;
        EXPECT_EQ(TIMER_lap(), 3u);
        fakeCpu().systemUs += 1000;
        TIMER_stop();
        fakeCpu().systemUs += 50;
        EXPECT_EQ(TIMER_count(), 1003u);
        EXPECT_EQ(TIMER_lap(), 1053u);
        EXPECT_EQ(fakeCpu().counterReads, 0u);
    }));
}

TEST_F(TimerTest, MicrosecondTimerKeepsItsOwnReadings)
{
    // The precision timer of this process is on the system clock (no
    // TIMER_init): both timers read it, each from its own start.
    fakeCpu().systemUs = (1ull << 32) - 10;
    USTIMER_start();
    EXPECT_EQ(USTIMER_read(), 0xFFFFFFF6u);
    fakeCpu().systemUs += 10;
    TIMER_start();
    fakeCpu().systemUs += 15;
    EXPECT_EQ(USTIMER_lap(), 25u);
    EXPECT_EQ(TIMER_lap(), 15u);
    USTIMER_stop();
    fakeCpu().systemUs += 25;
    TIMER_stop();
    EXPECT_EQ(USTIMER_count(), 25u);
    EXPECT_EQ(TIMER_count(), 40u);
    EXPECT_EQ(USTIMER_elapsed(0xFFFFFFF0u, 0x10u), 0x20u);
    EXPECT_FLOAT_EQ(USTIMER_resolution(), 1e-6f);
}

// --- the processor generation ---

TEST_F(TimerTest, IdentificationFromCpuid)
{
    struct Case {
        const char *vendor;
        uint32_t highest;
        unsigned family, model;
        int code;
    };
    const Case cases[] = {
        {"GenuineIntel", 1, 4, 0, CPU_TYPE_486},
        {"GenuineIntel", 1, 5, 2, CPU_TYPE_FAMILY5},
        {"GenuineIntel", 2, 6, 1, CPU_TYPE_FAMILY6_MODEL1},
        {"GenuineIntel", 2, 6, 3, CPU_TYPE_FAMILY6},
        {"GenuineIntel", 1, 15, 2, CPU_TYPE_OTHER},
        {"AuthenticAMD", 1, 6, 1, 0x8004},
        {"AuthenticAMD", 1, 15, 1, 0x8006},
        {"GenuineIntel", 0, 5, 0, CPU_TYPE_OTHER}, // no function 1: family 0
    };
    for (const Case &c : cases) {
        FakeCpu &f = fakeCpu();
        f.vendor = c.vendor;
        f.highest = c.highest;
        f.family = c.family;
        f.model = c.model;
        EXPECT_EQ(CPU_identify(), c.code) << c.vendor << " family " << c.family << " model " << c.model;
    }
    fakeCpu().highest = 1;
    fakeCpu().features = (1u << 23) | (1u << 4);
    EXPECT_EQ(CPU_hasTimeStampCounter(), 1);
    EXPECT_EQ(CPU_hasMmx(), 1);
    fakeCpu().features = 0;
    EXPECT_EQ(CPU_hasTimeStampCounter(), 0);
    EXPECT_EQ(CPU_hasMmx(), 0);
    fakeCpu().highest = 0;
    fakeCpu().features = ~0u;
    EXPECT_EQ(CPU_featureFlags(), 0u);
    EXPECT_EQ(CPU_model(), 0);
}

// The primitives' answers, for the processors this one cannot be.
struct Answers {
    int hasCpuid, familyAndVendor, model, divisionKeepsFlags, alignmentFixed, hasCounter;
} answers;

const CPU_primitives kTable = {
    [] { return answers.hasCpuid; },           [] { return answers.familyAndVendor; },
    [] { return answers.model; },              [] { return answers.divisionKeepsFlags; },
    [] { return answers.alignmentFixed; },     [] { return answers.hasCounter; },
};

TEST_F(TimerTest, IdentificationWithoutCpuidFromTheFlagTests)
{
    struct Case {
        int alignmentFixed, divisionKeepsFlags, code;
    };
    const Case cases[] = {{1, 0, CPU_TYPE_386}, {0, 0, CPU_TYPE_486}, {0, 1, CPU_TYPE_FAMILY5}};
    for (const Case &c : cases) {
        answers = Answers{0, 6, 1, c.divisionKeepsFlags, c.alignmentFixed, 0};
        EXPECT_EQ(CPU_identifyWith(&kTable), c.code) << c.alignmentFixed << " " << c.divisionKeepsFlags;
    }
}

TEST_F(TimerTest, LoopMeasurementTakesTheShortestOfTenRuns)
{
    // A family-5 processor: 43 cycles a step, 16000 steps. The loop's run
    // is the second clock reading of each pair.
    answers = Answers{1, 5, 0, 0, 0, 0};
    fakeCpu().clockSteps = {7, 5000, 7, 4300, 7, 4000, 7, 6000, 7, 4100};
    EXPECT_EQ(CPU_getSpeedMHzWith(&kTable), 43 * 16000 / 4000);
    EXPECT_EQ(fakeCpu().clockCalls, 20u);
    EXPECT_EQ(fakeCpu().counterReads, 0u);

    kxconio::resetFake();
    fakeCpu().clockSteps = {0}; // the clock never moved
    EXPECT_EQ(CPU_getSpeedMHzWith(&kTable), 0);

    // A 386 with its factor of 115: 1,840,000 cycles in 12,270 us is 149.96.
    answers = Answers{0, 0, 0, 0, 1, 0};
    kxconio::resetFake();
    fakeCpu().clockSteps = {1, 12270};
    EXPECT_EQ(CPU_getSpeedMHzWith(&kTable), 150);
}

// The real primitives on this processor, against CPUID read here.
TEST(CpuPrimitives, AgreeWithThisProcessorsCpuid)
{
    unsigned a, b, c, d;
    ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
    bool intel = b == 0x756E6547 && d == 0x49656E69 && c == 0x6C65746E;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    int family = (a >> 8) & 0x0F, model = (a >> 4) & 0x0F;
    int code = family == 4 ? CPU_TYPE_486
               : family == 5 ? CPU_TYPE_FAMILY5
               : family == 6 ? (model == 1 ? CPU_TYPE_FAMILY6_MODEL1 : CPU_TYPE_FAMILY6)
                             : CPU_TYPE_OTHER;
    EXPECT_EQ(CPU_hasCpuid(), 1);
    EXPECT_EQ(CPU_noCpuid(), 0);
    EXPECT_EQ(CPU_isAlignmentFlagFixed(), 0) << "the alignment-check flag toggles after the 386";
    EXPECT_EQ(CPU_familyAndVendor(), family | (intel ? 0 : CPU_TYPE_NOT_INTEL));
    EXPECT_EQ(CPU_model(), model);
    EXPECT_EQ(CPU_featureFlags(), d);
    EXPECT_EQ(CPU_identify(), code | (intel ? 0 : CPU_TYPE_NOT_INTEL));
    EXPECT_EQ(CPU_hasTimeStampCounter(), (d >> 4) & 1);
    EXPECT_EQ(CPU_hasMmx(), (d >> 23) & 1);
    uint64_t first = 0, second = 0;
    CPU_readCounter64(&first);
    CPU_delayLoop(16000);
    CPU_readCounter64(&second);
    EXPECT_GT(second, first) << "the counter runs";
}

} // namespace
