// Attack maps and check detection. After a move the engine needs both king squares, whether each
// king is attacked and, for a check along a line, the squares on which it could be blocked.
// computeAttacks finds all of it; quickCheckTest only answers "is either king in check".
//
// A leaper attacks each square of its leap list except its own square. A rider attacks, along each
// ray, the first square that is neither empty nor a pit; a ray leaving the board at its first step
// attacks nothing. Neutral pieces attack for both sides and are attacked by both.
#pragma once

#include <cstdint>

#include "pieces/kinds.h"
#include "base/position.h"

namespace tavon {

// Run counters of the rules engine since start-up (printed in the generation statistics).
struct RulesCounters {
    uint64_t fullPassCount;   // computeAttacks runs
    uint64_t quickTestCount;  // quickCheckTest runs
    uint64_t moveMakeCount;   // makeAttackerMove / makeDefenderMove calls, failed ones included
    void reset();
};
extern RulesCounters rulesCounters;

// The full pass: king squares, checkFlags (0x80, 0x40, 0x20, 0x10) and the two check lines. The
// caller has cleared checkFlags and both lines and set both king squares to 81 (resetCheckState).
void computeAttacks(Position* position);
// The check state as the full pass expects to find it: no check, empty lines, no king squares.
inline void resetCheckState(Position* position) {
    position->checkFlags = 0;
    squareSetClear(position->defenderCheckLine);
    squareSetClear(position->attackerCheckLine);
    position->attackerKingSquare = kNoSquare;
    position->defenderKingSquare = kNoSquare;
}
// Sets only checkFlags bits 7 and 6; stops as soon as both are known. King squares untouched.
void quickCheckTest(Position* position);

// Board operations 1-8 of the kind table: (position, square of the piece, its kind).
// The mark operations return 0; the tests answer 0 (no check), 1 (check found) or -1 (check
// found and the other king is already in check: the pass may stop).
int markAttacksLeapAttacker(Position* position, int square, int kind);
int markAttacksRideAttacker(Position* position, int square, int kind);
int markAttacksLeapDefender(Position* position, int square, int kind);
int markAttacksRideDefender(Position* position, int square, int kind);
int testCheckLeapAttacker(Position* position, int square, int kind);
int testCheckRideAttacker(Position* position, int square, int kind);
int testCheckLeapDefender(Position* position, int square, int kind);
int testCheckRideDefender(Position* position, int square, int kind);

// Puts the eight operations above into the catalogue's operation registry, from which
// installOperations fills the kinds' tables (part of registerRulesOperations).
void registerBoardOperations();

}  // namespace tavon
