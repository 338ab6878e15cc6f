#!/usr/bin/env python3
"""Batch mode and its children: several at once, one that cannot start, one killed by a signal.

  batch_children.py --tavon PATH

1. A batch of problems of every help stipulation, with option lines, a refused problem and a
   best-play problem, and a batch that stops at an /E slot overflow, each run with --jobs=1 and
   with --jobs=4: the console output, the error stream, the exit code and the output file are the
   same byte for byte (dates, times and memory figures masked as the end-to-end harness masks
   them).
2. A program whose own file is gone cannot start its child (one at a time and four at once): the
   batch stops with the start error, the system's error number and the problem's title, code 1.
3. A child killed by a signal while it searches: without /X C the batch stops with the start
   error, the negative status and the problem's line number, code 1, and the next problem is
   not run; with /X C the batch says it goes on and solves the next problem, code 0.
4. A batch sent the termination signal ends with code 9 and runs no further problem: one at a
   time it hands the signal on to its child, which reports its search; with --jobs=2 it ends its
   children and removes its private directory.
5. An output file on a full device: one at a time each child says it cannot write the file; with
   --jobs=2 the batch says so when it hands each child's file on. Both go on to the next problem.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_e2e import mask  # noqa: E402

ENV = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC"}

MIXED = """\
; every help stipulation, option lines of both kinds, a refused and a best-play problem
//BM
//L4
"協力詰" H#3!BSK +GI KI , 11OU .
/L1
"協力自玉詰" HS#5!BSK 19OU 28KI, 17FU 51OU +KI2 .
"条件なし" H#3 +GI KI , 11OU .
/MHAS
"金三枚" H#5!BSK 35KI 45KI 65KI 99OU 29KY +GI2, \\
   52OU 43FU 63FU +0 .
「ステイルメイト」HS=2!BSK 19OU , 91OU 28HI 37KI + .
"最善" #1!BSK 13FU +KI , 11OU .
H#1!BSK +KI , 12OU 13FU .
/L0
"確認だけ" H#7!FBSK 14FU 34FU 54FU 74FU 99OU 25KE +KI, 12OU 11KY +0 .
"順次" H#!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 ##1-5 .
"最後" H#3!BSK +GI KI , 11OU .
"""

# Problems after which an /E slot overflows: the batch stops there with code 1, after the output of
# every problem before it.
OVERFLOW = ('"一" H#3!BSK +GI KI , 11OU .\n"二" HS#5!BSK 19OU 28KI, 17FU 51OU +KI2 .\n'
            + "".join(f"/ETD={i},XXD={2 * i}    filler text for the slot\n" for i in range(30))
            + '"三" H#3!BSK +GI KI , 11OU .\n')

# A help mate without a solution that searches for many seconds: long enough to be killed.
LONG = "H#17!BSK 99OU 28HI 17KA +KI2 GI2 KE2 FU3, 55OU +0 .\n"
AFTER = '"あと" H#3!BSK +GI KI , 11OU .\n'

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL {what}")


def run(command, run_dir, **kwargs):
    return subprocess.run(command, cwd=run_dir, env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300, **kwargs)


def output_file(path):
    with open(path, "rb") as f:
        return mask(f.read().decode("cp932", errors="replace"))


def run_both(tavon, work, name, batch, extra=()):
    """The batch run with --jobs=1 and with --jobs=4: (stdout, stderr, code, output file) each."""
    results = {}
    for jobs in ("1", "4"):
        run_dir = os.path.join(work, f"{name}{jobs}")
        os.mkdir(run_dir)
        with open(os.path.join(run_dir, "b.txt"), "w", encoding="utf-8") as f:
            f.write(batch)
        proc = run([tavon, "b.txt", "/EBATCH", "/OOUT.QZO", "--jobs=" + jobs] + list(extra), run_dir)
        output = os.path.join(run_dir, "OUT.QZO")
        results[jobs] = (mask(proc.stdout.decode("utf-8", errors="replace")),
                         mask(proc.stderr.decode("utf-8", errors="replace")), proc.returncode,
                         output_file(output) if os.path.exists(output) else None)
        leftovers = sorted(set(os.listdir(run_dir)) - {"b.txt", "OUT.QZO", "tavon_in.txt"})
        check(leftovers == [], f"{name}: --jobs={jobs} leaves no files of its own behind (found {leftovers})")
    for index, what in enumerate(["console output", "error stream", "exit code", "output file"]):
        check(results["1"][index] == results["4"][index], f"{name}: --jobs=4 gives the same {what} as --jobs=1")
    return results["1"]


def parallel_equals_sequential(tavon, work):
    out, err, code, _ = run_both(tavon, work, "mixed", MIXED)
    check(code == 0, f"mixed: the batch ends with code 0 (got {code})")
    check(out.count("tavon 1.03.003") == 11, "mixed: ten children after the batch's own banner")
    check("★ボカスカ専用プログラムです" in err, "mixed: the refused problem's message is on the error stream")
    check(out.count("全検完了") >= 4, "mixed: the problems after the refused one are solved")

    out, err, code, _ = run_both(tavon, work, "overflow", OVERFLOW)
    check(code == 1, f"overflow: the batch ends with code 1 (got {code})")
    check(err.endswith("tavon: /Eオプションデータ長エラー...\n"), f"overflow: its message comes last: {err!r}")
    check(out.count("tavon 1.03.003") == 3 and "\n三\n" not in out and "\n二\n" in out, "overflow: the two problems before it are solved")


def cannot_start(tavon, work):
    for jobs in ("1", "4"):
        run_dir = os.path.join(work, "gone" + jobs)
        os.mkdir(run_dir)
        with open(os.path.join(run_dir, "b.txt"), "w", encoding="utf-8") as f:
            f.write('"一問目" H#3!BSK +GI KI , 11OU .\n' + AFTER)
        copy = os.path.join(run_dir, "tavon-copy")
        shutil.copy(tavon, copy)
        fd = os.open(copy, os.O_RDONLY)
        os.unlink(copy)  # the running program's own path now names nothing
        try:
            proc = run([f"/proc/self/fd/{fd}", "b.txt", "/EBATCH", "--jobs=" + jobs], run_dir, pass_fds=[fd])
        finally:
            os.close(fd)
        err = proc.stderr.decode("utf-8", errors="replace")
        what = f"--jobs={jobs}: a child that cannot start"
        check(proc.returncode == 1, f"{what} ends the batch with code 1 (got {proc.returncode})")
        expected = re.compile(r"^tavon: \S*tavon-copy \(deleted\) 起動時エラー\.\.\. \[2\] \"一問目\"\n\n$")
        check(expected.match(err) is not None, f"{what}: the message names the program, ENOENT and the title: {err!r}")
        check("解析局面数" not in proc.stdout.decode("utf-8", errors="replace"), f"{what}: no problem was solved")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def killed_child(tavon, work, go_on):
    run_dir = os.path.join(work, "killed" + ("C" if go_on else ""))
    os.mkdir(run_dir)
    with open(os.path.join(run_dir, "b.txt"), "w", encoding="utf-8") as f:
        f.write("/L100000\n/BM\n" + LONG + AFTER)
    args = [tavon, "b.txt", "/EBATCH"] + (["/XC"] if go_on else [])
    proc = subprocess.Popen(args, cwd=run_dir, env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    deadline = time.time() + 60
    children = []
    while not children and time.time() < deadline and proc.poll() is None:
        time.sleep(0.02)
        children = children_of(proc.pid)
    check(children != [], "the batch starts a child for the long problem")
    if children:
        time.sleep(0.3)  # well into its search
        os.kill(children[0], signal.SIGKILL)
    out, err = proc.communicate(timeout=120)
    out = out.decode("utf-8", errors="replace")
    err = err.decode("utf-8", errors="replace")
    program = os.path.realpath(tavon)
    if go_on:
        check(proc.returncode == 0, f"with /X C the batch ends with code 0 (got {proc.returncode})")
        check(err == f"tavon: {program} エラー検出もバッチ処理継続... （3行目）\n\n",
              f"with /X C the batch says it goes on, with the line of the problem: {err!r}")
        check("あと" in out and "全検完了" in out, "with /X C the next problem is solved")
    else:
        check(proc.returncode == 1, f"without /X C the batch ends with code 1 (got {proc.returncode})")
        check(err == f"tavon: {program} 起動時エラー... [-9] （3行目）\n\n",
              f"without /X C the start error gives the negative status and the line: {err!r}")
        check("あと" not in out, "without /X C the next problem is not run")


def terminated_batch(tavon, work, jobs):
    run_dir = os.path.join(work, f"terminated{jobs}")
    temp = os.path.join(work, f"private{jobs}")
    os.mkdir(run_dir)
    os.mkdir(temp)
    with open(os.path.join(run_dir, "b.txt"), "w", encoding="utf-8") as f:
        f.write("//L100000\n" + LONG + LONG + LONG + AFTER)
    env = dict(ENV, TMPDIR=temp)
    proc = subprocess.Popen([tavon, "b.txt", "/EBATCH", f"--jobs={jobs}"], cwd=run_dir, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.time() + 60
    children = []
    while len(children) < jobs and time.time() < deadline and proc.poll() is None:
        time.sleep(0.02)
        children = children_of(proc.pid)
    check(len(children) == jobs, f"--jobs={jobs} runs {jobs} children at once (saw {len(children)})")
    time.sleep(0.5)  # the children are searching
    proc.send_signal(signal.SIGTERM)
    out, err = proc.communicate(timeout=60)
    out = out.decode("utf-8", errors="replace")
    err = err.decode("utf-8", errors="replace")
    what = f"--jobs={jobs}: a batch sent SIGTERM"
    check(proc.returncode == 9, f"{what} ends with code 9 (got {proc.returncode})")
    check(err.endswith(f"シグナル受信 - {int(signal.SIGTERM)}\n"), f"{what} names the signal: {err[-200:]!r}")
    check(all(not os.path.exists(f"/proc/{pid}") for pid in children), f"{what} ends its children")
    check("あと" not in out, f"{what} runs no further problem")
    check(os.listdir(temp) == [], f"{what} leaves no private directory")


def full_device(tavon, work):
    for jobs in ("1", "2"):
        run_dir = os.path.join(work, "full" + jobs)
        os.mkdir(run_dir)
        with open(os.path.join(run_dir, "b.txt"), "w", encoding="utf-8") as f:
            f.write('"一問目" H#3!BSK +GI KI , 11OU .\n' + AFTER)
        proc = run([tavon, "b.txt", "/EBATCH", "/O/dev/full", "--jobs=" + jobs], run_dir)
        out = proc.stdout.decode("utf-8", errors="replace")
        err = proc.stderr.decode("utf-8", errors="replace")
        what = f"--jobs={jobs}: an output file on a full device"
        check(err.count("tavon: 出力ファイル書込みエラー...") == 2, f"{what}: each problem's write error is said: {err!r}")
        check(out.count("ボカスカ詰将棋解図") == 3, f"{what}: both problems are run")
        check(proc.returncode == 0, f"{what}: the batch goes on to its end, code 0 (got {proc.returncode})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    tavon = os.path.abspath(parser.parse_args().tavon)
    with tempfile.TemporaryDirectory(prefix="tavon_batch_") as work:
        parallel_equals_sequential(tavon, work)
        cannot_start(tavon, work)
        killed_child(tavon, work, go_on=False)
        killed_child(tavon, work, go_on=True)
        terminated_batch(tavon, work, 1)
        terminated_batch(tavon, work, 2)
        full_device(tavon, work)
    if failures:
        print(f"{len(failures)} batch checks failed")
        return 1
    print("batch children: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
