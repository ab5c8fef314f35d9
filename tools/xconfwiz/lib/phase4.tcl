# The summary of what the first pass chose. Return accepts it; Back goes
# back to the card dialogue (in a further process).
source $xconfwiz_library/xserver.tcl
wm title . "xconfwiz: summary"

lassign [xf86cards_getentry $XconfwizCard] name chipset server ramdac clockchip dacspeed lines flags
label .title -text "Your video card: Return to accept, Back to choose again" -anchor w
label .summary -justify left -anchor nw -font TkFixedFont -relief sunken -bd 1 \
    -text "Card:      $name\nChipset:   $chipset\nServer:    $server\nRefresh:   $OptionRefreshRate Hz\n"
frame .buttons
button .buttons.back -text "Back" -command xconfwiz_back
button .buttons.ok -text "OK" -command {destroy .}
pack .buttons.back .buttons.ok -side left -padx 4 -pady 4
pack .title -side top -fill x -padx 4 -pady 4
pack .summary -side top -fill both -expand 1 -padx 4
pack .buttons -side top

proc xconfwiz_back {} {
    global XconfwizCard Phase2FallBack
    xconfwiz_write_state [list [list set XconfwizCard $XconfwizCard] [list set XconfwizFallback 1]]
    set Phase2FallBack 1
    destroy .
}

bind . <Return> {destroy .}
bind . <Escape> xconfwiz_back
bind . <Left> {focus [findfocuswindow [focus] x -10]}
bind . <Right> {focus [findfocuswindow [focus] x 10]}
# The focus once the window is shown: asked for before, it can be lost.
tkwait visibility .
focus -force .buttons.ok
