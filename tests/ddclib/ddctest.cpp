/*
 * Lays out what the DDC library tests stand on: a directory of symlinks serving as a driver
 * directory, and the library loaded and initialised from it. A test makes the directory with
 * driverDirWith, hands it to Library, and calls the library through the table that the init export
 * returned. The expect helpers print one line on a mismatch and stay silent on agreement.
 */
#include "ddctest.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <dirent.h>

#include <stdexcept>

#include "kxsim/machine.h"
#include "pmhost.h"

namespace ddctest {

namespace {

// Every PM_init of the tests, in the test process or a child, maps the
// first megabyte of the simulated PC: the simulation is linked in and
// built before any test runs.
const bool onTheSimulatedPc = (kxsim::machine(), true);

} // namespace

std::string testModule(const std::string &name) { return std::string(KX_TEST_MODULE_DIR) + "/" + name + ".bpd"; }
std::string driverModule(const std::string &name) { return std::string(KX_DRIVER_DIR) + "/" + name + ".bpd"; }

void expectText(const char *what, const std::string &expected, const std::string &got)
{
    if (expected != got)
        printf("%s: expected \"%s\", got \"%s\"\n", what, expected.c_str(), got.c_str());
}

void expectNumber(const char *what, long long expected, long long got)
{
    if (expected != got)
        printf("%s: expected %lld, got %lld\n", what, expected, got);
}

namespace {
const BPD_importTable emptyImports = {sizeof(BPD_importTable)};
}

Library::Library(const std::string &driverDir)
{
    setenv("KESTRIX_PATH", driverDir.c_str(), 1);
    PM_init();
    std::string path = driverDir + "/ddc.bpd";
    module_ = BPD_load(path.c_str());
    auto init = reinterpret_cast<DDC_initLibraryFunc>(BPD_findExport(module_, "_DDC_initLibrary"));
    std::string configDir = driverDir + "/config/";
    // If the export is not found, table_ stays null and loaded() reports false.
    if (init)
        table_ = init(configDir.c_str(), path.c_str(), &PM_serviceTable, &emptyImports);
}

Library::~Library() { BPD_unload(module_); }

std::string driverDirWith(const std::vector<std::pair<std::string, std::string>> &replacements)
{
    std::string dir = newDir();
    auto link = [&](const std::string &name, const std::string &target) {
        std::string at = dir + "/" + name;
        // symlink fails on a name that exists, so an earlier link has to go first; unlink failing
        // because there is none does no harm.
        unlink(at.c_str());
        if (symlink(target.c_str(), at.c_str()) != 0)
            throw std::runtime_error("symlink " + at);
    };
    DIR *built = opendir(KX_DRIVER_DIR);
    if (!built)
        throw std::runtime_error("no driver directory");
    while (dirent *entry = readdir(built)) {
        std::string name = entry->d_name;
        // The length check keeps compare's start position inside the string, and skips "." and
        // "..".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bpd") == 0)
            link(name, std::string(KX_DRIVER_DIR) + "/" + name);
    }
    closedir(built);
    // Done after the build's links so that a replacement wins; of two with one name, the later
    // stays.
    for (const auto &r : replacements)
        link(r.first, r.second);
    return dir;
}

} // namespace ddctest
