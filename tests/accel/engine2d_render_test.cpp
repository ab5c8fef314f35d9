// accelmod's drawing entries against the reference rasteriser: after a mode
// set at each depth, every entry the device fills, with every mix its mix
// map offers, on random framebuffer contents, drawn by the simulated engine
// and by the rasteriser with the same state calls; the video memory must be
// byte-identical once the device reports idle.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "gaimport.h"
#include "hostcall.h"
#include "harness.h"
#include "kxsim/machine.h"
#include "kxsim/virge2d.h"

using namespace kxaccel;

namespace {

std::string makeTempDir()
{
    // mkdtemp overwrites the X's in place, so the template has to be a writable array. Both return
    // paths end in a slash, so callers can append a file name directly.
    char pattern[] = "/tmp/kxrender2d.XXXXXX";
    if (!mkdtemp(pattern))
        return "/tmp/";
    return std::string(pattern) + "/";
}

// The timing services of a monitor that takes 640 x 480 at 60 Hz.
GA_crtcTimings vga640x480()
{
    // The numbers agree with one another: 25175000 Hz over 800 x 525 dots is 59.94 frames a
    // second, and refreshRate holds that in hundredths.
    GA_crtcTimings t = {};
    t.hTotal = 800, t.hSyncStart = 656, t.hSyncEnd = 752;
    t.vTotal = 525, t.vSyncStart = 490, t.vSyncEnd = 492;
    t.pixelClock = 25175000, t.refreshRate = 5994, t.flags = GA_CRTC_NEG_HSYNC | GA_CRTC_NEG_VSYNC;
    return t;
}

// Offers 60 Hz alone. The -1 that ends the list is written only when there is room for a second
// number, and the return value counts the rates without it. With no room or no array it reports
// none.
KX_MODULE_CALLBACK int32_t listRates(int32_t, int32_t, const DBX_monitorRecord *, uint32_t, int32_t count,
                                     int32_t *rates)
{
    if (count < 1 || !rates)
        return 0;
    rates[0] = 60;
    if (count > 1)
        rates[1] = -1;
    return 1;
}

// Returns the same timing whatever resolution is asked for, which suits these tests because they
// set 640 x 480 modes alone.
KX_MODULE_CALLBACK int32_t findTiming(int32_t x, int32_t y, int32_t, const DBX_monitorRecord *, uint32_t,
                                      DBX_crtcRecord *out)
{
    out->xResolution = uint16_t(x);
    out->yResolution = uint16_t(y);
    out->timings = vga640x480();
    return 1;
}

// bits and bytes are both needed, since 15-bit pixels occupy two bytes: bits chooses the
// rasteriser and the colour mask, bytes turns a byte position into a column for the failure
// messages.
struct DepthCase {
    uint32_t mode;
    int bits, bytes;
};
// 640 x 480 at each depth.
const DepthCase kDepths[] = {{0x101, 8, 1}, {0x110, 15, 2}, {0x111, 16, 2}, {0x112, 24, 3}, {0x1B0, 32, 4}};

// Indexed by slot number in the render table. The entries that are bare numbers keep the later
// names in place, and the slot loops end at 29, before the null tail of the array.
const char *const kEntryNames[37] = {
    "DrawScan", "DrawPattScan", "DrawColorPattScan", "DrawScanList", "DrawPattScanList", "DrawColorPattScanList",
    "DrawRect", "DrawRectInBuffer", "DrawPattRect", "DrawColorPattRect", "DrawTrap", "DrawPattTrap",
    "DrawColorPattTrap", "DrawLine", "DrawIntegerLine", "DrawStippleLine", "16", "PutMonoImageMSBSys",
    "PutMonoImageMSBLin", "19", "PutMonoImageLSBSys", "PutMonoImageLSBLin", "22", "BitBlt", "BitBltLin", "25", "26",
    "SrcTransBlt", "SrcTransBltLin"};

// Both ends are included: -2 to 20 gives 23 values. hi must not lie below lo. The plain remainder
// is used because the generator's sequence is fixed by the standard while the library's
// distributions are not, so a seed gives the same calls everywhere.
int32_t pick(std::mt19937 &rng, int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); }

// One random call of an entry, the same on both tables.
struct Call {
    int slot;
    // The arguments stand at their positions in the entry's parameter list. A position that run()
    // fills from elsewhere, such as the image pointer or the mix, is left out.
    int32_t a[10];
    std::vector<GA_span> spans;
    GA_trapezoid trap;
    std::vector<uint8_t> image;
    std::string text;
};

// SetUp() brings the driver up once for a test, and setMode() then prepares one depth at a time
// and fetches the tables again, so state and render must not be used before it has succeeded.
// randomCall() makes up one call, and run() plays it on whichever render table it is given, which
// is how device and rasteriser get identical work.
class RenderTest : public ::testing::Test {
  protected:
    static constexpr int32_t kRows = 48;       // rows of the draw target that the calls reach
    static constexpr uint32_t kBufferRows = 24; // the other surface, after them

    void SetUp() override
    {
        configureMachine("chip=dx");
        DriverRecords records = defaultRecords();
        // The timing callbacks have to be in the records before initDriver(), which is given the
        // records as they stand.
        records.timing.ListRefreshRates = listRates;
        records.timing.FindTiming = findTiming;
        header = initDriver(makeTempDir(), records);
        ASSERT_NE(header, nullptr);
        mapWindows(header);
        ASSERT_EQ(header->InitHardware(), GA_INIT_OK);
        init = static_cast<GA_initTable *>(header->GetFunctionGroup(1, 0));
        ASSERT_NE(init, nullptr);
        ASSERT_NE(init->SetVideoMode, nullptr);
        setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
    }

    // Mode set, tables and the draw target; false when the mode set fails.
    bool setMode(const DepthCase &d)
    {
        int32_t vx = -1, vy = -1, memory = 0;
        // bpl goes in as -1 and comes back as the line pitch, on which the draw target, the buffer
        // offset and the compared region are all built.
        bpl = -1;
        GA_crtcTimings t = vga640x480();
        if (init->SetVideoMode(d.mode | GA_MODE_LINEAR | GA_MODE_USE_CRTC, &vx, &vy, &bpl, &memory, 0, &t) != 0) {
            // ADD_FAILURE with a return is used because gtest's ASSERT macros work only in
            // functions that return void; the caller asserts on the result.
            ADD_FAILURE() << "SetVideoMode(0x" << std::hex << d.mode << ") failed";
            return false;
        }
        state = static_cast<GA_stateTable *>(header->GetFunctionGroup(5, 0));
        render = static_cast<GA_renderTable *>(header->GetFunctionGroup(6, 0));
        // The draw target begins at offset 0 and the second surface directly behind its first 48
        // rows. With a pitch of 640 bytes that is offset 30720.
        target = {20, 0, uint32_t(bpl), 640, 480};
        bufferOffset = uint32_t(bpl) * kRows;
        EXPECT_NE(state, nullptr) << "group 5";
        EXPECT_NE(render, nullptr) << "group 6";
        return state && render;
    }

    // Covers 48 + 24 = 72 rows, the whole area the tests fill, draw in and compare. A call that
    // reached further would draw where no comparison looks, which is why the ranges in
    // randomCall() are kept inside it.
    uint32_t regionSize() const { return uint32_t(bpl) * (kRows + kBufferRows); }

    // The order in which numbers are drawn is part of the test: one more or one fewer pick() here
    // changes each later call and framebuffer of the same seed.
    Call randomCall(std::mt19937 &rng, int slot, const DepthCase &d)
    {
        Call c;
        c.slot = slot;
        int32_t *a = c.a;
        const int32_t W = 200;
        switch (slot) {
        case 0: case 1: case 2:
            // The two ends are picked independently, so reversed and empty spans occur as well,
            // and the device has to treat them as the rasteriser does.
            a[0] = pick(rng, 0, kRows - 1), a[1] = pick(rng, 0, W), a[2] = pick(rng, 0, W);
            break;
        case 3: case 4: case 5: {
            // The count may be 0, an empty list. The last row reached is 20 + 19 = 39.
            a[0] = pick(rng, 0, 20), a[1] = pick(rng, 0, 20);
            for (int32_t i = 0; i < a[1]; ++i)
                c.spans.push_back({int16_t(pick(rng, 0, W)), int16_t(pick(rng, 0, W))});
            break;
        }
        case 6: case 8: case 9:
            // The lowest rectangle starts at row 28 and is 20 high, so it ends with row 47, the
            // last of the target.
            a[0] = pick(rng, 0, W), a[1] = pick(rng, 0, kRows - 20), a[2] = pick(rng, 1, 90), a[3] = pick(rng, 1, 20);
            break;
        case 7:
            // Draws into the second surface: row 10 plus 12 rows stays within its 24.
            a[0] = int32_t(bufferOffset), a[1] = bpl, a[2] = pick(rng, 0, W), a[3] = pick(rng, 0, 10);
            a[4] = pick(rng, 1, 90), a[5] = pick(rng, 1, 12);
            break;
        case 10: case 11: case 12:
            // Counts of 0 and below are included, so the comparison also covers how an empty
            // trapezoid leaves its record.
            c.trap.y = pick(rng, 0, 20), c.trap.count = pick(rng, -2, 20);
            // Edges stay right of x 0 (hosts clip what lies left of it).
            c.trap.x1 = pick(rng, 64, W) << 16 | pick(rng, 0, 0xFFFF);
            c.trap.x2 = pick(rng, 64, W) << 16 | pick(rng, 0, 0xFFFF);
            // Slopes reach 3 pixels a row, so over 20 rows an edge moves by 60 at most; starting
            // from 64 or more it stays at 4 or above.
            c.trap.slope1 = pick(rng, -0x30000, 0x30000), c.trap.slope2 = pick(rng, -0x30000, 0x30000);
            break;
        case 13: case 14: {
            // Steep lines (|dx| <= |dy|) and flat ones, half and half.
            int32_t x1 = pick(rng, 0, W), y1 = pick(rng, 0, kRows - 1);
            int32_t dy = pick(rng, -20, 20);
            int32_t across = rng() & 1 ? pick(rng, 0, abs(dy)) : pick(rng, abs(dy), abs(dy) + 60);
            int32_t dx = across * (rng() & 1 ? 1 : -1);
            int32_t x2 = x1 + dx, y2 = y1 + dy;
            // A line that would leave the rows or cross the left edge shrinks to its starting
            // point, which also brings in lines of zero length.
            if (x2 < 0 || y2 < 0 || y2 >= kRows)
                x2 = x1, y2 = y1;
            if (slot == 14) {
                a[0] = x1, a[1] = y1, a[2] = x2, a[3] = y2;
            } else {
                // Fractions of a pixel at both ends.
                a[0] = x1 << 16 | pick(rng, 0, 0xFFFF), a[1] = y1 << 16 | pick(rng, 0, 0xFFFF);
                a[2] = x2 << 16 | pick(rng, 0, 0xFFFF), a[3] = y2 << 16 | pick(rng, 0, 0xFFFF);
                // The start's fractions are copied so that a point stays a point; two separate
                // fractions would make a line shorter than a pixel.
                if (x2 == x1 && y2 == y1)
                    a[2] = a[0], a[3] = a[1];
            }
            break;
        }
        case 17: {
            a[0] = pick(rng, 0, W), a[1] = pick(rng, 0, kRows - 12), a[2] = pick(rng, 1, 100), a[3] = pick(rng, 1, 12);
            // The stride is the width rounded up to bytes plus up to 3 spare ones: 9 pixels need 2
            // bytes, so 2 to 5. The spare bytes hold random bits too, which shows whether an entry
            // skips them.
            a[4] = (a[2] + 7) / 8 + pick(rng, 0, 3);
            c.image.resize(size_t(a[4] * a[3]));
            for (uint8_t &b : c.image)
                b = uint8_t(rng());
            a[6] = int32_t(rng() & 1);
            break;
        }
        case 18:
            a[0] = pick(rng, 0, W), a[1] = pick(rng, 0, kRows - 12), a[2] = pick(rng, 0, 40), a[3] = pick(rng, 0, 8);
            // Within the image's rows: past their end the rasteriser stops
            // and the engine goes on into the next row.
            a[4] = pick(rng, 1, 16 * 8 - a[2]), a[5] = pick(rng, 1, 12), a[6] = 16, a[7] = int32_t(bufferOffset);
            a[8] = int32_t(rng() & 1);
            break;
        case 23: case 27:
            a[0] = pick(rng, 0, W), a[1] = pick(rng, 0, 20), a[2] = pick(rng, 1, 80), a[3] = pick(rng, 1, 20);
            // A BitBlt destination lies within 8 columns and 4 rows of its source, so the two
            // overlap often and in different directions, and the copying order matters. Negative
            // results are clamped to 0 below.
            a[4] = slot == 27 ? pick(rng, 0, W) : a[0] + pick(rng, -8, 8);
            // SrcTransBlt copies forward only: its source and destination
            // do not overlap here (the rasteriser copies overlaps as memmove).
            if (slot == 27)
                a[1] = pick(rng, 0, 24 - a[3]);
            a[5] = slot == 27 ? pick(rng, 24, 27) : a[1] + pick(rng, -4, 4);
            if (a[4] < 0) a[4] = 0;
            if (a[5] < 0) a[5] = 0;
            a[7] = int32_t(rng());
            break;
        case 24: case 28:
            // The source stays within the second surface, 8 + 14 = 22 rows, and the destination
            // ends by row 48. Index 8 is left out because the mix is passed there.
            a[0] = bufferOffset, a[1] = bpl, a[2] = pick(rng, 0, W), a[3] = pick(rng, 0, 8), a[4] = pick(rng, 1, 80);
            a[5] = pick(rng, 1, 14), a[6] = pick(rng, 0, W), a[7] = pick(rng, 0, kRows - 14), a[9] = int32_t(rng());
            break;
        }
        (void)d;
        char text[160];
        if (slot >= 10 && slot <= 12) {
            snprintf(text, sizeof text, "%s(y %d, count %d, x1 0x%x, x2 0x%x, slopes 0x%x, 0x%x)", kEntryNames[slot],
                     c.trap.y, c.trap.count, c.trap.x1, c.trap.x2, c.trap.slope1, c.trap.slope2);
            c.text = text;
            return c;
        }
        snprintf(text, sizeof text, "%s(%d, %d, %d, %d, %d, %d, %d, %d, %d)", kEntryNames[slot], a[0], a[1], a[2],
                 a[3], a[4], a[5], a[6], a[7], a[8]);
        c.text = text;
        return c;
    }

    // The trapezoid record as the entry leaves it.
    static GA_trapezoid run(GA_renderTable *t, Call c, int mix, uint32_t bitsMask)
    {
        // The call is taken by value because the trapezoid entries write to the record they are
        // given. Device and rasteriser thus both start from the record as it was made, and the
        // changed copy is returned for comparison.
        int32_t *a = c.a;
        switch (c.slot) {
        case 0: t->DrawScan(a[0], a[1], a[2]); break;
        case 1: t->DrawPattScan(a[0], a[1], a[2]); break;
        case 2: t->DrawColorPattScan(a[0], a[1], a[2]); break;
        case 3: t->DrawScanList(a[0], a[1], c.spans.data()); break;
        case 4: t->DrawPattScanList(a[0], a[1], c.spans.data()); break;
        case 5: t->DrawColorPattScanList(a[0], a[1], c.spans.data()); break;
        case 6: t->DrawRect(a[0], a[1], a[2], a[3]); break;
        case 7: t->DrawRectInBuffer(uint32_t(a[0]), a[1], a[2], a[3], a[4], a[5]); break;
        case 8: t->DrawPattRect(a[0], a[1], a[2], a[3]); break;
        case 9: t->DrawColorPattRect(a[0], a[1], a[2], a[3]); break;
        case 10: t->DrawTrap(&c.trap); break;
        case 11: t->DrawPattTrap(&c.trap); break;
        case 12: t->DrawColorPattTrap(&c.trap); break;
        case 13: t->DrawLine(a[0], a[1], a[2], a[3]); break;
        case 14: t->DrawIntegerLine(a[0], a[1], a[2], a[3]); break;
        case 17: t->PutMonoImageMSBSys(a[0], a[1], a[2], a[3], a[4], c.image.data(), a[6]); break;
        case 18: t->PutMonoImageMSBLin(a[0], a[1], a[2], a[3], a[4], a[5], a[6], uint32_t(a[7]), a[8]); break;
        // The blits take their mix as an argument, while the entries above draw with the one set
        // through SetMix.
        case 23: t->BitBlt(a[0], a[1], a[2], a[3], a[4], a[5], mix); break;
        case 24: t->BitBltLin(uint32_t(a[0]), a[1], a[2], a[3], a[4], a[5], a[6], a[7], mix); break;
        // The transparent colour is cut to the depth here, since the random value in the call has
        // 32 bits.
        case 27: t->SrcTransBlt(a[0], a[1], a[2], a[3], a[4], a[5], mix, uint32_t(a[7]) & bitsMask); break;
        case 28:
            t->SrcTransBltLin(uint32_t(a[0]), a[1], a[2], a[3], a[4], a[5], a[6], a[7], mix, uint32_t(a[9]) & bitsMask);
            break;
        }
        return c.trap;
    }

    GA_deviceHeader *header = nullptr;
    GA_initTable *init = nullptr;
    GA_stateTable *state = nullptr;
    GA_renderTable *render = nullptr;
    GA_drawTarget target{};
    int32_t bpl = 0;
    uint32_t bufferOffset = 0;
};

TEST_F(RenderTest, EveryEntryWithEveryMixMatchesTheRasteriserAtEveryDepth)
{
    // A fixed seed repeats the same calls on each run, so a failure can be reproduced.
    std::mt19937 rng(2026);
    for (const DepthCase &d : kDepths) {
        ASSERT_TRUE(setMode(d)) << "mode 0x" << std::hex << d.mode;
        const uint32_t fb = card().linearBase();
        // Shifting a 32-bit 1 by 32 is undefined in C++, so the four-byte depth has its mask
        // written out. For 15 bits the result is 0x7FFF.
        const uint32_t mask = d.bytes == 4 ? 0xFFFFFFFFu : (1u << d.bits) - 1;
        const GA_mixMap *map = state->GetMixMap();
        // Reads the table as an array of pointers, which holds as long as it consists of function
        // pointers from its first byte on. A slot number has to mean the same entry here, in
        // kEntryNames, in randomCall() and in run().
        void *const *slots = reinterpret_cast<void *const *>(render);
        for (int slot = 0; slot < 29; ++slot) {
            // A null slot is an entry the device leaves to others, so there is nothing to compare.
            if (!slots[slot])
                continue;
            for (int mix = 0; mix < 16; ++mix) {
                // A negative value marks a mix that the device does not offer.
                if (map->values[mix] < 0)
                    continue;
                // Few colours in the framebuffer, so that transparent ones are common.
                std::vector<uint8_t> bytes(regionSize());
                for (uint8_t &b : bytes)
                    b = uint8_t(rng() & (slot >= 27 ? 0x01 : 0xFF));
                kxsim::machine().writePhysical(fb, bytes.data(), bytes.size());
                state->WaitTillIdle();

                // Loaded again for each call, so the rasteriser starts fresh while the device
                // carries its registers over from the previous one. A register that a device entry
                // forgets to set can therefore show up as a difference.
                REF2D_libraryExports *lib = REF2D_loadLibrary(d.bits);
                ASSERT_NE(lib, nullptr) << d.bits << "-bit rasteriser";
                auto *rs = static_cast<GA_stateTable *>(lib->GetFunctionGroup(5));
                auto *rr = static_cast<GA_renderTable *>(lib->GetFunctionGroup(6));
                std::vector<uint8_t> ref = bytes;
                // Leaves 4096 bytes of room behind the region for the rasteriser; they are not
                // compared.
                ref.resize(regionSize() + 4096);
                ASSERT_EQ(lib->InitRasteriser(&target, ref.data(), d.bits, nullptr, nullptr), 1);

                uint32_t fg = rng() & mask, bg = rng() & mask;
                GA_monoPattern mono;
                for (uint8_t &b : mono.rows)
                    b = uint8_t(rng());
                GA_colorPattern color;
                for (uint8_t &b : color.pixels)
                    b = uint8_t(rng());
                Call call = randomCall(rng, slot, d);
                // Both tables get the same state calls in the same order. Pattern entries are
                // looked up in each table separately, since either may lack them.
                for (GA_stateTable *s : {state, rs}) {
                    s->SetDrawTarget(&target);
                    s->SetMix(map->values[mix]);
                    s->SetBackgroundColor(bg); // before the foreground: at 32 bits it shares a register
                    s->SetForegroundColor(fg);
                    if (s->LoadMonoPattern) {
                        s->LoadMonoPattern(1, &mono);
                        s->SelectMonoPattern(1);
                    }
                    if (s->LoadColorPattern) {
                        s->LoadColorPattern(2, &color);
                        s->SelectColorPattern(2);
                    }
                }
                GA_trapezoid deviceTrap = run(render, call, mix, mask);
                // The entry may return while the engine is still drawing, so memory read before
                // this could lack part of the result.
                state->WaitTillIdle();
                GA_trapezoid refTrap = run(rr, call, mix, mask);
                if (slot >= 10 && slot <= 12) {
                    // The record is compared as well as the picture, because the entry leaves its
                    // progress in it, and a host that continues from there would go wrong on a
                    // difference.
                    ASSERT_EQ(memcmp(&deviceTrap, &refTrap, sizeof refTrap), 0)
                        << call.text << ": record left as y " << deviceTrap.y << ", count " << deviceTrap.count
                        << ", x1 0x" << std::hex << deviceTrap.x1 << ", x2 0x" << deviceTrap.x2
                        << "; the rasteriser's y " << std::dec << refTrap.y << ", x1 0x" << std::hex << refTrap.x1
                        << ", x2 0x" << refTrap.x2;
                }

                std::vector<uint8_t> got(regionSize());
                kxsim::machine().readPhysical(fb, got.data(), got.size());
                // Looks for the first byte that differs; reaching the end means the images are
                // equal. The message indexes both arrays with i, which is within range because
                // gtest builds the message only on failure.
                size_t i = 0;
                while (i < got.size() && got[i] == ref[i])
                    ++i;
                // Unloaded before the ASSERT, which would leave the test and skip it.
                REF2D_unloadLibrary(lib);
                ASSERT_EQ(i, got.size()) << d.bits << " bits, mix " << mix << ", " << call.text << ": byte " << i
                                         << " (x " << (i % uint32_t(bpl)) / uint32_t(d.bytes) << ", line "
                                         << i / uint32_t(bpl) << "): device 0x" << std::hex << int(got[i])
                                         << ", rasteriser 0x" << int(ref[i]);
                std::vector<std::string> errors = kxsim::machine().takeErrors();
                ASSERT_TRUE(errors.empty()) << call.text << ": " << errors[0];
            }
        }
    }
}

} // namespace

namespace {

// Entries called one after another, with state set once at the start: what
// one entry leaves in the engine must not change what the next one draws.
struct Sequence {
    DepthCase depth;
    const char *what;
    // A lambda without captures converts to this plain function pointer. Taking the tables as
    // parameters lets one sequence run on the device and on the rasteriser.
    void (*run)(GA_stateTable *s, GA_renderTable *r, const uint8_t *image, uint32_t buffer, int32_t stride);
};

const Sequence kSequences[] = {
    {{0x101, 8, 1}, "SrcTransBlt (colour 0x1201), then a one-bit image in the foreground colour",
     [](GA_stateTable *s, GA_renderTable *r, const uint8_t *image, uint32_t, int32_t) {
         s->SetMix(GA_REPLACE_MIX);
         s->SetBackgroundColor(0x5A);
         s->SetForegroundColor(0xC3);
         // The colour is passed with bits above the depth, unlike in run(), which masks it. Its
         // low byte, 1, is one of the two values the framebuffer is filled with.
         r->SrcTransBlt(0, 0, 40, 10, 60, 20, GA_REPLACE_MIX, 0x1201);
         r->PutMonoImageMSBSys(5, 32, 32, 8, 4, image, 1);
     }},
    {{0x111, 16, 2}, "SrcTransBltLin, then a one-bit image in the foreground colour",
     [](GA_stateTable *s, GA_renderTable *r, const uint8_t *image, uint32_t buffer, int32_t stride) {
         // The blit that follows brings its own replace mix, so the image after it shows whether
         // the XOR set here is in force again.
         s->SetMix(GA_XOR_MIX);
         s->SetBackgroundColor(0x1234);
         s->SetForegroundColor(0xBEEF);
         // 0x0101 is a pixel whose two bytes are both 1, which about a quarter of the random
         // pixels are, so some are skipped and others copied.
         r->SrcTransBltLin(buffer, stride, 3, 2, 30, 8, 60, 20, GA_REPLACE_MIX, 0x0101);
         r->PutMonoImageMSBSys(5, 32, 32, 8, 4, image, 0);
     }},
    {{0x1B0, 32, 4}, "foreground, then background, then every solid fill",
     [](GA_stateTable *s, GA_renderTable *r, const uint8_t *, uint32_t buffer, int32_t stride) {
         s->SetMix(GA_REPLACE_MIX);
         s->SetForegroundColor(0x11223344);
         s->SetBackgroundColor(0x55667788); // after the foreground, which hosts are told to avoid
         r->DrawRect(3, 3, 20, 5);
         r->DrawScan(10, 40, 7);
         // One ordinary span, one with its ends reversed and one with both ends equal.
         GA_span spans[3] = {{1, 9}, {30, 20}, {4, 4}};
         r->DrawScanList(12, 3, spans);
         // Six rows from row 16, whose edges start at 10 and 30 and close in by half a pixel a
         // row, 0x8000 being one half in 16.16.
         GA_trapezoid t = {16, 6, 10 << 16, 30 << 16, 0x8000, -0x8000};
         r->DrawTrap(&t);
         r->DrawRectInBuffer(buffer, stride, 2, 1, 9, 3);
         // An XOR copy between two fills: the rectangle after it must still come out in the
         // replace mix and the foreground colour.
         r->BitBlt(0, 0, 16, 8, 50, 30, GA_XOR_MIX);
         r->DrawRect(60, 2, 4, 4);
     }},
};

TEST_F(RenderTest, WhatOneEntryLeavesInTheEngineDoesNotChangeTheNext)
{
    std::mt19937 rng(99);
    for (const Sequence &q : kSequences) {
        ASSERT_TRUE(setMode(q.depth)) << "mode 0x" << std::hex << q.depth.mode;
        const uint32_t fb = card().linearBase();
        std::vector<uint8_t> bytes(regionSize());
        // Bytes of 0 and 1 make pixels equal to the sequences' transparent colours common.
        for (uint8_t &b : bytes)
            b = uint8_t(rng() & 0x01);
        kxsim::machine().writePhysical(fb, bytes.data(), bytes.size());
        // Enough for the image the sequences draw: 8 rows at a stride of 4 bytes.
        uint8_t image[32];
        for (uint8_t &b : image)
            b = uint8_t(rng());

        REF2D_libraryExports *lib = REF2D_loadLibrary(q.depth.bits);
        ASSERT_NE(lib, nullptr);
        auto *rs = static_cast<GA_stateTable *>(lib->GetFunctionGroup(5));
        auto *rr = static_cast<GA_renderTable *>(lib->GetFunctionGroup(6));
        std::vector<uint8_t> ref = bytes;
        ref.resize(regionSize() + 4096);
        ASSERT_EQ(lib->InitRasteriser(&target, ref.data(), q.depth.bits, nullptr, nullptr), 1);
        // Only the target is set here. Mix and colours belong to the sequence, since the order in
        // which they are set is part of what it tests.
        state->SetDrawTarget(&target);
        rs->SetDrawTarget(&target);
        q.run(state, render, image, bufferOffset, bpl);
        state->WaitTillIdle();
        q.run(rs, rr, image, bufferOffset, bpl);
        REF2D_unloadLibrary(lib);

        std::vector<uint8_t> got(regionSize());
        kxsim::machine().readPhysical(fb, got.data(), got.size());
        size_t i = 0;
        while (i < got.size() && got[i] == ref[i])
            ++i;
        // EXPECT instead of ASSERT, so a difference in one sequence does not keep the others from
        // running.
        EXPECT_EQ(i, got.size()) << q.depth.bits << " bits, " << q.what << ": byte " << i << " (x "
                                 << (i % uint32_t(bpl)) / uint32_t(q.depth.bytes) << ", line " << i / uint32_t(bpl)
                                 << "): device 0x" << std::hex << int(got[i]) << ", rasteriser 0x" << int(ref[i]);
        std::vector<std::string> errors = kxsim::machine().takeErrors();
        EXPECT_TRUE(errors.empty()) << q.what << ": " << (errors.empty() ? "" : errors[0]);
    }
}

} // namespace

namespace {

TEST_F(RenderTest, EntriesReturnBeforeTheEngineIsDoneAndWaitTillIdleWaitsForIt)
{
    ASSERT_TRUE(setMode(kDepths[0]));
    const uint32_t fb = card().linearBase();
    // Zeros everywhere make a drawn pixel, 0x77, easy to tell from one not reached yet.
    std::vector<uint8_t> zero(regionSize(), 0);
    kxsim::machine().writePhysical(fb, zero.data(), zero.size());
    state->SetDrawTarget(&target);
    state->SetMix(GA_REPLACE_MIX);
    state->SetForegroundColor(0x77);
    render->DrawRect(0, 0, 600, 40);
    const uint32_t last = fb + 39 * uint32_t(bpl) + 599;
    EXPECT_EQ(state->IsEngineIdle(), 0) << "right after a 600 x 40 fill";
    EXPECT_EQ(kxsim::machine().peek8(last), 0) << "the fill's last pixel while the engine is busy";
    state->WaitTillIdle();
    EXPECT_NE(state->IsEngineIdle(), 0);
    EXPECT_EQ(kxsim::machine().peek8(fb), 0x77);
    EXPECT_EQ(kxsim::machine().peek8(last), 0x77);
    // Lines and host images wait for idle themselves before they return.
    render->DrawRect(0, 0, 600, 40);
    // Called with the second fill still under way, so an idle engine afterwards means that the
    // line waited for that fill as well as for itself. Row 45 lies below the 40 filled rows, and
    // column 300 is the line's far end.
    render->DrawIntegerLine(0, 45, 300, 45);
    EXPECT_NE(state->IsEngineIdle(), 0) << "after DrawIntegerLine";
    EXPECT_EQ(kxsim::machine().peek8(fb + 45 * uint32_t(bpl) + 300), 0x77);
    EXPECT_TRUE(kxsim::machine().takeErrors().empty());
}

} // namespace

namespace {

// Reads the status register straight from the machine, without a driver call that might wait or
// write first. The FIFO test takes the number of free slots from bits 8 to 12.
uint32_t engineStatus() { return kxsim::machine().mmioRead(card().registerBase() + 0x8504, 4); }
const kxsim::VirgeEngine2d &engine() { return *kxsim::VirgeEngine2d::of(card()); }

TEST_F(RenderTest, EveryEntryWritesNoMoreRegistersThanTheFifoSlotsItWaitsFor)
{
    // Behind a running fill, k register writes that change nothing leave
    // 16 - k FIFO slots free until the fill is done; each entry, called
    // then, must wait until the slots it writes are free, whatever k is.
    std::mt19937 rng(5);
    for (const DepthCase &d : kDepths) {
        ASSERT_TRUE(setMode(d)) << "mode 0x" << std::hex << d.mode;
        const uint32_t mask = d.bytes == 4 ? 0xFFFFFFFFu : (1u << d.bits) - 1;
        void *const *slots = reinterpret_cast<void *const *>(render);
        state->SetDrawTarget(&target);
        state->SetMix(GA_REPLACE_MIX);
        for (int slot = 0; slot < 29; ++slot) {
            if (!slots[slot])
                continue;
            for (uint32_t k = 0; k < 16; ++k) {
                // A fill of the full width and all 48 rows keeps the engine busy while the FIFO is
                // filled up behind it.
                render->DrawRect(0, 0, 640, kRows);
                // Five bits, because an empty FIFO reports 16. The count is read after the fill
                // was issued, so slots its writes still occupy are already taken off.
                uint32_t free = (engineStatus() >> 8) & 0x1F;
                const uint32_t filler = 0xA8D4; // the line unit's source base, which lines do not use
                // Writes the register's present value back, which uses a slot and changes nothing.
                // Stopping at the free count keeps the test from overrunning the FIFO itself, so
                // an error can only come from the entry under test.
                for (uint32_t i = 0; i < k && i < free; ++i)
                    kxsim::machine().mmioWrite(card().registerBase() + filler, 4, engine().reg(filler));
                Call c = randomCall(rng, slot, d);
                run(render, c, GA_REPLACE_MIX, mask);
                // Lets the queue drain, so the next round starts its fill with nothing left over.
                state->WaitTillIdle();
                // Errors are taken after each call, so that the message can name the entry and the
                // number of writes ahead of it. The picture is not compared here.
                std::vector<std::string> errors = kxsim::machine().takeErrors();
                ASSERT_TRUE(errors.empty()) << d.bits << " bits, " << c.text << " behind " << k << " writes: "
                                            << errors[0];
            }
        }
    }
}

} // namespace
