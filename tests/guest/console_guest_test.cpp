// The console services on a real kernel and QEMU's VGA, run inside a guest:
// PM_consoleOpen on the guest's virtual consoles (a program started on a VT,
// and a program started off them that takes a free VT and gives it back),
// the console state saved, the display taken through a graphics mode and the
// state restored, and the screen blanked and shown again. The registers, the
// DAC and the font are read back here, with port reads and the kernel's font
// call of our own; the runner takes screenshots on the way, which the host
// compares afterwards.
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_picture.h"
#include "screenshot_request.h"
#include "pmconsole.h"

namespace {

// --- the VGA as this test reads it, independently of the services ---

struct VgaRegisters {
    uint8_t crtc[PM_CRTC_REGS], attribute[PM_ATTRIBUTE_REGS], graphics[PM_GRAPHICS_REGS],
        sequencer[PM_SEQUENCER_REGS], misc;
    uint8_t dac[PM_DAC_BYTES];
};

uint8_t readIndexed(uint16_t port, uint8_t index)
{
    outb(index, port);
    return inb(port + 1);
}

void writeIndexed(uint16_t port, uint8_t index, uint8_t value)
{
    outb(index, port);
    outb(value, port + 1);
}

// The attribute index register as the display sees it: bit 5 set while the
// palette drives the screen.
uint8_t attributeIndex()
{
    inb(0x3DA);
    return inb(0x3C0);
}

VgaRegisters readVga()
{
    VgaRegisters r;
    for (uint8_t i = 0; i < PM_CRTC_REGS; ++i)
        r.crtc[i] = readIndexed(0x3D4, i);
    for (uint8_t i = 0; i < PM_ATTRIBUTE_REGS; ++i) {
        inb(0x3DA);
        outb(i | 0x20, 0x3C0); // read with the palette left on the screen
        r.attribute[i] = inb(0x3C1);
    }
    inb(0x3DA);
    for (uint8_t i = 0; i < PM_GRAPHICS_REGS; ++i)
        r.graphics[i] = readIndexed(0x3CE, i);
    for (uint8_t i = 0; i < PM_SEQUENCER_REGS; ++i)
        r.sequencer[i] = readIndexed(0x3C4, i);
    r.misc = inb(0x3CC);
    outb(0, 0x3C7);
    for (int i = 0; i < PM_DAC_BYTES; ++i)
        r.dac[i] = inb(0x3C9);
    return r;
}

VgaRegisters registersOf(const PM_consoleState &s)
{
    VgaRegisters r;
    memcpy(r.crtc, s.crtc, sizeof r.crtc);
    memcpy(r.attribute, s.attribute, sizeof r.attribute);
    memcpy(r.graphics, s.graphics, sizeof r.graphics);
    memcpy(r.sequencer, s.sequencer, sizeof r.sequencer);
    r.misc = s.misc;
    memcpy(r.dac, s.dac, sizeof r.dac);
    return r;
}

// Every register that differs, by name: "" when the two sets are equal.
std::string differences(const VgaRegisters &want, const VgaRegisters &got)
{
    std::string out;
    auto compare = [&](const char *file, const uint8_t *a, const uint8_t *b, int count) {
        for (int i = 0; i < count; ++i) {
            if (a[i] == b[i])
                continue;
            char line[96];
            snprintf(line, sizeof line, "%s %02X: expected %02X, read %02X\n", file, i, a[i], b[i]);
            out += line;
        }
    };
    compare("CRTC", want.crtc, got.crtc, PM_CRTC_REGS);
    compare("attribute", want.attribute, got.attribute, PM_ATTRIBUTE_REGS);
    compare("graphics", want.graphics, got.graphics, PM_GRAPHICS_REGS);
    compare("sequencer", want.sequencer, got.sequencer, PM_SEQUENCER_REGS);
    compare("miscellaneous output", &want.misc, &got.misc, 1);
    for (int i = 0; i < PM_DAC_BYTES; i += 3) {
        if (memcmp(want.dac + i, got.dac + i, 3) == 0)
            continue;
        char line[96];
        snprintf(line, sizeof line, "DAC entry %02X: expected %02X %02X %02X, read %02X %02X %02X\n", i / 3,
                 want.dac[i], want.dac[i + 1], want.dac[i + 2], got.dac[i], got.dac[i + 1], got.dac[i + 2]);
        out += line;
    }
    return out;
}

// The standard 320x200 mode with 256 colours, as a graphics program sets it,
// with a DAC of its own.
PM_consoleState *graphicsMode()
{
    static const uint8_t crtc[PM_CRTC_REGS] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F,
                                               0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x9C, 0x0E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3};
    static const uint8_t attribute[PM_ATTRIBUTE_REGS] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                                         0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                                         0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00};
    static const uint8_t graphics[PM_GRAPHICS_REGS] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
    static const uint8_t sequencer[PM_SEQUENCER_REGS] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
    static PM_consoleState s;
    memcpy(s.crtc, crtc, sizeof crtc);
    memcpy(s.attribute, attribute, sizeof attribute);
    memcpy(s.graphics, graphics, sizeof graphics);
    memcpy(s.sequencer, sequencer, sizeof sequencer);
    s.misc = 0x63;
    for (int i = 0; i < PM_DAC_BYTES; ++i)
        s.dac[i] = kxguest::graphicsDac(i);
    return &s;
}

volatile uint8_t *videoWindow()
{
    return static_cast<volatile uint8_t *>(PM_mapPhysical(0xA0000, 0xFFFF));
}

// Plane 2, where the text mode keeps its font, written and read directly
// as a graphics program's drawing would reach it; the registers it changes
// are put back as they were.
struct PlaneTwo {
    uint8_t planeWrite, memoryMode, readMap, mode, misc;
    PlaneTwo()
    {
        planeWrite = readIndexed(0x3C4, 2);
        memoryMode = readIndexed(0x3C4, 4);
        readMap = readIndexed(0x3CE, 4);
        mode = readIndexed(0x3CE, 5);
        misc = readIndexed(0x3CE, 6);
        writeIndexed(0x3C4, 2, 0x04); // write plane 2 only
        writeIndexed(0x3C4, 4, 0x06); // sequential, no chaining
        writeIndexed(0x3CE, 4, 0x02); // read plane 2
        writeIndexed(0x3CE, 5, 0x00);
        writeIndexed(0x3CE, 6, 0x05); // graphics, 64 KB at 0xA0000
    }
    ~PlaneTwo()
    {
        writeIndexed(0x3C4, 2, planeWrite);
        writeIndexed(0x3C4, 4, memoryMode);
        writeIndexed(0x3CE, 4, readMap);
        writeIndexed(0x3CE, 5, mode);
        writeIndexed(0x3CE, 6, misc);
    }
};

// --- the kernel's side ---

// The console font as the kernel reads it from the VGA: 256 glyphs of 32
// rows, as the console state keeps it.
bool kernelFont(int fd, std::vector<uint8_t> &font, std::string &error)
{
    font.assign(PM_FONT_BYTES, 0);
    struct console_font_op op = {};
    op.op = KD_FONT_OP_GET;
    op.width = 8;
    op.height = PM_FONT_GLYPH_BYTES;
    op.charcount = PM_FONT_GLYPHS;
    op.data = font.data();
    if (ioctl(fd, KDFONTOP, &op) == 0)
        return true;
    error = std::string("KDFONTOP get: ") + strerror(errno);
    return false;
}

std::string firstFontDifference(const std::vector<uint8_t> &want, const uint8_t *got)
{
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i]) {
            char line[96];
            snprintf(line, sizeof line, "glyph %02zX row %zu: expected %02X, found %02X", i / PM_FONT_GLYPH_BYTES,
                     i % PM_FONT_GLYPH_BYTES, want[i], got[i]);
            return line;
        }
    return "";
}

int activeVt(int fd)
{
    struct vt_stat state;
    return ioctl(fd, VT_GETSTATE, &state) == 0 ? state.v_active : -1;
}

int kernelMode(int fd)
{
    int mode = -1;
    return ioctl(fd, KDGETMODE, &mode) == 0 ? mode : -1;
}

// The characters on a VT's screen, row after row, from the kernel's
// screen memory device.
std::string vtText(int vt)
{
    std::string path = "/dev/vcs" + std::to_string(vt), text;
    FILE *f = fopen(path.c_str(), "r");
    for (int c; f && (c = fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    if (f)
        fclose(f);
    return f ? text : "(" + path + ": " + strerror(errno) + ")";
}

// VT_ACTIVATE switches in the background: the VT shown within `seconds`.
int activeVtAfter(int fd, int want, int seconds)
{
    int vt = activeVt(fd);
    for (int i = 0; vt != want && i < seconds * 20; ++i) {
        usleep(50000);
        vt = activeVt(fd);
    }
    return vt;
}

// --- the runner's screenshots, asked for over the serial console ---

using kxguest::screenshot;

// A screen that shows the font, the attribute palette and the colours: the
// sixteen colours on black and black on the eight backgrounds, line-drawing
// glyphs, with the cursor hidden so that no blink is in the picture. It
// fits on the screen without scrolling.
void drawTextScreen(int fd)
{
    std::string s = "\033[H\033[2J\033[?25l";
    s += "The console state, saved and restored on a real VGA\r\n\r\n";
    for (int c = 0; c < 16; ++c) {
        char line[96];
        snprintf(line, sizeof line, "\033[%d;%dm colour %2d: ABCDEFGHIJKLM nopqrstuvwxyz 0123456789 \033[0m\r\n",
                 c < 8 ? 0 : 1, 30 + c % 8, c);
        s += line;
    }
    for (int b = 0; b < 8; ++b) {
        char cell[32];
        snprintf(cell, sizeof cell, "\033[30;%dm  bg %d  ", 40 + b, b);
        s += cell;
    }
    s += "\033[0m\r\n";
    s += "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97 \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88 "
         "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f";
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())) << "writing the text screen";
}

// --- the console on the guest's first VT ---

class ConsoleGuest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PM_init();
        tty1 = open("/dev/tty1", O_RDWR);
        ASSERT_GE(tty1, 0) << "open /dev/tty1: " << strerror(errno);
        ASSERT_EQ(activeVtAfter(tty1, 1, 60), 1) << "the guest shows its first VT";
        savedStdin = dup(0);
        ASSERT_EQ(dup2(tty1, 0), 0);
    }
    void TearDown() override
    {
        if (savedStdin >= 0) {
            dup2(savedStdin, 0);
            close(savedStdin);
        }
        if (tty1 >= 0)
            close(tty1);
    }
    int tty1 = -1, savedStdin = -1;
};

TEST_F(ConsoleGuest, ProgramStartedOnAVtKeepsIt)
{
    // Standard input is the VT: it is the console, shown already.
    int first = PM_consoleOpen();
    int second = PM_consoleOpen();
    EXPECT_EQ(first, 0) << "the VT on standard input is the console";
    EXPECT_EQ(second, first) << "a second open returns the same descriptor";
    EXPECT_EQ(activeVt(tty1), 1) << "no VT switch";
    PM_consoleClose(second);
    PM_consoleClose(first);
    EXPECT_GE(fcntl(0, F_GETFD), 0) << "the last close leaves standard input open";
    EXPECT_EQ(activeVtAfter(tty1, 1, 1), 1) << "the last close switches nowhere";
}

// console_probe, a host program over the console services, started off the
// consoles (as a daemon or a program started on the serial line): standard
// input is /dev/null, standard output and error a file; it answers on a pipe.
class Probe {
public:
    Probe()
    {
        int commands[2], answers[2];
        char log[] = "/tmp/console_probe.XXXXXX";
        int logFd = mkstemp(log);
        if (logFd < 0 || pipe(commands) != 0 || pipe(answers) != 0)
            return;
        log_ = log;
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(logFd, 1);
            dup2(logFd, 2);
            close(commands[1]);
            close(answers[0]);
            char report[16], command[16];
            snprintf(report, sizeof report, "%d", answers[1]);
            snprintf(command, sizeof command, "%d", commands[0]);
            execl(KX_CONSOLE_PROBE, KX_CONSOLE_PROBE, report, command, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(logFd);
        close(commands[0]);
        close(answers[1]);
        commands_ = commands[1];
        answers_ = answers[0];
    }
    ~Probe()
    {
        finish();
        if (!log_.empty())
            unlink(log_.c_str());
    }
    bool started() const { return pid_ > 0; }

    // What it wrote on its standard output and error.
    std::string output() const
    {
        std::string text;
        FILE *f = fopen(log_.c_str(), "r");
        for (int c; f && (c = fgetc(f)) != EOF;)
            text += static_cast<char>(c);
        if (f)
            fclose(f);
        return text;
    }

    std::string ask(const std::string &command)
    {
        std::string line = command + "\n";
        if (write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "";
        std::string answer;
        char c;
        struct pollfd p = {answers_, POLLIN, 0};
        while (poll(&p, 1, 20000) == 1 && read(answers_, &c, 1) == 1 && c != '\n')
            answer += c;
        return answer;
    }

    // The exit status, -1 when it did not end by itself.
    int finish()
    {
        if (pid_ <= 0)
            return status_;
        close(commands_);
        close(answers_);
        int status = 0;
        // Up to a minute: a guest on a busy host runs slowly.
        for (int i = 0; i < 1200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            usleep(50000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            status_ = -1;
        } else {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        pid_ = -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int commands_ = -1, answers_ = -1, status_ = -1;
    std::string log_;
};

TEST_F(ConsoleGuest, ProgramOffTheConsolesTakesAFreeVtAndGivesItBack)
{
    Probe probe;
    ASSERT_TRUE(probe.started());
    std::string open = probe.ask("open");
    int console = -1;
    ASSERT_EQ(sscanf(open.c_str(), "open %d", &console), 1)
        << "PM_consoleOpen ended the program (status " << probe.finish() << ") instead of answering; it wrote:\n"
        << probe.output();
    EXPECT_GT(console, 2) << "the VT it opened is kept above standard input, output and error";
    EXPECT_EQ(probe.ask("stdio"), "stdio 4:2 4:2 4:2") << "the first free VT, /dev/tty2, is standard input, output and error";
    EXPECT_EQ(activeVt(tty1), 2) << "the display shows the VT taken";

    // The console state on the VT taken, through its own descriptor: the
    // VT goes to graphics mode and back to text, and nothing is reported
    // on it (the program's standard error is that VT now).
    int tty2 = ::open("/dev/tty2", O_RDWR);
    ASSERT_GE(tty2, 0) << "open /dev/tty2: " << strerror(errno);
    EXPECT_EQ(probe.ask("save"), "save done");
    EXPECT_EQ(kernelMode(tty2), KD_GRAPHICS) << "/dev/tty2 after PM_consoleSave";
    EXPECT_EQ(probe.ask("restore"), "restore done");
    EXPECT_EQ(kernelMode(tty2), KD_TEXT) << "/dev/tty2 after PM_consoleRestore";
    close(tty2);
    std::string screen = vtText(2);
    EXPECT_EQ(screen.find_first_not_of(' '), std::string::npos)
        << "the VT taken is cleared and shows no message; it shows:\n"
        << screen.substr(0, screen.find_last_not_of(' ') + 1);

    EXPECT_EQ(probe.ask("close"), "closed");
    EXPECT_EQ(activeVtAfter(tty1, 1, 60), 1) << "the last close shows the VT that was shown before";
    EXPECT_EQ(probe.ask("exit 0"), "");
    EXPECT_EQ(probe.finish(), 0);
}

TEST_F(ConsoleGuest, StateRoundTripThroughAGraphicsMode)
{
    // This kernel has no GIO_FONT: the font goes through KDFONTOP.
    std::vector<uint8_t> oldCall(PM_FONT_BYTES);
    errno = 0;
    EXPECT_NE(ioctl(0, GIO_FONT, oldCall.data()), 0);
    EXPECT_EQ(errno, ENOTTY) << "GIO_FONT on this kernel";

    int console = PM_consoleOpen();
    ASSERT_EQ(console, 0);
    drawTextScreen(console);
    VgaRegisters before = readVga();
    std::vector<uint8_t> fontBefore;
    std::string error;
    ASSERT_TRUE(kernelFont(console, fontBefore, error)) << error;
    ASSERT_TRUE(screenshot("text_before"));

    auto *state = static_cast<PM_consoleState *>(calloc(1, PM_consoleStateSize()));
    ASSERT_NE(state, nullptr);
    PM_consoleSave(state, console);
    EXPECT_EQ(kernelMode(console), KD_GRAPHICS) << "the VT is in graphics mode after the save";
    EXPECT_EQ(differences(before, registersOf(*state)), "") << "the registers and DAC saved";
    EXPECT_EQ(firstFontDifference(fontBefore, state->font), "") << "the font saved";
    EXPECT_EQ(differences(before, readVga()), "") << "saving changed the VGA";

    // The graphics work: another register set and DAC, the text mode's font
    // plane overwritten, a picture drawn.
    PM_consoleState *mode = graphicsMode();
    PM_vgaRestoreState(mode);
    EXPECT_EQ(differences(registersOf(*mode), readVga()), "") << "the graphics mode as PM_vgaRestoreState set it";
    volatile uint8_t *video = videoWindow();
    ASSERT_NE(video, nullptr);
    {
        PlaneTwo plane;
        for (int i = 0; i < PM_FONT_BYTES; ++i)
            video[i] = static_cast<uint8_t>(~fontBefore[i]);
        int kept = 0;
        for (int i = 0; i < PM_FONT_BYTES; ++i)
            kept += video[i] == fontBefore[i];
        ASSERT_EQ(kept, 0) << "bytes of the font left in plane 2";
    }
    for (int y = 0; y < kxguest::GRAPHICS_HEIGHT; ++y)
        for (int x = 0; x < kxguest::GRAPHICS_WIDTH; ++x)
            video[y * kxguest::GRAPHICS_WIDTH + x] = kxguest::graphicsPixel(x, y);
    ASSERT_TRUE(screenshot("graphics"));

    PM_consoleRestore(state, console);
    EXPECT_EQ(kernelMode(console), KD_TEXT) << "the VT is in text mode after the restore";
    EXPECT_EQ(differences(before, readVga()), "") << "the registers and DAC after the restore";
    std::vector<uint8_t> fontAfter;
    ASSERT_TRUE(kernelFont(console, fontAfter, error)) << error;
    EXPECT_EQ(firstFontDifference(fontBefore, fontAfter.data()), "") << "the font after the restore";
    EXPECT_EQ(readIndexed(0x3C4, 1) & 0x20, 0) << "sequencer 01 bit 5: the screen is on";
    EXPECT_EQ(attributeIndex() & 0x20, 0x20) << "attribute index bit 5: the palette drives the screen";
    ASSERT_TRUE(screenshot("text_after"));
    free(state);
    PM_consoleClose(console);
}

TEST_F(ConsoleGuest, ScreenOffBlanksItAndScreenOnShowsTheTextAgain)
{
    drawTextScreen(0);
    ASSERT_TRUE(screenshot("on_before"));
    VgaRegisters before = readVga();

    PM_vgaScreenOff();
    EXPECT_EQ(readIndexed(0x3C4, 1) & 0x20, 0x20) << "sequencer 01 bit 5: screen off";
    EXPECT_EQ(attributeIndex() & 0x20, 0) << "attribute index bit 5: no palette output";
    ASSERT_TRUE(screenshot("off"));

    PM_vgaScreenOn();
    EXPECT_EQ(readIndexed(0x3C4, 1) & 0x20, 0) << "sequencer 01 bit 5: screen on";
    EXPECT_EQ(attributeIndex() & 0x20, 0x20) << "attribute index bit 5: the palette drives the screen";
    EXPECT_EQ(differences(before, readVga()), "") << "off and on changed a register";
    ASSERT_TRUE(screenshot("on"));
}

} // namespace
