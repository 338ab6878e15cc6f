// Generator entry points: the children of a node for either side (full or pawn drops only) and
// the legal-move existence tests (guarded or unguarded). Each entry point gathers the mover's
// pieces in hand and on the board into groups and hands every group to the expansion.
#pragma once

#include "rules/gen_context.h"
#include "search/pools.h"

namespace tavon {

// Children are pushed at the front of node->first_child; the node's position is `position`.
void generateAttackerMoves(Node* node, Position* position);
void generateAttackerPawnDrops(Node* node, Position* position);
void generateDefenderMoves(Node* node, Position* position);
void generateDefenderPawnDrops(Node* node, Position* position);

// 0 as soon as one legal move is found, 1 if there is none.
int attackerHasNoMove(Position* position);
int attackerHasNoMoveUnguarded(Position* position);
int defenderHasNoMove(Position* position);
int defenderHasNoMoveUnguarded(Position* position);

// Groups of the mover (exposed for the tests and the tools).
int buildHandGroups(GenContext* context, const Position* position, bool pawnDropsOnly);
int buildBoardGroups(GenContext* context, const Position* position);

// Hooks of the mating test of the existence leaf test, installed by the searches: the
// perpetual-check test over the path positions (true = the check repeats) and the drop-mate
// rule (true = the mate by this child is allowed). Without hooks no check repeats and no
// drop mate is allowed.
struct ExistenceHooks {
    bool (*checkRepeats)(const Position* parent, const Position* child);
    bool (*mateLegal)(const Position* child);
    void (*enterPath)(const Position* parent, Position** savedSlots);   // parent into the path
    void (*leavePath)(const Position* parent, Position* const* savedSlots);
};
extern ExistenceHooks existenceHooks;

}  // namespace tavon
