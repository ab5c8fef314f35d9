// Test helpers for the X configuration program: installations laid out in
// scratch directories, runs of the program under x11r6-run, the test X
// server and what a user sees and types on it.
#ifndef KESTRIX_XCWTEST_H
#define KESTRIX_XCWTEST_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>

#include "child.h"
#include "scratch.h"

namespace xcwtest {

// The program, the wrapper that mounts an installation on /usr/X11R6 and
// the installation the build laid out.
extern const char *const program;
extern const char *const x11r6Run;
extern const char *const builtX11R6;

// An installation root of a test's own: lib/X11/Cards, the script library
// lib/X11/xconfwiz (with the Tcl and Tk library shims of the built one) and,
// when asked for, a server in bin/ for the search of the start-up script.
// Everything is readable by every user.
class Installation {
public:
    Installation();
    const std::string &root() const { return scratch_.path(); }
    std::string library() const { return root() + "/lib/X11/xconfwiz"; }
    void cards(const std::string &text) const;
    void script(const std::string &name, const std::string &text) const; // in the library
    void server(const std::string &name) const;                         // bin/NAME

private:
    kxtest::ScratchDir scratch_;
};

// Runs a shell command line under x11r6-run with root mounted at /usr/X11R6.
kxtest::ChildRun runUnder(const std::string &root, const std::string &commandLine);

// A program run in the background, in a process group of its own, with its
// standard output read line by line (standard error goes to a file). A run
// not waited for is killed with its group.
class BackgroundRun {
public:
    explicit BackgroundRun(const std::string &commandLine);
    ~BackgroundRun();
    // The next line of standard output without its newline; false at the end.
    bool readLine(std::string &line);
    std::string rest();  // what is left of standard output
    int wait();          // the exit status, -1 when killed
    std::string errors() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_, errorFile_;
    int status_ = -2;
};

// The display of the test X server (KX_XSERVER_DIR/display), "" without one.
std::string fixtureDisplay();

// The top-level window whose title is title, waited for (up to a minute);
// None when it does not come.
Window waitForWindow(Display *display, const std::string &title);
// Waits (up to a minute) until the keyboard focus is in the window.
bool waitForFocus(Display *display, Window window);
// Its WM_CLASS instance and class, joined by a blank.
std::string windowClass(Display *display, Window window);
// The window's pixels as a PNG file.
bool screenshot(Display *display, Window window, const std::string &path);
// Moves the pointer into the window and types the key through XTEST.
void typeKey(Display *display, Window window, const char *keysym);
// Waits (tries times 0.1 s at most) until the window is no longer shown.
bool waitForWindowGone(Display *display, Window window, int tries);
// Types a key that closes the window, again while the window stays.
void typeClosingKey(Display *display, Window window, const char *keysym);
// Waits (up to a minute) until the X server of process pid has ended
// (gone, or a zombie no one has reaped yet) and its display's socket is
// removed; a loaded machine may take a while after the signal.
bool waitForServerGone(const std::string &pid, const std::string &display);
// Where screenshots go: build/tests/xconfwiz/out.
std::string outputDir();

} // namespace xcwtest

#endif
