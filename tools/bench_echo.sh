#!/bin/sh
# make bench, start-up: the whole run of `tavon /L0` on the bundled sample (banner, options, the
# problem read, checked, set up and echoed), as the median wall time of several runs.
#
#   tools/bench_echo.sh BUILD_DIR [RUNS]
set -eu

BUILD=${1:-build}
RUNS=${2:-21}
SAMPLE=$(cd "$(dirname "$0")/.." && pwd)/examples/sample.txt
. "$(dirname "$0")/bench_common.sh"
bench_tool "$BUILD" tavon
bench_work
cd "$WORK"

i=0
while [ "$i" -lt "$RUNS" ]; do
    start=$(date +%s%N)
    "$TOOL" /L0 "$SAMPLE" >/dev/null 2>&1 </dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
    i=$((i + 1))
done | sort -n | awk -v runs="$RUNS" '
    { t[NR] = $1 }
    END { printf "echo /L0 sample   median %.1f ms over %d runs\n", t[int((NR + 1) / 2)] / 1000, runs }'
