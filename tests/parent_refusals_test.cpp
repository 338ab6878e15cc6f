#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "rules/expand_internal.h"
#include "rules/parent_refusals.h"
#include "rules_fixture.h"

namespace tavon {
namespace {

using namespace test;

// A rider whose rays overlap along a file (one and two squares at a time) and whose leap two
// squares along a rank lies on its ray along the rank: a square two steps away is reached by one
// ray when the other is blocked, or by the leap over the blocker. It stands in a writable
// template while a test runs.
constexpr int kOverlapTemplate = 170;
const MoveVector kOverlapLeaps[] = {{2, 0, 0}, {0, 0, 0}};
const MoveVector kOverlapRides[] = {{0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {0, 0, 0}};

class ParentRefusalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installRules();
        installNeutralFairies();
        savedTemplate = pieceCatalogue[kOverlapTemplate];
        PieceTemplate& overlap = pieceCatalogue[kOverlapTemplate];
        overlap = pieceCatalogue[7];
        overlap.attackerLeaps = overlap.defenderLeaps = kOverlapLeaps;
        overlap.moveFlags |= kMoveHasLeaps;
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

Position boardOf(const std::vector<Placed>& pieces) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    for (const Placed& piece : pieces) p.board[sq(piece.square)] = piece.code;
    return p;
}

// A board entry as the generators assemble it: byte 3 holds the kind it would capture.
// The acceptance tests' verdict on the candidate, made and passed in full: true when refused.
bool refusedInFull(const Position& parent, const MoveEntry* entries, bool attacker) {
    Position copy = parent;
    Position child;
    MoveEntry move[4];
    std::memcpy(move, entries, sizeof(MoveEntry) * (entries[0].count > 0 ? entries[0].count : 1));
    int made = attacker ? makeAttackerMove(&copy, move, &child) : makeDefenderMove(&copy, move, &child);
    if (made != kLegal) return true;
    return (attacker ? acceptAttackerChild(&copy, &child) : acceptDefenderChild(&copy, &child)) != kLegal;
}

struct RefusalCase {
    const char* name;
    std::vector<Placed> pieces;
    bool attacker;    // side to move
    int from, to;     // two-digit numbers; from 0: a drop
    uint8_t dropped;  // kind dropped
    bool refused;     // decided on the parent's board
};

// Typical refusals, and moves that look alike but must be made.
TEST_F(ParentRefusalsTest, DecidesTypicalCandidates) {
    const RefusalCase cases[] = {
        // The king steps away from the rook along its line: attacked once the king has left 55.
        {"king backs along the line", {{55, D | kKing}, {59, A | kRook}, {11, A | kKing}}, false, 55, 54, 0, true},
        {"king steps off the line", {{55, D | kKing}, {59, A | kRook}, {11, A | kKing}}, false, 55, 44, 0, false},
        {"king takes a guarded piece",
         {{55, D | kKing}, {45, A | kGold}, {35, A | kRook}, {11, A | kKing}},
         false,
         55,
         45,
         0,
         true},
        // The overlapping rider: its leap over a blocked ray, its second ray past the first one's
        // blocker.
        {"king steps onto a leap over a blocker",
         {{76, D | kKing}, {55, A | (kFairy1 + 3)}, {65, D | kPawn}, {11, A | kKing}},
         false,
         76,
         75,
         0,
         true},
        {"king steps onto the second ray",
         {{67, D | kKing}, {55, A | (kFairy1 + 3)}, {56, D | kGold}, {11, A | kKing}},
         false,
         67,
         57,
         0,
         true},
        // Against one line check a drop between stands; against a double check it does not.
        {"drop against one check", {{55, D | kKing}, {59, A | kRook}, {11, A | kKing}}, false, 0, 57, kGold, false},
        {"drop against a double check",
         {{55, D | kKing}, {59, A | kRook}, {22, A | kBishop}, {11, A | kKing}},
         false,
         0,
         57,
         kGold,
         true},
        // Taking a piece that does not check answers nothing.
        {"takes a bystander",
         {{55, D | kKing}, {59, A | kRook}, {83, D | kGold}, {82, A | kPawn}, {11, A | kKing}},
         false,
         83,
         82,
         0,
         true},
        {"takes the checker",
         {{55, D | kKing}, {59, A | kRook}, {69, D | kGold}, {11, A | kKing}},
         false,
         69,
         59,
         0,
         false},
        // The attacker: a move that uncovers the rook's line to the king, and one that checks nothing.
        {"uncovers the line",
         {{51, D | kKing}, {59, A | kRook}, {57, A | kSilver}, {99, A | kKing}},
         true,
         57,
         46,
         0,
         false},
        {"checks nothing",
         {{51, D | kKing}, {59, A | kRook}, {57, A | kSilver}, {99, A | kKing}},
         true,
         99,
         98,
         0,
         true},
        {"the rook's line blocked behind",
         {{51, D | kKing}, {59, A | kRook}, {57, A | kSilver}, {54, D | kPawn}, {99, A | kKing}},
         true,
         57,
         46,
         0,
         true},
        // The overlapping rider checks by its leap over the piece that blocks its ray.
        {"a leap over a blocker checks",
         {{75, D | kKing}, {65, D | kPawn}, {45, A | (kFairy1 + 3)}, {99, A | kKing}},
         true,
         45,
         55,
         0,
         false},
        {"a gold lands next to the king", {{51, D | kKing}, {99, A | kKing}}, true, 0, 52, kGold, false},
        {"a gold lands a square too far", {{51, D | kKing}, {99, A | kKing}}, true, 0, 53, kGold, true},
    };
    for (const RefusalCase& c : cases) {
        Position parent = boardOf(c.pieces);
        computeAttacks(&parent);
        ParentPieces listed;
        listParentPieces(&parent, listed);
        ParentRefusals refusals{};
        MoveEntry entry;
        if (c.from == 0)
            entry = MoveEntry{c.dropped, kNoSquare, static_cast<uint8_t>(sq(c.to)), kNoKind, 0, 0, 1};
        else
            entry = boardEntry(parent, sq(c.from), sq(c.to), c.attacker ? D : A);
        bool refused = c.attacker ? attackerSurelyRefused(listed, refusals, &parent, &entry, nullptr)
                                  : defenderSurelyRefused(listed, refusals, &parent, &entry);
        EXPECT_EQ(refused, c.refused) << c.name;
        EXPECT_EQ(refusedInFull(parent, &entry, c.attacker), c.refused) << c.name;
    }
}

// Whatever is refused on the parent's board is refused by the full make and test too, on random
// boards (several royal pieces, neutral ones, pits and rocks) and random candidates: single
// moves, moves of groups with pieces that stay, drops of one or several pieces, promotions.
TEST_F(ParentRefusalsTest, RefusesOnlyWhatTheFullTestRefuses) {
    const uint8_t kinds[] = {kPawn, kLance, kKnight,  kSilver,     kGold,      kBishop,     kRook,
                             kKing, kHorse, kDragon,  kKing,       kFairy1,    kFairy1 + 1, kFairy1 + 2,
                             kKing, kTokin, kPyramid, kFairy1 + 3, kFairy1 + 3};
    std::mt19937 random(1313);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    int counted[2][2] = {};  // [attacker][group]: refused on the parent's board
    int inFull[2] = {}, kingSteps = 0, exactSteps = 0, passedSteps = 0;
    for (int round = 0; round < 60000; ++round) {
        Position parent = emptyTemplate;
        parent.lastMove = &nullMoveEntry;
        int defenderKing = pick(kSquareCount);
        parent.board[defenderKing] = D | kKing;
        if (pick(4)) parent.board[pick(kSquareCount)] = A | kKing;
        if (pick(8) == 0) parent.board[pick(kSquareCount)] = D | kKing;
        scatterPieces(parent, kinds, pick);
        clearAttackState(parent);
        computeAttacks(&parent);
        bool attacker = pick(2);
        uint8_t own = attacker ? A : D, enemy = attacker ? D : A;
        // A king step now and then, as the defender's king makes most of them.
        bool kingStep = !attacker && pick(3) == 0 && (parent.board[defenderKing] & D);
        MoveEntry entries[4];
        int made = randomCandidate(parent, kinds, pick, own, enemy, defenderKing, kingStep, entries);
        if (made == 0) continue;
        bool drop = entries[0].from == kNoSquare;
        ParentPieces listed;
        listParentPieces(&parent, listed);
        ParentRefusals refusals{};
        if (attacker) {
            // The attacker's test reads the promotions chosen; a group's board after the move is
            // the child's.
            for (int i = 0; i < made; ++i)
                if ((entries[i].scratch & kScratchPromotionOptional) && pick(2)) entries[i].flags |= kEntryPromotes;
            Position copy = parent, child;
            MoveEntry move[4];
            std::memcpy(move, entries, sizeof move);
            const uint8_t* after = nullptr;
            if (!drop && made > 1 && makeAttackerMove(&copy, move, &child) == kLegal) after = child.board;
            bool refused = attackerSurelyRefused(listed, refusals, &parent, entries, after);
            bool full = refusedInFull(parent, entries, true);
            ASSERT_TRUE(!refused || full) << "round " << round << ": attacker's candidate refused wrongly";
            counted[1][made > 1] += refused;
            inFull[1] += full;
        } else {
            // The defender's test is asked before the promotion alternatives; each is refused.
            bool refused = defenderSurelyRefused(listed, refusals, &parent, entries);
            // The king alone of its side, stepping onto a square without a royal piece: refused
            // exactly when the full test refuses it (it is in check there).
            bool exact = kingStep && entries[0].kind == kKing && listed.list.royalCount[kAttackerSide] == 1 &&
                         !(kindAttributes(pieceKind(parent.board[entries[0].to])) & kAttrRoyal);
            if (exact) {
                ASSERT_EQ(refused, refusedInFull(parent, entries, false)) << "round " << round << ": king step";
                ++exactSteps;
            }
            // Every step of the king from this parent, refused or passed in turn as the generator
            // does: the pass of a step not refused gives the full pass's answers (it may take the
            // step's safety from the refusal).
            for (const uint8_t* t = LeapTargets(kDefenderSide, kKing, defenderKing); kingStep && *t != kSquareListEnd;
                 ++t) {
                if (*t == defenderKing || (parent.board[*t] & D)) continue;
                MoveEntry step = boardEntry(parent, defenderKing, *t, A), move = step;
                if (defenderSurelyRefused(listed, refusals, &parent, &step)) continue;
                Position copy = parent, child;
                if (makeDefenderMove(&copy, &move, &child) != kLegal) continue;
                Position full = child, fast = child;
                computeAttacks(&full);
                bool accepted = passChildForAcceptance(listed, &fast, &move, true);
                ASSERT_EQ(accepted, !(full.checkFlags & kCheckDefenderKing)) << "round " << round;
                if (accepted) {
                    ASSERT_EQ(std::memcmp(&full, &fast, sizeof full), 0) << "round " << round;
                }
                ++passedSteps;
            }
            for (bool promote : {false, true}) {
                MoveEntry alternative[4];
                std::memcpy(alternative, entries, sizeof alternative);
                for (int i = 0; i < made; ++i)
                    if (promote && (alternative[i].scratch & kScratchPromotionOptional))
                        alternative[i].flags |= kEntryPromotes;
                bool full = refusedInFull(parent, alternative, false);
                ASSERT_TRUE(!refused || full) << "round " << round << ": defender's candidate refused wrongly";
                if (!promote) inFull[0] += full;
            }
            counted[0][made > 1] += refused;
            kingSteps += refused && kingStep;
        }
    }
    // The rounds covered what they are for: each kind of refusal happened often, and a good share
    // of the full test's refusals (random parents are often checked already, random moves often
    // leave the mover's own king in check) was decided before the making.
    EXPECT_GT(counted[1][0], 3000);
    EXPECT_GT(counted[1][1], 250);
    EXPECT_GT(counted[0][0], 4000);
    EXPECT_GT(counted[0][1], 500);
    EXPECT_GT(kingSteps, 1500);
    EXPECT_GT(exactSteps, 1500);
    EXPECT_GT(passedSteps, 1500);
    EXPECT_GT(counted[1][0] + counted[1][1], inFull[1] / 4);
    EXPECT_GT(counted[0][0] + counted[0][1], inFull[0] / 3);
}

}  // namespace
}  // namespace tavon
