#!/bin/sh
# make bench, help play: a fixed set of help mates and help self-mates solved by tavon. Prints per
# problem the positions searched ("解析局面数", the behaviour signature: a change in it is a change
# in the search or the rules engine), the solutions found and the verdict, the median wall time of
# several runs (start-up included) and the positions searched per second.
#
#   tools/bench_help.sh BUILD_DIR [RUNS]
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

# name|option lines (";" between them)|problem line. Lengths 3 to 7, both capture rules, groups on the
# board and in hand, a defender holding every piece left, a help self-mate, a sequential search and
# a problem stopped at the solution limit. Solutions are printed without diagrams (/BM) so that the
# time is mostly search.
cat > "$WORK/problems" <<'EOF'
h3-sample|/BM|H#3!BSK +GI KI , 11OU .
h3-limit|/BM|H#3!BSK 99OU 34KA +HI KI2 GI2 KE FU3, 51OU +FU6 KY2 KE GI KA .
h3-hand-all|/BM|H#3!BSK 99HI, 55OU .
h5-golds|/L100000;/BM|H#5!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .
h5-silvers4-f|/L100000;/BM|H#5!FBSK 45GI 55GI 65GI 75GI 99OU 28HI 88HI +FU2, 52OU 41KI 61KI +0 .
h7-golds|/L100000;/BM|H#7!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .
h7-pawns-f|/L100000;/BM|H#7!FBSK 14FU 34FU 54FU 74FU 99OU 25KE +KI, 12OU 11KY +0 .
hs5|/L100000;/BM|HS#5!BSK 19OU 28KI, 17FU 51OU +KI2 .
h-seq1-5|/L100000;/BM|H#!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 ##1-5 .
EOF

export LC_ALL=C.UTF-8
now_ns() { date +%s%N; }

printf '%-14s %12s %8s %-10s %9s %12s\n' problem positions solved verdict "median s" "positions/s"
grand_nodes=0
grand_time=0
while IFS='|' read -r name opts line; do
    problem="$WORK/$name.txt"
    printf '%s\n' "$opts" | tr ';' '\n' > "$problem"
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
    # The verdict's stamp line carries the count of the whole search and the solutions found.
    stamp=$(grep '解析局面数：' "$WORK/out" | tail -n 1)
    nodes=$(printf '%s\n' "$stamp" | sed -n 's/.*解析局面数：\([0-9,]*\).*/\1/p' | tr -d ,)
    solved=$(printf '%s\n' "$stamp" | sed -n 's/.*検出解数：\([0-9,]*\).*/\1/p' | tr -d ,)
    verdict=$(printf '%s\n' "$stamp" | sed -n 's/.*  \([^ ]*\)$/\1/p')
    [ -n "$solved" ] || solved=0
    median=$(printf '%s\n' $times | sort -n | awk -v runs="$RUNS" 'NR == int((runs + 1) / 2) { print }')
    secs=$(awk -v ns="$median" 'BEGIN { printf "%.3f", ns / 1e9 }')
    rate=$(awk -v n="$nodes" -v ns="$median" 'BEGIN { if (ns > 0) printf "%.0f", n / (ns / 1e9); else print "-" }')
    printf '%-14s %12s %8s %-10s %9s %12s\n' "$name" "$nodes" "$solved" "$verdict" "$secs" "$rate"
    if [ -n "${BENCH_COUNTS:-}" ]; then
        printf 'help %s positions %s solved %s verdict %s\n' "$name" "$nodes" "$solved" "$verdict" >> "$BENCH_COUNTS"
    fi
    grand_nodes=$((grand_nodes + nodes))
    grand_time=$((grand_time + median))
done < "$WORK/problems"
rate=$(awk -v n="$grand_nodes" -v ns="$grand_time" 'BEGIN { if (ns > 0) printf "%.0f", n / (ns / 1e9); else print "-" }')
secs=$(awk -v ns="$grand_time" 'BEGIN { printf "%.3f", ns / 1e9 }')
printf '%-14s %12s %8s %-10s %9s %12s\n' all "$grand_nodes" "" "" "$secs" "$rate"
