# The keyboard page: the models and layouts of the rules the server names,
# and a picture of the server's keyboard. Apply builds the keyboard of the
# chosen model and layout, loads it into the server, records the choice in
# the root window's rules property and shows it. Escape or Close leaves.
set xconfwiz_rules_dir /usr/share/X11/xkb/rules

# The rules file the server names ("base" when it names none).
proc xconfwiz_rules_file {} {
    global xconfwiz_rules_dir
    set rules [lindex [xkb_getrulesprop] 0]
    if {$rules eq ""} {
        set rules base
    }
    return $xconfwiz_rules_dir/$rules
}

proc xconfwiz_fill_list {listbox names descriptions current} {
    $listbox delete 0 end
    foreach name $names description $descriptions {
        $listbox insert end [format "%-12s %s" $name $description]
    }
    set index [lsearch -exact $names $current]
    if {$index >= 0} {
        $listbox selection set $index
        $listbox see $index
    }
}

proc xconfwiz_keyboard_page {} {
    global xconfwiz_keyboard
    if {[winfo exists .keyboard]} {
        raise .keyboard
        return
    }
    toplevel .keyboard
    wm title .keyboard "xconfwiz: keyboard"
    set xconfwiz_keyboard(rules) [xconfwiz_rules_file]
    lassign [xkb_listrules $xconfwiz_keyboard(rules)] models modelTexts layouts layoutTexts
    set xconfwiz_keyboard(models) $models
    set xconfwiz_keyboard(layouts) $layouts
    lassign [xkb_getrulesprop] - model layout

    frame .keyboard.lists
    foreach {kind title} {model Model layout Layout} {
        set f .keyboard.lists.$kind
        frame $f
        label $f.title -text $title -anchor w
        listbox $f.list -height 8 -width 40 -font TkFixedFont -exportselection 0 \
            -yscrollcommand [list $f.scroll set]
        scrollbar $f.scroll -command [list $f.list yview]
        grid $f.title - -sticky w
        grid $f.list $f.scroll -sticky nsew
        pack $f -side left -padx 4 -pady 4 -fill both -expand 1
    }
    xconfwiz_fill_list .keyboard.lists.model.list $models $modelTexts $model
    xconfwiz_fill_list .keyboard.lists.layout.list $layouts $layoutTexts $layout

    set xconfwiz_keyboard(shown) [xkb_read from_server]
    xkbview .keyboard.view -keyboard $xconfwiz_keyboard(shown)
    frame .keyboard.buttons
    button .keyboard.buttons.apply -text "Apply" -command xconfwiz_apply_keyboard
    button .keyboard.buttons.close -text "Close" -command {destroy .keyboard}
    pack .keyboard.buttons.apply .keyboard.buttons.close -side left -padx 4 -pady 4
    pack .keyboard.lists -side top -fill x
    pack .keyboard.view -side top -fill both -expand 1 -padx 4 -pady 4
    pack .keyboard.buttons -side top
    wm geometry .keyboard 760x560
    # Escape leaves the page; the focus goes back where it came from.
    set xconfwiz_keyboard(from) [focus]
    bind .keyboard <Escape> {destroy .keyboard}
    bind .keyboard <Destroy> {
        if {"%W" eq ".keyboard"} {
            catch {xkb_free $xconfwiz_keyboard(shown)}
            catch {focus -force $xconfwiz_keyboard(from)}
        }
    }
    tkwait visibility .keyboard
    focus -force .keyboard.lists.model.list
}

# The chosen entry of a list, "" when none is chosen.
proc xconfwiz_chosen {kind} {
    global xconfwiz_keyboard
    set index [.keyboard.lists.$kind.list curselection]
    if {$index eq ""} {
        return ""
    }
    return [lindex $xconfwiz_keyboard(${kind}s) $index]
}

proc xconfwiz_apply_keyboard {} {
    global xconfwiz_keyboard
    set model [xconfwiz_chosen model]
    set layout [xconfwiz_chosen layout]
    set components [xkb_resolvecomponents $xconfwiz_keyboard(rules) $model $layout {} {}]
    if {[catch {xkb_load {*}$components load} new]} {
        tk_messageBox -parent .keyboard -icon error -title "xconfwiz: keyboard" \
            -message "The keyboard $model $layout cannot be loaded: $new"
        return
    }
    xkb_setrulesprop $xconfwiz_keyboard(rules) $model $layout {} {}
    .keyboard.view configure -keyboard $new
    xkb_free $xconfwiz_keyboard(shown)
    set xconfwiz_keyboard(shown) $new
}
