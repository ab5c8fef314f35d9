// Runs console_probe on a pseudo-terminal of its own, as a program started
// from a terminal session, optionally on the simulated PC (preloaded, with
// a machine description). The test sends commands and reads the answers,
// types on the terminal, and at the end sees what the program wrote on the
// terminal, how it ended and what the simulated PC kept.
#ifndef KESTRIX_TEST_TERMINAL_RUN_H
#define KESTRIX_TEST_TERMINAL_RUN_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace kxtest {

class TerminalRun {
public:
    // Another program on the terminal: its path and arguments, variables
    // set for it, and the directory it starts in (empty: this one's).
    struct Program {
        std::string path;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string directory;
    };

    // `machine` empty: no simulation. Otherwise the description, to which
    // a state file is added.
    explicit TerminalRun(const std::string &machine = "");
    TerminalRun(const Program &program, const std::string &machine);
    ~TerminalRun();
    TerminalRun(const TerminalRun &) = delete;
    TerminalRun &operator=(const TerminalRun &) = delete;

    // Sends one command; the answer line, or "" when the program ended.
    std::string ask(const std::string &command);
    void send(const std::string &command);
    // The next answer if one comes within `ms` milliseconds.
    bool answerWithin(int ms, std::string &line);
    // Bytes typed on the terminal's keyboard.
    void type(const std::string &bytes);
    // Typed while the terminal echoes: returns once the terminal has taken
    // them in (their echo is back), so that a read that does not wait
    // finds them.
    void typeEchoed(const std::string &bytes);

    // Ends the command stream and waits: the exit status, -1 when killed.
    int finish();
    // Everything written on the terminal so far, with the terminal's
    // "\r\n" as "\n".
    std::string terminal();
    // The simulated PC's state file after the program ended.
    std::string state() const;
    // The program's process (while it runs).
    pid_t pid() const { return pid_; }
    // The directory of the machine description and state file.
    const std::string &directory() const { return dir_; }
    // The simulated console's lines of the state file that start with `key`.
    std::string consoleLines(const std::string &key) const;

private:
    void drain();
    pid_t pid_ = -1;
    int master_ = -1, commands_ = -1, answers_ = -1;
    std::string dir_, output_, pending_;
    int status_ = -1;
};

} // namespace kxtest

#endif
