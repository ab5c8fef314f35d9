// The system commands, in-process, each case in a child of its own (umask
// and user ids are process state).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "xconfwiz.h"
#include "xcwtest.h"

namespace {

// What script returns ("error: " and the message on an error), evaluated
// in a child with the system commands, as uid when that is not 0.
std::string eval(const std::string &script, uid_t uid = 0)
{
    kxtest::ChildRun run = kxtest::runInChild([&] {
        if (uid != 0 && (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
            _exit(9);
        Tcl_FindExecutable(nullptr);
        Tcl_Interp *interp = Tcl_CreateInterp();
        InitSystemCommands(interp);
        int code = Tcl_Eval(interp, script.c_str());
        printf("%s%s", code == TCL_OK ? "" : "error: ", Tcl_GetStringResult(interp));
    });
    EXPECT_EQ(run.status, 0) << script;
    return run.out;
}

// A process number that nothing has: a child already reaped.
pid_t goneProcess()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(SystemCommands, Usage)
{
    const struct {
        const char *script, *usage;
    } cases[] = {
        {"getuid x", "Usage: getuid"},
        {"server_running", "Usage: server_running [-close] <display>"},
        {"server_running -open :0", "Usage: server_running [-close] <display>"},
        {"server_running -close :0 x", "Usage: server_running [-close] <display>"},
        {"process_running", "Usage: process_running <pid>"},
        {"has_symlinks x", "Usage: has_symlinks"},
        {"link a", "Usage: link <oldfilename> <newfilename>"},
        {"unlink", "Usage: unlink <filename>"},
        {"umask", "Usage: umask <value>"},
        {"mkdir a 1 2", "Usage: mkdir <dirname> [<mode>]"},
        {"rmdir", "Usage: rmdir <dirname>"},
        {"sleep 1 2", "Usage: sleep <seconds>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eval(c.script), std::string("error: ") + c.usage) << c.script;
}

TEST(SystemCommands, UserAndProcesses)
{
    EXPECT_EQ(eval("getuid"), "0");
    EXPECT_EQ(eval("getuid", 65534), "65534");
    EXPECT_EQ(eval("has_symlinks"), "1");
    const struct {
        std::string word;
        uid_t uid;
        const char *answer;
    } cases[] = {
        {"1", 0, "1"},
        {"1", 65534, "0"}, // another user's process: the signal is not permitted
        {std::to_string(goneProcess()), 0, "0"},
        {std::to_string(getpid()) + "junk", 0, "1"},
        {"junk", 0, "0"}, // no digits: process 0 is no process
        {"-1", 0, "0"},
        {"99999999999999999999", 0, "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eval("process_running " + c.word, c.uid), c.answer) << c.word << " as " << c.uid;
}

TEST(SystemCommands, DirectoriesTakeTheModeLessTheUmask)
{
    kxtest::ScratchDir dir;
    const struct {
        const char *mode, *mask;
        mode_t made;
    } cases[] = {
        {"0755", "022", 0755}, {"493", "022", 0755}, {"", "022", 0755},
        {"", "077", 0700},     {"0x1ff", "0", 0777}, {"0777", "0x12", 0755},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string path = dir / ("d" + std::to_string(n++));
        EXPECT_EQ(eval("umask " + std::string(c.mask) + "\nmkdir " + path + " " + c.mode), "1") << c.mode;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.made) << "mode " << c.mode << " umask " << c.mask;
    }
    std::string d0 = dir / "d0";
    EXPECT_EQ(eval("mkdir " + d0), "0");
    EXPECT_EQ(eval("mkdir " + (dir / "x") + " rwx"), "error: expected integer but got \"rwx\"");
    EXPECT_EQ(eval("umask 08"), "error: expected integer but got \"08\"");
    EXPECT_EQ(eval("rmdir " + d0), "1");
    EXPECT_EQ(eval("rmdir " + d0), "0");
    EXPECT_EQ(access(d0.c_str(), F_OK), -1);
}

TEST(SystemCommands, SymbolicLinksAndUnlink)
{
    kxtest::ScratchDir dir;
    std::string link = dir / "link";
    EXPECT_EQ(eval("link /no/such/target " + link), "1");
    char target[64] = {};
    ASSERT_EQ(readlink(link.c_str(), target, sizeof target - 1), 15);
    EXPECT_STREQ(target, "/no/such/target");
    EXPECT_EQ(eval("link /other " + link), "0");
    EXPECT_EQ(eval("unlink " + link), "1");
    EXPECT_EQ(eval("unlink " + link), "0");
}

TEST(SystemCommands, SleepAndAServerThatDoesNotAnswer)
{
    EXPECT_EQ(eval("sleep 0"), "");
    EXPECT_EQ(eval("sleep none"), "");
    // A display whose socket is not there: "0", and nothing is kept, so the
    // name can be tried again at once and is not open for -close.
    std::string dead = ":" + std::to_string(4000 + getpid() % 1000);
    std::string socket = "/tmp/.X11-unix/X" + dead.substr(1);
    ASSERT_NE(access(socket.c_str(), F_OK), 0);
    EXPECT_EQ(eval("list [server_running " + dead + "] [server_running " + dead + "] [catch {server_running -close " +
                   dead + "} m] $m"),
              "0 0 1 {No connection to display}");
}

} // namespace
