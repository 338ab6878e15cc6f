// The judgement of the best-play search: every freshly generated child is judged once, before
// the proof-number loop sees it, and either leaves the tree, is set aside, is settled by a
// terminal test or stays open. Every decision writes its word into the trace.
#include "search/best_judge.h"

#include "search/run_counters.h"
#include "base/settings.h"
#include "problem/given_moves.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "search/children.h"
#include "rules/make_move.h"
#include "search/best_search.h"
#include "search/best_trace.h"
#include "search/keys.h"
#include "search/mate_test.h"
#include "search/node_table.h"

namespace tavon {

namespace {

constexpr uint16_t kPendingFlags = kNodeTerminal | kNodePendingLoop;
constexpr uint16_t kKeepOnPending = kNodeInDefenderTable | kNodeInAttackerTable;
constexpr uint16_t kRejectedMateFlags = kNodeTerminal | kNodeMateRejected;

// What expandNode does with a child: Drop unlinks and releases it; Exclude and Pending leave it
// linked as terminal with both numbers 0; Prove and Disprove settle it and enter it in the table;
// Keep leaves it open. NodeEscape is about the parent: its children are released and it is settled
// as an escape.
enum class Verdict { Keep, Drop, Exclude, Pending, Prove, Disprove, NodeEscape };

struct Judged {
    Verdict verdict;
    const char* word;
};

inline bool switchOn(uint32_t bit) { return (setupState.searchSwitches & bit) != 0; }
inline bool sameKeys(const Position* position, const Node* node) {
    return position && position->board_key == node->board_key && position->hand_key == node->hand_key;
}
// Asked right after the table lookup: a child still at 1/1 gets the terminal tests, while one that
// took other numbers from the table skips them.
inline bool stillNew(const Node* node) { return node->proof == 1 && node->disproof == 1; }

void countExpanded(uint32_t count) {
    RunCounters& rc = runCounters;
    rc.nodes_units += count;
    // Carries full millions over: 999,990 units plus 25 give 1,000,015, which becomes one more
    // million and 15 units.
    if (rc.nodes_units > 999999) {
        rc.nodes_millions += rc.nodes_units / 1000000;
        rc.nodes_units %= 1000000;
    }
}

// A settled entry from the table whose mate was fixed by a terminal test, but whose mate is an
// illegal drop mate on this line.
bool illegalStoredMate(const Node* child, const Position* position) {
    return (child->flags & kNodeTerminal) && nodeProven(child) && mate_legal(position) != 0;
}

bool outsideGivenMoves(const Node* node, const Node* child) {
    const GivenMoves& given = problem.givenMoves;
    // Plies beyond given.count are free: with a count of 5, a child at ply 6 is not outside.
    return hasGivenMoves(problem) && child->ply <= given.count &&
           matchGivenMove(given.entries[child->ply], child->move, node->move) == 0;
}

// The position of an attacker's move already stands on the current line: an entry of the
// defender's table with the same keys at a smaller ply, and a path position with them from c - 2
// down to that ply.
bool lineRepetition(const Node* child) {
    int c = child->ply;
    // The table gives the smallest ply worth looking at, so a position without an earlier entry
    // costs no walk. The walk goes in steps of 2 to keep the same side to move: with c = 9 and d =
    // 3 it compares plies 7, 5 and 3.
    int d = node_table_smallest_ply(false, child->board_key, child->hand_key, c);
    if (d < 0 || d > c - 2) return false;
    for (int p = c - 2; p >= d; p -= 2)
        if (sameKeys(pathPosition(p), child)) return true;
    return false;
}

// Perpetual check: the child gives check and its position stood on the line within the run of
// checks of the moving side. The earlier occurrence's repeat count decides against the allowance;
// otherwise the child counts one more.
bool perpetualCheckFails(Node* child, const Position* position, bool attackerMoved) {
    int c = child->ply;
    if (c < 2) return false;
    uint8_t bit = attackerMoved ? kCheckDefenderKing : kCheckAttackerKing;
    if (!(position->checkFlags & bit)) return false;
    int allowance = options.x.L;
    if (allowance == kXLUnlimited) return false;
    if (allowance < 0) allowance = 0;
    // Walks back from the nearest earlier position of the same side and stops at the first one
    // without the check, where the run ends. With an allowance of 1, the first return finds count
    // 0 and gives the child 1; the next return finds that 1 and fails. With an allowance of 0 the
    // first return already fails.
    for (int p = c - 2; p >= 0; p -= 2) {
        const Position* earlier = pathPosition(p);
        if (!earlier || !(earlier->checkFlags & bit)) break;
        if (!sameKeys(earlier, child)) continue;
        const Node* at = setupState.nodes[p];
        int count = at ? at->repeat_count : 0;
        if (count >= allowance) return true;
        child->repeat_count = uint8_t(count + 1);
        return false;
    }
    return false;
}

// Hand loss: the earlier position (four plies up) had no attacker's king and at least as many of
// every kind in the attacker's hand as the child.
bool handLoss(const Position* earlier, const Position* child) {
    // The caller has found equal boards and unequal hands, so when no kind has grown the attacker
    // has only spent pieces: 2 of a kind earlier and 1 now is a loss, 1 earlier and 2 now is not.
    if (earlier->attackerKingSquare != kNoSquare) return false;
    for (int kind = 1; kind <= 13; ++kind)
        if (earlier->attackerHand[kind] < child->attackerHand[kind]) return false;
    return true;
}

Judged judgeMateAttacker(Node* child, Position* position) {
    const int n = problem.moveCount;
    node_table_lookup(child, false);
    if (stillNew(child)) {
        // The mate test is made for a check, the stalemate test for a move without one. A mate
        // that is not accepted drops the move instead of disproving it, so it leaves no result in
        // the table.
        if (position->checkFlags & kCheckDefenderKing) {
            if (defenderHasNoMove(position))
                return mate_accepted(position) == kLegal ? Judged{Verdict::Prove, "詰"}
                                                         : Judged{Verdict::Drop, "失敗詰（非条件適合詰）"};
        } else if (defenderHasNoMoveUnguarded(position)) {
            return {Verdict::Drop, "ステイルメイト"};
        }
        // Asked after the mate test, so that a mate exactly at ply n still counts: with n = 5, a
        // check at ply 5 that leaves a reply is disproved, one that mates is proved.
        if (child->ply >= n) return {Verdict::Disprove, "疑似逃れ（手数不足）"};
    } else if (illegalStoredMate(child, position)) {
        return {Verdict::Drop, "非合法手（反則詰2）"};
    }
    return {Verdict::Keep, nullptr};
}

Judged judgeSelfAttacker(Node* child, Position* position) {
    const int n = problem.moveCount;
    node_table_lookup(child, false);
    if (stillNew(child)) {
        if (position->checkFlags & kCheckDefenderKing) {
            // Same order of tests as in judgeMateAttacker, but mating the defender's king misses
            // the goal here, so an accepted mate disproves the move.
            if (defenderHasNoMove(position))
                return mate_accepted(position) == kLegal ? Judged{Verdict::Disprove, "失敗詰（受方玉詰）"}
                                                         : Judged{Verdict::Drop, "失敗詰（受方非条件適合詰）"};
        } else if (defenderHasNoMoveUnguarded(position)) {
            return {Verdict::Drop, "ステイルメイト"};
        }
        if (child->ply >= n) return {Verdict::Disprove, "疑似逃れ（手数不足）"};
    } else if (illegalStoredMate(child, position)) {
        return {Verdict::Drop, "非合法手（受方玉反則詰2）"};
    }
    return {Verdict::Keep, nullptr};
}

// A reply that does not check may be a reply that lands where the attacker's move landed.
void markLanding(Node* child, const Position* node, const Position* position) {
    if ((position->checkFlags & kCheckBlockable) && child->move->from != kNoSquare && landsOnLastMove(node, position))
        child->flags |= kNodeLandsOnLast;
}

Judged judgeMateDefender(Node* node, Node* child, Position* nodePosition, Position* position) {
    const int c = child->ply;
    bool twoMove = false;
    // Four plies are the shortest cycle in which both sides move away and back. Equal hands make
    // it a repetition; a smaller attacker's hand settles the whole node as an escape, though only
    // in kRunModeSearch.
    if (c >= 4) {
        const Position* earlier = pathPosition(c - 4);
        if (earlier && earlier->board_key == child->board_key) {
            if (earlier->hand_key == child->hand_key)
                twoMove = true;
            else if (handLoss(earlier, position) && options.runMode == kRunModeSearch)
                return {Verdict::NodeEscape, "疑似逃れ（持駒損攻め）"};
        }
    }
    // With kSearchYAS on, the repetition is not set aside here; perpetualCheckFails has then
    // already looked at the child in the first pass of expandNode.
    if (!switchOn(kSearchYAS) && twoMove) return {Verdict::Pending, "保留（ループ）"};
    if (outsideGivenMoves(node, child)) return {Verdict::Exclude, "指定手順外"};
    node_table_lookup(child, true);
    if (stillNew(child)) {
        if (position->checkFlags & kCheckAttackerKing) {
            // One reply that legally mates the attacker's king refutes the attacker's move, so the
            // verdict is for the node and not just for this child. If the mate is illegal, the
            // reply itself is not playable and is dropped.
            if (attackerHasNoMove(position))
                return mate_legal(position) == kLegal ? Judged{Verdict::NodeEscape, "逃れ（攻方王詰）"}
                                                      : Judged{Verdict::Drop, "非合法手（攻方王反則詰）"};
            child->flags |= kNodeChecksAttacker;
        } else {
            markLanding(child, nodePosition, position);
        }
    } else if (illegalStoredMate(child, position)) {
        return {Verdict::Drop, "非合法手（攻方王反則詰2）"};
    }
    return {Verdict::Keep, nullptr};
}

Judged judgeSelfDefender(Node* child, Position* nodePosition, Position* position) {
    const int n = problem.moveCount;
    const int c = child->ply;
    node_table_lookup(child, true);
    if (stillNew(child)) {
        bool checks = (position->checkFlags & kCheckAttackerKing) != 0;
        if (checks && attackerHasNoMove(position)) {
            // Acceptance is asked first, then legality divides the refused mates: a legal one that
            // misses the conditions is an escape for the node, an illegal one is no move at all.
            if (mate_accepted(position) == kLegal) return {Verdict::Prove, "詰"};
            return mate_legal(position) == kLegal ? Judged{Verdict::NodeEscape, "逃れ（非条件適合詰）"}
                                                  : Judged{Verdict::Drop, "非合法手（反則詰）"};
        }
        // Reached without a mate at the last ply, so this single reply is enough to settle the
        // node as an escape.
        if (c >= n) return {Verdict::NodeEscape, "疑似逃れ（手数不足）"};
        if (checks)
            child->flags |= kNodeChecksAttacker;
        else
            markLanding(child, nodePosition, position);
    } else if (illegalStoredMate(child, position)) {
        return {Verdict::Drop, "非合法手（反則詰2）"};
    }
    return {Verdict::Keep, nullptr};
}

Judged judgeChild(Node* node, Node* child, Position* nodePosition, Position* position, BestProc proc) {
    // The given move sequence is asked after the repetition test of each procedure.
    Judged judged{Verdict::Keep, nullptr};
    auto given = [&]() -> bool { return outsideGivenMoves(node, child); };
    switch (proc) {
    case BestProc::MateAttacker:
    case BestProc::SelfAttacker:
        if (!switchOn(kSearchHAS) && lineRepetition(child)) return {Verdict::Pending, "保留（ループ）"};
        if (given()) return {Verdict::Exclude, "指定手順外"};
        judged = proc == BestProc::MateAttacker ? judgeMateAttacker(child, position)
                                                : judgeSelfAttacker(child, position);
        break;
    case BestProc::MateDefender: {
        // The repetition and given-move tests are inside this procedure, because the hand-loss
        // test has to come before the given moves.
        judged = judgeMateDefender(node, child, nodePosition, position);
        break;
    }
    case BestProc::SelfDefender:
        if (!switchOn(kSearchYAS) && child->ply >= 4 && sameKeys(pathPosition(child->ply - 4), child))
            return {Verdict::Pending, "保留（ループ）"};
        if (given()) return {Verdict::Exclude, "指定手順外"};
        judged = judgeSelfDefender(child, nodePosition, position);
        break;
    }
    return judged;
}

}  // namespace

// Frees the positions from this child to the end of the list; the nodes stay linked. The pointers
// are cleared so that a later release of the nodes finds no freed position. A null start does
// nothing.
void freeSiblingPositions(Node* from) {
    for (Node* child = from; child; child = child->next_sibling) {
        Position* position = nodePosition(child);
        if (position) position_free(position);
        child->position_or_chain.position = nullptr;
    }
}

void releaseBestChildren(Node* node) {
    Node* children = node->first_child;
    node->first_child = nullptr;
    subtree_release(children);
}

// The tests run from the highest category down, so a reply with several flags takes the strongest.
// The sequence has to agree with groups in order_replies.
int replyCategory(const Node* child) {
    uint16_t flags = child->flags;
    if (flags & kNodeChecksAttacker) return kCategoryChecking;
    if (flags & kNodeLandsOnLast) return kCategoryLanding;
    if (flags & kNodeDropCategory3) return 3;
    if (flags & kNodeDropCategory2) return 2;
    if (flags & kNodeDropCategory1) return 1;
    return 0;
}

// Sorts the replies by group in one pass, without allocating. Flagged replies are pushed at the
// head of their group and so come out in reverse order, while the rest keep theirs: A plain, B
// checking, C drop category 1, D checking, E plain become D, B, C, A, E.
void order_replies(Node* node) {
    static const uint16_t groups[] = {kNodeChecksAttacker, kNodeLandsOnLast, kNodeDropCategory3, kNodeDropCategory2,
                                      kNodeDropCategory1};
    constexpr int kGroups = 5;
    Node* heads[kGroups] = {};
    Node* rest = nullptr;
    Node** restTail = &rest;
    Node* child = node->first_child;
    while (child) {
        Node* next = child->next_sibling;
        int g = 0;
        while (g < kGroups && !(child->flags & groups[g])) ++g;
        if (g < kGroups) {
            child->next_sibling = heads[g];
            heads[g] = child;
        } else {
            // The old link is cut here, otherwise the last plain reply could still lead into one
            // of the groups.
            child->next_sibling = nullptr;
            *restTail = child;
            restTail = &child->next_sibling;
        }
        child = next;
    }
    Node** tail = &node->first_child;
    for (Node* head : heads) {
        *tail = head;
        while (*tail) tail = &(*tail)->next_sibling;
    }
    *tail = rest;
}

// Generates the children and judges them in two passes. kExpansionSettled means that the node has
// its result; kExpansionGoOn leaves it to the caller, possibly with an empty child list. When a
// reply settles the node in the second pass, category is not written.
int expandNode(Node* node, Position* position, BestProc proc, int* category) {
    BusyNode busy(node);
    const bool orNode = procIsOr(proc);
    const int ply = node->ply;
    if (runCounters.max_depth < ply + 1) runCounters.max_depth = uint16_t(ply + 1);

    const int generated = generateChildren(node, position, proc);
    countExpanded(uint32_t(generated));

    // First pass: keys and moves into the children, perpetual checks.
    const bool repetition = switchOn(orNode ? kSearchHAS : kSearchYAS) || options.runMode == kRunModeShortMates ||
                            options.runMode == kRunModeCooks;
    Node* child = node->first_child;
    while (child) {
        Node* next = child->next_sibling;
        Position* childPosition = nodePosition(child);
        // The child's keys are worked out from the parent's and copied into the node first, as the
        // repetition tests and table lookups read them there.
        keys_step(*position, *childPosition);
        child->board_key = childPosition->board_key;
        child->hand_key = childPosition->hand_key;
        child->ply = childPosition->ply;
        if (repetition && perpetualCheckFails(child, childPosition, orNode)) {
            if (traceOn(kTraceNodes)) trace_child_word(child, "連続王手ループ");
            child_unlink(child, node);
            position_free(childPosition);
            child->position_or_chain.position = nullptr;
            node_release(child);
            --position->childCount;
        }
        child = next;
    }

    // Second pass: the judgement of every remaining child.
    int nodeCategory = 0;
    const bool childAttackerTable = !orNode;
    child = node->first_child;
    while (child) {
        Node* next = child->next_sibling;
        Position* childPosition = nodePosition(child);
        // From here childPosition alone holds the position, and each verdict below frees it once.
        // The escape case then has just the positions from next onward left to free.
        child->position_or_chain.position = nullptr;
        Judged judged = judgeChild(node, child, position, childPosition, proc);
        if (judged.word && traceOn(kTraceNodes)) {
            if (judged.verdict == Verdict::NodeEscape)
                trace_node_word(node, judged.word);
            else
                trace_child_word(child, judged.word);
        }
        switch (judged.verdict) {
        case Verdict::Drop:
            child_unlink(child, node);
            position_free(childPosition);
            node_release(child);
            --position->childCount;
            break;
        case Verdict::Exclude:
            // The child stays in the list, so the node does not count as having no moves, but it
            // leaves childCount.
            child->proof = 0;
            child->disproof = 0;
            child->flags = uint16_t((child->flags & kKeepOnTerminal) | kNodeTerminal | kNodeOutsideGiven);
            position_free(childPosition);
            --position->childCount;
            break;
        case Verdict::Pending:
            child->proof = 0;
            child->disproof = 0;
            // Unlike an excluded child, this one keeps just its table membership flags and is
            // marked as a pending loop.
            child->flags = uint16_t((child->flags & kKeepOnPending) | kPendingFlags);
            position_free(childPosition);
            --position->childCount;
            break;
        case Verdict::Prove:
        case Verdict::Disprove:
            settleNode(child, judged.verdict == Verdict::Prove, 0);
            node_table_enter(child, childAttackerTable);
            position_free(childPosition);
            break;
        case Verdict::Keep: position_free(childPosition); break;
        case Verdict::NodeEscape:
            position_free(childPosition);
            // The remaining positions go before the nodes that point to them, and the children go
            // before the node is settled.
            freeSiblingPositions(next);
            releaseBestChildren(node);
            settleAndEnter(node, proc, false, nullptr);
            return kExpansionSettled;
        }
        // A dropped child has been released, so its flags may not be read. Excluded and pending
        // replies still raise the category.
        if (!orNode && judged.verdict != Verdict::Drop) {
            int c = replyCategory(child);
            if (c > nodeCategory) nodeCategory = c;
        }
        child = next;
    }
    *category = nodeCategory;
    if (!orNode && nodeCategory > 0) order_replies(node);

    // Excluded, pending and settled children are still linked, so the rules below apply only when
    // nothing was generated or every child was dropped.
    if (node->first_child) return kExpansionGoOn;
    // The no-move rules.
    switch (proc) {
    case BestProc::MateAttacker: settleAndEnter(node, proc, false, "逃れ（王手なし）"); return kExpansionSettled;
    case BestProc::MateDefender:
        // generated was taken before the drops, so a node whose replies were all dropped is not
        // settled as having no reply. Neither is an accepted mate, which is left to the caller.
        if (generated > 0) return kExpansionGoOn;
        if ((position->checkFlags & kCheckDefenderKing) && defenderHasNoMove(position) &&
            mate_accepted(position) == kLegal)
            return kExpansionGoOn;
        settleAndEnter(node, proc, false, "逃れ（受手なし）");
        return kExpansionSettled;
    case BestProc::SelfAttacker:
        if ((position->checkFlags & kCheckAttackerKing) && attackerHasNoMove(position)) {
            if (mate_accepted(position) == kLegal) {
                settleAndEnter(node, proc, true, "詰2");
            } else {
                // The attacker is mated but the mate is not accepted: the node becomes terminal
                // with both numbers 0, marked as rejected, and is not passed to settleAndEnter.
                node->proof = 0;
                node->disproof = 0;
                node->flags = uint16_t((node->flags & kKeepOnTerminal) | kRejectedMateFlags);
                if (traceOn(kTraceNodes)) trace_node_word(node, "失敗詰（非合法詰/非条件適合詰）");
            }
            return kExpansionSettled;
        }
        settleAndEnter(node, proc, false, "王手なし逃れ");
        return kExpansionSettled;
    case BestProc::SelfDefender: return kExpansionGoOn;
    }
    return kExpansionGoOn;
}

// Judges a position at the end of the move count without generating children: an accepted mate is
// proved, and a position that is no mate is an escape. After kBestRemoved the node has been
// released and the caller may not touch it.
int judgeEndPosition(Node* node, Position* position) {
    if ((position->checkFlags & kCheckDefenderKing) && defenderHasNoMove(position)) {
        if (mate_accepted(position) == kLegal) {
            settleAndEnter(node, BestProc::MateDefender, true, "詰*");
            return 0;
        }
        if (traceOn(kTraceNodes)) trace_node_word(node, "失敗詰（非条件適合詰）");
        // The root has no parent to leave: it stays as it is.
        if (node->ply == 0) return 0;
        Node* parent = setupState.nodes[node->ply - 1];
        // The node leaves both the parent's list and the parent position's childCount, and it is
        // unlinked before its release.
        if (parent) child_unlink(node, parent);
        --pathPosition(node->ply - 1)->childCount;
        node_release(node);
        return kBestRemoved;
    }
    settleAndEnter(node, BestProc::MateDefender, false, "疑似逃れ（手数不足）");
    return 0;
}

}  // namespace tavon
