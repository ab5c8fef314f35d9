// The VGA register set, the DAC and the console font saved and restored on
// the simulated PC, watched in its port log and its console device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "image.h"
#include "kxsim/console.h"
#include "kxsim/vga.h"
#include "pmconsole.h"

using kxsim::Console;
using kxsim::LogEntry;
using kxsim::machine;

namespace {

// --- the VGA as a test sets and reads it ---

struct VgaPicture {
    // Each array is indexed by the register's own index, so crtc[0x11] is CR11.
    uint8_t crtc[24], attribute[21], graphics[9], sequencer[5], misc;
    // 256 colours of three bytes, red, green and blue: colour n starts at 3 * n.
    uint8_t dac[768];
    bool paletteOn; // attribute index bit 5
};

// Distinct values everywhere, from a seed, as a running VGA holds them:
// the sequencer out of reset, the miscellaneous output on the colour
// addresses, DAC values within 6 bits; CR11 sets its protect bit when
// `locked`.
VgaPicture picture(uint8_t seed, bool locked)
{
    VgaPicture p;
    for (int i = 0; i < 24; ++i)
        p.crtc[i] = static_cast<uint8_t>(seed + 3 * i + 1);
    // Bit 7 of CR11 write-protects CRTC registers 0 to 7. With seed 0x10 the formula gives 0x44,
    // which becomes 0xC4 when locked and stays 0x44 when not.
    p.crtc[0x11] = static_cast<uint8_t>(locked ? (p.crtc[0x11] | 0x80) : (p.crtc[0x11] & 0x7F));
    for (int i = 0; i < 21; ++i)
        p.attribute[i] = static_cast<uint8_t>(seed ^ (5 * i + 2));
    for (int i = 0; i < 9; ++i)
        p.graphics[i] = static_cast<uint8_t>(seed + 7 * i + 3);
    for (int i = 0; i < 5; ++i)
        p.sequencer[i] = static_cast<uint8_t>(seed + 11 * i + 4);
    p.sequencer[0] = 0x03;   // running: not in reset
    p.sequencer[1] &= ~0x20; // screen on
    // Bit 0 puts the CRTC at 0x3D4 and the input status at 0x3DA, the addresses the expected
    // accesses use. With it clear they would be at 0x3B4 and 0x3BA.
    p.misc = static_cast<uint8_t>(seed | 0x01);
    // The step of 13 keeps the three bytes of a colour different, so swapped components are
    // noticed: seed 0x10 starts with 16, 29, 42.
    for (int i = 0; i < 768; ++i)
        p.dac[i] = static_cast<uint8_t>((seed + i * 13) & 0x3F);
    p.paletteOn = true;
    return p;
}

// Sets the simulated card directly, not through the ports. paletteOn is not written; it only takes
// part in comparisons. Tests that check the port log clear it after this call.
void show(kxsim::Vga &vga, const VgaPicture &p)
{
    for (int i = 0; i < 24; ++i)
        vga.setCrtc(i, p.crtc[i]);
    for (int i = 0; i < 21; ++i)
        vga.setAttribute(i, p.attribute[i]);
    for (int i = 0; i < 9; ++i)
        vga.setGraphics(i, p.graphics[i]);
    for (int i = 0; i < 5; ++i)
        vga.setSequencer(i, p.sequencer[i]);
    vga.setMisc(p.misc);
    for (int i = 0; i < 256; ++i)
        vga.setDac(i, kxsim::VgaColour{p.dac[3 * i], p.dac[3 * i + 1], p.dac[3 * i + 2]});
}

// The counterpart of show, read from the simulated card and not through PM_vgaSaveState, so a
// check does not depend on the code being tested. paletteOn comes from bit 5 of the attribute
// index.
VgaPicture readVga(const kxsim::Vga &vga)
{
    VgaPicture p;
    for (int i = 0; i < 24; ++i)
        p.crtc[i] = vga.crtc(i);
    for (int i = 0; i < 21; ++i)
        p.attribute[i] = vga.attribute(i);
    for (int i = 0; i < 9; ++i)
        p.graphics[i] = vga.graphics(i);
    for (int i = 0; i < 5; ++i)
        p.sequencer[i] = vga.sequencer(i);
    p.misc = vga.misc();
    for (int i = 0; i < 256; ++i) {
        p.dac[3 * i] = vga.dac(i).red;
        p.dac[3 * i + 1] = vga.dac(i).green;
        p.dac[3 * i + 2] = vga.dac(i).blue;
    }
    p.paletteOn = (vga.attributeIndex() & 0x20) != 0;
    return p;
}

// Every difference, named as the hardware names it.
std::string differences(const VgaPicture &want, const VgaPicture &got)
{
    std::string out;
    char line[96];
    // Adds one line for each differing byte instead of stopping at the first. The DAC is numbered
    // by byte, so byte 0x05 is the blue of colour 1. An empty result means the pictures are equal.
    auto compare = [&](const char *file, const uint8_t *a, const uint8_t *b, int n) {
        for (int i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                snprintf(line, sizeof line, "%s 0x%02x: expected 0x%02x, got 0x%02x\n", file, i, a[i], b[i]);
                out += line;
            }
        }
    };
    compare("CRTC", want.crtc, got.crtc, 24);
    compare("attribute", want.attribute, got.attribute, 21);
    compare("graphics", want.graphics, got.graphics, 9);
    compare("sequencer", want.sequencer, got.sequencer, 5);
    compare("misc", &want.misc, &got.misc, 1);
    compare("DAC byte", want.dac, got.dac, 768);
    if (want.paletteOn != got.paletteOn)
        out += std::string("palette address source: expected ") + (want.paletteOn ? "on" : "off") + "\n";
    return out;
}

// --- the port accesses the hardware must see, in order ---

struct Access {
    LogEntry::Dir dir;
    uint16_t port;
    int value; // -1: any value read
};

// Builds the list of port accesses a service should make; the order of the calls is the order the
// hardware must see.
class Expected {
public:
    void out(uint16_t port, uint8_t value) { list.push_back({LogEntry::Write, port, value}); }
    void in(uint16_t port, int value) { list.push_back({LogEntry::Read, port, value}); }
    // The index goes to the port and the value to the next one: port 0x3C4 with index 1 means 1 to
    // 0x3C4, then the value to 0x3C5, as two byte accesses.
    void indexedOut(uint16_t port, uint8_t index, uint8_t value)
    {
        out(port, index);
        out(port + 1, value);
    }
    // Reading an indexed register still begins with a write, the one that selects the index.
    void indexedIn(uint16_t port, uint8_t index, uint8_t value)
    {
        out(port, index);
        in(port + 1, value);
    }
    std::vector<Access> list;
};

// Compares the VGA ports of the log with the expected accesses; the first
// difference, with its position and the accesses around it.
std::string compareLog(const std::vector<Access> &want)
{
    // The range takes in the monochrome and colour addresses of the VGA, so a stray access to
    // either counts as a difference, while ports outside it are ignored.
    std::vector<LogEntry> got = machine().portLog(0x3B0, 0x3DF);
    char text[160];
    auto describe = [](const LogEntry &e) {
        char access[48];
        snprintf(access, sizeof access, "%s 0x%03x 0x%02x", e.dir == LogEntry::Write ? "out" : "in", e.address, e.value);
        return std::string(access);
    };
    // Runs to the end of the longer list, so missing accesses are reported as well as surplus
    // ones.
    for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
        if (i >= got.size()) {
            snprintf(text, sizeof text, "access %zu: expected %s 0x%03x, the log ends\n", i,
                     want[i].dir == LogEntry::Write ? "out" : "in", want[i].port);
            return text;
        }
        if (i >= want.size())
            return "access " + std::to_string(i) + ": nothing more expected, got " + describe(got[i]) + "\n";
        const Access &w = want[i];
        const LogEntry &g = got[i];
        // Only byte accesses match. A 16-bit write of index and value together would leave the
        // same register contents but is still a difference. A negative expected value skips the
        // value check alone, not direction or port.
        if (g.dir != w.dir || g.address != w.port || g.size != 1 || (w.value >= 0 && g.value != static_cast<uint32_t>(w.value))) {
            snprintf(text, sizeof text, "access %zu: expected %s 0x%03x 0x%02x, got ", i,
                     w.dir == LogEntry::Write ? "out" : "in", w.port, w.value < 0 ? 0 : w.value);
            return std::string(text) + describe(g) + "\n";
        }
    }
    return "";
}

// The accesses that turn the screen on. `clocking` is what sequencer register 1 holds at that
// moment, and its bit 5 blanks the screen. The new value goes straight to 0x3C5 because index 1 is
// still selected. Reading 0x3DA makes the next write to 0x3C0 count as an index, and 0x20 there
// turns palette output back on.
void expectScreenOn(Expected &e, uint8_t clocking)
{
    e.indexedIn(0x3C4, 1, clocking);
    e.out(0x3C5, clocking & ~0x20);
    e.in(0x3DA, -1);
    e.out(0x3C0, 0x20);
}

std::vector<Access> expectedSave(const VgaPicture &p)
{
    Expected e;
    for (int i = 0; i < 24; ++i)
        e.indexedIn(0x3D4, i, p.crtc[i]);
    // 0x3C0 takes index and data in turn, so 0x3DA is read before each index to start from a known
    // state. The indexes 0 to 20 leave bit 5 clear, which stops palette output; this is why a save
    // has to end by turning the screen on.
    for (int i = 0; i < 21; ++i) {
        e.in(0x3DA, -1);
        e.out(0x3C0, i);
        e.in(0x3C1, p.attribute[i]);
    }
    for (int i = 0; i < 9; ++i)
        e.indexedIn(0x3CE, i, p.graphics[i]);
    for (int i = 0; i < 5; ++i)
        e.indexedIn(0x3C4, i, p.sequencer[i]);
    // The miscellaneous output is read at 0x3CC but written at 0x3C2, as the restore does.
    e.in(0x3CC, p.misc);
    // One start index is enough: the DAC moves to the next colour by itself after three reads, so
    // 768 reads cover all 256.
    e.out(0x3C7, 0);
    for (int i = 0; i < 768; ++i)
        e.in(0x3C9, p.dac[i]);
    expectScreenOn(e, p.sequencer[1]);
    return e.list;
}

// `current` is what the VGA holds when the restore starts (CR11 is read).
std::vector<Access> expectedRestore(const VgaPicture &saved, const VgaPicture &current)
{
    Expected e;
    // Written first because its bit 0 decides whether the CRTC answers at the 0x3D4 used further
    // down.
    e.out(0x3C2, saved.misc);
    // Holds the sequencer in reset while its other registers change; the later 0x03 lets it run
    // again. Register 0 gets these fixed values and not the saved one.
    e.indexedOut(0x3C4, 0, 0x01);
    // The blanking bit is forced on so that the half-restored registers are not shown. With a
    // saved 0x1F, 0x3F is written here and the closing screen-on brings it to 0x1F.
    e.indexedOut(0x3C4, 1, saved.sequencer[1] | 0x20);
    for (int i = 2; i < 5; ++i)
        e.indexedOut(0x3C4, i, saved.sequencer[i]);
    e.indexedOut(0x3C4, 0, 0x03);
    // CRTC registers 0 to 7 ignore writes while bit 7 of CR11 is set, so the protection left by
    // the current mode is lifted before the loop: 0xCF becomes 0x4F. The saved CR11 goes back at
    // index 17, after the registers it protects.
    e.indexedIn(0x3D4, 0x11, current.crtc[0x11]);
    e.out(0x3D5, current.crtc[0x11] & 0x7F);
    for (int i = 0; i < 24; ++i)
        e.indexedOut(0x3D4, i, saved.crtc[i]);
    for (int i = 0; i < 9; ++i)
        e.indexedOut(0x3CE, i, saved.graphics[i]);
    // On a write, index and value both go to 0x3C0. The 0x3DA read before each pair ensures that
    // the first byte is taken as the index.
    for (int i = 0; i < 21; ++i) {
        e.in(0x3DA, -1);
        e.out(0x3C0, i);
        e.out(0x3C0, saved.attribute[i]);
    }
    e.out(0x3C8, 0);
    for (int i = 0; i < 768; ++i)
        e.out(0x3C9, saved.dac[i]);
    // The register now holds the saved value with the blanking bit added above, so that is what
    // must be read back. The screen ends up on whatever the saved bit was.
    expectScreenOn(e, saved.sequencer[1] | 0x20);
    return e.list;
}

class VgaStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With "errors record" the simulated PC collects the accesses it refuses, and TearDown
        // turns each into a test failure. The machine has to be configured before the pointers
        // below are looked up.
        kxsim::configure("vga\nconsole\nerrors record\n");
        PM_init(); // the I/O permission
        vga = machine().find<kxsim::Vga>("vga");
        ASSERT_NE(vga, nullptr);
        console = Console::current();
        ASSERT_NE(console, nullptr);
        state = static_cast<PM_consoleState *>(calloc(1, sizeof(PM_consoleState)));
    }
    void TearDown() override
    {
        std::vector<std::string> errors = machine().takeErrors();
        for (const std::string &e : errors)
            ADD_FAILURE() << "the simulated PC refused: " << e;
        free(state);
    }
    kxsim::Vga *vga = nullptr;
    Console *console = nullptr;
    PM_consoleState *state = nullptr;
};

TEST_F(VgaStateTest, SaveReadsEveryRegisterInOrderIntoTheRecord)
{
    VgaPicture original = picture(0x40, false);
    show(*vga, original);
    // Cleared after the registers are set, so the log holds the accesses of the save alone.
    machine().clearLog();
    PM_vgaSaveState(state);
    EXPECT_EQ(compareLog(expectedSave(original)), "");
    EXPECT_EQ(memcmp(state->crtc, original.crtc, 24), 0);
    EXPECT_EQ(memcmp(state->attribute, original.attribute, 21), 0);
    EXPECT_EQ(memcmp(state->graphics, original.graphics, 9), 0);
    EXPECT_EQ(memcmp(state->sequencer, original.sequencer, 5), 0);
    EXPECT_EQ(state->misc, original.misc);
    EXPECT_EQ(memcmp(state->dac, original.dac, 768), 0);
    EXPECT_EQ(differences(original, readVga(*vga)), "") << "saving changes nothing and leaves the screen on";
}

// The round trip: save, let a graphics mode change everything (with CRTC
// 0-7 write-protected), restore; the VGA is as it was.
TEST_F(VgaStateTest, RestoreAfterAModeChangeLeavesTheVgaExactlyAsItWas)
{
    VgaPicture original = picture(0x10, true);
    show(*vga, original);
    PM_vgaSaveState(state);
    // Both pictures have CRTC 0 to 7 protected, so the restore succeeds only if it lifts the
    // protection first and puts it back afterwards.
    VgaPicture graphicsMode = picture(0x9B, true);
    graphicsMode.sequencer[1] |= 0x20; // blanked while the mode was set
    show(*vga, graphicsMode);
    machine().clearLog();
    PM_vgaRestoreState(state);
    EXPECT_EQ(compareLog(expectedRestore(original, graphicsMode)), "");
    EXPECT_EQ(differences(original, readVga(*vga)), "");
}

TEST_F(VgaStateTest, ASaveOfABlankedScreenRestoresItUnblanked)
{
    // Register 1 is 0x11 for this seed and 0x31 once blanked. The save records 0x31 but leaves the
    // card at 0x11, and the restore also ends at 0x11, so the expected picture differs from the
    // saved one in this bit only.
    VgaPicture blanked = picture(0x22, false);
    blanked.sequencer[1] |= 0x20;
    show(*vga, blanked);
    PM_vgaSaveState(state);
    EXPECT_EQ(vga->sequencer(1) & 0x20, 0) << "saving leaves the screen on";
    show(*vga, picture(0x77, false));
    PM_vgaRestoreState(state);
    VgaPicture want = blanked;
    want.sequencer[1] &= ~0x20;
    EXPECT_EQ(differences(want, readVga(*vga)), "");
}

TEST_F(VgaStateTest, ScreenOffAndOn)
{
    show(*vga, picture(0x31, false));
    uint8_t clocking = vga->sequencer(1);
    machine().clearLog();
    PM_vgaScreenOff();
    Expected off;
    off.indexedIn(0x3C4, 1, clocking);
    off.out(0x3C5, clocking | 0x20);
    off.in(0x3DA, -1);
    // An index written without bit 5 turns palette output off, the opposite of the 0x20 that
    // turning the screen on writes.
    off.out(0x3C0, 0x00);
    EXPECT_EQ(compareLog(off.list), "");
    EXPECT_EQ(vga->sequencer(1), clocking | 0x20);
    EXPECT_EQ(vga->attributeIndex() & 0x20, 0) << "no palette output";
    machine().clearLog();
    PM_vgaScreenOn();
    Expected on;
    expectScreenOn(on, clocking | 0x20);
    EXPECT_EQ(compareLog(on.list), "");
    EXPECT_EQ(vga->sequencer(1), clocking);
    EXPECT_EQ(vga->attributeIndex() & 0x20, 0x20);
}

// --- the whole console state on a console descriptor ---

std::string fontDifference(const std::vector<uint8_t> &want, int wantHeight, const std::vector<uint8_t> &got,
                           int gotHeight)
{
    if (wantHeight != gotHeight)
        return "font height: expected " + std::to_string(wantHeight) + ", got " + std::to_string(gotHeight);
    // Glyphs are stored 32 bytes apart whatever the font height, so byte 70 is glyph 2, row 6. A
    // font shorter than expected counts as a difference.
    for (size_t i = 0; i < want.size(); ++i) {
        if (got.size() <= i || want[i] != got[i])
            return "glyph " + std::to_string(i / 32) + " row " + std::to_string(i % 32) + " differs";
    }
    return "";
}

TEST_F(VgaStateTest, ConsoleSaveAndRestoreTheFontTheModeAndTheRegisters)
{
    // The second case has a font of 14 rows, so its restore must name 8x14: the height has to come
    // from the save and not from a usual value.
    struct Case {
        const char *kernel;
        const char *consoleLine;
        std::vector<std::string> saveCalls, restoreCalls;
    } cases[] = {
        {"old kernel", "console active=2", {"GIO_FONT tty2", "KDSETMODE tty2 graphics"}, {"KDSETMODE tty2 text", "PIO_FONT tty2"}},
        {"current kernel",
         "console active=2 gio-font=enotty font-height=14",
         {"GIO_FONT tty2 ENOTTY", "KDFONTOP get tty2 8x32 256", "KDSETMODE tty2 graphics"},
         {"KDSETMODE tty2 text", "PIO_FONT tty2 ENOTTY", "KDFONTOP set tty2 8x14 256"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel);
        // Each case sets up a new simulated PC, so the card and the console are looked up again
        // before use.
        kxsim::configure(std::string("vga\nerrors record\n") + c.consoleLine);
        vga = machine().find<kxsim::Vga>("vga");
        console = Console::current();
        ASSERT_NE(console, nullptr);
        int fd = open("/dev/tty0", O_RDWR); // the VT shown
        ASSERT_GE(fd, 0);
        VgaPicture text = picture(0x05, true);
        show(*vga, text);
        const std::vector<uint8_t> font = console->font();
        const int height = console->fontHeight();
        // The event list keeps growing, so its length is noted after the open and only the later
        // calls are compared.
        size_t before = console->events().size();

        PM_consoleSave(state, fd);
        std::vector<std::string> saveCalls(console->events().begin() + before, console->events().end());
        EXPECT_EQ(saveCalls, c.saveCalls) << "font, kernel mode, registers";
        EXPECT_EQ(console->mode(2), Console::Graphics);
        EXPECT_EQ(memcmp(state->font, font.data(), PM_FONT_BYTES), 0) << "the font buffer holds the console font";

        // A graphics program changes the registers and the console font.
        show(*vga, picture(0xC3, true));
        // The new font differs in height as well as in glyphs, so a restore that put back only one
        // of them would be caught.
        console->setFont(Console::patternFont(8), 8);
        size_t seen = console->events().size();
        // Emptied here so that the accesses found after the restore can only be its own.
        machine().clearLog();

        PM_consoleRestore(state, fd);
        std::vector<std::string> restoreCalls(console->events().begin() + seen, console->events().end());
        EXPECT_EQ(restoreCalls, c.restoreCalls) << "registers, kernel mode, font";
        EXPECT_FALSE(machine().portLog(0x3B0, 0x3DF).empty()) << "the registers went back first";
        EXPECT_EQ(console->mode(2), Console::Text);
        EXPECT_EQ(fontDifference(font, height, console->font(), console->fontHeight()), "");
        EXPECT_EQ(differences(text, readVga(*vga)), "");
        close(fd);
    }
}

struct ChildRun {
    int status = -1;
    std::string err;
};

// Runs fn in a forked process and collects what it writes to standard error. The child works on a
// copy of memory, so what it stores in `state` does not reach the parent or the next child. The
// status stays -1 if the child does not exit normally.
ChildRun inChild(const std::function<void()> &fn)
{
    int err[2];
    if (pipe(err) != 0)
        return {};
    // Text still buffered at the fork would exist in both processes and could come out twice.
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        fn();
        fflush(stderr);
        // Leaves without exit handlers or static destructors, which belong to the test program in
        // the parent.
        _exit(0);
    }
    // While the parent kept its own write end open, the read loop below would never see the end of
    // the pipe.
    close(err[1]);
    ChildRun run;
    char buffer[256];
    ssize_t n;
    // Reading to the end before waitpid matters: a child blocked on a full pipe could never exit.
    while ((n = read(err[0], buffer, sizeof buffer)) > 0)
        run.err.append(buffer, static_cast<size_t>(n));
    close(err[0]);
    int status;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(VgaStateTest, OnADescriptorThatIsNoConsoleTheFailuresAreReportedAndTheRegistersStillSaved)
{
    VgaPicture text = picture(0x61, false);
    show(*vga, text);
    ChildRun save = inChild([this] {
        // A pipe is a valid descriptor that knows no console ioctls, so the font and mode calls
        // fail while the port accesses can go on. Status 3 means no pipe could be made, and 4 that
        // the saved CRTC registers were wrong.
        int fds[2];
        if (pipe(fds) != 0)
            _exit(3);
        PM_consoleSave(state, fds[0]);
        _exit(memcmp(state->crtc, picture(0x61, false).crtc, 24) == 0 ? 0 : 4);
    });
    EXPECT_EQ(save.status, 0) << "the registers are saved anyway";
    EXPECT_EQ(save.err, "ioctl(GIO_FONT): Inappropriate ioctl for device\n"
                        "ioctl(KDSETMODE): Inappropriate ioctl for device\n");
    ChildRun restore = inChild([this] {
        int fds[2];
        if (pipe(fds) != 0)
            _exit(3);
        // Takes the registers alone, in this child's own copy of the block, so no font is recorded
        // as saved. The restore then skips the font without a message, and only the mode change
        // fails.
        PM_vgaSaveState(state);
        PM_consoleRestore(state, fds[0]);
    });
    EXPECT_EQ(restore.status, 0);
    EXPECT_EQ(restore.err, "ioctl(KDSETMODE): Inappropriate ioctl for device\n") << "a font not taken is not reported";
}

// A driver module saves and restores the console through the table, in a
// block it allocated itself.
TEST_F(VgaStateTest, AModuleSavesAndRestoresTheConsoleThroughTheTable)
{
    kxsim::configure("vga\nerrors record\nconsole active=4");
    vga = machine().find<kxsim::Vga>("vga");
    console = Console::current();
    VgaPicture text = picture(0x2E, true);
    show(*vga, text);
    int fd = open("/dev/tty4", O_RDWR);
    ASSERT_GE(fd, 0);
    BPD_module *module = BPD_load(kxtest::testModulePath("consolecaller.bpd").c_str());
    ASSERT_NE(module, nullptr) << BPD_lastError();
    auto saveAndRestore =
        kxtest::exportOf<int32_t (*)(const struct PM_serviceTable *, int32_t)>(module, "CC_saveAndRestore");
    ASSERT_NE(saveAndRestore, nullptr);
    size_t before = console->events().size();
    // The module returns the size of the state block, the same number consoleStateSize gives
    // through the table in the last test.
    EXPECT_EQ(saveAndRestore(&PM_serviceTable, fd), 131900);
    std::vector<std::string> calls(console->events().begin() + before, console->events().end());
    std::vector<std::string> expected = {"GIO_FONT tty4", "KDSETMODE tty4 graphics", "KDSETMODE tty4 text",
                                         "PIO_FONT tty4"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(console->mode(4), Console::Text);
    EXPECT_EQ(differences(text, readVga(*vga)), "") << "the module's screen-off and line offset are undone";
    // The exported function lies in the module, so `saveAndRestore` must not be called after this.
    BPD_unload(module);
    close(fd);
}

// --- the service table ---

TEST(ConsoleServiceTable, SlotsThirtyThreeToFortyOneAreTheConsoleServices)
{
    // Comparing addresses shows that a module calling through the table reaches the same functions
    // the host calls by name.
    const struct PM_serviceTable &t = PM_serviceTable;
    EXPECT_EQ(t.keyWaiting, &PM_keyWaiting);
    EXPECT_EQ(t.readKey, &PM_readKey);
    EXPECT_EQ(t.consoleOpen, &PM_consoleOpen);
    EXPECT_EQ(t.consoleStateSize, &PM_consoleStateSize);
    EXPECT_EQ(t.consoleSave, &PM_consoleSave);
    EXPECT_EQ(t.consoleRestore, &PM_consoleRestore);
    EXPECT_EQ(t.consoleClose, &PM_consoleClose);
    EXPECT_EQ(t.consoleSetCursor, &PM_consoleSetCursor);
    EXPECT_EQ(t.setConsoleSize, &PM_setConsoleSize);
    EXPECT_EQ(t.consoleStateSize(), 131900);
}

} // namespace
