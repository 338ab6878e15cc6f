/*
 * Remembers the answers of the four no-move tests, so that a position met again through another
 * move order need not generate its moves again. A test is looked up by a hash of the position's
 * keys and the question, then confirmed on the position's bytes. A hit replays the side effects
 * the test had; a miss runs the test behind wrapped hooks that record those effects, then
 * overwrites the slot. The state sits in one global memo, and noMoveMemoNewSearch must run between
 * searches, because nothing but the epoch separates one search's answers from another's.
 */
#include "search/no_move_memo.h"

#include <cstdlib>
#include <cstring>

#include "rules/attacks.h"
#include "search/children.h"
#include "search/pools.h"
#include "search/search_hooks.h"

namespace tavon {

NoMoveMemo noMoveMemo;

void NoMoveMemo::reset() {
    std::free(tags);
    std::free(entries);
    *this = NoMoveMemo{};
}

void noMoveMemoNewSearch() {
    NoMoveMemo& memo = noMoveMemo;
    // Raising the epoch makes every stored entry stale at once, without clearing the tables.
    ++memo.epoch;
    memo.trialLeft = memo.trial;
    memo.searchRecalled = 0;
    // Only a shutdown by the trial is lifted here; an off set without idle stays.
    if (memo.idle) memo.off = memo.idle = false;
}

namespace {

constexpr uint8_t kQuestionAttacker = 0x01;
constexpr uint8_t kQuestionUnguarded = 0x02;

// The multiplier is odd, so the product loses nothing, and it carries the low bits, the question's
// among them, up into the top bits that choose the slot.
inline uint64_t hashOf(const Position* position, uint8_t question) {
    uint64_t hash = position->board_key ^ (uint64_t(position->hand_key) << 29) ^ question;
    return hash * 0x9E3779B97F4A7C15ull;
}

inline const uint8_t* imageOf(const Position* position) {
    return reinterpret_cast<const uint8_t*>(position) + kNoMoveImageOffset;
}

int testNow(Position* position, bool attacker, bool unguarded) {
    if (attacker) return unguarded ? attackerHasNoMoveUnguarded(position) : attackerHasNoMove(position);
    return unguarded ? defenderHasNoMoveUnguarded(position) : defenderHasNoMove(position);
}

// The hooks of a running test: they note what the test asked of the search and pass it on.
void countingCheck() {
    ++noMoveMemo.countChecks;
    noMoveMemo.countCheck();
}

bool noticedWalk(const Position* parent, const Position* child) {
    noMoveMemo.pathRead = true;
    return noMoveMemo.checkRepeats(parent, child);
}

// What the test would have done besides answering: its counts, its nested positions, its tick.
void replay(const NoMoveEntry& entry) {
    rulesCounters.fullPassCount += entry.fullPasses;
    rulesCounters.quickTestCount += entry.quickTests;
    rulesCounters.moveMakeCount += entry.movesMade;
    if (existenceHooks.countCheck)
        for (uint32_t k = 0; k < entry.countChecks; ++k) existenceHooks.countCheck();
    if (entry.answer && searchHooks.tickGeneration) searchHooks.tickGeneration();
}

}  // namespace

int rememberedNoMove(Position* position, bool attacker, bool unguarded) {
    NoMoveMemo& memo = noMoveMemo;
    if (memo.off) return testNow(position, attacker, unguarded);
    if (!memo.entries) {
        // Zeroed pages from the system: a slot costs memory only once a test lands on it. The memo
        // changes no answer, so a search near its memory limit runs without it.
        size_t slots = size_t(1) << kNoMoveMemoBits;
        if (!heapAllows(slots * (sizeof(uint64_t) + sizeof(NoMoveEntry))))
            return testNow(position, attacker, unguarded);
        memo.tags = static_cast<uint64_t*>(std::calloc(slots, sizeof(uint64_t)));
        memo.entries = static_cast<NoMoveEntry*>(std::calloc(slots, sizeof(NoMoveEntry)));
        // Both tables stand or fall together, since the test for a first use looks at entries
        // alone.
        if (!memo.tags || !memo.entries) {
            std::free(memo.tags);
            std::free(memo.entries);
            memo.tags = nullptr;
            memo.entries = nullptr;
            return testNow(position, attacker, unguarded);
        }
        // Zeroed slots carry epoch 0, so the memo's own epoch must not be 0 or an empty slot could
        // pass for a stored one.
        if (memo.epoch == 0) memo.epoch = 1;
    }
    uint8_t question = uint8_t((attacker ? kQuestionAttacker : 0) | (unguarded ? kQuestionUnguarded : 0));
    uint64_t hash = hashOf(position, question);
    size_t slot = size_t(hash >> (64 - kNoMoveMemoBits));
    NoMoveEntry& entry = memo.entries[slot];
    const uint8_t* image = imageOf(position);
    if (memo.tags[slot] == hash && entry.epoch == memo.epoch && entry.question == question &&
        std::memcmp(entry.image, image, kNoMoveImageBytes) == 0) {
        ++memo.recalled;
        ++memo.searchRecalled;
        replay(entry);
        return entry.answer;
    }

    // Only misses use up the trial. With a trial of 1000 and a ratio of 4, 249 hits by the 1000th
    // miss give 996 and switch the memo off, while 250 keep it. A trial of 0 is never judged.
    if (memo.trialLeft && --memo.trialLeft == 0 && memo.searchRecalled * kNoMoveMemoIdleRatio < memo.trial) {
        memo.idle = memo.off = true;
        return testNow(position, attacker, unguarded);
    }
    // The test gets a mutable position, so the bytes are copied first and the entry describes the
    // position as it was asked about.
    uint8_t before[kNoMoveImageBytes];
    std::memcpy(before, image, kNoMoveImageBytes);
    RulesCounters counted = rulesCounters;
    memo.countChecks = 0;
    memo.pathRead = false;
    ExistenceHooks& hooks = existenceHooks;
    // The wrappers forward to these saved hooks, so a test must not re-enter this function: the
    // inner call would save countingCheck as its own target, and it would call itself without end.
    memo.countCheck = hooks.countCheck;
    memo.checkRepeats = hooks.checkRepeats;
    if (hooks.countCheck) hooks.countCheck = countingCheck;
    if (hooks.checkRepeats) hooks.checkRepeats = noticedWalk;
    int answer = testNow(position, attacker, unguarded);
    hooks.countCheck = memo.countCheck;
    hooks.checkRepeats = memo.checkRepeats;
    uint64_t fullPasses = rulesCounters.fullPassCount - counted.fullPassCount;
    uint64_t quickTests = rulesCounters.quickTestCount - counted.quickTestCount;
    uint64_t movesMade = rulesCounters.moveMakeCount - counted.moveMakeCount;
    // An answer that may rest on the path (the walk reads the line to the position), or counts
    // too large for an entry, is not kept.
    if (memo.pathRead || (answer != 0 && answer != 1) || ((fullPasses | quickTests | movesMade) >> 32) != 0)
        return answer;
    memo.tags[slot] = hash;
    entry.fullPasses = uint32_t(fullPasses);
    entry.quickTests = uint32_t(quickTests);
    entry.movesMade = uint32_t(movesMade);
    entry.countChecks = memo.countChecks;
    entry.epoch = memo.epoch;
    entry.question = question;
    entry.answer = uint8_t(answer);
    std::memcpy(entry.image, before, kNoMoveImageBytes);
    return answer;
}

}  // namespace tavon
