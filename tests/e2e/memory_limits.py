#!/usr/bin/env python3
"""Memory limits that hold for the memory really taken.

  memory_limits.py --tavon PATH [--release PATH]

1. A node with more than 12 million children (全ボカスカ, reached straight through a given move
   sequence) under a general limit of 770 MB (/XM with a reserve computed from the installed
   memory): the progress stamp keeps coming while the node is expanded, the run ends with the
   move pool's message and exit code 9, and the process never held more than the limit.
2. An attacker's escape table of 24 GB asked for with /MHE=: refused with its area's message and
   exit code 9 before its memory is touched, with a limit of 2 GB, also for /L0.
3. With --release (an optimised build, which runs under an address-space limit where the
   sanitisers cannot): the same table under `ulimit -v 8000000` and the default limit.
"""

import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

ENV = {"LC_ALL": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC"}
MIB = 1048576
MB = 1000000

# The line to the node: ply 12 has 12.8 million children.
WIDE_NODE = ("/EMOVES=21FU成 21OU 22KI 22OU 33KI打 33OU 24GI打 22OU 13GI成 31OU 39KY打\n"
             "H#13!FBSK 33KI 22FU +KI GI, 11OU 13KY .\n")
# The limit sits where the move pool, whose chunks are the largest requests, is the pool whose
# next chunk would pass it (the stretch 763-776 MB; at other limits the node or position pool
# meets the limit first, with its own message).
WIDE_NODE_LIMIT = 770 * MB
HUGE_TABLE = "/MHE=1000008000\nH#3!BSK +GI KI , 11OU .\n"
STAMP = re.compile(r"解析時間：\S+  解析局面数：([\d,]+)  (?:検出解数：[\d,]+  )?([\d,]+)MB")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(tavon, work, args, preexec=None):
    """Runs tavon; answers (exit code, stdout, stderr, peak resident bytes)."""
    out_path, err_path = os.path.join(work, "out.txt"), os.path.join(work, "err.txt")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen([tavon] + args, cwd=work, env=ENV, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, preexec_fn=preexec)
        _, status, usage = os.wait4(proc.pid, 0)
    with open(out_path, "rb") as f:
        stdout = f.read().decode("utf-8", errors="replace")
    with open(err_path, "rb") as f:
        stderr = f.read().decode("utf-8", errors="replace")
    return os.waitstatus_to_exitcode(status), stdout, stderr, usage.ru_maxrss * 1024


def installed_memory(tavon, work):
    """The installed memory as tavon sees it, in whole MiB rounded up (搭載メモリ)."""
    code, out, err, _ = run(tavon, work, ["/XM", "/ESM=0", "/L0", "small.txt"])
    found = re.search(r"搭載メモリ： *([\d,]+)MB", out)
    check(code == 0 and found, f"no installed memory line: {out}{err}")
    return int(found.group(1).replace(",", "")) * MIB


def wide_node(tavon, work, total):
    reserve = total - WIDE_NODE_LIMIT  # the limit is at most 1 MiB below WIDE_NODE_LIMIT
    code, out, err, peak = run(tavon, work, ["/L100000", "/BM", "/XM", f"/ESM={reserve}", "wide.txt"])
    check(code == 9, f"wide node: exit code {code}: {err}")
    check(err.endswith("手構造体領域メモリ割当てエラー...\nシグナル受信 - 0\n"), f"wide node: message {err!r}")
    check(re.search(r"空メモリ：(769|770)MB", err), f"wide node: the limit in the message {err!r}")
    check(peak <= WIDE_NODE_LIMIT, f"wide node: {peak / MB:.0f} MB resident under a limit of 770 MB")
    # The stamps of the expansion: the node count stands still, the memory figure climbs.
    stamps = [(int(n.replace(",", "")), int(m.replace(",", ""))) for n, m in STAMP.findall(out)]
    last = stamps[-1][0] if stamps else None
    during = [m for n, m in stamps if n == last]
    check(len(during) >= 2 and during == sorted(during) and during[0] < during[-1],
          f"wide node: no progress stamps while the node was expanded: {stamps}")


def huge_table(tavon, work, total):
    reserve = total - 2000 * MB
    for args in (["/XM", f"/ESM={reserve}", "huge.txt"], ["/XM", f"/ESM={reserve}", "/L0", "huge.txt"]):
        code, out, err, peak = run(tavon, work, args)
        check(code == 9, f"huge table {args}: exit code {code}")
        check(err.endswith("攻方逃れ局面構造体配列領域メモリ割当てエラー...\nシグナル受信 - 0\n"),
              f"huge table {args}: message {err!r}")
        check("要求メモリ：" in err, f"huge table {args}: no memory line")
        check(peak < 300 * MB, f"huge table {args}: {peak / MB:.0f} MB resident before the refusal")


def huge_table_address_limit(release, work):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (8000000 * 1024, 8000000 * 1024))

    for args in (["huge.txt"], ["/L0", "huge.txt"]):
        code, out, err, peak = run(release, work, args, preexec=limit)
        check(code == 9, f"huge table under ulimit -v {args}: exit code {code}: {err}")
        check(err.endswith("攻方逃れ局面構造体配列領域メモリ割当てエラー...\nシグナル受信 - 0\n"),
              f"huge table under ulimit -v {args}: message {err!r}")
        check(peak < 300 * MB, f"huge table under ulimit -v {args}: {peak / MB:.0f} MB resident")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    parser.add_argument("--release")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tavon_memory_")
    try:
        for name, text in (("wide.txt", WIDE_NODE), ("huge.txt", HUGE_TABLE), ("small.txt", "H#3!BSK +GI KI , 11OU .\n")):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        tavon = os.path.abspath(args.tavon)
        total = installed_memory(tavon, work)
        wide_node(tavon, work, total)
        print("ok   a node wider than the limit ends with the move pool's message within it")
        huge_table(tavon, work, total)
        print("ok   an escape table beyond the limit is refused before it is touched")
        if args.release:
            huge_table_address_limit(os.path.abspath(args.release), work)
            print("ok   the same under an address-space limit (optimised build)")
        return 0
    except Failure as failure:
        print(f"FAIL memory limits: {failure} (work directory {work})")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
