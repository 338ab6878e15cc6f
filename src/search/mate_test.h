// Mate legality (the drop-mate rule) and mate acceptance (the conditions a final position must
// meet to count as the goal). Both answer 0 (legal, accepted) or -1 (illegal, rejected).
#pragma once

#include "base/position.h"

namespace tavon {

// The drop-mate rule (rules/drop_mate.h) on the move that reached the position.
int mate_legal(const Position* position);

// The conditions on the mated (or stalemated) position, in this order: mate squares, exact count,
// no leftover pieces, smoke, 打歩可, the stalemate goal, ply 0, the drop-mate conditions. A
// rejection by the drop-mate step marks the move (byte 5 bit 6 of its first entry).
int mate_accepted(Position* position);

// The same two answers in the form the existence tests take (true = legal).
bool mateLegalHook(const Position* position);

constexpr uint8_t kScratchSolutionMark = 0x80;   // byte 5: the move of a recorded solution
constexpr uint8_t kScratchRejectionMark = 0x40;  // byte 5: the move must not be stored as an escape

}  // namespace tavon
