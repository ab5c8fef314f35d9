# Tk's library script, from the directory Tk was installed with. tk_library
# then names this directory again, so that the program's own
# "source $tk_library/init.tcl" and "source $tk_library/tk.tcl" come here.
namespace eval ::xconfwiz {
    variable tkShim [file dirname [file normalize [info script]]]
}
set tk_library [::tk::pkgconfig get scriptdir,runtime]
source [file join $tk_library tk.tcl]
set tk_library $::xconfwiz::tkShim
