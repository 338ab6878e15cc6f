// The best-play search. Design:
// - One procedure body serves all four node kinds; what differs (the generator, the judgement of
//   a fresh child, the no-move rule) is chosen by the procedure (best_judge.cpp).
// - A node's position lives in the path slot of its ply; a child's position is built in the next
//   slot just before the descent, so children keep only their keys and their move.
// - Children are generated through one adapter (generateChildren), the only place that knows how
//   the rules engine hands its children over.
// - Thresholds live per ply; a child is searched until its numbers reach its thresholds, then
//   the parent recomputes and chooses again.
#include "search/best_search.h"

#include <cstring>

#include "search/run_counters.h"
#include "base/settings.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "search/children.h"
#include "rules/make_move.h"
#include "search/best_judge.h"
#include "search/best_trace.h"
#include "search/help_search.h"
#include "search/keys.h"
#include "search/mate_test.h"
#include "search/node_table.h"
#include "search/search_hooks.h"

namespace tavon {

BestSearchState bestSearch;

void BestSearchState::reset() { *this = BestSearchState{}; }

bool bestNodeBusy(const Node* node) {
    for (int i = 0; i < bestSearch.busyCount; ++i)
        if (bestSearch.busy[i] == node) return true;
    return false;
}

namespace {

constexpr uint32_t kBestMonitorInterval = 10000;
constexpr uint32_t kMillion = 1000000;
constexpr uint64_t kSumLimit = 10000000;

void countVisit() {
    BestSearchState& s = bestSearch;
    if (++s.visits < s.checkpoint) return;
    s.checkpoint += runCounters.monitor_interval ? runCounters.monitor_interval : kBestMonitorInterval;
    if (searchHooks.tickSearch) searchHooks.tickSearch();
    if (s.visits > kMillion) {
        uint32_t millions = (s.visits - kMillion + kMillion - 1) / kMillion;
        s.visits -= millions * kMillion;
        s.checkpoint -= millions * kMillion;
    }
}

void addExpanded(uint32_t count) {
    RunCounters& rc = runCounters;
    rc.nodes_units += count;
    if (rc.nodes_units > kMillion - 1) {
        rc.nodes_millions += rc.nodes_units / kMillion;
        rc.nodes_units %= kMillion;
    }
}

// Enter: the node goes into its own table (update rule), with its node line and a separator.
void enterNode(Node* node, BestProc proc) {
    node_table_enter(node, procIsOr(proc));
    if (traceOn(kTraceNodes)) {
        trace_node(node, pathPosition(node->ply));
        trace_separator();
    }
}

int openChildren(const Node* node) {
    int open = 0;
    for (const Node* child = node->first_child; child; child = child->next_sibling)
        if (!nodeExcluded(child)) ++open;
    return open;
}

// The exclusion check once no child is open: an attacker node is excluded when no child is
// pending and one is outside the given moves; a defender node when a child outside the given
// moves stands before its first pending child.
bool excludedByGivenMoves(const Node* node, bool orNode) {
    if (orNode) {
        bool outside = false;
        for (const Node* child = node->first_child; child; child = child->next_sibling) {
            if (child->flags & kNodePendingLoop) return false;
            if (child->flags & kNodeOutsideGiven) outside = true;
        }
        return outside;
    }
    for (const Node* child = node->first_child; child; child = child->next_sibling) {
        if (child->flags & kNodePendingLoop) return false;
        if (child->flags & kNodeOutsideGiven) return true;
    }
    return false;
}

void makeExcluded(Node* node) {
    node->proof = 0;
    node->disproof = 0;
    node->flags = uint16_t((node->flags & kKeepOnTerminal) | kNodeTerminal | kNodeOutsideGiven);
}

// The side that made the child's move: the attacker when the node is an OR node.
void buildChildPosition(const Node* node, bool orNode, const Node* child) {
    Position* parent = pathPosition(node->ply);
    Position* slot = pathPosition(node->ply + 1);
    auto* entries = const_cast<MoveEntry*>(child->move);
    if (orNode)
        replayAttackerMove(parent, entries, slot);
    else
        replayDefenderMove(parent, entries, slot);
    slot->board_key = child->board_key;
    slot->hand_key = child->hand_key;
}

struct Selection {
    Node* child;
    uint32_t second;
};

// OR: the open child with the smallest proof number (a later equal one replaces it only with a
// larger disproof number than the first chosen with that proof number); AND: the same with the
// numbers exchanged. The scan stops after a child that is settled against the node.
Selection selectChild(Node* node, bool orNode) {
    Selection pick{nullptr, PN_INFINITY};
    uint32_t best = 0, firstOther = 0;
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        if (nodeExcluded(child)) continue;
        uint32_t key = orNode ? child->proof : child->disproof;
        uint32_t other = orNode ? child->disproof : child->proof;
        if (!pick.child || key < best) {
            if (pick.child && best < pick.second) pick.second = best;
            pick.child = child;
            best = key;
            firstOther = other;
        } else if (key == best && other > firstOther) {
            if (best < pick.second) pick.second = best;
            pick.child = child;
        } else if (key < pick.second) {
            pick.second = key;
        }
        if (other >= PN_INFINITY) break;
    }
    return pick;
}

inline uint32_t hold(uint64_t value) { return value > PN_INFINITY ? PN_INFINITY : uint32_t(value); }

// The loop's first step: the node's numbers from its children.
void computeNumbers(Node* node, bool orNode) {
    bool any = false, allOutside = true, qualifies = false;
    uint32_t smallest = PN_INFINITY;
    uint64_t sum = 0;
    uint32_t largest = 0;
    bool infinite = false;
    for (const Node* child = node->first_child; child; child = child->next_sibling) {
        any = true;
        if (!(child->flags & kNodeOutsideGiven)) allOutside = false;
        uint32_t key = orNode ? child->proof : child->disproof;
        uint32_t other = orNode ? child->disproof : child->proof;
        if (!nodeExcluded(child)) {
            qualifies = true;
            if (key < smallest) smallest = key;
        }
        if (other >= PN_INFINITY) infinite = true;
        sum += other;
        if (other > largest) largest = other;
    }
    uint32_t key, other;
    if (!any || allOutside)
        key = 0;
    else
        key = qualifies ? smallest : PN_INFINITY;
    if (!any)
        other = 0;
    else if (infinite)
        other = PN_INFINITY;
    else if (sum > kSumLimit)
        other = largest;
    else
        other = uint32_t(sum);
    node->proof = orNode ? key : other;
    node->disproof = orNode ? other : key;
}

// Reopens the first pending child; false when there is none.
bool reopenPending(Node* node, bool orNode) {
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        if (!(child->flags & kNodePendingLoop)) continue;
        child->proof = 1;
        child->disproof = 1;
        child->flags &= kReopenMask;
        node_table_lookup(child, !orNode);
        return true;
    }
    return false;
}

uint16_t shortestLength(const Node* node, bool proven, uint16_t start) {
    uint16_t shortest = start;
    for (const Node* child = node->first_child; child; child = child->next_sibling) {
        bool match = proven ? nodeProven(child) : nodeDisproven(child);
        if (match && child->length < shortest) shortest = child->length;
    }
    return shortest;
}

uint16_t longestKnownLength(const Node* node, bool proven) {
    uint16_t longest = 0;
    bool any = false;
    for (const Node* child = node->first_child; child; child = child->next_sibling) {
        bool match = proven ? nodeProven(child) : nodeDisproven(child);
        if (match && child->length != kLengthUnknown && (!any || child->length > longest)) {
            longest = child->length;
            any = true;
        }
    }
    return any ? uint16_t(longest + 1) : 1;
}

// Calls the child's procedure with the monitor's lines around it when the monitor is on.
int descend(Node* node, bool orNode, Node* child, BestProc childProc) {
    buildChildPosition(node, orNode, child);
    int childPly = node->ply + 1;
    setupState.nodes[childPly] = child;
    bool monitorLines = searchHooks.monitorShows && searchHooks.monitorShows(child->ply);
    uint32_t proof = child->proof, disproof = child->disproof;
    if (monitorLines && searchHooks.traceEnter) searchHooks.traceEnter(child);
    int answer = best_procedure(child, childProc);
    if (monitorLines && answer != kBestRemoved && searchHooks.traceLeave)
        searchHooks.traceLeave(child, proof, disproof);
    setupState.nodes[childPly] = nullptr;
    pathPosition(childPly)->flags = kFlagLeftLine;
    return answer;
}

void setThresholds(int ply, uint32_t proof, uint32_t disproof) {
    if (uint32_t(ply) > setupState.totalPlies) return;
    setupState.proofNumbers[ply] = proof;
    setupState.disproofNumbers[ply] = disproof;
}

// The proof-number loop of a node whose children are judged.
void proofNumberLoop(Node* node, BestProc proc) {
    const bool orNode = procIsOr(proc);
    const int ply = node->ply;
    const BestProc childProc = procChild(proc);
    Position* position = pathPosition(ply);
    for (;;) {
        computeNumbers(node, orNode);
        if (traceOn(kTraceChildren)) trace_children(node);
        uint32_t proofLimit = setupState.proofNumbers[ply];
        uint32_t disproofLimit = setupState.disproofNumbers[ply];
        if (node->proof < proofLimit && node->disproof < disproofLimit) {
            Selection pick = selectChild(node, orNode);
            if (!pick.child) return;
            Node* child = pick.child;
            uint64_t secondPlusOne = uint64_t(pick.second) + 1;
            if (orNode) {
                uint32_t proof = hold(secondPlusOne < proofLimit ? secondPlusOne : proofLimit);
                uint32_t disproof = hold(uint64_t(disproofLimit) - node->disproof + child->disproof);
                setThresholds(ply + 1, proof, disproof);
            } else {
                uint32_t proof = hold(uint64_t(proofLimit) - node->proof + child->proof);
                uint32_t disproof = hold(secondPlusOne < disproofLimit ? secondPlusOne : disproofLimit);
                setThresholds(ply + 1, proof, disproof);
            }
            int answer = descend(node, orNode, child, childProc);
            if (traceOn(kTraceNodes)) {
                trace_node(node, position);
                std::fflush(options.outputFile);
            }
            if (answer == kBestRemoved) continue;
            if (child->flags & kNodeOutsideGiven) {
                if (--position->childCount <= 0) {
                    releaseBestChildren(node);
                    makeExcluded(node);
                    if (traceOn(kTraceNodes)) trace_node_word(node, "指定手順外");
                    enterNode(node, proc);
                    return;
                }
            }
            continue;
        }
        if (orNode && nodeProven(node)) {
            node->length = uint16_t(shortestLength(node, true, uint16_t(problem.moveCount)) + 1);
        } else if (orNode && nodeDisproven(node)) {
            if (reopenPending(node, orNode)) continue;
            node->length = longestKnownLength(node, false);
        } else if (!orNode && nodeProven(node)) {
            if (reopenPending(node, orNode)) continue;
            node->length = longestKnownLength(node, true);
        } else if (!orNode && nodeDisproven(node)) {
            node->length = uint16_t(shortestLength(node, false, kLengthUnknown) + 1);
        }
        enterNode(node, proc);
        return;
    }
}

// Listing mode: every child once, in order, then the node is entered.
void listChildren(Node* node, BestProc proc) {
    const bool orNode = procIsOr(proc);
    Node* child = node->first_child;
    while (child) {
        Node* next = child->next_sibling;
        descend(node, orNode, child, procChild(proc));
        child = next;
    }
    enterNode(node, proc);
}

}  // namespace

bool procIsOr(BestProc proc) { return proc == BestProc::MateAttacker || proc == BestProc::SelfAttacker; }

BestProc procChild(BestProc proc) {
    switch (proc) {
    case BestProc::MateAttacker: return BestProc::MateDefender;
    case BestProc::MateDefender: return BestProc::MateAttacker;
    case BestProc::SelfAttacker: return BestProc::SelfDefender;
    case BestProc::SelfDefender: return BestProc::SelfAttacker;
    }
    return BestProc::MateAttacker;
}

void settleNode(Node* node, bool proven, uint16_t length) {
    node->proof = proven ? 0 : PN_INFINITY;
    node->disproof = proven ? PN_INFINITY : 0;
    node->flags = uint16_t((node->flags & kKeepOnTerminal) | (proven ? kTerminalMateFlags : kTerminalEscapeFlags));
    node->length = length;
}

void settleAndEnter(Node* node, BestProc proc, bool proven, const char* word) {
    settleNode(node, proven, 0);
    if (word && traceOn(kTraceNodes)) trace_node_word(node, word);
    enterNode(node, proc);
}

int generateChildren(Node* node, Position* position, BestProc proc) {
    const int n = problem.moveCount;
    const bool lastMove = node->ply + 1 >= n;
    const bool pawnGoal = (problem.conditions & (kCondDropMate | kCondSimpleDropMate)) != 0;
    position->childCount = 0;
    node->first_child = nullptr;
    switch (proc) {
    case BestProc::MateAttacker:
        if (lastMove && pawnGoal)
            generateAttackerPawnDrops(node, position);
        else
            generateAttackerMoves(node, position);
        break;
    case BestProc::SelfAttacker: generateAttackerMoves(node, position); break;
    case BestProc::MateDefender: generateDefenderMoves(node, position); break;
    case BestProc::SelfDefender:
        if (lastMove && pawnGoal)
            generateDefenderPawnDrops(node, position);
        else
            generateDefenderMoves(node, position);
        break;
    }
    int count = 0;
    for (const Node* child = node->first_child; child; child = child->next_sibling) ++count;
    position->childCount = count;
    return count;
}

int best_procedure(Node* node, BestProc proc) {
    const int n = problem.moveCount;
    const int ply = node->ply;
    const bool orNode = procIsOr(proc);
    Position* position = pathPosition(ply);

    // The visit: counted, traced, and the node's visit count raised.
    countVisit();
    if (traceOn(kTraceNodes)) {
        trace_separator();
        trace_node(node, position);
    }
    if (node->visit_count < 250) ++node->visit_count;

    // Listing mode lists the node and ends the line at its depth.
    const int listing = options.traceLevel;
    if (listing >= 1) {
        if (ply >= 1 && ply <= listing) {
            if (searchHooks.traceMoveLine) searchHooks.traceMoveLine(position);
            if (nodeProven(node) && searchHooks.traceGoalLine) searchHooks.traceGoalLine(position);
        }
        if (ply >= listing) {
            settleNode(node, false, 0);
            return 0;
        }
    }

    // The end of the line.
    if (proc == BestProc::MateDefender && ply >= n) return judgeEndPosition(node, position);

    // Expansion on the first visit, a recount of the open children on later ones.
    int category = 0;
    if (!node->first_child) {
        if (expandNode(node, position, proc, &category) == kExpansionSettled) return 0;
    } else {
        position->childCount = openChildren(node);
    }

    // The exclusion check.
    if (node->first_child && position->childCount == 0 && excludedByGivenMoves(node, orNode)) {
        releaseBestChildren(node);
        makeExcluded(node);
        enterNode(node, proc);
        if (traceOn(kTraceNodes)) trace_node_word(node, "指定手順外");
        return 0;
    }
    if (proc == BestProc::SelfDefender && (!node->first_child || position->childCount == 0)) {
        settleNode(node, false, 0);
        if (traceOn(kTraceNodes)) trace_node_word(node, "逃れ（受手なし）");
        return 0;
    }

    // Before the loop.
    if (!node_table_find_keys(orNode, node->ply, node->board_key, node->hand_key)) node_table_enter(node, orNode);
    pathPosition(ply + 1)->flags = kFlagLeftLine;
    if (listing == 0 && !orNode && strong_defence(node, proc, category)) return 0;

    if (listing >= 1)
        listChildren(node, proc);
    else
        proofNumberLoop(node, proc);
    return 0;
}

int mate_attacker(Node* node) { return best_procedure(node, BestProc::MateAttacker); }
int mate_defender(Node* node) { return best_procedure(node, BestProc::MateDefender); }
int self_mate_attacker(Node* node) { return best_procedure(node, BestProc::SelfAttacker); }
int self_mate_defender(Node* node) { return best_procedure(node, BestProc::SelfDefender); }

BestProc procAtPly(int ply) {
    bool attacker = bestAttackerToMove(ply);
    if (bestSearch.selfMate) return attacker ? BestProc::SelfAttacker : BestProc::SelfDefender;
    return attacker ? BestProc::MateAttacker : BestProc::MateDefender;
}

int best_search_node(Node* node) { return best_procedure(node, procAtPly(node->ply)); }

namespace {

// The existence tests' view of the search: the counting perpetual-check test, the parent in the
// path while the opponent's replies are examined, the drop-mate rule and the count.
bool existenceCheckRepeats(const Position* parent, const Position* child) {
    Position keyed = *child;
    keys_step(*parent, keyed);
    keyed.ply = static_cast<uint16_t>(parent->ply + 1);
    return checkRepeatsOnPath(&keyed, (parent->flags & kFlagDefenderToMove) == 0);
}

void existenceEnterReplies(Position* parent, Position* child, Position** saved) {
    keys_step(*parent, *child);
    int ply = parent->ply;
    saved[0] = setupState.positions[ply];
    saved[1] = setupState.positions[ply + 1];
    setupState.positions[ply] = parent;
    setupState.positions[ply + 1] = nullptr;
}

void existenceLeaveReplies(Position* parent, Position** saved) {
    int ply = parent->ply;
    setupState.positions[ply] = saved[0];
    setupState.positions[ply + 1] = saved[1];
}

void existenceCount() { addExpanded(1); }

// A new length of a sequential search starts from a fresh root: what the shorter length settled
// was settled for its own move count.
void freshRoot(Node* root) {
    if (root->flags & (kNodeInAttackerTable | kNodeInDefenderTable)) node_unhash(root);
    releaseBestChildren(root);
    node_table_maintain(7);
    node_table_maintain(0);
    root->proof = 1;
    root->disproof = 1;
    root->length = kLengthUnknown;
    root->flags = 0;
    root->repeat_count = 0;
    root->visit_count = 0;
}

}  // namespace

void installBestExistenceHooks() {
    existenceHooks.checkRepeats = existenceCheckRepeats;
    existenceHooks.enterReplies = existenceEnterReplies;
    existenceHooks.leaveReplies = existenceLeaveReplies;
    existenceHooks.mateLegal = mateLegalHook;
    existenceHooks.countCheck = existenceCount;
}

int solve_best(Node* root) {
    BestSearchState& s = bestSearch;
    s.selfMate = (problem.stipulation & kStipMate) == 0 && (problem.stipulation & kStipSelfMate) != 0;
    s.traceFlags = uint16_t(s.traceFlags | options.x.debug);
    s.visits = 0;
    s.checkpoint = runCounters.monitor_interval ? runCounters.monitor_interval : kBestMonitorInterval;
    s.busyCount = 0;
    allocateNodeTables();
    pools.shortage = best_shortage;
    installBestExistenceHooks();

    options.runMode = kRunModeSearch;
    Position* position = setupState.positions[0];
    if (root->position_or_chain.position == position) root->position_or_chain.position = nullptr;
    if (root->first_child || root->proof != 1 || root->disproof != 1) freshRoot(root);
    root->ply = position->ply;
    root->board_key = position->board_key;
    root->hand_key = position->hand_key;
    setupState.nodes[root->ply] = root;
    setupState.proofNumbers[root->ply] = PN_INFINITY;
    setupState.disproofNumbers[root->ply] = PN_INFINITY;
    runCounters.nodes_units = 1;
    runCounters.nodes_millions = 0;

    best_search_node(root);
    bool proven = nodeProven(root);
    if (proven && s.analyse) s.analyse(root);
    options.runMode = kRunModeSolve;
    return proven ? 1 : 0;
}

}  // namespace tavon
