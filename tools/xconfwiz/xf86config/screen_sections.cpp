// Screen sections and their Display subsections: the screen takes its
// device's values and a copy of its monitor (whose modes are checked
// against the monitor's ranges first), then the Display for its depth.
#include "parsing.h"

#include <cstdlib>

namespace kxconfig {

namespace {

// Turns a Screen section into one of the global screen records. readScreenSection picks the record
// from the driver name, copies in the named device and monitor, and collects the Displays in a
// local list. At EndSection endScreenSection chooses one Display by depth, merges it into the
// screen and keeps the list, which owns the screen's mode names. Screens for drivers outside the
// profile are parsed into a scratch record and dropped. Devices and monitors must be declared
// earlier in the file, since they are looked up as their lines are read.
const char *const GIVEN = "(**)";
const char *const PROBED = "(--)";

// The mark of a per-mode driver value in `driverValues[0]` and its slot.
enum { VALUE_INVERTVCLK = 1, VALUE_BLANKDELAY = 2, VALUE_EARLYSC = 3 };

bool fits(double value, const SyncRange *ranges, int count)
{
    // Each range is widened by 0.1 percent at both ends, so a monitor given as exactly 31.5 kHz
    // takes 31.47 and 31.53. With no ranges nothing fits.
    for (int i = 0; i < count; ++i)
        if (ranges[i].low * 0.999 < value && value < ranges[i].high * 1.001)
            return true;
    return false;
}

// The mode's dot clock in kHz: its own above 128, else an index into the
// screen's clocks. Anything else is no clock at all.
int dotClock(const ScreenConfig *screen, const ModeLine *mode)
{
    // With clocks of 25175 and 28322, a mode clock of 1 means 28322, while a mode clock of 40000
    // stands for itself.
    if (mode->clock > 128)
        return mode->clock;
    if (mode->clock >= 0 && mode->clock < screen->clockCount)
        return screen->clocks[mode->clock];
    // A clock of 0 gives a sync rate of 0, which lies in no range that starts at zero or above, so
    // checkMode rejects the mode.
    return 0;
}

} // namespace

// Gives the slot of a driver in the screen records, or -1 when it has none. readScreenSection
// takes -1 as the sign to parse the section without keeping it.
int driverIndexOf(int driverToken)
{
    // A profile's own list replaces the built-in one. It ends at -1 or after SCREEN_COUNT entries,
    // whichever comes first.
    if (const int *own = configProfile().screenDrivers) {
        for (int i = 0; i < SCREEN_COUNT && own[i] != -1; ++i)
            if (own[i] == driverToken)
                return i;
        return -1;
    }
    for (int i = 0; i < SCREEN_COUNT; ++i)
        if (screenDrivers[i] == driverToken)
            return i;
    return -1;
}

// Returns 0 when the monitor can show the mode, 1 for a horizontal and 2 for a vertical problem.
// Wrong timings are reported in any case, frequencies out of range only when verbose. It deletes
// nothing itself; pruneModes does that on a non-zero result.
int checkMode(const ScreenConfig *screen, ModeLine *mode, const MonitorConfig *monitor, bool verbose)
{
    const char *name = screen->name.c_str();
    // The positions must rise from display to total. As the display is above 0, hTotal is too,
    // which keeps the divisions below from dividing by zero; the vertical test does the same for
    // vTotal.
    if (!(mode->hDisplay > 0 && mode->hDisplay <= mode->hSyncStart && mode->hSyncStart < mode->hSyncEnd &&
          mode->hSyncEnd < mode->hTotal)) {
        configErrorF("%s %s: Invalid horizontal timing for mode \"%s\". Deleted.\n", PROBED, name,
                     mode->name.c_str());
        return 1;
    }
    if (!(mode->vDisplay > 0 && mode->vDisplay <= mode->vSyncStart && mode->vSyncStart < mode->vSyncEnd &&
          mode->vSyncEnd < mode->vTotal)) {
        configErrorF("%s %s: Invalid vertical timing for mode \"%s\". Deleted.\n", PROBED, name,
                     mode->name.c_str());
        return 2;
    }
    // In double: the clock times 1000 and hTotal times vTotal overflow 32 bits.
    double clock = dotClock(screen, mode);
    // kHz divided by pixels per line gives lines per millisecond, so kHz again: 25175 / 800 is
    // 31.47.
    double hsync = clock / mode->hTotal;
    if (!fits(hsync, monitor->hsync, monitor->hsyncCount)) {
        if (verbose)
            configErrorF("%s %s: Mode \"%s\" needs hsync freq of %.2f kHz. Deleted.\n", PROBED, name,
                         mode->name.c_str(), hsync);
        return 1;
    }
    // The same mode with a vTotal of 525 gives 25175000 / 420000, or 59.94 Hz.
    float refresh = static_cast<float>(clock * 1000.0 / (static_cast<double>(mode->hTotal) * mode->vTotal));
    // An interlaced frame is shown as two fields, so the screen is refreshed twice per frame: 43.5
    // frames a second count as 87 Hz. Doublescan draws each line twice and halves the rate.
    if (mode->flags & V_INTERLACE)
        refresh *= 2.0f;
    if (mode->flags & V_DBLSCAN)
        refresh /= 2.0f;
    if (!fits(refresh, monitor->vrefresh, monitor->vrefreshCount)) {
        if (verbose)
            configErrorF("%s %s: Mode \"%s\" needs vert refresh rate of %.2f Hz. Deleted.\n", PROBED, name,
                         mode->name.c_str(), refresh);
        return 2;
    }
    // An interlaced mode gets an odd total, 816 becoming 817. This changes the monitor's own mode,
    // but only once it has passed; a later screen that checks it again leaves it as it is.
    if (mode->flags & V_INTERLACE)
        mode->vTotal |= 1;
    return 0;
}

// Deletes the modes that do not fit this screen and monitor and links the rest into a fresh list
// in the same order. The deletion is lasting, so a later screen with the same monitor can choose
// only from what is left. The caller must store the returned head in firstMode, which may still
// point to a deleted mode.
ModeLine *pruneModes(MonitorConfig *monitor, const ScreenConfig *screen)
{
    ModeLine *first = nullptr, *last = nullptr;
    for (ModeLine *mode = monitor->firstMode; mode;) {
        // Both branches below destroy or overwrite this link, so it is read first.
        ModeLine *next = mode->next;
        if (checkMode(screen, mode, monitor, xf86Config.verbose != 0) != 0) {
            delete mode;
        } else {
            mode->prev = last;
            mode->next = nullptr;
            if (last)
                last->next = mode;
            else
                first = mode;
            last = mode;
        }
        mode = next;
    }
    monitor->lastMode = last;
    return first;
}

// The index of the clock closest to the wanted one. Of two equally close clocks the first wins,
// and a screen without clocks gives 0, so the caller must know that there are some.
int nearestClockIndex(const ScreenConfig *screen, int clockKhz)
{
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < screen->clockCount; ++i) {
        long distance = std::labs(static_cast<long>(screen->clocks[i]) - clockKhz);
        // The negative start value makes the first clock win without a comparison.
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// ---------------------------------------------------------------- Display

namespace {

// Takes the weight as one number or as three: "565" and "5 6 5" both give 5, 6 and 5.
int readWeight(DisplayConfig &d)
{
    int red;
    if (readNumber(red, "Display weight expected"))
        return 1;
    // A number of two or more digits is taken as the packed form, and its last three digits are
    // used. A single digit is the red weight, with green and blue still to come.
    if (red > 9) {
        d.weight[0] = static_cast<uint16_t>(red / 100 % 10);
        d.weight[1] = static_cast<uint16_t>(red / 10 % 10);
        d.weight[2] = static_cast<uint16_t>(red % 10);
        return 0;
    }
    int green, blue;
    if (readNumber(green, "Display weight expected") || readNumber(blue, "Display weight expected"))
        return 1;
    d.weight[0] = static_cast<uint16_t>(red);
    d.weight[1] = static_cast<uint16_t>(green);
    d.weight[2] = static_cast<uint16_t>(blue);
    return 0;
}

int readColour(uint16_t *colour)
{
    for (int i = 0; i < 3; ++i) {
        int c;
        if (readNumber(c, "RGB value expected"))
            return 1;
        // Brings the value into 0 to 63, so 70 becomes 6. The unsigned cast keeps a negative
        // number from leaving a negative remainder.
        colour[i] = static_cast<uint16_t>(static_cast<unsigned>(c) % 64);
    }
    return 0;
}

// Collects the names into a ring whose first entry's prev is the last one. At least one name is
// needed. A second Modes line replaces the first, along with the driver values set on it.
int readModes(DisplayConfig &d)
{
    int token = nextToken(nullptr);
    if (token != TOKEN_STRING)
        return reportConfigError("Mode name expected");
    ModeLine *first = nullptr;
    while (token == TOKEN_STRING) {
        ModeLine *m = new ModeLine;
        m->name = val.str;
        if (!first) {
            first = m;
            m->prev = m->next = m;
        } else {
            // The new entry goes between the last and the first. first->prev must change last, as
            // the lines before it still use it to find the old last entry.
            m->prev = first->prev;
            m->next = first;
            first->prev->next = m;
            first->prev = m;
        }
        token = nextToken(nullptr);
    }
    // The names end at the first token that is not a string. That token belongs to the next line,
    // so it is handed back for the caller's loop.
    pushedToken = token;
    d.setModes(first);
    return 0;
}

// InvertVCLK, BlankDelay and EarlySC: a value for one mode of the Modes
// line, or for all of them with "*".
int readModeValue(DisplayConfig &d, int kind)
{
    // The values are stored on the ring's entries, so the ring must exist first.
    if (!d.modes)
        return reportConfigError("This must be after the Modes line");
    if (nextToken(nullptr) != TOKEN_STRING)
        return reportConfigError("Mode name expected");
    // Copied now, because reading the value overwrites val.
    std::string name = val.str;
    int value;
    if (kind == VALUE_BLANKDELAY) {
        if (readBlankDelay(value))
            return 1;
    } else {
        if (nextToken(nullptr) != TOKEN_NUMBER || val.num > 1)
            return reportConfigError("0 or 1 expected");
        value = static_cast<int>(val.num);
    }
    bool matched = false;
    ModeLine *m = d.modes;
    do {
        // Slot 0 holds one bit for each kind that was given and the slot of that number holds the
        // value: EarlySC 1 sets bit 3, adding 8 to slot 0, and puts 1 in slot 3. Names that occur
        // twice in the ring are both set.
        if (name == "*" || m->name == name) {
            if (!m->driverValues)
                m->driverValues = std::make_unique<std::array<int, 4>>();
            (*m->driverValues)[0] |= 1 << kind;
            (*m->driverValues)[kind] = value;
            matched = true;
        }
        m = m->next;
    } while (m != d.modes);
    if (!matched)
        return reportConfigError("No mode of that name in the Modes line");
    return 0;
}

} // namespace

// Reads up to EndSubSection into the caller's record. Each helper returns non-zero after its own
// message, so the loop only passes the failure on. An unknown keyword is an error here even for a
// scratch screen, unlike in the Screen section around it.
int readDisplaySubsection(DisplayConfig *display, bool scratch)
{
    DisplayConfig &d = *display;
    bool visualGiven = false;
    for (;;) {
        int token = nextToken(displayTable);
        int error = 0;
        switch (token) {
        case TOKEN_ENDSUBSECTION:
            return 0;
        case TOKEN_EOF:
            return configFatalError("Unexpected EOF (missing EndSubSection)");
        case 76: error = readNumber(d.depth, "Display depth expected"); break;
        case 77: error = readWeight(d); break;
        case 72:
            // The second number is read only if the first one was good, so one fault gives one
            // message.
            error = readNumber(d.viewportX, "Viewport X expected") ||
                    readNumber(d.viewportY, "Viewport Y expected");
            break;
        case 71:
            error = readNumber(d.virtualX, "Virtual X expected") || readNumber(d.virtualY, "Virtual Y expected");
            break;
        case 73:
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("Visual name expected");
            if (visualGiven && !scratch)
                return reportConfigError("Only one default visual may be specified");
            // The result becomes the screen's default visual, which endScreenSection uses as an
            // index into visualNames when it is above 0.
            d.visual = nextStringToken(visualTable) - 90;
            visualGiven = true;
            break;
        case 74: error = readColour(d.blackColour); break;
        case 75: error = readColour(d.whiteColour); break;
        case 70: error = readModes(d); break;
        case 12: error = readOption(d.options, d.driverOptions); break;
        case 78: error = readModeValue(d, VALUE_INVERTVCLK); break;
        case 79: error = readModeValue(d, VALUE_BLANKDELAY); break;
        case 80: error = readModeValue(d, VALUE_EARLYSC); break;
        default:
            return reportConfigError("Display subsection keyword expected");
        }
        if (error)
            return 1;
    }
}

// ---------------------------------------------------------------- Screen

namespace {

// The addresses and the instance a screen takes from its device only when
// the device gives them, with their verbose lines in the order they come.
struct BaseField {
    uint32_t bit;
    int DeviceConfig::*device;
    int ScreenConfig::*screen;
    const char *verbose;
};

const BaseField baseFields[] = {
    {GIVEN_IOBASE, &DeviceConfig::ioBase, &ScreenConfig::ioBase,
     "%s %s: Direct Access Register I/O Base Address: %x\n"},
    {GIVEN_DACBASE, &DeviceConfig::dacBase, &ScreenConfig::dacBase, "%s %s: DAC Base I/O Address: %x\n"},
    {GIVEN_COPBASE, &DeviceConfig::copBase, &ScreenConfig::copBase,
     "%s %s: Coprocessor Base Memory Address: %x\n"},
    {GIVEN_POSBASE, &DeviceConfig::posBase, &ScreenConfig::posBase, "%s %s: POS Base Address: %x\n"},
    {GIVEN_BIOSBASE, &DeviceConfig::biosBase, &ScreenConfig::biosBase, "%s %s: BIOS Base Address: %x\n"},
    {GIVEN_MEMBASE, &DeviceConfig::memBase, &ScreenConfig::memBase, "%s %s: Memory Base Address: %x\n"},
    {GIVEN_VGABASE, &DeviceConfig::vgaBase, &ScreenConfig::vgaBase, "%s %s: VGA Aperture Base Address: %x\n"},
    {GIVEN_INSTANCE, &DeviceConfig::instance, &ScreenConfig::instance, nullptr},
};

// Copies the device's values into the screen, so that what a Display adds later changes the screen
// alone. The device pointer leads into the global deque and must not outlive
// releaseMonitorsAndDevices.
void takeDevice(ScreenConfig &s, DeviceConfig &d)
{
    s.device = &d;
    s.chipset = d.chipset;
    s.ramdac = d.ramdac;
    for (int i = 0; i < 4; ++i)
        s.dacSpeeds[i] = d.dacSpeeds[i];
    s.clockCount = d.clockCount;
    for (int i = 0; i < d.clockCount; ++i)
        s.clocks[i] = d.clocks[i];
    s.options = d.options;
    s.clockChips = d.clockChips;
    s.given = d.given;
    s.videoRam = d.videoRam;
    s.speedUp = d.speedUp;
    s.clockProg = d.clockProg;
    s.s3MAdjust = d.s3MAdjust;
    s.s3NAdjust = d.s3NAdjust;
    s.s3MClk = d.s3MClk;
    s.s3RefClock = d.s3RefClock;
    s.s3BlankDelay = d.s3BlankDelay;
    s.chipId = d.chipId;
    s.chipRev = d.chipRev;
    s.memClock = d.memClock;
    s.lcdClock = d.lcdClock;
    s.textClock = d.textClock;
    s.driverOptions = d.driverOptions; // the screen's own copy
    // A field that the device does not give keeps the screen's earlier value, such as the default
    // BIOS base.
    for (const BaseField &b : baseFields)
        if (d.given.words[0] & b.bit)
            s.*b.screen = d.*b.device;
}

// The first record whose identifier is the name; records without one are
// passed over.
template <typename Record> Record *findByIdentifier(std::deque<Record> &records, const std::string &name)
{
    for (Record &r : records)
        if (r.identifier && *r.identifier == name)
            return &r;
    return nullptr;
}

// The depth that can stand in for another: 15 and 16 for each other, and 24 and 32 only when wide.
// The -1 for no partner is then looked up like a depth, so it finds a Display whose depth is -1.
int partnerDepth(int depth, bool wide)
{
    switch (depth) {
    case 15: return 16;
    case 16: return 15;
    case 24: return wide ? 32 : -1;
    case 32: return wide ? 24 : -1;
    default: return -1;
    }
}

const DisplayConfig *firstOfDepth(const std::vector<DisplayConfig> &displays, int depth)
{
    for (const DisplayConfig &d : displays)
        if (d.depth == depth)
            return &d;
    return nullptr;
}

// The Display that matches the screen's depth, or the -bpp depth of the
// first screen that had to choose.
const DisplayConfig *chooseDisplay(ScreenConfig &s, int driver, const std::vector<DisplayConfig> &displays)
{
    ParsedConfig &c = xf86Config;
    const DisplayConfig *chosen;
    if (c.defaultDepth < 0) {
        // A lone Display is taken whatever its depth, and defaultDepth stays unset for the next
        // screen.
        if (displays.size() == 1)
            return &displays[0];
        // From here on the depth binds later screens as well. With a screen depth of 16 and
        // Displays for 8 and 15, the one for 15 is chosen and defaultDepth becomes 16.
        c.defaultDepth = s.depth;
        chosen = firstOfDepth(displays, s.depth);
        if (!chosen)
            chosen = firstOfDepth(displays, partnerDepth(s.depth, true));
        if (!chosen)
            configFatalError("No \"Display\" subsection for default depth %d\n", s.depth);
        return chosen;
    }
    // A lone Display without a depth serves any depth.
    if (displays.size() == 1 && displays[0].depth < 0)
        return &displays[0];
    chosen = firstOfDepth(displays, c.defaultDepth);
    if (!chosen)
        chosen = firstOfDepth(displays, partnerDepth(c.defaultDepth, false));
    if (chosen)
        return chosen;
    // These drivers take the first Display rather than fail when none has the asked depth.
    if (driver >= DRIVER_VGA2 && driver <= DRIVER_VGA16)
        return &displays[0];
    configFatalError("No \"Display\" subsection for -bpp depth %d\n", c.defaultDepth);
    return nullptr;
}

// Puts the chosen Display's values over the screen's. The options are added to those from the
// device instead of replacing them.
void takeDisplay(ScreenConfig &s, const DisplayConfig &d)
{
    ParsedConfig &c = xf86Config;
    // The common depth goes before the Display's own, so a Display for 15 chosen in place of 16
    // leaves the screen at 16. With neither given the screen keeps the depth it had.
    if (c.defaultDepth > 0)
        s.depth = c.defaultDepth;
    else if (d.depth > 0)
        s.depth = d.depth;
    s.viewportX = d.viewportX;
    s.viewportY = d.viewportY;
    s.virtualX = d.virtualX;
    s.virtualY = d.virtualY;
    // Only borrowed: the ring stays with the Display, which must live as long as the screen uses
    // it.
    s.modes = d.modes;
    for (int i = 0; i < 3; ++i) {
        s.whiteColour[i] = d.whiteColour[i];
        s.blackColour[i] = d.blackColour[i];
    }
    s.defaultVisual = d.visual;
    s.options |= d.options;
    joinDriverOptions(s.driverOptions, d.driverOptions);
}

// Settles textClockIndex for a screen with a ClockProg line; others are left alone. Returns 1 when
// the listed clocks have none near enough to the text clock.
int checkTextClock(ScreenConfig &s)
{
    const char *name = s.name.c_str();
    if (!s.clockProg)
        return 0;
    if (s.clockCount == 0) {
        if (!s.clockChips.test(0)) {
            s.clockChips.set(0);
            configErrorF("%s: No clock line specified: assuming programmable clocks\n", name);
        }
        // With programmable clocks there is no list to point into, so this holds the text clock
        // itself and not an index. The bit is now set, so the search below is passed over.
        s.textClockIndex = s.textClock;
    }
    if (s.textClock > 0 && !s.clockChips.test(0)) {
        // With clocks of 25175 and 28322, a text clock of 28000 takes index 1, being 322 kHz off.
        // A text clock of 35000 is refused, as the nearest is 6678 kHz away and the limit is 2000.
        s.textClockIndex = nearestClockIndex(&s, s.textClock);
        int used = s.clocks[s.textClockIndex];
        if (std::labs(static_cast<long>(used) - s.textClock) > 2000)
            return configFatalError("There is no defined dot-clock matching the text clock\n");
        configErrorF("%s %s: text clock = %7.3f, clock used = %7.3f\n", GIVEN, name, s.textClock / 1000.0,
                     used / 1000.0);
    }
    return 0;
}

void reportBases(const ScreenConfig &s)
{
    const char *name = s.name.c_str();
    for (const BaseField &b : baseFields)
        if (b.verbose && (s.given.words[0] & b.bit))
            configErrorF(b.verbose, GIVEN, name, static_cast<unsigned>(s.*b.screen));
    if (s.clockProg) {
        configErrorF("%s %s: ClockProg: \"%s\"", GIVEN, name, s.clockProg->c_str());
        if (s.textClock > 0)
            configErrorF(", Text Clock: %7.3f\n", s.textClock / 1000.0);
        configErrorF("\n");
    }
}

// Finishes a screen that is kept. The Display is chosen and copied first, then the list is stored
// and the references are checked.
int endScreenSection(ScreenConfig &s, int driver, std::vector<DisplayConfig> &displays)
{
    if (displays.empty())
        return configFatalError("A \"Display\" subsection is required in each \"Screen\" section\n");
    const DisplayConfig *chosen = chooseDisplay(s, driver, displays);
    if (!chosen)
        return 1;
    takeDisplay(s, *chosen);
    // Moving the vector hands over its elements in place, so the ring that the screen has just
    // borrowed stays valid. The subtraction gives a valid index because readScreenSection has
    // checked the driver's range.
    xf86Config.displayLists[driver - DRIVER_SVGA] = std::move(displays);
    if (!s.monitor)
        return reportConfigError("A screen must specify a monitor");
    if (!s.device)
        return reportConfigError("A screen must specify a device");
    // closingChecks needs at least one screen to have come this far.
    xf86Config.graphicsConfigured = true;
    if (checkTextClock(s))
        return 1;
    if (s.defaultVisual > 0) {
        // visualNames is indexed just below, so a larger value must be stopped here. Zero and
        // negative values mean that nothing is reported.
        if (s.defaultVisual > 5)
            return reportConfigError("unknown visual type");
        configErrorF("%s %s: Default visual: %s\n", GIVEN, s.name.c_str(), visualNames[s.defaultVisual]);
    }
    reportBases(s);
    return 0;
}

// Earlier screens' copies of a monitor share its mode list: after a later
// screen has deleted modes from it, their ends are the monitor's again
// (a copy holding a deleted first mode would point at freed memory).
void followPrunedModes(const MonitorConfig &m)
{
    // The copies are found by identifier, as they keep no pointer to the monitor they came from.
    for (ScreenConfig &other : xf86Config.screens)
        if (other.monitor && other.monitor->identifier == m.identifier) {
            other.monitor->firstMode = m.firstMode;
            other.monitor->lastMode = m.lastMode;
        }
}

int readScreenTime(unsigned &field, bool scratch, const char *message)
{
    int minutes;
    if (readNumber(minutes, message))
        return 1;
    // Minutes become milliseconds, so 10 is stored as 600000. A scratch screen's number is read to
    // keep the parser in step but is not stored, because these times are global.
    if (!scratch)
        field = static_cast<unsigned>(minutes) * 60000u;
    return 0;
}

} // namespace

// Reads one Screen section and returns 0 or an error. A scratch screen goes through the same
// syntax, and its device and monitor must be declared too, but it needs no Display and its record
// is dropped at the end.
int readScreenSection()
{
    ParsedConfig &c = xf86Config;
    // The driver decides which record the rest of the section fills, so its line has to come
    // first.
    if (nextToken(screenTable) != 1110)
        return reportConfigError("The screen section must begin with the 'driver' line");
    if (nextToken(nullptr) != TOKEN_STRING)
        return reportConfigError("Driver name expected");
    int driver = nextStringToken(configProfile().drivers);
    if (driver < DRIVER_SVGA || driver > DRIVER_CORVANE)
        return reportConfigError("Not a recognized driver name");

    const int index = driverIndexOf(driver);
    const bool scratch = index < 0;
    ScreenConfig scratchRecord;
    ScreenConfig &s = scratch ? scratchRecord : c.screens[index];
    // Clears what an earlier read or section may have left in this slot. The name and the default
    // depth are not touched and still come from resetConfigDefaults.
    if (!scratch) {
        s.configured = true;
        s.screenNumber = c.nextScreenNumber++;
        s.driverIndex = index;
        s.viewportX = s.viewportY = s.virtualX = s.virtualY = -1;
        s.defaultVisual = -1;
        s.modes = nullptr;
        s.textClockIndex = -1;
        for (int i = 0; i < 3; ++i) {
            s.blackColour[i] = 0;
            s.whiteColour[i] = 63;
        }
        s.monitor.reset();
        s.device = nullptr;
    }
    // The clocks arrive with the Device line. A Monitor line before it has its modes checked
    // without clocks, so modes that give a clock index instead of a frequency are then deleted.
    s.clockCount = 0;
    const char *name = s.name.c_str();
    std::vector<DisplayConfig> displays;

    for (;;) {
        int token = nextToken(screenTable);
        int error = 0;
        switch (token) {
        case TOKEN_ENDSECTION:
            return scratch ? 0 : endScreenSection(s, driver, displays);
        case TOKEN_EOF:
            return configFatalError("Unexpected EOF (missing EndSection?)");
        case 1111: {
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("Device name expected");
            DeviceConfig *d = findByIdentifier(c.devices, val.str);
            if (!d)
                return reportConfigError("Not a declared device");
            takeDevice(s, *d);
            // For a scratch screen the line is parsed in silence, since the screen will not be
            // used.
            if (!scratch)
                configErrorF("%s %s: Graphics device ID: \"%s\"\n", GIVEN, name, d->identifier->c_str());
            break;
        }
        case 1112: {
            if (nextToken(nullptr) != TOKEN_STRING)
                return reportConfigError("Monitor name expected");
            MonitorConfig *m = findByIdentifier(c.monitors, val.str);
            if (!m)
                return reportConfigError("Not a declared monitor");
            if (!scratch) {
                configErrorF("%s %s: Monitor ID: \"%s\"\n", GIVEN, name, m->identifier->c_str());
                // The order matters: the new head is stored, then passed to the copies of earlier
                // screens, and only then is this screen's copy made. A copy taken earlier could
                // hold a pointer to a deleted mode.
                m->firstMode = pruneModes(m, &s);
                followPrunedModes(*m);
                s.monitor = std::make_unique<MonitorConfig>(*m);
            }
            break;
        }
        case 1113: error = readNumber(s.screenNumber, "Screen number expected"); break;
        case 1114: error = readScreenTime(c.blankTime, scratch, "Screensaver blank time expected"); break;
        case 1115: error = readScreenTime(c.standbyTime, scratch, "Screensaver standby time expected"); break;
        case 1116: error = readScreenTime(c.suspendTime, scratch, "Screensaver suspend time expected"); break;
        case 1117: error = readScreenTime(c.offTime, scratch, "Screensaver off time expected"); break;
        case 1118: error = readNumber(s.depth, "Default color depth expected"); break;
        case 1119: {
            int rate;
            if (readNumber(rate, "Vertical refresh rate expected"))
                return 1;
            // A profile can hold on to its own rate. The line is still read, and the message shows
            // the rate in force, which may differ from the one in the file.
            if (!configProfile().keepRefreshRate)
                c.refreshRate = rate;
            if (!scratch)
                configErrorF("%s %s: Vertical refresh rate: %d Hz\n", GIVEN, name, c.refreshRate);
            break;
        }
        case TOKEN_SUBSECTION:
            if (nextToken(nullptr) != TOKEN_STRING || NameCompare(val.str.c_str(), "display") != 0)
                return reportConfigError("You must say \"Display\" here");
            // Growing the vector may move the Displays read before. Their rings move with them,
            // but a pointer to a Display would not survive, so only the newest one is passed on.
            displays.emplace_back();
            error = readDisplaySubsection(&displays.back(), scratch);
            break;
        default:
            // A scratch screen passes over keywords it does not know.
            if (!scratch)
                return reportConfigError("Screen section keyword expected");
        }
        if (error)
            return 1;
    }
}

} // namespace kxconfig
