/*
 * Runs a scene as a child process and turns what it leaves behind into a SceneResult. runScene()
 * writes the scene, the configuration from configFor() and the machine description into a scratch
 * directory, starts the program there, and then reads back the call log and the dumps while the
 * directory still exists. callsStarting() and findCall() search the log of such a result and run
 * nothing themselves.
 */
#include "scenerun.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

#include "child.h"
#include "image.h"

namespace kxscenetest {

const char *const sceneMachine = "console active=1 free=7\n";

std::string configFor(const std::vector<std::string> &modes)
{
    std::ostringstream c;
    c << "Section \"Monitor\"\n    Identifier \"Test\"\n    HorizSync 30-40\n    VertRefresh 50-70\n";
    // Totals of 800 x 525 (31.5 kHz, 60 Hz) for every mode up to 640x480.
    for (const std::string &m : modes) {
        int w = 0, h = 0;
        sscanf(m.c_str(), "%dx%d", &w, &h);
        // Only the visible size and the sync positions depend on the mode: 200x150 gives 200 208
        // 216 800 and 150 152 154 525. A mode must leave room for the sync below the totals.
        c << "    ModeLine \"" << m << "\" 25.175 " << w << " " << w + 8 << " " << w + 16 << " 800 " << h << " "
          << h + 2 << " " << h + 4 << " 525\n";
    }
    c << "EndSection\n\nSection \"Device\"\n    Identifier \"Memory\"\nEndSection\n\n"
      << "Section \"Screen\"\n    Driver \"corvane\"\n    Device \"Memory\"\n    Monitor \"Test\"\n";
    for (int depth : {8, 15, 16, 24, 32}) {
        c << "    SubSection \"Display\"\n        Depth " << depth << "\n        Modes";
        for (const std::string &m : modes)
            c << " \"" << m << "\"";
        c << "\n    EndSubSection\n";
    }
    c << "EndSection\n";
    return c.str();
}

SceneResult runScene(const std::string &scene, const SceneSettings &settings)
{
    kxtest::ScratchDir dir;
    {
        // The inner block closes the three files, and so flushes them, before the child is started
        // and reads them.
        std::ofstream out(dir / "scene.txt");
        out << scene;
        std::ofstream config(dir / "XF86Config");
        config << configFor(settings.modes);
        std::ofstream machine(dir / "machine.txt");
        machine << sceneMachine;
    }
    std::string command = "cd '" + dir.path() + "' && env KESTRIX_PATH='" KX_DRIVER_DIR
                          "' KXTESTDRV_LOG=calls.txt KXSIM_MACHINE=machine.txt";
    // These follow the fixed settings, and env lets the later of two equal names win, so a test
    // can replace one of those above.
    for (const auto &e : settings.env)
        command += " " + e.first + "='" + e.second + "'";
    command += " '" KX_SCENE_TESTDRV "' scene.txt -xf86config XF86Config " + settings.args;
    kxtest::ChildRun run = kxtest::runProgram(command);
    SceneResult r;
    r.status = run.status;
    r.err = run.err;
    std::istringstream calls(kxtest::fileText(dir / "calls.txt"));
    for (std::string line; std::getline(calls, line);)
        r.calls.push_back(line);
    std::istringstream lines(scene);
    // The scene text is read a second time to learn the dump names. The files are read after the
    // run, so a name dumped twice holds the last dump.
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

// To walk through several matches, pass the last index plus one; a negative from starts at the
// beginning.
int findCall(const SceneResult &r, const std::string &prefix, int from)
{
    for (size_t i = size_t(from < 0 ? 0 : from); i < r.calls.size(); i++)
        if (r.calls[i].compare(0, prefix.size(), prefix) == 0)
            return int(i);
    return -1;
}

} // namespace kxscenetest
