// Making, accepting and replaying moves. Every candidate of the expansion and of the existence
// tests becomes a child Position here: placement rules, board and hands, the same-square marks of
// the notation, then the attack-map pass and the acceptance tests.
//
// The entries passed in are the stored move (the child's lastMove points at them): making writes
// their captured kind (byte 3) and the same-square marks (byte 4 bits 6 and 5).
#pragma once

#include <cstdint>

#include "base/position.h"
#include "rules/attacks.h"

namespace tavon {

// Process-wide inputs of move making, filled by the solve set-up from the problem's conditions
// and the options before the first search.
struct MoveRules {
    bool attackerMayNotCapture;  // !NC, !ANC or !HNC
    bool defenderMayNotCapture;  // !NC or !ANC
    uint8_t positionFlags;       // flags given to every new child (0x01 under !NC), side bit added
    bool symmetryCheck;          // /X S: compute the symmetry bit of every accepted child
    void reset();
};
extern MoveRules moveRules;

// Fills moveRules from the problem's condition bits and the /X S switch.
void setMoveRules(uint64_t conditions, bool symmetrySwitch);

// Build the child from the parent and the move: 0, or -1 when the move is illegal (dead square,
// per-column limit, capture under a no-capture condition).
int makeAttackerMove(const Position* parent, MoveEntry* entries, Position* child);
int makeDefenderMove(const Position* parent, MoveEntry* entries, Position* child);
// True when making the board move of one piece `entry` (from != to) cannot fail: neither of its
// kinds has a placement rule and it takes nothing that a no-capture condition forbids. False:
// only making it tells.
bool boardStepSurelyMade(const Position* parent, const MoveEntry& entry, bool attacker);

// Attack-map pass and acceptance tests of a made child; on acceptance the parent's childCount
// grows by 1. 0 accepted, -1 rejected. With the parent's pieces listed (the generators list them
// once per parent), the pass starts from that list.
int acceptAttackerChild(Position* parent, Position* child, const ParentPieces* listed = nullptr);
int acceptDefenderChild(Position* parent, Position* child, const ParentPieces* listed = nullptr);

// Apply a stored move without tests or same-square marks, then run the attack-map pass.
void replayAttackerMove(const Position* parent, MoveEntry* entries, Position* child);
void replayDefenderMove(const Position* parent, MoveEntry* entries, Position* child);

// 1 if a destination of the child's lastMove equals a destination of the position's lastMove.
int landsOnLastMove(const Position* position, const Position* child);

// The mirror test of a child of a symmetric parent (also sets the child's symmetry bit where the
// child stays symmetric): 0 keep, -1 a mirror image of a child already produced.
int mirrorTest(Position* child);

}  // namespace tavon
