#!/usr/bin/env python3
"""A help search run in parts (--part=K/N) and joined with --merge gives the output of the whole run.

  search_parts.py --tavon PATH

1. The problems of parallel_search.py (every help stipulation, a solution limit met mid-way, an
   HS# with 早詰, an HS= of 0 plies, sequential ranges with and without a solution, a root with no
   move), roots of three and five moves, cut into shares, with limits met inside a child, and /L0:
   four parts merged give the console output, error stream, exit code and output file of the
   single run, once the machine's figures and the stamps are masked and the memory table is cut
   off. The parts merge as well from one file holding them all in another order, as a job runner
   that collects standard output writes them. A part prints nothing but its part.
2. Random help problems, drawn as the escape-soundness check draws them: --jobs=1, --jobs=4,
   --jobs=0 and four merged parts give the same solution blocks and verdicts.
3. Bad input to the merge: a part missing, a part twice, parts of two problems, parts of another
   split, an interrupted part, a part cut short, a part edited, a part relabelled as another
   (with its check value made anew), a file that holds no part, a limit above the one the parts
   stopped at, diagrams asked of parts without end positions, any byte of a part changed. Each
   ends with code 1 (with its message), and no solution is printed. A limit below the parts' is
   met exactly.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from parallel_search import ENV, PROBLEMS, normalise  # noqa: E402

PARTS = 4

# Roots with few moves: their children are cut into shares, and with three a part holds two
# shares of the same child, whose solutions it finds out of the whole run's order. And /L0,
# which searches nothing.
MORE_PROBLEMS = [
    ("three-roots-l5", "/L5", "H#7!BSK 99OU 33KI +GI, 11OU +0 ."),
    ("three-roots", "/L100000", "H#7!BSK 99OU 33KI +GI, 11OU +0 ."),
    ("five-roots-l1", "/L1", "H#3!BSK +GI KI , 11OU ."),
    # Two root moves: part 1 holds shares 0 and 4 of each, and the second share finds solutions
    # that come before some of the first's. A part that stopped at six of its own would lose them.
    ("two-shares-l6", "/L6", "H#4!BSK 62HI 42HI 94HI 29KY 66RY 74RY 18OU +, 32OU + ."),
    ("no-search", "/L0", "H#3!BSK +GI KI , 11OU ."),
]

WORKERS = re.compile(r"  検索ワーカー数：\d+\n")


def comparable(text):
    """The output with the machine's figures masked and without the stamps of the search's
    progress: a merge searches nothing, so it prints only the stamps around its solutions, which
    the whole run prints too (and the monitor's, every two seconds, besides)."""
    return normalise(text).replace("<STAMP>\n", "")


def check(condition, message, failures):
    if not condition:
        failures.append(message)


def write_problem(work, name, options, problem):
    with open(os.path.join(work, name + ".txt"), "w", encoding="utf-8") as f:
        f.write((options + "\n" if options else "") + problem + "\n")


def run(tavon, work, args, timeout=300):
    return subprocess.run([tavon] + args, cwd=work, env=ENV, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)


def read_output_file(work, name):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        text = f.read().decode("cp932", errors="replace")
    os.remove(path)
    return text


def run_parts(tavon, work, name, count=PARTS, extra=()):
    """The parts of a problem, all at once as a job runner starts them; answers their file names."""
    procs, files = [], []
    for k in range(1, count + 1):
        part = f"{name}.part{k}of{count}"
        files.append(part)
        with open(os.path.join(work, part), "wb") as out:
            procs.append((subprocess.Popen([tavon, f"--part={k}/{count}", name + ".txt", *extra], cwd=work, env=ENV,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE), part))
    results = []
    for proc, part in procs:
        _, err = proc.communicate(timeout=300)
        results.append((part, proc.returncode, err.decode("utf-8", "replace")))
    return files, results


def compare_merged(tavon, work, failures):
    for name, options, problem in PROBLEMS + MORE_PROBLEMS:
        write_problem(work, name, options, problem)
        single = run(tavon, work, [name + ".txt", "/Osingle.qzo"])
        single_file = read_output_file(work, "single.qzo")
        files, results = run_parts(tavon, work, name, extra=["/Opart.qzo"])
        for part, code, err in results:
            check(code == 0 and err == "", f"{part}: code {code}, error stream {err!r}", failures)
        with open(os.path.join(work, files[0]), "rb") as f:
            check(f.read().startswith(b"tavon-part 1\n"), f"{files[0]}: not a part", failures)
        check(not os.path.exists(os.path.join(work, "part.qzo")), f"{name}: a part wrote the output file", failures)

        # One file per part, and all of them in one file in another order.
        joined = name + ".parts"
        with open(os.path.join(work, joined), "wb") as out:
            for part in (files[2], files[0], files[3], files[1]):
                with open(os.path.join(work, part), "rb") as f:
                    out.write(f.read())
        for label, names in (("four files", files), ("one file", [joined])):
            merged = run(tavon, work, ["--merge", *names])
            # The parts name the output file they were given; the merge writes it.
            merged_file = read_output_file(work, "part.qzo")
            tag = f"{name} merged from {label}"
            check(merged.returncode == single.returncode, f"{tag}: code {merged.returncode}", failures)
            check(comparable(merged.stdout.decode("utf-8", "replace")) == comparable(single.stdout.decode()),
                  f"{tag}: console output differs", failures)
            check(merged.stderr == single.stderr,
                  f"{tag}: error stream {merged.stderr.decode()!r}, single {single.stderr.decode()!r}", failures)
            check(merged_file is not None and comparable(merged_file) == comparable(single_file),
                  f"{tag}: output file differs", failures)


class ProblemMaker:
    """Random help problems as the escape-soundness check draws them (tests/escape_soundness_test.cpp)."""

    def __init__(self, seed):
        self.random = random.Random(seed)

    def below(self, n):
        return self.random.randrange(n)

    def chance(self, percent):
        return self.below(100) < percent

    def square(self, used):
        while True:
            code = (1 + self.below(9)) * 10 + 1 + self.below(9)
            if code not in used:
                used.add(code)
                return str(code)

    def pieces(self, used, count):
        kinds = ["FU", "KY", "KE", "GI", "KI", "KA", "HI", "TO", "UM", "RY"]
        text = ""
        for _ in range(count):
            kind = kinds[self.below(10)]
            group = 2 + self.below(2) if self.chance(40) else 1
            for _ in range(group):
                text += " " + self.square(used) + kind
        return text

    def hand(self, kinds):
        names = ["FU", "KY", "KE", "GI", "KI", "KA", "HI"]
        text, taken = "", set()
        for _ in range(kinds):
            kind = self.below(7)
            if kind in taken:
                continue
            taken.add(kind)
            count = 2 if self.chance(40) else 1
            text += " " + names[kind] + (str(count) if count > 1 else "")
        return text

    def problem(self):
        form = self.below(10)
        stipulation = "H#" if form < 6 else "HS#" if form < 8 else "HS="
        self_play = form >= 6
        length = 3 + self.below(7)
        ranged = not self_play and self.chance(15)
        used = set()
        attacker = self.pieces(used, 1 + self.below(3))
        if self_play or self.chance(50):
            attacker += " " + self.square(used) + "OU"
        hand = self.hand(self.below(3))
        defender = " " + self.square(used) + "OU" + self.pieces(used, self.below(3))
        defender_hand = " +0" if self.chance(40) else " +" if self.chance(50) else " +" + self.hand(1)
        text = (stipulation + ("" if ranged else str(length)) + ("!BSK" if self.chance(50) else "!FBSK") + attacker +
                " +" + hand + "," + defender + defender_hand)
        return text + (f" ##1-{length} ." if ranged else " .")


def random_problems(tavon, work, failures, wanted, seed):
    maker = ProblemMaker(seed)
    compared = drawn = 0
    while compared < wanted and drawn < 40 * wanted:
        drawn += 1
        options = f"/L{maker.random.choice([1, 3, 10, 100000])}" + ("\n/BM" if maker.chance(50) else "")
        problem = maker.problem()
        write_problem(work, "random", options, problem)
        try:
            single = run(tavon, work, ["random.txt", "--jobs=1"], timeout=3)
        except subprocess.TimeoutExpired:
            continue  # too long a search for this check
        if single.returncode != 0 or "まで" not in single.stdout.decode() and "不詰" not in single.stdout.decode():
            continue  # refused by the reader, or no search
        compared += 1
        expected = comparable(single.stdout.decode())
        for jobs in ("--jobs=4", "--jobs=0"):
            other = run(tavon, work, ["random.txt", jobs])
            check(other.returncode == 0 and comparable(WORKERS.sub("", other.stdout.decode())) == expected,
                  f"random {problem} {options!r} {jobs}: differs", failures)
        files, results = run_parts(tavon, work, "random")
        check(all(code == 0 for _, code, _ in results), f"random {problem}: a part failed {results}", failures)
        merged = run(tavon, work, ["--merge", *files])
        check(merged.returncode == 0 and comparable(merged.stdout.decode()) == expected,
              f"random {problem} {options!r}: merged parts differ", failures)
    check(compared == wanted, f"only {compared} random problems in {drawn} drawn", failures)


def sealed(part):
    """A part with its end line made anew for what stands before it, as if it had been written so."""
    body = part[:part.rindex(b"end ")]
    value = 14695981039346656037
    for byte in body:
        value = ((value ^ byte) * 1099511628211) % 2**64
    return body + b"end %016x\n" % value


def merge_errors(tavon, work, failures):
    write_problem(work, "a", "/BM", "H#3!BSK +GI KI , 11OU .")
    # b has no /L of its own: its parts search with the default limit, 10, and stop there.
    write_problem(work, "b", "/BM", "H#5!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .")
    write_problem(work, "c", "", "H#3!BSK +GI KI , 11OU .")
    a, _ = run_parts(tavon, work, "a")
    b, _ = run_parts(tavon, work, "b")
    c, _ = run_parts(tavon, work, "c")
    a2, _ = run_parts(tavon, work, "a", count=2)
    with open(os.path.join(work, a[0]), "rb") as f:
        whole = f.read()
    # The part whose root moves hold the solution, relabelled as another part.
    owner = next(p for p in a if b"\nsolution " in open(os.path.join(work, p), "rb").read())
    other = next(k for k in range(1, PARTS + 1) if f"part{k}of" not in owner)
    with open(os.path.join(work, owner), "rb") as f:
        relabelled = f.read().replace(f"\npart {a.index(owner) + 1} {PARTS}\n".encode(), f"\npart {other} {PARTS}\n".encode())
    with open(os.path.join(work, "relabelled"), "wb") as f:
        f.write(sealed(relabelled))
    with open(os.path.join(work, owner), "rb") as f:
        edited = f.read().replace("まで".encode(), "迄".encode(), 1)
    with open(os.path.join(work, "edited"), "wb") as f:
        f.write(edited)
    for k, part in enumerate(c):
        with open(os.path.join(work, part), "rb") as f:
            text = f.read()
        with open(os.path.join(work, f"boardless{k}"), "wb") as f:
            f.write(sealed(re.sub(rb"^board .*\n", b"", text, flags=re.M)))
    with open(os.path.join(work, "cut"), "wb") as f:
        f.write(whole[:whole.rindex(b"end ")])
    cases = [
        ("a part missing", [a[0], a[1], a[3]], "パート 3/4 がありません"),
        ("a part twice", [a[0], a[1], a[1], a[2], a[3]], f"パート 2/4 が二つあります（{a[1]}、{a[1]}）"),
        ("two problems", [a[0], a[1], b[2], b[3]], f"パートファイル {a[0]} と {b[2]} は別の問題のパートです"),
        ("another split", [a[0], a[1], a[2], a[3], a2[1]], "は 4 分割、"),
        ("unfinished", ["cut", a[1], a[2], a[3]], "パートファイル cut のパート 1/4 は終わっていません"),
        ("relabelled", ["relabelled"] + [p for p in a if f"part{other}of" not in p],
         "に他のパートの解があります"),
        ("edited", ["edited"] + [p for p in a if p != owner], "は壊れています"),
        ("no part", ["a.txt"], "パートファイル a.txt の 1行目が読めません"),
        ("a higher limit", b + ["/L20"], "は解数の上限 10 で検索されました（/L20 では結合できません）"),
        ("no end positions", [f"boardless{k}" for k in range(PARTS)], "パートの解に局面がありません"),
        ("missing file", ["nosuch.part"], "パートファイル nosuch.part オープンエラー...\n（No such file or directory）"),
    ]
    for label, names, message in cases:
        result = run(tavon, work, ["--merge", *names])
        err = result.stderr.decode("utf-8", "replace")
        check(result.returncode == 1, f"merge error {label}: code {result.returncode}", failures)
        check(message in err, f"merge error {label}: {err!r}", failures)
        check("まで" not in result.stdout.decode("utf-8", "replace"), f"merge error {label}: solutions printed", failures)
    # Any byte of a part changed: refused, never a result.
    with open(os.path.join(work, owner), "rb") as f:
        good = f.read()
    draw = random.Random(7)
    for trial in range(20):
        at = draw.randrange(len(good))
        damaged = good[:at] + bytes([(good[at] + 1 + draw.randrange(255)) % 256]) + good[at + 1:]
        with open(os.path.join(work, "damaged"), "wb") as f:
            f.write(damaged)
        result = run(tavon, work, ["--merge", "damaged"] + [p for p in a if p != owner])
        check(result.returncode == 1 and "まで" not in result.stdout.decode("utf-8", "replace"),
              f"a part with byte {at} changed: code {result.returncode}", failures)
    # A lower limit than the parts searched with is met exactly.
    single = run(tavon, work, ["b.txt", "/L5"])
    merged = run(tavon, work, ["--merge", *b, "/L5"])
    check(merged.returncode == 0 and comparable(merged.stdout.decode()) == comparable(single.stdout.decode()),
          "merge with a lower limit than its parts' differs", failures)


def interrupted_part(tavon, work, failures):
    """A part stopped by Ctrl+C ends with code 9 and is not taken as complete."""
    write_problem(work, "long", "/L1000000\n/BM\n/MHE-\n/MYE-",
                  "H#9!BSK 35KI 45KI 65KI 99OU 29KY +GI2, 52OU 43FU 63FU +0 .")
    path = os.path.join(work, "long.part1of4")
    with open(path, "wb") as out:
        proc = subprocess.Popen([tavon, "--part=1/4", "long.txt"], cwd=work, env=ENV, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.PIPE)
        deadline = time.time() + 120
        while time.time() < deadline and proc.poll() is None and os.path.getsize(path) < 100000:
            time.sleep(0.05)
        check(proc.poll() is None, "the part to interrupt ended first", failures)
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=60)
    check(proc.returncode == 9, f"interrupted part: code {proc.returncode} {err!r}", failures)
    with open(path, "rb") as f:
        check(b"\nend " not in f.read(), "an interrupted part is marked complete", failures)
    merged = run(tavon, work, ["--merge", path])
    check(merged.returncode == 1 and "は終わっていません" in merged.stderr.decode(),
          f"merge of an interrupted part: {merged.returncode} {merged.stderr.decode()!r}", failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavon", required=True)
    parser.add_argument("--random", type=int, default=int(os.environ.get("TAVON_PARTS_RANDOM", "12")))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("TAVON_PARTS_SEED", "1")))
    args = parser.parse_args()
    tavon = os.path.abspath(args.tavon)
    work = tempfile.mkdtemp(prefix="tavon_parts_")
    failures = []
    try:
        compare_merged(tavon, work, failures)
        merge_errors(tavon, work, failures)
        interrupted_part(tavon, work, failures)
        random_problems(tavon, work, failures, args.random, args.seed)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("search in parts: every merge is the whole run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
