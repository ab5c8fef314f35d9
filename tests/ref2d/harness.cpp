// Loading rasterisers, random scenes and the state calls shared by the
// rasteriser and the oracle (see harness.h).
#include "harness.h"

#include <stdio.h>

#include <stdexcept>

namespace ref2dtest {

// Sets up one comparison between a loaded rasteriser and the model: it loads the module for a
// pixel depth, fills a byte vector with random surfaces and sends state changes to both sides.
// Both::init has to come before drawing, because it gives the two sides the same target offset and
// stride. randomState goes through the single setters, so what it sets reaches the rasteriser and
// the model alike. After a draw, compare finds the first differing byte and Scene::where turns its
// index into a pixel or guard byte.
std::string moduleFile(int bits)
{
    // Depths 15 and 16 share one module, so 15 also gives ref2d_16.bpd. InitRasteriser is told the
    // real depth later.
    return std::string(KX_DRIVER_DIR) + "/ref2d_" + std::to_string(bits == 15 ? 16 : bits) + ".bpd";
}

// Each step needs the one before it: module, entry point, library table, function groups. A null
// at any step throws, so a finished Rasteriser has no null pointer.
Rasteriser::Rasteriser(int bits)
{
    module = BPD_load(moduleFile(bits).c_str());
    if (!module)
        throw std::runtime_error("cannot load " + moduleFile(bits) + ", loader error " +
                                 std::to_string(BPD_lastError()));
    auto entry = reinterpret_cast<REF2D_initLibraryFunc>(BPD_findExport(module, "_REF2D_initLibrary"));
    if (!entry)
        throw std::runtime_error(moduleFile(bits) + " has no _REF2D_initLibrary");
    lib = entry();
    if (!lib)
        throw std::runtime_error(moduleFile(bits) + ": _REF2D_initLibrary returned NULL");
    lib->moduleHandle = module;
    state = static_cast<GA_stateTable *>(lib->GetFunctionGroup(GA_GROUP_2DSTATE));
    render = static_cast<GA_renderTable *>(lib->GetFunctionGroup(GA_GROUP_2DRENDER));
    if (!state || !render)
        throw std::runtime_error(moduleFile(bits) + " hands out no group 5 or 6");
}

// Tables obtained from the module must not be used after this. Copying is deleted so that one
// module is not unloaded twice.
Rasteriser::~Rasteriser() { BPD_unload(module); }

int32_t rnd(std::mt19937 &rng, int32_t lo, int32_t hi)
{
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// The order of the random draws is part of the result: adding or moving one changes the scene a
// given seed produces.
Scene makeScene(std::mt19937 &rng, int bits)
{
    Scene s;
    s.bits = bits;
    s.B = bytesOf(bits);
    const int B = s.B;
    s.target.width = rnd(rng, 8, 40);
    s.target.height = rnd(rng, 6, 24);
    // Lines of the target may be longer than its width, by less than a
    // pixel or by whole pixels.
    s.target.stride = s.target.width * B + rnd(rng, 0, 2 * B);
    s.target.offset = rnd(rng, 16, 64);
    // This need not be a whole number of pixels; bufWidth() rounds it down.
    s.bufStride = rnd(rng, 4 * B, 24 * B + 3);
    s.bufRows = rnd(rng, 4, 16);
    // With offset 20, height 10 and stride 50 the target ends at 520, so the buffer starts between
    // 536 and 584.
    s.bufOffset = s.target.offset + s.target.height * s.target.stride + rnd(rng, 16, 64);
    s.mem.resize(s.bufOffset + s.bufRows * s.bufStride + rnd(rng, 16, 64));
    // Guard bytes are random as well, so a stray write shows up unless it happens to store the
    // value already there.
    for (uint8_t &b : s.mem)
        b = uint8_t(rng());
    return s;
}

// The tests run in ascending address order, each relying on the earlier ones having failed. Guard
// bytes before the target count backwards from 1, those after a surface count up from 0.
std::string Scene::where(uint64_t at) const
{
    char text[160];
    uint64_t end = target.offset + uint64_t(target.height) * target.stride;
    if (at < target.offset) {
        snprintf(text, sizeof text, "guard byte %llu before the draw target", (unsigned long long)(target.offset - at));
    } else if (at < end) {
        uint64_t rel = at - target.offset;
        // With stride 21 and B 2, rel 45 is row 2, pixel 1, byte 1. Slack at the end of a line can
        // give a column at or beyond the width.
        snprintf(text, sizeof text, "draw target pixel (%llu, %llu) byte %llu", (unsigned long long)(rel % target.stride / B),
                 (unsigned long long)(rel / target.stride), (unsigned long long)(rel % target.stride % B));
    } else if (at < bufOffset) {
        snprintf(text, sizeof text, "guard byte %llu after the draw target", (unsigned long long)(at - end));
    } else if (at < bufOffset + uint64_t(bufRows) * bufStride) {
        uint64_t rel = at - bufOffset;
        snprintf(text, sizeof text, "buffer pixel (%llu, %llu) byte %llu", (unsigned long long)(rel % bufStride / B),
                 (unsigned long long)(rel / bufStride), (unsigned long long)(rel % bufStride % B));
    } else {
        snprintf(text, sizeof text, "guard byte %llu after the buffer",
                 (unsigned long long)(at - bufOffset - uint64_t(bufRows) * bufStride));
    }
    return text;
}

// Sizes are not compared: got must be at least as long as expected.
std::string compare(const Scene &scene, const std::vector<uint8_t> &expected, const std::vector<uint8_t> &got)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != got[i]) {
            char text[80];
            snprintf(text, sizeof text, ": expected 0x%02X, found 0x%02X", expected[i], got[i]);
            return scene.where(i) + text;
        }
    }
    return "";
}

void Both::init(Scene &scene, int bits)
{
    r.lib->InitRasteriser(&scene.target, scene.mem.data(), bits, nullptr, nullptr);
    model.offset = scene.target.offset;
    model.stride = scene.target.stride;
}

void Both::mix(int m)
{
    r.state->SetMix(m);
    model.mix = m;
}

// The rasteriser gets the raw value while the model keeps only the masked bits, so stray high bits
// must make no difference to the drawing.
void Both::foreground(uint32_t c)
{
    r.state->SetForegroundColor(c);
    model.fg = c & model.mask();
}

void Both::background(uint32_t c)
{
    r.state->SetBackgroundColor(c);
    model.bg = c & model.mask();
}

void Both::clip(bool on, int32_t x, int32_t y, int32_t w, int32_t h)
{
    r.state->SetClipRectangle(on, x, y, w, h);
    model.clip = on;
    model.clipX = x;
    model.clipY = y;
    model.clipW = w;
    model.clipH = h;
}

void Both::loadMono(int index, const uint8_t rows[8])
{
    GA_monoPattern p;
    for (int i = 0; i < 8; ++i)
        p.rows[i] = model.mono[index][i] = rows[i];
    r.state->LoadMonoPattern(index, &p);
}

void Both::selectMono(int index, bool transparent)
{
    if (transparent)
        r.state->SelectTransparentMonoPattern(index);
    else
        r.state->SelectMonoPattern(index);
    model.monoIndex = index;
    model.monoTransparent = transparent;
}

void Both::loadColor(int index, const GA_colorPattern &p)
{
    r.state->LoadColorPattern(index, &p);
    // 256 bytes hold 8 x 8 pixels of four bytes; smaller depths use just the first 64 * B.
    for (int i = 0; i < 256; ++i)
        model.color[index][i] = p.pixels[i];
}

void Both::selectColor(int index, bool transparent, uint32_t value)
{
    if (transparent)
        r.state->SelectTransparentColorPattern(index, value);
    else
        r.state->SelectColorPattern(index);
    model.colorIndex = index;
    model.colorTransparent = transparent;
    model.colorTransparentValue = value;
}

void Both::stipple(uint32_t s)
{
    r.state->SetLineStipple(s);
    model.stipple = s & 0xFFFF;
}

// The mix is not touched here, so the caller sets it separately.
void Both::randomState(std::mt19937 &rng, const Scene &scene)
{
    foreground(rng());
    background(rng());
    if (rnd(rng, 0, 1))
        clip(true, rnd(rng, -4, scene.width()), rnd(rng, -4, scene.height()), rnd(rng, -2, scene.width() + 4),
             rnd(rng, -2, scene.height() + 4));
    else
        clip(false, 0, 0, 0, 0);
    int mono = rnd(rng, 0, 7), color = rnd(rng, 0, 7);
    uint8_t rows[8];
    for (uint8_t &b : rows)
        b = uint8_t(rng());
    loadMono(mono, rows);
    selectMono(mono, rnd(rng, 0, 1));
    GA_colorPattern p;
    for (uint8_t &b : p.pixels)
        b = uint8_t(rng());
    // A few pattern pixels share one colour, which may be the transparent one.
    uint32_t repeatedPixel = rng() & model.mask();
    // Positions may repeat, so between 1 and 16 pixels get the shared colour, stored low byte
    // first.
    for (int i = 0; i < 16; ++i) {
        int at = rnd(rng, 0, 63) * model.B;
        for (int k = 0; k < model.B; ++k)
            p.pixels[at + k] = uint8_t(repeatedPixel >> (8 * k));
    }
    loadColor(color, p);
    // The unrelated value may have bits above the pixel depth; colorAt masks it before comparing.
    selectColor(color, rnd(rng, 0, 1), rnd(rng, 0, 1) ? repeatedPixel : rng());
    stipple(rng());
}

} // namespace ref2dtest
