// The VidMode commands (xf86vid_*): mode lines, monitor ranges and mode
// switching of the main window's X server through the
// XFree86-VidModeExtension, the text form of a mode line they share, and
// the capture of X errors around the requests that change the server.
#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <tk.h>

#include "vidmode.h"
#include "xconfwiz.h"
#include "xerrorcapture.h"

namespace {

// The same literal is what hasExtension asks the server for and what the failure text below names,
// so the two must stay in step.
const char kExtensionName[] = "XFree86-VidModeExtension";
const char kNotAvailable[] = "XFree86-VidModeExtension not available";

// One request made under the group's own X error handler.
XErrorCapture vidModeErrors;

// Success means only that no X error was caught; what the request itself returned has to be
// carried out through the lambda's captures. One capture serves all the commands here, so callers
// put vidModeErrors.text into their message right after a false.
template <typename F> bool guarded(Display *display, F request)
{
    return guardedRequest(display, vidModeErrors, request);
}

// One bit of a mode's flags and its word. FormatModeline and ParseModeline both walk the same
// table, so a word added there is written and read alike.
struct FlagWord {
    unsigned bit;
    const char *word;
};
// In the order the text form writes them.
const FlagWord flagWords[] = {{0x1, "+hsync"},     {0x2, "-hsync"},     {0x4, "+vsync"},
                              {0x8, "-vsync"},     {0x10, "interlace"}, {0x40, "composite"},
                              {0x80, "+csync"},    {0x100, "-csync"},   {0x20, "doublescan"}};

// A clock of whole 10 kHz keeps two decimals; any other keeps the three
// that hold every kHz, so that the text reads back as the same clock.
std::string clockText(unsigned dotClock)
{
    // 25180 kHz is a multiple of 10 and gives " 25.18"; 25175 is not and gives "25.175". The width
    // of 6 pads short values with a leading space, which ParseModeline ignores because it splits
    // the text as a list.
    char text[32];
    snprintf(text, sizeof text, dotClock % 10 == 0 ? "%6.2f" : "%6.3f", dotClock / 1000.0);
    return text;
}

// The display and screen a command acts on: the main window's, unless getAllModeLines is pointed
// at another window.
struct Target {
    Display *display;
    int screen;
};

// On false the target is left unset, so the caller must return without using it.
bool mainScreen(Tcl_Interp *interp, Target &where)
{
    Tk_Window main = Tk_MainWindow(interp);
    if (!main)
        return false;
    where.display = Tk_Display(main);
    where.screen = Tk_ScreenNumber(main);
    return true;
}

// The server offers the extension (asked without a message of the X
// library's own when it does not).
bool hasExtension(Display *display)
{
    // The three codes are discarded, but the call needs somewhere to store them.
    int opcode, event, error;
    return XQueryExtension(display, kExtensionName, &opcode, &event, &error);
}

// A template because the line comes as XF86VidModeModeLine, which has the same timing names but no
// clock of its own; the clock is therefore passed separately.
template <typename Info> void copyTimings(XF86VidModeModeInfo &mode, unsigned dotClock, const Info &line)
{
    mode.dotclock = dotClock;
    mode.hdisplay = line.hdisplay;
    mode.hsyncstart = line.hsyncstart;
    mode.hsyncend = line.hsyncend;
    mode.htotal = line.htotal;
    mode.vdisplay = line.vdisplay;
    mode.vsyncstart = line.vsyncstart;
    mode.vsyncend = line.vsyncend;
    mode.vtotal = line.vtotal;
    mode.flags = line.flags;
    // Private data is not carried over. getModeLine has already freed it by this point, so a
    // copied pointer would dangle.
    mode.privsize = 0;
    mode.c_private = nullptr;
}

using Command = int (*)(Tcl_Interp *, const Target &, int, const char **);

// The word count, the main window and, unless noExtension is empty, the
// extension, in that order.
int run(Tcl_Interp *interp, int argc, const char **argv, int least, int most, const char *usage, Command command,
        const char *noExtension)
{
    // The count includes the command's own name, so a command without arguments has least and most
    // of 1.
    if (argc < least || argc > most)
        return commandError(interp, usage);
    Target where;
    // Without a main window Tk has left its message.
    if (!mainScreen(interp, where))
        return TCL_ERROR;
    // An empty text skips this check for the commands that must look at their argument first and
    // then test for the extension themselves.
    if (*noExtension && !hasExtension(where.display))
        return commandError(interp, noExtension);
    return command(interp, where, argc, argv);
}

// Turns "Unable to switch modes" into "Unable to switch modes: XFree86-VidModeExtension not
// available".
std::string withExtensionWords(const char *text) { return std::string(text) + ": " + kNotAvailable; }

int getVersion(Tcl_Interp *interp, const Target &w, int, const char **)
{
    int major, minor;
    if (!XF86VidModeQueryVersion(w.display, &major, &minor))
        return commandError(interp, "Could not query vidmode extension version");
    Tcl_SetObjResult(interp, Tcl_NewStringObj((std::to_string(major) + "." + std::to_string(minor)).c_str(), -1));
    return TCL_OK;
}

// The result is two numbers, the extension's first event code and first error code, which a script
// can split as a list.
int getBaseVals(Tcl_Interp *interp, const Target &w, int, const char **)
{
    int event, error;
    if (!XF86VidModeQueryExtension(w.display, &event, &error))
        return commandError(interp, "Unable to query video extension information");
    Tcl_SetObjResult(interp, Tcl_NewStringObj((std::to_string(event) + " " + std::to_string(error)).c_str(), -1));
    return TCL_OK;
}

// Both mode lines are parsed before anything is sent, so a malformed second one leaves the server
// untouched.
int addModeLine(Tcl_Interp *interp, const Target &w, int argc, const char **argv)
{
    XF86VidModeModeInfo mode, after;
    if (ParseModeline(interp, argv[1], &mode) != 0)
        return TCL_ERROR;
    // Without <after_mode> this zeroed mode is what the request gets, so it must not hold stack
    // contents.
    memset(&after, 0, sizeof after);
    if (argc == 3 && ParseModeline(interp, argv[2], &after) != 0)
        return TCL_ERROR;
    Bool added = False;
    if (!guarded(w.display, [&] { added = XF86VidModeAddModeLine(w.display, w.screen, &mode, &after); }))
        return commandError(interp, ("Unable to add mode line: " + std::string(vidModeErrors.text)).c_str());
    // A request can also come back False without raising an X error; then there is no error text
    // to append.
    if (!added)
        return commandError(interp, "Unable to add mode line");
    return TCL_OK;
}

// A request about one mode line whose answer is the result: the text
// parsed, the request guarded, its value or the failure text with the X
// error.
template <typename F>
int modeRequest(Tcl_Interp *interp, const Target &w, const char *text, const char *failure, F request)
{
    // The request's value becomes the command's result even when it is 0. Only a bad mode line or
    // an X error makes the command fail, so scripts have to look at the result as well as catch
    // errors.
    XF86VidModeModeInfo mode;
    if (ParseModeline(interp, text, &mode) != 0)
        return TCL_ERROR;
    int value = 0;
    if (!guarded(w.display, [&] { value = request(&mode); }))
        return commandError(interp, (std::string(failure) + vidModeErrors.text).c_str());
    Tcl_SetObjResult(interp, Tcl_NewIntObj(value));
    return TCL_OK;
}

int checkModeLine(Tcl_Interp *interp, const Target &w, int, const char **argv)
{
    // The value is a mode status, not a truth value: MODE_OK is 0, so 0 means that the mode line
    // is accepted.
    return modeRequest(interp, w, argv[1], "Unable to check mode line: ", [&](XF86VidModeModeInfo *mode) {
        return static_cast<int>(XF86VidModeValidateModeLine(w.display, w.screen, mode));
    });
}

int deleteModeLine(Tcl_Interp *interp, const Target &w, int, const char **argv)
{
    return modeRequest(interp, w, argv[1], "Unable to delete mode line: ", [&](XF86VidModeModeInfo *mode) {
        return static_cast<int>(XF86VidModeDeleteModeLine(w.display, w.screen, mode));
    });
}

int getModeLine(Tcl_Interp *interp, const Target &w, int, const char **)
{
    // The library hands back the clock apart from the timings, so the two are joined in one mode
    // before formatting.
    int dotClock;
    XF86VidModeModeLine line;
    if (!XF86VidModeGetModeLine(w.display, w.screen, &dotClock, &line))
        return commandError(interp, "Unable to get mode line information");
    // The library allocates the private data for the caller to free. Only the timings are used
    // afterwards.
    if (line.privsize > 0)
        XFree(line.c_private);
    XF86VidModeModeInfo mode;
    copyTimings(mode, static_cast<unsigned>(dotClock), line);
    // FormatModeline returns 0, which equals TCL_OK, so its return value can serve as the
    // completion code.
    return FormatModeline(interp, &mode);
}

int getAllModeLines(Tcl_Interp *interp, const Target &main, int argc, const char **argv)
{
    // A copy, so that -displayof can redirect the request while the caller's target stays as it
    // was.
    Target w = main;
    if (argc == 3) {
        if (strcmp(argv[1], "-displayof") != 0)
            return commandError(interp, "Usage: xf86vid_getallmodelines [-displayof <window>]");
        // For an unknown window Tk leaves its own message in the interpreter, so the command just
        // returns the error.
        Tk_Window window = Tk_NameToWindow(interp, argv[2], Tk_MainWindow(interp));
        if (!window)
            return TCL_ERROR;
        w.display = Tk_Display(window);
        w.screen = Tk_ScreenNumber(window);
    }
    int count;
    XF86VidModeModeInfo **modes;
    if (!XF86VidModeGetAllModeLines(w.display, w.screen, &count, &modes))
        return commandError(interp, "Unable to get mode line information");
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < count; i++) {
        // FormatModeline sets a new result object each time. The list takes its own reference to
        // it, so the next round replaces the result without changing the elements already
        // collected.
        FormatModeline(interp, modes[i]);
        Tcl_ListObjAppendElement(interp, list, Tcl_GetObjResult(interp));
    }
    // The pointer array and the modes are released with this one call, which has to wait until
    // each mode has been formatted.
    XFree(modes);
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

int lockModeSwitch(Tcl_Interp *interp, const Target &w, int, const char **argv)
{
    // The word is checked before the extension, so a wrong word gets the usage text even on a
    // server without the extension.
    bool lock = strcmp(argv[1], "lock") == 0;
    if (!lock && strcmp(argv[1], "unlock") != 0)
        return commandError(interp, "Usage: xf86vid_lockmodeswitch lock|unlock");
    // The prefix for both failures below: "unlock" gives "Unable to unlock mode switching: ".
    std::string failure = std::string("Unable to ") + (lock ? "" : "un") + "lock mode switching: ";
    if (!hasExtension(w.display))
        return commandError(interp, (failure + kNotAvailable).c_str());
    if (!guarded(w.display, [&] { XF86VidModeLockModeSwitch(w.display, w.screen, lock ? 1 : 0); }))
        return commandError(interp, (failure + vidModeErrors.text).c_str());
    return TCL_OK;
}

int switchMode(Tcl_Interp *interp, const Target &w, int, const char **argv)
{
    // Any word starting with "prev" counts as previous, while "next" must match exactly. The
    // result, -1 or 1, is the direction sent to the server; 0 marks a word that is neither.
    int direction = strncmp(argv[1], "prev", 4) == 0 ? -1 : strcmp(argv[1], "next") == 0 ? 1 : 0;
    if (direction == 0)
        return commandError(interp, "Usage: xf86vid_switchmode previous|next");
    if (!hasExtension(w.display))
        return commandError(interp, withExtensionWords("Unable to switch modes").c_str());
    if (!guarded(w.display, [&] { XF86VidModeSwitchMode(w.display, w.screen, direction); }))
        return commandError(interp, ("Unable to switch modes: " + std::string(vidModeErrors.text)).c_str());
    return TCL_OK;
}

int switchToMode(Tcl_Interp *interp, const Target &w, int, const char **argv)
{
    return modeRequest(interp, w, argv[1], "Unable to switch to mode: ", [&](XF86VidModeModeInfo *mode) {
        return static_cast<int>(XF86VidModeSwitchToMode(w.display, w.screen, mode));
    });
}

// Joins the ranges with commas, each bound to five significant digits: 31.5 to 48 and 56 to 60
// give "31.5-48,56-60". A count of 0 gives an empty string.
std::string rangesText(const XF86VidModeSyncRange *ranges, int count)
{
    std::string text;
    for (int i = 0; i < count; i++) {
        char one[64];
        snprintf(one, sizeof one, "%s%.5g-%.5g", i == 0 ? "" : ",", ranges[i].lo, ranges[i].hi);
        text += one;
    }
    return text;
}

// The result is a list of four elements: vendor, model, horizontal ranges and vertical ranges.
int getMonitor(Tcl_Interp *interp, const Target &w, int, const char **)
{
    XF86VidModeMonitor monitor;
    if (!XF86VidModeGetMonitor(w.display, w.screen, &monitor))
        return commandError(interp, "Could not get monitor information");
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // The casts give both elements the one type the braced list needs. A missing name becomes an
    // empty element, so the later ones keep their positions.
    for (const char *text : {static_cast<const char *>(monitor.vendor), static_cast<const char *>(monitor.model)})
        Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(text ? text : "", -1));
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(rangesText(monitor.hsync, monitor.nhsync).c_str(), -1));
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(rangesText(monitor.vsync, monitor.nvsync).c_str(), -1));
    // The library allocated these four separately. Tcl has copied the texts by now, so they can
    // go.
    XFree(monitor.vendor);
    XFree(monitor.model);
    XFree(monitor.hsync);
    XFree(monitor.vsync);
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

// One row per command. The word limits include the command name, and noExtension is the message
// for a server without the extension, empty when the command makes that check itself. It is a
// std::string because some rows build their text with withExtensionWords.
struct VidModeCommand {
    const char *name;
    int least, most;
    const char *usage;
    Command command;
    std::string noExtension;
};

// The address of each row is registered as its command's client data, so the table must outlive
// the interpreter.
const VidModeCommand vidModeCommands[] = {
    {"xf86vid_getversion", 1, 1, "Usage: xf86vid_getversion", getVersion,
     "Could not query vidmode extension version"},
    {"xf86vid_getbasevals", 1, 1, "Usage: xf86vid_getbasevals", getBaseVals,
     "Unable to query video extension information"},
    {"xf86vid_addmodeline", 2, 3, "Usage: xf86vid_addmodeline <new_mode> [<after_mode>]", addModeLine,
     withExtensionWords("Unable to add mode line")},
    {"xf86vid_checkmodeline", 2, 2, "Usage: xf86vid_checkmodeline <modeline>", checkModeLine, kNotAvailable},
    {"xf86vid_deletemodeline", 2, 2, "Usage: xf86vid_deletemodeline <modeline>", deleteModeLine, kNotAvailable},
    {"xf86vid_getmodeline", 1, 1, "Usage: xf86vid_getmodeline", getModeLine, "Unable to get mode line information"},
    {"xf86vid_getallmodelines", 1, 3, "Usage: xf86vid_getallmodelines [-displayof <window>]", getAllModeLines,
     "Unable to get mode line information"},
    // These two read their word first and ask for the extension themselves.
    {"xf86vid_lockmodeswitch", 2, 2, "Usage: xf86vid_lockmodeswitch lock|unlock", lockModeSwitch, ""},
    {"xf86vid_switchmode", 2, 2, "Usage: xf86vid_switchmode previous|next", switchMode, ""},
    {"xf86vid_switchtomode", 2, 2, "Usage: xf86vid_switchtomode <modeline>", switchToMode, kNotAvailable},
    {"xf86vid_getmonitor", 1, 1, "Usage: xf86vid_getmonitor", getMonitor, "Could not get monitor information"},
};

// The single Tcl entry point for the whole table; the client data tells it which row was called.
int vidModeCommand(ClientData data, Tcl_Interp *interp, int argc, const char **argv)
{
    const VidModeCommand &c = *static_cast<const VidModeCommand *>(data);
    // xf86vid_getallmodelines takes 1 or 3 words, never 2.
    if (c.command == getAllModeLines && argc == 2)
        return commandError(interp, c.usage);
    return run(interp, argc, argv, c.least, c.most, c.usage, c.command, c.noExtension.c_str());
}

} // namespace

int FormatModeline(Tcl_Interp *interp, const XF86VidModeModeInfo *mode)
{
    // Eight 16-bit values take at most six characters each with their space, 48 in all, so the
    // buffer cannot overflow.
    char timings[96];
    snprintf(timings, sizeof timings, " %d %d %d %d %d %d %d %d", mode->hdisplay, mode->hsyncstart, mode->hsyncend,
             mode->htotal, mode->vdisplay, mode->vsyncstart, mode->vsyncend, mode->vtotal);
    // A clock of 25180 with flags 0xa gives " 25.18 640 656 752 800 480 490 492 525 -hsync
    // -vsync".
    std::string text = clockText(mode->dotclock) + timings;
    for (const FlagWord &f : flagWords)
        if (mode->flags & f.bit)
            text += std::string(" ") + f.word;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return 0;
}

// Reads back what FormatModeline writes: a clock in MHz, eight timings, then any flag words.
// Returns 0 or 1, and on 1 the mode may be untouched or only partly filled, so callers must not
// use it.
int ParseModeline(Tcl_Interp *interp, const char *text, XF86VidModeModeInfo *mode)
{
    int count;
    const char **words;
    if (Tcl_SplitList(interp, text, &count, &words) != TCL_OK)
        return 1;
    // Frees the word array on each return path below. The strings lie in the same block, so they
    // are valid until the function returns.
    struct Free {
        const char **words;
        ~Free() { Tcl_Free(reinterpret_cast<char *>(words)); }
    } release{words};
    // After this, fewer than nine words fail with an empty result, while a bad number or flag
    // leaves a message.
    Tcl_ResetResult(interp);
    if (count < 9)
        return 1;
    double clock;
    if (Tcl_GetDouble(interp, words[0], &clock) != TCL_OK)
        return 1;
    memset(mode, 0, sizeof *mode);
    // The nearest kHz: a product such as 32.30 x 1000 falls just below
    // 32300 in binary.
    mode->dotclock = static_cast<unsigned>(floor(clock * 1000.0 + 0.5));
    // This order must match the order of the timings in FormatModeline; field i is read from word
    // i + 1, since word 0 is the clock.
    unsigned short *fields[8] = {&mode->hdisplay, &mode->hsyncstart, &mode->hsyncend, &mode->htotal,
                                 &mode->vdisplay, &mode->vsyncstart, &mode->vsyncend, &mode->vtotal};
    for (int i = 0; i < 8; i++) {
        int value;
        if (Tcl_GetInt(interp, words[i + 1], &value) != TCL_OK)
            return 1;
        *fields[i] = static_cast<unsigned short>(value);
    }
    // Flag words may come in any order, and a repeated one changes nothing because the bits are
    // ORed together.
    for (int i = 9; i < count; i++) {
        const FlagWord *found = nullptr;
        for (const FlagWord &f : flagWords)
            if (strcmp(words[i], f.word) == 0)
                found = &f;
        if (!found) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj("Invalid mode flag", -1));
            return 1;
        }
        mode->flags |= found->bit;
    }
    return 0;
}

int InitVidModeCommands(Tcl_Interp *interp)
{
    // The cast is there only because client data is a plain void pointer; vidModeCommand restores
    // the const. There is no delete procedure, as the rows are static.
    for (const VidModeCommand &c : vidModeCommands)
        Tcl_CreateCommand(interp, c.name, vidModeCommand, const_cast<VidModeCommand *>(&c), nullptr);
    return 0;
}
