#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "rules_fixture.h"

namespace tavon {
namespace {

using namespace test;

// A rider whose rays overlap: one and two squares at a time along a file, and along a rank, so
// that every second square of a ray is on two of them (the ray of single steps is blocked by a
// piece the ray of double steps jumps). It stands in a writable template while a test runs.
constexpr int kOverlapTemplate = 170;
const MoveVector kOverlapRides[] = {{0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}};

class Attacks : public ::testing::Test {
  protected:
    void SetUp() override {
        installRules();
        installNeutralFairies();
        savedTemplate = pieceCatalogue[kOverlapTemplate];
        PieceTemplate& overlap = pieceCatalogue[kOverlapTemplate];
        overlap = pieceCatalogue[7];
        overlap.attackerRides = overlap.defenderRides = kOverlapRides;
        installFairy(kOverlapTemplate, kFairy1 + 3);
    }
    void TearDown() override {
        pieceCatalogue[kOverlapTemplate] = savedTemplate;
        catalogueState.reset();
        moveTables.reset();
    }
    PieceTemplate savedTemplate;
};

// The answers of the full pass taken the long way: the operations of every piece on the board,
// each walking all its leaps and rays, and the king squares of the last royal piece of each owner
// in square order.
void referencePass(Position& p) {
    for (int s = 0; s < kSquareCount; ++s) {
        uint8_t code = p.board[s];
        const PieceKind* kind = kindRecord(pieceKind(code));
        if (!(code & kOwnerMask) || !kind) continue;
        bool royal = kind->attributes & kAttrRoyal;
        if (code & kOwnerAttacker) {
            if (royal) p.attackerKingSquare = static_cast<uint8_t>(s);
            for (int op : {kOpMarkAttacksLeapA, kOpMarkAttacksRideA})
                if (kind->ops.board[op]) kind->ops.board[op](&p, s, pieceKind(code));
        }
        if (code & kOwnerDefender) {
            if (royal) p.defenderKingSquare = static_cast<uint8_t>(s);
            for (int op : {kOpMarkAttacksLeapD, kOpMarkAttacksRideD})
                if (kind->ops.board[op]) kind->ops.board[op](&p, s, pieceKind(code));
        }
    }
}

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
        {"overlapping rays: the double step jumps the blocker of the single step",
         {{55, D | K}, {54, D | kGold}, {53, A | (kFairy1 + 3)}},
         0x90,
         {},
         {},
         0,
         55},
        {"overlapping rays: both blocked",
         {{55, D | K}, {54, D | kGold}, {53, D | kGold}, {51, A | (kFairy1 + 3)}},
         0x00,
         {},
         {},
         0,
         55},
    };
    for (const AttackCase& c : cases) {
        Position p = boardOf(c.pieces);
        clearAttackState(p);
        uint64_t before = rulesCounters.fullPassCount;
        computeAttacks(&p);
        Position reference = boardOf(c.pieces);
        clearAttackState(reference);
        referencePass(reference);
        EXPECT_EQ(std::memcmp(&p, &reference, sizeof p), 0) << c.name;
        EXPECT_EQ(rulesCounters.fullPassCount, before + 1);
        EXPECT_EQ(p.checkFlags, c.checkFlags) << c.name;
        EXPECT_EQ(squaresOf(p.defenderCheckLine), c.defenderLine) << c.name;
        EXPECT_EQ(squaresOf(p.attackerCheckLine), c.attackerLine) << c.name;
        EXPECT_EQ(p.attackerKingSquare, c.attackerKing ? sq(c.attackerKing) : kNoSquare) << c.name;
        EXPECT_EQ(p.defenderKingSquare, c.defenderKing ? sq(c.defenderKing) : kNoSquare) << c.name;

        // The quick test agrees on the two check bits and leaves the king squares alone.
        Position q = boardOf(c.pieces);
        clearAttackState(q);
        quickCheckTest(&q);
        EXPECT_EQ(q.checkFlags, c.checkFlags & (kCheckDefenderKing | kCheckAttackerKing)) << c.name;
        EXPECT_EQ(q.attackerKingSquare, kNoSquare);
        EXPECT_EQ(squaresOf(q.defenderCheckLine), std::vector<int>{}) << c.name;
    }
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

// The passes of a child that start from its parent's list of pieces give the full pass's and the
// quick test's answers, byte for byte, on random boards (several royal pieces, neutral ones, pits
// and rocks) after random moves of up to four pieces: kings that move, royal pieces captured,
// pieces that follow into a square another one leaves, drops.
TEST_F(Attacks, ChildPassesFromTheParentsListAgreeWithTheFullPass) {
    const uint8_t kinds[] = {kPawn, kLance, kKnight,  kSilver,     kGold,      kBishop,     kRook,
                             kKing, kHorse, kDragon,  kKing,       kFairy1,    kFairy1 + 1, kFairy1 + 2,
                             kKing, kTokin, kPyramid, kFairy1 + 3, kFairy1 + 3};
    std::mt19937 random(4242);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    int moved = 0, kingMoves = 0, checks = 0;
    for (int round = 0; round < 20000; ++round) {
        Position parent = emptyTemplate;
        parent.lastMove = &nullMoveEntry;
        if (pick(4)) parent.board[pick(kSquareCount)] = D | kKing;
        if (pick(4)) parent.board[pick(kSquareCount)] = A | kKing;
        scatterPieces(parent, kinds, pick);
        clearAttackState(parent);
        bool attacker = pick(2);
        uint8_t own = attacker ? A : D;
        MoveEntry entries[4];
        int n = 1 + pick(4);
        bool drop = pick(4) == 0;
        int made = 0;
        for (int tries = 0; made < n && tries < 40; ++tries) {
            int from = drop ? kNoSquare : pick(kSquareCount), to = pick(kSquareCount);
            if (!drop && !(parent.board[from] & own)) continue;
            if (drop && parent.board[to] != kEmpty) continue;
            bool repeated = false;
            for (int i = 0; i < made; ++i)
                repeated = repeated || (entries[i].from == from && !drop) || entries[i].to == to;
            if (repeated) continue;
            uint8_t kind = drop ? kinds[pick(7)] : pieceKind(parent.board[from]);
            entries[made++] = MoveEntry{kind, static_cast<uint8_t>(from), static_cast<uint8_t>(to), kNoKind, 0, 0, 0};
        }
        if (made == 0) continue;
        for (int i = 0; i < made; ++i) {
            entries[i].count = static_cast<uint8_t>(made);
            if (made > 1) entries[i].flags |= kEntryCompound;
        }
        Position child;
        int result = attacker ? makeAttackerMove(&parent, entries, &child) : makeDefenderMove(&parent, entries, &child);
        if (result != kLegal) continue;
        ++moved;
        for (int i = 0; i < made; ++i) kingMoves += !drop && pieceKind(parent.board[entries[i].from]) == kKing;
        ParentPieces listed;
        listParentPieces(&parent, listed);

        Position full = child, fromList = child, reference = child;
        computeAttacks(&full);
        referencePass(reference);
        ASSERT_EQ(std::memcmp(&full, &reference, sizeof full), 0)
            << "round " << round << ": flags " << int(full.checkFlags) << " / " << int(reference.checkFlags);
        computeChildAttacks(listed, &fromList, entries);
        ASSERT_EQ(std::memcmp(&full, &fromList, sizeof full), 0)
            << "round " << round << ": flags " << int(full.checkFlags) << " / " << int(fromList.checkFlags);
        checks += full.checkFlags != 0;

        // The acceptance's pass: the full answers, or refused for the check on the defender's king.
        for (bool defenderMoved : {false, true}) {
            Position accepted = child;
            bool complete = passChildForAcceptance(listed, &accepted, entries, defenderMoved);
            bool defenderInCheck = (full.checkFlags & kCheckDefenderKing) != 0;
            ASSERT_EQ(complete, defenderInCheck != defenderMoved) << "round " << round;
            if (complete) {
                ASSERT_EQ(std::memcmp(&full, &accepted, sizeof full), 0) << "round " << round;
            }
        }

        Position quick = child;
        quickCheckTest(&quick);
        ASSERT_EQ(quick.checkFlags, reference.checkFlags & (kCheckDefenderKing | kCheckAttackerKing))
            << "round " << round;
        for (uint8_t bits :
             {kCheckDefenderKing, kCheckAttackerKing, uint8_t(kCheckDefenderKing | kCheckAttackerKing)}) {
            Position quickFromList = child;
            quickChildCheckTest(listed, &quickFromList, entries, bits);
            Position expected = quick;
            expected.checkFlags &= bits;
            ASSERT_EQ(std::memcmp(&expected, &quickFromList, sizeof quick), 0)
                << "round " << round << ": flags " << int(expected.checkFlags) << " / "
                << int(quickFromList.checkFlags);
        }
    }
    // The rounds covered what they are for.
    EXPECT_GT(moved, 10000);
    EXPECT_GT(kingMoves, 500);
    EXPECT_GT(checks, 2000);
}

}  // namespace
}  // namespace tavon
