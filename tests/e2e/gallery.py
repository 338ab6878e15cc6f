#!/usr/bin/env python3
"""Runs every problem of the example gallery and compares what it prints with its comments.

Each examples/*.txt holds, in comment lines:
  ";= TEXT"   one expected line, in order: a solution line as printed (a long solution goes on over
              several lines), "N手検索" of a sequential search, "不詰", or the verdict word that
              ends the closing stamp line (全検完了, 余詰打切, 検討完了, ...)
  ";! ARGS"   extra command-line arguments (blank-separated), e.g. /EBATCH for a batch file
The example runs as "tavon /BM [ARGS] FILE" in a temporary directory; the lines it prints between
the start of each search and its memory table are compared with the ";=" lines. An example
without ";=" lines is an error, so the gallery cannot silently stop being checked.

  gallery.py --tavon PATH --examples DIR
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

STAMP = re.compile(r"^解析時間：")
VERDICT = re.compile(r"  (\S+打切|全検完了|検討完了|トレース終了)$")
RANGE = re.compile(r"^\d+手検索$")


def expected_of(path):
    expected, args = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(";= "):
                expected.append(line[3:].strip())
            elif line.startswith(";! "):
                args.extend(line[3:].split())
    return expected, args


def printed_lines(stdout):
    """The solution lines, range headings, 不詰 and verdict words, in the order printed."""
    lines, searching = [], False
    for line in stdout.splitlines():
        line = line.rstrip()
        if RANGE.match(line):
            lines.append(line)
        elif STAMP.match(line):
            searching = True
            verdict = VERDICT.search(line)
            if verdict:
                lines.append(verdict.group(1))
        elif line.startswith("【メモリ使用状況】"):
            searching = False
        elif searching and line:
            lines.append(line.strip())
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    parser.add_argument("--examples", required=True)
    options = parser.parse_args()
    tavon = os.path.abspath(options.tavon)
    failures, count = 0, 0
    env = dict(os.environ, LC_ALL="C.UTF-8")
    for name in sorted(os.listdir(options.examples)):
        if not name.endswith(".txt"):
            continue
        count += 1
        path = os.path.abspath(os.path.join(options.examples, name))
        expected, args = expected_of(path)
        with tempfile.TemporaryDirectory() as work:
            run = subprocess.run([tavon, "/BM"] + args + [path], cwd=work, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        actual = printed_lines(run.stdout.decode("utf-8", errors="replace"))
        if not expected:
            print(f"FAIL {name}: no ';=' lines")
            failures += 1
        elif run.returncode != 0 or actual != expected:
            failures += 1
            print(f"FAIL {name}: exit code {run.returncode}")
            print("  expected:\n    " + "\n    ".join(expected))
            print("  printed:\n    " + "\n    ".join(actual))
            print(run.stderr.decode("utf-8", errors="replace"))
        else:
            print(f"ok   {name}")
    print(f"gallery: {count - failures} passed, {failures} failed")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
