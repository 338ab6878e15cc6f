#include "search/children.h"

#include "base/settings.h"
#include "console/interrupt.h"
#include "console/output.h"
#include "console/platform.h"
#include "search/search_hooks.h"

namespace tavon {

ExistenceHooks existenceHooks;

namespace {

// The state node_alloc(1) hands a node and its position out in.
void renewNode(Node* node) {
    Position* position = nodePosition(node);
    *node = Node{};
    node->position_or_chain.position = position;
    node->proof = 1;
    node->disproof = 1;
    node->length = kLengthUnknown;
    position->board_key = 0;
    position->hand_key = 0;
    position->poolLink = nullptr;
}

}  // namespace

Position* NodeSink::newPosition() {
    if (spareNode) {
        pending = spareNode;
        spareNode = nullptr;
        renewNode(pending);
    } else {
        pending = node_alloc(1);
    }
    return nodePosition(pending);
}

MoveEntry* NodeSink::newMove(int count) {
    if (MoveEntry* block = spareMove) {
        if (spareCount == count) {
            spareMove = nullptr;
            return block;  // null moves since it was given back, as a block the pool hands out
        }
        release();
    }
    return move_block_alloc(count);
}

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
    // The pending candidate is the only one given back; a spare left from an earlier one has
    // been taken by it.
    release();
    (void)child;
    spareNode = pending;
    pending = nullptr;
    // The entries read as the pool leaves a block it gets back.
    int count = static_cast<int8_t>(move->count);
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) move[i] = kNullMove;
    spareMove = move;
    spareCount = count;
}

void NodeSink::release() {
    if (spareMove) {
        spareMove->count = static_cast<uint8_t>(spareCount);
        move_block_free(spareMove);
    }
    spareMove = nullptr;
    if (!spareNode) return;
    position_free(nodePosition(spareNode));
    spareNode->position_or_chain.position = nullptr;
    node_release(spareNode);
    spareNode = nullptr;
}

GenCaller searchCaller(ChildSink* sink, DefenderReplies replies) {
    GenCaller caller;
    caller.sink = sink;
    caller.tick = searchHooks.tickGeneration;
    caller.existence = &existenceHooks;
    caller.defenderReplies = replies;
    caller.attackerRepeatTest = (options.searchSwitches & kSearchHAS) != 0;
    caller.defenderRepeatTest = (options.searchSwitches & kSearchYAS) != 0;
    caller.clockMs = options.x.B ? clockMilliseconds : nullptr;
    return caller;
}

namespace {

[[noreturn]] void refuseGroup() {
    err_printf("\n\n同面非中立・中立持駒数5以上は未サポート...\n");
    onInterrupt(kInterruptFatal);
}

void children(Node* node, Position* position, bool attacker, bool pawnDropsOnly,
              DefenderReplies replies = DefenderReplies::All) {
    NodeSink sink(node);
    if (generateChildren(searchCaller(&sink, replies), position, attacker, pawnDropsOnly) == GenStatus::GroupRefused)
        refuseGroup();
}

int noMove(Position* position, bool attacker, bool unguarded) {
    int answer = hasNoMove(searchCaller(nullptr), position, attacker, unguarded);
    if (answer == kGroupRefusedAnswer) refuseGroup();
    return answer;
}

}  // namespace

void generateAttackerMoves(Node* node, Position* position) { children(node, position, true, false); }
void generateAttackerPawnDrops(Node* node, Position* position) { children(node, position, true, true); }
void generateDefenderMoves(Node* node, Position* position) { children(node, position, false, false); }
void generateDefenderPawnDrops(Node* node, Position* position) { children(node, position, false, true); }
void generateDefenderChecks(Node* node, Position* position) {
    children(node, position, false, false, DefenderReplies::MightCheck);
}

int attackerHasNoMove(Position* position) { return noMove(position, true, false); }
int attackerHasNoMoveUnguarded(Position* position) { return noMove(position, true, true); }
int defenderHasNoMove(Position* position) { return noMove(position, false, false); }
int defenderHasNoMoveUnguarded(Position* position) { return noMove(position, false, true); }

}  // namespace tavon
