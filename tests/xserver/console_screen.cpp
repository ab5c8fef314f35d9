/*
 * Keeps a list of the driver hook calls the server makes. Each hook goes through note(), which
 * runs the optional callback and then appends the hook's name with the state of xf86VTSema. The
 * callback may append to the same list, so it has to run before the note is added.
 */
#include "console_screen.h"

#include "xf86xaa.h"

namespace xconsoletest {

namespace {

std::vector<std::string> taken;
void (*before)() = nullptr;

void note(const std::string &what)
{
    if (before)
        before();
    taken.push_back(what + (xf86VTSema ? " (owned)" : " (away)"));
}

void enterLeaveVT(Bool enter, int) { note(enter ? "EnterLeaveVT enter" : "EnterLeaveVT leave"); }
void sync() { note("Sync"); }

} // namespace

ScrnInfoRec screen;

void activateScreen(void (*beforeNote)())
{
    screen.configured = TRUE;
    screen.name = const_cast<char *>("TestScreen");
    screen.EnterLeaveVT = enterLeaveVT;
    xf86AccelInfoRec.Sync = sync;
    xf86ActiveScreens[0] = &screen;
    xf86NumScreens = 1;
    before = beforeNote;
    taken.clear();
}

std::vector<std::string> &notes() { return taken; }

} // namespace xconsoletest

// The server configuration data: this screen is the only driver.
ScrnInfoPtr xf86Screens[] = {&xconsoletest::screen};
int xf86MaxScreens = 1;
int xf86ScreenNames[] = {DRIVER_CORVANE, -1};
