// The interval timer's channel 2 and the system control port (see
// kxsim/pit.h).
#include "kxsim/pit.h"

namespace kxsim {

namespace {
// The control word's access field; its fourth value, 3, takes the default cases, which move the
// low byte first and then the high.
constexpr unsigned kLatch = 0, kLowByte = 1, kHighByte = 2;
// Writes keep only the low four bits of the system control port; bit 5 is worked out from output()
// at each read.
constexpr uint8_t kGate = 0x01, kControlKept = 0x0F, kOutput = 0x20;
} // namespace

void Pit::attach(Machine &machine)
{
    machine_ = &machine;
    machine.claimPorts(this, kChannel2, kCommand, 1);
    machine.claimPorts(this, kSystemControl, kSystemControl, 1);
}

void Pit::reset()
{
    control_ = 0;
    access_ = 3;
    mode_ = 0;
    initial_ = 0;
    lowWritten_ = 0;
    writeHigh_ = readHigh_ = latched_ = false;
    latch_ = 0;
    counted_ = openedAt_ = 0;
}

uint64_t Pit::now() const { return machine_->busCycles(); }

// No timer advances this: the total is what counted_ banked when the gate last closed, plus the
// bus cycles since openedAt_ while it is open. Zero in initial_ means no count has been loaded.
uint64_t Pit::ticksCounted() const
{
    if (!initial_)
        return 0;
    return counted_ + (gateOpen() ? now() - openedAt_ : 0);
}

// Mode 2 reloads, so an initial 5 reads 5, 4, 3, 2, 1, 5; mode 0 runs on below zero, so an initial
// 3 reads 0xFFFF after 4 ticks.
uint16_t Pit::count() const
{
    if (!initial_)
        return 0;
    uint64_t ticks = ticksCounted();
    uint64_t value = mode_ == 2 ? initial_ - ticks % initial_ : (initial_ - ticks) & 0xFFFF;
    return static_cast<uint16_t>(value);
}

// Mode 2 is low for the one tick where the count is 1 and high while the gate is closed; mode 0
// goes high once the initial count has run out and stays high as the count wraps.
bool Pit::output() const
{
    if (!initial_)
        return false;
    if (mode_ == 2)
        return !gateOpen() || count() != 1;
    return ticksCounted() >= initial_;
}

void Pit::takeCount()
{
    counted_ = 0;
    openedAt_ = now();
}

void Pit::setGate(bool open)
{
    if (open == gateOpen())
        return;
    if (!open) {
        counted_ = ticksCounted();
    } else {
        if (mode_ == 2)
            counted_ = 0; // an opening gate starts mode 2 again
        openedAt_ = now();
    }
}

uint32_t Pit::portRead(uint16_t port, unsigned)
{
    if (port == kSystemControl)
        return control_ | (output() ? kOutput : 0);
    if (port == kCommand)
        return 0xFF; // the control word cannot be read
    uint16_t value = latched_ ? latch_ : count();
    uint8_t byte;
    switch (access_) {
    case kLowByte: byte = static_cast<uint8_t>(value); break;
    case kHighByte: byte = static_cast<uint8_t>(value >> 8); break;
    default:
        byte = static_cast<uint8_t>(readHigh_ ? value >> 8 : value);
        readHigh_ = !readHigh_;
        // The latch outlives the low byte, so both halves come from one count.
        if (readHigh_)
            return byte;
        break;
    }
    latched_ = false;
    return byte;
}

void Pit::portWrite(uint16_t port, unsigned, uint32_t value)
{
    uint8_t byte = static_cast<uint8_t>(value);
    if (port == kSystemControl) {
        // Must come before control_ changes: closing the gate banks ticksCounted(), which has to
        // see the gate still open or the running stretch is lost.
        setGate((byte & kGate) != 0);
        control_ = byte & kControlKept;
        return;
    }
    if (port == kCommand) {
        unsigned channel = byte >> 6, access = (byte >> 4) & 3, mode = (byte >> 1) & 7;
        if (channel == 3) {
            fail("the read-back command (0x%02x) is not simulated", byte);
            return;
        }
        if (channel != 2)
            return;
        if (access == kLatch) {
            // A second latch command before the first value is read out changes nothing.
            if (!latched_) {
                latch_ = count();
                latched_ = true;
            }
            return;
        }
        if (byte & 1) {
            fail("BCD counting (0x%02x) is not simulated", byte);
            return;
        }
        if (mode != 0 && mode != 2) {
            fail("channel 2 mode %u (0x%02x) is not simulated", mode, byte);
            return;
        }
        access_ = access;
        mode_ = mode;
        writeHigh_ = readHigh_ = latched_ = false;
        return;
    }
    uint32_t count;
    switch (access_) {
    case kLowByte: count = byte; break;
    case kHighByte: count = uint32_t(byte) << 8; break;
    default:
        if (!writeHigh_) {
            // The old count keeps running until the high byte arrives.
            lowWritten_ = byte;
            writeHigh_ = true;
            return;
        }
        writeHigh_ = false;
        count = lowWritten_ | uint32_t(byte) << 8;
        break;
    }
    if (mode_ == 2 && count == 1) {
        fail("a count of 1 in mode 2 is not taken");
        return;
    }
    // 0 stands for 65536, which also keeps initial_ nonzero as the mark of a loaded count.
    initial_ = count ? count : 0x10000;
    takeCount();
}

void Pit::dumpState(FILE *out) const
{
    fprintf(out, "channel2 mode %u initial %u count %u gate %s output %u ticks %llu\n", mode_, initial_, count(),
            gateOpen() ? "open" : "closed", output() ? 1 : 0, static_cast<unsigned long long>(ticksCounted()));
}

static std::unique_ptr<Device> makePit(const DeviceSpec &spec)
{
    return std::make_unique<Pit>(spec.text("name", "pit"));
}

KXSIM_DEVICE_TYPE("pit", makePit);

} // namespace kxsim
