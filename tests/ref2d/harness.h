// Loading a reference rasteriser, random scenes in a framebuffer with guard
// bytes around them, and keeping the rasteriser and the oracle in step.
#ifndef KESTRIX_TEST_REF2D_HARNESS_H
#define KESTRIX_TEST_REF2D_HARNESS_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "bpd.h"
#include "kestrix/ref2d.h"
#include "oracle.h"

namespace ref2dtest {

inline int bytesOf(int bits) { return (bits + 7) / 8; }
std::string moduleFile(int bits);

// One loaded rasteriser: its own copy of the module.
class Rasteriser {
  public:
    explicit Rasteriser(int bits);
    ~Rasteriser();
    Rasteriser(const Rasteriser &) = delete;
    Rasteriser &operator=(const Rasteriser &) = delete;

    BPD_module *module = nullptr;
    REF2D_libraryExports *lib = nullptr;
    GA_stateTable *state = nullptr;
    GA_renderTable *render = nullptr;
};

// A framebuffer holding the draw target (offset, stride, width x height)
// with guard bytes before and after it, and a second surface of video memory
// (the buffer) after that, for the entries that take another surface.
struct Scene {
    int bits = 8, B = 1;
    std::vector<uint8_t> mem;
    GA_drawTarget target = {20, 0, 0, 0, 0};
    uint32_t bufOffset = 0, bufStride = 0, bufRows = 0;
    int32_t width() const { return int32_t(target.width); }
    int32_t height() const { return int32_t(target.height); }
    int32_t bufWidth() const { return int32_t(bufStride / B); }
    // Where byte `at` lies, in the terms of the surfaces.
    std::string where(uint64_t at) const;
};

Scene makeScene(std::mt19937 &rng, int bits);

// Inclusive random range.
int32_t rnd(std::mt19937 &rng, int32_t lo, int32_t hi);

// The first difference between the oracle's memory and the rasteriser's,
// or "" when they agree byte for byte.
std::string compare(const Scene &scene, const std::vector<uint8_t> &expected, const std::vector<uint8_t> &got);

// The rasteriser and the oracle, driven by the same state calls.
struct Both {
    Rasteriser &r;
    Model model;
    Both(Rasteriser &rasteriser, int bits) : r(rasteriser), model(bytesOf(bits)) {}

    void init(Scene &scene, int bits);
    void mix(int m);
    void foreground(uint32_t c);
    void background(uint32_t c);
    void clip(bool on, int32_t x, int32_t y, int32_t w, int32_t h);
    void loadMono(int index, const uint8_t rows[8]);
    void selectMono(int index, bool transparent);
    void loadColor(int index, const GA_colorPattern &p);
    void selectColor(int index, bool transparent, uint32_t value);
    void stipple(uint32_t s);
    // Random colours, clip and patterns for a scene.
    void randomState(std::mt19937 &rng, const Scene &scene);
};

} // namespace ref2dtest

#endif
