// Running the scene program of the test driver in the tests: a scene text,
// the test driver's settings and server options in; status, messages, the
// driver's call log and the dumps out.
#ifndef KESTRIX_TEST_XSERVER_SCENERUN_H
#define KESTRIX_TEST_XSERVER_SCENERUN_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "scratch.h"

namespace kxscenetest {

struct SceneResult {
    int status = -1;
    std::string err;
    std::vector<std::string> calls;
    std::map<std::string, std::vector<uint8_t>> dumps; // by the name after "dump"
};

struct SceneSettings {
    std::map<std::string, std::string> env;                  // KXTESTDRV_* settings
    std::string args;                                        // server options
    std::vector<std::string> modes = {"200x150", "160x120"}; // the Screen section's Modes, WxH each
};

// XF86Config for the test driver: a monitor with a mode line for each mode
// (25.175 MHz, 800 x 525 in all), a device, and the Screen section of Driver "corvane" with a
// Display for each depth.
std::string configFor(const std::vector<std::string> &modes);
// The simulated PC of a run: a console whose free VT is 7, shown VT 1.
extern const char *const sceneMachine;

// Runs the scene in a fresh directory on the simulated PC, with the
// XF86Config of the settings' modes; dumps named in the scene are read back
// from it.
SceneResult runScene(const std::string &scene, const SceneSettings &settings);

// The calls whose text starts with prefix.
std::vector<std::string> callsStarting(const SceneResult &r, const std::string &prefix);
// Index of the first call at or after `from` that starts with prefix, -1 if none.
int findCall(const SceneResult &r, const std::string &prefix, int from = 0);

} // namespace kxscenetest

#endif
