// Program entry: start-up, the start-up script that finds the X installation
// and the library directory, script mode, and the configuration passes (the
// second pass in the same process, its image replaced).
#include <X11/Xlib.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <tk.h>

#include "bpd.h"
#include "options.h"
#include "xconfwiz.h"
#include "xf86config_tcl.h"
#include "xkb.h"

namespace {

// The start-up script, evaluated at the global level.
const char startupScript[] = R"tcl(
if {[info exists env(XWINHOME)]} {
    set Xwinhome $env(XWINHOME)
} else {
    set xdirs {/usr/X11R6 /usr/X11R6 /usr/X11 /usr/X /var/X11R6 /var/X11 /var/X
               /usr/X11R6.3 /usr/local/X11R6 /usr/local/X11 /usr/local/X}
    foreach dir $xdirs {
        if {[llength [glob -nocomplain $dir/bin/XF86_* $dir/bin/XF98_*]] > 0} {
            set Xwinhome $dir
            break
        }
    }
    unset xdirs dir
    if {![info exists Xwinhome]} {
        error "Couldn't determine where you have XFree86 installed.\nIf you have XFree86 properly installed, set the XWINHOME environment\n variable to point to the parent directory of the XFree86 bin directory.\n"
    }
}
if {[info exists env(XCONFWIZLIB)]} {
    set xconfwiz_library $env(XCONFWIZLIB)
} else {
    set xconfwiz_library $Xwinhome/lib/X11/xconfwiz
}
set tcl_library $xconfwiz_library/tcllib
set tk_library $xconfwiz_library/tcllib
set xconfwiz_startup $xconfwiz_library/phase1.tcl
if {![file exists $xconfwiz_startup]} {
    error "The startup file for this program ($xconfwiz_startup)\nis missing. You need to install it before running this program.\n"
}
if {![file readable $xconfwiz_startup]} {
    error "The startup file for this program ($xconfwiz_startup)\ncan't be accessed. Perhaps a permission problem?\n"
}
)tcl";

// Runs a user script: by its own path when the name has a directory part,
// else from the scripts directory (useScripts) or the first directory of
// PATH where it is an executable file. The name is a word, never script text.
const char userScriptRunner[] = R"tcl({name useScripts} {
    if {[string first / $name] >= 0} {
        set file $name
    } elseif {$useScripts} {
        set file $::xconfwiz_library/scripts/$name
    } else {
        set file ""
        foreach dir [split $::env(PATH) :] {
            if {[file executable $dir/$name]} {
                set file $dir/$name
                break
            }
        }
        if {$file eq ""} {
            error "File not found: $name"
        }
    }
    uplevel #0 [list source $file]
})tcl";

// Variables the environment must not set when the program runs set-user-id:
// they choose the scripts and libraries it would run as its owner.
const char *const callerChosenVariables[] = {"XWINHOME", "XCONFWIZLIB", "TCL_LIBRARY", "TK_LIBRARY", "TCLLIBPATH"};

const rlim_t wantedStack = 2097152;

// Command groups in their order of registration. A null entry is a group
// this build does not have yet; the comment names its registration routine.
struct CommandGroup {
    const char *what;
    int (*init)(Tcl_Interp *);
};

const CommandGroup groupsBeforeStartup[] = {
    {"system commands", InitSystemCommands},
    {"video-card database", InitCardsCommands},
    {"XF86Config reader", InitXf86ConfigCommands},
    {"driver and monitor queries", InitVbeCommands},
};

const CommandGroup groupsAfterMainWindow[] = {
    {"VidMode extension", InitVidModeCommands},
    {"Misc extension", InitMiscCommands},
    {"XKB", InitXkbCommands},
    {"focus search", InitFocusCommands},
};

struct Program {
    Tcl_Interp *interp = nullptr;
    OptionRecord options;
    std::vector<const char *> words;
    const char *argv0 = "";
    bool scriptMode = false;
    std::string libraryDir;
    int phase2FallBack = 0;
};

// The status the program is ending with, once "exit" has been called: Tk's
// exit handlers may still meet a connection whose server is gone, and that
// must not change the status.
volatile int endingStatus = -1;
XIOErrorHandler previousIOErrorHandler;

int ioErrorHandler(Display *display)
{
    if (endingStatus >= 0) {
        fflush(stdout);
        fflush(stderr);
        _exit(endingStatus);
    }
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

TCL_NORETURN void exitProc(ClientData status)
{
    endingStatus = static_cast<int>(reinterpret_cast<intptr_t>(status));
    Tcl_Finalize();
    exit(endingStatus);
}

[[noreturn]] void failWithResult(Tcl_Interp *interp)
{
    fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
    exit(1);
}

// Evaluates the exit command; should it return, the program ends with 1.
[[noreturn]] void evalExit(Tcl_Interp *interp, const std::string &command)
{
    Tcl_EvalEx(interp, command.c_str(), -1, TCL_EVAL_GLOBAL);
    exit(1);
}

// Gives the interpreter's recursion at least 2 MB of stack (or the hard
// limit when that is lower); a larger limit is kept as it is.
void raiseStackLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    rlim_t wanted = limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wantedStack ? limit.rlim_max : wantedStack;
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_STACK, &limit);
}

// The words left decide the mode; false when they cannot be used.
bool decideMode(Program &p)
{
    size_t n = p.words.size();
    p.scriptMode = n > 0;
    return n <= 1 || p.options.restIndex == 0 || p.options.restIndex == 2;
}

void registerGroups(Tcl_Interp *interp, const CommandGroup *groups, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (groups[i].init && groups[i].init(interp) != TCL_OK)
            failWithResult(interp);
}

// Reports a failed phase or user script with its trace, then ends.
void reportScriptError(Tcl_Interp *interp)
{
    const char *trace = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
    fprintf(stderr, "%s\n", trace ? trace : Tcl_GetStringResult(interp));
    evalExit(interp, "exit 1");
}

void afterScript(Tcl_Interp *interp, int code)
{
    if (code != TCL_OK)
        reportScriptError(interp);
    fflush(stdout);
    Tcl_ResetResult(interp);
}

void SourcePhaseFile(Program &p, const char *file)
{
    afterScript(p.interp, evalWords(p.interp, {"source", p.libraryDir + "/" + file}));
}

void RunUserScript(Program &p, const char *file)
{
    afterScript(p.interp, evalWords(p.interp, {"apply", userScriptRunner, file, p.options.scriptDirFlag ? "1" : "0"}));
}

void KillServer(Tcl_Interp *interp)
{
    const char *value = Tcl_GetVar(interp, "ServerPID", TCL_GLOBAL_ONLY);
    if (!value)
        return;
    long pid = strtol(value, nullptr, 10);
    // 0 and -1 would signal process groups, 1 is init: none is a server.
    if (pid <= 1)
        return;
    kill(static_cast<pid_t>(pid), SIGTERM);
    sleep(2);
}

void setGlobal(Tcl_Interp *interp, const char *name, const std::string &value)
{
    Tcl_SetVar(interp, name, value.c_str(), TCL_GLOBAL_ONLY);
}

void setListGlobal(Tcl_Interp *interp, const char *name, const std::vector<const char *> &items)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const char *item : items)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(item, -1));
    Tcl_SetVar2Ex(interp, name, nullptr, list, TCL_GLOBAL_ONLY);
}

void setProgramVariables(Program &p)
{
    Tcl_Interp *interp = p.interp;
    setGlobal(interp, "tcl_interactive", "0");
    std::vector<const char *> args;
    if (p.scriptMode)
        args.assign(p.words.begin() + 1, p.words.end());
    else
        args = p.words;
    setListGlobal(interp, "argv", args);
    setGlobal(interp, "argc", std::to_string(args.size()));
    setGlobal(interp, "argv0", p.argv0);
    setGlobal(interp, "OptionRefreshRate", std::to_string(p.options.refreshRate));
    setGlobal(interp, "pc98", "0");
    setGlobal(interp, "pc98_EGC", "0");
}

// A script that sets ExitStatus ends the process with it.
void testExitStatus(Tcl_Interp *interp)
{
    const char *status = Tcl_GetVar(interp, "ExitStatus", TCL_GLOBAL_ONLY);
    if (status)
        evalExit(interp, std::string("exit ") + status);
}

std::string applicationName(const Program &p)
{
    if (p.options.applicationName)
        return p.options.applicationName;
    if (p.scriptMode)
        return p.words[0];
    const char *slash = strrchr(p.argv0, '/');
    return slash ? slash + 1 : p.argv0;
}

void CreateMainWindow(Program &p, const char *display, const std::string &name)
{
    Tcl_Interp *interp = p.interp;
    if (!display)
        display = Tcl_GetVar2(interp, "env", "DISPLAY", TCL_GLOBAL_ONLY);
    std::string className = name;
    if (!className.empty() && className[0] >= 'a' && className[0] <= 'z')
        className[0] = static_cast<char>(className[0] - 'a' + 'A');

    // Tk's initialisation takes its window options from argv; it gets only
    // the name and display, then argv and argc are put back.
    Tcl_Obj *savedArgv = Tcl_GetVar2Ex(interp, "argv", nullptr, TCL_GLOBAL_ONLY);
    Tcl_Obj *savedArgc = Tcl_GetVar2Ex(interp, "argc", nullptr, TCL_GLOBAL_ONLY);
    Tcl_IncrRefCount(savedArgv);
    Tcl_IncrRefCount(savedArgc);
    std::vector<const char *> tkArgs = {"-name", name.c_str()};
    if (display) {
        tkArgs.push_back("-display");
        tkArgs.push_back(display);
    }
    setListGlobal(interp, "argv", tkArgs);
    setGlobal(interp, "argc", std::to_string(tkArgs.size()));
    int code = Tk_Init(interp);
    Tcl_SetVar2Ex(interp, "argv", nullptr, savedArgv, TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(interp, "argc", nullptr, savedArgc, TCL_GLOBAL_ONLY);
    Tcl_DecrRefCount(savedArgv);
    Tcl_DecrRefCount(savedArgc);
    Tk_Window mainWindow = Tk_MainWindow(interp);
    // A main window that exists is enough: the result of Tk's library
    // start-up is not the program's concern.
    if (!mainWindow) {
        if (code == TCL_OK)
            Tcl_SetResult(interp, const_cast<char *>("no main window"), TCL_STATIC);
        failWithResult(interp);
    }
    Tcl_ResetResult(interp);
    // Tk makes the class of "myApp" "Myapp"; the class keeps the name's case.
    Tk_SetClass(mainWindow, className.c_str());
    if (p.options.syncFlag)
        XSynchronize(Tk_Display(mainWindow), True);
    InitXkbViewCommand(interp, mainWindow);
}

void sourceTkLibraryScript(Tcl_Interp *interp, const char *script)
{
    if (Tcl_EvalEx(interp, script, -1, TCL_EVAL_GLOBAL) != TCL_OK)
        failWithResult(interp);
}

[[noreturn]] void runScriptMode(Program &p)
{
    Tcl_Interp *interp = p.interp;
    if (p.options.noTkFlag) {
        sourceTkLibraryScript(interp, "source $tk_library/init.tcl");
        RunUserScript(p, p.words[0]);
        evalExit(interp, "exit 0");
    }
    CreateMainWindow(p, p.options.displayName, applicationName(p));
    if (p.options.geometry) {
        setGlobal(interp, "geometry", p.options.geometry);
        if (evalWords(interp, {"wm", "geometry", ".", p.options.geometry}) != TCL_OK)
            fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
        Tcl_ResetResult(interp);
    }
    if (p.options.displayName)
        Tcl_SetVar2(interp, "env", "DISPLAY", p.options.displayName, TCL_GLOBAL_ONLY);
    registerGroups(interp, groupsAfterMainWindow, sizeof groupsAfterMainWindow / sizeof groupsAfterMainWindow[0]);
    sourceTkLibraryScript(interp, "source $tk_library/init.tcl");
    sourceTkLibraryScript(interp, "source $tk_library/tk.tcl");
    RunUserScript(p, p.words[0]);
    Tk_MainLoop();
    evalExit(interp, "exit 0");
}

// Replaces the process by the program itself with only the state file.
// The running image is taken, not a file looked up by argument 0: a program
// started through PATH would otherwise find nothing, or a file of the same
// name in the current directory.
[[noreturn]] void startNextPass(Program &p, const char *stateFile)
{
    fflush(stdout);
    fflush(stderr);
    char *args[] = {const_cast<char *>(p.argv0), const_cast<char *>("-statefile"), const_cast<char *>(stateFile),
                    nullptr};
    execv("/proc/self/exe", args);
    fprintf(stderr, "Exec of 2nd xconfwiz failed! Returned error #%d\n", errno);
    evalExit(p.interp, "exit 1");
}

[[noreturn]] void runPassMode(Program &p)
{
    Tcl_Interp *interp = p.interp;
    bool secondPass = p.options.stateFileName != nullptr;
    Tcl_LinkVar(interp, "Phase2FallBack", reinterpret_cast<char *>(&p.phase2FallBack), TCL_LINK_BOOLEAN);
    if (secondPass) {
        setGlobal(interp, "StateFileName", p.options.stateFileName);
        SourcePhaseFile(p, "phase3.tcl");
    } else {
        Tcl_LinkVar(interp, "NoDialog", reinterpret_cast<char *>(&p.options.noDialogFlag), TCL_LINK_BOOLEAN);
        SourcePhaseFile(p, "phase1.tcl");
    }
    testExitStatus(interp);

    CreateMainWindow(p, nullptr, applicationName(p));
    registerGroups(interp, groupsAfterMainWindow, sizeof groupsAfterMainWindow / sizeof groupsAfterMainWindow[0]);
    bool graphicalPhase2 = !secondPass || p.phase2FallBack;
    SourcePhaseFile(p, graphicalPhase2 ? "phase2.tcl" : "phase4.tcl");
    Tk_MainLoop();
    KillServer(interp);
    testExitStatus(interp);

    if (!secondPass || p.phase2FallBack) {
        const char *stateFile = Tcl_GetVar(interp, "StateFileName", TCL_GLOBAL_ONLY);
        if (!stateFile)
            evalExit(interp, "exit 0");
        startNextPass(p, stateFile);
    }
    SourcePhaseFile(p, "phase5.tcl");
    evalExit(interp, "exit 0");
}

} // namespace

int evalWords(Tcl_Interp *interp, const std::vector<std::string> &words)
{
    std::vector<Tcl_Obj *> objv;
    for (const std::string &w : words) {
        Tcl_Obj *o = Tcl_NewStringObj(w.c_str(), static_cast<int>(w.size()));
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    int code = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj *o : objv)
        Tcl_DecrRefCount(o);
    return code;
}

int xconfwizMain(int argc, char **argv)
{
    Program p;
    p.argv0 = argc > 0 ? argv[0] : "xconfwiz";
    // Before Tcl looks at the environment for its own files.
    bool setUserId = !PATH_callerChoosesFiles();
    if (setUserId)
        for (const char *name : callerChosenVariables)
            unsetenv(name);
    Tcl_FindExecutable(p.argv0);

    raiseStackLimit();
    p.interp = Tcl_CreateInterp();
    Tcl_SetExitProc(exitProc);
    previousIOErrorHandler = XSetIOErrorHandler(ioErrorHandler);

    if (!parseOptions(argc, argv, p.options, p.words) || !decideMode(p)) {
        fputs(usageMessage(p.argv0).c_str(), stderr);
        return 1;
    }
    if (p.scriptMode && setUserId) {
        fputs("Script mode is not available when the program runs set-user-id.\n", stderr);
        return 1;
    }

    registerGroups(p.interp, groupsBeforeStartup, sizeof groupsBeforeStartup / sizeof groupsBeforeStartup[0]);
    if (Tcl_EvalEx(p.interp, startupScript, -1, TCL_EVAL_GLOBAL) != TCL_OK)
        failWithResult(p.interp);
    const char *library = Tcl_GetVar(p.interp, "xconfwiz_library", TCL_GLOBAL_ONLY);
    p.libraryDir = library ? library : "";
    setProgramVariables(p);
    if (Tcl_Init(p.interp) != TCL_OK)
        failWithResult(p.interp);

    if (p.scriptMode)
        runScriptMode(p);
    runPassMode(p);
}
