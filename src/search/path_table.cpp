// Path tables: the positions standing on the current help-play line (and the judged children of
// its nodes), by side to move. A bucket of 2^20 chains entries at its head; an entry goes back to
// the common pool as soon as the search leaves its position.
#include "search/path_table.h"

#include <cstdlib>
#include <cstring>

#include "console/finish.h"
#include "search/entry_blocks.h"
#include "search/keys.h"

namespace tavon {

PathTables pathTables;

namespace {

constexpr const char* kPathArea = "手順中局面構造体配列領域";

// Threads the new block into a list in address order, with its last entry pointing at the old free
// list. Running out of memory ends the run.
void growPool() {
    EscapeEntry* entries = takeEntryBlock(pathTables.blocks, kPathGrowthEntries);
    if (!entries) fatalAllocation(kPathArea);
    for (int i = 0; i < kPathGrowthEntries; ++i) {
        entries[i].next = i + 1 < kPathGrowthEntries ? &entries[i + 1] : pathTables.freeEntries;
        entries[i].depth = 0;
        entries[i].refs = 0;
    }
    pathTables.freeEntries = entries;
    pathTables.entryCount += kPathGrowthEntries;
}

inline EscapeEntry** tableOf(bool defenderToMove) {
    return defenderToMove ? pathTables.defenderToMove : pathTables.attackerToMove;
}

}  // namespace

// Entries are freed with their blocks, not singly. The blocks must go before the memset, which
// wipes the only pointer to them; it also zeroes both counters.
void PathTables::reset() {
    std::free(attackerToMove);
    std::free(defenderToMove);
    freeEntryBlocks(blocks);
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void allocatePathTables() {
    // Both arrays are made together, so testing one is enough.
    if (pathTables.attackerToMove) return;
    pathTables.attackerToMove = static_cast<EscapeEntry**>(std::calloc(kPathBuckets, sizeof(EscapeEntry*)));
    pathTables.defenderToMove = static_cast<EscapeEntry**>(std::calloc(kPathBuckets, sizeof(EscapeEntry*)));
    if (!pathTables.attackerToMove || !pathTables.defenderToMove) fatalAllocation(kPathArea);
}

bool path_contains(bool defenderToMove, uint64_t boardKey, uint32_t handKey) {
    EscapeEntry** table = tableOf(defenderToMove);
    // Before the first entry there are no arrays, and nothing is on the line.
    if (!table) return false;
    for (const EscapeEntry* entry = table[keyBucket(boardKey, handKey, kPathBucketMask)]; entry; entry = entry->next) {
        if (entry->board_key == boardKey && entry->hand_key == handKey) return true;
    }
    return false;
}

// The same keys may stand in the table more than once, so the whole chain is read: floors 4 and 9
// give 9. Since 0 is a real floor, -1 marks absence.
int path_floor(bool defenderToMove, uint64_t boardKey, uint32_t handKey) {
    EscapeEntry** table = tableOf(defenderToMove);
    if (!table) return -1;
    int floor = -1;
    for (const EscapeEntry* entry = table[keyBucket(boardKey, handKey, kPathBucketMask)]; entry; entry = entry->next) {
        if (entry->board_key == boardKey && entry->hand_key == handKey && int(entry->depth) > floor)
            floor = entry->depth;
    }
    return floor;
}

// No check for an equal entry is made: entering twice adds two entries, and each needs its own
// removal.
void path_enter_at(bool defenderToMove, uint32_t index, uint64_t boardKey, uint32_t handKey, uint16_t floor) {
    allocatePathTables();
    if (!pathTables.freeEntries) growPool();
    EscapeEntry* entry = pathTables.freeEntries;
    pathTables.freeEntries = entry->next;
    entry->board_key = boardKey;
    entry->hand_key = handKey;
    entry->depth = floor;
    EscapeEntry** table = tableOf(defenderToMove);
    // Lookups and removals search the bucket that keyBucket gives for the keys, so an index passed
    // in must select that same bucket.
    uint32_t bucket = index & kPathBucketMask;
    entry->next = table[bucket];
    table[bucket] = entry;
    ++pathTables.inUse;
}

void path_enter(bool defenderToMove, const Position& position, uint16_t floor) {
    path_enter_at(defenderToMove, keyBucket(position.board_key, position.hand_key, kPathBucketMask), position.board_key,
                  position.hand_key, floor);
}

void path_enter(bool defenderToMove, const Position& position) { path_enter(defenderToMove, position, position.ply); }

// Entries are added at the head, so the first match is the newest one. Nested entries with equal
// keys come off in reverse order, each uncovering the floor of the one before.
int path_remove_keys(bool defenderToMove, uint64_t boardKey, uint32_t handKey) {
    EscapeEntry** table = tableOf(defenderToMove);
    if (!table) return 0;
    EscapeEntry** link = &table[keyBucket(boardKey, handKey, kPathBucketMask)];
    for (EscapeEntry* entry = *link; entry; link = &entry->next, entry = *link) {
        if (entry->board_key != boardKey || entry->hand_key != handKey) continue;
        *link = entry->next;
        // The link has to be bypassed before next is reused for the free list.
        entry->next = pathTables.freeEntries;
        pathTables.freeEntries = entry;
        --pathTables.inUse;
        return 1;
    }
    return 0;
}

int path_remove(const Position& position) {
    return path_remove_keys((position.flags & kFlagDefenderToMove) != 0, position.board_key, position.hand_key);
}

void path_enter_root(const Position& root, uint32_t index, bool defenderToMove) {
    // A new problem starts a new line: nothing of an earlier problem stands on it.
    pathTables.reset();
    // The reset also freed the bucket arrays and the pool; this call allocates both afresh. The
    // root's floor is its own ply.
    path_enter_at(defenderToMove, index, root.board_key, root.hand_key, root.ply);
}

}  // namespace tavon
