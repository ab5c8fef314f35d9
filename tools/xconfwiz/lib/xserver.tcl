# The X server the dialogues run on: the one DISPLAY names when it answers,
# else an Xvfb started here on a free display. A server started here has its
# process number in ServerPID; the program stops it at the end of the pass.
proc xconfwiz_server {} {
    global env ServerPID
    set named ""
    if {[info exists env(DISPLAY)] && $env(DISPLAY) ne ""} {
        if {[server_running $env(DISPLAY)]} {
            server_running -close $env(DISPLAY)
            return
        }
        set named $env(DISPLAY)
    }
    for {set n 10} {$n < 200} {incr n} {
        # Not the display named before either: the server the last pass
        # stopped may still be removing its files.
        if {[file exists /tmp/.X$n-lock] || [file exists /tmp/.X11-unix/X$n] || ":$n" eq $named} {
            continue
        }
        set pid [exec [xconfwiz_xvfb] :$n -nolisten tcp >/dev/null 2>/dev/null &]
        # Up to 60 s for the server to answer (a loaded machine starts it
        # slowly). It is ours only when its lock file holds its number:
        # another server may have taken the display.
        for {set tries 0} {$tries < 600} {incr tries} {
            if {[xconfwiz_lock_owner $n] eq $pid && [server_running :$n]} {
                server_running -close :$n
                set ServerPID $pid
                set env(DISPLAY) :$n
                puts "xconfwiz: X server Xvfb (process $pid) started on :$n"
                return
            }
            after 100
        }
        catch {exec /bin/kill $pid}
    }
    error "xconfwiz: no X server answers and Xvfb could not be started"
}

# The server program, from the installation's directories and not from
# PATH: the program may run set-user-id.
proc xconfwiz_xvfb {} {
    foreach file {/usr/X11R6/bin/Xvfb /usr/bin/Xvfb} {
        if {[file executable $file]} {
            return $file
        }
    }
    error "xconfwiz: no X server answers and there is no Xvfb to start"
}

# The process number in a display's lock file, or "".
proc xconfwiz_lock_owner {n} {
    if {[catch {open /tmp/.X$n-lock r} f]} {
        return ""
    }
    set owner [string trim [read $f]]
    close $f
    return $owner
}

# The state file the dialogues keep between the passes: a file in a
# directory of the user's own, made with mode 0700.
proc xconfwiz_write_state {lines} {
    global StateFileName
    if {![info exists StateFileName]} {
        set tmp /tmp
        if {[info exists ::env(TMPDIR)] && [file isdirectory $::env(TMPDIR)]} {
            set tmp $::env(TMPDIR)
        }
        for {set i 0} {$i < 100} {incr i} {
            set dir $tmp/xconfwiz-[pid]-$i
            if {[mkdir $dir 0700]} {
                break
            }
            unset dir
        }
        if {![info exists dir]} {
            error "xconfwiz: cannot make a directory for the state file in $tmp"
        }
        set StateFileName $dir/state
    }
    set f [open $StateFileName {WRONLY CREAT TRUNC} 0600]
    foreach line $lines {
        puts $f $line
    }
    close $f
}
