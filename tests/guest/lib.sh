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
# result line, and a program that fails without naming a case (a crash, a
# fault) fails as a whole. The program's own output stays in the serial log.
gtest() {
    prog=$1; shift
    out=/tmp/gtest.$$.log
    "$prog" --gtest_color=no "$@" >"$out" 2>&1
    status=$?
    cat "$out"
    sed -n -e 's/^\[       OK \] \([^ ]*\).*/PASS \1/p' \
           -e 's/^\[  FAILED  \] \([^ ]*\) (.*/FAIL \1: failed in the guest/p' "$out"
    if [ "$status" -ne 0 ] && ! grep -q '^\[  FAILED  \] [^ ]* (' "$out"; then
        fail "$(basename "$prog")" "exited with status $status without a failed test case"
    fi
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
