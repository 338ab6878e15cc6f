// The editor's pure parts: board commands at the cursor, the cursor-advance modes, the history,
// the dialog line's editing, the answers of the fairy and shift dialogs, the help sections and
// the pager, and the help file that ships with the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/keys.h"
#include "console/text_file.h"
#include "editor/board_edit.h"
#include "editor/cursor_keys.h"
#include "editor/dialogs.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/help_viewer.h"
#include "editor/history.h"
#include "editor/prompt.h"
#include "editor/screen.h"
#include "frame/options.h"
#include "frame/process_state.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "base/position.h"
#include "pieces/environment.h"
#include "problem/stipulation.h"
#include "problem/problem.h"

namespace tavon {
namespace {

// Squares are numbered file by file, nine ranks to a file, from 0: sq(1, 1) is 0, sq(5, 3) is 4 *
// 9 + 2 = 38 and sq(9, 9) is 80. Arguments outside 1 to 9 are not checked.
int sq(int file, int rank) { return (file - 1) * 9 + (rank - 1); }

// Fixture for the tests that go through the program's global state (editor, options, problem).
// SetUp and TearDown both reset it, so a test may leave pieces, fairy definitions or history
// behind.
class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetProcessState();
        editor.reset();
        options.runMode = 9;
        rebuildPieceKeys();
        resetProblem();
        placeCursorOnSquare(sq(5, 5));
    }
    void TearDown() override { resetProcessState(); }

    void cursorTo(int file, int rank) { placeCursorOnSquare(sq(file, rank)); }
    void cursorToHand(bool attacker, int column = kHandFirstColumn) {
        placeCursor(attacker ? kAttackerHandRow : kDefenderHandRow, column);
    }
    // A reference into the global problem, not a copy, so each expectation sees the board and
    // hands as the last command left them.
    Position& position() { return problem.position; }
};

TEST_F(EditorTest, PieceKeysPutOwnersPiecesAndTakeThemFromTheDefendersHand) {
    // The numbers below start from the reset position, where the defender's hand holds the pieces
    // that are not on the board, among them 2 bishops, 2 rooks and 18 pawns. In these tests a
    // capital letter puts a defender's piece and a small letter an attacker's.
    cursorTo(5, 3);
    ASSERT_TRUE(putPiece('S', 1));
    EXPECT_EQ(position().board[sq(5, 3)], kOwnerDefender | kBishop);
    EXPECT_EQ(position().defenderHand[kBishop], 1);
    // Another key on the same square: the bishop goes back to the hand, the pawn comes from it.
    ASSERT_TRUE(putPiece('j', 1));
    EXPECT_EQ(position().board[sq(5, 3)], kOwnerAttacker | kPawn);
    EXPECT_EQ(position().defenderHand[kBishop], 2);
    EXPECT_EQ(position().defenderHand[kPawn], 17);
    // A promoted piece is counted with its base kind; objects stand without owner.
    cursorTo(4, 4);
    ASSERT_TRUE(putPiece('z', 1));
    EXPECT_EQ(position().board[sq(4, 4)], kOwnerAttacker | kDragon);
    EXPECT_EQ(position().defenderHand[kRook], 1);
    cursorTo(1, 1);
    ASSERT_TRUE(putPiece(';', 1));
    EXPECT_EQ(position().board[sq(1, 1)], kPyramid);
    // An object is recorded on the board, in objectBoard and in objectCounts. Removing it has to
    // undo the last two as well, or the records drift apart.
    EXPECT_EQ(problem.objectBoard[sq(1, 1)], kPyramid);
    EXPECT_EQ(problem.objectCounts[kObjectPyramid], 1);
    ASSERT_TRUE(removePiece(1));
    EXPECT_EQ(problem.objectBoard[sq(1, 1)], 0);
    EXPECT_EQ(problem.objectCounts[kObjectPyramid], 0);
    // Keys without a piece, and fairy keys of slots not in use, are refused.
    EXPECT_FALSE(putPiece('k', 1));
    // This key is refused while fairy slot 1 is empty. The snapshot test below defines that slot,
    // rebuilds the keys and then puts a piece with the same key.
    EXPECT_FALSE(putPiece('w', 1));
    // Kings are noted where they stand.
    cursorTo(5, 1);
    ASSERT_TRUE(putPiece('Q', 1));
    // The king's square is stored apart from the board, so a command that places a king has to
    // update both.
    EXPECT_EQ(position().defenderKingSquare, sq(5, 1));
}

TEST_F(EditorTest, HandRowsMovePiecesBetweenTheHands) {
    // "3" then "j" on the attacker's hand row: three pawns from the defender's hand.
    cursorToHand(true);
    // The second argument is the repeat count. Three pawns leave the defender's hand, 18 - 3 = 15,
    // and the sum over both hands stays at 18.
    ASSERT_TRUE(putPiece('j', 3));
    EXPECT_EQ(position().attackerHand[kPawn], 3);
    EXPECT_EQ(position().defenderHand[kPawn], 15);
    ASSERT_TRUE(putPiece('a', 1));
    // The items in hand order: rook before pawn; the cursor stands on the item just changed.
    std::vector<HandCell> cells = handCells(true);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].kind, kRook);
    EXPECT_EQ(cells[1].kind, kPawn);
    // A single piece shows no number and takes the two columns of its character, so the pawns
    // start two columns after the rook. With a count of 3 the pawn item is 2 + 1 = 3 columns wide.
    EXPECT_EQ(cells[1].column, kHandFirstColumn + 2);
    EXPECT_EQ(cells[1].width, 3);  // "歩3"
    EXPECT_EQ(editor.column, cells[0].column);
    // "-" moves them back within the standard count; SPACE returns the whole item.
    cursorToHand(true, cells[1].column);
    // On a hand row this command changes counts instead of demoting: 3 - 2 = 1 pawn stays with the
    // attacker and 15 + 2 = 17 are with the defender. The cursor had to be set on the pawns first,
    // because putting the rook moved it to the rook.
    ASSERT_TRUE(demoteCommand(2));
    EXPECT_EQ(position().attackerHand[kPawn], 1);
    EXPECT_EQ(position().defenderHand[kPawn], 17);
    ASSERT_TRUE(removePiece(1));
    EXPECT_EQ(position().attackerHand[kPawn], 0);
    EXPECT_EQ(position().defenderHand[kPawn], 18);
    // The defender's row: "+" and "-" change its hand, not below 0; SPACE empties the item.
    cursorToHand(false, kHandFirstColumn);
    // The first item depends on what the hand holds, so its kind is looked up. Nine is more than
    // the hand has of it, so the result 0 shows that the count stops at zero.
    int kind = handCells(false)[0].kind;
    ASSERT_TRUE(demoteCommand(9));
    EXPECT_EQ(position().defenderHand[kind], 0);
    // A kind that may not be held is refused on a hand row.
    EXPECT_FALSE(putPiece('Q', 1));
    EXPECT_FALSE(putPiece('z', 1));
}

TEST_F(EditorTest, RemovingCapsTheDefendersHandAtTheStandardCount) {
    cursorTo(5, 5);
    ASSERT_TRUE(putPiece('a', 1));
    // Replacement returns the old piece before the new one is taken: the hand goes from 1 to 2 and
    // back to 1.
    ASSERT_TRUE(putPiece('a', 1));  // the rook replaced by a rook: still two in all
    EXPECT_EQ(position().defenderHand[kRook], 1);
    cursorToHand(false);
    // The rook is the first item of the row, where the cursor stands. On the defender's row the
    // command adds pieces without taking them from anywhere: 1 + 3 = 4.
    ASSERT_TRUE(promoteCommand(3));  // the defender's hand beyond the standard set
    EXPECT_EQ(position().defenderHand[kRook], 4);
    cursorTo(5, 5);
    // The command still succeeds and clears the square. Only the return to the hand is skipped,
    // because the hand already has more than the two rooks of a standard set.
    ASSERT_TRUE(removePiece(1));  // no room left: the rook does not come back
    EXPECT_EQ(position().defenderHand[kRook], 4);
}

TEST_F(EditorTest, PromotionOwnerChangeAndTheirRefusals) {
    cursorTo(3, 3);
    ASSERT_TRUE(putPiece('f', 1));
    // The commands act on the square under the cursor and leave the cursor there, so the chain
    // down to the owner change needs no new cursorTo. A refusal returns false and leaves the piece
    // as it was.
    ASSERT_TRUE(promoteCommand(1));
    EXPECT_EQ(position().board[sq(3, 3)], kOwnerAttacker | kPromotedSilver);
    EXPECT_FALSE(promoteCommand(1));  // already promoted
    ASSERT_TRUE(demoteCommand(1));
    EXPECT_EQ(position().board[sq(3, 3)], kOwnerAttacker | kSilver);
    EXPECT_FALSE(demoteCommand(1));
    ASSERT_TRUE(flipOwnerCommand());
    EXPECT_EQ(position().board[sq(3, 3)], kOwnerDefender | kSilver);
    cursorTo(2, 2);
    ASSERT_TRUE(putPiece('d', 1));
    EXPECT_FALSE(promoteCommand(1));  // gold does not promote
}

TEST_F(EditorTest, CursorKeysOnTheBoardAndTheHandRows) {
    // Cells: a square as file * 10 + rank, the hand rows as -1 (defender) and -2 (attacker) at
    // their first column.
    auto place = [](int cell) {
        if (cell == -1) return std::pair<int, int>(kDefenderHandRow, kHandFirstColumn);
        if (cell == -2) return std::pair<int, int>(kAttackerHandRow, kHandFirstColumn);
        int row, column;
        squareCell(sq(cell / 10, cell % 10), row, column);
        return std::pair<int, int>(row, column);
    };
    // Left raises the file, because file 9 is drawn at the left edge. A count stops at the edge
    // (nine steps left from 55 end on 95), and a move wraps only when it starts there (95 to 15).
    // Upwards the ranks and hand rows form a ring: 51, defender's hand, attacker's hand, 59.
    struct Case {
        int from, key, n, to;
    } cases[] = {
        {55, kEditorBackspace, 1, 65}, {55, kEditorLeft, 9, 95},  {95, kEditorLeft, 1, 15},  {55, ctrlKey('A'), 1, 95},
        {95, kEditorHome, 1, 15},      {55, ctrlKey('L'), 2, 35}, {15, kEditorRight, 1, 95}, {55, kEditorEnd, 1, 15},
        {15, ctrlKey('E'), 1, 95},     {55, ctrlKey('K'), 3, 52}, {55, kEditorUp, 9, 51},    {51, kEditorUp, 1, -1},
        {58, kEditorPageUp, 1, 51},    {51, ctrlKey('U'), 1, -1}, {55, kEditorDown, 2, 57},  {59, kEditorEnter, 1, -2},
        {52, ctrlKey('D'), 1, 59},     {-1, kEditorUp, 1, -2},    {-2, kEditorUp, 1, 59},    {-2, kEditorDown, 1, -1},
        {-1, kEditorPageDown, 1, 51},
    };
    for (const Case& c : cases) {
        std::pair<int, int> from = place(c.from), to = place(c.to);
        placeCursor(from.first, from.second);
        // cursorKey maps the synonyms, such as control letters and Backspace, to the key that
        // moveCursor understands. It answers 0 for a key that does not move the cursor.
        int key = cursorKey(c.key);
        ASSERT_NE(key, 0) << c.key;
        moveCursor(key, c.n);
        EXPECT_EQ(std::make_pair(editor.row, editor.column), to) << "key " << c.key << " from " << c.from;
    }
    EXPECT_EQ(cursorKey('x'), 0);
    EXPECT_EQ(cursorKey(kEditorRubout), kEditorLeft);

    // Item by item on a hand row: a rook and three pawns.
    cursorToHand(true);
    ASSERT_TRUE(putPiece('a', 1));
    ASSERT_TRUE(putPiece('j', 3));
    const int rook = kHandFirstColumn, pawns = kHandFirstColumn + 2;
    struct Step {
        int key, column;
    } steps[] = {{kEditorHome, rook}, {kEditorRight, pawns}, {kEditorRight, pawns},
                 {kEditorLeft, rook}, {kEditorLeft, rook},   {kEditorEnd, pawns}};
    // The steps run on from one another without placing the cursor again, so their order matters.
    // Unlike the board, a hand row does not wrap: Right on the last item and Left on the first
    // stay put.
    for (const Step& step : steps) {
        moveCursor(step.key, 1);
        EXPECT_EQ(editor.row, kAttackerHandRow);
        EXPECT_EQ(editor.column, step.column) << step.key;
    }
}

TEST(EditorCursor, AdvanceModesWrapAtTheEdges) {
    // Mode 0 stays. Mode 1 goes to the next lower file and from file 1 to file 9 of the next rank,
    // so 1,4 leads to 9,5. Mode 2 goes down the ranks and then to the next higher file, so 5,9
    // leads to 6,1. Modes 3 and 4 are the reverse of 1 and 2. On the last square of its path a
    // mode stays where it is.
    struct Case {
        int mode, file, rank, toFile, toRank;
    } cases[] = {
        {0, 5, 5, 5, 5}, {1, 5, 5, 4, 5}, {1, 1, 4, 9, 5}, {1, 1, 9, 1, 9}, {2, 5, 9, 6, 1},
        {2, 9, 9, 9, 9}, {3, 9, 4, 1, 3}, {3, 9, 1, 9, 1}, {4, 3, 1, 2, 9}, {4, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        int to = advancedSquare(sq(c.file, c.rank), c.mode);
        EXPECT_EQ(to, sq(c.toFile, c.toRank)) << "mode " << c.mode << " from " << c.file << c.rank;
    }
}

TEST(EditorCursor, BoardCellsAndSquaresAgree) {
    int row, column;
    // File 9 is the leftmost, at column 3, and file 1 the rightmost, at column 27. Ranks 1 to 9
    // take the screen rows 8 to 16.
    squareCell(sq(9, 1), row, column);
    EXPECT_EQ(row, 8);
    EXPECT_EQ(column, 3);
    squareCell(sq(1, 9), row, column);
    EXPECT_EQ(row, 16);
    EXPECT_EQ(column, 27);
    // The round trip over all 81 squares shows that no two share a cell and that the two functions
    // are inverses. Cells off the board, hand rows included, give -1.
    for (int square = 0; square < kSquareCount; ++square) {
        squareCell(square, row, column);
        EXPECT_EQ(squareAtCell(row, column), square);
    }
    EXPECT_EQ(squareAtCell(kAttackerHandRow, 7), -1);
    EXPECT_EQ(squareAtCell(12, 40), -1);
}

TEST_F(EditorTest, ResetsOfPositionAndProblem) {
    cursorTo(5, 5);
    ASSERT_TRUE(putPiece('a', 1));
    problem.stipulation = 0x08000000;
    problem.moveCount = 3;
    std::strcpy(problem.title, "T");
    resetPosition();
    EXPECT_EQ(position().board[sq(5, 5)], 0);
    EXPECT_EQ(position().defenderHand[kRook], 2);
    EXPECT_EQ(problem.moveCount, 3);  // the position only
    // All bits are set beforehand so that both effects show: resetProblem clears the lower 26
    // switches and keeps the upper six.
    options.searchSwitches = 0xFFFFFFFFu;
    resetProblem();
    EXPECT_EQ(problem.moveCount, 0);
    EXPECT_EQ(problem.stipulation, 0u);
    EXPECT_EQ(problem.title[0], '\0');
    EXPECT_EQ(options.searchSwitches, 0xFC000000u);
}

// Everything but the count and the mark is zero, so two of these entries are the same state
// exactly when their counts agree.
Snapshot stateWithMark(int count, uint8_t mark) {
    Snapshot s{};
    s.moveCount = static_cast<uint16_t>(count);
    s.mark = mark;
    return s;
}

TEST(EditorHistory, EveryStateOnceWithItsMark) {
    std::vector<Snapshot> history;
    for (int i = 0; i < 4; ++i) addToHistory(history, stateWithMark(i, 0));
    // The mark is set directly on the stored entry. State 1 is then added unmarked and still
    // matches, so the comparison ignores marks. The counts go from 0, 1, 2, 3 to 0, 2, 3, 1, and
    // the mark moves along to the end.
    history[1].mark = kMarkWritten;
    // State 1 again: the older entry gives way, the newest keeps its mark.
    addToHistory(history, stateWithMark(1, 0));
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history.back().moveCount, 1);
    EXPECT_EQ(history.back().mark, kMarkWritten);
    EXPECT_EQ(history[1].moveCount, 2);
}

TEST(EditorHistory, TrimmingKeepsTheStartAndTheMarkedEntries) {
    std::vector<Snapshot> history;
    // One entry short of the limit nothing is trimmed yet; the next addition sets it off. Its
    // count of 1000 has to differ from the counts used here, or it would replace an entry instead
    // of adding one.
    for (int i = 0; i < kHistoryLimit - 1; ++i) addToHistory(history, stateWithMark(i, i == 5 ? kMarkSolved : 0));
    ASSERT_EQ(history.size(), static_cast<size_t>(kHistoryLimit - 1));
    addToHistory(history, stateWithMark(1000, 0));
    EXPECT_EQ(history.size(), static_cast<size_t>(kHistoryTrimTo));
    EXPECT_EQ(history[0].moveCount, 0);       // the start-up entry
    EXPECT_EQ(history[1].mark, kMarkSolved);  // the marked entry outlives the unmarked ones
    EXPECT_EQ(history[1].moveCount, 5);
}

TEST(EditorHistory, SteppingBackAndForth) {
    // Position -1 means that no step back has been taken, so the newest entry is on show. With 5
    // entries that is index 4, and the first step back gives 3. Back stops at 0, forward stops at
    // the last index, and forward from -1 stays at -1.
    struct Case {
        bool back;
        int position, entries, expected;
    } cases[] = {
        {true, -1, 5, 3}, {true, 3, 5, 2},  {true, 0, 5, 0},    {true, -1, 1, 0},
        {false, 2, 5, 3}, {false, 4, 5, 4}, {false, -1, 5, -1},
    };
    for (const Case& c : cases) {
        int got = c.back ? historyBack(c.position, c.entries) : historyForward(c.position, c.entries);
        EXPECT_EQ(got, c.expected) << (c.back ? "back" : "forward") << " from " << c.position;
    }
}

TEST_F(EditorTest, ASnapshotRestoresTheProblemWithItsFairyPieces) {
    ASSERT_EQ(setE("F1=KN@@H", "F1=KN@@H", false), 0);
    completeFairyDefinitions();
    // The keys are derived from the piece definitions, so they are rebuilt after slot 1 is
    // defined. Without this the fairy key below would be refused.
    rebuildPieceKeys();
    cursorTo(3, 3);
    ASSERT_TRUE(putPiece('w', 1));
    cursorTo(5, 1);
    ASSERT_TRUE(putPiece('Q', 1));
    problem.stipulation = 0x08000000;
    problem.moveCount = 5;
    std::strcpy(problem.title, "見本");
    Snapshot before;
    ASSERT_TRUE(takeSnapshot(before));
    ASSERT_EQ(before.fairyLines.size(), 1u);

    // Both the definitions and the problem are wiped, so whatever is found after the restore has
    // to come from the snapshot.
    resetFairyPieces();
    resetProblem();
    EXPECT_FALSE(hasAttr(kindRecord(kFairy1), kAttrInUse));
    restoreSnapshot(before);
    Snapshot after;
    ASSERT_TRUE(takeSnapshot(after));
    EXPECT_TRUE(after.sameState(before));
    EXPECT_EQ(position().board[sq(3, 3)], kOwnerAttacker | kFairy1);
    // No rebuildPieceKeys call follows the restore here, so restoreSnapshot itself must bring the
    // key table up to date.
    EXPECT_EQ(pieceForKey('w'), kOwnerAttacker | kFairy1);
}

// Packs a two-byte character into one key code, first byte high, above kEditorWideBase. The casts
// matter where char is signed: a byte from 0x80 up would otherwise be added as a negative number.
// The text must hold at least two bytes.
int wide(const char* cp932) {
    return kEditorWideBase + (static_cast<uint8_t>(cp932[0]) << 8) + static_cast<uint8_t>(cp932[1]);
}

TEST(EditorPrompt, EditingKeysAndTheAnswer) {
    // The answer separates three endings: the text itself, a lone newline when an empty or blank
    // line is accepted, and an empty string when the dialog is cancelled. In the fourth case
    // Ctrl-A goes to the start, Ctrl-D deletes the a, Ctrl-F steps over the b and X is inserted,
    // which gives bXc.
    struct Case {
        const char* proposal;
        std::vector<int> keys;
        std::string answer;
    } cases[] = {
        {"/EF*=", {'K', 'N', kEditorEnter}, "/EF*=KN"},
        {"H#", {kEditorHome, ' ', ' ', kEditorEnd, '3', kEditorEnter}, "H#3"},  // leading blanks go
        {"abc", {kEditorLeft, kEditorBackspace, kEditorEnter}, "ac"},
        {"abc", {ctrlKey('A'), ctrlKey('D'), ctrlKey('F'), 'X', kEditorEnter}, "bXc"},
        {"", {kEditorEnter}, "\n"},
        {"   ", {kEditorEnter}, "\n"},
        {"title", {kEditorEscape}, ""},
        {"title", {ctrlKey('C')}, ""},
    };
    for (const Case& c : cases) {
        LineEdit edit;
        edit.text = c.proposal;
        // The cursor starts behind the proposal, so typed characters extend it, as in the first
        // case.
        edit.cursor = edit.text.size();
        LineEdit::Outcome outcome = LineEdit::kEditing;
        for (int key : c.keys) outcome = edit.apply(key);
        EXPECT_EQ(acceptedAnswer(edit, outcome), c.answer) << c.proposal;
    }
}

TEST(EditorPrompt, TwoByteCharactersMoveAndGoWhole) {
    std::string kanji = std::string("騎士");
    LineEdit edit;
    EXPECT_EQ(edit.apply(wide(kanji.c_str())), LineEdit::kEditing);
    EXPECT_EQ(edit.apply(wide(kanji.c_str() + 2)), LineEdit::kEditing);
    EXPECT_EQ(edit.text, kanji);
    edit.apply(kEditorLeft);
    // One step left crosses both bytes of the second character, from 4 to 2. Backspace then
    // removes the two bytes before the cursor, so no half character stays in the text.
    EXPECT_EQ(edit.cursor, 2u);
    edit.apply(kEditorBackspace);
    EXPECT_EQ(edit.text, kanji.substr(2));
    EXPECT_EQ(edit.apply(ctrlKey('K')), LineEdit::kRefusedKey);
}

TEST_F(EditorTest, FairyDialogAnswers) {
    // This fills plain slot 1 and leaves promoted slot 1 free. The star picks the first free slot
    // of its own series, so F* becomes F2 while P* becomes P1.
    ASSERT_EQ(setE("F1=KN", "F1=KN", false), 0);
    struct Case {
        const char* answer;
        FairyAnswer::Form form;
        bool promoted;
        int slot;
        const char* option;
    } cases[] = {
        {"/EF2=NR", FairyAnswer::kDefine, false, 2, "F2=NR"},
        {"/EFP=NR", FairyAnswer::kDefine, false, 1, "F1=NR"},
        {"/EF*=NR", FairyAnswer::kDefine, false, 2, "F2=NR"},  // slot 1 is in use
        {"/EP*=P*{*11}", FairyAnswer::kDefine, true, 1, "P1=P*{*11}"},
        {"/EF3-", FairyAnswer::kClear, false, 3, "F3-"},
        {"/EF1=", FairyAnswer::kNothing, false, 0, ""},
        {"/EP*=", FairyAnswer::kNothing, false, 0, ""},
        {"/ECX", FairyAnswer::kOtherOption, false, 0, "CX"},
        {"/EF7=NR", FairyAnswer::kRefused, false, 0, ""},
        {"/EPYRAMID=55", FairyAnswer::kRefused, false, 0, ""},
        {"F1=NR", FairyAnswer::kRefused, false, 0, ""},
    };
    for (const Case& c : cases) {
        FairyAnswer a = readFairyAnswer(c.answer);
        EXPECT_EQ(a.form, c.form) << c.answer;
        // A slot is named only by a definition or a clearing, so the remaining fields are compared
        // for those two forms.
        if (c.form != FairyAnswer::kDefine && c.form != FairyAnswer::kClear) continue;
        EXPECT_EQ(a.promoted, c.promoted) << c.answer;
        EXPECT_EQ(a.slot, c.slot) << c.answer;
        EXPECT_EQ(a.option, c.option) << c.answer;
    }
    EXPECT_TRUE(namesFairyDefinition("EF1=KN"));
    EXPECT_TRUE(namesFairyDefinition("EXXD=2,PP-"));
    EXPECT_FALSE(namesFairyDefinition("EPYRAMID=55"));
}

TEST_F(EditorTest, ShiftRefusesToDropPiecesUnlessAskedTo) {
    // An answer is an optional $, which allows pieces to drop off, then a direction letter and an
    // optional count that defaults to 1.
    struct Case {
        const char* answer;
        bool valid, dropOff;
        char direction;
        int count;
    } cases[] = {
        {"D", true, false, 'D', 1}, {"$L3", true, true, 'L', 3}, {"U9", true, false, 'U', 9},
        {"X", false, false, 0, 1},  {"$", false, true, 0, 1},
    };
    for (const Case& c : cases) {
        ShiftAnswer s = readShiftAnswer(c.answer);
        EXPECT_EQ(s.valid, c.valid) << c.answer;
        if (!c.valid) continue;
        EXPECT_EQ(s.dropOff, c.dropOff) << c.answer;
        EXPECT_EQ(s.direction, c.direction) << c.answer;
        EXPECT_EQ(s.count, c.count) << c.answer;
    }
    cursorTo(5, 9);
    ASSERT_TRUE(putPiece('f', 1));
    cursorTo(5, 5);
    ASSERT_TRUE(putPiece('S', 1));
    // A shift down would push the silver off rank 9, so the whole shift is refused and nothing
    // moves. With the $ the silver goes to the defender's hand, 3 + 1 = 4, and the bishop moves
    // from rank 5 to 6. R2 then lowers its file from 5 to 3.
    EXPECT_FALSE(shiftBoard(readShiftAnswer("D")));
    EXPECT_EQ(position().board[sq(5, 9)], kOwnerAttacker | kSilver);
    EXPECT_TRUE(shiftBoard(readShiftAnswer("$D")));
    EXPECT_EQ(position().board[sq(5, 9)], 0);
    EXPECT_EQ(position().board[sq(5, 6)], kOwnerDefender | kBishop);
    EXPECT_EQ(position().defenderHand[kSilver], 4);
    EXPECT_TRUE(shiftBoard(readShiftAnswer("R2")));
    EXPECT_EQ(position().board[sq(3, 6)], kOwnerDefender | kBishop);
}

TEST(EditorHelp, SectionsSkipCommentsEndAtTheNextHeaderAndAreCut) {
    std::string longLine(85, 'x');
    // 79 letters and a two-byte character make 81 bytes. A plain cut at 80 would keep half the
    // character, so the line ends at 79.
    std::string split = std::string(79, 'y') + std::string("字");
    std::string text = std::string("[基本情報]\nlegend\n[概要]\n# note\none\n") + longLine + "\n" + split + "\n" +
                       std::string("[ルール情報]\nrules\n");
    std::vector<std::string> lines = helpSectionLines(text, helpSectionHeader(1), kHelpSectionLineLimit);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], std::string(80, 'x'));
    EXPECT_EQ(lines[2], std::string(79, 'y'));  // a character is never cut in two
    EXPECT_EQ(helpSectionLines(text, helpSectionHeader(2), 300), std::vector<std::string>{"rules"});
    EXPECT_TRUE(helpSectionLines(text, helpSectionHeader(9), 300).empty());
    EXPECT_EQ(helpSectionLines(text, kLegendSectionHeader, 7), std::vector<std::string>{"legend"});
}

TEST(EditorHelp, PagerKeys) {
    // With 100 lines, Space and b move by 23 lines and d and U by 12, while Enter, + and - move by
    // the typed digit or by 1. The top line is held between 0 and 100 - 23 = 77: U from 5 gives 0,
    // and Page Down from 70 gives 77, not 93.
    struct Case {
        int key, first, lines, digit;
        int expected;
        bool leave, refused;
    } cases[] = {
        {' ', 0, 100, 0, 23, false, false},
        {'d', 0, 100, 0, 12, false, false},
        {kEditorEnter, 5, 100, 0, 6, false, false},
        {'+', 5, 100, 4, 9, false, false},
        {'b', 30, 100, 0, 7, false, false},
        {'U', 5, 100, 0, 0, false, false},
        {'-', 5, 100, 3, 2, false, false},
        {kEditorPageDown, 70, 100, 0, 77, false, false},
        {'x', 5, 100, 0, 5, false, true},
        {'q', 5, 100, 0, 5, true, false},
        {' ', 0, 20, 0, 0, true, false},  // a section shorter than 25 lines: any key leaves
    };
    for (const Case& c : cases) {
        PagerStep step = pagerKey(c.key, c.first, c.lines, c.digit);
        EXPECT_EQ(step.leave, c.leave) << c.key;
        if (c.leave) continue;
        EXPECT_EQ(step.first, c.expected) << c.key;
        EXPECT_EQ(step.refused, c.refused) << c.key;
    }
}

TEST(EditorHelp, TheShippedHelpFileKeepsTheViewersLimits) {
    TextFile* file = textOpen(TAVON_TEST_DATA "/../../share/tavon_help.txt");
    ASSERT_NE(file, nullptr);
    std::string text, line;
    while (textReadLine(file, line)) {
        EXPECT_LE(line.size(), kHelpLineLimit) << line;
        // textReadLine hands over one line at a time, so the line end is put back for
        // helpSectionLines, which splits the text again.
        text += line + "\n";
    }
    textClose(file);
    for (int section = 1; section <= kHelpSections; ++section) {
        // The allowance is 1000 and not the viewer's own limit, because a section that is too long
        // would otherwise be cut to fit and pass the check below.
        std::vector<std::string> lines = helpSectionLines(text, helpSectionHeader(section), 1000);
        EXPECT_FALSE(lines.empty()) << section;
        EXPECT_LE(lines.size(), kHelpSectionLineLimit) << section;
    }
    EXPECT_EQ(helpSectionLines(text, kLegendSectionHeader, 100).size(), static_cast<size_t>(kLegendLines));
    loadLegendLines(text, true);
    EXPECT_EQ(editor.legend[6], std::string(".: 全検/求解開始 <: 問題読込み >: 問題書出し"));
}

TEST_F(EditorTest, FairyDefinitionsBeyondAHistoryEntryAreRefused) {
    // Six slots with long names: their definition lines together pass the 444 bytes of an entry.
    const std::string name(70, 'n');
    const char* const faces[6] = {"甲", "乙", "丙", "丁", "戊", "己"};
    for (int slot = 1; slot <= 6; ++slot) {
        std::string text = "F" + std::to_string(slot) + "=F*:" + faces[slot - 1] + "`" + name + "`{*11}";
        // setE takes the upper-cased text and the text as typed, so both are built for each slot.
        std::string upper = upperCase(text);
        ASSERT_EQ(setE(upper.c_str(), text.c_str(), false), 0) << slot;
        Snapshot snapshot;
        size_t bytes = 0;
        bool fits = takeSnapshot(snapshot);
        // Each line costs its length plus one. The lines are counted after a refusal too, so
        // takeSnapshot has to fill fairyLines even when it returns false. As typed, a definition
        // is 85 bytes: four cost 4 * 86 = 344 and six cost 516, beyond the 444.
        for (const std::string& line : snapshot.fairyLines) bytes += line.size() + 1;
        EXPECT_EQ(fits, bytes <= kFairyLinesLimit) << slot;
        if (slot <= 4) {
            EXPECT_TRUE(fits) << slot;
        }
    }
    Snapshot all;
    EXPECT_FALSE(takeSnapshot(all));
}

TEST(EditorHelp, TheLegendComesFromTheBasicSectionWhenThereIsOne) {
    loadLegendLines("", false);
    // A copy, because the loads that follow overwrite the legend it is compared with.
    const std::string builtIn = editor.legend[0];
    EXPECT_EQ(builtIn, "{1-9}{1-9}: 盤面位置 0: 持駒(攻<=>受)");
    loadLegendLines("[概要]\nabout\n", true);  // a help file without the section
    EXPECT_EQ(editor.legend[0], builtIn);
    loadLegendLines("[基本情報]\n# comment\nfirst\n" + std::string(90, 'k') + "\n[概要]\nabout\n", true);
    EXPECT_EQ(editor.legend[0], "first");
    EXPECT_EQ(editor.legend[1], std::string(80, 'k'));
    // A section that is present replaces the whole legend: rows it does not fill become empty and
    // do not fall back to the built-in text.
    EXPECT_EQ(editor.legend[2], "");
    std::string nine = "[基本情報]\n";
    for (int i = 1; i <= 9; ++i) nine += "line" + std::to_string(i) + "\n";
    loadLegendLines(nine, true);
    EXPECT_EQ(editor.legend[6], "line7");  // seven lines at most
}

TEST_F(EditorTest, HeaderAndRuleLine) {
    // Only the number of entries matters for the header, so empty ones will do. The second figure
    // is the history position, shown as a dash until a step back has been taken.
    editor.history.resize(3);
    EXPECT_EQ(headerText(), "■tavon 1.03.003+linux 問題編集 [3/-]");
    editor.historyPosition = 1;
    editor.advanceMode = 2;
    EXPECT_EQ(headerText(), "■tavon 1.03.003+linux 問題編集 [3/1]（カーソル移動先：↓）");
    environment.win10 = true;
    EXPECT_NE(headerText().find("1.03.003+linux Win10 問題編集"), std::string::npos);
    // Switched off again by hand, so that nothing after this point sees the changed environment.
    environment.win10 = false;

    // A range in seqFrom and seqTo is shown in place of the single count, so 4 with 4 to 9 reads
    // 4-9. Counts are grouped by thousands, and the series stipulation splits off its last move,
    // so 7 reads 6+1.
    struct Case {
        uint32_t stipulation;
        uint16_t moveCount, seqFrom, seqTo;
        const char* line;
    } cases[] = {
        {0x08000000, 0, 0, 0, "ボカスカ協力詰（受先）"},  // no count: the rule text alone
        {0x08000000, 1233, 0, 0, "ボカスカ協力詰 1,233手"},
        {0x02000000, 4, 4, 9, "ボカスカ協力自玉詰 4-9手（順次検索）"},
        {0x00002000, 7, 0, 0, "ボカスカ連続協力詰 6+1手"},
    };
    for (const Case& c : cases) {
        problem.stipulation = c.stipulation;
        problem.conditions = kCondBsk;
        problem.moveCount = c.moveCount;
        problem.seqFrom = c.seqFrom;
        problem.seqTo = c.seqTo;
        EXPECT_EQ(ruleLineText(), c.line);
    }
}

TEST(EditorKeysDeathTest, TheEndOfTheTerminalsInputEndsTheEditor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    // With the write end closed, the reader gets the one buffered byte and then the end of input
    // instead of waiting for more.
    close(fds[1]);
    keysUseDescriptor(fds[0], true, 5);
    EXPECT_EQ(readEditorKey(), 'a');
    // EXPECT_EXIT runs the call in a child process, so the exit with code 0 ends that child and
    // not the test run. The parent still owns the descriptor and resets the key reader before
    // closing it.
    EXPECT_EXIT(readEditorKey(), ::testing::ExitedWithCode(0), "");
    keysReset();
    close(fds[0]);
}

}  // namespace
}  // namespace tavon
