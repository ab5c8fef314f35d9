# The video card: a list of the cards of the database and the entry of the
# one selected. Return takes the selected card on to the next pass, Escape
# leaves without one; Tab goes from the list to the buttons, Left and Right
# move the focus between them.
source $xconfwiz_library/xserver.tcl
source $xconfwiz_library/keyboard.tcl
wm title . "xconfwiz: video card"

frame .top
label .top.title -text "Select your video card, then press Return"
listbox .top.cards -height 14 -width 36 -exportselection 0 \
    -selectbackground #3465a4 -selectforeground white -yscrollcommand {.top.scroll set}
scrollbar .top.scroll -command {.top.cards yview} -takefocus 0
grid .top.title - -sticky w -padx 4 -pady 4
grid .top.cards .top.scroll -sticky nsew
label .entry -justify left -anchor nw -font TkFixedFont -width 72 -height 17 -relief sunken -bd 1
frame .buttons
button .buttons.quit -text "Quit" -command xconfwiz_quit
button .buttons.next -text "Next" -command xconfwiz_take_card
button .buttons.keyboard -text "Keyboard" -command xconfwiz_keyboard_page
pack .buttons.quit .buttons.next .buttons.keyboard -side left -padx 4 -pady 4
pack .top -side top -fill both -expand 1
pack .entry -side top -fill both -padx 4 -pady 4
pack .buttons -side top

foreach card [xf86cards_getlist] {
    .top.cards insert end $card
}
set xconfwiz_card ""
if {[info exists XconfwizCard]} {
    set xconfwiz_card $XconfwizCard
}
set xconfwiz_index [lsearch -exact [xf86cards_getlist] $xconfwiz_card]
if {$xconfwiz_index < 0} {
    set xconfwiz_index 0
}
.top.cards selection set $xconfwiz_index
.top.cards activate $xconfwiz_index
.top.cards see $xconfwiz_index

proc xconfwiz_show_card {} {
    set index [.top.cards curselection]
    if {$index eq ""} {
        .entry configure -text ""
        return
    }
    lassign [xf86cards_getentry [.top.cards get $index]] name chipset server ramdac clockchip dacspeed lines flags
    set text "Card:      $name\nChipset:   $chipset\nServer:    $server\n"
    append text "RAMDAC:    $ramdac\nClockchip: $clockchip\nDAC speed: $dacspeed\nFlags:     $flags\n"
    append text $lines
    .entry configure -text $text
}

proc xconfwiz_take_card {} {
    set index [.top.cards curselection]
    if {$index eq ""} {
        return
    }
    xconfwiz_write_state [list [list set XconfwizCard [.top.cards get $index]]]
    destroy .
}

# Leaving ends the program: a state file of an earlier pass goes too.
proc xconfwiz_quit {} {
    global StateFileName
    if {[info exists StateFileName]} {
        unlink $StateFileName
        file delete [file dirname $StateFileName]/MONITOR.DBX
        rmdir [file dirname $StateFileName]
        unset StateFileName
    }
    destroy .
}

proc xconfwiz_move_focus {axis increment} {
    set from [focus]
    if {$from eq ""} {
        set from .buttons.quit
    }
    focus [findfocuswindow $from $axis $increment]
}

bind .top.cards <<ListboxSelect>> xconfwiz_show_card
bind . <Return> xconfwiz_take_card
bind . <Escape> xconfwiz_quit
bind . <Left> {xconfwiz_move_focus x -10}
bind . <Right> {xconfwiz_move_focus x 10}
xconfwiz_show_card
# The server's video modes, beside the card list.
source $xconfwiz_library/modes.tcl
xconfwiz_modes_page
# The focus once the window is shown: asked for before, it can be lost.
tkwait visibility .
focus -force .top.cards
