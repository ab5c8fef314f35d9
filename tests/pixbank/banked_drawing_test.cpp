// The banked drawing routines on the simulated standard VGA: installed in
// the test module pbprobe (the kit's own sources) as a mode set installs
// them, with the BIOS's bank call, drawing through the 64 KB window of a
// mode the BIOS set, and called through the kit's dispatch entries. What
// they leave is read from the card's video memory, filled with sentinel
// bytes before: exactly the expected bytes change.
#include <string.h>

#include <set>
#include <utility>

#include "drawn.h"
#include "kxsim/stdvga.h"
#include "pbtest.h"
#include "pmhost.h"

// What a routine left in the registers its caller keeps: EBX, ESI, EDI
// and EBP (set to marks for the call) and EFLAGS.
struct KeptRegisters {
    uint32_t ebx, esi, edi, ebp, flags;
};
constexpr uint32_t MARK_EBX = 0x11111111, MARK_ESI = 0x22222222, MARK_EDI = 0x33333333, MARK_EBP = 0x44444444;

// Calls `routine` with five 32-bit arguments (callers ignore those they do
// not take) on a 16-byte aligned stack, the direction flag clear and the
// kept registers at their marks, and stores what they hold afterwards.
extern "C" void kxCallMarked(void *routine, const uint32_t *arguments, KeptRegisters *after);
asm(".intel_syntax noprefix\n"
    ".text\n"
    ".globl kxCallMarked\n"
    "kxCallMarked:\n"
    "  push ebp\n  push ebx\n  push esi\n  push edi\n"
    "  mov eax, [esp + 20]\n  mov edx, [esp + 24]\n"
    "  push 0\n  push 0\n" // 28 bytes of arguments keep the stack aligned
    "  push dword ptr [edx + 16]\n  push dword ptr [edx + 12]\n  push dword ptr [edx + 8]\n"
    "  push dword ptr [edx + 4]\n  push dword ptr [edx]\n"
    "  mov ebx, 0x11111111\n  mov esi, 0x22222222\n  mov edi, 0x33333333\n  mov ebp, 0x44444444\n"
    "  cld\n  call eax\n"
    "  pushfd\n  pop eax\n  add esp, 28\n"
    "  mov edx, [esp + 28]\n"
    "  mov [edx], ebx\n  mov [edx + 4], esi\n  mov [edx + 8], edi\n  mov [edx + 12], ebp\n  mov [edx + 16], eax\n"
    "  pop edi\n  pop esi\n  pop ebx\n  pop ebp\n  ret\n"
    ".att_syntax prefix\n");

namespace {

using kxsim::machine;

// Every routine of the mode called across a bank boundary: the caller's
// registers kept and the direction flag clear.
void expectCallersRegistersKept(PB_deviceState &state, int row, int col)
{
    const struct {
        const char *what;
        void *routine;
        uint32_t arguments[5];
    } calls[] = {
        {"clear", state.clearRoutine, {0x0F}},
        {"pixel", state.putPixelRoutine, {uint32_t(col), uint32_t(row), 0x0F}},
        {"line", state.lineRoutine, {uint32_t(col - 9), uint32_t(row - 1), uint32_t(col + 9), uint32_t(row + 1), 0x0F}},
        {"steep line", state.lineRoutine, {uint32_t(col), uint32_t(row + 5), uint32_t(col + 1), uint32_t(row - 5), 0x0F}},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.what);
        state.currentBank = -1;
        KeptRegisters after = {};
        kxCallMarked(c.routine, c.arguments, &after);
        EXPECT_EQ(after.ebx, MARK_EBX);
        EXPECT_EQ(after.esi, MARK_ESI);
        EXPECT_EQ(after.edi, MARK_EDI);
        EXPECT_EQ(after.ebp, MARK_EBP);
        EXPECT_EQ(after.flags & 0x400, 0u) << "the direction flag is clear";
    }
}
using pbtest::Pixels;

constexpr uint8_t SENTINEL = 0xEE;
constexpr uint32_t COLOUR = 0xA1B2C3D4;
constexpr uint32_t SPAN = 0x80000; // the video memory a test looks at: eight banks

kxsim::StdVga &card() { return *machine().find<kxsim::StdVga>("stdvga"); }

void setMode(uint16_t mode)
{
    PM_regBlock regs = {};
    regs.eax = mode < 0x100 ? mode : 0x4F02;
    regs.ebx = mode;
    PM_realInt(0x10, &regs, &regs);
}

// The kit's drawing words for a depth, over a mode the BIOS set, with the
// window's bank moved by the BIOS (4F05h at 64 KB granularity).
class BankedFixture : public pbtest::ProbeKit {
protected:
    void install(int32_t bits, uint16_t biosMode)
    {
        setMode(biosMode);
        auto use = probe<int32_t (*)(int32_t, int32_t)>("_PBPROBE_useDrawingRoutines");
        auto bankRoutine = probe<void (*)(int32_t, int32_t, void *, void *, uint32_t)>("_PBPROBE_useBankRoutine");
        clear_ = probe<decltype(clear_)>("_PB_clear");
        pixel_ = probe<decltype(pixel_)>("_PB_putPixel");
        line_ = probe<decltype(line_)>("_PB_line");
        ASSERT_TRUE(use && bankRoutine && clear_ && pixel_ && line_);
        ASSERT_EQ(use(bits, 0), 1);
        bankRoutine(0, 0, nullptr, nullptr, 0); // window A through the BIOS
        state_->videoMemory = PM_getVideoWindow();
        state_->pageOffset = 0;
        state_->pageBank = 0;
        state_->currentBank = -1;
    }
    void TearDown() override
    {
        setMode(0x03);
        ProbeKit::TearDown();
    }
    // Video memory from its start as the card holds it.
    std::vector<uint8_t> videoMemory(uint32_t bytes)
    {
        card().flush();
        std::vector<uint8_t> v(bytes);
        machine().readPhysical(card().lfbBase(), v.data(), v.size());
        return v;
    }
    void fillVideoMemory(uint32_t bytes, uint8_t value)
    {
        std::vector<uint8_t> v(bytes, value);
        machine().writePhysical(card().lfbBase(), v.data(), v.size());
        card().reload(); // the window shows it
    }
    unsigned bankCalls() const { return static_cast<unsigned>(bios_->calls().size()); }

    void (*clear_)(uint32_t) = nullptr;
    void (*pixel_)(int32_t, int32_t, uint32_t) = nullptr;
    void (*line_)(int32_t, int32_t, int32_t, int32_t, uint32_t) = nullptr;
};

// 8, 15/16, 24 and 32 bits in the 640-pixel lines of mode 0x101's window:
// the bank boundary falls inside line 65536 / bytesPerLine.
class KitBankedDrawing : public BankedFixture, public testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        ProbeKit::SetUp();
        if (HasFatalFailure())
            return;
        install(GetParam(), 0x101);
        if (HasFatalFailure())
            return;
        bytes_ = GetParam() == 32 ? 4 : (GetParam() + 7) / 8;
        state_->bytesPerLine = 640 * bytes_;
        state_->maxX = 639;
        state_->maxY = 479;
        fillVideoMemory(SPAN, SENTINEL);
        bios().clearCalls();
    }
    std::vector<uint8_t> with(const Pixels &pixels, uint32_t colour = COLOUR) const
    {
        return pbtest::drawn(SPAN, SENTINEL, {uint32_t(state_->bytesPerLine), bytes_}, pixels, colour);
    }
    int bytes_ = 0;
};

TEST_P(KitBankedDrawing, LinesSetTheirPixelsAndNothingElse)
{
    // The line and column of the first pixel in bank 1 (at 24 bits the
    // pixel before it starts at 0xFFFF and goes on into bank 1).
    const int row = 65536 / state_->bytesPerLine;
    const int col = (65536 % state_->bytesPerLine + bytes_ - 1) / bytes_;
    const struct {
        const char *what;
        int x1, y1, x2, y2;
        Pixels pixels;
        unsigned bankCalls; // 0: not counted
    } cases[] = {
        {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}, 1},
        {"shallow, given backwards", 4, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}, 1},
        {"a point", 3, 2, 3, 2, {{3, 2}}, 1},
        {"dx = dy", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 1},
        {"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}, 1},
        {"across the bank boundary along a line",
         col - 2, row, col + 2, row,
         {{col - 2, row}, {col - 1, row}, {col, row}, {col + 1, row}, {col + 2, row}},
         2},
        {"down across the boundary",
         col, row - 2, col + 1, row + 2,
         {{col, row - 2}, {col, row - 1}, {col + 1, row}, {col + 1, row + 1}, {col + 1, row + 2}},
         0},
        {"up across the boundary, given backwards",
         col + 1, row - 2, col, row + 2,
         {{col, row + 2}, {col, row + 1}, {col + 1, row}, {col + 1, row - 1}, {col + 1, row - 2}},
         0},
        {"dx = dy upwards from bank 1 to bank 0",
         col, row + 1, col + 3, row - 2,
         {{col, row + 1}, {col + 1, row}, {col + 2, row - 1}, {col + 3, row - 2}},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fillVideoMemory(SPAN, SENTINEL);
        state_->currentBank = -1;
        bios().clearCalls();
        line_(c.x1, c.y1, c.x2, c.y2, COLOUR);
        if (c.bankCalls)
            EXPECT_EQ(bankCalls(), c.bankCalls) << "a bank switch only when the bank changes";
        EXPECT_EQ(videoMemory(SPAN), with(c.pixels));
    }
}

TEST_P(KitBankedDrawing, ClearsFillThePageAcrossItsBanks)
{
    state_->maxY = 199; // 200 lines: two banks at 8 bits, eight at 32
    const uint32_t page = 200 * state_->bytesPerLine;
    ASSERT_LE(page, SPAN);
    const uint32_t colour = 0x00123456 | (GetParam() == 32 ? 0x78000000 : 0);
    clear_(colour);
    std::vector<uint8_t> want(SPAN, SENTINEL);
    for (uint32_t i = 0; i < page; ++i)
        if (bytes_ != 3 || i % state_->bytesPerLine < 640 * 3)
            want[i] = static_cast<uint8_t>(colour >> (8 * (i % state_->bytesPerLine % bytes_)));
    EXPECT_EQ(videoMemory(SPAN), want);
    EXPECT_EQ(bankCalls(), (page + 0xFFFF) / 0x10000);
}

TEST_P(KitBankedDrawing, TheCallersRegistersAreKept)
{
    state_->maxY = 199;
    expectCallersRegistersKept(*state_, 65536 / state_->bytesPerLine,
                               (65536 % state_->bytesPerLine) / bytes_);
}

INSTANTIATE_TEST_SUITE_P(Depths, KitBankedDrawing, testing::Values(8, 15, 16, 24, 32),
                         [](const testing::TestParamInfo<int32_t> &info) {
                             return std::to_string(info.param) + "bits";
                         });

class KitBanked24 : public BankedFixture {
protected:
    void SetUp() override
    {
        ProbeKit::SetUp();
        if (HasFatalFailure())
            return;
        install(24, 0x101);
    }
};

// A pixel from window offset 0xFFFD on: what fits at the end of bank 0,
// the rest at the start of bank 1.
TEST_F(KitBanked24, APixelAtTheEndOfABankGoesOnInTheNext)
{
    state_->bytesPerLine = 1920;
    for (uint32_t offset : {0xFFFCu, 0xFFFDu, 0xFFFEu, 0xFFFFu}) {
        SCOPED_TRACE(testing::Message() << "window offset 0x" << std::hex << offset);
        fillVideoMemory(SPAN, SENTINEL);
        state_->pageOffset = offset;
        state_->currentBank = -1;
        bios().clearCalls();
        pixel_(0, 0, 0xFF563412);
        std::vector<uint8_t> want(SPAN, SENTINEL);
        want[offset] = 0x12;
        want[offset + 1] = 0x34;
        want[offset + 2] = 0x56;
        EXPECT_EQ(videoMemory(SPAN), want);
        EXPECT_EQ(bankCalls(), offset + 2 > 0xFFFF ? 2u : 1u);
    }
}

// Lines of 21 pixels 65 bytes apart, so that a pixel of line 1008 starts
// at 0xFFFF: colour 0 clears the whole page, any other colour the pixels
// only.
TEST_F(KitBanked24, TheClearKeepsTheBytesPastEachLineUnlessTheColourIsZero)
{
    state_->bytesPerLine = 65;
    state_->maxX = 20;
    state_->maxY = 1015;
    const uint32_t page = 1016 * 65;
    for (uint32_t colour : {0x00123456u, 0xFF000000u}) {
        SCOPED_TRACE(testing::Message() << "colour 0x" << std::hex << colour);
        fillVideoMemory(SPAN, SENTINEL);
        state_->currentBank = -1;
        clear_(colour);
        std::vector<uint8_t> want(SPAN, SENTINEL);
        for (uint32_t i = 0; i < page; ++i) {
            if (colour & 0xFFFFFF)
                want[i] = i % 65 < 63 ? static_cast<uint8_t>(colour >> (8 * (i % 65 % 3))) : SENTINEL;
            else
                want[i] = 0;
        }
        EXPECT_EQ(videoMemory(SPAN), want);
    }
}

// --- 16 colours: four planes of mode 0x104 (1024x768, 128 bytes a line,
// two banks of each plane) ---

class KitPlanarDrawing : public BankedFixture {
protected:
    static constexpr uint32_t PLANE_SPAN = 0x20000; // two banks of each plane

    void SetUp() override
    {
        ProbeKit::SetUp();
        if (HasFatalFailure())
            return;
        install(4, 0x104);
        if (HasFatalFailure())
            return;
        state_->bytesPerLine = 128;
        state_->maxX = 1023;
        state_->maxY = 767;
        fillVideoMemory(4 * PLANE_SPAN, SENTINEL);
        bios().clearCalls();
    }
    // Video memory with the pixels of the colour in every plane; the
    // sentinel elsewhere.
    std::vector<uint8_t> with(const Pixels &pixels, uint8_t colour) const
    {
        return pbtest::drawn(4 * PLANE_SPAN, SENTINEL, {128, 0, state_->pageOffset}, pixels, colour);
    }
    void expectControllerAtDefaults(const char *after)
    {
        const kxsim::Vga &vga = *card().vga();
        const struct {
            uint8_t index, value;
        } defaults[] = {{0x00, 0x00}, {0x01, 0x00}, {0x03, 0x00}, {0x05, 0x00}, {0x07, 0x0F}, {0x08, 0xFF}};
        for (const auto &d : defaults)
            EXPECT_EQ(vga.graphics(d.index), d.value)
                << "graphics register " << int(d.index) << " after " << after;
        EXPECT_EQ(vga.sequencer(0x02) & 0x0F, 0x0F) << "every plane written after " << after;
    }
    // Writes and reads of the window since the log was cleared.
    static unsigned windowAccesses(kxsim::LogEntry::Dir dir)
    {
        unsigned n = 0;
        for (const kxsim::LogEntry &e : machine().log())
            n += e.kind == kxsim::LogEntry::Mmio && e.dir == dir && e.address >= 0xA0000 && e.address < 0xB0000;
        return n;
    }
};

TEST_F(KitPlanarDrawing, LinesSetTheirPixelsInEveryPlane)
{
    // pageOffset 64 puts the bank boundary at (512, 511).
    const int col = 512, row = 511;
    const uint8_t colour = 0x0A;
    const struct {
        const char *what;
        int x1, y1, x2, y2;
        Pixels pixels;
        uint32_t pageOffset;
        unsigned writes; // of the window
    } cases[] = {
        {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}, 0, 2},
        {"shallow, given backwards", 4, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}, 0, 2},
        {"a point", 3, 2, 3, 2, {{3, 2}}, 0, 1},
        {"dx = dy", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 0, 4},
        {"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}, 0, 5},
        {"steep into the next byte", 7, 0, 8, 4, {{7, 0}, {7, 1}, {8, 2}, {8, 3}, {8, 4}}, 0, 5},
        {"a run in one byte", 8, 3, 15, 3, {{8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}, {15, 3}}, 0,
         1},
        {"a run over three bytes", 6, 3, 17, 3,
         {{6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 3}, {14, 3}, {15, 3}, {16, 3}, {17, 3}},
         0,
         3},
        {"across the bank boundary along a line",
         col - 2, row, col + 1, row,
         {{col - 2, row}, {col - 1, row}, {col, row}, {col + 1, row}},
         64,
         2},
        {"up across the boundary, given backwards",
         col + 1, row - 2, col, row + 2,
         {{col, row + 2}, {col, row + 1}, {col + 1, row}, {col + 1, row - 1}, {col + 1, row - 2}},
         0,
         5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fillVideoMemory(4 * PLANE_SPAN, SENTINEL);
        state_->pageOffset = c.pageOffset;
        state_->currentBank = -1;
        machine().clearLog();
        line_(c.x1, c.y1, c.x2, c.y2, colour);
        EXPECT_EQ(windowAccesses(kxsim::LogEntry::Write), c.writes);
        EXPECT_EQ(videoMemory(4 * PLANE_SPAN), with(c.pixels, colour));
        expectControllerAtDefaults("a line");
    }
}

TEST_F(KitPlanarDrawing, TheCallersRegistersAreKept)
{
    expectCallersRegistersKept(*state_, 512, 40);
    expectControllerAtDefaults("the calls");
}

TEST_F(KitPlanarDrawing, APixelKeepsTheOtherPixelsOfItsByte)
{
    const struct {
        int x, y;
        uint8_t colour;
    } cases[] = {{0, 0, 0x0F}, {7, 0, 0x01}, {13, 200, 0x06}, {1023, 767, 0x09}, {3, 512, 0x00}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        fillVideoMemory(4 * PLANE_SPAN, SENTINEL);
        pixel_(c.x, c.y, c.colour);
        EXPECT_EQ(videoMemory(4 * PLANE_SPAN), with({{c.x, c.y}}, c.colour));
        EXPECT_EQ(state_->currentBank & 0xFF, c.y * 128 / 65536);
        expectControllerAtDefaults("a pixel");
    }
}

// The card's scan-out of mode 0x104 after a clear, two lines and a pixel:
// each shows in its own colour, through the BIOS's palette.
TEST_F(KitPlanarDrawing, TheCardShowsWhatTheRoutinesDrew)
{
    clear_(1);
    line_(0, 0, 1023, 0, 14);
    line_(1023, 767, 1023, 0, 12);
    pixel_(512, 600, 15);
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb = card().image(w, h);
    ASSERT_EQ(w, 1024u);
    ASSERT_EQ(h, 768u);
    auto at = [&](unsigned x, unsigned y) {
        const uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
        return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    };
    const uint32_t background = at(0, 767), top = at(0, 0), right = at(1023, 767), point = at(512, 600);
    EXPECT_EQ(std::set<uint32_t>({background, top, right, point}).size(), 4u) << "four colours";
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint32_t want = x == 1023 ? right : y == 0 ? top : x == 512 && y == 600 ? point : background;
            if (at(x, y) != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is #" << std::hex << at(x, y) << ", not #" << want;
                return;
            }
        }
}

TEST_F(KitPlanarDrawing, AClearFillsEveryPlaneOfThePage)
{
    const struct {
        const char *what;
        int32_t bytesPerLine, maxY;
        uint32_t pageOffset;
        uint8_t colour;
        unsigned bankCalls;
    } cases[] = {
        {"page 1 of 320x200, 8,000 bytes from 8,000", 40, 199, 8000, 0x05, 1},
        {"the whole of 1024x768, two banks", 128, 767, 0, 0x0C, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fillVideoMemory(4 * PLANE_SPAN, SENTINEL);
        state_->bytesPerLine = c.bytesPerLine;
        state_->maxY = c.maxY;
        state_->pageOffset = c.pageOffset;
        state_->currentBank = -1;
        bios().clearCalls();
        clear_(c.colour);
        std::vector<uint8_t> want(4 * PLANE_SPAN, SENTINEL);
        for (uint32_t k = c.pageOffset; k < c.pageOffset + uint32_t(c.maxY + 1) * c.bytesPerLine; ++k)
            for (int plane = 0; plane < 4; ++plane)
                want[4 * k + plane] = (c.colour >> plane) & 1 ? 0xFF : 0x00;
        EXPECT_EQ(videoMemory(4 * PLANE_SPAN), want);
        EXPECT_EQ(bankCalls(), c.bankCalls);
        expectControllerAtDefaults("a clear");
    }
}

} // namespace
