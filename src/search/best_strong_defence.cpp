// The strong defence: on the visit that expands a defender's node, the replies most likely to
// refute it are tried first, so that the node is settled before the proof-number loop spends
// anything on it. Without /XE a checking reply or an interposition of several pieces refutes the
// node when the attacker has no move at all after it; with /XE every flagged reply is searched in
// full with infinite thresholds and without the trace.
#include "search/best_judge.h"

#include "base/settings.h"
#include "problem/setup.h"
#include "rules/make_move.h"
#include "search/best_search.h"
#include "search/best_trace.h"
#include "search/children.h"
#include "search/node_table.h"
#include "search/run_counters.h"

namespace tavon {

namespace {

// The quick test of one reply: the attacker has no move at all after it.
bool attackerHasNoReplyTo(Node* node, Node* reply) {
    Position* slot = pathPosition(node->ply + 1);
    replayDefenderMove(pathPosition(node->ply), const_cast<MoveEntry*>(reply->move), slot);
    slot->board_key = reply->board_key;
    slot->hand_key = reply->hand_key;
    Node* kept = reply->first_child;
    reply->first_child = nullptr;
    slot->childCount = 0;
    generateAttackerMoves(reply, slot);
    bool none = reply->first_child == nullptr;
    freeSiblingPositions(reply->first_child);
    releaseBestChildren(reply);
    reply->first_child = kept;
    slot->flags = kFlagLeftLine;
    return none;
}

// The full search of one reply with infinite thresholds and no trace.
bool replyRefutes(Node* node, Node* reply, BestProc proc) {
    const int ply = node->ply + 1;
    Position* slot = pathPosition(ply);
    if (uint32_t(ply) <= setupState.totalPlies) {
        setupState.proofNumbers[ply] = PN_INFINITY;
        setupState.disproofNumbers[ply] = PN_INFINITY;
    }
    replayDefenderMove(pathPosition(node->ply), const_cast<MoveEntry*>(reply->move), slot);
    slot->board_key = reply->board_key;
    slot->hand_key = reply->hand_key;
    setupState.nodes[ply] = reply;
    uint16_t kept = bestSearch.traceFlags;
    bestSearch.traceFlags = 0;
    best_procedure(reply, procChild(proc));
    bestSearch.traceFlags = kept;
    setupState.nodes[ply] = nullptr;
    slot->flags = kFlagLeftLine;
    return nodeDisproven(reply);
}

void retireOthers(Node* node, Node* keep) {
    Node* child = node->first_child;
    while (child) {
        Node* next = child->next_sibling;
        if (child != keep) {
            Node* children = child->first_child;
            child->first_child = nullptr;
            subtree_retire(children);
            node_retire(child);
        }
        child = next;
    }
    keep->next_sibling = nullptr;
    node->first_child = keep;
}

void enterSettled(Node* node, BestProc proc) {
    node_table_enter(node, procIsOr(proc));
    if (traceOn(kTraceNodes)) {
        trace_node(node, pathPosition(node->ply));
        trace_separator();
    }
}

}  // namespace

bool strong_defence(Node* node, BestProc proc, int category) {
    BusyNode busy(node);
    const bool full = options.x.E;
    if (category < (full ? 1 : 3)) return false;
    const uint16_t tried = full ? uint16_t(kNodeChecksAttacker | kNodeDropCategory3 | kNodeDropCategory2 |
                                           kNodeDropCategory1)
                                : uint16_t(kNodeChecksAttacker | kNodeDropCategory3);
    for (Node* reply = node->first_child; reply; reply = reply->next_sibling) {
        if (!(reply->flags & tried)) {
            if (reply->flags & kNodeLandsOnLast) continue;
            break;
        }
        int c = replyCategory(reply);
        ++runCounters.strongTested[c];
        if (!full) {
            if (!attackerHasNoReplyTo(node, reply)) continue;
            ++runCounters.strongRefuted[c];
            if (traceOn(kTraceNodes)) trace_node_word(reply, "逃れ（受方強受）");
            releaseBestChildren(node);
            settleNode(node, false, 0);
            enterSettled(node, proc);
            return true;
        }
        if (replyRefutes(node, reply, proc)) {
            ++runCounters.strongRefuted[c];
            node->proof = PN_INFINITY;
            node->disproof = 0;
            node->length = 1;
            retireOthers(node, reply);
            if (traceOn(kTraceNodes)) trace_child_word(reply, "逃れ（受方強受）");
            enterSettled(node, proc);
            return true;
        }
        Node* children = reply->first_child;
        reply->first_child = nullptr;
        subtree_release(children);
    }
    return false;
}

}  // namespace tavon
