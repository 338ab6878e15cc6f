#!/usr/bin/env python3
"""Save and resume of an interrupted help-mate search, in a real terminal (tmux).

  save_resume_terminal.py --tavon PATH

1. The problem is solved without interruption: the reference list of solutions.
2. The same run in tmux is interrupted with Ctrl+C once some solutions are out, and the save
   question is answered "y": exit code 9, a save file.
3. tavon /R resumes it: the solutions before the interrupt and those after the resume are the
   reference list, in its order, and the counts continue (the first solution after the resume is
   number saved + 1, the last stamp shows the reference total).
4. The question answered "n" writes nothing; a save file that cannot be created ends the run with
   code 2 and its message; without a terminal the end of input accepts the save.
5. The terminal goes away during the search (its window closed): the hang-up stops the search as
   the interrupt does, with code 9, and since nobody answered the save question an earlier save
   file is kept and the save takes the next free name; it resumes to the reference list. The same
   when tavon runs under a shell that leads the session and ignores the hang-up signal, so that
   the system sends tavon none.
6. A help mate of 257 moves, signalled without a terminal: its save file writes every ply in two
   bytes, and the resume ends with the solutions of the uninterrupted run.
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

from e2e_common import ENV, Failure, check, child_cpu_seconds, read, solutions, wait_for

PROBLEM = "H#9!BSK 33KI 22FU +KI GI, 11OU 13KY .\n"
LONG_PROBLEM = "H#257!BSK 33KI 22FU +KI GI, 11OU 13KY .\n"
LONG_LIMITS = ["/L3000", "/L20000"]
# Solution limits tried in turn until an uninterrupted run takes long enough to be interrupted
# (an optimised build is several times faster than the sanitised one).
LIMITS = ["/L20000", "/L100000"]
LONG_ENOUGH = 5.0
FOUND = re.compile(r"検出解数：([\d,]+)")


def counts(text):
    return [int(m.replace(",", "")) for m in FOUND.findall(text)]


# A server of its own per run, so that other terminal tests that stop their server leave this one
# alone and runs side by side (several checkouts at once) never share sessions.
TMUX = ["tmux", "-L", f"tavon_save_resume_{os.getpid()}"]


def tmux(*args):
    subprocess.run(TMUX + list(args), check=True, env=dict(os.environ, **ENV))


def interrupted_run(tavon, work, session, args, answer, out_name):
    """Runs tavon in tmux with standard output to out_name, interrupts it with Ctrl+C once 200
    solutions are out, answers the save question; answers (stdout text, exit code)."""
    out_path = os.path.join(work, out_name)
    rc_path = out_path + ".rc"
    command = " ".join([tavon] + args) + f" > {out_name} 2> {out_name}.err; echo $? > {out_name}.rc"
    tmux("new-session", "-d", "-s", session, "-x", "160", "-y", "40", "-c", work,
         "env LC_ALL=C.UTF-8 TZ=UTC sh -c '" + command + "'")
    try:
        check(wait_for(lambda: len(solutions(read(out_path))) >= 200, 120), "no solutions before the interrupt")
        tmux("send-keys", "-t", session, "C-c")
        check(wait_for(lambda: "待避ファイルを出力しますか？[Y/n] " in read(out_path), 30), "no save question")
        tmux("send-keys", "-t", session, answer)
        check(wait_for(lambda: read(rc_path).strip() != "", 60), "the interrupted run did not end")
    finally:
        subprocess.run(TMUX + ["kill-session", "-t", session], stderr=subprocess.DEVNULL)
    return read(out_path), int(read(rc_path).strip()), read(out_path + ".err")


def hung_up_run(tavon, work, args, before, under_shell):
    """Runs tavon on a terminal of its own (a pseudo-terminal whose session it leads, or, under_shell,
    whose session a shell leads that ignores the hang-up signal and waits for tavon), the error
    stream to a file, and closes the terminal once `before` solutions are out, as a closed window
    does; answers (exit code, error stream text)."""
    master, slave = os.openpty()

    def own_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    command = [tavon] + args
    if under_shell:
        command = ["sh", "-c", 'trap "" HUP; "$0" "$@"; exit $?'] + command
    err_path = os.path.join(work, "hangup.err")
    with open(err_path, "wb") as err:
        proc = subprocess.Popen(command, cwd=work, env=ENV, stdin=slave, stdout=slave, stderr=err,
                                preexec_fn=own_terminal)
    os.close(slave)
    shown = b""
    deadline = time.time() + 120
    try:
        while shown.count("まで ".encode()) < before and time.time() < deadline:
            if not select.select([master], [], [], 1.0)[0]:
                continue
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:  # the run has ended and closed its side
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(master)
    try:
        code = proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise Failure("still running 120 s after its terminal went away")
    check(shown.count("まで ".encode()) >= before, f"fewer than {before} solutions before the hang-up")
    return code, read(err_path)


def run(tavon):
    work = tempfile.mkdtemp(prefix="tavon_save_")
    try:
        with open(os.path.join(work, "p.txt"), "w") as f:
            f.write(PROBLEM)
        # 1. The reference.
        for LIMIT in LIMITS:
            started = child_cpu_seconds()
            ref = subprocess.run([tavon, LIMIT, "/BM", "p.txt"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
            if child_cpu_seconds() - started >= LONG_ENOUGH:
                break
        reference = solutions(ref.stdout.decode("utf-8", errors="replace"))
        total = counts(ref.stdout.decode("utf-8", errors="replace"))[-1]
        check(ref.returncode == 0 and len(reference) == total and total > 400, "reference run")

        # 2. Interrupted and saved.
        text, code, err = interrupted_run(tavon, work, "tavon_save_y", [LIMIT, "/BM", "p.txt"], "y", "part1.txt")
        check(code == 9, f"interrupted run exit code {code}")
        check("中断" in text and "待避ファイル：QZ000.qzs" in text, "interrupt report and save line")
        check("シグナル受信 - 2" in err, "signal line")
        check(os.path.exists(os.path.join(work, "QZ000.qzs")), "no save file")
        before = solutions(text)
        saved = counts(text)[-1]
        check(len(before) == saved, f"{len(before)} solutions printed, {saved} counted")
        check(saved < total, "the interrupt came after the last solution")

        # 3. Resumed.
        res = subprocess.run([tavon, "/RQZ000.qzs"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        resumed = res.stdout.decode("utf-8", errors="replace")
        check(res.returncode == 0, f"resume exit code {res.returncode}")
        check("再開（QZ000.qzs）" in resumed, "resume form")
        after = solutions(resumed)
        check(before + after == reference,
              f"{len(before)} + {len(after)} solutions against {len(reference)} of the reference run")
        first_after = resumed.split("まで ", 1)[0]
        check(counts(first_after)[-1] == saved + 1, "the count goes on from the saved one")
        check(counts(resumed)[-1] == total, "the final count")

        # 4. "n" writes nothing.
        os.remove(os.path.join(work, "QZ000.qzs"))
        text, code, _ = interrupted_run(tavon, work, "tavon_save_n", [LIMIT, "/BM", "p.txt"], "n", "part2.txt")
        check(code == 9, f"declined run exit code {code}")
        check("待避ファイル：" not in text, "declined but saved")
        check(not os.path.exists(os.path.join(work, "QZ000.qzs")), "declined but a save file exists")

        # /R asks for a resume: a save file that does not open ends the run with the system's
        # reason, before any search (it is not a name for a fresh run's save file).
        res = subprocess.run([tavon, LIMIT, "/BM", "/Rno_such_dir/x.qzs", "p.txt"], cwd=work, env=ENV,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        err = res.stderr.decode("utf-8", errors="replace")
        check(res.returncode == 1, f"missing save file exit code {res.returncode}")
        check("待避ファイル no_such_dir/x.qzs オープンエラー...\n（No such file or directory）\n\n" in err,
              "missing save file message")
        check("まで" not in res.stdout.decode("utf-8", errors="replace"), "searched without the save file")

        # Without a terminal: the signal, and the end of input accepts.
        out_path = os.path.join(work, "part4.txt")
        with open(out_path, "wb") as out:
            proc = subprocess.Popen([tavon, LIMIT, "/BM", "p.txt"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.PIPE)
            check(wait_for(lambda: len(solutions(read(out_path))) >= 200, 120), "no solutions (no terminal)")
            proc.send_signal(signal.SIGINT)
            proc.wait(timeout=60)
        check(proc.returncode == 9, f"signalled run exit code {proc.returncode}")
        check(os.path.exists(os.path.join(work, "QZ000.qzs")), "end of input did not accept the save")
        res = subprocess.run([tavon, "/RQZ000.qzs"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        after = solutions(res.stdout.decode("utf-8", errors="replace"))
        check(solutions(read(out_path)) + after == reference, "signalled run and its resume")

        # 5. The terminal hangs up: report, save under a free name, code 9.
        earlier = b"an earlier run's save file\n"
        with open(os.path.join(work, "QZ000.qzs"), "wb") as f:
            f.write(earlier)
        for under_shell in (False, True):
            what = "hang-up under a shell" if under_shell else "hang-up"
            code, err = hung_up_run(tavon, work, [LIMIT, "/BM", "p.txt"], 50, under_shell)
            check(code == 9 and "シグナル受信 - 1" in err, f"{what}: exit code {code}: {err!r}")
            with open(os.path.join(work, "QZ000.qzs"), "rb") as f:
                check(f.read() == earlier, f"{what}: the save replaced an earlier save file")
            saved_text = read(os.path.join(work, "QZ001.qzs"), "cp932").split("\x1a", 1)[0]
            check(counts(saved_text), f"{what}: no save file")
            saved = counts(saved_text)[-1]
            check(0 < saved < total, f"{what}: the save holds {saved} solutions of {total}")
            res = subprocess.run([tavon, "/RQZ001.qzs"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
            after = solutions(res.stdout.decode("utf-8", errors="replace"))
            check(res.returncode == 0 and reference[saved:] == after,
                  f"{what}: resumed, {len(after)} solutions after {saved}, {len(reference)} in the reference")
            os.remove(os.path.join(work, "QZ001.qzs"))

        # 6. Two-byte plies.
        os.remove(os.path.join(work, "QZ000.qzs"))
        with open(os.path.join(work, "p257.txt"), "w") as f:
            f.write(LONG_PROBLEM)
        for limit in LONG_LIMITS:
            started = child_cpu_seconds()
            ref = subprocess.run([tavon, limit, "/BM", "p257.txt"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
            if child_cpu_seconds() - started >= LONG_ENOUGH:
                break
        reference = solutions(ref.stdout.decode("utf-8", errors="replace"))
        check(ref.returncode == 0 and len(reference) > 100, "reference run of the long problem")
        out_path = os.path.join(work, "part5.txt")
        with open(out_path, "wb") as out:
            proc = subprocess.Popen([tavon, limit, "/BM", "p257.txt"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.PIPE)
            check(wait_for(lambda: len(solutions(read(out_path))) >= 50, 120), "no solutions (long problem)")
            proc.send_signal(signal.SIGINT)
            proc.wait(timeout=60)
        check(proc.returncode == 9, f"signalled long run exit code {proc.returncode}")
        before = solutions(read(out_path))
        check(len(before) < len(reference), "the interrupt came after the last solution of the long problem")
        with open(os.path.join(work, "QZ000.qzs"), "rb") as f:
            binary = f.read().split(b"\x1a", 1)[1]
        tree = binary.find(b"#HN#")
        # The root's record: ply 0 in two bytes, then its flags (a position, the last sibling).
        check(tree >= 0 and binary[tree + 4:tree + 6] == b"\0\0" and binary[tree + 6] & 3 == 3,
              "the root's ply is not written in two bytes")
        res = subprocess.run([tavon, "/RQZ000.qzs"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        check(res.returncode == 0, f"long resume exit code {res.returncode}")
        after = solutions(res.stdout.decode("utf-8", errors="replace"))
        check(before + after == reference,
              f"{len(before)} + {len(after)} solutions against {len(reference)} of the long reference run")
        print("ok   save and resume in a terminal")
        return True
    except Failure as failure:
        print(f"FAIL save and resume: {failure} (work directory {work})")
        return False
    finally:
        if "--keep" not in sys.argv:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    if shutil.which("tmux") is None:
        print("FAIL save and resume: tmux is not installed")
        return 1
    return 0 if run(os.path.abspath(args.tavon)) else 1


if __name__ == "__main__":
    sys.exit(main())
