// The read as the configuration program's scripts see it: the error
// blocks, the file search for root and for other users (through a child
// that drops to the real user), the closing checks and the commands' usage.
#include "child.h"
#include "tclreader.h"
#include "xf86config.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>

using kxtest::TclReader;
using kxtest::TclResult;

namespace {

// This and the pointer section below are enough to pass the keyboard and mouse checks. They are 3
// and 4 lines long, which moves the line numbers of whatever a test puts after them.
const char *const KEYBOARD = "Section \"Keyboard\"\n    Protocol \"Standard\"\nEndSection\n";
const char *const POINTER =
    "Section \"Pointer\"\n    Protocol \"Microsoft\"\n    Device \"/dev/mouse\"\nEndSection\n";
// The pointer section gives neither a baud rate nor a button count; 1200 and 3 are the reader's
// defaults.
const char *const POINTER_LINES =
    "(**) Mouse: type: Microsoft, device: /dev/mouse, baudrate: 1200\n(**) Mouse: buttons: 3\n";
// The screen check comes last, so this text ends a read in which keyboard, mouse and font path
// were all accepted.
const char *const NO_SCREEN =
    "\nYou must provide a \"Screen\" section in XF86Config for at\n"
    "least one of the following graphics drivers: svga, vga2, mono, vga16, accel\n"
    "\nFatal server error:\nNo configured graphics devices\n";

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body. It comes before the TclReader, so that a skipped test sets nothing up.
#define REQUIRE_ROOT()                                                                             \
    if (getuid() != 0)                                                                             \
    GTEST_SKIP() << "the search takes XF86CONFIG only for root, and the other path needs root to "  \
                    "set up"

// The folder of the fixtures is fixed at build time by the macro KX_XF86CONFIG_FIXTURES.
std::string fixture(const std::string &name)
{
    return kxtest::fileText(std::string(KX_XF86CONFIG_FIXTURES) + "/" + name);
}

TEST(Reader, ErrorBlocksUnderlineTheToken)
{
    REQUIRE_ROOT();
    TclReader r;
    // A block starts right after the path, with the line number. The underline of a word covers
    // the character that ends it as well: Files has 5 letters and 6 marks, the sixth for the
    // newline. The tab before Panix106 counts as 8 columns. In the last case 8 + 7 for the tabs
    // and 8 for the word Section with its blank make the 23.
    struct Case {
        std::string file, block;
    } cases[] = {
        {"Section Files\n", ":1\n\nSection Files\n        ^^^^^^\nsection name string expected\n"},
        {"Section \"Keyboard\"\n\tPanix106\nEndSection\n",
         ":2\n\n\tPanix106\n        ^^^^^^^^^\nKeyboard section keyword expected\n"},
        {"Section \"ServerFlags\"\n    Option \"AutoAddDevices\" \"false\"\nEndSection\n",
         ":2\n\n    Option \"AutoAddDevices\" \"false\"\n    ^^^^^^^\n"
         "Server flags section keyword expected\n"},
        {fixture("10-quirks.conf"),
         ":6\n\nSection \"InputClass\"\n        ^^^^^^^^^^^^\nnot a recognized section name\n"},
        // Two tabs: the column counter's own rule gives 8 blanks, then 7;
        // a number is underlined without the character that ends it.
        {"\t\tSection 1\n", ":1\n\n\t\tSection 1\n" + std::string(23, ' ') + "^\nsection name string expected\n"},
    };
    for (const Case &c : cases) {
        TclResult got = r.read(c.file);
        EXPECT_EQ(got.code, TCL_ERROR) << c.file;
        // The text is compared as a whole: the error block is the last thing said, with no font
        // path lines or closing checks after it.
        EXPECT_EQ(got.text, r.foundLines() + "\nConfig Error: " + r.configPath() + c.block) << c.file;
    }
}

TEST(Reader, FreeTextOutsideSectionsIsIgnoredAndChecksRunInOrder)
{
    REQUIRE_ROOT();
    TclReader r;
    // Each file passes one check more than the one before it: keyboard, then mouse, then screen.
    // The words, the number and the string outside the sections cause no error.
    struct Case {
        std::string file, tail;
    } cases[] = {
        {"", "\nFatal server error:\nYou must specify a keyboard in XF86Config\n"},
        {std::string("free text EndSection 12 \"s\"\n") + KEYBOARD,
         "\nFatal server error:\nYou must specify a mouse in XF86Config\n"},
        {std::string(KEYBOARD) + "stray\n" + POINTER, POINTER_LINES + std::string(NO_SCREEN)},
    };
    for (const Case &c : cases) {
        TclResult got = r.read(c.file);
        EXPECT_EQ(got.code, TCL_ERROR);
        // Lines of the sections, then the font path, then the first check.
        std::string sectionLines = c.tail.rfind(POINTER_LINES, 0) == 0 ? POINTER_LINES : "";
        std::string check = c.tail.substr(sectionLines.size());
        EXPECT_EQ(got.text, r.foundLines() + sectionLines + r.defaultFontLines() + check) << c.file;
    }
}

TEST(Reader, FontPathElementsAreCheckedAndReported)
{
    REQUIRE_ROOT();
    TclReader r;
    // This directory exists but has no fonts.dir, which earns a different warning from a directory
    // that is missing.
    std::string noFontsDir = r.scratch.dir("empty");
    std::string misc = r.xwinhome() + "/lib/X11/fonts/misc";
    // The four FontPath lines make up one path. The comma at the end of the first must not add an
    // empty element, and the ":unscaled" mark stays in the result though it is no part of the
    // directory's name. "tcp/fonts:7100" names a font server and is kept without a look at the
    // disk. The other two paths are accepted without a message.
    std::string file = "Section \"Files\"\n"
                       "    FontPath \"" + misc + ":unscaled,\"\n"
                       "    FontPath \"/no/such/dir\"\n"
                       "    FontPath \"tcp/fonts:7100\"\n"
                       "    FontPath \"" + noFontsDir + "\"\n"
                       "    RgbPath \"/x/rgb\"\n"
                       "    ModulePath \"/x/modules\"\n"
                       "EndSection\n" + KEYBOARD + POINTER;
    TclResult got = r.read(file);
    EXPECT_EQ(got.code, TCL_ERROR);
    // The mouse lines come before the warnings although Files is the first section: the font path
    // is checked only after all sections have been read.
    std::string want = r.foundLines() + POINTER_LINES +
                       "Warning: The directory \"/no/such/dir\" does not exist.\n"
                       "         Entry deleted from font path.\n"
                       "Warning: 'fonts.dir' not found (or not valid) in \"" + noFontsDir + "\".\n"
                       "          Entry deleted from font path.\n"
                       "          (Run 'mkfontdir' on \"" + noFontsDir + "\").\n"
                       "(**) FontPath set to \"" + misc + ":unscaled,tcp/fonts:7100\"\n" + NO_SCREEN;
    EXPECT_EQ(got.text, want);

    // A path with nothing valid falls back to the default; a default with
    // nothing valid ends the read.
    got = r.read(std::string("Section \"Files\"\n FontPath \"/no/such/dir\"\nEndSection\n") + KEYBOARD + POINTER);
    // The search stops at "misc" because the rest of the default path depends on which of its
    // directories exist.
    EXPECT_NE(got.text.find("Warning: FontPath is completely invalid.  Using compiled-in default.\n"
                            "(**) FontPath set to \"" + misc),
              std::string::npos)
        << got.text;
    // An empty directory is given as xwinhome, so the default font path has nothing valid either.
    // The configuration file is still the one written for the read before.
    got = r.eval("xf86config_readfile " + r.scratch.dir("nofonts") + " f s k p m d scrn");
    EXPECT_EQ(got.code, TCL_ERROR);
    EXPECT_NE(got.text.find("\nFatal server error:\nNo valid FontPath could be found\n\n"), std::string::npos)
        << got.text;
}

TEST(Reader, CommandsCheckTheirWordCount)
{
    // This test does without root, as a wrong number of words is answered with the usage text
    // alone.
    TclReader r;
    TclResult got = r.eval("xf86config_findfile x");
    EXPECT_EQ(got.code, TCL_ERROR);
    EXPECT_EQ(got.text, "Usage: xf86config_findfile");
    // The command takes 8 words after its name; the scripts give it none, 7 and 9.
    for (const char *script : {"xf86config_readfile", "xf86config_readfile a b c d e f g",
                               "xf86config_readfile a b c d e f g h i"}) {
        got = r.eval(script);
        EXPECT_EQ(got.code, TCL_ERROR);
        EXPECT_EQ(got.text, "Usage: xf86config_readfile <xwinhome> <file_varname> <server_varname> "
                            "<kbd_varname> <pointer_varname> <monitor_varname> <device_varname> "
                            "<scrn_varname>");
    }
}

TEST(Reader, RootSearch)
{
    REQUIRE_ROOT();
    TclReader r;
    // The content is one the parser would refuse. The find command only reports where the file is,
    // so it still succeeds.
    std::ofstream(r.configPath()) << "Section Files\n";
    TclResult got = r.eval("xf86config_findfile");
    EXPECT_EQ(got.code, TCL_OK);
    EXPECT_EQ(got.text, r.configPath());

    // XF86CONFIG with a "/" is opened exactly.
    std::string missing = r.scratch / "missing";
    setenv("XF86CONFIG", missing.c_str(), 1);
    got = r.readFound();
    EXPECT_EQ(got.code, TCL_ERROR);
    EXPECT_EQ(got.text, "\nFatal server error:\nCannot read file \"" + missing +
                            "\" specified by XF86CONFIG variable\n\n");
    // For the find command a missing file is no error: it returns TCL_OK with an empty text, so a
    // script has to look at the text and not at the code.
    got = r.eval("xf86config_findfile");
    EXPECT_EQ(got.code, TCL_OK);
    EXPECT_EQ(got.text, "");

    // Without a "/" it is a suffix of every path tried.
    std::string home = r.scratch.dir("home");
    // The odd suffix keeps the fixed path under /etc from matching a file that the machine may
    // really have.
    setenv("XF86CONFIG", "-kx-none", 1);
    // HOME and XWINHOME both lead into the scratch directory, so the search meets no file of the
    // real user.
    setenv("HOME", home.c_str(), 1);
    setenv("XWINHOME", r.xwinhome().c_str(), 1);
    // The array starts as zeros and gethostname is given one byte less, so the name is terminated
    // even if it had to be cut.
    char host[33] = {};
    gethostname(host, sizeof host - 1);
    got = r.readFound();
    EXPECT_EQ(got.code, TCL_ERROR);
    std::string base = r.xwinhome() + "/lib/X11/XF86Config-kx-none";
    // The list shows the order of root's search: the home directory, /etc, then the file for this
    // host under xwinhome, and last the general one there.
    EXPECT_EQ(got.text, "\nCould not find config file!\n- Tried:\n"
                        "      " + home + "/XF86Config-kx-none\n"
                        "      /etc/XF86Config-kx-none\n"
                        "      " + base + "." + host + "\n"
                        "      " + base + "\n"
                        "\nFatal server error:\nNo config file found!\n\n");

    // A path too long for the path buffer is not tried; the next one found is.
    std::string longHome(1100, 'h');
    // The path would be more than 1100 characters long, while the search works with buffers of
    // 1024.
    setenv("HOME", ("/" + longHome).c_str(), 1);
    std::ofstream(base) << "Section Files\n";
    got = r.readFound();
    // Only the start of the text matters here: it names the file that was found. The read itself
    // fails on the bad section line.
    EXPECT_EQ(got.text.find("XF86Config: " + base + "\n"), 0u) << got.text;
    // The environment belongs to the whole test program, so these would otherwise reach the tests
    // that follow.
    unsetenv("XWINHOME");
    unsetenv("HOME");
}

TEST(Reader, SecondReadGivesTheSameResult)
{
    REQUIRE_ROOT();
    TclReader r;
    // The fixture has no Screen section, so both reads fail, but only after the modules, the mouse
    // and the font path have gone through. That leaves a good deal of state that the second read
    // has to start afresh.
    std::string file = fixture("microtouch.conf") + KEYBOARD;
    TclResult first = r.read(file);
    // readFound reads the file that is already in place, so both reads see the very same text.
    TclResult second = r.readFound();
    EXPECT_EQ(first.code, second.code);
    EXPECT_EQ(first.text, second.text);
}

TEST(Reader, DirectoryAsTheFileIsAReadError)
{
    REQUIRE_ROOT();
    TclReader r;
    // On Linux a directory can be opened for reading and only the read fails. That is why the
    // lines about the found file appear before the error.
    std::string dir = r.scratch.dir("adir");
    setenv("XF86CONFIG", dir.c_str(), 1);
    TclResult got = r.readFound();
    EXPECT_EQ(got.code, TCL_ERROR);
    EXPECT_EQ(got.text, "XF86Config: " + dir +
                            "\n(**) stands for supplied, (--) stands for probed/default values\n"
                            "\nFatal server error:\nError reading config file\n\n");
}

// ---------------------------------------------------------------- other users

// A child with its own mount and host-name namespaces in which /etc and
// /usr are overlays with scratch upper layers, so the fixed paths of the
// search can hold files of the test's own. The body runs in the child.
struct FixedPaths {
    std::string etcFile;       // text of /etc/XF86Config, unless empty
    mode_t etcMode = 0644;     // its mode (owner root)
    bool etcIsDirectory = false;
    std::string usrHostFile;   // text of /usr/X11R6/lib/X11/XF86Config.kxtesthost
};

int fixedPathRuns = 0; // each run has fresh upper layers

// Needs root for the mounts. The mounts, the host name and a change of user all end with the
// child, and the caller gets only its exit status and what it printed. The statuses 90 to 93 mean
// that the preparation failed, not the code under test.
template <typename F> kxtest::ChildRun withFixedPaths(TclReader &r, const FixedPaths &paths, F body)
{
    std::string layers = r.scratch.dir("layers" + std::to_string(++fixedPathRuns));
    // scratch.dir takes names relative to the scratch directory, so its path and the slash are cut
    // off: "layers1/etc-up" is what is passed on. An overlay needs its upper and work directories
    // on the same file system, and the work directory empty.
    for (const char *d : {"etc-up", "etc-work", "usr-up", "usr-work"})
        r.scratch.dir(layers.substr(r.scratch.path().size() + 1) + "/" + d);
    return kxtest::runInChild([&] {
        // A new mount namespace can still pass its mounts on to the one it came from. Making the
        // whole tree private first keeps the overlays from appearing on the machine itself.
        if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::printf("unshare failed: %s\n", std::strerror(errno));
            _exit(90);
        }
        for (const char *tree : {"etc", "usr"}) {
            // The real tree is the lower layer and stays as it is; files that are created or
            // changed go to the upper layer in the scratch directory.
            std::string options = std::string("lowerdir=/") + tree + ",upperdir=" + layers + "/" + tree +
                                  "-up,workdir=" + layers + "/" + tree + "-work";
            if (mount("overlay", (std::string("/") + tree).c_str(), "overlay", 0, options.c_str()) != 0) {
                std::printf("overlay on /%s failed: %s\n", tree, std::strerror(errno));
                _exit(91);
            }
        }
        // 10 is the length of the name. It is the ending of the host's own file under /usr/X11R6,
        // and the child's separate host-name space keeps the machine's name unchanged.
        if (sethostname("kxtesthost", 10) != 0)
            _exit(92);
        // A directory wins over a text if both are given. With neither, /etc/XF86Config is
        // whatever the machine has, so tests that expect no file rely on there being none.
        if (paths.etcIsDirectory)
            mkdir("/etc/XF86Config", 0755);
        else if (!paths.etcFile.empty()) {
            // The stream is a temporary and is closed at the end of the statement, so the text is
            // complete before the mode changes. chmod then sets the exact mode, whatever the umask
            // made of it.
            std::ofstream("/etc/XF86Config") << paths.etcFile;
            chmod("/etc/XF86Config", paths.etcMode);
        }
        if (!paths.usrHostFile.empty()) {
            // The machine may have no /usr/X11R6 at all; the directories are then made in the
            // overlay.
            kxtest::runProgram("mkdir -p /usr/X11R6/lib/X11");
            std::ofstream("/usr/X11R6/lib/X11/XF86Config.kxtesthost") << paths.usrHostFile;
        }
        body();
    });
}

// Becomes what a set-user-id root program run by nobody is.
void becomeNobody()
{
    // The real user becomes 65534 while the effective and saved ones stay root. getuid no longer
    // gives 0, so the reader takes the path for other users, yet the process still has root's
    // rights to give up.
    if (setresuid(65534, 0, 0) != 0)
        _exit(93);
}

// The code goes on a line of its own in front of the text. resultText below builds the same form,
// so several results can be compared as one string.
void printResult(const TclResult &got) { std::printf("%d\n%s", got.code, got.text.c_str()); }

std::string resultText(int code, const std::string &text) { return std::to_string(code) + "\n" + text; }

TEST(Reader, OtherUsersReadTheFixedPathsThroughAChild)
{
    REQUIRE_ROOT();
    TclReader r;
    std::ofstream(r.configPath()) << KEYBOARD; // named by XF86CONFIG, not read
    FixedPaths paths;
    paths.etcFile = "Section Files\n";
    // The files are in place before the body runs, so the change of user comes after all the
    // preparation and right before the read.
    kxtest::ChildRun run = withFixedPaths(r, paths, [&] {
        becomeNobody();
        printResult(r.readFound());
    });
    EXPECT_EQ(run.status, 0) << run.out;
    // The lines about the found file, which root's read begins with, are not there: another user
    // gets the error block alone.
    EXPECT_EQ(run.out, resultText(TCL_ERROR, "\nConfig Error: /etc/XF86Config:1\n\nSection Files\n"
                                             "        ^^^^^^\nsection name string expected\n"));

    // The host's file under /usr/X11R6 comes next.
    paths.etcFile.clear();
    paths.usrHostFile = "\n\nSection Files\n";
    run = withFixedPaths(r, paths, [&] {
        becomeNobody();
        printResult(r.readFound());
        printResult(r.eval("xf86config_findfile"));
    });
    // The find command gives the same path as the read used, and succeeds because it does not
    // parse the file.
    EXPECT_EQ(run.out, resultText(TCL_ERROR, "\nConfig Error: /usr/X11R6/lib/X11/XF86Config.kxtesthost:3"
                                             "\n\nSection Files\n        ^^^^^^\nsection name string expected\n") +
                           resultText(TCL_OK, "/usr/X11R6/lib/X11/XF86Config.kxtesthost"));
}

TEST(Reader, OtherUsersWithoutAFileSeeTheNoteOnlyFromTheSearch)
{
    REQUIRE_ROOT();
    TclReader r;
    kxtest::ChildRun run = withFixedPaths(r, FixedPaths(), [&] {
        becomeNobody();
        printResult(r.readFound());
        printResult(r.eval("xf86config_findfile"));
        std::string messages;
        // The search is also called directly, with an output of its own, because its list of tried
        // paths does not show in the text of either command.
        kxconfig::ConfigOutput out;
        out.message = [](void *c, const char *text) { *static_cast<std::string *>(c) += text; };
        out.context = &messages;
        kxconfig::setConfigOutput(out);
        char path[1024];
        FILE *f = nullptr;
        int found = kxconfig::findConfigFile(path, &f);
        std::printf("%d\n%s", found, messages.c_str());
    });
    // The three results follow in the order of the calls. The direct search returns 1 and lists
    // only the fixed paths: neither the home directory nor the file named by XF86CONFIG is tried
    // for other users.
    EXPECT_EQ(run.out, resultText(TCL_ERROR, "\nFatal server error:\nError reading config file\n\n") +
                           resultText(TCL_OK, "") +
                           resultText(1, "\nCould not find config file!\n- Tried:\n"
                                         "      /etc/XF86Config\n"
                                         "      /usr/X11R6/lib/X11/XF86Config.kxtesthost\n"
                                         "      /usr/X11R6/lib/X11/XF86Config\n"
                                         "\nFatal server error:\nNo config file found!\n"
                                         "Note, the X server no longer looks for XF86Config in $HOME\n"));
}

TEST(Reader, TheChildHoldsOnlyTheRealUsersRights)
{
    REQUIRE_ROOT();
    TclReader r;
    FixedPaths paths;
    paths.etcFile = "Section Files\n";
    // Only root, the owner, may read the file now.
    paths.etcMode = 0600;
    kxtest::ChildRun run = withFixedPaths(r, paths, [&] {
        // Without these two variables root's search also comes to /etc/XF86Config, so both users
        // are tried on the same file.
        unsetenv("XF86CONFIG");
        unsetenv("HOME");
        printResult(r.readFound()); // root reads it
        // The effective user is still root after this, so a read with those rights would succeed.
        // That the next one fails shows that the file is read with the real user's rights.
        becomeNobody();
        printResult(r.readFound());
    });
    EXPECT_EQ(run.out, resultText(TCL_ERROR, "XF86Config: /etc/XF86Config\n"
                                             "(**) stands for supplied, (--) stands for probed/default values\n"
                                             "\nConfig Error: /etc/XF86Config:1\n\nSection Files\n"
                                             "        ^^^^^^\nsection name string expected\n") +
                           resultText(TCL_ERROR, "\nFatal server error:\nError reading config file\n\n"));

    // A directory: the child cannot read it and says so by its status.
    paths.etcIsDirectory = true;
    run = withFixedPaths(r, paths, [&] {
        becomeNobody();
        printResult(r.readFound());
    });
    EXPECT_EQ(run.out, resultText(TCL_ERROR, "\nFatal server error:\nError reading config file\n\n"));
}

// The count takes in "." and ".." and the descriptor that opendir itself uses. These are the same
// in each call, so only the difference between two counts means anything.
int openDescriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d))
        ++n;
    closedir(d);
    return n;
}

TEST(Reader, EarlyErrorsInLargeFilesLeaveNoDescriptorOrChild)
{
    REQUIRE_ROOT();
    TclReader r;
    FixedPaths paths;
    paths.etcFile = "# a large file\nSection Files\n" + std::string(200 * 1024, '#') + "\n";
    // The same text goes to both places: root reads this copy, and the other user the one under
    // /etc.
    std::ofstream(r.configPath()) << paths.etcFile;
    kxtest::ChildRun run = withFixedPaths(r, paths, [&] {
        // The count is taken before the first read, so a descriptor lost by either kind of read
        // shows in the difference.
        int before = openDescriptors();
        int errors = 0;
        for (int i = 0; i < 100; ++i)
            errors += r.readFound().code == TCL_ERROR; // root path, XF86CONFIG
        becomeNobody();
        std::string last;
        for (int i = 0; i < 100; ++i) {
            TclResult got = r.readFound();
            errors += got.code == TCL_ERROR;
            last = got.text;
        }
        // errno is cleared so that ECHILD can only come from the calls that follow.
        errno = 0;
        // A result of -1 with ECHILD means that there is no child at all, not even one that has
        // ended and was not waited for. A child still running would give 0.
        pid_t left = waitpid(-1, nullptr, WNOHANG);
        std::printf("%d %d %d %d\n%s", errors, openDescriptors() - before, static_cast<int>(left),
                    errno == ECHILD, last.c_str());
    });
    // In order: all 200 reads failed as they should, no descriptor more than before, and waitpid
    // found no child. The text is that of the last read as the other user.
    EXPECT_EQ(run.out, "200 0 -1 1\n\nConfig Error: /etc/XF86Config:2\n\nSection Files\n"
                       "        ^^^^^^\nsection name string expected\n");
}

} // namespace
