#include "frame/process_state.h"
#include "search/help_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "search/run_counters.h"
#include "console/text_file.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "search/children.h"
#include "rules/make_move.h"
#include "search/escape_table.h"
#include "search/keys.h"
#include "search/mate_test.h"
#include "search/no_move_memo.h"
#include "search/path_table.h"
#include "search/pools.h"

namespace tavon {
namespace {

void resetAll() { resetProcessState(); }

// One elementary move as "kind:from>to" with "+" for a promotion; squares by their numbers, a
// drop from "00". A line is its moves joined by " ".
std::string entryText(const MoveEntry& e) {
    char text[32];
    int from = e.from == kNoSquare ? 0 : squareNumber(e.from);
    std::snprintf(text, sizeof text, "%d:%02d>%02d%s", e.kind, from, squareNumber(e.to),
                  (e.flags & kEntryPromotes) ? "+" : "");
    return text;
}

// A compound move's entries sorted, so that a move reads the same whatever the entry order.
std::string moveKey(const MoveEntry* move) {
    std::vector<std::string> parts;
    for (int i = 0; i < move[0].count; ++i) parts.push_back(entryText(move[i]));
    std::sort(parts.begin(), parts.end());
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ",") + part;
    return text;
}

std::vector<std::string>* collected = nullptr;

void collectSolution(const Position* final) {
    std::string line;
    for (int ply = 1; ply <= final->ply; ++ply) {
        line += (ply > 1 ? " " : "") + moveKey(setupState.positions[ply]->lastMove);
    }
    if (final->ply == 0) line = "(0)";
    collected->push_back(line);
}

class HelpSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAll();
        collected = &solutions;
    }
    void TearDown() override {
        collected = nullptr;
        resetAll();
    }

    // Reads and sets up the problem, then searches it with the given solution limit.
    void solve(const std::string& text, int limit = 1000) {
        TextFile* file = textFromBytes(text + "\n");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int answer = readProblem(file, kDisplayNormal);
        textClose(file);
        if (answer != 0) {
            out = ::testing::internal::GetCapturedStdout();
            err = ::testing::internal::GetCapturedStderr();
            FAIL() << "refused: " << err << out;
        }
        options.solutionLimit = limit;
        runCounters.monitor_interval = 100000;
        runCounters.next_check = 100000;
        helpSearch.solutionObserver = collectSolution;
        solve_help(setupState.root);
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
    }

    std::set<std::string> solutionSet() const { return {solutions.begin(), solutions.end()}; }

    std::vector<std::string> solutions;
    std::string out, err;
};

// Gold 1:05, pawn 1:01, king 14; squares as numbers.
TEST_F(HelpSearch, MateInOneByTheOnlyProtectedDrop) {
    // 12金打 is protected by the pawn; every other check leaves the king a capture or a flight.
    solve("H#1!BSK 13FU +KI, 11OU + .");
    EXPECT_EQ(solutions, std::vector<std::string>{"5:00>12"}) << out;
    EXPECT_EQ(runCounters.solution_count, 1u);
}

TEST_F(HelpSearch, GroupDropOfTwoGolds) {
    // Both golds in hand are dropped at once. Mates: one gold on 12 (guarded by the pawn, its
    // partner anywhere else); or a gold on 21 guarded by the other on 22, 31 or 32; or a gold on
    // 22 guarded by the other on 23, 32 or 33.
    solve("H#1!BSK 13FU +KI2, 11OU + .");
    std::set<std::string> expected;
    auto add = [&](int a, int b) {
        std::string x = "5:00>" + std::to_string(a), y = "5:00>" + std::to_string(b);
        expected.insert(x < y ? x + "," + y : y + "," + x);
    };
    for (int file = 1; file <= 9; ++file) {
        for (int rank = 1; rank <= 9; ++rank) {
            int square = file * 10 + rank;
            if (square != 11 && square != 12 && square != 13) add(12, square);
        }
    }
    for (int partner : {22, 31, 32}) add(21, partner);
    for (int partner : {23, 32, 33}) add(22, partner);
    ASSERT_EQ(expected.size(), 84u);
    EXPECT_EQ(solutionSet(), expected);
    EXPECT_EQ(solutions.size(), 84u);  // each found once
}

TEST_F(HelpSearch, SolutionLimitStopsTheSearch) {
    solve("H#1!BSK 13FU +KI2, 11OU + .", 5);
    EXPECT_EQ(solutions.size(), 5u);
    EXPECT_EQ(runCounters.solution_count, 5u);
}

TEST_F(HelpSearch, SelfMateInOneByTheDefendersProtectedDrop) {
    // The mirror image of the mate in one: the defender's gold drop on 18, guarded by its pawn on
    // 17, is the only reply that mates the attacker's king on 19. No defender's king is needed.
    solve("HS#1!BSK 19OU , 17FU +KI .");
    EXPECT_EQ(solutions, std::vector<std::string>{"5:00>18"}) << out;
}

TEST_F(HelpSearch, SelfStalemateInOne) {
    // The attacker's king on 19 has the flights 18, 28 and 29; the silver on 38 holds 29, and the
    // gold stalemates by covering 18 and 28 from 27 or from 17 without checking.
    solve("HS=1!BSK 19OU , 26KI 38GI + .");
    EXPECT_EQ(solutionSet(), (std::set<std::string>{"5:26>27", "5:26>17"})) << out;
    EXPECT_EQ(solutions.size(), 2u);
}

TEST_F(HelpSearch, PawnDropMateConditions) {
    // 12歩打 is the only mating check: illegal by default, the goal under 打歩 and 単純打歩.
    struct Case {
        const char* text;
        size_t count;
    } cases[] = {
        {"H#1!BSK 23KI 32GI +FU, 11OU + .", 0},
        {"H#1!BSK!F 23KI 32GI +FU, 11OU + .", 1},
        {"H#1!BSK!SF 23KI 32GI +FU, 11OU + .", 1},
        {"H#1!BSK!AF 23KI 32GI +FU, 11OU + .", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        resetAll();
        solutions.clear();
        collected = &solutions;
        solve(c.text);
        EXPECT_EQ(solutions.size(), c.count) << ::testing::PrintToString(solutions);
        if (c.count == 1) {
            EXPECT_EQ(solutions[0], "1:00>12");
        }
    }
}

TEST_F(HelpSearch, GivenMovesRestrictTheLines) {
    solve("/EMOVES=22GI打\nH#3!BSK +GI KI , 11OU .");
    EXPECT_EQ(solutions.size(), 1u) << err;
    solutions.clear();
    resetAll();
    collected = &solutions;
    solve("/EMOVES=23GI打\nH#3!BSK +GI KI , 11OU .");
    EXPECT_TRUE(solutions.empty()) << ::testing::PrintToString(solutions);
}

// Every H# line by a plain depth-first walk of the generators without any table: the reference
// the search must agree with wherever no position can repeat.
struct NaiveHelpMate {
    int moveCount;
    std::vector<std::string> lines;
    std::vector<std::string> current;

    static bool mated(Position* p) {
        return (p->checkFlags & kCheckDefenderKing) && defenderHasNoMove(p) && mate_accepted(p) == kLegal;
    }
    void found() {
        std::string line;
        for (const std::string& move : current) line += (line.empty() ? "" : " ") + move;
        lines.push_back(line);
    }
    void walk(Position* p, int ply) {
        bool attackerToMove = !(p->flags & kFlagDefenderToMove);
        if (ply >= moveCount) {
            if (!attackerToMove && mated(p)) found();
            return;
        }
        Node* node = node_alloc(0);
        node->ply = static_cast<uint16_t>(ply);
        p->childCount = 0;
        if (attackerToMove) {
            if (p->defenderKingSquare == kNoSquare) {
                node_release(node);
                return;
            }
            generateAttackerMoves(node, p);
        } else {
            generateDefenderMoves(node, p);
        }
        if (!attackerToMove && !node->first_child && mated(p)) found();
        for (Node* child = node->first_child; child; child = child->next_sibling) {
            Position* c = nodePosition(child);
            keys_step(*p, *c);
            setupState.positions[ply + 1] = c;
            current.push_back(moveKey(child->move));
            walk(c, ply + 1);
            current.pop_back();
        }
        setupState.positions[ply + 1] = nullptr;
        Node* child = node->first_child;
        while (child) {
            Node* next = child->next_sibling;
            position_free(nodePosition(child));
            child->position_or_chain.position = nullptr;
            node_release(child);
            child = next;
        }
        node_release(node);
    }
};

struct CrossCheckCase {
    const char* problemText;
    size_t expectedAtLeast;  // solutions known on the board
};

TEST_F(HelpSearch, AgreesWithAPlainWalkOfTheGenerators) {
    const CrossCheckCase cases[] = {
        // 22銀打 12玉 13金打 (the 13 gold guarded by the silver), among others.
        {"H#3!BSK +GI KI , 11OU .", 1},
        {"H#3!BSK 33KI 22FU +KI GI, 11OU 13KY .", 1},
        // Two golds on the board move as one group.
        {"H#3!BSK 23KI 25KI 13FU +GI, 11OU + .", 0},
        {"H#5!BSK 13FU 33KI +KI, 11OU 31KE + .", 0},
        // The defender moves first; 91歩-92 then 12金打 mates before the last ply.
        {"H#4!BSK 13FU +KI, 11OU 91FU + .", 1},
        // 手数指定: no mate before the last ply counts, and no probe cuts.
        {"H#4!BSK!JD 13FU +KI, 11OU 91FU + .", 0},
        // 全ボカスカ: the two pawns move as one group.
        {"H#3!FBSK 13FU 33FU 24KE +KI, 11OU + .", 0},
        // 駒余り禁: two golds in hand with one attacker's move left still leave an empty hand
        // when both are dropped at once.
        {"H#3!BSK!NPL 13FU 33KE +KI2, 11OU + .", 1},
        // Five plies against a full defender's hand: transpositions meet the escape tables.
        // 22銀打 12玉 13銀生 11玉 21金打 (the gold guarded by the knight) is one of the lines.
        {"H#5!BSK 33KE +GI KI , 11OU .", 1},
    };
    for (const CrossCheckCase& c : cases) {
        SCOPED_TRACE(c.problemText);
        resetAll();
        solutions.clear();
        collected = &solutions;
        solve(c.problemText);
        std::multiset<std::string> searched(solutions.begin(), solutions.end());

        // The same problem walked plainly.
        resetAll();
        TextFile* file = textFromBytes(std::string(c.problemText) + "\n");
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(readProblem(file, kDisplayNormal), 0);
        ::testing::internal::GetCapturedStdout();
        textClose(file);
        NaiveHelpMate naive{problem.moveCount, {}, {}};
        naive.walk(nodePosition(setupState.root), 0);
        std::multiset<std::string> walked(naive.lines.begin(), naive.lines.end());

        EXPECT_GE(walked.size(), c.expectedAtLeast);
        EXPECT_EQ(searched, walked);
        EXPECT_EQ(std::set<std::string>(solutions.begin(), solutions.end()).size(), solutions.size());
    }
}

TEST_F(HelpSearch, AMateBeforeTheLastPlyIsASolutionUnlessTheCountIsExact) {
    solve("H#4!BSK 13FU +KI, 11OU 91FU + .");
    EXPECT_EQ(solutionSet().count("1:91>92 5:00>12"), 1u) << ::testing::PrintToString(solutions);
    solutions.clear();
    resetAll();
    collected = &solutions;
    solve("H#4!BSK!JD 13FU +KI, 11OU 91FU + .");
    for (const std::string& line : solutions) EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 3) << line;
}

TEST_F(HelpSearch, TheSampleSolutionIsAmongTheLines) {
    solve("H#3!BSK +GI KI , 11OU .");
    // 22銀打 12玉 13金打.
    EXPECT_EQ(solutionSet().count("4:00>22 14:11>12 5:00>13"), 1u) << ::testing::PrintToString(solutions);
}

TEST_F(HelpSearch, PerpetualChecksCountedAlongTheLine) {
    // A line of seven positions; the child at ply 6 is an attacker's check.
    Position line[7];
    Position* slots[7 + kPlyMargin] = {};
    for (int ply = 0; ply < 7; ++ply) {
        line[ply] = emptyTemplate;
        line[ply].ply = static_cast<uint16_t>(ply);
        line[ply].board_key = 100 + ply;
        line[ply].hand_key = 0;
        line[ply].checkFlags = kCheckDefenderKing;  // every position reached by an attacker's check
        slots[ply] = &line[ply];
    }
    setupState.positions = slots;
    Position child = line[6];
    child.board_key = 7;
    line[4].board_key = line[2].board_key = 7;  // the child repeats twice within the checks

    struct Case {
        int allowance;
        bool repeats;
    } cases[] = {{kXLOff, true}, {0, true}, {1, true}, {2, false}, {kXLUnlimited, false}};
    for (const Case& c : cases) {
        options.x.L = c.allowance;
        EXPECT_EQ(checkRepeatsOnPath(&child, true), c.repeats) << c.allowance;
    }
    options.x.L = 1;
    // The walk stops at the first position not reached by a check of the same side.
    line[4].checkFlags = 0;
    line[4].board_key = 100;
    EXPECT_FALSE(checkRepeatsOnPath(&child, true));
    line[4].checkFlags = kCheckDefenderKing;
    EXPECT_FALSE(checkRepeatsOnPath(&child, true));  // only ply 2 repeats now: within 1
    options.x.L = 0;
    EXPECT_TRUE(checkRepeatsOnPath(&child, true));
    // A defender's check looks at the defender's check bit.
    EXPECT_FALSE(checkRepeatsOnPath(&child, false));
    for (Position& p : line) p.checkFlags = kCheckAttackerKing;
    EXPECT_TRUE(checkRepeatsOnPath(&child, false));
    // Before ply 2 there is nothing to repeat.
    child.ply = 1;
    EXPECT_FALSE(checkRepeatsOnPath(&child, false));
    setupState.positions = nullptr;
}

TEST_F(HelpSearch, TheRootStandsInThePathTableOfItsSide) {
    // H# with an even count: the defender moves first, so the root is a defender-to-move position.
    TextFile* file = textFromBytes("H#4!BSK 13FU +KI, 11OU + .\n");
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(readProblem(file, kDisplayNormal), 0);
    ::testing::internal::GetCapturedStdout();
    textClose(file);
    const Position& root = *nodePosition(setupState.root);
    EXPECT_TRUE(path_contains(true, root.board_key, root.hand_key));
    EXPECT_FALSE(path_contains(false, root.board_key, root.hand_key));
    // The same position met again deeper on the line is cut, with the escape tables not looked up.
    escapeTables.attacker.used = escapeTables.defender.used = false;
    EXPECT_EQ(mhe_probe(root, 2, 4), 0);
    EXPECT_EQ(path_remove(root), 1);  // what the ply-2 probe entered
    EXPECT_EQ(mhe_probe(root, 4, 4), 1);
    EXPECT_EQ(escapeTables.attacker.entryCount, 1000000u);
    EXPECT_EQ(escapeTables.defender.entryCount, 1000000u);
}

// Rook 7 (dragon 23), gold 5, pawn 1, king 14.
TEST_F(HelpSearch, PerpetualCheckLineNeedsHASAndTheAllowance) {
    // 31飛 22玉 32飛 11玉 31飛 12玉 13金打: the position after 31飛 comes back at ply 5, every
    // attacker's move between being a check. Without 手数指定 the path table cuts the repeat.
    // With 手数指定 no probe cuts it, so HAS and the /XL allowance alone decide. The same line
    // with 31飛成 on the fifth ply repeats nothing and stands whenever probes do not cut.
    const std::string repeated = "7:33>31 14:11>22 7:31>32 14:22>11 7:32>31 14:11>12 5:00>13";
    const std::string promoted = "7:33>31 14:11>22 7:31>32 14:22>11 7:32>31+ 14:11>12 5:00>13";
    const std::string direct = "7:33>31 14:11>12 5:00>13";
    struct Case {
        const char* problemText;
        uint32_t switches;
        int allowance;
        bool repeatedFound;
    } cases[] = {
        {"H#7!BSK 33HI 14FU +KI, 11OU + .", 0, kXLOff, false},
        {"H#7!BSK 33HI 14FU +KI, 11OU + .", 0, 1, false},  // the allowance alone lifts no cut
        {"H#7!BSK!JD 33HI 14FU +KI, 11OU + .", 0, kXLOff, true},
        {"H#7!BSK!JD 33HI 14FU +KI, 11OU + .", kSearchHAS, kXLOff, false},
        {"H#7!BSK!JD 33HI 14FU +KI, 11OU + .", kSearchHAS, 0, false},
        {"H#7!BSK!JD 33HI 14FU +KI, 11OU + .", kSearchHAS, 1, true},
        {"H#7!BSK!JD 33HI 14FU +KI, 11OU + .", kSearchHAS, kXLUnlimited, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.problemText << " switches " << c.switches << " allowance " << c.allowance);
        resetAll();
        solutions.clear();
        collected = &solutions;
        options.searchSwitches = c.switches;
        options.x.L = c.allowance;
        solve(c.problemText);
        bool exact = std::strstr(c.problemText, "!JD") != nullptr;
        std::set<std::string> found = solutionSet();
        EXPECT_EQ(found.count(repeated), c.repeatedFound ? 1u : 0u);
        EXPECT_EQ(found.count(direct), exact ? 0u : 1u);
        if (exact) {
            EXPECT_EQ(found.count(promoted), 1u);
        }
        EXPECT_EQ(found.size(), solutions.size());
    }
}

// The memo of the existence tests answers as the tests do and leaves every count as the tests
// leave it: the same search without the memo finds the same lines in the same order, expands
// the same positions (nested tests of the drop-mate rule among them) and adds the same rules
// counters. The cases take the memo through the drop-mate rule's nested tests (the defender's
// pawn drops check the attacker's king), 打歩, the self-mates and the self-stalemate, and the
// perpetual-check walks under HAS and YAS, whose answers rest on the line.
TEST_F(HelpSearch, RememberedExistenceTestsChangeNothing) {
    struct Case {
        const char* problemText;
        uint32_t switches;
        int allowance;
    } cases[] = {
        {"H#3!BSK 19OU 13FU +KI GI, 11OU +FU2 .", 0, kXLOff},
        {"H#3!F!BSK 35KI 45KI 65KI 99OU 29KY +GI2 FU, 52OU 43FU 63FU +FU2 .", 0, kXLOff},
        {"HS#3!BSK 19OU 28KI, 17FU 51OU +KI2 .", 0, kXLOff},
        {"HS=3!BSK 11OU, 13FU 23KI 99OU +KI FU .", 0, kXLOff},
        {"H#7!BSK!JD 33HI 14FU +KI, 11OU + .", kSearchHAS, 1},
        {"H#5!BSK!JD 19OU 33HI 14FU +KI, 11OU +FU .", kSearchHAS | kSearchYAS, 0},
    };
    uint64_t recalled = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problemText);
        struct Run {
            std::vector<std::string> lines;
            uint64_t nodes, fullPasses, quickTests, movesMade;
        } runs[2];
        for (int on = 0; on < 2; ++on) {
            resetAll();
            solutions.clear();
            collected = &solutions;
            options.searchSwitches |= c.switches;
            options.x.L = c.allowance;
            noMoveMemo.off = on == 0;
            solve(c.problemText);
            runs[on] = {solutions, runCounters.nodes_units, rulesCounters.fullPassCount, rulesCounters.quickTestCount,
                        rulesCounters.moveMakeCount};
            if (on) recalled += noMoveMemo.recalled;
        }
        EXPECT_FALSE(runs[0].lines.empty());
        EXPECT_EQ(runs[1].lines, runs[0].lines);
        EXPECT_EQ(runs[1].nodes, runs[0].nodes);
        EXPECT_EQ(runs[1].fullPasses, runs[0].fullPasses);
        EXPECT_EQ(runs[1].quickTests, runs[0].quickTests);
        EXPECT_EQ(runs[1].movesMade, runs[0].movesMade);
    }
    EXPECT_GT(recalled, 0u);
}

TEST_F(HelpSearch, TwoPieceConditionCountsThePiecesAtTheMate) {
    // 12金打 mates in every problem below; !2P keeps it only while at most three pieces remain
    // (board and the attacker's hand).
    struct Case {
        const char* problemText;
        size_t solutionCount;
    } cases[] = {
        {"H#1!BSK!2P 13FU +KI, 11OU + .", 1},  // pawn, gold, king: three
        {"H#1!BSK 13FU +KI, 11OU 97FU + .", 1},
        {"H#1!BSK!2P 13FU +KI, 11OU 97FU + .", 0},  // a second defender's piece on the board
        {"H#1!BSK 13FU 99KY +KI, 11OU + .", 1},
        {"H#1!BSK!2P 13FU 99KY +KI, 11OU + .", 0},  // a third attacker's piece
        // The defender moves first (91歩-92), so its pawn still stands at the mate.
        {"H#2!BSK!2P 13FU +KI, 11OU 91FU + .", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problemText);
        resetAll();
        solutions.clear();
        collected = &solutions;
        solve(c.problemText);
        EXPECT_EQ(solutions.size(), c.solutionCount) << ::testing::PrintToString(solutions);
        if (c.solutionCount == 1 && !solutions.empty()) {
            EXPECT_EQ(solutions[0], "5:00>12");
        }
    }
}

}  // namespace
}  // namespace tavon
