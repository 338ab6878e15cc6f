#!/usr/bin/env python3
"""Inputs that once crashed tavon, read past a buffer or were taken wrongly, run through the
sanitised build: each must end with its message and exit code, or run soundly.

  reproducers.py --tavon PATH --data DIR
DIR holds the input files (tests/data/repro). Every run happens in a fresh temporary directory
with LC_ALL=C.UTF-8 and no terminal.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SANITIZER_MARKS = ("runtime error", "AddressSanitizer", "LeakSanitizer")

SQUARE_ERROR = "？？？  駒位置指定エラー...\n"
TREE_ERROR = "退避ファイルエラー（協力系手ノード構造体復元後）...\n"

# (input file, arguments before it, exit code, the error stream exactly)
CASES = [
    ("r01_board_trailing_digit_overread.txt", ["/L0"], 1,
     SQUARE_ERROR + "H#1!BSK 99OU 11KI 12KI 13KI 14KI 7\n" + " " * 33 + "*\n"),
    ("r02_nondigit_square_accepted.txt", ["/L0"], 1,
     SQUARE_ERROR + "H#1!BSK 99OU 20KI 3:GI 1AFU, 11OU .\n" + " " * 13 + "*\n"),
    ("r03_esm_unit_overflow.txt", ["/L0"], 1, "オプション引数エラー... /ESM=9000000000G\n\n"),
    ("r03_esm_unit_overflow.txt", ["/L0", "/ESM=-99999999999G"], 1,
     "オプション引数エラー... /ESM=-99999999999G\n\n"),
    ("r03_esm_unit_overflow.txt", ["/L0", "/ESM=9999999999999M"], 1,
     "オプション引数エラー... /ESM=9999999999999M\n\n"),
    ("r04_save_tree_move_origin_255.qzs", [], 1, TREE_ERROR),
    ("r04b_save_tree_move_dest_200.qzs", [], 1, TREE_ERROR),
    # A save written before the first solution (its solution text is empty) resumes to the end.
    ("r05_save_empty_solution_text.qzs", [], 0, "解数が指定された上限に達しました...\n\n"),
]

ENV = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
       "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0")}


def sanitizer_report(text):
    return next((mark for mark in SANITIZER_MARKS if mark in text), None)


def run_case(tavon, data, name, args, code, expected_err):
    with tempfile.TemporaryDirectory() as run_dir:
        shutil.copy(os.path.join(data, name), run_dir)
        target = ("/R" + name) if name.endswith(".qzs") else name
        proc = subprocess.run([tavon] + args + [target], cwd=run_dir, env=ENV, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)
    err = proc.stderr.decode("utf-8", errors="replace")
    problems = []
    if sanitizer_report(err):
        problems.append("sanitizer report:\n" + err)
    if proc.returncode != code:
        problems.append(f"exit {proc.returncode}, expected {code}")
    if err != expected_err:
        problems.append(f"error stream {err!r}, expected {expected_err!r}")
    return problems


def wait_for(path, text, proc, limit):
    """Waits until the file holds the text (in either of the console's encodings)."""
    patterns = (text.encode("utf-8"), text.encode("cp932"))
    deadline = time.time() + limit
    while time.time() < deadline and proc.poll() is None:
        with open(path, "rb") as f:
            content = f.read()
        if any(pattern in content for pattern in patterns):
            return True
        time.sleep(0.05)
    return False


def save_before_first_solution(tavon):
    """A long help search interrupted without a terminal before it finds anything saves itself;
    the saved file is read back and the resumed search goes on."""
    problems = []
    with tempfile.TemporaryDirectory() as run_dir:
        with open(os.path.join(run_dir, "p.txt"), "w") as f:
            f.write("H#25!BSK 33KI 22FU +KI GI, 11OU 13KY .\n")
        out_path = os.path.join(run_dir, "out.txt")
        with open(out_path, "wb") as out:
            proc = subprocess.Popen([tavon, "/L10", "/BM", "p.txt"], cwd=run_dir, env=ENV,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            # The echo of the problem is out: the search is on its way.
            started = wait_for(out_path, "持駒", proc, 60)
            time.sleep(0.5)
            proc.send_signal(signal.SIGINT)
            proc.wait(timeout=120)
        with open(out_path, "rb") as f:
            saved_run = f.read().decode("utf-8", errors="replace")
        save = os.path.join(run_dir, "QZ000.qzs")
        if not started or not os.path.exists(save):
            return [f"no save file was written (started={started}):\n{saved_run}"]
        if sanitizer_report(saved_run):
            problems.append("sanitizer report while saving:\n" + saved_run)
        err_path = os.path.join(run_dir, "resume_err.txt")
        with open(err_path, "wb") as err, open(os.devnull, "wb") as devnull:
            resumed = subprocess.Popen([tavon, "/L1", "/BM", "/RQZ000.qzs"], cwd=run_dir, env=ENV,
                                       stdin=subprocess.DEVNULL, stdout=devnull, stderr=err)
            # Reading the file takes well under this; a refused or crashed resume has ended by then.
            time.sleep(3)
            alive = resumed.poll() is None
            if alive:
                resumed.kill()
            resumed.wait()
        with open(err_path, "rb") as f:
            resume_err = f.read().decode("utf-8", errors="replace")
        if not alive:
            problems.append(f"the resumed search ended with {resumed.returncode}:\n{resume_err}")
        if sanitizer_report(resume_err):
            problems.append("sanitizer report while resuming:\n" + resume_err)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    parser.add_argument("--data", required=True)
    options = parser.parse_args()
    tavon = os.path.abspath(options.tavon)
    failed = 0
    runs = [(f"{name} {' '.join(args)}", lambda c=(name, args, code, err): run_case(tavon, options.data, *c))
            for name, args, code, err in CASES]
    runs.append(("save before the first solution, resumed", lambda: save_before_first_solution(tavon)))
    for title, run in runs:
        problems = run()
        print(("FAIL " if problems else "ok   ") + title)
        for problem in problems:
            print("     " + problem.replace("\n", "\n     "))
        failed += bool(problems)
    print(f"{len(runs) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
