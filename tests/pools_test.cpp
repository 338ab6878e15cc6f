#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/charset.h"
#include "search/pools.h"

namespace tavon {
namespace {

class PoolsTest : public ::testing::Test {
  protected:
    void SetUp() override { pools.reset(); }
    void TearDown() override { pools.reset(); }
};

void fillBlock(MoveBlock* block, int n, uint8_t kind) {
    for (int i = 0; i < n; ++i) {
        block[i] = kNullMove;
        block[i].kind = kind;
        block[i].from = static_cast<uint8_t>(i);
        block[i].count = static_cast<uint8_t>(n);
    }
}

TEST_F(PoolsTest, FirstNodeGrowsOneChunkAndIsInitialised) {
    Node* node = node_alloc(1);
    EXPECT_EQ(pools.nodeChunks, 1);
    EXPECT_EQ(freeNodeCount(), size_t(kNodeChunkRecords - 1));
    EXPECT_EQ(node->first_child, nullptr);
    EXPECT_EQ(node->next_sibling, nullptr);
    ASSERT_NE(nodePosition(node), nullptr);
    EXPECT_EQ(nodePosition(node)->poolLink, nullptr);
    EXPECT_EQ(node->proof, 1u);
    EXPECT_EQ(node->disproof, 1u);
    EXPECT_EQ(node->move, nullptr);
    EXPECT_EQ(node->length, kLengthUnknown);
    EXPECT_EQ(node->flags, 0);
    EXPECT_EQ(pools.positionChunks, 1);
    EXPECT_EQ(freePositionCount(), size_t(kPositionChunkRecords - 1));
    EXPECT_EQ(node_alloc(0)->position_or_chain.position, nullptr);
    EXPECT_EQ(poolMemoryInUse(), kNodeChunkBytes + kPositionChunkBytes);
}

TEST_F(PoolsTest, ExhaustedFreeListGrowsByExactlyOneChunkInAddressOrder) {
    std::vector<Node*> taken;
    for (int i = 0; i < kNodeChunkRecords; ++i) taken.push_back(node_alloc(0));
    for (int i = 1; i < kNodeChunkRecords; ++i) ASSERT_EQ(taken[i], taken[i - 1] + 1);
    EXPECT_EQ(pools.nodeChunks, 1);
    EXPECT_EQ(pools.freeNodes, nullptr);
    Node* next = node_alloc(0);
    EXPECT_EQ(pools.nodeChunks, 2);
    EXPECT_EQ(freeNodeCount(), size_t(kNodeChunkRecords - 1));
    EXPECT_EQ(node_alloc(0), next + 1);
}

TEST_F(PoolsTest, ReleaseReturnsNodeAndMoveBlock) {
    Node* node = node_alloc(0);
    MoveBlock* block = move_block_alloc(3);
    fillBlock(block, 3, 4);
    node->move = block;
    EXPECT_EQ(pools.moveClasses[3].inUse, 3u);
    node_release(node);
    EXPECT_EQ(pools.freeNodes, node);
    EXPECT_EQ(pools.moveClasses[3].inUse, 0u);
    EXPECT_EQ(pools.moveClasses[3].peak, 3u);
    EXPECT_EQ(std::memcmp(&block[0], &kNullMove, sizeof(MoveEntry)), 0);
    EXPECT_EQ(std::memcmp(&block[2], &kNullMove, sizeof(MoveEntry)), 0);
    // The root's move is the shared null move, which is never given back.
    Node* root = node_alloc(0);
    root->move = &nullMoveEntry;
    node_release(root);
    EXPECT_EQ(pools.moveClasses[0].inUse, 0u);
}

TEST_F(PoolsTest, SubtreeReleaseAndChildUnlink) {
    Node* root = node_alloc(0);
    size_t freeBefore = freeNodeCount();
    // root -> a, b, c ; b -> d, e ; e -> f
    Node* n[6];
    for (auto& p : n) p = node_alloc(0);
    root->first_child = n[0];
    n[0]->next_sibling = n[1];
    n[1]->next_sibling = n[2];
    n[1]->first_child = n[3];
    n[3]->next_sibling = n[4];
    n[4]->first_child = n[5];
    child_unlink(n[1], root);
    EXPECT_EQ(root->first_child, n[0]);
    EXPECT_EQ(n[0]->next_sibling, n[2]);
    EXPECT_EQ(n[1]->next_sibling, nullptr);
    EXPECT_EQ(n[1]->first_child, nullptr);
    child_unlink(n[0], root);
    EXPECT_EQ(root->first_child, n[2]);
    // Release b's former children through their own list: d, e and f come back.
    subtree_release(n[3]);
    EXPECT_EQ(freeNodeCount(), freeBefore - 6 + 3);
    subtree_release(root);
    EXPECT_EQ(freeNodeCount(), freeBefore - 6 + 3 + 2);
}

TEST_F(PoolsTest, PositionFreeClearsKeysAndIsReusedFirst) {
    Position* a = position_alloc();
    a->board_key = 77;
    a->hand_key = 5;
    position_free(a);
    EXPECT_EQ(a->board_key, 0u);
    EXPECT_EQ(a->hand_key, 0u);
    EXPECT_EQ(position_alloc(), a);
    EXPECT_EQ(a->poolLink, nullptr);
}

TEST_F(PoolsTest, MoveChunkSizesFollowClassBaseAndMultiplier) {
    struct Case {
        int moveClass, chunk, unit;
        uint32_t entries;
    };
    const Case cases[] = {
        {0, 0, 1, 1000000},   {1, 10, 1, 1000000},  {2, 11, 1, 4000000}, {3, 30, 1, 6000000},
        {4, 31, 1, 32000000}, {4, 61, 1, 64000000}, {2, 0, 3, 6000000},  {0, 98, 20, 160000000},
    };
    for (const Case& c : cases) {
        pools.moveUnitSize = c.unit;
        EXPECT_EQ(moveChunkEntries(c.moveClass, c.chunk), c.entries) << c.moveClass << "/" << c.chunk;
    }
}

TEST_F(PoolsTest, SmallClassHintsReuseFreedSlotOfFullChunk) {
    // Fill the whole first chunk of class 2 (2,000,000 entries = 1,000,000 blocks).
    const uint32_t blocks = moveChunkEntries(2, 0) / 2;
    MoveBlock* first = nullptr;
    MoveBlock* middle = nullptr;
    for (uint32_t i = 0; i < blocks; ++i) {
        MoveBlock* block = move_block_alloc(2);
        fillBlock(block, 2, 1);
        if (i == 0) first = block;
        if (i == blocks / 2) middle = block;
    }
    EXPECT_EQ(pools.moveClasses[2].chunks[0].hint, kHintNone);
    EXPECT_EQ(pools.moveClasses[2].chunkCount, 1);
    move_block_free(middle);
    EXPECT_EQ(move_block_alloc(2), middle);
    fillBlock(middle, 2, 1);
    // Chunk full again: the next request takes a second chunk.
    MoveBlock* fresh = move_block_alloc(2);
    EXPECT_EQ(pools.moveClasses[2].chunkCount, 2);
    EXPECT_EQ(fresh, pools.moveClasses[2].chunks[1].entries);
    fillBlock(fresh, 2, 1);
    // The last chunk is tried first: a slot freed in the first chunk waits until it is full.
    move_block_free(first);
    EXPECT_EQ(pools.moveClasses[2].chunks[0].hint, 0u);
    EXPECT_EQ(move_block_alloc(2), fresh + 2);
    EXPECT_EQ(pools.moveClasses[2].inUse, uint64_t(blocks) * 2 + 2);
}

TEST_F(PoolsTest, LargeClassScansForFreeRuns) {
    MoveBlock* a = move_block_alloc(5);
    fillBlock(a, 5, 2);
    MoveBlock* b = move_block_alloc(7);
    fillBlock(b, 7, 2);
    EXPECT_EQ(b, a + 5);
    MoveBlock* c = move_block_alloc(6);
    fillBlock(c, 6, 2);
    EXPECT_EQ(c, b + 7);
    move_block_free(b);
    EXPECT_EQ(pools.moveClasses[0].chunks[0].hint, 5u);
    // A run of 8 does not fit in the 7 freed entries; it goes after c.
    MoveBlock* d = move_block_alloc(8);
    fillBlock(d, 8, 2);
    EXPECT_EQ(d, c + 6);
    MoveBlock* e = move_block_alloc(7);
    EXPECT_EQ(e, b);
    fillBlock(e, 7, 2);
    EXPECT_EQ(pools.moveClasses[0].inUse, uint64_t(5 + 6 + 8 + 7));
    EXPECT_EQ(pools.moveClasses[0].peak, uint64_t(5 + 7 + 6 + 8));
}

// A chunk's entries are written only when first handed out: a freed run that ends where the
// untouched part begins joins it, and every block handed out reads as null moves.
TEST_F(PoolsTest, FreedRunsJoinTheUntouchedRestOfAChunk) {
    auto allNull = [](const MoveBlock* block, int n) {
        for (int i = 0; i < n; ++i)
            if (std::memcmp(&block[i], &kNullMove, sizeof(MoveEntry)) != 0) return false;
        return true;
    };
    MoveBlock* a = move_block_alloc(5);
    EXPECT_TRUE(allNull(a, 5));
    fillBlock(a, 5, 2);
    MoveBlock* b = move_block_alloc(6);
    fillBlock(b, 6, 2);
    move_block_free(b);
    MoveBlock* c = move_block_alloc(8);  // six freed entries and two never used
    EXPECT_EQ(c, b);
    EXPECT_TRUE(allNull(c, 8));
    fillBlock(c, 8, 2);
    MoveBlock* d = move_block_alloc(9);
    EXPECT_EQ(d, c + 8);
    EXPECT_TRUE(allNull(d, 9));
    // The small classes step over used blocks and stop at the untouched part.
    MoveBlock* e = move_block_alloc(3);
    fillBlock(e, 3, 1);
    MoveBlock* f = move_block_alloc(3);
    EXPECT_EQ(f, e + 3);
    EXPECT_TRUE(allNull(f, 3));
    fillBlock(f, 3, 1);
    move_block_free(e);
    EXPECT_EQ(move_block_alloc(3), e);
    MoveBlock* g = move_block_alloc(3);
    EXPECT_EQ(g, f + 3);
    EXPECT_TRUE(allNull(g, 3));
}

TEST_F(PoolsTest, BlocksGoToTheirSizeClass) {
    for (int n : {1, 2, 3, 4, 9, 127}) fillBlock(move_block_alloc(n), n, 3);
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(pools.moveClasses[c].inUse, uint64_t(c)) << c;
    EXPECT_EQ(pools.moveClasses[0].inUse, 136u);
    for (int c = 0; c < kMoveClassCount; ++c) EXPECT_EQ(pools.moveClasses[c].chunkCount, 1) << c;
}

// Where a block lies: class, chunk and slot, comparable across runs whose chunks lie elsewhere.
struct BlockPlace {
    int moveClass, chunk;
    uint32_t slot;
    bool operator==(const BlockPlace&) const = default;
};
BlockPlace placeOf(const MoveBlock* block, int n) {
    int c = n <= 4 ? n : 0;
    const MoveClass& mc = pools.moveClasses[c];
    for (int k = 0; k < mc.chunkCount; ++k)
        if (block >= mc.chunks[k].entries && block < mc.chunks[k].entries + mc.chunks[k].size)
            return {c, k, static_cast<uint32_t>(block - mc.chunks[k].entries)};
    return {c, -1, 0};
}

// Every hint of a small class names the lowest free slot of its chunk (kHintNone: none).
void expectHintsAreLowestFreeSlots() {
    for (int c = 1; c <= 4; ++c) {
        const MoveClass& mc = pools.moveClasses[c];
        for (int k = 0; k < mc.chunkCount; ++k) {
            const MoveChunk& chunk = mc.chunks[k];
            uint32_t lowest = kHintNone;
            for (uint32_t slot = 0; slot + c <= chunk.size; slot += c)
                if (slot >= chunk.filled || chunk.entries[slot].kind == kNoKind) {
                    lowest = slot;
                    break;
                }
            ASSERT_EQ(chunk.hint, lowest) << "class " << c << " chunk " << k;
        }
    }
}

// The inline paths take and give back exactly what the block search of the class does: the same
// slots in the same order, hints and counts, in the newest chunk and in an older one (class 1
// runs over the end of its first chunk).
TEST_F(PoolsTest, InlineBlockPathsAgreeWithTheClassSearch) {
    struct Run {
        std::vector<BlockPlace> places;
        std::vector<uint32_t> hints;
        std::vector<uint64_t> counts;
    };
    auto run = [](bool inlinePaths) {
        pools.reset();
        Run result;
        auto take = [&](int n) {
            MoveBlock* block = inlinePaths ? move_block_alloc(n) : searchMoveBlock(n);
            fillBlock(block, n, 7);
            return block;
        };
        auto give = [&](MoveBlock* block) {
            if (inlinePaths) return move_block_free(block);
            int n = block->count;
            for (int i = 0; i < n; ++i) block[i] = kNullMove;
            returnMoveBlock(block, n);
        };
        std::vector<MoveBlock*> early;  // most of class 1's first chunk
        for (uint32_t i = 0; i + 30 < moveChunkEntries(1, 0); ++i) early.push_back(take(1));
        std::mt19937 random(1313);
        const int sizes[] = {1, 1, 1, 2, 3, 4, 1, 2, 6, 9};
        std::vector<MoveBlock*> live;
        for (int step = 0; step < 20000; ++step) {
            unsigned roll = random() % 100;
            if (roll < 55 || live.empty()) {
                int n = sizes[random() % 10];
                live.push_back(take(n));
                result.places.push_back(placeOf(live.back(), n));
            } else if (roll < 95) {
                size_t i = random() % live.size();
                give(live[i]);
                live[i] = live.back();
                live.pop_back();
            } else {
                size_t i = random() % early.size();
                give(early[i]);
                early[i] = early.back();
                early.pop_back();
            }
            if (step % 5000 == 0) expectHintsAreLowestFreeSlots();
        }
        expectHintsAreLowestFreeSlots();
        for (const MoveClass& mc : pools.moveClasses) {
            for (int k = 0; k < mc.chunkCount; ++k) result.hints.push_back(mc.chunks[k].hint);
            result.counts.insert(result.counts.end(), {uint64_t(mc.chunkCount), mc.inUse, mc.peak});
        }
        return result;
    };
    Run slow = run(false);
    Run fast = run(true);
    EXPECT_EQ(pools.moveClasses[1].chunkCount, 2);
    ASSERT_EQ(fast.places.size(), slow.places.size());
    for (size_t i = 0; i < fast.places.size(); ++i) ASSERT_EQ(fast.places[i], slow.places[i]) << "block " << i;
    EXPECT_EQ(fast.hints, slow.hints);
    EXPECT_EQ(fast.counts, slow.counts);
}

using PoolsDeathTest = PoolsTest;

TEST_F(PoolsDeathTest, NodeLimitPrintsMemoryLinesAndAreaName) {
    pools.generalLimit = 5000000;
    EXPECT_EXIT(node_alloc(0), ::testing::ExitedWithCode(9), "5MB.*6MB");
}

TEST_F(PoolsDeathTest, PositionLimitIsDoubledForBestPlay) {
    pools.generalLimit = 1000000;
    EXPECT_EXIT(position_alloc(), ::testing::ExitedWithCode(9), "1MB.*2MB");
    pools.bestPlay = true;
    EXPECT_NE(position_alloc(), nullptr);
}

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
template <class F> void inUtf8(F f) {
    setLocaleUtf8ForTest(true);
    f();
}

// The reckoned figures leave out what a node really takes beyond its 60 bytes and what the escape
// tables hold; the general limit holds the memory really taken as well.
TEST_F(PoolsDeathTest, TheGeneralLimitHoldsWhatThePoolsReallyTake) {
    const uint64_t nodeChunk = sizeof(Node) * kNodeChunkRecords;
    ASSERT_GT(nodeChunk, kNodeChunkBytes);
    pools.generalLimit = nodeChunk - 1;  // the reckoned 6,000,000 fit, the real chunk does not
    EXPECT_EXIT(inUtf8([] { node_alloc(0); }), ::testing::ExitedWithCode(9), utf8(u8"ノード構造体領域"));
    pools.generalLimit = nodeChunk + 1000;
    EXPECT_NE(node_alloc(0), nullptr);
    EXPECT_GE(heapUse.pools, nodeChunk);

    // Escape tables take room the pools' reckoning does not see.
    heapUse.escapeTables = pools.generalLimit;
    EXPECT_EXIT(inUtf8([] { position_alloc(); }), ::testing::ExitedWithCode(9), utf8(u8"局面構造体領域"));
    // The move pool stays within its own limit and the general one.
    heapUse.escapeTables = 0;
    pools.generalLimit = heapUse.pools + 6000000;
    EXPECT_EXIT(inUtf8([] { move_block_alloc(1); }), ::testing::ExitedWithCode(9), utf8(u8"手構造体領域"));
    pools.generalLimit = heapUse.pools + 8000000;
    EXPECT_NE(move_block_alloc(1), nullptr);
    heapUse.escapeTables = 0;
}

TEST_F(PoolsDeathTest, MoveLimitStopsNewChunk) {
    pools.moveLimit = 6000000;
    EXPECT_EXIT(move_block_alloc(1), ::testing::ExitedWithCode(9), "6MB.*7MB");
}

TEST_F(PoolsDeathTest, NinetyNinthChunkIsTheLast) {
    MoveClass& mc = pools.moveClasses[3];
    for (int k = 0; k < kMoveChunksPerClass; ++k) mc.chunks[k] = MoveChunk{nullptr, 0, kHintNone, 0};
    mc.chunkCount = kMoveChunksPerClass;
    pools.moveClasses[1].chunkCount = 2;
    // The run ends the way every want of memory ends it, through the interrupt path with no
    // signal: its line says 0, and the code is 9.
    EXPECT_EXIT(inUtf8([] { move_block_alloc(3); }), ::testing::ExitedWithCode(9),
                utf8(u8"^\n\n手構造体枯渇エラー\\.\\.\\. \\[2/0/99/0/0\\]\nシグナル受信 - 0\n$"));
}

}  // namespace
}  // namespace tavon
