#!/usr/bin/env python3
"""The search monitor in a real terminal, and the interrupt signal during a long search.

  monitor_terminal.py --tavon PATH

1. SIGINT: a long search runs with its output in files; once a progress stamp of the
   running search has appeared, the process gets SIGINT. It must end with code 9 after printing
   "中断", the current search line, a stamp and the memory table on the console and in the output
   file, and "シグナル受信 - 2" on the error stream; the output file gets no "以上".
2. Keys (tmux): the same search on a tmux pane; the keys I, D, G, C and Ctrl+C are typed one after
   the other and the pane must show each key's answer, the partial report, the save-file offer
   (declined) and exit code 9.
"""

import functools
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import e2e_common
from e2e_common import read, run_cases, tmux_on

# A rook alone never mates the bare king, so the whole tree is searched: a long search with
# frequent progress stamps and no solution block. (Not a sequential search: between its lengths
# every key but Ctrl+C and Ctrl+Q is dropped.)
PROBLEM = "; 飛車一枚では詰まない：長い探索\n「長考」H#1999!BSK 99HI, 55OU + .\n"


def write_problem(run_dir):
    with open(os.path.join(run_dir, "long.txt"), "wb") as f:
        f.write(PROBLEM.encode("cp932"))


# A look at the pane is a tmux call: a slower pace than for a file.
wait_for = functools.partial(e2e_common.wait_for, step=0.1)


def check(failures, condition, message):
    if not condition:
        failures.append(message)


def signal_case(tavon):
    failures = []
    with tempfile.TemporaryDirectory(prefix="tavon_sigint_") as run_dir:
        write_problem(run_dir)
        out_path, err_path = os.path.join(run_dir, "stdout"), os.path.join(run_dir, "stderr")
        env = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": run_dir}
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = subprocess.Popen([tavon, "/OOUT.QZO", "long.txt"], cwd=run_dir, env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            # A stamp with the memory figure is printed only while a search runs.
            running = wait_for(lambda: "MB" in read(out_path), 120)
            check(failures, running, "no progress stamp of a running search appeared")
            proc.send_signal(signal.SIGINT)
            try:
                code = proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                code = None
        stdout, stderr = read(out_path), read(err_path)
        output = read(os.path.join(run_dir, "OUT.QZO"), "cp932")
        check(failures, code == 9, f"exit code {code}, expected 9")
        check(failures, "\n中断\n\n最終検索手順 (" in stdout, "the console lacks the 中断 block")
        report = stdout.split("\n中断\n\n", 1)[-1]
        check(failures, "解析時間：" in report and "【メモリ使用状況】\n" in report,
              "the console report lacks the stamp or the memory table")
        check(failures, stderr.endswith("シグナル受信 - 2\n"), f"error stream: {stderr!r}")
        check(failures, "中断\n\n最終検索手順 (" in output and "【メモリ使用状況】" in output,
              "the output file lacks the 中断 block or the memory table")
        check(failures, "以上" not in output, "the output file of an interrupted run ends with 以上")
    return failures


SOCKET = f"tavon_monitor_{os.getpid()}"
tmux = tmux_on(SOCKET)


def pane_text():
    return tmux("capture-pane", "-p", "-J", "-S", "-100000", "-t", "monitor").stdout


def key_case(tavon):
    failures = []
    if shutil.which("tmux") is None:
        print("SKIP keys: tmux is not installed", flush=True)
        return failures
    with tempfile.TemporaryDirectory(prefix="tavon_keys_") as run_dir:
        write_problem(run_dir)
        rc_path = os.path.join(run_dir, "rc")
        command = f"cd {run_dir} && LC_ALL=C.UTF-8 {tavon} long.txt; echo $? > {rc_path}; sleep 60"
        tmux("new-session", "-d", "-s", "monitor", "-x", "160", "-y", "50", command)
        try:
            tmux("set-option", "-t", "monitor", "history-limit", "100000", check_call=False)
            started = wait_for(lambda: "MB" in pane_text(), 120)
            check(failures, started, "the search did not start")
            # Each key's answer; "I" repeats the title and the rule line (the echo has a blank line between).
            steps = [
                ("i", "長考\nボカスカ協力詰 1,999手", 1),
                ("d", "key-[D]: dancing ON...", 1),
                ("D", "key-[D]: dancing OFF...", 1),
                ("g", "key-[G]: more 1-sec gen-move ON...", 1),
                ("c", "key-[C]: ", 1),
            ]
            for key, answer, times in steps:
                tmux("send-keys", "-t", "monitor", "-l", key)
                seen = wait_for(lambda: pane_text().count(answer) >= times, 60)
                check(failures, seen, f"key {key!r}: no {answer!r} on the pane")
            check(failures, "【メモリ使用状況】" in pane_text(), "key 'c': no memory table")
            tmux("send-keys", "-t", "monitor", "C-c")
            # An interrupted help search offers the save file; "n" declines.
            asked = wait_for(lambda: "[Y/n]" in pane_text(), 60)
            check(failures, asked, "Ctrl+C: the save file was not offered")
            tmux("send-keys", "-t", "monitor", "-l", "n")
            ended = wait_for(lambda: os.path.exists(rc_path) and read(rc_path).strip() != "", 60)
            check(failures, ended, "Ctrl+C did not end the run")
            text = pane_text()
            check(failures, read(rc_path).strip() == "9", f"exit code {read(rc_path).strip()!r}, expected 9")
            for part in ["^C", "中断", "最終検索手順 (", "シグナル受信 - 2"]:
                check(failures, part in text, f"Ctrl+C: no {part!r} on the pane")
        finally:
            tmux("kill-server", check_call=False)
    return failures


if __name__ == "__main__":
    sys.exit(run_cases(__doc__, [("sigint", signal_case), ("keys", key_case)]))
