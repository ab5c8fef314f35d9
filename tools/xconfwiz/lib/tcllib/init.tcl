# Tcl's start-up script, from the directory Tcl was installed with: the
# program points tcl_library here, at its own library.
set tcl_library [::tcl::pkgconfig get scriptdir,runtime]
source [file join $tcl_library init.tcl]
