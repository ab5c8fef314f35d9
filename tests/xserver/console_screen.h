// A screen driver for the tests of the server's console, command line and
// mode lookup: it is the server's one configured screen, and its hooks
// note each call, with the framebuffer ownership flag at that moment, in a
// timeline that also takes the simulated console's events as they come.
#ifndef KESTRIX_TEST_CONSOLE_SCREEN_H
#define KESTRIX_TEST_CONSOLE_SCREEN_H

#include <string>
#include <vector>

#include "xf86.h"

namespace xconsoletest {

extern ScrnInfoRec screen;

// Clears the timeline and makes the screen the one active screen, with
// xf86AccelInfoRec's Sync noted as well.
void activateScreen();
// The console's new events, then the hooks' notes, in the order they came.
const std::vector<std::string> &timeline();

} // namespace xconsoletest

#endif
