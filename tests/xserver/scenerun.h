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
    std::map<std::string, std::string> env; // KXTESTDRV_* settings
    std::string args;                       // server options
};

// Runs the scene in a fresh directory; dumps named in the scene are read
// back from it.
SceneResult runScene(const std::string &scene, const SceneSettings &settings);

// The calls whose text starts with prefix.
std::vector<std::string> callsStarting(const SceneResult &r, const std::string &prefix);
// Index of the first call at or after `from` that starts with prefix, -1 if none.
int findCall(const SceneResult &r, const std::string &prefix, int from = 0);

} // namespace kxscenetest

#endif
