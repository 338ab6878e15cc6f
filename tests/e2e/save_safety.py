#!/usr/bin/env python3
"""Save files that survive their environment, without a terminal.

  save_safety.py --tavon PATH

1. SIGTERM during a help search: the partial report, the save file, exit code 9; the resume ends
   with the solutions of the uninterrupted run. Standard input is a pipe that stays open and
   silent (as a job runner may leave it): the save question must not wait for it.
2. SIGHUP with a save file already there: the earlier file is kept byte for byte and the save
   goes to QZ001.qzs; a run resumed from QZ001.qzs saves back to it.
3. A save killed by SIGKILL in the middle of its write: the earlier save file is byte for byte
   what it was, and resumes to the remaining solutions.
4. A save to a full device (a small tmpfs in a mount namespace of our own, or else a file-size
   limit): exit code 2 with the system's reason, nothing left behind, the earlier file intact
   and resumable.
5. --autosave: a run killed by SIGKILL after an autosave resumes from it to the remaining
   solutions; a run without the option writes no save file.
"""

import argparse
import glob
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_common import ENV, Failure, check, child_cpu_seconds, read, wait_for
from e2e_common import solutions as solution_blocks

PROBLEM = "H#9!BSK 33KI 22FU +KI GI, 11OU 13KY .\n"
# Solution limits tried in turn until an uninterrupted run takes long enough to be interrupted
# (an optimised build is several times faster than the sanitised one, and a faster search needs
# the larger limits: a resumed run that reaches its limit before the signal saves nothing).
LIMITS = ["/L20000", "/L100000", "/L400000"]
LONG_ENOUGH = 6.0
FOUND = re.compile(r"検出解数：([\d,]+)")
SAVED_LINE = "待避ファイル：QZ000.qzs"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def solutions(text):
    """The solution blocks in order, the lines of the save file's name left out as well."""
    return solution_blocks(text, ("解析時間", "待避ファイル"))


def saved_count(path):
    """The solution count in the stamp line of a save file's text part."""
    text = read_bytes(path).split(b"\x1a", 1)[0].decode("cp932", errors="replace")
    stamp = [l for l in text.split("\n") if l.startswith("解析時間：")]
    check(stamp, f"{path} has no stamp line")
    found = FOUND.findall(stamp[-1])
    return int(found[-1].replace(",", "")) if found else 0


class Run:
    """tavon in the background, standard output to a file, no terminal."""

    def __init__(self, tavon, work, args, name, preexec=None, out_dir=None, stdin=subprocess.DEVNULL):
        self.out_path = os.path.join(out_dir or work, name)
        self.err_path = self.out_path + ".err"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([tavon] + args, cwd=work, env=ENV, stdin=stdin,
                                         stdout=out, stderr=err, preexec_fn=preexec)

    def out(self):
        return read(self.out_path)

    def err(self):
        return read(self.err_path)

    def wait_solutions(self, count, seconds=120):
        check(wait_for(lambda: len(solutions(self.out())) >= count or self.proc.poll() is not None, seconds),
              f"fewer than {count} solutions in {seconds} s")
        check(self.proc.poll() is None, "the search ended before it could be stopped")

    def stop(self, sig):
        self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure(f"still running 120 s after signal {int(sig)}: {self.out()[-300:]!r}")


def searching_again(run):
    """A resumed run is searching once it prints a solution of its own: the stamp lines right
    after "再開" are the saved ones, echoed while the tables are still being restored, when an
    interrupt or a termination signal does not reach a search yet."""
    return len(solutions(run.out().split("再開", 1)[-1])) >= 1 or run.proc.poll() is not None


def resume(tavon, work, name):
    res = subprocess.run([tavon, "/R" + name], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    return res.returncode, res.stdout.decode("utf-8", errors="replace"), res.stderr.decode("utf-8", errors="replace")


def check_resumes(tavon, work, name, before, reference, what):
    """The save file resumes to the reference's solutions after the saved count."""
    count = saved_count(os.path.join(work, name))
    check(before[:count] == reference[:count], f"{what}: the solutions before the save")
    code, out, err = resume(tavon, work, name)
    check(code == 0, f"{what}: resume exit code {code}: {err}")
    after = solutions(out)
    check(reference[:count] + after == reference,
          f"{what}: {count} saved + {len(after)} resumed solutions against {len(reference)}")


def reference_run(tavon, work):
    # The search's own processor time decides, not the wall clock: on a loaded machine a short
    # search can take long to run once and then end too soon in the runs that must stop it.
    for limit in LIMITS:
        started = child_cpu_seconds()
        ref = subprocess.run([tavon, limit, "/BM", "p.txt"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
        if child_cpu_seconds() - started >= LONG_ENOUGH:
            break
    text = ref.stdout.decode("utf-8", errors="replace")
    with open(os.path.join(work, "reference.txt"), "w") as f:
        f.write(text)
    reference = solutions(text)
    check(ref.returncode == 0 and len(reference) > 400, "reference run")
    return limit, reference


def sigterm_and_sighup(tavon, work, limit, reference):
    # 1. SIGTERM, with standard input a pipe nobody writes to or closes.
    run = Run(tavon, work, [limit, "/BM", "p.txt"], "term.txt", stdin=subprocess.PIPE)
    run.wait_solutions(100)
    code = run.stop(signal.SIGTERM)
    run.proc.stdin.close()
    text = run.out()
    check(code == 9, f"SIGTERM exit code {code}")
    check("\n中断\n\n最終検索手順 (" in text, "no partial report after SIGTERM")
    check(SAVED_LINE in text and "【メモリ使用状況】" in text, "no save line or memory table after SIGTERM")
    check("シグナル受信 - 15" in run.err(), "signal line after SIGTERM")
    check_resumes(tavon, work, "QZ000.qzs", solutions(text), reference, "SIGTERM")

    # 2. SIGHUP keeps the earlier file and takes the next free name.
    earlier = read_bytes(os.path.join(work, "QZ000.qzs"))
    run = Run(tavon, work, [limit, "/BM", "p.txt"], "hup.txt")
    run.wait_solutions(50)
    code = run.stop(signal.SIGHUP)
    check(code == 9 and "シグナル受信 - 1" in run.err(), f"SIGHUP exit code {code}")
    check("待避ファイル：QZ001.qzs" in run.out(), "the save did not go to QZ001.qzs")
    check(read_bytes(os.path.join(work, "QZ000.qzs")) == earlier, "the earlier save file was changed")
    first = read_bytes(os.path.join(work, "QZ001.qzs"))
    # A run resumed from QZ001.qzs saves back to it.
    run = Run(tavon, work, ["/RQZ001.qzs"], "hup_resumed.txt")
    check(wait_for(lambda: searching_again(run), 120), "the resumed run did not start")
    run.wait_solutions(len(solutions(read(os.path.join(work, "hup.txt")))) + 20)
    code = run.stop(signal.SIGTERM)
    check(code == 9 and "待避ファイル：QZ001.qzs" in run.out(), "the resumed run did not save back to its file")
    check(not os.path.exists(os.path.join(work, "QZ002.qzs")), "the resumed run took a new name")
    check(read_bytes(os.path.join(work, "QZ001.qzs")) != first, "QZ001.qzs was not replaced")
    check(read_bytes(os.path.join(work, "QZ000.qzs")) == earlier, "QZ000.qzs was changed")
    os.remove(os.path.join(work, "QZ001.qzs"))


# Waits before the interrupt, tried in turn: a longer search writes a larger save file, which
# is easier to catch mid-write, but the search must not end first.
KILL_WAITS = [0.5, 1.5, 2.5, 1.0, 3.5, 0.3, 2.0, 4.5, 0.8, 3.0]


def killed_mid_write(tavon, work, limit, reference):
    # 3. The earlier save is QZ000.qzs of step 1; a resumed run saves back to it and is killed
    # while the temporary file is being written. Every attempt starts again from that same
    # earlier file, so the search left to run never shrinks from one attempt to the next.
    target = os.path.join(work, "QZ000.qzs")
    earlier = read_bytes(target)
    before = solutions(read(os.path.join(work, "term.txt")))
    pattern = target + ".*"
    for attempt, wait in enumerate(KILL_WAITS):
        with open(target, "wb") as f:
            f.write(earlier)
        run = Run(tavon, work, ["/RQZ000.qzs"], f"kill{attempt}.txt")
        check(wait_for(lambda: searching_again(run), 120), "the resumed run did not start")
        time.sleep(wait)
        if run.proc.poll() is not None:
            # The search ended on its own before it could be interrupted: nothing was saved.
            check(run.proc.returncode == 0, f"a resumed run ended with code {run.proc.returncode}")
            continue
        run.proc.send_signal(signal.SIGINT)
        caught = []
        deadline = time.time() + 60
        while time.time() < deadline and run.proc.poll() is None:
            caught = glob.glob(pattern)
            if caught:
                run.proc.kill()
                break
        code = run.proc.wait(timeout=60)
        leftovers = glob.glob(pattern)
        if code == -signal.SIGKILL and leftovers:
            check(read_bytes(target) == earlier, "a save killed mid-write changed the earlier file")
            for path in leftovers:
                os.remove(path)
            check_resumes(tavon, work, "QZ000.qzs", before, reference, "killed mid-write")
            print(f"     (killed mid-write at attempt {attempt + 1})")
            return
        # The write ended before the kill landed (code 9 or a kill after the rename), or the
        # search ended just before the interrupt reached it (code 0, nothing saved): try again.
        check(code in (0, 9, -signal.SIGKILL), f"interrupted resume exit code {code}")
        for path in leftovers:
            os.remove(path)
    raise Failure("the kill never landed in the middle of a write")


FULL_MOUNT = "full"


def check_refused_save(run, target, earlier, what, reason, failed):
    """The resumed run, stopped by SIGTERM once it searches again, cannot write its save: exit code
    2 with the write error and the system's reason, the earlier file as it was, no temporary left."""
    check(wait_for(lambda: searching_again(run), 120), "the resumed run did not start")
    time.sleep(1.0)
    code = run.stop(signal.SIGTERM)
    err = run.err()
    check(code == 2, f"{what}: exit code {code}")
    check(f"\n\n待避ファイル QZ000.qzs 書込みエラー...\n\n{reason}\n\n" in err, f"{what}: message {err!r}")
    check(read_bytes(target) == earlier, f"{failed} changed the earlier file")
    check(glob.glob(target + ".*") == [], f"{failed} left its temporary file")


def full_device_inside(tavon, work, limit, reference):
    """Step 4 in a directory whose device is full: the earlier save file is there; a run
    resumed from it saves back and fails."""
    full = os.path.join(work, FULL_MOUNT)
    target = os.path.join(full, "QZ000.qzs")
    earlier = read_bytes(target)
    before = solutions(read(os.path.join(work, "term.txt")))
    filler = os.path.join(full, "filler")
    try:
        with open(filler, "wb") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
    except OSError:
        pass
    run = Run(tavon, full, ["/RQZ000.qzs"], "resumed.txt", out_dir=work)
    check_refused_save(run, target, earlier, "a save to a full device", "（No space left on device）",
                       "a save to a full device")
    check_resumes(tavon, full, "QZ000.qzs", before, reference, "full device")


def file_size_limited(tavon, work, limit, reference):
    """Step 4 where no file system of our own can be mounted: a file-size limit refuses the
    write as a full device would."""
    target = os.path.join(work, "QZ000.qzs")
    earlier = read_bytes(target)
    before = solutions(read(os.path.join(work, "term.txt")))
    size = len(earlier) // 2

    def limit_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

    run = Run(tavon, work, ["/RQZ000.qzs"], "limited.txt", preexec=limit_size)
    check_refused_save(run, target, earlier, "a save past the file-size limit", "File too large", "a failed save")
    check_resumes(tavon, work, "QZ000.qzs", before, reference, "file-size limit")


def full_device(tavon, work, limit, reference):
    size = len(read_bytes(os.path.join(work, "QZ000.qzs")))
    full = os.path.join(work, FULL_MOUNT)
    os.mkdir(full)
    inner = [sys.executable, os.path.abspath(__file__), "--tavon", tavon, "--inside", work, "--limit", limit]
    mount = f"mount -t tmpfs -o size={size + 256 * 1024} tmpfs {full} && exec \"$@\""
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", f"mount -t tmpfs -o size=64k tmpfs {full}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) if shutil.which("unshare") else None
    if probe is None or probe.returncode != 0:
        print("     (no mount namespace here: the full device is a file-size limit)")
        file_size_limited(tavon, work, limit, reference)
        return
    res = subprocess.run(["unshare", "-rm", "sh", "-c", mount, "sh"] + inner, timeout=1800)
    check(res.returncode == 0, "the full-device run failed")


def autosave(tavon, work, limit, reference):
    # 5. Autosave every second; SIGKILL once a save has been written and more solutions found.
    os.remove(os.path.join(work, "QZ000.qzs"))
    run = Run(tavon, work, ["--autosave=0.02", limit, "/BM", "p.txt"], "auto.txt")

    def saved_and_more():
        text = run.out()
        # More solutions since the first autosave, so that the kill lands well after it; the
        # file then holds the first autosave or a later one, and either must resume.
        return SAVED_LINE in text and len(solutions(text.split(SAVED_LINE, 1)[1])) >= 20

    check(wait_for(lambda: saved_and_more() or run.proc.poll() is not None, 300), "no autosave")
    check(run.proc.poll() is None, "the search ended before it could be killed")
    run.proc.kill()
    run.proc.wait(timeout=60)
    for path in glob.glob(os.path.join(work, "QZ000.qzs.*")):
        os.remove(path)
    text = run.out()
    check("中断" not in text, "an autosave stopped the search")
    check_resumes(tavon, work, "QZ000.qzs", solutions(text), reference, "autosave")
    # The default: no autosave.
    os.remove(os.path.join(work, "QZ000.qzs"))
    run = Run(tavon, work, [limit, "/BM", "p.txt"], "noauto.txt")
    run.wait_solutions(len(solutions(text)) + 50)
    run.proc.kill()
    run.proc.wait(timeout=60)
    check("待避ファイル" not in run.out() and not os.path.exists(os.path.join(work, "QZ000.qzs")),
          "a run without --autosave saved")


def run(tavon):
    work = tempfile.mkdtemp(prefix="tavon_safety_")
    try:
        with open(os.path.join(work, "p.txt"), "w") as f:
            f.write(PROBLEM)
        limit, reference = reference_run(tavon, work)
        sigterm_and_sighup(tavon, work, limit, reference)
        print("ok   SIGTERM and SIGHUP: report, save, no earlier file overwritten")
        full_device(tavon, work, limit, reference)
        print("ok   a save to a full device")
        killed_mid_write(tavon, work, limit, reference)
        print("ok   a save killed mid-write")
        autosave(tavon, work, limit, reference)
        print("ok   autosave and resume after SIGKILL")
        return True
    except Failure as failure:
        print(f"FAIL save safety: {failure} (work directory {work})")
        return False
    finally:
        if "--keep" not in sys.argv:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--inside")
    parser.add_argument("--limit")
    args = parser.parse_args()
    tavon = os.path.abspath(args.tavon)
    if args.inside:
        # In the mount namespace: the small file system is mounted; the earlier save goes there.
        work = args.inside
        shutil.copy(os.path.join(work, "QZ000.qzs"), os.path.join(work, FULL_MOUNT, "QZ000.qzs"))
        try:
            reference = solutions(read(os.path.join(work, "reference.txt")))
            full_device_inside(tavon, work, args.limit, reference)
            print("     (a small tmpfs in a mount namespace of our own)")
            return 0
        except Failure as failure:
            print(f"FAIL save safety (full device): {failure}")
            return 1
    return 0 if run(tavon) else 1


if __name__ == "__main__":
    sys.exit(main())
