// The scripted BIOS of the tests: its table passes on what it does not
// answer and logs every call; its ready answers program the standard VGA's
// DAC and display interface as a VESA BIOS would.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "kxsim/stdvga.h"
#include "pmhost.h"
#include "scriptedbios.h"

using kxsim::machine;
using kxtest::BiosRequest;
using kxtest::ScriptedBios;

namespace {

// The tests' own INT 10h calls end either in a scripted answer or in innerTable below, so the
// machine is set up with bios=none.
const char kMachine[] = "vga\nstdvga 00:02.0 memory=16M bios=none\n";

// The BIOS behind the scripted one: answers 4F01h with a 64 KB window A
// at A000 and everything else with AX = 024Fh, and keeps what reached it.
struct InnerCall {
    // The slot number is the position in the service table: 12 and 13 for the interrupt calls, 22
    // and 23 for the bank calls.
    int slot;
    uint32_t interrupt, eax, ebx, ecx, edx;
    uint16_t es;
};
// File scope, because the table's slots are plain functions with no object to log into. SetUp
// empties it, so that the counts in a test cover that test alone.
std::vector<InnerCall> innerCalls;

// Logs the registers before *out is written, so the entry holds what came in even if in and out
// are one block. The status in AX tells the two cases apart: 004Fh for the mode information, 024Fh
// for all else, a value that the scripted answers in these tests do not give.
KX_MODULE_CALLBACK uint32_t innerRealIntSeg(uint32_t n, PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs)
{
    innerCalls.push_back({13, n, in->eax, in->ebx, in->ecx, in->edx, segs ? segs->es : uint16_t(0)});
    *out = *in;
    if ((in->eax & 0xFFFF) == 0x4F01 && segs) {
        uint8_t *block = static_cast<uint8_t *>(PM_realToLinear(segs->es, in->edi & 0xFFFF));
        // The 256 bytes are cleared first, so window B's attributes (byte 3) and segment (bytes 10
        // and 11) are zero unless the scripted BIOS fills them in. Words are stored low byte
        // first: 80h, 02h at offset 18 is 0280h, a width of 640.
        memset(block, 0, 256);
        block[0] = 0xBB;
        block[2] = 0x07;                // WinAAttributes
        block[4] = 64;                  // WinGranularity
        block[6] = 64;                  // WinSize
        block[8] = 0x00, block[9] = 0xA0; // WinASegment
        block[18] = 0x80, block[19] = 0x02;
        out->eax = 0x004F;
    } else {
        out->eax = 0x024F;
    }
    return out->eax;
}

// Runs the slot 13 body with a segment block of zeros and returns only the low 16 bits of the
// result.
KX_MODULE_CALLBACK uint32_t innerRealInt(uint32_t n, PM_regBlock *in, PM_regBlock *out)
{
    PM_segBlock none{};
    uint32_t ax = innerRealIntSeg(n, in, out, &none) & 0xFFFF;
    // The shared body has just logged this call as slot 13, so the newest entry is corrected.
    innerCalls.back().slot = 12;
    return ax;
}

// A bank call carries no registers. It is logged as though it were INT 10h function 4F05h with the
// bank in EDX, which lets the tests read all entries alike.
KX_MODULE_CALLBACK void innerBankA(uint32_t bank) { innerCalls.push_back({22, 0x10, 0x4F05, 0, 0, bank, 0}); }
KX_MODULE_CALLBACK void innerBankAB(uint32_t bank) { innerCalls.push_back({23, 0x10, 0x4F05, 0, 0, bank, 0}); }

// Starts from the library's own table and replaces four slots, so memory services such as
// realToLinear and allocRealBlock still work for real.
struct PM_serviceTable innerTable()
{
    struct PM_serviceTable t = PM_serviceTable;
    t.realInt = innerRealInt;
    t.realIntSeg = innerRealIntSeg;
    t.vbeSetBankA = innerBankA;
    t.vbeSetBankAB = innerBankAB;
    return t;
}

void dispiWrite(uint16_t index, uint16_t value)
{
    // The index port selects the register that the data port then reaches, so this order matters
    // in both helpers.
    machine().out(0x1CE, 2, index);
    machine().out(0x1CF, 2, value);
}

uint16_t dispiRead(uint16_t index)
{
    machine().out(0x1CE, 2, index);
    return static_cast<uint16_t>(machine().in(0x1CF, 2));
}

class ScriptedBiosTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The machine is configured before PM_init, and the real-mode block is allocated after it.
        // Its segment and offset are what call() passes as ES:DI.
        kxsim::configure(kMachine);
        PM_init();
        innerCalls.clear();
        block = static_cast<uint8_t *>(PM_allocRealBlock(512, &segment, &offset));
        ASSERT_NE(block, nullptr);
    }
    void TearDown() override { PM_freeRealBlock(block); }

    // INT 10h through the scripted table's realIntSeg, ES:DI at the block.
    PM_regBlock call(ScriptedBios &bios, uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0)
    {
        // The offset goes into EDI, and the segment block below starts with ES. Together they
        // point at `block`, where functions with a buffer read or write.
        PM_regBlock in{eax, ebx, ecx, edx, 0, offset, 0};
        PM_segBlock segs{static_cast<uint16_t>(segment), 0, 0, 0, 0, 0};
        PM_regBlock out{};
        bios.table()->realIntSeg(0x10, &in, &out, &segs);
        // ES is kept because 4F0Ah returns a pointer in ES:DI, and the returned register block
        // holds only the DI half.
        lastEs = segs.es;
        return out;
    }

    struct PM_serviceTable inner = innerTable();
    uint8_t *block = nullptr;
    uint32_t segment = 0, offset = 0;
    uint16_t lastEs = 0;
};

TEST_F(ScriptedBiosTest, PassesOnWhatItDoesNotAnswerAndLogsEveryCall)
{
    ScriptedBios bios(inner);
    const struct PM_serviceTable *t = bios.table();
    EXPECT_EQ(t->structSize, PM_SERVICE_TABLE_SIZE);
    EXPECT_EQ(t->realToLinear, inner.realToLinear) << "the other slots are the inner table's";
    EXPECT_EQ(t->allocRealBlock, inner.allocRealBlock);

    PM_regBlock in{0x4F03, 0, 0, 0, 0, 0, 0}, out{};
    EXPECT_EQ(t->realInt(0x10, &in, &out), 0x024Fu) << "AX, zero-extended";
    PM_regBlock r = call(bios, 0x4F15, 0x01);
    EXPECT_EQ(r.eax & 0xFFFF, 0x024Fu);
    t->vbeSetBankA(5);
    t->vbeSetBankAB(6);

    ASSERT_EQ(innerCalls.size(), 4u);
    EXPECT_EQ(innerCalls[0].slot, 12);
    EXPECT_EQ(innerCalls[1].slot, 13);
    EXPECT_EQ(innerCalls[1].es, segment) << "the segment block is passed on";
    EXPECT_EQ(innerCalls[2].slot, 22);
    EXPECT_EQ(innerCalls[2].edx, 5u);
    EXPECT_EQ(innerCalls[3].slot, 23);

    const auto &log = bios.calls();
    // Without a 4F05h answer the vbeSetBankAB call is passed on whole and logged once. After
    // answerWindows the same call leaves two entries.
    ASSERT_EQ(log.size(), 4u);
    int slots[] = {12, 13, 22, 23};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].slot, slots[i]);
        EXPECT_FALSE(log[i].scripted);
    }
    EXPECT_EQ(log[0].in.eax, 0x4F03u);
    EXPECT_EQ(log[1].in.ebx, 0x01u);
    EXPECT_EQ(log[1].out.eax & 0xFFFF, 0x024Fu);
    EXPECT_EQ(log[2].in.edx, 5u);
}

TEST_F(ScriptedBiosTest, AnswersWhatTheTestLists)
{
    ScriptedBios bios(inner);
    // Answers are looked up by interrupt, AX and BL. The two for 4F10h below overlap at BL 0,
    // where the one registered for that BL must win, while BL 1 falls to kAnyBl.
    bios.answer(0x10, 0x4F03, ScriptedBios::kAnyBl, [](BiosRequest &r) {
        r.out.eax = 0x004F;
        r.out.ebx = 0x4118;
    });
    bios.answer(0x10, 0x4F10, 0x00, [](BiosRequest &r) { r.out.eax = 0x004F, r.out.ebx = 0x0710; });
    bios.answer(0x10, 0x4F10, ScriptedBios::kAnyBl, [](BiosRequest &r) { r.out.eax = 0x014F; });
    PM_regBlock in{0x4F03, 0, 0, 0, 0, 0, 0};
    // With one block for both, the answer overwrites the caller's input. The request therefore
    // carries its own copy of the incoming registers.
    EXPECT_EQ(bios.table()->realInt(0x10, &in, &in), 0x004Fu) << "in and out the same block";
    EXPECT_EQ(in.ebx, 0x4118u);
    EXPECT_EQ(call(bios, 0x4F10, 0x00).ebx, 0x0710u) << "the answer for its BL first";
    EXPECT_EQ(call(bios, 0x4F10, 0x01).eax & 0xFFFF, 0x014Fu) << "then the one for any BL";
    EXPECT_TRUE(innerCalls.empty());
    ASSERT_EQ(bios.calls().size(), 3u);
    EXPECT_TRUE(bios.calls()[0].scripted);
    EXPECT_EQ(bios.calls()[0].out.ebx, 0x4118u);
}

TEST_F(ScriptedBiosTest, OneScriptedBiosAtATime)
{
    ScriptedBios bios(inner);
    // The throwing constructor leaves no object behind, so no destructor runs for `second`, and
    // `bios` is still the one in use.
    EXPECT_THROW(ScriptedBios second(inner), std::logic_error);
}

TEST_F(ScriptedBiosTest, PaletteDataGoesToAndFromTheDac)
{
    ScriptedBios bios(inner);
    bios.answerPalette();
    // Four bytes an entry, while the DAC data port takes red, green, blue. The answer must turn
    // the order round: 01h, 02h, 03h is stored as blue 1, green 2, red 3.
    const uint8_t entries[] = {0x01, 0x02, 0x03, 0, 0x3F, 0x20, 0x10, 0}; // blue, green, red, -
    memcpy(block, entries, sizeof entries);
    machine().clearLog();
    // ECX is the number of entries and EDX the first one, so this sets entries 10 and 11.
    EXPECT_EQ(call(bios, 0x4F09, 0x00, 2, 10).eax & 0xFFFF, 0x004Fu);
    kxsim::Vga &vga = *machine().find<kxsim::Vga>("vga");
    EXPECT_EQ(vga.dac(10).red, 0x03);
    EXPECT_EQ(vga.dac(10).green, 0x02);
    EXPECT_EQ(vga.dac(10).blue, 0x01);
    EXPECT_EQ(vga.dac(11).red, 0x10);
    EXPECT_EQ(vga.dac(11).blue, 0x3F);
    auto ports = machine().portLog(0x3C8, 0x3C9);
    // One index write to 3C8h and three data writes for each of two entries: 1 + 2 * 3 = 7. The
    // DAC moves on to the next entry by itself, so the index is written once.
    ASSERT_EQ(ports.size(), 7u);
    EXPECT_EQ(ports[0].address, 0x3C8u);
    EXPECT_EQ(ports[0].value, 10u);
    EXPECT_EQ(ports[1].value, 0x03u) << "red first on the port";

    // The filler makes sure that the read writes all eight bytes. The unused fourth byte of each
    // entry must come back as 0 too, or the comparison fails.
    memset(block, 0xEE, sizeof entries);
    EXPECT_EQ(call(bios, 0x4F09, 0x01, 2, 10).eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(memcmp(block, entries, sizeof entries), 0) << "read back as stored";
    EXPECT_EQ(call(bios, 0x4F09, 0x02, 1, 0).eax & 0xFFFF, 0x014Fu) << "no secondary palette";
    // Entries 255 and 256 are asked for, and the last one that exists is 255.
    EXPECT_EQ(call(bios, 0x4F09, 0x00, 2, 255).eax & 0xFFFF, 0x014Fu) << "beyond the 256 entries";
}

TEST_F(ScriptedBiosTest, DisplayStartMovesTheInterfaceOffsets)
{
    // 640x480, 8 bits, lines of 1024 pixels.
    dispiWrite(1, 640);
    dispiWrite(2, 480);
    dispiWrite(3, 8);
    dispiWrite(4, 0x41);
    // The line length is written after index 4, since enabling a mode on the Bochs interface
    // resets it to the visible width.
    dispiWrite(6, 1024);
    ScriptedBios bios(inner);
    bios.answerDisplayStart(2);
    // The steps build on each other and must stay in this order: "get" reads what the step before
    // it set, and the polls count down from the schedule. BL 0 and 80h take X in CX and Y in DX,
    // but 2 and 3 take a byte address. With 1024 bytes a line, 1024 * 100 + 40 becomes Y 100, X
    // 40.
    struct Step {
        const char *what;
        uint16_t bl;
        uint32_t ecx, edx;
        uint16_t wantAx;
        int wantX, wantY, wantCx; // -1: not checked
    } steps[] = {
        {"set", 0x00, 16, 32, 0x004F, 16, 32, -1},
        {"set during retrace", 0x80, 8, 40, 0x004F, 8, 40, -1},
        {"get", 0x01, 0, 0, 0x004F, 8, 40, 8},
        {"schedule", 0x02, 1024 * 100 + 40, 0, 0x004F, 40, 100, -1},
        {"flip pending", 0x04, 0, 0, 0x004F, -1, -1, 0},
        {"still pending", 0x04, 0, 0, 0x004F, -1, -1, 0},
        {"flipped", 0x04, 0, 0, 0x004F, -1, -1, 1},
        {"stereo schedule, left image", 0x03, 1024 * 7, 1024 * 300, 0x004F, 0, 7, -1},
        {"unknown", 0x07, 0, 0, 0x014F, -1, -1, -1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        PM_regBlock r = call(bios, 0x4F07, s.bl, s.ecx, s.edx);
        EXPECT_EQ(r.eax & 0xFFFF, s.wantAx);
        // Negative values must be skipped before the comparison, as -1 cast to unsigned for CX
        // would never match.
        if (s.wantX >= 0)
            EXPECT_EQ(dispiRead(8), s.wantX);
        if (s.wantY >= 0)
            EXPECT_EQ(dispiRead(9), s.wantY);
        if (s.wantCx >= 0)
            EXPECT_EQ(r.ecx & 0xFFFF, uint32_t(s.wantCx));
    }
    EXPECT_EQ(call(bios, 0x4F07, 0x01).edx & 0xFFFF, 7u);
    call(bios, 0x4F07, 0x05);
    EXPECT_TRUE(bios.stereo());
    call(bios, 0x4F07, 0x06);
    EXPECT_FALSE(bios.stereo());

    // 32 bits a pixel: a byte address 4 bytes a pixel.
    dispiWrite(4, 0);
    // The depth is changed while index 4 is zero. Enabling again resets the line length, so that
    // follows last.
    dispiWrite(3, 32);
    dispiWrite(4, 0x41);
    dispiWrite(6, 1024);
    // A line is now 1024 * 4 = 4096 bytes. The address 12304 is 3 lines and 16 bytes, and 16 / 4
    // gives X 4.
    call(bios, 0x4F07, 0x02, 4096 * 3 + 16);
    EXPECT_EQ(dispiRead(8), 4);
    EXPECT_EQ(dispiRead(9), 3);
}

TEST_F(ScriptedBiosTest, PixelClocksIn250KhzSteps)
{
    ScriptedBios bios(inner);
    bios.answerPixelClock();
    struct Case {
        // Clocks go to the nearest step, with halves rounded up. 25175000 / 250000 is 100.7, so
        // 101 steps or 25250000. 31374999 lies just under 125.5 steps and gives 125, while
        // 31375000 gives 126. A clock of 100 Hz rounds to 0 and still succeeds.
        uint32_t asked, got;
    } cases[] = {{25175000, 25250000}, {65000000, 65000000}, {31374999, 31250000}, {31375000, 31500000}, {100, 0}};
    for (const Case &c : cases) {
        PM_regBlock r = call(bios, 0x4F0B, 0x00, c.asked, 0x0118);
        EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
        EXPECT_EQ(r.ecx, c.got) << c.asked;
    }
    EXPECT_EQ(call(bios, 0x4F0B, 0x01, 25175000).eax & 0xFFFF, 0x014Fu);
}

TEST_F(ScriptedBiosTest, WindowBAndOtherGranularitiesBecomeBanks)
{
    ScriptedBios bios(inner);
    // Positions count 16 KB units from here on, although the inner BIOS reports 64 in
    // WinGranularity.
    bios.answerWindows(16, true);
    PM_regBlock r = call(bios, 0x4F01, 0, 0x101);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
    ASSERT_EQ(innerCalls.size(), 1u) << "the BIOS's own mode information, edited";
    EXPECT_EQ(block[4] | block[5] << 8, 16) << "WinGranularity";
    EXPECT_EQ(block[3], 0x07) << "WinBAttributes as window A's";
    EXPECT_EQ(block[10] | block[11] << 8, 0xA000) << "WinBSegment";
    EXPECT_EQ(block[18] | block[19] << 8, 640) << "the rest as the BIOS gave it";

    struct Step {
        // BL picks the window and EDX is the position. Position 8 is 8 * 16 = 128 KB, bank 2;
        // position 5 is 80 KB, which rounds down to bank 1. Both windows share the interface's one
        // bank register, so the latest call decides it.
        uint32_t ebx, edx;
        uint16_t wantBank;
    } steps[] = {{0x0000, 8, 2}, {0x0001, 12, 3}, {0x0000, 5, 1}, {0x0000, 0, 0}};
    for (const Step &s : steps) {
        EXPECT_EQ(call(bios, 0x4F05, s.ebx, 0, s.edx).eax & 0xFFFF, 0x004Fu);
        EXPECT_EQ(dispiRead(5), s.wantBank) << "window " << s.ebx << " at " << s.edx;
    }
    // BH 1 asks for a position. Each window remembers its own in granularity units, so B still has
    // 12 after A moved to 5 and 0.
    EXPECT_EQ(call(bios, 0x4F05, 0x0101).edx & 0xFFFF, 12u) << "window B's position";
    // The bank slots take the same units: position 4 is 64 KB, bank 1, and position 8 is 128 KB,
    // bank 2.
    bios.table()->vbeSetBankA(4);
    EXPECT_EQ(dispiRead(5), 1);
    bios.table()->vbeSetBankAB(8);
    EXPECT_EQ(dispiRead(5), 2);
    EXPECT_EQ(call(bios, 0x4F05, 0x0100).edx & 0xFFFF, 8u);
    EXPECT_EQ(innerCalls.size(), 1u) << "bank calls all answered here";
    // The log: slot 22 once, slot 23 as its two calls, then the query.
    const auto &log = bios.calls();
    // Counted from the end, so that the mode query and the earlier steps need no counting. Slot 23
    // sets window A first and then window B, told apart by EBX.
    size_t n = log.size();
    ASSERT_GE(n, 4u);
    EXPECT_EQ(log[n - 4].slot, 22);
    EXPECT_EQ(log[n - 4].in.edx, 4u);
    EXPECT_EQ(log[n - 3].slot, 23);
    EXPECT_EQ(log[n - 3].in.ebx, 0u);
    EXPECT_EQ(log[n - 2].slot, 23);
    EXPECT_EQ(log[n - 2].in.ebx, 1u);
    EXPECT_TRUE(log[n - 2].scripted);
    EXPECT_EQ(log[n - 1].slot, 13);
}

TEST_F(ScriptedBiosTest, WithoutWindowBItIsRefused)
{
    ScriptedBios bios(inner);
    bios.answerWindows(64, false);
    call(bios, 0x4F01, 0, 0x101);
    EXPECT_EQ(block[3], 0x00) << "no window B";
    EXPECT_EQ(block[10] | block[11] << 8, 0);
    // The refusal comes before anything is set, and window A goes on working. With 64 KB units a
    // position is the bank number itself.
    EXPECT_EQ(call(bios, 0x4F05, 0x0001, 0, 1).eax & 0xFFFF, 0x014Fu);
    EXPECT_EQ(call(bios, 0x4F05, 0x0000, 0, 3).eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(dispiRead(5), 3);
    // 24 lies within 1 to 64 but is no power of two.
    EXPECT_THROW(bios.answerWindows(24, false), std::invalid_argument);
}

TEST_F(ScriptedBiosTest, TheProtectedModeTableTheTestGives)
{
    ScriptedBios bios(inner);
    std::vector<uint8_t> table = {0x08, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0xC3, 0x90, 0xC3};
    bios.answerProtectedModeTable(table);
    PM_regBlock r = call(bios, 0x4F0A, 0x00);
    EXPECT_EQ(r.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(r.ecx & 0xFFFF, table.size());
    // The table is found through the ES and DI that came back, not through the fixture's block. CX
    // gives its length, here 11 bytes.
    const uint8_t *copy = static_cast<uint8_t *>(PM_realToLinear(lastEs, r.edi & 0xFFFF));
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + table.size()), table) << "at ES:DI";
    EXPECT_EQ(call(bios, 0x4F0A, 0x01).eax & 0xFFFF, 0x014Fu);
}

TEST_F(ScriptedBiosTest, CannedInformationBlocks)
{
    ScriptedBios bios(inner);
    std::vector<uint8_t> info(512, 0);
    // Copied by length because the literal has a zero byte inside, where a string copy would stop.
    memcpy(info.data(), "VESA\x00\x02", 6);
    std::vector<uint8_t> mode(256, 0x5A);
    bios.answerControllerInfo(info);
    bios.answerModeInfo(0x118, mode);
    EXPECT_EQ(call(bios, 0x4F00).eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 512), info);
    // The answer is registered for mode 118h, and the call has bit 14 set as well. Only the mode
    // number may count in the match.
    EXPECT_EQ(call(bios, 0x4F01, 0, 0x4118).eax & 0xFFFF, 0x004Fu) << "mode number flags ignored";
    EXPECT_EQ(std::vector<uint8_t>(block, block + 256), mode);
    EXPECT_TRUE(innerCalls.empty());
    call(bios, 0x4F01, 0, 0x101);
    ASSERT_EQ(innerCalls.size(), 1u) << "other modes are the BIOS's";
    // The first byte written by innerRealIntSeg replaces the 5Ah left by the canned block, so the
    // call really reached the inner table.
    EXPECT_EQ(block[0], 0xBB);
}

} // namespace
