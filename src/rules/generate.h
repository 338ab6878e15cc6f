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

// The drop-mate rule for a position reached by a mating move: without !F, !AF and !SF a mate
// given by dropping a kind with the drop-mate restriction is illegal; with !AF or !SF (and not
// !F) every mate is legal; with !F only a mate given by such a drop is.
bool dropMateRuleHolds(const Position* child);

// What the mating test of the existence leaf test needs from the search: the counting
// perpetual-check test over the path positions (true = the check repeats too often), the path
// slot of the parent while the opponent's replies are examined, the drop-mate rule and the
// expanded-position count with its monitor checkpoint. Without a search no check repeats, the
// path is left alone and nothing is counted.
struct ExistenceHooks {
    bool (*checkRepeats)(const Position* parent, const Position* child);
    void (*enterPath)(Position* parent, Position** savedSlots);
    void (*leavePath)(Position* parent, Position** savedSlots);
    bool (*mateLegal)(const Position* child);  // null: dropMateRuleHolds
    void (*countCheck)();
    void reset();
};
extern ExistenceHooks existenceHooks;

}  // namespace tavon
