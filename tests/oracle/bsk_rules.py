#!/usr/bin/env python3
"""Reference model of the capture rule (ボカスカ / 全ボカスカ) for the standard pieces.

A deliberately plain, slow model of the children of a position: the attacker's
checking moves and the defender's replies, with every compound move, drop and
promotion alternative, made on a copy of the board and tested for check.  It
prints the children in the line format of tavon-moves after the TAB:

    B:<81 board bytes as hex> A:<attacker hand 1-14> D:<defender hand 1-14> C:<check flags>

Run:  bsk_rules.py FILE            children of the root, child-list order
      bsk_rules.py FILE DEPTH      "ply k: N" node counts of the tree to DEPTH

Only the standard pieces, the king and the board objects (pyramid, rock, pit)
are modelled; no neutral pieces, no fairy pieces, no conditions other than
!BSK / !FBSK / !NC / !ANC / !HNC / !NP / !ANP.
"""

import sys

# ---------------------------------------------------------------- kinds

FU, KY, KE, GI, KI, KA, HI, OU, PD = 1, 2, 3, 4, 5, 6, 7, 14, 15
TO, NY, NK, NG, UM, RY, RK, PT = 17, 18, 19, 20, 22, 23, 30, 31

ATTACKER, DEFENDER = 0, 1
OWN = (0x80, 0x40)
OPP = (0x40, 0x80)
NO_SQUARE = 81

A_ROYAL = 0x20000000
A_PROMOTE = 0x08000000
A_HOLD = 0x01000000
A_DEAD = 0x00800000
A_ONE_PER_FILE = 0x00400000
A_TWO_PER_FILE = 0x00200000
A_PAWN_CLASS = 0x00002000

ATTRIBUTES = {
    FU: 0x49502000, KY: 0x49000000, KE: 0x49000000, GI: 0x49000000,
    KI: 0x41000000, KA: 0x49000000, HI: 0x49000000, OU: 0x60000000,
    TO: 0x43000000, NY: 0x43000000, NK: 0x43000000, NG: 0x43000000,
    UM: 0x43000000, RY: 0x43000000,
    PD: 0x00028000, RK: 0x00028000, PT: 0x00088000,
}

ORTH = [(-1, 0), (0, -1), (0, 1), (1, 0)]
DIAG = [(-1, -1), (-1, 1), (1, -1), (1, 1)]
GOLD = ORTH + [(-1, -1), (1, -1)]

# Attacker's vectors in table order; the defender's are the same with dy negated.
LEAP_VECTORS = {
    FU: [(0, -1)], KE: [(-1, -2), (1, -2)], GI: [(0, -1)] + DIAG, KI: GOLD,
    OU: ORTH + DIAG, TO: GOLD, NY: GOLD, NK: GOLD, NG: GOLD, UM: ORTH, RY: DIAG,
}
RIDE_VECTORS = {KY: [(0, -1)], KA: DIAG, HI: ORTH, UM: DIAG, RY: ORTH}

# Horizontal reach of the attacker's drops (largest column change of a move).
REACH = {FU: 0, KY: 0, KE: 1, GI: 1, KI: 1, KA: 8, HI: 8}

HOLDABLE_KINDS = [FU, KY, KE, GI, KI, KA, HI]
STANDARD_SET = {FU: 18, KY: 4, KE: 4, GI: 4, KI: 4, KA: 2, HI: 2}

CODES = {
    "FU": FU, "KY": KY, "KE": KE, "GI": GI, "KI": KI, "KA": KA, "HI": HI, "OU": OU,
    "GY": OU, "TO": TO, "NY": NY, "NK": NK, "NG": NG, "UM": UM, "RY": RY,
    "PD": PD, "RK": RK, "PT": PT,
}


def col(s):
    return s // 9


def row(s):
    return s % 9


def in_zone(side, s):
    if s >= 81:
        return False
    return row(s) <= 2 if side == ATTACKER else row(s) >= 6


def attr(kind):
    return ATTRIBUTES.get(kind, 0)


class Tables:
    """Leap targets, rays and dead squares per side, kind and square."""

    def __init__(self):
        self.leaps = {}
        self.rays = {}
        self.dead = {}
        for side in (ATTACKER, DEFENDER):
            for kind in ATTRIBUTES:
                sign = 1 if side == ATTACKER else -1
                lv = [(dx, dy * sign) for dx, dy in LEAP_VECTORS.get(kind, [])]
                rv = [(dx, dy * sign) for dx, dy in RIDE_VECTORS.get(kind, [])]
                leaps, rays = [], []
                for s in range(81):
                    lst = []
                    for dx, dy in lv:
                        c, r = col(s) + dx, row(s) + dy
                        lst.append(c * 9 + r if 0 <= c <= 8 and 0 <= r <= 8 else s)
                    leaps.append(lst)
                    rl = []
                    for dx, dy in rv:
                        ray, last, k = [], s, 1
                        while k <= 9 and abs(k * dx) <= 8 and abs(k * dy) <= 8:
                            c, r = col(s) + k * dx, row(s) + k * dy
                            if 0 <= c <= 8 and 0 <= r <= 8:
                                last = c * 9 + r
                            ray.append(last)
                            k += 1
                        rl.append(ray)
                    rays.append(rl)
                self.leaps[side, kind] = leaps
                self.rays[side, kind] = rays
                dead = set()
                if lv or rv:
                    for s in range(81):
                        if all(t == s for t in leaps[s]) and all(r[0] == s for r in rays[s]):
                            dead.add(s)
                self.dead[side, kind] = dead


T = Tables()

# A kind that can be left without any move somewhere carries the dead-square mark.
for _kind in list(ATTRIBUTES):
    if T.dead[ATTACKER, _kind] or T.dead[DEFENDER, _kind]:
        ATTRIBUTES[_kind] |= A_DEAD


def is_dead(kind, side, s):
    return s in T.dead.get((side, kind), ())


# ---------------------------------------------------------------- positions

class Position:
    __slots__ = ("board", "hands", "to_move", "check", "dline", "aline",
                 "aking", "dking", "symmetric")

    def __init__(self):
        self.board = [0] * 81
        self.hands = [[0] * 15, [0] * 15]
        self.to_move = ATTACKER
        self.check = 0
        self.dline = set()
        self.aline = set()
        self.aking = NO_SQUARE
        self.dking = NO_SQUARE
        self.symmetric = False

    def copy_for_child(self):
        p = Position()
        p.board = self.board[:]
        p.hands = [self.hands[0][:], self.hands[1][:]]
        p.to_move = 1 - self.to_move
        return p

    def line(self):
        return "B:%s A:%s D:%s C:%02x" % (
            bytes(self.board).hex(),
            ",".join(str(v) for v in self.hands[0][1:15]),
            ",".join(str(v) for v in self.hands[1][1:15]),
            self.check)


def king_steps(s):
    return set(T.leaps[ATTACKER, OU][s])


def compute_attacks(p):
    """Kings, check flags and check lines of a position (both sides)."""
    p.check = 0
    p.dline = set()
    p.aline = set()
    p.aking = p.dking = NO_SQUARE
    b = p.board
    for s in range(81):
        c = b[s]
        owner = c & 0xC0
        if owner == 0:
            continue
        kind = c & 0x1F
        sides = []
        if owner & 0x80:
            sides.append(ATTACKER)
        if owner & 0x40:
            sides.append(DEFENDER)
        if attr(kind) & A_ROYAL:
            if owner & 0x80:
                p.aking = s
            if owner & 0x40:
                p.dking = s
        for side in sides:
            victim = OPP[side]
            flag = 0x80 if side == ATTACKER else 0x40
            for t in T.leaps[side, kind][s]:
                if t != s and (b[t] & victim) and (attr(b[t] & 0x1F) & A_ROYAL):
                    p.check |= flag | 0x20
            for ray in T.rays[side, kind][s]:
                passed = []
                stop = None
                for sq in ray:
                    if b[sq] == 0 or b[sq] == PT:
                        passed.append(sq)
                        continue
                    stop = sq
                    break
                if stop is None:
                    continue
                if (b[stop] & victim) and (attr(b[stop] & 0x1F) & A_ROYAL):
                    p.check |= flag
                    if s in king_steps(stop):
                        p.check |= 0x20
                    else:
                        p.check |= 0x10
                        (p.dline if side == ATTACKER else p.aline).update(passed)


def test_symmetry(board):
    for c in range(4):
        for r in range(9):
            if board[c * 9 + r] != board[(8 - c) * 9 + r]:
                return False
    return True


def mirror(s):
    return (8 - col(s)) * 9 + row(s)


# ---------------------------------------------------------------- making moves

class Rules:
    def __init__(self, full_bsk=False, no_capture=False, attacker_no_capture=False):
        self.full_bsk = full_bsk
        # A compound board move of a symmetric parent is kept when its board is not above its
        # mirror image.  Judging it by its first moved entry instead (sound_mirror False) can
        # drop a move together with its mirror image.
        self.sound_mirror = True
        self.no_promotion = False
        self.no_capture = no_capture
        self.attacker_no_capture = attacker_no_capture

    def placement_forbidden(self, parent, side, kind, origin, dest):
        a = attr(kind)
        if (a & A_DEAD) and is_dead(kind, side, dest):
            return True
        if a & (A_ONE_PER_FILE | A_TWO_PER_FILE):
            same = 0
            for r in range(9):
                s = col(dest) * 9 + r
                if s == origin:
                    continue
                c = parent.board[s]
                if (c & OWN[side]) and (c & 0x1F) == kind:
                    same += 1
            if (a & A_ONE_PER_FILE) and same >= 1:
                return True
            if (a & A_TWO_PER_FILE) and same >= 2:
                return True
        return False

    def make(self, parent, side, move):
        """move: list of (kind, origin, dest, promotes).  Returns the child or None."""
        child = parent.copy_for_child()
        b = child.board
        hand = child.hands[side]
        if move[0][1] == NO_SQUARE:
            for kind, _o, dest, _p in move:
                if attr(kind) & (A_DEAD | A_ONE_PER_FILE | A_TWO_PER_FILE):
                    if self.placement_forbidden(parent, side, kind, NO_SQUARE, dest):
                        return None
                b[dest] = kind + OWN[side]
                hand[kind] -= 1
            return child
        for kind, o, dest, prom in move:
            if attr(kind) & (A_DEAD | A_ONE_PER_FILE | A_TWO_PER_FILE):
                result = kind | 0x10 if prom else kind
                if self.placement_forbidden(parent, side, result, o, dest):
                    return None
        for kind, o, dest, prom in move:
            if o != dest:
                b[o] = 0
        for kind, o, dest, prom in move:
            if o == dest:
                continue
            c = b[dest]
            if c & OPP[side]:
                if self.no_capture or (side == ATTACKER and self.attacker_no_capture):
                    return None
                if attr(c & 0x1F) & A_HOLD:
                    hand[c & 0x0F] += 1
            b[dest] = parent.board[o] | (0x10 if prom else 0)
        return child

    def accept(self, parent, side, child, move, compound_drop):
        compute_attacks(child)
        if side == ATTACKER:
            if child.check & 0x40 or not child.check & 0x80:
                return False
        elif child.check & 0x80:
            return False
        if parent.symmetric:
            if move[0][1] == NO_SQUARE and compound_drop:
                sq = sorted(m[2] for m in move)
                if len(sq) == 2:
                    a, b = sq
                    if mirror(b) < a:
                        return False
                elif len(sq) == 3:
                    a, b, e = sq
                    if a >= mirror(b) or mirror(e) < a or (mirror(e) == a and b > 44):
                        return False
                elif len(sq) == 4:
                    a, b, e, f = sq
                    if (a >= mirror(b) or mirror(e) < a or mirror(f) < a
                            or (mirror(e) == a and mirror(f) < b)
                            or (mirror(f) == a and mirror(e) < b)):
                        return False
                child.symmetric = test_symmetry(child.board)
            elif self.sound_mirror and len(move) > 1:
                mirrored = [child.board[mirror(q)] for q in range(81)]
                if child.board > mirrored:
                    return False
                child.symmetric = child.board == mirrored
            else:
                first = next(m for m in move if m[1] != m[2])
                o, d = first[1], first[2]
                if d > 44:
                    return False
                if 36 <= d <= 44 and o <= 80 and o > 44:
                    return False
                if 36 <= d <= 44 and (o == NO_SQUARE or 36 <= o <= 44):
                    child.symmetric = True
        return True

    # ------------------------------------------------------------ generation

    def children(self, p):
        """Accepted children of p in child-list order (the reverse of acceptance)."""
        side = p.to_move
        out = []
        tried = []

        def emit(move, compound_drop=False):
            tried.append(move)
            child = self.make(p, side, move)
            if child is None:
                return
            if self.accept(p, side, child, move, compound_drop):
                out.append((move, child))

        drops_allowed = True
        if side == DEFENDER:
            drops_allowed = (p.dking != NO_SQUARE and p.check & 0x10) or not p.check & 0x80
        if drops_allowed:
            hand = p.hands[side]
            for kind in HOLDABLE_KINDS:
                if hand[kind] > 0:
                    self.drops(p, side, [kind] * hand[kind], emit)
        taken = set()
        own = OWN[side]
        for s in range(81):
            c = p.board[s]
            if not (c & own) or s in taken:
                continue
            kind = c & 0x1F
            group = [s]
            for t in range(s + 1, 81):
                if (p.board[t] & own) and (p.board[t] & 0x1F) == kind:
                    group.append(t)
                    taken.add(t)
            self.expand_group(p, side, kind, group, emit)
        out.reverse()
        return out

    def drops(self, p, side, kinds, emit):
        count = len(kinds)
        kind0 = kinds[0]
        single = count == 1 or ((attr(kind0) & A_PAWN_CLASS) and not self.full_bsk)
        reach = REACH[kind0]
        kcol = col(p.dking)
        state = {"placed": 0, "n": count}
        dest = [0] * count

        def free(i, kind):
            return p.board[i] == 0 and not ((attr(kind) & A_DEAD) and is_dead(kind, side, i))

        def produce(depth):
            emit([(kinds[j], NO_SQUARE, dest[j], False) for j in range(depth)], True)

        def deeper(depth):
            kind = kinds[depth]
            prev = dest[depth - 1]
            start = (col(prev) + 1) * 9 if attr(kind) & A_ONE_PER_FILE else prev + 1
            if start > 80 or not any(free(i, kind) for i in range(start, 81)):
                if state["placed"]:
                    return
                state["placed"] = depth
                state["n"] = depth
                produce(depth)
                return
            for i in range(start, 81):
                if (side == ATTACKER and kcol - col(prev) > reach
                        and col(i) - kcol > reach):
                    break
                if free(i, kind):
                    dest[depth] = i
                    if depth + 1 < state["n"]:
                        deeper(depth + 1)
                    else:
                        state["placed"] = depth + 1
                        produce(depth + 1)

        for i in range(81):
            if side == ATTACKER and col(i) - kcol > reach:
                break
            if not free(i, kind0):
                continue
            n = state["placed"] or count
            if n == 1 or single:
                emit([(kind0, NO_SQUARE, i, False)], False)
            else:
                state["n"] = n
                dest[0] = i
                deeper(1)

    def expand_group(self, p, side, kind, squares, emit):
        if (attr(kind) & A_PAWN_CLASS) and not self.full_bsk:
            for s in squares:
                entries = [[kind, s, s, 0]]
                self.leap(p, side, entries, emit)
                self.ride(p, side, entries, emit)
        else:
            entries = [[kind, s, s, 0] for s in squares]
            self.leap(p, side, entries, emit)
            self.ride(p, side, entries, emit)

    # An entry is [kind, origin, dest, flags]; flags 1 = promotion optional, 2 = placed.

    def finish(self, p, side, entries, emit):
        options = [k for k, e in enumerate(entries) if (e[3] & 1) and e[1] != e[2]]
        # The first optional entry is the most significant choice, "not promoted" first.
        m = len(options)
        for bits in range(1 << m):
            prom = set()
            for idx, k in enumerate(options):
                if bits & (1 << (m - 1 - idx)):
                    prom.add(k)
            emit([(e[0], e[1], e[2], k in prom) for k, e in enumerate(entries)])

    def may_promote(self, kind, side, o, d):
        if self.no_promotion:
            return False
        return bool(attr(kind) & A_PROMOTE) and (in_zone(side, o) or in_zone(side, d))

    def leap(self, p, side, entries, emit):
        kind0 = entries[0][0]
        if kind0 not in LEAP_VECTORS:
            return
        b = p.board
        own, opp = OWN[side], OPP[side]
        table = T.leaps[side, kind0]
        if len(entries) == 1:
            e = entries[0]
            for t in table[e[1]]:
                if t == e[1]:
                    continue
                if b[t] == 0 or (b[t] & opp):
                    e[2] = t
                    e[3] = 1 if self.may_promote(e[0], side, e[1], t) else 0
                    self.finish(p, side, entries, emit)
            return
        n = len(entries)
        for i in range(len(LEAP_VECTORS[kind0])):
            scratch = b[:]
            for e in entries:
                e[3] = 0
            moved = False
            k = 0
            while k < n:
                e = entries[k]
                e[2] = e[1]
                e[3] = 0
                t = table[e[1]][i]
                if t == e[1]:
                    k += 1
                    continue
                sc = scratch[t]
                if (sc & own) and (sc & 0x1F) == e[0]:
                    later = [m for m in range(k + 1, n)
                             if entries[m][1] == t and not entries[m][3] & 2]
                    if later:
                        m = later[0]
                        entries[k], entries[m] = entries[m], entries[k]
                        continue
                e[3] |= 2
                if sc == 0 or (sc & opp):
                    scratch[t] = scratch[e[1]]
                    scratch[e[1]] = 0
                    e[2] = t
                    if self.may_promote(kind0, side, e[1], t):
                        e[3] |= 1
                    moved = True
                k += 1
            if moved:
                self.finish(p, side, entries, emit)

    def ride(self, p, side, entries, emit):
        kind0 = entries[0][0]
        if kind0 not in RIDE_VECTORS:
            return
        b = p.board
        own, opp = OWN[side], OPP[side]
        table = T.rays[side, kind0]
        if len(entries) == 1:
            e = entries[0]
            o = e[1]
            for ray in table[o]:
                prev = o
                for sq in ray:
                    if sq == prev or sq == o:
                        break
                    c = b[sq]
                    if c == 0:
                        e[2] = sq
                        e[3] = 1 if self.may_promote(e[0], side, o, sq) else 0
                        self.finish(p, side, entries, emit)
                        prev = sq
                        continue
                    if c == PT:
                        prev = sq
                        continue
                    if c & opp:
                        e[2] = sq
                        e[3] = 1 if self.may_promote(e[0], side, o, sq) else 0
                        self.finish(p, side, entries, emit)
                    break
            return
        n = len(entries)
        for i in range(len(RIDE_VECTORS[kind0])):
            stopped = {}          # origin of a piece -> the square it stopped on
            length = len(table[entries[0][1]][i])
            j = 0
            while True:
                scratch = b[:]
                for e in entries:
                    e[3] = 0
                progressed = False
                k = 0
                while k < n:
                    e = entries[k]
                    if e[3] & 2:
                        k += 1
                        continue
                    ray = table[e[1]][i]
                    last = None
                    prev = e[1]
                    for sq in ray:
                        if sq == prev:
                            break
                        c = scratch[sq]
                        if c == 0 or c == PT:
                            prev = sq
                            continue
                        if (c & own) and (c & 0x1F) == e[0]:
                            for m in range(k + 1, n):
                                if entries[m][1] == sq and not entries[m][3] & 2:
                                    last = m
                            prev = sq
                            continue
                        break
                    if last is not None:
                        entries[k], entries[last] = entries[last], entries[k]
                        e = entries[k]
                        ray = table[e[1]][i]
                    o = e[1]
                    e[2] = o
                    e[3] = 2
                    s = ray[j]
                    if s == o:
                        stopped[o] = o
                    elif o in stopped:
                        self._move(scratch, e, stopped[o])
                    elif scratch[s] == 0 or (scratch[s] & opp):
                        held = scratch[s] != 0
                        self._move(scratch, e, s)
                        previous = ray[j - 1] if j >= 1 else o
                        if s != previous:
                            progressed = True
                        if held:
                            stopped[o] = s
                    else:
                        d = ray[j - 1] if j >= 1 else o
                        self._move(scratch, e, d)
                        stopped[o] = d
                    if e[2] != o and self.may_promote(kind0, side, o, e[2]):
                        e[3] |= 1
                    k += 1
                if not progressed:
                    break
                self.finish(p, side, entries, emit)
                if j + 1 < length:
                    j += 1
                else:
                    break

    @staticmethod
    def _move(scratch, e, d):
        o = e[1]
        if d != o:
            scratch[d] = scratch[o]
            scratch[o] = 0
        e[2] = d


# ---------------------------------------------------------------- problem files

class ProblemError(Exception):
    pass


def read_problem(text):
    """Reads the plain ASCII problems that random_positions.py writes."""
    toks = text.split()
    rule = toks[0]
    if not rule.startswith("H#"):
        raise ProblemError("rule token")
    i = 2
    while i < len(rule) and rule[i].isdigit():
        i += 1
    moves = int(rule[2:i])
    conds = rule[i:]
    full = "!FBSK" in conds
    rules = Rules(full_bsk=full, no_capture="!NC" in conds or "!ANC" in conds,
                  attacker_no_capture="!HNC" in conds)
    rules.no_promotion = "!NP" in conds or "!ANP" in conds
    p = Position()
    p.hands[DEFENDER] = [0] * 15
    dh = [0] * 15
    for k, v in STANDARD_SET.items():
        dh[k] = v
    explicit = None
    state = "ab"
    for tok in toks[1:]:
        if tok == ".":
            break
        while tok:
            if tok[0] == ",":
                state = "db"
                tok = tok[1:]
                continue
            if tok[0] == "+":
                if state == "ab":
                    state = "ah"
                elif state == "db":
                    state = "dh"
                    rest = tok[1:]
                    if rest == "*":
                        explicit = None
                        tok = ""
                        continue
                    explicit = [0] * 15
                    if rest == "0":
                        tok = ""
                        continue
                tok = tok[1:]
                continue
            if state in ("ab", "db"):
                sq = (int(tok[0]) - 1) * 9 + int(tok[1]) - 1
                kind = CODES[tok[2:4]]
                tok = tok[4:]
                if kind in (PD, RK, PT):
                    p.board[sq] = kind
                else:
                    p.board[sq] = kind + (0x80 if state == "ab" else 0x40)
                    if kind != OU:
                        dh[kind & 15] -= 1
            else:
                kind = CODES[tok[0:2]]
                j = 2
                while j < len(tok) and tok[j].isdigit():
                    j += 1
                cnt = int(tok[2:j]) if j > 2 else 1
                tok = tok[j:]
                if state == "ah":
                    p.hands[ATTACKER][kind] += cnt
                    dh[kind] -= cnt
                else:
                    explicit[kind] = cnt
    if explicit is not None:
        dh = explicit
    p.hands[DEFENDER] = [max(0, v) for v in dh]
    p.to_move = ATTACKER if moves % 2 == 1 else DEFENDER
    p.symmetric = test_symmetry(p.board)
    compute_attacks(p)
    return rules, p


def ply_counts(rules, p, depth):
    counts = []
    level = [p]
    for _ in range(depth):
        nxt = []
        for q in level:
            nxt.extend(c for _m, c in rules.children(q))
        counts.append(len(nxt))
        level = nxt
    return counts


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: bsk_rules.py FILE [DEPTH]\n")
        return 2
    with open(argv[1], encoding="ascii") as f:
        rules, p = read_problem(f.read())
    if len(argv) > 2:
        for k, n in enumerate(ply_counts(rules, p, int(argv[2])), 1):
            print("ply %d: %d" % (k, n))
    else:
        for _move, child in rules.children(p):
            print(child.line())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
