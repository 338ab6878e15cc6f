// The solve set-up: what a problem that passed its checks needs before the search runs. The
// steps continue the numbering of setupProblem (problem/setup.h), whose last step hands over here.
#include "search/solve_setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "console/finish.h"
#include "console/output.h"
#include "console/platform.h"
#include "pieces/catalogue.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "rules/attacks.h"
#include "rules/make_move.h"
#include "search/escape_table.h"
#include "search/keys.h"
#include "search/path_table.h"
#include "search/pools.h"

namespace tavon {

namespace {

constexpr uint64_t kMegabyte = 1048576;
constexpr int kReferenceCounters = 257;

// Lets a check report and fail in one statement: the -1 makes checkRootCheckState fail, which in
// turn stops prepareSolve.
int refuse(const char* message) {
    reportProblemError(message);
    return -1;
}

// A zero-filled area of count records; a failure ends the run with the area's name.
template <typename T> T* allocateArea(size_t count, const char* areaName) {
    // calloc may answer null for zero records, which the next line would take for exhausted
    // memory, so an empty area still asks for one record.
    void* area = std::calloc(count == 0 ? 1 : count, sizeof(T));
    if (!area) fatalAllocation(areaName);
    return static_cast<T*>(area);
}

// A started megabyte counts whole: 1 byte gives 1, 1048576 bytes give 1 and 1048577 give 2, while
// zero stays 0.
uint64_t megabytesRoundedUp(uint64_t bytes) { return (bytes + kMegabyte - 1) / kMegabyte; }

void printMemoryLine(const char* format, uint64_t bytes) {
    char text[kCountTextSize];
    out_printf(format, formatCount(megabytesRoundedUp(bytes), text));
}

// The per-ply arrays of every run.
void allocatePlyArrays(uint32_t plies) {
    size_t slots = plies + kPlyMargin;
    setupState.positions = allocateArea<Position*>(slots, "局面構造体ポインタ配列領域");
    setupState.shownMoves = allocateArea<ShownMoves>(slots, "前表示手構造体ポインタ配列領域");
    setupState.shownMoves[1].entries[0] = kNullMove;
}

// The memory status and the two byte limits.
void setMemoryLimits() {
    MemoryStatus status;
    // Cleared first so that the number in the message cannot be left over from an earlier call.
    errno = 0;
    if (!queryMemoryStatus(status)) {
        err_printf("GlobalMemoryStatusEx() エラー - %d...\n", errno);
        finish(9);
    }
    setupState.memoryTotal = status.total;
    setupState.memoryAvailable = status.available;
    // A negative option counts as no reserve; cast directly, it would wrap to a huge unsigned
    // value and use up the whole total below.
    setupState.memoryReserve = options.memoryReserve < 0 ? 0 : static_cast<uint64_t>(options.memoryReserve);
    // A reserve larger than the machine leaves nothing rather than wrapping round to everything.
    uint64_t reserve = setupState.memoryReserve;
    uint64_t totalLessReserve = status.total > reserve ? status.total - reserve : 0;
    // The general limit starts from a different figure in each case: with this option it is the
    // installed memory less the reserve, otherwise the memory available now with no reserve taken
    // off. The move limit is the installed memory less the reserve either way.
    if (options.x.M) {
        setupState.generalLimit = totalLessReserve;
        printMemoryLine("搭載メモリ：%7sMB\n", status.total);
        printMemoryLine("空きメモリ：%7sMB\n", status.available);
        printMemoryLine("使用制限値：%7sMB\n", setupState.generalLimit);
        out_puts("\n");
    } else {
        setupState.generalLimit = status.available;
    }
    setupState.moveLimit = totalLessReserve;
    // The pools check these limits before taking a chunk, so they must be in place before makeRoot
    // asks for the first node.
    pools.generalLimit = setupState.generalLimit;
    pools.moveLimit = setupState.moveLimit;
}

// The root node with its position and the side to move.
void makeRoot() {
    Node* root = node_alloc(1);
    Position* position = nodePosition(root);
    root->move = &nullMoveEntry;
    // The copy overwrites the whole record, so the pool link and last move are set after it. A
    // position in use must not carry a free list link.
    std::memcpy(position, &problem.position, sizeof *position);
    position->poolLink = nullptr;
    position->lastMove = &nullMoveEntry;
    setupState.positions[0] = position;
    setupState.root = root;

    setupState.noCapture = (problem.conditions & kCondNoCapture) != 0;
    moveRules.positionFlags = setupState.noCapture ? kFlagNoCapture : 0;
    // The root is copied from the problem and not produced by a move, so it gets the flag directly
    // here.
    if (setupState.noCapture) position->flags |= kFlagNoCapture;
    moveRules.attackerMayNotCapture = (problem.conditions & kCondCaptureGroup) != 0;
    // Either of two conditions bars the defender from capturing, while the attacker's ban depends
    // on kCondCaptureGroup alone.
    moveRules.defenderMayNotCapture = (problem.conditions & (kCondNoCapture | kCondAbsoluteNoCapture)) != 0;
    moveRules.symmetryCheck = options.x.S;

    setupState.attackerFirst = attackerMovesFirst(problem.stipulation, problem.moveCount);
    // The bit is set or cleared explicitly because the copied flags may hold either value.
    if (setupState.attackerFirst) {
        position->flags &= ~kFlagDefenderToMove;
    } else {
        position->flags |= kFlagDefenderToMove;
    }
}

// The search arrays.
void allocateSearchArrays(uint32_t plies) {
    size_t slots = plies + kPlyMargin;
    // Slot 0 already holds the root, so filling starts at ply 1. For help play these slots stay
    // null from the zero-filled area.
    if (setupState.bestPlay) {
        for (size_t ply = 1; ply < slots; ++ply) setupState.positions[ply] = position_alloc();
    }
    setupState.nodes = allocateArea<Node*>(slots, "作業用ノード構造体配列領域");
    setupState.nodes[0] = setupState.root;
    // Reserves 64 bytes for each ply and for 16 more: 9 plies give 25 * 64 = 1600 bytes.
    setupState.solutionText = allocateArea<char>((plies + 16) * size_t{64}, "詰手順編集領域");
    setupState.blankPosition = emptyTemplate;
    setupState.finalLine = allocateArea<const MoveEntry*>(slots, "最終検索手順用手構造体配列領域");
}

// The search switches.
void setSearchSwitches() {
    uint32_t switches = options.searchSwitches;
    // Best play keeps at most these three switches and drops whatever else the options asked for.
    if (setupState.bestPlay) {
        switches &= kSearchHAS | kSearchYAS | kSearchXA;
    } else {
        switches |= kSearchAttackerSearchBit | kSearchDefenderSearchBit;
        // The tables come on by default only when neither named flag is set; otherwise their bits
        // stay as the options left them.
        if (!options.mheNamed && !options.myeNamed)
            switches |= (kSearchAttackerTable | kSearchDefenderTable) & ~options.tablesSwitchedOff;
    }
    // Has to follow the branch above, which turns both search bits on for help play; done earlier,
    // the clearing would be undone.
    if (switches & kSearchHAS) switches &= ~kSearchAttackerSearchBit;
    if (switches & kSearchYAS) switches &= ~kSearchDefenderSearchBit;
    setupState.searchSwitches = switches;
}

// The keys of the root.
void setRootKeys() {
    Node* root = setupState.root;
    Position* position = nodePosition(root);
    if (setupState.bestPlay) options.x.T = true;
    prepareKeyTables();
    // Writes both keys into the position. The node's copies and the path table bucket are taken
    // from them, so this comes first.
    keys_full(*position);
    root->board_key = position->board_key;
    root->hand_key = position->hand_key;
    if (!setupState.bestPlay) {
        setupState.rootPathIndex = keyBucket(position->board_key, position->hand_key, kPathTableMask);
        setupState.rootPathDefender = !setupState.attackerFirst;
        path_enter_root(*position, setupState.rootPathIndex, setupState.rootPathDefender);
    }
}

// The echo and the first evaluation of the root.
void evaluateRoot(int displayMode) {
    Position* position = nodePosition(setupState.root);
    writeProblemDisplay(stdout, displayMode);
    // The operations are in place before the first attack pass, and the check state is reset
    // before that pass fills it. checkRootCheckState then reads the flags it leaves.
    installOperations();
    testSymmetry(*position);
    resetCheckState(position);
    computeAttacks(position);
}

// The check state of the root.
int checkRootCheckState() {
    uint8_t checks = nodePosition(setupState.root)->checkFlags;
    // The side that is not to move may not stand in check, since its king could be captured at
    // once.
    if (setupState.attackerFirst) {
        if (checks & kCheckDefenderKing) return refuse("攻方開始：受方玉既王手");
    } else {
        if (checks & kCheckAttackerKing) return refuse("受方開始：攻方王既王手");
        // With no moves left to play, the position itself has to be the mate, and there is no mate
        // without a check on the defender's king.
        if (!(checks & kCheckDefenderKing) && problem.moveCount == 0) return refuse("詰手数エラー");
    }
    return 0;
}

// The tables of the search; for help play the escape tables with the sizes fixed here.
void prepareSearchTables(uint32_t plies) {
    if (setupState.bestPlay) {
        setupState.proofNumbers = allocateArea<uint32_t>(plies + 1, "証明数配列領域");
        setupState.disproofNumbers = allocateArea<uint32_t>(plies + 1, "反証数配列領域");
        setupState.referenceCounts = allocateArea<uint32_t>(kReferenceCounters, "局面参照回数配列領域");
        return;
    }
    setupState.attackerEscape.entries = static_cast<uint64_t>(options.mheEntries);
    // The bucket count is derived from the entry count, so entries is stored first; both sizes
    // must be final before allocateEscapeTables runs.
    setupState.attackerEscape.buckets = escapeBucketCount(static_cast<uint64_t>(options.mheBuckets),
                                                          setupState.attackerEscape.entries);
    setupState.defenderEscape.entries = static_cast<uint64_t>(options.myeEntries);
    setupState.defenderEscape.buckets = escapeBucketCount(static_cast<uint64_t>(options.myeBuckets),
                                                          setupState.defenderEscape.entries);
    allocateEscapeTables();
}

}  // namespace

// The order matters: bestPlay steers several later steps, the limits precede the first pool
// request, and the side to move is fixed before the root's check state is judged. Of these steps
// only that judgement makes it return -1; a failed area allocation ends the run instead.
int prepareSolve(int displayMode) {
    uint32_t plies = setupState.totalPlies;
    setupState.bestPlay = (problem.stipulation & kStipBestPlay) != 0;
    pools.bestPlay = setupState.bestPlay;
    allocatePlyArrays(plies);
    setMemoryLimits();
    makeRoot();
    allocateSearchArrays(plies);
    setSearchSwitches();
    setRootKeys();
    evaluateRoot(displayMode);
    if (checkRootCheckState() != 0) return -1;
    prepareSearchTables(plies);
    setupState.depthThreshold = depthThresholdFor(plies);
    return 0;
}

}  // namespace tavon
