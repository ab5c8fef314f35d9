// The test graphics device's model in this process: its bank register maps
// the window at 0xA0000 onto the framebuffer only while its banked mode is
// on, and the frame it shows follows the display start and line length.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kxsim/fakegfx.h"
#include "kxsim/machine.h"

namespace {

// Physical addresses of the device configured in Mapped. The tests peek and poke through the first
// and map the second.
constexpr uint32_t kFramebuffer = 0xE8000000u, kRegisters = 0xEC000000u;

// Maps the 64 KB window and the register page through /dev/mem after configuring the machine they
// belong to. A constructor cannot use ASSERT, so each test checks the pointers it needs against
// MAP_FAILED before touching them. The register constants index regs in 32-bit words.
struct Mapped {
    Mapped()
    {
        kxsim::configure("vga\nfakegfx 00:0e.0 memory=1M\n");
        fd = open("/dev/mem", O_RDWR);
        window = static_cast<volatile uint8_t *>(mmap64(nullptr, 0x10000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0xA0000));
        regs = static_cast<volatile uint32_t *>(mmap64(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, kRegisters));
    }
    ~Mapped()
    {
        munmap(const_cast<uint8_t *>(window), 0x10000);
        munmap(const_cast<uint32_t *>(regs), 0x1000);
        close(fd);
    }
    kxsim::FakeGraphics &device() { return *kxsim::machine().find<kxsim::FakeGraphics>("fakegfx"); }
    int fd;
    volatile uint8_t *window;
    volatile uint32_t *regs;
};

} // namespace

TEST(FakeGraphicsModel, BankedWindowOnlyWhileBankedModeIsOn)
{
    Mapped m;
    ASSERT_NE(m.window, MAP_FAILED);
    ASSERT_NE(m.regs, MAP_FAILED);
    struct Case {
        uint32_t banked, bank, offset;
        uint8_t value;
        // With the window on, the address is the framebuffer plus bank times 64 KB plus offset:
        // bank 3 at 0xFFFF lands 0x3FFFF into it. With the window off, the bank is ignored.
        uint32_t lands; // physical address
    } cases[] = {
        {1, 0, 0x10, 0x5A, kFramebuffer + 0x10},
        {1, 3, 0xFFFF, 0xA5, kFramebuffer + 3 * 0x10000 + 0xFFFF},
        {1, 15, 0x1234, 0x3C, kFramebuffer + 15 * 0x10000 + 0x1234},
        {0, 3, 0x20, 0x77, 0xA0000 + 0x20}, // the VGA's own memory
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lands);
        m.regs[kxsim::FakeGraphics::kBank] = c.bank;
        m.regs[kxsim::FakeGraphics::kBankedMode] = c.banked;
        m.window[c.offset] = c.value;
        // The write is checked by physical address and then read back through the window, so both
        // directions of the mapping are covered.
        EXPECT_EQ(kxsim::machine().peek8(c.lands), c.value);
        EXPECT_EQ(m.window[c.offset], c.value);
    }
    m.regs[kxsim::FakeGraphics::kBankedMode] = 0;
}

TEST(FakeGraphicsModel, FrameFollowsStartAndLineLength)
{
    Mapped m;
    ASSERT_NE(m.regs, MAP_FAILED);
    EXPECT_FALSE(m.device().showing());
    EXPECT_TRUE(m.device().frame().empty());
    // Each byte holds its own distance from 0x100, so a value in the frame tells which address it
    // was read from.
    for (uint32_t i = 0; i < 64; ++i)
        kxsim::machine().poke8(kFramebuffer + 0x100 + i, static_cast<uint8_t>(i));
    m.regs[kxsim::FakeGraphics::kWidth] = 4;
    m.regs[kxsim::FakeGraphics::kHeight] = 3;
    m.regs[kxsim::FakeGraphics::kBits] = 8;
    m.regs[kxsim::FakeGraphics::kLineBytes] = 16;
    // Starting at 0x102 makes the first pixel 2. Lines are 16 bytes apart though only 4 are shown,
    // so the rows begin at 2, 18 and 34.
    m.regs[kxsim::FakeGraphics::kStart] = 0x102;
    m.regs[kxsim::FakeGraphics::kDisplay] = 1;
    EXPECT_EQ(m.device().frame(), (std::vector<uint8_t>{2, 3, 4, 5, 18, 19, 20, 21, 34, 35, 36, 37}));
}

TEST(FakeGraphicsModel, BankBeyondMemoryIsADeviceError)
{
    Mapped m;
    ASSERT_NE(m.regs, MAP_FAILED);
    kxsim::machine().setRecordErrors(true);
    m.regs[kxsim::FakeGraphics::kBank] = 16; // 1 MB holds banks 0-15
    std::vector<std::string> errors = kxsim::machine().takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("bank 16 beyond the 1024 KB"), std::string::npos) << errors[0];
}
