// The problem reader: titles, rule tokens, board and hand items with both name lookups, every
// defender's-hand form, terminators and sequential ranges, board objects, option lines, line
// limits, and every reader error in its report form with the marker column.
#include "frame/process_state.h"
#include "problem/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/charset.h"
#include "console/output.h"
#include "console/text_file.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "problem/problem.h"
#include "problem/stipulation.h"

namespace tavon {
namespace {

int sq(int file, int rank) { return (file - 1) * 9 + (rank - 1); }

class Reader : public ::testing::Test {
  protected:
    void SetUp() override {
        connectLayers();
        resetAll();
    }
    void TearDown() override { resetAll(); }

    static void resetAll() {
        setLocaleUtf8ForTest(false);
        outputReset();
        catalogueState.reset();
        definitionState.reset();
        installStandardKinds();
        options.reset();
        problem.reset();
    }

    // Reads the text as a problem file; keeps what went to the error stream.
    int read(const std::string& text) {
        TextFile* file = textFromBytes(text);
        ::testing::internal::CaptureStderr();
        int result = readProblemText(file);
        errors = ::testing::internal::GetCapturedStderr();
        textClose(file);
        return result;
    }

    std::string errors;
};

// The marker line of a report with a place: the "*" in the 1-based column.
std::string marker(int column) { return std::string(column - 1, ' ') + "*\n"; }

std::string placed(const char* message, const std::string& line, int column) {
    return std::string("？？？  ") + message + "...\n" + line + "\n" + marker(column);
}
std::string unplaced(const char* message) { return std::string("？？？　") + message + "...\n"; }

TEST_F(Reader, OneLineProblem) {
    ASSERT_EQ(read("「初手」H#5!BSK 55OU,51OU."), 0) << errors;
    EXPECT_STREQ(problem.title, "初手");
    EXPECT_EQ(problem.stipulation, kStipHelpMate);
    EXPECT_EQ(problem.conditions, kCondBsk);
    EXPECT_EQ(problem.moveCount, 5);
    const Position& p = problem.position;
    EXPECT_EQ(p.board[sq(5, 5)], kOwnerAttacker | kKing);
    EXPECT_EQ(p.board[sq(5, 1)], kOwnerDefender | kKing);
    EXPECT_EQ(p.attackerKingSquare, sq(5, 5));
    EXPECT_EQ(p.defenderKingSquare, sq(5, 1));
    EXPECT_EQ(p.lastMove, &nullMoveEntry);
    // The kings come from no hand: the defender keeps the whole standard set.
    const int8_t standard[8] = {0, 18, 4, 4, 4, 4, 2, 2};
    for (int kind = 1; kind <= 7; ++kind) EXPECT_EQ(p.defenderHand[kind], standard[kind]) << kind;
    EXPECT_FALSE(problem.explicitDefenderHand);
    EXPECT_EQ(problem.defenderHandForm, DefenderHandForm::Implicit);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Reader, PiecesAcrossLinesWithCommentsAndOwnNames) {
    const char* text = "; a comment line\n"
                       "\n"
                       "   『二行』\n"
                       "H#3!BSK\n"
                       "\t55ou 43to 22RY \\ 19ny\n"
                       "  +fu2 KI 銀, 51玉 11と 99$OU .\n";
    ASSERT_EQ(read(text), 0) << errors;
    EXPECT_STREQ(problem.title, "二行");
    EXPECT_EQ(problem.moveCount, 3);
    const Position& p = problem.position;
    EXPECT_EQ(p.board[sq(5, 5)], kOwnerAttacker | kKing);
    EXPECT_EQ(p.board[sq(4, 3)], kOwnerAttacker | kTokin);
    EXPECT_EQ(p.board[sq(2, 2)], kOwnerAttacker | kDragon);
    EXPECT_EQ(p.board[sq(1, 9)], kOwnerAttacker | kPromotedLance);
    EXPECT_EQ(p.board[sq(5, 1)], kOwnerDefender | kKing);
    EXPECT_EQ(p.board[sq(1, 1)], kOwnerDefender | kTokin);
    // A second royal piece of the defender's: the king square follows the last one.
    EXPECT_EQ(p.board[sq(9, 9)], kOwnerDefender | kKing);
    EXPECT_EQ(p.defenderKingSquare, sq(9, 9));
    EXPECT_EQ(p.attackerHand[kPawn], 2);
    EXPECT_EQ(p.attackerHand[kGold], 1);
    EXPECT_EQ(p.attackerHand[kSilver], 1);
    // Promoted pieces and hand pieces are taken out of the defender's hand by their base kind.
    EXPECT_EQ(p.defenderHand[kPawn], 18 - 2 - 2);
    EXPECT_EQ(p.defenderHand[kLance], 3);
    EXPECT_EQ(p.defenderHand[kRook], 1);
    EXPECT_EQ(p.defenderHand[kGold], 3);
    EXPECT_EQ(p.defenderHand[kSilver], 3);
}

struct HandCase {
    const char* text;
    DefenderHandForm form;
    int pawns, golds, rooks;
};

TEST_F(Reader, DefenderHandForms) {
    const HandCase cases[] = {
        {"H#1!BSK 55OU 12FU,51OU.", DefenderHandForm::Implicit, 17, 4, 2},
        {"H#1!BSK 55OU 12FU,51OU+*.", DefenderHandForm::Remainder, 17, 4, 2},
        {"H#1!BSK 55OU 12FU,51OU+*KI1.", DefenderHandForm::Remainder, 17, 1, 2},
        {"H#1!BSK 55OU 12FU,51OU+0.", DefenderHandForm::Empty, 0, 0, 0},
        {"H#1!BSK 55OU 12FU,51OU+ .", DefenderHandForm::Empty, 0, 0, 0},
        {"H#1!BSK 55OU 12FU,51OU+.", DefenderHandForm::Empty, 0, 0, 0},
        {"H#1!BSK 55OU 12FU,51OU+\n.", DefenderHandForm::Empty, 0, 0, 0},
        {"H#1!BSK 55OU 12FU,51OU+　.", DefenderHandForm::Empty, 0, 0, 0},
        {"H#1!BSK 55OU 12FU,51OU+FU2KI.", DefenderHandForm::Listed, 2, 1, 0},
        // The second count of a kind replaces the first.
        {"H#1!BSK 55OU 12FU,51OU+FU2飛FU3.", DefenderHandForm::Listed, 3, 0, 1},
        // "+" again in a hand is ignored.
        {"H#1!BSK 55OU 12FU,51OU+FU+HI2.", DefenderHandForm::Listed, 1, 0, 2},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.text);
        resetAll();
        ASSERT_EQ(read(c.text), 0) << errors;
        EXPECT_EQ(problem.defenderHandForm, c.form);
        EXPECT_EQ(problem.explicitDefenderHand, c.form != DefenderHandForm::Implicit);
        EXPECT_EQ(problem.position.defenderHand[kPawn], c.pawns);
        EXPECT_EQ(problem.position.defenderHand[kGold], c.golds);
        EXPECT_EQ(problem.position.defenderHand[kRook], c.rooks);
    }
}

TEST_F(Reader, AttackerHandMayDriveTheDefendersHandNegative) {
    ASSERT_EQ(read("H#1!BSK 55OU+HI3,51OU."), 0) << errors;
    EXPECT_EQ(problem.position.attackerHand[kRook], 3);
    EXPECT_EQ(problem.position.defenderHand[kRook], -1);
}

struct TitleCase {
    std::string text;
    std::string title;
};

TEST_F(Reader, Titles) {
    const TitleCase cases[] = {
        {"「題名」H#1!BSK 55OU,51OU.", "題名"},
        {"『題名』\nH#1!BSK 55OU,51OU.", "題名"},
        {"\"Title with blanks\" H#1!BSK 55OU,51OU.", "Title with blanks"},
        {"\x07\x07"
         "bell"
         "\x07\x07"
         "H#1!BSK 55OU,51OU.",
         "bell"},
        // Without a closing mark the title ends at the next blank.
        {"「open H#1!BSK 55OU,51OU.", "open"},
        {"「　 」H#1!BSK 55OU,51OU.", ""},
        // The last title before the board wins; the title is not upper-cased.
        {"「one」\n『two』 H#1!BSK\n\"x\"55OU,51OU.", "x"},
        {"「ab」 55OU,51OU.", "ab"},
        // A lead byte whose second byte never came is no character: written back before the
        // closing mark it would swallow the mark's first byte.
        {"「ab\x8E\nH#1!BSK 55OU,51OU.", "ab"},
        {"「\x8E\nH#1!BSK 55OU,51OU.", ""},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.text);
        resetAll();
        std::string text = c.text;
        if (text.find("H#1") == std::string::npos) text = "H#1!BSK\n" + text;
        ASSERT_EQ(read(text), 0) << errors;
        EXPECT_EQ(std::string(problem.title), c.title);
    }
    // A NUL byte ends the title, and the lead byte before it is dropped as above.
    resetAll();
    ASSERT_EQ(read(std::string("\"ab\x8E\0cd\" H#1!BSK 55OU,51OU.", 27)), 0) << errors;
    EXPECT_EQ(std::string(problem.title), "ab");
}

TEST_F(Reader, LongTitleIsCutOnACharacterBoundary) {
    std::string title;
    for (int i = 0; i < 200; ++i) title += "歩";  // 400 bytes
    ASSERT_EQ(read("「" + title + "」H#1!BSK 55OU,51OU."), 0) << errors;
    EXPECT_EQ(std::strlen(problem.title), 254u);
    EXPECT_EQ(std::string(problem.title), title.substr(0, 254));
}

struct CountCase {
    const char* text;
    uint32_t stipulation;
    int moveCount, seqFrom, seqTo;
};

TEST_F(Reader, TerminatorsAndSequentialRanges) {
    const CountCase cases[] = {
        {"H#3!BSK 55OU,51OU.", kStipHelpMate, 3, 0, 0},
        {"H#!BSK 55OU,51OU#7", kStipHelpMate, 7, 0, 0},
        {"H#!BSK 55OU,51OU# 9", kStipHelpMate, 9, 0, 0},
        {"H#3!BSK 55OU,51OU##7", kStipHelpMate, 7, 0, 7},
        {"H#!BSK 55OU,51OU##3-7", kStipHelpMate, 7, 3, 7},
        {"H#!BSK 55OU,51OU## 3- 7", kStipHelpMate, 7, 3, 7},
        // "#" keeps the start of a range given in the rule token and ends the range.
        {"H#3-7!BSK 55OU,51OU#5", kStipHelpMate, 5, 3, 0},
        {"H#3-7!BSK 55OU,51OU.", kStipHelpMate, 7, 3, 7},
        {"SH#!BSK 55OU,51OU#5+1", kStipSeriesHelpMate, 6, 0, 0},
        {"SH#!BSK 55OU,51OU##3-6+1", kStipSeriesHelpMate, 7, 4, 7},
        {"SH#5+1!BSK 55OU,51OU.", kStipSeriesHelpMate, 6, 0, 0},
        {"H@!BSK 55OU,51OU#4", kStipHelpRepetition, 4, 0, 0},
        // No digit reads as 0.
        {"H#3!BSK 55OU,51OU#", kStipHelpMate, 0, 0, 0},
        // A rule token alone on a line while the board is empty replaces the one before.
        {"H#3!BSK\n#5\n55OU,51OU.", kStipMate, 5, 0, 0},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.text);
        resetAll();
        ASSERT_EQ(read(c.text), 0) << errors;
        EXPECT_EQ(problem.stipulation, c.stipulation);
        EXPECT_EQ(problem.conditions, kCondBsk);
        EXPECT_EQ(problem.moveCount, c.moveCount);
        EXPECT_EQ(problem.seqFrom, c.seqFrom);
        EXPECT_EQ(problem.seqTo, c.seqTo);
    }
}

TEST_F(Reader, ConditionsOnlyTokenEmptiesTheStipulation) {
    ASSERT_EQ(read("H#3!BSK\n!NP\n55OU,51OU."), 0) << errors;
    EXPECT_EQ(problem.stipulation, 0u);
    EXPECT_EQ(problem.conditions, kCondNoPromotion);
    EXPECT_EQ(problem.moveCount, 3);
}

TEST_F(Reader, BoardObjects) {
    // Objects set by options before the problem survive the start of the problem.
    problem.objectBoard[sq(9, 1)] = kRock;
    problem.objectCounts[kObjectRock] = 1;
    ASSERT_EQ(read("H#1!BSK 55OU 33PD 44◆ 66PT,51OU 77RK."), 0) << errors;
    const Position& p = problem.position;
    EXPECT_EQ(p.board[sq(9, 1)], kRock);
    EXPECT_EQ(p.board[sq(3, 3)], kPyramid);
    EXPECT_EQ(p.board[sq(4, 4)], kPyramid);
    EXPECT_EQ(p.board[sq(6, 6)], kPit);
    EXPECT_EQ(p.board[sq(7, 7)], kRock);
    EXPECT_EQ(problem.objectBoard[sq(3, 3)], kPyramid);
    EXPECT_EQ(problem.objectBoard[sq(7, 7)], kRock);
    EXPECT_EQ(problem.objectCounts[kObjectPyramid], 2);
    EXPECT_EQ(problem.objectCounts[kObjectRock], 2);
    EXPECT_EQ(problem.objectCounts[kObjectPit], 1);
    // Objects take nothing from a hand.
    EXPECT_EQ(p.defenderHand[kPawn], 18);
}

TEST_F(Reader, ObjectOnTheSquareOfAPiece) {
    problem.objectBoard[sq(5, 5)] = kPyramid;
    problem.objectCounts[kObjectPyramid] = 1;
    ASSERT_EQ(read("H#1!BSK 55OU,51OU."), -1);
    EXPECT_EQ(errors, placed("駒位置重複", "H#1!BSK 55OU,51OU.", 9));
}

TEST_F(Reader, OptionLines) {
    const char* text = "/L5\n"
                       "//T3\n"
                       "/EMOVES=55OU\n"
                       "/EMOVES+=--\n"
                       "H#1!BSK 55OU,51OU.\n";
    ASSERT_EQ(read(text), 0) << errors;
    EXPECT_EQ(options.solutionLimit, 5);
    EXPECT_EQ(options.traceLevel, 3);
    ASSERT_TRUE(problem.givenMoveLineNoted);
    ASSERT_GE(problem.givenMoveLines.size(), 2u);
    EXPECT_EQ(problem.givenMoveLines[0], "/EMOVES=55OU");
    EXPECT_EQ(problem.givenMoveLines[1], "/EMOVES+=--");
}

// Files from older editors end their lines with a CR alone: the comment, the option lines and
// the board lines are the same lines as with LF or CR LF.
TEST_F(Reader, EveryLineEndReadsTheSameLines) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        resetAll();
        std::string text = std::string("; H#9 in a comment") + end + "/L5" + end + "//T3" + end + "「題」" + end +
                           "H#3!BSK 55OU 33KI" + end + ",51OU ." + end;
        ASSERT_EQ(read(text), 0) << errors;
        EXPECT_EQ(options.solutionLimit, 5);
        EXPECT_EQ(options.traceLevel, 3);
        EXPECT_STREQ(problem.title, "題");
        EXPECT_EQ(problem.moveCount, 3);
        EXPECT_EQ(problem.position.board[sq(3, 3)], kOwnerAttacker | kGold);
        EXPECT_EQ(problem.position.board[sq(5, 1)], kOwnerDefender | kKing);
    }
}

TEST_F(Reader, EOptionResetsTheWorkingPosition) {
    ASSERT_EQ(read("H#1!BSK 55FU 12FU\n/ETD=2\n55OU,51OU."), 0) << errors;
    EXPECT_EQ(problem.position.board[sq(5, 5)], kOwnerAttacker | kKing);
    EXPECT_EQ(problem.position.board[sq(1, 2)], 0);
    EXPECT_EQ(problem.position.defenderHand[kPawn], 18);
}

TEST_F(Reader, BoardTextBeyond512BytesIsNotRead) {
    std::string line = "H#1!BSK 55OU,51OU";
    line.resize(600, ' ');
    ASSERT_EQ(read(line + "."), -1);
    EXPECT_EQ(errors, unplaced("入力データ未完了（末尾に「.」と「#手数」のどちらもない）"));
}

TEST_F(Reader, LongLineContinuesAsTheNextLine) {
    std::string line = "H#1!BSK 55OU,51OU";
    line.resize(1030, ' ');
    // Byte 1030 lies beyond the 1023 of the first piece: it is read as a line of its own.
    ASSERT_EQ(read(line + "."), 0) << errors;
    EXPECT_EQ(problem.moveCount, 1);
}

TEST_F(Reader, NeutralAndLongCodesAreFoundByTheirPass) {
    // A neutral fairy kind (face "n臣") and a kind named by a three-letter code.
    installKind(21, kFairy1);
    kindRecord(kFairy1)->attributes |= kAttrNeutral;
    setPieceLabel(kFairy1, "n臣");
    installKind(84, kFairy1 + 1);
    ASSERT_EQ(read("H#1!BSK 55OU 33N臣 44BPM,51OU."), 0) << errors;
    EXPECT_EQ(problem.position.board[sq(3, 3)], kOwnerNeutral | kFairy1);
    EXPECT_EQ(problem.position.board[sq(4, 4)], kOwnerAttacker | (kFairy1 + 1));
    EXPECT_TRUE(problem.hasNeutral);
}

TEST_F(Reader, FairyPiecesDefinedByOptionLines) {
    ASSERT_EQ(read("/EF1=KN\nH#1!BSK 55OU 33KN 34騎,51OU 12KN."), 0) << errors;
    EXPECT_EQ(problem.position.board[sq(3, 3)], kOwnerAttacker | kFairy1);
    EXPECT_EQ(problem.position.board[sq(3, 4)], kOwnerAttacker | kFairy1);
    EXPECT_EQ(problem.position.board[sq(1, 2)], kOwnerDefender | kFairy1);
}

TEST_F(Reader, PieceNameLookup) {
    struct Case {
        const char* text;
        int kind;
        size_t length;
    } cases[] = {
        {"FU", kPawn, 2},   {"歩2", kPawn, 2},   {"OU", kKing, 2},   {"玉", kKing, 2},   {"GY", kKing, 2},
        {"$OU", kKing, 3},  {"$FU", kNoKind, 0}, {"RY", kDragon, 2}, {"馬", kHorse, 2},  {"PD", kPyramid, 2},
        {"◆", kPyramid, 2}, {"RK", kRock, 2},    {"穴", kPit, 2},    {"XX", kNoKind, 0}, {"", kNoKind, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t length = 99;
        EXPECT_EQ(lookupPieceName(c.text, &length), c.kind);
        EXPECT_EQ(length, c.length);
    }
}

struct ErrorCase {
    std::string text;
    std::string expected;
};

TEST_F(Reader, ErrorsInTheirReportForms) {
    const ErrorCase cases[] = {
        {"H#1!BSK 11FU11KY.", placed("駒位置重複", "H#1!BSK 11FU11KY.", 13)},
        // Control bytes of a binary file are shown as \xNN; the marker stays under the square.
        {"\"a\x1b\x07\" H#1!BSK 11FU11KY.", placed("駒位置重複", "\"a\\x1B\\x07\" H#1!BSK 11FU11KY.", 25)},
        {"H#5 !BSK 55OU,51OU.", placed("駒位置指定エラー", "H#5 !BSK 55OU,51OU.", 5)},
        {"H#1!BSK 10FU.", placed("駒位置指定エラー", "H#1!BSK 10FU.", 9)},
        // A square is two digits 1-9; a typo never moves the piece to another square.
        {"H#1!BSK 99OU 20KI, 11OU .", placed("駒位置指定エラー", "H#1!BSK 99OU 20KI, 11OU .", 14)},
        {"H#1!BSK 3:GI, 11OU .", placed("駒位置指定エラー", "H#1!BSK 3:GI, 11OU .", 9)},
        {"H#1!BSK 1AFU, 11OU .", placed("駒位置指定エラー", "H#1!BSK 1AFU, 11OU .", 9)},
        {"H#1!BSK 55OU,51OU 0", placed("駒位置指定エラー", "H#1!BSK 55OU,51OU 0", 19)},
        // A digit-like byte that ends the text has no second digit and no name after it.
        {"H#1!BSK 99OU 11KI 7", placed("駒位置指定エラー", "H#1!BSK 99OU 11KI 7", 19)},
        {"H#1!BSK 99OU 11KI ?", placed("駒位置指定エラー", "H#1!BSK 99OU 11KI ?", 19)},
        {"H#1!BSK 99OU 11KI 77", placed("盤駒エラー（駒字／面）", "H#1!BSK 99OU 11KI 77", 21)},
        {"H#1!BSK 55XX.", placed("盤駒エラー（駒字／面）", "H#1!BSK 55XX.", 11)},
        {"H#1!BSK 55・.", placed("盤駒エラー（駒字／面）", "H#1!BSK 55・.", 11)},
        {"H#1!BSK 55OU+XX.", placed("持駒エラー（駒字／面）", "H#1!BSK 55OU+XX.", 14)},
        {"H#1!BSK 55OU+OU.", placed("持駒エラー（持駒属性なし）", "H#1!BSK 55OU+OU.", 14)},
        {"H#1!BSK 55OU+PD.", placed("持駒エラー（持駒属性なし）", "H#1!BSK 55OU+PD.", 14)},
        {"H#1!BSK 55OU+TO.", placed("持駒エラー（成駒）", "H#1!BSK 55OU+TO.", 14)},
        {"H#1!BSK 55OU,51OU+XX.", placed("持駒エラー（駒字／面）", "H#1!BSK 55OU,51OU+XX.", 19)},
        {"H#1!BSK 55OU,51OU+OU.", placed("持駒エラー（指定不可）", "H#1!BSK 55OU,51OU+OU.", 19)},
        {"H#1!BSK 55OU,51OU+FUXX.", placed("持駒エラー（駒字／面）", "H#1!BSK 55OU,51OU+FUXX.", 21)},
        // The line is shown as it was written, the column counts CP932 bytes.
        {"h#1!bsk 55ou 33歩 33fu.", placed("駒位置重複", "h#1!bsk 55ou 33歩 33fu.", 19)},
        {"H#1!BSK 55OU,51OU", unplaced("入力データ未完了（末尾に「.」と「#手数」のどちらもない）")},
        {"H#!BSK 55OU,51OU.", unplaced("詰手数未指定")},
        {"H#!BSK 55OU,51OU#60001", unplaced("詰手数大き過ぎ")},
        {"H#!BSK 55OU,51OU##3-60001", unplaced("詰手数大き過ぎ")},
        {"H#!BSK 55OU,51OU##5-3", unplaced("順次検索指定エラー")},
        {"H#!BSK 55OU,51OU##5-5", unplaced("順次検索指定エラー")},
        {"SH#!BSK 55OU,51OU#5", unplaced("連続系で「+1」指定なし")},
        {"SH#!BSK 55OU,51OU#5 +1", unplaced("連続系で「+1」指定なし")},
        {"SH#5!BSK 55OU,51OU.", unplaced("連続系で「+1」指定なし")},
        {"H@3!BSK 55OU,51OU.", unplaced("協力千日手奇数手数")},
        {"受先協力千日手!BSK 55OU,51OU#5", unplaced("協力千日手奇数手数")},
        {"H#1!NP!ANP!BSK 55OU,51OU.", unplaced("成禁／絶対成禁：排他")},
        {"H#1!NC!ANC!BSK 55OU,51OU.", unplaced("取禁／絶対取禁／攻方取禁：排他")},
        {"H#1!SF!F!BSK 55OU,51OU.", unplaced("打歩詰／打歩詰可／単純打歩詰：排他")},
        {"H#3-1!BSK 55OU,51OU.", unplaced("順次検索指定エラー")},
        {"H#70000!BSK 55OU,51OU.", unplaced("詰手数大き過ぎ")},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        resetAll();
        EXPECT_EQ(read(c.text), -1);
        EXPECT_EQ(errors, c.expected);
    }
}

TEST_F(Reader, Utf8FileReportsTheSameCp932Column) {
    // The same text as a UTF-8 file: "歩" takes three bytes there and two in CP932.
    const char8_t* utf8 = u8"h#1!bsk 55ou 33歩 33fu.";
    ASSERT_EQ(read(reinterpret_cast<const char*>(utf8)), -1);
    EXPECT_EQ(errors, placed("駒位置重複", "h#1!bsk 55ou 33歩 33fu.", 19));
}

TEST_F(Reader, MarkerBeyondColumn74SplitsTheLine) {
    // The bad square sits at byte offset 157, column 158: two pieces of 74 bytes, then the rest
    // with the marker at column 158 - 148 = 10.
    std::string line = "H#1!BSK" + std::string(150, ' ') + "00FU.";
    ASSERT_EQ(read(line), -1);
    std::string expected = "？？？  駒位置指定エラー...\n" + line.substr(0, 74) + "\n" + line.substr(74, 74) + "\n" +
                           line.substr(148) + "\n" + marker(10);
    EXPECT_EQ(errors, expected);
}

TEST_F(Reader, MarkerAtColumn75) {
    // Column 75 exactly: one piece of 74 bytes, then the marker in column 1 under the rest.
    std::string line = "H#1!BSK" + std::string(67, ' ') + "00FU.";
    ASSERT_EQ(read(line), -1);
    EXPECT_EQ(errors, "？？？  駒位置指定エラー...\n" + line.substr(0, 74) + "\n" + line.substr(74) + "\n" + marker(1));
}

TEST_F(Reader, LongLinePiecesNeverSplitATwoByteCharacter) {
    // A title whose character at offsets 73-74 would be cut by a piece of 74 bytes: the piece
    // stops before it (73 bytes), and the marker column counts from where the rest starts.
    std::string title = "「a" + std::string();
    for (int i = 0; i < 36; ++i) title += "あ";
    title += "」";
    std::string line = title + "H#1!BSK 55OU 55FU.";
    size_t offset = line.find("55FU");
    ASSERT_EQ(read(line), -1);
    EXPECT_EQ(errors, "？？？  駒位置重複...\n" + line.substr(0, 73) + "\n" + line.substr(73) + "\n" +
                          marker(static_cast<int>(offset + 1 - 73)));
}

TEST_F(Reader, OptionErrorRefusesTheProblem) {
    EXPECT_EQ(read("/T?\nH#1!BSK 55OU,51OU."), -1);
    EXPECT_FALSE(errors.empty());
}

TEST_F(Reader, FileIsLeftAfterTheTerminatorLine) {
    TextFile* file = textFromBytes("H#1!BSK 55OU,51OU. rest\nH#3!BSK 59OU,51OU.\n");
    ASSERT_EQ(readProblemText(file), 0);
    EXPECT_EQ(problem.moveCount, 1);
    ASSERT_EQ(readProblemText(file), 0);
    EXPECT_EQ(problem.moveCount, 3);
    EXPECT_EQ(problem.position.board[sq(5, 9)], kOwnerAttacker | kKing);
    EXPECT_EQ(problem.position.board[sq(5, 5)], 0);
    textClose(file);
}

TEST_F(Reader, UpperCasingLeavesQuotedTextAndTwoByteCharactersAlone) {
    std::string text = "abc\"de\"fg ォh";
    upperCaseOutsideQuotes(text);
    EXPECT_EQ(text, "ABC\"de\"FG ォH");
}

}  // namespace
}  // namespace tavon
