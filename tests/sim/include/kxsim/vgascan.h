// The scan-out of a VGA-style display: the pixel formats, what a frame
// shows, and the drawing of text (from the font in plane 2, through the
// attribute controller) and of graphics (planes through the attribute
// palette, 8 bits through the DAC, direct colour) into an RGB image. The
// cards' displays decode their registers into a VgaScanOut and draw with
// these.
#ifndef KXSIM_VGASCAN_H
#define KXSIM_VGASCAN_H

#include <string>
#include <vector>

#include "kxsim/vga.h"

namespace kxsim {

enum class PixelFormat { Text, Planar4, Indexed8, Rgb555, Rgb565, Rgb888, Xrgb8888 };
const char *pixelFormatName(PixelFormat format);

// What the scan-out shows.
struct VgaScanOut {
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

// Video memory as one frame reads it (wrapping at its end).
class VgaFrame {
public:
    explicit VgaFrame(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    uint8_t operator[](uint32_t offset) const { return bytes_[offset % bytes_.size()]; }

private:
    const std::vector<uint8_t> &bytes_;
};

// Draw the frame into `rgb` (s.width x s.height RGB bytes): text cells of
// 8 bytes an address (character in plane 0, attribute in plane 1, the font
// in plane 2), or graphics. The DAC's colours are taken at its width.
void vgaDrawText(const Vga &vga, const VgaScanOut &s, const VgaFrame &memory, std::vector<uint8_t> &rgb);
void vgaDrawGraphics(const Vga &vga, const VgaScanOut &s, const VgaFrame &memory, std::vector<uint8_t> &rgb);
// The DAC's colour of a pixel value (through the pixel mask), at the DAC's
// width, as RGB bytes.
void vgaDacColour(const Vga &vga, uint8_t index, uint8_t *rgb);
bool vgaWritePng(const std::string &path, const std::vector<uint8_t> &rgb, unsigned width, unsigned height);
// A PNG file as RGB bytes (empty when it cannot be read).
std::vector<uint8_t> vgaReadPng(const std::string &path, unsigned &width, unsigned &height);
unsigned bitsOf(PixelFormat format);

} // namespace kxsim

#endif
