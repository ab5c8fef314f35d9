// The installation program run as an administrator runs it, for the tests:
// a driver directory of its own (graphics.bpd and a device driver, an empty
// config subdirectory) and build/bin/setup started in a child process on
// the simulated PC, preloaded.
#ifndef KESTRIX_SETUPPROGRAM_H
#define KESTRIX_SETUPPROGRAM_H

#include <string>
#include <vector>

#include "gfxtest.h"

namespace dbxtest {

// The machine description of ./setup.sh's main job: two ViRGE-family cards.
std::string demoMachine();

class Installation {
public:
    // The device driver the directory holds: the built accelmod.bpd, or
    // the tests' recording driver gaprobe.bpd (for the tests' own device);
    // or what the X server loads: accelmod.bpd, ddc.bpd with the DDC
    // driver of the Laguna partner (ddcmod5.bpd), the reference
    // rasterisers, and the test framebuffer device's gamodes.bpd.
    enum Driver { ACCELMOD, PROBE_DRIVER, X_SERVER };
    explicit Installation(Driver driver = ACCELMOD);

    // Runs setup on a machine of this description with KESTRIX_PATH set to
    // the driver directory, from the scratch directory (where no
    // graphics.bpd is).
    kxtest::ChildRun runSetup(const std::string &machine, const std::vector<std::string> &arguments = {}) const;
    std::string database(int device) const; // config/crtc%02d.dat

    kxtest::ScratchDir root;
    const std::string drivers; // KESTRIX_PATH
    const std::string config;  // the configuration directory
};

} // namespace dbxtest

#endif
