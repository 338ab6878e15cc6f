// The help search's memory of its legal-move existence tests. The same position is tested again
// and again: a final position reached by moves in another order, and under 打歩 a child tested
// while it is judged and again when it is entered. A test's answer depends on the position
// alone unless the test asked for a repetition walk over the search's path, so an answer is kept
// by the position's bytes (both hands, the board, the flags and the king squares), with
// what the test counted: a remembered answer adds the same rules counters and counts the same
// nested tests as the test itself would, and the statistics and the position count read as if
// every test ran.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/position.h"

namespace tavon {

constexpr size_t kNoMoveImageOffset = offsetof(Position, attackerHand);
constexpr size_t kNoMoveImageBytes = sizeof(Position) - kNoMoveImageOffset;
constexpr int kNoMoveMemoBits = 16;  // 65,536 entries of 148 bytes, taken when first used
// The tests of a search after which the memo looks at what it recalled: with fewer answers from
// memory than one in kNoMoveMemoIdleRatio of them it stands aside for the rest of the search (a
// search whose final positions never repeat pays for the copies of every entry and gains nothing).
constexpr uint64_t kNoMoveMemoTrial = 16384;
constexpr uint64_t kNoMoveMemoIdleRatio = 64;

// A slot's tag (the position keys and the question, mixed) stands in an array of its own, so that
// a probe that finds another position reads one word; the entry is read only when the tags agree.
//  off  field        width
//    0  fullPasses       4   what the test added to the rules counters
//    4  quickTests       4
//    8  movesMade        4
//   12  countChecks      4   nested tests it counted as expanded positions
//   16  epoch            4   the search the entry belongs to; any other epoch: empty
//   20  question         1   bit 0 the attacker moves, bit 1 unguarded
//   21  answer           1   1: no legal move, 0: a legal move
//   22  image          118   Position bytes from attackerHand to the end
struct NoMoveEntry {
    uint32_t fullPasses;
    uint32_t quickTests;
    uint32_t movesMade;
    uint32_t countChecks;
    uint32_t epoch;
    uint8_t question;
    uint8_t answer;
    uint8_t image[kNoMoveImageBytes];
};
static_assert(sizeof(NoMoveEntry) == 140, "a memo entry is 140 bytes");
static_assert(offsetof(NoMoveEntry, epoch) == 16 && offsetof(NoMoveEntry, question) == 20 &&
              offsetof(NoMoveEntry, image) == 22);

struct NoMoveMemo {
    uint64_t* tags;  // 1 << kNoMoveMemoBits of each, or null until the first test
    NoMoveEntry* entries;
    uint32_t epoch;  // raised at every help search
    // The running test: nested tests counted, and whether it asked for a repetition walk; the
    // search's own hooks, which the memo's stand in for while a test runs.
    uint32_t countChecks;
    bool pathRead;
    void (*countCheck)();
    bool (*checkRepeats)(const Position* parent, const Position* child);
    // Answers given from memory, and the switch that runs every test afresh: the tests compare a
    // search with the memo and the same search without it.
    uint64_t recalled;
    bool off;
    // The tests left in this search's trial (answers from memory do not count), its answers from
    // memory, the length of a trial (tests shorten it) and whether the memo stands aside for the
    // rest of the search (off is set with it).
    uint64_t trialLeft;
    uint64_t searchRecalled;
    uint64_t trial = kNoMoveMemoTrial;
    bool idle;
    void reset();
};
extern NoMoveMemo noMoveMemo;

// A new help search: nothing remembered (the rules, the kinds and the options may differ), and
// a new trial.
void noMoveMemoNewSearch();

// hasNoMove of the search (search/children.h), remembered: 1 when the mover has no legal move.
int rememberedNoMove(Position* position, bool attacker, bool unguarded);

}  // namespace tavon
