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

// Every child a generator keeps costs a node, a position and a move block, and gives them back
// when its subtree goes: the common cases (a record on the free list, a small block in the newest
// chunk) are taken inline below; growing, the older chunks and class 0 go through the slow paths.
inline Node* node_alloc(int withPosition);
inline void node_release(Node* node);
void subtree_release(Node* first);
void child_unlink(Node* child, Node* parent);

inline Position* position_alloc();
inline void position_free(Position* position);

inline MoveBlock* move_block_alloc(int n);
inline void move_block_free(const MoveBlock* block);

// The slow paths of the operations above.
Node* freshNode();
Position* freshPosition();
MoveBlock* searchMoveBlock(int n);
void returnMoveBlock(MoveBlock* block, int n);

// Counts the records of a singly linked list threaded through first_child / poolLink.
size_t nodeListLength(const Node* list);
size_t positionListLength(const Position* list);

// A new node as node_alloc hands it out (position null).
constexpr Node kNewNode = {nullptr, nullptr, {nullptr}, 1, 1, nullptr, 0, 0, 0, kLengthUnknown, 0, 0, 0};

inline Position* position_alloc() {
    Position* position = pools.freePositions;
    if (!position) return freshPosition();
    pools.freePositions = position->poolLink;
    position->poolLink = nullptr;
    return position;
}

inline void position_free(Position* position) {
    position->board_key = 0;
    position->hand_key = 0;
    position->poolLink = pools.freePositions;
    pools.freePositions = position;
}

inline Node* node_alloc(int withPosition) {
    Node* node = pools.freeNodes;
    if (node)
        pools.freeNodes = node->first_child;
    else
        node = freshNode();
    *node = kNewNode;
    if (withPosition) node->position_or_chain.position = position_alloc();
    return node;
}

// The first slot from `from` on, in steps of n, that a block may start at: its first entry is a
// null move, or it lies in the part of the chunk never handed out; kHintNone when the chunk ends.
// (Slots start at multiples of n and `filled` is one, so a slot below it is written whole.)
inline uint32_t nextFreeSlot(const MoveChunk& chunk, uint32_t from, uint32_t n) {
    const MoveEntry* entries = chunk.entries;
    const uint32_t filled = chunk.filled;
    uint32_t next = from;
    while (next < filled && entries[next].kind != kNoKind) next += n;
    return next + n <= chunk.size ? next : kHintNone;
}

// Blocks of 1 to 4 entries are taken at the hint of the newest chunk when that chunk has room
// there and the slot has been written before; every other case searches the class.
inline MoveBlock* move_block_alloc(int n) {
    if (static_cast<unsigned>(n - 1) < kMoveClassCount - 1) {
        MoveClass& mc = pools.moveClasses[n];
        if (mc.chunkCount > 0) {
            MoveChunk& chunk = mc.chunks[mc.chunkCount - 1];
            const uint32_t slot = chunk.hint;
            if (slot != kHintNone && slot + uint32_t(n) <= chunk.filled) {
                chunk.hint = nextFreeSlot(chunk, slot + uint32_t(n), uint32_t(n));
                const uint64_t inUse = mc.inUse + uint64_t(n);
                mc.inUse = inUse;
                if (inUse > mc.peak) mc.peak = inUse;
                return chunk.entries + slot;
            }
        }
    }
    return searchMoveBlock(n);
}

// Released entries read as null moves again: the hints and the block search rely on it.
inline void refillNullMoves(MoveBlock* block, int n) {
    switch (n) {
    case 4: block[3] = kNullMove; [[fallthrough]];
    case 3: block[2] = kNullMove; [[fallthrough]];
    case 2: block[1] = kNullMove; [[fallthrough]];
    case 1: block[0] = kNullMove; break;
    default:
        for (int i = 0; i < n; ++i) block[i] = kNullMove;
    }
}

// A small block of the newest chunk gives its slot back inline; the rest finds its chunk.
inline void move_block_free(const MoveBlock* constBlock) {
    auto* block = const_cast<MoveEntry*>(constBlock);
    const int n = static_cast<int8_t>(block->count);
    if (n <= 0) return;
    refillNullMoves(block, n);
    if (n < kMoveClassCount) {
        MoveClass& mc = pools.moveClasses[n];
        if (mc.chunkCount > 0) {
            MoveChunk& chunk = mc.chunks[mc.chunkCount - 1];
            const uintptr_t offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(chunk.entries);
            if (offset < uintptr_t(chunk.size) * sizeof(MoveEntry)) {
                const auto slot = static_cast<uint32_t>(offset / sizeof(MoveEntry));
                if (slot < chunk.hint) chunk.hint = slot;  // kHintNone is above every slot
                mc.inUse -= uint64_t(n);
                return;
            }
        }
    }
    returnMoveBlock(block, n);
}

inline void node_release(Node* node) {
    if (node->flags & (kNodeInDefenderTable | kNodeInAttackerTable)) {
        if (pools.unhash)
            pools.unhash(node);
        else
            node->flags &= ~(kNodeInDefenderTable | kNodeInAttackerTable);
    }
    if (node->move && node->move != &nullMoveEntry) move_block_free(node->move);
    node->move = nullptr;
    node->first_child = pools.freeNodes;
    pools.freeNodes = node;
}

// Prints "\n\n空メモリ：%sMB  要求メモリ：%sMB" (limit, needed), both in megabytes rounded up.
void printMemoryShortage(uint64_t limitBytes, uint64_t neededBytes);

}  // namespace tavon
