# What the graphics device and its monitor tell, and the sample monitor
# database (xconfwiz -notk -script probe.tcl). The graphics device page
# runs it as a child: a machine without the hardware or the driver
# directory ends only the child, and the page shows what it printed.
if {[catch {vbe_getconfiginfo} config]} {
    exit 1
}
lassign $config vendor chip dac clock version build
puts "Graphics device: $vendor $chip"
puts "  DAC: $dac"
puts "  Clock: $clock"
puts "  Driver: $version ($build)"
foreach depth {8 16 32} {
    set modes [vbe_getmoderes $depth]
    puts "Modes at $depth bits: [llength $modes]"
    for {set i 0} {$i < [llength $modes]} {incr i 6} {
        puts "  [lrange $modes $i [expr {$i + 5}]]"
    }
}
set edid [vbe_getedid]
if {$edid eq "FAILED"} {
    puts "Monitor: no answer over DDC"
} else {
    lassign $edid maker name serial product hrange vrange
    puts "Monitor: $maker $name, serial $serial, product $product"
    puts "DDC ranges: $hrange kHz $vrange Hz"
}
puts "Monitor database:"
if {[catch {vbe_openmonitordb $xconfwiz_library/MONITOR.DBX} message]} {
    puts "  $message"
} else {
    set monitor [vbe_getfirstmonitor]
    while {$monitor ne "DBX_EOF"} {
        lassign $monitor maker model hmin hmax vmin vmax
        puts "  $maker $model: $hmin-$hmax kHz, $vmin-$vmax Hz"
        set monitor [vbe_getnextmonitor]
    }
    vbe_closemonitordb
}
