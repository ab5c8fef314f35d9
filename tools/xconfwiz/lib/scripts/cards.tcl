# The cards of the database, one name a line (xconfwiz -notk -script cards.tcl).
foreach card [xf86cards_getlist] {
    puts $card
}
