// The module side of the table, driven through the test module: _InitLibC's
// checks and copy, slot order and argument words, the stream layer, memory,
// formatting, the MMIO and indirect register routines, 64-bit division.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "image.h"

using namespace kxtest;

namespace {

// Loads the test module afresh around each test. Tests look up its TM_ exports with fn and choose
// the table behind them with initLibC: the host's own, or one that records calls.
class Glue : public ::testing::Test {
  protected:
    void SetUp() override
    {
        m = BPD_load(testModulePath("testmod.bpd").c_str());
        // A fatal failure here makes gtest skip the test body, so the bodies can count on a loaded
        // module. TearDown still runs.
        ASSERT_NE(m, nullptr) << BPD_lastError();
        initLibC = exportOf<int (*)(const void *, int32_t)>(m, "_InitLibC");
    }
    void TearDown() override { BPD_unload(m); }
    template <typename F> F fn(const char *name)
    {
        F f = exportOf<F>(m, name);
        // ASSERT_NE needs a function returning void, so a missing export is only recorded here and
        // the null pointer still goes back to the caller.
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    BPD_module *m = nullptr;
    int (*initLibC)(const void *, int32_t) = nullptr;
};

// A table whose slots record their number and argument words.
struct Call {
    int slot;
    std::vector<uint32_t> words;
};
// Shared by every recording slot and not reset by the fixture, so a test clears it just before the
// calls it wants to count.
std::vector<Call> calls;

// The number of Args fixes how many argument words are recorded; with none, as in slot 20, words
// stays empty. The result differs by slot, so slot 4 answers 1004.
template <int Slot, typename... Args> uint32_t recordSlot(Args... args)
{
    calls.push_back({Slot, {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(args))...}});
    return 1000 + Slot;
}

uint32_t u(const char *s) { return reinterpret_cast<uintptr_t>(s); }

// Laid out as the module reads it, with four-byte pointers: 4 + 22 * 4 = 92 bytes up to the end of
// slots, and extra brings the whole to 200, the largest size a test claims.
struct RecordingTable {
    uint32_t structSize;
    void *slots[22];
    uint8_t extra[108];
};

// Only structSize follows the argument; the slots are filled the same way for any size, so a
// refusal can come from the size field alone.
RecordingTable recordingTable(uint32_t size)
{
    using P = void *;
    RecordingTable t = {size,
                        {P(recordSlot<0>), P(recordSlot<1, P, P>), P(recordSlot<2, P>), P(recordSlot<3, P>),
                         P(recordSlot<4, P>), P(recordSlot<5, P>), P(recordSlot<6, P, P>), P(recordSlot<7, P>),
                         P(recordSlot<8, P>), P(recordSlot<9, P, P, P>), P(recordSlot<10, P, P>),
                         P(recordSlot<11, P>), P(recordSlot<12, P, P, P>), P(recordSlot<13, P, P, P>),
                         P(recordSlot<14, P>), P(recordSlot<15, P, P, P>), P(recordSlot<16, P>),
                         P(recordSlot<17, P>), P(recordSlot<18, P, P>), P(recordSlot<19, P, P>), P(recordSlot<20>),
                         P(recordSlot<21, P>)},
                        {}};
    return t;
}

} // namespace

TEST_F(Glue, InitLibCChecksTheSizeAndKeepsACopy)
{
    // One byte short of the 92 that the size field and 22 slots take up.
    RecordingTable small = recordingTable(91);
    EXPECT_EQ(initLibC(&small, 64), 0);
    // Refused: the module still uses the host's table.
    EXPECT_EQ(fn<int (*)()>("TM_allocFree")(), 0);

    // The exact size and a larger one are both accepted, so 92 is a minimum and not the only valid
    // size.
    for (uint32_t size : {92u, 200u}) {
        RecordingTable t = recordingTable(size);
        EXPECT_EQ(initLibC(&t, 77), 1) << size;
        EXPECT_EQ(fn<int (*)()>("TM_osType")(), 77);
        // The module keeps its own copy: spoiling ours changes nothing.
        memset(&t, 0, sizeof t);
        // Without this the second round would find the first round's calls as well, 40 in place of
        // 20.
        calls.clear();
        fn<void (*)()>("TM_callEverySlot")();
        // 20 calls for 22 slots: TM_callEverySlot leaves out slots 0 and 2, as the expected list
        // in the next test shows.
        EXPECT_EQ(calls.size(), 20u) << size;
    }
    EXPECT_EQ(initLibC(&CLIB_hostTable, 64), 1);
    EXPECT_EQ(fn<int (*)()>("TM_osType")(), 64);
}

TEST_F(Glue, EveryCallReachesItsSlotWithItsWords)
{
    RecordingTable t = recordingTable(92);
    ASSERT_EQ(initLibC(&t, 64), 1);
    calls.clear();
    fn<void (*)()>("TM_callEverySlot")();
    // The module goes back to the host's functions before the checks, so nothing it does from here
    // on can add to calls.
    ASSERT_EQ(initLibC(&CLIB_hostTable, 64), 1);

    // What TM_callEverySlot passes, slot by slot (strings compared apart).
    struct Expect {
        int slot;
        std::vector<uint32_t> words;
        // Texts for the pointer arguments, in order. A pointer's value can't be known beforehand,
        // so its place in words holds 0.
        const char *strings[2];
    } expected[] = {
        {1, {101, 102}, {}},
        {3, {301}, {}},
        {4, {0}, {"slot4"}},
        {5, {501}, {}},
        {6, {601, 602}, {}},
        {7, {0}, {"slot7"}},
        {8, {0}, {"slot8=1"}},
        {9, {0, 0x0901, 0666}, {"slot9"}},
        {10, {0, 4}, {"slot10"}},
        {11, {111}, {}},
        {12, {121, static_cast<uint32_t>(-122), 2}, {}},
        {13, {131, 132, 133}, {}},
        {14, {0}, {"slot14"}},
        {15, {151, 152, 153}, {}},
        {16, {161}, {}},
        {17, {0}, {"slot17"}},
        {18, {0, 0}, {"slot18a", "slot18b"}},
        {19, {191, 192}, {}},
        {20, {}, {}},
        {21, {211}, {}},
    };
    // Fatal, because the loop below indexes expected by the position of the call.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        const Expect &e = expected[i];
        EXPECT_EQ(calls[i].slot, e.slot) << "call " << i;
        ASSERT_EQ(calls[i].words.size(), e.words.size()) << "slot " << e.slot;
        int s = 0;
        for (size_t w = 0; w < e.words.size(); ++w) {
            // A 0 is taken as a pointer while the row still has a text, otherwise as a plain
            // number. For slot 9 the first word is read as the string "slot9", then 0x0901 and
            // 0666 are compared as numbers. Slot 18 uses up both texts, one for each word.
            if (e.words[w] == 0 && e.strings[s])
                EXPECT_STREQ(reinterpret_cast<const char *>(calls[i].words[w]), e.strings[s++]) << "slot " << e.slot;
            else
                EXPECT_EQ(calls[i].words[w], e.words[w]) << "slot " << e.slot << " word " << w;
        }
    }
    (void)u;
}

TEST_F(Glue, StreamModesGiveTheModuleFlags)
{
    // The flags are the module's own, not Linux's: "w" is write-only 0x001, create 0x100 and
    // truncate 0x800, which makes 0x901. A "b" adds 4 and a "t" adds 8, so "a+b" is 0x102 + 4 =
    // 0x106. The append modes come without the 0x1000 append flag, and an unknown mode gives -1.
    auto modeFlags = fn<int (*)(const char *)>("TM_openMode");
    struct Case {
        const char *mode;
        int flags;
    } cases[] = {{"r", 0},      {"w", 0x901},   {"a", 0x101},   {"r+", 2},     {"w+", 0x902},
                 {"a+", 0x102}, {"rb", 4},      {"wb", 0x905},  {"rt", 8},     {"a+b", 0x106},
                 {"x", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(modeFlags(c.mode), c.flags) << c.mode;
}

TEST_F(Glue, FilesThroughTheTable)
{
    std::string dir = tempDir();
    std::string path = dir + "/stream.txt";
    EXPECT_EQ(fn<int (*)(const char *)>("TM_fileRoundTrip")(path.c_str()), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the module removed its file";
    EXPECT_EQ(fn<int (*)(const char *)>("TM_fileRoundTrip")("/nonexistent/dir/file"), 1);
    // rmdir removes only an empty directory, so this relies on the module having deleted its file.
    rmdir(dir.c_str());
}

TEST_F(Glue, MemoryThroughTheTable) { EXPECT_EQ(fn<int (*)()>("TM_allocFree")(), 0); }

TEST_F(Glue, FormattedOutput)
{
    // Each format gets two ints and then a string, so every case must consume them in that order.
    // In "%*d%s" the first int is the width: 6 and 12 give 12 padded to six columns. "%hhu" keeps
    // the low byte, so 0x1FF prints as 255.
    auto format = fn<int (*)(char *, int, const char *, int, int, const char *)>("TM_format");
    struct Case {
        const char *format;
        int a, b;
        const char *s;
        const char *text;
    } cases[] = {
        {"%d %u%s", -5, 7, "", "-5 7"},
        {"%i %u%s", -1, -1, "", "-1 4294967295"},
        {"[%5d|%-5d]%s", 42, -42, "", "[   42|-42  ]"},
        {"[%05d|%-+4d]%s", -42, 7, "", "[-0042|+7  ]"},
        {"%x %X%s", 255, 0xBEEF, "", "ff BEEF"},
        {"%#x %#o%s", 255, 8, "", "0xff 010"},
        {"%+d % d %s", 3, 3, "str", "+3  3 str"},
        {"%d%d[%8s]", 1, 2, "abc", "12[     abc]"},
        {"%c%c %% [%-6s]", 'o', 'k', "abc", "ok % [abc   ]"},
        {"%.3d %hhu%.2s", 7, 0x1FF, "abc", "007 255ab"},
        {"%*d%s", 6, 12, "", "    12"},
        {"%d%d %s", 0, 0, nullptr, "00 (null)"},
    };
    for (const Case &c : cases) {
        char text[64];
        int n = format(text, sizeof text, c.format, c.a, c.b, c.s);
        EXPECT_STREQ(text, c.text) << c.format;
        EXPECT_EQ(n, static_cast<int>(strlen(c.text))) << c.format;
    }
    // A short buffer is cut and terminated; the result is the full length.
    char small[6];
    // The full text "1234-5678!" has 10 characters; six bytes hold the first five and the
    // terminator.
    EXPECT_EQ(format(small, sizeof small, "%d-%d%s", 1234, 5678, "!"), 10);
    EXPECT_STREQ(small, "1234-");
    char none[1] = {'x'};
    // With size 0 not even a terminator may be written, yet the length is still returned.
    EXPECT_EQ(format(none, 0, "%d", 1, 0, ""), 1);
    EXPECT_EQ(none[0], 'x');
}

TEST_F(Glue, RegisterWindowRoutines)
{
    // Plain memory in place of the card: the byte at 0x41 is shared by all indexes, so a value
    // written under one index is what the next one reads and changes.
    uint8_t window[0x100] = {};
    fn<void (*)(uint8_t *)>("TM_setRegisterMap")(window);
    auto write = fn<void (*)(uint32_t, uint8_t, uint8_t)>("TM_mmioWrite");
    auto read = fn<int (*)(uint32_t, uint8_t)>("TM_mmioRead");
    auto modify = fn<void (*)(uint32_t, uint8_t, uint8_t, uint8_t)>("TM_mmioModify");
    auto set = fn<void (*)(uint32_t, uint8_t, uint8_t)>("TM_mmioSetBits");
    auto clear = fn<void (*)(uint32_t, uint8_t, uint8_t)>("TM_mmioClearBits");

    write(0x40, 0x31, 0xA5);
    EXPECT_EQ(window[0x40], 0x31) << "index at the port's byte";
    EXPECT_EQ(window[0x41], 0xA5) << "value at the next byte";
    EXPECT_EQ(read(0x40, 0x31), 0xA5);
    // The value is not masked: bits outside the mask are set as well.
    window[0x41] = 0x00;
    modify(0x40, 0x31, 0x0F, 0xFF);
    EXPECT_EQ(window[0x41], 0xFF);
    window[0x41] = 0xF0;
    // The mask's bits are cleared first and the value is then ORed in: 0xF0 & ~0x0F is 0xF0, and
    // with 0x05 that gives 0xF5.
    modify(0x40, 0x31, 0x0F, 0x05);
    EXPECT_EQ(window[0x41], 0xF5);
    set(0x40, 0x32, 0x0C);
    EXPECT_EQ(window[0x40], 0x32);
    // Builds on the 0xF5 left by the modify above: 0xF5 | 0x0C = 0xFD. The clear that follows
    // gives 0xFD & ~0xF1 = 0x0C.
    EXPECT_EQ(window[0x41], 0xFD);
    clear(0x40, 0x33, 0xF1);
    EXPECT_EQ(window[0x41], 0x0C);
}

TEST_F(Glue, IndirectRegisterPair)
{
    int lastIndex = -1;
    EXPECT_EQ(fn<int (*)(uint8_t, uint8_t, int *)>("TM_indirect")(0x5A, 0xC3, &lastIndex), 0xC3);
    EXPECT_EQ(lastIndex, 0x5A) << "the register number goes to the index register";
}

TEST_F(Glue, SixtyFourBitDivision)
{
    // One call does an unsigned and a signed division, each returning quotient and remainder
    // through pointers.
    auto divide = fn<void (*)(uint64_t, uint64_t, uint64_t *, uint64_t *, int64_t, int64_t, int64_t *, int64_t *)>(
        "TM_divide64");
    // The operands cover divisors above 32 bits, a quotient of 0 (5 by 0xF000000000000000 leaves
    // 5) and each mix of signs. Signed division truncates toward zero and the remainder takes the
    // dividend's sign: -100 by 7 is -14 remainder -2, and -7 by -2 is 3 remainder -1.
    struct Case {
        uint64_t a, b;
        int64_t sa, sb;
    } cases[] = {
        {100, 7, -100, 7},
        {0xFFFFFFFFFFFFFFFFull, 3, -9223372036854775807ll, 10},
        {0x123456789ABCDEFull, 0x100000000ull, 1000000000000ll, -3},
        {0x8000000000000001ull, 0x8000000000000000ull, -7, -2},
        {5, 0xF000000000000000ull, 0, 5},
    };
    for (const Case &c : cases) {
        uint64_t q, r;
        int64_t sq, sr;
        divide(c.a, c.b, &q, &r, c.sa, c.sb, &sq, &sr);
        EXPECT_EQ(q, c.a / c.b);
        EXPECT_EQ(r, c.a % c.b);
        EXPECT_EQ(sq, c.sa / c.sb);
        EXPECT_EQ(sr, c.sa % c.sb);
    }
}

TEST_F(Glue, ExitAndAbortReachTheHost)
{
    auto exitFn = fn<void (*)(int)>("TM_exit");
    auto abortFn = fn<void (*)()>("TM_abort");
    // Both calls end the process, so gtest runs them in a child. The empty pattern matches
    // whatever the child writes to standard error; only the way it ends is checked.
    EXPECT_EXIT(exitFn(21), ::testing::ExitedWithCode(21), "");
    EXPECT_DEATH(abortFn(), "");
}
