#!/bin/sh
# no_64bit_helpers.sh NM OBJECT...: fails when an object calls one of the
# compiler run-time's 64-bit helpers (division, multiplication, shifts,
# comparisons, conversions to and from floating point), or when the GTF
# code is not among the objects at all.
set -eu
nm=$1
shift
status=0
for object in "$@"; do
    [ -f "$object" ] || { echo "missing object $object" >&2; exit 1; }
    helpers=$("$nm" -u "$object" | awk '{print $NF}' |
        grep -E '^___(u?(div|mod|divmod|cmp)di[0-9]|muldi3|negdi2|(ashl|ashr|lshr)di3|fix(uns)?[sdx]fdi|float(un)?di[sdx]f)$' || true)
    if [ -n "$helpers" ]; then
        echo "$object calls $helpers" >&2
        status=1
    fi
done
"$nm" "$@" 2>/dev/null | grep -q ' T _GTF_calcTimings$' || { echo "GTF_calcTimings is in none of the objects" >&2; exit 1; }
[ $status -eq 0 ] && echo "no 64-bit helper called by $#" objects
exit $status
