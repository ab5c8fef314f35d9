// The VGA register routines of the module library, run from inside a loaded
// module against the simulated VGA: what the registers hold afterwards and
// the port accesses each routine makes.
#include <gtest/gtest.h>
#include <sys/io.h>

#include <vector>

#include "image.h"
#include "kxsim/machine.h"
#include "kxsim/vga.h"

using namespace kxtest;

namespace {

// CR30 of this test's card is a read-only identification register.
struct ReadOnlyId : kxsim::VgaExtension {
    // Returning true means that the value is supplied here; false leaves the register to the
    // simulated VGA. CR30 reads as E1h whatever was written to it.
    bool readIndexed(kxsim::VgaFile file, uint8_t index, uint8_t &value) override
    {
        if (file != kxsim::VgaFile::Crtc || index != 0x30)
            return false;
        value = 0xE1;
        return true;
    }
    bool writeIndexed(kxsim::VgaFile file, uint8_t index, uint8_t) override
    {
        // Claims the write to CR30 without storing it, which is what makes the register read-only.
        // Other registers are written as usual.
        return file == kxsim::VgaFile::Crtc && index == 0x30;
    }
};

class VgaRegs : public ::testing::Test {
  protected:
    void SetUp() override
    {
        kxsim::configure("vga\npci 00:00.0 id=8086:1237 class=060000\n");
        // iopl returns 0 when Linux grants the process I/O privilege. Without it the test stops
        // here, before the module is loaded.
        ASSERT_EQ(iopl(3), 0);
        vga = kxsim::machine().find<kxsim::Vga>("vga");
        ASSERT_NE(vga, nullptr);
        vga->setExtension(&readOnly);
        m = BPD_load(testModulePath("testmod.bpd").c_str());
        ASSERT_NE(m, nullptr) << BPD_lastError();
        // Cleared last, so that accesses() starts with what the tested routine does and not with
        // traces of the set-up.
        kxsim::machine().clearLog();
    }
    void TearDown() override
    {
        BPD_unload(m);
        // The extension is a member of this fixture, while the VGA belongs to the machine. The
        // pointer is taken back before the member is destroyed.
        vga->setExtension(nullptr);
    }
    // F must be the exact signature of the export. The name is only a string, so the compiler
    // cannot notice a mismatch.
    template <typename F> F fn(const char *name) { return exportOf<F>(m, name); }
    // The port accesses since the last clear, as (direction, port, value).
    std::vector<std::tuple<char, int, uint32_t>> accesses()
    {
        // Reading the log also empties it. Tests therefore call this with the result unused to
        // drop their own preparation.
        std::vector<std::tuple<char, int, uint32_t>> out;
        for (const kxsim::LogEntry &e : kxsim::machine().portLog())
            out.emplace_back(static_cast<char>(e.dir), e.address, e.value);
        kxsim::machine().clearLog();
        return out;
    }

    ReadOnlyId readOnly;
    kxsim::Vga *vga = nullptr;
    BPD_module *m = nullptr;
};

using Access = std::tuple<char, int, uint32_t>;

} // namespace

TEST_F(VgaRegs, IndexedReadAndWrite)
{
    fn<void (*)(uint16_t, uint8_t, uint8_t)>("TM_portWrite")(0x3C4, 0x02, 0x0F);
    EXPECT_EQ(vga->sequencer(0x02), 0x0F);
    EXPECT_EQ(accesses(), (std::vector<Access>{{'W', 0x3C4, 0x02}, {'W', 0x3C5, 0x0F}}));
    // Set in the model directly, which logs no port access, so the next check sees the routine's
    // two alone.
    vga->setGraphics(0x05, 0x40);
    EXPECT_EQ(fn<int (*)(uint16_t, uint8_t)>("TM_portRead")(0x3CE, 0x05), 0x40);
    EXPECT_EQ(accesses(), (std::vector<Access>{{'W', 0x3CE, 0x05}, {'R', 0x3CF, 0x40}}));
}

TEST_F(VgaRegs, ReadModifyWriteReadsOnceAndWritesOnce)
{
    auto modify = fn<void (*)(uint16_t, uint8_t, uint8_t, uint8_t)>("TM_portModify");
    auto bits = fn<void (*)(int, uint16_t, uint8_t, uint8_t)>("TM_indexedBits");
    struct Case {
        const char *what;
        int op; // 0 modify, 1 set, 2 clear
        uint8_t old, mask, value, result;
    } cases[] = {
        {"modify masks the value", 0, 0xA0, 0x0F, 0xFF, 0xAF},
        {"modify clears masked bits", 0, 0xFF, 0x3C, 0x00, 0xC3},
        {"set", 1, 0x81, 0x18, 0, 0x99},
        {"clear", 2, 0xFF, 0x81, 0, 0x7E},
    };
    // Modify gives (old & ~mask) | (value & mask): A0h with mask 0Fh and value FFh becomes AFh,
    // the upper half of the value being ignored. Set gives 81h | 18h = 99h, and clear gives FFh &
    // ~81h = 7Eh.
    for (const Case &c : cases) {
        vga->setCrtc(0x13, c.old);
        accesses();
        if (c.op == 0)
            modify(0x3D4, 0x13, c.mask, c.value);
        else
            bits(c.op, 0x3D4, 0x13, c.mask);
        EXPECT_EQ(vga->crtc(0x13), c.result) << c.what;
        // The index is written once and stays selected for both the read and the write. A second
        // index write or a second read would fail here even with the right result.
        EXPECT_EQ(accesses(), (std::vector<Access>{{'W', 0x3D4, 0x13}, {'R', 0x3D5, c.old}, {'W', 0x3D5, c.result}}))
            << c.what;
    }
}

TEST_F(VgaRegs, PortRoutinesOfEachWidth)
{
    auto port = fn<void (*)(int, int, uint16_t, uint32_t, uint32_t)>("TM_portSetClear");
    // 8 bits: the DAC pixel mask.
    vga->portWrite(0x3C6, 1, 0xF0);
    // The second argument is the operation: 0 modify, 1 set, 2 clear. F0h with mask 3Ch and value
    // FFh becomes C0h | 3Ch = FCh.
    port(8, 0, 0x3C6, 0x3C, 0xFF);
    EXPECT_EQ(vga->portRead(0x3C6, 1), 0xFCu);
    port(8, 2, 0x3C6, 0x80, 0);
    EXPECT_EQ(vga->portRead(0x3C6, 1), 0x7Cu);
    port(8, 1, 0x3C6, 0x01, 0);
    EXPECT_EQ(vga->portRead(0x3C6, 1), 0x7Du);
    // 16 bits: sequencer index and data in one access (index 4 selected).
    vga->setSequencer(0x04, 0x06);
    // A 16-bit access at 3C4h has the index in its low byte and the data in its high byte. The
    // masks leave the low byte alone, so the word read as 0604h goes back as 0E04h, to the same
    // register.
    vga->portWrite(0x3C4, 1, 0x04);
    accesses();
    port(16, 0, 0x3C4, 0xFF00, 0x0E00);
    EXPECT_EQ(vga->sequencer(0x04), 0x0E);
    port(16, 1, 0x3C4, 0x0100, 0);
    EXPECT_EQ(vga->sequencer(0x04), 0x0F);
    port(16, 2, 0x3C4, 0x0800, 0);
    EXPECT_EQ(vga->sequencer(0x04), 0x07);
    // 32 bits: the PCI configuration address.
    port(32, 0, 0xCF8, 0xFFFFFFFC, 0x80000810);
    // Setting bit 2 turns 80000810h into 80000814h, and clearing bit 11 leaves 80000014h.
    port(32, 1, 0xCF8, 0x00000004, 0);
    port(32, 2, 0xCF8, 0x00000800, 0);
    accesses();
    EXPECT_EQ(kxsim::machine().in(0xCF8, 4), 0x80000014u);
}

TEST_F(VgaRegs, BitTestsTellWritableBitsAndRestore)
{
    auto testIndexed = fn<int (*)(uint16_t, uint8_t, uint8_t)>("TM_testIndexedBits");
    auto testPort16 = fn<int (*)(uint16_t, uint16_t)>("TM_testPortBits16");
    vga->setCrtc(0x13, 0x5A);
    EXPECT_EQ(testIndexed(0x3D4, 0x13, 0xF0), 1);
    EXPECT_EQ(vga->crtc(0x13), 0x5A) << "the register ends with its old value";
    // The write is swallowed by ReadOnlyId, so the bits cannot change, and the read after it still
    // finds E1h.
    EXPECT_EQ(testIndexed(0x3D4, 0x30, 0x0F), 0) << "a read-only register";
    EXPECT_EQ(fn<int (*)(uint16_t, uint8_t)>("TM_portRead")(0x3D4, 0x30), 0xE1);
    vga->setSequencer(0x02, 0x0F);
    // Written through the ports so that index 2 is left selected. The 16-bit test below masks only
    // the data byte and relies on that index.
    fn<void (*)(uint16_t, uint8_t, uint8_t)>("TM_portWrite")(0x3C4, 0x02, 0x0F);
    EXPECT_EQ(testPort16(0x3C4, 0xFF00), 1) << "sequencer data bits through a 16-bit port";
    EXPECT_EQ(vga->sequencer(0x02), 0x0F);
}
