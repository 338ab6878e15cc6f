/*
 * Hands out nodes, positions and move blocks from large heap chunks, testing both a reckoned byte
 * figure and the bytes really allocated before a chunk is taken. The inline functions of the
 * header serve the common cases and fall back to freshNode, freshPosition and searchMoveBlock,
 * which use up what the chunks still hold and then grow the pool. Growth of nodes or move blocks
 * may end without a new chunk when the shortage handler has freed records, so both callers look
 * again at what is free afterwards. Each chunk is listed in pools.chunkList, through which reset
 * returns them.
 */
#include "search/pools.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "console/output.h"
#include "console/finish.h"
#include "console/interrupt.h"
#include "problem/notation.h"

namespace tavon {

// Until real limits are stored, UINT64_MAX keeps the byte checks from refusing growth, and a unit
// of 1 gives the standard move chunk sizes.
PoolState pools = [] {
    PoolState state{};
    state.moveUnitSize = 1;
    state.generalLimit = UINT64_MAX;
    state.moveLimit = UINT64_MAX;
    return state;
}();

HeapUse heapUse{};

bool heapAllowsWithin(uint64_t bytes, uint64_t limit) {
    uint64_t total = heapUse.total();
    // Testing bytes first keeps limit - bytes from wrapping below zero, and no sum is formed that
    // could overflow. With limit 100 and total 70, a request for 30 passes and one for 31 fails.
    return bytes <= limit && total <= limit - bytes;
}

bool heapAllows(uint64_t bytes) { return heapAllowsWithin(bytes, pools.generalLimit); }

namespace {

// Every chunk taken from the heap is remembered so that reset() can give it back; a run never
// does (chunks live until the process ends).
struct ChunkRecord {
    ChunkRecord* next;
    void* memory;
};

// Takes zeroed memory together with its list record, or neither: if the record cannot be had the
// memory goes back and the caller sees null. The record's own bytes count as heap use, which is
// why the growth checks add sizeof(ChunkRecord).
void* takeChunk(size_t bytes) {
    void* memory = std::calloc(1, bytes);
    if (!memory) return nullptr;
    auto* record = static_cast<ChunkRecord*>(std::malloc(sizeof(ChunkRecord)));
    if (!record) {
        std::free(memory);
        return nullptr;
    }
    record->memory = memory;
    record->next = static_cast<ChunkRecord*>(pools.chunkList);
    pools.chunkList = record;
    heapUse.pools += bytes + sizeof(ChunkRecord);
    return memory;
}

// Indexed by class, so the first figure belongs to blocks of 5 or more. For classes 1 to 4 the
// figure is a multiple of the class number, so slots at multiples of n fill a chunk without a
// remainder.
const uint32_t kMoveBase[kMoveClassCount] = {1000000, 1000000, 2000000, 3000000, 8000000};

int moveClassOf(int n) { return (n >= 1 && n <= 4) ? n : 0; }

uint64_t megabytesRoundedUp(uint64_t bytes) { return (bytes + 999999) / 1000000; }

// The move pool has no room left: the run ends through the interrupt path.
[[noreturn]] void abortMovePool() { onInterrupt(kInterruptFatal); }

void fillNullMoves(MoveEntry* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) entries[i] = kNullMove;
}

// Expects the fresh nodes to be used up, since a new chunk overwrites freshNodes. A reached limit
// and a failed allocation both leave chunk null and take the same shortage path.
void growNodePool() {
    uint64_t needed = poolMemoryInUse() + kNodeChunkBytes;
    const size_t bytes = sizeof(Node) * kNodeChunkRecords;
    Node* chunk = nullptr;
    bool allowed = pools.nodeChunkLimit == 0 || pools.nodeChunks < pools.nodeChunkLimit;
    if (needed <= pools.generalLimit && allowed && heapAllows(bytes + sizeof(ChunkRecord)))
        chunk = static_cast<Node*>(takeChunk(bytes));
    if (!chunk) {
        // The handler's word is not enough: without a node on the free list the caller would have
        // nothing to hand out. On this return freshNodeCount is still 0.
        if (pools.bestPlay && pools.shortage && pools.shortage("ノード不足発生時", "ノード不足発生対処後") &&
            pools.freeNodes)
            return;
        printMemoryShortage(pools.generalLimit, needed);
        fatalAllocation("ノード構造体領域");
    }
    pools.freshNodes = chunk;
    pools.freshNodeCount = kNodeChunkRecords;
    ++pools.nodeChunks;
}

void growPositionPool() {
    uint64_t needed = poolMemoryInUse() + kPositionChunkBytes;
    uint64_t limit = pools.generalLimit;
    // The doubled limit saturates instead of wrapping round, so an unlimited setting stays
    // unlimited. The same doubled figure must go to heapAllowsWithin, as heapAllows would apply
    // the single one.
    if (pools.bestPlay) limit = (limit > UINT64_MAX / 2) ? UINT64_MAX : limit * 2;
    const size_t bytes = sizeof(Position) * kPositionChunkRecords;
    if (needed > limit || !heapAllowsWithin(bytes + sizeof(ChunkRecord), limit)) {
        printMemoryShortage(limit, needed);
        fatalAllocation("局面構造体領域");
    }
    auto* chunk = static_cast<Position*>(takeChunk(bytes));
    if (!chunk) fatalAllocation("局面構造体領域(2)");
    pools.freshPositions = chunk;
    pools.freshPositionCount = kPositionChunkRecords;
    ++pools.positionChunks;
}

// Entries below upto become real null moves (the chunk's fresh part starts there).
void fillUpTo(MoveChunk& chunk, uint32_t upto) {
    // The filled mark moves only upwards; lowering it would let a later call overwrite blocks in
    // use with null moves.
    if (upto <= chunk.filled) return;
    fillNullMoves(chunk.entries + chunk.filled, upto - chunk.filled);
    chunk.filled = upto;
}

// The block search looks first in the last chunk down to chunk `from`; nullptr when none had room.
MoveEntry* findBlock(int moveClass, int n, int from) {
    // Chunks are tried from `from` down to 0. A block found here still reads as null moves, so the
    // caller must write its first entry, with kind and count, before the scan can see it as taken.
    MoveClass& mc = pools.moveClasses[moveClass];
    for (int k = from; k >= 0; --k) {
        MoveChunk& chunk = mc.chunks[k];
        if (moveClass != 0) {
            if (chunk.hint == kHintNone) continue;
            MoveEntry* block = chunk.entries + chunk.hint;
            fillUpTo(chunk, chunk.hint + n);
            // The hint moves past the block at once, to the next slot that is free and fits whole.
            // In a fresh chunk of class 2, the first block raises filled to 2 and the hint to 2.
            chunk.hint = nextFreeSlot(chunk, chunk.hint + n, uint32_t(n));
            return block;
        }
        uint32_t i = chunk.hint;
        uint32_t run = 0;
        uint32_t start = 0;
        while (i < chunk.size) {
            if (i >= chunk.filled) {
                // The rest of the chunk is free: the run completes here or not at all.
                if (run == 0) start = i;
                // Null moves just before the filled mark count towards the run. With n = 6, filled
                // = 100 and a run of 3 from 97, three more entries are needed, so filled becomes
                // 103 and the block starts at 97.
                if (i + (n - run) > chunk.size) break;
                fillUpTo(chunk, start + n);
                // The hint advances only when the block starts right at it. Otherwise a gap too
                // short for this n lies below the block, and a smaller request may still fit
                // there.
                if (start == chunk.hint) chunk.hint += n;
                return chunk.entries + start;
            }
            const MoveEntry& entry = chunk.entries[i];
            if (entry.kind != 0xFF) {
                // The first entry's count leads over the whole block to the next one. A count of
                // zero or less steps by one entry, so the scan still moves on.
                int skip = static_cast<int8_t>(entry.count);
                i += skip > 0 ? static_cast<uint32_t>(skip) : 1u;
                run = 0;
                continue;
            }
            if (run == 0) start = i;
            ++i;
            if (++run == static_cast<uint32_t>(n)) {
                if (start == chunk.hint) chunk.hint += n;
                return chunk.entries + start;
            }
        }
    }
    return nullptr;
}

// Then a new chunk for the class, unless shortage handling freed memory in the chunks there are.
void growMoveClass(int moveClass) {
    MoveClass& mc = pools.moveClasses[moveClass];
    if (mc.chunkCount >= kMoveChunksPerClass) {
        const MoveClass* c = pools.moveClasses;
        err_printf("\n\n手構造体枯渇エラー... [%d/%d/%d/%d/%d]\n", c[1].chunkCount, c[2].chunkCount, c[3].chunkCount,
                   c[4].chunkCount, c[0].chunkCount);
        abortMovePool();
    }
    int k = mc.chunkCount;
    uint32_t entries = moveChunkEntries(moveClass, k);
    uint64_t needed = poolMemoryInUse() + uint64_t(entries) * sizeof(MoveEntry);
    const size_t bytes = sizeof(MoveEntry) * size_t(entries);
    if (needed > pools.moveLimit || !heapAllows(bytes + sizeof(ChunkRecord))) {
        printMemoryShortage(pools.moveLimit, needed);
        fatalAllocation("手構造体領域");
    }
    // Plain malloc leaves the entries unwritten; filled = 0 below marks them so, and findBlock
    // writes null moves as it reaches them.
    auto* memory = static_cast<MoveEntry*>(std::malloc(bytes));
    if (memory) {
        auto* record = static_cast<ChunkRecord*>(std::malloc(sizeof(ChunkRecord)));
        if (!record) {
            std::free(memory);
            memory = nullptr;
        } else {
            record->memory = memory;
            record->next = static_cast<ChunkRecord*>(pools.chunkList);
            pools.chunkList = record;
            heapUse.pools += bytes + sizeof(ChunkRecord);
        }
    }
    if (!memory) {
        // Freed blocks help only a class that already has a chunk to search, hence k > 0. A limit
        // refusal above ends the run without asking the handler.
        if (k > 0 && pools.shortage && pools.shortage("手構造体不足発生時", "手構造体不足発生対処後")) return;
        err_printf("\n\n手構造体[%d-%d]メモリ割当てエラー...\n", moveClass, mc.chunkCount);
        abortMovePool();
    }
    mc.chunks[k].entries = memory;
    mc.chunks[k].size = entries;
    mc.chunks[k].hint = 0;
    mc.chunks[k].filled = 0;
    ++mc.chunkCount;
}

}  // namespace

void PoolState::reset() {
    auto* record = static_cast<ChunkRecord*>(chunkList);
    while (record) {
        ChunkRecord* next = record->next;
        std::free(record->memory);
        std::free(record);
        record = next;
    }
    // This also clears the handler, the unhash hook and the best-play flag, so they must be
    // installed again. Pointers to pool records held elsewhere are dangling from here on.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    heapUse.pools = 0;
    moveUnitSize = 1;
    generalLimit = UINT64_MAX;
    moveLimit = UINT64_MAX;
}

void sizeMovePool(int moveUnitSize) { pools.moveUnitSize = moveUnitSize > 0 ? moveUnitSize : 1; }

uint32_t moveChunkEntries(int moveClass, int chunk) {
    // Later chunks grow so that 99 of them reach further. Class 4 with unit 2 has 16,000,000
    // entries in chunk 10 and 32,000,000 in chunk 11.
    uint32_t m = chunk <= 10 ? 1 : chunk <= 30 ? 2 : chunk <= 60 ? 4 : 8;
    uint32_t unit = pools.moveUnitSize >= 1 ? static_cast<uint32_t>(pools.moveUnitSize) : 1;
    return kMoveBase[moveClass] * unit * m;
}

uint64_t moveMemoryInUse() {
    uint64_t total = 0;
    for (int c = 0; c < kMoveClassCount; ++c)
        for (int k = 0; k < pools.moveClasses[c].chunkCount; ++k)
            total += uint64_t(pools.moveClasses[c].chunks[k].size) * sizeof(MoveEntry);
    return total;
}

uint64_t poolMemoryInUse() {
    return moveMemoryInUse() + uint64_t(pools.nodeChunks) * kNodeChunkBytes +
           uint64_t(pools.positionChunks) * kPositionChunkBytes;
}

void printMemoryShortage(uint64_t limitBytes, uint64_t neededBytes) {
    char limit[kCountTextSize];
    char needed[kCountTextSize];
    err_printf("\n\n空メモリ：%sMB  ", formatCount(megabytesRoundedUp(limitBytes), limit));
    err_printf("要求メモリ：%sMB", formatCount(megabytesRoundedUp(neededBytes), needed));
}

uint64_t freeNodeCount() { return nodeListLength(pools.freeNodes) + uint64_t(pools.freshNodeCount); }
uint64_t freePositionCount() { return positionListLength(pools.freePositions) + uint64_t(pools.freshPositionCount); }

// The node's old contents are left in place, including the free list link; node_alloc overwrites
// the whole record.
Node* freshNode() {
    if (pools.freshNodeCount == 0) {
        growNodePool();
        // Shortage handling may have refilled the free list instead of adding a chunk.
        if (pools.freeNodes) {
            Node* node = pools.freeNodes;
            pools.freeNodes = node->first_child;
            return node;
        }
    }
    --pools.freshNodeCount;
    return pools.freshNodes++;
}

// Releases the node, its later siblings and everything below them. Both links are read first
// because node_release reuses first_child for the free list. Recursion goes as deep as the tree,
// while siblings are taken in the loop.
void subtree_release(Node* first) {
    Node* node = first;
    while (node) {
        Node* next = node->next_sibling;
        Node* children = node->first_child;
        node->first_child = nullptr;
        if (children) subtree_release(children);
        node_release(node);
        node = next;
    }
}

// Following the address of each link lets the first child be removed like any other. The child is
// not released, and its own children are cut off, so a caller that still needs them must keep
// their pointer beforehand.
void child_unlink(Node* child, Node* parent) {
    Node** link = &parent->first_child;
    while (*link && *link != child) link = &(*link)->next_sibling;
    if (*link) *link = child->next_sibling;
    child->first_child = nullptr;
    child->next_sibling = nullptr;
}

Position* freshPosition() {
    if (pools.freshPositionCount == 0) growPositionPool();
    --pools.freshPositionCount;
    Position* position = pools.freshPositions++;
    position->poolLink = nullptr;
    return position;
}

MoveBlock* searchMoveBlock(int n) {
    int moveClass = moveClassOf(n);
    MoveClass& mc = pools.moveClasses[moveClass];
    int from = mc.chunkCount - 1;
    MoveEntry* block = nullptr;
    for (;;) {
        block = findBlock(moveClass, n, from);
        if (block) break;
        // Either a new chunk k was made, or shortage handling freed blocks and the search
        // starts again from chunk k - 1: both begin at the last chunk there is.
        growMoveClass(moveClass);
        // Freed blocks may still leave no run of n entries, so the loop can come back to growth
        // more than once before it finds a block.
        from = mc.chunkCount - 1;
    }
    mc.inUse += n;
    if (mc.inUse > mc.peak) mc.peak = mc.inUse;
    return block;
}

// The block is refilled already; its chunk is looked for from the newest down.
void returnMoveBlock(MoveBlock* block, int n) {
    MoveClass& mc = pools.moveClasses[moveClassOf(n)];
    for (int k = mc.chunkCount - 1; k >= 0; --k) {
        MoveChunk& chunk = mc.chunks[k];
        if (block < chunk.entries || block >= chunk.entries + chunk.size) continue;
        auto slot = static_cast<uint32_t>(block - chunk.entries);
        // Lowering the hint keeps the rule that nothing free lies below it, which the searches
        // rely on to skip the start of a chunk. It also reopens a chunk marked full.
        if (chunk.hint == kHintNone || slot < chunk.hint) chunk.hint = slot;
        break;
    }
    mc.inUse -= n;
}

// Walks the whole list, so the cost grows with its length. It suits lists threaded through
// first_child, not siblings in the search tree.
size_t nodeListLength(const Node* list) {
    size_t count = 0;
    for (; list; list = list->first_child) ++count;
    return count;
}

size_t positionListLength(const Position* list) {
    size_t count = 0;
    for (; list; list = list->poolLink) ++count;
    return count;
}

}  // namespace tavon
