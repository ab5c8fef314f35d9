# pbdemo on QEMU's standard VGA and its VESA BIOS: each mode's test card held
# (--pause) while the runner takes its screenshot (pbdemo-MODE-lines.png, or
# -nolines where pbdemo reports that the kit draws no lines in the mode),
# then the next; the host compares them.
# The driver directory is mirrored at its build path.
KESTRIX_PATH=$(dirname "$(find / -xdev -name pixbank.bpd 2>/dev/null | head -n 1)")
export KESTRIX_PATH
mkfifo /tmp/pbdemo.keys /tmp/pbdemo.report
pbdemo --pause -m 0x4111 -m 0x4112 -m 0x4142 -m 0x101 -m 0x13 </tmp/pbdemo.keys >/tmp/pbdemo.report 2>&1 &
demo=$!
exec 3>/tmp/pbdemo.keys 4</tmp/pbdemo.report
summary=
while read -r line <&4; do
    echo "$line"
    case "$line" in
        "pbdemo: mode "*" drawn"*)
            mode=${line#pbdemo: mode }
            mode=${mode%% *}
            case "$line" in
                *"draws no lines"*) shot="pbdemo-$mode-nolines" ;;
                *) shot="pbdemo-$mode-lines" ;;
            esac
            screenshot "$shot" && pass "screenshot-$shot"
            echo >&3
            ;;
        "pbdemo: "*" modes drawn") summary=$line ;;
    esac
done
exec 3>&- 4<&-
wait "$demo"
status=$?
if [ "$status" -eq 0 ] && [ "$summary" = "pbdemo: 5 of 5 modes drawn" ]; then
    pass pbdemo
else
    fail pbdemo "status $status, '$summary'"
fi
