#!/usr/bin/env bash
# make fuzz: both harnesses under AFL++ for FUZZ_SECONDS each (at the same time, one core each),
# built with the project's compiler (g++, so the CP932 execution charset stays) and the
# sanitisers. AFL++ is installed from the distribution's packages when it is missing.
#
#   tools/fuzz.sh BUILD_DIR SECONDS [HARNESS ...]      (harnesses: reader resume)
# The findings stay in BUILD_DIR/findings-HARNESS; a summary of each run is printed at the end.
# Exit code 1 when a harness found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}; seconds=${2:?seconds}; shift 2
harnesses=("${@:-reader}")
[ $# -eq 0 ] && harnesses=(reader resume)

if ! command -v afl-fuzz >/dev/null 2>&1; then
    apt-get install -y afl++ >/dev/null 2>&1 || (apt-get update >/dev/null 2>&1 && apt-get install -y afl++)
fi
# The GCC plugin of the distribution's AFL++ refuses a compiler of another patch release; the
# classic instrumentation (afl-g++, through the assembler) works with any g++ and the sanitisers.
export AFL_QUIET=1
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=afl-g++ -DTAVON_SANITIZE=ON \
      -DTAVON_FUZZ=ON >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target fuzz_reader fuzz_resume

# A sanitiser's report must end the run as a crash, which is what AFL++ counts.
export ASAN_OPTIONS="abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="abort_on_error=1:halt_on_error=1:symbolize=0"
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_AFFINITY=1 AFL_NO_UI=1
export LC_ALL=C.UTF-8

# FUZZ_JOBS instances per harness share one findings directory (one main, the others secondary).
instances=${FUZZ_JOBS:-1}
pids=()
for h in "${harnesses[@]}"; do
    out="$build/findings-$h"
    rm -rf "$out"
    for ((i = 0; i < instances; ++i)); do
        role="-M main"; [ "$i" -gt 0 ] && role="-S second$i"
        work="$build/work-$h-$i"     # option lines of the inputs may write files: they land here
        rm -rf "$work"; mkdir -p "$work"
        ( cd "$work" && afl-fuzz $role -i "$OLDPWD/tests/data/fuzz/$h" -o "$OLDPWD/$out" \
              -x "$OLDPWD/fuzz/$h.dict" -m none -t 2000 -V "$seconds" -- "$OLDPWD/$build/fuzz/fuzz_$h" @@ \
              > "$OLDPWD/$build/afl-$h-$i.log" 2>&1 ) &
        pids+=($!)
    done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

crashed=0
for h in "${harnesses[@]}"; do
    execs=0; rate=0; crashes=0; hangs=0
    for stats in "$build/findings-$h"/*/fuzzer_stats; do
        [ -f "$stats" ] || continue
        field() { awk -F' *: *' -v k="$1" '$1 == k { print $2 }' "$stats"; }
        execs=$((execs + $(field execs_done))); rate=$(awk -v a="$rate" -v b="$(field execs_per_sec)" 'BEGIN { print a + b }')
        crashes=$((crashes + $(field saved_crashes))); hangs=$((hangs + $(field saved_hangs)))
    done
    stats="$build/findings-$h/main/fuzzer_stats"
    if [ ! -f "$stats" ]; then echo "$h: no statistics (see $build/afl-$h-0.log)"; status=1; continue; fi
    echo "$h: $execs executions in $(field run_time) s, $rate per second ($instances instances);" \
         "$(field corpus_count) inputs in the queue; edges found $(field edges_found)" \
         "(map coverage $(field bitmap_cvg)); crashes $crashes, hangs $hangs"
    [ "$crashes" != "0" ] && crashed=1
done
[ "$crashed" = 1 ] && echo "crashing inputs are in $build/findings-*/*/crashes" && exit 1
exit $status
