// An independent model of what the 2D entries draw, pixel by pixel, written
// from the entries' definitions: a mix is applied bit by bit (result bit =
// bit (2 x source bit + destination bit) of the mix code), every primitive's
// pixel set is worked out here on its own, and blits read the source as it
// was before the blit. The tests run every entry on the rasteriser and on
// this model over the same memory and compare every byte.
#ifndef KESTRIX_TEST_REF2D_ORACLE_H
#define KESTRIX_TEST_REF2D_ORACLE_H

#include <stdint.h>

#include <vector>

namespace ref2dtest {

// A mix of source and destination pixels of the given number of bits.
uint32_t mixBits(int mix, uint32_t src, uint32_t dst, int bits);

// Floor division (rounds toward minus infinity).
int64_t floorDiv(int64_t a, int64_t b);

struct Pixel {
    int64_t x, y;
};

// The pixels of a line as the device's line engine draws them, in order
// from the lower end (larger y) to the upper end; fixed: 16.16 ends.
// firstIsLower tells whether (x1, y1) is the lower end.
std::vector<Pixel> linePixels(bool fixed, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool &firstIsLower);

// The model's memory is the whole framebuffer; surfaces are (offset,
// stride) pairs within it.
class Model {
  public:
    Model(int bytesPerPixel) : B(bytesPerPixel), bits(8 * bytesPerPixel) {}

    const int B;
    const int bits;

    // State, as the state entries set it.
    uint32_t offset = 0, stride = 0; // the draw target
    uint32_t fg = 0, bg = 0;
    int mix = 12;
    bool clip = false;
    int64_t clipX = 0, clipY = 0, clipW = 0, clipH = 0;
    uint8_t mono[8][8] = {};
    int monoIndex = 0;
    bool monoTransparent = false;
    uint8_t color[8][256] = {};
    int colorIndex = 0;
    bool colorTransparent = false;
    uint32_t colorTransparentValue = 0;
    uint32_t stipple = 0xFFFF;

    uint32_t mask() const { return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }
    uint32_t load(const std::vector<uint8_t> &mem, uint64_t at) const;
    void store(std::vector<uint8_t> &mem, uint64_t at, uint32_t v) const;

    // Whether pixel (x, y) of the draw target may be drawn.
    bool drawable(int64_t x, int64_t y) const;
    // Mixes colour s into pixel (x, y) of the draw target when drawable.
    void plot(std::vector<uint8_t> &mem, int64_t x, int64_t y, uint32_t s) const;

    // The colour of pattern pixel (x, y) and whether it is drawn.
    bool monoAt(int64_t x, int64_t row, uint32_t &s) const;
    bool colorAt(int64_t x, int64_t row, uint32_t &s) const;

    // kind: 0 solid, 1 mono pattern, 2 colour pattern.
    void span(std::vector<uint8_t> &mem, int kind, int64_t y, int64_t x1, int64_t x2, int64_t patternRow) const;
    void rect(std::vector<uint8_t> &mem, int kind, int64_t x, int64_t y, int64_t w, int64_t h) const;
    void rectInBuffer(std::vector<uint8_t> &mem, uint32_t bufOffset, uint32_t bufStride, int64_t x, int64_t y,
                      int64_t w, int64_t h) const;
    void trap(std::vector<uint8_t> &mem, int kind, int32_t &y, int32_t count, int32_t &x1, int32_t &x2, int32_t slope1,
              int32_t slope2) const;
    void line(std::vector<uint8_t> &mem, bool fixed, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void stippleLine(std::vector<uint8_t> &mem, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t drawLast,
                     int32_t phase) const;
    // One-bit image: row r of the source starts at byte src + r x srcStride of
    // data; pixel c reads bit srcX + c.
    void monoImage(std::vector<uint8_t> &mem, const std::vector<uint8_t> &data, uint64_t src, int64_t srcStride,
                   int64_t srcX, int64_t srcY, int64_t x, int64_t y, int64_t w, int64_t h, bool lsbFirst,
                   bool transparent) const;
    // A blit from the surface (srcOffset, srcStride) into the draw target.
    void blit(std::vector<uint8_t> &mem, uint32_t srcOffset, uint32_t srcStride, int64_t sx, int64_t sy, int64_t w,
              int64_t h, int64_t dx, int64_t dy, int mix, bool transparent, uint32_t transparentColor) const;
};

} // namespace ref2dtest

#endif
