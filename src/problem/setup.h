// The problem checks and the solve set-up, run when the reader reaches the problem's terminator.
// They refuse illegal or unsupported problems, normalise the problem, decide who moves first,
// size the memory limits, allocate the per-ply arrays, make the root node with its position,
// prepare the keys, echo the problem and evaluate the root once.
#pragma once

#include <cstdint>

#include "base/position.h"

namespace tavon {

struct Node;

// Base kinds in the order of the piece-count check and of written hands, ended by 255.
extern const uint8_t HandKindOrder[14];

constexpr int kPlyMargin = 30;                // entries added to every per-ply array
constexpr uint32_t kPathTableMask = 0xFFFFF;  // path tables of 2^20 buckets

// The search switch bits are those of the options (frame/options.h).

// Counts of the pieces of the problem, printed with the problem and the statistics.
struct PieceTallies {
    // By base kind 1-15 (kinds in use and ordinary): all pieces, the attacker's, the defender's
    // (a neutral piece counts for the defender). For holdable kinds 1-14 the hands are included.
    int total[16];
    int attacker[16];
    int defender[16];
    // By kind 0-31: pieces on the board of each side.
    int attackerBoard[kKindCount];
    int defenderBoard[kKindCount];
};

// The moves shown last time for one ply (the monitor's previously shown line): up to 80 entries,
// the count in byte 6 of the first, the null move where nothing was shown.
struct ShownMoves {
    MoveEntry entries[80];
};
static_assert(sizeof(ShownMoves) == 560, "a previously shown record is 560 bytes");

struct EscapeTableSize {
    uint64_t entries;  // number of entries
    uint64_t buckets;  // number of buckets, a power of two
};

struct RoyalCounts {
    int defender;  // royal pieces with owner bit 6 (neutral included)
    int attacker;  // royal pieces with owner bit 7 (neutral included)
};
// Counts royal pieces by the kind table's royal attribute; the problem checks read the result.
RoyalCounts countRoyals(const Position& position);

struct SetupState {
    RoyalCounts royals;    // from countRoyals, step 1
    int largestKindTotal;  // largest number of pieces of one base kind
    PieceTallies tallies;
    uint8_t dropMateKinds[2];  // kinds whose drop may give the mate under 打歩 (1 and 255 at start)
    uint32_t totalPlies;       // T: single moves the per-ply arrays must hold
    uint16_t depthThreshold;   // T / 2 when that is at most 8, else T - 8 (escape-table reuse)

    // Memory status and limits (the limits themselves also go to the pools).
    uint64_t memoryTotal;      // installed physical memory
    uint64_t memoryAvailable;  // available physical memory
    uint64_t memoryReserve;    // bytes kept back from the total
    uint64_t generalLimit;
    uint64_t moveLimit;

    uint32_t searchSwitches;         // working copy of the /M and /X A switches, adjusted for the search
    EscapeTableSize attackerEscape;  // MHE
    EscapeTableSize defenderEscape;  // MYE

    // Per-ply arrays, T + 30 entries each.
    Position** positions;         // entry 0 the root position; best play fills 1 .. T + 29
    ShownMoves* shownMoves;       // previously shown line; record 1 starts with the null move
    Node** nodes;                 // entry 0 the root node
    char* solutionText;           // (T + 16) * 64 bytes
    const MoveEntry** finalLine;  // moves of the final search line
    Position blankPosition;       // a copy of the empty template kept for the output

    // Best-play tables: T + 1 proof and disproof numbers, 257 reference counters.
    uint32_t* proofNumbers;
    uint32_t* disproofNumbers;
    uint32_t* referenceCounts;

    Node* root;
    bool attackerFirst;      // the attacker makes the first move
    bool bestPlay;           // stipulation of the best-play family (# or S#)
    bool noCapture;          // 取禁: bit 0 of every new position's flags
    uint32_t rootPathIndex;  // (hand_key ^ low half of board_key) & 0xFFFFF, help play only
    bool rootPathDefender;   // the root's path table: the defender-to-move one

    void reset();  // back to the start-up state, giving the arrays back (tests, the editor)
};
extern SetupState setupState;

// The solve set-up, steps 17-27 of setupProblem (the per-ply arrays, the memory limits, the root
// node, the search arrays and switches, the root's keys, the echo and the root's evaluation, the
// search tables), needs the search's tables: it lives with the search (search/solve_setup.h) and
// is connected at start-up (connectLayers).
struct SetupHooks {
    int (*prepareSolve)(int displayMode) = nullptr;  // 0, or -1 when the problem is refused
};
extern SetupHooks setupHooks;

// The checks and set-up. displayMode is the writer's mode for the echo (kDisplayNormal, or
// kDisplayResume when a save file is being resumed). Answers 0 on success and -1 when the problem
// is refused (the message has been written). Failed allocations and a failed memory query end
// the run.
int setupProblem(int displayMode = 0);

// The parts, in their order, for callers and tests that need only some of them.
int checkProblemPieces();    // royal pieces, piece counts, capture rule, stipulation, neutrals
void computePieceTallies();  // tallies and the template's defender hand
void computeTotalPlies();    // T, the sequential start and startCount
int checkBoardRules();       // conditions on the kinds, dead pieces, 二歩, 三燕, drop-mate kinds

// The bucket count of an escape table: the configured count, except that the default count with
// more than 1,000,000 entries becomes the smallest power of two above min(entries / 10, 2^30).
uint64_t escapeBucketCount(uint64_t configuredBuckets, uint64_t entries);
// The smallest power of two greater than n (1 for n = 0).
uint64_t powerOfTwoAbove(uint64_t n);
// T / 2 when that is at most 8, else T - 8.
uint16_t depthThresholdFor(uint32_t totalPlies);

}  // namespace tavon
