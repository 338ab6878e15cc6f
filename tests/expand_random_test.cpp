// The capture rule checked against a direct simulation of it: on random positions, every group
// of one kind moves by one vector at once (pieces ahead first, blocked pieces stay), or slides
// distance by distance; the generator's children of that kind must be exactly the boards the
// simulation reaches, promotion alternatives included.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/expand.h"
#include "search/expand_listing.h"
#include "search/children.h"
#include "expansion_fixture.h"
#include "rules_fixture.h"

namespace tavon {
namespace {

using namespace test;

// The side whose group moves: its tables, owner bits and promotion zone.
struct Mover {
    int side;
    uint8_t own;
    uint8_t enemy;
    bool zone(int square) const { return side == kAttackerSide ? squareRow(square) <= 2 : squareRow(square) >= 6; }
};
const Mover kDefenderMover = {kDefenderSide, kOwnerDefender, kOwnerAttacker};
const Mover kAttackerMover = {kAttackerSide, kOwnerAttacker, kOwnerDefender};

class ExpandRandom : public ExpansionTest {
  protected:
    void SetUp() override {
        ExpansionTest::SetUp();
        problem.conditions = kCondBsk;
    }
};

std::string boardKey(const uint8_t* board) { return std::string(reinterpret_cast<const char*>(board), kSquareCount); }

// Adds the boards of one simulated move (the pieces' final squares), with every promotion
// alternative that leaves no piece on a dead square.
void addWithPromotions(const Mover& m, const Position& p, int kind, const std::vector<int>& from,
                       const std::vector<int>& to, std::vector<std::string>& out) {
    bool promotable = kindRecord(kind)->attributes & kAttrMayPromote;
    std::vector<int> optional;
    for (size_t i = 0; i < from.size(); ++i)
        if (promotable && to[i] != from[i] && (m.zone(from[i]) || m.zone(to[i])))
            optional.push_back(static_cast<int>(i));
    for (int mask = 0; mask < (1 << optional.size()); ++mask) {
        uint8_t board[kSquareCount];
        std::memcpy(board, p.board, kSquareCount);
        for (int f : from) board[f] = 0;
        bool legal = true;
        for (size_t i = 0; i < from.size(); ++i) {
            bool promotes = false;
            for (size_t o = 0; o < optional.size(); ++o)
                if (optional[o] == static_cast<int>(i) && (mask >> o & 1)) promotes = true;
            int resulting = kind | (promotes ? kPromotedBit : 0);
            if (to[i] != from[i] && !mayStand(m.side, resulting, to[i])) legal = false;
            board[to[i]] = static_cast<uint8_t>(m.own | resulting);
        }
        if (legal) out.push_back(boardKey(board));
    }
}

// One leap vector: pieces move when the target is free or holds an attacker's piece, wait for
// a group piece on their target to move first, and stay otherwise.
bool simulateLeap(const Mover& mv, const Position& p, int kind, const std::vector<int>& squares, int index,
                  std::vector<int>& to) {
    uint8_t board[kSquareCount];
    std::memcpy(board, p.board, kSquareCount);
    size_t n = squares.size();
    std::vector<int> at(squares);
    std::vector<bool> done(n, false);
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t k = 0; k < n; ++k) {
            if (done[k]) continue;
            int t = LeapTargets(mv.side, kind, squares[k])[index];
            if (t == squares[k]) {
                done[k] = changed = true;
                continue;
            }
            uint8_t code = board[t];
            bool waiting = false;
            for (size_t m = 0; m < n; ++m)
                if (!done[m] && m != k && at[m] == t) waiting = true;
            if (waiting) continue;
            if (code == 0 || (code & mv.enemy)) {
                board[squares[k]] = 0;
                board[t] = static_cast<uint8_t>(mv.own | kind);
                at[k] = t;
            }
            done[k] = changed = true;
        }
    }
    to = at;
    for (size_t k = 0; k < n; ++k)
        if (at[k] != squares[k]) return true;
    return false;
}

// One ride vector at distance d from scratch: each piece slides up to d steps, a group piece
// ahead moving first; it stops before anything it may not capture (pits too, in a group) and on
// a capture.
void simulateRide(const Mover& mv, const Position& p, int kind, const std::vector<int>& squares, int index, int d,
                  std::vector<int>& to) {
    uint8_t board[kSquareCount];
    std::memcpy(board, p.board, kSquareCount);
    size_t n = squares.size();
    std::vector<int> at(squares);
    std::vector<bool> done(n, false);
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t k = 0; k < n; ++k) {
            if (done[k]) continue;
            const uint8_t* ray = RideRays(mv.side, kind, squares[k])[index];
            // Wait while an unmoved group piece stands on the line ahead (before any blocker).
            bool waiting = false;
            int previous = squares[k];
            for (int j = 0; ray[j] != kSquareListEnd; ++j) {
                int s = ray[j];
                if (s == previous) break;
                previous = s;
                bool group = false;
                for (size_t m = 0; m < n; ++m)
                    if (!done[m] && m != k && at[m] == s) group = true;
                if (group) {
                    waiting = true;
                    break;
                }
                if (board[s] != 0 && board[s] != kPit && !(board[s] == (mv.own | kind))) break;
            }
            if (waiting) continue;
            int final = squares[k];
            previous = squares[k];
            for (int j = 0; j < d && ray[j] != kSquareListEnd; ++j) {
                int s = ray[j];
                if (s == previous) break;
                previous = s;
                uint8_t code = board[s];
                if (code == 0) {
                    final = s;
                    continue;
                }
                if (code & mv.enemy) final = s;
                break;
            }
            board[squares[k]] = 0;
            board[final] = static_cast<uint8_t>(mv.own | kind);
            at[k] = final;
            done[k] = changed = true;
        }
    }
    to = at;
}

void singleMoves(const Mover& mv, const Position& p, int kind, int from, std::vector<std::string>& out) {
    for (const uint8_t* t = LeapTargets(mv.side, kind, from); t && *t != kSquareListEnd; ++t) {
        if (*t == from) continue;
        uint8_t code = p.board[*t];
        if (code == 0 || (code & mv.enemy)) addWithPromotions(mv, p, kind, {from}, {*t}, out);
    }
    for (const uint8_t* const* ray = RideRays(mv.side, kind, from); ray && *ray; ++ray) {
        int previous = from;
        for (const uint8_t* s = *ray; *s != kSquareListEnd; ++s) {
            if (*s == previous || *s == from) break;
            previous = *s;
            uint8_t code = p.board[*s];
            if (code == kPit) continue;
            if (code != 0 && !(code & mv.enemy)) break;
            addWithPromotions(mv, p, kind, {from}, {*s}, out);
            if (code) break;
        }
    }
}

std::vector<std::string> simulate(const Mover& mv, const Position& p, int kind, const std::vector<int>& squares) {
    std::vector<std::string> out;
    if (squares.size() == 1) {
        singleMoves(mv, p, kind, squares[0], out);
        return out;
    }
    const uint8_t* leaps = LeapTargets(mv.side, kind, squares[0]);
    for (int i = 0; leaps && leaps[i] != kSquareListEnd; ++i) {
        std::vector<int> to;
        if (simulateLeap(mv, p, kind, squares, i, to)) addWithPromotions(mv, p, kind, squares, to, out);
    }
    const uint8_t* const* rays = RideRays(mv.side, kind, squares[0]);
    for (int i = 0; rays && rays[i]; ++i) {
        std::vector<int> before(squares);
        for (int d = 1; rays[i][d - 1] != kSquareListEnd; ++d) {
            std::vector<int> to;
            simulateRide(mv, p, kind, squares, i, d, to);
            if (to == before) break;
            addWithPromotions(mv, p, kind, squares, to, out);
            before = to;
        }
    }
    return out;
}

// The attacker's children must give check and leave its own king unattacked.
bool acceptableForAttacker(const Position& p, const std::string& board) {
    Position child = p;
    std::memcpy(child.board, board.data(), kSquareCount);
    clearAttackState(child);
    computeAttacks(&child);
    return (child.checkFlags & kCheckDefenderKing) && !(child.checkFlags & kCheckAttackerKing);
}

bool acceptableForDefender(const Position& p, const std::string& board) {
    Position child = p;
    std::memcpy(child.board, board.data(), kSquareCount);
    clearAttackState(child);
    computeAttacks(&child);
    return !(child.checkFlags & kCheckDefenderKing);
}

// A random position: a group of one kind for the mover (half of the time on one line, close
// together), obstacles of every sort, and for the attacker's rounds both kings.
Position randomPosition(std::mt19937& random, const Mover& mv, int kind, bool kings) {
    static const uint8_t obstacles[] = {kRock,       kPit,      kPyramid,    A | kGold,   A | kPawn,
                                        A | kDragon, D | kPawn, D | kKnight, D | kSilver, A | kLance};
    Position p = board({});
    std::memset(p.attackerHand, 0, sizeof p.attackerHand);
    std::memset(p.defenderHand, 0, sizeof p.defenderHand);
    if (mv.side == kDefenderSide) p.flags |= kFlagDefenderToMove;
    auto pawnInColumn = [&](uint8_t code, int s) {
        for (int r = 0; r < 9; ++r)
            if (p.board[squareColumn(s) * 9 + r] == code) return true;
        return false;
    };
    if (kings) {
        p.board[random() % kSquareCount] = D | kKing;
        for (;;) {
            int s = static_cast<int>(random() % kSquareCount);
            if (!p.board[s]) {
                p.board[s] = A | kKing;
                break;
            }
        }
    }
    int pieces = 1 + static_cast<int>(random() % 4);
    bool line = random() % 2;
    int column = static_cast<int>(random() % 9), row = static_cast<int>(random() % 9);
    int dc = static_cast<int>(random() % 3) - 1, dr = static_cast<int>(random() % 3) - 1;
    if (dc == 0 && dr == 0) dr = 1;
    for (int placed = 0, tries = 0; placed < pieces && tries < 200; ++tries) {
        int s = static_cast<int>(random() % kSquareCount);
        if (line) {
            int step = 1 + static_cast<int>(random() % 2);
            column += dc * step;
            row += dr * step;
            if (column < 0 || column > 8 || row < 0 || row > 8) break;
            s = squareAt(column, row);
        }
        if (p.board[s] || !mayStand(mv.side, kind, s)) continue;
        p.board[s] = static_cast<uint8_t>(mv.own | kind);
        ++placed;
    }
    int extra = static_cast<int>(random() % 10);
    for (int e = 0; e < extra; ++e) {
        int s = static_cast<int>(random() % kSquareCount);
        uint8_t code = obstacles[random() % std::size(obstacles)];
        int side = (code & kOwnerDefender) ? kDefenderSide : kAttackerSide;
        if (p.board[s] || !mayStand(side, pieceKind(code), s)) continue;
        if (pieceKind(code) == kPawn && pawnInColumn(code, s)) continue;
        p.board[s] = code;
    }
    clearAttackState(p);
    computeAttacks(&p);
    return p;
}

std::vector<std::string> producedBoards(Position& p, int kind, bool drops) {
    Node* node = expandPosition(&p);
    std::vector<std::string> produced;
    for (Node* c = node->first_child; c; c = c->next_sibling) {
        const MoveEntry& first = c->move[0];
        bool isDrop = first.from == kNoSquare;
        if (drops ? isDrop : (!isDrop && pieceKind(p.board[first.from]) == kind))
            produced.push_back(boardKey(nodePosition(c)->board));
    }
    releaseChildren(node);
    node_release(node);
    std::sort(produced.begin(), produced.end());
    return produced;
}

TEST_F(ExpandRandom, GroupMovesMatchTheSimulation) {
    const int kinds[] = {kLance, kKnight, kSilver, kGold, kBishop, kRook, kHorse, kDragon, kTokin};
    std::mt19937 random(12345);
    int compared = 0;
    const int rounds = 1500;
    for (int round = 0; round < rounds; ++round) {
        const Mover& mv = (round % 2) ? kAttackerMover : kDefenderMover;
        int kind = kinds[random() % std::size(kinds)];
        Position p = randomPosition(random, mv, kind, mv.side == kAttackerSide || random() % 2);
        // A position where the side not to move is in check cannot arise: skip it.
        uint8_t notToMove = mv.side == kAttackerSide ? kCheckDefenderKing : kCheckAttackerKing;
        if (p.checkFlags & notToMove) {
            ++compared;
            continue;
        }
        std::vector<int> squares;  // the group: every piece of the kind (obstacles may join it)
        for (int s = 0; s < kSquareCount; ++s)
            if (p.board[s] == (mv.own | kind)) squares.push_back(s);
        std::vector<std::string> expected;
        if (!squares.empty())
            for (const std::string& b : simulate(mv, p, kind, squares))
                if (mv.side == kAttackerSide ? acceptableForAttacker(p, b) : acceptableForDefender(p, b))
                    expected.push_back(b);
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> produced = producedBoards(p, kind, false);
        EXPECT_EQ(produced, expected) << "round " << round << " kind " << kind << " side " << mv.side;
        if (mv.side == kDefenderSide) {
            // The existence test agrees with the generator on whether the defender can move.
            Node* node = expandPosition(&p);
            bool none = node->first_child == nullptr;
            releaseChildren(node);
            node_release(node);
            EXPECT_EQ(defenderHasNoMove(&p), none ? 1 : 0) << "round " << round;
        }
        if (produced != expected) break;
        ++compared;
    }
    EXPECT_EQ(compared, rounds);
}

// Drops of one or two pieces: every placement on empty squares that are not dead (two pawns in
// different columns, neither where the side has a pawn), kept when it gives check (attacker) or
// answers a check (defender).
TEST_F(ExpandRandom, DropsMatchTheSimulation) {
    const int kinds[] = {kPawn, kLance, kKnight, kSilver, kGold, kBishop, kRook};
    std::mt19937 random(777);
    problem.conditions = kCondBsk | kCondFullBsk;
    const int rounds = 300;
    int compared = 0;
    for (int round = 0; round < rounds; ++round) {
        const Mover& mv = (round % 2) ? kAttackerMover : kDefenderMover;
        int kind = kinds[random() % std::size(kinds)];
        Position p = randomPosition(random, mv, kinds[random() % std::size(kinds)], true);
        uint8_t notToMove = mv.side == kAttackerSide ? kCheckDefenderKing : kCheckAttackerKing;
        if (p.checkFlags & notToMove) {
            ++compared;
            continue;
        }
        int count = 1 + static_cast<int>(random() % 2);
        (mv.side == kAttackerSide ? p.attackerHand : p.defenderHand)[kind] = static_cast<int8_t>(count);
        uint8_t code = static_cast<uint8_t>(mv.own | kind);
        bool onePerColumn = kind == kPawn;
        auto columnFree = [&](int s) {
            for (int r = 0; r < 9; ++r)
                if (p.board[squareColumn(s) * 9 + r] == code) return false;
            return true;
        };
        std::vector<int> free;
        for (int s = 0; s < kSquareCount; ++s)
            if (!p.board[s] && mayStand(mv.side, kind, s)) free.push_back(s);
        std::vector<std::string> expected;
        auto consider = [&](std::vector<int> at) {
            uint8_t b[kSquareCount];
            std::memcpy(b, p.board, kSquareCount);
            for (int s : at) {
                if (onePerColumn && !columnFree(s)) return;
                b[s] = code;
            }
            std::string key = boardKey(b);
            if (mv.side == kAttackerSide ? acceptableForAttacker(p, key) : acceptableForDefender(p, key))
                expected.push_back(key);
        };
        // Defender drops only against no check or a blockable check of its existing king.
        bool dropsAllowed = mv.side == kAttackerSide || !(p.checkFlags & kCheckDefenderKing) ||
                            (p.checkFlags & kCheckBlockable);
        if (dropsAllowed && count == 1) {
            for (int s : free) consider({s});
        } else if (dropsAllowed) {
            for (size_t i = 0; i < free.size(); ++i)
                for (size_t j = i + 1; j < free.size(); ++j)
                    if (!onePerColumn || squareColumn(free[j]) != squareColumn(free[i])) consider({free[i], free[j]});
        }
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> produced = producedBoards(p, kind, true);
        EXPECT_EQ(produced, expected) << "round " << round << " kind " << kind << " side " << mv.side << " count "
                                      << count;
        if (produced != expected) break;
        ++compared;
    }
    EXPECT_EQ(compared, rounds);
}

}  // namespace
}  // namespace tavon
