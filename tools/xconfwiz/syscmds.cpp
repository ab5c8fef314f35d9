// System commands: user id, X servers and processes, files, links,
// directories and sleeping. File and process commands answer "1" or "0".
#include <X11/Xlib.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "xconfwiz.h"

namespace {

// The connections server_running opened, by display name as given.
std::map<std::string, Display *> displayRegistry;

// Sets a one-character result and returns TCL_OK either way, so a failed system call reaches the
// script as a value to test and not as a Tcl error. The errno behind a "0" is not passed on.
int answer(Tcl_Interp *interp, bool ok)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(ok ? "1" : "0", 1));
    return TCL_OK;
}

// The leading decimal digits of a word (0 when it has none); a number too
// large for a process id or a count of seconds reads as INT_MAX.
int leadingDigits(const char *word)
{
    // The limit is tested after each digit, so value is at most INT_MAX before the next
    // multiplication and cannot overflow a long long. "12ab" gives 12, "-5" gives 0, and
    // "2147483648" passes the limit on its last digit.
    long long value = 0;
    for (; *word >= '0' && *word <= '9'; word++) {
        value = value * 10 + (*word - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

// Returning lets the program go on after a protocol error, where Xlib's default handler would
// print the error and exit.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

// Gives the real user id, which differs from the effective one in a set-user-id program.
int getuidCommand(ClientData, Tcl_Interp *interp, int argc, const char **)
{
    if (argc != 1)
        return commandError(interp, "Usage: getuid");
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("%d", static_cast<int>(getuid())));
    return TCL_OK;
}

// A successful open stays in displayRegistry, and so stays connected, until -close is called with
// the same spelling of the name. Keys are compared as text: ":0" and "unix:0" are two entries.
int serverRunning(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc == 3 && strcmp(argv[1], "-close") == 0) {
        auto found = displayRegistry.find(argv[2]);
        if (found == displayRegistry.end())
            return commandError(interp, "No connection to display");
        XCloseDisplay(found->second);
        displayRegistry.erase(found);
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    if (argc != 2)
        return commandError(interp, "Usage: server_running [-close] <display>");
    // A second open under the same name would overwrite the stored pointer and leave the first
    // connection with nothing to close it by.
    if (displayRegistry.count(argv[1]))
        return commandError(interp, "Connection to display already open");
    // The handler is global to the process, so the earlier one is kept and put back on success and
    // failure alike.
    XErrorHandler previous = XSetErrorHandler(IgnoreXErrors);
    Display *display = XOpenDisplay(argv[1]);
    if (display) {
        displayRegistry[argv[1]] = display;
        // Waits until the server has handled the requests sent so far, so that their errors arrive
        // while IgnoreXErrors is still installed.
        XSync(display, False);
    }
    XSetErrorHandler(previous);
    return answer(interp, display != nullptr);
}

int processRunning(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, "Usage: process_running <pid>");
    // Process 0 would be the caller's own process group, not a process.
    int pid = leadingDigits(argv[1]);
    // Signal 0 delivers nothing and only checks, so "1" means that the process exists and the
    // caller may signal it. A word without leading digits, such as "-1", becomes 0 and never
    // reaches kill.
    return answer(interp, pid > 0 && kill(pid, 0) == 0);
}

int hasSymlinks(ClientData, Tcl_Interp *interp, int argc, const char **)
{
    if (argc != 1)
        return commandError(interp, "Usage: has_symlinks");
    return answer(interp, true);
}

int linkCommand(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 3)
        return commandError(interp, "Usage: link <oldfilename> <newfilename>");
    // The link is symbolic: its target need not exist, but an existing new name makes the call
    // fail and gives "0".
    return answer(interp, symlink(argv[1], argv[2]) == 0);
}

int unlinkCommand(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, "Usage: unlink <filename>");
    return answer(interp, unlink(argv[1]) == 0);
}

int umaskCommand(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, "Usage: umask <value>");
    int value;
    if (Tcl_GetInt(interp, argv[1], &value) != TCL_OK)
        return TCL_ERROR;
    // Changes the mask of the whole process, so it also limits the directories mkdir creates
    // later.
    umask(static_cast<mode_t>(value));
    return answer(interp, true);
}

int mkdirCommand(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2 && argc != 3)
        return commandError(interp, "Usage: mkdir <dirname> [<mode>]");
    // The process umask still applies to this default and to a given mode: with a mask of 022,
    // 0777 becomes 0755.
    int mode = 0777;
    if (argc == 3 && Tcl_GetInt(interp, argv[2], &mode) != TCL_OK)
        return TCL_ERROR;
    return answer(interp, mkdir(argv[1], static_cast<mode_t>(mode)) == 0);
}

int rmdirCommand(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, "Usage: rmdir <dirname>");
    return answer(interp, rmdir(argv[1]) == 0);
}

int sleepCommand(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 2)
        return commandError(interp, "Usage: sleep <seconds>");
    // Blocks the whole process, so no Tcl events are handled meanwhile. A word without digits
    // sleeps 0 seconds, and a signal can end the sleep early because the returned remainder is
    // ignored.
    sleep(static_cast<unsigned>(leadingDigits(argv[1])));
    Tcl_ResetResult(interp);
    return TCL_OK;
}

} // namespace

int InitSystemCommands(Tcl_Interp *interp)
{
    static const struct {
        const char *name;
        Tcl_CmdProc *proc;
    } commands[] = {
        {"getuid", getuidCommand}, {"server_running", serverRunning}, {"process_running", processRunning},
        {"has_symlinks", hasSymlinks}, {"link", linkCommand}, {"unlink", unlinkCommand},
        {"umask", umaskCommand}, {"mkdir", mkdirCommand}, {"rmdir", rmdirCommand},
        {"sleep", sleepCommand},
    };
    // Tcl replaces a command that already has one of these names. No client data is needed, as the
    // one piece of state, displayRegistry, is shared by all interpreters of the process.
    for (const auto &c : commands)
        Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);
    return TCL_OK;
}
