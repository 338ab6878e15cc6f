#!/usr/bin/env python3
"""Writes small random help-mate problems under !BSK / !FBSK for cross-checking the move generator.

    random_positions.py OUTDIR [--count N] [--seed S]

Each file is one problem in the plain ASCII problem text: both kings (the attacker's
king is left out now and then), a few groups of 2-4 pieces of one kind for the side
to move, some single pieces of the other side, now and then pits, rocks and
pyramids, and small hands.  H#1 / H#3 put the attacker to move at the root, H#2 the
defender.  Positions the reader would refuse (pieces without a move, two pawns on a
file, the side not to move already in check, more pieces than a set holds) are never
written.
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "oracle"))

import bsk_rules as R  # noqa: E402

NAMES = {v: k for k, v in R.CODES.items() if k != "GY"}
BOARD_KINDS = [R.FU, R.KY, R.KE, R.GI, R.KI, R.KA, R.HI,
               R.TO, R.NY, R.NK, R.NG, R.UM, R.RY]
GROUP_KINDS = [R.FU, R.FU, R.KY, R.KE, R.GI, R.GI, R.KI, R.KI, R.KA, R.HI,
               R.TO, R.NG, R.UM, R.RY]


def square_text(s):
    return "%d%d" % (R.col(s) + 1, R.row(s) + 1)


class Builder:
    def __init__(self, rnd):
        self.rnd = rnd
        self.board = [0] * 81
        self.used = {k: 0 for k in R.STANDARD_SET}
        # The defender's hand is always written out, so more pieces than a set holds are
        # accepted; groups of 3-4 rooks or bishops need that.
        self.unlimited = rnd.random() < 0.25

    def room(self, kind, n=1):
        if self.unlimited:
            return True
        base = kind & 15
        return base not in self.used or self.used[base] + n <= R.STANDARD_SET[base]

    def legal_square(self, kind, side, s):
        if self.board[s]:
            return False
        if R.is_dead(kind, side, s):
            return False
        if kind == R.FU:
            for r in range(9):
                c = self.board[R.col(s) * 9 + r]
                if (c & R.OWN[side]) and (c & 0x1F) == R.FU:
                    return False
        return True

    def place(self, kind, side, s):
        self.board[s] = kind + R.OWN[side]
        if (kind & 15) in self.used:
            self.used[kind & 15] += 1

    def near(self, centre, spread):
        c = min(8, max(0, R.col(centre) + self.rnd.randint(-spread, spread)))
        r = min(8, max(0, R.row(centre) + self.rnd.randint(-spread, spread)))
        return c * 9 + r

    def put(self, kind, side, centre, spread, tries=40):
        for _ in range(tries):
            s = self.near(centre, spread) if centre is not None else self.rnd.randrange(81)
            if self.room(kind) and self.legal_square(kind, side, s):
                self.place(kind, side, s)
                return True
        return False


def make_problem(rnd):
    full = rnd.random() < 0.5
    moves = rnd.choice([1, 3, 3, 2, 2])
    mover = R.ATTACKER if moves % 2 else R.DEFENDER
    other = 1 - mover
    conds = "!FBSK" if full else "!BSK"
    if rnd.random() < 0.08:
        conds += rnd.choice(["!NC", "!HNC"])
    if rnd.random() < 0.08:
        conds += rnd.choice(["!NP", "!ANP"])
    b = Builder(rnd)

    symmetric = rnd.random() < 0.12
    want_check = rnd.random() < 0.5
    dking = rnd.randrange(81) if not symmetric else 36 + rnd.randrange(9)
    b.board[dking] = R.OU + 0x40
    aking = R.NO_SQUARE
    if rnd.random() < 0.75:
        while True:
            aking = rnd.randrange(81) if not symmetric else 36 + rnd.randrange(9)
            if not b.board[aking]:
                break
        b.board[aking] = R.OU + 0x80
    target = dking if mover == R.ATTACKER else (aking if aking != R.NO_SQUARE else dking)

    mode = rnd.choice(["plain", "plain", "lines", "lines", "zone", "crowded"])
    for _ in range(rnd.randint(1, 4)):
        kind = rnd.choice(GROUP_KINDS)
        count = rnd.randint(1, 4) if rnd.random() < 0.5 else rnd.randint(3, 4)
        if mode == "lines":
            # Pieces one behind the other, so that they block, follow and overtake each other.
            dx, dy = rnd.choice(R.ORTH + R.DIAG)
            start = b.near(target, 4)
            c, r = R.col(start), R.row(start)
            for _ in range(count):
                if 0 <= c <= 8 and 0 <= r <= 8 and b.room(kind) and b.legal_square(kind, mover, c * 9 + r):
                    b.place(kind, mover, c * 9 + r)
                step = rnd.choice([1, 1, 2])
                c, r = c + dx * step, r + dy * step
        elif mode == "zone":
            zone_row = 3 if mover == R.ATTACKER else 5
            for _ in range(count):
                b.put(kind, mover, R.col(target) * 9 + zone_row, 3)
        else:
            for _ in range(count):
                b.put(kind, mover, target, 3)
    for _ in range(rnd.randint(0, 4)):
        b.put(rnd.choice(BOARD_KINDS), other, target, 3)
    if rnd.random() < 0.35:
        for _ in range(rnd.randint(1, 3)):
            obj = rnd.choice([R.PT, R.PT, R.RK, R.PD])
            s = b.near(target, 3)
            if not b.board[s]:
                b.board[s] = obj

    if mode == "crowded":
        # Few empty squares: drops of several pieces run out of room.
        free = [q for q in range(81) if not b.board[q]]
        rnd.shuffle(free)
        for q in free[rnd.randint(2, 7):]:
            b.board[q] = rnd.choice([R.RK, R.RK, R.PT])
    hands = [[0] * 15, [0] * 15]
    limit = 3 if mover == R.ATTACKER else 2
    if mode == "crowded":
        limit = 4
    board_only = mode != "crowded" and rnd.random() < 0.5
    for side, nkinds in ((mover, 0 if board_only else rnd.randint(0, 2)), (other, rnd.randint(0, 2))):
        for _ in range(nkinds):
            kind = rnd.choice(R.HOLDABLE_KINDS)
            n = rnd.randint(1, limit if side == mover else 2)
            if side == R.DEFENDER and kind == R.FU and full:
                n = min(n, 2)
            if b.room(kind, n) and hands[side][kind] == 0:
                hands[side][kind] = n
                b.used[kind] += n

    if symmetric:
        for s in range(81):
            c = b.board[s]
            m = (8 - R.col(s)) * 9 + R.row(s)
            if R.col(s) < 4 and c:
                if b.board[m] or not b.room(c & 0x1F):
                    b.board[s] = 0
                    continue
                if (c & 0x1F) == R.FU and any(
                        (b.board[R.col(m) * 9 + r] & 0xDF) == (c & 0xDF) for r in range(9)):
                    b.board[s] = 0
                    continue
                b.board[m] = c
                if (c & 15) in b.used:
                    b.used[c & 15] += 1
            elif R.col(s) > 4 and c and b.board[m] != c:
                b.board[s] = 0
    p = R.Position()
    p.board = b.board[:]
    R.compute_attacks(p)
    if mover == R.ATTACKER and p.check & 0x80:
        return None
    if mover == R.DEFENDER and p.check & 0x40:
        return None
    if mover == R.DEFENDER and want_check and not p.check & 0x80:
        return None

    def items(side):
        out = []
        for s in range(81):
            c = b.board[s]
            if c in (R.PT, R.RK, R.PD) and side == R.ATTACKER:
                out.append(square_text(s) + NAMES[c])
            elif c & R.OWN[side] and c not in (R.PT, R.RK, R.PD):
                out.append(square_text(s) + NAMES[c & 0x1F])
        return out

    def hand_items(side):
        out = []
        for kind in R.HOLDABLE_KINDS:
            n = hands[side][kind]
            if n:
                out.append(NAMES[kind] + (str(n) if n > 1 else ""))
        return out

    text = ["H#%d%s" % (moves, conds)] + items(R.ATTACKER)
    ah = hand_items(R.ATTACKER)
    if ah:
        text.append("+" + " ".join(ah))
    text.append(",")
    text += items(R.DEFENDER)
    dh = hand_items(R.DEFENDER)
    text.append("+" + " ".join(dh) if dh else "+0")
    text.append(".")
    return "\n".join(" ".join(text[i:i + 16]) for i in range(0, len(text), 16)) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--count", type=int, default=50)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rnd = random.Random(args.seed)
    os.makedirs(args.outdir, exist_ok=True)
    k = 0
    while k < args.count:
        text = make_problem(rnd)
        if text is None:
            continue
        with open(os.path.join(args.outdir, "p%04d.txt" % k), "w", encoding="ascii") as f:
            f.write(text)
        k += 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
