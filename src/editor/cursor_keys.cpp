/*
 * Moves the editor's cursor in two steps: cursorKey folds control letters and special keys into
 * eight codes, and moveCursor applies such a code to the place held in the editor state. Up and
 * Down run in a ring through the board, the defender's hand row and the attacker's hand row.
 * Nothing but the cursor changes.
 */
#include "editor/cursor_keys.h"

#include <algorithm>
#include <vector>

#include "editor/board_edit.h"
#include "editor/editor_state.h"

namespace tavon {

namespace {

// Where Up enters the board from off it; Down enters at the square below.
constexpr int kSquare59 = 44;
constexpr int kSquare51 = 36;

void toHandRow(int row) { placeCursor(row, kHandFirstColumn); }

// The cursor keys on a hand row: the item before, the first, the next, the last.
void moveOnHandRow(int key) {
    // The caller makes sure the cursor is on one of the two hand rows.
    bool attacker = editor.row == kAttackerHandRow;
    std::vector<HandCell> cells = handCells(attacker);
    if (cells.empty()) return toHandRow(editor.row);
    // This is -1 when the cursor is on no item; Left and Right then both go to the first one. The
    // ends do not wrap.
    int i = handItemAt(cells, editor.column);
    int last = static_cast<int>(cells.size()) - 1;
    switch (key) {
    case kEditorLeft: i = i <= 0 ? 0 : i - 1; break;
    case kEditorHome: i = 0; break;
    case kEditorRight: i = i < 0 ? 0 : (i < last ? i + 1 : i); break;
    case kEditorEnd: i = last; break;
    default: return;
    }
    placeCursor(editor.row, cells[static_cast<size_t>(i)].column);
}

// The cursor and editing keys, normalised to the arrows, Home, End, PgUp and PgDn.
}  // namespace

int cursorKey(int key) {
    switch (key) {
    case kEditorBackspace:
    case kEditorRubout:
    case kEditorLeft: return kEditorLeft;
    case ctrlKey('A'):
    case kEditorHome: return kEditorHome;
    case ctrlKey('L'):
    case kEditorRight: return kEditorRight;
    case ctrlKey('E'):
    case kEditorEnd: return kEditorEnd;
    case ctrlKey('K'):
    case kEditorUp: return kEditorUp;
    case ctrlKey('U'):
    case kEditorPageUp: return kEditorPageUp;
    // Ctrl+J arrives as the line end that the terminal also makes of Enter.
    case ctrlKey('J'):
    case kEditorEnter:
    case kEditorDown: return kEditorDown;
    case ctrlKey('D'):
    case kEditorPageDown: return kEditorPageDown;
    // Zero tells the caller that the key is free for another meaning.
    default: return 0;
    }
}

void moveCursor(int key, int n) {
    int square = squareAtCell(editor.row, editor.column);
    if (square < 0) {
        bool handRow = editor.row == kAttackerHandRow || editor.row == kDefenderHandRow;
        switch (key) {
        case kEditorUp:
        case kEditorPageUp:
            // Going up, the defender's row leads to the attacker's, and that one to the bottom of
            // the board; Down takes the ring the other way.
            if (editor.row == kDefenderHandRow) return toHandRow(kAttackerHandRow);
            return placeCursorOnSquare(kSquare59);
        case kEditorDown:
        case kEditorPageDown:
            if (editor.row == kAttackerHandRow) return toHandRow(kDefenderHandRow);
            return placeCursorOnSquare(kSquare51);
        default:
            // Off both the board and the hand rows, the sideways keys do nothing.
            if (handRow) moveOnHandRow(key);
            return;
        }
    }
    int file = squareColumn(square) + 1, rank = squareRow(square) + 1;
    switch (key) {
    // File numbers grow to the left. From file 7 a count of 4 stops at 9; the next Left wraps to
    // file 1, whatever the count.
    case kEditorLeft: file = file == 9 ? 1 : std::min(9, file + n); break;
    case kEditorHome: file = file == 9 ? 1 : 9; break;
    case kEditorRight: file = file == 1 ? 9 : std::max(1, file - n); break;
    case kEditorEnd: file = file == 1 ? 9 : 1; break;
    case kEditorUp:
    case kEditorPageUp:
        // The hand row is reached only from rank 1 itself: from rank 3 a count of 5 stops at rank
        // 1.
        if (rank == 1) return toHandRow(kDefenderHandRow);
        rank = key == kEditorPageUp ? 1 : std::max(1, rank - n);
        break;
    case kEditorDown:
    case kEditorPageDown:
        if (rank == 9) return toHandRow(kAttackerHandRow);
        rank = key == kEditorPageDown ? 9 : std::min(9, rank + n);
        break;
    default: return;
    }
    placeCursorOnSquare(squareAt(file - 1, rank - 1));
}

}  // namespace tavon
