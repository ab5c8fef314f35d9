#include "console_screen.h"

#include "kxsim/console.h"
#include "xf86xaa.h"

namespace xconsoletest {

namespace {

std::vector<std::string> notes;
size_t consoleSeen = 0;

void catchUp()
{
    kxsim::Console *console = kxsim::Console::current();
    if (!console)
        return;
    const std::vector<std::string> &events = console->events();
    if (consoleSeen > events.size())
        consoleSeen = 0; // a new machine
    for (; consoleSeen < events.size(); ++consoleSeen)
        notes.push_back(events[consoleSeen]);
}

void note(const std::string &what)
{
    catchUp();
    notes.push_back(what + (xf86VTSema ? " (owned)" : " (away)"));
}

void enterLeaveVT(Bool enter, int) { note(enter ? "EnterLeaveVT enter" : "EnterLeaveVT leave"); }
void sync() { note("Sync"); }

} // namespace

ScrnInfoRec screen;

void activateScreen()
{
    screen.configured = TRUE;
    screen.name = const_cast<char *>("TestScreen");
    screen.EnterLeaveVT = enterLeaveVT;
    xf86AccelInfoRec.Sync = sync;
    xf86ActiveScreens[0] = &screen;
    xf86NumScreens = 1;
    notes.clear();
    catchUp();
    notes.clear();
}

const std::vector<std::string> &timeline()
{
    catchUp();
    return notes;
}

} // namespace xconsoletest

// The server configuration data: this screen is the only driver.
ScrnInfoPtr xf86Screens[] = {&xconsoletest::screen};
int xf86MaxScreens = 1;
int xf86ScreenNames[] = {DRIVER_CORVANE, -1};
