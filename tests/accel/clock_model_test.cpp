// The simulated ViRGE family's clock synthesiser itself, driven through the
// sequencer and miscellaneous output ports as a program drives the chip.
#include <gtest/gtest.h>

#include "harness.h"
#include "kxsim/virgeclock.h"
#include "pmhost.h"

using namespace kxaccel;
using kxsim::VirgeClock;

namespace {

// The "Nd" constraint lets the port go in as an immediate when it is below 256 and in DX
// otherwise; the "memory" clobber keeps the compiler from moving memory accesses across the port
// write.
inline void outb(uint16_t port, uint8_t v) { __asm__ __volatile__("outb %b0, %w1" : : "a"(v), "Nd"(port) : "memory"); }
inline void outw(uint16_t port, uint16_t v) { __asm__ __volatile__("outw %w0, %w1" : : "a"(v), "Nd"(port) : "memory"); }

// One 16-bit write fills the index register from the low byte and the data register from the high
// byte, so seqWrite(0x12, 0x05) puts out 0x0512.
void seqWrite(uint8_t index, uint8_t value) { outw(0x3C4, static_cast<uint16_t>(value << 8 | index)); }
void unlockSequencer() { seqWrite(0x08, 0x06); }

// Takes M and N as the registers hold them, each two less than the factor in use: pll(0x2B, 2, 2)
// is 14.31818 x 45 / (4 x 4), about 40.27 MHz.
double pll(unsigned m, unsigned n, unsigned r) { return 14.31818 * (m + 2) / ((n + 2) * double(1 << r)); }

class ClockModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PM_init(); }
    void start(const char *chip)
    {
        // The unlock writes to the card just configured, so it has to come second; a test that
        // starts several chips gets it anew for each.
        configureMachine(std::string("chip=") + chip);
        unlockSequencer();
    }
    void TearDown() override
    {
        // Runs after each test, so a test that provokes a card error has to take it from the
        // machine first.
        expectNoCardErrors();
    }
    VirgeClock &clock() { return VirgeClock::of(card()); }
    // Writes SR15 with bit 5 set, then clear: the load.
    void load(uint8_t sr15 = 0x00)
    {
        // Both writes carry the same other bits, so that only bit 5 changes between them:
        // load(0x10) writes 0x30, then 0x10.
        seqWrite(0x15, sr15 | 0x20);
        seqWrite(0x15, sr15 & ~0x20);
    }
};

} // namespace

TEST_F(ClockModel, TheClocksTheCardStartsWith)
{
    start("dx");
    // SR10 0x42, SR11 0x2B as the BIOS leaves them: M 43, N 2, R 2.
    EXPECT_DOUBLE_EQ(clock().mclkMHz(), pll(0x2B, 2, 2));
    EXPECT_EQ(clock().loads(), 0u);
    EXPECT_EQ(clock().clockSelect(), 1u) << "mode 3 runs on the 28.322 MHz clock";
    EXPECT_DOUBLE_EQ(clock().pixelClockMHz(), 28.322);
}

TEST_F(ClockModel, NewValuesTakeEffectOnlyWhenTheLoadBitFalls)
{
    start("dx");
    double before = clock().dclkMHz();
    seqWrite(0x12, 0x05);
    seqWrite(0x13, 0x40);
    EXPECT_DOUBLE_EQ(clock().dclkMHz(), before) << "written, not loaded";
    seqWrite(0x15, 0x20);
    EXPECT_DOUBLE_EQ(clock().dclkMHz(), before) << "load bit set";
    // Writing the set bit a second time is no falling edge, so the load count must still be zero.
    seqWrite(0x15, 0x20);
    EXPECT_EQ(clock().loads(), 0u);
    seqWrite(0x15, 0x00);
    EXPECT_EQ(clock().loads(), 1u);
    // SR12 0x05 holds N 5 and R 0, which with M 0x40 makes 14.31818 x 66 / 7, about 135 MHz.
    EXPECT_DOUBLE_EQ(clock().dclkMHz(), pll(0x40, 5, 0));
    seqWrite(0x15, 0x00);
    EXPECT_EQ(clock().loads(), 1u) << "clear to clear is no load";
    // The memory clock is loaded the same way.
    seqWrite(0x10, 0x23);
    // With SR10 0x23 (N 3, R 1) this asks for about 117.4 MHz, but the clock stays at its starting
    // value until load() runs.
    seqWrite(0x11, 0x50);
    EXPECT_DOUBLE_EQ(clock().mclkMHz(), pll(0x2B, 2, 2));
    load();
    EXPECT_DOUBLE_EQ(clock().mclkMHz(), pll(0x50, 3, 1));
}

TEST_F(ClockModel, EachChipPacksTheDclkPostDividerItsOwnWay)
{
    struct Case {
        const char *chip;
        uint8_t sr12, sr13, sr15, sr29;
        unsigned n, r;
        bool halved;
    } cases[] = {
        {"virge", 0x65, 0x30, 0x10, 0x00, 5, 3, true}, // bits 5-6 R, SR15 bit 4 halves
        {"dx", 0xE5, 0x30, 0x00, 0x00, 5, 3, false},   // bit 7 not part of R
        {"vx", 0x85, 0x30, 0x10, 0x00, 5, 4, false},   // bits 5-7 R, no halving
        {"vx", 0x65, 0x30, 0x00, 0x00, 5, 3, false},
        {"gx2", 0x45, 0x30, 0x10, 0x01, 5, 5, false},  // bits 6-7 and SR29 bit 0
        {"gx2", 0x25, 0x30, 0x00, 0x00, 0x25, 0, false}, // N has six bits
        {"gx2", 0xC3, 0x30, 0x00, 0x00, 3, 3, false},
    };
    for (const Case &c : cases) {
        start(c.chip);
        seqWrite(0x12, c.sr12);
        seqWrite(0x13, c.sr13);
        seqWrite(0x29, c.sr29);
        load(c.sr15);
        const VirgeClock::Pll &p = clock().pixelPll();
        EXPECT_EQ(p.n, c.n) << c.chip << " SR12 " << int(c.sr12);
        EXPECT_EQ(p.r, c.r) << c.chip << " SR12 " << int(c.sr12);
        EXPECT_EQ(p.m, 0x30u) << c.chip;
        EXPECT_EQ(p.halved, c.halved) << c.chip;
        // The halving is not part of R and is divided out separately: the first row gives 14.31818
        // x 50 / (7 x 8), about 12.78 MHz, and half of that, 6.39 MHz, is expected.
        EXPECT_DOUBLE_EQ(clock().dclkMHz(), pll(c.sr13, c.n, c.r) / (c.halved ? 2 : 1)) << c.chip;
    }
}

TEST_F(ClockModel, TheMiscellaneousOutputSelectsTheClock)
{
    start("dx");
    seqWrite(0x12, 0x02);
    seqWrite(0x13, 0x20);
    load();
    // Bits 2-3 of the value select the clock: 0x63 is select 0, 0x67 is 1, 0x6B is 2, for which
    // the model reports 0 MHz, and 0x6F is 3, the loaded PLL at about 121.7 MHz.
    struct Case {
        uint8_t misc;
        double mhz;
    } cases[] = {{0x63, 25.175}, {0x67, 28.322}, {0x6B, 0.0}, {0x6F, pll(0x20, 2, 0)}};
    for (const Case &c : cases) {
        outb(0x3C2, c.misc);
        EXPECT_DOUBLE_EQ(clock().pixelClockMHz(), c.mhz) << "misc 0x" << std::hex << int(c.misc);
    }
}

TEST_F(ClockModel, ALockedSequencerTakesNoClock)
{
    start("dx");
    seqWrite(0x08, 0x00);
    double before = clock().dclkMHz();
    seqWrite(0x12, 0x07);
    EXPECT_EQ(kxsim::machine().takeErrors().size(), 1u) << "the write to a locked SR12 is an error";
    load();
    // The SR15 writes of load() meet the lock as well; whatever errors they leave are dropped
    // uncounted, or TearDown would fail the test.
    kxsim::machine().takeErrors();
    EXPECT_EQ(clock().loads(), 0u);
    EXPECT_DOUBLE_EQ(clock().dclkMHz(), before);
}
