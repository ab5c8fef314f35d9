// The Misc commands (xf86misc_*): the keyboard and mouse settings of the
// main window's X server through the XFree86-Misc client layer; a server
// error during a set request becomes the command's failure.
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <tk.h>

#include "kxxf86misc.h"
#include "xconfwiz.h"
#include "xerrorcapture.h"
#include "xf86config.h"

namespace {

using kxconfig::NameCompare;

// Filled while a set request runs under guarded(); when that returns false, setKeyboard and
// setMouse take the server's message from its text field. The get commands don't use it and go by
// the return value of their query.
XErrorCapture miscErrors;

template <typename F> bool guarded(Display *display, F request)
{
    return guardedRequest(display, miscErrors, request);
}

// The index is the keyboard type number. setKeyboard searches from 1, so "None" can be reported
// but not set.
const char *const keyboardTypes[] = {"None", "84Key", "101Key", "Other", "Xqueue"};
// The index is the protocol number, 0 to 20. The last two names are exceptions: Xqueue and OSMouse
// sit at 19 and 20 here, but setMouse replaces those indexes with kXqueue and kOSMouse. New names
// must keep the order, and the bound 20 in getMouse and setMouse must follow the table's size.
const char *const mouseProtocols[] = {
    "Microsoft",   "MouseSystems",      "MMSeries",         "Logitech",       "BusMouse",     "Mouseman",
    "PS/2",        "MMHitTab",          "GlidePoint",       "IntelliMouse",   "ThinkingMouse", "IMPS/2",
    "ThinkingMousePS/2", "MouseManPlusPS/2", "GlidePointPS/2", "NetMousePS/2", "NetScrollPS/2", "SysMouse",
    "Auto",        "Xqueue",            "OSMouse"};
const int kXqueue = 127, kOSMouse = 126;

const char keyboardUsage[] = "Usage: xf86misc_setkeyboard 84Key|101Key|Other|Xqueue <delay> <rate> on|off";
const char mouseUsage[] = "Usage: xf86misc_setmouse <device> <mousetype> <baudrate> <samplerate> <resolution> "
                          "<buttons> on|off <timeout> on|off [ClearDTR] [ClearRTS] [ReOpen]";

const char *onOff(int value) { return value ? "on" : "off"; }

// "on" 1, "off" 0, anything else -1.
int onOffWord(const char *word)
{
    if (NameCompare(word, "on") == 0)
        return 1;
    if (NameCompare(word, "off") == 0)
        return 0;
    return -1;
}

// Reads a leading decimal number and ignores what follows: "1200x" gives 1200, and a word with no
// leading number gives 0.
int number(const char *word) { return static_cast<int>(strtol(word, nullptr, 10)); }

// The message carries its own newline, so the usage text starts on a second line of the Tcl
// result.
int usageAfter(Tcl_Interp *interp, const char *message, const char *usage)
{
    return commandError(interp, (std::string(message) + usage).c_str());
}

Display *mainDisplay(Tcl_Interp *interp)
{
    Tk_Window main = Tk_MainWindow(interp);
    return main ? Tk_Display(main) : nullptr;
}

int setResult(Tcl_Interp *interp, const std::string &text)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_OK;
}

using Command = int (*)(Tcl_Interp *, Display *, int, const char **);

int getVersion(Tcl_Interp *interp, Display *display, int, const char **)
{
    int major, minor;
    if (!KXMiscQueryVersion(display, &major, &minor))
        return commandError(interp, "Could not query XF86Misc extension version");
    return setResult(interp, std::to_string(major) + "." + std::to_string(minor));
}

int getBaseVals(Tcl_Interp *interp, Display *display, int, const char **)
{
    int event, error;
    if (!KXMiscQueryExtension(display, &event, &error))
        return commandError(interp, "Unable to query XF86Misc extension information");
    return setResult(interp, std::to_string(event) + " " + std::to_string(error));
}

int getKeyboard(Tcl_Interp *interp, Display *display, int, const char **)
{
    KXMiscKeyboard k;
    if (!KXMiscGetKeyboard(display, &k))
        return commandError(interp, "Unable to get keyboard settings");
    // The range test comes before the table lookup, because the number is the server's and may lie
    // outside the five names.
    const char *type = k.type >= 0 && k.type <= 4 ? keyboardTypes[k.type] : "Unknown";
    // Four words in the order xf86misc_setkeyboard takes them, for example "101Key 500 30 on".
    return setResult(interp, std::string(type) + " " + std::to_string(k.delay) + " " + std::to_string(k.rate) + " " +
                                 onOff(k.numLock));
}

int setKeyboard(Tcl_Interp *interp, Display *display, int, const char **argv)
{
    KXMiscKeyboard k;
    // 0 doubles as "no match", which works because the search leaves out index 0.
    k.type = 0;
    for (int type = 1; type <= 4; type++)
        if (NameCompare(argv[1], keyboardTypes[type]) == 0)
            k.type = type;
    if (k.type == 0)
        return usageAfter(interp, "Invalid keyboard type\n", keyboardUsage);
    k.delay = number(argv[2]);
    k.rate = number(argv[3]);
    k.numLock = onOffWord(argv[4]);
    // Every word is checked before the request, so a bad one changes nothing on the server.
    if (k.numLock < 0)
        return usageAfter(interp, "Option must be either on or off\n", keyboardUsage);
    if (!guarded(display, [&] { KXMiscSetKeyboard(display, &k); }))
        return commandError(interp, ("Unable to set keyboard settings: " + std::string(miscErrors.text)).c_str());
    return TCL_OK;
}

int getMouse(Tcl_Interp *interp, Display *display, int, const char **)
{
    KXMiscMouse m;
    memset(&m, 0, sizeof m);
    if (!KXMiscGetMouse(display, &m))
        return commandError(interp, "Unable to get mouse settings");
    const char *protocol = m.protocol == kXqueue                        ? "Xqueue"
                           : m.protocol == kOSMouse                     ? "OSMouse"
                           : m.protocol >= 0 && m.protocol <= 20        ? mouseProtocols[m.protocol]
                                                                        : "Unknown";
    // A one-element list is used for its quoting: "/dev/my mouse" becomes "{/dev/my mouse}" and an
    // empty name "{}", so the device stays one element when a script reads the result as a list.
    // The reference taken here is dropped once the string has been copied into text.
    Tcl_Obj *device = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(device);
    Tcl_ListObjAppendElement(nullptr, device, Tcl_NewStringObj(m.device ? m.device : "", -1));
    // Large enough for the longest case: a 17-character protocol, five integers of up to 11
    // characters, two words of 3 and 8 spaces make 86 characters and the terminator.
    char numbers[128];
    snprintf(numbers, sizeof numbers, " %s %d %d %d %d %s %d %s", protocol, m.baudRate, m.sampleRate, m.resolution,
             m.buttons, onOff(m.emulate3Buttons), m.emulate3Timeout, onOff(m.chordMiddle));
    std::string text = std::string(Tcl_GetString(device)) + numbers;
    Tcl_DecrRefCount(device);
    // Only the two line flags are reported; ReOpen is accepted by xf86misc_setmouse but does not
    // appear here.
    if (m.flags & KXMISC_CLEAR_DTR)
        text += " ClearDTR";
    if (m.flags & KXMISC_CLEAR_RTS)
        text += " ClearRTS";
    // The device string came with the reply and is released only now, after its text has been
    // copied.
    KXMiscFree(m.device);
    return setResult(interp, text);
}

int setMouse(Tcl_Interp *interp, Display *display, int argc, const char **argv)
{
    KXMiscMouse m;
    memset(&m, 0, sizeof m);
    // The cleared struct would otherwise read as protocol 0, which is Microsoft, so -1 has to mark
    // "no match".
    m.protocol = -1;
    for (int p = 0; p <= 20; p++)
        if (NameCompare(argv[2], mouseProtocols[p]) == 0)
            m.protocol = p;
    // These two tests must follow the loop, since the loop also matches both names and stores 19
    // or 20.
    if (NameCompare(argv[2], "Xqueue") == 0)
        m.protocol = kXqueue;
    if (NameCompare(argv[2], "OSMouse") == 0)
        m.protocol = kOSMouse;
    if (m.protocol < 0)
        return usageAfter(interp, "Invalid mouse type\n", mouseUsage);
    m.baudRate = number(argv[3]);
    m.sampleRate = number(argv[4]);
    m.resolution = number(argv[5]);
    m.buttons = number(argv[6]);
    m.emulate3Buttons = onOffWord(argv[7]);
    if (m.emulate3Buttons < 0)
        return usageAfter(interp, "Option must be either on or off\n", mouseUsage);
    m.emulate3Timeout = number(argv[8]);
    m.chordMiddle = onOffWord(argv[9]);
    if (m.chordMiddle < 0)
        return usageAfter(interp, "Option must be either on or off\n", mouseUsage);
    // The optional flags may come in any order and may repeat, as they are or-ed into the zeroed
    // field. The table's limit of 13 arguments leaves room for three.
    for (int i = 10; i < argc; i++) {
        if (NameCompare(argv[i], "cleardtr") == 0)
            m.flags |= KXMISC_CLEAR_DTR;
        else if (NameCompare(argv[i], "clearrts") == 0)
            m.flags |= KXMISC_CLEAR_RTS;
        else if (NameCompare(argv[i], "reopen") == 0)
            m.flags |= KXMISC_REOPEN;
        else
            return usageAfter(interp, "Flag must be one of ClearDTR,ClearRTS, or ReOpen\n", mouseUsage);
    }
    // Borrowed from argv for the length of the call, so it is not freed here as getMouse frees its
    // own.
    m.device = const_cast<char *>(argv[1]);
    if (!guarded(display, [&] { KXMiscSetMouse(display, &m); }))
        return commandError(interp, ("Unable to set mouse settings: " + std::string(miscErrors.text)).c_str());
    return TCL_OK;
}

struct MiscCommand {
    const char *name;
    // Bounds on argc, which counts the command name: 10 to 13 for xf86misc_setmouse means nine
    // words and up to three flags.
    int least, most;
    const char *usage;
    Command command;
};

// Each entry's address becomes the client data of its Tcl command, so the table must outlive the
// interpreter's commands; static storage ensures that.
const MiscCommand miscCommands[] = {
    {"xf86misc_getversion", 1, 1, "Usage: xf86misc_getversion", getVersion},
    {"xf86misc_getbasevals", 1, 1, "Usage: xf86misc_getbasevals", getBaseVals},
    {"xf86misc_getkeyboard", 1, 1, "Usage: xf86misc_getkeyboard", getKeyboard},
    {"xf86misc_setkeyboard", 5, 5, keyboardUsage, setKeyboard},
    {"xf86misc_getmouse", 1, 1, "Usage: xf86misc_getmouse", getMouse},
    {"xf86misc_setmouse", 10, 13, mouseUsage, setMouse},
};

// The one Tcl entry point for all the commands. It checks the argument count first, which is why
// the handlers index argv without testing argc themselves.
int miscCommand(ClientData data, Tcl_Interp *interp, int argc, const char **argv)
{
    const MiscCommand &c = *static_cast<const MiscCommand *>(data);
    if (argc < c.least || argc > c.most)
        return commandError(interp, c.usage);
    // Without a main window Tk has left its message.
    Display *display = mainDisplay(interp);
    if (!display)
        return TCL_ERROR;
    return c.command(interp, display, argc, argv);
}

} // namespace

// Registration needs no display; it is looked up again at each call.
int InitMiscCommands(Tcl_Interp *interp)
{
    for (const MiscCommand &c : miscCommands)
        Tcl_CreateCommand(interp, c.name, miscCommand, const_cast<MiscCommand *>(&c), nullptr);
    return 0;
}
