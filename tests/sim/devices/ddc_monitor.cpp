// The monitor on a DDC chip's lines: an I2C slave with the EDID block, and
// the power state its sync inputs give it.
#include <stdio.h>

#include "kxsim/ddc.h"

namespace kxsim {

const char *monitorPowerName(MonitorPower power)
{
    switch (power) {
    case MonitorPower::On: return "on";
    case MonitorPower::Standby: return "standby";
    case MonitorPower::Suspend: return "suspend";
    case MonitorPower::Off: return "off";
    }
    return "?";
}

DdcMonitor::DdcMonitor(std::string name) : name_(std::move(name)), edid_(defaultEdid()) {}

void DdcMonitor::reset()
{
    chipScl_ = chipSda_ = monitorSda_ = true;
    holdClock_ = false;
    phase_ = Phase::Idle;
    bit_ = 0;
    ackPhase_ = masterAck_ = readMode_ = false;
    shift_ = offset_ = sending_ = 0;
    power_ = MonitorPower::On;
    history_.clear();
    bytesSent_ = starts_ = 0;
}

// A plain 1.3 block: a 1024x768 analog monitor with DPMS, its range limits
// and name, and the checksum that makes the bytes add up to 0.
std::array<uint8_t, 128> DdcMonitor::defaultEdid()
{
    std::array<uint8_t, 128> e{};
    const uint8_t head[] = {
        0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, // header
        0x2F, 0x13, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, // "KXS", product 0x1234, serial 1
        0x0E, 0x08, 0x01, 0x03,                         // week 14 of 1998, EDID 1.3
        0x0E, 0x20, 0x18, 0x78, 0xEA,                   // analog, 32x24 cm, gamma 2.2, DPMS, RGB
        0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54, // chromaticity
        0x21, 0x08, 0x00,                               // 640x480, 800x600, 1024x768 at 60 Hz
    };
    size_t n = 0;
    for (uint8_t b : head)
        e[n++] = b;
    for (int i = 0; i < 8; ++i) { // no standard timings
        e[n++] = 0x01;
        e[n++] = 0x01;
    }
    const uint8_t detailed[18] = {0x64, 0x19, 0x00, 0x40, 0x41, 0x00, 0x26, 0x30, 0x18,
                                  0x88, 0x36, 0x00, 0x40, 0xF0, 0x10, 0x00, 0x00, 0x18};
    const uint8_t limits[18] = {0x00, 0x00, 0x00, 0xFD, 0x00, 50,   120,  30,   70,
                                12,   0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    const uint8_t nameTag[5] = {0x00, 0x00, 0x00, 0xFC, 0x00};
    const uint8_t serialTag[5] = {0x00, 0x00, 0x00, 0xFF, 0x00};
    for (uint8_t b : detailed)
        e[n++] = b;
    for (uint8_t b : limits)
        e[n++] = b;
    for (uint8_t b : nameTag)
        e[n++] = b;
    for (char c : std::string("KXSIM MONITOR"))
        e[n++] = static_cast<uint8_t>(c);
    for (uint8_t b : serialTag)
        e[n++] = b;
    for (char c : std::string("KX0000001\n   "))
        e[n++] = static_cast<uint8_t>(c);
    e[n++] = 0; // no extension blocks
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + e[i]);
    e[127] = static_cast<uint8_t>(0x100 - sum);
    return e;
}

void DdcMonitor::drive(bool scl, bool sda)
{
    if (scl != chipScl_) {
        bool oldScl = this->scl(), oldSda = this->sda();
        chipScl_ = scl;
        lineMoved(oldScl, oldSda);
    }
    if (sda != chipSda_) {
        bool oldScl = this->scl(), oldSda = this->sda();
        chipSda_ = sda;
        lineMoved(oldScl, oldSda);
    }
}

void DdcMonitor::holdClock(bool on)
{
    bool oldScl = scl(), oldSda = sda();
    holdClock_ = on;
    lineMoved(oldScl, oldSda);
}

void DdcMonitor::lineMoved(bool oldScl, bool oldSda)
{
    bool newScl = scl(), newSda = sda();
    if (oldScl && newScl && oldSda != newSda) {
        newSda ? stop() : start();
        return;
    }
    if (!oldScl && newScl)
        clockRose();
    else if (oldScl && !newScl)
        clockFell();
}

// Inside a byte (its eight data bits and the acknowledge bit) only data
// may move, and only while SCL is low. The first clock of a byte the
// monitor receives may still turn out to be the clock of a START or STOP:
// the master raises SCL with SDA where it wants it, then moves SDA. A byte
// the monitor sends lasts until the master declines the next one.
bool DdcMonitor::midByte() const
{
    switch (phase_) {
    case Phase::Idle:
    case Phase::Ignore: return false;
    case Phase::Read: return true;
    default: return bit_ > 1 || ackPhase_;
    }
}

void DdcMonitor::report(const char *what)
{
    char text[200];
    snprintf(text, sizeof text,
             "SDA %s while SCL was high in the middle of a byte (%s, bit %u%s): neither START nor STOP",
             what, phase_ == Phase::Read ? "sending" : "receiving", bit_, ackPhase_ ? ", acknowledge" : "");
    machine().error(name_, text);
}

void DdcMonitor::start()
{
    if (midByte())
        report("fell");
    ++starts_;
    phase_ = Phase::Address;
    bit_ = 0;
    ackPhase_ = false;
    shift_ = 0;
    monitorSda_ = true;
}

void DdcMonitor::stop()
{
    if (midByte())
        report("rose");
    phase_ = Phase::Idle;
    bit_ = 0;
    ackPhase_ = false;
    monitorSda_ = true;
}

void DdcMonitor::clockRose()
{
    switch (phase_) {
    case Phase::Address:
    case Phase::Offset:
    case Phase::WriteData:
        if (!ackPhase_) {
            shift_ = static_cast<uint8_t>(shift_ << 1 | (sda() ? 1 : 0));
            ++bit_;
        }
        break;
    case Phase::Read:
        if (ackPhase_)
            masterAck_ = !sda();
        break;
    default: break;
    }
}

void DdcMonitor::byteReceived()
{
    if (phase_ == Phase::Address) {
        if ((shift_ & 0xFE) != 0xA0) { // another device's address: no acknowledge
            phase_ = Phase::Ignore;
            bit_ = 0;
            return;
        }
        readMode_ = shift_ & 1;
    } else if (phase_ == Phase::Offset) {
        offset_ = shift_ & 0x7F;
    }
    // Data written after the offset is acknowledged and dropped: the EDID
    // memory is write-protected.
    shift_ = 0;
    monitorSda_ = false;
    ackPhase_ = true;
}

void DdcMonitor::clockFell()
{
    switch (phase_) {
    case Phase::Address:
    case Phase::Offset:
    case Phase::WriteData:
        if (ackPhase_) {
            ackPhase_ = false;
            monitorSda_ = true;
            bit_ = 0;
            if (phase_ == Phase::Address && readMode_) {
                phase_ = Phase::Read;
                sending_ = edid_[offset_];
                monitorSda_ = sending_ & 0x80;
            } else if (phase_ == Phase::Address) {
                phase_ = Phase::Offset;
            } else {
                phase_ = Phase::WriteData;
            }
        } else if (bit_ == 8) {
            byteReceived();
        }
        break;
    case Phase::Read:
        if (ackPhase_) {
            ackPhase_ = false;
            bit_ = 0;
            if (masterAck_) {
                sending_ = edid_[offset_];
                monitorSda_ = sending_ & 0x80;
            } else {
                phase_ = Phase::Ignore;
                monitorSda_ = true;
            }
        } else if (++bit_ == 8) {
            monitorSda_ = true; // the master's acknowledge
            ackPhase_ = true;
            ++bytesSent_;
            offset_ = (offset_ + 1) & 0x7F;
        } else {
            monitorSda_ = (sending_ >> (7 - bit_)) & 1;
        }
        break;
    default: break;
    }
}

void DdcMonitor::setSyncs(bool hsync, bool vsync)
{
    MonitorPower p = hsync && vsync ? MonitorPower::On
                     : vsync        ? MonitorPower::Standby
                     : hsync        ? MonitorPower::Suspend
                                    : MonitorPower::Off;
    if (p == power_)
        return;
    power_ = p;
    history_.push_back(p);
}

} // namespace kxsim
