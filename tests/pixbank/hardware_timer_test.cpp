// The kit's retrace check and timer wait on the simulated PC: the VGA's
// input status as the card answers it, and the interval timer's channel 2
// (the machine's `pit`) as its ports and count show the wait.
#include "kxsim/machine.h"
#include "kxsim/pit.h"
#include "kxsim/vga.h"
#include "pbtest.h"

using kxsim::LogEntry;
using kxsim::machine;

namespace {

class KitTimer : public pbtest::ProbeKit {};

TEST_F(KitTimer, ThePitDelayGatesProgramsAndWaitsOutItsTicks)
{
    auto delay = probe<void (*)(int32_t)>("PB_pitDelay");
    ASSERT_NE(delay, nullptr);
    kxsim::Pit *pit = machine().find<kxsim::Pit>("pit");
    ASSERT_NE(pit, nullptr) << "the machine has its timer";
    // The longest wait is 32,767 ticks, so a request for 100,000 is cut to that. Left as it is, it
    // could not be met by a count that wraps at 65,536.
    const struct {
        int32_t asked, waited;
    } cases[] = {{1000, 1000}, {1, 1}, {32767, 32767}, {100000, 32767} /* the count gone wraps at 65,536 */};
    for (const auto &c : cases) {
        const int32_t ticks = c.waited;
        SCOPED_TRACE(testing::Message() << c.asked << " ticks");
        // Bit 1 is set beforehand so that the log can show it kept: 02 becomes 03 when the gate
        // opens and is 02 again at the end.
        machine().out(kxsim::Pit::kSystemControl, 1, 0x02); // the speaker's bit is kept
        // Cleared after the write above, so the log begins with the delay's own first access.
        machine().clearLog();
        delay(c.asked);
        std::vector<LogEntry> log = machine().portLog(0x40, 0x61);
        // Guards the fixed indexes 0 to 4 and the use of the last entry below.
        ASSERT_GE(log.size(), 9u);
        // The gate is opened first, then the control word B4h chooses channel 2, low byte then
        // high byte, in mode 2. The two zero bytes load a count of 0, which the timer takes as
        // 65,536.
        const struct {
            LogEntry::Dir dir;
            uint32_t port, value;
        } start[] = {{LogEntry::Read, 0x61, 0x02}, {LogEntry::Write, 0x61, 0x03}, {LogEntry::Write, 0x43, 0xB4},
                     {LogEntry::Write, 0x42, 0x00}, {LogEntry::Write, 0x42, 0x00}};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(log[i].dir, start[i].dir) << i;
            EXPECT_EQ(log[i].address, start[i].port) << i;
            // That bit follows the timer and not what was written, so it is left out of the
            // comparison at port 61h alone.
            uint32_t outputBit = log[i].address == 0x61 ? 0x20 : 0; // read only: the channel's output
            EXPECT_EQ(log[i].value & ~outputBit, start[i].value) << i;
        }
        const LogEntry &last = log.back();
        EXPECT_EQ(last.dir, LogEntry::Write);
        EXPECT_EQ(last.address, 0x61u);
        EXPECT_EQ(last.value & ~0x20u, 0x02u) << "the gate closed, the rest as found";
        EXPECT_FALSE(pit->gateOpen());
        // The closed gate has stopped the channel, so its ticks are those of the wait. For 1,000
        // asked, 1,000 to 1,007 pass.
        EXPECT_GE(pit->ticksCounted(), uint64_t(ticks));
        EXPECT_LT(pit->ticksCounted(), uint64_t(ticks) + 8) << "no longer than one read of the count more";
        EXPECT_EQ(pit->mode(), 2u);
        EXPECT_EQ(pit->initialCount(), 0x10000u);
    }
    // Leaves the speaker's bit and the gate off for whatever runs next.
    machine().out(kxsim::Pit::kSystemControl, 1, 0x00);
}

TEST_F(KitTimer, TheRetraceCheckWatchesInputStatusBitThree)
{
    auto hasRetrace = probe<int32_t (*)(void)>("PB_hasVgaRetrace");
    ASSERT_NE(hasRetrace, nullptr);
    kxsim::Vga *vga = machine().find<kxsim::Vga>("vga");
    ASSERT_NE(vga, nullptr);
    // With a period of 2, one read finds the bit clear and the other finds it set, so two reads
    // settle it. In the last case the bit is not set at all, and the check gives up with 0 after
    // its limit of reads.
    const struct {
        unsigned period, retraceReads;
        int32_t want;
        size_t reads; // 0: not counted
    } cases[] = {{16, 4, 1, 0}, {2, 1, 1, 2}, {1, 0, 0, 64001}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "a retrace of " << c.retraceReads << " reads in " << c.period);
        vga->setRetraceTiming(c.period, c.retraceReads);
        machine().clearLog();
        EXPECT_EQ(hasRetrace(), c.want);
        std::vector<LogEntry> log = machine().portLog();
        for (const LogEntry &e : log)
            ASSERT_EQ(e.address, 0x3DAu);
        if (c.reads)
            EXPECT_EQ(log.size(), c.reads) << "the first read and 64,000 more";
    }
    // The last case leaves a card without retraces; this gives it one again for tests that wait
    // for it.
    vga->setRetraceTiming(16, 4);
}

} // namespace
