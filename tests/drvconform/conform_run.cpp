/*
 * Lays out a scratch directory with the driver files and configuration the chosen options ask for,
 * lets the setup program write its databases there, and then starts the tested program in a
 * simulated PC whose screen is logged to a text file. From then on keys go in through the terminal
 * and results come back by re-reading that log. A counter of the last snapshot handed out ties the
 * two together, so waiting for the next screen means waiting for the log to grow by one. Device
 * state is searched by section and key.
 */
#include "conform_run.h"

#include <poll.h>
#include <signal.h>
#include <stdexcept>

#include <fstream>

#include "image.h"
#include <sstream>

namespace conformtest {

namespace {

constexpr int kScreenTimeoutMs = 60000; // a program that hangs fails its test

std::string driverFile(const char *name) { return std::string(KX_DRIVER_DIR) + "/" + name; }

std::string unhex(const std::string &hex)
{
    std::string out;
    // Two hex digits make one byte, so "4142" gives "AB"; a last digit without a partner is
    // dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

} // namespace

std::string virgeMachine()
{
    return "vga\n"
           "pci 00:00.0 id=8086:1237 class=060000 rev=02\n"
           "virge 00:0d.0 chip=dx\n";
}

std::string fakeDeviceMachine()
{
    return "vga\n"
           "pci 00:00.0 id=8086:1237 class=060000 rev=02\n"
           "fakegfx 00:0e.0\n";
}

std::string ConformRun::configFile(const std::string &name) const
{
    return kxtest::fileText(drivers_ + "/config/" + name);
}

std::string Screen::row(size_t r) const
{
    if (r >= chars.size())
        return "";
    std::string text = chars[r];
    // For a row of blanks the search returns npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool Screen::hasRow(const std::string &text) const
{
    for (size_t r = 0; r < chars.size(); ++r)
        if (row(r) == text)
            return true;
    return false;
}

std::string Screen::menuKey(const std::string &entry) const
{
    for (size_t r = 0; r < chars.size(); ++r) {
        std::string text = row(r);
        size_t at = text.find("] - " + entry);
        // In "  [6] - 640x480x8," the match starts at 4, the "]", and the key is the character
        // before it. A match at 0 has no such character.
        if (at != std::string::npos && at >= 1)
            return text.substr(at - 1, 1);
    }
    return "";
}

std::string Screen::dump() const
{
    std::string out = "snapshot " + std::to_string(number) + ": " + mode + (timing.empty() ? "" : ", " + timing) + "\n";
    for (size_t r = 0; r < chars.size(); ++r)
        out += "|" + row(r) + "\n";
    return out;
}

// drivers_ is built from root_, which works because root_ is declared first in the class.
ConformRun::ConformRun(const std::string &machine, const Options &options) : drivers_(root_.dir("kestrix"))
{
    std::string config = root_.dir("kestrix/config");
    for (const auto &file : options.configFiles)
        std::ofstream(config + "/" + file.first) << file.second;
    std::vector<std::pair<std::string, std::string>> environment{{"KESTRIX_PATH", drivers_}};
    if (options.drivers) {
        kxtest::copyFile(driverFile("graphics.bpd"), drivers_ + "/graphics.bpd");
        kxtest::copyFile(driverFile("accelmod.bpd"), drivers_ + "/accelmod.bpd");
        for (const char *rasteriser : {"ref2d_8.bpd", "ref2d_16.bpd", "ref2d_24.bpd", "ref2d_32.bpd"})
            kxtest::copyFile(driverFile(rasteriser), drivers_ + "/" + rasteriser);
        for (const std::string &name : options.testDrivers)
            kxtest::copyFile(kxtest::testModulePath(name.c_str()), drivers_ + "/" + name);
        // The installation program writes the CRTC databases the driver
        // takes its refresh rates from.
        kxtest::TerminalRun setup(kxtest::TerminalRun::Program{KX_SETUP_PROGRAM, {}, environment, root_.path()},
                                  machine);
        // Waits for setup to end, so the databases are complete before the tested program starts
        // below.
        if (setup.finish() != 0)
            throw std::runtime_error("setup failed: " + setup.terminal());
    }
    std::string description = machine + "\nconsole stdio=2\nscreen file=" + (root_ / "screens") +
                              (options.png ? " png=yes" : "") + "\n";
    run_ = std::make_unique<kxtest::TerminalRun>(
        kxtest::TerminalRun::Program{options.program, options.arguments, environment, root_.path()}, description);
}

std::vector<Screen> ConformRun::readScreens() const
{
    std::ifstream in(root_ / "screens");
    std::vector<Screen> screens;
    std::string line;
    Screen current;
    bool complete = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "snapshot") {
            current = Screen{};
            words >> current.number;
        } else if (key == "mode") {
            std::getline(words >> std::ws, current.mode);
        } else if (key == "dac") {
            words >> current.dac;
        } else if (key == "frame") {
            words >> current.frame;
        } else if (key == "png") {
            words >> current.png;
        } else if (key == "timing") {
            std::getline(words >> std::ws, current.timing);
        } else if (key == "row") {
            size_t r;
            std::string chars, attrs;
            words >> r >> chars >> attrs;
            current.chars.push_back(unhex(chars));
            current.attrs.push_back(unhex(attrs));
        } else if (key == "end") {
            // A snapshot counts once its "end" line is there, so one still being written is left
            // for the next read.
            screens.push_back(current);
            complete = true;
        }
    }
    (void)complete;
    return screens;
}

Screen ConformRun::waitScreen(int number)
{
    for (int waited = 0;; waited += 20) {
        std::vector<Screen> screens = readScreens();
        // Numbers start at 1. The log is read from its start at each try, so an earlier snapshot
        // can be asked for again, and seen_ then moves back to it.
        if (static_cast<int>(screens.size()) >= number) {
            seen_ = number;
            return screens[number - 1];
        }
        if (waited > kScreenTimeoutMs)
            throw std::runtime_error("no screen " + std::to_string(number) + " came; the terminal shows:\n" +
                                     run_->terminal());
        poll(nullptr, 0, 20);
    }
}

void ConformRun::signal(int number) const
{
    // kill() with 0 or a negative pid would signal a whole group of processes.
    if (run_->pid() > 0)
        kill(run_->pid(), number);
}

Screen ConformRun::next() { return waitScreen(seen_ + 1); }

Screen ConformRun::press(const std::string &keys)
{
    run_->type(keys);
    return next();
}

Screen ConformRun::pressUntil(const std::string &keys, const std::string &row)
{
    run_->type(keys);
    // Snapshots without the row are skipped. If it never comes, the timeout in waitScreen() ends
    // the loop with an exception.
    for (;;) {
        Screen s = next();
        if (s.hasRow(row))
            return s;
    }
}

std::string ConformRun::stateLine(const std::string &section, const std::string &key) const
{
    std::istringstream in(state());
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            current = line;
        else if (current == section && line.compare(0, key.size() + 1, key + " ") == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

} // namespace conformtest
