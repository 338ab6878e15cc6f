// The existence tests' view of the defender's refusals: the same answers as the refusals read
// from the list of the parent's pieces, and a safe king step only where the child's own check is
// surely absent.
#include "rules/existence_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "expansion_fixture.h"
#include "rules/expand_internal.h"
#include "rules/parent_refusals.h"

namespace tavon::test {
namespace {

// A fairy whose lines overlap: it leaps two squares along a file or a rank and rides there one
// and three squares at a time, so that a leap square lies on a ray behind the ray's first square
// (a piece there blocks the ray, not the leap), and every third square is on two rays. It stands
// in a writable template while a test runs.
constexpr int kOverlapTemplate = 170;
constexpr uint8_t kOverlap = kFairy1 + 3;
const MoveVector kOverlapLeaps[] = {{0, 2, 0}, {2, 0, 0}, {0, 0, 0}};
const MoveVector kOverlapRides[] = {{0, 1, 0}, {0, 3, 0}, {1, 0, 0}, {3, 0, 0}, {0, 0, 0}};

class ExistenceViewTest : public ExpansionTest {
  protected:
    void SetUp() override {
        ExpansionTest::SetUp();
        installNeutralFairies();
        savedTemplate = pieceCatalogue[kOverlapTemplate];
        PieceTemplate& overlap = pieceCatalogue[kOverlapTemplate];
        overlap = pieceCatalogue[7];
        overlap.attackerLeaps = overlap.defenderLeaps = kOverlapLeaps;
        overlap.attackerRides = overlap.defenderRides = kOverlapRides;
        overlap.moveFlags |= kMoveHasLeaps;
        installFairy(kOverlapTemplate, kOverlap);
    }
    void TearDown() override {
        pieceCatalogue[kOverlapTemplate] = savedTemplate;
        ExpansionTest::TearDown();
    }
    PieceTemplate savedTemplate;
};

// A board entry as the generators assemble it: byte 3 holds the kind it would capture.
bool defenderCheckedAfter(const Position& parent, const MoveEntry& entry) {
    Position copy = parent, child;
    MoveEntry move = entry;
    if (makeDefenderMove(&copy, &move, &child) != kLegal) return false;
    clearAttackState(child);
    computeAttacks(&child);
    return (child.checkFlags & kCheckDefenderKing) != 0;
}

// Random boards (several royal pieces, neutral ones, pits and rocks) and random candidates of the
// defender: single moves, king steps, moves of groups with pieces that stay, drops of one or
// several pieces, optional promotions. The view refuses exactly what the listed refusals refuse,
// and no child of a safe king step leaves the defender in check.
TEST_F(ExistenceViewTest, AnswersAsTheListedRefusals) {
    const uint8_t kinds[] = {kPawn,   kLance, kKnight, kSilver,     kGold,       kBishop, kRook,  kKing,    kHorse,
                             kDragon, kKing,  kFairy1, kFairy1 + 1, kFairy1 + 2, kKing,   kTokin, kPyramid, kOverlap};
    std::mt19937 random(2713);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    int verdicts[3] = {};
    int kingStepsRefused = 0;
    for (int round = 0; round < 60000; ++round) {
        Position parent = emptyTemplate;
        parent.lastMove = &nullMoveEntry;
        int king = pick(kSquareCount);
        parent.board[king] = D | kKing;
        if (pick(4)) parent.board[pick(kSquareCount)] = A | kKing;
        if (pick(8) == 0) parent.board[pick(kSquareCount)] = D | kKing;
        scatterPieces(parent, kinds, pick);
        clearAttackState(parent);
        computeAttacks(&parent);
        bool kingStep = pick(2) && (parent.board[king] & D);
        MoveEntry entries[4];
        int made = randomCandidate(parent, kinds, pick, D, A, king, kingStep, entries);
        if (made == 0) continue;
        ParentPieces listed;
        listParentPieces(&parent, listed);
        ParentRefusals refusals{};
        bool refused = defenderSurelyRefused(listed, refusals, &parent, entries);
        ExistenceView view;
        describeParent(view, &parent);
        DefenderVerdict verdict = defenderVerdict(view, entries);
        ASSERT_EQ(verdict == DefenderVerdict::Refused, refused) << "round " << round;
        // The king's own verdict, for a step that takes no royal piece, is the same answer.
        bool takesRoyal = entries[0].captured != kNoKind && (kindAttributes(entries[0].captured) & kAttrRoyal);
        if (kingStep && entries[0].kind == kKing && entries[0].to != entries[0].from && !takesRoyal) {
            ExistenceView stepView;
            describeParent(stepView, &parent);
            ASSERT_EQ(royalStepVerdict(stepView, entries[0].from, entries[0].to), verdict) << "round " << round;
        }
        if (verdict == DefenderVerdict::SafeKingStep) {
            ASSERT_FALSE(defenderCheckedAfter(parent, entries[0])) << "round " << round;
        }
        ++verdicts[static_cast<int>(verdict)];
        kingStepsRefused += kingStep && refused;
    }
    // Each answer came often enough to mean something.
    EXPECT_GT(verdicts[static_cast<int>(DefenderVerdict::Refused)], 10000);
    EXPECT_GT(verdicts[static_cast<int>(DefenderVerdict::Open)], 10000);
    EXPECT_GT(verdicts[static_cast<int>(DefenderVerdict::SafeKingStep)], 5000);
    EXPECT_GT(kingStepsRefused, 3000);
}

// Hand-checked candidates, each also asked of the listed refusals: a king step is safe only for
// the defender's one royal piece, not neutral, stepping where nothing attacks it once it stands
// there; a check by a leap is not answered on the line of a ray through the same square.
TEST_F(ExistenceViewTest, HandCheckedVerdicts) {
    struct Case {
        const char* name;
        std::vector<Placed> pieces;
        int from, to;
        DefenderVerdict verdict;
    };
    const Case cases[] = {
        {"off the rook's file",
         {{55, D | kKing}, {59, A | kRook}, {11, A | kKing}},
         55,
         44,
         DefenderVerdict::SafeKingStep},
        // Attacked only through the square the king leaves.
        {"back along the file", {{55, D | kKing}, {59, A | kRook}, {11, A | kKing}}, 55, 54, DefenderVerdict::Refused},
        {"takes a guarded gold",
         {{55, D | kKing}, {45, A | kGold}, {35, A | kRook}, {11, A | kKing}},
         55,
         45,
         DefenderVerdict::Refused},
        {"takes an unguarded gold",
         {{55, D | kKing}, {45, A | kGold}, {11, A | kKing}},
         55,
         45,
         DefenderVerdict::SafeKingStep},
        // A second royal piece may stay in check: the step is made and tested.
        {"a second king",
         {{55, D | kKing}, {59, A | kRook}, {91, D | kKing}, {19, A | kKing}},
         55,
         44,
         DefenderVerdict::Open},
        {"a neutral royal queen",
         {{55, N | (kFairy1 + 2)}, {59, A | kRook}, {19, A | kKing}},
         55,
         44,
         DefenderVerdict::Open},
        // The fairy on 53 checks 55 by its leap and along its ray: the gold on 54 stops the ray only.
        {"blocks a ray of a leaping checker",
         {{55, D | kKing}, {53, A | kOverlap}, {64, D | kGold}, {11, A | kKing}},
         64,
         54,
         DefenderVerdict::Refused},
        {"takes the leaping checker",
         {{55, D | kKing}, {53, A | kOverlap}, {63, D | kGold}, {11, A | kKing}},
         63,
         53,
         DefenderVerdict::Open},
    };
    for (const Case& c : cases) {
        Position parent = board(std::initializer_list<Placed>{});
        for (const Placed& piece : c.pieces) parent.board[sq(piece.square)] = piece.code;
        clearAttackState(parent);
        computeAttacks(&parent);
        MoveEntry entry = boardEntry(parent, sq(c.from), sq(c.to), A);
        ExistenceView view;
        describeParent(view, &parent);
        EXPECT_EQ(defenderVerdict(view, &entry), c.verdict) << c.name;
        ParentPieces listed;
        listParentPieces(&parent, listed);
        ParentRefusals refusals{};
        EXPECT_EQ(defenderSurelyRefused(listed, refusals, &parent, &entry), c.verdict == DefenderVerdict::Refused)
            << c.name;
    }
}

// The defender's leaps in an existence test take shortcuts: those the refusal refuses whole are
// not assembled, and the king's steps go to the view and the leaf test directly. On random boards
// with the defender in check (kings, golds, silvers and pawns moving as groups, the overlapping
// fairy, a small hand at times) the test answers and counts its made moves and quick tests as the
// plain leap operation does, and the boards take either answer often.
TEST_F(ExistenceViewTest, LeapShortcutsAnswerAsThePlainLeaps) {
    const uint8_t kinds[] = {kPawn, kKnight, kSilver, kGold, kGold, kBishop, kRook, kLance, kTokin, kOverlap};
    std::mt19937 random(9091);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    struct Outcome {
        int answer;
        uint64_t made, quick, full;
        bool operator==(const Outcome&) const = default;
    };
    ExpandOp* registered = &operationRegistry.expand[kOpExistsLeapD - kOpExpandLeapA];
    const ExpandOp shortcut = *registered;
    auto run = [&](const Position& parent, ExpandOp leap) {
        *registered = leap;
        installOperations();
        Position p = parent;
        rulesCounters.reset();
        GenCaller caller;
        int answer = hasNoMove(caller, &p, false, false);
        return Outcome{answer, rulesCounters.moveMakeCount, rulesCounters.quickTestCount, rulesCounters.fullPassCount};
    };
    int answers[2] = {};
    for (int round = 0; round < 40000; ++round) {
        Position parent = emptyTemplate;
        parent.lastMove = &nullMoveEntry;
        parent.flags = kFlagDefenderToMove;
        std::memset(parent.defenderHand, 0, sizeof parent.defenderHand);
        if (pick(4) == 0) parent.defenderHand[pick(2) ? kPawn : kGold] = 1;
        parent.board[pick(kSquareCount)] = D | kKing;
        parent.board[pick(kSquareCount)] = A | kKing;
        scatterPieces(parent, kinds, pick);
        scatterPieces(parent, kinds, pick);
        clearAttackState(parent);
        computeAttacks(&parent);
        if (!(parent.checkFlags & kCheckDefenderKing)) continue;
        Outcome plain = run(parent, existsLeapAttacker);
        Outcome fast = run(parent, shortcut);
        ASSERT_EQ(fast, plain) << "round " << round;
        if (plain.answer == 0 || plain.answer == 1) ++answers[plain.answer];
    }
    *registered = shortcut;
    installOperations();
    EXPECT_GT(answers[0], 5000);
    EXPECT_GT(answers[1], 150);
}

// A single board move that boardStepSurelyMade passes is made by the making too, on random
// boards with pieces under placement rules (pawns, lances, knights) and the no-capture rules of
// either side; and it passes most moves, refusing only what it cannot judge.
TEST_F(ExistenceViewTest, StepsSurelyMadeAreMade) {
    const uint8_t kinds[] = {kPawn, kLance, kKnight, kSilver, kGold, kBishop, kRook, kKing, kTokin, kFairy1};
    std::mt19937 random(4242);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    int passed = 0, unmade = 0, rounds = 0;
    for (int round = 0; round < 20000; ++round) {
        Position parent = emptyTemplate;
        parent.lastMove = &nullMoveEntry;
        scatterPieces(parent, kinds, pick);
        moveRules.attackerMayNotCapture = pick(3) == 0;
        moveRules.defenderMayNotCapture = pick(3) == 0;
        bool attacker = pick(2);
        uint8_t own = attacker ? A : D, enemy = attacker ? D : A;
        // Half the moves take a piece, a quarter land on the far ranks, where pieces under
        // placement rules may not stand.
        int from = pick(kSquareCount), to = pick(kSquareCount);
        for (int tries = 0; tries < 200 && !(parent.board[from] & own); ++tries) from = pick(kSquareCount);
        for (int tries = 0; tries < 20 && pick(2) && !(parent.board[to] & enemy); ++tries) to = pick(kSquareCount);
        if (pick(4) == 0) to = squareAt(squareColumn(to), attacker ? pick(2) : 8 - pick(2));
        if (!(parent.board[from] & own) || to == from || (parent.board[to] && !(parent.board[to] & enemy))) continue;
        ++rounds;
        MoveEntry entry = boardEntry(parent, from, to, A);
        if (pick(2) && (kindAttributes(entry.kind) & kAttrMayPromote)) entry.flags |= kEntryPromotes;
        Position copy = parent, child;
        MoveEntry move = entry;
        bool made = (attacker ? makeAttackerMove(&copy, &move, &child) : makeDefenderMove(&copy, &move, &child)) ==
                    kLegal;
        if (boardStepSurelyMade(&parent, entry, attacker)) {
            ASSERT_TRUE(made) << "round " << round;
            ++passed;
        }
        unmade += !made;
    }
    moveRules.reset();
    EXPECT_GT(passed, rounds / 3);
    EXPECT_GT(unmade, 1000);
}

// A safe king step is counted as made and quick-tested like every other leaf; a mate makes
// nothing when every king step is refused on the parent, and ends with the caller's tick.
TEST_F(ExistenceViewTest, MateTestCountsAsBefore) {
    struct Case {
        const char* name;
        std::vector<Placed> pieces;
        int answer;
        uint64_t made, quick;
        int ticks;
    };
    const Case cases[] = {
        {"checked by the rook, steps aside", {{55, D | kKing}, {59, A | kRook}, {11, A | kKing}}, 0, 1, 1, 0},
        {"the gold guarded by the lance",
         {{11, D | kKing}, {12, A | kGold}, {19, A | kLance}, {99, A | kKing}},
         1,
         0,
         0,
         1},
    };
    static int ticks;
    for (const Case& c : cases) {
        Position p = board(std::initializer_list<Placed>{});
        for (const Placed& piece : c.pieces) p.board[sq(piece.square)] = piece.code;
        std::memset(p.defenderHand, 0, sizeof p.defenderHand);  // board moves only
        p.flags = kFlagDefenderToMove;
        clearAttackState(p);
        computeAttacks(&p);
        ASSERT_TRUE(p.checkFlags & kCheckDefenderKing) << c.name;
        rulesCounters.reset();
        ticks = 0;
        GenCaller caller;
        caller.tick = [] { ++ticks; };
        EXPECT_EQ(hasNoMove(caller, &p, false, false), c.answer) << c.name;
        EXPECT_EQ(rulesCounters.moveMakeCount, c.made) << c.name;
        EXPECT_EQ(rulesCounters.quickTestCount, c.quick) << c.name;
        EXPECT_EQ(rulesCounters.fullPassCount, 0u) << c.name;
        EXPECT_EQ(ticks, c.ticks) << c.name;
    }
}

}  // namespace
}  // namespace tavon::test
