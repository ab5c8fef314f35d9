# The graphics device page: what the display device and its monitor tell,
# asked by a child of the program (probe.tcl), whose output the page shows
# as it is. "Use the monitor's ranges" writes the monitor's DDC ranges into
# the Plug and Play Monitor record of a copy of the sample monitor database
# kept in the state directory. xconfwiz_device_done is set when the child
# has ended.
proc xconfwiz_device_page {} {
    global xconfwiz_device_ranges xconfwiz_device_output
    set xconfwiz_device_ranges ""
    set xconfwiz_device_output ""
    toplevel .device -class Xconfwiz
    wm title .device "xconfwiz: graphics device"
    label .device.text -justify left -anchor nw -font TkFixedFont -relief sunken -bd 1 -width 72 -height 26 \
        -text "Asking the graphics device..."
    label .device.status -anchor w -justify left -wraplength 480
    button .device.ranges -text "Use the monitor's ranges" -state disabled -takefocus 0 -command xconfwiz_use_ranges
    pack .device.text -side top -fill both -expand 1 -padx 4 -pady 4
    pack .device.status -side top -fill x -padx 4
    pack .device.ranges -side top -pady 4
    # Beside the main window, not over it.
    update idletasks
    wm geometry .device +[expr {[winfo reqwidth .] + 8}]+0
    set probe [open |[list [info nameofexecutable] -notk -script probe.tcl 2>@1] r]
    fconfigure $probe -blocking 0
    fileevent $probe readable [list xconfwiz_device_read $probe]
}

proc xconfwiz_device_read {probe} {
    global xconfwiz_device_ranges xconfwiz_device_output xconfwiz_device_done
    append xconfwiz_device_output [read $probe]
    if {![eof $probe]} {
        return
    }
    # A child that failed has printed why.
    fconfigure $probe -blocking 1
    catch {close $probe}
    if {![winfo exists .device]} {
        set xconfwiz_device_done 1
        return
    }
    .device.text configure -text [string trimright $xconfwiz_device_output]
    if {[regexp -line {^DDC ranges: (\d+-\d+) kHz (\d+-\d+) Hz$} $xconfwiz_device_output -> h v]} {
        set xconfwiz_device_ranges [list $h $v]
        .device.ranges configure -state normal
    }
    set xconfwiz_device_done 1
}

proc xconfwiz_use_ranges {} {
    global StateFileName xconfwiz_library xconfwiz_device_ranges
    set copy [file dirname $StateFileName]/MONITOR.DBX
    if {![file exists $copy]} {
        file copy $xconfwiz_library/MONITOR.DBX $copy
    }
    lassign $xconfwiz_device_ranges h v
    if {[catch {vbe_updatepnp $copy $h $v} message]} {
        .device.status configure -text $message
        return
    }
    .device.status configure -text "Plug and Play Monitor: $h kHz, $v Hz (in $copy)"
}
