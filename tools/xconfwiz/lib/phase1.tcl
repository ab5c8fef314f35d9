# First pass, before any window: the X server to run the dialogues on.
source $xconfwiz_library/xserver.tcl
xconfwiz_server
