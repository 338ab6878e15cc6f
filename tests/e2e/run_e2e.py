#!/usr/bin/env python3
"""End-to-end runs of tavon on fixture problems.

Each case is a directory under the cases directory:
  args             one command-line argument per line (file names relative to the case's run dir)
  expected_stdout  standard output (UTF-8)
  expected_stderr  error stream (UTF-8)
  expected_exit    exit code
  output_name      optional: the name of the output file the run writes
  expected_output  optional: that file converted from CP932 to UTF-8; when output_name is given
                   and expected_output is absent, the file must not exist after the run
  stdin            optional: bytes fed to standard input (default /dev/null)
  terminal_keys    optional: run in a pseudo-terminal instead (standard input, output and error
                   all on it) and type these bytes once the output has come to rest; the whole
                   terminal output (line ends as "\n") is compared with expected_stdout, the
                   error stream is part of it, and the terminal's mode must be the same after
                   the run as before it
Every other file of the case (problem files, UTF-8 or CP932) is copied into a fresh temporary
directory in which tavon runs with LC_ALL=C.UTF-8.

Only what legitimately changes between runs is masked: the date in headers, elapsed times and
the memory figures that depend on the machine.

  run_e2e.py --tavon PATH --cases DIR [--update] [CASE ...]
--update writes the expected files from the actual run (for authoring; review them by hand).
"""

import argparse
import difflib
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time

CONTROL_FILES = {"args", "expected_stdout", "expected_stderr", "expected_exit", "output_name",
                 "expected_output", "stdin", "terminal_keys", "README"}

MASKS = [
    # The 24-character date of the headers: "Thu Dec 17 09:27:04 2026".
    (re.compile(r"\b(?:Sun|Mon|Tue|Wed|Thu|Fri|Sat) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
                r" [ \d]\d \d\d:\d\d:\d\d \d{4}\b"), "<DATE>"),
    # Elapsed times after their labels, in every form the program writes them.
    (re.compile(r"(解析時間：|検索時間：)(?:\d+:\d\d:\d\d|\d+時間[ \d]\d分[ \d]\d秒|\d+分[ \d]\d秒|\d+秒)"),
     r"\1<TIME>"),
    # Memory figures that come from the machine: installed, available, the limit, the reserve's limit.
    (re.compile(r"(搭載メモリ：|空きメモリ：|使用制限値：|空メモリ：|要求メモリ：)( *)[\d,]+MB"), r"\1\2<MB>MB"),
    (re.compile(r"(/ESM=[\d,]+[MG]B \()[\d,]+MB\)"), r"\1<MB>MB)"),
]


def mask(text):
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def write_text(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))


def read_until_quiet(fd, proc, quiet_seconds, limit_seconds):
    """Collects terminal output until nothing came for quiet_seconds (or the child ended)."""
    data = b""
    deadline = time.time() + limit_seconds
    last = time.time()
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
            last = time.time()
        elif proc.poll() is not None or (data and time.time() - last >= quiet_seconds):
            break
    return data


def run_in_terminal(tavon, args, run_dir, env, keys):
    """Runs tavon on a pseudo-terminal; answers (output, exit code, mode restored)."""
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    proc = subprocess.Popen([tavon] + args, cwd=run_dir, env=env, stdin=slave, stdout=slave,
                            stderr=slave, start_new_session=True)
    output = read_until_quiet(master, proc, 0.5, 30)
    if proc.poll() is None:
        os.write(master, keys)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    output += read_until_quiet(master, proc, 0.2, 5)
    restored = termios.tcgetattr(slave) == before
    os.close(slave)
    os.close(master)
    return output.replace(b"\r\n", b"\n"), proc.returncode, restored


def run_case(tavon, case_dir, update):
    name = os.path.basename(case_dir)
    args_path = os.path.join(case_dir, "args")
    args = []
    if os.path.exists(args_path):
        args = [line for line in read_text(args_path).split("\n") if line != ""]
    output_name = None
    if os.path.exists(os.path.join(case_dir, "output_name")):
        output_name = read_text(os.path.join(case_dir, "output_name")).strip()

    with tempfile.TemporaryDirectory(prefix="tavon_e2e_") as run_dir:
        for entry in sorted(os.listdir(case_dir)):
            source = os.path.join(case_dir, entry)
            if entry in CONTROL_FILES:
                continue
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(run_dir, entry))
            else:
                shutil.copy(source, os.path.join(run_dir, entry))
        env = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
               "HOME": run_dir}
        keys_path = os.path.join(case_dir, "terminal_keys")
        if os.path.exists(keys_path):
            with open(keys_path, "rb") as f:
                keys = f.read()
            output, code, restored = run_in_terminal(tavon, args, run_dir, env, keys)
            if not restored:
                print(f"FAIL {name}: the terminal's mode was not restored")
                return False
            actual = {
                "expected_stdout": mask(output.decode("utf-8", errors="replace")),
                "expected_exit": f"{code}\n",
            }
        else:
            stdin_path = os.path.join(case_dir, "stdin")
            stdin = open(stdin_path, "rb") if os.path.exists(stdin_path) else subprocess.DEVNULL
            try:
                proc = subprocess.run([tavon] + args, cwd=run_dir, env=env, stdin=stdin,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            except subprocess.TimeoutExpired:
                print(f"FAIL {name}: timed out")
                return False
            finally:
                if stdin is not subprocess.DEVNULL:
                    stdin.close()
            actual = {
                "expected_stdout": mask(proc.stdout.decode("utf-8", errors="replace")),
                "expected_stderr": mask(proc.stderr.decode("utf-8", errors="replace")),
                "expected_exit": f"{proc.returncode}\n",
            }
        output_exists = False
        if output_name is not None:
            output_path = os.path.join(run_dir, output_name)
            output_exists = os.path.exists(output_path)
            if output_exists:
                with open(output_path, "rb") as f:
                    actual["expected_output"] = mask(f.read().decode("cp932", errors="replace"))

    if update:
        for key, text in actual.items():
            write_text(os.path.join(case_dir, key), text)
        stale = os.path.join(case_dir, "expected_output")
        if output_name is not None and not output_exists and os.path.exists(stale):
            os.remove(stale)
        print(f"updated {name}")
        return True

    ok = True
    expected_keys = [k for k in ["expected_stdout", "expected_stderr", "expected_exit"] if k in actual]
    if output_name is not None:
        expected_keys.append("expected_output")
    for key in expected_keys:
        path = os.path.join(case_dir, key)
        if key == "expected_output" and not os.path.exists(path):
            if output_exists:
                print(f"FAIL {name}: {output_name} exists but the case expects no output file")
                ok = False
            continue
        if key == "expected_output" and not output_exists:
            print(f"FAIL {name}: {output_name} was not written")
            ok = False
            continue
        if not os.path.exists(path):
            print(f"FAIL {name}: {key} missing (run with --update to author it)")
            ok = False
            continue
        expected = mask(read_text(path))
        got = actual[key]
        if expected != got and not (key == "expected_stdout" and only_timed_stamps_added(expected, got)):
            ok = False
            print(f"FAIL {name}: {key[len('expected_'):]} differs")
            sys.stdout.writelines(difflib.unified_diff(
                expected.splitlines(keepends=True), got.splitlines(keepends=True),
                fromfile=f"{name}/{key}", tofile=f"{name}/actual"))
            print()
    if ok:
        print(f"ok   {name}")
    return ok


def only_timed_stamps_added(expected, got):
    """True when the console output is the expected one with progress stamp lines added: the
    monitor stamps every two seconds, so a slow or loaded machine prints more of them, and
    nothing else may differ."""
    want = expected.split("\n")
    matched = 0
    for line in got.split("\n"):
        if matched < len(want) and line == want[matched]:
            matched += 1
        elif not line.startswith("解析時間："):
            return False
    return matched == len(want)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tavon", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("names", nargs="*", help="run only these cases")
    options = parser.parse_args()

    tavon = os.path.abspath(options.tavon)
    if not os.access(tavon, os.X_OK):
        print(f"no tavon program at {tavon}")
        return 1
    names = options.names or sorted(e for e in os.listdir(options.cases)
                                    if os.path.isdir(os.path.join(options.cases, e)))
    failures = [n for n in names if not run_case(tavon, os.path.join(options.cases, n), options.update)]
    print(f"{len(names) - len(failures)} of {len(names)} end-to-end cases passed")
    if failures:
        print("failed: " + " ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
