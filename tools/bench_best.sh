#!/bin/sh
# make bench, best play: a fixed set of mates (#) and a self-mate (S#) solved by tavon. Prints per
# problem the expanded positions ("展開局面数", the behaviour signature: a change in it is a change
# in the search or the rules engine), the verdict and the length found, the median wall time of
# several runs (start-up included) and the expanded positions per second.
#
#   tools/bench_best.sh BUILD_DIR [RUNS]
#
# With BENCH_COUNTS set to a file name, the counts of each problem (no times) are appended to it,
# one line each, for the comparison with the committed reference.
set -eu

BUILD=${1:-build}
RUNS=${2:-3}
TOOL=$(cd "$BUILD" 2>/dev/null && pwd)/tavon
if [ ! -x "$TOOL" ]; then
    echo "bench: $TOOL not built" >&2
    exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

# name|option lines (";" between them)|problem line. Mates of 3 to 15 plies under both capture
# rules, groups on the board and in hand (the defender's group interpositions among them), a
# problem without a mate, the strong defence in full, and a self-mate.
cat > "$WORK/problems" <<'EOF2'
b3-rook||#3!BSK 33KE 24FU +KI HI, 11OU + .
b3-group-drops||#3!BSK 23GI +HI KA, 11OU +KI2 GI2 .
b3-group-drops-xe|/XE|#3!BSK 23GI +HI KA, 11OU +KI2 GI2 .
b5-silvers||#5!BSK 33KE 24FU +KI HI, 11OU +GI2 .
b7-golds||#7!BSK 35KI 45KI 65KI 29KY +GI2, 52OU 43FU 63FU + .
b7-pawns-f||#7!FBSK 14FU 34FU 25KE +KI GI HI, 21OU + .
b9-pawns-f||#9!FBSK 14FU 34FU 25KE +KI GI HI KA, 21OU +KY KE .
b9-golds-f||#9!FBSK 35KI 45KI +GI2 HI, 52OU 43FU 63FU + .
b9||#9!BSK 13FU +KI GI HI KA, 21OU +FU KY KE .
b9-no-mate||#9!BSK +HI KA, 55OU + .
b11||#11!BSK 13FU +KI GI HI KA, 21OU +FU KY KE .
b15||#15!BSK 13FU +KI GI HI KA, 21OU +FU KY KE .
s1||S#1!BSK 19OU 28FU 29KY 83KI 93KE, 91OU 16KY 17FU + .
EOF2

export LC_ALL=C.UTF-8
now_ns() { date +%s%N; }

printf '%-18s %12s %-10s %6s %9s %12s\n' problem expanded verdict length "median s" "expanded/s"
grand_nodes=0
grand_time=0
while IFS='|' read -r name opts line; do
    problem="$WORK/$name.txt"
    : > "$problem"
    [ -z "$opts" ] || printf '%s\n' "$opts" | tr ';' '\n' > "$problem"
    printf '%s\n' "$line" >> "$problem"
    times=""
    run=0
    while [ "$run" -lt "$RUNS" ]; do
        rm -f "$WORK/QZ000.QZO"
        start=$(now_ns)
        (cd "$WORK" && "$TOOL" "$problem" > "$WORK/out" 2>&1 < /dev/null) || {
            echo "bench: $name ended with code $?" >&2
            exit 1
        }
        end=$(now_ns)
        times="$times $((end - start))"
        run=$((run + 1))
    done
    # The verdict's stamp line carries the count of the whole search; the length is on "まで".
    stamp=$(grep '展開局面数：' "$WORK/out" | tail -n 1)
    nodes=$(printf '%s\n' "$stamp" | sed -n 's/.*展開局面数：\([0-9,]*\).*/\1/p' | tr -d ,)
    verdict=$(printf '%s\n' "$stamp" | sed -n 's/.*  \([^ ]*\)$/\1/p')
    length=$(grep 'まで ' "$WORK/out" | tail -n 1 | sed -n 's/.*まで \([0-9,]*\)手.*/\1/p')
    if grep -q '^不詰' "$WORK/out"; then length=none; fi
    [ -n "$length" ] || length=none
    median=$(printf '%s\n' $times | sort -n | awk -v runs="$RUNS" 'NR == int((runs + 1) / 2) { print }')
    secs=$(awk -v ns="$median" 'BEGIN { printf "%.3f", ns / 1e9 }')
    rate=$(awk -v n="$nodes" -v ns="$median" 'BEGIN { if (ns > 0) printf "%.0f", n / (ns / 1e9); else print "-" }')
    printf '%-18s %12s %-10s %6s %9s %12s\n' "$name" "$nodes" "$verdict" "$length" "$secs" "$rate"
    if [ -n "${BENCH_COUNTS:-}" ]; then
        printf 'best %s expanded %s length %s verdict %s\n' "$name" "$nodes" "$length" "$verdict" >> "$BENCH_COUNTS"
    fi
    grand_nodes=$((grand_nodes + nodes))
    grand_time=$((grand_time + median))
done < "$WORK/problems"
rate=$(awk -v n="$grand_nodes" -v ns="$grand_time" 'BEGIN { if (ns > 0) printf "%.0f", n / (ns / 1e9); else print "-" }')
secs=$(awk -v ns="$grand_time" 'BEGIN { printf "%.3f", ns / 1e9 }')
printf '%-18s %12s %-10s %6s %9s %12s\n' all "$grand_nodes" "" "" "$secs" "$rate"
