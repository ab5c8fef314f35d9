// The ViRGE's 2D engine in the simulated PC (unit "engine2d" of every
// "virge" card): the BitBLT and line units' registers, a command FIFO of
// 16 slots whose free count and idle bit the status register at 0x8504
// reports, image data through the start of the register window, and
// commands that draw into video memory some bus cycles after they start.
// A register write beyond the free slots last reported is a device error.
#ifndef KXSIM_VIRGE2D_H
#define KXSIM_VIRGE2D_H

#include <deque>
#include <vector>

#include "kxsim/virge.h"

namespace kxsim {

class VirgeEngine2d : public VirgeUnit {
public:
    static constexpr unsigned kFifoSlots = 16;
    // Bus cycles a read of the status register takes while the engine is
    // busy (the engine draws 32 pixels a bus cycle).
    static constexpr unsigned kStatusReadCycles = 64;

    explicit VirgeEngine2d(Virge &card) : card_(card) {}
    ~VirgeEngine2d() override { unmapVideoMemory(); }
    static VirgeEngine2d *of(const Virge &card);
    void reset() override;
    bool windowRead(uint32_t offset, unsigned size, uint32_t &value) override;
    bool windowWrite(uint32_t offset, unsigned size, uint32_t value) override;
    void dumpState(FILE *out) const override;

    // What a test can observe without disturbing the engine.
    bool busy() const { return busy_ || !fifo_.empty(); }
    uint32_t commandsDone() const { return commandsDone_; }
    uint32_t reg(uint32_t offset) const { return regs_[(offset & 0xFFFC) / 4]; }
    // Runs every queued command to its end, as time would on the card (a
    // command waiting for image data stays waiting).
    void finishQueued() { advance(true); }

private:
    struct Entry {
        uint32_t offset, value;
        uint64_t at;
    };
    // The engine's clock: the machine's bus cycles and those its status
    // reads waited.
    uint64_t now() const { return card_.cardMachine().busCycles() + stalled_; }
    void advance(bool drainToHostCommand);
    void apply(const Entry &e, uint64_t at);
    void start(uint32_t commandOffset, uint64_t at);
    void finish();
    void hostData(uint32_t value);
    void runBitBlt();
    void runLine();
    uint64_t costOf() const;
    uint8_t *videoMemory() const;
    void unmapVideoMemory() const;
    uint32_t pixel(uint32_t address, unsigned bytes) const;
    void setPixel(uint32_t address, unsigned bytes, uint32_t value);
    void fail(const char *format, ...) const __attribute__((format(printf, 2, 3)));

    Virge &card_;
    uint32_t regs_[0x10000 / 4] = {};
    uint32_t snapshot_[0x10000 / 4] = {};
    std::deque<Entry> fifo_;
    bool busy_ = false;
    bool waitingForData_ = false;
    uint64_t doneAt_ = 0;
    uint64_t clock_ = 0; // when the engine last finished
    uint32_t command_ = 0, commandOffset_ = 0;
    std::vector<uint32_t> data_;
    uint32_t dataWanted_ = 0;
    unsigned reportedFree_ = 0, writesSinceReport_ = 0;
    uint32_t commandsDone_ = 0;
    uint64_t stalled_ = 0;
    mutable uint8_t *memory_ = nullptr;
    mutable uint32_t memoryAt_ = 0, memoryLength_ = 0;
};

} // namespace kxsim

#endif
