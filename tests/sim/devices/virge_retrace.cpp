// The raster of the simulated ViRGE: retrace, the retrace latch and the
// display start the CRTC takes at each retrace (see kxsim/virgeretrace.h).
// From the VGA's definitions: input status 1 bit 3 vertical retrace, bit 0
// display disabled; input status 0 bit 7 the vertical retrace interrupt
// pending; CR11 bit 4 0 clears it, bit 5 1 disables the interrupt; the
// start address is taken at the start of vertical retrace.
#include "kxsim/virgeretrace.h"

namespace kxsim {

namespace {

std::unique_ptr<VirgeUnit> makeRetrace(Virge &card) { return std::make_unique<VirgeRetrace>(card); }

constexpr uint16_t kInputStatus0 = 0x3C2;

} // namespace

KXSIM_VIRGE_UNIT("retrace", makeRetrace);

VirgeRetrace *VirgeRetrace::of(const Virge &card) { return dynamic_cast<VirgeRetrace *>(card.unit("retrace")); }

void VirgeRetrace::reset()
{
    reads_ = 0;
    retraces_ = 0;
    inRetrace_ = blank_ = latch_ = false;
    shown_ = Start{};
}

void VirgeRetrace::setTiming(unsigned period, unsigned retraceReads)
{
    period_ = period > 1 ? period : 2;
    retraceReads_ = retraceReads == 0 ? 1 : retraceReads < period_ ? retraceReads : period_ - 1;
}

VirgeRetrace::Start VirgeRetrace::programmedStart() const
{
    Start s{};
    s.crtcAddress = card_.crtc(0x0D) | (card_.crtc(0x0C) << 8) | ((card_.crtc(0x69) & 0x1Fu) << 16);
    s.panning = card_.vga() ? card_.vga()->attribute(0x13) & 0x0F : 0;
    s.streamsStart = card_.windowRegister(0x81C0, 4) & 0x3FFFFF;
    return s;
}

void VirgeRetrace::advance()
{
    unsigned phase = static_cast<unsigned>(reads_++ % period_);
    bool retrace = phase >= period_ - retraceReads_;
    blank_ = retrace || (phase & 2);
    if (retrace && !inRetrace_) {
        ++retraces_;
        shown_ = programmedStart();
        if (card_.crtc(0x11) & 0x10)
            latch_ = true;
    }
    inRetrace_ = retrace;
}

void VirgeRetrace::portRead(uint16_t port, uint8_t &value)
{
    const Vga *vga = card_.vga();
    if (!vga)
        return;
    uint16_t status1 = (vga->misc() & 1) ? 0x3DA : 0x3BA;
    if (port == status1) {
        advance();
        value = static_cast<uint8_t>((value & ~0x09) | (inRetrace_ ? 0x08 : 0) | (blank_ ? 0x01 : 0));
    } else if (port == kInputStatus0) {
        advance();
        value = static_cast<uint8_t>((value & 0x7F) | (latch_ ? 0x80 : 0));
    }
}

void VirgeRetrace::registerWriting(VgaFile file, uint8_t index, uint8_t value)
{
    if (file == VgaFile::Crtc && index == 0x11 && !(value & 0x10))
        latch_ = false;
}

void VirgeRetrace::dumpState(FILE *out) const
{
    fprintf(out, "retrace %u reads %lu latch %d shown-start 0x%x panning %u streams-start 0x%x\n", retraces_, reads_,
            latch_ ? 1 : 0, shown_.crtcAddress, shown_.panning, shown_.streamsStart);
}

} // namespace kxsim
