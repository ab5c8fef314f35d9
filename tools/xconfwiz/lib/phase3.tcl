# Second pass, before any window: the state the first pass left and the X
# server. The summary's Back asks for the card dialogue again.
source $xconfwiz_library/xserver.tcl
source $StateFileName
if {[info exists XconfwizFallback] && $XconfwizFallback} {
    set Phase2FallBack 1
}
xconfwiz_server
