# Helpers for the guest cases, sourced before each case. Every result is one
# line on the serial console: "PASS name" or "FAIL name: what went wrong".

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }

# check NAME COMMAND...: PASS when the command succeeds.
check() {
    name=$1; shift
    if "$@"; then pass "$name"; else fail "$name" "'$*' exited with status $?"; fi
}

# run PROGRAM [ARGS]: runs a program that prints its own result lines; one
# that ends with a status other than 0 (failed checks, a crash) also fails as
# a whole, so checks it never reached cannot pass unseen.
run() {
    "$@"
    status=$?
    [ "$status" -eq 0 ] || fail "$(basename "$1")" "exited with status $status"
}

# gtest PROGRAM [ARGS]: runs a GoogleTest program; each test case becomes one
# result line. A case that started and never finished (a crash, a fault)
# fails by name, and a program that fails without naming any case fails as a
# whole. The program's own output stays in the serial log.
gtest() {
    prog=$1; shift
    out=/tmp/gtest.$$.log
    "$prog" --gtest_color=no "$@" >"$out" 2>&1
    status=$?
    cat "$out"
    awk -v status="$status" -v prog="$(basename "$prog")" '
        $1 == "[" && $2 == "RUN" && $3 == "]" { running = $4 }
        $1 == "[" && $2 == "OK" && $3 == "]" { print "PASS " $4; running = "" }
        $1 == "[" && $2 == "FAILED" && $3 == "]" && $5 ~ /^\(/ {
            print "FAIL " $4 ": failed in the guest"; running = ""; failed = 1 }
        END {
            if (running != "") {
                print "FAIL " running ": did not finish (" prog " ended with status " status ")"; failed = 1 }
            if (status != 0 && !failed)
                print "FAIL " prog ": exited with status " status " without a failed test case"
        }' "$out"
    rm -f "$out"
}

# screenshot NAME: asks the runner for a screenshot of the VGA screen, which
# it saves as NAME.png in this guest's output directory, and waits for it.
screenshot() {
    echo "KXGUEST SCREENSHOT $1"
    read -r reply
    case "$reply" in
        "KXGUEST SHOT $1 ok") return 0 ;;
        *) fail "screenshot-$1" "the runner answered '$reply'"; return 1 ;;
    esac
}

# pbdemo_shots NAME SUMMARY ARGS...: pbdemo --pause ARGS, a screenshot at each line
# after which it waits (a card drawn, the palette faded, page 1 shown), the
# line it waits for after it; PASS NAME when it ends with status 0 and the
# summary line SUMMARY. The report is kept in /tmp/NAME.out.
pbdemo_shots() {
    name=$1 want=$2
    shift 2
    rm -f /tmp/$name.keys /tmp/$name.report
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

