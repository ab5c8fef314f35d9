# The server's keyboard: its components and the rules property of the root
# window (xconfwiz -script kbd.tcl, on the display DISPLAY names).
set keyboard [xkb_read from_server]
puts "Components: [xkb_components $keyboard]"
puts "Rules property: [xkb_getrulesprop]"
xkb_free $keyboard
destroy .
