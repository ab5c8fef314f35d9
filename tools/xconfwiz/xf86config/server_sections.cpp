// The sections that describe the server as a whole: Files, ServerFlags,
// Keyboard and Pointer.
#include "xf86config.h"

#include <algorithm>

namespace kxconfig {

namespace {

// Fills the leading %s of the messages below and marks a setting as taken from the configuration
// file.
const char *const GIVEN = "(**)";

// Appends one part to a comma-separated collected path.
void appendPathPart(std::string &collected, const std::string &part)
{
    // A part that already ends in a comma gets no second one: "a" then "b" and "a," then "b" both
    // give "a,b". An empty collected path gets no leading comma.
    if (!collected.empty() && collected.back() != ',')
        collected += ",";
    collected += part;
}

// Hands back the result of configFatalError, so a section reader can report the end of input and
// leave in one return statement.
int unexpectedEof() { return configFatalError("Unexpected EOF (missing EndSection?)"); }

} // namespace

// Reads keyword and value pairs until EndSection and returns 0 there; a wrong token ends the read
// at once with the error result. Values stored before the error stay in xf86Config. The case
// numbers are the tokens of filesTable and must be changed together with it.
int readFilesSection()
{
    ParsedConfig &c = xf86Config;
    for (;;) {
        int token = nextToken(filesTable);
        switch (token) {
        case TOKEN_ENDSECTION:
            return 0;
        case TOKEN_EOF:
            return unexpectedEof();
        case 1045: // fontpath
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("Font path component expected");
            c.fontPathGiven = true;
            // Repeated FontPath lines add up to one comma-separated list. Nothing is cleared at
            // the start of the section, so text already collected is extended.
            appendPathPart(c.fontPathText, val.str);
            break;
        case 1046: // rgbpath
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("RGB path expected");
            // Unlike the two collected paths, a later RGBPath replaces the earlier one.
            c.rgbPath = val.str;
            break;
        case 1047: // modulepath
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("Module path expected");
            appendPathPart(c.modulePathText, val.str);
            break;
        default:
            return reportConfigError("File section keyword expected");
        }
    }
}

// Each flag is a bare keyword without a value, so one token is one complete setting. Only dontZap
// and dontZoom are reset on entry; the other flags keep their earlier value unless their keyword
// appears.
int readServerFlagsSection()
{
    ServerConfig &s = xf86Config.server;
    s.dontZap = false;
    s.dontZoom = false;
    for (;;) {
        int token = nextToken(serverFlagsTable);
        switch (token) {
        case TOKEN_ENDSECTION:
            return 0;
        case TOKEN_EOF:
            return unexpectedEof();
        case 1050: s.noTrapSignals = true; break;
        case 1051: s.dontZap = true; break;
        case 1052: s.dontZoom = true; break;
        // The two disable keywords clear an enabled flag, while the other stored keywords set
        // theirs to true.
        case 1054: s.vidModeEnabled = false; break;
        case 1055: s.allowNonLocalXvidtune = true; break;
        case 1056: s.modInDevEnabled = false; break;
        case 1057: s.allowNonLocalModInDev = true; break;
        // These five keywords are accepted so that a configuration using them still parses, but
        // they store nothing.
        case 1058: // allowmouseopenfail
        case 1059: // pciprobe1
        case 1060: // pciprobe2
        case 1061: // pciforceconfig1
        case 1062: // pciforceconfig2
            break;
        default:
            return reportConfigError("Server flags section keyword expected");
        }
    }
}

namespace {

// A Keyboard keyword that takes one string, stored with a verbose line.
struct KeyboardString {
    int token;
    // Pointer to the ServerConfig member that receives the string, which lets one piece of code in
    // readKeyboardSection serve every row.
    std::optional<std::string> ServerConfig::*field;
    bool component; // one of the XKB components
    // A printf format that must hold exactly two %s: first GIVEN, then the string just read.
    const char *verbose;
    // Error text for when the keyword is not followed by a string.
    const char *message;
};

// The first column repeats the token numbers of keyboardTable. A new string keyword needs a row
// here and an entry there, but no new case in the switch.
const KeyboardString keyboardStrings[] = {
    {33, &ServerConfig::vtInit, false, "%s VTInit: \"%s\"\n", "VTInit string expected"},
    {40, &ServerConfig::xkbKeymap, false, "%s XKB: keymap: \"%s\" (overrides other XKB settings)\n",
     "XKBKeymap string expected"},
    {41, &ServerConfig::xkbCompat, true, "%s XKB: compat: \"%s\"\n", "XKBCompat string expected"},
    {42, &ServerConfig::xkbTypes, true, "%s XKB: types: \"%s\"\n", "XKBTypes string expected"},
    {43, &ServerConfig::xkbKeycodes, true, "%s XKB: keycodes: \"%s\"\n", "XKBKeycodes string expected"},
    {44, &ServerConfig::xkbGeometry, true, "%s XKB: geometry: \"%s\"\n", "XKBGeometry string expected"},
    {45, &ServerConfig::xkbSymbols, true, "%s XKB: symbols: \"%s\"\n", "XKBSymbols string expected"},
    {110, &ServerConfig::xkbRules, false, "%s XKB: rules: \"%s\"\n", "XKBRules string expected"},
    {111, &ServerConfig::xkbModel, false, "%s XKB: model: \"%s\"\n", "XKBModel string expected"},
    {112, &ServerConfig::xkbLayout, false, "%s XKB: layout: \"%s\"\n", "XKBLayout string expected"},
    {113, &ServerConfig::xkbVariant, false, "%s XKB: variant: \"%s\"\n", "XKBVariant string expected"},
    {114, &ServerConfig::xkbOptions, false, "%s XKB: options: \"%s\"\n", "XKBOptions string expected"},
};

// Runs before the first token is read, so these values hold for whatever the section leaves out.
// Clearing xLeds matters in particular, because the XLeds keyword only adds bits to it.
void keyboardDefaults(ServerConfig &s)
{
    s.serverNumLock = false;
    s.xLeds = 0;
    s.autoRepeatDelay = 500;
    s.autoRepeatRate = 30;
    s.keyboardProtocol = KEYBOARD_NONE;
    s.vtInit.reset();
    s.vtSysReq = false;
    // Values are keyMapTable tokens, in the order left Alt, right Alt, ScrollLock, right Ctrl. 0,
    // 0, 1, 5 therefore means meta, meta, compose, control.
    static const int keyMaps[4] = {0, 0, 1, 5};
    for (int i = 0; i < 4; ++i)
        s.specialKeyMap[i] = keyMaps[i];
    s.xkbKeymap.reset();
    s.xkbTypes = "default";
    s.xkbCompat = "default";
    s.xkbKeycodes = "xfree86";
    s.xkbSymbols = "us(pc101)";
    s.xkbGeometry = "pc";
    // Stays false while the component strings hold only these defaults, which tells them apart
    // from components named in the section.
    s.xkbComponentsSpecified = false;
    s.xkbRules = "xfree86";
    s.xkbModel.reset();
    s.xkbLayout.reset();
    s.xkbVariant.reset();
    s.xkbOptions.reset();
}

int readKeyboardProtocol(ServerConfig &s)
{
    if (nextToken(nullptr) != TOKEN_STRING)
        return reportConfigError("Keyboard protocol name expected");
    // NameCompare returns 0 for a match. "xqueue" is accepted too but leaves keyboardProtocol as
    // it was, so on its own it does not satisfy the check at EndSection.
    if (NameCompare(val.str.c_str(), "standard") == 0)
        s.keyboardProtocol = KEYBOARD_STANDARD;
    else if (NameCompare(val.str.c_str(), "xqueue") != 0)
        return reportConfigError("Not a valid keyboard protocol name");
    return 0;
}

// Stores the key's new meaning in entry, which is untouched on error. Returns 0 on success.
int readKeyMap(int &entry)
{
    int token = nextToken(keyMapTable);
    if (token == TOKEN_EOF || token == TOKEN_NUMBER || token == TOKEN_STRING)
        return reportConfigError("KeyMap type token expected");
    // The accepted range is exactly the tokens of keyMapTable, 0 for meta to 5 for control, and
    // the token itself is the stored value.
    if (token < 0 || token > 5)
        return reportConfigError("Illegal KeyMap type");
    entry = token;
    return 0;
}

} // namespace

// Resets the keyboard settings, then handles one keyword per turn. Keywords with their own value
// format have a case; plain string keywords fall to the default branch and are looked up in
// keyboardStrings.
int readKeyboardSection()
{
    ServerConfig &s = xf86Config.server;
    keyboardDefaults(s);
    for (;;) {
        int token = nextToken(keyboardTable);
        int error = 0;
        switch (token) {
        case TOKEN_ENDSECTION:
            // The defaults set KEYBOARD_NONE, so a section has to name the standard protocol
            // somewhere before its end to be accepted.
            if (s.keyboardProtocol != KEYBOARD_STANDARD)
                return reportConfigError("No keyboard device given");
            return 0;
        case TOKEN_EOF:
            return unexpectedEof();
        case 39:
            error = readKeyboardProtocol(s);
            break;
        case 30: // autorepeat
            if (nextToken(nullptr) != TOKEN_NUMBER)
                return reportConfigError("Autorepeat delay expected");
            // Must be saved before the next call to nextToken, which overwrites val with the rate.
            s.autoRepeatDelay = static_cast<int>(val.num);
            if (nextToken(nullptr) != TOKEN_NUMBER)
                return reportConfigError("Autorepeat rate expected");
            s.autoRepeatRate = static_cast<int>(val.num);
            break;
        case 31:
            s.serverNumLock = true;
            break;
        case 32: { // xleds
            int t;
            // LED numbers count from 1, so "1 3" sets bits 0 and 2, giving 5. The remainder keeps
            // the shift below 32: LED 33 lands on bit 0 again.
            while ((t = nextToken(nullptr)) == TOKEN_NUMBER)
                s.xLeds |= 1u << ((val.num - 1) % 32);
            // The list has no end mark, so the loop has already taken the token after the last
            // number. Putting it back lets the main loop handle it as the next keyword; without
            // this it would be lost.
            pushedToken = t;
            break;
        }
        // Index 0 to 3 follows the key order used in keyboardDefaults.
        case 34: error = readKeyMap(s.specialKeyMap[0]); break;
        case 35: error = readKeyMap(s.specialKeyMap[1]); break;
        case 36: error = readKeyMap(s.specialKeyMap[2]); break;
        case 37: error = readKeyMap(s.specialKeyMap[3]); break;
        case 38:
            s.vtSysReq = true;
            configErrorF("%s VTSysReq enabled\n", GIVEN);
            break;
        case 46:
            s.xkbDisabled = true;
            configErrorF("%s XKB: disabled\n", GIVEN);
            break;
        default: {
            const KeyboardString *k = nullptr;
            for (const KeyboardString &e : keyboardStrings)
                if (e.token == token)
                    k = &e;
            if (!k)
                return reportConfigError("Keyboard section keyword expected");
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError(k->message);
            s.*(k->field) = val.str;
            // Set by the types, compat, keycodes, geometry and symbols keywords, not by the keymap
            // or by rules, model, layout, variant and options.
            if (k->component)
                s.xkbComponentsSpecified = true;
            configErrorF(k->verbose, GIVEN, val.str.c_str());
        }
        }
        // Only the helper calls set error. They have reported the problem themselves, so nothing
        // more is printed here.
        if (error)
            return 1;
    }
}

namespace {

// Protocol numbers are mouseProtocolTable tokens minus 1020. MOUSE_SUPPORTED is an exclusive upper
// bound: "auto" (18) is the last one accepted, "xqueue" (19) and "osmouse" (20) are refused.
enum : int {
    MOUSE_MICROSOFT = 0,
    MOUSE_MOUSESYSTEMS = 1,
    MOUSE_BUSMOUSE = 4,
    MOUSE_MOUSEMAN = 5,
    MOUSE_PS2 = 6,
    MOUSE_SUPPORTED = 19,
};

// Assigning a fresh object returns every field to its initial value, so nothing from an earlier
// read carries over.
void mouseDefaults(MouseConfig &m)
{
    m = MouseConfig();
}

// The check depends on the protocol known at this moment, so Protocol has to come before BaudRate
// for the MouseMan limit to apply. baudRate changes only when the rate is accepted.
int readBaudRate(MouseConfig &m)
{
    if (nextToken(nullptr) != TOKEN_NUMBER)
        return reportConfigError("Baudrate expected");
    uint32_t rate = val.num;
    if (m.protocol == MOUSE_MOUSEMAN) {
        if (rate != 1200 && rate != 9600)
            return reportConfigError("Only 1200 or 9600 Baud are supported by MouseMan");
    } else if (rate < 1200 || rate > 9600 || rate % 1200 != 0) {
        return reportConfigError("Baud rate must be one of 1200, 2400, 4800, or 9600");
    }
    m.baudRate = static_cast<int>(rate);
    return 0;
}

// Accepts either an axis name or two button numbers and encodes both forms in the same two fields:
// negative values stand for an axis, positive ones are button masks.
int readZAxisMapping(MouseConfig &m)
{
    int token = nextToken(zAxisTable);
    if (token == 68 || token == 69) {
        // X stores -1 and Y stores -2, in both fields.
        m.zAxisNegative = m.zAxisPositive = token == 68 ? -1 : -2;
        return 0;
    }
    if (token != TOKEN_NUMBER)
        return reportConfigError("Button number (1..12), X or Y expected");
    // Copied because reading the second number replaces val.
    uint32_t negative = val.num;
    if (negative < 1 || negative > 12 || nextToken(nullptr) != TOKEN_NUMBER || val.num < 1 ||
        val.num > 12)
        return reportConfigError("Button number (1..12) expected");
    // Button n becomes bit n - 1, so "4 5" stores 8 and 16.
    m.zAxisNegative = 1 << (negative - 1);
    m.zAxisPositive = 1 << (val.num - 1);
    return 0;
}

// Turns a mask back into a button number, for example 8 into 4; an empty mask gives 0. Callers
// pass only masks, never the negative axis codes.
int highestButton(int mask)
{
    int n = 0;
    for (int b = 1; b <= 12; ++b)
        if (mask & (1 << (b - 1)))
            n = b;
    return n;
}

// Prints the final settings, wrapping them over several lines. The device must be set, since it is
// dereferenced without a test; endPointerSection checks that first.
void mouseVerbose(const MouseConfig &m)
{
    configErrorF("%s Mouse: type: %s, device: %s", GIVEN, m.protocolName.c_str(), m.device->c_str());
    bool newline = false;
    // Bus and PS/2 mice and protocols 11 to 17 ("imps/2" to "sysmouse") are printed without a baud
    // rate.
    bool noBaud = m.protocol == MOUSE_BUSMOUSE || m.protocol == MOUSE_PS2 ||
                  (m.protocol >= 11 && m.protocol <= 17);
    if (!noBaud) {
        configErrorF(", baudrate: %d", m.baudRate);
        newline = true;
    }
    // Puts two items on a line by flipping newline after each. With a baud rate the first line is
    // full and the next item starts a new one; without it, the first item still joins the type and
    // device. The text must contain one %d for the value.
    auto item = [&](const char *text, int value) {
        if (newline)
            configErrorF((std::string("\n%s Mouse: ") + text).c_str(), GIVEN, value);
        else
            configErrorF((std::string("%s") + text).c_str(), ", ", value);
        newline = !newline;
    };
    if (m.sampleRate)
        item("samplerate: %d", m.sampleRate);
    if (m.resolution)
        item("resolution: %d", m.resolution);
    item("buttons: %d", m.buttons);
    if (m.emulate3Buttons)
        item("3 button emulation (timeout: %dms)", m.emulate3Timeout);
    if (m.chordMiddle) {
        if (newline)
            configErrorF("\n%s Mouse: Chorded middle button", GIVEN);
        else
            configErrorF("%sChorded middle button", ", ");
    }
    configErrorF("\n");
    if (m.zAxisNegative == -1)
        configErrorF("%s Mouse: zaxismapping: X\n", GIVEN);
    else if (m.zAxisNegative == -2)
        configErrorF("%s Mouse: zaxismapping: Y\n", GIVEN);
    else if (m.zAxisNegative > 0) {
        configErrorF("%s Mouse: zaxismapping: (-)%d", GIVEN, highestButton(m.zAxisNegative));
        configErrorF(" (+)%d\n", highestButton(m.zAxisPositive));
    }
}

// Checks what can only be judged once the whole section is read, so keywords such as Buttons and
// ZAxisMapping may come in either order.
int endPointerSection(MouseConfig &m)
{
    if (!m.protocolGiven)
        return reportConfigError("No mouse protocol given");
    if (!m.device)
        return reportConfigError("No mouse device given");
    // Raises the button count to cover the mapped wheel buttons: 3 buttons with mapping "4 5"
    // become 5. This has to precede mouseVerbose, which prints the count.
    if (m.zAxisNegative > 0) {
        int highest = std::max(highestButton(m.zAxisNegative), highestButton(m.zAxisPositive));
        if (highest > m.buttons)
            m.buttons = highest;
    }
    mouseVerbose(m);
    return 0;
}

} // namespace

// Fills the caller's object, which must not be null. endToken lets the same reader serve a section
// or a subsection.
int readPointerSection(MouseConfig *mouse, int endToken)
{
    MouseConfig &m = *mouse;
    mouseDefaults(m);
    for (;;) {
        int token = nextToken(pointerTable);
        // Tested before the switch because the end token is a parameter. pointerTable knows both
        // end keywords, and the one not asked for ends in the default error.
        if (token == endToken)
            return endPointerSection(m);
        switch (token) {
        case TOKEN_EOF:
            return unexpectedEof();
        case 56: { // protocol
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("Mouse name expected");
            m.protocolName = val.str;
            // Subtracting the first token of the table gives the protocol number: "ps/2" is 1026
            // and becomes 6. Any token below 1020 turns negative and is refused.
            int protocol = nextStringToken(mouseProtocolTable) - 1020;
            if (protocol < 0 || protocol >= MOUSE_SUPPORTED)
                return reportConfigError("Mouse type not supported by this OS");
            m.protocol = protocol;
            m.protocolGiven = true;
            break;
        }
        case 57: // device, port
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("Mouse device expected");
            m.device = val.str;
            break;
        case 51:
            if (readBaudRate(m))
                return 1;
            break;
        case 52:
            if (nextToken(nullptr) != TOKEN_NUMBER)
                return reportConfigError("Sample rate expected");
            m.sampleRate = static_cast<int>(val.num);
            break;
        case 53:
            // Needs Protocol earlier in the section, as do ClearRTS and ChordMiddle. ClearDTR and
            // ClearRTS use separate bits of lineFlags and can be combined.
            if (m.protocol != MOUSE_MOUSESYSTEMS)
                return reportConfigError("ClearDTR only supported for MouseSystems mouse");
            m.lineFlags |= 1;
            break;
        case 54:
            if (m.protocol != MOUSE_MOUSESYSTEMS)
                return reportConfigError("ClearRTS only supported for MouseSystems mouse");
            m.lineFlags |= 2;
            break;
        case 50:
            // ChordMiddle makes the mirrored test, so the pair is refused whichever comes first.
            if (m.chordMiddle)
                return reportConfigError("Can't use Emulate3Buttons with ChordMiddle");
            m.emulate3Buttons = true;
            break;
        case 58:
            if (nextToken(nullptr) != TOKEN_NUMBER)
                return reportConfigError("3 button emulation timeout expected");
            m.emulate3Timeout = static_cast<int>(val.num);
            break;
        case 55:
            if (m.protocol != MOUSE_MICROSOFT && m.protocol != MOUSE_MOUSEMAN)
                return reportConfigError("ChordMiddle is only supported for Microsoft and MouseMan");
            if (m.emulate3Buttons)
                return reportConfigError("Can't use ChordMiddle with Emulate3Buttons");
            m.chordMiddle = true;
            break;
        case 62:
            if (nextToken(nullptr) != TOKEN_NUMBER)
                return reportConfigError("Resolution expected");
            // Testing after the cast also refuses numbers that turn negative as an int.
            if (static_cast<int>(val.num) <= 0)
                return reportConfigError("Resolution must be a positive value");
            m.resolution = static_cast<int>(val.num);
            break;
        case 63:
            if (readZAxisMapping(m))
                return 1;
            break;
        case 64:
            if (nextToken(nullptr) != TOKEN_NUMBER)
                return reportConfigError("Number of buttons (1..12) expected");
            if (val.num < 1 || val.num > 12)
                return reportConfigError("Number of buttons must be a positive value (1..12)");
            m.buttons = static_cast<int>(val.num);
            break;
        default:
            return reportConfigError("Pointer section keyword expected");
        }
    }
}

} // namespace kxconfig
