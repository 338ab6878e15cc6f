// The node tables of the best-play search: settled (and searched) nodes are found again through
// them, so that a transposition is searched once. One table holds nodes with the attacker to
// move ("hi"), one nodes with the defender to move ("yo"); a bucket is a chain through the
// node's position_or_chain, newest first. Two nodes are the same entry when ply, both keys and
// the repeat count are equal.
//
// Also the passes over the tables, the retiring of nodes (a settled node that is entered stays
// findable on the cache list), the pruning of the best-play tree when nodes run short, and the
// memory report.
#pragma once

#include <cstdint>

#include "search/pools.h"

namespace tavon {

constexpr uint32_t kNodeTableBuckets = 1u << 21;
constexpr uint32_t kNodeTableMask = kNodeTableBuckets - 1;

struct NodeTables {
    Node** attacker;  // kNodeTableBuckets buckets each, allocated with the first search
    Node** defender;
    void reset();  // gives the buckets back (tests)
};
extern NodeTables nodeTables;

// The bucket arrays (once; later calls empty nothing).
void allocateNodeTables();

inline bool nodeSettled(const Node* node) {
    return (node->proof == 0 && node->disproof == PN_INFINITY) || (node->proof == PN_INFINITY && node->disproof == 0);
}
inline bool nodeProven(const Node* node) { return node->proof == 0 && node->disproof == PN_INFINITY; }
inline bool nodeDisproven(const Node* node) { return node->proof == PN_INFINITY && node->disproof == 0; }
inline bool nodeExcluded(const Node* node) { return node->proof == 0 && node->disproof == 0; }

// Enters the node; an equal entry already there takes the node's result where it is better
// known (unknown length; both proven and shorter; both disproven and longer). True when the node
// itself was entered ("new"), false when it or an equal entry was present.
bool node_table_enter(Node* node, bool attackerTable);
// The node's entry: the node itself when it is entered, else an equal entry, whose numbers,
// length and flags (less the table bits) the node takes unless that entry is excluded. Null when
// there is none.
Node* node_table_lookup(Node* node, bool attackerTable);
// The first entry with the given ply and keys, whatever its repeat count (null when none).
Node* node_table_find_keys(bool attackerTable, uint16_t ply, uint64_t boardKey, uint32_t handKey);
// The smallest ply of an entry with the keys whose ply is below `below`; -1 when none.
int node_table_smallest_ply(bool attackerTable, uint64_t boardKey, uint32_t handKey, int below);

void node_unhash(Node* node);
void node_retire(Node* node);
void subtree_retire(Node* first);

// The maintenance passes: 0 empty both tables, 1 the same keeping copies of settled nodes on
// the backup list, 2 the same re-entering copies of settled nodes that fit the move count, 7 the
// cache list to the free list, 8 the backup list to the free list, 9 the backup list back into
// the tables.
void node_table_maintain(int code);

// Clears the console to the end of the screen and prints the title and the list and table counts.
void memory_report(const char* title);

// Pruning of the best-play tree from a node (the shortage handling runs it from the root).
void prune_best_tree(Node* node);
// Node shortage handling of the best-play search (installed in pools.shortage).
bool best_shortage(const char* titleBefore, const char* titleAfter);

// The side to move at a ply of the best-play search for the current move count.
bool bestAttackerToMove(int ply);

}  // namespace tavon
