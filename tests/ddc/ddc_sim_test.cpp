// The simulated DDC chips and monitor themselves: they refuse what the
// hardware would not take, and the monitor tells a bus fault from START
// and STOP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ddcbench.h"

using namespace ddctest;

namespace {

// The constraints put the port in DX and the value in AL, as the instruction requires. The memory
// clobber keeps the compiler from moving memory accesses across it.
void portOut(uint16_t port, uint8_t v) { asm volatile("outb %%al, %%dx" : : "d"(port), "a"(v) : "memory"); }
uint8_t portIn(uint16_t port)
{
    uint8_t v;
    asm volatile("inb %%dx, %%al" : "=a"(v) : "d"(port) : "memory");
    return v;
}

class DdcSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port instructions fault in a process without these permissions. The range covers ports 0
        // to 0x3FF, which includes the VGA ports used below.
        ASSERT_EQ(ioperm(0, 0x400, 1), 0);
        ASSERT_EQ(iopl(3), 0);
    }
};

// Exactly one error must be recorded, so a second, unexpected one fails the check as well.
bool mentions(const std::vector<std::string> &errors, const char *text)
{
    return errors.size() == 1 && errors[0].find(text) != std::string::npos;
}

} // namespace

TEST_F(DdcSim, MonitorReportsSdaMovingWhileSclIsHighInsideAByte)
{
    configureMachine("chip=cl5462");
    Driver d("ddcmod5.bpd");
    ASSERT_EQ(d.start(), 1);
    I2cMaster i2c(*d.header());
    i2c.open();
    i2c.sda(1);
    i2c.scl(1);
    i2c.start();
    // Three bits of the address, then SDA falls and rises with SCL high.
    for (int bit : {1, 0, 1}) {
        // SDA is set while SCL is low and taken when SCL rises, so these bits are regular and
        // cause no error.
        i2c.sda(bit);
        i2c.scl(1);
        i2c.scl(0);
    }
    i2c.sda(1);
    i2c.scl(1);
    // Three bits are complete and the fourth has its clock high, so the fall is reported at bit 4.
    i2c.sda(0);
    std::vector<std::string> errors = kxsim::machine().takeErrors();
    EXPECT_TRUE(mentions(errors, "SDA fell while SCL was high in the middle of a byte (receiving, bit 4)"))
        << ::testing::PrintToString(errors);
    // The monitor took the fall for a START, as a slave does: SDA rising
    // now is a STOP straight after it.
    i2c.sda(1);
    // Taking the errors also clears them, so this list holds just what the STOP caused.
    EXPECT_EQ(kxsim::machine().takeErrors(), std::vector<std::string>{});
    // Inside the acknowledge bit of an address the monitor took.
    i2c.start();
    ASSERT_TRUE(i2c.writeByte(0xA0));
    for (int bit : {0, 0}) {
        i2c.sda(bit);
        i2c.scl(1);
        i2c.scl(0);
    }
    i2c.sda(0);
    i2c.scl(1);
    // Two bits are complete after the address and SCL is high for the third, so the rise is
    // reported at bit 3.
    i2c.sda(1);
    errors = kxsim::machine().takeErrors();
    EXPECT_TRUE(mentions(errors, "SDA rose while SCL was high in the middle of a byte (receiving, bit 3)"))
        << ::testing::PrintToString(errors);

    // START and STOP between bytes are no fault, nor a START straight
    // after a START, nor SDA moving while SCL is low.
    i2c.start();
    i2c.start();
    EXPECT_TRUE(i2c.writeByte(0xA0));
    i2c.sda(0);
    i2c.sda(1);
    i2c.stop();
    EXPECT_EQ(kxsim::machine().takeErrors(), std::vector<std::string>{});
}

TEST_F(DdcSim, MonitorAnswersFromTheOffsetAndWraps)
{
    configureMachine("chip=tt128");
    Driver d("ddcmod6.bpd");
    ASSERT_EQ(d.start(), 1);
    std::array<uint8_t, 128> edid = kxsim::DdcMonitor::defaultEdid();
    uint8_t sum = 0;
    // The cast keeps the sum modulo 256; the checksum byte is chosen so that all 128 bytes add up
    // to 0.
    for (uint8_t b : edid)
        sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0) << "the default block's checksum";
    EXPECT_EQ(edid[0], 0x00);
    EXPECT_EQ(edid[1], 0xFF);
    I2cMaster i2c(*d.header());
    i2c.open();
    i2c.start();
    ASSERT_TRUE(i2c.writeByte(0xA0));
    // 0xFE is 254, and 254 modulo 128 is 126, so two bytes remain before the end of the block.
    ASSERT_TRUE(i2c.writeByte(0xFE)); // offset 126 of the 128-byte block
    // A second START without a STOP turns to reading: 0xA1 is the same address with the read bit
    // set, and the offset is kept.
    i2c.start();
    ASSERT_TRUE(i2c.writeByte(0xA1));
    EXPECT_EQ(i2c.readByte(true), edid[126]);
    EXPECT_EQ(i2c.readByte(true), edid[127]);
    // The third read passes the end and starts again at byte 0. It passes false, as the last byte
    // before a STOP is left unacknowledged.
    EXPECT_EQ(i2c.readByte(false), edid[0]);
    i2c.stop();
    i2c.close();
    EXPECT_EQ(kxsim::machine().takeErrors(), std::vector<std::string>{});
}

TEST_F(DdcSim, MacronixExtendedRegistersAreLocked)
{
    configureMachine("chip=mx86250");
    // Port 0x3D4 selects the register and 0x3D5 carries its data. The locked write is reported and
    // leaves both the register and the monitor's power unchanged.
    portOut(0x3D4, 0x26);
    portOut(0x3D5, 0x14);
    EXPECT_TRUE(mentions(kxsim::machine().takeErrors(), "CR26 while CR19")) << "write while locked";
    EXPECT_EQ(vga().crtc(0x26), 0x00);
    EXPECT_EQ(chip().monitor().power(), kxsim::MonitorPower::On);
    portOut(0x3D4, 0xF1);
    EXPECT_EQ(portIn(0x3D5), 0x00) << "the identification reads 0 while locked";
    // Writing 0x88 to CR19 opens the lock. The identification then reads 0x25, and the CR26 write
    // refused above now turns the monitor off.
    portOut(0x3D4, 0x19);
    portOut(0x3D5, 0x88);
    portOut(0x3D4, 0xF1);
    EXPECT_EQ(portIn(0x3D5), 0x25);
    portOut(0x3D4, 0x26);
    portOut(0x3D5, 0x14);
    EXPECT_EQ(chip().monitor().power(), kxsim::MonitorPower::Off);
    EXPECT_EQ(kxsim::machine().takeErrors(), std::vector<std::string>{});
    // The early chips have no lock.
    configureMachine("chip=mx86101");
    portOut(0x3D4, 0x26);
    portOut(0x3D5, 0x02);
    EXPECT_EQ(chip().monitor().power(), kxsim::MonitorPower::Suspend);
    EXPECT_EQ(kxsim::machine().takeErrors(), std::vector<std::string>{});
}

TEST_F(DdcSim, ProMotionBlockDecodesOnlyWhenSetUp)
{
    configureMachine("chip=at24 bar0=0xd8000000");
    int fd = open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    // The page lies 0x3FF000 above bar0, the last 4 KiB of its first 4 MiB. The mapping stays
    // valid after fd is closed.
    auto *block = static_cast<volatile uint8_t *>(
        mmap64(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0xD83FF000));
    close(fd);
    ASSERT_NE(block, MAP_FAILED);
    volatile uint8_t *control = block + 0x8D0;
    EXPECT_EQ(*control, 0xFF) << "not decoded: the bus floats";
    *control = 0x01;
    EXPECT_TRUE(mentions(kxsim::machine().takeErrors(), "do not decode it"));
    portOut(0x3C4, 0x1B);
    portOut(0x3C5, 0x20);
    EXPECT_TRUE(mentions(kxsim::machine().takeErrors(), "SR1B while SR10")) << "sequencer locked";
    // SR10 has to be unlocked with 0x12 before SR1B and SR1C accept values. Once both are written
    // the block decodes, and the same 0x01 that was reported above puts the monitor in standby.
    portOut(0x3C4, 0x10);
    portOut(0x3C5, 0x12);
    portOut(0x3C4, 0x1B);
    portOut(0x3C5, 0x20);
    portOut(0x3C4, 0x1C);
    portOut(0x3C5, 0x15);
    *control = 0x01;
    EXPECT_EQ(chip().monitor().power(), kxsim::MonitorPower::Standby);
    EXPECT_EQ(kxsim::machine().takeErrors(), std::vector<std::string>{});
    munmap(const_cast<uint8_t *>(block), 0x1000);
}

TEST(DdcSimDescription, MistakesEndTheProgram)
{
    // configure() ends the process, so each call runs in a child of its own, and the text is
    // matched against what that child wrote to stderr.
    EXPECT_EXIT(kxsim::configure("vga\nddc chip=s3virge\n"), ::testing::ExitedWithCode(99), "unknown chip 's3virge'");
    EXPECT_EXIT(kxsim::configure("ddc chip=at24\n"), ::testing::ExitedWithCode(99), "needs the vga line before it");
    // 0xd8100000 is a multiple of 1 MiB but not of the BAR size, while the 0xd8000000 used above
    // is accepted.
    EXPECT_EXIT(kxsim::configure("vga\nddc chip=at24 bar0=0xd8100000\n"), ::testing::ExitedWithCode(99),
                "multiple of the chip's BAR size");
    EXPECT_EXIT(kxsim::configure("vga\nddc chip=tt128-3d sync=both\n"), ::testing::ExitedWithCode(99),
                "sync is window or indirect");
}
