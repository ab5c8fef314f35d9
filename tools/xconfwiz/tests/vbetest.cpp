/*
 * Puts a simulated PC together for the vbe_ tests and runs Tcl on it. The DriverPc constructor
 * fills the driver directory and runs setup, and the later runs rely on what that left there.
 * inProcess hands the machine text straight to the simulator in a child, while program and
 * programOn pass it through a file and environment words. The monitor helpers stand apart from
 * this and write their files through the DBX engine.
 */
#include "vbetest.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <tcl.h>

#include "dbxengine.h"
#include "gfxtest.h"
#include "image.h"
#include "kxsim/machine.h"
#include "scratch.h"
#include "xconfwiz.h"
#include "xcwtest.h"

namespace vbetest {

namespace {

void writeText(const std::string &path, const std::string &text)
{
    kxtest::writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    // Replaces the first occurrence and no later one; a text without it comes back unchanged, with
    // no failure reported.
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

std::string virgeDdcMachine() { return kxtest::fileText(KX_SOURCE_DIR "/tools/xconfwiz/tests/machines/virge-ddc.txt"); }

std::string withEdidFile(const std::string &path)
{
    return replaced(virgeDdcMachine(), "bar0=0xf0000000", "bar0=0xf0000000 edid=" + path);
}

std::string withoutPartner() { return replaced(virgeDdcMachine(), " multifunction", ""); }

std::string bareMachine() { return "vga\npci 00:00.0 id=8086:1237 class=060000 rev=02\n"; }

DriverPc::DriverPc(const std::string &machine) : machine_(machine)
{
    for (const char *module : {"ddc.bpd", "ddcmod5.bpd"})
        kxtest::copyFile(kxtest::builtModule(module), setup_.drivers + "/" + module);
    kxtest::ChildRun run = setup_.runSetup(machine);
    // An ASSERT cannot be used in a constructor, so a failed setup marks the test failed but still
    // leaves an object behind.
    EXPECT_EQ(run.status, 0) << "setup: " << run.err;
}

kxtest::ChildRun DriverPc::inProcess(const std::string &script) const
{
    // The lambda body runs in the child, so the machine, the environment and the working directory
    // of the test process stay as they were.
    return kxtest::inChild([&] {
        kxsim::configure(machine_);
        setenv("KESTRIX_PATH", setup_.drivers.c_str(), 1);
        if (chdir(setup_.root.path().c_str()) != 0)
            _exit(126);
        // Tcl wants this call before the first interpreter is created.
        Tcl_FindExecutable(nullptr);
        Tcl_Interp *interp = Tcl_CreateInterp();
        InitVbeCommands(interp);
        // A script error becomes part of the output, where a test comparing that output sees it.
        if (Tcl_Eval(interp, script.c_str()) != TCL_OK)
            printf("script failed: %s\n", Tcl_GetStringResult(interp));
        // Tcl buffers its stdout channel separately from stdio, so puts output could be lost
        // without this flush.
        Tcl_Flush(Tcl_GetStdChannel(TCL_STDOUT));
    });
}

std::string DriverPc::simulationEnvironment(const std::string &moreMachineLines) const
{
    // The file name is fixed, so a later call overwrites the machine that an earlier returned
    // string refers to.
    const std::string machineFile = setup_.root / "program-machine.txt";
    writeText(machineFile, machine_ + moreMachineLines);
    return "KESTRIX_PATH=" + setup_.drivers + " KXSIM_MACHINE=" + machineFile + " LD_PRELOAD=" + KXSIM_LIBRARY;
}

kxtest::ChildRun DriverPc::program(const std::string &script, const std::string &moreMachineLines) const
{
    xcwtest::Installation inst;
    inst.script("phase1.tcl", "");
    inst.script("run.tcl", script);
    // DISPLAY is removed so that the run cannot depend on the caller's X server.
    return xcwtest::runUnder(inst.root(), "cd " + setup_.root.path() + " && env -u DISPLAY XWINHOME=/usr/X11R6 " +
                                              simulationEnvironment(moreMachineLines) + " " + xcwtest::program +
                                              " -notk " + inst.library() + "/run.tcl");
}

kxtest::ChildRun DriverPc::programOn(const std::string &display, const std::string &script) const
{
    const std::string file = setup_.root / "run.tcl";
    writeText(file, script);
    return xcwtest::runUnder(xcwtest::builtX11R6, "cd " + setup_.root.path() + " && env DISPLAY=" + display +
                                                      " XWINHOME=/usr/X11R6 " + simulationEnvironment() + " " +
                                                      xcwtest::program + " " + file);
}

DBX_monitorRecord monitor(const char *manufacturer, const char *model, int hMin, int hMax, int vMin, int vMax)
{
    DBX_monitorRecord r;
    // Clears unused name bytes and unset fields, so that equal arguments give equal records.
    memset(&r, 0, sizeof r);
    snprintf(r.manufacturer, sizeof r.manufacturer, "%s", manufacturer);
    snprintf(r.model, sizeof r.model, "%s", model);
    // The ranges are narrowed to eight bits: 300 would be stored as 44.
    r.hSyncMin = static_cast<uint8_t>(hMin);
    r.hSyncMax = static_cast<uint8_t>(hMax);
    r.vRefreshMin = static_cast<uint8_t>(vMin);
    r.vRefreshMax = static_cast<uint8_t>(vMax);
    return r;
}

void writeMonitorDatabase(const std::string &path, const std::vector<DBX_monitorRecord> &records)
{
    // The engine opens an existing file, so a header with no records is written first.
    DBX_header header;
    memset(&header, 0, sizeof header);
    memcpy(header.signature, DBX_MONITOR_SIGNATURE, sizeof DBX_MONITOR_SIGNATURE);
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&header), reinterpret_cast<uint8_t *>(&header + 1));
    kxtest::writeFile(path, bytes);
    ASSERT_EQ(DBX_open(path.c_str()), 1) << DBX_errorText();
    for (const DBX_monitorRecord &r : records)
        ASSERT_EQ(DBX_insert(&r), DBX_OK);
    if (!records.empty())
        ASSERT_EQ(DBX_save(), DBX_OK);
    DBX_close();
}

std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vbetest
