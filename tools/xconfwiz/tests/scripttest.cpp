/*
 * Wraps a Tcl snippet between showProc and an exit command and runs it as the program's script
 * file.
 */
#include "scripttest.h"

#include "xcwtest.h"

namespace xcwtest {

const char showProc[] = "proc show {args} {\n"
                        "    set code [catch {uplevel 1 $args} result]\n"
                        "    puts \"$code:$result\"\n"
                        "}\n";

kxtest::ChildRun runScriptOn(const std::string &display, const std::string &script, const std::string &env)
{
    Installation inst;
    inst.script("phase1.tcl", "");
    // The script must end in a newline or semicolon, or "exit 0" becomes further words of its last
    // command.
    inst.script("run.tcl", std::string(showProc) + script + "exit 0\n");
    return runUnder(inst.root(), "env DISPLAY=" + display + " XWINHOME=/usr/X11R6 " + env + " " + program + " " +
                                     inst.library() + "/run.tcl");
}

} // namespace xcwtest
