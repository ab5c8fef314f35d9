// A screen driver for the tests of the server's console, command line,
// mode lookup and configuration file: it is the server's one configured
// screen, and its hooks note each call with the framebuffer ownership flag
// at that moment ("Sync (owned)", "EnterLeaveVT leave (owned)").
#ifndef KESTRIX_TEST_CONSOLE_SCREEN_H
#define KESTRIX_TEST_CONSOLE_SCREEN_H

#include <string>
#include <vector>

#include "xf86.h"

namespace xconsoletest {

extern ScrnInfoRec screen;

// Clears the notes and makes the screen the one active screen, with
// xf86AccelInfoRec's Sync noted as well; beforeNote, when given, runs
// before each note is taken (to put other events in between).
void activateScreen(void (*beforeNote)() = nullptr);
std::vector<std::string> &notes();

} // namespace xconsoletest

#endif
