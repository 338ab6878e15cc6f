// Path tables: the positions of the current help-play line, one table for positions with the
// attacker to move and one for the defender to move, so that a repetition is refused. Entries
// come from one pool of escape entries that grows by 10,000 at a time. Besides the keys an entry
// holds its floor (in the depth field): the shallowest ply of the line on which its standing in
// the table depends, normally the ply of its position. A repetition cut by the entry depends on
// the line from that ply on, so no position above it may be stored as an escape.
#pragma once

#include <cstdint>

#include "base/position.h"
#include "search/escape_table.h"

namespace tavon {

constexpr uint32_t kPathBuckets = 1u << 20;
constexpr uint32_t kPathBucketMask = kPathBuckets - 1;
constexpr int kPathGrowthEntries = 10000;

struct PathTables {
    EscapeEntry** attackerToMove;  // kPathBuckets buckets each
    EscapeEntry** defenderToMove;
    EscapeEntry* freeEntries;
    uint64_t entryCount;  // entries the pool owns
    uint64_t inUse;       // entries standing in the two tables
    void* blocks;         // heap blocks, for reset

    void reset();
};
extern PathTables pathTables;

// The bucket arrays (once; later calls keep what is there).
void allocatePathTables();

bool path_contains(bool defenderToMove, uint64_t boardKey, uint32_t handKey);
// The deepest floor among the entries with these keys, or -1 when there is none: a cut by the
// repetition holds on every line that shares the plies from that floor on.
int path_floor(bool defenderToMove, uint64_t boardKey, uint32_t handKey);
// Enters the keys at the head of the bucket index (the root: index from the set-up).
void path_enter_at(bool defenderToMove, uint32_t index, uint64_t boardKey, uint32_t handKey, uint16_t floor = 0);
// Enters the position with its floor (the position's ply unless the caller knows a shallower one).
void path_enter(bool defenderToMove, const Position& position, uint16_t floor);
void path_enter(bool defenderToMove, const Position& position);
// Removes the first entry with the position's keys from the table of its side (flags bit 6) and
// gives it back to the pool. Answers 1 when one was found.
int path_remove(const Position& position);
int path_remove_keys(bool defenderToMove, uint64_t boardKey, uint32_t handKey);

// Empties both tables and enters the root of a help-play problem (set-up).
void path_enter_root(const Position& root, uint32_t index, bool defenderToMove);

}  // namespace tavon
