// The program's start-up: its command line, the start-up script's search
// for the installation and the library, script mode without Tk, and what a
// set-user-id copy takes from its caller.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "options.h"
#include "xcwtest.h"

namespace {

using kxtest::ChildRun;
using xcwtest::Installation;
using xcwtest::runUnder;

// The trailing space lets a program path be appended directly. Supplementary groups are dropped
// too, so no group of the caller's still grants access.
const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// The program with no display and the given environment words and arguments.
std::string command(const std::string &env, const std::string &args, const std::string &prefix = "")
{
    // The string is read by a shell, so arguments that hold spaces need their own quotes. The
    // program is named by its full path, which the expected usage text and argv0 values below
    // repeat.
    return "env -u DISPLAY " + env + " " + prefix + xcwtest::program + " " + args;
}

// A script that prints the variables the program sets.
const char showVariables[] = "foreach v {argv argc argv0 OptionRefreshRate tcl_interactive pc98 pc98_EGC} {\n"
                             "    puts \"$v=[set $v]\"\n"
                             "}\n"
                             "puts \"state=[info exists StateFileName] geometry=[info exists geometry]\"\n";

TEST(Startup, UsageOnBadOptions)
{
    // A leading 0 means octal, which makes 08 invalid, and -s could begin either -script or -sync.
    // -vfreq and -display stand here without their value. No installation is set up: bad options
    // must be reported before the card database is looked for.
    for (const char *args : {"-- a b", "-s", "-vfreq 7x", "-vfreq", "-help", "-h", "-vfreq 08", "-display"}) {
        ChildRun r = kxtest::runProgram(command("", args));
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, usageMessage(xcwtest::program)) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST(Startup, NoCardDatabase)
{
    // This machine has no /usr/X11R6: the database cannot be read.
    ASSERT_NE(access("/usr/X11R6/lib/X11/Cards", F_OK), 0);
    // XWINHOME does not alter the database path in the message. x.tcl does not exist either, so
    // the message also shows that the database is read before the script is looked for.
    ChildRun r = kxtest::runProgram(command("XWINHOME=/tmp", "-notk x.tcl"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Couldn't read card database file /usr/X11R6/lib/X11/Cards\n");
}

TEST(Startup, InstallationSearch)
{
    Installation inst;
    inst.script("phase1.tcl", "");
    // The second line prints 00 only if the start-up script leaves neither of its working
    // variables, xdirs and dir, behind as globals.
    inst.script("show.tcl", "puts \"$Xwinhome $xconfwiz_library $tcl_library $tk_library\"\n"
                            "puts [info exists xdirs][info exists dir]\n");
    const std::string show = "-notk " + inst.library() + "/show.tcl";
    // With neither XWINHOME nor a server program in place, the search has to give up.
    ChildRun none = runUnder(inst.root(), command("", show));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "Couldn't determine where you have XFree86 installed.\n"
                        "If you have XFree86 properly installed, set the XWINHOME environment\n"
                        " variable to point to the parent directory of the XFree86 bin directory.\n\n");

    // Now a server program exists and XCONFWIZLIB is set, still without XWINHOME. The search must
    // arrive at /usr/X11R6 by itself, while the library keeps the path given in the environment.
    inst.server("XF86_SVGA");
    ChildRun found = runUnder(inst.root(), command("XCONFWIZLIB=" + inst.library(), show));
    EXPECT_EQ(found.status, 0) << found.err;
    // Tcl's own start-up script, found through the library's tcllib, names
    // the directory Tcl was installed with.
    EXPECT_EQ(found.out, "/usr/X11R6 " + inst.library() + " /usr/share/tcltk/tcl8.6 " + inst.library() +
                             "/tcllib\n00\n");
}

TEST(Startup, StartupFileMissingOrUnreadable)
{
    Installation inst;
    ChildRun missing = runUnder(inst.root(), command("XWINHOME=/usr/X11R6", ""));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "The startup file for this program (/usr/X11R6/lib/X11/xconfwiz/phase1.tcl)\n"
                           "is missing. You need to install it before running this program.\n\n");

    // Were this file read after all, the program would end with status 0, so the status 1 expected
    // below proves that it was not.
    inst.script("phase1.tcl", "set ExitStatus 0\n");
    // Mode 0 does not keep root from reading, which is why the program has to run as nobody here.
    chmod((inst.library() + "/phase1.tcl").c_str(), 0);
    // Nobody may not reach the build tree: the program and its client
    // library from a folder anyone can read.
    kxtest::ScratchDir bin;
    chmod(bin.path().c_str(), 0755);
    const std::string program = xcwtest::program, copy = bin / "xconfwiz";
    kxtest::copyFile(program, copy);
    chmod(copy.c_str(), 0755);
    // The library is taken from the lib directory beside the program's bin: /b/bin/xconfwiz gives
    // /b/lib/libkxxf86misc.so.1.
    const std::string library = program.substr(0, program.rfind("/bin/")) + "/lib/libkxxf86misc.so.1";
    kxtest::copyFile(library, bin / "libkxxf86misc.so.1");
    chmod((bin / "libkxxf86misc.so.1").c_str(), 0755);
    // The copy has no set-user-id bit, so the dynamic loader honours LD_LIBRARY_PATH and finds the
    // copied library.
    ChildRun unreadable = runUnder(inst.root(), "env -u DISPLAY XWINHOME=/usr/X11R6 LD_LIBRARY_PATH=" + bin.path() +
                                                    " " + asNobody + copy);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err, "The startup file for this program (/usr/X11R6/lib/X11/xconfwiz/phase1.tcl)\n"
                              "can't be accessed. Perhaps a permission problem?\n\n");
}

TEST(Startup, ScriptModeWithoutTk)
{
    Installation inst;
    inst.script("phase1.tcl", "");
    inst.script("show.tcl", showVariables);
    // The same name exists in two places. The extra first line "scripts" shows that -script took
    // the file from the scripts directory, whereas a plain path runs the file it names.
    inst.script("scripts/show.tcl", std::string("puts scripts\n") + showVariables);
    const std::string script = inst.library() + "/show.tcl";
    // Rates follow C notation: 0x4b is 75 and 010 is 8, and -vf is accepted for -vfreq. A "--"
    // after the script is dropped, but words such as -x or a lone - are passed on. "b c" stays one
    // element, hence the braces and argc=2. -geometry is consumed without setting a geometry
    // variable.
    const struct {
        std::string args, out;
    } cases[] = {
        {"-notk " + script, "argv=\nargc=0\nargv0=" + std::string(xcwtest::program) +
                                "\nOptionRefreshRate=60\ntcl_interactive=0\npc98=0\npc98_EGC=0\n"
                                "state=0 geometry=0\n"},
        {"-vfreq 0x4b -notk -geometry 10x10 " + script + " -- a \"b c\"",
         "argv=a {b c}\nargc=2\nargv0=" + std::string(xcwtest::program) +
             "\nOptionRefreshRate=75\ntcl_interactive=0\npc98=0\npc98_EGC=0\nstate=0 geometry=0\n"},
        {"-notk -vf 010 " + script + " a -x", "argv=a -x\nargc=2\nargv0=" + std::string(xcwtest::program) +
                                                  "\nOptionRefreshRate=8\ntcl_interactive=0\npc98=0\npc98_EGC=0\n"
                                                  "state=0 geometry=0\n"},
        {"-notk -script show.tcl -- -", "scripts\nargv=-\nargc=1\nargv0=" + std::string(xcwtest::program) +
                                            "\nOptionRefreshRate=60\ntcl_interactive=0\npc98=0\npc98_EGC=0\n"
                                            "state=0 geometry=0\n"},
    };
    for (const auto &c : cases) {
        ChildRun r = runUnder(inst.root(), command("XWINHOME=/usr/X11R6", c.args));
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
}

TEST(Startup, UserScriptSearch)
{
    Installation inst;
    inst.script("phase1.tcl", "");
    kxtest::ScratchDir bin;
    chmod(bin.path().c_str(), 0755);
    std::string found = bin / "found.tcl";
    FILE *f = fopen(found.c_str(), "w");
    fputs("puts \"from PATH: [info script]\"\n", f);
    fclose(f);
    chmod(found.c_str(), 0755);
    // The search has to get past a directory that does not exist before it reaches the script.
    const std::string env = "XWINHOME=/usr/X11R6 PATH=/nonexistent:" + bin.path() + ":/usr/bin:/bin";

    ChildRun path = runUnder(inst.root(), command(env, "-notk found.tcl"));
    EXPECT_EQ(path.status, 0) << path.err;
    EXPECT_EQ(path.out, "from PATH: " + found + "\n");

    // A file that is not executable is not taken from PATH; an unknown
    // option stays a word and is the file name.
    chmod(found.c_str(), 0644);
    for (const char *args : {"-notk found.tcl", "-notk -x"}) {
        ChildRun r = runUnder(inst.root(), command(env, args));
        EXPECT_EQ(r.status, 1) << args;
        // Six characters are the length of "-notk ", so what remains is the file name: found.tcl
        // or -x.
        std::string name = std::string(args).substr(6);
        // Only the first line is compared, since more text may follow the message.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "File not found: " + name) << args;
    }

    // The name is a word: nothing in it is run as script text.
    ChildRun quoted = runUnder(inst.root(), command(env, "-notk -script \"[exec touch " + bin.path() + "/ran]\""));
    EXPECT_EQ(quoted.status, 1);
    EXPECT_NE(access((bin / "ran").c_str(), F_OK), 0);
}

TEST(Startup, ShippedCardsScript)
{
    // No script is written here: the cards.tcl that runs is the one already in the built tree. A
    // change to its output or to the data it prints can alter the first line and the line count
    // checked below.
    ChildRun r = runUnder(xcwtest::builtX11R6, command("XWINHOME=/usr/X11R6", "-notk -script cards.tcl"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Cirrus Logic GD5434 (generic)");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12);
}

// A copy installed set-user-id root and run by nobody: the environment does
// not choose its library, and it runs no script of the caller's.
TEST(Startup, SetUserIdCopy)
{
    Installation inst;
    inst.server("XF86_SVGA");
    // The exit statuses differ, 4 here and 5 in the decoy, so the status alone tells which library
    // was used. getuid must print the caller's id, 65534, although the file belongs to root.
    inst.script("phase1.tcl", "puts \"installed phase1 [getuid]\"\nset ExitStatus 4\n");
    Installation decoy;
    decoy.script("phase1.tcl", "puts decoy\nset ExitStatus 5\n");
    kxtest::ScratchDir bin;
    chmod(bin.path().c_str(), 0755);
    std::string copy = bin / "xconfwiz";
    kxtest::copyFile(xcwtest::program, copy);
    // The owner is set before the mode, because chown can clear the set-user-id bit.
    ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);

    // Each variable that could redirect the program, or Tcl and Tk within it, points into the
    // decoy.
    const std::string env = "XCONFWIZLIB=" + decoy.library() + " XWINHOME=" + decoy.root() + " TCL_LIBRARY=" +
                            decoy.root() + " TK_LIBRARY=" + decoy.root() + " TCLLIBPATH=" + decoy.root();
    ChildRun pass = runUnder(inst.root(), "env -u DISPLAY " + env + " " + asNobody + copy);
    EXPECT_EQ(pass.status, 4) << pass.err;
    EXPECT_EQ(pass.out, "installed phase1 65534\n");

    // The decoy's phase1.tcl is named outright as a script. Empty output shows the refusal comes
    // before any phase script prints.
    ChildRun script = runUnder(inst.root(), "env -u DISPLAY " + env + " " + asNobody + copy + " -notk " +
                                                decoy.library() + "/phase1.tcl");
    EXPECT_EQ(script.status, 1);
    EXPECT_EQ(script.out, "");
    EXPECT_EQ(script.err, "Script mode is not available when the program runs set-user-id.\n");

    // Run by its owner, the same copy takes the environment's library.
    ChildRun owner = runUnder(inst.root(), "env -u DISPLAY " + env + " " + copy);
    EXPECT_EQ(owner.status, 5) << owner.err;
    EXPECT_EQ(owner.out, "decoy\n");
}

} // namespace

namespace {

// The stack limit the program runs with, as the kernel reports it.
TEST(Startup, StackLimitRaisedNeverLowered)
{
    Installation inst;
    inst.script("phase1.tcl", "");
    // In /proc/self/limits the words "Max stack size" are list elements 0 to 2, so elements 3 and
    // 4 are the soft and the hard limit in bytes.
    inst.script("limit.tcl", "set f [open /proc/self/limits]\n"
                             "foreach line [split [read $f] \\n] {\n"
                             "    if {[string match {Max stack size*} $line]} {puts [lrange $line 3 4]}\n"
                             "}\n");
    // ulimit counts in KiB. A soft limit of 1024 is raised to 2097152 bytes, while 8192 (8388608
    // bytes) and unlimited are already enough and stay. A hard limit of 1536 caps the raise at
    // 1572864. The first three cases need a test environment whose own hard limit is unlimited.
    const struct {
        const char *ulimits, *limits;
    } cases[] = {
        {"ulimit -Ss 1024", "2097152 unlimited"},
        {"ulimit -Ss 8192", "8388608 unlimited"},
        {"ulimit -Ss unlimited", "unlimited unlimited"},
        {"ulimit -Ss 1024 && ulimit -Hs 1536", "1572864 1572864"},
    };
    for (const auto &c : cases) {
        // ulimit changes the shell itself, and the program started after && in that same shell
        // inherits the limits.
        ChildRun r = runUnder(inst.root(), std::string(c.ulimits) + " && " +
                                               command("XWINHOME=/usr/X11R6", "-notk " + inst.library() + "/limit.tcl"));
        EXPECT_EQ(r.status, 0) << c.ulimits << r.err;
        EXPECT_EQ(r.out, std::string(c.limits) + "\n") << c.ulimits;
    }
}

// A library directory whose name holds Tcl's special characters is a name.
TEST(Startup, LibraryDirectoryIsAName)
{
    Installation inst;
    inst.script("phase1.tcl", "");
    // If Tcl ever evaluated this name, the bracketed part would create a file called ran and $x
    // would be taken for a variable.
    std::string odd = inst.root() + "/lib [exec touch ran] $x";
    std::filesystem::copy(inst.library(), odd, std::filesystem::copy_options::recursive);
    // Only the copy's phase1.tcl prints, so the output proves that the odd directory was used.
    // Setting ExitStatus ends the run before a display is needed.
    std::ofstream(odd + "/phase1.tcl") << "puts \"phase1 from [file tail $xconfwiz_library]\"\nset ExitStatus 0\n";
    // The shell expands $x inside double quotes, so the name's last two characters are cut off and
    // put back as \$x. The cd makes the inst root the place where a stray ran would appear.
    ChildRun r = runUnder(inst.root(), "cd " + inst.root() + " && " +
                                           command("XWINHOME=/usr/X11R6 \"XCONFWIZLIB=" + odd.substr(0, odd.size() - 2) + "\\$x\"", ""));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "phase1 from lib [exec touch ran] $x\n");
    EXPECT_NE(access((inst.root() + "/ran").c_str(), F_OK), 0);
}

} // namespace

TEST(Startup, TheXF86ConfigReaderIsRegistered)
{
    // The scripts reach the XF86Config reader's commands from the start-up on.
    Installation inst;
    inst.server("XF86_SVGA");
    inst.script("phase1.tcl", "");
    // Wrong arguments bring out each command's own usage text; an unregistered command would give
    // Tcl's "invalid command name" instead. The second message is cut to characters 0 to 25,
    // exactly the 26 of "Usage: xf86config_readfile", so the argument list after it is not
    // compared.
    inst.script("reader.tcl", "catch {xf86config_findfile extra} msg\nputs $msg\n"
                              "catch {xf86config_readfile} msg\nputs [string range $msg 0 25]\n");
    ChildRun r = runUnder(inst.root(), command("XCONFWIZLIB=" + inst.library(), "-notk " + inst.library() + "/reader.tcl"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Usage: xf86config_findfile\nUsage: xf86config_readfile\n");
}
