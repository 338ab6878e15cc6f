// Escape tables. Design:
// - A bucket is (low half of board_key XOR hand_key) masked by the bucket count, a power of two;
//   entries are chained at the head of their bucket and come from a free list.
// - Probes at plies 1 and 2 never report a hit: the first moves of a line are always searched,
//   and they only enter the path table.
// - When the free list runs dry a table that /M did not name grows by a block of 1,000,000
//   entries while the general memory limit allows it; otherwise the sweep frees the entries
//   with the fewest hits among those searched shallower than keep_depth. The threshold comes
//   from the histogram of hit counts, so no sort is needed; keep_depth moves so that the next
//   sweep frees about two fifths of the table again.
#include "search/escape_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/output.h"
#include "console/finish.h"
#include "base/settings.h"
#include "pieces/catalogue.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "rules/drop_mate.h"
#include "search/entry_blocks.h"
#include "search/keys.h"
#include "search/path_table.h"
#include "search/pools.h"
#include "search/search_hooks.h"

namespace tavon {

EscapeTables escapeTables;

namespace {

// The escape tables' blocks count towards the heap the tables use.
EscapeEntry* takeEscapeBlock(void*& blocks, uint64_t entries) {
    EscapeEntry* block = takeEntryBlock(blocks, entries);
    if (block) heapUse.escapeTables += entryBlockBytes(entries);
    return block;
}

// A new block's entries are free after whatever the free list holds (it is empty whenever a
// block is added), handed out in address order.
void chainFree(EscapeTable& table, EscapeEntry* entries, uint64_t count) {
    table.fresh = entries;
    table.freshCount = count;
}

inline uint32_t bucketOf(const EscapeTable& table, uint64_t boardKey, uint32_t handKey) {
    return keyBucket(boardKey, handKey, static_cast<uint32_t>(table.bucketCount - 1));
}

inline void moveCounter(EscapeTable& table, int from, int to) {
    --table.histogram[from];
    ++table.histogram[to];
}

void initTable(EscapeTable& table, const char* label) {
    std::memset(static_cast<void*>(&table), 0, sizeof table);
    table.label = label;
}

// A table asked for beyond the general limit is refused before any of it is taken: the heap of
// a machine that overcommits would hand it out, and writing it would meet the out-of-memory killer.
void refuseBeyondLimit(uint64_t bytes, const char* area) {
    uint64_t needed = poolMemoryInUse() + escapeMemoryInUse() + bytes;
    if (needed <= pools.generalLimit && heapAllows(bytes)) return;
    printMemoryShortage(pools.generalLimit, needed);
    err_puts("\n");
    fatalAllocation(area);
}

void buildTable(EscapeTable& table, const EscapeTableSize& size, const char* headerArea, const char* entryArea) {
    uint64_t bucketBytes = size.buckets * kEscapeBucketBytes;
    refuseBeyondLimit(bucketBytes, headerArea);
    table.bucketCount = size.buckets;
    table.buckets = static_cast<EscapeEntry**>(std::calloc(size.buckets, sizeof(EscapeEntry*)));
    if (!table.buckets) fatalAllocation(headerArea);
    heapUse.escapeTables += bucketBytes;
    refuseBeyondLimit(size.entries * sizeof(EscapeEntry), entryArea);
    EscapeEntry* entries = takeEscapeBlock(table.blocks, size.entries);
    if (!entries) fatalAllocation(entryArea);
    table.entryCount = size.entries;
    chainFree(table, entries, size.entries);
}

// A position reached by the kind of move that may give a restricted drop mate does not enter
// the path table: a drop of such a kind, or under 打歩 and 単純打歩 a board move of one.
bool exemptFromPath(const Position& position) {
    const MoveEntry* move = position.lastMove;
    if (!move || move->kind == kNoKind || !hasDropMateRestriction(move->kind)) return false;
    bool drop = move->from == kNoSquare;
    bool pawnDropGoal = (problem.conditions & (kCondDropMate | kCondSimpleDropMate)) != 0;
    return pawnDropGoal ? !drop : drop;
}

void noteHit(EscapeTable& table, EscapeEntry* entry) {
    EscapeTables& t = escapeTables;
    if (t.judgedHitCount == t.judgedHitCapacity) {
        uint32_t capacity = t.judgedHitCapacity ? 2 * t.judgedHitCapacity : 1024;
        void* grown = std::realloc(t.judgedHits, capacity * sizeof(EscapeHit));
        if (!grown) fatalAllocation("攻方逃れ局面参照回数配列領域");
        t.judgedHits = static_cast<EscapeHit*>(grown);
        t.judgedHitCapacity = capacity;
    }
    t.judgedHits[t.judgedHitCount++] = EscapeHit{&table, entry};
}

int probe(EscapeTable& table, bool defenderToMove, const Position& position, int ply, int moveCount, PathProbe& path) {
    path.entered = false;
    path.cutFloor = -1;
    int remaining = moveCount - ply;
    if (ply > 2) {
        int floor = path_floor(defenderToMove, position.board_key, position.hand_key);
        if (floor >= 0) {
            path.cutFloor = floor;
            return 1;
        }
        if (table.used && table.buckets) {
            EscapeEntry* entry = const_cast<EscapeEntry*>(escapeLookup(table, position.board_key, position.hand_key));
            if (entry && static_cast<int>(entry->depth) >= remaining) {
                if (entry->refs < 255) {
                    moveCounter(table, entry->refs, entry->refs + 1);
                    ++entry->refs;
                    if (escapeTables.judging) noteHit(table, entry);
                }
                return 1;
            }
        }
    }
    if (!exemptFromPath(position)) {
        path_enter(defenderToMove, position, uint16_t(path.enterFloor >= 0 ? path.enterFloor : ply));
        path.entered = true;
    }
    return 0;
}

int probe(EscapeTable& table, bool defenderToMove, const Position& position, int ply, int moveCount, bool* entered) {
    PathProbe path;
    int hit = probe(table, defenderToMove, position, ply, moveCount, path);
    if (entered) *entered = path.entered;
    return hit;
}

void store(EscapeTable& table, const Position& position, int ply, int moveCount) {
    if (!table.buckets) return;
    int remaining = moveCount - ply;
    if (remaining < 0) remaining = 0;
    if (ply > 2) {
        EscapeEntry* entry = const_cast<EscapeEntry*>(escapeLookup(table, position.board_key, position.hand_key));
        if (entry) {
            if (entry->depth < remaining) entry->depth = static_cast<uint16_t>(remaining);
            return;
        }
    }
    EscapeEntry* entry = escapeTakeEntry(table);
    entry->board_key = position.board_key;
    entry->hand_key = position.hand_key;
    entry->depth = static_cast<uint16_t>(remaining);
    entry->refs = 1;
    ++table.histogram[1];
    uint32_t bucket = bucketOf(table, position.board_key, position.hand_key);
    entry->next = table.buckets[bucket];
    table.buckets[bucket] = entry;
}

// The growth first asks for a new block when the general limit allows it. On a refusal by the heap
// the limit comes down to what was asked, so that the other pools do not grow past it either.
bool grow(EscapeTable& table) {
    if (table.named) return false;
    uint64_t wanted = poolMemoryInUse() + escapeMemoryInUse() + kEscapeGrowthBytes;
    if (wanted > pools.generalLimit || !heapAllows(sizeof(EscapeEntry) * kEscapeGrowthEntries)) return false;
    EscapeEntry* entries = takeEscapeBlock(table.blocks, kEscapeGrowthEntries);
    if (!entries) {
        pools.generalLimit = wanted;
        setupState.generalLimit = wanted;
        return false;
    }
    chainFree(table, entries, kEscapeGrowthEntries);
    table.entryCount += kEscapeGrowthEntries;
    erase_eos_win32();
    if (searchHooks.stampLine) searchHooks.stampLine();
    return true;
}

}  // namespace

void EscapeTables::reset() {
    for (EscapeTable* table : {&attacker, &defender}) {
        std::free(table->buckets);
        std::free(table->histogram);
        freeEntryBlocks(table->blocks);
    }
    std::free(judgedHits);
    heapUse.escapeTables = 0;
    initTable(attacker, "MHE");
    initTable(defender, "MYE");
    keep_depth = 0;
    judgedHits = nullptr;
    judgedHitCount = judgedHitCapacity = 0;
    judging = false;
}

uint64_t escapeMemoryInUse() {
    uint64_t bytes = 0;
    for (const EscapeTable* table : {&escapeTables.attacker, &escapeTables.defender}) {
        if (!table->buckets) continue;
        bytes += table->entryCount * sizeof(EscapeEntry) + table->bucketCount * kEscapeBucketBytes;
    }
    return bytes;
}

void allocateEscapeTables() {
    escapeTables.reset();
    uint32_t switches = setupState.searchSwitches;
    EscapeTable& mhe = escapeTables.attacker;
    EscapeTable& mye = escapeTables.defender;
    if (switches & kSearchAttackerTable) {
        buildTable(mhe, setupState.attackerEscape, "攻方逃れ局面ヘッダ領域", "攻方逃れ局面構造体配列領域");
    }
    if (switches & kSearchDefenderTable) {
        buildTable(mye, setupState.defenderEscape, "受方逃れ局面ヘッダ領域", "受方逃れ局面構造体配列領域");
    }
    mhe.histogram = static_cast<uint32_t*>(std::calloc(kReferenceCounters, sizeof(uint32_t)));
    if (!mhe.histogram) fatalAllocation("攻方逃れ局面参照回数配列領域");
    mye.histogram = static_cast<uint32_t*>(std::calloc(kReferenceCounters, sizeof(uint32_t)));
    if (!mye.histogram) fatalAllocation("受方逃れ局面参照回数配列領域");

    // HAS and YAS take the table of their side out of play; the /M naming decides which are looked up.
    mhe.active = (switches & kSearchAttackerSearchBit) != 0;
    mye.active = (switches & kSearchDefenderSearchBit) != 0;
    mhe.used = (switches & kSearchAttackerTable) != 0;
    mye.used = (switches & kSearchDefenderTable) != 0;
    mhe.named = options.mheNamed;
    mye.named = options.myeNamed;
    escapeTables.keep_depth = depthThresholdFor(setupState.totalPlies);
}

const EscapeEntry* escapeLookup(const EscapeTable& table, uint64_t boardKey, uint32_t handKey) {
    if (!table.buckets) return nullptr;
    for (const EscapeEntry* entry = table.buckets[bucketOf(table, boardKey, handKey)]; entry; entry = entry->next) {
        if (entry->board_key == boardKey && entry->hand_key == handKey) return entry;
    }
    return nullptr;
}

uint64_t escapeReuse(EscapeTable& table) {
    uint64_t target = 2 * (table.entryCount / 5);
    uint64_t freed = 0;
    int threshold = 1;
    for (;;) {
        // a. The threshold: one above the first count at which the histogram sum reaches the target.
        threshold = 1;
        if (target > 0) {
            uint64_t sum = 0;
            for (int r = 1; r < 256; ++r) {
                sum += table.histogram[r];
                if (sum >= target) {
                    threshold = r + 1;
                    break;
                }
                threshold = r + 1;
            }
            if (threshold > 255) threshold = 255;
        }
        // b. The sweep.
        for (uint64_t b = 0; b < table.bucketCount; ++b) {
            EscapeEntry** link = &table.buckets[b];
            while (EscapeEntry* entry = *link) {
                if (entry->refs < threshold && entry->depth < escapeTables.keep_depth) {
                    *link = entry->next;
                    --table.histogram[entry->refs];
                    entry->refs = 0;
                    entry->next = table.freeList;
                    table.freeList = entry;
                    ++freed;
                    continue;
                }
                if (entry->refs >= 2) {
                    moveCounter(table, entry->refs, entry->refs - 1);
                    --entry->refs;
                }
                link = &entry->next;
            }
        }
        // c. keep_depth follows the outcome.
        if (freed >= target) {
            --escapeTables.keep_depth;
            break;
        }
        ++escapeTables.keep_depth;
        if (freed > 0) break;
    }
    // d. The reuse line.
    table.freedLast = freed;
    table.thresholdLast = threshold;
    char count[kCountTextSize];
    erase_eos_win32();
    out_printf("*** %s個の %s テーブル（参照回数 %d以下）を再使用します...\n\n", formatCount(freed, count), table.label,
               threshold);
    if (searchHooks.stampLine) searchHooks.stampLine();
    return freed;
}

bool escapeAddBlock(EscapeTable& table) {
    EscapeEntry* entries = takeEscapeBlock(table.blocks, kEscapeGrowthEntries);
    if (!entries) return false;
    chainFree(table, entries, kEscapeGrowthEntries);
    table.entryCount += kEscapeGrowthEntries;
    return true;
}

void escapeJudgingStart() {
    escapeTables.judgedHitCount = 0;
    escapeTables.judging = true;
}

void escapeJudgingEnd() {
    escapeTables.judgedHitCount = 0;
    escapeTables.judging = false;
}

void escapeJudgingHits(int direction) {
    EscapeTables& t = escapeTables;
    for (uint32_t k = 0; k < t.judgedHitCount; ++k) {
        EscapeEntry* entry = t.judgedHits[k].entry;
        EscapeTable& table = *t.judgedHits[k].table;
        int refs = entry->refs + direction;
        moveCounter(table, entry->refs, refs);
        entry->refs = static_cast<uint8_t>(refs);
    }
}

EscapeEntry* escapeTakeEntry(EscapeTable& table) {
    while (!escapeHasFree(table)) {
        if (!grow(table)) escapeReuse(table);
    }
    EscapeEntry* entry = table.freeList;
    if (entry) {
        table.freeList = entry->next;
    } else {
        entry = table.fresh++;
        --table.freshCount;
        entry->refs = 0;
    }
    entry->next = nullptr;
    return entry;
}

void escapeChainFresh(EscapeTable& table) {
    EscapeEntry** link = &table.freeList;
    while (*link) link = &(*link)->next;
    for (; table.freshCount > 0; --table.freshCount) {
        EscapeEntry* entry = table.fresh++;
        entry->refs = 0;
        entry->next = nullptr;
        *link = entry;
        link = &entry->next;
    }
}

int mhe_probe(const Position& position, int ply, int moveCount, bool* entered) {
    return probe(escapeTables.attacker, true, position, ply, moveCount, entered);
}

int mye_probe(const Position& position, int ply, int moveCount, bool* entered) {
    return probe(escapeTables.defender, false, position, ply, moveCount, entered);
}

int mhe_probe(const Position& position, int ply, int moveCount, PathProbe& path) {
    return probe(escapeTables.attacker, true, position, ply, moveCount, path);
}

int mye_probe(const Position& position, int ply, int moveCount, PathProbe& path) {
    return probe(escapeTables.defender, false, position, ply, moveCount, path);
}

void mhe_store(const Position& position, int ply, int moveCount) {
    store(escapeTables.attacker, position, ply, moveCount);
}

void mye_store(const Position& position, int ply, int moveCount) {
    store(escapeTables.defender, position, ply, moveCount);
}

namespace {
const bool escapeTablesInitialised = (escapeTables.reset(), true);
}  // namespace

}  // namespace tavon
