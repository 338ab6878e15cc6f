// The solution tree: completion and pruning of a proven best-play tree, and the analysis
// sequence of a proven root.
#include "analysis/solution_tree.h"

#include <cstring>

#include "frame/options.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "rules/make_move.h"
#include "search/keys.h"
#include "search/pools.h"

namespace tavon {

AnalysisState analysis;

void AnalysisState::reset() {
    short_mate_seen = false;
    terminal_notice_shown = false;
    tree_changed = false;
    deepest_ply = 0;
    checkDepth = kCheckDepthUnset;
    cookBase = 0;
    depthNoticeShown = false;
    cookLineShown = false;
}

bool attackerToMoveAt(int ply) {
    bool odd = ((ply + problem.moveCount) & 1) != 0;
    return (problem.stipulation & kStipSelfMate) ? !odd : odd;
}

bool carriesFullLine(const Node* node) {
    return node->length != kLengthUnknown && node->ply + node->length == problem.moveCount;
}

void rebuild_position(Node* node) {
    const int ply = node->ply;
    setupState.nodes[ply] = node;
    if (ply == 0) return;
    const Position* parent = setupState.positions[ply - 1];
    Position* child = setupState.positions[ply];
    auto* entries = const_cast<MoveEntry*>(node->move);
    if (attackerToMoveAt(ply - 1))
        replayAttackerMove(parent, entries, child);
    else
        replayDefenderMove(parent, entries, child);
    keys_step(*parent, *child);
}

namespace {

bool provenNode(const Node* node) { return node->proof == 0 && node->disproof == PN_INFINITY; }

void raiseDeepest(const Node* node, int& deepest) {
    if (!node->first_child && node->ply > deepest) deepest = node->ply;
    for (const Node* child = node->first_child; child; child = child->next_sibling)
        if (provenNode(child)) raiseDeepest(child, deepest);
}

}  // namespace

int deepestMatePly(const Node* root) {
    int deepest = 0;
    if (root && provenNode(root)) raiseDeepest(root, deepest);
    return deepest;
}

}  // namespace tavon
