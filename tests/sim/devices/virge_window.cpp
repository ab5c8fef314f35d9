// The VGA memory window of the simulated ViRGE (see kxsim/virgedisplay.h
// and kxsim/vgawindow.h), with the S3 bank registers:
//   CR31 bit 0 adds the bank: CR6A (ViRGE/VX bits 0-6, the others bits
//   0-5) in 64 KB units of video memory, or when CR6A's bank is 0, CR35
//   bits 0-3 with CR51 bits 2-3 as bits 4-5.
#include "kxsim/virgedisplay.h"

namespace kxsim {

namespace {

constexpr uint32_t kBank = 0x10000;

std::unique_ptr<VirgeUnit> makeWindow(Virge &card) { return std::make_unique<VirgeWindow>(card); }

} // namespace

KXSIM_VIRGE_UNIT("window", makeWindow);

VirgeWindow::VirgeWindow(Virge &card) : VgaWindow(card.name() + " window"), card_(card) {}

VirgeWindow *VirgeWindow::of(const Virge &card) { return dynamic_cast<VirgeWindow *>(card.unit("window")); }

void VirgeWindow::reset() { resetWindow(); }

Machine &VirgeWindow::windowMachine() const { return card_.cardMachine(); }

const Vga *VirgeWindow::windowVga() const
{
    return card_.vga() && card_.vgaResponding() && card_.decodesLegacyMemory() ? card_.vga() : nullptr;
}

uint32_t VirgeWindow::windowBank(unsigned) const
{
    if (!(card_.crtc(0x31) & 0x01))
        return 0;
    uint8_t mask = card_.chip() == VirgeChip::VirgeVx ? 0x7F : 0x3F;
    uint32_t bank = card_.crtc(0x6A) & mask;
    if (!bank)
        bank = (card_.crtc(0x35) & 0x0F) | ((card_.crtc(0x51) & 0x0C) << 2);
    return bank * kBank;
}

uint32_t VirgeWindow::videoBase() const { return card_.barBase(); }

uint32_t VirgeWindow::videoBytes() const { return card_.memoryBytes(); }

void VirgeWindow::registerWritten(VgaFile file, uint8_t index, uint8_t)
{
    if (file == VgaFile::Crtc && (index == 0x31 || index == 0x35 || index == 0x51 || index == 0x6A))
        update();
}

void VirgeWindow::registerWriting(VgaFile file, uint8_t index, uint8_t value)
{
    VgaWindow::registerWriting(file, index, value);
}

void VirgeWindow::dumpState(FILE *out) const { dumpWindow(out); }

} // namespace kxsim
