// Drops of a hand group in generation order, against a plain enumeration of the rule: every set
// of distinct droppable squares in increasing order (increasing columns for a one-per-column
// kind), as many pieces as the first placement fits when the board cannot take them all, each
// set made and accepted. The generator passes over the squares that cannot make a drop count;
// what it keeps, and the order it keeps it in, must not change.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/generate.h"
#include "search/children.h"
#include "expansion_fixture.h"
#include "rules_fixture.h"

namespace tavon {
namespace {

using namespace test;

std::string boardKey(const uint8_t* board) { return std::string(reinterpret_cast<const char*>(board), kSquareCount); }

// Records the boards of the drop children in the order they arrive; every child is kept.
struct DropRecorder final : ChildSink {
    Position child;
    MoveEntry move[kMaxGroupPieces + 1];
    std::vector<std::string> drops;
    int children = 0;
    Position* newPosition() override { return &child; }
    MoveEntry* newMove(int) override { return move; }
    ChildAnswer take(Position* made, uint8_t) override {
        ++children;
        if (made->lastMove[0].from == kNoSquare) drops.push_back(boardKey(made->board));
        return ChildAnswer::Keep;
    }
    void giveBack(Position*, MoveEntry*) override {}
};

struct Round {
    bool attacker;
    bool mightCheck;  // the defender's replies of a help self-mate's last ply
    int kind;
    int count;
};

// The sets of squares the rule drops the group on, in generation order.
std::vector<std::vector<int>> dropSets(const std::vector<int>& free, int count, bool onePerColumn) {
    int fit = 0, lastColumn = -1;
    for (int s : free)
        if (!onePerColumn || squareColumn(s) > lastColumn) ++fit, lastColumn = squareColumn(s);
    count = std::min(count, fit);
    std::vector<std::vector<int>> sets;
    std::vector<int> current;
    auto extend = [&](auto& self, size_t from) -> void {
        if (static_cast<int>(current.size()) == count) {
            sets.push_back(current);
            return;
        }
        for (size_t i = from; i < free.size(); ++i) {
            if (onePerColumn && !current.empty() && squareColumn(free[i]) <= squareColumn(current.back())) continue;
            current.push_back(free[i]);
            self(self, i + 1);
            current.pop_back();
        }
    };
    if (count > 0) extend(extend, 0);
    return sets;
}

std::vector<std::string> expectedDrops(const Position& p, const Round& r) {
    int side = r.attacker ? kAttackerSide : kDefenderSide;
    bool singly = (kindAttributes(r.kind) & kAttrPawnClass) && !(problem.conditions & kCondFullBsk);
    std::vector<std::string> out;
    if (!r.attacker && (p.checkFlags & kCheckDefenderKing) && !(p.checkFlags & kCheckBlockable)) return out;
    std::vector<int> free;
    for (int s = 0; s < kSquareCount; ++s)
        if (!p.board[s] && mayStand(side, r.kind, s)) free.push_back(s);
    bool onePerColumn = kindAttributes(r.kind) & kAttrOnePerColumn;
    for (const std::vector<int>& set : dropSets(free, singly ? 1 : r.count, onePerColumn)) {
        if (r.mightCheck) {
            bool reaches = false;
            for (int s : set)
                reaches |= p.attackerKingSquare != kNoSquare && ReachMap(side, r.kind, s)[p.attackerKingSquare];
            if (!reaches) continue;
        }
        MoveEntry move[kMaxGroupPieces + 1];
        for (size_t q = 0; q < set.size(); ++q) {
            move[q] = kNullMove;
            move[q].kind = static_cast<uint8_t>(r.kind);
            move[q].to = static_cast<uint8_t>(set[q]);
            move[q].flags = singly || r.count == 1 ? 0 : kEntryCompound;
            move[q].count = static_cast<uint8_t>(set.size());
        }
        Position parent = p;
        Position child;
        int made = r.attacker ? makeAttackerMove(&parent, move, &child) : makeDefenderMove(&parent, move, &child);
        if (made != kLegal) continue;
        resetCheckState(&child);
        int accepted = r.attacker ? acceptAttackerChild(&parent, &child) : acceptDefenderChild(&parent, &child);
        if (accepted == kLegal) out.push_back(boardKey(child.board));
    }
    return out;
}

// Both kings, a few pieces of either side (riders for line checks), and obstacles: on a crowded
// board only a few squares are left, sometimes fewer than the group has pieces.
Position randomPosition(std::mt19937& random, const Round& r) {
    static const uint8_t pieces[] = {A | kRook, D | kRook,   A | kBishop, D | kBishop, A | kLance,  D | kLance,
                                     A | kGold, D | kSilver, A | kKnight, D | kPawn,   A | kDragon, D | kHorse};
    Position p = board({});
    std::memset(p.attackerHand, 0, sizeof p.attackerHand);
    std::memset(p.defenderHand, 0, sizeof p.defenderHand);
    if (!r.attacker) p.flags |= kFlagDefenderToMove;
    auto empty = [&]() {
        for (;;) {
            int s = static_cast<int>(random() % kSquareCount);
            if (!p.board[s]) return s;
        }
    };
    p.board[empty()] = D | kKing;
    p.board[empty()] = A | kKing;
    for (int i = 0, n = 1 + static_cast<int>(random() % 5); i < n; ++i) {
        int s = empty();
        uint8_t code = pieces[random() % std::size(pieces)];
        if (mayStand((code & D) ? kDefenderSide : kAttackerSide, pieceKind(code), s)) p.board[s] = code;
    }
    int left = random() % 3 == 0 ? 81 : 1 + static_cast<int>(random() % 24);
    int emptyCount = 0;
    for (int s = 0; s < kSquareCount; ++s) emptyCount += !p.board[s];
    for (; emptyCount > left; --emptyCount) p.board[empty()] = random() % 3 ? kRock : kPit;
    (r.attacker ? p.attackerHand : p.defenderHand)[r.kind] = static_cast<int8_t>(r.count);
    clearAttackState(p);
    computeAttacks(&p);
    return p;
}

class DropsOrder : public ExpansionTest {};

TEST_F(DropsOrder, EveryDropThatCountsInTheOrderOfTheRule) {
    const int kinds[] = {kPawn, kLance, kKnight, kSilver, kGold, kBishop, kRook};
    std::mt19937 random(4242);
    const int rounds = 900;
    int compared = 0, withDrops = 0, crowded = 0;
    for (int round = 0; round < rounds; ++round) {
        problem.conditions = random() % 2 ? kCondBsk | kCondFullBsk : kCondBsk;
        Round r;
        r.attacker = round % 2;
        r.mightCheck = !r.attacker && random() % 4 == 0;
        r.kind = kinds[random() % std::size(kinds)];
        r.count = 1 + static_cast<int>(random() % 5);
        Position p = randomPosition(random, r);
        // The side not to move is never in check.
        if (p.checkFlags & (r.attacker ? kCheckDefenderKing : kCheckAttackerKing)) continue;
        int free = 0;
        for (int s = 0; s < kSquareCount; ++s) free += !p.board[s];
        // Sets of every size from every free square: keep the plain enumeration small.
        double sets = 1;
        for (int i = 0; i < r.count; ++i) sets = sets * (free - i) / (i + 1);
        if (sets > 20000) continue;
        std::vector<std::string> expected = expectedDrops(p, r);

        DropRecorder recorder;
        GenCaller caller;
        caller.sink = &recorder;
        caller.defenderReplies = r.mightCheck ? DefenderReplies::MightCheck : DefenderReplies::All;
        Position parent = p;
        generateChildren(caller, &parent, r.attacker, false);
        ASSERT_EQ(recorder.drops, expected)
            << "round " << round << " kind " << r.kind << " count " << r.count
            << (r.attacker ? " attacker" : " defender") << " free " << free << " conditions " << problem.conditions;
        if (!r.attacker && !r.mightCheck) {
            // The existence test, whose drops against a check try only the squares of the line.
            Position tested = p;
            EXPECT_EQ(hasNoMove(GenCaller{}, &tested, false, false), recorder.children == 0) << "round " << round;
        }
        ++compared;
        withDrops += !expected.empty();
        crowded += free < r.count;
    }
    // The rounds reach what they are for: many comparisons, drops kept, boards too small for the group.
    EXPECT_GT(compared, rounds / 3);
    EXPECT_GT(withDrops, compared / 3);
    EXPECT_GT(crowded, 10);
}

}  // namespace
}  // namespace tavon
