/*
 * Runs the XF86Config Tcl commands in an interpreter of their own against a scratch directory
 * tree. The constructor builds the tree and points XF86CONFIG at the scratch file; a read then
 * leaves its messages in the result and its data in global Tcl variables, which the lookup methods
 * fetch. The environment variable belongs to the whole process, so readers should not overlap in
 * time.
 */
#include "tclreader.h"

#include "xf86config_tcl.h"

#include <fstream>
#include <sstream>
#include <cstdlib>

namespace kxtest {

TclReader::TclReader()
{
    interp_ = Tcl_CreateInterp();
    InitXf86ConfigCommands(interp_);
    xwinhome_ = scratch.dir("X11R6");
    for (const char *font : {"misc", "75dpi"}) {
        std::string dir = scratch.dir("X11R6/lib/X11/fonts/" + std::string(font));
        // A fonts.dir file starts with its font count, so 0 makes a valid empty font directory.
        std::ofstream(dir + "/fonts.dir") << "0\n";
    }
    configPath_ = scratch / "XF86Config";
    setenv("XF86CONFIG", configPath_.c_str(), 1);
}

TclReader::~TclReader()
{
    Tcl_DeleteInterp(interp_);
    unsetenv("XF86CONFIG");
}

TclResult TclReader::read(const std::string &configText)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the read opens it.
    std::ofstream(configPath_, std::ios::binary | std::ios::trunc) << configText;
    return readFound();
}

TclResult TclReader::readFound()
{
    return eval("xf86config_readfile " + xwinhome_ + " f s k p m d scrn");
}

TclResult TclReader::eval(const std::string &script)
{
    int code = Tcl_Eval(interp_, script.c_str());
    // Copied into a string, because the next script replaces the interpreter's result.
    return {code, Tcl_GetStringResult(interp_)};
}

std::string TclReader::get(const std::string &array, const std::string &element)
{
    const char *v = Tcl_GetVar2(interp_, array.c_str(), element.c_str(), TCL_GLOBAL_ONLY);
    // The marker tells a missing element from one that holds an empty string.
    return v ? v : "<unset>";
}

bool TclReader::has(const std::string &array, const std::string &element)
{
    return Tcl_GetVar2(interp_, array.c_str(), element.c_str(), TCL_GLOBAL_ONLY) != nullptr;
}

namespace {

std::vector<std::string> listOf(Tcl_Interp *interp, const std::string &script)
{
    std::vector<std::string> items;
    if (Tcl_Eval(interp, script.c_str()) != TCL_OK)
        return items;
    int count = 0;
    Tcl_Obj **objs = nullptr;
    // The array belongs to the result list, so the strings are copied out before another script
    // runs.
    Tcl_ListObjGetElements(interp, Tcl_GetObjResult(interp), &count, &objs);
    for (int i = 0; i < count; ++i)
        items.push_back(Tcl_GetString(objs[i]));
    return items;
}

} // namespace

std::vector<std::string> TclReader::elements(const std::string &array)
{
    return listOf(interp_, "lsort [array names {::" + array + "}]");
}

std::vector<std::string> TclReader::globals(const std::string &pattern)
{
    return listOf(interp_, "lsort [info globals {" + pattern + "}]");
}

std::string TclReader::foundLines() const
{
    return "XF86Config: " + configPath_ +
           "\n(**) stands for supplied, (--) stands for probed/default values\n";
}

std::string TclReader::defaultFontLines() const
{
    return "Warning: No FontPath specified, using compiled-in default.\n(--) FontPath set to \"" +
           xwinhome_ + "/lib/X11/fonts/misc," + xwinhome_ + "/lib/X11/fonts/75dpi\"\n";
}

} // namespace kxtest
