// Escape tables: positions whose continuations the help-play search has searched to the end of
// the line, with the number of remaining moves they were searched for. MHE holds positions
// reached by an attacker's move (the defender to move), MYE positions reached by a defender's
// move (the attacker to move). Entries count their hits; when a table has no free entry and may
// not grow, the least used shallow entries are reused, guided by a histogram of the counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/position.h"

namespace tavon {

//  off  field      width
//    0  next           8   next entry of the bucket, or of the free list
//    8  board_key      8
//   16  hand_key       4
//   20  depth          2   remaining moves searched (escape tables)
//   22  refs           1   1-255 in a table, 0 on the free list
struct EscapeEntry {
    EscapeEntry* next;
    uint64_t board_key;
    uint32_t hand_key;
    uint16_t depth;
    uint8_t refs;
};
static_assert(sizeof(EscapeEntry) == 24, "an escape entry is 24 bytes");
static_assert(offsetof(EscapeEntry, hand_key) == 16 && offsetof(EscapeEntry, depth) == 20 &&
              offsetof(EscapeEntry, refs) == 22);

constexpr int kReferenceCounters = 257;             // histogram counters by refs 0-256
constexpr uint64_t kEscapeGrowthEntries = 1000000;  // entries added by one growth step
constexpr uint64_t kEscapeGrowthBytes = 24000000;   // bytes reckoned for that step
constexpr uint64_t kEscapeBucketBytes = 8;

struct EscapeTable {
    const char* label;  // "MHE" or "MYE", as the reuse line names it
    EscapeEntry** buckets;
    uint64_t bucketCount;  // a power of two
    uint64_t entryCount;   // entries the table owns
    EscapeEntry* freeList;
    // The newest block's entries not yet handed out, in address order: free entries that come
    // after freeList. A block is not walked to chain it, so its pages are touched only when used.
    EscapeEntry* fresh;
    uint64_t freshCount;
    uint32_t* histogram;  // kReferenceCounters counters: entries by refs
    bool named;           // named by /M: never grows
    bool active;          // the table exists and receives entries
    bool used;            // lookups are made
    uint64_t freedLast;   // entries freed by the last reuse (reuse line)
    int thresholdLast;    // refs threshold of the last reuse
    void* blocks;         // heap blocks of entries, for reset
};

struct EscapeHit {
    EscapeTable* table;
    EscapeEntry* entry;
};

struct EscapeTables {
    EscapeTable attacker;  // MHE
    EscapeTable defender;  // MYE
    uint16_t keep_depth;   // entries this deep or deeper are never reused
    // The hits of the node being judged: a node interrupted while judging its children is judged
    // again when its search resumes, so a save writes the counts as they stood before.
    EscapeHit* judgedHits;
    uint32_t judgedHitCount;
    uint32_t judgedHitCapacity;
    bool judging;

    void reset();  // gives every block back (tests, a second problem)
};
extern EscapeTables escapeTables;

// Memory the escape tables count for: entries at 24 bytes, buckets at 8.
uint64_t escapeMemoryInUse();

// Builds the tables whose switches are set (search switch bits 29 and 28) with the sizes of the
// set-up: buckets, entries chained into the free list in address order, histograms; sets the
// active and used switches and keep_depth. A failed allocation ends the run with the area name.
void allocateEscapeTables();

// The probes, for a position reached at ply; moveCount is the move count being searched.
// Answer 1 when the position repeats on the current line or the table holds it searched at least
// as deep as needed now; otherwise the position enters the path table of its side (unless it was
// reached by the kind of move that may give a restricted drop mate) and the answer is 0.
// *entered tells whether the position went into the path table.
int mhe_probe(const Position& position, int ply, int moveCount, bool* entered = nullptr);
int mye_probe(const Position& position, int ply, int moveCount, bool* entered = nullptr);

// What the help search learns from a probe besides the answer: whether the position entered the
// path table, with which floor (in; -1: its ply), and on a repetition the floor of the entry
// that it repeats (out; -1 when the answer came from the escape table or there was no hit).
struct PathProbe {
    int enterFloor = -1;
    bool entered = false;
    int cutFloor = -1;
};
int mhe_probe(const Position& position, int ply, int moveCount, PathProbe& path);
int mye_probe(const Position& position, int ply, int moveCount, PathProbe& path);

// Stores a position whose continuations have all been searched.
void mhe_store(const Position& position, int ply, int moveCount);
void mye_store(const Position& position, int ply, int moveCount);

// The table entry with these keys, or null.
const EscapeEntry* escapeLookup(const EscapeTable& table, uint64_t boardKey, uint32_t handKey);

// Takes one entry from the table's free list, growing or reusing when it is empty.
EscapeEntry* escapeTakeEntry(EscapeTable& table);
// True when an entry can be taken without growth or reuse.
inline bool escapeHasFree(const EscapeTable& table) { return table.freeList || table.freshCount > 0; }
// Chains the fresh entries at the end of the free list, in the order they would be taken (for
// code that walks the free list as a whole).
void escapeChainFresh(EscapeTable& table);

// Adds a block of entries to the free list of a table, whatever the limits say (a save file
// being read back must hold every entry it had). False when the heap refuses it.
bool escapeAddBlock(EscapeTable& table);

// Brackets the judging of one node's children: between the two, every raised refs is noted.
void escapeJudgingStart();
void escapeJudgingEnd();
// Takes back (-1) or gives again (+1) the hits noted since escapeJudgingStart.
void escapeJudgingHits(int direction);

// The reuse sweep of a table (exposed for tests): frees the least used entries below keep_depth
// and prints the reuse line. Answers the number of entries freed.
uint64_t escapeReuse(EscapeTable& table);

}  // namespace tavon
