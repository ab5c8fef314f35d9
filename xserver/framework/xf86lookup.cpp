// Modes of a screen: the configured names looked up among the monitor's
// modes and matched against the driver's clocks, modes removed from the
// screen's ring, and the driver's check of the options it was given.
#include <stdlib.h>
#include <string.h>

// The reader's header first: the layer's mode-flag and driver macros
// would otherwise rewrite the reader's enumerators of the same names.
#include "xf86config.h"
#include "xf86.h"

namespace {

constexpr int kClockTolerance = 2000; // kHz

// The vertical refresh of a monitor mode in Hz (its Clock is in kHz).
double refreshOf(const DisplayModeRec &m)
{
    if (m.HTotal <= 0 || m.VTotal <= 0)
        return 0.0;
    double refresh = m.Clock * 1000.0 / (double(m.HTotal) * m.VTotal);
    if (m.Flags & V_INTERLACE)
        refresh *= 2.0;
    if (m.Flags & V_DBLSCAN)
        refresh /= 2.0;
    return refresh;
}

// The index of the driver clock nearest to the mode's clock, among those
// the hardware may run, or -1 when none lies within the tolerance.
int matchingClock(const ScrnInfoRec &driver, int clock)
{
    int best = -1, bestGap = kClockTolerance + 1;
    for (int i = 0; i < driver.clocks && i < MAXCLOCKS; ++i) {
        if (driver.clock[i] > driver.maxClock)
            continue;
        int gap = abs(clock - driver.clock[i]);
        if (gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

void takeTiming(DisplayModePtr target, const DisplayModeRec &from, const ScrnInfoRec &driver, int clockIndex)
{
    target->Clock = clockIndex;
    target->SynthClock = driver.clock[clockIndex];
    target->HDisplay = from.HDisplay;
    target->HSyncStart = from.HSyncStart;
    target->HSyncEnd = from.HSyncEnd;
    target->HTotal = from.HTotal;
    target->HSkew = from.HSkew;
    target->VDisplay = from.VDisplay;
    target->VSyncStart = from.VSyncStart;
    target->VSyncEnd = from.VSyncEnd;
    target->VTotal = from.VTotal;
    target->Flags = from.Flags;

    // The hardware counts an interlaced frame's lines per field and a
    // double-scanned mode's lines twice.
    int vScale = 1, vDivide = 1;
    if (from.Flags & V_INTERLACE)
        vDivide = 2;
    if (from.Flags & V_DBLSCAN)
        vScale = 2;
    target->CrtcHDisplay = from.HDisplay;
    target->CrtcHSyncStart = from.HSyncStart;
    target->CrtcHSyncEnd = from.HSyncEnd;
    target->CrtcHTotal = from.HTotal;
    target->CrtcHSkew = from.HSkew;
    target->CrtcVDisplay = from.VDisplay * vScale / vDivide;
    target->CrtcVSyncStart = from.VSyncStart * vScale / vDivide;
    target->CrtcVSyncEnd = from.VSyncEnd * vScale / vDivide;
    target->CrtcVTotal = from.VTotal * vScale / vDivide;
    target->CrtcHAdjusted = FALSE;
    target->CrtcVAdjusted = FALSE;
}

// The option's name in the configuration file (the first of its aliases).
const char *optionName(int token)
{
    for (const kxconfig::ConfigOptionName *o = kxconfig::optionNames; o->token != -1; ++o)
        if (o->token == token)
            return o->name;
    return "?";
}

} // namespace

Bool xf86LookupMode(DisplayModePtr target, ScrnInfoPtr driver, int flags)
{
    if (xf86BestRefresh)
        flags |= LOOKUP_BEST_REFRESH;
    const DisplayModeRec *best = nullptr;
    int bestClock = -1;
    double bestRefresh = -1.0;
    Bool named = FALSE, tooHigh = FALSE;
    DisplayModePtr first = driver->monitor ? driver->monitor->Modes : nullptr;
    for (DisplayModePtr p = first; p; p = p->next == first ? nullptr : p->next) {
        if (!p->name || !target->name || strcmp(p->name, target->name) != 0)
            continue;
        named = TRUE;
        if (p->Clock > driver->maxClock) {
            tooHigh = TRUE;
            continue;
        }
        int index = matchingClock(*driver, p->Clock);
        if (index < 0 || abs(p->Clock - driver->clock[index]) > kClockTolerance)
            continue;
        double refresh = refreshOf(*p);
        if (!best || ((flags & LOOKUP_BEST_REFRESH) && refresh > bestRefresh)) {
            best = p;
            bestClock = index;
            bestRefresh = refresh;
        }
        if (!(flags & LOOKUP_BEST_REFRESH))
            break;
    }
    if (!best) {
        if (!named)
            ErrorF("(--) %s: There is no mode definition named \"%s\"\n", driver->name, target->name);
        else if (tooHigh)
            ErrorF("(--) %s: Clock for mode \"%s\" is too high for the configured hardware.\n"
                   "\tLimit is %7.3f MHz\n",
                   driver->name, target->name, driver->maxClock / 1000.0);
        else
            ErrorF("(--) %s: There is no defined dot-clock matching mode \"%s\"\n", driver->name, target->name);
        return FALSE;
    }
    takeTiming(target, *best, *driver, bestClock);
    if (driver->ValidMode && driver->ValidMode(target, xf86Verbose, 0) != MODE_OK)
        return FALSE;
    return TRUE;
}

void xf86DeleteMode(ScrnInfoPtr infoRec, DisplayModePtr mode)
{
    if (mode->next == mode || !mode->next)
        FatalError("No valid modes found.\n");
    mode->prev->next = mode->next;
    mode->next->prev = mode->prev;
    if (infoRec->modes == mode)
        infoRec->modes = mode->next;
    Xfree(mode->name);
    Xfree(mode->Private);
    Xfree(mode);
}

void xf86VerifyOptions(OFlagSet *allowedOptions, ScrnInfoPtr driver)
{
    for (int token = 0; token < MAX_OFLAGS; ++token) {
        if (!OFLG_ISSET(token, &driver->options) || OFLG_ISSET(token, allowedOptions))
            continue;
        ErrorF("(**) %s: Option flag \"%s\" is not defined for this driver\n", driver->name, optionName(token));
        ErrorF("    Valid options for %s are:\n", driver->name);
        for (int valid = 0; valid < MAX_OFLAGS; ++valid)
            if (OFLG_ISSET(valid, allowedOptions))
                ErrorF("\t\"%s\"\n", optionName(valid));
        FatalError("Option flag \"%s\" is not valid for the %s driver\n", optionName(token), driver->name);
    }
}
