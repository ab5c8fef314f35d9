// Two units of the simulated ViRGE (kxsim/virge.h): the VGA memory window
// at 0xA0000-0xBFFFF ("window"), and the CRTC with the scan-out of video
// memory ("display").
//
// The window is the VGA's (kxsim/vgawindow.h) with the S3 bank registers
// above it: CR31 bit 0 enables the bank; CR6A holds it, else CR35 bits 0-3
// with CR51 bits 2-3. Video memory is laid out as the linear window shows
// it: byte 4k + p is byte k of plane p.
//
// The display decodes what the CRTC, the attribute controller, the DAC,
// CR67 and the streams processor were programmed with, from the chips'
// register definitions: timing in the pixels and lines of the mode, pixel
// format, display start, line length; and scans the frame out into an RGB
// image (a PNG file on request). Text is drawn from the font in plane 2.
#ifndef KXSIM_VIRGEDISPLAY_H
#define KXSIM_VIRGEDISPLAY_H

#include <string>
#include <vector>

#include "kxsim/vgascan.h"
#include "kxsim/vgawindow.h"
#include "kxsim/virge.h"

namespace kxsim {

class VirgeWindow : public VirgeUnit, public VgaWindow {
public:
    explicit VirgeWindow(Virge &card);
    // The window unit of a card, or NULL (a card without VGA ports has none
    // that maps anything).
    static VirgeWindow *of(const Virge &card);

    void reset() override;
    void registerWritten(VgaFile file, uint8_t index, uint8_t value) override;
    void pciCommandWritten() override { update(); }
    void registerWriting(VgaFile file, uint8_t index, uint8_t value) override;
    void dumpState(FILE *out) const override;

protected:
    Machine &windowMachine() const override;
    const Vga *windowVga() const override;
    uint32_t windowBank(unsigned memoryMap) const override;
    uint32_t videoBase() const override;
    uint32_t videoBytes() const override;

private:
    Virge &card_;
};

// The CRTC timing in the pixels and lines of the mode, as a mode line
// gives it; character clocks are converted with the pixel format's counts
// per pixel.
struct VirgeTiming {
    unsigned hDisplay, hBlankStart, hBlankEnd, hSyncStart, hSyncEnd, hTotal;
    unsigned vDisplay, vBlankStart, vBlankEnd, vSyncStart, vSyncEnd, vTotal;
    bool interlaced, negativeHSync, negativeVSync;
    unsigned scansPerLine; // each line of the frame is shown this many times
    // The raw values in character clocks (horizontal) and lines (vertical).
    unsigned hTotalChars, hDisplayChars, hBlankStartChars, hBlankEndChars, hSyncStartChars, hSyncEndChars;
    // The dot clock the CRTC runs on (the clock unit's) and the pixel clock
    // of the timing above (text: 8 pixels a character clock).
    double dotClockHz, pixelClockHz;
};

using VirgeScanOut = VgaScanOut;

// One character cell of a text screen as shown.
struct TextCell {
    uint8_t character, attribute;
};

class VirgeDisplay : public VirgeUnit {
public:
    explicit VirgeDisplay(Virge &card) : card_(card) {}
    static VirgeDisplay *of(const Virge &card);

    void dumpState(FILE *out) const override;

    // Decoded; a pixel format the chip does not have is a device error.
    VirgeTiming timing() const;
    VirgeScanOut scanOut() const;
    // The frame as the monitor would show it: width x height RGB bytes.
    std::vector<uint8_t> image(unsigned &width, unsigned &height) const;
    bool writePng(const std::string &path) const;
    // The text screen as shown: columns x rows cells, row by row, from the
    // decoded display start, line length, columns and rows; empty (0 x 0)
    // when the display is not in text.
    std::vector<TextCell> textScreen(unsigned &columns, unsigned &rows) const;

private:
    // Video memory into frame_, with what the window holds.
    void readFrame() const;
    // The cell at a row and column of a text scan-out, from frame_.
    TextCell textCell(const VirgeScanOut &s, unsigned row, unsigned column) const;
    bool formatOf(VirgeScanOut &s) const;
    // Video memory as the frame being drawn read it.
    uint8_t memory(uint32_t offset) const { return frame_[offset % frame_.size()]; }

    Virge &card_;
    mutable std::vector<uint8_t> frame_;
};

} // namespace kxsim

#endif
