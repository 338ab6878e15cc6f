/*
 * Hashes search nodes into two chained tables, one for each side to move, and recycles nodes once
 * the tree drops them. node_table_enter sets a table bit and links the node into a bucket.
 * node_retire later parks a settled entered node on the cache list, where lookups still find it,
 * and sends other nodes to the free list. Cache, backup and free lists all link through
 * first_child, so a node's children must be detached before it goes onto one. allocateNodeTables
 * has to run before entries or lookups, since bucketOf indexes the arrays unchecked. When nodes
 * run short, best_shortage prunes the tree and then drains the lists.
 */
#include "search/node_table.h"

#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/output.h"
#include "console/finish.h"
#include "base/settings.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "search/best_search.h"
#include "search/keys.h"

namespace tavon {

NodeTables nodeTables;

// Frees the bucket arrays only. The nodes belong to the pools, and their chain links and table
// bits stay as they were. The null pointers let allocateNodeTables build new arrays.
void NodeTables::reset() {
    std::free(attacker);
    std::free(defender);
    attacker = nullptr;
    defender = nullptr;
}

namespace {

constexpr uint16_t kTableBits = kNodeInDefenderTable | kNodeInAttackerTable;

inline uint16_t tableBit(bool attackerTable) { return attackerTable ? kNodeInAttackerTable : kNodeInDefenderTable; }

// Returns a reference to the bucket's head pointer, so a caller can relink the head in place and
// treat it like any other link of the chain.
inline Node*& bucketOf(bool attackerTable, uint64_t boardKey, uint32_t handKey) {
    Node** table = attackerTable ? nodeTables.attacker : nodeTables.defender;
    return table[keyBucket(boardKey, handKey, kNodeTableMask)];
}

// The same board and hand at another ply, or with another repeat count, is a separate entry.
inline bool sameEntry(const Node* a, const Node* b) {
    return a->ply == b->ply && a->board_key == b->board_key && a->hand_key == b->hand_key &&
           a->repeat_count == b->repeat_count;
}

Node* findEqual(const Node* node, bool attackerTable) {
    for (Node* entry = bucketOf(attackerTable, node->board_key, node->hand_key); entry;
         entry = entry->position_or_chain.chain) {
        if (sameEntry(entry, node)) return entry;
    }
    return nullptr;
}

// Overwrites first_child with the free-list link, so a caller walking a list must read the next
// node first.
void pushFree(Node* node) {
    node->first_child = pools.freeNodes;
    pools.freeNodes = node;
}

// Empties both tables; with a visitor, every node met is handed to it after its table bits and
// chain link are cleared, together with the table it stood in.
template <typename Visit> void emptyTables(Visit visit) {
    for (int side = 0; side < 2; ++side) {
        bool attackerTable = side == 0;
        Node** table = attackerTable ? nodeTables.attacker : nodeTables.defender;
        if (!table) continue;
        for (uint32_t b = 0; b < kNodeTableBuckets; ++b) {
            Node* entry = table[b];
            // The chain is detached before it is walked. A visitor may therefore enter a copy with
            // the same keys into this bucket, and the copy is not visited in the same pass.
            table[b] = nullptr;
            while (entry) {
                // Read before the link is cleared, otherwise the rest of the chain would be lost.
                Node* next = entry->position_or_chain.chain;
                entry->position_or_chain.chain = nullptr;
                entry->flags &= ~kTableBits;
                visit(entry, attackerTable);
                entry = next;
            }
        }
    }
}

// A shallow copy that stands outside tree and tables: keys, ply, numbers, length and move pointer
// are taken over, while the links and table bits are cleared so that it can be entered or listed
// by itself.
Node* copyOf(const Node* node) {
    Node* copy = node_alloc(0);
    *copy = *node;
    copy->first_child = nullptr;
    copy->next_sibling = nullptr;
    copy->position_or_chain.chain = nullptr;
    copy->flags &= ~kTableBits;
    return copy;
}

struct TreeCounts {
    uint64_t nodes, attacker, defender, proven, disproven;
};

// Loops over siblings and recurses into children, so the recursion is as deep as the tree.
// Excluded nodes, with both numbers 0, count as neither proven nor disproven.
void countTree(const Node* node, TreeCounts& counts) {
    for (; node; node = node->next_sibling) {
        ++counts.nodes;
        if (node->flags & kNodeInAttackerTable) ++counts.attacker;
        if (node->flags & kNodeInDefenderTable) ++counts.defender;
        if (nodeProven(node)) ++counts.proven;
        if (nodeDisproven(node)) ++counts.disproven;
        countTree(node->first_child, counts);
    }
}

// Counts whatever is chained, including cache-list nodes that have already left the tree.
uint64_t chainedIn(Node* const* table) {
    uint64_t count = 0;
    if (!table) return 0;
    for (uint32_t b = 0; b < kNodeTableBuckets; ++b)
        for (const Node* entry = table[b]; entry; entry = entry->position_or_chain.chain) ++count;
    return count;
}

// Follows first_child because the pool lists are linked through it; here it does not lead to
// children.
void listCounts(const Node* list, uint64_t& total, uint64_t& proven, uint64_t& disproven) {
    total = proven = disproven = 0;
    for (; list; list = list->first_child) {
        ++total;
        if (nodeProven(list)) ++proven;
        if (nodeDisproven(list)) ++disproven;
    }
}

// Excluded nodes whose loop is still pending fail this test, which is what keeps them in the tree
// during pruning.
bool excludedNotPending(const Node* node) { return nodeExcluded(node) && !(node->flags & kNodePendingLoop); }

// child_unlink clears first_child, so the subtree goes first.
void retireWithSubtree(Node* parent, Node* child) {
    Node* children = child->first_child;
    child->first_child = nullptr;
    subtree_retire(children);
    // Unlinking comes before retiring: child_unlink closes the gap with the child's next_sibling,
    // which node_retire clears. The other order would cut off the later siblings.
    child_unlink(child, parent);
    node_retire(child);
}

}  // namespace

void allocateNodeTables() {
    // Installed on each call, even when the arrays exist, because PoolState::reset wipes the hook
    // along with the rest of the pool state.
    pools.unhash = node_unhash;
    if (nodeTables.attacker) return;
    // Zeroed memory makes each bucket an empty chain.
    nodeTables.attacker = static_cast<Node**>(std::calloc(kNodeTableBuckets, sizeof(Node*)));
    nodeTables.defender = static_cast<Node**>(std::calloc(kNodeTableBuckets, sizeof(Node*)));
    if (!nodeTables.attacker || !nodeTables.defender) fatalAllocation("ノードハッシュ領域");
}

// The side follows from the parity of ply plus move count. With 5 moves, ply 0 gives 5, odd, so
// the attacker moves; ply 1 gives 6, the defender. With the self-mate bit set and the mate bit
// clear the answer is reversed: with 4 moves, ply 0 is even and again the attacker's.
bool bestAttackerToMove(int ply) {
    int n = problem.moveCount;
    bool odd = ((ply + n) & 1) != 0;
    return (problem.stipulation & kStipSelfMate) && !(problem.stipulation & kStipMate) ? !odd : odd;
}

bool node_table_enter(Node* node, bool attackerTable) {
    // A node has a single chain link, so it can stand in one table only.
    if (node->flags & kTableBits) return false;
    uint16_t bit = tableBit(attackerTable);
    Node*& head = bucketOf(attackerTable, node->board_key, node->hand_key);
    for (Node* entry = head; entry; entry = entry->position_or_chain.chain) {
        if (!sameEntry(entry, node)) continue;
        if (entry == node) return false;
        // An entry of unknown length is replaced by whatever the node holds. Otherwise both must
        // be settled the same way: a proven entry of length 9 takes over a proven 7, and a
        // disproven 7 takes over a disproven 9. An equal length changes nothing.
        bool better = entry->length == kLengthUnknown ||
                      (nodeProven(entry) && nodeProven(node) && node->length < entry->length) ||
                      (nodeDisproven(entry) && nodeDisproven(node) && node->length > entry->length);
        if (better) {
            entry->proof = node->proof;
            entry->disproof = node->disproof;
            entry->length = node->length;
            // The entry takes the node's flags but keeps its own table bit, because it is the
            // entry that stays chained. Its children and move are left alone.
            entry->flags = uint16_t((node->flags & ~kTableBits) | bit);
        }
        // The first equal entry ends the walk, so entering does not put a second equal one into
        // the chain.
        return false;
    }
    node->position_or_chain.chain = head;
    head = node;
    node->flags |= bit;
    return true;
}

Node* node_table_lookup(Node* node, bool attackerTable) {
    if (node->flags & tableBit(attackerTable)) return node;
    Node* entry = findEqual(node, attackerTable);
    // An excluded entry is still returned, but the node's own numbers stay; a caller cannot take a
    // non-null answer as proof that a result was copied.
    if (entry && !nodeExcluded(entry)) {
        node->proof = entry->proof;
        node->disproof = entry->disproof;
        node->length = entry->length;
        node->flags = uint16_t(entry->flags & ~kTableBits);
    }
    return entry;
}

// Repeat count is ignored, so several entries may match; the one entered last stands nearest the
// head and wins.
Node* node_table_find_keys(bool attackerTable, uint16_t ply, uint64_t boardKey, uint32_t handKey) {
    for (Node* entry = bucketOf(attackerTable, boardKey, handKey); entry; entry = entry->position_or_chain.chain) {
        if (entry->ply == ply && entry->board_key == boardKey && entry->hand_key == handKey) return entry;
    }
    return nullptr;
}

// The bound is strict. With entries at plies 7, 3 and 5 and below = 5 the answer is 3; with below
// = 3 it is -1. Zero is a valid ply, hence the negative start value.
int node_table_smallest_ply(bool attackerTable, uint64_t boardKey, uint32_t handKey, int below) {
    int smallest = -1;
    for (Node* entry = bucketOf(attackerTable, boardKey, handKey); entry; entry = entry->position_or_chain.chain) {
        if (entry->board_key == boardKey && entry->hand_key == handKey && entry->ply < below &&
            (smallest < 0 || entry->ply < smallest))
            smallest = entry->ply;
    }
    return smallest;
}

// The bucket is computed from the node's present keys, so they must not change while the node is
// entered. Walking the links themselves removes a head and an inner entry the same way.
void node_unhash(Node* node) {
    uint16_t bits = node->flags & kTableBits;
    // After NodeTables::reset there is no chain to repair, and only the bits are cleared.
    if (bits && nodeTables.attacker) {
        bool attackerTable = (bits & kNodeInAttackerTable) != 0;
        Node** link = &bucketOf(attackerTable, node->board_key, node->hand_key);
        while (*link && *link != node) link = &(*link)->position_or_chain.chain;
        if (*link) *link = node->position_or_chain.chain;
        node->position_or_chain.chain = nullptr;
    }
    node->flags &= ~kTableBits;
}

// The caller must already have detached the children, since first_child becomes a list link on
// both ways out.
void node_retire(Node* node) {
    node->next_sibling = nullptr;
    // The node keeps its bits and chain link here, so its result stays available to lookups
    // although it has left the tree.
    if ((node->flags & kTableBits) && nodeSettled(node)) {
        node->first_child = pools.cacheNodes;
        pools.cacheNodes = node;
        return;
    }
    // An unsettled node has to leave its chain before it is freed, or the chain would run into a
    // record that is handed out again.
    if (node->flags & kTableBits) node_unhash(node);
    node->position_or_chain.position = nullptr;
    pushFree(node);
}

void subtree_retire(Node* first) {
    Node* node = first;
    while (node) {
        // Both links are saved first because node_retire overwrites them.
        Node* next = node->next_sibling;
        Node* children = node->first_child;
        node->first_child = nullptr;
        if (children) subtree_retire(children);
        node_retire(node);
        node = next;
    }
}

void node_table_maintain(int code) {
    switch (code) {
    // Nodes stay in the tree or on their list and lose only their table membership.
    case 0: emptyTables([](Node*, bool) {}); break;
    case 1:
        emptyTables([](Node* node, bool) {
            if (!nodeSettled(node)) return;
            Node* copy = copyOf(node);
            copy->first_child = pools.backupNodes;
            pools.backupNodes = copy;
        });
        break;
    case 2:
        emptyTables([](Node* node, bool attackerTable) {
            // The result must end within the move count. With 9 moves, ply 4 and length 5 reach 9
            // and are kept; length 6 reaches 10 and is dropped. Unknown lengths go first, as their
            // sum would mean nothing.
            if (!nodeSettled(node) || node->length == kLengthUnknown || node->ply + node->length > problem.moveCount)
                return;
            Node* copy = copyOf(node);
            node_table_enter(copy, attackerTable);
            // The copy goes onto the cache list even if an equal entry absorbed it; pass 7 tells
            // the two cases apart by the table bits.
            copy->first_child = pools.cacheNodes;
            pools.cacheNodes = copy;
        });
        break;
    case 7: {
        Node* list = pools.cacheNodes;
        pools.cacheNodes = nullptr;
        while (list) {
            Node* next = list->first_child;
            if (list->flags & kTableBits) node_unhash(list);
            pushFree(list);
            list = next;
        }
        break;
    }
    case 8: {
        Node* list = pools.backupNodes;
        pools.backupNodes = nullptr;
        while (list) {
            Node* next = list->first_child;
            // No unhashing is needed: copyOf cleared the table bits of backup nodes.
            pushFree(list);
            list = next;
        }
        break;
    }
    case 9: {
        Node* list = pools.backupNodes;
        pools.backupNodes = nullptr;
        while (list) {
            Node* next = list->first_child;
            list->first_child = nullptr;
            // A backup copy does not record which table it came from, so the side is worked out
            // again from its ply and the current move count. A copy that becomes an entry moves to
            // the cache list; one merged into an equal entry is freed.
            if (node_table_enter(list, bestAttackerToMove(list->ply))) {
                list->first_child = pools.cacheNodes;
                pools.cacheNodes = list;
            } else {
                pushFree(list);
            }
            list = next;
        }
        break;
    }
    default: break;
    }
}

void memory_report(const char* title) {
    // One buffer for each count, since up to five formatted texts are used in a single print call.
    char a[kCountTextSize], b[kCountTextSize], c[kCountTextSize], d[kCountTextSize], e[kCountTextSize];
    erase_eos_win32();
    out_printf("%s\n", title);
    uint64_t freeCount = freeNodeCount();
    out_printf("  free-node:%12s\n", formatCount(freeCount, a));
    uint64_t cache, cacheMate, cacheEscape, backup, backupMate, backupEscape;
    listCounts(pools.cacheNodes, cache, cacheMate, cacheEscape);
    listCounts(pools.backupNodes, backup, backupMate, backupEscape);
    if (cacheMate + cacheEscape > 0)
        out_printf("free-hashed:%12s (mate: %s, escape: %s)\n", formatCount(cache, a), formatCount(cacheMate, b),
                   formatCount(cacheEscape, c));
    if (backupMate + backupEscape > 0)
        out_printf("free-backup:%12s (mate: %s, escape: %s)\n", formatCount(backup, a), formatCount(backupMate, b),
                   formatCount(backupEscape, c));
    TreeCounts tree{};
    countTree(setupState.root, tree);
    out_printf("       tree:%12s (hi: %s, yo: %s, m: %s, e: %s)\n", formatCount(tree.nodes, a),
               formatCount(tree.attacker, b), formatCount(tree.defender, c), formatCount(tree.proven, d),
               formatCount(tree.disproven, e));
    uint64_t hi = chainedIn(nodeTables.attacker), yo = chainedIn(nodeTables.defender);
    out_printf("  【 hashed:%12s (hi: %s, yo: %s) 】\n", formatCount(hi + yo, a), formatCount(hi, b),
               formatCount(yo, c));
    uint64_t capacity = uint64_t(pools.nodeChunks) * kNodeChunkRecords;
    // A difference in parentheses is the number of records neither in the tree nor on a list:
    // capacity 1000 with 997 used prints 3. If used is the larger, 0 is printed instead of a
    // wrapped unsigned value.
    uint64_t used = freeCount + cache + backup + tree.nodes;
    if (capacity == used)
        out_printf("      total:%12s / %s\n", formatCount(capacity, a), formatCount(used, b));
    else
        out_printf("      total:%12s / %s (%s)\n", formatCount(capacity, a), formatCount(used, b),
                   formatCount(capacity > used ? capacity - used : 0, c));
}

void prune_best_tree(Node* node) {
    // A busy node is left alone with everything below it.
    if (!node || bestNodeBusy(node)) return;
    const int n = problem.startCount;
    if (bestAttackerToMove(node->ply)) {
        // Children are pruned first because this can turn a defender child into a disproven one,
        // which the selection below must see.
        for (Node* child = node->first_child; child; child = child->next_sibling) {
            if (nodeDisproven(child) || excludedNotPending(child)) continue;
            prune_best_tree(child);
        }
        uint16_t shortest = kLengthUnknown;
        bool anyProven = false;
        for (Node* child = node->first_child; child; child = child->next_sibling) {
            // The attacker needs only the shortest proof. With proven lengths 7, 5 and 5 and an
            // undecided child, the 7 is retired while both 5s and the undecided child stay.
            if (nodeProven(child) && (!anyProven || child->length < shortest)) {
                shortest = child->length;
                anyProven = true;
            }
        }
        Node* child = node->first_child;
        while (child) {
            // Read before retiring, which clears the child's sibling link.
            Node* next = child->next_sibling;
            // With XXD set, disproven children from the starting ply on stay in the tree.
            bool keepDisproven = options.XXD != 0 && child->ply >= n;
            if ((nodeDisproven(child) && !keepDisproven) || excludedNotPending(child) ||
                (anyProven && nodeProven(child) && child->length > shortest))
                retireWithSubtree(node, child);
            child = next;
        }
        return;
    }
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        if (excludedNotPending(child)) continue;
        prune_best_tree(child);
    }
    bool anyDisproven = false;
    uint16_t longest = 0;
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        if (nodeDisproven(child)) anyDisproven = true;
        // Unknown lengths do not raise the maximum. If no proven child has a known length, longest
        // stays 0 and no child is dropped for being shorter.
        if (nodeProven(child) && child->length != kLengthUnknown && child->length > longest) longest = child->length;
    }
    // One disproven child is enough for the defender, so the node itself becomes a disproven leaf
    // and its whole subtree can go.
    if (anyDisproven) {
        node->flags |= kNodeTerminalEscape;
        node->proof = PN_INFINITY;
        node->disproof = 0;
        Node* children = node->first_child;
        node->first_child = nullptr;
        subtree_retire(children);
        return;
    }
    Node* child = node->first_child;
    while (child) {
        Node* next = child->next_sibling;
        // The defender holds out longest: of proven lengths 3, 7 and 7 only the 3 is retired.
        // Undecided children have a nonzero proof number and stay.
        if (child->proof == 0 && (excludedNotPending(child) || (nodeProven(child) && child->length < longest)))
            retireWithSubtree(node, child);
        child = next;
    }
}

bool best_shortage(const char* titleBefore, const char* titleAfter) {
    if (options.x.V >= 9) {
        clear_line_win32();
        memory_report(titleBefore);
        out_puts("\n");
    }
    uint8_t mode = options.runMode;
    options.runMode = kRunModePruning;
    prune_best_tree(setupState.root);
    // The earlier run mode returns before anything else happens, so the pruning mode covers the
    // tree walk only.
    options.runMode = mode;
    uint64_t freeCount = freeNodeCount();
    uint64_t cache = nodeListLength(pools.cacheNodes);
    uint64_t backup = nodeListLength(pools.backupNodes);
    uint64_t capacity = uint64_t(pools.nodeChunks) * kNodeChunkRecords;
    // A tenth of all records free is enough, and the lists are then spared: of 1,000,000 records,
    // 100,000 must be free.
    if (freeCount >= capacity / 10) return true;
    // Even draining both lists would yield too little, so the caller is told that the shortage
    // stands.
    if (freeCount + cache + backup < 10000) return false;
    // The backup goes first so that its better results can reach equal entries still in the tree.
    // The nodes it adds to the cache list are freed by pass 7 as well, provided that list was not
    // empty when counted above.
    if (backup > 0) node_table_maintain(9);
    if (cache > 0) node_table_maintain(7);
    if (options.x.V >= 9) {
        memory_report(titleAfter);
        out_puts("\n");
    }
    return true;
}

}  // namespace tavon
