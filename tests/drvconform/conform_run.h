// Runs build/bin/drvconform, unmodified, as a tester runs it: on the
// simulated PC (preloaded), on a terminal of its own that is one of the
// machine's virtual consoles, with a driver directory laid out for it
// (graphics.bpd, the device driver, and the CRTC databases that
// build/bin/setup writes for the machine). The test types keys and reads
// what the monitor shows at each key the program waits for (the machine's
// screen snapshots), then how the program ended.
#ifndef KESTRIX_TEST_CONFORM_RUN_H
#define KESTRIX_TEST_CONFORM_RUN_H

#include <memory>
#include <string>
#include <vector>

#include "scratch.h"
#include "terminal_run.h"

namespace conformtest {

// One snapshot of the screen.
struct Screen {
    int number = 0;
    std::string mode;                 // "text 80x50", "graphics 640x480x8"
    std::string timing;               // graphics: "800x525 clock 25175000"
    std::vector<std::string> chars;   // text: each row's character codes
    std::vector<std::string> attrs;   // text: each row's attributes
    std::string dac;                  // the DAC's 256 entries, three 6-bit values each, hex
    std::string frame;                // graphics: the hash of the frame's RGB bytes
    std::string png;                  // graphics with Options::png: the frame's image file
    // Row r's characters with trailing blanks removed.
    std::string row(size_t r) const;
    // True when some row, trailing blanks removed, is exactly `text`.
    bool hasRow(const std::string &text) const;
    // The key of the menu row that starts with `entry` ("640x480x16,"),
    // "" when no row does.
    std::string menuKey(const std::string &entry) const;
    // The whole screen as text, for failure messages.
    std::string dump() const;
};

class ConformRun {
public:
    struct Options {
        std::vector<std::string> arguments;
        bool drivers = true; // an empty driver directory otherwise
        // Test-only device drivers copied beside graphics.bpd, and files
        // placed in the configuration directory (name, contents).
        std::vector<std::string> testDrivers;
        std::vector<std::pair<std::string, std::string>> configFiles;
        bool png = false; // graphics snapshots also saved as PNG images
        std::string program = KX_DRVCONFORM_PROGRAM;
    };
    // `machine`: the description of the PC; the run adds its console (the
    // program's terminal as VT 2) and the screen snapshots.
    ConformRun(const std::string &machine, const Options &options);
    explicit ConformRun(const std::string &machine) : ConformRun(machine, Options{}) {}

    // The snapshot with this number, waiting for it.
    Screen waitScreen(int number);
    // The next snapshot after the last one seen.
    Screen next();
    // Types the keys and waits for the next snapshot.
    Screen press(const std::string &keys);
    // Types the keys and waits for a snapshot with this row.
    Screen pressUntil(const std::string &keys, const std::string &row);
    void type(const std::string &keys) { run_->type(keys); }
    void signal(int number) const;

    int finish() { return run_->finish(); }
    std::string terminal() { return run_->terminal(); }
    std::string state() const { return run_->state(); }
    std::string consoleLines(const std::string &key) const { return run_->consoleLines(key); }
    // A line of a device's section of the state file ("[vga]", "crtc").
    std::string stateLine(const std::string &section, const std::string &key) const;

    const std::string &driverDir() const { return drivers_; }
    // A file of the configuration directory (a test driver's log).
    std::string configFile(const std::string &name) const;

private:
    std::vector<Screen> readScreens() const;
    kxtest::ScratchDir root_;
    std::string drivers_;
    std::unique_ptr<kxtest::TerminalRun> run_;
    int seen_ = 0;
};

// The machine of one ViRGE/DX card with 4 MB.
std::string virgeMachine();
// The machine of the test device that fakegfx.bpd drives (4B58:0003),
// with a plain VGA.
std::string fakeDeviceMachine();

} // namespace conformtest

#endif
