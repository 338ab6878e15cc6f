// The solution tree: completion and pruning of a proven best-play tree, and the analysis
// sequence of a proven root.
#include "analysis/solution_tree.h"

#include <cstdio>
#include <cstring>

#include "analysis/driver.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "analysis/short_mates.h"
#include "analysis/solution_listing.h"
#include "base/settings.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "rules/make_move.h"
#include "search/best_search.h"
#include "search/keys.h"
#include "search/node_table.h"
#include "search/pools.h"

namespace tavon {

// Turns the proof tree under a proven root into full mate lines, then checks and lists them.
// analyse_solutions drives the work: analyse_tree alternates searching and pruning until a pass
// changes nothing, then come the short-mate checks, the listing, the cook check and the
// annotations. The walks go from the root down, because rebuild_position makes a ply's position
// from the one before it in setupState. They share problem.moveCount, which changes during the
// analysis, and analysis.tree_changed, which decides whether another pass is needed.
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

bool attackerToMoveAt(int ply) { return bestAttackerToMove(ply); }

// An unknown length is ruled out first, since the sentinel must not enter the sum. With N = 7, a
// node at ply 4 qualifies with length 3 and fails with length 1.
bool carriesFullLine(const Node* node) {
    return node->length != kLengthUnknown && node->ply + node->length == problem.moveCount;
}

// positions[ply - 1] must already hold the parent's position, so a caller visits a line from the
// root down. The root has no move to replay and keeps its position as it stands.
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

// A node counts as a leaf when it has no children at all; one whose children are all unproven
// raises nothing.
void raiseDeepest(const Node* node, int& deepest) {
    if (!node->first_child && node->ply > deepest) deepest = node->ply;
    for (const Node* child = node->first_child; child; child = child->next_sibling)
        if (nodeProven(child)) raiseDeepest(child, deepest);
}

bool pendingLoop(const Node* node) { return (node->flags & kNodePendingLoop) != 0; }
bool excludedNotPending(const Node* node) { return nodeExcluded(node) && !pendingLoop(node); }

// Lines of any length are followed once a shorter mate was seen.
bool followed(const Node* child) { return nodeProven(child) && (analysis.short_mate_seen || carriesFullLine(child)); }

bool someChildFollowed(const Node* node) {
    for (const Node* child = node->first_child; child; child = child->next_sibling)
        if (followed(child)) return true;
    return false;
}

void detachAndRelease(Node* child, Node* parent) {
    child_unlink(child, parent);
    subtree_release(child);
}

}  // namespace

void setMoveCount(int n) { problem.moveCount = uint16_t(n); }

int deepestMatePly(const Node* root) {
    int deepest = 0;
    if (root && nodeProven(root)) raiseDeepest(root, deepest);
    return deepest;
}

int searchAgain(Node* node) {
    setupState.nodes[node->ply] = node;
    setupState.proofNumbers[node->ply] = PN_INFINITY;
    setupState.disproofNumbers[node->ply] = PN_INFINITY;
    return best_search_node(node);
}

// Attacker nodes keep each child that is neither disproven nor excluded, whatever its length, so
// second solutions survive; defender nodes keep the longest proven defences. Children are pruned
// before the removal loop because a defender child can turn out refuted during its own call and
// must then go too.
void prune_keeping_cooks(Node* node) {
    if (bestAttackerToMove(node->ply)) {
        for (Node* child = node->first_child; child; child = child->next_sibling)
            if (!nodeDisproven(child) && !excludedNotPending(child)) prune_keeping_cooks(child);
        for (Node* child = node->first_child; child;) {
            Node* next = child->next_sibling;
            if (nodeDisproven(child) || excludedNotPending(child)) detachAndRelease(child, node);
            child = next;
        }
        return;
    }
    bool refuted = false;
    for (Node* child = node->first_child; child; child = child->next_sibling) refuted = refuted || nodeDisproven(child);
    for (Node* child = node->first_child; child; child = child->next_sibling)
        if (!excludedNotPending(child)) prune_keeping_cooks(child);
    // One disproven reply refutes the mate here. The node becomes an escape leaf with disproof 0,
    // which the removal loop of the attacker node above then drops.
    if (refuted) {
        node->flags |= kNodeTerminalEscape;
        node->proof = PN_INFINITY;
        node->disproof = 0;
        Node* children = node->first_child;
        node->first_child = nullptr;
        subtree_release(children);
        return;
    }
    // Proven replies of lengths 3, 5 and 5 give limit 5: the 3 is released and both fives stay.
    // Replies whose proof is not 0 stay as well, for complete_defender_replies to search.
    int limit = 0;
    for (Node* child = node->first_child; child; child = child->next_sibling)
        if (nodeProven(child) && child->length != kLengthUnknown && child->length > limit) limit = child->length;
    for (Node* child = node->first_child; child;) {
        Node* next = child->next_sibling;
        if (child->proof == 0 && ((nodeProven(child) && child->length < limit) || excludedNotPending(child)))
            detachAndRelease(child, node);
        child = next;
    }
}

bool correct_terminal_lines(Node* node) {
    rebuild_position(node);
    const int n = problem.moveCount;
    if (nodeProven(node) && !(node->flags & kNodeTerminal) && carriesFullLine(node)) {
        const bool hadChildren = node->first_child != nullptr;
        if (!(hadChildren && node->ply < n && someChildFollowed(node))) {
            // A repetition of this position earlier on the line takes the corrected length too.
            int repetition = -1;
            // Steps of two keep the same side to move: from ply 6 the scan compares plies 4, 2 and
            // 0 and stops at the nearest match.
            for (int ply = node->ply - 2; ply >= 0; ply -= 2) {
                const Position* earlier = setupState.positions[ply];
                if (earlier->board_key == node->board_key && earlier->hand_key == node->hand_key) {
                    repetition = ply;
                    break;
                }
            }
            if (!analysis.terminal_notice_shown) {
                analysis.terminal_notice_shown = true;
                report_line("末端詰手順を補正します...\n\n", 1, 9, options.x.V >= 1 ? 1 : 0);
            }
            stamp_line(stdout, 1);
            // After kBestRemoved the node is gone, so the call returns before reading it; the flag
            // makes analyse_tree walk the tree again.
            if (searchAgain(node) == kBestRemoved) return analysis.tree_changed = true;
            // A change is noted only when the search opened a line that was not there before.
            // Counting a fruitless search would keep the loop in analyse_tree running without end.
            if ((!hadChildren && node->first_child) || (hadChildren && someChildFollowed(node)))
                analysis.tree_changed = true;
            if (repetition >= 0 && setupState.nodes[repetition]) setupState.nodes[repetition]->length = node->length;
        }
    }
    for (Node* child = node->first_child; child;) {
        // Taken before the call, because the child may release itself in there.
        Node* next = child->next_sibling;
        if (followed(child)) correct_terminal_lines(child);
        child = next;
    }
    return analysis.tree_changed;
}

void complete_defender_replies(Node* node) {
    if (!node->first_child || problem.moveCount - node->ply < 2) return;
    rebuild_position(node);
    if (!bestAttackerToMove(node->ply)) {
        for (Node* child = node->first_child; child;) {
            Node* next = child->next_sibling;
            if (!nodeProven(child)) {
                // searchAgain expects the child's path position to be in place, and a sibling
                // handled before has overwritten that ply.
                rebuild_position(child);
                stamp_line(stdout, 1);
                searchAgain(child);  // a child that released itself is gone from the list
                // Set whatever the search answered, so analyse_tree corrects and prunes once more;
                // its loop ends with a pass that finds no unproven reply to search.
                analysis.tree_changed = true;
            }
            child = next;
        }
    }
    for (Node* child = node->first_child; child; child = child->next_sibling)
        if (followed(child)) complete_defender_replies(child);
}

namespace {

void pruneTree(Node* root) {
    if (runCounters.cook_count == 0)
        prune_best_tree(root);
    else
        prune_keeping_cooks(root);
}

}  // namespace

// Replies are completed only in a tree already corrected and pruned, and a reply searched sends
// the loop back to the start, since new lines may be incomplete or too short. runMode is 3 for the
// duration and restored at the end; traceFlags stays cleared.
void analyse_tree(Node* root) {
    const uint8_t runMode = options.runMode;
    options.runMode = 3;
    bestSearch.traceFlags = 0;
    pruneTree(root);
    for (;;) {
        do {
            analysis.tree_changed = false;
            correct_terminal_lines(root);
        } while (analysis.tree_changed);
        pruneTree(root);
        analysis.tree_changed = false;
        complete_defender_replies(root);
        if (!analysis.tree_changed) break;
    }
    analysis.deepest_ply = deepestMatePly(root);
    options.runMode = runMode;
}

void analyse_solutions(Node* root) {
    RunCounters& rc = runCounters;
    char text[160];
    uint32_t keptCooks = 0;
    analysis.short_mate_seen = false;
    // N changes while the analysis runs; the problem line keeps showing the stipulated count.
    writerState.savedMoveCount = problem.startCount;
    for (;;) {
        // 1. A root proven shorter than N is a short mate already.
        analysis.checkDepth = kCheckDepthUnset;
        analysis.terminal_notice_shown = false;
        if (root->ply + root->length < problem.moveCount) {
            setMoveCount(root->ply + root->length);
            std::snprintf(text, sizeof text, "%d手の早詰を検出しました...\n\n", problem.moveCount);
            report_line(text, 1, 9, 1);
            analysis.short_mate_seen = true;
        }
        // 2-3. The tree as the search left it, listed before the checks.
        analyse_tree(root);
        if (options.x.T) {
            report_line("早詰確認、変化手順除去前の詰手順を表示します...\n\n", 1, 0, 1);
            list_solutions(root, 0);
            // This early listing must not count towards the solutions of the listing after the
            // checks.
            rc.solution_count = 0;
        }
        // 4. Short mates of the whole problem and of the variations.
        short_mate_check(root);
        remove_variation_short_mates(root);
        // 5. The solutions.
        if (analysis.short_mate_seen) setMoveCount(problem.startCount);
        // Cooks counted so far are put aside, so a count other than 0 after cook_check stands for
        // new ones.
        keptCooks = rc.cook_count;
        rc.cook_count = 0;
        list_solutions(root, 0);
        // 6. Cooks, with the extra depth.
        if (!analysis.short_mate_seen) {
            // With N = 7 and XXD = 2 the cook check runs at 9 while cookBase still holds 7.
            analysis.cookBase = problem.moveCount;
            setMoveCount(problem.moveCount + options.XXD);
            cook_check(root);
            if (rc.cook_count != 0) list_solutions(root, 1);
            break;
        }
        // 7. After a short mate: the listing must have found the shorter solution.
        if (rc.solution_count != 0) {
            setMoveCount(root->ply + root->length);
            break;
        }
        // Read before root->length is cleared below. The root is then stripped back to a leaf with
        // both numbers at 1 and searched for this length, and the loop repeats the analysis if it
        // is proven.
        setMoveCount(root->length);
        std::snprintf(text, sizeof text, "変化早詰整理で★不具合★が検出されたので、詰手数 %d で再実行します...\n\n",
                      problem.moveCount);
        report_line(text, 1, 9, 1);
        Node* children = root->first_child;
        root->first_child = nullptr;
        subtree_release(children);
        root->proof = 1;
        root->disproof = 1;
        root->length = kLengthUnknown;
        root->flags = 0;
        searchAgain(root);
        if (!nodeProven(root)) {
            report_line("変化早詰除去で★不具合★を検出後、復旧できなかったので処理を終了します...\n\n", 1, 0, 1);
            setMoveCount(problem.startCount);
            writerState.savedMoveCount = 0;
            return;
        }
    }
    // 8. The annotations; their cooks count as solutions.
    rc.cook_count = 0;
    print_annotations();
    // Both the cooks put aside and those counted by print_annotations go in: 1 kept, 2 annotated
    // and a solution_count of 1 give 4 solutions and 3 cooks. This sum comes first because the
    // next line overwrites cook_count.
    rc.solution_count += keptCooks + rc.cook_count;
    rc.cook_count = keptCooks + rc.cook_count;
    setMoveCount(problem.startCount);
    writerState.savedMoveCount = 0;
}

}  // namespace tavon
