// The text console on the simulated ViRGE: the built-in modes as the
// registers, plane 2 and the scan-out show them, the console given back as
// found, and output read back from the screen as the display shows it.
#include <fcntl.h>
#include <pty.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "conio.h"
#include "kxsim/console.h"
#include "kxsim/vga.h"
#include "kxsim/virgedisplay.h"
#include "pmhost.h"

using kxsim::machine;

namespace {

// The lookup runs anew on each call, so the reference follows a machine that SetUp has configured
// again. The result is dereferenced at once, so the machine must already be configured with a
// device of that name.
kxsim::Virge &card() { return *machine().find<kxsim::Virge>("virge"); }
kxsim::Vga &vga() { return *machine().find<kxsim::Vga>("vga"); }
// The linear aperture interleaves the four VGA planes, so byte k of plane 2 lies at 4k + 2. Row 0
// of glyph 1, at plane offset 32, is read at barBase + 130.
uint8_t plane2(uint32_t offset) { return machine().peek8(card().barBase() + 4 * offset + 2); }

// The 60 registers as the device holds them, in the register set's layout.
TXT_registerSet deviceRegisters()
{
    TXT_registerSet r;
    for (int i = 0; i < 24; ++i)
        r.crtc[i] = vga().crtc(i);
    for (int i = 0; i < 21; ++i)
        r.attribute[i] = vga().attribute(i);
    for (int i = 0; i < 9; ++i)
        r.graphics[i] = vga().graphics(i);
    for (int i = 0; i < 5; ++i)
        r.sequencer[i] = vga().sequencer(i);
    r.misc = vga().misc();
    return r;
}

std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    // Two hex digits, a space and the terminating zero fill the four bytes exactly.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02X ", p[i]);
        s += b;
    }
    return s;
}

// Register sets are compared as text, so a failed EXPECT_EQ prints both sets with their groups
// named and the differing byte can be read off.
std::string describe(const TXT_registerSet &r)
{
    return "CRTC " + hex(r.crtc, 24) + "\nattribute " + hex(r.attribute, 21) + "\ngraphics " + hex(r.graphics, 9) +
           "\nsequencer " + hex(r.sequencer, 5) + "\nmisc " + hex(&r.misc, 1);
}

// The screen as the display shows it.
struct Screen {
    unsigned columns = 0, rows = 0;
    std::vector<kxsim::TextCell> cells;
    // Cells are stored row after row, and the index is not range-checked. An x at or past
    // `columns` lands in a following row, so callers keep x and y on the screen.
    const kxsim::TextCell &at(unsigned x, unsigned y) const { return cells[y * columns + x]; }
    // Characters of a row from `x`, `n` of them.
    std::string text(unsigned x, unsigned y, unsigned n) const
    {
        std::string s;
        for (unsigned i = 0; i < n; ++i)
            s += static_cast<char>(at(x + i, y).character);
        return s;
    }
};

// A snapshot: output written later does not appear in it, so tests call this again after further
// drawing. textScreen reports the size through the two references.
Screen screen()
{
    Screen s;
    s.cells = kxsim::VirgeDisplay::of(card())->textScreen(s.columns, s.rows);
    return s;
}

// A machine with the standard VGA, a ViRGE/DX and the virtual consoles; the
// test's standard input is a VT, the console the library takes.
class TextConsole : public ::testing::Test {
protected:
    // SetUp puts a virtual console on descriptor 0, so the runner's own standard input is
    // duplicated first and put back once the suite ends.
    static void SetUpTestSuite() { savedStdin_ = dup(0); }
    static void TearDownTestSuite()
    {
        dup2(savedStdin_, 0);
        close(savedStdin_);
    }
    void SetUp() override
    {
        // The simulated machine has to exist before /dev/tty1 is opened and before the library is
        // used, hence the order of these steps.
        kxsim::configure("vga\nvirge 00:0d.0 chip=dx memory=1M\nconsole active=1\n");
        machine().setRecordErrors(true);
        PM_init();
        int vt = open("/dev/tty1", O_RDWR);
        // A failed open ends SetUp here, before -1 could reach dup2. After a successful one
        // descriptor 0 keeps the console open, and the extra descriptor is closed.
        ASSERT_GE(vt, 0);
        dup2(vt, 0);
        close(vt);
    }
    void TearDown() override
    {
        // Restoring comes before the errors are collected, so an illegal device access made by
        // TXT_restore itself also fails the test.
        TXT_restore();
        std::vector<std::string> errors = machine().takeErrors();
        for (const std::string &e : errors)
            ADD_FAILURE() << "device error: " << e;
    }
    static int savedStdin_;
};
int TextConsole::savedStdin_ = -1;

// The console as a program finds it: a text mode of its own (cursor,
// cursor shape, palette, a font) that differs from every built-in mode.
void foundConsole()
{
    kxsim::Vga &v = vga();
    v.setCrtc(0x0A, 0x0B);
    v.setCrtc(0x0B, 0x0C);
    v.setCrtc(0x0E, 0x03);
    v.setCrtc(0x0F, 0x21);
    for (int i = 0; i < 16; ++i)
        v.setAttribute(i, static_cast<uint8_t>(0x3F - i));
    // k * 7 alone repeats every 256 bytes. Adding k >> 8 shifts each 256-byte block by one more,
    // for example 0 at k = 0 but 1 at k = 256, so a font block restored to the wrong place is
    // noticed.
    for (uint32_t k = 0; k < 8192; ++k)
        machine().poke8(card().barBase() + 4 * k + 2, static_cast<uint8_t>(k * 7 + (k >> 8)));
}

std::vector<uint8_t> plane2Font()
{
    std::vector<uint8_t> f(8192);
    for (uint32_t k = 0; k < f.size(); ++k)
        f[k] = plane2(k);
    return f;
}

} // namespace

TEST_F(TextConsole, EachModeLoadsItsRegistersFontAndScanOut)
{
    // 80x25 as a table; 80x50 and 80x43 by their differences.
    TXT_registerSet m25 = {
        {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E,
         0x00, 0x00, 0x00, 0xA0, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3},
        {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
         0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
        {0x03, 0x00, 0x03, 0x00, 0x02},
        0x67};
    TXT_registerSet m50 = m25;
    m50.crtc[9] = 0x47;
    m50.crtc[10] = 0x06;
    m50.crtc[11] = 0x07;
    TXT_registerSet m43 = m50;
    // The display end is 0x57 plus bit 8 from CRTC 7 (0x1F, bit 1 set), so 0x157 = 343, which is
    // 344 lines or 43 rows of 8. Sequencer 1 selects 8-dot instead of 9-dot characters, so the
    // width falls from 720 to 640. The attribute changes follow from that: no ninth-dot line
    // graphics and no panning offset of 8.
    m43.crtc[16] = 0x83;
    m43.crtc[17] = 0x85;
    m43.crtc[18] = 0x57;
    m43.crtc[21] = 0x63;
    m43.crtc[22] = 0xBA;
    m43.attribute[16] = 0x08;
    m43.attribute[19] = 0x00;
    m43.sequencer[1] = 0x01;
    m43.misc = 0xA3;
    struct Mode {
        const char *name;
        void (*set)(void);
        const TXT_registerSet &registers;
        const uint8_t *font;
        int rows;
        unsigned width, height;
    } modes[] = {
        {"80x50", TXT_setMode80x50, m50, TXT_font8x8, 50, 720, 400},
        {"80x43", TXT_setMode80x43, m43, TXT_font8x8, 43, 640, 344},
        {"80x25", TXT_setMode80x25, m25, TXT_font8x16, 25, 720, 400},
    };
    // Starting from a foreign console with noise in plane 2 means that matching registers and
    // zeros below the glyphs must have been written by the mode call, not left over.
    foundConsole();
    for (const Mode &m : modes) {
        m.set();
        TXT_registerSet now = deviceRegisters();
        EXPECT_EQ(describe(now), describe(m.registers)) << m.name;
        // A font record holds the cell height in byte 1 and packed glyphs from byte 2, while plane
        // 2 gives each glyph a 32-byte slot. For 'A' (65) in the 8x16 font, record bytes from 2 +
        // 65 x 16 = 1042 are compared with plane bytes from 2080, and the slot's last 16 bytes
        // must be zero.
        unsigned h = m.font[1], wrong = 0;
        for (unsigned c = 0; c < 256; ++c)
            for (unsigned row = 0; row < 32; ++row)
                wrong += plane2(32 * c + row) != (row < h ? m.font[2 + c * h + row] : 0);
        EXPECT_EQ(wrong, 0u) << m.name << ": plane 2 holds glyph c at 32 x c, then zeros";
        // The register bytes can match while the picture is still wrong, so the decoded scan-out
        // is checked as well, and the library's own idea of the size against both.
        kxsim::VirgeScanOut s = kxsim::VirgeDisplay::of(card())->scanOut();
        EXPECT_EQ(s.format, kxsim::PixelFormat::Text) << m.name;
        EXPECT_EQ(s.width, m.width) << m.name;
        EXPECT_EQ(s.height, m.height) << m.name;
        EXPECT_FALSE(s.screenOff) << m.name;
        EXPECT_EQ(TXT_screenWidth(), 80) << m.name;
        EXPECT_EQ(TXT_screenHeight(), m.rows) << m.name;
        Screen shown = screen();
        EXPECT_EQ(shown.columns, 80u) << m.name;
        EXPECT_EQ(shown.rows, static_cast<unsigned>(m.rows)) << m.name;
    }
}

TEST_F(TextConsole, RestoreGivesBackTheConsoleAsFirstFound)
{
    struct Case {
        const char *what;
        bool initFirst;
    } cases[] = {{"TXT_init, then 80x50", true}, {"80x50 as the first call", false}};
    for (const Case &c : cases) {
        // The fixture has already run SetUp once. Running it again gives each case a newly
        // configured machine and console, so the second case really has TXT_setMode80x50 as the
        // first library call on it.
        SetUp();
        foundConsole();
        // Taken before any TXT_ call of the case. Whichever call comes first, TXT_init or the mode
        // switch, must have captured this same state before changing it.
        TXT_registerSet before = deviceRegisters();
        std::vector<uint8_t> fontBefore = plane2Font();
        if (c.initFirst)
            TXT_init();
        TXT_setMode80x50();
        TXT_gotoXY(30, 40);
        TXT_puts("text in 80x50");
        // Without a real difference at this point, the equality after TXT_restore would prove
        // nothing.
        ASSERT_NE(describe(deviceRegisters()), describe(before)) << c.what;
        // Emptied so that the non-empty log checked below can come only from TXT_restore.
        machine().clearLog();
        TXT_restore();
        EXPECT_EQ(describe(deviceRegisters()), describe(before)) << c.what;
        EXPECT_TRUE(plane2Font() == fontBefore) << c.what << ": the 8,192 bytes of plane 2";
        EXPECT_FALSE(machine().portLog().empty()) << c.what;

        // A second restore has nothing to give back.
        machine().clearLog();
        TXT_restore();
        EXPECT_TRUE(machine().portLog().empty()) << c.what << ": a second TXT_restore";
    }
}

TEST_F(TextConsole, RestoreWithoutInitTouchesNoPort)
{
    // Drops whatever set-up logged, leaving just the accesses of TXT_restore to be judged.
    machine().clearLog();
    TXT_restore();
    EXPECT_TRUE(machine().portLog().empty());
}

TEST_F(TextConsole, RegisterLoadTakesTheSequencerAndCrtcLockFirstAndTheAttributesThroughTheFlipFlop)
{
    TXT_init();
    machine().clearLog();
    TXT_loadRegisters(&TXT_mode80x43);
    std::vector<kxsim::LogEntry> log = machine().portLog();
    auto write = [](uint16_t port, uint8_t value) { return kxsim::LogEntry{kxsim::LogEntry::Port, kxsim::LogEntry::Write, 1, port, value}; };
    // The 0 is never compared: the check of the head looks at values for writes alone, and for
    // reads at direction and address.
    auto read = [](uint16_t port) { return kxsim::LogEntry{kxsim::LogEntry::Port, kxsim::LogEntry::Read, 1, port, 0}; };
    // These 16 accesses must come in this order. The sequencer is held in reset (0x01) while its
    // registers change and released with 0x03. Register 1 gets 0x21, the table's 0x01 plus the
    // screen-off bit, to blank the picture during the load. CR11's bit 7 locks CRTC 0 to 7, so it
    // is cleared before the CRTC values follow.
    std::vector<kxsim::LogEntry> head = {
        write(0x3C2, 0xA3),
        write(0x3C4, 0), write(0x3C5, 0x01),       // synchronous reset
        write(0x3C4, 1), write(0x3C5, 0x21),       // screen off
        write(0x3C4, 2), write(0x3C5, 0x03), write(0x3C4, 3), write(0x3C5, 0x00),
        write(0x3C4, 4), write(0x3C5, 0x02),
        write(0x3C4, 0), write(0x3C5, 0x03),
        write(0x3D4, 0x11), read(0x3D5), write(0x3D5, 0x0E), // CR11's protection bit off (0x8E as found)
    };
    // Two accesses for each of 24 CRTC and 9 graphics registers, three for each of 21 attributes,
    // and at least five to turn the screen on: 16 + 48 + 18 + 63 + 5 = 150. Asserting this first
    // keeps the indexing below inside the log.
    ASSERT_GE(log.size(), head.size() + 48 + 18 + 63 + 5);
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(log[i].dir, head[i].dir) << "access " << i;
        EXPECT_EQ(log[i].address, head[i].address) << "access " << i;
        if (head[i].dir == kxsim::LogEntry::Write)
            EXPECT_EQ(log[i].value, head[i].value) << "access " << i;
    }
    size_t at = head.size();
    // Log entries 16 to 63. The ascending order matters, because the value for register 17 (0x85)
    // sets the protection bit again, by which time registers 0 to 7 are already written.
    for (unsigned i = 0; i < 24; ++i, at += 2) {
        EXPECT_EQ(log[at].address, 0x3D4u);
        EXPECT_EQ(log[at].value, i);
        EXPECT_EQ(log[at + 1].value, TXT_mode80x43.crtc[i]) << "CRTC " << i;
    }
    for (unsigned i = 0; i < 9; ++i, at += 2) {
        EXPECT_EQ(log[at].address, 0x3CEu);
        EXPECT_EQ(log[at + 1].value, TXT_mode80x43.graphics[i]) << "graphics " << i;
    }
    // Port 0x3C0 takes index and value in turn, and reading 0x3DA makes the next write an index.
    // Indexes 0 to 20 leave bit 5 clear, which cuts the palette off from the display, so the load
    // has to end with the separate write of 0x20.
    for (unsigned i = 0; i < 21; ++i, at += 3) {
        EXPECT_EQ(log[at].address, 0x3DAu) << "attribute " << i << ": the flip-flop reset first";
        EXPECT_EQ(log[at].dir, kxsim::LogEntry::Read);
        EXPECT_EQ(log[at + 1].address, 0x3C0u);
        EXPECT_EQ(log[at + 1].value, i);
        EXPECT_EQ(log[at + 2].value, TXT_mode80x43.attribute[i]) << "attribute " << i;
    }
    // The screen on again: SR01 bit 5 cleared, then the palette source.
    EXPECT_EQ(log.back().address, 0x3C0u);
    EXPECT_EQ(log.back().value, 0x20u);
    EXPECT_EQ(log[log.size() - 2].address, 0x3DAu);
    EXPECT_EQ(vga().sequencer(1) & 0x20, 0);
}

namespace {

// One output case: what is done in a window of the 80x25 screen, then
// rows of the window as shown and the cursor.
struct OutputCase {
    const char *what;
    // Inclusive window bounds in screen coordinates, so a window from 0 to 9 is ten columns wide.
    int left, top, right, bottom;
    // Runs after the window is set and cleared, with attribute 7, a blank background and wrap mode
    // 1 in force unless it changes them.
    std::function<void()> act;
    std::vector<std::string> rows; // from the window's top, each cut to the window's width
    // The expected cursor, counted from the window's top left corner, not the screen's.
    int x, y;
    // What else the case shows: "" when it holds, else what went wrong.
    std::function<std::string(const Screen &)> more = nullptr;
};

// Returns an empty string on a match, so several checks can be joined with + and the sum stays
// empty only if they all hold.
std::string expectValue(const char *what, int got, int want)
{
    return got == want ? "" : std::string(what) + " " + std::to_string(got) + ", expected " + std::to_string(want);
}

// The comparison guards the unsigned subtraction: a string already n long or longer comes back
// unchanged instead of asking for a huge run of blanks.
std::string padded(const std::string &s, size_t n) { return s + std::string(n > s.size() ? n - s.size() : 0, ' '); }

// Coordinates are relative to the window. These writes leave the cursor where it was, which is why
// cases that fill and then scroll can expect it at 0, 0.
void fillRows(const std::vector<std::string> &rows)
{
    for (size_t y = 0; y < rows.size(); ++y)
        TXT_writeStringAttr(0, static_cast<int>(y), 7, rows[y].c_str());
}

} // namespace

TEST_F(TextConsole, OutputEdgeCasesReadBackFromTheScreen)
{
    // Rows listed are compared over the whole window width, padded with blanks; rows not listed
    // are not checked. In the first case "abc defghi" fills the ten columns, the j no longer fits,
    // and the whole word moves down: "abc" stays, "defghij" starts row 1 and the cursor ends at 7,
    // 1. In the last, the source row "ghij" must survive although the copy of the row above it
    // lands on part of it.
    const OutputCase cases[] = {
        {"word wrap keeps the first word and carries the rest", 0, 0, 9, 3,
         [] { TXT_setWrapMode(2); TXT_puts("abc defghij"); }, {"abc", "defghij"}, 7, 1},
        {"word wrap breaks a word longer than the window like mode 1", 0, 0, 9, 3,
         [] { TXT_setWrapMode(2); TXT_puts("abcdefghijkl"); }, {"abcdefghij", "kl"}, 2, 1},
        {"word wrap carries a word started after column 0", 0, 0, 9, 3,
         [] { TXT_setWrapMode(2); TXT_gotoXY(6, 0); TXT_puts("wxyz"); }, {"", "wxyz"}, 4, 1},
        {"mode 1 continues on the next row", 0, 0, 9, 3, [] { TXT_puts("abcdefghijkl"); }, {"abcdefghij", "kl"}, 2, 1},
        {"mode 0 continues at column 0 of the same row", 0, 0, 9, 3,
         [] { TXT_setWrapMode(0); TXT_puts("abcdefghijkl"); }, {"klcdefghij", ""}, 2, 0},
        {"a newline on the last row scrolls the window up", 2, 1, 11, 3,
         [] { fillRows({"r0", "r1", "r2"}); TXT_gotoXY(3, 2); TXT_puts("x\ny"); }, {"r1", "r2 x", "y"}, 1, 2},
        {"TXT_putc line feed keeps the column", 0, 0, 9, 3, [] { TXT_gotoXY(4, 1); TXT_putc('\n'); TXT_putc('q'); },
         {"", "", "    q"}, 5, 2},
        {"TXT_puts newline returns to column 0", 0, 0, 9, 3, [] { TXT_gotoXY(4, 1); TXT_puts("\nq"); }, {"", "", "q"}, 1, 2},
        {"TXT_putc wraps at the right edge in mode 1", 0, 0, 2, 3, [] { TXT_puts("ab"); TXT_putc('c'); TXT_putc('d'); },
         {"abc", "d"}, 1, 1},
        {"a backspace at column 0 with nothing pending does nothing", 0, 0, 9, 3, [] { TXT_puts("\b"); }, {""}, 0, 0},
        {"two letters, a backspace and a third", 0, 0, 9, 3, [] { TXT_puts("ab\bc"); }, {"ac"}, 2, 0},
        {"a carriage return writes over the row", 0, 0, 9, 3, [] { TXT_puts("abcd\rxy"); }, {"xycd"}, 2, 0},
        {"a form feed clears and homes", 0, 0, 9, 3, [] { fillRows({"r0", "r1"}); TXT_puts("ab\fc"); }, {"c", ""}, 1, 0},
        {"scroll up by 1", 0, 0, 9, 2, [] { fillRows({"r0", "r1", "r2"}); TXT_scroll(1, 1); }, {"r1", "r2", ""}, 0, 0},
        {"scroll down by 1", 0, 0, 9, 2, [] { fillRows({"r0", "r1", "r2"}); TXT_scroll(2, 1); }, {"", "r0", "r1"}, 0, 0},
        {"scroll left by 2", 0, 0, 5, 1, [] { fillRows({"abcdef", "ghijkl"}); TXT_scroll(3, 2); }, {"cdef", "ijkl"}, 0, 0},
        {"scroll right by 2", 0, 0, 5, 1, [] { fillRows({"abcdef", "ghijkl"}); TXT_scroll(4, 2); }, {"  abcd", "  ghij"}, 0, 0},
        {"scroll up by the height clears and homes", 0, 0, 9, 2,
         [] { fillRows({"r0", "r1", "r2"}); TXT_gotoXY(5, 2); TXT_scroll(1, 3); }, {"", "", ""}, 0, 0},
        {"scroll left by the width blanks and keeps the cursor", 0, 0, 5, 1,
         [] { fillRows({"abcdef", "ghijkl"}); TXT_gotoXY(3, 1); TXT_scroll(3, 6); }, {"", ""}, 3, 1},
        {"scroll in direction 5 does nothing", 0, 0, 5, 1,
         [] { fillRows({"abcdef"}); TXT_gotoXY(2, 1); TXT_scroll(5, 1); }, {"abcdef", ""}, 2, 1},
        {"scroll by 0 clears", 0, 0, 5, 1, [] { fillRows({"abcdef"}); TXT_gotoXY(2, 1); TXT_scroll(2, 0); }, {"", ""}, 0, 0},
        {"delete line moves the rows below up", 0, 0, 9, 3,
         [] { fillRows({"r0", "r1", "r2", "r3"}); TXT_gotoXY(4, 1); TXT_deleteLine(); }, {"r0", "r2", "r3", ""}, 4, 1},
        {"insert line pushes the rows down", 0, 0, 9, 3,
         [] { fillRows({"r0", "r1", "r2", "r3"}); TXT_gotoXY(4, 1); TXT_insertLine(); }, {"r0", "", "r1", "r2"}, 4, 1},
        {"clear to the end of the row", 0, 0, 9, 1,
         [] { fillRows({"abcdefghij", "klm"}); TXT_gotoXY(3, 0); TXT_clearEol(); }, {"abc", "klm"}, 3, 0},
        {"cells outside the window are not written", 0, 0, 3, 1,
         [] {
             // The window is 4 by 2. The three X cells lie just past the right, left and bottom
             // edges, and Y goes to the last cell inside. The string from column 2 has room for
             // "ab" alone, and the one in row -1 vanishes.
             TXT_writeCharAttr(4, 0, 7, 'X');
             TXT_writeCharAttr(-1, 0, 7, 'X');
             TXT_writeCharAttr(0, 2, 7, 'X');
             TXT_writeCharAttr(3, 1, 7, 'Y');
             TXT_writeStringAttr(2, 0, 7, "abcdef");
             TXT_writeStringAttr(0, -1, 7, "X");
         },
         {"  ab", "   Y"}, 0, 0},
        {"background colour set, foreground kept", 0, 0, 9, 1,
         [] { TXT_setBackColor(0x1E); TXT_puts("a"); TXT_setForeColor(0x21); TXT_puts("b"); }, {"ab"}, 2, 0,
         [](const Screen &s) {
             // The low four bits of each colour count. Background 0x1E puts E in the high half of
             // 7, giving 0xE7; foreground 0x21 then replaces the low half with 1, giving 0xE1.
             return expectValue("attribute of a", s.at(0, 0).attribute, 0xE7) +
                    expectValue("attribute of b", s.at(1, 0).attribute, 0xE1);
         }},
        {"the background fills what is cleared", 0, 0, 9, 1,
         [] { TXT_puts("abcd"); TXT_setBackground(0x1E, '-'); TXT_gotoXY(2, 0); TXT_clearEol(); }, {"ab--------"}, 2, 0,
         [](const Screen &s) { return expectValue("attribute of the fill", s.at(9, 0).attribute, 0x1E); }},
        {"a window larger than the screen is cut to it", 0, 0, 9, 1, [] { TXT_setWindow(-5, -5, 200, 200); }, {""}, 0, 0,
         [](const Screen &) {
             // All four bounds are clipped to the 80x25 screen. Setting the window changes no
             // cells, so the frame checks of this case still hold for its original window.
             int l, t, r, b;
             TXT_getWindow(&l, &t, &r, &b);
             return expectValue("left", l, 0) + expectValue("top", t, 0) + expectValue("right", r, 79) +
                    expectValue("bottom", b, 24) + expectValue("TXT_maxX", TXT_maxX(), 79) +
                    expectValue("TXT_maxY", TXT_maxY(), 24);
         }},
        {"a cursor shape reads back as set", 0, 0, 9, 1, [] { TXT_setCursorShape(0x0D0E); }, {""}, 0, 0,
         [](const Screen &) {
             return expectValue("shape", TXT_getCursorShape(), 0x0D0E) + expectValue("CRTC 10", vga().crtc(10), 0x0D) +
                    expectValue("CRTC 11", vga().crtc(11), 0x0E);
         }},
        {"the cursor hidden", 0, 0, 9, 1, [] { TXT_hideCursor(); }, {""}, 0, 0,
         [](const Screen &) { return expectValue("shape", TXT_getCursorShape(), 0x2000); }},
        {"a move of overlapping rectangles", 0, 0, 5, 2,
         [] { fillRows({"abcdef", "ghijkl"}); TXT_moveText(0, 0, 3, 1, 2, 1); }, {"abcdef", "ghabcd", "  ghij"}, 0, 0},
    };
    TXT_setMode80x25();
    for (const OutputCase &c : cases) {
        // Settings survive from one case to the next, so they are put back each time. The full
        // window has to come first, because the frame is painted in window coordinates and must
        // reach outside the window set afterwards.
        TXT_setWindow(0, 0, 79, 24);
        TXT_setAttr(7);
        TXT_setBackground(7, ' ');
        TXT_setWrapMode(1);
        // Only the rows the cases use are cleared, and a frame around the
        // window shows what spills out of it.
        TXT_fillText(0, 0, 20, 6, 0x07, '#');
        // Clearing touches just the inside of the new window, which leaves the '#' frame standing
        // around it, and the case starts with the cursor at 0, 0.
        TXT_setWindow(c.left, c.top, c.right, c.bottom);
        TXT_clear();
        c.act();
        Screen s = screen();
        unsigned width = static_cast<unsigned>(c.right - c.left + 1);
        for (size_t y = 0; y < c.rows.size(); ++y)
            EXPECT_EQ(s.text(c.left, c.top + y, width), padded(c.rows[y], width)) << c.what << ": row " << y;
        // A window at column 0 has no left neighbour, and left - 1 would turn into a huge unsigned
        // column.
        if (c.left > 0)
            EXPECT_EQ(s.text(c.left - 1, c.top, 1), "#") << c.what << ": left of the window";
        EXPECT_EQ(s.text(c.right + 1, c.top, 1), "#") << c.what << ": right of the window";
        EXPECT_EQ(s.text(c.left, c.bottom + 1, 1), "#") << c.what << ": below the window";
        EXPECT_EQ(TXT_whereX(), c.x) << c.what;
        EXPECT_EQ(TXT_whereY(), c.y) << c.what;
        // The CRTC counts cells from the start of the screen, not of the window. For the window at
        // 2, 1 with the cursor at 1, 2 this is (1 + 2) x 80 + 2 + 1 = 243.
        unsigned location = (c.top + c.y) * 80 + c.left + c.x;
        EXPECT_EQ(vga().crtc(14) * 256u + vga().crtc(15), location) << c.what << ": the hardware cursor";
        // An empty std::function throws when called, so cases without an extra check are skipped.
        if (c.more)
            EXPECT_EQ(c.more(s), "") << c.what;
    }
}

TEST_F(TextConsole, AttributesBackgroundAndRectanglesOfCells)
{
    TXT_setMode80x25();
    TXT_setAttr(0xE1);
    // The background is kept apart from the text attribute: clearing uses 0x4F and '.', while "hi"
    // is written in 0xE1.
    TXT_setBackground(0x4F, '.');
    int attr = 0, ch = 0;
    TXT_getBackground(&attr, &ch);
    EXPECT_EQ(attr, 0x4F);
    EXPECT_EQ(ch, '.');

    TXT_fillText(0, 0, 79, 24, 0x07, '#');
    TXT_setWindow(10, 5, 19, 8);
    TXT_clear();
    TXT_puts("hi");
    // Rectangles are inclusive and relative to the window at 10, 5, so this covers screen columns
    // 11 to 12 and rows 6 to 7. It changes attributes and keeps the dots; the cell at 13, 7 is the
    // first one past it.
    TXT_fillAttr(1, 1, 2, 2, 0x5A);
    TXT_fillText(4, 0, 5, 0, 0x33, '*');
    Screen s = screen();
    EXPECT_EQ(s.at(10, 5).character, 'h');
    EXPECT_EQ(s.at(10, 5).attribute, 0xE1);
    EXPECT_EQ(s.at(9, 5).character, '#') << "outside the window";
    EXPECT_EQ(s.at(20, 8).character, '#') << "outside the window";
    EXPECT_EQ(s.at(19, 8).character, '.');
    EXPECT_EQ(s.at(19, 8).attribute, 0x4F);
    EXPECT_EQ(s.at(11, 6).character, '.');
    EXPECT_EQ(s.at(11, 6).attribute, 0x5A);
    EXPECT_EQ(s.at(12, 7).attribute, 0x5A);
    EXPECT_EQ(s.at(13, 7).attribute, 0x4F);
    EXPECT_EQ(s.at(14, 5).character, '*');
    EXPECT_EQ(s.at(15, 5).attribute, 0x33);

    // Three columns by two rows, two bytes a cell, with the character first and the attribute
    // second. Row 1, column 1 is cell 1 x 3 + 1 = 4, so its attribute is byte 9.
    uint8_t saved[2 * 3 * 2];
    TXT_saveText(0, 0, 2, 1, saved);
    EXPECT_EQ(saved[0], 'h');
    EXPECT_EQ(saved[1], 0xE1);
    EXPECT_EQ(saved[2 * 4 + 1], 0x5A) << "row 1, column 1";
    // Wipes the source, so the text and the 0x5A found at the new place can come only from the
    // saved bytes. The target 3, 2 in the window is 13, 7 on the screen.
    TXT_clear();
    TXT_restoreText(3, 2, 5, 3, saved);
    s = screen();
    EXPECT_EQ(s.text(13, 7, 3), "hi.");
    EXPECT_EQ(s.at(14, 8).attribute, 0x5A);

}

TEST_F(TextConsole, CursorShapesAndPositionComeFromTheCrtc)
{
    TXT_setMode80x25();
    EXPECT_EQ(TXT_getCursorShape(), 0x0D0E) << "type 1 of 16-line cells";
    TXT_setCursorType(2);
    EXPECT_EQ(TXT_getCursorShape(), 0x000F);
    TXT_setCursorType(3);
    EXPECT_EQ(TXT_getCursorShape(), 0x0000);

    TXT_setMode80x50();
    EXPECT_EQ(TXT_getCursorShape(), 0x0607) << "type 1 of 8-line cells";

    // The hardware cursor is the authority: set behind the library's back.
    TXT_setWindow(5, 2, 40, 20);
    // Location 252 is row 3, column 12 of the screen; less the window's origin 5, 2 this gives
    // column 7, row 1. TXT_putc must write there too, so a position cached by the library would
    // fail the test.
    vga().setCrtc(14, (3 * 80 + 12) >> 8);
    vga().setCrtc(15, (3 * 80 + 12) & 0xFF);
    EXPECT_EQ(TXT_whereX(), 7);
    EXPECT_EQ(TXT_whereY(), 1);
    TXT_putc('k');
    EXPECT_EQ(screen().at(12, 3).character, 'k');

    // Outside the window the cursor is parked past the screen's last row.
    TXT_gotoXY(36, 0);
    // The window is 36 columns wide, so column 36 is the first one outside. The parked location is
    // 52 x 80 + 85 = 4245, beyond the 4000 cells of the 80x50 screen, where the cursor cannot be
    // seen.
    EXPECT_EQ(vga().crtc(14) * 256u + vga().crtc(15), (2u + 50u) * 80u + 5u + 80u);
}

TEST_F(TextConsole, ScreenAndCursorStartAtTheDisplayStart)
{
    // A console the kernel has scrolled by the display start: the screen
    // begins 3 rows into the text buffer, and the hardware cursor's
    // location counts from the buffer's start.
    const unsigned start = 3 * 80;
    vga().setCrtc(0x0C, start >> 8);
    vga().setCrtc(0x0D, start & 0xFF);
    vga().setCrtc(0x0E, (start + 2 * 80 + 5) >> 8);
    vga().setCrtc(0x0F, (start + 2 * 80 + 5) & 0xFF);
    // TXT_init sets no mode, so the display start of 240 stays in force. The cursor location 405
    // less 240 is 165, which is row 2, column 5.
    TXT_init();
    EXPECT_EQ(TXT_whereX(), 5);
    EXPECT_EQ(TXT_whereY(), 2);
    TXT_puts("here");
    TXT_gotoXY(0, 0);
    TXT_puts("top");
    Screen s = screen();
    EXPECT_EQ(s.text(0, 0, 3), "top");
    EXPECT_EQ(s.text(5, 2, 4), "here") << "written where the cursor was shown";
    // A cell takes eight bytes of the linear aperture: its character is in plane 0 at plane offset
    // 2n, hence byte 8n. The 't' of "top" must therefore be at cell 240, not at the start of
    // memory.
    EXPECT_EQ(machine().peek8(card().barBase() + 8 * start), 't') << "cell 240 of video memory";
    EXPECT_EQ(vga().crtc(14) * 256u + vga().crtc(15), start + 3) << "the cursor shown after \"top\"";
}

TEST_F(TextConsole, CellsStayInsideTheTextWindowWhateverTheCrtcDescribes)
{
    // A console left with a graphics mode's timing (480 lines of one-line
    // cells: 480 rows of 80 columns, 76,800 bytes of cells) or a cursor far
    // past the screen: output reaches no byte beyond the colour text window
    // 0xB8000-0xBFFFF, where the video BIOS lies.
    const uint32_t after = 0xC0000, span = 0x8000;
    std::vector<uint8_t> marks(span);
    for (uint32_t i = 0; i < span; ++i)
        marks[i] = static_cast<uint8_t>(i * 13 + 5);
    // A varying pattern fills the 32 KB above the window, so a stray run of one character or
    // attribute cannot pass unnoticed.
    machine().writePhysical(after, marks.data(), span);
    // The low five bits are 0, which makes cells one scan line high. With the display end at 0x1DF
    // = 479 the library sees 480 rows.
    vga().setCrtc(0x09, 0x40);
    vga().setCrtc(0x12, 0xDF);
    vga().setCrtc(0x07, 0x3E); // vertical display end bit 8 set: 480 lines
    TXT_init();
    ASSERT_EQ(TXT_screenHeight(), 480);
    TXT_setBackground(0x1E, '#');
    TXT_clear();
    // At 160 bytes a row the 32 KB window ends within row 204. Row 400 would start at 0xB8000 +
    // 64000 = 0xC7A00, in the middle of the marked bytes, so these fills must write nothing.
    TXT_fillText(0, 400, 79, 479, 0x2F, '%');
    TXT_fillAttr(0, 400, 79, 479, 0x4F);
    TXT_scroll(TXT_SCROLL_UP, 5);
    TXT_gotoXY(0, 479);
    TXT_puts("last row\n");
    TXT_putc('!');
    // Rows 380 to 479 are 100 rows of 80 cells at two bytes each. The buffer has its full size
    // even though these rows lie wholly past the text window.
    std::vector<uint8_t> cells(2 * 80 * 100);
    TXT_saveText(0, 380, 79, 479, cells.data());
    TXT_restoreText(0, 380, 79, 479, cells.data());
    // Rows 0 to 300 go to 179 to 479, so both the source and the target run across the end of the
    // text window.
    TXT_moveText(0, 0, 79, 300, 0, 179);
    // Location 0x7FFF is row 409, column 47, which lies within the 480 rows reported. Its cell
    // would be at 0xC7FFE, the last marked one, so the row count alone does not stop the write.
    vga().setCrtc(0x0E, 0x7F); // a hidden cursor at location 0x7FFF
    vga().setCrtc(0x0F, 0xFF);
    TXT_puts("parked");
    TXT_putc('?');
    std::vector<uint8_t> seen(span);
    machine().readPhysical(after, seen.data(), span);
    EXPECT_TRUE(seen == marks) << "a byte past the text window was written";
    // What lies in the window is written as ever.
    EXPECT_EQ(machine().peek8(card().barBase()), '#');
}

TEST_F(TextConsole, PrintfOutputIsCutAt2047Characters)
{
    // The 50-row mode holds 4000 cells, so 2047 characters fit without scrolling and can be
    // counted on the screen.
    TXT_setMode80x50();
    TXT_clear();
    std::string longText(3000, 'x');
    TXT_printf("%s%d", longText.c_str(), 42);
    Screen s = screen();
    unsigned xs = 0;
    for (const kxsim::TextCell &c : s.cells)
        xs += c.character == 'x';
    EXPECT_EQ(xs, 2047u);
    EXPECT_EQ(TXT_whereX(), 2047 % 80);
    EXPECT_EQ(TXT_whereY(), 2047 / 80);
    // Printing goes on where the cut text ended, at 2047 = 25 x 80 + 47. The 42 of the first call
    // was cut off with the surplus x's.
    TXT_printf("<%05d>", 42);
    EXPECT_EQ(screen().text(47, 25, 7), "<00042>");
}

TEST(TextKeys, ComeFromTheTerminalOnStandardInput)
{
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int savedStdin = dup(0);
    // This test has no fixture, so it swaps standard input itself and puts it back at the end,
    // before closing the pseudo-terminal.
    dup2(slave, 0);
    EXPECT_EQ(TXT_keyWaiting(), 0) << "no key yet";
    // No newline is sent, so the keys must be delivered without waiting for a finished line.
    ASSERT_EQ(write(master, "k\xE9", 2), 2);
    EXPECT_EQ(TXT_keyWaiting(), 'k');
    EXPECT_EQ(TXT_keyWaiting(), 'k') << "a waiting key stays the next";
    EXPECT_EQ(TXT_readKey(), 'k');
    // Keys come back as signed characters: byte 0xE9 is returned as -23, not 233.
    EXPECT_EQ(TXT_readKey(), static_cast<signed char>(0xE9));
    EXPECT_EQ(TXT_keyWaiting(), 0);
    dup2(savedStdin, 0);
    close(savedStdin);
    close(slave);
    close(master);
}
