// Short mates and cooks. The proof tree of the full-length search answers neither question: it
// holds only what the proof needed, and a defender reply that allows a quicker mate may be proven
// with the full length. So each check searches again: the root with N - 2, the defender's
// alternatives with a limited depth, and the attacker's open alternatives (with N + XXD).
#include "analysis/short_mates.h"

#include <cstdio>
#include <ctime>

#include "analysis/driver.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "analysis/solution_tree.h"
#include "console/console.h"
#include "console/output.h"
#include "base/settings.h"
#include "console/platform.h"
#include "problem/given_moves.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "search/best_search.h"
#include "search/node_table.h"
#include "search/pools.h"

namespace tavon {

namespace {

// Serves as the last argument of report_line for the notices that announce a check; the notice of
// a detected short mate passes 1 at every verbosity.
int verboseToFile() { return options.x.V >= 1 ? 1 : 0; }

// A fresh node with the record of original: no links, new numbers, unknown length, no flags.
Node* freshCopy(const Node* original) {
    // The whole record is copied first and the fields below are then reset. Without that the copy
    // would share the original's children and position, and would carry its table flags.
    Node* copy = node_alloc(0);
    *copy = *original;
    copy->first_child = nullptr;
    copy->next_sibling = nullptr;
    copy->position_or_chain.position = nullptr;
    copy->proof = 1;
    copy->disproof = 1;
    copy->length = kLengthUnknown;
    copy->flags = 0;
    return copy;
}

// No finite proof or disproof number reaches these thresholds, so the search of this ply is not
// cut off by a bound left over from an earlier one.
void setInfiniteThresholds(int ply) {
    setupState.proofNumbers[ply] = PN_INFINITY;
    setupState.disproofNumbers[ply] = PN_INFINITY;
}

// --- Removal of variation short mates ---

// The defender's alternative searched again with the check depth; answers true when a quicker
// mate replaced its proof.
bool recheckChild(Node* child) {
    // The search runs on a copy, so the child keeps its old proof unless a quicker one is found.
    // Move count and path slot are changed for the search and put back at the end, which both
    // outcomes pass through.
    rebuild_position(child);
    const int saved = problem.moveCount;
    // With N 11 and check depth 5, a child at ply 1 gives 6, lowered to 5 by the parity step; a
    // child at ply 6 gives 11, capped at 9.
    int n = child->ply + analysis.checkDepth;
    if (n > saved - 2) n = saved - 2;
    // The side to move at every ply follows the parity of N: a count of the other parity would
    // turn the defender's nodes into the attacker's.
    if ((n - saved) & 1) --n;
    setMoveCount(n);

    Node* copy = freshCopy(child);
    // The copy takes the child's place on the current path while it is searched.
    setupState.nodes[child->ply] = copy;
    setInfiniteThresholds(child->ply);
    best_search_node(copy);

    bool replaced = false;
    if (nodeProven(copy)) {
        // The old subtree is detached before it is retired, and only then does the child take over
        // the copy's children and numbers.
        Node* old = child->first_child;
        child->first_child = nullptr;
        if (old) subtree_retire(old);
        child->first_child = copy->first_child;
        child->proof = copy->proof;
        child->disproof = copy->disproof;
        child->length = copy->length;
        // The table bits tell where a record itself is entered, so the child keeps its own and
        // takes only the other flags from the copy.
        child->flags = uint16_t((copy->flags & ~(kNodeInDefenderTable | kNodeInAttackerTable)) |
                                (child->flags & (kNodeInDefenderTable | kNodeInAttackerTable)));
        // The children now belong to the child; the copy must let go of them before it is retired.
        copy->first_child = nullptr;
        replaced = true;
    } else if (copy->first_child) {
        // Nothing quicker was proven: the tree grown under the copy is dropped and the child stays
        // as it was.
        Node* children = copy->first_child;
        copy->first_child = nullptr;
        subtree_retire(children);
    }
    node_retire(copy);
    setupState.nodes[child->ply] = child;
    setMoveCount(saved);
    return replaced;
}

// The lengths on the path above a node whose child took a quicker mate.
void updatePathLengths(int fromPly) {
    // Walks from the given ply towards the root. An attacker's node is one longer than its
    // shortest proven child, a defender's node one longer than its longest: attacker children of 2
    // and 4 give 3, defender children of 3 and 5 give 6.
    const int n = problem.moveCount;
    for (int i = fromPly; i >= 0; --i) {
        Node* node = setupState.nodes[i];
        if (!node) break;
        int length;
        if (bestAttackerToMove(i)) {
            int shortest = n;
            for (const Node* c = node->first_child; c; c = c->next_sibling)
                if (nodeProven(c) && c->length < shortest) shortest = c->length;
            length = shortest + 1;
        } else {
            // A defender's node without a proven child of known length comes out as 0.
            int longest = -1;
            for (const Node* c = node->first_child; c; c = c->next_sibling)
                if (nodeProven(c) && c->length != kLengthUnknown && c->length > longest) longest = c->length;
            length = longest + 1;
        }
        // Lengths above depend on this node only through its length, so an unchanged one ends the
        // walk.
        if (node->length == uint16_t(length)) break;
        node->length = uint16_t(length);
    }
}

void removeShortVariations(Node* node) {
    const int n = problem.moveCount;
    // With fewer than two plies left there is no room for a mate that is two plies quicker.
    if (!node->first_child || n - node->ply < 2) return;
    rebuild_position(node);
    // A single child has no alternatives to compare, so it is followed without a new search.
    if (!node->first_child->next_sibling) {
        removeShortVariations(node->first_child);
        return;
    }
    if (!analysis.depthNoticeShown) {
        analysis.depthNoticeShown = true;
        char text[96];
        std::snprintf(text, sizeof text, "検査深度 %d で変化早詰を除去します...\n\n", analysis.checkDepth);
        report_line(text, 1, 9, verboseToFile());
    }
    bool replaced = false;
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        if (nodeDisproven(child)) continue;
        // An excluded child is passed over unless it carries the pending loop flag; such a child
        // is searched again.
        if (nodeExcluded(child) && !(child->flags & kNodePendingLoop)) continue;
        // A proven child with the defender to move is one of the attacker's own choices, and it is
        // searched again only after a short mate of the whole problem was seen.
        if (nodeProven(child) && !bestAttackerToMove(child->ply) && !analysis.short_mate_seen) continue;
        if (recheckChild(child)) replaced = true;
    }
    if (replaced) updatePathLengths(node->ply);
    // A second pass, because the first may have replaced proofs: the descent goes into the proofs
    // that stand now.
    for (Node* child = node->first_child; child; child = child->next_sibling)
        if (nodeProven(child) && carriesFullLine(child)) removeShortVariations(child);
}

// --- Cook check ---

bool cookLimitPassed() { return static_cast<long long>(runCounters.cook_count) > options.solutionLimit; }

// A child outside the given move sequence is not searched.
bool followsGivenMoves(const Node* child) {
    // Plies beyond the given sequence are free. Within it, the child's move is matched against the
    // entry of its ply, with the parent's move as context.
    if (!hasGivenMoves(problem) || child->ply > problem.givenMoves.count) return true;
    const Node* parent = setupState.nodes[child->ply - 1];
    const MoveEntry* previous = parent ? parent->move : nullptr;
    return matchGivenMove(problem.givenMoves.entries[child->ply], child->move, previous) != 0;
}

// Leading units that are zero are left out: 3725 seconds print as 1 hour, 2 minutes, 5 seconds,
// and 65 seconds as 1 minute, 5 seconds.
void printSearchTime(int64_t seconds) {
    int h = int(seconds / 3600), m = int(seconds / 60 % 60), s = int(seconds % 60);
    clear_line_win32();
    out_puts("検索時間：");
    if (h > 0)
        out_printf("%d時間%2d分%2d秒  ", h, m, s);
    else if (m > 0)
        out_printf("%d分%2d秒  ", m, s);
    else
        out_printf("%d秒  ", s);
    out_puts("\n");
}

// Searches the node with the defender's procedure as a cook candidate; raises cook_count when it
// is proven.
void searchCookCandidate(Node* node) {
    // The caller has already rebuilt the position of this node; the move text and the board are
    // read from its ply.
    const int ply = node->ply;
    setInfiniteThresholds(ply);
    setupState.nodes[ply] = node;
    int64_t started = clockSeconds();
    if (options.x.V >= 1) {
        char move[kMoveTextSize];
        moveText(setupState.positions[ply], move);
        clear_line_win32();
        out_printf("余詰検索 % 2d手目 %s\n", ply, move);
        if (options.x.V >= 3) writeBoard(*setupState.positions[ply], stdout);
        // Remembered so that cook_check can close the list of candidates with an empty line.
        analysis.cookLineShown = true;
    }
    int answer = (problem.stipulation & kStipMate) ? mate_defender(node) : self_mate_defender(node);
    if (options.x.V >= 1 && clockSeconds() - started >= 10) printSearchTime(clockSeconds() - started);
    // The answer is tested first, so a node reported as removed is not read.
    if (answer != kBestRemoved && nodeProven(node)) ++runCounters.cook_count;
}

void searchCooks(Node* node) {
    // The limit counts as passed only when exceeded: with a limit of 1 the search goes on after
    // the first cook and stops after the second.
    if (cookLimitPassed()) return;
    if (problem.moveCount - node->ply <= 1) return;
    if (!node->first_child) {
        // A line that ended at the solution length is searched on with the extra depth.
        if (options.XXD != 0 && node->ply == problem.startCount && !bestAttackerToMove(node->ply) &&
            !nodeProven(node) && !nodeExcluded(node)) {
            rebuild_position(node);
            if (!followsGivenMoves(node)) return;
            searchCookCandidate(node);
        }
        return;
    }
    rebuild_position(node);
    // Only the attacker's alternatives can be cooks. Children already proven or disproven are
    // settled; the open ones are searched one by one.
    if (node->first_child->next_sibling && bestAttackerToMove(node->ply)) {
        for (Node* child = node->first_child; child && !cookLimitPassed();) {
            // The successor is read before the search, since the search may remove the child.
            Node* next = child->next_sibling;
            if (!nodeProven(child) && !nodeDisproven(child)) {
                rebuild_position(child);
                if (followsGivenMoves(child)) searchCookCandidate(child);
            }
            child = next;
        }
    }
    // Descends only along lines that end exactly at the cook base: with a base of 7, a proven
    // child at ply 3 needs length 4. With extra depth, a child standing at the base itself is
    // entered too, to reach the branch for ended lines above.
    for (Node* child = node->first_child; child && !cookLimitPassed();) {
        Node* next = child->next_sibling;
        bool endsAtBase = nodeProven(child) && child->length != kLengthUnknown &&
                          child->ply + child->length == analysis.cookBase;
        if (endsAtBase || (options.XXD != 0 && child->ply == analysis.cookBase)) searchCooks(child);
        child = next;
    }
}

}  // namespace

void pruneToFullLine(Node* node) {
    // A chain of single children is walked down in a loop; recursion starts only where the tree
    // branches.
    const int n = problem.moveCount;
    while (node->first_child && !node->first_child->next_sibling && n - node->ply > 1) node = node->first_child;
    if (!node->first_child || !node->first_child->next_sibling) return;
    // A child off the full line stays in the list with its numbers but loses its subtree, which is
    // detached before it is released.
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        if (nodeProven(child) && carriesFullLine(child)) continue;
        Node* children = child->first_child;
        child->first_child = nullptr;
        if (children) subtree_release(children);
    }
    for (Node* child = node->first_child; child; child = child->next_sibling)
        if (nodeProven(child) && carriesFullLine(child)) pruneToFullLine(child);
}

void short_mate_check(Node* root) {
    const int n = problem.moveCount;
    // For N of 1 or 2, a search with N - 2 would have no move left to make.
    if (options.NSSM || n <= 2) return;
    pruneToFullLine(root);
    char text[96];
    if (analysis.short_mate_seen)
        std::snprintf(text, sizeof text, "%d手以下の早詰の有無を確認します...\n\n", n - 2);
    else
        std::snprintf(text, sizeof text, "早詰の有無を確認します...\n\n");
    report_line(text, 1, 9, verboseToFile());

    const uint8_t runMode = options.runMode;
    options.runMode = 4;
    node_table_maintain(1);
    // Taking off two plies keeps the parity of N, and with it the side to move at every ply.
    setMoveCount(n - 2);

    // The copy hangs after the real root so that the pruning of a shortage sees both.
    Node* copy = freshCopy(root);
    root->next_sibling = copy;
    setupState.root = copy;
    setupState.nodes[root->ply] = copy;
    setInfiniteThresholds(root->ply);
    best_search_node(copy);

    // No short mate: the copy's children are detached, the copy is unlinked from the root and
    // retired, and the full move count returns. The root's own proof was not touched.
    if (!nodeProven(copy)) {
        Node* children = copy->first_child;
        copy->first_child = nullptr;
        if (children) subtree_retire(children);
        root->next_sibling = nullptr;
        node_retire(copy);
        setMoveCount(n);
    } else {
        // The mate may be shorter than N - 2, so the length is taken from the proof: ply 0 with
        // length 5 is a mate in 5. This becomes the move count and stays so after the return.
        const int length = copy->ply + copy->length;
        std::snprintf(text, sizeof text, "%d手の早詰を検出しました...\n\n", length);
        report_line(text, 1, 9, 1);
        setMoveCount(length);
        analysis.short_mate_seen = true;
        // The longer proof is released before the record of the copy overwrites the root, while
        // its children can still be reached.
        Node* old = root->first_child;
        root->first_child = nullptr;
        if (old) subtree_release(old);
        // The table entry must go before the copy is released, or the table would lead to a
        // released record. It also precedes the assignment below, which hands the copy's flags to
        // the root.
        if (copy->flags & (kNodeInDefenderTable | kNodeInAttackerTable)) node_unhash(copy);
        *root = *copy;
        // The assignment brought over the copy's links as well; the root stands alone and takes
        // only the children.
        root->next_sibling = nullptr;
        root->position_or_chain.position = nullptr;
        copy->first_child = nullptr;
        node_release(copy);
        setupState.root = root;
        setupState.nodes[root->ply] = root;
        // The caller's mode is put back before the analysis, so the new tree is not analysed in
        // the mode of the check.
        options.runMode = runMode;
        analyse_tree(root);
    }
    setupState.root = root;
    setupState.nodes[root->ply] = root;
    options.runMode = runMode;
}

void remove_variation_short_mates(Node* root) {
    if (analysis.deepest_ply < 5) return;
    const int saved = problem.moveCount;
    analysis.depthNoticeShown = false;
    if (analysis.short_mate_seen) node_table_maintain(0);
    // An unset depth becomes N - 2; a given one is raised to the parity of N, so that 4 becomes 5
    // for N 11.
    if (analysis.checkDepth == kCheckDepthUnset)
        analysis.checkDepth = uint16_t(saved - 2);
    else if ((saved + analysis.checkDepth) & 1)
        analysis.checkDepth = uint16_t(analysis.checkDepth + 1);
    removeShortVariations(root);
    analyse_tree(root);
    // The count held on entry is set again after the analysis, so the caller goes on with the same
    // N.
    setMoveCount(saved);
}

void cook_check(Node* root) {
    // When the solutions found already fill the limit, there is nothing left to look for.
    if (options.NSAM || static_cast<long long>(runCounters.solution_count) >= options.solutionLimit) return;
    const uint8_t runMode = options.runMode;
    options.runMode = 5;
    char text[96];
    if (options.XXD != 0)
        std::snprintf(text, sizeof text, "%d手までの余詰の有無を確認します...\n\n", problem.moveCount);
    else
        std::snprintf(text, sizeof text, "余詰の有無を確認します...\n\n");
    report_line(text, 1, 9, verboseToFile());
    node_table_maintain(0);
    node_table_maintain(7);
    node_table_maintain(9);
    analysis.cookLineShown = false;
    searchCooks(root);
    if (options.x.V > 1 && analysis.cookLineShown) report_line("\n", 0, 0, 1);
    options.runMode = runMode;
    // Without a cook the tree's analysis still holds; only a proven candidate makes a new one
    // necessary, run in the restored mode.
    if (runCounters.cook_count != 0) {
        analysis.terminal_notice_shown = true;
        analyse_tree(root);
    }
}

}  // namespace tavon
