// Position hashing. Every position carries a 64-bit board key and a 32-bit key of the attacker's
// hand, made from tables of random numbers drawn once per run from a 32-bit Mersenne Twister
// seeded with 0, so that keys (and everything keyed by them) are the same from run to run.
//
//   board_key  XOR over the owned squares of boardB[s][kind] (attacker's piece) or
//              boardA[s][kind] (defender's or neutral piece); ownerless squares add nothing
//              (boardA and boardB are the rows kKeyRowDefender and kKeyRowAttacker below)
//   hand_key   XOR over kinds 1-13 of hand[k][attacker's count of k]
//
// The defender's hand is not part of the key. The root's keys are computed in full; every child
// gets its keys from its parent and its move (keys_step), which always equals the full result.
#pragma once

#include <cstdint>

#include "base/position.h"

namespace tavon {

// A hand row has room for every count a position can reach (fewer than 81 pieces of a kind).
constexpr int kHandKeyCounts = 81;

// The rows of one square, one square after another in a single block, indexed by a piece code's
// owner bits so that a code finds its value with one load: no owner (zeros), the defender's and
// the attacker's drawn rows, and the neutral pieces' row, a copy of the defender's.
constexpr int kKeyRowDefender = kOwnerDefender >> 6;  // boardA
constexpr int kKeyRowAttacker = kOwnerAttacker >> 6;  // boardB
constexpr int kKeyRowNeutral = kOwnerNeutral >> 6;
struct BoardKeyRows {
    uint64_t byOwner[4][kKindCount];
};

struct KeyTables {
    BoardKeyRows squares[kSquareCount];
    uint32_t hand[kHandSize][kHandKeyCounts];
    // Hand counts drawn with the standard maximum of each kind; counts beyond it draw after them.
    uint8_t handMaximum[kHandSize];
    bool prepared;

    void reset();  // back to unprepared, all zero (tests)
};
extern KeyTables keyTables;

// Draws the tables, square by square and kind by kind for the kinds that have a record (boardB
// before boardA, high half before low half), then the hand rows kind by kind, count by count up
// to the kind's standard maximum. Once per run, after the piece kinds of the problem are known;
// a second call does nothing until reset().
void prepareKeyTables();

// The key value of one piece code on one square; 0 for a square without owner bits.
inline uint64_t squareKey(int square, uint8_t code) {
    return keyTables.squares[square].byOwner[code >> 6][code & kKindMask];
}

// Both keys of the position from scratch (the root during set-up, and checks).
void keys_full(Position& position);
uint64_t boardKeyOf(const Position& position);
uint32_t handKeyOf(const Position& position);

// The child's keys from the parent's and the move that made the child (child.lastMove, a run of
// n entries): every origin loses the piece that stood there in the parent, every destination
// gains the piece standing there in the child, a captured piece leaves its square, and the hand
// term of every kind whose attacker's count changed follows the count (so compound drops and
// several captures of one kind stay exact).
void keys_step(const Position& parent, Position& child);

// Bucket of a position in a table of 2^k buckets: (low half of board_key XOR hand_key) & mask.
inline uint32_t keyBucket(uint64_t boardKey, uint32_t handKey, uint32_t mask) {
    return (static_cast<uint32_t>(boardKey) ^ handKey) & mask;
}

}  // namespace tavon
