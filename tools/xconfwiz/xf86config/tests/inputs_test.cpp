// Inputs that once broke the read (sections without identifiers, dot
// clocks that index past the clocks or overflow), the real files the
// package meets (gpm's example, a dummy-driver file in xorg.conf(5) syntax), the clock
// program's checks, and the reader as a server uses it.
#include "tclreader.h"
#include "xf86config.h"

#include <gtest/gtest.h>

#include <unistd.h>

using kxconfig::xf86Config;
using namespace kxtest;

namespace {


// The arguments go between the quotes as they are, so an empty one gives an empty name. The Driver
// line has to come first: the reader refuses a Screen section that begins with any other line.
std::string svgaScreen(const std::string &device, const std::string &monitor)
{
    return "Section \"Screen\"\n Driver \"svga\"\n Device \"" + device + "\"\n Monitor \"" + monitor +
           "\"\n SubSection \"Display\"\n  Modes \"a\"\n EndSubSection\nEndSection\n";
}

TEST(Inputs, SectionsWithoutIdentifierArePassedOverAndPublishedUnderAnEmptyName)
{
    REQUIRE_ROOT();
    TclReader r;
    // Each kind of section comes once without an Identifier and then once with one. The anonymous
    // ones stand first, so that a later section has to be read properly after them.
    std::string hw = "Section \"Device\"\n VendorName \"anon\"\nEndSection\n"
                     "Section \"Monitor\"\n VendorName \"anon\"\n HorizSync 31.5\nEndSection\n"
                     "Section \"Device\"\n Identifier \"card\"\nEndSection\n"
                     "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 30-40\nEndSection\n";
    // An empty Device name in the screen must not match the Device section that has no Identifier,
    // although both names are empty. The next read asks the same of the Monitor.
    TclResult got = r.read(KEYBOARD + POINTER + hw + svgaScreen("", "mon"));
    EXPECT_EQ(got.code, TCL_ERROR);
    EXPECT_NE(got.text.find("\nNot a declared device\n"), std::string::npos) << got.text;
    got = r.read(KEYBOARD + POINTER + hw + svgaScreen("card", ""));
    EXPECT_EQ(got.code, TCL_ERROR);
    EXPECT_NE(got.text.find("\nNot a declared monitor\n"), std::string::npos) << got.text;

    got = r.read(KEYBOARD + POINTER + hw + svgaScreen("card", "mon"));
    ASSERT_EQ(got.code, TCL_OK) << got.text;
    // With both references good the read succeeds, and the anonymous sections' values are found
    // under the bare prefixes "d_" and "m_". The single frequency 31.5 is published as a range
    // whose two ends are equal.
    EXPECT_EQ(r.get("d_", "VendorName"), "anon");
    EXPECT_EQ(r.get("m_", "HorizSync"), "31.5-31.5");
    EXPECT_EQ(r.get("scrn_SVGA", "Device"), "card");
}

TEST(Inputs, DotClocksOutsideTheClocksAndLargeTimings)
{
    REQUIRE_ROOT();
    TclReader r;
    // Mode clocks are kept in kHz, so 0.001 becomes 1 and picks the second of the two Clocks. The
    // mode "idx" then runs at 28322 / 800 = 35.4 kHz and 67.4 Hz, inside the ranges 35-36 and
    // 50-90. The narrow ranges 1-2 and 0.01-0.03 are there for "tall" alone: 100000 / 70000 = 1.43
    // kHz, and 100 MHz over 4.9e9 dots is about 0.02 Hz.
    std::string hw = "Section \"Device\"\n Identifier \"card\"\n Clocks 25.175 28.322\nEndSection\n"
                     "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 1-2, 35-36\n VertRefresh 0.01-0.03, 50-90\n"
                     // 1 is the index of 28.322 MHz; 2 is past the last clock; 0.128 MHz is index 128.
                     " ModeLine \"idx\" 0.001 640 656 752 800 480 490 492 525\n"
                     " ModeLine \"past\" 0.002 640 656 752 800 480 490 492 525\n"
                     " ModeLine \"x\" 0.128 640 656 752 800 480 490 492 525\n"
                     // 3 THz in kHz does not fit an int: it stays the largest clock.
                     " ModeLine \"huge\" 3000000000 640 656 752 800 480 490 492 525\n"
                     // hTotal times vTotal does not fit 32 bits.
                     " ModeLine \"tall\" 100 640 656 752 70000 480 490 492 70000\n"
                     "EndSection\n";
    TclResult got = r.read(KEYBOARD + POINTER + hw + svgaScreen("card", "mon"));
    ASSERT_EQ(got.code, TCL_OK) << got.text;
    // The three deletions must stand together and in file order. An index without a clock counts
    // as a frequency of zero. The figure for "huge" is the largest int, 2147483647, divided by the
    // hTotal of 800.
    EXPECT_NE(got.text.find("(--) SVGA: Mode \"past\" needs hsync freq of 0.00 kHz. Deleted.\n"
                            "(--) SVGA: Mode \"x\" needs hsync freq of 0.00 kHz. Deleted.\n"
                            "(--) SVGA: Mode \"huge\" needs hsync freq of 2684354.56 kHz. Deleted.\n"),
              std::string::npos)
        << got.text;
    // The modes that are left are published with the numbers from the file: "idx" still says
    // 0.001, not the 28.322 MHz it stands for. A wrapped product for "tall" would have put its
    // refresh rate outside the range and lost the mode here.
    EXPECT_EQ(r.get("m_mon", "Modelines"),
              "{\"idx\" 0.001 640 656 752 800 480 490 492 525} "
              "{\"tall\" 100 640 656 752 70000 480 490 492 70000}");
}

TEST(Inputs, PruningKeepsTheLastModeOnAModeThatIsLeft)
{
    REQUIRE_ROOT();
    TclReader r;
    // "a" and "b" need 25175 / 800 = 31.5 kHz and stay. "c" needs 75000 / 800 = 93.75 kHz, above
    // the monitor's 40, and is deleted. As "c" is the last in the list, its removal has to move
    // lastMode back to "b".
    std::string file = KEYBOARD + POINTER + "Section \"Device\"\n Identifier \"card\"\nEndSection\n" +
                       "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 30-40\n VertRefresh 50-90\n"
                       " ModeLine \"a\" 25.175 640 656 752 800 480 490 492 525\n"
                       " ModeLine \"b\" 25.175 640 656 752 800 480 490 492 525\n"
                       " ModeLine \"c\" 75 640 656 752 800 480 490 492 525\n"
                       "EndSection\n" + svgaScreen("card", "mon");
    // readRecords is used because the test looks at the C++ records in xf86Config and not at Tcl
    // variables. Its code is 0 for a good read and 1 for a failed one.
    TclResult got = r.readRecords(file);
    ASSERT_EQ(got.code, 0) << got.text;
    const kxconfig::MonitorConfig &m = xf86Config.monitors[0];
    ASSERT_NE(m.firstMode, nullptr);
    EXPECT_EQ(m.firstMode->name, "a");
    ASSERT_NE(m.lastMode, nullptr);
    EXPECT_EQ(m.lastMode->name, "b");
    EXPECT_EQ(m.lastMode->next, nullptr);
    EXPECT_EQ(m.firstMode->next, m.lastMode);

    // A later screen that deletes more of the monitor's modes leaves the
    // earlier screen's copy on the modes that are left: the vga16 screen's
    // card has no clocks, so the mode that names clock 1 goes.
    const std::string mode = " 640 656 752 800 480 490 492 525\n";
    // The svga screen's card has a clock 1 of 25.175 MHz, so "b" passes there and is still in the
    // list when that screen is done. Only the second screen, whose card "plain" has no Clocks
    // line, deletes it. Both clocks are equal so that "b" fits the monitor's ranges just as "z"
    // does.
    std::string second = KEYBOARD + POINTER +
                         "Section \"Device\"\n Identifier \"card\"\n Clocks 25.175 25.175\nEndSection\n"
                         "Section \"Device\"\n Identifier \"plain\"\nEndSection\n"
                         "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 30-40\n VertRefresh 50-90\n"
                         " ModeLine \"z\" 25.175" + mode + " ModeLine \"b\" 0.001" + mode + "EndSection\n" +
                         svgaScreen("card", "mon") + svgaScreen("plain", "mon");
    // rfind reaches the driver name of the second screen and leaves the first on svga. The 6 is
    // the length of the old name with its two quotes.
    second.replace(second.rfind("\"svga\""), 6, "\"vga16\"");
    got = r.readRecords(second);
    ASSERT_EQ(got.code, 0) << got.text;
    EXPECT_NE(got.text.find("(--) VGA16: Mode \"b\" needs hsync freq of 0.00 kHz. Deleted.\n"), std::string::npos)
        << got.text;
    // Both screens name this one monitor, so its list must show the deletions of both: "z" alone
    // is left, and nothing follows it.
    const kxconfig::MonitorConfig &left = xf86Config.monitors[0];
    ASSERT_NE(left.firstMode, nullptr);
    EXPECT_EQ(left.firstMode->name, "z");
    EXPECT_EQ(left.firstMode->next, nullptr);
    // Screens are kept by driver, in the order svga, vga2, mono, vga16, accel, so 0 and 3 are the
    // two that the file configures.
    for (int i : {0, 3}) {
        ASSERT_TRUE(xf86Config.screens[i].monitor) << i;
        // The pointers themselves are compared, because a screen's monitor record shares the mode
        // nodes with the monitor in the list. If only the later screen were updated, the earlier
        // one's lastMode would still point at the deleted "b".
        EXPECT_EQ(xf86Config.screens[i].monitor->firstMode, left.firstMode) << i;
        EXPECT_EQ(xf86Config.screens[i].monitor->lastMode, left.firstMode) << i;
    }

    // The screen's options are its own: the Display's are added after the
    // device's, which keeps its text.
    file.replace(file.find(" Identifier \"card\"\n"), 19, " Identifier \"card\"\n Option \"dev own\"\n");
    // The counts 19 above and 12 here are the lengths of the lines being replaced, newline
    // included. The original line is put back in front of the new Option line.
    file.replace(file.find("  Modes \"a\"\n"), 12, "  Modes \"a\"\n  Option \"disp own\"\n");
    got = r.readRecords(file);
    ASSERT_EQ(got.code, 0) << got.text;
    // The option text is kept as a run of bytes, so it is turned into a string by its two ends and
    // not by a terminator.
    auto text = [](const kxconfig::DriverConfigText &t) { return std::string(t.bytes.begin(), t.bytes.end()); };
    std::string device = text(xf86Config.devices[0].driverOptions);
    std::string screen = text(xf86Config.screens[0].driverOptions);
    EXPECT_NE(device.find("dev own"), std::string::npos);
    EXPECT_EQ(device.find("disp own"), std::string::npos);
    EXPECT_NE(screen.find("dev own"), std::string::npos);
    EXPECT_NE(screen.find("disp own"), std::string::npos);
}

TEST(Inputs, GpmMicrotouchExampleWithItsModuleSection)
{
    REQUIRE_ROOT();
    TclReader r;
    // The fixture brings the mouse section itself, so only the keyboard is put in front of it.
    // There is no Screen section, and that is what makes the read fail.
    TclResult got = r.read(KEYBOARD + fixture("microtouch.conf"));
    EXPECT_EQ(got.code, TCL_ERROR);
    // A find that gives 0 means that the text begins with these lines; what follows the last of
    // them is left open. The module that is not loaded yields a message only: the mouse lines, the
    // font path and the closing checks still come after it.
    EXPECT_EQ(got.text.find(r.foundLines() + "Dynamic modules not supported. \"xf86Summa.so\" not loaded\n"
                                             "(**) Mouse: type: MouseSystems, device: /dev/fifo, baudrate: 1200\n"
                                             "(**) Mouse: buttons: 3\n" +
                            r.defaultFontLines() + "\nYou must provide a \"Screen\" section"),
              0u)
        << got.text;
}

TEST(Inputs, DummyDriverConfiguration)
{
    REQUIRE_ROOT();
    TclReader r;
    std::string file = fixture("dummy-driver.conf");
    TclResult got = r.readRecords(KEYBOARD + POINTER + file);
    EXPECT_EQ(got.code, 1);
    EXPECT_EQ(got.text, r.foundLines() + POINTER_LINES + "\nConfig Error: " + r.configPath() +
                            ":22\n\n    Identifier  \"Default Screen\"\n    ^^^^^^^^^^^\n"
                            "The screen section must begin with the 'driver' line\n");
    // The read failed in the Screen section, but the sections before it have already been stored,
    // so their records can be checked here.
    ASSERT_EQ(xf86Config.devices.size(), 1u);
    const kxconfig::DeviceConfig &d = xf86Config.devices[0];
    // The Device section's lines are also kept word for word, with their indentation. VideoRam
    // therefore shows up twice: as text here and as the parsed number below.
    std::string lines(d.driverLines.bytes.begin(), d.driverLines.bytes.end());
    EXPECT_NE(lines.find("    Driver      \"dummy\"\n"), std::string::npos);
    EXPECT_NE(lines.find("    VideoRam    256000\n"), std::string::npos);
    EXPECT_EQ(d.videoRam, 256000);
    const kxconfig::MonitorConfig &m = xf86Config.monitors[0];
    EXPECT_EQ(m.hsyncCount, 1);
    EXPECT_FLOAT_EQ(m.hsync[0].high, 48.5f);
    ASSERT_NE(m.firstMode, nullptr);
    // The clock is in kHz: 63500 is 63.5 MHz.
    EXPECT_EQ(m.firstMode->clock, 63500);
    EXPECT_EQ(m.firstMode->flags, kxconfig::V_NHSYNC | kxconfig::V_PVSYNC);

    for (const char *extra : {"    DisplaySize 300 200\n", "    Option \"DPMS\"\n"}) {
        std::string withExtra = file;
        withExtra.insert(withExtra.find("    Modeline"), extra);
        got = r.read(KEYBOARD + POINTER + withExtra);
        EXPECT_EQ(got.code, TCL_ERROR);
        EXPECT_NE(got.text.find(":18\n\n" + std::string(extra)), std::string::npos) << got.text;
        // 34 is the length of the expected ending with its two newlines, so this checks that
        // nothing comes after the error block.
        EXPECT_EQ(got.text.substr(got.text.size() - 34), "\nMonitor section keyword expected\n");
    }
}

TEST(Inputs, ClockProgramAndTextClock)
{
    REQUIRE_ROOT();
    TclReader r;
    // The mode needs 31.5 kHz and about 60 Hz and fits the ranges, whether 25.175 MHz comes from a
    // Clocks line or from a programmable clock. So no deletion message gets into the expected
    // texts.
    const std::string monitor = "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 30-40\n VertRefresh 50-90\n"
                                " ModeLine \"a\" 25.175 640 656 752 800 480 490 492 525\nEndSection\n";
    // A text clock of 25.2 is matched to the listed 25.175, while 40 is too far from 28.322 and
    // ends the read. Without a Clocks line the clocks are taken as programmable, which is said
    // only if no ClockChip is named either. The base addresses come out in hexadecimal without
    // "0x", in the reader's own order and not in the file's.
    struct Case {
        std::string device;
        std::string lines; // the screen's lines after its Monitor ID line
        bool ok;
    } cases[] = {
        {" ClockProg \"/bin/true\" 25.2\n Clocks 25.175 28.322\n",
         "(**) SVGA: text clock =  25.200, clock used =  25.175\n"
         "(**) SVGA: ClockProg: \"/bin/true\", Text Clock:  25.200\n\n",
         true},
        {" ClockProg \"/bin/true\" 40\n Clocks 25.175 28.322\n",
         "\nFatal server error:\nThere is no defined dot-clock matching the text clock\n\n", false},
        {" ClockProg \"/bin/true\"\n",
         "SVGA: No clock line specified: assuming programmable clocks\n(**) SVGA: ClockProg: \"/bin/true\"\n", true},
        {" ClockProg \"/bin/true\"\n ClockChip \"icd2061a\"\n", "(**) SVGA: ClockProg: \"/bin/true\"\n", true},
        {" BIOSBase 0xc0000\n POSBase 0x100\n VGABase 0xa0000\n DACBase 0x3c6\n COPBase 0x10\n",
         "(**) SVGA: DAC Base I/O Address: 3c6\n(**) SVGA: Coprocessor Base Memory Address: 10\n"
         "(**) SVGA: POS Base Address: 100\n(**) SVGA: BIOS Base Address: c0000\n"
         "(**) SVGA: VGA Aperture Base Address: a0000\n",
         true},
    };
    for (const Case &c : cases) {
        std::string device = "Section \"Device\"\n Identifier \"card\"\n" + c.device + "EndSection\n";
        TclResult got = r.read(KEYBOARD + POINTER + device + monitor + svgaScreen("card", "mon"));
        EXPECT_EQ(got.code, c.ok ? TCL_OK : TCL_ERROR) << c.device << got.text;
        std::string head = r.foundLines() + POINTER_LINES + "(**) SVGA: Graphics device ID: \"card\"\n"
                                                            "(**) SVGA: Monitor ID: \"mon\"\n";
        // The whole text is compared, so an extra message fails the test too. The font path lines
        // are expected only after a good read, because the fatal case ends before the font path is
        // reported.
        EXPECT_EQ(got.text, head + c.lines + (c.ok ? r.defaultFontLines() : "")) << c.device;
    }
}

// The reader as a server uses it: only Device, Monitor and Screen
// sections count, messages go to the server's routine, and a failed read
// ends through the server's own routines.
TEST(Inputs, ServerProfileReadsHardwareSectionsOnly)
{
    REQUIRE_ROOT();
    TclReader r;
    // Ordinary and fatal text are kept apart, so that a test can tell which of the routines a
    // message went to.
    struct Log {
        std::string messages, fatal;
        int failed = 0;
    } log;
    // The routines capture nothing and find the log through the context pointer, so log has to
    // live as long as this output is installed.
    kxconfig::ConfigOutput out;
    out.message = [](void *c, const char *t) { static_cast<Log *>(c)->messages += t; };
    out.fatal = [](void *c, const char *t) { static_cast<Log *>(c)->fatal += t; };
    out.failed = [](void *c) { static_cast<Log *>(c)->failed++; };
    out.context = &log;
    kxconfig::ConfigProfile server;
    server.allSections = false;

    // Runs one read the way a server would. It captures by reference, so a change to
    // server.fileName between calls takes effect in the next one. The text goes to the usual
    // configuration path even when another file is to be read.
    auto readAsServer = [&](const std::string &text) {
        // Assigning a new value empties the log but leaves it at the same address, which
        // out.context still holds.
        log = Log();
        std::string path = r.configPath();
        FILE *f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        kxconfig::setConfigOutput(out);
        kxconfig::setConfigProfile(server);
        kxconfig::resetConfigDefaults(r.xwinhome().c_str());
        int result = kxconfig::readConfigFile();
        // Profile and output are global to the reader. They are put back after each call, so that
        // later reads do not write into a log that has gone out of scope.
        kxconfig::setConfigProfile(kxconfig::ConfigProfile());
        kxconfig::setConfigOutput(kxconfig::ConfigOutput());
        return result;
    };
    std::string hw = "Section \"Device\"\n Identifier \"card\"\nEndSection\n"
                     "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 30-40\n VertRefresh 50-90\n"
                     " ModeLine \"a\" 25.175 640 656 752 800 480 490 492 525\nEndSection\n";
    // Keyboard and Pointer sections with what their parsers would refuse.
    EXPECT_EQ(readAsServer("Section \"Keyboard\"\n Panix106\nEndSection\nSection \"Pointer\"\n 12\nEndSection\n"
                           "Section \"Module\"\n Load \"x.so\"\nEndSection\n" +
                           hw + svgaScreen("card", "mon")),
              0);
    // The refused content was skipped without an error, and the screen was still set up from the
    // hardware sections.
    EXPECT_EQ(log.failed, 0);
    EXPECT_TRUE(xf86Config.screens[0].configured);
    // Mouse and font path lines are missing from the expected text: the server profile reports
    // neither.
    EXPECT_EQ(log.messages, r.foundLines() + "(**) SVGA: Graphics device ID: \"card\"\n"
                                             "(**) SVGA: Monitor ID: \"mon\"\n");

    // A file of the server's choosing, for root.
    const std::string chosen = r.scratch / "chosen";
    // The profile holds only a pointer, so the string has to outlive the reads that use it. The
    // pointer is taken back below before the default path is used again.
    server.fileName = chosen.c_str();
    {
        FILE *f = std::fopen(chosen.c_str(), "w");
        std::fputs("Section \"Device\"\n VendorName 7\nEndSection\n", f);
        std::fclose(f);
    }
    // The good hardware text is written to the usual path, so the failure proves that the chosen
    // file was read in its place. Its VendorName is a number where a string is expected.
    EXPECT_EQ(readAsServer(hw), 1);
    EXPECT_EQ(log.messages, "XF86Config: " + chosen +
                                "\n(**) stands for supplied, (--) stands for probed/default values\n"
                                "\nConfig Error: " + chosen + ":2\n\n VendorName 7\n            ^\nvendor name expected\n");
    server.fileName = nullptr;

    // A syntax error: the block through the message routine, then the end.
    EXPECT_EQ(readAsServer(hw + "Section \"Screen\"\n Identifier \"s\"\nEndSection\n"), 1);
    // The log was emptied before this read, so 1 means exactly one call of the failed routine for
    // this error.
    EXPECT_EQ(log.failed, 1);
    EXPECT_NE(log.messages.find("\nThe screen section must begin with the 'driver' line\n"), std::string::npos);
    // A fatal condition: its text to the fatal routine, not the block.
    EXPECT_EQ(readAsServer("Section \"Files\"\n"), 1);
    // The text comes without the "Fatal server error" heading, which must not turn up among the
    // ordinary messages either.
    EXPECT_EQ(log.fatal, "Unexpected EOF (missing EndSection?)");
    EXPECT_EQ(log.failed, 1);
    EXPECT_EQ(log.messages.find("Fatal server error"), std::string::npos);
}

// Damaged copies of a whole file: each read ends with a result (no
// signal) and a second read of the same text says exactly the same.
TEST(Inputs, DamagedFilesEndWithAResult)
{
    REQUIRE_ROOT();
    TclReader r;
    const std::string whole = fixture("twocards.conf");
    // Single characters are taken from this text, not whole words. They are ones that mean
    // something to the lexer or occur in keywords.
    const char pieces[] = "\"\n\t -,#0x9.Section EndSection SubSection \"Display\" Modes Clocks 0.1";
    // The fixed seed makes each run damage the file in the same ways, so a failure can be
    // repeated.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The low bits of
        // such a generator repeat after short periods, so the lowest 8 are dropped before the
        // remainder is taken.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
        std::string text = whole;
        // One to four edits are made, each on the result of the one before.
        for (int edits = 1 + next(4); edits > 0; --edits) {
            // The position may be the end of the text itself, which erase, insert and resize all
            // accept. The + 1 also keeps next from dividing by zero once the text has been cut to
            // nothing.
            size_t at = next(static_cast<uint32_t>(text.size()) + 1);
            switch (next(3)) {
            case 0: text.erase(at, 1 + next(40)); break;
            // The - 1 leaves the string's terminating zero out of the choice.
            case 1: text.insert(at, 1, pieces[next(sizeof pieces - 1)]); break;
            // Cutting the text off leaves sections open or tokens half finished.
            default: text.resize(at); break;
            }
        }
        // The second read starts from whatever state the first one left, so a difference points to
        // something that was not reset.
        TclResult first = r.readRecords(text);
        TclResult second = r.readRecords(text);
        ASSERT_TRUE(first.code == 0 || first.code == 1) << text;
        EXPECT_EQ(first.code, second.code) << text;
        EXPECT_EQ(first.text, second.text) << text;
        // The code is 0 or 1, as asserted above, so the sum is the number of failed reads.
        failures += first.code;
    }
    EXPECT_GT(failures, 100); // most damage is found
}

} // namespace
