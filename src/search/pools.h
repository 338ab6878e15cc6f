// The three record pools of the search: nodes, positions and move blocks. Pools grow in large
// chunks taken from the heap, check a byte limit before every chunk, never give memory back
// during a run and recycle released records through singly linked free lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/position.h"

namespace tavon {

// A move block is a run of n consecutive move entries; byte 6 of its first entry holds n.
using MoveBlock = MoveEntry;

//  field              width
//  first_child        pointer   (free list link while the node is on a pool list)
//  next_sibling       pointer
//  position_or_chain  pointer   (Position while expanded, next node of a table bucket once entered)
//  proof, disproof    32 + 32   (one 64-bit store sets both: proof is the low half)
//  move               pointer   (MoveBlock of the move from the parent)
//  board_key          64
//  hand_key           32
//  ply, length, flags 16 each   (length 0xFFFF = unknown)
//  repeat_count       8
//  visit_count        8
struct Node {
    Node* first_child;
    Node* next_sibling;
    union {
        Position* position;
        Node* chain;
    } position_or_chain;
    uint32_t proof;
    uint32_t disproof;
    const MoveBlock* move;
    uint64_t board_key;
    uint32_t hand_key;
    uint16_t ply;
    uint16_t length;
    uint16_t flags;
    uint8_t repeat_count;
    uint8_t visit_count;
};
static_assert(offsetof(Node, proof) + 4 == offsetof(Node, disproof), "proof and disproof are one 64-bit word");

inline Position* nodePosition(const Node* node) { return node->position_or_chain.position; }

constexpr uint16_t kLengthUnknown = 0xFFFF;

// Node flags.
constexpr uint16_t kNodeInDefenderTable = 0x0004;
constexpr uint16_t kNodeInAttackerTable = 0x0008;
constexpr uint16_t kNodeDropCategory1 = 0x0010;
constexpr uint16_t kNodeDropCategory2 = 0x0020;
constexpr uint16_t kNodeDropCategory3 = 0x0040;
constexpr uint16_t kNodeLandsOnLast = 0x0100;
constexpr uint16_t kNodeChecksAttacker = 0x0200;
constexpr uint16_t kNodeOutsideGiven = 0x0400;
constexpr uint16_t kNodePendingLoop = 0x0800;
constexpr uint16_t kNodeMateRejected = 0x1000;
constexpr uint16_t kNodeTerminal = 0x2000;
constexpr uint16_t kNodeTerminalEscape = 0x4000;
constexpr uint16_t kNodeTerminalMate = 0x8000;

// Chunk sizes and the bytes reckoned per chunk against the memory limits.
constexpr int kNodeChunkRecords = 100000;
constexpr int kPositionChunkRecords = 10000;
constexpr uint64_t kNodeChunkBytes = 6000000;
constexpr uint64_t kPositionChunkBytes = 1760000;

// Move pool: class n (1-4) holds blocks of exactly n entries, class 0 blocks of 5 or more.
constexpr int kMoveClassCount = 5;
constexpr int kMoveChunksPerClass = 99;
constexpr int kMaxBlockEntries = 127;
constexpr uint32_t kHintNone = 0xFFFFFFFF;

struct MoveChunk {
    MoveEntry* entries;
    uint32_t size;  // entries in the chunk
    uint32_t hint;  // classes 1-4: lowest slot that may be free (kHintNone = full); class 0: scan start
    // Entries from here on have never been handed out: they count as null moves but are written
    // only when first handed out, so a fresh chunk costs no memory until it is used.
    uint32_t filled;
};

struct MoveClass {
    MoveChunk chunks[kMoveChunksPerClass];
    int chunkCount;
    uint64_t inUse;  // entries in use
    uint64_t peak;   // highest number of entries ever in use
};

// Shortage handling of the best-play search: prunes and reclaims nodes; answers true when it
// freed enough. Titles are the memory report headings before and after. Installed by the
// best-play search; without one every shortage fails.
using ShortageHandler = bool (*)(const char* titleBefore, const char* titleAfter);

struct PoolState {
    // Node pool.
    Node* freeNodes;
    Node* cacheNodes;   // settled nodes still entered in a node table ("free-hashed")
    Node* backupNodes;  // settled copies kept aside by the solution analysis ("free-backup")
    int nodeChunks;
    // The newest chunk's nodes not yet handed out, in address order; they are free nodes that come
    // after freeNodes (a chunk is not walked to chain it, so its pages are touched only when used).
    Node* freshNodes;
    int freshNodeCount;
    // Position pool (fresh records as for nodes).
    Position* freePositions;
    int positionChunks;
    Position* freshPositions;
    int freshPositionCount;
    // Move pool.
    MoveClass moveClasses[kMoveClassCount];
    int moveUnitSize;  // MOVE_UNIT_SIZE, 1-20
    // Limits set by the solve set-up, in bytes.
    uint64_t generalLimit;
    uint64_t moveLimit;
    bool bestPlay;  // stipulation "#" or "S#": doubled position limit, shortage handling for nodes
    ShortageHandler shortage;
    int nodeChunkLimit;          // tests only: node chunks beyond this count are refused (0 = no limit)
    void (*unhash)(Node* node);  // removes an entered node from its node table (best-play search)
    // Chunk bases kept so that tests can return the heap memory they took.
    void* chunkList;

    void reset();  // gives every chunk back to the heap and empties the pools (tests only)
};
extern PoolState pools;

// Bytes really taken from the heap by the pools and the escape tables. A node is larger than the
// figure it is reckoned at, and the reckoned figures leave the escape tables out of the pools'
// checks: growth is refused when either the reckoned figure passes its limit or this one passes
// the general limit, so the limit holds for the memory the process really uses. The reckoned
// figures stay what the messages print.
// Free nodes: the free list and the fresh nodes of the newest chunk.
uint64_t freeNodeCount();
uint64_t freePositionCount();

struct HeapUse {
    uint64_t pools;
    uint64_t escapeTables;
    uint64_t total() const { return pools + escapeTables; }
};
extern HeapUse heapUse;
// Whether bytes more from the heap keep the real use within the general limit (or limit).
bool heapAllows(uint64_t bytes);
bool heapAllowsWithin(uint64_t bytes, uint64_t limit);

// The move pool's chunk sizes from the environment file's MOVE_UNIT_SIZE (0: the standard sizes;
// environmentHooks.moveUnitSize).
void sizeMovePool(int moveUnitSize);

// Entries in chunk k of a move class.
uint32_t moveChunkEntries(int moveClass, int chunk);

// Memory in use as reckoned against the limits: node chunks, position chunks and move chunks.
uint64_t poolMemoryInUse();
uint64_t moveMemoryInUse();

Node* node_alloc(int withPosition);
void node_release(Node* node);
void subtree_release(Node* first);
void child_unlink(Node* child, Node* parent);

Position* position_alloc();
void position_free(Position* position);

MoveBlock* move_block_alloc(int n);
void move_block_free(const MoveBlock* block);

// Counts the records of a singly linked list threaded through first_child / poolLink.
size_t nodeListLength(const Node* list);
size_t positionListLength(const Position* list);

// Prints "\n\n空メモリ：%sMB  要求メモリ：%sMB" (limit, needed), both in megabytes rounded up.
void printMemoryShortage(uint64_t limitBytes, uint64_t neededBytes);

}  // namespace tavon
