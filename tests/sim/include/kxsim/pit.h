// The programmable interval timer's channel 2 and the system control port
// (device type "pit"): the channel that a program gates and reads back to
// time short waits. It counts one tick per bus cycle of the machine
// (Machine::busCycles: every port and register-window access), so that a
// run takes the same ticks every time.
//
//   pit [name=N]
//
// Ports:
//   0x42 channel 2's count: written and read as the control word's access
//     mode says (low byte, high byte, or low then high); a read gives the
//     latched count while one is latched, else the count running
//   0x43 the control word: bits 7-6 the channel (2 is served, 0 and 1 are
//     not simulated and their words are ignored, 3, the read-back command,
//     is a device error); bits 5-4 the access (0 latches the count); bits
//     3-1 the mode (0 and 2 are simulated, others are a device error); bit
//     0 BCD counting (a device error)
//   0x61 system control: bit 0 channel 2's gate, bit 1 the speaker's data,
//     bits 2-3 kept as written; bit 5 reads channel 2's output
// Counting: the count written (0 stands for 65,536) is taken at the write
// that completes it and counts down while the gate is open. Mode 0 counts
// on through 0 (its output goes high at 0); mode 2 reloads after 1 (its
// output is low at 1 only), and an opening gate starts it again from the
// count written. A closed gate holds the count.
#ifndef KXSIM_PIT_H
#define KXSIM_PIT_H

#include "kxsim/machine.h"

namespace kxsim {

class Pit : public Device {
public:
    static constexpr uint16_t kChannel2 = 0x42, kCommand = 0x43, kSystemControl = 0x61;

    explicit Pit(const std::string &name) : Device(name) {}

    void attach(Machine &machine) override;
    void reset() override;
    uint32_t portRead(uint16_t port, unsigned size) override;
    void portWrite(uint16_t port, unsigned size, uint32_t value) override;
    void dumpState(FILE *out) const override;

    // --- what the hardware holds ---
    bool gateOpen() const { return (control_ & 1) != 0; }
    unsigned mode() const { return mode_; }
    // The count written (1-65,536; 0 before any) and the count now (as the
    // 16-bit counter holds it).
    uint32_t initialCount() const { return initial_; }
    uint16_t count() const;
    bool output() const;
    // Ticks counted since the count was taken (with the gate open).
    uint64_t ticksCounted() const;

private:
    uint64_t now() const;
    void takeCount();
    void setGate(bool open);

    Machine *machine_ = nullptr;
    uint8_t control_ = 0;        // port 0x61 bits 0-3
    unsigned access_ = 3, mode_ = 0;
    uint32_t initial_ = 0;       // 0: no count written yet
    uint8_t lowWritten_ = 0;
    bool writeHigh_ = false, readHigh_ = false;
    bool latched_ = false;
    uint16_t latch_ = 0;
    uint64_t counted_ = 0;       // ticks counted before the gate last opened
    uint64_t openedAt_ = 0;      // the bus cycle the gate opened or the count was taken
};

} // namespace kxsim

#endif
