# After the second pass: what was chosen, and the state file removed.
puts "xconfwiz: card $XconfwizCard"
unlink $StateFileName
rmdir [file dirname $StateFileName]
