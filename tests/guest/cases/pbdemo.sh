# pbdemo on QEMU's standard VGA and its VESA BIOS: each mode's test card held
# (--pause) while the runner takes its screenshot (pbdemo-MODE-lines.png, or
# -nolines where pbdemo reports that the kit draws no lines in the mode),
# then the next; then its scenes: the palette faded (fade-0x4101-faded), a
# flip to the second page (flip-0x4111-flip), a virtual screen panned to its
# right edge (virtual-0x4101-lines) and a refresh rate the BIOS cannot time.
# The host compares them.
# The driver directory is mirrored at its build path.
KESTRIX_PATH=$(dirname "$(find / -xdev -name pixbank.bpd 2>/dev/null | head -n 1)")
export KESTRIX_PATH

# demo NAME SUMMARY ARGS...: pbdemo --pause ARGS, a screenshot at each line
# after which it waits (a card drawn, the palette faded, page 1 shown), the
# line it waits for after it; PASS NAME when it ends with status 0 and the
# summary line SUMMARY. The report is kept in /tmp/NAME.out.
demo() {
    name=$1 want=$2
    shift 2
    mkfifo /tmp/$name.keys /tmp/$name.report
    pbdemo --pause "$@" </tmp/$name.keys >/tmp/$name.report 2>&1 &
    pid=$!
    exec 3>/tmp/$name.keys 4</tmp/$name.report
    summary=
    : >/tmp/$name.out
    while read -r line <&4; do
        echo "$line"
        echo "$line" >>/tmp/$name.out
        mode=${line#pbdemo: mode }
        mode=${mode%% *}
        mode=${mode%:}
        case "$line" in
            "pbdemo: mode "*" drawn"*"draws no lines"*) shot="$name-$mode-nolines" ;;
            "pbdemo: mode "*" drawn"*) shot="$name-$mode-lines" ;;
            "pbdemo: mode "*": palette faded to half") shot="$name-$mode-faded" ;;
            "pbdemo: mode "*": page 1 shown") shot="$name-$mode-flip" ;;
            "pbdemo: "*" modes drawn") summary=$line; continue ;;
            *) continue ;;
        esac
        screenshot "$shot" && pass "screenshot-$shot"
        echo >&3
    done
    exec 3>&- 4<&-
    wait "$pid"
    status=$?
    if [ "$status" -eq 0 ] && [ "$summary" = "$want" ]; then
        pass "$name"
    else
        fail "$name" "status $status, '$summary'"
    fi
}

demo pbdemo "pbdemo: 5 of 5 modes drawn" -m 0x4111 -m 0x4112 -m 0x4142 -m 0x101 -m 0x13
demo fade "pbdemo: 1 of 1 modes drawn" --fade -m 0x4101
demo flip "pbdemo: 1 of 1 modes drawn" --flip -m 0x4111
demo virtual "pbdemo: 1 of 1 modes drawn" --virtual 1024x480 -m 0x4101
demo refresh "pbdemo: 1 of 1 modes drawn" --refresh 75 -m 0x4101
check refresh-word grep -qx "pbdemo: mode 0x4101: the BIOS has no refresh control, so it keeps its own timing" \
    /tmp/refresh.out
