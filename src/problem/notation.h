// Move notation and count formatting, used by every report of moves and numbers.
#pragma once

#include "base/position.h"

namespace tavon {

// Room for the longest text moveText writes (a compound move of 80 entries).
constexpr int kMoveTextSize = 2048;
// Room for formatCount: 19 digits of high part, 6 of low, commas and the terminator.
constexpr int kCountTextSize = 40;

// Writes a non-negative count in decimal with "," between groups of three digits. A count below
// one million is (0, count); a larger one (count / 1000000, count % 1000000). Returns text.
char* formatCount(long high, long low, char* text);
// Convenience for a 64-bit count.
char* formatCount(uint64_t count, char* text);

// The Japanese notation of the move that produced the position (its lastMove): length of the
// text, 0 (empty text) for the null move or no move, -1 with "★手順データ異常発生..." for a
// malformed move.
int moveText(const Position* position, char* text);

// The king's face on the side that moved it; the defender's king shows its second face (玉).
const char* kingFace(bool attackerMoved);

}  // namespace tavon
