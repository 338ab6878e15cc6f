#!/usr/bin/env python3
"""Second opinion on the group board moves of the reference model.

    semantic_check.py [--count N] [--seed S]

The reference model enumerates group moves the way the generator does (entry
exchanges, stopping squares, ray steps).  This script derives the same moves from
the plain statement of the capture rule instead: for each vector (and distance), the
pieces are moved one by one from the one farthest ahead in that direction, each on
the board as the pieces ahead of it left it.  The resulting sets of child positions
(board moves, and drops where the board can take the whole hand) must be equal.
"""

import argparse
import itertools
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import bsk_rules as R  # noqa: E402
import random_positions as G  # noqa: E402


def step(s, dx, dy):
    c, r = R.col(s) + dx, R.row(s) + dy
    return c * 9 + r if 0 <= c <= 8 and 0 <= r <= 8 else None


def vectors(kind, side, table):
    sign = 1 if side == R.ATTACKER else -1
    return [(dx, dy * sign) for dx, dy in table.get(kind, [])]


def promotions(rules, p, side, kind, moves, out):
    """moves: list of (origin, dest) of the whole group; adds every promotion choice."""
    opts = [k for k, (o, d) in enumerate(moves)
            if o != d and rules.may_promote(kind, side, o, d)]
    for bits in range(1 << len(opts)):
        prom = {opts[i] for i in range(len(opts)) if bits >> i & 1}
        move = [(kind, o, d, k in prom) for k, (o, d) in enumerate(moves)]
        child = rules.make(p, side, move)
        if child is not None and rules.accept(p, side, child, move, False):
            out.add((bytes(child.board), tuple(child.hands[0]), tuple(child.hands[1]), child.check))


def group_moves(rules, p, side, kind, squares, out):
    own, opp = R.OWN[side], R.OPP[side]
    single = len(squares) == 1
    for dx, dy in vectors(kind, side, R.LEAP_VECTORS):
        order = sorted(squares, key=lambda s: -(R.col(s) * dx + R.row(s) * dy))
        board = p.board[:]
        moves, moved = [], False
        for s in order:
            t = step(s, dx, dy)
            if t is not None and (board[t] == 0 or board[t] & opp):
                board[t], board[s] = board[s], 0
                moves.append((s, t))
                moved = True
            else:
                moves.append((s, s))
        if moved:
            promotions(rules, p, side, kind, moves, out)
    for dx, dy in vectors(kind, side, R.RIDE_VECTORS):
        if single:
            # a lone rider: every empty square up to the first piece, passing over pits
            s = squares[0]
            t = step(s, dx, dy)
            while t is not None:
                c = p.board[t]
                if c == 0 or c & opp:
                    promotions(rules, p, side, kind, [(s, t)], out)
                if c != 0 and c != R.PT:
                    break
                t = step(t, dx, dy)
            continue
        order = sorted(squares, key=lambda s: -(R.col(s) * dx + R.row(s) * dy))
        for dist in range(1, 9):
            board = p.board[:]
            moves, progress = [], False
            for s in order:
                pos, k = s, 0
                while k < dist:
                    t = step(pos, dx, dy)
                    if t is None:
                        break
                    c = board[t]
                    if c == 0:
                        pos, k = t, k + 1
                        continue
                    if c & opp:
                        pos, k = t, k + 1
                    break
                if pos != s:
                    board[pos], board[s] = board[s], 0
                if k == dist:
                    progress = True
                moves.append((s, pos))
            if not progress:
                break
            promotions(rules, p, side, kind, moves, out)


def drop_children(rules, p, side, out):
    """Every way to put all pieces of a kind from the hand on distinct free squares (one
    per file for the pawn), or one piece at a time for the pawn under !BSK alone.  A hand
    that the board cannot take whole is left out (it is shortened by the enumeration)."""
    if side == R.DEFENDER and not ((p.dking != R.NO_SQUARE and p.check & 0x10) or not p.check & 0x80):
        return True
    complete = True
    for kind in R.HOLDABLE_KINDS:
        n = p.hands[side][kind]
        if n <= 0:
            continue
        free = [s for s in range(81) if p.board[s] == 0 and not R.is_dead(kind, side, s)]
        if (R.attr(kind) & R.A_PAWN_CLASS) and not rules.full_bsk:
            combos = [(s,) for s in free]
        else:
            combos = [c for c in itertools.combinations(free, n)
                      if not (R.attr(kind) & R.A_ONE_PER_FILE)
                      or len({R.col(s) for s in c}) == n]
            if not combos:
                complete = False
                continue
        for c in combos:
            move = [(kind, R.NO_SQUARE, s, False) for s in c]
            child = rules.make(p, side, move)
            if child is not None and rules.accept(p, side, child, move, True):
                out.add((bytes(child.board), tuple(child.hands[0]), tuple(child.hands[1]), child.check))
    return complete


def semantic_children(rules, p):
    side = p.to_move
    own = R.OWN[side]
    out = set()
    taken = set()
    for s in range(81):
        c = p.board[s]
        if not (c & own) or s in taken:
            continue
        kind = c & 0x1F
        group = [t for t in range(s, 81) if (p.board[t] & own) and (p.board[t] & 0x1F) == kind]
        taken.update(group)
        if (R.attr(kind) & R.A_PAWN_CLASS) and not rules.full_bsk:
            for q in group:
                group_moves(rules, p, side, kind, [q], out)
        else:
            group_moves(rules, p, side, kind, group, out)
    return out


def model_children(rules, p, with_drops):
    out = set()
    for move, child in rules.children(p):
        if with_drops or move[0][1] != R.NO_SQUARE:
            out.add((bytes(child.board), tuple(child.hands[0]), tuple(child.hands[1]), child.check))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rnd = random.Random(args.seed)
    bad = done = 0
    while done < args.count:
        text = G.make_problem(rnd)
        if text is None:
            continue
        done += 1
        rules, p = R.read_problem(text)
        p.symmetric = False
        b = semantic_children(rules, p)
        hand = p.hands[p.to_move]
        small = all(hand[k] <= 3 for k in R.HOLDABLE_KINDS)
        drops = set()
        with_drops = small and drop_children(rules, p, p.to_move, drops)
        if with_drops:
            b |= drops
        a = model_children(rules, p, with_drops)
        if a != b:
            bad += 1
            print("== " + text.strip().replace("\n", " "))
            for tag, diff in (("model only", a - b), ("rule only", b - a)):
                for board, _ah, _dh, _c in list(diff)[:6]:
                    print("   %s: %s" % (tag, " ".join(
                        "%d%d:%02x>%02x" % (R.col(s) + 1, R.row(s) + 1, p.board[s], board[s])
                        for s in range(81) if board[s] != p.board[s])))
    print("%d of %d problems differ" % (bad, done))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
