/*
 * Connects the move generators and the existence tests to the search's node pools, hooks and
 * options. Each wrapper builds a new caller context, runs the generator or test through it, and
 * ends the run if a group is refused. When nodes are wanted, a sink on the stack links them into
 * the parent. It holds one candidate at a time, so each newPosition must be settled by take or
 * giveBack before the next.
 */
#include "search/children.h"

#include "base/settings.h"
#include "console/interrupt.h"
#include "console/output.h"
#include "console/platform.h"
#include "search/search_hooks.h"

namespace tavon {

ExistenceHooks existenceHooks;

Position* NodeSink::newPosition() {
    pending = node_alloc(1);
    return nodePosition(pending);
}

MoveEntry* NodeSink::newMove(int count) { return move_block_alloc(count); }

// Pushing at the front reverses the order of generation: candidates taken as A, B, C are listed C,
// B, A. The drop marks are tested separately, so one node can carry several category flags.
ChildAnswer NodeSink::take(Position* child, uint8_t dropMarks) {
    Node* node = pending;
    pending = nullptr;
    node->move = child->lastMove;
    node->next_sibling = parent->first_child;
    parent->first_child = node;
    node->ply = child->ply;
    if (dropMarks & kDropInterposesMany) node->flags |= kNodeDropCategory3;
    if (dropMarks & kDropGoldWall) node->flags |= kNodeDropCategory2;
    if (dropMarks & kDropSilverWall) node->flags |= kNodeDropCategory1;
    return ChildAnswer::Keep;
}

void NodeSink::giveBack(Position* child, MoveEntry* move) {
    move_block_free(move);
    position_free(child);
    // The position has just been freed on its own, so the node must not still point to it when it
    // is released.
    pending->position_or_chain.position = nullptr;
    node_release(pending);
    pending = nullptr;
}

GenCaller searchCaller(ChildSink* sink, DefenderReplies replies) {
    GenCaller caller;
    caller.sink = sink;
    caller.tick = searchHooks.tickGeneration;
    caller.existence = &existenceHooks;
    caller.defenderReplies = replies;
    caller.attackerRepeatTest = (options.searchSwitches & kSearchHAS) != 0;
    caller.defenderRepeatTest = (options.searchSwitches & kSearchYAS) != 0;
    // The clock stays null unless options.x.B is set.
    caller.clockMs = options.x.B ? clockMilliseconds : nullptr;
    return caller;
}

namespace {

[[noreturn]] void refuseGroup() {
    err_printf("\n\n同面非中立・中立持駒数5以上は未サポート...\n");
    onInterrupt(kInterruptFatal);
}

void children(ChildSink* sink, Position* position, bool attacker, bool pawnDropsOnly,
              DefenderReplies replies = DefenderReplies::All) {
    if (generateChildren(searchCaller(sink, replies), position, attacker, pawnDropsOnly) == GenStatus::GroupRefused)
        refuseGroup();
}

void children(Node* node, Position* position, bool attacker, bool pawnDropsOnly,
              DefenderReplies replies = DefenderReplies::All) {
    // The parent's list is not cleared first, so a second generator call on the same node adds its
    // children in front of the earlier ones.
    NodeSink sink(node);
    children(&sink, position, attacker, pawnDropsOnly, replies);
}

int noMove(Position* position, bool attacker, bool unguarded) {
    int answer = hasNoMove(searchCaller(nullptr), position, attacker, unguarded);
    // Stops here so that callers only have to deal with real answers, never the refusal code.
    if (answer == kGroupRefusedAnswer) refuseGroup();
    return answer;
}

}  // namespace

void generateInto(ChildSink* sink, Position* position, bool attacker) { children(sink, position, attacker, false); }

void generateAttackerMoves(Node* node, Position* position) { children(node, position, true, false); }
void generateAttackerPawnDrops(Node* node, Position* position) { children(node, position, true, true); }
void generateDefenderMoves(Node* node, Position* position) { children(node, position, false, false); }
void generateDefenderPawnDrops(Node* node, Position* position) { children(node, position, false, true); }
void generateDefenderChecks(Node* node, Position* position) {
    // Differs from generateDefenderMoves only in the reply filter; pawnDropsOnly stays false.
    children(node, position, false, false, DefenderReplies::MightCheck);
}

int attackerHasNoMove(Position* position) { return noMove(position, true, false); }
int attackerHasNoMoveUnguarded(Position* position) { return noMove(position, true, true); }
int defenderHasNoMove(Position* position) { return noMove(position, false, false); }
int defenderHasNoMoveUnguarded(Position* position) { return noMove(position, false, true); }

}  // namespace tavon
