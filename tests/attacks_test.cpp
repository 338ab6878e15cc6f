/*
 * Checks how attacks on the two kings are found on small hand-made boards. A table of positions
 * goes through the full pass, which fills check flags, check lines and king squares, and then
 * through the quick test, which must agree on the check bits alone. Further tests call single ride
 * and leap operations directly and look at which operations a kind receives. The boards rely on
 * piece kinds installed in global tables by the fixture, and the attack state is cleared before
 * each pass.
 */
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace tavon {
namespace {

using namespace test;

class Attacks : public ::testing::Test {
  protected:
    void SetUp() override {
        installRules();
        installFairy(7, kFairy1, kAttrNeutral);                    // neutral rook
        installFairy(130, kFairy1 + 1, kAttrNeutral);              // neutral royal (鵬)
        installFairy(40, kFairy1 + 2, kAttrNeutral | kAttrRoyal);  // neutral royal queen
    }
    // The catalogue and move tables are global, so the kinds installed above would otherwise leak
    // into the next test.
    void TearDown() override {
        catalogueState.reset();
        moveTables.reset();
    }
};

// One board with its expected result. The lines are compared as ordered vectors, so their squares
// must be listed in the order squaresOf yields them.
struct AttackCase {
    const char* name;
    std::vector<Placed> pieces;
    uint8_t checkFlags;
    std::vector<int> defenderLine;
    std::vector<int> attackerLine;
    int attackerKing, defenderKing;  // two-digit numbers, 0 = none
};

// Starts from the empty template and places the pieces in turn, so a square listed twice keeps the
// later piece. The attack state is left for the caller to clear.
Position boardOf(const std::vector<Placed>& pieces) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    for (const Placed& piece : pieces) p.board[sq(piece.square)] = piece.code;
    return p;
}

TEST_F(Attacks, FullPassTable) {
    const uint8_t K = kKing, R = kRook;
    // In the expected flags, 0x80 marks a check on the defender's king and 0x40 one on the
    // attacker's; 0x10 goes with a distant check and 0x20 with a leap or an adjacent one. The
    // knight (0xA0) and the distant rook (0x90) together therefore give 0xB0.
    const AttackCase cases[] = {
        {"distant rook: three squares in the line", {{51, D | K}, {55, A | R}}, 0x90, {52, 53, 54}, {}, 0, 51},
        {"rook next to the king", {{51, D | K}, {52, A | R}}, 0xA0, {}, {}, 0, 51},
        {"a pit is looked through and joins the line",
         {{51, D | K}, {53, kPit}, {55, A | R}},
         0x90,
         {52, 53, 54},
         {},
         0,
         51},
        {"a rock blocks", {{51, D | K}, {53, kRock}, {55, A | R}}, 0x00, {}, {}, 0, 51},
        {"a pyramid blocks", {{51, D | K}, {53, kPyramid}, {55, A | R}}, 0x00, {}, {}, 0, 51},
        {"own piece blocks the bishop", {{22, D | K}, {44, A | kPawn}, {88, A | kBishop}}, 0x00, {}, {}, 0, 22},
        {"bishop along the long diagonal", {{22, D | K}, {88, A | kBishop}}, 0x90, {33, 44, 55, 66, 77}, {}, 0, 22},
        {"knight check is a leap", {{51, D | K}, {63, A | kKnight}}, 0xA0, {}, {}, 0, 51},
        {"knight and distant rook at once",
         {{51, D | K}, {63, A | kKnight}, {55, A | R}},
         0xB0,
         {52, 53, 54},
         {},
         0,
         51},
        {"defender lance checks the attacker's king", {{59, A | K}, {55, D | kLance}}, 0x50, {}, {56, 57, 58}, 59, 0},
        {"a piece does not attack its own kind's king", {{51, D | K}, {55, D | R}}, 0x00, {}, {}, 0, 51},
        {"no defender king: no defender check", {{59, A | K}, {55, A | R}}, 0x00, {}, {}, 59, 0},
        {"neutral rook attacks both kings",
         {{51, D | K}, {59, A | K}, {55, N | kFairy1}},
         0xD0,
         {52, 53, 54},
         {56, 57, 58},
         59,
         51},
        {"neutral king is attacked by both sides",
         {{51, N | (kFairy1 + 1)}, {55, A | R}, {41, D | kGold}},
         0xF0,
         {52, 53, 54},
         {},
         51,
         51},
        {"a rider in the corner does not attack itself", {{11, N | (kFairy1 + 2)}}, 0x00, {}, {}, 11, 11},
    };
    for (const AttackCase& c : cases) {
        Position p = boardOf(c.pieces);
        clearAttackState(p);
        // Read just before the call so that the test sees exactly one pass per case, whatever the
        // counter held.
        uint64_t before = rulesCounters.fullPassCount;
        computeAttacks(&p);
        EXPECT_EQ(rulesCounters.fullPassCount, before + 1);
        EXPECT_EQ(p.checkFlags, c.checkFlags) << c.name;
        EXPECT_EQ(squaresOf(p.defenderCheckLine), c.defenderLine) << c.name;
        EXPECT_EQ(squaresOf(p.attackerCheckLine), c.attackerLine) << c.name;
        EXPECT_EQ(p.attackerKingSquare, c.attackerKing ? sq(c.attackerKing) : kNoSquare) << c.name;
        EXPECT_EQ(p.defenderKingSquare, c.defenderKing ? sq(c.defenderKing) : kNoSquare) << c.name;

        // The quick test agrees on the two check bits and leaves the king squares alone.
        Position q = boardOf(c.pieces);
        // A fresh board is used because p already holds the full pass's results, which would hide
        // a quick test that found nothing.
        clearAttackState(q);
        quickCheckTest(&q);
        // The distance bits are masked out: a distant rook's 0x90 is expected here as 0x80.
        EXPECT_EQ(q.checkFlags, c.checkFlags & (kCheckDefenderKing | kCheckAttackerKing)) << c.name;
        EXPECT_EQ(q.attackerKingSquare, kNoSquare);
        EXPECT_EQ(squaresOf(q.defenderCheckLine), std::vector<int>{}) << c.name;
    }
    // This is an absolute count, unlike the full pass check above: it needs a counter that starts
    // at zero and a full pass that never raises it.
    EXPECT_EQ(rulesCounters.quickTestCount, std::size(cases));
}

TEST_F(Attacks, TestOperationsStopWhenBothKingsAreInCheck) {
    Position p = boardOf({{51, D | kKing}, {59, A | kKing}, {55, N | kFairy1}});
    clearAttackState(p);
    // The neutral rook finds the defender's king first (its upward ray), then the attacker's.
    EXPECT_EQ(testCheckRideAttacker(&p, sq(55), kFairy1), 1);
    // Works on the state left by the previous call. With the defender's king already marked,
    // finding the attacker's king completes the pair, and -1 reports that instead of 1.
    EXPECT_EQ(testCheckRideDefender(&p, sq(55), kFairy1), -1);
    EXPECT_EQ(p.checkFlags, kCheckDefenderKing | kCheckAttackerKing);
    // Leaps: 桂 at 63 reaches 51.
    Position k = boardOf({{51, D | kKing}, {63, A | kKnight}});
    clearAttackState(k);
    // The leap goes one file and two ranks, so 63 reaches 51; from 64 below, the same step lands
    // on 52 and misses the king.
    EXPECT_EQ(testCheckLeapAttacker(&k, sq(63), kKnight), 1);
    Position none = boardOf({{51, D | kKing}, {64, A | kKnight}});
    clearAttackState(none);
    EXPECT_EQ(testCheckLeapAttacker(&none, sq(64), kKnight), 0);
    EXPECT_EQ(none.checkFlags, 0);
}

TEST_F(Attacks, KindsWithoutVectorsGetDefaults) {
    // The rook has no leaps: its leap operation is the default, which marks nothing.
    EXPECT_NE(kindRecord(kRook)->ops.board[kOpMarkAttacksLeapA], markAttacksLeapAttacker);
    EXPECT_EQ(kindRecord(kRook)->ops.board[kOpMarkAttacksRideA], markAttacksRideAttacker);
    EXPECT_EQ(kindRecord(kDragon)->ops.board[kOpTestCheckLeapD], testCheckLeapDefender);
    Position p = boardOf({{51, D | kKing}, {52, A | kRook}});
    clearAttackState(p);
    // The rook does attack the adjacent king, but through its ride operation, so the default leap
    // operation has to answer 0 and leave the flags untouched.
    EXPECT_EQ(kindRecord(kRook)->ops.board[kOpTestCheckLeapA](&p, sq(52), kRook), 0);
    EXPECT_EQ(p.checkFlags, 0);
}

}  // namespace
}  // namespace tavon
