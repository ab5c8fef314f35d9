// The server's reading of XF86Config: the package's one reader, told to
// read only Device, Monitor and Screen sections, to give every Screen
// driver this server has a record and to drop the others, to send its
// messages through ErrorF and to end the server through FatalError. The
// Screen section of each configured driver then fills that driver's
// ScrnInfoRec.
//
// The reader's header comes first: the layer's mode-flag and driver macros
// would otherwise rewrite the reader's enumerators of the same names.
#include "xf86config.h"

#include <stdlib.h>
#include <string.h>

#include "xf86.h"
#include "xf86corvane.h"

namespace {

using kxconfig::ScreenConfig;

void toErrorF(void *, const char *text) { ErrorF("%s", text); }
// The reader's fatal block is its text and a newline.
void toFatalError(void *, const char *text) { FatalError("%s\n", text); }
// After a "Config Error" block.
void readFailed(void *) { FatalError("Errors found in the configuration file\n"); }

char *copyOf(const std::optional<std::string> &text) { return text ? strdup(text->c_str()) : nullptr; }

void copyBits(OFlagSet &to, const kxconfig::BitSet256 &from)
{
    for (int i = 0; i < MAX_OFLAGS / 32; ++i)
        to.bits[i] = from.words[i];
}

// --- keywords the driver takes ---

// A driver without a list takes every keyword.
bool takesKeyword(const ScrnInfoRec &driver, int token)
{
    if (!driver.validTokens)
        return true;
    for (const int *t = driver.validTokens; *t != -1; ++t)
        if (*t == token)
            return true;
    return false;
}

// The keywords of the kinds a driver lists that its Device and Display
// gave, each checked against the driver's list.
void checkKeywords(const ScrnInfoRec &driver, const ScreenConfig &s)
{
    const uint32_t given = s.given.words[0];
    const bool anyOption = s.options.any() || !s.driverOptions.empty();
    struct {
        bool present;
        int token;
        const kxconfig::ConfigKeyword *table;
    } const used[] = {
        {s.clockCount > 0, KEYWORD_CLOCKS, kxconfig::deviceTable},
        {anyOption, KEYWORD_OPTION, kxconfig::deviceTable},
        {(given & kxconfig::GIVEN_VIDEORAM) != 0, KEYWORD_VIDEORAM, kxconfig::deviceTable},
        {(given & kxconfig::GIVEN_SPEEDUP) != 0, s.speedUp ? KEYWORD_SPEEDUP : KEYWORD_NOSPEEDUP,
         kxconfig::deviceTable},
        {s.clockProg.has_value(), KEYWORD_CLOCKPROG, kxconfig::deviceTable},
        {s.modes != nullptr, KEYWORD_MODES, kxconfig::displayTable},
        {s.virtualX > 0, KEYWORD_VIRTUAL, kxconfig::displayTable},
        {s.viewportX >= 0, KEYWORD_VIEWPORT, kxconfig::displayTable},
        {s.defaultVisual >= 0 && s.defaultVisual <= 5, KEYWORD_STATICGRAY + s.defaultVisual, kxconfig::visualTable},
    };
    for (const auto &u : used)
        if (u.present && !takesKeyword(driver, u.token))
            FatalError("The %s driver does not take the \"%s\" keyword\n", driver.name,
                       kxconfig::tokenToString(u.table, u.token));
}

// --- modes and monitor ---

DisplayModePtr newMode(const std::string &name)
{
    DisplayModePtr m = static_cast<DisplayModePtr>(Xcalloc(sizeof(DisplayModeRec)));
    m->name = strdup(name.c_str());
    return m;
}

void append(DisplayModePtr &first, DisplayModePtr m)
{
    if (!first) {
        first = m->next = m->prev = m;
        return;
    }
    m->prev = first->prev;
    m->next = first;
    first->prev->next = m;
    first->prev = m;
}

// The Modes names of the Display, in their order, as the screen's ring.
DisplayModePtr modeRing(const kxconfig::ModeLine *names)
{
    DisplayModePtr first = nullptr;
    const kxconfig::ModeLine *n = names;
    do {
        append(first, newMode(n->name));
        n = n->next;
    } while (n && n != names);
    return first;
}

MonPtr monitorRecord(const kxconfig::MonitorConfig &m)
{
    MonPtr mon = static_cast<MonPtr>(Xcalloc(sizeof(MonRec)));
    mon->id = copyOf(m.identifier);
    mon->vendor = copyOf(m.vendor);
    mon->model = copyOf(m.model);
    mon->n_hsync = m.hsyncCount;
    for (int i = 0; i < m.hsyncCount && i < MAX_HSYNC; ++i)
        mon->hsync[i] = {m.hsync[i].low, m.hsync[i].high};
    mon->n_vrefresh = m.vrefreshCount;
    for (int i = 0; i < m.vrefreshCount && i < MAX_VREFRESH; ++i)
        mon->vrefresh[i] = {m.vrefresh[i].low, m.vrefresh[i].high};
    for (const kxconfig::ModeLine *l = m.firstMode; l; l = l->next) {
        DisplayModePtr d = newMode(l->name);
        d->Clock = l->clock;
        d->HDisplay = l->hDisplay;
        d->HSyncStart = l->hSyncStart;
        d->HSyncEnd = l->hSyncEnd;
        d->HTotal = l->hTotal;
        d->HSkew = l->hSkew;
        d->VDisplay = l->vDisplay;
        d->VSyncStart = l->vSyncStart;
        d->VSyncEnd = l->vSyncEnd;
        d->VTotal = l->vTotal;
        d->Flags = l->flags;
        append(mon->Modes, d);
        if (l == m.lastMode)
            break;
    }
    mon->Last = mon->Modes ? mon->Modes->prev : nullptr;
    return mon;
}

// --- the screen record ---

void fillScreen(ScrnInfoRec &d, const ScreenConfig &s)
{
    checkKeywords(d, s);
    const uint32_t given = s.given.words[0];
    auto flag = [&d](int bit) { OFLG_SET(bit, &d.xconfigFlag); };

    d.configured = TRUE;
    d.defaultVisual = s.defaultVisual;
    d.width = 240;
    d.height = 180;
    copyBits(d.options, s.options);
    copyBits(d.clockOptions, s.clockChips);
    if (s.chipset) {
        d.chipset = copyOf(s.chipset);
        flag(XCONFIG_CHIPSET);
    }
    if (s.ramdac) {
        d.ramdac = copyOf(s.ramdac);
        flag(XCONFIG_RAMDAC);
    }
    if (s.dacSpeeds[0] > 0)
        flag(XCONFIG_DACSPEED);
    for (int i = 0; i < MAXDACSPEEDS; ++i)
        d.dacSpeeds[i] = s.dacSpeeds[i];
    if (s.clockCount > 0) {
        d.clocks = s.clockCount < MAXCLOCKS ? s.clockCount : MAXCLOCKS;
        memcpy(d.clock, s.clocks, sizeof(int) * size_t(d.clocks));
        flag(XCONFIG_CLOCKS);
    }
    if (given & kxconfig::GIVEN_VIDEORAM) {
        d.videoRam = s.videoRam;
        flag(XCONFIG_VIDEORAM);
    }
    if (given & kxconfig::GIVEN_SPEEDUP) {
        d.speedup = static_cast<unsigned long>(s.speedUp);
        flag(XCONFIG_SPEEDUP);
    }
    if (s.clockProg) {
        d.clockprog = copyOf(s.clockProg);
        flag(XCONFIG_CLOCKPROG);
    }
    if (s.textClock > 0)
        d.textClockFreq = s.textClock;
    struct {
        uint32_t bit;
        int flag;
        int value;
    } const bases[] = {
        {kxconfig::GIVEN_BIOSBASE, XCONFIG_BIOSBASE, s.biosBase}, {kxconfig::GIVEN_MEMBASE, XCONFIG_MEMBASE, s.memBase},
        {kxconfig::GIVEN_IOBASE, XCONFIG_IOBASE, s.ioBase},       {kxconfig::GIVEN_DACBASE, XCONFIG_DACBASE, s.dacBase},
        {kxconfig::GIVEN_COPBASE, XCONFIG_COPBASE, s.copBase},    {kxconfig::GIVEN_POSBASE, XCONFIG_POSBASE, s.posBase},
        {kxconfig::GIVEN_VGABASE, XCONFIG_VGABASE, s.vgaBase},
    };
    for (const auto &b : bases)
        if (given & b.bit)
            flag(b.flag);
    d.BIOSbase = s.biosBase;
    if (given & kxconfig::GIVEN_MEMBASE)
        d.MemBase = static_cast<unsigned int>(s.memBase);
    d.IObase = static_cast<unsigned>(s.ioBase);
    d.DACbase = static_cast<unsigned>(s.dacBase);
    d.COPbase = static_cast<unsigned>(s.copBase);
    d.POSbase = static_cast<unsigned>(s.posBase);
    d.VGAbase = static_cast<unsigned>(s.vgaBase);
    if (given & kxconfig::GIVEN_INSTANCE) {
        d.instance = s.instance;
        flag(XCONFIG_INSTSET);
    }
    d.s3Madjust = s.s3MAdjust;
    d.s3Nadjust = s.s3NAdjust;
    d.s3MClk = s.s3MClk;
    d.s3RefClk = s.s3RefClock;
    d.s3BlankDelay = s.s3BlankDelay;
    d.chipID = s.chipId;
    d.chipRev = s.chipRev;
    d.MemClk = s.memClock;
    d.LCDClk = s.lcdClock;
    if (s.virtualX > 0) {
        d.virtualX = s.virtualX;
        d.virtualY = s.virtualY;
        flag(XCONFIG_VIRTUAL);
    }
    if (s.viewportX >= 0) {
        d.frameX0 = s.viewportX;
        d.frameY0 = s.viewportY;
        flag(XCONFIG_VIEWPORT);
    }
    d.blackColour = {s.blackColour[0], s.blackColour[1], s.blackColour[2]};
    d.whiteColour = {s.whiteColour[0], s.whiteColour[1], s.whiteColour[2]};
    d.modes = s.modes ? modeRing(s.modes) : nullptr;
    d.monitor = s.monitor ? monitorRecord(*s.monitor) : nullptr;
    if (xf86bpp < 0 && s.depth > 0)
        xf86bpp = s.depth;
}

} // namespace

void xf86Config(void)
{
    kxconfig::ParsedConfig &c = kxconfig::xf86Config;
    kxconfig::resetConfigDefaults("/usr/X11R6");

    // One record for each screen driver of the server, named as the driver.
    static int drivers[kxconfig::SCREEN_COUNT + 1];
    int n = 0;
    for (int i = 0; i < xf86MaxScreens && n < kxconfig::SCREEN_COUNT && xf86ScreenNames[i] != -1; ++i) {
        drivers[n] = xf86ScreenNames[i];
        c.screens[n].name = xf86Screens[i]->name ? xf86Screens[i]->name : "";
        c.screens[n].depth = xf86Screens[i]->depth > 0 ? xf86Screens[i]->depth : 8;
        ++n;
    }
    drivers[n] = -1;
    c.defaultDepth = xf86bpp > 0 ? xf86bpp : -1;
    c.verbose = xf86Verbose ? 2 : 0; // -quiet: modes leave the monitor without a word
    c.refreshRate = corvaneRefreshRate;

    kxconfig::ConfigProfile profile;
    profile.allSections = false;
    profile.screenDrivers = drivers;
    profile.fileName = xf86ConfigFile;
    profile.keepRefreshRate = corvaneRefreshFromCommandLine != 0; // -vfreq was given
    kxconfig::setConfigProfile(profile);
    kxconfig::ConfigOutput output;
    output.message = toErrorF;
    output.fatal = toFatalError;
    output.failed = readFailed;
    kxconfig::setConfigOutput(output);

    kxconfig::readConfigFile(); // a failure does not return
    corvaneRefreshRate = c.refreshRate;

    for (int i = 0; i < n; ++i)
        if (c.screens[i].configured)
            fillScreen(*xf86Screens[i], c.screens[i]);
}
