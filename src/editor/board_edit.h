// The editor's board commands: where the cursor stands (a square, a hand item or elsewhere), the
// piece key table, putting and removing pieces on squares and in hands, promoting, changing the
// owner, the cursor-advance mode, and the resets of the position, the problem and the fairy pieces.
#pragma once

#include <cstdint>
#include <vector>

namespace tavon {

// Screen cells of the board: file f, rank r at row r + 7, column 30 - 3f.
void squareCell(int square, int& row, int& column);
// The square under a screen cell, -1 when the cell is not on the board.
int squareAtCell(int row, int column);

// One hand item on row 5 (defender) or 18 (attacker).
struct HandCell {
    int kind;
    int column;
    int width;
};
std::vector<HandCell> handCells(bool attacker);
// The index of the item under the column, -1 when the row has no item there.
int handItemAt(const std::vector<HandCell>& cells, int column);

// Rebuilds the hand item list from HoldableKinds in the hand-kind order.
void rebuildHandItems();
// Rebuilds the piece key table: the standard keys, and the fairy keys of the kinds in use.
void rebuildPieceKeys();
// The kind's key letter in the legend ('W'... for kinds 8-13, 'M'... for 24-29), 0 for none.
char fairyKeyOf(int kind);

// Where the cursor goes after a piece is put on or removed from the square.
int advancedSquare(int square, int mode);

// The commands; count n >= 1. Answers false when the command does not apply (the caller beeps
// twice). They work on the cursor held in the editor state and move it.
bool putPiece(int key, int n);
bool removePiece(int n);
bool promoteCommand(int n);
bool demoteCommand(int n);
bool flipOwnerCommand();

// The king squares from the board, the tallies and the hand items after a board change.
void boardChanged();

// The template's defender hand back to the standard counts; the working position a copy of the
// empty template with the board objects on it; tallies and hand items rebuilt.
void resetPosition();
// The position reset, and the objects, the search switches below bit 26, the rules, counts, title
// and given moves cleared.
void resetProblem();
// Every fairy slot cleared with its promoted form and their pieces taken off the board.
void resetFairyPieces();

// Moves the console cursor and notes where it stands.
void placeCursor(int row, int column);
void placeCursorOnSquare(int square);

}  // namespace tavon
