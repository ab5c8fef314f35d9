// The raster of the simulated ViRGE (unit "retrace" of kxsim/virge.h):
// vertical retrace in input status 1, the retrace latch in input status 0,
// and the display start as the CRTC takes it at the start of each retrace.
//
// Time passes with the program's status reads: of every `period` reads of
// input status 0 (0x3C2) or 1 (0x3DA) the last `retraceReads` fall in the
// vertical retrace (0x3DA bit 3; bit 0, blanking, is also set then and
// every other pair of reads). At the first read of a retrace the CRTC
// takes the display start (CR0C, CR0D, CR69 bits 0-4, the pixel panning
// in AR13 and the streams processor's primary start MM81C0) and, while
// CR11 bit 4 is 1, sets the retrace latch (0x3C2 bit 7). CR11 bit 4 = 0
// clears the latch and holds it clear; bit 5 only keeps it from raising
// an interrupt, which this machine does not deliver.
#ifndef KXSIM_VIRGERETRACE_H
#define KXSIM_VIRGERETRACE_H

#include "kxsim/virge.h"

namespace kxsim {

class VirgeRetrace : public VirgeUnit {
public:
    // The display start that the CRTC took.
    struct Start {
        uint32_t crtcAddress; // CR69:CR0C:CR0D
        uint8_t panning;      // AR13 bits 0-3
        uint32_t streamsStart; // MM81C0 bits 0-21
    };

    explicit VirgeRetrace(Virge &card) : card_(card) {}
    static VirgeRetrace *of(const Virge &card);

    void reset() override;
    void portRead(uint16_t port, uint8_t &value) override;
    void registerWriting(VgaFile file, uint8_t index, uint8_t value) override;
    void dumpState(FILE *out) const override;

    void setTiming(unsigned period, unsigned retraceReads);
    unsigned retracesBegun() const { return retraces_; }
    bool inRetrace() const { return inRetrace_; }
    bool latchSet() const { return latch_; }
    const Start &shownStart() const { return shown_; }
    // The display start the registers hold now (what the next retrace takes).
    Start programmedStart() const;

private:
    void advance();

    Virge &card_;
    unsigned period_ = 16, retraceReads_ = 4;
    unsigned long reads_ = 0;
    unsigned retraces_ = 0;
    bool inRetrace_ = false, blank_ = false, latch_ = false;
    Start shown_{};
};

} // namespace kxsim

#endif
