/*
 * Judges mates that are set up by hand, without running a search. The fixture's mated() builds the
 * final position and its last move, the global problem supplies the conditions, and the functions
 * under test read both. mate_accepted weighs all conditions and may mark the move as rejected,
 * while mate_legal and mateLegalHook answer for the drop rule alone. The position points at the
 * fixture's one move, so a new call of mated() also changes the last move of any earlier position.
 */
#include "search/mate_test.h"

#include <gtest/gtest.h>

#include "pieces/catalogue.h"
#include "problem/problem.h"
#include "problem/stipulation.h"

namespace tavon {
namespace {

class MateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        catalogueState.reset();
        installStandardKinds();
        problem.reset();
        problem.stipulation = kStipHelpMate;
        // Equal to the ply that mated() sets, so the exact-count condition is met unless a row
        // changes the ply.
        problem.moveCount = 3;
        // Square 0 is a real square, 11, so "no square demanded" has to be written as kNoSquare
        // and not left at zero.
        problem.positionSquares[0] = problem.positionSquares[1] = kNoSquare;
    }
    void TearDown() override { problem.reset(); }

    // The defender mated at ply 3 on 11, the attacker's king on 59, by the given last move.
    Position mated(uint8_t kind, uint8_t from, uint8_t to) {
        // Assigning the whole entry also clears the scratch bits, so a rejection mark from an
        // earlier row cannot carry over.
        move = {kind, from, to, kNoKind, 0, 0, 1};
        Position p = emptyTemplate;
        p.lastMove = &move;
        p.ply = 3;
        p.flags = kFlagDefenderToMove;
        p.board[0] = kOwnerDefender | kKing;
        p.board[squareAt(4, 8)] = kOwnerAttacker | kKing;
        // Placed after both kings, so the destination must not be one of their squares. The tests
        // here use 1.
        p.board[to] = kOwnerAttacker | kind;
        // No attack pass runs on this position, so the king squares are entered by hand.
        p.defenderKingSquare = 0;
        p.attackerKingSquare = squareAt(4, 8);
        for (int k = 0; k < kHandSize; ++k) p.attackerHand[k] = 0;
        return p;
    }

    MoveEntry move{};
};

constexpr uint8_t kDrop = kNoSquare;

struct AcceptCase {
    const char* what;
    uint64_t conditions;
    uint32_t stipulation;
    uint8_t kind;
    uint8_t from;
    int ply;
    int accepted;  // 0 or -1
    bool marked;   // the move carries the rejection mark afterwards
};

// Rows that differ in one point show which condition comes first. At ply 0 a mate is refused, but
// with kCondDropMateAllowed or a stalemate goal it is accepted. A refusal over the kind of drop
// marks the move; one over ply 0 or the exact count does not.
TEST_F(MateTest, AcceptanceFollowsTheConditionsInOrder) {
    const AcceptCase cases[] = {
        {"a board move mate", 0, kStipHelpMate, kGold, 10, 3, 0, false},
        {"a pawn drop mate", 0, kStipHelpMate, kPawn, kDrop, 3, -1, true},
        {"a gold drop mate", 0, kStipHelpMate, kGold, kDrop, 3, 0, false},
        {"打歩: the pawn drop is the goal", kCondDropMate, kStipHelpMate, kPawn, kDrop, 3, 0, false},
        {"打歩: a board move is not", kCondDropMate, kStipHelpMate, kGold, 10, 3, -1, true},
        {"単純打歩: a gold drop is not", kCondSimpleDropMate, kStipHelpMate, kGold, kDrop, 3, -1, true},
        {"打歩可: every mate, even at ply 0", kCondDropMateAllowed, kStipHelpMate, kPawn, kDrop, 0, 0, false},
        {"ply 0 is no mate", 0, kStipHelpMate, kGold, 10, 0, -1, false},
        {"a stalemate needs no drop judgement", 0, kStipHelpSelfStalemate, kPawn, kDrop, 0, 0, false},
        {"a stalemate by pawn drop under 打歩", kCondDropMate, kStipHelpSelfStalemate, kPawn, kDrop, 3, 0, false},
        {"手数指定: the exact count", kCondExactCount, kStipHelpMate, kGold, 10, 3, 0, false},
        {"手数指定: a mate before the count", kCondExactCount, kStipHelpMate, kGold, 10, 1, -1, false},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.what);
        problem.conditions = kCondBsk | c.conditions;
        problem.stipulation = c.stipulation;
        Position p = mated(c.kind, c.from, 1);
        // Set after mated(), which puts ply 3 into each position.
        p.ply = static_cast<uint16_t>(c.ply);
        EXPECT_EQ(mate_accepted(&p), c.accepted);
        EXPECT_EQ((move.scratch & kScratchRejectionMark) != 0, c.marked);
    }
}

TEST_F(MateTest, HandBoardAndSquareConditions) {
    problem.conditions = kCondBsk | kCondNoLeftover;
    Position p = mated(kGold, 10, 1);
    EXPECT_EQ(mate_accepted(&p), 0);
    // One pawn left in the attacker's hand is enough to break the no-leftover condition.
    p.attackerHand[kPawn] = 1;
    EXPECT_EQ(mate_accepted(&p), -1);

    // 煙: three pieces on the board are allowed, a fourth (or one in hand) is not.
    problem.conditions = kCondBsk | kCondSmoke;
    p = mated(kGold, 10, 1);
    EXPECT_EQ(mate_accepted(&p), 0);
    // The two kings and the gold are the three pieces allowed; the silver in hand is the fourth.
    p.attackerHand[kSilver] = 1;
    EXPECT_EQ(mate_accepted(&p), -1);

    // Mate squares: the mated king on the first, the other king on the second.
    problem.conditions = kCondBsk | kCondPosition;
    problem.positionSquares[0] = 0;
    p = mated(kGold, 10, 1);
    EXPECT_EQ(mate_accepted(&p), 0);
    problem.positionSquares[1] = squareAt(4, 8);
    EXPECT_EQ(mate_accepted(&p), 0);
    // One rank away from where the attacker's king stands, so the second demand fails although the
    // first is still met.
    problem.positionSquares[1] = squareAt(4, 7);
    EXPECT_EQ(mate_accepted(&p), -1);
    problem.positionSquares[0] = 1;
    problem.positionSquares[1] = kNoSquare;
    EXPECT_EQ(mate_accepted(&p), -1);
    // With the attacker to move the attacker's king is the mated one.
    p.flags = 0;
    problem.positionSquares[0] = squareAt(4, 8);
    EXPECT_EQ(mate_accepted(&p), 0);
}

// Without conditions just the pawn drop is refused; the same pawn moved on the board mates
// legally. kCondDropMate turns this round and demands a pawn drop, even when kCondDropMateAllowed
// is set as well. kCondSimpleDropMate permits the pawn drop without refusing a mate by a gold
// moved on the board.
TEST_F(MateTest, TheDropMateRule) {
    struct Case {
        uint64_t conditions;
        uint8_t kind;
        uint8_t from;
        int legal;
    } cases[] = {
        {0, kPawn, kDrop, -1},
        {0, kPawn, 11, 0},
        {0, kGold, kDrop, 0},
        {kCondDropMateAllowed, kPawn, kDrop, 0},
        {kCondSimpleDropMate, kPawn, kDrop, 0},
        {kCondSimpleDropMate, kGold, 10, 0},
        {kCondDropMate, kPawn, kDrop, 0},
        {kCondDropMate, kGold, kDrop, -1},
        {kCondDropMate | kCondDropMateAllowed, kGold, 10, -1},
    };
    for (const Case& c : cases) {
        problem.conditions = kCondBsk | c.conditions;
        Position p = mated(c.kind, c.from, 1);
        EXPECT_EQ(mate_legal(&p), c.legal) << int(c.kind) << " from " << int(c.from) << " cond " << c.conditions;
        // The hook gives the same verdict as a truth value: 0 becomes true and -1 becomes false.
        EXPECT_EQ(mateLegalHook(&p), c.legal == 0);
    }
}

}  // namespace
}  // namespace tavon
