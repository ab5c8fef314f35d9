/*
 * Builds a driver directory in a scratch area and runs the setup program on it in a child process.
 * The constructor copies in graphics.bpd and the drivers chosen, and runSetup writes the machine
 * description beside them. The paths go to the program through environment variables set in the
 * child.
 */
#include "setupprogram.h"

#include <stdlib.h>
#include <unistd.h>

#include "image.h"

namespace dbxtest {

std::string demoMachine() { return kxtest::fileText(KX_SOURCE_DIR "/tools/setup/demo-machine.txt"); }

// root is declared ahead of drivers and config in the class, so it is already built when their
// initialisers call root.dir.
Installation::Installation(Driver driver) : drivers(root.dir("kestrix")), config(root.dir("kestrix/config"))
{
    kxtest::copyFile(kxtest::builtModule("graphics.bpd"), drivers + "/graphics.bpd");
    if (driver == PROBE_DRIVER)
        kxtest::copyFile(kxtest::testModulePath("gaprobe.bpd"), drivers + "/gaprobe.bpd");
    else
        kxtest::copyFile(kxtest::builtModule("accelmod.bpd"), drivers + "/accelmod.bpd");
    if (driver == X_SERVER) {
        for (const char *name : {"ddc.bpd", "ddcmod5.bpd", "ref2d_8.bpd", "ref2d_16.bpd", "ref2d_24.bpd", "ref2d_32.bpd"})
            kxtest::copyFile(kxtest::builtModule(name), drivers + "/" + name);
        kxtest::copyFile(kxtest::testModulePath("gamodes.bpd"), drivers + "/gamodes.bpd");
    }
}

kxtest::ChildRun Installation::runSetup(const std::string &machine, const std::vector<std::string> &arguments) const
{
    const std::string machineFile = root / "machine.txt";
    kxtest::writeFile(machineFile, std::vector<uint8_t>(machine.begin(), machine.end()));
    std::vector<char *> argv = {const_cast<char *>("setup")};
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    return kxtest::inChild([&] {
        setenv("KESTRIX_PATH", drivers.c_str(), 1);
        setenv("KXSIM_MACHINE", machineFile.c_str(), 1);
        setenv("LD_PRELOAD", KXSIM_LIBRARY, 1);
        if (chdir(root.path().c_str()) == 0)
            execv(KX_SETUP_PROGRAM, argv.data());
        // Reached only when chdir or execv failed, as a successful execv does not return.
        perror(KX_SETUP_PROGRAM);
        _exit(127);
    });
}

std::string Installation::database(int device) const
{
    char name[16];
    // Device 1 gives crtc01.dat.
    snprintf(name, sizeof name, "crtc%02d.dat", device);
    return config + "/" + name;
}

} // namespace dbxtest
