// The simulated ViRGE family itself, driven as a program drives hardware:
// PCI configuration through 0xCF8/0xCFC, VGA and extended registers
// through their ports, memory and the register window through mappings of
// physical memory.
#include <gtest/gtest.h>

#include "harness.h"
#include "kxsim/virgedisplay.h"
#include "pmhost.h"

using namespace kxaccel;

namespace {

// The "memory" clobber in these port helpers keeps the compiler from moving accesses to mapped
// memory across the port instruction. The tests need that order, as they switch a window through a
// port and then touch it through a pointer.
inline uint8_t inb(uint16_t port)
{
    uint8_t v;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}
inline uint32_t inl(uint16_t port)
{
    uint32_t v;
    __asm__ __volatile__("inl %w1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}
inline void outb(uint16_t port, uint8_t v) { __asm__ __volatile__("outb %b0, %w1" : : "a"(v), "Nd"(port) : "memory"); }
inline void outw(uint16_t port, uint16_t v) { __asm__ __volatile__("outw %w0, %w1" : : "a"(v), "Nd"(port) : "memory"); }
inline void outl(uint16_t port, uint32_t v) { __asm__ __volatile__("outl %0, %w1" : : "a"(v), "Nd"(port) : "memory"); }

// Builds a configuration address on bus 0, function 0: bit 31 enables the cycle, the device number
// starts at bit 11 and the offset is a multiple of 4. Device 0x0D with offset 0x10 gives
// 0x80006810.
uint32_t pciRead(uint8_t offset)
{
    outl(0xCF8, 0x80000000u | (kCardAddress.device << 11) | offset);
    return inl(0xCFC);
}
// Writes the whole dword, so the caller supplies all four bytes even to change one field.
void pciWrite(uint8_t offset, uint32_t value)
{
    outl(0xCF8, 0x80000000u | (kCardAddress.device << 11) | offset);
    outl(0xCFC, value);
}

// Leaves the index register at the index just read, which SecondCardWithoutTheVgaPorts checks
// afterwards.
uint8_t crtcRead(uint8_t index)
{
    outb(0x3D4, index);
    return inb(0x3D5);
}
// One word write covers both ports: the low byte goes to the index at 0x3D4, the high byte to the
// data at 0x3D5. Index 0x38 with value 0x48 is sent as 0x4838.
void crtcWrite(uint8_t index, uint8_t value) { outw(0x3D4, static_cast<uint16_t>(value << 8 | index)); }
uint8_t seqRead(uint8_t index)
{
    outb(0x3C4, index);
    return inb(0x3C5);
}
void seqWrite(uint8_t index, uint8_t value) { outw(0x3C4, static_cast<uint16_t>(value << 8 | index)); }

// Writes the three keys that LockedRegistersRefuseWritesUntilTheirKey tries one at a time. A newly
// configured machine starts locked, so this is repeated after each configuration.
void unlockAll()
{
    crtcWrite(0x38, 0x48);
    crtcWrite(0x39, 0xA0);
    seqWrite(0x08, 0x06);
}

// The check in TearDown covers errors still held by the machine, so a test that provokes one on
// purpose has to take it with errors() before it ends.
class VirgeModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PM_init(); }
    void TearDown() override
    {
        expectNoCardErrors();
    }
    // The errors since the last call, expected by the test.
    std::vector<std::string> errors() { return kxsim::machine().takeErrors(); }
};

} // namespace

TEST_F(VirgeModel, PciIdentityOfEachChip)
{
    struct Case {
        const char *chip;
        uint16_t device;
    } cases[] = {{"virge", 0x5631}, {"dx", 0x8A01}, {"vx", 0x883D}, {"gx2", 0x8A10}};
    for (const Case &c : cases) {
        configureMachine(std::string("chip=") + c.chip + " rev=06 bar0=0xe8000000");
        // The vendor is in the low word and the device in the high word: the plain ViRGE reads
        // 0x56315333.
        EXPECT_EQ(pciRead(0x00), 0x5333u | uint32_t(c.device) << 16) << c.chip;
        EXPECT_EQ(pciRead(0x08), 0x03000006u) << c.chip << ": display controller, revision 6";
        EXPECT_EQ(pciRead(0x10), 0xE8000000u) << c.chip;
        // BAR0 decodes 64 MB.
        pciWrite(0x10, 0xFFFFFFFF);
        // After all ones are written, the address bits inside the window read back as zero. The
        // lowest bit still set is 0x04000000, which is the 64 MB size.
        EXPECT_EQ(pciRead(0x10), 0xFC000000u) << c.chip;
        // Puts the base back, which also shows that the register takes a normal address after the
        // sizing write.
        pciWrite(0x10, 0xE8000000);
        EXPECT_EQ(card().barBase(), 0xE8000000u);
    }
}

TEST_F(VirgeModel, IdentificationRegistersAreReadOnly)
{
    // CR2D and CR2E are the high and low byte of the PCI device number, 0x8A and 0x01 for 0x8A01,
    // and CR2F is the revision. The last case overrides two of the values through the machine
    // description.
    struct Case {
        const char *options;
        uint8_t cr2d, cr2e, cr2f, cr30;
    } cases[] = {
        {"chip=virge rev=02", 0x56, 0x31, 0x02, 0xE1}, {"chip=dx rev=01", 0x8A, 0x01, 0x01, 0xE1},
        {"chip=vx rev=1a", 0x88, 0x3D, 0x1A, 0xE1},    {"chip=gx2 rev=00", 0x8A, 0x10, 0x00, 0xE1},
        {"chip=dx cr30=c1 cr2e=55", 0x8A, 0x55, 0x01, 0xC1},
    };
    for (const Case &c : cases) {
        configureMachine(c.options);
        // With the registers unlocked, a value that survives the 0x77 writes does so because the
        // register is read-only and not because of a lock.
        unlockAll();
        for (uint8_t index : {0x2D, 0x2E, 0x2F, 0x30})
            crtcWrite(index, 0x77);
        EXPECT_EQ(crtcRead(0x2D), c.cr2d) << c.options;
        EXPECT_EQ(crtcRead(0x2E), c.cr2e) << c.options;
        EXPECT_EQ(crtcRead(0x2F), c.cr2f) << c.options;
        EXPECT_EQ(crtcRead(0x30), c.cr30) << c.options;
    }
}

TEST_F(VirgeModel, LockedRegistersRefuseWritesUntilTheirKey)
{
    // The near misses show which key bits count. 0x48 and 0xC8 differ in bit 7 and both open,
    // while 0x4C adds bit 2 and does not. 0xA0 and 0xA5 share their high nibble and both open.
    struct Case {
        const char *what;
        bool sequencer; // else CRTC
        uint8_t keyIndex, key;
        uint8_t target;
        bool opens;
    } cases[] = {
        {"CR38 0x48 opens CR31", false, 0x38, 0x48, 0x31, true},
        {"CR38 0xC8 opens CR3A", false, 0x38, 0xC8, 0x3A, true},
        {"CR38 0x4C keeps CR31 locked", false, 0x38, 0x4C, 0x31, false},
        {"CR38 0x00 keeps CR35 locked", false, 0x38, 0x00, 0x35, false},
        {"CR39 0xA0 opens CR40", false, 0x39, 0xA0, 0x40, true},
        {"CR39 0xA5 opens CR6A", false, 0x39, 0xA5, 0x6A, true},
        {"CR39 0x5A keeps CR58 locked", false, 0x39, 0x5A, 0x58, false},
        {"CR39 0x48 keeps CR40 locked", false, 0x39, 0x48, 0x40, false},
        {"SR08 0x06 opens SR09", true, 0x08, 0x06, 0x09, true},
        {"SR08 0x06 opens SR4E", true, 0x08, 0x06, 0x4E, true},
        {"SR08 0x00 keeps SR10 locked", true, 0x08, 0x00, 0x10, false},
        {"SR08 0x60 keeps SR12 locked", true, 0x08, 0x60, 0x12, false},
    };
    for (const Case &c : cases) {
        // A new machine for each case, so that a key accepted in one case cannot open the
        // registers of the next.
        configureMachine("chip=dx");
        // Read before any key is written, since the lock refuses writes but not reads. The XOR
        // with 0x5A below then makes a value sure to differ from this one, so a refused write
        // cannot look like an accepted one.
        uint8_t before = c.sequencer ? seqRead(c.target) : crtcRead(c.target);
        if (c.sequencer) {
            seqWrite(c.keyIndex, c.key);
            seqWrite(c.target, static_cast<uint8_t>(before ^ 0x5A));
        } else {
            crtcWrite(c.keyIndex, c.key);
            crtcWrite(c.target, static_cast<uint8_t>(before ^ 0x5A));
        }
        uint8_t after = c.sequencer ? seqRead(c.target) : crtcRead(c.target);
        EXPECT_EQ(after, c.opens ? before ^ 0x5A : before) << c.what;
        std::vector<std::string> e = errors();
        EXPECT_EQ(e.size(), c.opens ? 0u : 1u) << c.what << ": a refused write is recorded";
        if (!c.opens && !e.empty()) {
            EXPECT_NE(e[0].find("locks"), std::string::npos) << e[0];
        }
    }
}

TEST_F(VirgeModel, PowerStatesOfTheVgaCore)
{
    // An unanswered port reads 0xFF. An awake card answers at once, a sleeping one after 0x3C3 is
    // written, a dead one not even then.
    struct Case {
        const char *power;
        bool answersAtStart, answersAfterEnable;
    } cases[] = {{"awake", true, true}, {"asleep", false, true}, {"dead", false, false}};
    for (const Case &c : cases) {
        configureMachine(std::string("chip=dx power=") + c.power);
        uint8_t misc = inb(0x3CC);
        EXPECT_EQ(misc != 0xFF, c.answersAtStart) << c.power << ": 0x3CC read 0x" << std::hex << int(misc);
        if (!c.answersAtStart) {
            outb(0x3C2, 0x01); // not taken by a card that does not answer
            EXPECT_EQ(inb(0x3CC), 0xFF) << c.power;
            EXPECT_EQ(crtcRead(0x30), 0xFF) << c.power;
        }
        outb(0x3C3, 0x01);
        // The Miscellaneous Output register is written at 0x3C2 and read at 0x3CC. Its bit 0
        // places the CRTC at 0x3D4, where unlockAll and crtcRead expect it.
        outb(0x3C2, 0x01);
        misc = inb(0x3CC);
        EXPECT_EQ(misc != 0xFF, c.answersAfterEnable) << c.power;
        if (c.answersAfterEnable) {
            EXPECT_EQ(misc, 0x01) << c.power;
            unlockAll();
            EXPECT_EQ(crtcRead(0x30), 0xE1) << c.power;
            // Disabling the VGA again silences the card.
            outb(0x3C3, 0x00);
            EXPECT_EQ(inb(0x3CC), 0xFF) << c.power;
        }
    }
}

TEST_F(VirgeModel, MemoryRepeatsAcrossTheLinearWindow)
{
    struct Case {
        const char *options;
        uint32_t memory;
    } cases[] = {{"chip=dx memory=2M", 2u << 20}, {"chip=dx memory=4M", 4u << 20}, {"chip=vx memory=8M", 8u << 20}};
    for (const Case &c : cases) {
        configureMachine(c.options);
        uint32_t base = card().linearBase();
        // The second argument is the limit, the offset of the last byte, hence the size less one.
        auto *window = static_cast<volatile uint32_t *>(PM_mapPhysical(base, kxsim::Virge::kLinearAperture - 1));
        ASSERT_NE(window, nullptr);
        unlockAll();
        // 0x13 and the 0x03 used further down differ in bit 4, which turns the linear window on
        // and off.
        crtcWrite(0x58, 0x13);
        ASSERT_TRUE(card().linearWindowEnabled());
        window[0x10 / 4] = 0x12345678;
        for (uint32_t copy = c.memory; copy < kxsim::Virge::kLinearAperture; copy += c.memory)
            EXPECT_EQ(window[(copy + 0x10) / 4], 0x12345678u) << c.options << " copy at 0x" << std::hex << copy;
        window[(kxsim::Virge::kLinearAperture - 4) / 4] = 0xCAFEF00D; // the last word of the last copy
        // The write wraps to the end of real memory: with 2 MB it lands at offset 0x1FFFFC. peek32
        // looks at the machine directly and not through the mapping.
        EXPECT_EQ(kxsim::machine().peek32(base + c.memory - 4), 0xCAFEF00Du) << c.options;
        EXPECT_EQ(window[(c.memory - 4) / 4], 0xCAFEF00Du) << c.options;

        // With the window off every access is refused and changes nothing.
        crtcWrite(0x58, 0x03);
        (void)window[0x10 / 4];
        // errors() empties the log as it counts, so the read here and the write after it are each
        // checked for exactly one error.
        EXPECT_EQ(errors().size(), 1u) << c.options << ": a read of the window switched off";
        window[0x10 / 4] = 1;
        EXPECT_EQ(errors().size(), 1u) << c.options << ": a write to the window switched off";
        // peek32 reaches the memory even while the window is off, so the refused write can be
        // checked before the window is turned on again.
        EXPECT_EQ(kxsim::machine().peek32(base + 0x10), 0x12345678u) << c.options << ": the write did not take";
        crtcWrite(0x58, 0x13);
        EXPECT_EQ(window[0x10 / 4], 0x12345678u) << c.options << ": memory kept while the window was off";
    }
}

TEST_F(VirgeModel, RegisterWindowWithTheVgaRegisters)
{
    configureMachine("chip=dx");
    // In this window a VGA port appears at 0x8000 plus its number, so 0x3D4 is at 0x83D4 and 0x3CC
    // at 0x83CC.
    auto *regs = static_cast<volatile uint8_t *>(
        PM_mapPhysical(card().registerBase(), kxsim::Virge::kRegisterSize - 1));
    ASSERT_NE(regs, nullptr);
    unlockAll();
    EXPECT_EQ(regs[0x83CC], 0xFF) << "the register window is off";
    regs[0x83D4] = 0x30;
    // The count also covers the read before it: that read returns 0xFF without leaving an error,
    // and the write leaves one.
    EXPECT_EQ(errors().size(), 1u) << "a write to the register window switched off";

    crtcWrite(0x53, 0x08);
    ASSERT_TRUE(card().registerWindowEnabled());
    regs[0x83D4] = 0x2E;
    EXPECT_EQ(regs[0x83D5], 0x01) << "CR2E through the window";
    // Written through the window and read back through the ports, to show that both lead to the
    // same registers.
    regs[0x83D4] = 0x6A;
    regs[0x83D5] = 0x05;
    EXPECT_EQ(crtcRead(0x6A), 0x05) << "CR6A written through the window";
    EXPECT_EQ(regs[0x83CC], card().vga()->misc());
    *reinterpret_cast<volatile uint32_t *>(regs + 0x81C8) = 0x00000A00;
    EXPECT_EQ(card().windowRegister(0x81C8, 4), 0x00000A00u) << "other registers keep what was written";
}

// --- units of the chip in files of their own ---

namespace {

// A unit that answers one register window word and hears every extended
// register written.
class ProbeUnit : public kxsim::VirgeUnit {
public:
    void reset() override
    {
        word = 0;
        heard.clear();
    }
    // Returning true claims the access for the unit; false leaves it to the card. Only a 4-byte
    // access at 0x9000 is claimed.
    bool windowRead(uint32_t offset, unsigned size, uint32_t &value) override
    {
        if (offset != 0x9000 || size != 4)
            return false;
        value = word;
        return true;
    }
    bool windowWrite(uint32_t offset, unsigned size, uint32_t value) override
    {
        if (offset != 0x9000 || size != 4)
            return false;
        // Keeps the complement, so a value read back shows who answered: plain storage in the card
        // would return the value unchanged.
        word = ~value;
        return true;
    }
    void registerWritten(kxsim::VgaFile file, uint8_t index, uint8_t value) override
    {
        // Indexes and values are logged in decimal, so CR38 written with 0x48 becomes "C56=72".
        heard.push_back((file == kxsim::VgaFile::Crtc ? 'C' : 'S') + std::to_string(index) + "=" +
                        std::to_string(value));
    }
    uint32_t word = 0;
    std::vector<std::string> heard;
};

std::unique_ptr<kxsim::VirgeUnit> makeProbe(kxsim::Virge &) { return std::make_unique<ProbeUnit>(); }
// The name registered here is the one the test passes to card().unit().
KXSIM_VIRGE_UNIT("test-probe", makeProbe);

} // namespace

TEST_F(VirgeModel, UnitsSeeTheRegisterWindowAndTheExtendedRegisters)
{
    configureMachine("chip=dx");
    auto *probe = dynamic_cast<ProbeUnit *>(card().unit("test-probe"));
    ASSERT_NE(probe, nullptr);
    unlockAll();
    crtcWrite(0x53, 0x08);
    seqWrite(0x12, 0x44);
    // Takes the CR38 key away again, so that the following write to CR31 is refused.
    crtcWrite(0x38, 0x00);
    crtcWrite(0x31, 0x01); // refused: not heard
    EXPECT_EQ(errors().size(), 1u);
    // In order: the three keys of unlockAll, CR53 = 8, SR12 = 0x44, and CR38 = 0. The key
    // registers are reported like the others, and the refused write would have added "C49=1".
    const std::vector<std::string> expected = {"C56=72", "C57=160", "S8=6", "C83=8", "S18=68", "C56=0"};
    EXPECT_EQ(probe->heard, expected);

    auto *regs = static_cast<volatile uint32_t *>(
        PM_mapPhysical(card().registerBase(), kxsim::Virge::kRegisterSize - 1));
    ASSERT_NE(regs, nullptr);
    regs[0x9000 / 4] = 0x0F0F0F0F;
    EXPECT_EQ(regs[0x9000 / 4], 0xF0F0F0F0u) << "served by the unit";
    EXPECT_EQ(card().windowRegister(0x9000, 4), 0u) << "not kept by the card";
}

TEST_F(VirgeModel, SecondCardWithoutTheVgaPorts)
{
    // This test needs two cards and configures the machine directly, so it also turns on error
    // recording itself.
    kxsim::configure("vga\n"
                     "virge 00:0d.0 chip=dx bar0=0xe0000000\n"
                     "virge 00:0e.0 chip=vx bar0=0xe4000000 name=virge2 vga=none power=asleep\n");
    kxsim::machine().setRecordErrors(true);
    EXPECT_EQ(pciRead(0x00), 0x8A015333u);
    // pciRead addresses the first card, so the address of device 0x0E, 0x80007000, is built by
    // hand. The card answers in configuration space although it is asleep.
    outl(0xCF8, 0x80000000u | (0x0E << 11));
    EXPECT_EQ(inl(0xCFC), 0x883D5333u);
    auto *second = kxsim::machine().find<kxsim::Virge>("virge2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->vga(), nullptr);
    // The VGA ports are the first card's.
    unlockAll();
    // 0x01 is the low device byte of the ViRGE/DX; the ViRGE/VX would answer 0x3D.
    EXPECT_EQ(crtcRead(0x2E), 0x01);
    EXPECT_EQ(card().vga()->crtcIndex(), 0x2E);
}

namespace {

// At offset 4 the command register is the low half of the dword and the status register the high
// half. Status bits are cleared by writing ones, so the zeros sent there leave them as they are.
void pciWriteAt(uint8_t device, uint8_t offset, uint32_t value)
{
    outl(0xCF8, 0x80000000u | (device << 11) | offset);
    outl(0xCFC, value);
}

} // namespace

// Two cards with a VGA core each: the legacy VGA ports go to the card whose
// PCI command register enables I/O decoding, the VGA window at 0xA0000 to
// the one that enables memory decoding; no card decoding leaves the ports
// floating, two decoding at once is a device error.
TEST_F(VirgeModel, LegacyVgaGoesToTheCardThatDecodesIt)
{
    kxsim::configure("vga\n"
                     "virge 00:0d.0 chip=dx bar0=0xe0000000\n"
                     "vga name=vga2\n"
                     "virge 00:0e.0 chip=vx bar0=0xe4000000 name=virge2 vga=vga2 decode=off\n");
    kxsim::machine().setRecordErrors(true);
    auto *second = kxsim::machine().find<kxsim::Virge>("virge2");
    ASSERT_NE(second, nullptr);
    // Bit 0 of the command word is I/O decoding and bit 1 memory decoding.
    EXPECT_EQ(second->pciConfig().command() & 3, 0) << "decode=off";
    unlockAll();
    EXPECT_EQ(crtcRead(0x2E), 0x01) << "the ViRGE/DX answers";
    EXPECT_EQ(second->vga()->crtcIndex(), 0) << "the second core saw nothing";

    // The low device byte tells which card took the ports: 0x3D for the second, 0x01 for the
    // first.
    struct Case {
        uint16_t first, second; // PCI command words
        int chipAnswering;      // CR2E, or -1 for nothing (0xFF)
    } cases[] = {{0x0000, 0x0003, 0x3D}, {0x0003, 0x0000, 0x01}, {0x0000, 0x0000, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second);
        pciWriteAt(0x0D, 0x04, c.first);
        pciWriteAt(0x0E, 0x04, c.second);
        // Repeated in each case because the keys reach whichever card decodes the ports at that
        // moment.
        unlockAll();
        EXPECT_EQ(crtcRead(0x2E), c.chipAnswering < 0 ? 0xFF : c.chipAnswering);
    }
    // Port accesses that no card decodes read 0xFF but are not recorded as errors.
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // The VGA window follows the memory decoding bit alone.
    auto window = [](kxsim::Virge &c) {
        // The stream's buffer is complete after fclose and belongs to this function, so it is
        // copied into a string before being freed. The text from " host" on is cut off, leaving
        // the part that the cases compare.
        char *text = nullptr;
        size_t size = 0;
        FILE *f = open_memstream(&text, &size);
        kxsim::VirgeWindow::of(c)->dumpState(f);
        fclose(f);
        std::string line(text, size);
        free(text);
        return line.substr(0, line.find(" host"));
    };
    // Each card in turn gets one of the two bits: 0x0001, I/O alone, leaves it without a window,
    // and 0x0002, memory alone, gives it the window.
    const struct {
        uint16_t first, second;
        const char *firstWindow, *secondWindow;
    } windows[] = {{0x0001, 0x0002, "window none", "window planes"}, {0x0002, 0x0001, "window planes", "window none"}};
    for (const auto &w : windows) {
        pciWriteAt(0x0D, 0x04, w.first);
        pciWriteAt(0x0E, 0x04, w.second);
        EXPECT_EQ(window(card()), w.firstWindow) << std::hex << w.first;
        EXPECT_EQ(window(*second), w.secondWindow) << std::hex << w.second;
    }

    pciWriteAt(0x0D, 0x04, 0x0003);
    pciWriteAt(0x0E, 0x04, 0x0003);
    // One port read with both cards decoding. The log was last emptied before the window cases, so
    // the single error expected next also shows that those cases added none.
    inb(0x3CC);
    EXPECT_EQ(errors().size(), 1u) << "both cards decoding the ports";
    // Leaves the first card decoding alone before TearDown makes its check.
    pciWriteAt(0x0E, 0x04, 0x0000);
}
