// accelmod's display start, retrace, palette and cursor entries (groups 2
// and 3) on the simulated ViRGE: what the raster took, what the DAC holds,
// the cursor registers and pattern, and the cursor in the scan-out image.
// The test module displayprobe makes a mode current without programming
// it; the tests program the scan-out registers themselves.
#include <gtest/gtest.h>
#include <png.h>
#include <string.h>
#include <unistd.h>

#include <stdexcept>

#include "ports.h"
#include "probe.h"
#include "kxsim/virgecursor.h"
#include "kxsim/virgedisplay.h"
#include "kxsim/virgeretrace.h"

using namespace kxaccel;
using namespace kxports;

namespace {

// Pairs the loaded module with its one resolved export. displayProbe() fills it once, and start()
// then uses the same module and function pointer for each card it sets up, so the module has to
// stay loaded.
struct DisplayProbe {
    BPD_module *module;
    int32_t (*makeCurrent)(uint32_t mode, const GA_crtcTimings *timing);
};

const DisplayProbe &displayProbe()
{
    // A function-local static runs its initialiser at the first call. When the lambda throws, the
    // static counts as not initialised and the next call tries again, so each test that needs the
    // probe reports the failure itself.
    static DisplayProbe p = [] {
        accelModule(); // the I/O permission
        DisplayProbe d{};
        d.module = BPD_load(KX_TEST_MODULE_DIR "/displayprobe.bpd");
        if (!d.module)
            throw std::runtime_error("displayprobe.bpd does not load");
        // The cast is where the export gets its type, and the compiler cannot check it. The
        // signature here has to follow the module's own when that changes.
        d.makeCurrent = reinterpret_cast<int32_t (*)(uint32_t, const GA_crtcTimings *)>(
            BPD_findExport(d.module, "_PROBE_makeCurrent"));
        if (!d.makeCurrent)
            throw std::runtime_error("displayprobe.bpd has no _PROBE_makeCurrent");
        return d;
    }();
    return p;
}

// Common ground of the tests below: start() sets up a card and fills the two function tables, a
// test calls the driver through them, and the result is read back from the simulated devices
// instead of from the driver. A test that loops over chips or modes calls start() for each case,
// so header_, driver_ and cursor_ belong to the latest one.
class DisplayTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so card errors are reported even when the test stopped
    // halfway.
    void TearDown() override
    {
        expectNoCardErrors();
    }

    // A started card of the description, its mode `mode` current, the
    // register window and the linear window on (as a mode set leaves them).
    void start(const std::string &virge, uint32_t mode, const GA_crtcTimings *timing = nullptr)
    {
        // The steps build on one another: the machine is configured before the module starts on
        // it, and starting fills header_, from which the function groups are then fetched.
        configureMachine(virge);
        DriverRecords records = defaultRecords();
        useFixedTimings(records);
        ASSERT_EQ(startModule(displayProbe().module, freshDir(), records, &header_), GA_INIT_OK) << virge;
        ASSERT_EQ(displayProbe().makeCurrent(mode, timing), 0) << std::hex << mode;
        driver_ = static_cast<GA_driverTable *>(header_->GetFunctionGroup(GA_GROUP_DRIVER, 0));
        cursor_ = static_cast<GA_cursorTable *>(header_->GetFunctionGroup(GA_GROUP_CURSOR, 0));
        ASSERT_NE(driver_, nullptr);
        ASSERT_NE(cursor_, nullptr);
        // The S3 extension registers take writes only after they are unlocked, so this comes
        // before CR53 and CR58.
        unlockS3();
        crtc(0x53, 0x08);
        crtc(0x58, 0x13);
    }
    // Both devices are looked up through card() at each use, so a test that configures several
    // machines in a loop reads the current one and keeps no reference into an earlier one.
    static kxsim::VirgeRetrace &raster() { return *kxsim::VirgeRetrace::of(card()); }
    static kxsim::VirgeCursor &hwCursor() { return *kxsim::VirgeCursor::of(card()); }
    // Takes a byte offset from the start of video memory and peeks at the machine directly, so
    // what it returns does not depend on the driver's own view of the memory.
    static uint8_t video(uint32_t offset) { return kxsim::machine().peek8(card().barBase() + offset); }
    static void setVideo(uint32_t offset, uint8_t value) { kxsim::machine().poke8(card().barBase() + offset, value); }

    GA_deviceHeader *header_ = nullptr;
    GA_driverTable *driver_ = nullptr;
    GA_cursorTable *cursor_ = nullptr;
};

} // namespace

// --- display start ---

TEST_F(DisplayTest, DisplayStartByDepthAsTheCrtcTakesItAtTheRetrace)
{
    // For packed pixels the offset is in bytes and the CRTC counts in fours: 640 * 100 + 3 = 64003
    // gives address 16000 and a remainder of 3, which AR13 takes doubled as 6. With 4 bits the
    // offset is in pixels, eight to an address: 0x1234 gives 0x246 and a panning of 4. Text
    // offsets are addresses already, and a panning of 8 means no shift for characters nine dots
    // wide.
    struct Case {
        const char *chip;
        uint32_t mode;
        uint32_t offset;
        uint32_t address; // CRTC start address
        uint8_t panning;  // AR13
        bool streams;     // the offset goes to the primary stream instead
    } cases[] = {
        {"dx", 0x101, 5, 1, 2, false},                 // 8 bits: a pixel past address 1
        {"dx", 0x101, 640 * 100 + 3, 16000, 6, false}, // 8 bits, line 100, pixel 3
        {"dx", 0x102, 5, 0, 5, false},                 // 4 bits: pixels
        {"dx", 0x102, 0x1234, 0x246, 4, false},
        {"dx", 0x003, 0x123, 0x123, 8, false},         // text
        {"dx", 0x111, 1280 * 10 + 6, 3201, 4, false},  // 16 bits
        {"dx", 0x1B0, 2560 * 3 + 8, 1922, 0, false},   // 32 bits
        {"dx", 0x101, 0x3FFFFC, 0xFFFFF, 0, false},    // CR69 holds bits 16-19
        {"vx", 0x112, 1920 * 2 + 3, 960, 6, false},    // 24 bits on the ViRGE/VX: CRTC
        {"gx2", 0x112, 9, 2, 2, false},                // and on the ViRGE/GX2
        {"dx", 0x112, 1920 * 7 + 9, 0, 0, true},       // 24 bits on the ViRGE/DX: streams
        {"virge", 0x112, 1920 * 7 + 9, 0, 0, true},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.chip) + " mode " + std::to_string(c.mode) + " offset " +
                           std::to_string(c.offset);
        start(std::string("chip=") + c.chip, c.mode);
        // Read before the move, because the streams cases have no CRTC value of their own to
        // expect: they must find the address and panning as they were on this card.
        kxsim::VirgeRetrace::Start before = raster().programmedStart();
        // The second argument asks for the wait, so the retrace that takes the new start has begun
        // when the call returns and shownStart() can be compared at once.
        driver_->MoveDisplayStart(c.offset, 1);
        EXPECT_TRUE(raster().inRetrace()) << what << ": the wait returns in the retrace";
        const kxsim::VirgeRetrace::Start &shown = raster().shownStart();
        if (c.streams) {
            EXPECT_EQ(shown.streamsStart, c.offset) << what;
            EXPECT_EQ(shown.crtcAddress, before.crtcAddress) << what << ": the CRTC start is left alone";
            EXPECT_EQ(shown.panning, before.panning) << what;
        } else {
            EXPECT_EQ(shown.crtcAddress, c.address) << what;
            EXPECT_EQ(shown.panning, c.panning) << what;
        }
        // Port 0x3C0 takes index and data by turns. If the driver left the flip-flop at data after
        // writing AR13, the next index written there would be stored as a value.
        EXPECT_FALSE(card().vga()->attributeFlipFlop()) << what << ": attribute flip-flop at the index";
    }
}

TEST_F(DisplayTest, FlipStatusGoesFromZeroToOneAcrossARetrace)
{
    start("chip=dx", 0x101);
    // The raster advances by status reads, not by time: a frame lasts 40 of them, and the retrace
    // takes 4.
    raster().setTiming(40, 4);
    crtc(0x11, 0x0C); // sync end 12, CR0-CR7 open, the latch held clear
    EXPECT_EQ(driver_->GetFlipStatus(), 0);
    // Two waits carry the raster through retraces while the latch is held clear, so the 0 that
    // follows comes from CR11 and not from a lack of retraces.
    driver_->WaitVerticalRetrace();
    driver_->WaitVerticalRetrace();
    EXPECT_EQ(driver_->GetFlipStatus(), 0) << "CR11 bit 4 clear holds the latch clear";

    driver_->MoveDisplayStart(640 * 8, 0);
    // From 0x0C, setting bit 4 alone gives 0x1C. A driver that wrote a fixed value here would lose
    // the sync end in bits 0-3 and could write-protect CR0-CR7 through bit 7.
    EXPECT_EQ(card().vga()->crtc(0x11), 0x1C) << "armed: bit 4 set, bit 5 clear, sync end kept";
    // Counted after the move, so that one more means the first retrace that follows it.
    unsigned retraces = raster().retracesBegun();
    EXPECT_EQ(driver_->GetFlipStatus(), 0) << "no retrace yet";
    EXPECT_NE(raster().shownStart().crtcAddress, 640u * 8 / 4) << "the new start is not shown yet";
    // Polling is what moves the raster on, so the loop brings the retrace about by itself. The
    // limit turns a latch that stays clear into a failure instead of an endless loop.
    int polls = 1;
    while (!driver_->GetFlipStatus() && polls < 1000)
        ++polls;
    ASSERT_LT(polls, 1000) << "the flip status never became 1";
    EXPECT_EQ(raster().retracesBegun(), retraces + 1) << "1 at the first retrace after the move";
    EXPECT_EQ(raster().shownStart().crtcAddress, 640u * 8 / 4) << "and that retrace took the new start";
    EXPECT_EQ(driver_->GetFlipStatus(), 1) << "the latch stays set";

    // The latch is still set from the first move, so the shown address is checked as well: it must
    // have gone from 1280 back to 0.
    driver_->MoveDisplayStart(0, 1);
    EXPECT_EQ(driver_->GetFlipStatus(), 1) << "a move that waits returns with the new start latched";
    EXPECT_EQ(raster().shownStart().crtcAddress, 0u);
}

TEST_F(DisplayTest, RetraceStatusAndTheWaitForItsStart)
{
    start("chip=dx", 0x101);
    raster().setTiming(20, 5);
    // From the second frame on, the wait is called while the previous retrace is still running:
    // with 5 reads to a retrace, the wait and the status check leave some over. A wait that
    // accepted the running retrace would return without a new one, and the count would not rise.
    for (int frame = 0; frame < 3; ++frame) {
        unsigned retraces = raster().retracesBegun();
        driver_->WaitVerticalRetrace();
        EXPECT_EQ(raster().retracesBegun(), retraces + 1) << "frame " << frame;
        EXPECT_EQ(driver_->InVerticalRetrace(), 1) << "frame " << frame;
    }
    int inRetrace = 0;
    // Forty reads are exactly two frames of 20, so the sum is 2 * 5 = 10 wherever in the frame the
    // loop starts.
    for (int i = 0; i < 40; ++i)
        inRetrace += driver_->InVerticalRetrace();
    EXPECT_EQ(inRetrace, 10) << "5 of every 20 reads";
}

TEST_F(DisplayTest, RetraceEndOffsetSetsTheVerticalSyncEnd)
{
    GA_crtcTimings t{};
    t.vSyncStart = 490;
    t.vSyncEnd = 492;
    start("chip=dx", 0x101, &t);
    // The low digit agrees with the timing: 492 is 0x1EC, so bits 0-3 hold 0xC. The 9 above it is
    // there to be preserved.
    crtc(0x11, 0x9C);
    EXPECT_EQ(driver_->GetRetraceEndOffset(), 2);
    // The offset counts lines from vSyncStart: 490 + 7 = 497 = 0x1F1, whose low four bits are 1,
    // and with the kept 9 the register reads 0x91.
    driver_->SetRetraceEndOffset(7);
    EXPECT_EQ(driver_->GetRetraceEndOffset(), 7);
    EXPECT_EQ(card().vga()->crtc(0x11), 0x91) << "(490 + 7) AND 15 in bits 0-3, bits 4-7 kept";
}

TEST_F(DisplayTest, SetBankWritesCr6A)
{
    // With 4 bits a bank number is multiplied by four before it is written, so 3 becomes 12; at
    // the other depths it goes in as it is. The 0x105 case shows that what lies above the low byte
    // is dropped.
    struct Case {
        uint32_t mode;
        int32_t bank;
        uint8_t cr6a;
    } cases[] = {{0x101, 3, 3}, {0x101, 0x1F, 0x1F}, {0x102, 3, 12}, {0x111, 0x105, 0x05}};
    for (const Case &c : cases) {
        start("chip=dx", c.mode);
        driver_->SetBank(c.bank);
        EXPECT_EQ(card().crtc(0x6A), c.cr6a) << "mode " << c.mode << " bank " << c.bank;
    }
}

// --- DAC ---

TEST_F(DisplayTest, PaletteReachesTheSixBitDacShiftedAndGammaRampsUnshifted)
{
    start("chip=dx", 0x101);
    // The record's order is blue, green, red, so the first entry has red 0x04, green 0x80 and blue
    // 0xFF. The values include ones below 4, which the shift by two turns to 0, and 0xFF, which
    // becomes 0x3F.
    const GA_paletteEntry entries[] = {{0xFF, 0x80, 0x04, 0}, {0x03, 0xFC, 0x7F, 0}, {0x40, 0x20, 0x10, 0}};
    driver_->LoadPalette(entries, 3, 10, 0);
    kxsim::Vga *vga = card().vga();
    for (int i = 0; i < 3; ++i) {
        kxsim::VgaColour c = vga->dac(static_cast<uint8_t>(10 + i));
        EXPECT_EQ(c.red, entries[i].red >> 2) << "entry " << 10 + i;
        EXPECT_EQ(c.green, entries[i].green >> 2) << "entry " << 10 + i;
        EXPECT_EQ(c.blue, entries[i].blue >> 2) << "entry " << 10 + i;
    }

    // Empties the log of the palette load above, so that the comparison sees the gamma ramp's port
    // writes alone.
    kxsim::machine().clearLog();
    driver_->LoadGammaRamp(entries, 2, 200, 0);
    std::vector<kxsim::LogEntry> log = kxsim::machine().portLog(0x3C8, 0x3C9);
    // Port and value are packed into one number, so a single comparison checks both along with the
    // order. The order matters: the DAC takes three data writes as one colour and then moves to
    // the next index by itself.
    std::vector<uint32_t> written;
    for (const kxsim::LogEntry &e : log)
        written.push_back(e.address << 16 | e.value);
    std::vector<uint32_t> expect = {0x3C8u << 16 | 200};
    for (int i = 0; i < 2; ++i)
        for (uint8_t v : {entries[i].red, entries[i].green, entries[i].blue})
            expect.push_back(0x3C9u << 16 | v);
    EXPECT_EQ(written, expect) << "the index, then red, green, blue as they come";
    // 0x04 fits in six bits and comes through whole; a shifted write would have left 1.
    EXPECT_EQ(vga->dac(200).red, 0x04) << "the 6-bit DAC keeps the low bits";

    kxsim::machine().clearLog();
    driver_->LoadPalette(entries, 0, 77, 0);
    log = kxsim::machine().portLog(0x3C8, 0x3C9);
    ASSERT_EQ(log.size(), 1u) << "count 0 writes only the first index";
    EXPECT_EQ(log[0].address, 0x3C8u);
    EXPECT_EQ(log[0].value, 77u);
}

TEST_F(DisplayTest, PaletteLoadThatWaitsStartsAtTheRetrace)
{
    start("chip=dx", 0x101);
    raster().setTiming(30, 3);
    const GA_paletteEntry grey = {0x80, 0x80, 0x80, 0};
    unsigned retraces = raster().retracesBegun();
    // The last argument asks for the wait. One more retrace than before, with the raster still
    // inside it, shows that the load neither went ahead at once nor let the retrace pass.
    driver_->LoadPalette(&grey, 1, 5, 1);
    EXPECT_EQ(raster().retracesBegun(), retraces + 1);
    EXPECT_TRUE(raster().inRetrace()) << "loaded at the start of a retrace";
    EXPECT_EQ(card().vga()->dac(5).red, 0x20);
}

// --- cursor registers and pattern ---

namespace {

// A cursor whose rows and columns hold a pattern of all four pixel kinds:
// mask bit, colour bit by (row + column) % 4.
GA_cursorImage fourKindCursor(int32_t hotX, int32_t hotY)
{
    // The planes start at zero, because the loops only OR bits in. A row takes 8 bytes, and the
    // leftmost pixel of a byte is its top bit: row 1, column 0 is kind 1, so it sets 0x80 in byte
    // 8 of the mask and nothing in the colour plane.
    GA_cursorImage image{};
    for (int row = 0; row < 64; ++row) {
        for (int col = 0; col < 64; ++col) {
            int kind = (row + col) % 4;
            uint8_t bit = static_cast<uint8_t>(0x80 >> (col % 8));
            if (kind & 1)
                image.maskPlane[row * 8 + col / 8] |= bit;
            if (kind & 2)
                image.colorPlane[row * 8 + col / 8] |= bit;
        }
    }
    image.hotX = hotX;
    image.hotY = hotY;
    return image;
}

} // namespace

TEST_F(DisplayTest, CursorPatternInTheLastUsableKilobyte)
{
    // usableKB is also the pattern's own kilobyte number: 64 x 64 pixels of two bits fill 1024
    // bytes. For 4095 = 0xFFF the pattern lies at 0x3FFC00, CR4C holds 0x0F and CR4D 0xFF. The 8
    // MB ViRGE/VX expects the last kilobyte of its first 4 MB.
    struct Case {
        const char *machine;
        uint32_t usableKB;
    } cases[] = {{"chip=dx memory=4M", 4095}, {"chip=dx memory=2M", 2047}, {"chip=vx memory=8M", 4095},
                 {"chip=gx2 memory=1M", 1023}};
    for (const Case &c : cases) {
        start(c.machine, 0x101);
        GA_cursorImage image = fourKindCursor(0, 0);
        // Hidden before the image is loaded, so the check at the end of the loop shows that
        // loading a pattern does not turn the cursor on.
        cursor_->SetCursorVisible(0);
        cursor_->SetCursorImage(&image);
        EXPECT_EQ(hwCursor().patternAddress(), c.usableKB * 1024) << c.machine;
        EXPECT_EQ(card().crtc(0x4D), c.usableKB & 0xFF) << c.machine;
        EXPECT_EQ(card().crtc(0x4C), c.usableKB >> 8) << c.machine;
        // Row 0 as bytes: AND (inverted mask) and XOR words, two bytes each.
        // Columns 0-7 have kinds 0 1 2 3 0 1 2 3: mask 0x55, colour 0x33.
        static const uint8_t row0[16] = {0xAA, 0xAA, 0x33, 0x33, 0xAA, 0xAA, 0x33, 0x33,
                                         0xAA, 0xAA, 0x33, 0x33, 0xAA, 0xAA, 0x33, 0x33};
        // Checks the stored bytes themselves; the pixel loop further down checks how the simulated
        // cursor reads them. A wrong byte order within the words would show here first.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(video(c.usableKB * 1024 + i), row0[i]) << c.machine << " byte " << i;
        using P = kxsim::VirgeCursor::Pixel;
        // mask 1 and colour 1: foreground; mask 1, colour 0: background;
        // mask 0: the screen, inverted where the colour bit is set.
        const P kinds[4] = {P::Screen, P::Background, P::Inverted, P::Foreground};
        // Samples both ends of the pattern and some places between, among them column 17 in the
        // second 16-pixel word, where a slip in the interleaving of AND and XOR words would show.
        for (int row : {0, 1, 37, 63})
            for (int col : {0, 1, 2, 3, 17, 62, 63})
                EXPECT_EQ(hwCursor().patternPixel(col, row), kinds[(row + col) % 4])
                    << c.machine << " pattern " << col << "," << row;
        EXPECT_FALSE(hwCursor().shown()) << c.machine;
    }
}

TEST_F(DisplayTest, CursorVisibilityIsBitZeroOfCr45)
{
    start("chip=dx", 0x101);
    crtc(0x45, 0x04); // another bit of the register
    // Whatever is not 0 must show the cursor. 2 has bit 0 clear and 0x100 has an empty low byte,
    // so a driver that copied bit 0 or tested one byte would fail. Bit 2, set beforehand, has to
    // survive each step.
    struct Step {
        int32_t visible;
        uint8_t cr45;
    } steps[] = {{1, 0x05}, {0, 0x04}, {2, 0x05}, {0x100, 0x05}, {-1, 0x05}, {0, 0x04}};
    for (const Step &s : steps) {
        cursor_->SetCursorVisible(s.visible);
        EXPECT_EQ(card().crtc(0x45), s.cr45) << "SetCursorVisible(" << s.visible << ")";
    }
    GA_cursorImage image = fourKindCursor(0, 0);
    cursor_->SetCursorVisible(1);
    cursor_->SetCursorImage(&image);
    EXPECT_EQ(card().crtc(0x45), 0x05) << "a new image keeps the cursor shown";
}

TEST_F(DisplayTest, CursorTopLeftIsThePointerLessTheHotSpot)
{
    // The registers cannot hold a negative position. With pointer 3 and hot spot 5 the left edge
    // would be -2, so left is 0 and the pattern starts 2 columns in. In mode 0x1F8 the pointer's
    // row is doubled but the hot spot's is not: 10 * 2 - 7 = 13, and 3 * 2 - 7 = -1 gives top 0
    // with 1 row skipped.
    struct Case {
        uint32_t mode;
        int32_t hotX, hotY, x, y;
        unsigned left, top, xOffset, yOffset;
    } cases[] = {
        {0x101, 5, 7, 3, 0, 0, 0, 2, 7},      // before both edges
        {0x101, 5, 7, 5, 7, 0, 0, 0, 0},      // the hot spot on the edge
        {0x101, 5, 7, 6, 8, 1, 1, 0, 0},      // no jump past it
        {0x101, 5, 7, 100, 50, 95, 43, 0, 0},
        {0x101, 63, 63, 0, 0, 0, 0, 63, 63},
        {0x101, 0, 0, 639, 479, 639, 479, 0, 0},
        {0x105, 10, 2, 1000, 700, 990, 698, 0, 0},
        {0x1F8, 5, 7, 10, 10, 5, 13, 0, 0},   // double-scanned rows: scan lines
        {0x1F8, 5, 7, 10, 3, 5, 0, 0, 1},
    };
    for (const Case &c : cases) {
        std::string what = "mode " + std::to_string(c.mode) + " hot " + std::to_string(c.hotX) + "," +
                           std::to_string(c.hotY) + " pointer " + std::to_string(c.x) + "," + std::to_string(c.y);
        start("chip=dx", c.mode);
        GA_cursorImage image = fourKindCursor(c.hotX, c.hotY);
        // The hot spot arrives with the image, so the image has to be set before the move that
        // subtracts it.
        cursor_->SetCursorImage(&image);
        cursor_->MoveCursor(c.x, c.y);
        const kxsim::VirgeCursor::Position &p = hwCursor().position();
        EXPECT_EQ(p.x, c.left) << what;
        EXPECT_EQ(p.y, c.top) << what;
        EXPECT_EQ(p.xOffset, c.xOffset) << what;
        EXPECT_EQ(p.yOffset, c.yOffset) << what;
    }
}

TEST_F(DisplayTest, CursorPositionTakesEffectWhenCr48IsWritten)
{
    start("chip=dx", 0x101);
    GA_cursorImage image = fourKindCursor(0, 0);
    cursor_->SetCursorImage(&image);
    cursor_->MoveCursor(10, 20);
    // The low bytes of X and Y are changed behind the driver's back, and the cursor must not
    // follow yet. This is why a move has to write CR48 last: otherwise a frame could show the new
    // X with the old Y.
    crtc(0x47, 0x80);
    crtc(0x49, 0x40);
    EXPECT_EQ(hwCursor().position().x, 10u);
    EXPECT_EQ(hwCursor().position().y, 20u);
    // The high byte of Y stays 0; writing it is what makes the pending 0x80 and 0x40 take effect
    // together.
    crtc(0x48, 0x00);
    EXPECT_EQ(hwCursor().position().x, 0x80u);
    EXPECT_EQ(hwCursor().position().y, 0x40u);
}

TEST_F(DisplayTest, CursorColoursInTheFormOfTheDepthAndChip)
{
    // Fields run blue, green, red, so the value used as a colour index is the third: 7 for fg and
    // 0xF0 for bg.
    const GA_paletteEntry fg = {0x01, 0x02, 0x07, 0}, bg = {0x88, 0x44, 0xF0, 0};
    const GA_paletteEntry white = {0xFF, 0xFF, 0xFF, 0}, red = {0x00, 0x00, 0xF8, 0};
    // The expected bytes are in writing order, low byte first. For bg in 5-6-5, red 0xF0 gives
    // 0x1E, green 0x44 gives 0x11 and blue 0x88 gives 0x11, together 0xF231, so 0x31 and then
    // 0xF2. Red 0xF8 in 5-5-5 is 0x7C00.
    struct Case {
        const char *chip;
        uint32_t mode;
        const GA_paletteEntry *foreground, *background;
        uint8_t cr4a[3], cr4b[3];
    } cases[] = {
        {"dx", 0x101, &fg, &bg, {7, 7, 7}, {0xF0, 0xF0, 0xF0}},          // colour index in red
        {"virge", 0x105, &fg, &bg, {7, 7, 7}, {0xF0, 0xF0, 0xF0}},
        {"vx", 0x101, &fg, &bg, {7, 7, 7}, {0xF0, 0xF0, 0xF0}},
        {"gx2", 0x101, &fg, &bg, {1, 2, 7}, {0x88, 0x44, 0xF0}},          // narrower than 1600: RGB
        {"gx2", 0x1ED, &fg, &bg, {7, 7, 7}, {0xF0, 0xF0, 0xF0}},          // 1600 wide: index
        {"dx", 0x110, &white, &red, {0xFF, 0x7F, 0}, {0x00, 0x7C, 0}},    // 15 bits: 5-5-5
        {"dx", 0x111, &white, &red, {0xFF, 0xFF, 0}, {0x00, 0xF8, 0}},    // 16 bits: 5-6-5
        {"vx", 0x110, &white, &red, {0xFF, 0xFF, 0}, {0x00, 0xF8, 0}},    // the ViRGE/VX: 5-6-5
        {"vx", 0x111, &fg, &bg, {0x00, 0x00, 0}, {0x31, 0xF2, 0}}, // components below a step are 0
        {"gx2", 0x110, &fg, &bg, {1, 2, 7}, {0x88, 0x44, 0xF0}},
        {"gx2", 0x111, &fg, &bg, {1, 2, 7}, {0x88, 0x44, 0xF0}},
        {"dx", 0x112, &fg, &bg, {1, 2, 7}, {0x88, 0x44, 0xF0}},
        {"dx", 0x1B0, &fg, &bg, {1, 2, 7}, {0x88, 0x44, 0xF0}},
        {"vx", 0x112, &fg, &bg, {1, 2, 7}, {0x88, 0x44, 0xF0}},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.chip) + " mode " + std::to_string(c.mode);
        start(std::string("chip=") + c.chip, c.mode);
        crtc(0x4A, 0xEE); // a stray byte: the driver's read of CR45 puts the stacks back
        crtc(0x4B, 0xEE);
        // CR4A and CR4B each take their three bytes through one index, one after another. Without
        // the reset, the stray byte would leave each colour one place further along.
        cursor_->SetCursorPalette(c.foreground, c.background);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(hwCursor().foreground()[i], c.cr4a[i]) << what << " CR4A byte " << i;
            EXPECT_EQ(hwCursor().background()[i], c.cr4b[i]) << what << " CR4B byte " << i;
        }
    }
}

// --- the simulated raster on its own ---

TEST_F(DisplayTest, SimulatedRasterLatchAndStatusPorts)
{
    // Does without start(), so no driver runs and the table pointers stay null: the test checks,
    // through the ports alone, the raster behaviour that the tests above rely on.
    configureMachine("chip=dx");
    accelModule(); // the I/O permission
    raster().setTiming(8, 2);
    std::string bits3;
    // Sixteen reads are two whole frames, which leaves the raster at the start of a frame for the
    // next steps.
    for (int i = 0; i < 16; ++i)
        bits3 += (inb(0x3DA) & 0x08) ? '1' : '0';
    EXPECT_EQ(bits3, "0000001100000011") << "input status 1 bit 3: 2 of every 8 reads";

    crtc(0x11, 0x00);
    int set = 0;
    for (int i = 0; i < 16; ++i)
        set += (inb(0x3C2) & 0x80) ? 1 : 0;
    EXPECT_EQ(set, 0) << "CR11 bit 4 clear holds the latch clear across retraces";
    // Armed at a frame's start: six reads find the latch clear, the seventh meets the retrace, and
    // the latch then stays set. Unlike bit 3 of input status 1, it would outlast the retrace.
    crtc(0x11, 0x10);
    std::string bits7;
    for (int i = 0; i < 8; ++i)
        bits7 += (inb(0x3C2) & 0x80) ? '1' : '0';
    EXPECT_EQ(bits7, "00000011") << "input status 0 bit 7 from the first read of the next retrace on";
    crtc(0x11, 0x00);
    EXPECT_EQ(inb(0x3C2) & 0x80, 0) << "cleared by CR11 bit 4 = 0";
    // Writing both halves of the start address changes what is programmed, not what is shown.
    crtc(0x0D, 0x34);
    crtc(0x0C, 0x12);
    EXPECT_NE(raster().shownStart().crtcAddress, 0x1234u);
    // Eight reads make a full frame, so a retrace begins among them wherever the raster stood.
    for (int i = 0; i < 8; ++i)
        inb(0x3DA);
    EXPECT_EQ(raster().shownStart().crtcAddress, 0x1234u) << "taken at the retrace";
}
