// A scripted BIOS for tests: a copy of a PM_serviceTable whose real-mode
// interrupt slots (12 realInt, 13 realIntSeg) and bank slots (22
// vbeSetBankA, 23 vbeSetBankAB) answer what the test lists, log every
// call, and pass the rest on to the table it was made from. Ready answers
// cover what the standard VGA's BIOS (SeaVGABIOS) lacks, over the Bochs
// display interface at ports 0x1CE/0x1CF and the VGA DAC:
//   4F09h   palette data to and from the DAC ports
//   4F07h   display start as the interface's offsets (BL 0/80h set, 1 get,
//           2/82h and 3/83h scheduled, 4 the flip still pending for N
//           polls after a schedule, 5/6 stereo on and off)
//   4F0Bh   pixel clocks in 250 kHz steps
//   4F01h/4F05h  window B and other granularities: the passed-on mode
//           information edited, window positions turned into banks
//   4F0Ah   the protected-mode table a test gives
//   4F00h, 4F01h  canned information blocks
// One scripted BIOS is in use at a time (the table's slots are plain
// functions).
#ifndef KESTRIX_TEST_SCRIPTEDBIOS_H
#define KESTRIX_TEST_SCRIPTEDBIOS_H

#include <functional>
#include <map>
#include <vector>

#include "kestrix/pm.h"

namespace kxtest {

// One call that reached the table, as it came and as it was answered.
struct BiosCall {
    int slot;              // 12, 13, 22 or 23
    uint32_t interrupt;    // slots 12 and 13
    PM_regBlock in;        // slots 22 and 23: edx = the bank
    PM_segBlock segsIn;    // slot 13
    PM_regBlock out;
    PM_segBlock segsOut;
    bool scripted;         // answered here, not passed on
};

// A request being answered: `out` starts as a copy of `in` (and `segs`
// of the caller's segment block, or zeros for slot 12).
struct BiosRequest {
    uint32_t interrupt;
    PM_regBlock in;
    PM_regBlock &out;
    PM_segBlock &segs;
    const struct PM_serviceTable &inner;
    // The memory at a real-mode address, as the services see it.
    uint8_t *at(uint32_t segment, uint32_t offset) const;
    // Passes the request on to the inner table (into `out`, `segs`).
    void passOn();
};
using BiosAnswer = std::function<void(BiosRequest &request)>;

class ScriptedBios {
public:
    // An answer for any BL.
    static constexpr int kAnyBl = -1;

    explicit ScriptedBios(const struct PM_serviceTable &inner);
    ~ScriptedBios();
    ScriptedBios(const ScriptedBios &) = delete;
    ScriptedBios &operator=(const ScriptedBios &) = delete;

    // The table to hand to a module.
    const struct PM_serviceTable *table() const { return &table_; }
    const std::vector<BiosCall> &calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    // Interrupt `interrupt` with this AX (and BL) is answered by `answer`.
    void answer(uint32_t interrupt, uint16_t ax, int bl, BiosAnswer answer);

    // --- ready answers ---
    void answerPalette();
    // `flipPolls`: how many BL 4 polls after a schedule still see the
    // flip pending (CX = 0).
    void answerDisplayStart(unsigned flipPolls);
    bool stereo() const { return stereo_; }
    void answerPixelClock();
    // Window B beside A, positions in `granularityKb` units (1-64, a power
    // of two), both turned into the interface's 64 KB banks.
    void answerWindows(unsigned granularityKb, bool windowB);
    void answerProtectedModeTable(const std::vector<uint8_t> &table);
    void answerControllerInfo(const std::vector<uint8_t> &block);
    void answerModeInfo(uint16_t mode, const std::vector<uint8_t> &block);

    // Internal: the slots' bodies.
    uint32_t interrupt(int slot, uint32_t n, const PM_regBlock *in, PM_regBlock *out, PM_segBlock *segs);
    void bank(int slot, uint32_t bank);

private:
    static uint32_t key(uint32_t interrupt, uint16_t ax, int bl);
    const BiosAnswer *find(uint32_t interrupt, const PM_regBlock &in) const;
    void setWindow(unsigned window, uint32_t position);

    struct PM_serviceTable inner_;
    struct PM_serviceTable table_;
    std::map<uint32_t, BiosAnswer> answers_;
    std::vector<BiosCall> calls_;
    unsigned flipPolls_ = 0, pendingPolls_ = 0;
    bool stereo_ = false;
    unsigned granularityKb_ = 64;
    bool windowB_ = false;
    uint32_t windowPosition_[2] = {};
};

} // namespace kxtest

#endif
