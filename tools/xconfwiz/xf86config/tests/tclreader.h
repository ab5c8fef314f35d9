// A Tcl interpreter with the XF86Config commands, a scratch XWINHOME with
// the two default font directories, and a scratch XF86Config that
// XF86CONFIG names (the search takes it only for root).
#ifndef KESTRIX_XF86CONFIG_TCLREADER_H
#define KESTRIX_XF86CONFIG_TCLREADER_H

#include "scratch.h"

#include <tcl.h>

#include <string>
#include <vector>

namespace kxtest {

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
