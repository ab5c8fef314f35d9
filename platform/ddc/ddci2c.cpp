// The I2C protocol of the DDC lines, run on a DDC module's line functions:
// the library is the bus master, the monitor a slave at 0xA0/0xA1. Data
// changes only while the clock is low; START and STOP are the only moves of
// the data line while the clock is high. A slave may stretch the clock: the
// master waits, within a bound, for the clock line to rise after it lets go.
#include "ddcl.h"
#include "vgaregs.h"

namespace {

enum {
    // A half clock period: writes to the POST port, about a microsecond
    // each on any PC, keep the clock at or below 100 kHz.
    DELAY_WRITES = 5,
    DELAY_PORT = 0x80,
    // How often the clock line is read for a stretching slave to let go.
    STRETCH_READS = 10000,
    // Clocks that free a slave still driving the data line.
    RECOVERY_CLOCKS = 9
};

void halfPeriod()
{
    for (int i = 0; i < DELAY_WRITES; ++i)
        PORT_out8(DELAY_PORT, 0);
}

// One transaction on one header's lines, from the port's opening to its
// closing; `ok` drops at the first step that fails.
class Bus {
public:
    explicit Bus(DDC_driverHeader &h) : h_(h) { h_.OpenI2CPort(); }
    ~Bus() { h_.CloseI2CPort(); }

    bool ok() const { return ok_; }

    // Both lines let go. A slave left driving data (a read cut short) is
    // clocked until it lets go, and the bus is closed with a STOP.
    void idle()
    {
        sda(1);
        clockHigh();
        halfPeriod();
        if (!ok_ || h_.SenseSDA())
            return;
        for (int i = 0; ok_ && !h_.SenseSDA() && i < RECOVERY_CLOCKS; ++i) {
            scl(0);
            halfPeriod();
            clockHigh();
            halfPeriod();
        }
        if (!ok_ || !h_.SenseSDA()) {
            ok_ = false;
            return;
        }
        scl(0);
        halfPeriod();
        stop();
    }

    // From idle (both lines high): data falls while the clock is high.
    void start()
    {
        sda(0);
        halfPeriod();
        scl(0);
        halfPeriod();
    }

    // With the clock low: data up, clock up, then data falls.
    void restart()
    {
        sda(1);
        halfPeriod();
        clockHigh();
        halfPeriod();
        start();
    }

    // With the clock low: data low, clock up, then data rises.
    void stop()
    {
        sda(0);
        halfPeriod();
        clockHigh();
        halfPeriod();
        sda(1);
        halfPeriod();
    }

    // Eight bits, most significant first; true when the slave acknowledged.
    bool writeByte(uint8_t value)
    {
        for (int bit = 7; bit >= 0; --bit)
            writeBit((value >> bit) & 1);
        return ok_ && readBit() == 0;
    }

    // Eight bits, then the master's ACK (more to come) or NACK (the last).
    uint8_t readByte(bool acknowledge)
    {
        uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit)
            value = static_cast<uint8_t>(value << 1 | readBit());
        writeBit(acknowledge ? 0 : 1);
        return value;
    }

private:
    void scl(int level) { h_.DriveSCL(0, level); }
    void sda(int level) { h_.DriveSDA(0, level); }

    // Lets the clock go and waits for it to be high.
    void clockHigh()
    {
        scl(1);
        for (int i = 0; i < STRETCH_READS; ++i) {
            if (h_.SenseSCL())
                return;
        }
        ok_ = false;
    }

    void writeBit(int level)
    {
        sda(level);
        halfPeriod();
        clockHigh();
        halfPeriod();
        scl(0);
    }

    // The data line let go, sampled while the clock is high.
    int readBit()
    {
        sda(1);
        halfPeriod();
        clockHigh();
        halfPeriod();
        int level = h_.SenseSDA() ? 1 : 0;
        scl(0);
        return level;
    }

    DDC_driverHeader &h_;
    bool ok_ = true;
};

} // namespace

bool DDCL_hasLines(const DDC_driverHeader &h)
{
    return h.OpenI2CPort && h.DriveSCL && h.DriveSDA && h.SenseSCL && h.SenseSDA && h.CloseI2CPort;
}

// START, the address for writing, STOP: an answering device acknowledges.
bool DDCL_i2cProbe(DDC_driverHeader &header, uint8_t address)
{
    Bus bus(header);
    bus.idle();
    if (!bus.ok())
        return false;
    bus.start();
    bool acknowledged = bus.writeByte(static_cast<uint8_t>(address & 0xFE));
    bus.stop();
    return acknowledged && bus.ok();
}

// START, address for writing, the offset, repeated START, address for
// reading, `length` bytes (NACK on the last), STOP.
bool DDCL_i2cRead(DDC_driverHeader &header, uint8_t address, uint8_t offset, uint8_t *buffer, int32_t length)
{
    Bus bus(header);
    bus.idle();
    if (!bus.ok())
        return false;
    bus.start();
    bool answered = bus.writeByte(static_cast<uint8_t>(address & 0xFE)) && bus.writeByte(offset);
    if (answered) {
        bus.restart();
        answered = bus.writeByte(static_cast<uint8_t>(address | 1));
    }
    for (int32_t i = 0; answered && bus.ok() && i < length; ++i)
        buffer[i] = bus.readByte(i + 1 < length);
    bus.stop();
    return answered && bus.ok();
}
