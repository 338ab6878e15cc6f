#!/usr/bin/env python3
"""Save and resume of a help search shared out between workers, without a terminal.

  parallel_save.py --tavon PATH

The reference is an uninterrupted --jobs=1 run under a solution limit, chosen by processor time
so that the runs below can be stopped before they end. Each resumed run must print exactly the
reference's solutions after those printed before its save: none lost, none repeated, the limit
met at the same solution.

1. SIGINT during a --jobs=4 run once four workers search and solutions are out: the partial
   result, the save file (its count is the solutions printed, and it passes over the solutions
   of the root child being printed), code 9. The file resumes with --jobs=1 and with --jobs=4,
   which runs four workers and says nothing about running fewer.
2. That --jobs=4 resume interrupted in its turn; its save resumes with --jobs=1.
3. A --jobs=1 save, whose line goes deep into a root child, resumed with --jobs=4 (the worker of
   that child replays the line; the others must not find its positions in their path tables).
4. On a problem of four root moves, the first holding most solutions: a --jobs=1 save resumed
   with --jobs=4 and interrupted while the replayed child is still printed (its save keeps the
   deep line and passes over what was printed since), resumed with --jobs=1.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import ENV, Failure, check, child_cpu_seconds, read, run_cases, solutions, wait_for, worker_pids  # noqa: E402

PROBLEM = "/BM\nH#9!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .\n"
FEW_ROOT_MOVES = "/BM\nH#9!BSK 33KI 22FU +KI GI, 11OU 13KY .\n"
LIMITS = [20000, 60000, 161841]
LONG_ENOUGH = 5.0
FOUND = re.compile(r"検出解数：([\d,]+)")
SKIPPED = ("解析時間", "待避ファイル")


def saved(path):
    """The solution count of a save file's stamp and the count it passes over (0 without one)."""
    with open(path, "rb") as f:
        text, binary = f.read().split(b"\x1a", 1)
    stamp = [l for l in text.decode("cp932", errors="replace").split("\n") if l.startswith("解析時間：")]
    check(stamp and FOUND.search(stamp[-1]), f"{path}: no stamp with a solution count")
    count = int(FOUND.findall(stamp[-1])[-1].replace(",", ""))
    passed = int.from_bytes(binary[4:8], "little") if binary.startswith(b"#PO#") else 0
    return count, passed


def saved_plies(path):
    """The number of plies of a save file's line."""
    with open(path, "rb") as f:
        binary = f.read().split(b"\x1a", 1)[1]
    at = binary.find(b"#LM#")
    check(at >= 0, f"{path}: no line section")
    return int.from_bytes(binary[at + 4:at + 6], "little")


class Run:
    """tavon in the background, its output to a file, no terminal (the save offer is taken)."""

    def __init__(self, tavon, work, args, name):
        self.work = work
        self.out_path = os.path.join(work, name)
        with open(self.out_path, "wb") as out, open(self.out_path + ".err", "wb") as err:
            self.proc = subprocess.Popen([tavon] + args, cwd=work, env=ENV, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err)

    def found(self):
        """The solutions this run printed itself (a resumed run echoes the saved problem first)."""
        return solutions(read(self.out_path).split("再開", 1)[-1], SKIPPED)

    def interrupt(self, solutions_wanted, workers_wanted, save_name):
        """SIGINT once the run has printed enough and its workers are seen; the save goes to
        save_name. Answers the solutions printed."""
        seen = []

        def progressed():
            nonlocal seen
            seen = worker_pids(self.proc.pid) or seen
            return len(self.found()) >= solutions_wanted and len(seen) >= workers_wanted

        check(wait_for(lambda: progressed() or self.proc.poll() is not None, 600), "no progress in 600 s")
        check(self.proc.poll() is None, f"{self.out_path}: the search ended before it could be interrupted")
        self.proc.send_signal(signal.SIGINT)
        code = self.proc.wait(timeout=120)
        text = read(self.out_path)
        check(code == 9, f"{self.out_path}: exit code {code} after SIGINT")
        check("\n中断\n" in text and f"待避ファイル：{save_name}" in text, f"{self.out_path}: no partial result or save")
        check("シグナル受信 - 2" in read(self.out_path + ".err"), f"{self.out_path}: no signal line")
        return self.found()


def resumed(tavon, work, name, jobs, before, reference, errors, what):
    """The save file resumes to the reference's solutions after those printed before it."""
    count, _ = saved(os.path.join(work, name))
    check(count == len(before), f"{what}: the save counts {count} solutions, {len(before)} were printed")
    check(before == reference[:count], f"{what}: the solutions before the save are not the reference's first ones")
    # A copy: a resumed run may save back to its file.
    shutil.copy(os.path.join(work, name), os.path.join(work, f"copy-{jobs}-{name}"))
    res = subprocess.run([tavon, f"/Rcopy-{jobs}-{name}", f"--jobs={jobs}"], cwd=work, env=ENV,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=1200)
    out = res.stdout.decode("utf-8", errors="replace")
    err = res.stderr.decode("utf-8", errors="replace")
    label = f"{what}, resumed with --jobs={jobs}"
    check(res.returncode == 0 and err == errors, f"{label}: exit code {res.returncode}, error stream {err!r}")
    workers = re.findall(r"  検索ワーカー数：(\d+)\n", out)
    check(workers == (["4"] if jobs == 4 else []), f"{label}: workers said {workers}")
    after = solutions(out.split("再開", 1)[-1], SKIPPED)
    check(before + after == reference,
          f"{label}: {len(before)} saved + {len(after)} resumed solutions against {len(reference)}")


def reference_run(tavon, work, problem="p.txt"):
    for limit in LIMITS:
        started = child_cpu_seconds()
        ref = subprocess.run([tavon, f"/L{limit}", problem, "--jobs=1"], cwd=work, env=ENV,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=1200)
        if child_cpu_seconds() - started >= LONG_ENOUGH:
            break
    reference = solutions(ref.stdout.decode("utf-8", errors="replace"))
    check(ref.returncode == 0 and len(reference) >= 10000, f"reference run: code {ref.returncode}")
    # The error stream holds the limit's message when the limit is met.
    return f"/L{limit}", reference, ref.stderr.decode("utf-8", errors="replace")


def save_and_resume(tavon):
    work = tempfile.mkdtemp(prefix="tavon_parallel_save_")
    try:
        with open(os.path.join(work, "p.txt"), "w", encoding="utf-8") as f:
            f.write(PROBLEM)
        limit, reference, errors = reference_run(tavon, work)
        # 1. Until a save passes over solutions of the child being printed (a stop between two
        # children passes over none).
        for attempt in range(4):
            run = Run(tavon, work, [limit, "p.txt", "--jobs=4"], f"jobs4-{attempt}.txt")
            before = run.interrupt(30 + 200 * attempt, 4, "QZ000.qzs")
            os.rename(os.path.join(work, "QZ000.qzs"), os.path.join(work, "jobs4.qzs"))
            if saved(os.path.join(work, "jobs4.qzs"))[1] > 0:
                break
        check(saved(os.path.join(work, "jobs4.qzs"))[1] > 0, "no --jobs=4 save passed over a solution")
        resumed(tavon, work, "jobs4.qzs", 1, before, reference, errors, "a --jobs=4 save")
        resumed(tavon, work, "jobs4.qzs", 4, before, reference, errors, "a --jobs=4 save")
        # 2. The resumed run interrupted again: it saves back to its file.
        shutil.copy(os.path.join(work, "jobs4.qzs"), os.path.join(work, "again.qzs"))
        run = Run(tavon, work, ["/Ragain.qzs", "--jobs=4"], "again.txt")
        again = before + run.interrupt(30, 4, "again.qzs")
        resumed(tavon, work, "again.qzs", 1, again, reference, errors, "a resumed --jobs=4 run's save")
        # 3. The single search's save.
        run = Run(tavon, work, [limit, "p.txt", "--jobs=1"], "jobs1.txt")
        single = run.interrupt(len(reference) // 3, 0, "QZ000.qzs")
        os.rename(os.path.join(work, "QZ000.qzs"), os.path.join(work, "jobs1.qzs"))
        resumed(tavon, work, "jobs1.qzs", 4, single, reference, errors, "a --jobs=1 save")
        # 4. A worker replaying the saved line while its child is printed.
        with open(os.path.join(work, "few.txt"), "w", encoding="utf-8") as f:
            f.write(FEW_ROOT_MOVES)
        limit, reference, errors = reference_run(tavon, work, "few.txt")
        run = Run(tavon, work, [limit, "few.txt", "--jobs=1"], "few1.txt")
        single = run.interrupt(200, 0, "QZ000.qzs")
        os.rename(os.path.join(work, "QZ000.qzs"), os.path.join(work, "few.qzs"))
        run = Run(tavon, work, ["/Rfew.qzs", "--jobs=4"], "few4.txt")
        # Its other workers may be done before it prints: one worker seen is enough here.
        both = single + run.interrupt(30, 1, "few.qzs")
        check(saved_plies(os.path.join(work, "few.qzs")) > 1, "the replayed child was printed before the interrupt")
        resumed(tavon, work, "few.qzs", 1, both, reference, errors, "a resumed --jobs=1 save interrupted in its line")
    except Failure as failure:
        return [str(failure)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return []


if __name__ == "__main__":
    sys.exit(run_cases(__doc__, [("save and resume with workers", save_and_resume)]))
