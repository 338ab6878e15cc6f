#!/bin/sh
# make bench, the help search in worker processes: the longest help problems of the bench solved
# with --jobs=1 and with more workers, and h7-drops, bound by its search (36 checking drops at the
# root, 5,669 solutions in about four million positions) where the others are bound by printing,
# start-up or the few moves of their root. Prints the median wall time of each (start-up included)
# and the speed-up over one worker, with the processors online and the load average, which the
# figures depend on.
#
#   tools/bench_parallel.sh BUILD_DIR [RUNS]
set -eu

BUILD=${1:-build}
RUNS=${2:-3}
. "$(dirname "$0")/bench_common.sh"
bench_tool "$BUILD" tavon
bench_work

cat > "$WORK/problems" <<'EOF2'
h3-hand-all|/BM|H#3!BSK 99HI, 55OU .
h7-drops|/L1000000;/BM|H#7!BSK 99OU +HI KA GI, 55OU +0 .
h5-silvers4-f|/L100000;/BM|H#5!FBSK 45GI 55GI 65GI 75GI 99OU 28HI 88HI +FU2, 52OU 41KI 61KI +0 .
h7-golds|/L100000;/BM|H#7!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .
h9-golds-off|/L1000000;/BM;/MHE-;/MYE-|H#9!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .
EOF2

export LC_ALL=C.UTF-8
CORES=$(getconf _NPROCESSORS_ONLN)
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "parallel help search: $CORES processors online, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %6s %10s %8s\n' problem jobs "median s" speed-up
while IFS='|' read -r name opts line; do
    problem="$WORK/$name.txt"
    printf '%s\n' "$opts" | tr ';' '\n' > "$problem"
    printf '%s\n' "$line" >> "$problem"
    base=""
    for jobs in 1 2 4 8 0; do
        times=""
        run=0
        while [ "$run" -lt "$RUNS" ]; do
            start=$(now_ns)
            (cd "$WORK" && "$TOOL" "$problem" --jobs=$jobs > "$WORK/out" 2>&1 < /dev/null) ||
                bench_failed "$name --jobs=$jobs" $?
            end=$(now_ns)
            times="$times $((end - start))"
            run=$((run + 1))
        done
        ns=$(echo "$times" | median)
        [ -z "$base" ] && base=$ns
        label=$jobs
        [ "$jobs" = 0 ] && label="0=$CORES"
        awk -v n="$name" -v j="$label" -v t="$ns" -v b="$base" \
            'BEGIN { printf "%-14s %6s %10.2f %7.2fx\n", n, j, t / 1e9, b / t }'
    done
done < "$WORK/problems"
