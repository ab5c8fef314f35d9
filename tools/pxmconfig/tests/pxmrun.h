// build/bin/pxmconfig run for the tests on the simulated PC (preloaded): a
// driver directory laid out per test, standard input a pipe the test types
// into (the console's keyboard), standard output and error collected, and
// the machine's memory and state files read back.
#ifndef KESTRIX_PXMRUN_H
#define KESTRIX_PXMRUN_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "child.h"
#include "scratch.h"

namespace pxmtest {

class PxmRun {
public:
    // `module` is copied into the driver directory as config.bpd (none when
    // empty); `driverDir` names the directory below the scratch root.
    explicit PxmRun(const std::string &module, const std::string &driverDir = "kestrix");
    ~PxmRun();

    // Options of a run, set before start().
    bool setKestrixPath = true; // KESTRIX_PATH names the driver directory
    std::string machine = "vga\nconsole active=1 keyboard=stdin\n";

    void start(const std::vector<std::string> &words);
    void type(const std::string &keys);
    // Waits for the program's end; the status and what it wrote.
    kxtest::ChildRun finish();
    // While it runs: true once the memory file holds `bytes` at `address`;
    // false when the program ended first.
    bool waitForMemory(uint32_t address, const std::string &bytes);

    std::string memory(uint32_t address, size_t length) const; // from the memory file
    std::string stateSection(const std::string &device) const; // the [device] lines of the state file
    std::vector<std::string> consoleEvents() const;

    kxtest::ScratchDir root;
    const std::string drivers;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    kxtest::ChildRun result_;
    bool finished_ = false;
};

// Starts, closes the input and finishes.
kxtest::ChildRun runWords(PxmRun &run, const std::vector<std::string> &words);

} // namespace pxmtest

#endif
