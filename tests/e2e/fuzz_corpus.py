#!/usr/bin/env python3
"""Replays the fuzzing corpus through the harnesses built with the sanitisers: every input must
end with one of the solver's exit codes, without a sanitiser's report or a failed harness check.

  fuzz_corpus.py --reader PATH --resume PATH --corpus DIR
DIR/reader holds problem files, DIR/resume save files. Each run happens in a fresh temporary
directory (option lines of an input may write files). The harnesses must write nowhere else: an
output file named by an absolute path or through ".." is refused, one named below the working
directory is written.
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


SAMPLE = "「見本」H#3!BSK +GI KI , 11OU .\n".encode("cp932")


def with_output_line(source, name):
    """The input with its output-file line (a save file has one) or a new first line naming name."""
    lines = source.split(b"\n")
    line = b"/O" + name.encode()
    for i, text in enumerate(lines):
        if text.startswith(b"/O"):
            lines[i] = line
            return b"\n".join(lines)
    return line + b"\n" + source


def confinement(reader, resume, corpus):
    """Names of the files a harness wrote outside its working directory, or what went wrong."""
    with open(os.path.join(corpus, "resume", "found_001.qzs"), "rb") as f:
        save = f.read()
    problems = []
    with tempfile.TemporaryDirectory() as root:
        inputs, run_dir, elsewhere = (os.path.join(root, name) for name in ("inputs", "run", "elsewhere"))
        for folder in (inputs, run_dir, elsewhere):
            os.mkdir(folder)
        names = [os.path.join(elsewhere, "absolute.txt"), "../parent.txt", "sub/../../climbed.txt",
                 "inside.txt"]
        os.mkdir(os.path.join(run_dir, "sub"))
        for number, name in enumerate(names):
            for harness, source in ((reader, SAMPLE), (resume, save)):
                path = os.path.join(inputs, f"{number}-{os.path.basename(harness)}")
                with open(path, "wb") as f:
                    f.write(with_output_line(source, name))
                proc = subprocess.run([harness, path], cwd=run_dir, env=ENV, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=120)
                if proc.returncode < 0:
                    problems.append(f"{path}: exit {proc.returncode}")
                inside = os.path.join(run_dir, "inside.txt")
                if name == "inside.txt":
                    if not os.path.exists(inside):
                        problems.append(f"{os.path.basename(harness)} wrote no output file below its directory")
                    else:
                        os.remove(inside)
        strays = sorted(set(os.listdir(root)) - {"inputs", "run", "elsewhere"}) + \
            [os.path.join("elsewhere", n) for n in os.listdir(elsewhere)]
        problems += [f"written outside the working directory: {n}" for n in strays]
    return problems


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
    strays = confinement(os.path.abspath(options.reader), os.path.abspath(options.resume), options.corpus)
    for problem in strays:
        print(f"FAIL confinement: {problem}")
    return 1 if failed or strays or not runs else 0


if __name__ == "__main__":
    sys.exit(main())
