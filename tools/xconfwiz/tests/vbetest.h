// Test helpers for the vbe_ commands: a driver directory laid out as an
// installation has it (graphics.bpd, accelmod.bpd, ddc.bpd, ddcmod5.bpd,
// and config/crtc00.dat written by build/bin/setup on the same simulated
// PC), Tcl scripts run on that PC in an interpreter of a child process or
// through the program, and monitor databases made with the engine.
#ifndef KESTRIX_VBETEST_H
#define KESTRIX_VBETEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "child.h"
#include "kestrix/dbx.h"
#include "scripttest.h"
#include "setupprogram.h"

namespace vbetest {

// tools/xconfwiz/tests/machines/virge-ddc.txt, and the same PC with the
// edid= of its DDC chip set, or with its display device not marked as
// having further functions (no DDC partner).
std::string virgeDdcMachine();
std::string withEdidFile(const std::string &path);
std::string withoutPartner();
// A PC without any display device.
std::string bareMachine();

class DriverPc {
public:
    // Lays out the driver directory and runs setup on the machine.
    explicit DriverPc(const std::string &machine);

    // Runs the Tcl script in a child process linked with the simulated PC
    // of the machine: a fresh interpreter with the vbe_ commands; what the
    // script prints is the child's output.
    kxtest::ChildRun inProcess(const std::string &script) const;
    // Runs the script as `xconfwiz -notk FILE` under x11r6-run, the
    // simulation preloaded, on the machine with the further lines.
    kxtest::ChildRun program(const std::string &script, const std::string &moreMachineLines = "") const;
    // The script with Tk on the display (`xconfwiz FILE`), with the built
    // installation: its script library holds the graphics device page.
    kxtest::ChildRun programOn(const std::string &display, const std::string &script) const;
    // The environment words that run a program on the simulated PC of the
    // machine with this driver directory.
    std::string simulationEnvironment(const std::string &moreMachineLines = "") const;

    const std::string &drivers() const { return setup_.drivers; }
    const std::string &config() const { return setup_.config; }
    std::string path(const std::string &name) const { return setup_.root / name; }
    const std::string &machine() const { return machine_; }

private:
    dbxtest::Installation setup_;
    std::string machine_;
};

// `show CMD ARG...` for the scripts.
using xcwtest::showProc;

DBX_monitorRecord monitor(const char *manufacturer, const char *model, int hMin, int hMax, int vMin, int vMax);
// A monitor database file holding the records (in key order once read).
void writeMonitorDatabase(const std::string &path, const std::vector<DBX_monitorRecord> &records);
std::vector<uint8_t> fileBytes(const std::string &path);

} // namespace vbetest

#endif
