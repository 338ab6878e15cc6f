#!/bin/sh
# make bench: a fixed set of positions through tavon-moves, each at its fixed depth. Prints the
# node counts per ply (the behaviour signature: a change in them is a change in the rules
# engine) and the children made per second, from the median time of several runs (start-up
# included: tables, and the first chunk of each pool).
#
#   tools/bench.sh BUILD_DIR [RUNS]
#
# With BENCH_COUNTS set to a file name, the counts of each position (no times) are appended to it,
# one line each, for the comparison with the committed reference.
set -eu

BUILD=${1:-build}
RUNS=${2:-5}
TOOL=$(cd "$BUILD" 2>/dev/null && pwd)/tavon-moves
if [ ! -x "$TOOL" ]; then
    echo "bench: $TOOL not built" >&2
    exit 1
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

# name|depth|problem line. Single pieces, groups of 2-4 of one kind under both conditions, big hands
# (the defender holding every piece left), pits, rocks and pyramids.
cat > "$WORK/positions" <<'EOF'
single|6|H#5!BSK 28HI 77KA 99OU +KI GI, 51OU 41KI +0 .
group4|6|H#5!FBSK 45GI 55GI 65GI 75GI 99OU 28HI 88HI +FU2, 52OU 41KI 61KI +0 .
golds-bsk|6|H#5!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .
pawns-fbsk|7|H#5!FBSK 14FU 34FU 54FU 74FU 99OU 25KE +KI, 12OU 11KY +0 .
big-hands|3|H#5!BSK 99OU 34KA +HI KI2 GI2 KE FU3, 51OU +FU6 KY2 KE GI KA .
objects|3|H#5!FBSK 59OU 28HI 68HI 37UM 44PD 66RK 46PT +FU2 KI2, 51GY 41KI 61KI 12TO 55PT +HI KA FU3 .
EOF

export LC_ALL=C.UTF-8
now_ns() { date +%s%N; }

printf '%-11s %-58s %10s %9s %12s\n' position "nodes per ply" total "median s" "children/s"
grand_nodes=0
grand_time=0
while IFS='|' read -r name depth line; do
    problem="$WORK/$name.txt"
    printf '%s\n' "$line" > "$problem"
    times=""
    counts=""
    run=0
    while [ "$run" -lt "$RUNS" ]; do
        start=$(now_ns)
        out=$(cd "$WORK" && "$TOOL" "$problem" "$depth")
        end=$(now_ns)
        times="$times $((end - start))"
        counts=$(printf '%s\n' "$out" | sed -n 's/^ply [0-9]*: //p' | tr '\n' ' ')
        run=$((run + 1))
    done
    total=0
    for n in $counts; do total=$((total + n)); done
    median=$(printf '%s\n' $times | sort -n | awk -v runs="$RUNS" 'NR == int((runs + 1) / 2) { print }')
    secs=$(awk -v ns="$median" 'BEGIN { printf "%.3f", ns / 1e9 }')
    rate=$(awk -v n="$total" -v ns="$median" 'BEGIN { if (ns > 0) printf "%.0f", n / (ns / 1e9); else print "-" }')
    printf '%-11s %-58s %10s %9s %12s\n' "$name" "$counts" "$total" "$secs" "$rate"
    if [ -n "${BENCH_COUNTS:-}" ]; then
        printf 'moves %s depth %s plies %s total %s\n' "$name" "$depth" "$(echo $counts)" "$total" >> "$BENCH_COUNTS"
    fi
    grand_nodes=$((grand_nodes + total))
    grand_time=$((grand_time + median))
done < "$WORK/positions"
rate=$(awk -v n="$grand_nodes" -v ns="$grand_time" 'BEGIN { if (ns > 0) printf "%.0f", n / (ns / 1e9); else print "-" }')
secs=$(awk -v ns="$grand_time" 'BEGIN { printf "%.3f", ns / 1e9 }')
printf '%-11s %-58s %10s %9s %12s\n' all "" "$grand_nodes" "$secs" "$rate"
