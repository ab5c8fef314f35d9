// The vbe_ commands through the program (xconfwiz -notk under x11r6-run,
// the simulated PC preloaded): nothing touches the hardware before a
// command needs the driver, a PC without a display device, and the sample
// monitor database of the script library.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "scratch.h"
#include "vbetest.h"
#include "xcwtest.h"

namespace {

using vbetest::DriverPc;

// The log file's lines that are port or register-window accesses.
int hardwareAccesses(const std::string &log)
{
    // A log that cannot be opened also counts as 0, so a count of 0 means something only beside a
    // run whose log has accesses in it.
    std::ifstream in(log);
    int count = 0;
    // compare looks at no more than the first five characters and copes with shorter lines.
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 5, "port ") == 0 || line.compare(0, 5, "mmio ") == 0)
            count++;
    return count;
}

const std::string sampleDatabase = std::string(KX_BUILD_DIR) + "/X11R6/lib/X11/xconfwiz/MONITOR.DBX";

TEST(VbeProgram, NoHardwareIsTouchedBeforeADriverCommand)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    const std::string quiet = pc.path("quiet.log"), loud = pc.path("loud.log");
    const std::string walk = "vbe_openmonitordb " + sampleDatabase + "\n"
                             "puts [vbe_getfirstmonitor]\n"
                             "vbe_closemonitordb\n";
    // The second argument is a line of the simulated PC's configuration, which sends its log to a
    // file of this run.
    kxtest::ChildRun first = pc.program(walk, "log-file " + quiet + "\n");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.compare(0, 9, "{Generic}"), 0) << first.out;
    EXPECT_EQ(hardwareAccesses(quiet), 0);

    // The same walk with one driver command added, so the accesses counted below come from
    // vbe_getversion. They also prove that the log records them.
    kxtest::ChildRun second = pc.program(walk + "puts [vbe_getversion]\n", "log-file " + loud + "\n");
    EXPECT_EQ(second.status, 0) << second.err;
    // The monitor's line is printed first, so the version must stand on a line after it.
    EXPECT_NE(second.out.find("\n1.0\n"), std::string::npos) << second.out;
    EXPECT_GT(hardwareAccesses(loud), 0);
}

TEST(VbeProgram, ConfigurationAndMonitorOfTheViRGE)
{
    DriverPc pc(vbetest::virgeDdcMachine());
    // puts shows the list form: elements with spaces are in braces, the others are bare. Element 1
    // of the monitor's answer is its name.
    kxtest::ChildRun r = pc.program("puts [vbe_getconfiginfo]\nputs [lindex [vbe_getedid] 1]\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "S3 Virge/DX/GX {S3 Virge Internal 24 bit DAC} {S3 Virge Internal Clock} 7.00 "
                     "{Sep 17 1998 - Build 169}\nKXSIM MONITOR\n");
}

TEST(VbeProgram, APcWithoutADisplayDevice)
{
    DriverPc pc(vbetest::bareMachine());
    kxtest::ChildRun r = pc.program(std::string(vbetest::showProc) + "show vbe_getversion\nshow vbe_getconfiginfo\n");
    const std::string text = "Unable to initialize the Kestrix driver !\n"
                             "Make sure you have a vbeaf.drv file with the right permissions at the right place.\n";
    EXPECT_EQ(r.status, 0) << r.err;
    // show catches the errors, so the program ends with 0, and both commands print the text again.
    EXPECT_EQ(r.out, text + "1:\n" + text + "1:\n");
}

TEST(VbeProgram, TheSampleMonitorDatabase)
{
    DriverPc pc(vbetest::bareMachine());
    // The walk needs no display device. The loop relies on DBX_EOF being a normal result; an error
    // would end the script instead.
    kxtest::ChildRun r = pc.program("vbe_openmonitordb " + sampleDatabase + "\n"
                                    "set m [vbe_getfirstmonitor]\n"
                                    "while {$m ne \"DBX_EOF\"} {\n"
                                    "    puts $m\n"
                                    "    set m [vbe_getnextmonitor]\n"
                                    "}\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The ranges printed are the widened ones: 30-65 here stands for 31-64 in the file.
    EXPECT_NE(r.out.find("{Generic} {Plug and Play Monitor} 30 65 50 100\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{Generic} {Standard VGA, 640x480 at 60 Hz} 30 33 59 61\n"), std::string::npos) << r.out;
}

} // namespace
