# Tk's library script, from the directory Tk was installed with (its own
# record of it where Tk keeps one, else the directory beside Tcl's).
# tk_library then names this directory again, so that the program's own
# "source $tk_library/init.tcl" and "source $tk_library/tk.tcl" come here.
namespace eval ::xconfwiz {
    variable tkShim [file dirname [file normalize [info script]]]
    variable tkInstalled
    if {[catch {::tk::pkgconfig get scriptdir,runtime} tkInstalled]} {
        set tkInstalled [file join [file dirname [::tcl::pkgconfig get scriptdir,runtime]] tk$::tk_version]
    }
}
set tk_library $::xconfwiz::tkInstalled
source [file join $tk_library tk.tcl]
set tk_library $::xconfwiz::tkShim
