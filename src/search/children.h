// The generators as the searches call them: the children of a node become Node records of the
// pools pushed at the front of node->first_child, and the existence tests run with the search's
// answers (existenceHooks), the monitor's progress tick and the switches in force.
#pragma once

#include "rules/generate.h"
#include "search/pools.h"

namespace tavon {

// The search's answers for the existence tests; a search installs its own at its start.
extern ExistenceHooks existenceHooks;

// The sink of the children generators for the search: every child a node from the pools,
// pushed at the front of the parent's child list; a candidate given back goes back to the pools.
struct NodeSink final : ChildSink {
    explicit NodeSink(Node* parent) : parent(parent) {}
    Position* newPosition() override;
    MoveEntry* newMove(int count) override;
    ChildAnswer take(Position* child, uint8_t dropMarks) override;
    void giveBack(Position* child, MoveEntry* move) override;

    Node* parent;
    Node* pending = nullptr;  // node of the candidate being made
};

// The caller context of the searches: tick, existence hooks and switches as they stand now.
GenCaller searchCaller(ChildSink* sink, DefenderReplies replies = DefenderReplies::All);

// The children of position for the side given (every move, as generateAttackerMoves and
// generateDefenderMoves make them) into a sink of the caller's; a refused group ends the run as
// below.
void generateInto(ChildSink* sink, Position* position, bool attacker);

// Children of node, whose position is `position`. A group the drops cannot take (five pieces or
// more of a kind and its neutral twin in the mover's hand) ends the run with its message.
void generateAttackerMoves(Node* node, Position* position);
void generateAttackerPawnDrops(Node* node, Position* position);
void generateDefenderMoves(Node* node, Position* position);
void generateDefenderPawnDrops(Node* node, Position* position);
// The help self-mate's last ply: only the defender's replies that might check the attacker's king.
void generateDefenderChecks(Node* node, Position* position);

// 0 as soon as one legal move is found, 1 if there is none.
int attackerHasNoMove(Position* position);
int attackerHasNoMoveUnguarded(Position* position);
int defenderHasNoMove(Position* position);
int defenderHasNoMoveUnguarded(Position* position);

}  // namespace tavon
