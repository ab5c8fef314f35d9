// The interval timer's channel 2: programmed and read back through its
// ports, counting one tick per bus cycle, held by its gate, with its
// output in the system control port.
#include <gtest/gtest.h>

#include "kxsim/pit.h"

using kxsim::machine;
using kxsim::Pit;

namespace {

const char kMachine[] = "pit\n";

Pit &pit() { return *machine().find<Pit>("pit"); }

// The count latched by the latch command, read low then high.
uint32_t latchedCount()
{
    machine().out(Pit::kCommand, 1, 0x80);
    uint32_t low = machine().in(Pit::kChannel2, 1);
    return low | machine().in(Pit::kChannel2, 1) << 8;
}

// Channel 2 in a mode, low then high byte, with a count; the bus cycle the
// count was taken at.
uint64_t program(uint8_t mode, uint16_t count)
{
    machine().out(Pit::kCommand, 1, 0xB0 | mode << 1);
    machine().out(Pit::kChannel2, 1, count & 0xFF);
    machine().out(Pit::kChannel2, 1, count >> 8);
    return machine().busCycles();
}

TEST(Pit, ChannelTwoCountsBusCyclesWhileItsGateIsOpen)
{
    kxsim::configure(kMachine);
    machine().out(Pit::kSystemControl, 1, 0x01);
    uint64_t taken = program(2, 0); // 65,536
    EXPECT_EQ(pit().initialCount(), 0x10000u);
    for (int i = 0; i < 10; ++i)
        machine().in(0x80, 1); // any bus cycle is a tick
    uint64_t latchedAt = machine().busCycles() + 1;
    uint32_t count = latchedCount();
    EXPECT_EQ(count, 0x10000 - (latchedAt - taken));
    EXPECT_EQ(latchedCount(), count - 3) << "three cycles later: the latch, and the two reads of the last";

    machine().out(Pit::kSystemControl, 1, 0x00);
    uint32_t held = latchedCount();
    for (int i = 0; i < 10; ++i)
        machine().in(0x80, 1);
    EXPECT_EQ(latchedCount(), held) << "a closed gate holds the count";
    machine().out(Pit::kSystemControl, 1, 0x01);
    EXPECT_EQ(latchedCount(), 0xFFFFu) << "an opening gate starts mode 2 again from 65,536";
}

TEST(Pit, TheLatchHoldsUntilItIsRead)
{
    kxsim::configure(kMachine);
    machine().out(Pit::kSystemControl, 1, 0x01);
    program(2, 0x1000);
    machine().out(Pit::kCommand, 1, 0x80);
    uint16_t latched = pit().count();
    machine().out(Pit::kCommand, 1, 0x80); // a second latch keeps the first
    for (int i = 0; i < 5; ++i)
        machine().in(0x80, 1);
    uint32_t low = machine().in(Pit::kChannel2, 1);
    uint32_t high = machine().in(Pit::kChannel2, 1);
    EXPECT_EQ(low | high << 8, latched);
    EXPECT_LT(latchedCount(), latched) << "then it counts on";
}

TEST(Pit, ModesZeroAndTwoAndTheirOutput)
{
    const struct {
        uint8_t mode;
        uint16_t count;
        unsigned ticks;
        uint16_t want;
        bool output;
    } cases[] = {
        {0, 5, 4, 1, false},   // mode 0: low until the count reaches 0
        {0, 5, 5, 0, true},    // then high
        {0, 5, 7, 0xFFFE, true}, // and counting on through 0
        {2, 4, 2, 2, true},    // mode 2: high
        {2, 4, 3, 1, false},   // low at 1
        {2, 4, 4, 4, true},    // and reloaded
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", " << c.ticks << " ticks");
        kxsim::configure(kMachine);
        machine().out(Pit::kSystemControl, 1, 0x01);
        uint64_t taken = program(c.mode, c.count);
        while (machine().busCycles() < taken + c.ticks)
            machine().in(0x80, 1);
        EXPECT_EQ(pit().count(), c.want);
        EXPECT_EQ(pit().output(), c.output);
    }
}

TEST(Pit, TheSystemControlPortKeepsItsBitsAndShowsTheOutput)
{
    kxsim::configure(kMachine);
    machine().out(Pit::kSystemControl, 1, 0xFE);
    EXPECT_EQ(machine().in(Pit::kSystemControl, 1), 0x0Eu) << "bits 0-3 kept, no output before a count";
    EXPECT_FALSE(pit().gateOpen());
    machine().out(Pit::kSystemControl, 1, 0x01);
    program(0, 2);
    machine().in(0x80, 1);
    machine().in(0x80, 1);
    EXPECT_EQ(machine().in(Pit::kSystemControl, 1), 0x21u) << "mode 0 reached 0: the output is high";
}

TEST(Pit, WhatTheModelDoesNotSimulateIsAnError)
{
    const struct {
        uint16_t port;
        uint8_t value;
        const char *message;
    } cases[] = {
        {Pit::kCommand, 0xB6, "pit: channel 2 mode 3 (0xb6) is not simulated"},
        {Pit::kCommand, 0xB5, "pit: BCD counting (0xb5) is not simulated"},
        {Pit::kCommand, 0xE8, "pit: the read-back command (0xe8) is not simulated"},
    };
    for (const auto &c : cases) {
        kxsim::configure("pit\nerrors record\n");
        machine().out(c.port, 1, c.value);
        std::vector<std::string> errors = machine().takeErrors();
        ASSERT_EQ(errors.size(), 1u) << c.message;
        EXPECT_EQ(errors[0], c.message);
    }
    kxsim::configure("pit\nerrors record\n");
    machine().out(Pit::kCommand, 1, 0x34); // channel 0: not this model's
    EXPECT_TRUE(machine().takeErrors().empty());
}

} // namespace
