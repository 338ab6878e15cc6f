// Help-play solution blocks, the current search line, the listing lines and pn_text.
#include "analysis/help_output.h"

#include "analysis/stream_text.h"
#include "analysis_fixture.h"
#include "console/platform.h"
#include "problem/notation.h"
#include "problem/stipulation.h"
#include "search/mate_test.h"

namespace tavon::test {
namespace {

using Line = std::vector<std::vector<MoveEntry>>;

const std::vector<MoveEntry> goldMove = simpleMove(kGold, 33, 22);  // 22金<33, 7 bytes
const std::vector<MoveEntry> kingMove = simpleMove(kKing, 11, 12);  // 12玉<11, 7 bytes

Line alternating(int plies) {
    Line line;
    for (int k = 1; k <= plies; ++k) line.push_back(k % 2 ? goldMove : kingMove);
    return line;
}

std::string repeat(const std::string& text, int times, const char* separator = " ") {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? separator : "") + text;
    return out;
}

// Ten golds stepping from rank 3 (rank 4 for file 1) onto 21 .. 29 and 11: "(21金<31,...)",
// 81 bytes, each entry 7 bytes and a ",".
std::vector<MoveEntry> longCompound() {
    std::vector<std::pair<int, int>> steps;
    for (int file = 2; file <= 9; ++file) steps.push_back({file * 10 + 3, file * 10 + 1});
    steps.push_back({14, 12});
    steps.push_back({15, 13});
    return compoundMove(kGold, steps);
}

int stampCount(const std::string& text) {
    int count = 0;
    for (size_t at = text.find("解析時間："); at != std::string::npos; at = text.find("解析時間：", at + 1)) ++count;
    return count;
}

class HelpOutput : public AnalysisTest {};

TEST_F(HelpOutput, SolutionTextBreaksLinesAfterEightMovesAndAtColumn72) {
    setUpProblem("H#9!BSK 13FU +KI, 11OU + .");
    char text[4096];
    struct Case {
        const char* name;
        Line line;
        std::string expected;
    } cases[] = {
        // Eight moves of 7 bytes fill a line; the ninth and the end line go to the next.
        {"nine moves", alternating(9), repeat("22金<33 12玉<11", 4) + "\n22金<33 まで 9手\n"},
        // A mate before the last ply is labelled.
        {"early mate", alternating(3), "早詰\n22金<33 12玉<11 22金<33 まで 3手\n"},
        // 17-byte compound moves: the end line would pass column 72 and starts a line of its own.
        {"end line on its own line",
         {compoundMove(kGold, {{33, 22}, {34, 23}}), kingMove, compoundMove(kGold, {{33, 22}, {34, 23}}), kingMove,
          compoundMove(kGold, {{33, 22}, {34, 23}})},
         "早詰\n" + repeat("(22金<33,23金<34) 12玉<11", 2) + " (22金<33,23金<34)\nまで 5手\n"},
    };
    for (Case& c : cases) {
        setLine(c.line);
        buildSolutionText(finalPosition(), text, sizeof text);
        EXPECT_EQ(std::string(text), c.expected) << c.name;
    }
}

// Solutions printed one after another share their first moves; a move that differs from the one
// at its ply last time only in a flag, written into the same storage, still shows its own text.
TEST_F(HelpOutput, EachSolutionShowsItsOwnMovesWhateverTheOneBeforeShowed) {
    setUpProblem("H#3!BSK 13FU +KI, 11OU + .");
    const std::vector<MoveEntry> sameSquareKing = simpleMove(kKing, 11, 12, kEntrySameSquare);
    const std::vector<MoveEntry> sameAsLastKing = simpleMove(kKing, 11, 12, kEntrySameAsLastSingle);
    const std::vector<MoveEntry> promotingGold = simpleMove(kGold, 33, 22, kEntryPromotes);
    struct Case {
        Line line;
        const char* expected;
    } cases[] = {
        {{goldMove, kingMove, goldMove}, "22金<33 12玉<11 22金<33 まで 3手\n"},
        {{goldMove, sameSquareKing, goldMove}, "22金<33 12同玉<11 22金<33 まで 3手\n"},
        {{goldMove, sameAsLastKing, promotingGold}, "22金<33 同玉<11 22金成<33 まで 3手\n"},
        {{goldMove, kingMove, goldMove}, "22金<33 12玉<11 22金<33 まで 3手\n"},
        {{kingMove, goldMove, kingMove}, "12王<11 22金<33 12王<11 まで 3手\n"},
    };
    char text[4096];
    for (const Case& c : cases) {
        setLine(c.line);
        buildSolutionText(finalPosition(), text, sizeof text);
        EXPECT_STREQ(text, c.expected);
    }
}

// The text of a solution is kept from the last one as far as their plies show the same moves:
// random lines of random lengths (early mates among them), with moves that break lines, moves
// too long to keep, moves the same but for a flag, and leftover pieces, each text equal to the
// one built afresh.
TEST_F(HelpOutput, SolutionTextsBuiltOneAfterAnotherEqualTextsBuiltAfresh) {
    setUpProblem("H#9!BSK 13FU 99HI +KI, 11OU + .");
    const std::vector<std::vector<MoveEntry>> choices = {
        goldMove,
        kingMove,
        simpleMove(kGold, 33, 22, kEntryPromotes),
        simpleMove(kKing, 11, 12, kEntrySameSquare),
        compoundMove(kGold, {{33, 22}, {34, 23}}),
        compoundMove(kGold, {{33, 22}, {34, 23}, {35, 24}, {36, 25}, {37, 26}}),
        longCompound(),
    };
    std::srand(29);
    struct Round {
        Line line;
        int8_t rooks, pawns;
    };
    std::vector<Round> rounds;
    for (int k = 0; k < 400; ++k) {
        Round round;
        // Most lines share a beginning with the one before, as the search finds them.
        size_t plies = 1 + size_t(std::rand() % 9);
        if (!rounds.empty() && std::rand() % 4 != 0) round.line = rounds.back().line;
        round.line.resize(plies, goldMove);
        for (size_t changed = size_t(std::rand() % 3); changed-- > 0;)
            round.line[size_t(std::rand()) % plies] = choices[size_t(std::rand()) % choices.size()];
        round.rooks = int8_t(std::rand() % 5 == 0 ? 1 : 0);
        round.pawns = int8_t(std::rand() % 7 == 0 ? 3 : 0);
        rounds.push_back(round);
    }
    auto build = [&](const Round& round) {
        setLine(round.line);
        finalPosition()->attackerHand[kRook] = round.rooks;
        finalPosition()->attackerHand[kPawn] = round.pawns;
        return solutionBlockText(finalPosition());
    };
    std::vector<std::string> afresh;
    for (const Round& round : rounds) {
        help_output_new_search();
        afresh.push_back(build(round));
    }
    help_output_new_search();
    for (size_t k = 0; k < rounds.size(); ++k) ASSERT_EQ(build(rounds[k]), afresh[k]) << k;
}

TEST_F(HelpOutput, LongCompoundMoveBreaksAfterTheLastCommaWithin73Bytes) {
    setUpProblem("H#3!BSK 13FU +KI, 11OU + .");
    setLine({longCompound(), kingMove, goldMove});
    char move[kMoveTextSize];
    ASSERT_EQ(moveText(setupState.positions[1], move), 81);
    std::string whole = move;
    char text[4096];
    buildSolutionText(finalPosition(), text, sizeof text);
    // 73 bytes: "(" and nine entries with their commas; the rest is the tenth entry and ")".
    EXPECT_EQ(std::string(text), whole.substr(0, 73) + "\n" + whole.substr(73) + " 12玉<11 22金<33 まで 3手\n");

    // The current line breaks within the first 72 bytes: after the eighth entry.
    FILE* out = openOutputFile();
    print_current_line(2, out);
    EXPECT_EQ(fileText(out), "最終検索手順：\n" + whole.substr(0, 65) + "\n" + whole.substr(65) + " 12玉<11 22金<33\n");
}

TEST_F(HelpOutput, LeftoverPiecesInHandOrder) {
    setUpProblem("H#3!BSK 13FU +KI, 11OU + .");
    setLine(alternating(3));
    finalPosition()->attackerHand[kPawn] = 2;
    finalPosition()->attackerHand[kGold] = 1;
    char text[4096];
    buildSolutionText(finalPosition(), text, sizeof text);
    EXPECT_STREQ(text, "22金<33 12玉<11 22金<33 まで 3手 駒余り 金歩2\n");

    // Near the end of a line the leftover pieces start the next one.
    setUpProblem("H#5!BSK 13FU 99HI +KI, 11OU + .");
    Line line = {compoundMove(kGold, {{33, 22}, {34, 23}}), kingMove, compoundMove(kGold, {{33, 22}, {34, 23}}),
                 kingMove, goldMove};
    setLine(line);
    finalPosition()->attackerHand[kRook] = 1;
    buildSolutionText(finalPosition(), text, sizeof text);
    // Column 60 after the fifth move, 69 after the end line: "駒余り 飛" (10 bytes) passes 72.
    EXPECT_EQ(std::string(text), repeat("(22金<33,23金<34) 12玉<11", 2) + " 22金<33 まで 5手\n駒余り 飛\n");
}

TEST_F(HelpOutput, SolutionBlockWithDiagramOnBothStreamsAndQuietFile) {
    setUpProblem("H#3!BSK 13FU +KI, 11OU + .");
    setLine(alternating(3));
    setupState.blankPosition = *finalPosition();
    setupState.blankPosition.board[at(22)] = kOwnerAttacker | kGold;

    FILE* diagram = std::tmpfile();
    writeBoard(*setupState.positions[0], diagram, &setupState.blankPosition);
    std::string board = fileText(diagram);
    std::fclose(diagram);
    const std::string block = "22金<33 12玉<11 22金<33 まで 3手\n";

    FILE* out = openOutputFile();
    print_solution(finalPosition(), out);
    EXPECT_EQ(fileText(out), board + block + "\n");
    EXPECT_EQ(std::memcmp(&solutionOutput.savedSolution, &setupState.blankPosition, sizeof(Position)), 0);
    EXPECT_STREQ(setupState.solutionText, block.c_str());

    std::string shown = console([&] { print_solution(finalPosition(), stdout); });
    EXPECT_EQ(shown, board + block + "\n");

    // /BM: no diagram anywhere.
    options.bmSwitch = true;
    EXPECT_EQ(console([&] { print_solution(finalPosition(), stdout); }), block + "\n");
    options.bmSwitch = false;

    // Quiet file: no diagram and no empty line after the block; the console is unchanged.
    std::fclose(file);
    out = openOutputFile();
    options.noEcho = true;
    print_solution(finalPosition(), out);
    EXPECT_EQ(fileText(out), block);
    EXPECT_EQ(console([&] { print_solution(finalPosition(), stdout); }), board + block + "\n");

    // A solution of no move.
    Position empty = *setupState.positions[0];
    empty.ply = 0;
    EXPECT_EQ(console([&] { print_solution(&empty, stdout); }), "0手\n\n");
}

// A formatted text comes out whole on both streams, short or longer than the room it is first
// formatted into.
TEST_F(HelpOutput, PrintedTextsComeOutWholeWhateverTheirLength) {
    // Texts of 6 bytes around the body: 6, 255, 256 and 257 bytes, and a long one.
    for (size_t length : {size_t(0), size_t(249), size_t(250), size_t(251), size_t(700)}) {
        std::string body(length, 'x');
        for (size_t i = 0; i < length; i += 7) body[i] = char('a' + i % 26);
        std::string expected = "[" + body + "] 42\n";
        FILE* out = std::tmpfile();
        streamPrintf(out, "[%s] %d\n", body.c_str(), 42);
        EXPECT_EQ(fileText(out), expected) << length;
        std::fclose(out);
        EXPECT_EQ(console([&] { streamPrintf(stdout, "[%s] %d\n", body.c_str(), 42); }), expected) << length;
    }
}

TEST_F(HelpOutput, FoundSolutionInQuietFileAndTheSolutionLimit) {
    setUpProblem("H#3!BSK 13FU +KI, 11OU + .");
    setLine(alternating(3));
    options.noEcho = true;
    options.solutionLimit = 2;
    runCounters.time_base = clockSeconds();
    FILE* out = openOutputFile();
    const std::string block = "22金<33 12玉<11 22金<33 まで 3手\n";

    ::testing::internal::CaptureStderr();
    std::string shown = console([&] { help_solution_found(finalPosition()); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(runCounters.solution_count, 1u);
    // The quiet file: the problem line, then the block.
    EXPECT_EQ(fileText(out), ruleText() + block);
    // The console: a stamp, the block with its diagram, and a stamp after it.
    EXPECT_EQ(stampCount(shown), 2) << shown;
    EXPECT_NE(shown.find("\n\n持駒："), std::string::npos) << shown;
    EXPECT_NE(shown.find(block + "\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.rfind("解析時間："), shown.find(block + "\n") + block.size() + 1) << shown;
    // Both stamps show the same figures.
    size_t first = shown.find("解析時間："), last = shown.rfind("解析時間：");
    EXPECT_EQ(shown.substr(first, shown.find('\n', first) - first), shown.substr(last)) << shown;

    // The second reaches the limit.
    ::testing::internal::CaptureStderr();
    shown = console([&] { help_solution_found(finalPosition()); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "解数が指定された上限に達しました...\n\n");
    EXPECT_EQ(stampCount(shown), 1) << shown;
}

TEST_F(HelpOutput, FoundSolutionMarksItsMoves) {
    setUpProblem("H#3!BSK 13FU +KI, 11OU + .");
    Line line = {simpleMove(kGold, 0, 22), compoundMove(kKing, {{11, 12}, {21, 22}}), goldMove};
    setLine(line);
    setupState.searchSwitches |= kSearchAttackerSearchBit;
    console([&] { help_solution_found(finalPosition()); });
    EXPECT_EQ(moves[2][0].scratch, kScratchSolutionMark | kScratchRejectionMark);
    EXPECT_EQ(moves[0][0].scratch, kScratchRejectionMark);
    EXPECT_EQ(moves[1][0].scratch, kScratchRejectionMark);
    EXPECT_EQ(moves[1][1].scratch, kScratchRejectionMark);
    EXPECT_EQ(nullMoveEntry.scratch, 0);  // the root's shared null move stays as it is
    EXPECT_FALSE(options.x.D);

    // Without an escape table only the solution's own move is marked.
    for (auto& move : moves)
        for (MoveEntry& e : move) e.scratch = 0;
    setupState.searchSwitches &= ~(kSearchAttackerSearchBit | kSearchDefenderSearchBit);
    console([&] { help_solution_found(finalPosition()); });
    EXPECT_EQ(moves[2][0].scratch, kScratchSolutionMark);
    EXPECT_EQ(moves[0][0].scratch, 0);
}

TEST_F(HelpOutput, CurrentLineIsCutOnTheConsoleOnly) {
    setUpProblem("H#199!BSK 13FU +KI, 11OU + .");
    setLine(alternating(199));
    const std::string eight = repeat("22金<33 12玉<11", 4);
    // Console, kind 0: 21 lines of eight, then the cut with " ..." (ply 169 is below 199).
    std::string shown = console([&] { print_current_line(0, stdout); });
    EXPECT_EQ(shown, "最終検索手順 (199)：\n\n" + repeat(eight, 21, "\n") + " ...\n");
    // The same line to a file is never cut.
    FILE* out = openOutputFile();
    print_current_line(0, out);
    std::string whole = repeat(eight, 24, "\n") + "\n" + repeat("22金<33 12玉<11", 3) + " 22金<33\n";
    EXPECT_EQ(fileText(out), "最終検索手順 (199)：\n\n" + whole);
    // Kind 2 is not cut on the console either; kinds 1 and 4 have no heading.
    EXPECT_EQ(console([&] { print_current_line(2, stdout); }), "最終検索手順：\n" + whole);
    EXPECT_EQ(console([&] { print_current_line(4, stdout); }), repeat(eight, 21, "\n") + " ...\n");
}

TEST_F(HelpOutput, CurrentLineEndsAtAnEmptySlotOrAPositionOffTheLine) {
    setUpProblem("H#9!BSK 13FU +KI, 11OU + .");
    setLine(alternating(5));
    EXPECT_EQ(currentLineLength(), 5);
    positions[4].flags |= kFlagLeftLine;
    EXPECT_EQ(currentLineLength(), 3);
    EXPECT_EQ(console([&] { print_current_line(0, stdout); }), "最終検索手順 (3)：\n\n22金<33 12玉<11 22金<33\n");
    setupState.positions[1] = nullptr;
    EXPECT_EQ(console([&] { print_current_line(0, stdout); }), "最終検索手順 (0)：\n\n");
    EXPECT_EQ(console([&] { print_current_line(1, stdout); }), "");
}

TEST_F(HelpOutput, PnText) {
    struct {
        uint32_t number;
        const char* text;
    } cases[] = {{0, "0"},         {1234, "1,234"},          {8388608, "8,388,608"},
                 {8388609, "∞-1"}, {PN_INFINITY - 1, "∞-1"}, {PN_INFINITY, "∞"}};
    char text[kPnTextSize];
    for (const auto& c : cases) EXPECT_STREQ(pn_text(c.number, text), c.text) << c.number;
}

TEST_F(HelpOutput, ListingLinesIndentByPly) {
    setUpProblem("H#5!BSK 13FU +KI, 11OU + .");
    setLine(alternating(5));
    options.traceLevel = 3;
    FILE* out = openOutputFile();
    struct Case {
        int indent;
        const char* expected;  // plies 1 to 3
    } cases[] = {
        {-1, " 1: 22金<33\n   2: 12玉<11\n     3: 22金<33\n"}, {0, "1: 22金<33\n2: 12玉<11\n3: 22金<33\n"},
        {2, " 1: 22金<33\n\t2: 12玉<11\n\t\t3: 22金<33\n"},    {4, " 1: 22金<33\n  2: 12玉<11\n\t3: 22金<33\n"},
        {3, " 1: 22金<33\n  2: 12玉<11\n\t 3: 22金<33\n"},
    };
    for (const Case& c : cases) {
        std::fclose(file);
        out = openOutputFile();
        options.x.I = c.indent;
        int answers[3];
        for (int ply = 1; ply <= 3; ++ply) answers[ply - 1] = trace_move_line(&positions[ply]);
        EXPECT_EQ(fileText(out), c.expected) << c.indent;
        // N + level = 8 is even: no stop at the level.
        EXPECT_EQ(answers[2], 0);
    }
    // Beyond the level nothing is written; the answer tells whether the ply passed level + 1.
    EXPECT_EQ(trace_move_line(&positions[4]), 0);
    EXPECT_EQ(trace_move_line(&positions[5]), 1);
    problem.moveCount = 4;  // N + level odd: the node at the level stops there
    EXPECT_EQ(trace_move_line(&positions[3]), 1);

    // On the console (no output file) the line is indented with blanks.
    std::fclose(file);
    file = nullptr;
    options.outputFile = nullptr;
    EXPECT_EQ(console([&] { trace_move_line(&positions[2]); }), "   2: 12玉<11\n");

    // The goal line goes to the output file when one is open.
    out = openOutputFile();
    trace_goal_line(&positions[3]);
    EXPECT_EQ(fileText(out), "       4: *** 詰 ***\n");  // ply 3: six blanks, then " 4"

    // In listing mode a found solution is only its goal line; HS= names the stalemate.
    std::fclose(file);
    out = openOutputFile();
    problem.stipulation = kStipHelpSelfStalemate;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(console([&] { help_solution_found(&positions[2]); }), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fileText(out), "     3: *** ステイルメイト ***\n");
    EXPECT_EQ(runCounters.solution_count, 1u);
}

}  // namespace
}  // namespace tavon::test
