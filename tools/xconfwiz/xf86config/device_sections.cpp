// The sections that describe hardware: Device (with the driver-private
// texts that travel with it), Monitor with its ModeLine lines and Mode
// subsections, and Module.
#include "parsing.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kxconfig {

// Reads the Device, Monitor and Module sections from the lexer's tokens and stores the first two
// in xf86Config. The Device and Monitor readers append an empty entry first, then loop on
// nextToken with their own keyword table, and each keyword's case calls a small reader for its
// arguments. Those readers return 0 on success; any other value ends the section. A reader whose
// argument list has no fixed length reads one token too far and leaves it in pushedToken for the
// section loop. Frequencies written in MHz are kept as whole kHz, rounded and clamped to the range
// of int by this function.
int megahertzToKilohertz(double mhz)
{
    // The half turns the truncating cast below into rounding to the nearest kHz: 25.175 gives
    // 25175.5 and is stored as 25175. Numbers from the lexer carry no sign, so the positive case
    // is the one that counts.
    double khz = mhz * 1000 + 0.5;
    // Written as a negated "less than" because each comparison with NaN is false, so NaN lands
    // here too and becomes 0. The clamps must come before the cast, since converting a double that
    // does not fit in an int is undefined.
    if (!(khz < static_cast<double>(INT_MAX))) // also NaN
        return khz != khz ? 0 : INT_MAX;
    if (khz <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(khz);
}

// ---------------------------------------------------------------- driver texts

namespace {

// Clear after a word no table knows (a driver's own keyword): the numbers
// and strings after it on its line are its arguments, not misplaced tokens.
bool knownKeyword = true;

// Starts the layout that the other text functions rely on: the path with its terminating zero,
// then the entries, then a single 0xFF as the last byte. The path "a.conf" gives eight bytes,
// seven for the string and one for the mark.
void startText(DriverConfigText &text)
{
    const char *path = lexerPath();
    text.bytes.assign(path, path + std::strlen(path) + 1);
    text.bytes.push_back(0xFF);
    text.lastLine = -1;
}

// Adds one entry: the line number as four bytes in the machine's own order, then the
// zero-terminated text. The end mark is taken off first and put back last, so the text is complete
// again after each call. With the path "a.conf", an entry "Foo" takes the size from 8 to 16 bytes:
// 7 + 4 + 4 + 1.
void appendEntry(DriverConfigText &text, int line, const char *entry)
{
    if (text.empty())
        startText(text);
    text.bytes.pop_back(); // the end mark
    uint32_t number = static_cast<uint32_t>(line);
    const unsigned char *n = reinterpret_cast<const unsigned char *>(&number);
    text.bytes.insert(text.bytes.end(), n, n + sizeof number);
    text.bytes.insert(text.bytes.end(), entry, entry + std::strlen(entry) + 1);
    text.bytes.push_back(0xFF);
}

} // namespace

// Called with a token just read; copies the lexer's current line once, however many tokens of that
// line come through here, by comparing line numbers. It also updates knownKeyword, which
// readDeviceSection tests right afterwards.
void saveDriverLine(DriverConfigText &text, int token)
{
    if (text.empty() || text.lastLine != lexerLineNumber()) {
        appendEntry(text, lexerLineNumber(), lexerLine());
        text.lastLine = lexerLineNumber();
    }
    // Numbers, strings, dashes and commas leave the flag as it was, so after an unknown word its
    // whole argument list is accepted. The next word found in the table sets the flag again.
    if (token == TOKEN_UNKNOWN)
        knownKeyword = false;
    else if (token != TOKEN_NUMBER && token != TOKEN_STRING && token != TOKEN_DASH && token != TOKEN_COMMA)
        knownKeyword = true;
}

// Options are not merged by line as whole lines are: two unknown options on one line give two
// entries with the same line number.
void saveDriverOption(DriverConfigText &text, const char *option)
{
    appendEntry(text, lexerLineNumber(), option);
}

// Appends the entries of `from` after those of `to`, which keeps its own path. An empty `from`
// changes nothing, and an empty `to` becomes a plain copy, path included.
void joinDriverOptions(DriverConfigText &to, const DriverConfigText &from)
{
    if (from.empty())
        return;
    if (to.empty()) {
        to = from;
        return;
    }
    // Skip the path of `from`; its entries and end mark follow `to`'s.
    size_t start = std::strlen(reinterpret_cast<const char *>(from.bytes.data())) + 1;
    // Only the end mark of `to` is dropped; the copied range brings the one of `from`, so the
    // result again ends in exactly one.
    to.bytes.pop_back();
    to.bytes.insert(to.bytes.end(), from.bytes.begin() + static_cast<long>(start), from.bytes.end());
}

// ---------------------------------------------------------------- Device

int readNumber(int &field, const char *message)
{
    if (nextToken(nullptr) != TOKEN_NUMBER)
        return reportConfigError(message);
    // val.num is unsigned with 32 bits, so a value from 0x80000000 up, as a base address may be,
    // comes out negative in the int field with the same bits.
    field = static_cast<int>(val.num);
    return 0;
}

// Uses val.realnum, not val.num as readNumber does, because the fraction matters: 14.318 is stored
// as 14318.
int readMegahertz(int &field, const char *message)
{
    if (nextToken(nullptr) != TOKEN_NUMBER)
        return reportConfigError(message);
    field = megahertzToKilohertz(val.realnum);
    return 0;
}

int readString(std::optional<std::string> &field, const char *message)
{
    if (nextToken(nullptr) != TOKEN_STRING)
        return reportConfigError(message);
    field = val.str;
    return 0;
}

// A name from optionNames sets the bit whose index is its token. Any other string is no error: it
// is kept with its line number in driverOptions. The call fails only when no string follows.
int readOption(BitSet256 &options, DriverConfigText &driverOptions)
{
    if (nextToken(nullptr) != TOKEN_STRING)
        return reportConfigError("Option string expected");
    for (const ConfigOptionName *o = optionNames; o->token != -1; ++o)
        if (NameCompare(o->name, val.str.c_str()) == 0) {
            options.set(static_cast<unsigned>(o->token));
            return 0;
        }
    saveDriverOption(driverOptions, val.str.c_str());
    return 0;
}

namespace {

// Takes one to four speeds. The earlier ones are cleared first, so a second such line replaces the
// first instead of mixing with it.
int readDacSpeeds(DeviceConfig &d)
{
    for (int &speed : d.dacSpeeds)
        speed = 0;
    int token = nextToken(nullptr);
    if (token != TOKEN_NUMBER)
        return reportConfigError("DAC speed(s) expected");
    int count = 0;
    while (token == TOKEN_NUMBER && count < 4) {
        d.dacSpeeds[count++] = megahertzToKilohertz(val.realnum);
        token = nextToken(nullptr);
    }
    // The token that ended the loop belongs to the section. A fifth number is pushed back as well,
    // and the section loop then rejects it as misplaced.
    pushedToken = token;
    d.given.words[0] |= GIVEN_DACSPEED;
    return 0;
}

// Appends to the clocks already read, so a long list may be spread over several lines. Fixed
// clocks and a clock chip exclude each other: bit 0 of clockChips is tested here, and
// readClockChip tests the GIVEN_CLOCKS bit set here.
int readClocks(DeviceConfig &d)
{
    d.given.words[0] |= GIVEN_CLOCKS;
    if (d.clockChips.test(0))
        return reportConfigError("Clock previously specified as programmable");
    int token = nextToken(nullptr);
    if (token == TOKEN_STRING)
        return reportConfigError("Use ClockChip to specify a programmable clock");
    // The limit is tested before the store, so clockCount never passes MAX_CLOCKS here; a number
    // beyond it is pushed back and ends in the section loop's error.
    while (token == TOKEN_NUMBER && d.clockCount < MAX_CLOCKS) {
        d.clocks[d.clockCount++] = megahertzToKilohertz(val.realnum);
        token = nextToken(nullptr);
    }
    pushedToken = token;
    return 0;
}

// The argument may be a word, a number or absent. With none, the token read belongs to the next
// keyword, so it is pushed back and the value is the one "all" gives, 63. The words are compared
// exactly, unlike keywords, so "All" is an error.
int readSpeedUp(DeviceConfig &d)
{
    d.given.words[0] |= GIVEN_SPEEDUP;
    int token = nextToken(nullptr);
    if (token == TOKEN_STRING) {
        if (val.str == "all")
            d.speedUp = 63;
        else if (val.str == "best")
            d.speedUp = 62;
        else if (val.str == "none")
            d.speedUp = 0;
        else
            return reportConfigError("Unrecognised SpeedUp option");
    } else if (token == TOKEN_NUMBER) {
        d.speedUp = static_cast<int>(val.num);
    } else {
        d.speedUp = 63;
        pushedToken = token;
    }
    return 0;
}

// Checks the program while the file is being parsed, so that a bad path stops the reading with its
// own message. A number after the path is optional and sets textClock.
int readClockProg(DeviceConfig &d)
{
    if (nextToken(nullptr) != TOKEN_STRING)
        return reportConfigError("ClockProg string expected");
    const char *path = val.str.c_str();
    if (path[0] != '/')
        return configFatalError("Full pathname must be given for ClockProg \"%s\"\n", path);
    // errno is read straight after the failed call, before anything can change it, to tell a
    // missing file from one without execute permission.
    if (access(path, X_OK) != 0) {
        if (errno == ENOENT)
            return configFatalError("ClockProg \"%s\" does not exist\n", path);
        return configFatalError("ClockProg \"%s\" is not executable\n", path);
    }
    struct stat st;
    // Needed on top of the access test, because a directory with search permission passes X_OK as
    // well.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return configFatalError("ClockProg \"%s\" is not a regular file\n", path);
    // Copied before the next token is read: a string token there would overwrite val.str, and
    // `path` points into it.
    d.clockProg = val.str;
    int token = nextToken(nullptr);
    if (token == TOKEN_NUMBER)
        d.textClock = megahertzToKilohertz(val.realnum);
    else
        pushedToken = token;
    return 0;
}

// Accepts one chip, and only when no clocks were listed. Bit 0 records that a chip was chosen at
// all, and the chip's own token is the index of a second bit, so the tests for a chip need not
// know which one it is.
int readClockChip(DeviceConfig &d)
{
    if (nextToken(nullptr) != TOKEN_STRING)
        return reportConfigError("Option string expected");
    if (d.clockChips.test(0))
        return reportConfigError("Only one Clock chip may be specified.");
    if (d.given.words[0] & GIVEN_CLOCKS)
        return reportConfigError("Clocks previously specified by value");
    for (const ConfigOptionName *c = clockChipNames; c->token != -1; ++c)
        if (NameCompare(c->name, val.str.c_str()) == 0) {
            d.clockChips.set(0);
            d.clockChips.set(static_cast<unsigned>(c->token));
            return 0;
        }
    return reportConfigError("Unknown clock chip");
}

// A number with an optional dash before it, at most `limit` either way.
// 0 read, 1 error, -1 no number here (the token is pushed back).
int readSignedNumber(int &field, uint32_t limit, bool required, const char *message)
{
    int token = nextToken(nullptr);
    bool negative = token == TOKEN_DASH;
    if (negative)
        token = nextToken(nullptr);
    if (token != TOKEN_NUMBER) {
        // Once a dash has been taken, a missing number is an error even where the number is
        // optional: pushedToken holds one token, so the dash could not be given back.
        if (required || negative)
            return reportConfigError(message);
        pushedToken = token;
        return -1;
    }
    // Compared while still unsigned and before the sign is applied, so the cast and the negation
    // below cannot overflow for the limits used here.
    if (val.num > limit)
        return reportConfigError(message);
    field = negative ? -static_cast<int>(val.num) : static_cast<int>(val.num);
    return 0;
}

// The first number is required and the second optional: "-2 5" stores -2 and 5, while "-2" alone
// leaves s3NAdjust as it was.
int readMNAdjust(DeviceConfig &d)
{
    if (readSignedNumber(d.s3MAdjust, 31, true, "M adjust (max. 31) expected") == 1)
        return 1;
    // Comparing with 1 turns the "no number here" result, -1, into success; returned as it is, it
    // would count as an error in the section loop.
    return readSignedNumber(d.s3NAdjust, 255, false, "N adjust (max. 255) expected") == 1;
}

} // namespace

// Packs one or two numbers of 0 to 7 into one int, the first in the low four bits and the second
// in the next four: "3 5" gives 3 + 5 * 16 = 83. With one number the upper part is 0.
int readBlankDelay(int &value)
{
    if (nextToken(nullptr) != TOKEN_NUMBER || val.num > 7)
        return reportConfigError("number(s) 0..7 expected");
    value = static_cast<int>(val.num);
    int token = nextToken(nullptr);
    if (token != TOKEN_NUMBER) {
        pushedToken = token;
        return 0;
    }
    if (val.num > 7)
        return reportConfigError("number2 0..7 expected");
    value |= static_cast<int>(val.num) << 4;
    return 0;
}

// Returns 0 at EndSection. The new entry is in the list before anything is read, so after an error
// a partly filled device stays there. Most keywords with a `given` bit set it beside their value,
// which tells a value from the file apart from a default.
int readDeviceSection()
{
    xf86Config.devices.emplace_back();
    DeviceConfig &d = xf86Config.devices.back();
    // Reset for each section, so an unknown word at the end of one Device section does not excuse
    // stray numbers at the start of the next.
    knownKeyword = true;
    for (;;) {
        int token = nextToken(deviceTable);
        if (token == TOKEN_ENDSECTION)
            return 0;
        if (token == TOKEN_EOF)
            return configFatalError("Unexpected EOF (missing EndSection?)");
        // Must come before the switch: reading the arguments can move the lexer on to a later
        // line, and the line to keep is the one holding this token.
        saveDriverLine(d.driverLines, token);
        uint32_t &given = d.given.words[0];
        int error = 0;
        switch (token) {
        case TOKEN_IDENTIFIER: error = readString(d.identifier, "identifier name expected"); break;
        case TOKEN_VENDOR: error = readString(d.vendor, "vendor name expected"); break;
        case 14: error = readString(d.board, "board name expected"); break;
        case 10:
            error = readString(d.chipset, "Chipset string expected");
            given |= GIVEN_CHIPSET;
            break;
        case 20:
            error = readString(d.ramdac, "RAMDAC string expected");
            given |= GIVEN_RAMDAC;
            break;
        case 21: error = readDacSpeeds(d); break;
        case 11: error = readClocks(d); break;
        case 12: error = readOption(d.options, d.driverOptions); break;
        case 13:
            given |= GIVEN_VIDEORAM;
            error = readNumber(d.videoRam, "Video RAM size expected");
            break;
        case 22: error = readSpeedUp(d); break;
        case 23:
            // This keyword takes no argument and does the same as SpeedUp with "none".
            given |= GIVEN_SPEEDUP;
            d.speedUp = 0;
            break;
        case 24: error = readClockProg(d); break;
        case 25:
            error = readNumber(d.biosBase, "BIOS base address expected");
            given |= GIVEN_BIOSBASE;
            break;
        case 26:
            error = readNumber(d.memBase, "Memory base address expected");
            given |= GIVEN_MEMBASE;
            break;
        case 15:
            error = readNumber(d.ioBase, "Direct access register I/O base address expected");
            given |= GIVEN_IOBASE;
            break;
        case 16:
            error = readNumber(d.dacBase, "DAC base I/O address expected");
            given |= GIVEN_DACBASE;
            break;
        case 17:
            error = readNumber(d.copBase, "Coprocessor base memory address expected");
            given |= GIVEN_COPBASE;
            break;
        case 18:
            error = readNumber(d.posBase, "POS base address expected");
            given |= GIVEN_POSBASE;
            break;
        case 19:
            error = readNumber(d.instance, "Video adapter instance number expected");
            given |= GIVEN_INSTANCE;
            break;
        case 27: error = readClockChip(d); break;
        case 28: error = readMNAdjust(d); break;
        case 29: error = readMegahertz(d.s3MClk, "MCLK value in MHz expected"); break;
        case 30: error = readNumber(d.chipId, "ChipID expected"); break;
        case 31: error = readNumber(d.chipRev, "ChipRev expected"); break;
        case 100:
            error = readNumber(d.vgaBase, "VGA aperature base address expected");
            given |= GIVEN_VGABASE;
            break;
        case 101: error = readMegahertz(d.s3RefClock, "RefCLK value in MHz expected"); break;
        case 102: error = readBlankDelay(d.s3BlankDelay); break;
        case 103: error = readMegahertz(d.textClock, "Text clock expected"); break;
        case 32:
            error = readMegahertz(d.memClock, "Memory Clock value in MHz expected");
            given |= GIVEN_MEMCLOCK;
            break;
        case 33:
            error = readMegahertz(d.lcdClock, "LCD Clock value in MHz expected");
            given |= GIVEN_LCDCLOCK;
            break;
        default:
            // A driver's own keyword and its arguments are kept in the
            // section's lines; a token after a known keyword's arguments is
            // misplaced.
            if (knownKeyword)
                return reportConfigError("Device section keyword expected");
        }
        if (error)
            return 1;
    }
}

// ---------------------------------------------------------------- Monitor

namespace {

// What differs between the two kinds of sync range: the messages and the factors that bring a
// value to the kind's own unit, kHz for horizontal and Hz for vertical. The unit whose factor is 1
// is also the one assumed when no unit is written.
struct SyncKind {
    const char *valueExpected, *upperExpected, *tooMany;
    float hz, khz, mhz; // factors of the unit words
};

const SyncKind horizontal = {"Horizontal sync value expected",
                             "Upperbound for horizontal sync value expected",
                             "Sorry. Too many horizontal sync intervals.", 0.001f, 1.0f, 1000.0f};
const SyncKind vertical = {"Vertical refresh value expected",
                           "Upperbound for vertical refresh value expected",
                           "Sorry. Too many vertical refresh intervals.", 1.0f, 1000.0f, 1000000.0f};

// Appends a comma-separated list of values and low-high ranges to those already read. For the
// horizontal kind, "31.5, 35-37" adds 31.5 to 31.5 and 35 to 37; followed by the Hz unit word,
// "31500" is scaled by 0.001 to 31.5.
int readSyncRanges(SyncRange *ranges, int &count, const SyncKind &kind)
{
    // Marks where this line's ranges begin, so that its unit does not rescale ranges from an
    // earlier line.
    int first = count;
    int token = nextToken(nullptr);
    if (token != TOKEN_NUMBER)
        return reportConfigError(kind.valueExpected);
    for (;;) {
        if (count >= MAX_SYNC_RANGES)
            return reportConfigError(kind.tooMany);
        SyncRange &r = ranges[count];
        r.low = r.high = static_cast<float>(val.realnum);
        token = nextToken(nullptr);
        if (token == TOKEN_DASH) {
            if (nextToken(nullptr) != TOKEN_NUMBER)
                return reportConfigError(kind.upperExpected);
            r.high = static_cast<float>(val.realnum);
            token = nextToken(nullptr);
        }
        // Counted only once the range is complete, so an error in the upper bound leaves the
        // half-read range outside the list.
        count++;
        if (token != TOKEN_COMMA)
            break;
        if (nextToken(nullptr) != TOKEN_NUMBER)
            return reportConfigError(kind.valueExpected);
    }
    // An optional unit word after the list.
    pushedToken = token;
    // The token was read without a table, so a word came back as unknown. Pushing it back makes
    // nextToken look the same word up among the units; if it is none of them, it is pushed back
    // again for the Monitor table.
    token = nextToken(unitTable);
    float factor = 1.0f;
    if (token == 1001)
        factor = kind.hz;
    else if (token == 1002)
        factor = kind.khz;
    else if (token == 1003)
        factor = kind.mhz;
    else
        pushedToken = token;
    for (int i = first; i < count; ++i) {
        ranges[i].low *= factor;
        ranges[i].high *= factor;
    }
    return 0;
}

int gammaError()
{
    return reportConfigError("gamma correction value(s) expected\n either one value or three r/g/b "
                             "values with 0.1 <= gamma <= 10");
}

// The reciprocal of the number just read; false when out of range.
bool gammaValue(double &reciprocal)
{
    // The range test also keeps zero away from the division. A gamma of 2 is stored as 0.5.
    if (val.realnum < 0.1 || val.realnum > 10)
        return false;
    reciprocal = 1.0 / val.realnum;
    return true;
}

// Gamma is kept in xf86Config and not in the monitor, so the last Gamma line read in the file is
// the one that holds. One value serves all three colours; two values are an error.
int readGamma()
{
    double *g = xf86Config.gamma;
    if (nextToken(nullptr) != TOKEN_NUMBER || !gammaValue(g[0]))
        return gammaError();
    g[1] = g[2] = g[0];
    int token = nextToken(nullptr);
    if (token != TOKEN_NUMBER) {
        pushedToken = token;
        return 0;
    }
    // The order matters: the second value is still in val and must be taken before nextToken
    // replaces it with the third.
    if (!gammaValue(g[1]) || nextToken(nullptr) != TOKEN_NUMBER || !gammaValue(g[2]))
        return gammaError();
    return 0;
}

// Links the mode in at the end, so the list keeps the order of the file. The modes come from new,
// and both callers link them before parsing the rest, so one left incomplete by an error is still
// reachable through the list.
void appendMode(MonitorConfig &m, ModeLine *mode)
{
    mode->prev = m.lastMode;
    if (m.lastMode)
        m.lastMode->next = mode;
    else
        m.firstMode = mode;
    m.lastMode = mode;
}

const char *const horizontalMessages[4] = {"Horizontal display expected", "Horizontal sync start expected",
                                           "Horizontal sync end expected", "Horizontal total expected"};
const char *const verticalMessages[4] = {"Vertical display expected", "Vertical sync start expected",
                                         "Vertical sync end expected", "Vertical total expected"};

// Reads four numbers in the fixed order display, sync start, sync end, total, and stops at the
// first one missing with the message for that place.
int readTimings(int *const fields[4], const char *const messages[4])
{
    for (int i = 0; i < 4; ++i)
        if (readNumber(*fields[i], messages[i]))
            return 1;
    return 0;
}

int readHorizontal(ModeLine &m)
{
    int *const fields[4] = {&m.hDisplay, &m.hSyncStart, &m.hSyncEnd, &m.hTotal};
    return readTimings(fields, horizontalMessages);
}

int readVertical(ModeLine &m)
{
    int *const fields[4] = {&m.vDisplay, &m.vSyncStart, &m.vSyncEnd, &m.vTotal};
    return readTimings(fields, verticalMessages);
}

// Maps tokens 1130 to 1138 to their V_ bits by position, so the array must stay in the order of
// those tokens: 1132 gives bits[2], V_NHSYNC. 0 means "not a plain flag", which covers 1139, the
// skew keyword that takes a number.
int flagBit(int token)
{
    static const int bits[] = {V_INTERLACE, V_PHSYNC, V_NHSYNC, V_PVSYNC, V_NVSYNC,
                               V_CSYNC,     V_PCSYNC, V_NCSYNC, V_DBLSCAN};
    return token >= 1130 && token <= 1138 ? bits[token - 1130] : 0;
}

int readHSkew(ModeLine &m)
{
    if (readNumber(m.hSkew, "Horizontal skew expected"))
        return 1;
    m.flags |= V_HSKEW;
    return 0;
}

// Reads name, dot clock, eight timings, then unquoted flag words until a token that is not one of
// them.
int readModeLine(MonitorConfig &monitor)
{
    std::string name;
    int token = nextToken(nullptr);
    if (token == TOKEN_STRING) {
        name = val.str;
        token = nextToken(nullptr);
    } else if (monitor.lastMode) {
        // A line without a name describes another timing of the mode before it and takes over its
        // name. This is read before appendMode makes the new mode the last one.
        name = monitor.lastMode->name;
    } else {
        return reportConfigError("Mode name expected");
    }
    if (token != TOKEN_NUMBER)
        return configFatalError("Dotclock expected");
    ModeLine *m = new ModeLine;
    m->name = name;
    m->clock = megahertzToKilohertz(val.realnum);
    appendMode(monitor, m);
    if (readHorizontal(*m) || readVertical(*m))
        return 1;
    for (;;) {
        token = nextToken(modeFlagTable);
        if (int bit = flagBit(token)) {
            m->flags |= bit;
        } else if (token == 1139) {
            if (readHSkew(*m))
                return 1;
        } else {
            pushedToken = token;
            return 0;
        }
    }
}

// Here the flags are quoted strings, one or more in a row. Each is looked up by nextStringToken,
// and a string that gives no bit is an error; the skew is among these, since it has its own
// keyword in the subsection.
int readModeFlags(ModeLine &m)
{
    if (nextToken(nullptr) != TOKEN_STRING)
        return reportConfigError("Flag string expected.  Note: flags must be in \"\"");
    int token;
    do {
        int bit = flagBit(nextStringToken(modeFlagTable));
        if (!bit)
            return reportConfigError("Unknown flag string");
        m.flags |= bit;
    } while ((token = nextToken(nullptr)) == TOKEN_STRING);
    pushedToken = token;
    return 0;
}

} // namespace

// The long form of a mode, with a keyword for each part. The parts may come in any order, and the
// three booleans record which were seen, so that the closing keyword can insist on clock,
// horizontal and vertical timings.
int readModeSubsection(MonitorConfig *monitor)
{
    ModeLine *m = new ModeLine;
    appendMode(*monitor, m);
    if (nextToken(nullptr) != TOKEN_STRING)
        return configFatalError("Mode name expected");
    m->name = val.str;
    bool dotClock = false, hTimings = false, vTimings = false;
    for (;;) {
        int token = nextToken(modeTable);
        int error = 0;
        switch (token) {
        case TOKEN_EOF:
            return configFatalError("Unexpected EOF. Missing EndSection?");
        case 1090:
            if (nextToken(nullptr) != TOKEN_NUMBER)
                return configFatalError("Dotclock expected");
            m->clock = megahertzToKilohertz(val.realnum);
            dotClock = true;
            break;
        case 1091:
            error = readHorizontal(*m);
            hTimings = true;
            break;
        case 1092:
            error = readVertical(*m);
            vTimings = true;
            break;
        case 1093: error = readModeFlags(*m); break;
        case 1094: error = readHSkew(*m); break;
        case 1095:
            if (!dotClock)
                return reportConfigError("the dotclock is missing");
            if (!hTimings)
                return reportConfigError("the horizontal timings are missing");
            if (!vTimings)
                return reportConfigError("the vertical timings are missing");
            return 0;
        default:
            break; // other words are skipped
        }
        if (error)
            return 1;
    }
}

// Sync ranges and modes pile up over repeated lines, while a repeated string such as the model
// name replaces the earlier one.
int readMonitorSection()
{
    xf86Config.monitors.emplace_back();
    MonitorConfig &m = xf86Config.monitors.back();
    for (;;) {
        int token = nextToken(monitorTable);
        int error = 0;
        switch (token) {
        case TOKEN_ENDSECTION:
            return 0;
        case TOKEN_EOF:
            return configFatalError("Unexpected EOF. Missing EndSection?");
        case TOKEN_IDENTIFIER: error = readString(m.identifier, "identifier name expected"); break;
        case TOKEN_VENDOR: error = readString(m.vendor, "vendor name expected"); break;
        case 1072: error = readString(m.model, "model name expected"); break;
        case 1073: {
            int ignored;
            // The number must be there for the line to be valid, but its value is not kept.
            error = readNumber(ignored, "Bandwidth number expected");
            break;
        }
        case 1074: error = readSyncRanges(m.hsync, m.hsyncCount, horizontal); break;
        case 1075: error = readSyncRanges(m.vrefresh, m.vrefreshCount, vertical); break;
        case 1077: error = readGamma(); break;
        case 1071: error = readModeLine(m); break;
        case 1076: error = readModeSubsection(&m); break;
        default:
            return reportConfigError("Monitor section keyword expected");
        }
        if (error)
            return 1;
    }
}

// ---------------------------------------------------------------- Module

int readModuleSection()
{
    for (;;) {
        int token = nextToken(moduleTable);
        switch (token) {
        case TOKEN_ENDSECTION:
            return 0;
        case TOKEN_EOF:
            return configFatalError("Unexpected EOF. Missing EndSection?");
        case 2000:
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("Dynamic module expected");
            // A module line is accepted and reported but loads nothing, and reading goes on, so it
            // does not make the configuration fail.
            configErrorF("Dynamic modules not supported. \"%s\" not loaded\n", val.str.c_str());
            break;
        default:
            return reportConfigError("Module section keyword expected");
        }
    }
}

} // namespace kxconfig
