# After the second pass: what was chosen, and the state file removed.
puts "xconfwiz: card $XconfwizCard"
unlink $StateFileName
file delete [file dirname $StateFileName]/MONITOR.DBX
rmdir [file dirname $StateFileName]
