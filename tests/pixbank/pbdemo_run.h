// pbdemo run on the simulated standard VGA with its frames written into a
// scratch directory (frames/stdvga-NNN.png, one per mode left).
#ifndef KESTRIX_TEST_PBDEMO_RUN_H
#define KESTRIX_TEST_PBDEMO_RUN_H

#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "scratch.h"

namespace pbdemo {

// The standard VGA machine with its frames written into `dir`.
inline std::string machineWithFrames(const std::string &dir)
{
    std::ifstream in(KX_SOURCE_DIR "/tests/sim/machines/stdvga.txt");
    std::ostringstream out;
    for (std::string line; std::getline(in, line);)
        out << line << (line.compare(0, 7, "stdvga ") == 0 ? " frames=" + dir : "") << "\n";
    return out.str();
}

// KESTRIX_PATH is `driverDir`: the build's driver directory, or another.
inline kxtest::ChildRun run(const kxtest::ScratchDir &dir, const std::string &args,
                            const std::string &driverDir = KX_DRIVER_DIR)
{
    std::ofstream(dir / "machine") << machineWithFrames(dir.dir("frames"));
    return kxtest::runProgram("cd '" + dir.path() + "' && KESTRIX_PATH='" + driverDir + "' KXSIM_MACHINE='" +
                              (dir / "machine") + "' LD_PRELOAD='" KXSIM_LIBRARY "' '" KX_PBDEMO "' " + args +
                              " </dev/null");
}

} // namespace pbdemo

#endif
