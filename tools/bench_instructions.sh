#!/bin/sh
# make bench-instructions: the bench problems under valgrind's callgrind, counted in instructions,
# which machine load does not change. Prints per move-generation position the instructions per
# child made, and per help problem the instructions per position searched, start-up subtracted:
# a position's start-up is its run at depth 1, a help problem's the same file under /L0 (read,
# set up and echoed, no search).
#
#   tools/bench_instructions.sh BUILD_DIR [NAME...]
#
# With names, only those problems run (the full set takes some minutes). The problem lists are
# the ones of tools/bench.sh and tools/bench_help.sh.
set -eu

BUILD=${1:-build}
[ $# -gt 0 ] && shift
ONLY="$*"
DIR=$(cd "$BUILD" 2>/dev/null && pwd) || {
    echo "bench: $BUILD not built" >&2
    exit 1
}
HERE=$(cd "$(dirname "$0")" && pwd)
if ! command -v valgrind >/dev/null 2>&1; then
    echo "bench: valgrind is not installed" >&2
    exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
trap 'echo "bench: stopped by SIGINT" >&2; exit 130' INT
trap 'echo "bench: stopped by SIGTERM" >&2; exit 143' TERM
export LC_ALL=C.UTF-8

# The here-document of a bench script: its problem list.
problemList() { sed -n "/<<'EOF'\$/,/^EOF\$/p" "$1" | sed '1d;$d'; }

wanted() {
    [ -z "$ONLY" ] && return 0
    for n in $ONLY; do [ "$n" = "$1" ] && return 0; done
    return 1
}

# Instructions of one run: callgrind's total.
instructions() {
    (cd "$WORK" && valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" "$@" \
        > "$WORK/out" 2> "$WORK/cg.err" < /dev/null) || true
    sed -n 's/^==[0-9]*== Collected : //p' "$WORK/cg.err"
}

perChild() { awk -v i="$1" -v s="$2" -v n="$3" 'BEGIN { if (n > 0) printf "%.0f", (i - s) / n; else print "-" }'; }

printf '%-14s %10s %16s %14s %10s\n' position children instructions start-up "per child"
problemList "$HERE/bench.sh" > "$WORK/positions"
while IFS='|' read -r name depth line; do
    wanted "$name" || continue
    printf '%s\n' "$line" > "$WORK/$name.txt"
    startup=$(instructions "$DIR/tavon-moves" "$WORK/$name.txt" 1)
    first=$(sed -n 's/^ply 1: //p' "$WORK/out")
    total=$(instructions "$DIR/tavon-moves" "$WORK/$name.txt" "$depth")
    children=$(sed -n 's/^ply [0-9]*: //p' "$WORK/out" | awk '{ n += $1 } END { print n + 0 }')
    made=$((children - first))
    printf '%-14s %10s %16s %14s %10s\n' "$name" "$children" "$total" "$startup" \
        "$(perChild "$total" "$startup" "$made")"
done < "$WORK/positions"

printf '\n%-14s %10s %16s %14s %10s\n' problem positions instructions start-up "per position"
problemList "$HERE/bench_help.sh" > "$WORK/problems"
while IFS='|' read -r name opts line; do
    wanted "$name" || continue
    printf '%s\n' "$opts" | tr ';' '\n' > "$WORK/$name.txt"
    printf '%s\n' "$line" >> "$WORK/$name.txt"
    startup=$(instructions "$DIR/tavon" /L0 "$WORK/$name.txt")
    rm -f "$WORK"/QZ*
    total=$(instructions "$DIR/tavon" "$WORK/$name.txt")
    rm -f "$WORK"/QZ*
    positions=$(sed -n 's/.*解析局面数：\([0-9,]*\).*/\1/p' "$WORK/out" | tail -1 | tr -d ,)
    printf '%-14s %10s %16s %14s %10s\n' "$name" "${positions:-0}" "$total" "$startup" \
        "$(perChild "$total" "$startup" "${positions:-0}")"
done < "$WORK/problems"
