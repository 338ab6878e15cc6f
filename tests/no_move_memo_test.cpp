#include "search/no_move_memo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "expansion_fixture.h"
#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/attacks.h"
#include "search/children.h"

namespace tavon {
namespace {

using namespace test;

int nestedCounted = 0;
int repeatWalks = 0;

void countNested() { ++nestedCounted; }
bool repeats(const Position*, const Position*) {
    ++repeatWalks;
    return false;
}

class NoMoveMemoTest : public ExpansionTest {
  protected:
    void SetUp() override {
        ExpansionTest::SetUp();
        problem.conditions = kCondBsk;
        noMoveMemo.reset();
        noMoveMemoNewSearch();
        existenceHooks.countCheck = countNested;
        nestedCounted = repeatWalks = 0;
    }
    void TearDown() override {
        noMoveMemo.reset();
        existenceHooks.reset();
        ExpansionTest::TearDown();
    }

    // The defender's king on 51 checked by the bishop on 73 across 62, walled in by rocks; the
    // attacker's king on 63. A pawn in hand can be dropped on 62, where it checks the attacker's
    // king: the drop-mate rule then asks whether the attacker has a reply (a nested test).
    static Position walledKing(int pawns) {
        Position p = board(
            {{51, D | kKing}, {73, A | kBishop}, {63, A | kKing}, {41, kRock}, {42, kRock}, {52, kRock}, {61, kRock}});
        std::memset(p.attackerHand, 0, sizeof p.attackerHand);
        std::memset(p.defenderHand, 0, sizeof p.defenderHand);
        p.defenderHand[kPawn] = int8_t(pawns);
        p.flags |= kFlagDefenderToMove;
        clearAttackState(p);
        computeAttacks(&p);
        return p;
    }

    struct Counts {
        uint64_t fullPasses, quickTests, movesMade;
        bool operator==(const Counts&) const = default;
    };
    static Counts counts() {
        return {rulesCounters.fullPassCount, rulesCounters.quickTestCount, rulesCounters.moveMakeCount};
    }
    static Counts since(const Counts& before) {
        Counts now = counts();
        return {now.fullPasses - before.fullPasses, now.quickTests - before.quickTests,
                now.movesMade - before.movesMade};
    }
};

// The keys cover the attacker's hand only: two positions that differ in the defender's hand
// share them, and the memo must tell them apart by their bytes.
TEST_F(NoMoveMemoTest, PositionsSharingTheirKeysKeepTheirOwnAnswers) {
    Position mated = walledKing(0);
    Position escapes = walledKing(1);
    ASSERT_EQ(mated.board_key, escapes.board_key);
    ASSERT_EQ(mated.hand_key, escapes.hand_key);
    ASSERT_TRUE(mated.checkFlags & kCheckDefenderKing);
    EXPECT_EQ(rememberedNoMove(&mated, false, false), 1);
    EXPECT_EQ(rememberedNoMove(&escapes, false, false), 0);
    EXPECT_EQ(rememberedNoMove(&mated, false, false), 1);
    EXPECT_EQ(noMoveMemo.recalled, 0u);
    EXPECT_EQ(rememberedNoMove(&mated, false, false), 1);
    EXPECT_EQ(noMoveMemo.recalled, 1u);
    // The other questions about the same position are questions of their own.
    EXPECT_EQ(rememberedNoMove(&mated, false, true), defenderHasNoMoveUnguarded(&mated));
    EXPECT_EQ(noMoveMemo.recalled, 1u);
}

// A remembered answer counts what the test counted: the rules counters and the nested test of
// the pawn drop. A new search forgets.
TEST_F(NoMoveMemoTest, ARememberedAnswerCountsAsTheTestDid) {
    Position p = walledKing(1);
    Counts before = counts();
    ASSERT_EQ(rememberedNoMove(&p, false, false), 0);
    Counts tested = since(before);
    ASSERT_EQ(nestedCounted, 1);
    ASSERT_GT(tested.movesMade, 0u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        before = counts();
        EXPECT_EQ(rememberedNoMove(&p, false, false), 0);
        EXPECT_EQ(since(before), tested);
        EXPECT_EQ(nestedCounted, 2 + round);
        EXPECT_EQ(noMoveMemo.recalled, uint64_t(round + 1));
    }
    // Made afresh after a new search.
    noMoveMemoNewSearch();
    before = counts();
    EXPECT_EQ(rememberedNoMove(&p, false, false), 0);
    EXPECT_EQ(since(before), tested);
    EXPECT_EQ(noMoveMemo.recalled, 2u);
    // Both hooks are the search's again.
    EXPECT_EQ(existenceHooks.countCheck, countNested);
    EXPECT_EQ(existenceHooks.checkRepeats, nullptr);
}

// An answer that rested on a repetition walk over the line is never given again from memory.
TEST_F(NoMoveMemoTest, AnAnswerThatAskedForARepetitionWalkIsTestedAgain) {
    existenceHooks.checkRepeats = repeats;
    Position p = walledKing(1);
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(rememberedNoMove(&p, false, false), 0);
        EXPECT_EQ(repeatWalks, round);
        EXPECT_EQ(nestedCounted, round);
    }
    EXPECT_EQ(noMoveMemo.recalled, 0u);
}

// A search whose tests find nothing to recall in their trial runs the rest of its tests afresh;
// one that recalls keeps remembering; the next search tries again, and a memo switched off by
// its caller stays off.
TEST_F(NoMoveMemoTest, ASearchThatRecallsNothingStopsRemembering) {
    Position positions[4] = {walledKing(0), walledKing(1), walledKing(2), walledKing(3)};
    const int answers[4] = {1, 0, 0, 0};
    noMoveMemo.trial = 4;
    noMoveMemoNewSearch();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rememberedNoMove(&positions[k], false, false), answers[k]);
    EXPECT_TRUE(noMoveMemo.idle);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rememberedNoMove(&positions[k], false, false), answers[k]);
    EXPECT_EQ(noMoveMemo.recalled, 0u);

    // A new trial, in which one answer comes from memory: the memo stays in play.
    noMoveMemoNewSearch();
    EXPECT_FALSE(noMoveMemo.off);
    EXPECT_EQ(rememberedNoMove(&positions[0], false, false), 1);
    EXPECT_EQ(rememberedNoMove(&positions[0], false, false), 1);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(rememberedNoMove(&positions[k], false, false), answers[k]);
    EXPECT_FALSE(noMoveMemo.idle);
    // (The four share their keys, so each entry took the slot of the one before.)
    EXPECT_EQ(rememberedNoMove(&positions[3], false, false), 0);
    EXPECT_EQ(noMoveMemo.recalled, 2u);

    noMoveMemo.off = true;
    noMoveMemoNewSearch();
    EXPECT_TRUE(noMoveMemo.off);
    EXPECT_EQ(rememberedNoMove(&positions[0], false, false), 1);
    EXPECT_EQ(noMoveMemo.recalled, 2u);
}

// Near the memory limit the memo takes no memory and every test runs afresh.
TEST_F(NoMoveMemoTest, NoMemoryNearTheLimit) {
    uint64_t limit = pools.generalLimit;
    pools.generalLimit = heapUse.total() + 1000;
    Position mated = walledKing(0);
    Position escapes = walledKing(1);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(rememberedNoMove(&mated, false, false), 1);
        EXPECT_EQ(rememberedNoMove(&escapes, false, false), 0);
    }
    EXPECT_EQ(noMoveMemo.entries, nullptr);
    EXPECT_EQ(noMoveMemo.recalled, 0u);
    pools.generalLimit = limit;
}

}  // namespace
}  // namespace tavon
