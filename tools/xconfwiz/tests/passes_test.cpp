// The configuration passes with phase scripts of the tests' own, on the
// test X server: what crosses from one pass to the next, the fallback,
// ExitStatus, the window class, how the second pass is started and which
// processes KillServer signals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "xcwtest.h"

namespace {

using kxtest::ChildRun;
using xcwtest::Installation;

void writeExecutable(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
}

// Phase scripts that print what they see and go on without a user: each
// graphical phase destroys its main window at once.
void installTracingPhases(const Installation &inst)
{
    inst.script("phase1.tcl", "puts \"phase1 [pid] $OptionRefreshRate $NoDialog [info exists StateFileName]\"\n");
    inst.script("phase2.tcl", "puts \"phase2 [winfo class .] [tk appname] [info exists NoDialog]\"\n"
                              "set StateFileName first-state\n"
                              "destroy .\n");
    inst.script("phase3.tcl", "puts \"phase3 [pid] $OptionRefreshRate $StateFileName $Phase2FallBack "
                              "[info exists NoDialog]\"\n");
    inst.script("phase4.tcl", "puts \"phase4 [winfo class .]\"\ndestroy .\n");
    inst.script("phase5.tcl", "puts \"phase5 $argc\"\n");
}

std::string onTestServer(const std::string &args, const std::string &program = xcwtest::program)
{
    return "env DISPLAY=" + xcwtest::fixtureDisplay() + " XWINHOME=/usr/X11R6 " + program + " " + args;
}

// The numbers the phases printed as their process ("phaseN PID ...").
std::string field(const std::string &out, const std::string &phase, int n)
{
    size_t at = out.find(phase + " ");
    if (at == std::string::npos)
        return "";
    std::string line = out.substr(at, out.find('\n', at) - at);
    size_t from = 0;
    for (int i = 0; i < n; i++)
        from = line.find(' ', from) + 1;
    return line.substr(from, line.find(' ', from) - from);
}

TEST(Passes, SecondPassInTheSameProcessWithOnlyTheStateFile)
{
    Installation inst;
    installTracingPhases(inst);
    ChildRun r = xcwtest::runUnder(inst.root(), onTestServer("-vfreq 75 -name myApp -nodialog -sync -display :999 -geometry 1x1"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string pid = field(r.out, "phase1", 1);
    EXPECT_EQ(r.out, "phase1 " + pid + " 75 1 0\n"
                     "phase2 MyApp myApp 1\n"
                     "phase3 " + pid + " 60 first-state 0 0\n"
                     "phase4 Xconfwiz\n"
                     "phase5 0\n");
    EXPECT_EQ(r.err, "");
}

TEST(Passes, FallbackStartsAFurtherProcess)
{
    Installation inst;
    installTracingPhases(inst);
    // The summary asks for the card dialogue once; the pass after it sets
    // a new state file, and phase3 of the next pass asks for phase2 itself.
    inst.script("phase4.tcl", "puts \"phase4 $StateFileName\"\n"
                              "if {$StateFileName eq \"first-state\"} {\n"
                              "    set Phase2FallBack 1\n"
                              "    set StateFileName second-state\n"
                              "}\n"
                              "destroy .\n");
    inst.script("phase3.tcl", "puts \"phase3 [pid] $StateFileName $Phase2FallBack\"\n"
                              "if {$StateFileName eq \"second-state\"} {set Phase2FallBack 1}\n");
    inst.script("phase2.tcl", "puts \"phase2 $Phase2FallBack\"\n"
                              "if {[info exists StateFileName]} {set StateFileName third-state} "
                              "else {set StateFileName first-state}\n"
                              "destroy .\n");
    ChildRun r = xcwtest::runUnder(inst.root(), onTestServer(""));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string pid = field(r.out, "phase1", 1);
    EXPECT_EQ(r.out, "phase1 " + pid + " 60 0 0\n"
                     "phase2 0\n"
                     "phase3 " + pid + " first-state 0\n"
                     "phase4 first-state\n"
                     "phase3 " + pid + " second-state 0\n"
                     "phase2 1\n"
                     "phase3 " + pid + " third-state 0\n"
                     "phase4 third-state\n"
                     "phase5 0\n");
}

TEST(Passes, ExitStatus)
{
    const struct {
        const char *phase, *script;
        int status;
        const char *out;
    } cases[] = {
        // Before any window: no X server is named at all.
        {"phase1.tcl", "puts one\nset ExitStatus 3\n", 3, "one\n"},
        {"phase1.tcl", "set ExitStatus {}\n", 0, ""},
        // After the event loop of the first pass.
        {"phase2.tcl", "set ExitStatus 6\nset StateFileName s\ndestroy .\n", 6, ""},
        // A failing phase: its trace and status 1.
        {"phase1.tcl", "puts two\nerror {phase one failed}\n", 1, "two\n"},
    };
    for (const auto &c : cases) {
        Installation inst;
        installTracingPhases(inst);
        inst.script("phase1.tcl", "");
        inst.script(c.phase, c.script);
        std::string display =
            std::string(c.phase) == "phase1.tcl" ? "-u DISPLAY" : "DISPLAY=" + xcwtest::fixtureDisplay();
        ChildRun r = xcwtest::runUnder(inst.root(), "env " + display + " XWINHOME=/usr/X11R6 " + xcwtest::program);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_EQ(r.out, c.out) << c.script;
        if (c.status == 1) {
            EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "phase one failed");
        }
    }
}

// Started as .../bin/prog, the application is prog and its class Prog.
TEST(Passes, NameAndClassFromTheProgramsPath)
{
    Installation inst;
    installTracingPhases(inst);
    inst.script("phase2.tcl", "puts \"[tk appname] [winfo class .]\"\ndestroy .\n");
    kxtest::ScratchDir dir;
    std::string bin = dir.dir("bin");
    ASSERT_EQ(symlink(xcwtest::program, (bin + "/prog").c_str()), 0);
    ChildRun r = xcwtest::runUnder(inst.root(), onTestServer("", bin + "/prog"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "phase1 " + field(r.out, "phase1", 1) + " 60 0 0\nprog Prog\n");
}

// Started through PATH, the second pass is the running program, not a file
// of the same name in the current directory.
TEST(Passes, SecondPassIgnoresAFileOfTheSameNameInTheCurrentDirectory)
{
    Installation inst;
    installTracingPhases(inst);
    kxtest::ScratchDir cwd, bin;
    chmod(cwd.path().c_str(), 0755);
    writeExecutable(cwd / "xconfwiz", "#!/bin/sh\ntouch " + (cwd / "decoy-ran") + "\necho decoy\n");
    ASSERT_EQ(symlink(xcwtest::program, (bin / "xconfwiz").c_str()), 0);
    ChildRun r = xcwtest::runUnder(inst.root(), "cd " + cwd.path() + " && PATH=" + bin.path() + ":/usr/bin:/bin " +
                                                    onTestServer("", "xconfwiz"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("phase3 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("phase5 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("decoy"), std::string::npos) << r.out;
    EXPECT_NE(access((cwd / "decoy-ran").c_str(), F_OK), 0);
}

// Without /proc the running image cannot be executed again.
TEST(Passes, SecondPassThatCannotStart)
{
    Installation inst;
    installTracingPhases(inst);
    ChildRun r = xcwtest::runUnder(inst.root(), "unshare --mount --propagation private /bin/sh -c \"mount -t tmpfs "
                                                "none /proc && exec " + onTestServer("") + "\"");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "phase1 " + field(r.out, "phase1", 1) + " 60 0 0\nphase2 Xconfwiz xconfwiz 1\n");
    EXPECT_EQ(r.err, "Exec of 2nd xconfwiz failed! Returned error #2\n");
}

// The server the phases started is stopped after the pass; Tk's exit
// handlers then meet a closed connection, and the status stays 0.
TEST(Passes, StatusAfterTheServerIsStopped)
{
    Installation inst;
    installTracingPhases(inst);
    inst.script("phase1.tcl", "source $xconfwiz_library/xserver.tcl\nxconfwiz_server\n");
    inst.script("phase2.tcl", "puts \"phase2 $env(DISPLAY)\"\ndestroy .\n");
    ChildRun r = xcwtest::runUnder(inst.root(), "env -u DISPLAY XWINHOME=/usr/X11R6 " + std::string(xcwtest::program));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("XIO"), std::string::npos) << r.err;
    std::string pid = field(r.out, "xconfwiz: X server Xvfb (process", 5);
    pid = pid.substr(0, pid.find(')'));
    std::string display = field(r.out, "xconfwiz: X server Xvfb (process", 8);
    ASSERT_NE(display, "") << r.out;
    EXPECT_NE(r.out.find("phase2 " + display + "\n"), std::string::npos) << r.out;
    // Gone (or a zombie no one has reaped yet), its socket too.
    EXPECT_TRUE(xcwtest::waitForServerGone(pid, display)) << pid << " on " << display;
}

// KillServer signals only what can be a server, and pauses only after a
// signal. Each case runs in a PID namespace of its own, where a signal to
// -1, 0 or 1 would reach a sleeper, the program's own group or the
// namespace's init, which reports it; strace records the program's signals
// and sleeps.
TEST(Passes, KillServerSignalsOnlyAProcessNumberAboveOne)
{
    kxtest::ChildRun probe = kxtest::runProgram("unshare --pid --fork --mount-proc /bin/sh -c 'echo $$'");
    if (probe.status != 0 || probe.out != "1\n")
        GTEST_SKIP() << "no PID namespace here: " << probe.err;
    Installation inst;
    installTracingPhases(inst);
    inst.script("phase2.tcl", "set ServerPID $env(XCW_SERVERPID)\ndestroy .\n");
    kxtest::ScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string log = dir / "log", trace = dir / "trace";
    writeExecutable(dir / "init.sh", "#!/bin/sh\n"
                                     "trap 'echo init-signalled >> " + log + "' TERM\n"
                                     "sleep 1000 &\n"
                                     "sleeper=$!\n"
                                     "[ \"$1\" = sleeper ] && set -- $sleeper\n"
                                     "XCW_SERVERPID=$1 strace -f -qq -o " + trace +
                                     " -e 'trace=/^(kill|.*nanosleep.*)$' " + onTestServer("") + " > /dev/null\n"
                                     "echo status $? >> " + log + "\n"
                                     "kill -0 $sleeper 2>/dev/null && echo sleeper-alive >> " + log + "\n"
                                     "kill -9 $sleeper 2>/dev/null\n"
                                     "exit 0\n");
    const struct {
        const char *serverPid, *log;
        bool signalled;
    } cases[] = {
        {"''", "status 0\nsleeper-alive\n", false},
        {"0", "status 0\nsleeper-alive\n", false},
        {"-1", "status 0\nsleeper-alive\n", false},
        {"1", "status 0\nsleeper-alive\n", false},
        {"' 1x'", "status 0\nsleeper-alive\n", false},
        {"sleeper", "status 0\n", true}, // a process number: SIGTERM, then the pause
    };
    for (const auto &c : cases) {
        unlink(log.c_str());
        ChildRun r = xcwtest::runUnder(inst.root(), "unshare --pid --fork --mount-proc " + (dir / "init.sh") + " " +
                                                        c.serverPid);
        EXPECT_EQ(r.status, 0) << c.serverPid << r.err;
        EXPECT_EQ(kxtest::fileText(log), c.log) << "ServerPID " << c.serverPid;
        std::string calls = kxtest::fileText(trace);
        EXPECT_EQ(calls.find("SIGTERM") != std::string::npos, c.signalled) << "ServerPID " << c.serverPid << calls;
        EXPECT_EQ(calls.find("tv_sec=2,") != std::string::npos, c.signalled) << "ServerPID " << c.serverPid << calls;
    }
}

} // namespace
