// The solution analysis against the reference walk of the best-play cross-check: on random small
// problems whose shortest mate takes the stipulated count, the first moves of the listed main
// line and of every annotated line (cooks, non-unique first moves) are exactly the first moves
// that mate in that count.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "analysis/solution_records.h"
#include "analysis/solution_tree.h"
#include "best_reference.h"
#include "base/settings.h"
#include "frame/process_state.h"

namespace tavon {
namespace {

using reference::Reference;

// A move as its entries' kind, origin, destination and promotion.
std::string moveKey(const MoveEntry* move) {
    std::string key;
    int n = move->count > 0 ? move->count : 1;
    for (int i = 0; i < n; ++i) {
        key += char(move[i].kind);
        key += char(move[i].from);
        key += char(move[i].to);
        key += char(move[i].flags & kEntryPromotes);
    }
    return key;
}

// Three or more pieces of one kind in the attacker's hand drop as one group onto every choice of
// squares: the reference walk of such a problem takes minutes under the sanitizers.
bool largeGroupDrop(const std::string& text) {
    size_t plus = text.find('+'), comma = text.find(',');
    if (plus == std::string::npos || comma == std::string::npos || comma < plus) return false;
    std::string hand = text.substr(plus + 1, comma - plus - 1);
    for (size_t i = 0; i + 1 < hand.size(); ++i) {
        if (hand[i] == ' ' || (hand[i] >= '0' && hand[i] <= '9')) continue;
        std::string kind = hand.substr(i, 2);
        int count = 0;
        for (size_t at = hand.find(kind); at != std::string::npos; at = hand.find(kind, at + 2))
            count += (at + 2 < hand.size() && hand[at + 2] >= '2' && hand[at + 2] <= '9') ? hand[at + 2] - '0' : 1;
        if (count >= 3) return true;
        ++i;
    }
    return false;
}

struct CheckRun {
    int problems = 0, compared = 0, cooked = 0;
};

void checkFirstMoves(const std::string& text, CheckRun& run) {
    resetProcessState();
    if (!reference::readBestProblem(text)) return;
    if (!bestAttackerToMove(0)) return;  // the first moves are the defender's
    ++run.problems;
    Reference walk;
    Reference::Result expected = walk.root();
    if (expected.state != Reference::Proven || Reference::lowestLength(expected.lengths) != problem.moveCount)
        return;  // no mate, or a short one (the cook check runs only without one)
    std::set<std::string> mating;
    for (const Reference::FirstMove& first : walk.firstMoves)
        if (first.shortest == problem.moveCount) mating.insert(moveKey(first.move.data()));

    // The cook check stops once the cooks pass the solution limit; the first moves are searched
    // before any deeper ply, so they are complete while they stay within it.
    if (mating.size() > size_t(options.solutionLimit)) return;
    runCounters.monitor_interval = runCounters.next_check = 10000;
    bestSearch.analyse = analyse_solutions;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int proven = solve_best(setupState.root);
    std::string out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    SCOPED_TRACE(text);
    ASSERT_EQ(proven, 1) << out;

    std::set<std::string> found;
    for (int i = 0; i <= solutionRecords.last; ++i) {
        const Node* first = recordNode(solutionRecords.records[i], 1);
        ASSERT_NE(first, nullptr);
        found.insert(moveKey(first->move));
    }
    auto describe = [](const std::set<std::string>& keys) {
        std::string text;
        for (const std::string& key : keys) {
            for (size_t i = 0; i + 3 < key.size(); i += 4) {
                const MoveEntry entry{
                    uint8_t(key[i]), uint8_t(key[i + 1]), uint8_t(key[i + 2]), kNoKind, uint8_t(key[i + 3]), 0, 1};
                text += std::to_string(entry.kind) + ":" +
                        std::to_string(entry.from < 81 ? squareNumber(entry.from) : 0) + ">" +
                        std::to_string(squareNumber(entry.to)) + (entry.flags ? "+" : "") + " ";
            }
            text += "| ";
        }
        return text;
    };
    EXPECT_EQ(found, mating) << "found " << describe(found) << "\nreference " << describe(mating);
    // The main line is listed: it carries no annotation.
    ASSERT_GE(solutionRecords.last, 0) << out;
    EXPECT_EQ(solutionRecords.records[mainRecordIndex()].marks & kAnnotateKinds, 0) << out;
    ++run.compared;
    if (mating.size() > 1) ++run.cooked;
}

TEST(SolutionCheck, FirstMovesOfTheSolutionAndItsCooksAreTheMatesOfTheReference) {
    struct Batch {
        const char* stipulation;
        int count;
        bool selfMate;
    } batches[] = {
        {"#3", 300, false},
        {"#5", 30, false},
    };
    std::mt19937 rnd(20261219);
    for (const Batch& batch : batches) {
        CheckRun run;
        for (int i = 0; i < batch.count; ++i) {
            std::string text = batch.selfMate ? reference::randomSelfMate(rnd, batch.stipulation)
                                              : reference::randomProblem(rnd, batch.stipulation);
            if (largeGroupDrop(text)) continue;
            checkFirstMoves(text, run);
            if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_GT(run.problems, batch.count / 3) << batch.stipulation;
        // Most random problems have no mate or a short one; enough are left to compare.
        if (std::string(batch.stipulation) == "#3") {
            EXPECT_GE(run.compared, 5);
        }
        std::printf("%s: %d problems, %d compared, %d with more than one mating first move\n", batch.stipulation,
                    run.problems, run.compared, run.cooked);
    }
    resetProcessState();
}

}  // namespace
}  // namespace tavon
