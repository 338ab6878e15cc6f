#!/usr/bin/env python3
"""Compares the children that tavon-moves lists with those of the reference model.

    compare.py --tool build/tavon-moves [--count N --seed S | FILE...] [--depth D]

For every problem: the children of the root as a multiset of resulting positions
(board, hands, check flags), then their order, then (with --depth) the node counts
per ply.  Differences are printed with the squares that changed, so that the move
behind each line can be read off.  Exit code 1 when any problem differs.
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import bsk_rules as R  # noqa: E402


def run_tool(tool, path, depth=None, timeout=120):
    cmd = [tool, path] + ([str(depth)] if depth else [])
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return r.returncode, r.stdout, r.stderr


def tool_children(out):
    lines = []
    for raw in out.split(b"\n"):
        if b"\t" not in raw:
            continue
        lines.append(raw.split(b"\t", 1)[1].decode("ascii").strip())
    return lines


def square_name(s):
    return "%d%d" % (R.col(s) + 1, R.row(s) + 1)


def describe(parent_board, line):
    """The squares that differ between the parent and a child line, with hands and flags."""
    hexboard = line.split()[0][2:]
    board = bytes.fromhex(hexboard)
    parts = []
    for s in range(81):
        if board[s] != parent_board[s]:
            parts.append("%s:%02x>%02x" % (square_name(s), parent_board[s], board[s]))
    return " ".join(parts) + "  " + " ".join(line.split()[1:])


SOUND_MIRROR = True
MIRROR_CLASSES = True


def mirror_line(line):
    """The child line of the mirror-image position (files reflected, hands and flags kept)."""
    parts = line.split()
    board = bytes.fromhex(parts[0][2:])
    mb = bytes(board[R.mirror(s)] for s in range(81))
    return " ".join(["B:" + mb.hex()] + parts[1:])


def compare_one(tool, path, depth, oracle_budget, verbose):
    with open(path, encoding="ascii") as f:
        text = f.read()
    report = []
    rc, out, err = run_tool(tool, path)
    if rc != 0:
        return ["tool refused (rc %d): %s" % (rc, err.decode("cp932", "replace").strip())]
    mine_lines = tool_children(out)
    rules, root = R.read_problem(text)
    rules.sound_mirror = SOUND_MIRROR
    t0 = time.time()
    ref_lines = [c.line() for _m, c in rules.children(root)]
    spent = time.time() - t0
    a, b = collections.Counter(mine_lines), collections.Counter(ref_lines)
    if a != b and root.symmetric and MIRROR_CLASSES:
        # Judge a symmetric root by mirror classes: every child of the unfiltered list must
        # be represented, by itself or its mirror image, and nothing else may appear.
        root.symmetric = False
        full = [c.line() for _m, c in rules.children(root)]
        root.symmetric = True
        fold = lambda ln: min(ln, mirror_line(ln))
        engine_classes = collections.Counter(fold(x) for x in mine_lines)
        all_classes = set(fold(x) for x in full)
        foreign = [x for x in mine_lines if x not in set(full)]
        lost = all_classes - set(engine_classes)
        twice = [k for k, v in engine_classes.items() if v > 1]
        if foreign or lost:
            report.append("symmetric root: engine %d children, %d mirror classes, %d lost, %d not legal"
                          % (len(mine_lines), len(all_classes), len(lost), len(foreign)))
            for ln in list(lost)[:8]:
                report.append("  class lost by engine: " + describe(root.board, ln))
            for ln in foreign[:8]:
                report.append("  not a legal child:    " + describe(root.board, ln))
        elif verbose:
            report.append("symmetric root: all %d mirror classes kept (%d kept twice)"
                          % (len(all_classes), len(twice)))
        if foreign or lost:
            return report
    elif a != b:
        missing = b - a
        extra = a - b
        report.append("children differ: engine %d, reference %d" % (len(mine_lines), len(ref_lines)))
        for ln in list(missing.elements())[:12]:
            report.append("  missing from engine: " + describe(root.board, ln))
        for ln in list(extra.elements())[:12]:
            report.append("  extra in engine:     " + describe(root.board, ln))
    elif mine_lines != ref_lines:
        first = next(i for i, (x, y) in enumerate(zip(mine_lines, ref_lines)) if x != y)
        report.append("same children, order differs from index %d of %d" % (first, len(ref_lines)))
        report.append("  engine:    " + describe(root.board, mine_lines[first]))
        report.append("  reference: " + describe(root.board, ref_lines[first]))
    settled = not any(not r.startswith("symmetric root: all") for r in report)
    if depth and settled and spent * max(1, len(ref_lines)) < oracle_budget:
        rc, out, err = run_tool(tool, path, depth)
        engine_counts = [int(x.split(b":")[1]) for x in out.split(b"\n") if x.startswith(b"ply ")]
        t0 = time.time()
        ref_counts = R.ply_counts(rules, root, depth)
        if engine_counts != ref_counts:
            report.append("ply counts differ: engine %s, reference %s" % (engine_counts, ref_counts))
        elif verbose:
            report.append("ply counts %s (%.1fs)" % (ref_counts, time.time() - t0))
    return report


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--count", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--depth", type=int, default=0)
    ap.add_argument("--budget", type=float, default=20.0,
                    help="skip the per-ply check when the reference would take longer (rough seconds)")
    ap.add_argument("-v", "--verbose", action="store_true")
    ap.add_argument("--literal-mirror", action="store_true",
                    help="judge compound moves of symmetric positions by their first moved entry, as written"
                         " (loses some mirror pairs entirely), not by their board")
    ap.add_argument("--exact-mirror", action="store_true",
                    help="for a symmetric root require the same children, not just one child per mirror pair")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    global SOUND_MIRROR, MIRROR_CLASSES
    SOUND_MIRROR = not args.literal_mirror
    MIRROR_CLASSES = not args.exact_mirror
    files = list(args.files)
    tmp = None
    if args.count:
        import random_positions
        tmp = tempfile.mkdtemp(prefix="oracle-")
        subprocess.run([sys.executable, random_positions.__file__, tmp,
                        "--count", str(args.count), "--seed", str(args.seed)], check=True)
        files += sorted(os.path.join(tmp, f) for f in os.listdir(tmp))
    bad = 0
    for path in files:
        rep = compare_one(args.tool, path, args.depth, args.budget, args.verbose)
        if rep:
            differs = any(not r.startswith(("ply counts [", "symmetric root: all")) for r in rep)
            bad += differs
            print("== %s%s" % (path, "" if differs else " ok"))
            with open(path, encoding="ascii") as f:
                print("   " + f.read().strip())
            for r in rep:
                print("   " + r)
    print("%d of %d problems differ" % (bad, len(files)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
