#include "scenerun.h"

#include <fstream>
#include <sstream>

#include "child.h"
#include "image.h"

namespace kxscenetest {

SceneResult runScene(const std::string &scene, const SceneSettings &settings)
{
    kxtest::ScratchDir dir;
    {
        std::ofstream out(dir / "scene.txt");
        out << scene;
    }
    std::string command = "cd '" + dir.path() + "' && env KESTRIX_PATH='" KX_DRIVER_DIR "' KXTESTDRV_LOG=calls.txt";
    for (const auto &e : settings.env)
        command += " " + e.first + "='" + e.second + "'";
    command += " '" KX_SCENE_TESTDRV "' scene.txt " + settings.args;
    kxtest::ChildRun run = kxtest::runProgram(command);
    SceneResult r;
    r.status = run.status;
    r.err = run.err;
    std::istringstream calls(kxtest::fileText(dir / "calls.txt"));
    for (std::string line; std::getline(calls, line);)
        r.calls.push_back(line);
    std::istringstream lines(scene);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string what, name;
        if (words >> what >> name && what == "dump")
            r.dumps[name] = kxtest::readFile(dir / name);
    }
    return r;
}

std::vector<std::string> callsStarting(const SceneResult &r, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &c : r.calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

int findCall(const SceneResult &r, const std::string &prefix, int from)
{
    for (size_t i = size_t(from < 0 ? 0 : from); i < r.calls.size(); i++)
        if (r.calls[i].compare(0, prefix.size(), prefix) == 0)
            return int(i);
    return -1;
}

} // namespace kxscenetest
