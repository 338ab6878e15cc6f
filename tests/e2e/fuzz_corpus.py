#!/usr/bin/env python3
"""Replays the fuzzing corpus through the harnesses built with the sanitisers: every input must
end with one of the solver's exit codes, without a sanitiser's report or a failed harness check.

  fuzz_corpus.py --reader PATH --resume PATH --corpus DIR
DIR/reader holds problem files, DIR/resume save files. Each run happens in a fresh temporary
directory (option lines of an input may write files).
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

MARKS = ("runtime error", "AddressSanitizer", "LeakSanitizer", "fuzz check failed")
ENV = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
       "ASAN_OPTIONS": "abort_on_error=1:detect_leaks=0:allocator_may_return_null=1",
       "UBSAN_OPTIONS": "abort_on_error=1:halt_on_error=1:print_stacktrace=1"}


def replay(harness, path):
    with tempfile.TemporaryDirectory() as run_dir:
        try:
            proc = subprocess.run([harness, os.path.abspath(path)], cwd=run_dir, env=ENV,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            return "did not end within 120 s"
    err = proc.stderr.decode("utf-8", errors="replace")
    if proc.returncode < 0 or any(mark in err for mark in MARKS):
        return f"exit {proc.returncode}:\n{err[-4000:]}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reader", required=True)
    parser.add_argument("--resume", required=True)
    parser.add_argument("--corpus", required=True)
    options = parser.parse_args()
    runs = []
    for name, harness in (("reader", options.reader), ("resume", options.resume)):
        folder = os.path.join(options.corpus, name)
        for entry in sorted(os.listdir(folder)):
            runs.append((f"{name}/{entry}", os.path.abspath(harness), os.path.join(folder, entry)))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = pool.map(lambda run: (run[0], replay(run[1], run[2])), runs)
        for title, problem in results:
            if problem:
                failed += 1
                print(f"FAIL {title}: {problem}")
    print(f"{len(runs) - failed} passed, {failed} failed")
    return 1 if failed or not runs else 0


if __name__ == "__main__":
    sys.exit(main())
