# The video modes page: the X server's modes with the current one selected,
# Next and Previous to switch through them, Try to switch to the selected
# one, the monitor's ranges, and the keyboard and mouse settings (or "not
# available on this server").
proc xconfwiz_modes_page {} {
    toplevel .modes -class Xconfwiz
    wm title .modes "xconfwiz: video modes"
    listbox .modes.list -height 10 -width 60 -font TkFixedFont -exportselection 0 -takefocus 0
    label .modes.info -justify left -anchor nw -font TkFixedFont -width 60 -height 4
    frame .modes.buttons
    foreach {name text command} {prev Previous {xconfwiz_modes_switch prev} next Next {xconfwiz_modes_switch next}
                                 try Try xconfwiz_modes_try} {
        button .modes.buttons.$name -text $text -takefocus 0 -command $command
        pack .modes.buttons.$name -side left -padx 4 -pady 4
    }
    pack .modes.list .modes.info .modes.buttons -side top -fill x -padx 4 -pady 4
    xconfwiz_modes_show
    update idletasks
    wm geometry .modes +[expr {[winfo reqwidth .] + 8}]+0
}

# Fills the page from the server.
proc xconfwiz_modes_show {} {
    .modes.list delete 0 end
    if {[catch {xf86vid_getallmodelines} modes]} {
        set text "Video modes: $modes\n"
        foreach b {prev next try} {
            .modes.buttons.$b configure -state disabled
        }
    } else {
        set current [xf86vid_getmodeline]
        foreach mode $modes {
            .modes.list insert end $mode
            if {$mode eq $current} {
                .modes.list selection set end
            }
        }
        lassign [xf86vid_getmonitor] vendor model hsync vsync
        set text "Current: $current\nMonitor: $hsync kHz, $vsync Hz\n"
    }
    foreach {what command} {Keyboard xf86misc_getkeyboard Mouse xf86misc_getmouse} {
        if {[catch {$command} settings]} {
            set settings "not available on this server"
        }
        append text "$what: $settings\n"
    }
    .modes.info configure -text [string trimright $text]
}

proc xconfwiz_modes_switch {direction} {
    catch {xf86vid_switchmode $direction}
    xconfwiz_modes_show
}

proc xconfwiz_modes_try {} {
    set index [.modes.list curselection]
    if {$index ne ""} {
        catch {xf86vid_switchtomode [.modes.list get $index]}
    }
    xconfwiz_modes_show
}
