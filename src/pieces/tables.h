// Move tables: everything the rules engine needs to know about where a kind can go, computed once
// from the kind's vector lists so that generation and check detection only look things up.
//
//   LeapTargets  per kind, side, square: one landing square per leap vector (the piece's own square
//                when the vector leaves the board), null movers add their own square; ended by 255.
//   RideRays     per kind, side, square: one ray per ride vector, ended by a null ray. A ray has the
//                same length from every square; once it leaves the board it repeats its last
//                on-board square (or the origin when the first step leaves), ended by 255.
//   ReachMap     per kind, side, square: 81 bytes, 255 on every square of the leap list and rays.
//   RayToward    per kind, side, square: 81 bytes, per target square the ray that passes it: 0 none,
//                i + 1 when ray i is the only one, kSeveralRays when more than one ray does.
//   ReachedFrom  per kind, side, target square: the set of squares whose ReachMap marks the target
//                (the reverse of the reach maps), so that the squares from which a dropped piece
//                would reach a king are one lookup.
//   StandMap     per kind and side, only for kinds with dead squares: 255 where the piece may
//                stand, 0 on a dead square (no move from there).
// Index 81 (no square, the origin of a drop) of every per-square table is a spare entry: an
// empty list, no rays, an empty map.
#pragma once

#include <cstdint>

#include "base/position.h"

namespace tavon {

enum Side : int { kAttackerSide = 0, kDefenderSide = 1 };
constexpr uint8_t kSquareListEnd = 255;
constexpr int kTableSquares = kSquareCount + 1;  // 81 squares and the spare entry
constexpr int kMapBytes = 82;
constexpr uint8_t kSeveralRays = 255;

struct KindTables {
    const uint8_t* leapTargets[2][kTableSquares];
    const uint8_t* const* rideRays[2][kTableSquares];
    const uint8_t* reachMap[2][kTableSquares];
    const uint8_t* rayToward[2][kTableSquares];
    const uint8_t* standMap[2];       // null: no dead squares for that side
    SquareSet deadSquares[2];         // the squares the stand map marks dead (none without one)
    const SquareSet* reachedFrom[2];  // kTableSquares sets per side
};

struct MoveTables {
    KindTables kinds[kKindCount];
    uint8_t rideUnion[2][kSquareCount][kMapBytes];  // per side: rays of every riding kind
    SquareSet kingStep[kSquareCount];               // king's leap squares (edge: itself too)
    bool allocated;
    void reset();  // empties every table (tests; start-up calls allocateKindTables)
};
extern MoveTables moveTables;

// Start-up: prepares the per-kind arrays (every entry points at the spare empty list).
void allocateKindTables();
// Builds every table of one kind for both sides, sharing with earlier kinds of equal vector
// lists, merges its rays into the ride union maps and sets or clears its dead-square attribute.
void buildKindTables(int kind);
// The king-step masks, from the attacker king's leap list.
void buildKingTables();
// Start-up: buildKindTables for every movable, in-use, ordinary kind, then buildKingTables.
void buildAllKindTables();

inline int sideOf(bool defender) { return defender ? kDefenderSide : kAttackerSide; }

inline const uint8_t* LeapTargets(int side, int kind, int square) {
    return moveTables.kinds[kind].leapTargets[side][square];
}
inline const uint8_t* const* RideRays(int side, int kind, int square) {
    return moveTables.kinds[kind].rideRays[side][square];
}
inline const uint8_t* ReachMap(int side, int kind, int square) { return moveTables.kinds[kind].reachMap[side][square]; }
inline const uint8_t* RayToward(int side, int kind, int square) {
    return moveTables.kinds[kind].rayToward[side][square];
}
inline const SquareSet& ReachedFrom(int side, int kind, int target) {
    return moveTables.kinds[kind].reachedFrom[side][target];
}
inline const uint8_t* StandMap(int side, int kind) { return moveTables.kinds[kind].standMap[side]; }
inline const SquareSet& DeadSquares(int side, int kind) { return moveTables.kinds[kind].deadSquares[side]; }
// True when a piece of the kind may stand on the square for that side (no dead square there).
inline bool mayStand(int side, int kind, int square) {
    const uint8_t* map = moveTables.kinds[kind].standMap[side];
    return map == nullptr || map[square] != 0;
}
inline const uint8_t* rideUnionMap(int side, int square) { return moveTables.rideUnion[side][square]; }
inline const SquareSet& kingStepMask(int square) { return moveTables.kingStep[square]; }

}  // namespace tavon
