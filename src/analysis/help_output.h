// What the help-play search hands to the solution output: every goal it reaches, and the
// listing-mode line of every node it enters.
#pragma once

#include "problem/position.h"

namespace tavon {

// A help-play line has reached its goal; position is the final position of the line (its ply
// may be below the move count: a mate before the last ply). Raises solution_count, marks the
// entries of the position's move as a recorded solution (byte 5 bit 7), prints the solution (or
// the goal line in listing mode), and marks the moves of the current line so that none of its
// positions is stored as an escape (byte 5 bit 6).
void help_solution_found(Position* position);

// Listing mode: prints the move that led to the position when its ply is within the trace level.
// Answers (ply > level + 1) for a ply beyond the level; otherwise 1 when ply equals the level and
// the move count plus the level is odd, else 0.
int trace_move_line(Position* position);

}  // namespace tavon
