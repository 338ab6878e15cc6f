#!/usr/bin/env python3
"""Regression check of tavon-moves against the reference model of the capture rule.

    run_oracle.py --tool PATH/tavon-moves

Forty random problems of a fixed seed and the problems in tests/data/oracle must give
the same children, in the same order, from both; the cheap ones also the same node
counts to depth 2.  Exit code 0 when all agree.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--seed", type=int, default=20261218)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="oracle-") as tmp:
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "random_positions.py"), tmp,
                        "--count", str(args.count), "--seed", str(args.seed)], check=True)
        files = sorted(glob.glob(os.path.join(tmp, "*.txt")))
        files += sorted(glob.glob(os.path.join(ROOT, "tests", "data", "oracle", "*.txt")))
        r = subprocess.run([sys.executable, os.path.join(HERE, "compare.py"), "--tool", args.tool,
                            "--depth", "2", "--budget", "0.5"] + files)
    return r.returncode


if __name__ == "__main__":
    sys.exit(main())
