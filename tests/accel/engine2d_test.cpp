// accelmod's 2D state entries and the simulated ViRGE 2D engine: the
// registers the entries program, the engine's FIFO and busy/idle protocol,
// and the engine's drawing against the reference rasteriser's on random
// framebuffer contents.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <random>
#include <string>
#include <vector>

#include "gaimport.h"
#include "harness.h"
#include "kxsim/machine.h"
#include "kxsim/virge2d.h"

using namespace kxaccel;

namespace {

// Each call makes a new, uniquely named directory and returns its path with a trailing slash, so a
// caller can append a file name directly. When mkdtemp fails, the result is the shared /tmp/
// itself.
std::string makeTempDir()
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/kxengine2d.XXXXXX";
    if (!mkdtemp(pattern))
        return "/tmp/";
    return std::string(pattern) + "/";
}

// Reads registers from the simulated engine directly, not over the bus. The cast yields null if
// the card's unit is of another type, so this is only for a machine configured with this engine.
kxsim::VirgeEngine2d &engine() { return *dynamic_cast<kxsim::VirgeEngine2d *>(card().unit("engine2d")); }

// --- the engine through the bus, as a program reaches it ---

uint32_t window() { return card().registerBase(); }
// The window's base is asked for again at each write, so offsets stay right if the base moves.
// Each write is 4 bytes wide.
void put(uint32_t offset, uint32_t value) { kxsim::machine().mmioWrite(window() + offset, 4, value); }
// Reading this word is also how free slots get reported: the FIFO rule allows only as many writes
// as the last report showed.
uint32_t status() { return kxsim::machine().mmioRead(window() + 0x8504, 4); }
// Bits 8 to 12 of the status word hold the free slot count: 0x1000 gives 16. The field ends at 31,
// so a larger n would spin for ever. There is no timeout here or in waitIdle.
void waitSlots(uint32_t n)
{
    while (((status() >> 8) & 0x1F) < n) {
    }
}
// Bit 13 is the idle flag, just above the slot count in the same word, so waitSlots has to mask it
// off.
void waitIdle()
{
    while (!(status() & 0x2000)) {
    }
}

// The window on and the engine started, as a mode set of a 2D mode leaves them.
void startEngine()
{
    // These two CRTC writes come first because put and status reach the engine only through the
    // window.
    card().setCrtc(0x53, 0x08);
    card().setCrtc(0x40, 0x01);
    // The offset that status reads takes control words when written. The two values go in this
    // order, and the wait then makes sure that a test starts with an idle engine.
    put(0x8504, 0x8000);
    put(0x8504, 0x407F);
    waitIdle();
}

// Joins the pending errors, one to a line, and takes them from the machine, so a second call
// reports only what came after the first. An empty string means that no error was recorded.
std::string errorsText()
{
    std::string all;
    for (const std::string &e : kxsim::machine().takeErrors())
        all += e + "\n";
    return all;
}

// Gives each test a newly configured machine, a started device and an idle engine. The order in
// SetUp matters: the device starts on the configured machine, and the engine is started after the
// device. If startDevice fails, the fatal assertion leaves SetUp early and the test body does not
// run.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        configureMachine("chip=dx");
        ASSERT_EQ(startDevice(makeTempDir(), &header), GA_INIT_OK);
        startEngine();
        // Drops what start-up recorded, so that the empty error text expected at the end of a test
        // speaks only of that test's own accesses.
        kxsim::machine().takeErrors();
    }
    // Set by startDevice; the tests fetch their function groups through it.
    GA_deviceHeader *header = nullptr;
};

// --- accelmod's group 0 and 5 entries ---

TEST_F(EngineTest, GroupZeroHoldsTheSixteenBitIdleWaitAndABareReturn)
{
    // The 16-bit entries are compared as bytes rather than called, since this process cannot run
    // 16-bit code.
    auto *code16 = static_cast<GA_code16Table *>(header->GetFunctionGroup(0, 0));
    ASSERT_NE(code16, nullptr);
    // test dword [eax + 0x8504], 0x2000; jz back to it; ret
    const uint8_t waitIdle16[] = {0x66, 0x67, 0xF7, 0x80, 0x04, 0x85, 0x00, 0x00,
                                  0x00, 0x20, 0x00, 0x00, 0x74, 0xF2, 0xC3};
    // A fatal check, because the comparison after it reads 15 bytes through this pointer.
    ASSERT_NE(code16->entries[0], nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(code16->entries[0]),
                                   static_cast<uint8_t *>(code16->entries[0]) + sizeof waitIdle16),
              std::vector<uint8_t>(waitIdle16, waitIdle16 + sizeof waitIdle16));
    EXPECT_EQ(code16->entries[1], nullptr);
    EXPECT_EQ(code16->entries[2], nullptr);
    ASSERT_NE(code16->entries[3], nullptr);
    EXPECT_EQ(*static_cast<uint8_t *>(code16->entries[3]), 0xC3);
}

TEST_F(EngineTest, StateTableHasTheDevicesEntriesAndNullElsewhere)
{
    auto *s = static_cast<GA_stateTable *>(header->GetFunctionGroup(5, 0));
    ASSERT_NE(s, nullptr);
    // Views the table as an array of pointers, which holds only while its first 18 members are all
    // pointer sized. A member added or moved among them shifts the string below.
    void *const *slot = reinterpret_cast<void *const *>(s);
    // One character for each slot: F for a filled entry, 0 for a null one. Slots 3 and 4, for
    // example, must be null.
    const char filled[] = "FFF00FFFF0FF0FF000";
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(slot[i] != nullptr, filled[i] == 'F') << "state slot " << i;
    const GA_mixMap *map = s->GetMixMap();
    for (int m = 0; m < 16; ++m)
        EXPECT_EQ(map->values[m], m) << "mix " << m;
    // Group 6 follows the depth: none in the text mode InitHardware finds.
    EXPECT_EQ(header->GetFunctionGroup(6, 0), nullptr);
}

TEST_F(EngineTest, StateEntriesProgramTheEnginesRegistersWithinTheSlotsTheyWaitFor)
{
    auto *s = static_cast<GA_stateTable *>(header->GetFunctionGroup(5, 0));
    ASSERT_NE(s, nullptr);
    // The stride of 1280 is 0x500, which the stride registers are expected to hold in both halves,
    // as 0x05000500.
    GA_drawTarget target = {20, 0x10000, 1280, 640, 480};
    EXPECT_EQ(s->SetDrawTarget(&target), 0);
    s->SetForegroundColor(0x00A1B2C3);
    s->SetBackgroundColor(0x00102030);
    s->WaitTillIdle();
    EXPECT_NE(s->IsEngineIdle(), 0);
    struct Expected {
        uint32_t offset, value;
    };
    // One call reaches several registers: the stride goes to five of them, the foreground colour
    // to 0xA4F4 and 0xA4FC, and the background colour to 0xA4F0 and 0xA4F8.
    const Expected expected[] = {
        {0xA4E4, 0x05000500}, {0xA8E4, 0x05000500}, {0xACE4, 0x05000500}, {0xB0E4, 0x05000500},
        {0xB4E4, 0x05000500}, {0xA4F4, 0x00A1B2C3}, {0xA4FC, 0x00A1B2C3}, {0xA4F0, 0x00102030},
        {0xA4F8, 0x00102030},
    };
    for (const Expected &e : expected)
        EXPECT_EQ(engine().reg(e.offset), e.value) << std::hex << "register 0x" << e.offset;
    // An empty text here also shows that the entries waited for enough slots, since a write beyond
    // the reported ones is recorded as an error.
    EXPECT_EQ(errorsText(), "");
}

TEST_F(EngineTest, SelectColorPatternLoadsThePatternRegistersOfTheIndexChosen)
{
    auto *s = static_cast<GA_stateTable *>(header->GetFunctionGroup(5, 0));
    ASSERT_NE(s, nullptr);
    // The two patterns differ in every byte, as i never equals 255 - i, so loading the wrong index
    // cannot pass unnoticed.
    GA_colorPattern a, b;
    for (int i = 0; i < 256; ++i) {
        a.pixels[i] = uint8_t(i);
        b.pixels[i] = uint8_t(255 - i);
    }
    s->LoadColorPattern(2, &a);
    s->LoadColorPattern(5, &b);
    s->SelectColorPattern(5);
    for (uint32_t i = 0; i < 256; i += 4) {
        // The lowest byte of a register is the first pixel byte. For pattern b the first word is
        // 0xFCFDFEFF.
        uint32_t want = uint32_t(b.pixels[i]) | uint32_t(b.pixels[i + 1]) << 8 | uint32_t(b.pixels[i + 2]) << 16 |
                        uint32_t(b.pixels[i + 3]) << 24;
        ASSERT_EQ(engine().reg(0xA100 + i), want) << std::hex << "pattern register 0x" << 0xA100 + i;
    }
    EXPECT_EQ(errorsText(), "");
}

// --- the engine's FIFO and busy/idle protocol ---

TEST_F(EngineTest, AWriteBeyondTheFreeSlotsLastReportedIsAnError)
{
    // This is the last status read in the test. The 16 writes use up the report, and errorsText
    // reads no status, so the count is not renewed before the 17th write.
    waitSlots(16);
    for (int i = 0; i < 16; ++i)
        put(0xA4D8, uint32_t(i));
    EXPECT_EQ(errorsText(), "") << "16 writes after 16 free slots were reported";
    put(0xA4D8, 16);
    std::string errors = errorsText();
    EXPECT_NE(errors.find("free FIFO slots"), std::string::npos) << "17th write: " << errors;
}

TEST_F(EngineTest, ACommandLeavesMemoryAsItWasUntilTheEngineReportsIdle)
{
    // The fill covers 64 rows of 64 bytes, so its last pixel is at byte 64 * 63 + 63 = 4095, the
    // last one cleared here. Clearing first makes 0 mean "not yet drawn".
    const uint32_t fb = card().linearBase();
    std::vector<uint8_t> zero(64 * 64, 0);
    kxsim::machine().writePhysical(fb, zero.data(), zero.size());
    queueSolidFill8(card(), 64, 64, 0x5A);
    EXPECT_EQ(status() & 0x2000, 0u) << "the engine reports idle right after a 64 x 64 fill started";
    EXPECT_EQ(kxsim::machine().peek8(fb + 64 * 63 + 63), 0) << "the fill's last pixel before the engine is idle";
    waitIdle();
    EXPECT_EQ(kxsim::machine().peek8(fb), 0x5A);
    EXPECT_EQ(kxsim::machine().peek8(fb + 64 * 63 + 63), 0x5A);
    EXPECT_EQ(errorsText(), "");
}

// --- the engine against the reference rasteriser ---

const uint8_t kPatternRops[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                  0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

// A small packed draw target at the start of video memory. Rows have no padding, so the stride is
// 96, 192 or 288 bytes for the depths used here. The format value is merged into each engine
// command.
struct Surface {
    int bits, bytes;
    uint32_t format;
    int32_t width = 96, height = 40;
    uint32_t stride() const { return uint32_t(width * bytes); }
    uint32_t size() const { return stride() * uint32_t(height); }
    // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined. Two
    // bytes give 0xFFFF and three give 0xFFFFFF.
    uint32_t mask() const { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }
};

const Surface kSurfaces[] = {{8, 1, 0x20}, {16, 2, 0x24}, {24, 3, 0x28}};

// A reference rasteriser drawing into a copy of the card's framebuffer.
class Reference {
  public:
    // extra: video memory after the draw target that the test uses too.
    explicit Reference(const Surface &s, uint32_t extra = 0) : surface(s)
    {
        // Set before the library is loaded; the last argument replaces a value already in the
        // environment.
        setenv("KESTRIX_PATH", KX_DRIVER_DIR, 1);
        lib = REF2D_loadLibrary(s.bits);
        // On failure lib, state and render all stay null, so a test must check lib before it
        // draws.
        if (!lib)
            return;
        state = static_cast<GA_stateTable *>(lib->GetFunctionGroup(5));
        render = static_cast<GA_renderTable *>(lib->GetFunctionGroup(6));
        // The copy is taken once, here. Test contents must therefore be written before a Reference
        // is built and the engine must draw after it, or the two sides would start from different
        // pixels.
        memory.resize(s.size() + extra);
        kxsim::machine().readPhysical(card().linearBase(), memory.data(), memory.size());
        GA_drawTarget t = {20, 0, s.stride(), uint32_t(s.width), uint32_t(s.height)};
        // The rasteriser draws through this pointer into the vector, so memory must not be resized
        // afterwards.
        lib->InitRasteriser(&t, memory.data(), s.bits, nullptr, nullptr);
        state->SetDrawTarget(&t);
    }
    ~Reference() { REF2D_unloadLibrary(lib); }
    // The first byte where the card's framebuffer differs, or "".
    std::string compare() const
    {
        // This local hides the function card(), hence the qualified call on the next line.
        std::vector<uint8_t> card(memory.size());
        kxsim::machine().readPhysical(kxaccel::card().linearBase(), card.data(), card.size());
        // Each byte is compared, including those outside the drawn shape and in the extra memory,
        // so a stray write is found too. With 24-bit pixels and a stride of 288, byte 300 is
        // reported as x 4, y 1.
        for (size_t i = 0; i < card.size(); ++i) {
            if (card[i] != memory[i]) {
                char text[128];
                snprintf(text, sizeof text, "byte %zu (x %zu, y %zu): engine 0x%02x, rasteriser 0x%02x", i,
                         (i % surface.stride()) / surface.bytes, i / surface.stride(), card[i], memory[i]);
                return text;
            }
        }
        return "";
    }
    Surface surface;
    REF2D_libraryExports *lib = nullptr;
    GA_stateTable *state = nullptr;
    GA_renderTable *render = nullptr;
    std::vector<uint8_t> memory;
};

// Fills the target and the extra bytes after it with random values, so that mixes which read the
// destination have varied input.
void randomFramebuffer(std::mt19937 &rng, const Surface &s, uint32_t extra = 0)
{
    std::vector<uint8_t> bytes(s.size() + extra);
    for (uint8_t &b : bytes)
        b = uint8_t(rng());
    kxsim::machine().writePhysical(card().linearBase(), bytes.data(), bytes.size());
}

// Both ends are included: -6 and 6 give rng() % 13 - 6. hi must not be below lo. The seeds are
// fixed, so each run draws the same cases, but an added or removed draw changes all later ones in
// that test.
int32_t pick(std::mt19937 &rng, int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); }

// Writes both colour pairs, so either a pattern fill or a one-bit image can follow. It also sets
// source and destination strides to the surface's, so a test that needs another source stride must
// write 0xA4E4 after this call.
void setColors(const Surface &s, uint32_t fg, uint32_t bg)
{
    waitSlots(5);
    put(0xA4E4, s.stride() << 16 | s.stride());
    put(0xA4F4, fg);
    put(0xA4FC, fg);
    put(0xA4F0, bg);
    put(0xA4F8, bg);
}

TEST_F(EngineTest, FillsWithEveryMixMatchTheRasteriserAtEveryDepth)
{
    // The ranges keep each rectangle inside the 96 x 40 surface: x + w is at most 90 and y + h at
    // most 38.
    std::mt19937 rng(7);
    for (const Surface &s : kSurfaces) {
        for (int mix = 0; mix < 16; ++mix) {
            randomFramebuffer(rng, s);
            Reference ref(s);
            ASSERT_NE(ref.lib, nullptr) << s.bits << "-bit rasteriser";
            uint32_t fg = rng() & s.mask(), bg = rng() & s.mask();
            int32_t x = pick(rng, 0, 40), y = pick(rng, 0, 20), w = pick(rng, 1, 50), h = pick(rng, 1, 18);
            // Odd mixes use a random pattern and even mixes a solid fill, so one loop over the
            // mixes covers both forms.
            bool patterned = mix & 1;
            uint8_t rows[8];
            for (uint8_t &r : rows)
                r = uint8_t(rng());
            setColors(s, fg, bg);
            ref.state->SetForegroundColor(fg);
            ref.state->SetBackgroundColor(bg);
            ref.state->SetMix(mix);
            // The pattern registers hold bit 0 = left; the record bit 7.
            uint32_t p[2] = {0, 0};
            GA_monoPattern pattern;
            for (int r = 0; r < 8; ++r) {
                uint8_t rev = 0;
                for (int b = 0; b < 8; ++b)
                    rev = uint8_t(rev | ((rows[r] >> b) & 1) << (7 - b));
                pattern.rows[r] = rows[r];
                // Rows 0 to 3 go into the first register and 4 to 7 into the second, lowest byte
                // first. Row 5 lands in bits 8 to 15 of p[1].
                p[r / 4] |= uint32_t(rev) << (8 * (r % 4));
            }
            // With all bits set each pixel takes the foreground colour, which makes the pattern
            // fill a solid one.
            if (!patterned)
                p[0] = p[1] = 0xFFFFFFFF;
            // The pattern repeats every 8 rows, so the base moves down only to a multiple of 8 and
            // the rest goes in as the start row. For y = 13 the base is row 8 and the start row 5,
            // keeping y's low three bits.
            int32_t base = patterned ? (y & ~7) : y;
            waitSlots(6);
            put(0xA4D8, uint32_t(base) * s.stride());
            put(0xA4E8, p[0]);
            put(0xA4EC, p[1]);
            // The width is stored less one, the height as it is.
            put(0xA504, uint32_t(w - 1) << 16 | uint32_t(h));
            put(0xA50C, uint32_t(x) << 16 | uint32_t(y - base));
            // This write starts the fill, so it comes after all the others. The table spreads the
            // four mix bits over a pattern operation: mix 12 becomes 0xF0, which copies the
            // pattern. Bit 0x100 selects the one-bit pattern; the colour pattern test leaves it
            // out.
            put(0xA500, s.format | uint32_t(kPatternRops[mix]) << 17 | 0x06000100);
            waitIdle();
            if (patterned) {
                ref.state->LoadMonoPattern(0, &pattern);
                ref.state->SelectMonoPattern(0);
                ref.render->DrawPattRect(x, y, w, h);
            } else {
                ref.render->DrawRect(x, y, w, h);
            }
            ASSERT_EQ(ref.compare(), "") << s.bits << " bits, mix " << mix << (patterned ? ", patterned" : "")
                                         << " fill of " << w << " x " << h << " at (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(errorsText(), "");
}

TEST_F(EngineTest, OverlappingBlitsInEachDirectionMatchTheRasteriser)
{
    std::mt19937 rng(11);
    for (const Surface &s : kSurfaces) {
        for (int mix = 0; mix < 16; ++mix) {
            randomFramebuffer(rng, s);
            Reference ref(s);
            ASSERT_NE(ref.lib, nullptr);
            int32_t w = pick(rng, 1, 40), h = pick(rng, 1, 16);
            int32_t sx = pick(rng, 0, 40), sy = pick(rng, 0, 20);
            // Small shifts make source and destination overlap often. Even at the extremes dx + w
            // is 86 and dy + h is 39, within the surface.
            int32_t dx = sx + pick(rng, -6, 6), dy = sy + pick(rng, -3, 3);
            if (dx < 0)
                dx = 0;
            if (dy < 0)
                dy = 0;
            // Without a pattern the mix bits are repeated in both halves of the operation: mix 6
            // becomes 0x66, source xor destination.
            uint32_t command = s.format | uint32_t(mix * 0x11) << 17 | 0x06000000;
            int32_t x0 = sx, x1 = dx, row = 0;
            // Moving right, the copy has to run from right to left, or it would overwrite source
            // pixels before reading them. Clearing bit 25 does that, and both starts move to the
            // last column: sx 10, dx 12 and w 5 start at 14 and 16.
            if (dx > sx) {
                command &= ~(1u << 25);
                x0 += w - 1;
                x1 += w - 1;
            }
            // Moving down, the copy runs from the bottom row up. The base addresses stay at the
            // top rows, and the last row's index, h - 1, is given for both sides.
            if (dy > sy) {
                command &= ~(1u << 26);
                row = h - 1;
            }
            waitSlots(7);
            put(0xA4E4, s.stride() << 16 | s.stride());
            put(0xA4D4, uint32_t(sy) * s.stride());
            put(0xA4D8, uint32_t(dy) * s.stride());
            put(0xA504, uint32_t(w - 1) << 16 | uint32_t(h));
            put(0xA508, uint32_t(x0) << 16 | uint32_t(row));
            put(0xA50C, uint32_t(x1) << 16 | uint32_t(row));
            put(0xA500, command);
            waitIdle();
            ref.render->BitBlt(sx, sy, w, h, dx, dy, mix);
            ASSERT_EQ(ref.compare(), "") << s.bits << " bits, mix " << mix << ": " << w << " x " << h << " from ("
                                         << sx << ", " << sy << ") to (" << dx << ", " << dy << ")";
        }
    }
    EXPECT_EQ(errorsText(), "");
}

TEST_F(EngineTest, HostMonoImagesTakeTheirWordsInWriteOrderAndMatchTheRasteriser)
{
    std::mt19937 rng(5);
    for (const Surface &s : kSurfaces) {
        for (int transparent = 0; transparent < 2; ++transparent) {
            randomFramebuffer(rng, s);
            Reference ref(s);
            ASSERT_NE(ref.lib, nullptr);
            uint32_t fg = rng() & s.mask(), bg = rng() & s.mask();
            int32_t w = pick(rng, 1, 70), h = pick(rng, 1, 10), x = pick(rng, 0, 20), y = pick(rng, 0, 25);
            int32_t bytesPerRow = (w + 7) / 8;
            std::vector<uint8_t> image(size_t(bytesPerRow * h) + 4);
            for (uint8_t &b : image)
                b = uint8_t(rng());
            setColors(s, fg, bg);
            waitIdle();
            waitSlots(4);
            put(0xA4D8, 0);
            put(0xA504, uint32_t(w - 1) << 16 | uint32_t(h));
            put(0xA50C, uint32_t(x) << 16 | uint32_t(y));
            // Bit 0x200 leaves pixels with clear image bits undrawn; otherwise they take the
            // background colour. 0xCC copies the source, matching GA_REPLACE_MIX below.
            put(0xA500, s.format | 0xCCu << 17 | 0x060008C0 | (transparent ? 0x200u : 0));
            // Each row starts a new 32-bit word. A width of 33 has 5 bytes a row and sends 2
            // words, the second with one image byte and three zero bytes.
            int32_t words = (w + 31) / 32;
            for (int32_t r = 0; r < h; ++r) {
                for (int32_t i = 0; i < words; ++i) {
                    uint32_t word = 0;
                    for (int b = 0; b < 4; ++b)
                        if (4 * i + b < bytesPerRow)
                            word |= uint32_t(image[size_t(r * bytesPerRow + 4 * i + b)]) << (8 * b);
                    // All words go to the same offset, so their order alone decides where they
                    // land. They are sent without waitSlots, and the test expects no FIFO error
                    // from that.
                    put(0x0000, word);
                }
            }
            waitIdle();
            ref.state->SetForegroundColor(fg);
            ref.state->SetBackgroundColor(bg);
            ref.state->SetMix(GA_REPLACE_MIX);
            ref.render->PutMonoImageMSBSys(x, y, w, h, bytesPerRow, image.data(), transparent);
            ASSERT_EQ(ref.compare(), "") << s.bits << " bits, " << w << " x " << h << " image at (" << x << ", "
                                         << y << ")" << (transparent ? ", transparent" : "");
        }
    }
    EXPECT_EQ(errorsText(), "");
}

TEST_F(EngineTest, ColourPatternFillsWithEveryMixMatchTheRasteriser)
{
    std::mt19937 rng(13);
    for (const Surface &s : kSurfaces) {
        for (int mix = 0; mix < 16; ++mix) {
            randomFramebuffer(rng, s);
            Reference ref(s);
            ASSERT_NE(ref.lib, nullptr);
            GA_colorPattern pattern;
            for (uint8_t &b : pattern.pixels)
                b = uint8_t(rng());
            int32_t x = pick(rng, 0, 40), y = pick(rng, 0, 20), w = pick(rng, 1, 50), h = pick(rng, 1, 18);
            // The 64 pattern writes that follow are more than the slot field can report, so they
            // rely on an idle engine instead of waitSlots.
            waitIdle();
            for (uint32_t i = 0; i < 256; i += 4)
                put(0xA100 + i, uint32_t(pattern.pixels[i]) | uint32_t(pattern.pixels[i + 1]) << 8 |
                                    uint32_t(pattern.pixels[i + 2]) << 16 | uint32_t(pattern.pixels[i + 3]) << 24);
            int32_t base = y & ~7;
            waitSlots(5);
            put(0xA4E4, s.stride() << 16 | s.stride());
            put(0xA4D8, uint32_t(base) * s.stride());
            put(0xA504, uint32_t(w - 1) << 16 | uint32_t(h));
            put(0xA50C, uint32_t(x) << 16 | uint32_t(y - base));
            put(0xA500, s.format | uint32_t(kPatternRops[mix]) << 17 | 0x06000000);
            waitIdle();
            ref.state->SetMix(mix);
            // The slot number is arbitrary, but the pattern must be loaded before it is selected,
            // and selected before the fill.
            ref.state->LoadColorPattern(3, &pattern);
            ref.state->SelectColorPattern(3);
            ref.render->DrawColorPattRect(x, y, w, h);
            ASSERT_EQ(ref.compare(), "") << s.bits << " bits, mix " << mix << ": colour pattern " << w << " x " << h
                                         << " at (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(errorsText(), "");
}

TEST_F(EngineTest, TransparentBlitsAndMonoImagesInVideoMemoryMatchTheRasteriser)
{
    std::mt19937 rng(17);
    // The images need far less: at most 29 rows of 16 bytes, or 464 bytes.
    const uint32_t extra = 4096; // the one-bit images, after the draw target
    for (const Surface &s : kSurfaces) {
        for (int n = 0; n < 8; ++n) {
            randomFramebuffer(rng, s, extra);
            // Few colours, so that the transparent one is common.
            std::vector<uint8_t> bytes(s.size());
            kxsim::machine().readPhysical(card().linearBase(), bytes.data(), bytes.size());
            // Only the draw target is reduced to bytes of 0 and 1; the image memory after it stays
            // random. At 8 bits about half the pixels then match the transparent colour, at 24
            // bits about one in eight.
            for (uint8_t &b : bytes)
                b &= 0x01;
            kxsim::machine().writePhysical(card().linearBase(), bytes.data(), bytes.size());
            Reference ref(s, extra);
            ASSERT_NE(ref.lib, nullptr);
            int mix = pick(rng, 0, 15);
            uint32_t transparent = rng() & s.mask() & 0x01010101u;
            // The source ends by row 19 and the destination starts at row 22 or later, so they
            // never overlap and no direction needs choosing.
            int32_t w = pick(rng, 1, 40), h = pick(rng, 1, 12), sx = pick(rng, 0, 50), sy = pick(rng, 0, 8);
            int32_t dx = pick(rng, 0, 50), dy = pick(rng, 22, 27);
            waitSlots(8);
            put(0xA4E4, s.stride() << 16 | s.stride());
            // The register that otherwise holds the foreground colour carries the colour to skip
            // in this blit.
            put(0xA4FC, transparent);
            put(0xA4D4, uint32_t(sy) * s.stride());
            put(0xA4D8, uint32_t(dy) * s.stride());
            put(0xA504, uint32_t(w - 1) << 16 | uint32_t(h));
            put(0xA508, uint32_t(sx) << 16);
            put(0xA50C, uint32_t(dx) << 16);
            put(0xA500, s.format | uint32_t(mix * 0x11) << 17 | 0x06000200);
            waitIdle();
            ref.render->SrcTransBlt(sx, sy, w, h, dx, dy, mix, transparent);
            ASSERT_EQ(ref.compare(), "") << s.bits << " bits, mix " << mix << ": transparent 0x" << std::hex
                                         << transparent << std::dec << " blit " << w << " x " << h << " from ("
                                         << sx << ", " << sy << ") to (" << dx << ", " << dy << ")";

            // A one-bit image at srcOffset, srcStride bytes a row.
            uint32_t srcOffset = s.size(), srcStride = 16;
            uint32_t fg = rng() & s.mask(), bg = rng() & s.mask();
            // Within the line: past its end the rasteriser stops and the
            // engine goes on into the next line.
            int32_t iw = pick(rng, 1, 80), ih = pick(rng, 1, 9), clear = int32_t(rng() & 1);
            // The source columns fit too: isx + iw is at most 120, and a 16-byte row holds 128
            // bits.
            int32_t ix = pick(rng, 0, s.width - iw), iy = pick(rng, 0, 30), isx = pick(rng, 0, 40);
            int32_t isy = pick(rng, 0, 20);
            // Needed again because the blit left its transparent colour in 0xA4FC. The next stride
            // write must follow this call, which sets the source stride to the surface's.
            setColors(s, fg, bg);
            waitSlots(7);
            put(0xA4E4, s.stride() << 16 | srcStride);
            put(0xA4D4, srcOffset);
            put(0xA4D8, 0);
            put(0xA504, uint32_t(iw - 1) << 16 | uint32_t(ih));
            put(0xA508, uint32_t(isx) << 16 | uint32_t(isy));
            put(0xA50C, uint32_t(ix) << 16 | uint32_t(iy));
            put(0xA500, s.format | 0xCCu << 17 | 0x06000040 | (clear ? 0x200u : 0));
            waitIdle();
            ref.state->SetForegroundColor(fg);
            ref.state->SetBackgroundColor(bg);
            ref.state->SetMix(GA_REPLACE_MIX);
            ref.render->PutMonoImageMSBLin(ix, iy, isx, isy, iw, ih, int32_t(srcStride), srcOffset, clear);
            ASSERT_EQ(ref.compare(), "") << s.bits << " bits: image " << iw << " x " << ih << " from bit (" << isx
                                         << ", " << isy << ") to (" << ix << ", " << iy << ")"
                                         << (clear ? ", transparent" : "");
        }
    }
    EXPECT_EQ(errorsText(), "");
}

// The line unit's registers for a line between two integer ends.
void drawEngineLine(const Surface &s, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The engine is given the line from its lower end, the one with the larger y, upwards. For a
    // horizontal line the second point counts as the lower end.
    bool firstLower = y1 > y2;
    int32_t xb = firstLower ? x1 : x2, yb = firstLower ? y1 : y2;
    int32_t xt = firstLower ? x2 : x1, yt = firstLower ? y2 : y1;
    int32_t dy = yb - yt, dx = xb - xt;
    // The change in x for each row upwards, with 20 fraction bits. From (0, 0) to (10, 4), dx is
    // 10 and dy 4, so the slope is -2.5, or -0x280000. A horizontal line gets 0 instead of a
    // division by zero.
    int32_t slope = dy ? -int32_t((int64_t(dx) << 20) / dy) : 0;
    int32_t start = int32_t(uint32_t(xb) << 20);
    // For lines wider than tall the start moves half a row's step along the line, and for a
    // negative slope also by just under one pixel. In the example above, 0xA00000 becomes 0x8C0000
    // and then 0x9BFFFF.
    if ((dx < 0 ? -dx : dx) > dy) {
        start += slope / 2;
        if (slope < 0)
            start += 0xFFFFF;
    }
    waitIdle();
    waitSlots(8);
    put(0xA8E4, s.stride() << 16 | s.stride());
    // The base is the top row, so the lower end lies dy rows below it, the start row written to
    // 0xA978.
    put(0xA8D8, uint32_t(yt) * s.stride());
    put(0xA96C, uint32_t(xb) << 16 | uint32_t(xt));
    put(0xA970, uint32_t(slope));
    put(0xA974, uint32_t(start));
    put(0xA978, uint32_t(dy));
    // The count includes both end rows, so a horizontal line has 1. The top bit is set when the
    // line runs rightwards from its lower end, which a slope of 0 could not tell.
    put(0xA97C, uint32_t(dy + 1) | (dx < 0 ? 0x80000000u : 0));
    put(0xA900, s.format | 0xF0u << 17 | 0x18000100);
    waitIdle();
}

TEST_F(EngineTest, LinesAreEightConnectedWithBothEndsAndMatchTheRasteriser)
{
    // Only the 8-bit surface, where a pixel is one byte and lit can index the copy by y * width +
    // x.
    const Surface s = kSurfaces[0];
    std::mt19937 rng(3);
    std::string differences;
    int differing = 0;
    for (int n = 0; n < 200; ++n) {
        std::vector<uint8_t> zero(s.size(), 0);
        kxsim::machine().writePhysical(card().linearBase(), zero.data(), zero.size());
        Reference ref(s);
        ASSERT_NE(ref.lib, nullptr);
        int32_t x1 = pick(rng, 0, 95), y1 = pick(rng, 0, 39), x2 = pick(rng, 0, 95), y2 = pick(rng, 0, 39);
        // drawEngineLine sets no colour itself, so this call must come first; 0xFF is the value
        // lit looks for.
        setColors(s, 0xFF, 0);
        drawEngineLine(s, x1, y1, x2, y2);
        std::vector<uint8_t> fb(s.size());
        kxsim::machine().readPhysical(card().linearBase(), fb.data(), fb.size());
        // Points outside the surface count as unlit, so the check below can ask for neighbours of
        // edge pixels.
        auto lit = [&](int32_t x, int32_t y) {
            return x >= 0 && y >= 0 && x < s.width && y < s.height && fb[size_t(y * s.width + x)] == 0xFF;
        };
        EXPECT_TRUE(lit(x1, y1) && lit(x2, y2))
            << "line (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ") misses an end";
        // 8-connected: every lit pixel but the ends has a lit neighbour on
        // each side along the line's rows or columns, and there are as many
        // rows (or columns) lit as the line spans.
        int32_t lo = y1 < y2 ? y1 : y2, hi = y1 < y2 ? y2 : y1;
        // Looks at each pair of neighbouring rows for one touching pair of lit pixels. A
        // horizontal line has no such pair, so gaps in it show only in the comparison with the
        // rasteriser.
        for (int32_t y = lo; y < hi; ++y) {
            bool joined = false;
            for (int32_t x = 0; x < s.width && !joined; ++x)
                joined = lit(x, y) && (lit(x - 1, y + 1) || lit(x, y + 1) || lit(x + 1, y + 1));
            EXPECT_TRUE(joined) << "line (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << "): rows " << y
                                << " and " << y + 1 << " not joined";
        }
        ref.state->SetForegroundColor(0xFF);
        ref.state->SetMix(GA_REPLACE_MIX);
        ref.render->DrawIntegerLine(x1, y1, x2, y2);
        std::string difference = ref.compare();
        if (!difference.empty()) {
            ++differing;
            // All differing lines are counted, but only the first five are described, each by its
            // first differing byte.
            if (differing <= 5)
                differences += "  (" + std::to_string(x1) + ", " + std::to_string(y1) + ") to (" +
                               std::to_string(x2) + ", " + std::to_string(y2) + "): " + difference + "\n";
        }
    }
    EXPECT_EQ(differing, 0) << "lines where the engine and the rasteriser differ:\n" << differences;
    EXPECT_EQ(errorsText(), "");
}

} // namespace
