// A host program started from a terminal session takes a virtual console
// of the simulated PC and gives it back; reads keys on a pseudo-terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "terminal_run.h"

using kxtest::TerminalRun;

namespace {

// PM_consoleOpen leaves this text on the starting terminal in the cases below where no VT can be
// taken. When the shown VT belongs to another user it follows a line of its own, and a missing
// /dev/console has a different message.
const char kNoConsole[] = "Not running in a graphics capable console,\nand unable to find one.\n\n";

// Splits text at newlines. A final newline adds no empty entry, because getline then fails with
// nothing read: "a\nb\n" gives two entries, and empty text gives none.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The simulated console's calls, in order, without the "event " prefix.
std::vector<std::string> events(const TerminalRun &run)
{
    std::vector<std::string> out;
    // "event " is six characters, so "event VT_ACTIVATE 3" becomes "VT_ACTIVATE 3".
    for (const std::string &line : lines(run.consoleLines("event ")))
        out.push_back(line.substr(6));
    return out;
}

// Matches by prefix, so a call can be looked for without its arguments: "VT_ACTIVATE" finds
// "VT_ACTIVATE 3", and "GIO_FONT tty3" also finds "GIO_FONT tty3 ENOTTY".
bool contains(const std::vector<std::string> &list, const std::string &item)
{
    for (const std::string &s : list)
        if (s.compare(0, item.size(), item) == 0)
            return true;
    return false;
}

// Turns a list into one string with a newline after each entry, the last included, so two lists
// compare as text and a mismatch prints one call to a line.
std::string join(const std::vector<std::string> &list)
{
    std::string out;
    for (const std::string &s : list)
        out += s + "\n";
    return out;
}

// "open 5" gives 5. The empty answer of a program that ended gives -1, so a check for a descriptor
// above 2 fails for it as well.
int openedDescriptor(const std::string &answer)
{
    return answer.compare(0, 5, "open ") == 0 ? std::stoi(answer.substr(5)) : -1;
}

// --- taking a console ---

TEST(ConsoleFromTerminal, TakesAFreeVtMakesItStdioAndSwitchesBackAtClose)
{
    // VT 1 is shown and VT 3 is the one VT_OPENQRY offers, which is why tty3 and minor number 3
    // appear in the checks below.
    TerminalRun run("vga\nconsole active=1 free=3");
    int fd = openedDescriptor(run.ask("open"));
    EXPECT_GT(fd, 2) << "the VT is opened as a descriptor of its own";
    EXPECT_EQ(run.ask("stdio"), "stdio 4:3 4:3 4:3") << "descriptors 0-2 are the new VT (major:minor)";
    EXPECT_EQ(run.ask("active"), "active 3");
    EXPECT_EQ(run.ask("close"), "closed");
    EXPECT_EQ(run.ask("fd " + std::to_string(fd)), "fd " + std::to_string(fd) + " closed");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.terminal(), "") << "nothing is written on the terminal the program left";
    EXPECT_EQ(run.consoleLines("tty3 "), "tty3 mode text opens 1 output " + kxtest::hexText("\033[H\033[J") + "\n")
        << "the VT is cleared: cursor home, clear screen";
    EXPECT_EQ(run.consoleLines("active "), "active 1\n") << "the VT shown before is shown again";
    // The second VT_GETSTATE comes from the probe's own "active" command, asked between open and
    // close. The first one precedes VT_ACTIVATE 3, while VT 1 is still the VT shown and can be
    // noted for the way back. Adding or removing an "active" command changes this list.
    std::vector<std::string> expected = {"open /dev/console", "VT_OPENQRY console -> 3", "open /dev/tty3",
                                         "VT_GETSTATE tty3",  "VT_ACTIVATE 3",           "VT_WAITACTIVE 3",
                                         "VT_GETSTATE tty3",  "VT_ACTIVATE 1"};
    EXPECT_EQ(join(events(run)), join(expected));
}

TEST(ConsoleFromTerminal, NothingIsGivenBackBeforeTheLastClose)
{
    TerminalRun run("console active=1 free=3");
    std::string first = run.ask("open");
    int fd = openedDescriptor(first);
    // The whole answer is compared, so the second open must return the same number and not merely
    // succeed.
    EXPECT_EQ(run.ask("open"), first) << "a second open counts a reference and returns the same descriptor";
    EXPECT_EQ(run.ask("close"), "closed");
    EXPECT_EQ(run.ask("active"), "active 3") << "one close of two leaves the VT shown";
    EXPECT_EQ(run.ask("fd " + std::to_string(fd)), "fd " + std::to_string(fd) + " open");
    EXPECT_EQ(run.ask("close"), "closed");
    EXPECT_EQ(run.ask("fd " + std::to_string(fd)), "fd " + std::to_string(fd) + " closed");
    EXPECT_EQ(run.finish(), 0);
    std::vector<std::string> e = events(run);
    ASSERT_FALSE(e.empty());
    // The switch back has to be the last event, after both closes; the "active" answer above has
    // already shown VT 3 still in place after the first.
    EXPECT_EQ(e.back(), "VT_ACTIVATE 1") << join(e);
    EXPECT_NE(run.consoleLines("tty3 ").find(" opens 1 "), std::string::npos) << "the VT is opened once";
}

// Were a close with nothing open to take a reference count from 0 to -1, the next open would bring
// it to 0 instead of 1, and the single close after it could miss the moment to give the VT back.
// The final "active 1" shows that the pair still balances.
TEST(ConsoleFromTerminal, AStrayCloseDoesNotUnbalanceTheNextOpen)
{
    TerminalRun run("console active=1 free=3");
    EXPECT_EQ(run.ask("close 7"), "closed");
    EXPECT_GT(openedDescriptor(run.ask("open")), 2);
    EXPECT_EQ(run.ask("close"), "closed");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.consoleLines("active "), "active 1\n") << join(events(run));
}

TEST(ConsoleFromTerminal, InterruptedWaitsForTheSwitchAreRetried)
{
    // Two waits are interrupted and the third succeeds, so three VT_WAITACTIVE calls are expected
    // for one open.
    TerminalRun run("console active=1 free=3 wait-eintr=2");
    EXPECT_GT(openedDescriptor(run.ask("open")), 2);
    EXPECT_EQ(run.finish(), 0);
    std::vector<std::string> e = events(run);
    std::vector<std::string> waits;
    // "VT_WAITACTIVE" is 13 characters. Comparing only these keeps the interrupted waits, whose
    // events carry an extra word at the end.
    for (const std::string &s : e)
        if (s.compare(0, 13, "VT_WAITACTIVE") == 0)
            waits.push_back(s);
    EXPECT_EQ(join(waits), "VT_WAITACTIVE 3 interrupted\nVT_WAITACTIVE 3 interrupted\nVT_WAITACTIVE 3\n");
}

TEST(ConsoleFromTerminal, AFailedWaitForTheSwitchEndsTheProgram)
{
    // Unlike an interrupted wait, this error is not retried. The program exits with status 1
    // inside PM_consoleOpen, so the probe never sends its answer and ask returns an empty string.
    TerminalRun run("console active=1 free=3 wait=error");
    EXPECT_EQ(run.ask("open"), "");
    EXPECT_EQ(run.finish(), 1);
    // By then standard error is the new VT.
    EXPECT_NE(run.consoleLines("tty3 ").find(kxtest::hexText("ioctl(VT_WAITACTIVE): Input/output error\r\n")), std::string::npos)
        << run.consoleLines("tty3 ");
}

TEST(ConsoleFromTerminal, AProgramStartedWithoutStdioGetsTheVtAsStdioAndAsItsConsole)
{
    TerminalRun run("console active=1 free=3");
    // With 0 to 2 closed, the system gives out the lowest free number first, so a VT opened now
    // could land on a standard descriptor. The console descriptor must still end up above 2 and
    // stay open after the VT has been copied onto 0 to 2.
    EXPECT_EQ(run.ask("close-stdio"), "close-stdio done");
    int fd = openedDescriptor(run.ask("open"));
    EXPECT_GT(fd, 2) << "the console descriptor is not one that becomes standard input, output or error";
    EXPECT_EQ(run.ask("stdio"), "stdio 4:3 4:3 4:3");
    EXPECT_EQ(run.ask("fd " + std::to_string(fd)), "fd " + std::to_string(fd) + " open");
    EXPECT_EQ(run.ask("active"), "active 3");
    EXPECT_EQ(run.finish(), 0);
}

TEST(ConsoleOnVt, AProgramStartedOnAVtUsesItWithoutSwitching)
{
    TerminalRun run("console active=2");
    // The probe puts tty2 on descriptors 0 to 2 before PM_consoleOpen runs. The open then answers
    // 0, which is standard input itself, and the close has to leave it open because the program
    // had it from the start.
    EXPECT_EQ(run.ask("on-vt 2"), "on-vt 2");
    EXPECT_EQ(run.ask("open"), "open 0");
    EXPECT_EQ(run.ask("close 0"), "closed");
    EXPECT_EQ(run.ask("fd 0"), "fd 0 open") << "descriptor 0 is not closed";
    EXPECT_EQ(run.finish(), 0);
    // The open of /dev/tty2 is the probe's "on-vt" command. PM_consoleOpen and PM_consoleClose
    // together add only the VT_GETMODE.
    EXPECT_EQ(join(events(run)), "open /dev/tty2\nVT_GETMODE tty2\n") << "no free VT is asked for and nothing switches";
    EXPECT_EQ(run.consoleLines("active "), "active 2\n");
}

// Every way of not getting a console ends the program with its message
// and status 1, before anything switches or replaces standard input,
// output and error (the messages reach the terminal it started on).
TEST(ConsoleFromTerminal, WithoutAUsableConsoleTheProgramEndsWithItsMessage)
{
    // The last event names the step at which the open gave up, so each case also proves that no
    // later console call was made.
    struct Case {
        const char *what;
        const char *machine;
        std::string terminal;
        const char *lastEvent;
    } cases[] = {
        {"no free VT", "console free=none", kNoConsole, "VT_OPENQRY console -> -1"},
        {"no /dev/console", "console dev-console=missing", "open_dev_console: can't open /dev/console \n",
         "open /dev/console"},
        {"the free VT cannot be opened", "console free=4 open-fails=4", kNoConsole, "open /dev/tty4"},
        {"the VT state cannot be read", "console free=4 getstate=fail", kNoConsole, "VT_GETSTATE tty4 fails"},
        {"the VT shown belongs to another user", "console free=4 owner=12345",
         std::string("You must be the owner of the current console to use this program.\n") + kNoConsole,
         "VT_GETSTATE tty4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TerminalRun run(std::string("vga\n") + c.machine);
        EXPECT_EQ(run.ask("open"), "") << "PM_consoleOpen does not return";
        EXPECT_EQ(run.finish(), 1);
        EXPECT_EQ(run.terminal(), c.terminal);
        std::vector<std::string> e = events(run);
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back(), c.lastEvent) << join(e);
        // The prefix match covers a switch to whichever VT, not just the free one.
        EXPECT_FALSE(contains(e, "VT_ACTIVATE")) << join(e);
        EXPECT_EQ(run.consoleLines("active "), "active 1\n");
    }
}

// --- console state through the program ---

TEST(ConsoleStateProgram, SaveAndRestoreUseTheFontIoctlsTheKernelHas)
{
    // On the old kernel GIO_FONT and PIO_FONT work. On the current one both answer ENOTTY and
    // KDFONTOP takes over: the get offers room for 32 rows a glyph, and the set names the 16 rows
    // the font really has.
    struct Case {
        const char *kernel;
        const char *machine;
        std::vector<std::string> calls;
    } cases[] = {
        {"old kernel", "vga\nconsole free=3", {"GIO_FONT tty3", "KDSETMODE tty3 graphics", "KDSETMODE tty3 text", "PIO_FONT tty3"}},
        {"current kernel",
         "vga\nconsole free=3 gio-font=enotty",
         {"GIO_FONT tty3 ENOTTY", "KDFONTOP get tty3 8x32 256", "KDSETMODE tty3 graphics", "KDSETMODE tty3 text",
          "PIO_FONT tty3 ENOTTY", "KDFONTOP set tty3 8x16 256"}},
    };
    // A run that opens and closes without saving supplies the font lines to compare with, so the
    // test needs no copy of the console's font.
    TerminalRun untouched("vga\nconsole free=3");
    EXPECT_GT(openedDescriptor(untouched.ask("open")), 2);
    EXPECT_EQ(untouched.ask("close"), "closed");
    EXPECT_EQ(untouched.finish(), 0);
    std::string originalFont = untouched.consoleLines("font-");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel);
        TerminalRun run(c.machine);
        EXPECT_EQ(run.ask("size"), "size 131900");
        EXPECT_GT(openedDescriptor(run.ask("open")), 2);
        EXPECT_EQ(run.ask("save"), "save done");
        EXPECT_EQ(run.ask("restore"), "restore done");
        EXPECT_EQ(run.ask("close"), "closed");
        EXPECT_EQ(run.finish(), 0);
        std::vector<std::string> fontAndMode;
        // Keeps GIO_FONT, PIO_FONT, KDFONTOP and KDSETMODE. The opens and VT calls are covered by
        // other tests and would only clutter the lists.
        for (const std::string &s : events(run))
            if (s.find("FONT") != std::string::npos || s.compare(0, 9, "KDSETMODE") == 0)
                fontAndMode.push_back(s);
        EXPECT_EQ(join(fontAndMode), join(c.calls));
        EXPECT_EQ(run.consoleLines("font-"), originalFont) << "the font and its height are back";
        EXPECT_EQ(run.terminal(), "") << "nothing is reported";
    }
}

// A font the console will not hand over (512 glyphs do not fit the 256 of
// the buffer) is reported, and the restore does not load what the buffer
// happened to hold in its place.
TEST(ConsoleStateProgram, AFontThatCouldNotBeSavedIsNotRestored)
{
    struct Case {
        const char *kernel;
        const char *machine;
        const char *getCall;
    } cases[] = {
        {"old kernel", "vga\nconsole free=3 font-glyphs=512", "GIO_FONT tty3"},
        {"current kernel", "vga\nconsole free=3 font-glyphs=512 gio-font=enotty", "KDFONTOP get tty3 8x32 256"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel);
        TerminalRun run(c.machine);
        EXPECT_GT(openedDescriptor(run.ask("open")), 2);
        // Must come before "save", which otherwise allocates a zeroed block. With each byte set to
        // 90, the save itself has to record that no font was taken, since the restore cannot rely
        // on finding zeros.
        EXPECT_EQ(run.ask("fill 90"), "fill done");
        EXPECT_EQ(run.ask("save"), "save done");
        EXPECT_EQ(run.ask("restore"), "restore done");
        EXPECT_EQ(run.finish(), 0);
        std::vector<std::string> e = events(run);
        EXPECT_TRUE(contains(e, c.getCall)) << join(e);
        EXPECT_FALSE(contains(e, "PIO_FONT")) << join(e);
        EXPECT_FALSE(contains(e, "KDFONTOP set")) << join(e);
        EXPECT_EQ(run.consoleLines("font-glyphs "), "font-glyphs 512\n") << "the console keeps its own font";
        // Both kernels report the failure under the name GIO_FONT, even where KDFONTOP was the
        // call that met the 512 glyphs. The text is on tty3 because standard error is the new VT
        // by then.
        EXPECT_NE(run.consoleLines("tty3 ").find(kxtest::hexText("ioctl(GIO_FONT): No space left on device\r\n")), std::string::npos)
            << run.consoleLines("tty3 ");
    }
}

TEST(ConsoleCursor, MovesTheCursorWithRowAndColumnFromOne)
{
    // x is the column and y the row, both from 0, while the escape sequence takes the row first
    // and counts from 1: x=5, y=2 becomes row 3, column 6.
    struct Case {
        int x, y;
        const char *sequence;
    } cases[] = {{0, 0, "\033[1;1H"}, {79, 24, "\033[25;80H"}, {5, 2, "\033[3;6H"}};
    TerminalRun run;
    std::string expected;
    for (const Case &c : cases) {
        EXPECT_EQ(run.ask("cursor " + std::to_string(c.x) + " " + std::to_string(c.y)), "cursor done");
        expected += c.sequence;
    }
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(kxtest::hexText(run.terminal()), kxtest::hexText(expected));
}

// --- keys on a pseudo-terminal ---

TEST(Keyboard, KeptKeysNoKeyBlockingReadsAndHighCodes)
{
    TerminalRun run;
    // VMIN 4 and VTIME 7 are unusual on purpose: a keyboard call that put back common defaults
    // instead of the caller's values would show in the last check.
    EXPECT_EQ(run.ask("set-termios 4 7 1 1"), "set-termios done");
    const std::string before = "termios min=4 time=7 icanon=1 echo=1";
    ASSERT_EQ(run.ask("termios"), before);

    EXPECT_EQ(run.ask("waiting"), "waiting 0") << "no key: 0 at once";

    // No newline follows the key. With line editing on, a plain read would not deliver it yet, so
    // PM_keyWaiting has to leave that mode for the moment of its look and then put it back.
    run.typeEchoed("A");
    EXPECT_EQ(run.ask("waiting"), "waiting 65");
    run.typeEchoed("B");
    // "A" was already taken from the terminal by the first look and is held in the program. "B"
    // waits behind it, and the two reads must return them in the order typed.
    EXPECT_EQ(run.ask("waiting"), "waiting 65") << "the kept key stays the next key";
    EXPECT_EQ(run.ask("read"), "read 65") << "the kept key, without reading again";
    EXPECT_EQ(run.ask("read"), "read 66") << "the key typed after it is not lost";
    EXPECT_EQ(run.ask("waiting"), "waiting 0");

    // A key is returned as a signed byte: 0xE9 is 233, and 233 - 256 = -23. 0xFF therefore comes
    // back as -1, which is a key here and not a sign of failure.
    struct High {
        const char *typed;
        const char *answer;
    } high[] = {{"\xE9", "-23"}, {"\x80", "-128"}, {"\xFF", "-1"}};
    for (const High &h : high) {
        SCOPED_TRACE(h.answer);
        run.typeEchoed(h.typed);
        EXPECT_EQ(run.ask("waiting"), std::string("waiting ") + h.answer) << "codes above 0x7F are sign-extended";
        EXPECT_EQ(run.ask("read"), std::string("read ") + h.answer);
    }

    // Sent without waiting for an answer, since none may come until a key is typed. The keys above
    // have all been read by now; a leftover one would let this read return at once.
    run.send("read");
    std::string line;
    EXPECT_FALSE(run.answerWithin(300, line)) << "PM_readKey waits for a key, but answered " << line;
    run.type("\xC8");
    EXPECT_TRUE(run.answerWithin(TerminalRun::kAnswerTimeoutMs, line));
    EXPECT_EQ(line, "read -56");

    EXPECT_EQ(run.ask("termios"), before) << "VMIN, VTIME, line editing and echo are as they were";
    EXPECT_EQ(run.finish(), 0);
}

TEST(Keyboard, ATerminalTheCallerSetUpItselfIsLeftAsItWas)
{
    TerminalRun run;
    // Line editing and echo are already off, and VMIN 1 makes a plain read wait for a key.
    // PM_keyWaiting must still answer 0 at once, and neither call may turn line editing or echo on
    // afterwards.
    EXPECT_EQ(run.ask("set-termios 1 0 0 0"), "set-termios done");
    EXPECT_EQ(run.ask("waiting"), "waiting 0");
    run.send("read");
    run.type("q");
    std::string line;
    EXPECT_TRUE(run.answerWithin(TerminalRun::kAnswerTimeoutMs, line));
    EXPECT_EQ(line, "read 113");
    EXPECT_EQ(run.ask("termios"), "termios min=1 time=0 icanon=0 echo=0");
    EXPECT_EQ(run.finish(), 0);
}

} // namespace
