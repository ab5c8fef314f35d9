// The configuration program's XF86Config commands: messages of the reader
// go to the running command's result; after a successful read the parsed
// configuration is written into Tcl arrays, in the scripts' formats.
#include "xf86config_tcl.h"

#include "xf86config.h"

#include <cstdarg>
#include <cstdio>
#include <string>

using namespace kxconfig;

namespace {

// The interpreter whose result collects the reader's messages. useInterp sets it at the start of
// both commands; while it is null, appendToResult drops the text.
Tcl_Interp *target = nullptr;

// The reader's message callback. It appends instead of setting, so the messages of one run add up
// in order; the first parameter, the callback's context, is not needed. Tcl_AppendResult takes a
// variable number of strings, so the list must end with a null of type char pointer.
void appendToResult(void *, const char *text)
{
    if (target)
        Tcl_AppendResult(target, text, static_cast<char *>(nullptr));
}

// Has to run before findConfigFile or readConfigFile is called, because both report through the
// output installed here.
void useInterp(Tcl_Interp *interp)
{
    target = interp;
    ConfigOutput out;
    out.message = appendToResult;
    setConfigOutput(out);
}

// Declared separately so that the attribute can be attached: the compiler then checks the
// arguments of each call against the format string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    // Formats in two passes: the first call with a null buffer only measures, the second writes. A
    // va_list is used up by vsnprintf, so the measuring pass works on a copy. An error (negative
    // length) or an empty result gives the empty string.
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The size passed is one more than the length, since vsnprintf also writes a terminator; it
    // lands on the string's own terminating null.
    if (n > 0)
        std::vsnprintf(&text[0], text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

// One array of the result.
class ArrayWriter {
public:
    // The interpreter is only borrowed and must outlive the writer; the array name is owned, so
    // callers may pass a temporary.
    ArrayWriter(Tcl_Interp *interp, std::string name) : interp_(interp), name_(std::move(name)) {}
    void set(const char *element, const std::string &value)
    {
        // TCL_GLOBAL_ONLY makes the arrays global even when a script calls the command from inside
        // a procedure.
        Tcl_SetVar2(interp_, name_.c_str(), element, value.c_str(), TCL_GLOBAL_ONLY);
    }
    void set(const std::string &element, const std::string &value) { set(element.c_str(), value); }
    // A value that was not given becomes the empty string, so the element exists and scripts can
    // read it without testing for it first.
    void setString(const char *element, const std::optional<std::string> &value)
    {
        set(element, value.value_or(""));
    }
    // A set flag holds its own element name and a cleared one the empty string: with dontZap on,
    // server(DontZap) is "DontZap".
    void flag(const char *element, bool on) { set(element, on ? element : ""); }
    void appendElement(const std::string &element, const std::string &value)
    {
        // Tcl quotes the value as one list element and puts a space before it if needed. A mode
        // line full of spaces therefore stays a single element in braces. A missing variable is
        // created, so callers must clear an old list first.
        Tcl_SetVar2(interp_, name_.c_str(), element.c_str(), value.c_str(),
                    TCL_GLOBAL_ONLY | TCL_APPEND_VALUE | TCL_LIST_ELEMENT);
    }
    void unset(const std::string &element)
    {
        // Without TCL_LEAVE_ERR_MSG, unsetting an element that does not exist leaves no error text
        // among the messages in the result.
        Tcl_UnsetVar2(interp_, name_.c_str(), element.c_str(), TCL_GLOBAL_ONLY);
    }

private:
    Tcl_Interp *interp_;
    std::string name_;
};

// The empty text for 0, else the value in hexadecimal ("%#lx") or decimal.
std::string formatNonZero(long value, int base)
{
    // A zero that was written in the file looks the same as no value: "IOBase 0" is published as
    // empty. For base 16 the cast to 32 bits comes before the widening, so -536870912 prints as
    // 0xe0000000 and not with its sign bit spread over a 64-bit long.
    if (value == 0)
        return std::string();
    // Addresses are 32-bit words; above 2 GB they are read back as negative ints.
    return base == 16 ? format("%#lx", static_cast<unsigned long>(static_cast<uint32_t>(value)))
                      : format("%ld", value);
}

const char *keymapName(int type)
{
    // Types outside 0 to 5 give an empty name instead of indexing past the name table.
    return type >= 0 && type < 6 ? keyMapNames[type] : "";
}

void publishFiles(Tcl_Interp *interp)
{
    ArrayWriter a(interp, "files");
    a.setString("FontPath", xf86Config.fontPath);
    a.setString("RGBPath", xf86Config.rgbPath);
    // Tcl has its own copies by now, so the paths can be dropped from the configuration.
    xf86Config.fontPath.reset();
    xf86Config.rgbPath.reset();
}

void publishServer(Tcl_Interp *interp)
{
    const ServerConfig &s = xf86Config.server;
    ArrayWriter a(interp, "server");
    a.flag("NoTrapSignals", s.noTrapSignals);
    a.flag("DontZap", s.dontZap);
    a.flag("DontZoom", s.dontZoom);
    // The configuration stores these two extensions as enabled, the scripts expect them as
    // disabled, hence the negation here and for DisableModInDev.
    a.flag("DisableVidModeExtension", !s.vidModeEnabled);
    a.flag("AllowNonLocalXvidtune", s.allowNonLocalXvidtune);
    a.flag("DisableModInDev", !s.modInDevEnabled);
    a.flag("AllowNonLocalModInDev", s.allowNonLocalModInDev);
}

void publishKeyboard(Tcl_Interp *interp)
{
    const ServerConfig &s = xf86Config.server;
    ArrayWriter a(interp, "keyboard");
    // Only the standard protocol is written; with another one the element is left as it was.
    if (s.keyboardProtocol == KEYBOARD_STANDARD)
        a.set("Protocol", "Standard");
    a.flag("ServerNumLock", s.serverNumLock);
    a.set("AutoRepeat", format("%d %d", s.autoRepeatDelay, s.autoRepeatRate));
    // The order must match the indices of specialKeyMap, because the loop pairs names and entries
    // by position.
    static const char *const keys[4] = {"LeftAlt", "RightAlt", "ScrollLock", "RightCtl"};
    for (int i = 0; i < 4; ++i)
        a.set(keys[i], keymapName(s.specialKeyMap[i]));
    std::string leds;
    // LED n is bit n-1 of the mask, so 0x5 gives "1 3 ". The trailing blank belongs to the
    // published format.
    for (int led = 1; led <= 7; ++led)
        if (s.xLeds & (1u << (led - 1)))
            leds += format("%d ", led);
    a.set("XLeds", leds);
    a.flag("VTSysReq", s.vtSysReq);
    a.setString("VTInit", s.vtInit);
    a.flag("XkbDisable", s.xkbDisabled);
    a.setString("XkbKeycodes", s.xkbKeycodes);
    a.setString("XkbTypes", s.xkbTypes);
    a.setString("XkbCompat", s.xkbCompat);
    a.setString("XkbSymbols", s.xkbSymbols);
    a.setString("XkbGeometry", s.xkbGeometry);
    a.setString("XkbKeymap", s.xkbKeymap);
    a.setString("XkbRules", s.xkbRules);
    a.setString("XkbModel", s.xkbModel);
    a.setString("XkbLayout", s.xkbLayout);
    a.setString("XkbVariant", s.xkbVariant);
    a.setString("XkbOptions", s.xkbOptions);
}

void publishMouse(Tcl_Interp *interp)
{
    const MouseConfig &m = *xf86Config.server.mouse;
    ArrayWriter a(interp, "mouse");
    // Protocols run from -1 to 18 and the name table starts with the entry for -1, hence the shift
    // by one. Any other value falls back to that first entry.
    int index = m.protocol >= -1 && m.protocol < 19 ? m.protocol + 1 : 0;
    a.set("Protocol", mouseProtocolNames[index]);
    a.setString("Device", m.device);
    a.set("BaudRate", format("%d", m.baudRate));
    a.set("SampleRate", format("%d", m.sampleRate));
    a.set("Resolution", format("%d", m.resolution));
    a.set("Emulate3Timeout", format("%d", m.emulate3Timeout));
    a.flag("Emulate3Buttons", m.emulate3Buttons);
    a.flag("ChordMiddle", m.chordMiddle);
    a.flag("ClearDTR", m.lineFlags & 1);
    a.flag("ClearRTS", m.lineFlags & 2);
}

std::string formatRanges(const SyncRange *ranges, int count)
{
    // A single frequency is a range with equal ends: 31.5 comes out as "31.5-31.5". Ranges are
    // joined by commas without blanks, and a count of 0 gives the empty string.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += format("%s%.5g-%.5g", i ? "," : "", ranges[i].low, ranges[i].high);
    return text;
}

std::string formatGamma()
{
    // The configuration holds the reciprocals of the gamma values, so they are inverted again
    // here: 0.5556 prints as 1.8. There is one triple for the whole configuration, so
    // publishMonitors writes the same text for each monitor.
    const double *g = xf86Config.gamma;
    if (g[0] == 1.0 && g[1] == 1.0 && g[2] == 1.0)
        return std::string();
    // Three equal values shrink to one number, as in a file that says "Gamma 1.8".
    if (g[0] == g[1] && g[1] == g[2])
        return format("%.3g", 1.0 / g[0]);
    return format("%.3g %.3g %.3g", 1.0 / g[0], 1.0 / g[1], 1.0 / g[2]);
}

std::string formatModeLine(const ModeLine &m)
{
    // The clock is kept in kHz and printed in MHz with four significant digits, so 25175 becomes
    // 25.18 and loses precision.
    std::string text = format("\"%s\" %.4g %d %d %d %d %d %d %d %d", m.name.c_str(), m.clock / 1000.0,
                              m.hDisplay, m.hSyncStart, m.hSyncEnd, m.hTotal, m.vDisplay,
                              m.vSyncStart, m.vSyncEnd, m.vTotal);
    // The words come out in the order of this table, whatever their order in the file.
    static const struct {
        int bit;
        const char *word;
    } flags[] = {{V_INTERLACE, " Interlace"}, {V_PHSYNC, " +HSync"}, {V_NHSYNC, " -HSync"},
                 {V_PVSYNC, " +VSync"},       {V_NVSYNC, " -VSync"}, {V_CSYNC, " Composite"},
                 {V_PCSYNC, " +CSync"},       {V_NCSYNC, " -CSync"}, {V_DBLSCAN, " DoubleScan"}};
    for (const auto &f : flags)
        if (m.flags & f.bit)
            text += f.word;
    // HSkew carries a number, so it cannot be an entry of the table above.
    if (m.flags & V_HSKEW)
        text += format(" HSkew %d", m.hSkew);
    return text;
}

void publishMonitors(Tcl_Interp *interp, const char *varname)
{
    for (const MonitorConfig &m : xf86Config.monitors) {
        ArrayWriter a(interp, format("%s_%s", varname, m.identifier.value_or("").c_str()));
        a.setString("VendorName", m.vendor);
        a.setString("ModelName", m.model);
        a.set("HorizSync", formatRanges(m.hsync, m.hsyncCount));
        a.set("VertRefresh", formatRanges(m.vrefresh, m.vrefreshCount));
        a.set("Gamma", formatGamma());
        // Creates the element for a monitor without modes and clears the list of an earlier read,
        // which the appends below would otherwise extend.
        a.set("Modelines", "");
        for (const ModeLine *mode = m.firstMode; mode; mode = mode->next) {
            a.appendElement("Modelines", formatModeLine(*mode));
            // The link after lastMode is not followed; the null test alone would not stop there if
            // the last mode linked on.
            if (mode == m.lastMode)
                break;
        }
    }
}

void publishOptions(ArrayWriter &a, const std::string &element, const BitSet256 &options)
{
    // Starts the list afresh. With no option set the element stays absent, which publishDevices
    // replaces by an empty one and publishDisplay leaves so. Names follow the order of
    // optionNames, and spellings sharing a token are all listed: "favour_bitblt favor_bitblt".
    a.unset(element);
    for (const ConfigOptionName *o = optionNames; o->token != -1; ++o)
        if (options.test(o->token))
            a.appendElement(element, o->name);
}

std::string formatDacSpeeds(const int *speeds)
{
    // Speeds are in kHz and published in whole MHz. A first speed below 1000 empties the whole
    // text, and the list ends at the first later one below 1000: 220000, 500, 135000 gives "220".
    std::string text = formatNonZero(speeds[0] / 1000, 10);
    if (speeds[0] / 1000 > 0)
        for (int i = 1; i < 4 && speeds[i] >= 1000; ++i)
            text += format(" %d", speeds[i] / 1000);
    return text;
}

std::string formatClockChip(const BitSet256 &chips)
{
    // No name is looked up unless bit 0 is set; after that the first table entry whose bit is set
    // wins.
    if (!chips.test(0))
        return std::string();
    for (const ConfigOptionName *c = clockChipNames; c->token != -1; ++c)
        if (chips.test(c->token))
            return c->name;
    return std::string();
}

std::string formatSpeedUp(const DeviceConfig &d)
{
    // The given bit separates a missing SpeedUp, published as empty, from an explicit 0, published
    // as "none".
    if (!(d.given.words[0] & GIVEN_SPEEDUP))
        return std::string();
    switch (d.speedUp) {
    case 0: return "none";
    case 62: return "best";
    case 63: return "all";
    default: return format("%ld", static_cast<long>(d.speedUp));
    }
}

std::string formatMegahertz(int khz) { return khz ? format("%.5g", khz / 1000.0) : std::string(); }

void publishDevices(Tcl_Interp *interp, const char *varname)
{
    for (const DeviceConfig &d : xf86Config.devices) {
        ArrayWriter a(interp, format("%s_%s", varname, d.identifier.value_or("").c_str()));
        a.setString("VendorName", d.vendor);
        a.setString("BoardName", d.board);
        a.setString("Chipset", d.chipset);
        a.setString("Ramdac", d.ramdac);
        a.set("DacSpeed", formatDacSpeeds(d.dacSpeeds));
        std::string clocks;
        for (int i = 0; i < d.clockCount; ++i)
            clocks += format("%.5g ", d.clocks[i] / 1000.0);
        a.set("Clocks", clocks);
        a.setString("ClockProg", d.clockProg);
        a.set("ClockChip", formatClockChip(d.clockChips));
        a.set("SpeedUp", formatSpeedUp(d));
        a.set("VideoRam", formatNonZero(d.videoRam, 10));
        a.set("BIOSBase", formatNonZero(d.biosBase, 16));
        a.set("Membase", formatNonZero(d.memBase, 16));
        a.set("IOBase", formatNonZero(d.ioBase, 16));
        a.set("DACBase", formatNonZero(d.dacBase, 16));
        a.set("POSBase", formatNonZero(d.posBase, 16));
        a.set("COPBase", formatNonZero(d.copBase, 16));
        a.set("VGABase", formatNonZero(d.vgaBase, 16));
        a.set("Instance", formatNonZero(d.instance, 10));
        a.set("S3MNAdjust", d.s3MAdjust || d.s3NAdjust ? format("%d %d", d.s3MAdjust, d.s3NAdjust)
                                                        : std::string());
        a.set("S3MClk", formatMegahertz(d.s3MClk));
        a.set("S3RefClock", formatMegahertz(d.s3RefClock));
        publishOptions(a, "Option", d.options);
        // publishOptions has just removed the element, so a device without options gets it back as
        // the empty string.
        if (!d.options.any())
            a.set("Option", "");
    }
}

void publishDisplay(ArrayWriter &a, const ScreenConfig &s, const DisplayConfig &disp)
{
    // A Display without a depth takes the screen's. The depth then becomes part of each element
    // name, such as "Modes,8", so that several Displays can share one array.
    int d = disp.depth == -1 ? s.depth : disp.depth;
    auto key = [d](const char *element) { return format("%s,%d", element, d); };
    a.set(key("Depth"), format("%d", d));
    if (disp.viewportX != -1)
        a.set(key("ViewPort"), format("%d %d", disp.viewportX, disp.viewportY));
    if (disp.virtualX != -1 || disp.virtualY != -1)
        a.set(key("Virtual"), format("%d %d", disp.virtualX, disp.virtualY));
    // Colours count only at depth 1, and the defaults, white 63 63 63 and black 0 0 0, are left
    // out. The three weights are run together without blanks: 5, 6 and 5 give "565".
    const uint16_t *w = disp.whiteColour, *b = disp.blackColour;
    if (d == 1 && (w[0] != 63 || w[1] != 63 || w[2] != 63))
        a.set(key("White"), format("%d %d %d", w[0], w[1], w[2]));
    if (d == 1 && (b[0] || b[1] || b[2]))
        a.set(key("Black"), format("%d %d %d", b[0], b[1], b[2]));
    if (d == 16 && disp.weight[0] != 0)
        a.set(key("Weight"), format("%d%d%d", disp.weight[0], disp.weight[1], disp.weight[2]));
    if (disp.visual >= 0 && disp.visual < 6)
        a.set(key("Visual"), visualNames[disp.visual]);
    a.set(key("Modes"), "");
    // The modes form a ring, so the walk ends on coming back to the first one. The test comes
    // after the body because the start and the end are the same mode; the null test also ends an
    // open list.
    if (const ModeLine *first = disp.modes) {
        const ModeLine *m = first;
        do {
            a.appendElement(key("Modes"), m->name);
            m = m->next;
        } while (m && m != first);
    }
    publishOptions(a, key("Option"), disp.options);
}

void publishScreens(Tcl_Interp *interp, const char *varname)
{
    const ParsedConfig &c = xf86Config;
    for (int i = 0; i < SCREEN_COUNT; ++i) {
        const ScreenConfig &s = c.screens[i];
        if (!s.configured)
            continue;
        ArrayWriter a(interp, format("%s_%s", varname, s.name.c_str()));
        // Display lists are kept by driver number counted from DRIVER_SVGA, while the screens
        // follow their own order, so screenDrivers translates the index.
        for (const DisplayConfig &disp : c.displayLists[screenDrivers[i] - DRIVER_SVGA])
            publishDisplay(a, s, disp);
        // These pointers lead to the parsed monitor and device, so the screens must be published
        // before releaseMonitorsAndDevices runs.
        a.set("Monitor", s.monitor ? s.monitor->identifier.value_or("") : std::string());
        a.set("Device", s.device ? s.device->identifier.value_or("") : std::string());
        // Times are held in milliseconds and published in whole minutes: 600000 becomes "10".
        a.set("BlankTime", format("%ld", static_cast<long>(c.blankTime / 60000)));
        a.set("StandbyTime", format("%d", static_cast<int>(c.standbyTime / 60000)));
        a.set("SuspendTime", format("%d", static_cast<int>(c.suspendTime / 60000)));
        a.set("OffTime", format("%d", static_cast<int>(c.offTime / 60000)));
        if (s.screenNumber >= 0)
            a.set("ScreenNo", format("%d", s.screenNumber));
    }
}

int findFileCommand(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc != 1) {
        Tcl_SetResult(interp, const_cast<char *>("Usage: xf86config_findfile"), TCL_STATIC);
        return TCL_ERROR;
    }
    useInterp(interp);
    Tcl_ResetResult(interp);
    char path[1024];
    FILE *f = nullptr;
    int failed = findConfigFile(path, &f);
    // Discards what the search has reported. A file that is not found is no error: the command
    // succeeds with an empty result.
    Tcl_ResetResult(interp);
    if (!failed) {
        std::fclose(f);
        // The path lives on this stack frame, so TCL_VOLATILE makes Tcl take a copy.
        Tcl_SetResult(interp, path, TCL_VOLATILE);
    }
    return TCL_OK;
}

int readFileCommand(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    // The count includes the command name itself, so nine means eight arguments.
    if (argc != 9) {
        Tcl_SetResult(interp,
                      const_cast<char *>("Usage: xf86config_readfile <xwinhome> <file_varname> "
                                         "<server_varname> <kbd_varname> <pointer_varname> "
                                         "<monitor_varname> <device_varname> <scrn_varname>"),
                      TCL_STATIC);
        return TCL_ERROR;
    }
    useInterp(interp);
    Tcl_ResetResult(interp);
    resetConfigDefaults(argv[1]);
    // Returning before anything is published leaves the arrays of an earlier read intact; the
    // messages collected so far become the error text.
    if (readConfigFile() != 0)
        return TCL_ERROR;
    publishFiles(interp);
    publishServer(interp);
    publishKeyboard(interp);
    publishMouse(interp);
    publishMonitors(interp, argv[6]);
    publishDevices(interp, argv[7]);
    publishScreens(interp, argv[8]);
    // Must come last, since the monitor, device and screen arrays are built from these records.
    // After a failed read it is not reached, and the records parsed so far stay in xf86Config.
    releaseMonitorsAndDevices();
    return TCL_OK;
}

} // namespace

extern "C" int InitXf86ConfigCommands(Tcl_Interp *interp)
{
    // Both commands are registered without client data and without a delete procedure, as they
    // hold nothing for each interpreter.
    Tcl_CreateCommand(interp, "xf86config_findfile", findFileCommand, nullptr, nullptr);
    Tcl_CreateCommand(interp, "xf86config_readfile", readFileCommand, nullptr, nullptr);
    return 0;
}
