// A Tcl interpreter with the XF86Config commands, a scratch XWINHOME with
// the two default font directories, and a scratch XF86Config that
// XF86CONFIG names (the search takes it only for root).
#ifndef KESTRIX_XF86CONFIG_TCLREADER_H
#define KESTRIX_XF86CONFIG_TCLREADER_H

#include "scratch.h"

#include <tcl.h>
#include <unistd.h>

#include <string>
#include <vector>

// The search takes XF86CONFIG only for root, and the other-user path needs
// root to set its fixed paths up.
#define REQUIRE_ROOT()                                                                             \
    if (getuid() != 0)                                                                             \
    GTEST_SKIP() << "needs root: the search takes XF86CONFIG only for root"

namespace kxtest {

// The keyboard and pointer sections every whole read needs, the pointer's
// verbose lines, and the end of a read without a screen.
inline const std::string KEYBOARD = "Section \"Keyboard\"\n    Protocol \"Standard\"\nEndSection\n";
inline const std::string POINTER =
    "Section \"Pointer\"\n    Protocol \"Microsoft\"\n    Device \"/dev/mouse\"\nEndSection\n";
inline const std::string POINTER_LINES =
    "(**) Mouse: type: Microsoft, device: /dev/mouse, baudrate: 1200\n(**) Mouse: buttons: 3\n";
inline const std::string NO_SCREEN =
    "\nYou must provide a \"Screen\" section in XF86Config for at\n"
    "least one of the following graphics drivers: svga, vga2, mono, vga16, accel\n"
    "\nFatal server error:\nNo configured graphics devices\n";

// The text of a file in tests/fixtures.
std::string fixture(const std::string &name);

struct TclResult {
    int code; // TCL_OK or TCL_ERROR
    std::string text;
};

class TclReader {
public:
    TclReader();
    ~TclReader();
    TclReader(const TclReader &) = delete;
    TclReader &operator=(const TclReader &) = delete;

    // Writes the text as the scratch XF86Config and reads it with
    // "xf86config_readfile XWINHOME f s k p m d scrn".
    TclResult read(const std::string &configText);
    // Reads whatever the search finds (XF86CONFIG as the caller left it).
    TclResult readFound();
    TclResult eval(const std::string &script);
    // Reads the text through the reader's own interface (no Tcl), leaving
    // the records for the test; the messages are the result's text.
    TclResult readRecords(const std::string &configText);

    std::string get(const std::string &array, const std::string &element);
    bool has(const std::string &array, const std::string &element);
    // Sorted element names of a global array; empty when there is none.
    std::vector<std::string> elements(const std::string &array);
    // Sorted names of global variables matching a glob pattern.
    std::vector<std::string> globals(const std::string &pattern);

    const std::string &configPath() const { return configPath_; }
    const std::string &xwinhome() const { return xwinhome_; }
    // The lines the root search appends when it finds the scratch file.
    std::string foundLines() const;
    // The font path lines of a read without a FontPath line.
    std::string defaultFontLines() const;

    ScratchDir scratch;

private:
    Tcl_Interp *interp_;
    std::string xwinhome_, configPath_;
};

} // namespace kxtest

#endif
