# The part the bench scripts share, read with `.`: the tool's check, the scratch folder, the clock,
# the median of a run's times and the rates printed from it.

# bench_tool BUILD NAME: TOOL is BUILD/NAME as an absolute path; the script ends when it is not built.
bench_tool() {
    TOOL=$(cd "$1" 2>/dev/null && pwd)/$2
    if [ ! -x "$TOOL" ]; then
        echo "bench: $TOOL not built" >&2
        exit 1
    fi
}

# bench_work: WORK is a scratch folder, removed when the script ends. A signal (Ctrl+C, or the
# SIGTERM a time limit such as timeout(1) sends the whole process group) ends the script at once:
# a trap that only removed the folder would let the script go on and blame the run the signal
# stopped (a search stopped by a signal ends with code 9).
bench_work() {
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    trap 'echo "bench: stopped by SIGINT" >&2; exit 130' INT
    trap 'echo "bench: stopped by SIGTERM" >&2; exit 143' TERM
}

# bench_failed NAME CODE: the run NAME ended with CODE; its last lines (in WORK/out) say why.
bench_failed() {
    echo "bench: $1 ended with code $2; its last lines:" >&2
    tail -n 6 "$WORK/out" >&2
    exit 1
}

now_ns() { date +%s%N; }

# median_ns RUNS TIME...: the middle time of the runs (the lower one of the two middles for an
# even count).
median_ns() {
    bench_runs=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v runs="$bench_runs" 'NR == int((runs + 1) / 2) { print }'
}

# seconds NS: the nanoseconds as seconds with three decimals.
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

# per_second COUNT NS: the count per second over the nanoseconds ("-" for no time).
per_second() { awk -v n="$1" -v ns="$2" 'BEGIN { if (ns > 0) printf "%.0f", n / (ns / 1e9); else print "-" }'; }

# time_tavon NAME PROBLEM: tavon solves PROBLEM in WORK RUNS times, each afresh (the save file of
# the run before removed), its output in WORK/out; TIMES holds the wall times. A run that fails
# ends the script.
time_tavon() {
    TIMES=""
    bench_run=0
    while [ "$bench_run" -lt "$RUNS" ]; do
        rm -f "$WORK/QZ000.QZO"
        bench_start=$(now_ns)
        (cd "$WORK" && "$TOOL" "$2" > "$WORK/out" 2>&1 < /dev/null) || bench_failed "$1" $?
        bench_end=$(now_ns)
        TIMES="$TIMES $((bench_end - bench_start))"
        bench_run=$((bench_run + 1))
    done
}
