#include "search/best_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/driver.h"
#include "search/run_counters.h"
#include "console/text_file.h"
#include "frame/monitor.h"
#include "frame/options.h"
#include "console/platform.h"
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
#include "search/best_judge.h"
#include "search/best_trace.h"
#include "search/pools.h"
#include "best_reference.h"

namespace tavon {
namespace {

using reference::randomProblem;
using reference::randomSelfMate;
using reference::readBestProblem;
using reference::Reference;

// Everything written to the file so far.
std::string fileText(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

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
        {"#5!BSK 43KI +KY KI, 11OU + .", true, 5,
         "19香打 21玉 32金打, or 22玉 33金打 21玉/31玉 and both golds step to 32 and 22 at once"},
        {"#1!BSK 23KI 32GI +FU, 11OU + .", false, 0, "12歩打 is the only mate: a forbidden pawn-drop mate"},
        {"#1!BSK!AF 23KI 32GI +FU, 11OU + .", true, 1, "打歩可 allows it"},
        {"#1!BSK +KI, 11OU + .", false, 0, "one gold alone is taken"},
        {"#1!BSK +KI2, 11OU + .", true, 1, "the group drop: golds on 12 and 13, the lower guarding the upper"},
        {"#1!BSK 23KI 32KI 34KE, 11OU + .", true, 1, "the gold group steps up to 22 and 31; the knight guards 22"},
        {"#1!BSK 32KI +KY, 11OU + .", true, 1, "13香打: 12 on the line, 21 and 22 held by the gold"},
        {"#1!BSK 32KI +KY, 11OU +FU .", false, 0, "12歩打 interposes against every lance drop"},
        {"S#1!BSK 19OU 28FU 29KY 83KI 93KE, 91OU 16KY 17FU + .", true, 1,
         "the defender's only moves are 18歩 and 18歩成, both mate the attacker's king"},
        {"S#3!BSK 19OU 28FU 29KY 83KI 93KE, 91OU 16KY 17FU + .", true, 1,
         "the same position in three: every defender's move mates at once, the length is 1"},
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
    EXPECT_TRUE(expected.lengths & (1u << length))
        << "length " << length << ", possible 0x" << std::hex << expected.lengths;
    if ((expected.lengths & (expected.lengths - 1)) == 0) ++run.exactLength;
}

TEST_F(BestSearch, AgreesWithAPlainAndOrWalkOnRandomProblems) {
    struct Batch {
        const char* stipulation;
        int count;
        bool selfMate;
    } batches[] = {
        {"#3", 100, false}, {"#5", 30, false}, {"#7", 8, false},  {"#4", 12, false},
        {"S#1", 40, true},  {"S#3", 40, true}, {"S#2", 40, true},
    };
    std::mt19937 rnd(20261218);
    for (const Batch& batch : batches) {
        CrossCheckRun run;
        int64_t started = clockMilliseconds();
        for (int i = 0; i < batch.count; ++i) {
            std::string text = batch.selfMate ? randomSelfMate(rnd, batch.stipulation)
                                              : randomProblem(rnd, batch.stipulation);
            crossCheck(text, run);
            if (::testing::Test::HasFatalFailure()) return;
        }
        // Enough of the problems are accepted, and some are proven, for the comparison to mean
        // something.
        EXPECT_GT(run.problems, batch.count / 3) << batch.stipulation;
        double seconds = double(clockMilliseconds() - started) / 1000.0;
        std::printf("%s: %d problems, %d proven, %d with a single possible length, %.1f s\n", batch.stipulation,
                    run.problems, run.proven, run.exactLength, seconds);
    }
}

TEST_F(BestSearch, TraceOfAMateInOne) {
    // /XX3: the root's node line on entry, the word of every judged child, the children's
    // numbers once, and the root's line and separator when it settles.
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(readBestProblem("#1!BSK 13FU +KI, 11OU + ."));
    options.outputFile = file;
    options.x.debug = 3;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(solve_best(setupState.root), 1);
    ::testing::internal::GetCapturedStdout();
    std::string text = fileText(file);
    options.outputFile = nullptr;
    std::fclose(file);
    const char* expected = "--------------------\n"
                           "  0: 初形          (1,1) [∞,∞] 0 0000 0 0\n"
                           "    1: 12歩成<13   疑似逃れ（手数不足）\n"
                           "    1: 12歩<13     疑似逃れ（手数不足）\n"
                           "    1: 22金打      疑似逃れ（手数不足）\n"
                           "    1: 21金打      疑似逃れ（手数不足）\n"
                           "    1: 12金打      詰\n"
                           "    1: 12歩成<13   (∞,0) 1+0=1 6004\n"
                           "    1: 12歩<13     (∞,0) 1+0=1 6004\n"
                           "    1: 22金打      (∞,0) 1+0=1 6004\n"
                           "    1: 21金打      (∞,0) 1+0=1 6004\n"
                           "    1: 12金打      (0,∞) 1+0=1 a004\n"
                           "  0: 初形          (0,∞) [∞,∞] 0+1=1 0008 0 5\n"
                           "--------------------\n";
    EXPECT_EQ(text, expected);
}

TEST_F(BestSearch, TraceWritesNothingWithoutAnOutputFile) {
    ASSERT_TRUE(readBestProblem("#1!BSK 13FU +KI, 11OU + ."));
    options.x.debug = 3;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(solve_best(setupState.root), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("----"), std::string::npos);
}

TEST(BestTrace, NumbersAndMoveTexts) {
    EXPECT_STREQ(trace_number(PN_INFINITY), "∞");
    EXPECT_STREQ(trace_number(PN_INFINITY - 5), "∞-5");
    EXPECT_STREQ(trace_number(PN_INFINITY - 9999), "∞-9999");
    EXPECT_STREQ(trace_number(PN_INFINITY - 10000), "1073731823");
    EXPECT_STREQ(trace_number(0), "0");

    resetProcessState();
    auto entry = [](int kind, int from, int to, uint8_t flags, int count) {
        auto sq = [](int number) { return uint8_t(number == 0 ? kNoSquare : (number / 10 - 1) * 9 + number % 10 - 1); };
        return MoveEntry{uint8_t(kind), sq(from), sq(to), kNoKind, flags, 0, uint8_t(count)};
    };
    MoveEntry pawn[] = {entry(1, 35, 34, 0, 1)};
    MoveEntry promoted[] = {entry(1, 35, 34, kEntryPromotes, 1)};
    MoveEntry drop[] = {entry(5, 0, 52, 0, 1)};
    MoveEntry group[] = {entry(5, 23, 22, kEntryCompound, 3), entry(5, 32, 31, kEntryCompound, 3),
                         entry(5, 99, 99, kEntryCompound, 3)};
    MoveEntry groupDrop[] = {entry(5, 0, 12, kEntryCompound, 2), entry(5, 0, 13, kEntryCompound, 2)};
    EXPECT_STREQ(trace_move_text(nullptr, 0), "初形");
    EXPECT_STREQ(trace_move_text(&nullMoveEntry, 0), "初形");
    EXPECT_STREQ(trace_move_text(pawn, 1), "34歩<35");
    EXPECT_STREQ(trace_move_text(promoted, 1), "34歩成<35");
    EXPECT_STREQ(trace_move_text(drop, 1), "52金打");
    EXPECT_STREQ(trace_move_text(group, 1), "(22金<23,31金<32,99金居)");
    EXPECT_STREQ(trace_move_text(groupDrop, 1), "(12金打,13金打)");
    // The same destination as the move one ply up on the path: "同".
    Node* nodes[3] = {nullptr, nullptr, nullptr};
    Node up{};
    MoveEntry before[] = {entry(5, 0, 34, 0, 1)};
    up.move = before;
    nodes[1] = &up;
    setupState.nodes = nodes;
    EXPECT_STREQ(trace_move_text(pawn, 2), "34同歩<35");
    EXPECT_STREQ(trace_move_text(drop, 2), "52金打");
    setupState.nodes = nullptr;
    resetProcessState();
}

TEST_F(BestSearch, NodeTableKeepsTheBetterKnownResult) {
    allocateNodeTables();
    auto make = [](uint32_t proof, uint32_t disproof, uint16_t length) {
        Node* node = node_alloc(0);
        node->ply = 3;
        node->board_key = 0x1234;
        node->hand_key = 7;
        node->proof = proof;
        node->disproof = disproof;
        node->length = length;
        return node;
    };
    Node* stored = make(0, PN_INFINITY, 4);
    EXPECT_TRUE(node_table_enter(stored, false));
    EXPECT_EQ(stored->flags & kNodeInDefenderTable, kNodeInDefenderTable);
    EXPECT_FALSE(node_table_enter(stored, false));  // already entered
    struct Case {
        uint32_t proof, disproof;
        uint16_t length;
        uint16_t storedAfter;
    } cases[] = {
        {0, PN_INFINITY, 6, 4},  // proven, longer: the stored mate stays
        {0, PN_INFINITY, 2, 2},  // proven, shorter: taken over
        {PN_INFINITY, 0, 9, 2},  // disproven against a proven entry: stays
    };
    for (const Case& c : cases) {
        Node* other = make(c.proof, c.disproof, c.length);
        EXPECT_FALSE(node_table_enter(other, false));
        EXPECT_EQ(stored->length, c.storedAfter);
        EXPECT_EQ(other->flags & (kNodeInDefenderTable | kNodeInAttackerTable), 0);
        node_release(other);
    }
    // A lookup copies the entry's result; a different repeat count is another entry.
    Node* probe = make(1, 1, kLengthUnknown);
    EXPECT_EQ(node_table_lookup(probe, false), stored);
    EXPECT_TRUE(nodeProven(probe));
    EXPECT_EQ(probe->length, 2);
    Node* repeated = make(1, 1, kLengthUnknown);
    repeated->repeat_count = 1;
    EXPECT_EQ(node_table_lookup(repeated, false), nullptr);
    EXPECT_EQ(node_table_lookup(probe, true), nullptr);  // the other table
    // Retiring a settled entered node keeps it findable on the cache list; pass 7 frees it.
    node_retire(stored);
    EXPECT_EQ(pools.cacheNodes, stored);
    EXPECT_EQ(node_table_lookup(repeated == nullptr ? probe : make(1, 1, kLengthUnknown), false), stored);
    node_table_maintain(7);
    EXPECT_EQ(pools.cacheNodes, nullptr);
    EXPECT_EQ(node_table_find_keys(false, 3, 0x1234, 7), nullptr);
}

TEST_F(BestSearch, RepliesAreOrderedByCategory) {
    Node parent{};
    Node replies[6]{};
    const uint16_t flags[6] = {
        0, kNodeDropCategory1, kNodeChecksAttacker, 0, kNodeChecksAttacker | kNodeDropCategory3, kNodeLandsOnLast};
    for (int i = 0; i < 6; ++i) {
        replies[i].flags = flags[i];
        replies[i].ply = uint16_t(i);
        replies[i].next_sibling = i < 5 ? &replies[i + 1] : nullptr;
    }
    parent.first_child = &replies[0];
    order_replies(&parent);
    std::vector<int> order;
    for (Node* child = parent.first_child; child; child = child->next_sibling) order.push_back(child->ply);
    // Checking replies (reversed), landing, the drop categories, then the rest in their order.
    EXPECT_EQ(order, (std::vector<int>{4, 2, 5, 1, 0, 3}));
}

// A search that needs two node chunks, allowed one: the shortage handling prunes the tree and
// reclaims the cache, and the search ends as it does with memory to spare. The verbose level
// shows the memory report before and after.
TEST_F(BestSearch, NodeShortageIsHandledByPruning) {
    const char* text = "#9!BSK +HI KA, 55OU + .";
    EXPECT_FALSE(solve(text));
    EXPECT_EQ(pools.nodeChunks, 2);
    resetProcessState();
    ASSERT_TRUE(readBestProblem(text));
    pools.nodeChunkLimit = 1;
    options.x.V = 9;
    runCounters.monitor_interval = runCounters.next_check = 10000;
    ::testing::internal::CaptureStdout();
    int proven = solve_best(setupState.root);
    std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(proven, 0);
    EXPECT_TRUE(nodeDisproven(setupState.root));
    EXPECT_EQ(pools.nodeChunks, 1);
    size_t before = report.find("ノード不足発生時\n  free-node:");
    ASSERT_NE(before, std::string::npos) << report.substr(0, 2000);
    // Every node is on a list or in the tree.
    EXPECT_NE(report.find("      total:     100,000 / 100,000\n", before), std::string::npos)
        << report.substr(before, 800);
}

// The driver's sequential search over 1 to 5 moves: no mate in 1, so 3 is searched (from a root
// searched afresh) and the search stops there with its length; 5 is never searched.
TEST_F(BestSearch, SequentialSearchStopsAtTheFirstLengthWithAMate) {
    ASSERT_TRUE(readBestProblem("#!BSK 33KE 24FU +KI HI, 11OU + ##1-5"));
    EXPECT_EQ(problem.moveCount, 1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_search();
    out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("1手検索"), std::string::npos);
    EXPECT_NE(out.find("3手検索"), std::string::npos);
    EXPECT_EQ(out.find("5手検索"), std::string::npos);
    EXPECT_NE(out.find("まで 3手\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("不詰"), std::string::npos);
    EXPECT_NE(out.find("検討完了"), std::string::npos);
    EXPECT_EQ(err, "");
    EXPECT_EQ(problem.moveCount, 3);
    // The solution and its seven cooks (the rook dropped on 41 to 91, the gold on 21).
    EXPECT_EQ(runCounters.solution_count, 8u);
}

TEST_F(BestSearch, NoMateInTheWholeRangeIsNotMate) {
    ASSERT_TRUE(readBestProblem("#!BSK 13FU +GI, 11OU + ##1-3"));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_search();
    out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("3手検索"), std::string::npos);
    EXPECT_NE(out.find("不詰\n"), std::string::npos);
    EXPECT_EQ(out.find("まで"), std::string::npos);
}

// Listing mode (/T2): every line to ply 2 once, in the order of the children, the nodes at ply 2
// ending the line; the driver ends with the end of the trace instead of a verdict.
TEST_F(BestSearch, ListingModePrintsEveryLineToItsDepth) {
    ASSERT_TRUE(readBestProblem("#3!BSK 33KE 24FU +KI HI, 11OU + ."));
    options.traceLevel = 2;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_search();
    out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(" 1: 21金打\n   2: 12玉<11\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 1: 12金打\n   2: 同玉<11\n"), std::string::npos);
    EXPECT_NE(out.find("トレース終了"), std::string::npos);
    EXPECT_EQ(out.find("不詰"), std::string::npos);
    EXPECT_EQ(out.find(" 3: "), std::string::npos);  // nothing beyond the depth
    int lines = 0;
    for (size_t at = out.find(" 1: "); at != std::string::npos; at = out.find(" 1: ", at + 1)) ++lines;
    // 21桂成, rook drops on 91-21 and on 19-12, golds on 22, 21 and 12.
    EXPECT_EQ(lines, 20) << out;
}

// The strong defence refutes defender nodes early; it never changes a verdict or a length. With
// /XE the interpositions of two golds and two silvers (category 3) are searched in full, the
// refuting reply stays the node's only child, and the driver shows the counters.
TEST_F(BestSearch, StrongDefenceRefutesEarlyWithoutChangingTheResult) {
    const char* text = "#3!BSK 23GI +HI KA, 11OU +KI2 GI2 .";
    ASSERT_TRUE(solve(text));
    const int length = rootLength();
    EXPECT_EQ(runCounters.strongRefuted[3], 0u);
    resetProcessState();
    FILE* file = std::tmpfile();
    ASSERT_TRUE(readBestProblem(text));
    options.x.E = true;
    options.x.debug = 1;
    options.outputFile = file;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_search();
    out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    std::string trace = fileText(file);
    options.outputFile = nullptr;
    std::fclose(file);
    EXPECT_TRUE(nodeProven(setupState.root));
    EXPECT_EQ(rootLength(), length);
    EXPECT_GT(runCounters.strongRefuted[3], 0u);
    EXPECT_GE(runCounters.strongTested[3], runCounters.strongRefuted[3]);
    EXPECT_NE(trace.find("逃れ（受方強受）\n"), std::string::npos);
    char row[64];
    std::snprintf(row, sizeof row, " 　　重合：%7u / %7u\n", runCounters.strongTested[3], runCounters.strongRefuted[3]);
    EXPECT_NE(out.find(std::string("【強受状況】\n") + row), std::string::npos) << out;
}

// A rook shuttling its checks against a king that steps back and forth: without HAS the
// repeated positions of the line are set aside as pending (and reopened); with HAS the checks
// that repeat a position within the run of checks are dropped, unless /XL allows a repetition.
TEST_F(BestSearch, RepeatedChecksFollowTheSwitches) {
    struct Case {
        bool has;
        int allowance;
        bool perpetualWords;
        bool pendingWords;
    } cases[] = {
        {false, kXLOff, false, true},
        {true, kXLOff, true, false},
        {true, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "HAS " << c.has << " /XL " << c.allowance);
        resetProcessState();
        if (c.has) options.searchSwitches |= kSearchHAS;
        options.x.L = c.allowance;
        ASSERT_TRUE(readBestProblem("#7!BSK 59KI +HI, 51OU + ."));
        FILE* file = std::tmpfile();
        options.outputFile = file;
        options.x.debug = 1;
        ::testing::internal::CaptureStdout();
        int proven = solve_best(setupState.root);
        ::testing::internal::GetCapturedStdout();
        std::string trace = fileText(file);
        options.outputFile = nullptr;
        std::fclose(file);
        EXPECT_EQ(proven, 0);
        EXPECT_EQ(trace.find("連続王手ループ") != std::string::npos, c.perpetualWords);
        EXPECT_EQ(trace.find("保留（ループ）") != std::string::npos, c.pendingWords);
    }
}

// The maintenance passes over a solved tree: pass 1 empties the tables keeping copies of the
// settled nodes aside, pass 9 enters the copies again, pass 7 frees them.
TEST_F(BestSearch, MaintenancePassesMoveSettledNodesBetweenTablesAndLists) {
    ASSERT_TRUE(solve("#3!BSK 33KE 24FU +KI HI, 11OU + ."));
    Node* root = setupState.root;
    ASSERT_EQ(node_table_find_keys(true, 0, root->board_key, root->hand_key), root);
    node_table_maintain(1);
    EXPECT_EQ(node_table_find_keys(true, 0, root->board_key, root->hand_key), nullptr);
    EXPECT_EQ(root->flags & (kNodeInAttackerTable | kNodeInDefenderTable), 0);
    size_t copies = nodeListLength(pools.backupNodes);
    EXPECT_GT(copies, 10u);
    node_table_maintain(9);
    EXPECT_EQ(pools.backupNodes, nullptr);
    Node* copy = node_table_find_keys(true, 0, root->board_key, root->hand_key);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, root);
    EXPECT_TRUE(nodeProven(copy));
    EXPECT_EQ(copy->length, 3);
    EXPECT_EQ(nodeListLength(pools.cacheNodes), copies);
    size_t freeBefore = freeNodeCount();
    node_table_maintain(7);
    EXPECT_EQ(pools.cacheNodes, nullptr);
    EXPECT_EQ(freeNodeCount(), freeBefore + copies);
    EXPECT_EQ(node_table_find_keys(true, 0, root->board_key, root->hand_key), nullptr);
}

// A given move sequence: the first move of a solution keeps the mate; a first move that fails
// leaves every other child outside the sequence and the root cannot be proven.
TEST_F(BestSearch, GivenMovesRestrictTheAttackersChoice) {
    EXPECT_TRUE(solve("/EMOVES=21KI打\n#3!BSK 33KE 24FU +KI HI, 11OU + ."));
    EXPECT_EQ(rootLength(), 3);
    const Node* outside = childByMove(setupState.root, "14飛打");
    ASSERT_NE(outside, nullptr);
    EXPECT_TRUE(nodeExcluded(outside));
    EXPECT_EQ(outside->flags & kNodeOutsideGiven, kNodeOutsideGiven);
    resetProcessState();
    EXPECT_FALSE(solve("/EMOVES=12KI打\n#3!BSK 33KE 24FU +KI HI, 11OU + ."));
}

// The hand loss: 12銀打 同玉 11金打 同玉 stands the board as it began with two pieces fewer in the
// attacker's hand and no attacker's king; the defender's node is an escape at once.
TEST_F(BestSearch, HandLossIsAnEscape) {
    ASSERT_TRUE(readBestProblem("#5!BSK +KI GI, 11OU + ."));
    FILE* file = std::tmpfile();
    options.outputFile = file;
    options.x.debug = 1;
    ::testing::internal::CaptureStdout();
    int proven = solve_best(setupState.root);
    ::testing::internal::GetCapturedStdout();
    std::string trace = fileText(file);
    options.outputFile = nullptr;
    std::fclose(file);
    EXPECT_EQ(proven, 0);
    EXPECT_NE(trace.find("  3: 11金打        疑似逃れ（持駒損攻め）\n"), std::string::npos);
}

// The search monitor (key M) shows every child search down to its level: "探索入" with the
// child's numbers and the thresholds of its ply before, "探索戻" with its numbers before and
// after, nested as the searches are.
TEST_F(BestSearch, MonitorShowsTheChildSearchesToItsLevel) {
    ASSERT_TRUE(readBestProblem("#3!BSK 33KE 24FU +KI HI, 11OU + ."));
    monitor.monitorOn = true;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(solve_best(setupState.root), 1);
    out = ::testing::internal::GetCapturedStdout();
    // The thresholds above 8,388,608 read "∞-1" (the disproof threshold of ply 1 is ∞ - 19).
    EXPECT_NE(out.find("探索入：  1手目 31飛打    (1, 1) [2, ∞-1]\n"), std::string::npos) << out.substr(0, 3000);
    EXPECT_NE(out.find("探索戻：  1手目 31飛打    (2, 1)←(1, 1)\n"), std::string::npos);
    size_t in = out.find("探索入：  1手目 21飛打    (1, 1) [2, ∞-1]\n");
    ASSERT_NE(in, std::string::npos);
    size_t deeper = out.find("探索入：  2手目 12玉<11   (1, 1) [2, ∞-1]\n", in);
    size_t back = out.find("探索戻：  2手目 12玉<11   (0, ∞)←(1, 1)\n", deeper);
    size_t out1 = out.find("探索戻：  1手目 21飛打    (0, ∞)←(1, 1)\n", back);
    EXPECT_NE(deeper, std::string::npos);
    EXPECT_NE(back, std::string::npos);
    EXPECT_NE(out1, std::string::npos);
}

// Pass 2 keeps in the tables fresh copies of the settled nodes whose line fits the move count;
// pass 8 frees the copies pass 1 set aside.
TEST_F(BestSearch, MaintenancePassesTwoAndEight) {
    const char* text = "#3!BSK 33KE 24FU +KI HI, 11OU + .";
    ASSERT_TRUE(solve(text));
    Node* root = setupState.root;
    node_table_maintain(1);
    size_t backup = nodeListLength(pools.backupNodes);
    EXPECT_GT(backup, 10u);
    size_t freeBefore = nodeListLength(pools.freeNodes);
    node_table_maintain(8);
    EXPECT_EQ(pools.backupNodes, nullptr);
    EXPECT_EQ(nodeListLength(pools.freeNodes), freeBefore + backup);

    resetProcessState();
    ASSERT_TRUE(solve(text));
    root = setupState.root;
    node_table_maintain(2);
    Node* copy = node_table_find_keys(true, 0, root->board_key, root->hand_key);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, root);
    EXPECT_EQ(copy->length, 3);
    EXPECT_EQ(root->flags & (kNodeInAttackerTable | kNodeInDefenderTable), 0);
    EXPECT_GT(nodeListLength(pools.cacheNodes), 10u);
    // Under a shorter move count the root's line (0 + 3 plies) no longer fits.
    problem.moveCount = 1;
    node_table_maintain(2);
    EXPECT_EQ(node_table_find_keys(true, 0, root->board_key, root->hand_key), nullptr);
}

// A regular expression that matches the text as it is (CP932 bytes may be regex characters).
std::string literalPattern(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::strchr("\\[](){}.*+?^$|", c) && c != '\0') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The same with a tree whose open frontier fills the pool: nothing to prune, the run ends with
// the node area's allocation error.
TEST(BestSearchDeathTest, NodeShortageWithNothingToPruneEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            resetProcessState();
            if (!readBestProblem("#11!BSK 13FU +KI GI HI KA, 21OU +FU KY KE .")) std::exit(1);
            pools.nodeChunkLimit = 1;
            runCounters.monitor_interval = runCounters.next_check = 10000;
            solve_best(setupState.root);
            std::exit(0);
        },
        ::testing::ExitedWithCode(9), literalPattern("ノード構造体領域メモリ割当てエラー"));
}

}  // namespace
}  // namespace tavon
