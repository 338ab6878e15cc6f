"""What the end-to-end scripts share: reading a file that may not be there yet, waiting for a
condition, a tmux server of one's own, the solutions of a run's output, and the runner of
named cases that each answer a list of failures."""

import argparse
import os
import resource
import subprocess
import sys
import time

# The environment of a run whose output is compared: a fixed locale and time zone.
ENV = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC"}


def read(path, charset="utf-8"):
    """The file's text ("" while it does not exist); bytes the charset does not know are replaced."""
    try:
        with open(path, "rb") as f:
            return f.read().decode(charset, errors="replace")
    except FileNotFoundError:
        return ""


def wait_for(predicate, seconds, step=0.01):
    """True as soon as the predicate holds, looking every step seconds; after the time, a last look."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def solutions(text, skipped=("解析時間",)):
    """The solution blocks in order: the move lines of every paragraph holding "まで ", lines that
    start with one of the skipped prefixes left out."""
    out = []
    for para in text.split("\n\n"):
        lines = [l for l in para.split("\n") if l and not l.startswith(skipped)]
        if any("まで " in l for l in lines):
            out.append("\n".join(lines))
    return out


def child_cpu_seconds():
    """Processor time of the finished child runs: the choice of a limit long enough to be
    interrupted must not depend on how loaded the machine was during the reference run."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


class Failure(Exception):
    pass


def worker_pids(pid):
    """The processes a run has forked (its search workers), as /proc lists them."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def check(condition, message):
    if not condition:
        raise Failure(message)


def tmux_on(socket):
    """A tmux command on a server of its own (socket name), its output captured: -u and a UTF-8
    locale, so that the pane keeps the Japanese text instead of replacing it."""

    def tmux(*args, check_call=True):
        env = dict(os.environ, LC_ALL="C.UTF-8")
        return subprocess.run(["tmux", "-u", "-L", socket] + list(args), check=check_call, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    return tmux


def run_cases(description, cases):
    """main() of a script of named cases, each called with the tavon program and answering its
    failures: "ok" or each failure printed per case; the exit code 1 when any failed."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tavon", required=True)
    options = parser.parse_args()
    tavon = os.path.abspath(options.tavon)
    if not os.access(tavon, os.X_OK):
        print(f"no tavon program at {tavon}")
        return 1
    ok = True
    for name, case in cases:
        failures = case(tavon)
        for failure in failures:
            print(f"FAIL {name}: {failure}", flush=True)
        if not failures:
            print(f"ok   {name}", flush=True)
        ok = ok and not failures
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit("e2e_common.py is a module of the end-to-end scripts")
