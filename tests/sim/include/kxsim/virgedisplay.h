// Two units of the simulated ViRGE (kxsim/virge.h): the VGA memory window
// at 0xA0000-0xBFFFF ("window"), and the CRTC with the scan-out of video
// memory ("display").
//
// Video memory is laid out as the linear window shows it: byte 4k + p is
// byte k of plane p. Chain-4 and the S3 enhanced modes address it
// linearly (CPU address A of the window is byte A of video memory, above
// the bank), planar and odd/even modes through the planes.
//
// The window follows the sequencer, graphics controller and bank registers
// (CR31 bit 0 enables the bank; CR6A holds it, else CR35 bits 0-3 with
// CR51 bits 2-3). A linear mapping (chain-4, write mode 0, all planes, no
// set/reset, rotation, logical function or bit mask) is plain memory that
// holds the bank's bytes: what the program wrote through it reaches video
// memory when the mapping changes and before every scan-out. A write
// through the linear window into the bank that the window shows is not
// seen through the window until the mapping changes. Every other mapping
// is served access by access: write modes 0-3, read modes 0 and 1, the
// latches, odd/even and chain-4.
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

#include "kxsim/virge.h"

namespace kxsim {

class VirgeWindow : public VirgeUnit {
public:
    enum class Mapping { None, Linear, Planes };

    explicit VirgeWindow(Virge &card);
    // The window unit of a card, or NULL (a card without VGA ports has none
    // that maps anything).
    static VirgeWindow *of(const Virge &card);

    void reset() override;
    void registerWritten(VgaFile file, uint8_t index, uint8_t value) override;
    void pciCommandWritten() override { update(); }
    void registerWriting(VgaFile file, uint8_t index, uint8_t value) override;
    void dumpState(FILE *out) const override;

    // Puts what the program wrote through a linear mapping into video memory.
    void flush();
    Mapping mapping() const { return current_.mapping; }
    uint32_t hostBase() const { return current_.hostBase; }
    uint32_t hostSize() const { return current_.hostSize; }
    // The video memory byte that the window's first byte reaches.
    uint32_t bankOffset() const { return current_.bankBytes; }

    // Accesses of a planar mapping (the unit's window device serves them).
    uint8_t hostRead(uint32_t address);
    void hostWrite(uint32_t address, uint8_t value);

private:
    struct Decode {
        Mapping mapping = Mapping::None;
        uint32_t hostBase = 0, hostSize = 0;
        uint32_t bankBytes = 0;
        bool operator==(const Decode &o) const
        {
            return mapping == o.mapping && hostBase == o.hostBase && hostSize == o.hostSize &&
                   bankBytes == o.bankBytes;
        }
    };
    struct Pending {
        bool active = false;
        VgaFile file = VgaFile::Crtc;
        uint8_t index = 0, value = 0;
    };
    uint8_t reg(VgaFile file, uint8_t index) const;
    Decode decode() const;
    void update();
    void leave();
    void enter(const Decode &d);
    // The plane offset and the planes a host address reaches.
    void locate(uint32_t hostOffset, bool forWrite, uint32_t &planeOffset, unsigned &planes) const;
    uint8_t memoryByte(uint32_t address) const;
    void setMemoryByte(uint32_t address, uint8_t value);
    void copyMemory(uint32_t offset, uint8_t *buffer, uint32_t length, bool toMemory);

    Virge &card_;
    std::unique_ptr<Device> port_; // serves the planar mappings' accesses
    Decode current_;
    Pending pending_;
    std::vector<uint8_t> shadow_; // the bank's bytes as put into a linear mapping
    uint8_t latch_[4] = {};
};

enum class PixelFormat { Text, Planar4, Indexed8, Rgb555, Rgb565, Rgb888, Xrgb8888 };
const char *pixelFormatName(PixelFormat format);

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

// What the scan-out shows.
struct VirgeScanOut {
    PixelFormat format;
    unsigned bitsPerPixel; // 0 for text
    bool streams;          // shown through the streams processor
    unsigned width, height; // pixels of the image
    uint32_t startByte;     // video memory byte of the top-left pixel (text: of the first character)
    uint32_t lineBytes;     // bytes from one line to the next (text: of character rows' cells)
    unsigned charWidth, charHeight; // text
    // Dots each character clock, CRTC counts per pixel and pixels per dot
    // clock (counts per pixel as a fraction: countsNum / countsDen).
    unsigned dotsPerChar, countsNum, countsDen;
    unsigned pixelsPerClockNum, pixelsPerClockDen;
    bool screenOff; // SR01 bit 5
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

private:
    bool formatOf(VirgeScanOut &s) const;
    // Video memory as the frame being drawn read it.
    uint8_t memory(uint32_t offset) const { return frame_[offset % frame_.size()]; }
    void drawText(const VirgeScanOut &s, std::vector<uint8_t> &rgb) const;
    void drawGraphics(const VirgeScanOut &s, std::vector<uint8_t> &rgb) const;
    uint8_t attributeColour(uint8_t colour) const;
    void dacColour(uint8_t index, uint8_t *rgb) const;

    Virge &card_;
    mutable std::vector<uint8_t> frame_;
};

} // namespace kxsim

#endif
