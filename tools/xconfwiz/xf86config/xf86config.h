// The XF86Config reader: one lexer, one set of keyword tables and one set of
// section parsers for every program of the package that reads the file.
// The parsed configuration is one set of records (`xf86Config`); callers
// choose where messages go and how a failed read ends (`ConfigOutput`) and
// which Screen drivers and keywords they take (`ConfigProfile`).
#ifndef KESTRIX_XF86CONFIG_H
#define KESTRIX_XF86CONFIG_H

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kxconfig {

// ---------------------------------------------------------------- tokens

enum : int {
    TOKEN_EOF = -1,
    TOKEN_UNKNOWN = -2,
    TOKEN_NONE = -3,
    TOKEN_NUMBER = 10000,
    TOKEN_STRING = 10001,
    TOKEN_SECTION = 10002,
    TOKEN_SUBSECTION = 10003,
    TOKEN_ENDSECTION = 10004,
    TOKEN_ENDSUBSECTION = 10005,
    TOKEN_IDENTIFIER = 10006,
    TOKEN_VENDOR = 10007,
    TOKEN_DASH = 10008,
    TOKEN_COMMA = 10009,
};

// Driver tokens of the Screen section's "driver" line.
enum : int {
    DRIVER_SVGA = 1010,
    DRIVER_VGA2 = 1011,
    DRIVER_MONO = 1012,
    DRIVER_VGA16 = 1013,
    DRIVER_ACCEL = 1014,
    DRIVER_FBDEV = 1015,
    DRIVER_CORVANE = 1016,
};

// A keyword table ends with {-1, ""}.
struct ConfigKeyword {
    int token;
    const char *name;
};

// The option-name and clock-chip tables: name first, same terminator.
struct ConfigOptionName {
    const char *name;
    int token;
};

// Loose name comparison: case, blanks, tabs and underscores do not count.
// 0 when equal, else the difference of the first differing characters.
int NameCompare(const char *a, const char *b);

// ---------------------------------------------------------------- records

constexpr int SCREEN_COUNT = 5;
constexpr int MAX_SYNC_RANGES = 8;
constexpr int MAX_CLOCKS = 128;
constexpr int DRIVER_SLOTS = 8;

// A set of 256 bits (options, clock chips, keywords given).
struct BitSet256 {
    uint32_t words[8] = {};
    void set(unsigned bit) { words[(bit >> 5) & 7] |= 1u << (bit & 31); }
    bool test(unsigned bit) const { return (words[(bit >> 5) & 7] >> (bit & 31)) & 1u; }
    bool any() const;
    BitSet256 &operator|=(const BitSet256 &o);
};

// Keywords present in a Device section (low word of `given`).
enum : uint32_t {
    GIVEN_CHIPSET = 0x8,
    GIVEN_CLOCKS = 0x10,
    GIVEN_VIDEORAM = 0x40,
    GIVEN_SPEEDUP = 0x200,
    GIVEN_INSTANCE = 0x800,
    GIVEN_RAMDAC = 0x1000,
    GIVEN_DACSPEED = 0x2000,
    GIVEN_BIOSBASE = 0x4000,
    GIVEN_MEMBASE = 0x8000,
    GIVEN_IOBASE = 0x10000,
    GIVEN_DACBASE = 0x20000,
    GIVEN_COPBASE = 0x40000,
    GIVEN_POSBASE = 0x80000,
    GIVEN_VGABASE = 0x100000,
    GIVEN_MEMCLOCK = 0x400000,
    GIVEN_LCDCLOCK = 0x800000,
};

// Driver-private lines and options of a section, in the byte layout the
// drivers read: the file's path and its NUL, then entries of a 32-bit line
// number and a NUL-ended text, the last followed by one byte 0xFF.
// Empty `bytes` means no text at all.
struct DriverConfigText {
    std::vector<unsigned char> bytes;
    int lastLine = -1; // line number of the last saved line
    bool empty() const { return bytes.empty(); }
};

// ModeLine flag bits.
enum : int {
    V_PHSYNC = 0x1,
    V_NHSYNC = 0x2,
    V_PVSYNC = 0x4,
    V_NVSYNC = 0x8,
    V_INTERLACE = 0x10,
    V_DBLSCAN = 0x20,
    V_CSYNC = 0x40,
    V_PCSYNC = 0x80,
    V_NCSYNC = 0x100,
    V_HSKEW = 0x200,
};

struct ModeLine {
    ModeLine *prev = nullptr, *next = nullptr;
    std::string name;
    int clock = 0; // kHz
    int hDisplay = 0, hSyncStart = 0, hSyncEnd = 0, hTotal = 0, hSkew = 0;
    int vDisplay = 0, vSyncStart = 0, vSyncEnd = 0, vTotal = 0;
    int flags = 0;
    // Present bits (0x2 InvertVCLK, 0x4 BlankDelay, 0x8 EarlySC) and values.
    std::unique_ptr<std::array<int, 4>> driverValues;
};

struct SyncRange {
    float high = 0, low = 0;
};

struct MonitorConfig {
    std::optional<std::string> identifier, vendor, model;
    int hsyncCount = 0;
    SyncRange hsync[MAX_SYNC_RANGES];
    int vrefreshCount = 0;
    SyncRange vrefresh[MAX_SYNC_RANGES];
    ModeLine *firstMode = nullptr, *lastMode = nullptr;
};

struct DeviceConfig {
    std::optional<std::string> identifier, vendor, board, chipset, ramdac;
    int dacSpeeds[4] = {};
    int clockCount = 0;
    int clocks[MAX_CLOCKS] = {};
    BitSet256 options, clockChips, given;
    int videoRam = 0;
    int speedUp = 63;
    std::optional<std::string> clockProg;
    int textClock = -1;
    int biosBase = 0, memBase = 0, ioBase = 0, dacBase = 0, copBase = 0, posBase = 0;
    int instance = 0, s3MAdjust = 0, s3NAdjust = 0, s3MClk = 0, chipId = 0, chipRev = 0;
    int vgaBase = 0, s3RefClock = 0, s3BlankDelay = -1;
    DriverConfigText driverLines, driverOptions;
    int memClock = 0, lcdClock = 0;
};

struct MouseConfig {
    bool protocolGiven = false;
    std::optional<std::string> device;
    std::string protocolName; // as written in the file
    int protocol = -1;
    int baudRate = 1200, sampleRate = 0, buttons = 3;
    bool emulate3Buttons = false;
    int emulate3Timeout = 50;
    bool chordMiddle = false;
    int lineFlags = 0; // bit 0 clear DTR, bit 1 clear RTS
    int resolution = 0;
    int zAxisNegative = 0, zAxisPositive = 0;
};

enum KeyboardProtocol { KEYBOARD_NONE, KEYBOARD_STANDARD };

struct ServerConfig {
    KeyboardProtocol keyboardProtocol = KEYBOARD_NONE;
    int autoRepeatRate = 0, autoRepeatDelay = 0;
    uint32_t xLeds = 0;
    std::optional<std::string> vtInit;
    int specialKeyMap[4] = {};
    bool serverNumLock = false, vtSysReq = false;
    MouseConfig *mouse = nullptr;
    bool dontZap = false, dontZoom = false, noTrapSignals = false;
    std::optional<std::string> xkbKeymap, xkbKeycodes, xkbTypes, xkbCompat, xkbSymbols, xkbGeometry;
    bool xkbComponentsSpecified = false;
    std::optional<std::string> xkbRules, xkbModel, xkbLayout, xkbVariant, xkbOptions;
    int maxScreens = 0;
    bool modInDevEnabled = false;
    bool xkbDisabled = false, vidModeEnabled = false;
    bool allowNonLocalXvidtune = false, allowNonLocalModInDev = false;
};

// A Display subsection. It owns its ring of Modes names.
struct DisplayConfig {
    int depth = -1;
    uint16_t weight[3] = {};
    int viewportX = -1, viewportY = -1, virtualX = -1, virtualY = -1;
    ModeLine *modes = nullptr;
    uint16_t whiteColour[3] = {63, 63, 63};
    uint16_t blackColour[3] = {};
    int visual = -1;
    BitSet256 options;
    DriverConfigText driverOptions;

    DisplayConfig() = default;
    DisplayConfig(const DisplayConfig &) = delete;
    DisplayConfig &operator=(const DisplayConfig &) = delete;
    DisplayConfig(DisplayConfig &&o) noexcept;
    DisplayConfig &operator=(DisplayConfig &&o) noexcept;
    ~DisplayConfig();
    void setModes(ModeLine *ring); // replaces (and releases) the ring
};

struct ScreenConfig {
    bool configured = false;
    int screenNumber = -1, driverIndex = -1;
    int depth = 0;
    int defaultVisual = -1;
    BitSet256 options, clockChips, given;
    // From the Device.
    std::optional<std::string> chipset, ramdac;
    int dacSpeeds[4] = {};
    int clockCount = 0;
    int clocks[MAX_CLOCKS] = {};
    int videoRam = 0;
    int biosBase = 0, memBase = 0, ioBase = 0, dacBase = 0, copBase = 0, posBase = 0, vgaBase = 0;
    int instance = 0, speedUp = 0;
    std::optional<std::string> clockProg;
    int textClock = -1;
    int s3MAdjust = 0, s3NAdjust = 0, s3MClk = 0, s3RefClock = 0, s3BlankDelay = -1;
    int chipId = 0, chipRev = 0, memClock = 0, lcdClock = 0;
    DriverConfigText driverOptions;
    // From the chosen Display.
    int viewportX = -1, viewportY = -1, virtualX = -1, virtualY = -1;
    ModeLine *modes = nullptr;
    uint16_t whiteColour[3] = {63, 63, 63};
    uint16_t blackColour[3] = {};
    int textClockIndex = -1;
    std::string name;
    std::unique_ptr<MonitorConfig> monitor; // private copy, shares the mode list
    DeviceConfig *device = nullptr;
};

// The whole parsed configuration: one instance, `xf86Config`.
struct ParsedConfig {
    ServerConfig server;
    std::unique_ptr<MouseConfig> mouseRecord;
    std::deque<MonitorConfig> monitors; // monitorCount = size()
    std::deque<DeviceConfig> devices;   // deviceCount = size()
    ScreenConfig screens[SCREEN_COUNT];
    std::vector<DisplayConfig> displayLists[DRIVER_SLOTS]; // displayCounts = size()

    std::optional<std::string> fontPath, rgbPath;
    bool fontPathGiven = false;
    std::string fontPathText, modulePathText; // collected from Files sections
    unsigned blankTime = 0, standbyTime = 0, suspendTime = 0, offTime = 0; // ms
    double gamma[3] = {1.0, 1.0, 1.0}; // 1/gamma for red, green, blue
    int defaultDepth = -1, defaultVisual = -1, refreshRate = 65;
    bool graphicsConfigured = false;
    int nextScreenNumber = -100;
    int verbose = 2;

    ParsedConfig() = default;
    ParsedConfig(const ParsedConfig &) = delete;
    ParsedConfig &operator=(const ParsedConfig &) = delete;
    ~ParsedConfig(); // releases the monitors' modes
};

extern ParsedConfig xf86Config;

// Screen list: driver token of each screen record, and the records' names.
extern const int screenDrivers[SCREEN_COUNT];
extern const char *const screenNames[SCREEN_COUNT];

// ---------------------------------------------------------------- tables

extern const ConfigKeyword topLevelTable[];
extern const ConfigKeyword unitTable[];
extern const ConfigKeyword driverTable[];
extern const ConfigKeyword filesTable[];
extern const ConfigKeyword serverFlagsTable[];
extern const ConfigKeyword keyboardTable[];
extern const ConfigKeyword keyMapTable[];
extern const ConfigKeyword pointerTable[];
extern const ConfigKeyword zAxisTable[];
extern const ConfigKeyword mouseProtocolTable[];
extern const char *const mouseProtocolNames[]; // by index + 1 ("None" first)
extern const ConfigKeyword deviceTable[];
extern const ConfigKeyword monitorTable[];
extern const ConfigKeyword modeTable[];
extern const ConfigKeyword modeFlagTable[];
extern const ConfigKeyword moduleTable[];
extern const ConfigKeyword screenTable[];
extern const ConfigKeyword displayTable[];
extern const ConfigKeyword visualTable[];
extern const char *const visualNames[6];
extern const ConfigOptionName optionNames[];
extern const ConfigOptionName clockChipNames[];
extern const char *const keyMapNames[6];

const char *tokenToString(const ConfigKeyword *table, int token);

// ---------------------------------------------------------------- callers

// Where the reader's messages go and how an error ends. `message` receives
// every text (verbose lines, warnings, error blocks). `fatal`, when set,
// replaces the "Fatal server error" block for fatal conditions; `failed`,
// when set, runs once after a read has failed and its message is out (a
// server ends there). Both may be null.
struct ConfigOutput {
    void (*message)(void *context, const char *text) = nullptr;
    void (*fatal)(void *context, const char *text) = nullptr;
    void (*failed)(void *context) = nullptr;
    void *context = nullptr;
};

// Searches the file and opens it; `path` is a 1024-byte buffer. 0 or 1.
int findConfigFile(char *path, FILE **out);

// What a caller reads. The configuration program reads every section and
// checks fonts, keyboard and mouse at the end; a server reads only Device,
// Monitor and Screen sections and reads the others to their end.
// For any user but root the reading child searches the fixed paths.
struct ConfigProfile {
    bool allSections = true;
    const ConfigKeyword *drivers = driverTable; // the Screen "driver" names
    // The drivers whose Screen sections fill a record (screens[i] for the
    // i-th token, ended by -1); null: the five of `screenDrivers`. The
    // Screen sections of other drivers are read and dropped.
    const int *screenDrivers = nullptr;
    // A file the caller names, read instead of the search; null: search.
    const char *fileName = nullptr;
    // The refresh rate was chosen before the file is read: RefreshRate
    // lines are checked but keep the rate the caller put in `refreshRate`.
    bool keepRefreshRate = false;
};

void setConfigOutput(const ConfigOutput &output);
const ConfigOutput &configOutput();
void setConfigProfile(const ConfigProfile &profile);
const ConfigProfile &configProfile();

// printf-formatted text of any length.
std::string configFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string configFormatV(const char *format, va_list args);

// Message routines: formatted text to the caller's output; the fatal
// block, returning 1.
void configErrorF(const char *format, ...) __attribute__((format(printf, 1, 2)));
int configFatalError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Resets the parsed configuration to its defaults (and releases what an
// earlier read left), with the compiled-in paths under xwinhome.
void resetConfigDefaults(const char *xwinhome);
// Releases the monitor and device records and their modes.
void releaseMonitorsAndDevices();

// Reads the whole file into `xf86Config`. 0 on success, 1 after an error.
int readConfigFile();

// ---------------------------------------------------------------- lexer

struct TokenValue {
    uint32_t num = 0;
    double realnum = 0;
    std::string str;
};

extern TokenValue val;
extern int pushedToken;

int nextToken(const ConfigKeyword *table);
int nextStringToken(const ConfigKeyword *table);
int reportConfigError(const char *message);
uint32_t parseConfigNumber(const char *text);

// Lexer over an open stream (the reader's own use, and tests of the lexer).
// `path` is the name in error blocks.
void lexerBegin(FILE *stream, const char *path);
void lexerEnd();
bool lexerReadFailed();
int lexerLineNumber();
const char *lexerPath();
const char *lexerLine();

// ---------------------------------------------------------------- sections

int readFilesSection();
int readServerFlagsSection();
int readKeyboardSection();
int readPointerSection(MouseConfig *mouse, int endToken);
int readDeviceSection();
int readMonitorSection();
int readModeSubsection(MonitorConfig *monitor);
int readModuleSection();
int readScreenSection();
int readDisplaySubsection(DisplayConfig *display, bool scratch);

// Driver texts: the current line once per line number (and the flag that
// tells a driver's own keyword from a misplaced token), an Option string
// with the current line number, and the entries of `from` after `to`'s.
void saveDriverLine(DriverConfigText &text, int token);
void saveDriverOption(DriverConfigText &text, const char *option);
void joinDriverOptions(DriverConfigText &to, const DriverConfigText &from);

int driverIndexOf(int driverToken);
int checkMode(const ScreenConfig *screen, ModeLine *mode, const MonitorConfig *monitor, bool verbose);
ModeLine *pruneModes(MonitorConfig *monitor, const ScreenConfig *screen);
int nearestClockIndex(const ScreenConfig *screen, int clockKhz);

// MHz as read (`realnum`) to kHz, rounded, saturating at the int range.
int megahertzToKilohertz(double mhz);

} // namespace kxconfig

#endif
