# The X server's video modes and its keyboard and mouse settings
# (xconfwiz -script modes.tcl, on the display the program runs on).
if {[catch {xf86vid_getallmodelines} modes]} {
    puts "Video modes: $modes"
} else {
    puts "Video modes:"
    foreach mode $modes {
        puts "  $mode"
    }
    puts "Current mode: [xf86vid_getmodeline]"
    lassign [xf86vid_getmonitor] vendor model hsync vsync
    puts "Monitor: horizontal $hsync kHz, vertical $vsync Hz"
}
foreach {what command} {Keyboard xf86misc_getkeyboard Mouse xf86misc_getmouse} {
    if {[catch {$command} settings]} {
        set settings "not available on this server"
    }
    puts "$what: $settings"
}
exit 0
