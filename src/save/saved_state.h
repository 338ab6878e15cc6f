// What a save file may hold: the moves and the position image of its binary part are checked
// against what the search itself can make before any of them is used, so that a damaged or
// edited file is refused instead of indexing past the board, the hands or the kind tables.
#pragma once

#include "base/position.h"

namespace tavon {

// A move of n entries as the generator makes them: every entry of one kind in use, a
// destination on the board, an origin on the board (or none for all of them: a drop of a kind
// that can be held), a captured kind or none.
bool savedMoveSound(const MoveEntry* entries, int n);

// A sound move that can be made in the parent position by the side that moves: every origin
// holds a piece of that side (or a neutral one), and a drop takes no more pieces of a kind than
// the hand holds.
bool savedMoveFits(const Position& parent, const MoveEntry* entries, int n, bool attackerMoved);

// A position image whose board holds only empty squares, board objects and pieces of kinds in
// use, whose hands are not negative, whose king squares are on the board or none, and whose ply
// is below plySlots.
bool savedPositionSound(const Position& position, int plySlots);

}  // namespace tavon
