#!/usr/bin/env python3
"""The help search shared out between workers (--jobs=N, -j N) gives the single search's output.

  parallel_search.py --tavon PATH

1. Problems of every help stipulation (a sequential range, a solution limit met, a short mate, a
   problem with no solution, a refused group) run with --jobs=1 and with four, three, two and all
   processors' workers: the console output, the error stream, the exit code and the output file are
   the same, once the machine's figures are masked, the progress stamps (counts and times) are left
   out and the memory table is cut off. A run with workers says how many ran; --jobs=1 does not.
2. Ctrl+C (SIGINT) during a --jobs=4 search: every worker ends, the partial result is printed,
   the run ends with code 9, and the solutions printed are the first ones of the whole run.
3. The memory limit is shared out: a node of 12.8 million children under a limit of 770 MB ends
   a --jobs=4 run with the move pool's message at a quarter of the limit and code 9, and the
   workers are gone; the same problem under a limit four times as large ends as a single run
   under 770 MB does.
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
from e2e_common import worker_pids  # noqa: E402
from memory_limits import WIDE_NODE, WIDE_NODE_LIMIT, installed_memory  # noqa: E402

ENV = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC"}

# name, option lines, problem. A worker's own escape tables see less than the single search's, so
# the counts differ; the solutions may not, since no table hides one.
PROBLEMS = [
    ("h3-sample", "/BM", "H#3!BSK +GI KI , 11OU ."),
    ("h3-limit", "/BM", "H#3!BSK 99OU 34KA +HI KI2 GI2 KE FU3, 51OU +FU6 KY2 KE GI KA ."),
    ("h5-golds", "/L100000\n/BM", "H#5!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 ."),
    ("h5-limit7", "/L7", "H#5!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 ."),
    ("h5-silvers-f", "/L100000\n/BM",
     "H#5!FBSK 45GI 55GI 65GI 75GI 99OU 28HI 88HI +FU2, 52OU 41KI 61KI +0 ."),
    ("h7-pawns-f", "/L100000\n/BM", "H#7!FBSK 14FU 34FU 54FU 74FU 99OU 25KE +KI, 12OU 11KY +0 ."),
    ("h7-golds", "/L100000\n/BM", "H#7!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 ."),
    ("h7-golds-off", "/L100000\n/BM\n/MHE-\n/MYE-",
     "H#7!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 ."),
    ("hs5-short", "/L2", "HS#5!BSK 19OU 28KI, 17FU 51OU +KI2 ."),
    ("hs-stalemate", "", "HS=2!BSK 19OU , 91OU 28HI 37KI + ."),
    ("seq1-5", "/L100000\n/BM", "H#!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 ##1-5 ."),
    ("seq-none", "/BM", "H#!BSK 99OU, 55OU ##1-3 ."),
]

STAMP = re.compile(r"^解析時間：.*MB$", re.M)


def normalise(text):
    text = mask(text)
    text = text.split("【メモリ使用状況】")[0]
    text = STAMP.sub("<STAMP>", text)
    text = re.sub(r"(<STAMP>\n)+", "<STAMP>\n", text)
    # The verdict's stamp keeps its word; its count and time are the run's own.
    text = re.sub(r"解析時間：<TIME>  解析局面数：[\d,]+", "解析時間：<TIME>  解析局面数：<N>", text)
    return text


def run(tavon, work, name, jobs):
    out = os.path.join(work, "out.qzo")
    if os.path.exists(out):
        os.remove(out)
    args = [tavon, name + ".txt", "/O" + "out.qzo"] + jobs
    proc = subprocess.run(args, cwd=work, env=ENV, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    with open(out, "rb") as f:
        written = f.read().decode("cp932", errors="replace")
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace"), written


def check(condition, message, failures):
    if not condition:
        failures.append(message)


def compare_runs(tavon, work, failures):
    for name, options, problem in PROBLEMS:
        with open(os.path.join(work, name + ".txt"), "w", encoding="utf-8") as f:
            f.write((options + "\n" if options else "") + problem + "\n")
        code1, out1, err1, file1 = run(tavon, work, name, ["--jobs=1"])
        check("検索ワーカー数" not in out1, f"{name}: one worker says how many ran", failures)
        check(re.search(r"  (全検完了|余詰打切)\n", out1) is not None, f"{name}: no verdict", failures)
        for jobs in (["--jobs=4"], ["-j", "3"], ["-j2"], ["--jobs=0"]):
            code, out, err, written = run(tavon, work, name, jobs)
            label = f"{name} {' '.join(jobs)}"
            workers = re.findall(r"  検索ワーカー数：(\d+)\n", out)
            if name == "h7-golds-off" and jobs == ["--jobs=4"]:
                check(workers == ["4"], f"{label}: workers said {workers}", failures)
            out = re.sub(r"  検索ワーカー数：\d+\n", "", out)
            written = re.sub(r"  検索ワーカー数：\d+\n", "", written)
            check(code == code1, f"{label}: exit code {code}, one worker {code1}", failures)
            check(normalise(out) == normalise(out1), f"{label}: console output differs", failures)
            check(err == err1, f"{label}: error stream differs:\n{err}\n--- one worker:\n{err1}", failures)
            check(normalise(written) == normalise(file1), f"{label}: output file differs", failures)


def solutions(text):
    """The solution blocks of a run, in order (the moves and the "まで" line of each)."""
    text = re.sub(r"^解析時間：.*\n", "", normalise(text), flags=re.M)
    return [chunk.strip() for chunk in text.split("<STAMP>\n") if "まで" in chunk and "中断" not in chunk]


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def interrupt_run(tavon, work, failures):
    name = "h9-interrupted"
    with open(os.path.join(work, name + ".txt"), "w", encoding="utf-8") as f:
        f.write("/L1000000\n/BM\n/MHE-\n/MYE-\nH#9!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .\n")
    out_path = os.path.join(work, "interrupted.out")
    with open(out_path, "wb") as out, open(os.path.join(work, "interrupted.err"), "wb") as err:
        proc = subprocess.Popen([tavon, name + ".txt", "--jobs=4"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err)
        workers = []
        deadline = time.time() + 120
        while time.time() < deadline and proc.poll() is None:
            workers = worker_pids(proc.pid) or workers
            with open(out_path, "rb") as f:
                if f.read().count("まで".encode()) >= 30 and len(workers) == 4:
                    break
            time.sleep(0.05)
        check(proc.poll() is None, "the run to interrupt ended before it was interrupted", failures)
        check(len(workers) == 4, f"workers seen: {workers}", failures)
        proc.send_signal(signal.SIGINT)
        code = proc.wait(timeout=60)
    with open(out_path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    with open(os.path.join(work, "interrupted.err"), "rb") as f:
        errors = f.read().decode("utf-8", "replace")
    check(code == 9, f"interrupted run: exit code {code}", failures)
    check("\n中断\n" in text and "最終検索手順" in text, "interrupted run: no partial result", failures)
    check("シグナル受信 - 2" in errors, f"interrupted run: error stream {errors!r}", failures)
    time.sleep(0.5)
    check(not any(alive(pid) for pid in workers), "a worker outlived the interrupted run", failures)
    printed = solutions(text)
    check(len(printed) >= 30, f"interrupted run: {len(printed)} solutions", failures)
    # The single search stopped at as many solutions prints the same ones.
    with open(os.path.join(work, "first.txt"), "w", encoding="utf-8") as f:
        f.write(f"/L{len(printed)}\n/BM\n/MHE-\n/MYE-\nH#9!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .\n")
    single = subprocess.run([tavon, "first.txt", "--jobs=1"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=300)
    expected = solutions(single.stdout.decode("utf-8", "replace"))
    check(printed == expected, "interrupted run: its solutions are not the single search's first ones", failures)


def memory_run(tavon, work, failures):
    for name, text in (("wide.txt", WIDE_NODE), ("small.txt", "H#3!BSK +GI KI , 11OU .\n")):
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    total = installed_memory(tavon, work)
    for limit, share in ((WIDE_NODE_LIMIT, WIDE_NODE_LIMIT // 4), (4 * WIDE_NODE_LIMIT, WIDE_NODE_LIMIT)):
        args = [tavon, "/L100000", "/BM", "/XM", f"/ESM={total - limit}", "wide.txt", "--jobs=4"]
        proc = subprocess.run(args, cwd=work, env=ENV, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        err = proc.stderr.decode("utf-8", "replace")
        out = proc.stdout.decode("utf-8", "replace")
        label = f"memory limit {limit // 1000000} MB"
        check(proc.returncode == 9, f"{label}: exit code {proc.returncode}: {err}", failures)
        check(err.endswith("手構造体領域メモリ割当てエラー...\nシグナル受信 - 0\n"), f"{label}: message {err!r}", failures)
        found = re.search(r"空メモリ：([\d,]+)MB", err)
        figure = int(found.group(1).replace(",", "")) if found else 0
        check(abs(figure - share // 1000000) <= 2, f"{label}: the worker's limit {figure} MB, not its share", failures)
        check(err.count("メモリ割当てエラー") == 1, f"{label}: more than one message {err!r}", failures)
        check("\n中断\n" in out, f"{label}: no partial result", failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    args = parser.parse_args()
    tavon = os.path.abspath(args.tavon)
    work = tempfile.mkdtemp(prefix="tavon_parallel_")
    failures = []
    try:
        compare_runs(tavon, work, failures)
        interrupt_run(tavon, work, failures)
        memory_run(tavon, work, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("parallel search: all runs agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
