// The kit's stand-alone hardware routines: the DAC load over the VGA ports
// as the simulated card's port log shows it, and the processor query.
#include "kxsim/machine.h"
#include "pmhost.h"
#include "pbtest.h"

using kxsim::LogEntry;
using kxsim::machine;

namespace {

class KitHardware : public pbtest::ScriptedKit {
protected:
    using SetPalette = void (*)(int32_t start, int32_t count, const GA_paletteEntry *entries, int32_t wait);
    // The export is cast to the argument list that the tests call it with.
    SetPalette setPalette() { return reinterpret_cast<SetPalette>(kit().vgaSetPalette); }
};

// Red, green and blue differ within each entry, so a swapped order shows in the port log. The
// fourth byte, 0x7F, appears nowhere in the expected writes.
const GA_paletteEntry kEntries[2] = {{0x03, 0x02, 0x01, 0x7F}, {0x3F, 0x2A, 0x15, 0x7F}}; // blue, green, red

TEST_F(KitHardware, LoadsTheDacRedGreenBlueFromTheStartIndex)
{
    machine().clearLog();
    // The start index is written once to 3C8h. The DAC then moves on by itself after each three
    // writes to 3C9h, so the second entry lands at index 11 without another index write.
    setPalette()(10, 2, kEntries, 0);
    std::vector<LogEntry> log = machine().portLog(0x3C0, 0x3DF);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0x3C8, 10},   {0x3C9, 0x01}, {0x3C9, 0x02},
                                                             {0x3C9, 0x03}, {0x3C9, 0x15}, {0x3C9, 0x2A},
                                                             {0x3C9, 0x3F}};
    // Has to stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(log.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(log[i].dir, LogEntry::Write) << i;
        EXPECT_EQ(log[i].size, 1) << i;
        EXPECT_EQ(log[i].address, want[i].first) << i;
        EXPECT_EQ(log[i].value, want[i].second) << i;
    }
    machine().clearLog();
    // Not even the index may be written; the log is taken here without a port range.
    setPalette()(10, 0, kEntries, 0);
    EXPECT_TRUE(machine().portLog().empty()) << "a count of 0 writes nothing";
}

TEST_F(KitHardware, WaitsForTheStartOfAVerticalRetrace)
{
    machine().clearLog();
    setPalette()(0, 1, kEntries, 1);
    std::vector<LogEntry> log = machine().portLog(0x3C0, 0x3DF);
    size_t first = 0;
    // Finds the index write that begins the load; what comes before it is the wait.
    while (first < log.size() && log[first].address != 0x3C8)
        ++first;
    ASSERT_LT(first, log.size());
    // Two reads are the least that can show a start: one outside the retrace, then one inside it.
    // A load begun in a retrace already running would have no such pair.
    ASSERT_GE(first, 2u);
    EXPECT_EQ(log[first - 1].address, 0x3DAu);
    EXPECT_TRUE(log[first - 1].value & 0x08) << "loading starts in the retrace";
    EXPECT_FALSE(log[first - 2].value & 0x08) << "with the retrace's first read";
    for (size_t i = 0; i < first; ++i)
        EXPECT_EQ(log[i].address, 0x3DAu);
    // The index and three components follow the wait, and nothing else.
    EXPECT_EQ(log.size(), first + 4);
}

TEST_F(KitHardware, TheProcessorIsAFamilyFiveOrLaterInProtectedMode)
{
    auto queryCpu = reinterpret_cast<int32_t (*)(void)>(kit().queryCpu);
    EXPECT_EQ(queryCpu(), 9);
    EXPECT_EQ(queryCpu(), 9) << "the flags found on entry are put back";
}

} // namespace

namespace {

class KitPalette : public pbtest::ScriptedKit {};

// The DAC as the card holds it, read back through its ports.
std::vector<uint8_t> readDac()
{
    std::vector<uint8_t> dac(256 * 3);
    // Writing the read index once is enough: reads of 3C9h give red, green and blue in turn and
    // move on to the next entry.
    machine().out(0x3C7, 1, 0);
    for (uint8_t &component : dac)
        component = static_cast<uint8_t>(machine().in(0x3C9, 1));
    return dac;
}

TEST_F(KitPalette, TheDefaultPaletteIsTheStandardVgasMode13hPalette)
{
    PM_regBlock regs = {};
    regs.eax = 0x0013;
    PM_realInt(0x10, &regs, &regs);
    // Read before the return to text mode, because that mode set loads the DAC again.
    std::vector<uint8_t> dac = readDac();
    regs.eax = 0x0003;
    PM_realInt(0x10, &regs, &regs);

    const GA_paletteEntry *palette = kit().PB_defaultPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(kit().PB_defaultPalette(), palette) << "one palette, the kit's own";
    for (int i = 0; i < 256; ++i) {
        // For example 248 is compared with entry 8 and 255 with entry 15.
        int from = i < 248 ? i : i - 240; // 248-255 repeat 8-15
        // The DAC holds 6 bits a component and the palette 8, so 0x3F becomes 0xFC.
        EXPECT_EQ(palette[i].red, dac[3 * from] * 4) << "entry " << i;
        EXPECT_EQ(palette[i].green, dac[3 * from + 1] * 4) << "entry " << i;
        EXPECT_EQ(palette[i].blue, dac[3 * from + 2] * 4) << "entry " << i;
    }
    EXPECT_EQ(palette[15].red, 0xFC);
    EXPECT_EQ(palette[255].red, 0xFC);
}

} // namespace

namespace {

class KitBanks : public pbtest::ScriptedKit {
};

TEST_F(KitBanks, BeforeAModeSetTheEntriesKeepTheBankAndSwitchNothing)
{
    pbtest::Controller c;
    controller(c);
    PB_deviceState *s = kit().PB_openDevice(0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    bios().clearCalls();
    // With all bits set beforehand, the bits that an entry leaves alone can be seen as ones.
    s->currentBank = -1;
    reinterpret_cast<void (*)(int32_t)>(kit().setBank)(0x1234);
    EXPECT_EQ(static_cast<uint32_t>(s->currentBank), 0xFFFF1234u) << "the low 16 bits";
    s->currentBank = -1;
    // This entry takes the bank from the low byte of the last argument, 07; _PB_setBankASM below
    // takes 16 bits from the argument before it.
    EXPECT_EQ(callEntry("_PB_setBankASMDL", 0, 0xABCD0007), 0xABCD0007u) << "EDX is kept";
    EXPECT_EQ(static_cast<uint32_t>(s->currentBank), 0xFFFFFF07u) << "the low 8 bits";
    EXPECT_EQ(callEntry("_PB_setBankASM", 0x0203, 0x55AA55AA), 0x55AA55AAu);
    EXPECT_EQ(static_cast<uint32_t>(s->currentBank), 0xFFFF0203u);
    EXPECT_TRUE(bios().calls().empty()) << "no bank routine before a mode set";
}

} // namespace
