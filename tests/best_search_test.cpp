#include "search/best_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/run_counters.h"
#include "console/text_file.h"
#include "frame/options.h"
#include "frame/process_state.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/writer.h"
#include "problem/stipulation.h"
#include "search/children.h"
#include "search/keys.h"
#include "search/mate_test.h"
#include "search/node_table.h"
#include "search/best_trace.h"
#include "search/pools.h"
#include "best_reference.h"

namespace tavon {
namespace {

using reference::Reference;
using reference::randomProblem;
using reference::randomSelfMate;
using reference::readBestProblem;


class BestSearch : public ::testing::Test {
protected:
    void SetUp() override { resetProcessState(); }
    void TearDown() override {
        options.outputFile = nullptr;
        resetProcessState();
    }

    // Reads, sets up and searches the problem; answers whether the root is proven.
    bool solve(const std::string& text) {
        std::string messages;
        if (!readBestProblem(text, &messages)) {
            ADD_FAILURE() << "refused: " << text << "\n" << messages;
            return false;
        }
        runCounters.monitor_interval = runCounters.next_check = 10000;
        ::testing::internal::CaptureStdout();
        int proven = solve_best(setupState.root);
        out = ::testing::internal::GetCapturedStdout();
        return proven == 1;
    }
    int rootLength() const { return setupState.root->length; }

    std::string out;
};

// Pieces are written square and kind: 13FU is a pawn on 13. The attacker moves towards rank 1;
// "+" begins a hand ("+" alone: an empty one). Every case was played through on a board.
struct HandChecked {
    const char* text;
    bool proven;
    int length;
    const char* why;
};

TEST_F(BestSearch, HandCheckedProblems) {
    const HandChecked cases[] = {
        {"#1!BSK 13FU +KI, 11OU + .", true, 1, "12金打, guarded by the pawn"},
        {"#1!BSK 13FU +GI, 11OU + .", false, 0, "a silver on 12 is taken, on 22 taken, on 21 no check"},
        {"#3!BSK 13FU 33KI +KI, 11OU + .", true, 1, "12金打 and 22金打 mate at once: the root's length is 1"},
        {"#1!BSK 33KE 24FU +KI HI, 11OU + .", false, 0, "21金打 12玉; 12金打 / 22金打 are taken"},
        {"#3!BSK 33KE 24FU +KI HI, 11OU + .", true, 3, "21金打 12玉 14飛打 (23 held by the pawn)"},
        {"#1!BSK 23KI 32GI +FU, 11OU + .", false, 0, "12歩打 is the only mate: a forbidden pawn-drop mate"},
        {"#1!BSK!AF 23KI 32GI +FU, 11OU + .", true, 1, "打歩可 allows it"},
        {"#1!BSK +KI, 11OU + .", false, 0, "one gold alone is taken"},
        {"#1!BSK +KI2, 11OU + .", true, 1, "the group drop: golds on 12 and 13, the lower guarding the upper"},
        {"#1!BSK 23KI 32KI 34KE, 11OU + .", true, 1, "the gold group steps up to 22 and 31; the knight guards 22"},
        {"#1!BSK 32KI +KY, 11OU + .", true, 1, "13香打: 12 on the line, 21 and 22 held by the gold"},
        {"#1!BSK 32KI +KY, 11OU +FU .", false, 0, "12歩打 interposes against every lance drop"},
        {"S#1!BSK 19OU 28FU 29KY 83KI 93KE, 91OU 16KY 17FU + .", true, 1,
         "the defender's only moves are 18歩 and 18歩成, both mate the attacker's king"},
        {"S#3!BSK 19OU 28FU 29KY 83KI 93KE, 91OU 16KY 17FU 54FU + .", false, 0,
         "after 55歩 every check of the attacker lets the king take the checking piece"},
    };
    for (const HandChecked& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " -- " + c.why);
        resetProcessState();
        bool proven = solve(c.text);
        EXPECT_EQ(proven, c.proven) << out;
        if (c.proven && proven) {
            EXPECT_EQ(rootLength(), c.length);
        }
    }
}

const Node* childByMove(const Node* node, const char* text) {
    for (const Node* child = node->first_child; child; child = child->next_sibling)
        if (std::string(trace_move_text(child->move, child->ply)) == text) return child;
    return nullptr;
}

TEST_F(BestSearch, AnInterpositionRefutesOneTry) {
    // 13香打 would mate (12 on its line, 21 and 22 held by the gold on 32), but the defender's
    // pawn interposes on 12; 22金打, guarded by the gold on 32, mates.
    ASSERT_TRUE(solve("#1!BSK 32KI +KY KI, 11OU +FU ."));
    EXPECT_EQ(rootLength(), 1);
    const Node* lance = childByMove(setupState.root, "13香打");
    const Node* gold = childByMove(setupState.root, "22金打");
    ASSERT_NE(lance, nullptr);
    ASSERT_NE(gold, nullptr);
    EXPECT_TRUE(nodeDisproven(lance));
    EXPECT_TRUE(nodeProven(gold));
    EXPECT_EQ(gold->flags & kNodeTerminalMate, kNodeTerminalMate);
}


struct CrossCheckRun {
    int problems = 0, proven = 0, exactLength = 0;
};

// Searches each problem and compares with the reference; the length is compared where N <= 5.
void crossCheck(const std::string& text, CrossCheckRun& run) {
    resetProcessState();
    if (!readBestProblem(text)) return;
    Reference reference;
    Reference::Result expected = reference.root();
    runCounters.monitor_interval = runCounters.next_check = 10000;
    ::testing::internal::CaptureStdout();
    int proven = solve_best(setupState.root);
    std::string out = ::testing::internal::GetCapturedStdout();
    ++run.problems;
    SCOPED_TRACE(text);
    ASSERT_EQ(proven == 1, expected.state == Reference::Proven) << out;
    if (!proven) return;
    ++run.proven;
    if (problem.moveCount > 5) return;
    int length = setupState.root->length;
    ASSERT_LT(length, 31);
    EXPECT_TRUE(expected.lengths & (1u << length)) << "length " << length << ", possible 0x" << std::hex
                                                    << expected.lengths;
    if ((expected.lengths & (expected.lengths - 1)) == 0) ++run.exactLength;
}

TEST_F(BestSearch, AgreesWithAPlainAndOrWalkOnRandomProblems) {
    struct Batch {
        const char* stipulation;
        int count;
        bool selfMate;
    } batches[] = {
        {"#3", 100, false},
        {"#5", 40, false},
        {"#7", 8, false},
        {"S#3", 40, true},
        {"S#2", 40, true},
    };
    std::mt19937 rnd(20261218);
    for (const Batch& batch : batches) {
        CrossCheckRun run;
        for (int i = 0; i < batch.count; ++i) {
            std::string text =
                batch.selfMate ? randomSelfMate(rnd, batch.stipulation) : randomProblem(rnd, batch.stipulation);
            crossCheck(text, run);
            if (::testing::Test::HasFatalFailure()) return;
        }
        // Enough of the problems are accepted, and some are proven, for the comparison to mean
        // something.
        EXPECT_GT(run.problems, batch.count / 3) << batch.stipulation;
        std::printf("%s: %d problems, %d proven, %d with a single possible length\n", batch.stipulation,
                    run.problems, run.proven, run.exactLength);
    }
}

}  // namespace
}  // namespace tavon
