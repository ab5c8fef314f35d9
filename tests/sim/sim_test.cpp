// The simulated PC seen from a program: real in/out instructions of every
// form, PCI configuration cycles, /dev/mem mappings and register windows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <unistd.h>

#include <deque>

#include "kxsim/pci.h"
#include "kxsim/vga.h"

using kxsim::LogEntry;
using kxsim::machine;

namespace {

// --- the instructions, each in exactly one form ---

template <uint8_t P> uint8_t inbImm() { uint8_t v; asm volatile("inb %1, %%al" : "=a"(v) : "i"(P) : "memory"); return v; }
// The port is a template parameter because the immediate form encodes it in the instruction as one
// byte, which limits these helpers to ports 0x00-0xFF. The "memory" clobber keeps the compiler
// from moving memory accesses across the instruction.
template <uint8_t P> uint16_t inwImm() { uint16_t v; asm volatile("inw %1, %%ax" : "=a"(v) : "i"(P) : "memory"); return v; }
template <uint8_t P> uint32_t inlImm() { uint32_t v; asm volatile("inl %1, %%eax" : "=a"(v) : "i"(P) : "memory"); return v; }
template <uint8_t P> void outbImm(uint8_t v) { asm volatile("outb %%al, %0" : : "i"(P), "a"(v) : "memory"); }
template <uint8_t P> void outwImm(uint16_t v) { asm volatile("outw %%ax, %0" : : "i"(P), "a"(v) : "memory"); }
template <uint8_t P> void outlImm(uint32_t v) { asm volatile("outl %%eax, %0" : : "i"(P), "a"(v) : "memory"); }
// The DX forms reach all 65,536 ports. Inside this namespace they hide the functions of the same
// name from <sys/io.h>, so the tests know exactly which instruction runs.
uint8_t inb(uint16_t p) { uint8_t v; asm volatile("inb %%dx, %%al" : "=a"(v) : "d"(p) : "memory"); return v; }
uint16_t inw(uint16_t p) { uint16_t v; asm volatile("inw %%dx, %%ax" : "=a"(v) : "d"(p) : "memory"); return v; }
uint32_t inl(uint16_t p) { uint32_t v; asm volatile("inl %%dx, %%eax" : "=a"(v) : "d"(p) : "memory"); return v; }
// The port comes first here, the reverse of the argument order in glibc's outb, outw and outl.
void outb(uint16_t p, uint8_t v) { asm volatile("outb %%al, %%dx" : : "d"(p), "a"(v) : "memory"); }
void outw(uint16_t p, uint16_t v) { asm volatile("outw %%ax, %%dx" : : "d"(p), "a"(v) : "memory"); }
void outl(uint16_t p, uint32_t v) { asm volatile("outl %%eax, %%dx" : : "d"(p), "a"(v) : "memory"); }

// Eight byte registers at ports 0x60-0x67 that take 1, 2 and 4-byte
// accesses whole, and a FIFO at port 0x70.
class Latch : public kxsim::Device {
public:
    Latch() : Device("latch") {}
    void attach(kxsim::Machine &m) override
    {
        m.claimPorts(this, 0x60, 0x67, 1 | 2 | 4);
        // One port takes all three widths, so a string instruction of any element size can be
        // aimed at it.
        m.claimPorts(this, 0x70, 0x70, 1 | 2 | 4);
    }
    uint32_t portRead(uint16_t port, unsigned size) override
    {
        if (port == 0x70) {
            // Each read takes one whole FIFO entry whatever its width, and an empty FIFO reads 0.
            // A test can therefore tell how many elements were moved.
            uint32_t v = fifo.empty() ? 0 : fifo.front();
            if (!fifo.empty())
                fifo.pop_front();
            return v;
        }
        // Clearing v first leaves the upper bytes zero for narrow reads, since memcpy fills only
        // the low `size` bytes.
        uint32_t v = 0;
        memcpy(&v, regs + (port - 0x60), size);
        return v;
    }
    void portWrite(uint16_t port, unsigned size, uint32_t value) override
    {
        if (port == 0x70)
            written.push_back(value);
        else
            memcpy(regs + (port - 0x60), &value, size);
    }
    // Twelve bytes back eight ports because a 4-byte access at 0x67 reaches regs[7] to regs[10].
    uint8_t regs[12] = {};
    std::deque<uint32_t> fifo;
    std::vector<uint32_t> written;
};

// Gives each test a newly configured default machine with a Latch added. Tests that configure
// another machine leave latch and vga alone, as both were looked up in the first one.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxsim::configure(kxsim::defaultDescription);
        // The ioperm call covers only ports below 0x400; iopl(3) opens the rest, which the PCI
        // tests need for 0xCF8-0xCFF.
        ASSERT_EQ(ioperm(0, 0x400, 1), 0);
        ASSERT_EQ(iopl(3), 0);
        // The machine takes ownership of the device, and the fixture keeps a plain pointer to
        // inspect its registers.
        latch = static_cast<Latch *>(machine().add(std::make_unique<Latch>()));
        vga = machine().find<kxsim::Vga>("vga");
        ASSERT_NE(vga, nullptr);
        // Cleared last, so that tests can compare the log from its first entry without counting
        // setup accesses.
        machine().clearLog();
    }
    Latch *latch = nullptr;
    kxsim::Vga *vga = nullptr;
};

// Gives one access as kind, direction, width, address and value, for example "port out 2 0x3d4
// 0x5f00". The numbers are not padded, so expected strings must not be either.
std::string describe(const LogEntry &e)
{
    char text[64];
    snprintf(text, sizeof text, "%s %s %u 0x%x 0x%x", e.kind == LogEntry::Port ? "port" : "mmio",
             e.dir == LogEntry::Read ? "in" : "out", e.size, e.address, e.value);
    return text;
}

std::vector<std::string> describeAll(const std::vector<LogEntry> &log)
{
    std::vector<std::string> out;
    for (const LogEntry &e : log)
        out.push_back(describe(e));
    return out;
}

TEST_F(SimTest, ImmediateAndDxFormsOfEveryWidth)
{
    outlImm<0x60>(0x11223344);
    EXPECT_EQ(inbImm<0x60>(), 0x44);
    // The registers are little-endian: 0x11223344 at 0x60 puts 0x44 there and 0x1122 in the word
    // at 0x62.
    EXPECT_EQ(inwImm<0x62>(), 0x1122);
    EXPECT_EQ(inlImm<0x60>(), 0x11223344u);
    outwImm<0x64>(0xBEEF);
    outbImm<0x66>(0x5A);
    // The word at 0x64 and the byte at 0x66 combine, and 0x67 is still zero, giving 0x005ABEEF.
    EXPECT_EQ(inl(0x64), 0x005ABEEFu);
    outb(0x67, 0xC3);
    outw(0x60, 0x7788);
    // This store straddles the two halves and leaves D4 C3 B2 A1 at 0x62-0x65. With 5A and C3
    // still at 0x66 and 0x67, the double word at 0x64 reads 0xC35AA1B2.
    outl(0x62, 0xA1B2C3D4);
    EXPECT_EQ(inw(0x60), 0x7788);
    EXPECT_EQ(inb(0x65), 0xA1);
    EXPECT_EQ(inl(0x64), 0xC35AA1B2u);

    // Each instruction must appear once at its own width; a 4-byte access split into bytes would
    // give the right values but a different log.
    std::vector<std::string> expected = {
        "port out 4 0x60 0x11223344", "port in 1 0x60 0x44",       "port in 2 0x62 0x1122",
        "port in 4 0x60 0x11223344",  "port out 2 0x64 0xbeef",    "port out 1 0x66 0x5a",
        "port in 4 0x64 0x5abeef",    "port out 1 0x67 0xc3",      "port out 2 0x60 0x7788",
        "port out 4 0x62 0xa1b2c3d4", "port in 2 0x60 0x7788",     "port in 1 0x65 0xa1",
        "port in 4 0x64 0xc35aa1b2"};
    EXPECT_EQ(describeAll(machine().portLog()), expected);
}

TEST_F(SimTest, InKeepsTheRestOfEax)
{
    outl(0x60, 0x000000AB);
    // The "+a" constraint makes EAX both input and output, so the bits above AL or AX that the
    // instruction must preserve can be checked.
    uint32_t eax = 0x12345678;
    asm volatile("inb %%dx, %%al" : "+a"(eax) : "d"(uint16_t(0x60)));
    EXPECT_EQ(eax, 0x123456ABu);
    eax = 0x12345678;
    asm volatile("inw %%dx, %%ax" : "+a"(eax) : "d"(uint16_t(0x60)));
    // The word read is 0x00AB: it replaces both low bytes, while the upper half 0x1234 stays.
    EXPECT_EQ(eax, 0x123400ABu);
}

// REP OUTS/INS move ECX elements from ESI / to EDI in the direction flag's
// direction, leave ECX 0 and the index past the last element.
TEST_F(SimTest, StringFormsWithAndWithoutRep)
{
    struct Case {
        const char *name;
        unsigned size;
        bool down;
        bool rep;
    } cases[] = {{"rep outsb", 1, false, true}, {"rep outsw", 2, false, true}, {"rep outsl", 4, false, true},
                 {"std; rep outsl", 4, true, true}, {"outsw", 2, false, false}};
    const uint32_t words[4] = {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D};
    for (const Case &c : cases) {
        latch->written.clear();
        // A descending transfer starts at the last element, not past the end: 16 - 4 puts ESI on
        // words[3].
        const uint8_t *start = reinterpret_cast<const uint8_t *>(words) + (c.down ? 16 - c.size : 0);
        const uint8_t *si = start;
        uint32_t cx = 4;
        uint16_t port = 0x70;
        // Each form needs its own asm statement, since the instruction text is fixed when
        // compiled. The descending one restores the flag with cld in the same statement, because
        // compiled code expects it to be clear.
        if (c.rep && c.size == 1)
            asm volatile("rep outsb" : "+S"(si), "+c"(cx) : "d"(port) : "memory");
        else if (c.rep && c.size == 2)
            asm volatile("rep outsw" : "+S"(si), "+c"(cx) : "d"(port) : "memory");
        else if (c.rep && !c.down)
            asm volatile("rep outsl" : "+S"(si), "+c"(cx) : "d"(port) : "memory");
        else if (c.rep)
            asm volatile("std; rep outsl; cld" : "+S"(si), "+c"(cx) : "d"(port) : "memory");
        else
            asm volatile("outsw" : "+S"(si) : "d"(port) : "memory");
        unsigned n = c.rep ? 4 : 1;
        // The plain outsw must leave the count at 4, as only the REP forms use ECX.
        EXPECT_EQ(cx, c.rep ? 0u : 4u) << c.name;
        // The index ends one element beyond the last one moved: for descending double words that
        // is 16 bytes below the start, for ascending bytes 4 above it.
        EXPECT_EQ(si, c.down ? start - 4 * c.size : start + n * c.size) << c.name;
        ASSERT_EQ(latch->written.size(), n) << c.name;
        for (unsigned i = 0; i < n; ++i) {
            uint32_t expected = 0;
            // The offset runs in the transfer's direction, so the second descending element is the
            // one 4 bytes below the start, 0x0C0B0A09.
            memcpy(&expected, start + (c.down ? -int(i) : int(i)) * int(c.size), c.size);
            EXPECT_EQ(latch->written[i], expected) << c.name << " element " << i;
        }
    }

    latch->fifo = {0xA1, 0xB2, 0xC3};
    // The 0x55 is a guard. A fourth element would come from the empty FIFO as 0 and overwrite it.
    uint8_t bytes[4] = {0, 0, 0, 0x55};
    uint8_t *di = bytes;
    uint32_t cx = 3;
    asm volatile("rep insb" : "+D"(di), "+c"(cx) : "d"(uint16_t(0x70)) : "memory");
    EXPECT_EQ(cx, 0u);
    EXPECT_EQ(di, bytes + 3);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[2], 0xC3);
    EXPECT_EQ(bytes[3], 0x55) << "one element too many";

    latch->fifo = {0x11112222, 0x33334444};
    uint32_t dwords[2] = {};
    di = reinterpret_cast<uint8_t *>(dwords);
    cx = 2;
    asm volatile("rep insl" : "+D"(di), "+c"(cx) : "d"(uint16_t(0x70)) : "memory");
    EXPECT_EQ(dwords[1], 0x33334444u);
    uint16_t halves[2] = {};
    // The same port now supplies a single word, and without REP the index must move on by exactly
    // two bytes.
    latch->fifo = {0xABCD};
    di = reinterpret_cast<uint8_t *>(halves);
    asm volatile("insw" : "+D"(di) : "d"(uint16_t(0x70)) : "memory");
    EXPECT_EQ(halves[0], 0xABCD);
    EXPECT_EQ(di, reinterpret_cast<uint8_t *>(halves) + 2);

    // REP with a zero count moves nothing.
    latch->written.clear();
    // The FIFO's record was emptied just above, so any element sent despite the zero count would
    // show up in it.
    const uint8_t *si = reinterpret_cast<const uint8_t *>(words);
    cx = 0;
    asm volatile("rep outsb" : "+S"(si), "+c"(cx) : "d"(uint16_t(0x70)) : "memory");
    EXPECT_TRUE(latch->written.empty());
}

// Palette loads and register lists as drivers write them: REP OUTSB to
// the DAC, REP OUTSW of index/data pairs, REP INSB back from the DAC.
TEST_F(SimTest, StringFormsAgainstTheVga)
{
    // Six bytes make two DAC entries in red, green, blue order, and all are below 0x40, so the
    // six-bit DAC returns them unchanged.
    const uint8_t palette[6] = {0x3F, 0x00, 0x10, 0x01, 0x02, 0x03};
    outb(0x3C8, 0x40);
    const uint8_t *si = palette;
    uint32_t cx = 6;
    asm volatile("rep outsb" : "+S"(si), "+c"(cx) : "d"(uint16_t(0x3C9)) : "memory");
    EXPECT_EQ(vga->dac(0x40).red, 0x3F);
    EXPECT_EQ(vga->dac(0x40).blue, 0x10);
    EXPECT_EQ(vga->dac(0x41).blue, 0x03);

    // The low byte of each word goes to the index port and the high byte to the data port after
    // it: 0x0F02 writes 0x0F to register 2. The third word, 0x2101, writes 0x21 to register 1.
    const uint16_t pairs[3] = {0x0F02, 0x0004 | 0x0600, 0x0001 | 0x2100};
    const uint16_t *pairAt = pairs;
    cx = 3;
    asm volatile("rep outsw" : "+S"(pairAt), "+c"(cx) : "d"(uint16_t(0x3C4)) : "memory");
    EXPECT_EQ(vga->sequencer(2), 0x0F);
    EXPECT_EQ(vga->sequencer(4), 0x06);
    EXPECT_EQ(vga->sequencer(1), 0x21);

    uint8_t back[6] = {};
    uint8_t *di = back;
    cx = 6;
    // The read index has its own port, 0x3C7. Setting it back to 0x40 makes the six reads return
    // the two entries just loaded.
    outb(0x3C7, 0x40);
    asm volatile("rep insb" : "+D"(di), "+c"(cx) : "d"(uint16_t(0x3C9)) : "memory");
    EXPECT_EQ(memcmp(back, palette, 6), 0);
    // Each element is one access in the log.
    EXPECT_EQ(machine().portLog(0x3C9, 0x3C9).size(), 12u);
}

TEST_F(SimTest, UnclaimedPortsFloatHigh)
{
    EXPECT_EQ(inb(0x2F8), 0xFF);
    EXPECT_EQ(inl(0x2F8), 0xFFFFFFFFu);
    outb(0x2F8, 1);
    // Accesses that no device claims are logged as well: two reads and one write.
    EXPECT_EQ(machine().portLog().size(), 3u);
}

TEST_F(SimTest, CrtcSequencerGraphicsThroughIndexAndData)
{
    outb(0x3D4, 0x11);
    // Bit 7 of CRTC register 0x11 protects registers 0 to 7; while it is set, the write to index
    // 0x00 below would be dropped.
    outb(0x3D5, 0x0E); // unprotect CR0-CR7
    outw(0x3D4, 0x5F00);          // 16-bit out: index 0x00, data 0x5F
    outw(0x3D4, 0x3413);          // offset
    outw(0x3C4, 0x0F02);          // map mask
    outw(0x3CE, 0x4005);          // graphics mode
    EXPECT_EQ(vga->crtc(0x00), 0x5F);
    EXPECT_EQ(vga->crtc(0x13), 0x34);
    EXPECT_EQ(vga->sequencer(0x02), 0x0F);
    EXPECT_EQ(vga->graphics(0x05), 0x40);
    outb(0x3D4, 0x13);
    EXPECT_EQ(inb(0x3D5), 0x34);
    EXPECT_EQ(inb(0x3D4), 0x13);
    outb(0x3C4, 0x02);
    EXPECT_EQ(inb(0x3C5), 0x0F);
    outb(0x3CE, 0x05);
    EXPECT_EQ(inb(0x3CF), 0x40);
    // Index 0x13 is still selected, so the low byte reads back 0x13 and the high byte its data,
    // 0x34.
    EXPECT_EQ(inw(0x3D4), 0x3413) << "a 16-bit in reads index and data";
    // The 16-bit out is one access in the log, as the program made it.
    auto log = machine().portLog(0x3D4, 0x3D4);
    // Entry 0 is the byte write that selected index 0x11, so the first 16-bit out to this port is
    // entry 1. The size check guards that access.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(describe(log[1]), "port out 2 0x3d4 0x5f00");
}

TEST_F(SimTest, MiscOutputMovesTheCrtcBetweenColourAndMono)
{
    outb(0x3C2, 0x67);
    EXPECT_EQ(inb(0x3CC), 0x67);
    // Stores 0x2A in register 0x13 while the colour ports decode, to be looked for through the
    // mono ports.
    outw(0x3D4, 0x2A13);
    outb(0x3C2, 0x66); // bit 0 clear: CRTC at 0x3B4
    EXPECT_EQ(inb(0x3CC), 0x66);
    EXPECT_EQ(inb(0x3D5), 0xFF) << "0x3D5 does not decode in mono mode";
    outw(0x3D4, 0x5513); // ignored
    outb(0x3B4, 0x13);
    // Reading 0x2A shows two things: both address pairs reach the same register, and the 0x5513
    // write to the undecoded port did not change it.
    EXPECT_EQ(inb(0x3B5), 0x2A);
    outb(0x3B5, 0x3C);
    EXPECT_EQ(vga->crtc(0x13), 0x3C);
    outb(0x3C2, 0x67);
    EXPECT_EQ(inb(0x3B5), 0xFF);
}

TEST_F(SimTest, AttributeFlipFlopResetByInputStatus)
{
    // The attribute controller takes index and data through one port in turn. Reading input status
    // first makes the next write an index, whatever state the machine started in.
    inb(0x3DA);
    outb(0x3C0, 0x10);
    outb(0x3C0, 0x41); // data of index 0x10
    EXPECT_EQ(vga->attribute(0x10), 0x41);
    outb(0x3C0, 0x12); // index again
    inb(0x3DA);        // back to index
    outb(0x3C0, 0x13);
    outb(0x3C0, 0x08);
    EXPECT_EQ(vga->attribute(0x13), 0x08);
    // If the status read had not reset the flip-flop, 0x13 would have been stored as the data of
    // index 0x12.
    EXPECT_EQ(vga->attribute(0x12), 0x0F) << "0x13 was taken as an index, not data";
    inb(0x3DA);
    outb(0x3C0, 0x33); // index 0x13, palette address source set
    EXPECT_EQ(inb(0x3C0), 0x33);
    EXPECT_EQ(inb(0x3C1), 0x08);
    // One write followed by two reads leaves the flip-flop set, so reads of 0x3C0 and 0x3C1 must
    // not toggle it.
    EXPECT_TRUE(vga->attributeFlipFlop());
    // In mono mode the flip-flop is reset at 0x3BA instead.
    outb(0x3C2, 0x66);
    // In mono mode this address no longer decodes as input status, so the flip-flop must stay as
    // it was.
    inb(0x3DA);
    EXPECT_TRUE(vga->attributeFlipFlop());
    inb(0x3BA);
    EXPECT_FALSE(vga->attributeFlipFlop()) << describeAll(machine().portLog(0x3BA, 0x3DA)).back();
}

TEST_F(SimTest, DacCyclesAndSixBitValues)
{
    outb(0x3C8, 0x10);
    for (uint8_t v : {0x3F, 0x20, 0xFF, 0x01, 0x02, 0x03})
        outb(0x3C9, v);
    // Six writes fill entries 0x10 and 0x11, and the index moves on after each third byte.
    EXPECT_EQ(inb(0x3C8), 0x12);
    EXPECT_EQ(vga->dac(0x10).red, 0x3F);
    EXPECT_EQ(vga->dac(0x10).blue, 0x3F) << "6-bit DAC keeps the low six bits of 0xFF";
    EXPECT_EQ(vga->dac(0x11).blue, 0x03);
    EXPECT_EQ(inb(0x3C7) & 3, 0) << "DAC state: write mode";
    outb(0x3C7, 0x11);
    EXPECT_EQ(inb(0x3C7) & 3, 3) << "DAC state: read mode";
    EXPECT_EQ(inb(0x3C9), 0x01);
    EXPECT_EQ(inb(0x3C9), 0x02);
    EXPECT_EQ(inb(0x3C9), 0x03);
    // This entry has not been written since the machine was configured, so its red value is still
    // 0.
    EXPECT_EQ(inb(0x3C9), 0x00) << "read index moved on to 0x12";
    outb(0x3C6, 0x0F);
    EXPECT_EQ(inb(0x3C6), 0x0F);
    // A new write index restarts the three-byte cycle.
    outb(0x3C8, 0x20);
    // Only one byte of three is written before the index changes. Entry 0x20 must not take it, and
    // the next byte must count as the red of 0x21.
    outb(0x3C9, 0x05);
    outb(0x3C8, 0x21);
    outb(0x3C9, 0x06);
    outb(0x3C9, 0x07);
    outb(0x3C9, 0x08);
    EXPECT_EQ(vga->dac(0x21).red, 0x06);
    EXPECT_EQ(vga->dac(0x20).red, 0x00);
}

TEST_F(SimTest, RetraceBitToggles)
{
    int retrace = 0, display = 0;
    // The simulated retrace has to change as the port is polled: among 64 reads both states must
    // turn up.
    for (int i = 0; i < 64; ++i)
        (inb(0x3DA) & 0x08) ? ++retrace : ++display;
    EXPECT_GT(retrace, 0);
    EXPECT_GT(display, 0);
    // The usual wait for the start of retrace ends.
    while (inb(0x3DA) & 0x08) {
    }
    // Together with the loop above, this waits for a rising edge as drivers do. Neither loop has a
    // limit, so a bit that stopped changing would hang the test.
    while (!(inb(0x3DA) & 0x08)) {
    }
}

TEST_F(SimTest, ProtectedCrtcWriteIsAnError)
{
    // Recorded errors are collected for takeErrors, so the test can look at a mistake and go on.
    machine().setRecordErrors(true);
    // Index 0x11 with data 0x8E, whose bit 7 is set; the 0x0E11 further down clears that bit
    // again.
    outw(0x3D4, 0x8E11); // protect
    outw(0x3D4, 0x6000);
    // 0x5F is what the register held before the test, so the expectation depends on the mode the
    // default description starts in.
    EXPECT_EQ(vga->crtc(0), 0x5F) << "the write is dropped";
    auto errors = machine().takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("CRTC index 0x00"), std::string::npos) << errors[0];
    outw(0x3D4, 0x0E11);
    outw(0x3D4, 0x6000);
    EXPECT_EQ(vga->crtc(0), 0x60);
    // takeErrors emptied the list the first time, so this sees only errors from the two writes
    // after protection was lifted.
    EXPECT_TRUE(machine().takeErrors().empty());
    machine().setRecordErrors(false);
}

TEST_F(SimTest, PortAccessWithoutPermissionIsAnError)
{
    machine().setRecordErrors(true);
    // I/O privilege level 3 permits every port regardless of the ioperm bitmap, so it has to go
    // before the bitmap has an effect.
    ASSERT_EQ(iopl(0), 0);
    // Withdraws 0x3C0-0x3CF only. The CRTC at 0x3D4 keeps the permission from SetUp, which shows
    // that the check is made per port.
    ASSERT_EQ(ioperm(0x3C0, 0x10, 0), 0);
    outb(0x3C8, 1);
    EXPECT_EQ(inb(0x3D4), vga->crtcIndex()); // still permitted
    auto errors = machine().takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("port 0x03c8 without I/O permission"), std::string::npos) << errors[0];
    machine().setRecordErrors(false);
}

// --- PCI ---

uint32_t configRead(uint8_t bus, uint8_t dev, uint8_t fn, uint8_t reg)
{
    // Bit 31 enables the cycle, then come bus, device, function and the double-word register:
    // 00:0b.0 register 0 becomes 0x80005800.
    outl(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC));
    return inl(0xCFC);
}

void configWrite(uint8_t bus, uint8_t dev, uint8_t fn, uint8_t reg, uint32_t value)
{
    outl(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC));
    outl(0xCFC, value);
}

// The PCI tests share this machine: a bridge, a memory BAR with a ROM, and a function on bus 1
// with a prefetchable and an I/O BAR. Their expected IDs, bases and sizes all come from these
// lines.
const char *const kPciMachine = "vga\n"
                                "pci 00:00.0 id=8086:1237 class=060000 rev=02\n"
                                "pci 00:0b.0 id=5333:8a01 class=030000 rev=01 bar0=mem,0xe0000000,64M rom=0xc0000,64K\n"
                                "pci 01:05.2 id=10de:0020 class=030000 bar0=mem,0xd0000000,16M,pref bar1=io,0xd000,256\n";

TEST_F(SimTest, PciScanFindsExactlyTheConfiguredDevices)
{
    kxsim::configure(kPciMachine);
    std::vector<std::string> found;
    // All 256 * 32 * 8 = 65,536 addresses are tried, so a function that answered at a second
    // address would be found too.
    for (unsigned bus = 0; bus < 256; ++bus) {
        for (unsigned dev = 0; dev < 32; ++dev) {
            for (unsigned fn = 0; fn < 8; ++fn) {
                uint32_t id = configRead(bus, dev, fn, 0);
                // An ID of all ones is what an address without a function returns.
                if (id == 0xFFFFFFFFu)
                    continue;
                char text[64];
                snprintf(text, sizeof text, "%02x:%02x.%x %08x %08x", bus, dev, fn, id, configRead(bus, dev, fn, 8));
                found.push_back(text);
            }
        }
    }
    // The order follows the loops, by bus, device and function. The second number is register 8,
    // class code above revision.
    std::vector<std::string> expected = {"00:00.0 12378086 06000002", "00:0b.0 8a015333 03000001",
                                         "01:05.2 002010de 03000000"};
    EXPECT_EQ(found, expected);
}

TEST_F(SimTest, MultifunctionMarkSetsTheHeaderTypeBit)
{
    kxsim::configure("pci 00:0b.0 id=5333:8a01 class=030000 multifunction\n"
                     "pci 00:0c.0 id=5333:8a01 class=030000 multifunction=1\n"
                     "pci 00:0d.0 id=5333:8a01 class=030000 multifunction=0\n"
                     "pci 00:0e.0 id=5333:8a01 class=030000\n");
    struct Case {
        uint8_t dev;
        bool multifunction;
    } cases[] = {{0x0B, true}, {0x0C, true}, {0x0D, false}, {0x0E, false}};
    for (const Case &c : cases) {
        // The header type is byte 0x0E, the third byte of the double word at 0x0C, hence the shift
        // by 16.
        uint8_t headerType = static_cast<uint8_t>(configRead(0, c.dev, 0, 0x0C) >> 16);
        EXPECT_EQ((headerType & 0x80) != 0, c.multifunction) << "device " << int(c.dev);
    }
}

TEST_F(SimTest, TheVirgeLineTakesTheMultifunctionMarkToo)
{
    // The mark is given to the first of two such devices only, so the second shows the header type
    // without it.
    kxsim::configure("vga\nvirge 00:0b.0 multifunction\nvirge 00:0c.0 vga=none bar0=0xe4000000 name=second\n");
    uint8_t marked = static_cast<uint8_t>(configRead(0, 0x0B, 0, 0x0C) >> 16);
    uint8_t plain = static_cast<uint8_t>(configRead(0, 0x0C, 0, 0x0C) >> 16);
    EXPECT_EQ(marked, 0x80);
    EXPECT_EQ(plain, 0x00);
    EXPECT_EQ(configRead(0, 0x0B, 0, 0x00), 0x8A015333u) << "still the ViRGE/DX";
    kxsim::machine().reset();
    EXPECT_EQ(static_cast<uint8_t>(configRead(0, 0x0B, 0, 0x0C) >> 16), 0x80) << "a reset keeps the mark";
}

TEST_F(SimTest, PciConfigAccessAtEveryWidthAndOffset)
{
    kxsim::configure(kPciMachine);
    outl(0xCF8, 0x80005800); // 00:0b.0, register 0
    EXPECT_EQ(inb(0xCFC), 0x33);
    EXPECT_EQ(inb(0xCFD), 0x53);
    EXPECT_EQ(inb(0xCFE), 0x01);
    EXPECT_EQ(inb(0xCFF), 0x8A);
    EXPECT_EQ(inw(0xCFC), 0x5333);
    EXPECT_EQ(inw(0xCFE), 0x8A01);
    EXPECT_EQ(inl(0xCF8), 0x80005800u) << "the address register reads back";
    outl(0xCF8, 0x80005804); // command
    // A word at 0xCFC covers bytes 4 and 5 only, so the status half of the double word is not
    // written.
    outw(0xCFC, 0x0003);
    EXPECT_EQ(inw(0xCFC), 0x0003);
    // Register 0x3C is double-word aligned, so the interrupt line is at 0xCFC itself and a byte
    // write leaves the interrupt pin next to it alone.
    outl(0xCF8, 0x8000583C); // interrupt line at byte 0
    outb(0xCFC, 0x0B);
    EXPECT_EQ(inl(0xCFC) & 0xFF, 0x0Bu);
    outl(0xCF8, 0x80005808); // class and revision are read-only
    outl(0xCFC, 0);
    EXPECT_EQ(inl(0xCFC), 0x03000001u);
    // Without the enable bit nothing answers.
    outl(0xCF8, 0x00005800);
    EXPECT_EQ(inl(0xCFC), 0xFFFFFFFFu);
}

TEST_F(SimTest, BarSizeProbing)
{
    kxsim::configure(kPciMachine);
    // `base` is the register as configured, flag bits included, and `probe` is what it returns
    // after all ones are written. For 256 I/O ports that is ~0xFF with the I/O flag, 0xFFFFFF01.
    struct Case {
        uint8_t bus, dev, fn, reg;
        uint32_t base, probe;
    } cases[] = {
        {0, 0x0B, 0, 0x10, 0xE0000000, 0xFC000000},       // 64 MB memory
        {1, 0x05, 2, 0x10, 0xD0000008, 0xFF000008},       // 16 MB prefetchable
        {1, 0x05, 2, 0x14, 0x0000D001, 0xFFFFFF01},       // 256 I/O ports
        {0, 0x0B, 0, 0x30, 0x000C0000, 0xFFFF0001},       // 64 KB ROM, enable bit writable
        {0, 0x0B, 0, 0x14, 0x00000000, 0x00000000},       // no BAR
    };
    for (const Case &c : cases) {
        EXPECT_EQ(configRead(c.bus, c.dev, c.fn, c.reg), c.base) << std::hex << int(c.reg);
        configWrite(c.bus, c.dev, c.fn, c.reg, 0xFFFFFFFF);
        EXPECT_EQ(configRead(c.bus, c.dev, c.fn, c.reg), c.probe) << std::hex << int(c.reg);
        // Drivers write the base back after probing. This also undoes the move that the all-ones
        // value caused.
        configWrite(c.bus, c.dev, c.fn, c.reg, c.base);
        EXPECT_EQ(configRead(c.bus, c.dev, c.fn, c.reg), c.base) << std::hex << int(c.reg);
    }
    // Moving a BAR moves its memory region.
    configWrite(0, 0x0B, 0, 0x10, 0xF0000000);
    bool moved = false;
    for (const auto &r : machine().memoryRegions())
        moved |= r.name == "pci-00:0b.0 bar0" && r.base == 0xF0000000 && r.size == 64u << 20;
    EXPECT_TRUE(moved);
}

// --- physical memory ---

TEST_F(SimTest, DevMemMapsThePhysicalImage)
{
    int fd = open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    machine().poke32(0xC0000, 0xAA55C0DE);
    // The mapping covers 0xA0000-0xDFFFF. The pointer is to double words, so physical differences
    // are divided by 4 to index it.
    auto *p = static_cast<volatile uint32_t *>(mmap64(nullptr, 0x40000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0xA0000));
    ASSERT_NE(p, MAP_FAILED);
    EXPECT_EQ(p[(0xC0000 - 0xA0000) / 4], 0xAA55C0DEu);
    // Written through the mapping and read by peek32, the reverse of the check before, so that
    // both directions are covered.
    p[(0xB8000 - 0xA0000) / 4] = 0x07410741;
    EXPECT_EQ(machine().peek32(0xB8000), 0x07410741u);
    // read() and lseek() see the same memory; each open has its own offset.
    int other = open("/dev/mem", O_RDONLY);
    ASSERT_GE(other, 0);
    uint32_t word = 0;
    ASSERT_EQ(pread64(other, &word, 4, 0xB8000), 4);
    EXPECT_EQ(word, 0x07410741u);
    // The read went through another descriptor, and pread64 leaves file offsets alone, so this one
    // is still at 0.
    EXPECT_EQ(lseek64(fd, 0, SEEK_CUR), 0);
    // The BIOS's low memory: vectors into the system ROM, an 80-column mode.
    EXPECT_EQ(machine().peek16(0x10 * 4 + 2), 0xF000);
    EXPECT_EQ(machine().peek16(0x44A), 80);
    munmap(const_cast<uint32_t *>(p), 0x40000);
    close(other);
    close(fd);
}

TEST_F(SimTest, OffsetsAbove2GiBNeedMmap64)
{
    kxsim::configure(kPciMachine);
    int fd = open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    // With a 32-bit off_t this value turns negative, so plain mmap must refuse it with EINVAL;
    // mmap64 below takes the same address as a 64-bit offset.
    void *p = mmap(nullptr, 0x1000, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(0xE0000000u));
    EXPECT_EQ(p, MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);
    auto *fb = static_cast<volatile uint8_t *>(
        mmap64(nullptr, 0x2000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0xE0000000ull));
    ASSERT_NE(fb, MAP_FAILED);
    fb[0x1234] = 0x9C;
    EXPECT_EQ(machine().peek8(0xE0001234), 0x9C);
    munmap(const_cast<uint8_t *>(fb), 0x2000);
    close(fd);
}

TEST_F(SimTest, PokeAndLoadLinesFillMemoryBeforeTheProgramRuns)
{
    char path[] = "/tmp/kxsim-rom-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const uint8_t rom[] = {0x55, 0xAA, 0x40};
    ASSERT_EQ(write(fd, rom, 3), 3);
    close(fd);
    // The file is removed right after this, so the load line must have done its work by the time
    // configure returns.
    kxsim::configure(std::string("vga\npoke 0x500 de ad\nload 0xc0000 ") + path + "\n");
    unlink(path);
    // The bytes are poked in the order written, DE then AD, and read back as a little-endian word.
    EXPECT_EQ(machine().peek16(0x500), 0xADDE);
    // Only three bytes were loaded, so the fourth is masked off and nothing is assumed about it.
    EXPECT_EQ(machine().peek32(0xC0000) & 0xFFFFFF, 0x40AA55u);
}

// --- register windows ---

// 64 double-word registers at physical 0xFEB00000 that note every access.
class Window : public kxsim::Device {
public:
    Window() : Device("window") {}
    void attach(kxsim::Machine &m) override { m.claimMmio(this, kBase, 0x100); }
    uint32_t mmioRead(uint32_t address, unsigned size) override
    {
        uint32_t v = 0;
        memcpy(&v, reinterpret_cast<uint8_t *>(regs) + (address - kBase), size);
        // Notes direction, width and decimal byte offset, so a double-word read of regs[1] is
        // "R4@4". Writes add the value, also in decimal.
        seen.push_back("R" + std::to_string(size) + "@" + std::to_string(address - kBase));
        return v;
    }
    void mmioWrite(uint32_t address, unsigned size, uint32_t value) override
    {
        memcpy(reinterpret_cast<uint8_t *>(regs) + (address - kBase), &value, size);
        seen.push_back("W" + std::to_string(size) + "@" + std::to_string(address - kBase) + "=" +
                       std::to_string(value));
    }
    static constexpr uint32_t kBase = 0xFEB00000;
    uint32_t regs[64] = {};
    std::vector<std::string> seen;
};

TEST_F(SimTest, RegisterWindowServesEveryAccessInOrder)
{
    // Added after SetUp cleared the log and before /dev/mem is mapped, so the window exists when
    // the mapping is made.
    auto *window = static_cast<Window *>(machine().add(std::make_unique<Window>()));
    window->regs[1] = 0x100;
    window->regs[2] = 7;
    int fd = open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    // The window shares its mapping with plain memory on the next page.
    auto *base = static_cast<uint8_t *>(
        mmap64(nullptr, 0x2000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, Window::kBase));
    ASSERT_NE(base, MAP_FAILED);
    volatile uint32_t *regs = reinterpret_cast<volatile uint32_t *>(base);
    regs[0] = 0x12345678;                                     // store
    uint32_t read = regs[1];                                  // load
    // One instruction makes two accesses, a load of 7 and a store of 0x17, which appear as R4@8
    // and W4@8=23.
    asm volatile("orl $0x10, %0" : "+m"(regs[2]));            // read-modify-write
    uint8_t byte = reinterpret_cast<volatile uint8_t *>(base)[3]; // byte load
    // Element 8 of a word array is byte offset 16, and the store must arrive as one 2-byte access
    // with 0xBEEF, 48879 in decimal.
    reinterpret_cast<volatile uint16_t *>(base)[8] = 0xBEEF;  // word store
    uint32_t swapped = 0xCAFE;
    // The exchange reads the old 0 into `swapped` and stores 0xCAFE, so it gives a read and a
    // write at offset 20.
    asm volatile("xchgl %0, %1" : "+r"(swapped), "+m"(regs[5]));
    const uint32_t block[3] = {0xA, 0xB, 0xC};
    const uint32_t *si = block;
    volatile uint32_t *di = regs + 10;
    uint32_t cx = 3;
    // A block move into the window must arrive as three separate stores at offsets 40, 44 and 48,
    // with ECX counted down to 0.
    asm volatile("rep movsl" : "+S"(si), "+D"(di), "+c"(cx) : : "memory");
    base[0x1000] = 0x42; // plain memory: not the device's business

    EXPECT_EQ(read, 0x100u);
    EXPECT_EQ(byte, 0x12);
    EXPECT_EQ(swapped, 0u);
    EXPECT_EQ(window->regs[2], 0x17u);
    EXPECT_EQ(window->regs[5], 0xCAFEu);
    EXPECT_EQ(window->regs[12], 0xCu);
    EXPECT_EQ(cx, 0u);
    std::vector<std::string> expected = {"W4@0=305419896", "R4@4",  "R4@8", "W4@8=23", "R1@3",
                                         "W2@16=48879",   "R4@20", "W4@20=51966",
                                         "W4@40=10",      "W4@44=11", "W4@48=12"};
    EXPECT_EQ(window->seen, expected);
    EXPECT_EQ(machine().peek8(Window::kBase + 0x1000), 0x42);
    // The machine's log holds the same eleven accesses, so the store to the plain page was not
    // logged.
    EXPECT_EQ(machine().log().size(), expected.size());

    // After munmap the window is gone from the program: a new mapping of it
    // is served again.
    munmap(base, 0x2000);
    auto *again = static_cast<volatile uint32_t *>(mmap64(nullptr, 0x1000, PROT_READ, MAP_SHARED, fd, Window::kBase));
    ASSERT_NE(again, MAP_FAILED);
    EXPECT_EQ(again[0], 0x12345678u);
    EXPECT_EQ(window->seen.back(), "R4@0");
    munmap(const_cast<uint32_t *>(again), 0x1000);
    close(fd);
}

// Loads into part of a register keep the rest; sign and zero extension.
TEST_F(SimTest, RegisterWindowLoadsIntoEveryRegisterWidth)
{
    auto *window = static_cast<Window *>(machine().add(std::make_unique<Window>()));
    // In memory the bytes are F1 F0 81 80. The top bit of each half is set, so sign and zero
    // extension give different results.
    window->regs[0] = 0x8081F0F1;
    int fd = open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    auto *w = static_cast<uint8_t *>(mmap64(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, Window::kBase));
    ASSERT_NE(w, MAP_FAILED);
    uint32_t a = 0x11223344, b = 0x55667788, c = 0, d = 0, e = 0;
    // AH is bits 8-15 of EAX, so only the 0x33 of 0x11223344 becomes 0x80 and the result is
    // 0x11228044.
    asm volatile("movb 3(%1), %%ah" : "+a"(a) : "r"(w) : "memory");
    asm volatile("movw 2(%1), %w0" : "+r"(b) : "r"(w) : "memory");
    asm volatile("movsbl 3(%1), %0" : "=r"(c) : "r"(w) : "memory");
    asm volatile("movzwl (%1), %0" : "=r"(d) : "r"(w) : "memory");
    // The same word as the load before, 0xF0F1, but sign-extended: 0xFFFFF0F1 instead of
    // 0x0000F0F1.
    asm volatile("movswl (%1), %0" : "=r"(e) : "r"(w) : "memory");
    // Covers the two sources of a store, an immediate byte at offset 8 and a register at offset
    // 12.
    asm volatile("movb $0xfe, 8(%0)\n\tmovl %1, 12(%0)" : : "r"(w), "r"(0xCAFEF00Du) : "memory");
    EXPECT_EQ(a, 0x11228044u);
    EXPECT_EQ(b, 0x55668081u);
    EXPECT_EQ(c, 0xFFFFFF80u);
    EXPECT_EQ(d, 0x0000F0F1u);
    EXPECT_EQ(e, 0xFFFFF0F1u);
    EXPECT_EQ(window->regs[2], 0xFEu);
    EXPECT_EQ(window->regs[3], 0xCAFEF00Du);
    munmap(w, 0x1000);
    close(fd);
}

TEST_F(SimTest, WindowStaysServedAfterTheProgramChangesProtection)
{
    auto *window = static_cast<Window *>(machine().add(std::make_unique<Window>()));
    int fd = open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    // Three pages, mapped read-only: plain memory, the page with the window, and plain memory
    // again.
    auto *base = static_cast<uint8_t *>(mmap64(nullptr, 0x3000, PROT_READ, MAP_SHARED, fd, Window::kBase - 0x1000));
    ASSERT_NE(base, MAP_FAILED);
    // Makes the window's page writable along with the one after it. The page must not become
    // ordinary memory by this, or the next store would bypass the device.
    ASSERT_EQ(mprotect(base + 0x1000, 0x2000, PROT_READ | PROT_WRITE), 0);
    reinterpret_cast<volatile uint32_t *>(base + 0x1000)[1] = 5;
    base[0x2000] = 1; // plain memory after the window, now writable
    // Exactly one access is expected: the store to the plain page must not reach the device.
    EXPECT_EQ(window->seen, std::vector<std::string>{"W4@4=5"});
    EXPECT_EQ(machine().peek8(Window::kBase + 0x1000), 1);
    munmap(base, 0x3000);
    close(fd);
}

TEST_F(SimTest, BusCyclesCountEveryAccess)
{
    uint64_t before = machine().busCycles();
    inb(0x3DA);
    outw(0x3D4, 0x0E11);
    // The count goes by instruction, not by byte: the 16-bit out adds one cycle, just like the
    // byte read.
    EXPECT_EQ(machine().busCycles(), before + 2);
}

// --- faults that are not the simulation's ---

sigjmp_buf escape;
int programSignal = 0;
// Returning would run the faulting store again, so the handler notes the signal and jumps back
// into the test.
void programHandler(int sig)
{
    programSignal = sig;
    siglongjmp(escape, 1);
}

TEST_F(SimTest, OtherFaultsReachTheProgramsHandler)
{
    struct sigaction action, old;
    memset(&action, 0, sizeof action);
    action.sa_handler = programHandler;
    ASSERT_EQ(sigaction(SIGSEGV, &action, &old), 0);
    programSignal = 0;
    // The second argument saves the signal mask. SIGSEGV is blocked while its handler runs, and
    // the jump has to unblock it again.
    if (sigsetjmp(escape, 1) == 0) {
        // The address is volatile so that the compiler cannot see the constant and has to emit a
        // real store, which faults in the unmapped first page.
        volatile uintptr_t bad = 16;
        *reinterpret_cast<volatile int *>(bad) = 1;
    }
    EXPECT_EQ(programSignal, SIGSEGV);
    // Port I/O is still served after the program installed its handler.
    outb(0x3C8, 0x44);
    EXPECT_EQ(inb(0x3C8), 0x44);
    struct sigaction mine;
    // Restoring the old action hands back the current one, which must be the program's own handler
    // and not one that the simulation uses.
    ASSERT_EQ(sigaction(SIGSEGV, &old, &mine), 0);
    EXPECT_EQ(mine.sa_handler, programHandler);
}

TEST(SimDescription, MistakesEndTheProgramWithTheLine)
{
    // EXPECT_EXIT runs the statement in a child process, so the exit with status 99 does not end
    // the test program. The message is a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(kxsim::configure("vga\nfrobnicator 3\n"), ::testing::ExitedWithCode(99),
                "line 2 \\(frobnicator\\): unknown device type");
    // The device number is hexadecimal: 0x40 is above the highest one, 31, so the address is
    // refused before the ID is looked at.
    EXPECT_EXIT(kxsim::configure("pci 00:40.0 id=1:2\n"), ::testing::ExitedWithCode(99), "needs an address");
    EXPECT_EXIT(kxsim::configure("pci 00:01.0 id=1:2 bar0=mem,0,3000\n"), ::testing::ExitedWithCode(99),
                "power of two");
}

} // namespace
