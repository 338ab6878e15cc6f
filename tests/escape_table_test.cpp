#include "search/escape_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/options.h"
#include "pieces/catalogue.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "search/path_table.h"
#include "search/pools.h"

namespace tavon {
namespace {

// A position with the defender to move, made distinct by its keys alone.
Position keyed(uint64_t boardKey, uint32_t handKey, bool defenderToMove = true) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    p.board_key = boardKey;
    p.hand_key = handKey;
    p.flags = defenderToMove ? kFlagDefenderToMove : 0;
    return p;
}

class EscapeTables : public ::testing::Test {
  protected:
    void SetUp() override {
        catalogueState.reset();
        installStandardKinds();
        options.reset();
        problem.reset();
        setupState.reset();
        pools.reset();
        pathTables.reset();
        escapeTables.reset();
        pools.generalLimit = ~uint64_t{0};
    }
    void TearDown() override {
        escapeTables.reset();
        pathTables.reset();
        setupState.reset();
        pools.reset();
    }

    // Both tables with the given entry count and 1,024 buckets, for a run of totalPlies.
    void build(uint64_t entries, uint32_t totalPlies, bool named) {
        setupState.searchSwitches = kSearchAttackerSearchBit | kSearchDefenderSearchBit | kSearchAttackerTable |
                                    kSearchDefenderTable;
        setupState.attackerEscape = {entries, 1024};
        setupState.defenderEscape = {entries, 1024};
        setupState.totalPlies = totalPlies;
        options.mheNamed = options.myeNamed = named;
        allocateEscapeTables();
    }

    static uint32_t counter(int refs) { return escapeTables.attacker.histogram[refs]; }
};

TEST_F(EscapeTables, AllocationFollowsTheSwitchesAndSizes) {
    build(1000000, 9, false);
    EscapeTable& mhe = escapeTables.attacker;
    EXPECT_EQ(mhe.entryCount, 1000000u);
    EXPECT_EQ(mhe.bucketCount, 1024u);
    EXPECT_TRUE(mhe.active && mhe.used && !mhe.named);
    EXPECT_EQ(escapeTables.keep_depth, 4);  // 9 / 2
    // Every entry is free, taken in address order.
    escapeChainFresh(mhe);
    size_t length = 0;
    const EscapeEntry* previous = nullptr;
    for (const EscapeEntry* e = mhe.freeList; e; e = e->next, ++length) {
        if (previous) {
            ASSERT_EQ(e, previous + 1);
        }
        previous = e;
    }
    EXPECT_EQ(length, 1000000u);
    EXPECT_EQ(escapeMemoryInUse(), 2 * (1000000u * 24 + 1024u * 8));

    // HAS takes MHE out of play; a table not selected is not built but has its histogram.
    setupState.reset();
    escapeTables.reset();
    setupState.searchSwitches = kSearchDefenderSearchBit | kSearchDefenderTable;
    setupState.attackerEscape = {1000000, 1024};
    setupState.defenderEscape = {1000000, 1024};
    setupState.totalPlies = 30;
    allocateEscapeTables();
    EXPECT_FALSE(escapeTables.attacker.active);
    EXPECT_EQ(escapeTables.attacker.buckets, nullptr);
    EXPECT_NE(escapeTables.attacker.histogram, nullptr);
    EXPECT_TRUE(escapeTables.defender.active && escapeTables.defender.used);
    EXPECT_EQ(escapeTables.keep_depth, 22);  // 30 - 8
}

TEST_F(EscapeTables, ProbesAndStores) {
    build(1000000, 9, false);
    Position p = keyed(0x123456789ABCDEF0ull, 0x55);
    const int n = 9;
    // Plies 1 and 2: entered into the path table, never a hit.
    bool entered = false;
    EXPECT_EQ(mhe_probe(p, 2, n, &entered), 0);
    EXPECT_TRUE(entered);
    EXPECT_EQ(mhe_probe(p, 2, n), 0);
    EXPECT_EQ(pathTables.inUse, 2u);
    ASSERT_EQ(path_remove(p), 1);
    ASSERT_EQ(path_remove(p), 1);
    ASSERT_EQ(path_remove(p), 0);
    // From ply 3 the path table answers: the position stands on the line.
    EXPECT_EQ(mhe_probe(p, 3, n), 0);
    EXPECT_EQ(mhe_probe(p, 5, n, &entered), 1);
    EXPECT_FALSE(entered);
    ASSERT_EQ(path_remove(p), 1);

    // A stored position is a hit while its depth covers what is left.
    mhe_store(p, 3, n);
    const EscapeEntry* entry = escapeLookup(escapeTables.attacker, p.board_key, p.hand_key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->depth, 6);
    EXPECT_EQ(entry->refs, 1);
    EXPECT_EQ(counter(1), 1u);
    EXPECT_EQ(mhe_probe(p, 3, n), 1);
    EXPECT_EQ(entry->refs, 2);
    EXPECT_EQ(counter(1), 0u);
    EXPECT_EQ(counter(2), 1u);
    // A later iteration with two more moves needs more depth: no hit, the position is searched.
    EXPECT_EQ(mhe_probe(p, 3, n + 2), 0);
    ASSERT_EQ(path_remove(p), 1);
    // Storing again at ply 3 or deeper raises the depth of the same entry.
    mhe_store(p, 3, n + 2);
    EXPECT_EQ(entry->depth, 8);
    mhe_store(p, 4, n);
    EXPECT_EQ(entry->depth, 8);
    EXPECT_EQ(escapeLookup(escapeTables.attacker, p.board_key, p.hand_key), entry);
    EXPECT_EQ(counter(2), 1u);
    EXPECT_EQ(counter(1), 0u);
    // The other table knows nothing of it.
    EXPECT_EQ(escapeLookup(escapeTables.defender, p.board_key, p.hand_key), nullptr);

    // The counter stops at 255.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(mhe_probe(p, 3, n), 1);
    EXPECT_EQ(entry->refs, 255);
    EXPECT_EQ(counter(255), 1u);
    EXPECT_EQ(pathTables.inUse, 0u);
}

TEST_F(EscapeTables, LookupsOffLeaveThePathCut) {
    build(1000000, 9, false);
    escapeTables.attacker.used = false;
    Position p = keyed(77, 1);
    mhe_store(p, 3, 9);
    EXPECT_EQ(mhe_probe(p, 3, 9), 0);  // the stored entry is not looked at
    EXPECT_EQ(mhe_probe(p, 5, 9), 1);  // the repetition is
}

TEST_F(EscapeTables, NamedTableReusesItsLeastUsedShallowEntries) {
    build(10, 9, true);  // keep_depth 4; T = 2 * (10 / 5) = 4
    const int n = 9;
    // Five entries hit once more (refs 2) and five not (refs 1); two of those are deep.
    for (uint64_t k = 1; k <= 10; ++k) {
        Position p = keyed(k * 1000003, static_cast<uint32_t>(k));
        int ply = (k == 9 || k == 10) ? 3 : 7;  // depth 6 or 2
        mhe_store(p, ply, n);
        if (k <= 5) {
            ASSERT_EQ(mhe_probe(p, 3, n + -4), 1);  // depth 2 covers 9 - 4 - 3 = 2
        }
    }
    EXPECT_EQ(counter(1), 5u);
    EXPECT_EQ(counter(2), 5u);
    ASSERT_FALSE(escapeHasFree(escapeTables.attacker));

    ::testing::internal::CaptureStdout();
    Position extra = keyed(999, 9);
    mhe_store(extra, 7, n);
    std::string out = ::testing::internal::GetCapturedStdout();

    // Threshold 2 (counter 1 alone reaches 4): the three shallow entries with refs 1 go, the
    // deep ones stay at 1, the hit ones come down to 1. Fewer than 4 freed: keep_depth goes up.
    EXPECT_NE(out.find("*** 3個の MHE テーブル（参照回数 2以下）を再使用します...\n\n"), std::string::npos) << out;
    EXPECT_EQ(escapeTables.attacker.entryCount, 10u);  // named: no growth
    EXPECT_EQ(escapeTables.keep_depth, 5);
    EXPECT_EQ(counter(2), 0u);
    EXPECT_EQ(counter(1), 2u + 5u + 1u);
    for (uint64_t k = 6; k <= 8; ++k)
        EXPECT_EQ(escapeLookup(escapeTables.attacker, k * 1000003, static_cast<uint32_t>(k)), nullptr) << k;
    for (uint64_t k : {1, 5, 9, 10})
        EXPECT_NE(escapeLookup(escapeTables.attacker, k * 1000003, static_cast<uint32_t>(k)), nullptr) << k;
    EXPECT_NE(escapeLookup(escapeTables.attacker, 999, 9), nullptr);
    size_t freeLength = 0;
    for (const EscapeEntry* e = escapeTables.attacker.freeList; e; e = e->next) ++freeLength;
    EXPECT_EQ(freeLength, 2u);
}

TEST_F(EscapeTables, ReuseLowersKeepDepthWhenEnoughWasFreed) {
    build(10, 9, true);
    for (uint64_t k = 1; k <= 10; ++k) mhe_store(keyed(k, 0), 8, 9);  // depth 1, refs 1
    ::testing::internal::CaptureStdout();
    uint64_t freed = escapeReuse(escapeTables.attacker);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(freed, 10u);
    EXPECT_EQ(escapeTables.keep_depth, 3);
    EXPECT_NE(out.find("*** 10個の MHE テーブル（参照回数 2以下）を再使用します"), std::string::npos) << out;
}

TEST_F(EscapeTables, ReuseRepeatsUntilSomethingIsFreed) {
    build(10, 9, true);  // keep_depth 4
    // Every entry deep (depth 6): the first sweeps free nothing and raise keep_depth until it
    // passes the depth.
    for (uint64_t k = 1; k <= 10; ++k) mhe_store(keyed(k, 0), 3, 9);
    ::testing::internal::CaptureStdout();
    uint64_t freed = escapeReuse(escapeTables.attacker);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(freed, 10u);
    EXPECT_EQ(escapeTables.keep_depth, 6);  // raised to 7 on the way, lowered once at the end
}

TEST_F(EscapeTables, UnnamedTableGrowsWithinTheLimit) {
    build(10, 9, false);
    for (uint64_t k = 1; k <= 10; ++k) mhe_store(keyed(k, 0), 5, 9);
    ::testing::internal::CaptureStdout();
    mhe_store(keyed(11, 0), 5, 9);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(escapeTables.attacker.entryCount, 1000010u);
    EXPECT_EQ(out.find("再使用"), std::string::npos);
    for (uint64_t k = 1; k <= 11; ++k) EXPECT_NE(escapeLookup(escapeTables.attacker, k, 0), nullptr);

    // With the limit reached the same table reuses instead.
    escapeTables.reset();
    build(10, 9, false);
    pools.generalLimit = escapeMemoryInUse() + poolMemoryInUse() + kEscapeGrowthBytes - 1;
    for (uint64_t k = 1; k <= 10; ++k) mhe_store(keyed(k, 0), 8, 9);
    ::testing::internal::CaptureStdout();
    mhe_store(keyed(11, 0), 8, 9);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(escapeTables.attacker.entryCount, 10u);
    EXPECT_NE(out.find("MHE テーブル"), std::string::npos) << out;
}

TEST_F(EscapeTables, PathTablesKeepBothSidesApartAndRemoveOneEntry) {
    Position a = keyed(5, 6, true);
    Position b = keyed(5, 6, false);
    path_enter(true, a);
    path_enter(true, a);
    EXPECT_TRUE(path_contains(true, 5, 6));
    EXPECT_FALSE(path_contains(false, 5, 6));
    EXPECT_EQ(path_remove(b), 0);  // the attacker-to-move table has no such entry
    EXPECT_EQ(path_remove(a), 1);
    EXPECT_TRUE(path_contains(true, 5, 6));  // the second entry stays
    EXPECT_EQ(path_remove(a), 1);
    EXPECT_FALSE(path_contains(true, 5, 6));
    // The pool grows by 10,000 entries at a time and takes entries back.
    for (int i = 0; i < kPathGrowthEntries + 1; ++i) path_enter(false, keyed(i, 0, false));
    EXPECT_EQ(pathTables.entryCount, 2u * kPathGrowthEntries);
    for (int i = 0; i < kPathGrowthEntries + 1; ++i) ASSERT_EQ(path_remove(keyed(i, 0, false)), 1);
    EXPECT_EQ(pathTables.inUse, 0u);
}

}  // namespace
}  // namespace tavon
