// The editor's process-wide state: the history of problem states, the pending count, the
// cursor-advance mode, the key legend, the piece key table, the hand item list and the last
// problem file. The problem itself is the process-wide one (problem/problem.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/types.h"

namespace tavon {

// Keys as the editor reads them: an ASCII or one-byte character is its byte; a cursor or editing
// key is kEditorExtendedBase + its code (Up 72 ...); a two-byte character is kEditorWideBase +
// (lead byte << 8) + trail byte.
constexpr int kEditorExtendedBase = 57344;
constexpr int kEditorWideBase = 0x10000;
constexpr int kEditorUp = kEditorExtendedBase + 72, kEditorDown = kEditorExtendedBase + 80;
constexpr int kEditorLeft = kEditorExtendedBase + 75, kEditorRight = kEditorExtendedBase + 77;
constexpr int kEditorHome = kEditorExtendedBase + 71, kEditorEnd = kEditorExtendedBase + 79;
constexpr int kEditorPageUp = kEditorExtendedBase + 73, kEditorPageDown = kEditorExtendedBase + 81;
constexpr int kEditorDelete = kEditorExtendedBase + 83;
constexpr int ctrlKey(char letter) { return letter - '@'; }
constexpr int kEditorEnter = 13, kEditorEscape = 27, kEditorBackspace = 8, kEditorRubout = 127;

// Screen rows of the layout.
constexpr int kHeaderRow = 1;
constexpr int kFileInfoRow = 2;
constexpr int kTitleRow = 3;
constexpr int kRuleRow = 4;
constexpr int kDefenderHandRow = 5;
constexpr int kPanelFirstRow = 6;
constexpr int kPanelLastRow = 17;
constexpr int kAttackerHandRow = 18;
constexpr int kFairyListingRow = 20;
constexpr int kHandFirstColumn = 7;
constexpr int kPanelColumn = 36;
constexpr int kCountColumn = 78;

// Marks of a history entry.
constexpr uint8_t kMarkSolved = 0x80;
constexpr uint8_t kMarkRead = 0x40;
constexpr uint8_t kMarkWritten = 0x20;

constexpr int kHistoryLimit = 300;  // entries kept before the oldest unmarked ones go
constexpr int kHistoryTrimTo = 270;
constexpr size_t kFairyLinesLimit = 444;  // bytes of the six slots' definition lines together

constexpr int kLegendLines = 7;
constexpr size_t kLegendLineLimit = 80;

// One state of the problem, as the history keeps it.
struct Snapshot {
    uint8_t board[kSquareCount];
    int8_t attackerHand[kHandSize];
    int8_t defenderHand[kHandSize];
    uint8_t attackerKingSquare;
    uint8_t defenderKingSquare;
    uint8_t holdableKinds[kHandSize + 1];
    uint32_t stipulation;
    uint64_t conditions;
    uint8_t positionSquares[2];
    uint16_t moveCount, seqFrom, seqTo;
    int xLevel;
    uint8_t standardCounts[kKindCount];
    uint8_t objectBoard[kSquareCount];
    int32_t objectCounts[3];
    std::string title;
    std::vector<std::string> fairyLines;  // "F1=..." / "P1=..." as /E option texts
    uint8_t mark;

    // Equal problem states (the mark is not part of the state).
    bool sameState(const Snapshot& other) const;
};

struct EditorState {
    std::vector<Snapshot> history;
    int historyPosition = -1;  // -1 while the user is not stepping through the history
    int count = 0;             // pending count 1-9, 0 = none
    int advanceMode = 0;       // cursor-advance mode 0-4
    bool redrawDue = true;
    int row = 12, column = 15;  // where the console cursor stands (the editor puts it there)
    std::string legend[kLegendLines];
    int8_t pieceKeys[128];           // key -> piece code, 0 = no piece (codes above 127 are stored as int8_t)
    std::vector<uint8_t> handItems;  // holdable kinds in use, in the hand-kind order
    int fairyKeyKinds[6];            // the kind behind each of "WERTYU..." in legend order, 0 = none
    std::string lastFile;            // CP932; empty = none
    long long lastOffset = -1;
    void reset();
};
extern EditorState editor;

// The piece code a key gives, 0 for none.
inline uint8_t pieceForKey(int key) {
    if (key < 0 || key >= 128) return 0;
    return static_cast<uint8_t>(editor.pieceKeys[key]);
}

}  // namespace tavon
