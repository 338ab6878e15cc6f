// The given move sequence ("/EMOVES=" lines): parsing the noted lines into move patterns after
// the terminator, and matching a move against its pattern during the searches.
#pragma once

#include <string>

#include "base/position.h"

namespace tavon {

// Parses the given-move lines noted by the reader (the first "MOVES=" line and the option lines
// that followed it) into problem.givenMoves. 0 on success; -1 when the problem is refused (the
// message has been written). Nothing happens when no such line was noted.
int readGivenMoves();

// Parses the text of one option line after its slashes, upper-cased, starting with "EMOVES=" or
// "EMOVES+="; other texts are skipped (answer 0). Exposed for the editor and tests.
int parseGivenMoveLine(const std::string& text);

// Does square code (0-80 a square, 91-99 a file, 101-109 a rank) match square?
bool squareCodeMatches(int code, int square);

// Does the move (its first entry; a compound move is a run of entries, the count in byte 6)
// match the pattern? previous is the move of the previous ply (null or the null move when there
// is none). Answers 1 or 0; the null pattern matches every move.
int matchGivenMove(const MoveEntry& pattern, const MoveEntry* move, const MoveEntry* previous);

}  // namespace tavon
