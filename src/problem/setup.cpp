// The problem checks and the solve set-up. The steps run in a fixed order and the first refusal
// ends them; allocations made before a refusal stay (the process ends soon after). Every failed
// allocation ends the run through fatalAllocation with the name of its area.
#include "problem/setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "frame/finish.h"
#include "frame/options.h"
#include "frame/platform.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "problem/given_moves.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "rules/attacks.h"
#include "rules/make_move.h"
#include "search/escape_table.h"
#include "search/keys.h"
#include "search/path_table.h"
#include "search/pools.h"

namespace tavon {

const uint8_t HandKindOrder[14] = {7, 6, 5, 4, 3, 2, 1, 8, 9, 10, 11, 12, 13, kKindListEnd};

SetupState setupState;

namespace {

constexpr uint8_t kRunModeBatch = 8;
constexpr uint8_t kRunModeEditor = 9;
constexpr int kMaxKindTotal = 80;
constexpr uint64_t kMegabyte = 1048576;
constexpr int kReferenceCounters = 257;

void resetTallies(PieceTallies& tallies) { std::memset(&tallies, 0, sizeof tallies); }

bool inUseOrdinary(const PieceKind* kind) { return hasAttr(kind, kAttrInUse | kAttrOrdinary); }

int refuse(const char* message) {
    reportProblemError(message);
    return -1;
}

// A zero-filled area of count records; a failure ends the run with the area's name.
template <typename T>
T* allocateArea(size_t count, const char* areaName) {
    void* area = std::calloc(count == 0 ? 1 : count, sizeof(T));
    if (!area) fatalAllocation(areaName);
    return static_cast<T*>(area);
}

uint64_t megabytesRoundedUp(uint64_t bytes) { return (bytes + kMegabyte - 1) / kMegabyte; }

void printMemoryLine(const char* format, uint64_t bytes) {
    char text[kCountTextSize];
    out_printf(format, formatCount(megabytesRoundedUp(bytes), text));
}

// The per-column key of a piece: the catalogue entry its template was copied from, else its
// template index.
int columnRuleKey(const PieceKind* kind) {
    int index = kind->templateIndex;
    if (index >= 1 && index < kTemplateCount + 1 && pieceCatalogue[index].origin >= 0) {
        return pieceCatalogue[index].origin;
    }
    return index;
}

// Counts, for the piece on square, the other pieces of its column that share an owner bit with
// it and have the same key.
int columnMates(const Position& position, int square) {
    uint8_t code = position.board[square];
    const PieceKind* kind = kindRecord(pieceKind(code));
    int key = columnRuleKey(kind);
    int column = squareColumn(square);
    int mates = 0;
    for (int row = 0; row < 9; ++row) {
        int other = squareAt(column, row);
        if (other == square) continue;
        uint8_t otherCode = position.board[other];
        if ((otherCode & code & kOwnerMask) == 0) continue;
        const PieceKind* otherKind = kindRecord(pieceKind(otherCode));
        if (otherKind && columnRuleKey(otherKind) == key) ++mates;
    }
    return mates;
}

// Does the piece rule of the attribute (one per column, two per column) fail on this board?
bool columnRuleBroken(const Position& position, uint32_t attribute, int allowedMates) {
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = position.board[square];
        if ((code & kOwnerMask) == 0) continue;
        const PieceKind* kind = kindRecord(pieceKind(code));
        if (!hasAttr(kind, kAttrOrdinary | attribute)) continue;
        if (columnMates(position, square) > allowedMates) return true;
    }
    return false;
}

}  // namespace

void SetupState::reset() {
    std::free(positions);
    std::free(shownMoves);
    std::free(nodes);
    std::free(solutionText);
    std::free(finalLine);
    std::free(proofNumbers);
    std::free(disproofNumbers);
    std::free(referenceCounts);
    std::memset(this, 0, sizeof *this);
}

uint64_t powerOfTwoAbove(uint64_t n) {
    uint64_t power = 1;
    while (power <= n) power <<= 1;
    return power;
}

uint64_t escapeBucketCount(uint64_t configuredBuckets, uint64_t entries) {
    if (configuredBuckets != static_cast<uint64_t>(kEscapeBucketsDefault) ||
        entries <= static_cast<uint64_t>(kEscapeEntriesDefault)) {
        return configuredBuckets;
    }
    uint64_t wanted = entries / 10;
    if (wanted > static_cast<uint64_t>(kEscapeBucketsMax)) wanted = kEscapeBucketsMax;
    return powerOfTwoAbove(wanted);
}

uint16_t depthThresholdFor(uint32_t totalPlies) {
    uint32_t half = totalPlies / 2;
    return static_cast<uint16_t>(half <= 8 ? half : totalPlies - 8);
}

// Steps 1-5: royal pieces, piece counts, the capture rule, the stipulation, neutral pieces.
int checkProblemPieces() {
    Position& position = problem.position;
    setupState.royals = countRoyals(position);
    bool helpSelfInOne =
        (problem.stipulation & (kStipHelpSelfMate | kStipHelpSelfStalemate)) && problem.moveCount == 1;
    if (setupState.royals.defender == 0 && !helpSelfInOne) return refuse("受方王属性駒なし");

    setupState.largestKindTotal = 0;
    for (const uint8_t* k = HandKindOrder; *k != kKindListEnd; ++k) {
        int kind = *k;
        PieceKind* record = kindRecord(kind);
        if (!inUseOrdinary(record)) continue;
        if (position.defenderHand[kind] < 0) {
            // A standard piece beyond the standard set is only possible with a hand written out.
            if (!problem.explicitDefenderHand && record->templateIndex <= 7) return refuse("駒数非標準");
            position.defenderHand[kind] = 0;
        }
        int total = position.defenderHand[kind] + position.attackerHand[kind];
        for (int square = 0; square < kSquareCount; ++square) {
            if (baseKind(position.board[square]) == kind) ++total;
        }
        if (total > setupState.largestKindTotal) setupState.largestKindTotal = total;
        if (options.runMode != kRunModeEditor && total == 0) {
            // Not in this problem: no tables, no drops, no key rows are asked for it.
            record->attributes &= ~kAttrInUse;
            if (kind < kHandSize) removeHoldableKind(kind);
        }
    }
    if (setupState.largestKindTotal > kMaxKindTotal) return refuse("★同種駒数81以上は未サポート");

    if ((problem.conditions & kCondCaptureRule) == 0) return refuse("★ボカスカ専用プログラムです");
    if ((problem.stipulation & kStipSolved) == 0) {
        return refuse("★とりあえず、協力（自玉）詰、最善（自玉）詰以外は未サポート");
    }
    if ((problem.stipulation & kStipBestPlay) && problem.hasNeutral) return refuse("最善系では、中立駒は未サポート");
    return 0;
}

// Step 6: the tallies, and the template's defender hand for a problem built later in this run.
void computePieceTallies() {
    Position& position = problem.position;
    PieceTallies& tallies = setupState.tallies;
    resetTallies(tallies);
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = position.board[square];
        uint8_t owner = code & kOwnerMask;
        if (owner == 0) continue;
        bool attackers = owner == kOwnerAttacker;
        if (attackers) {
            ++tallies.attackerBoard[pieceKind(code)];
        } else {
            ++tallies.defenderBoard[pieceKind(code)];
        }
        int base = baseKind(code);
        if (!inUseOrdinary(kindRecord(base))) continue;
        ++tallies.total[base];
        if (attackers) {
            ++tallies.attacker[base];
        } else {
            ++tallies.defender[base];
        }
    }
    for (int kind = 1; kind < kHandSize; ++kind) {
        const PieceKind* record = kindRecord(kind);
        if (!inUseOrdinary(record)) continue;
        if (record->attributes & kAttrHoldable) {
            tallies.total[kind] += position.attackerHand[kind] + position.defenderHand[kind];
            tallies.attacker[kind] += position.attackerHand[kind];
            tallies.defender[kind] += position.defenderHand[kind];
            emptyTemplate.defenderHand[kind] = static_cast<int8_t>(tallies.total[kind]);
        } else {
            position.defenderHand[kind] = 0;
            emptyTemplate.defenderHand[kind] = 0;  // a piece that may not be held is never in a hand
        }
    }
}

// Steps 7-8: total plies, the sequential start and the start count.
void computeTotalPlies() {
    if ((problem.stipulation & kStipBestPlay) == 0) options.XXD = 0;
    setupState.totalPlies = static_cast<uint32_t>(options.XXD) + problem.moveCount;
    if (problem.seqTo != 0) {
        setupState.totalPlies = problem.seqTo;
        if (problem.seqFrom != 0) {
            problem.moveCount = problem.seqFrom;
        } else {
            problem.moveCount = (problem.seqTo % 2 == 1) ? 1 : 2;
        }
    }
    problem.startCount = problem.moveCount;
}

// Steps 11-15: the conditions applied to the kinds, dead pieces, 二歩, 三燕, drop-mate kinds.
int checkBoardRules() {
    const Position& position = problem.position;
    if (problem.conditions & kCondNoPromotion) {
        for (int kind = 1; kind < kHandSize; ++kind) {
            PieceKind* record = kindRecord(kind);
            if (record && (record->attributes & kAttrMayPromote)) {
                record->attributes = (record->attributes & ~kAttrMayPromote) | kAttrPromotionForbidden;
            }
        }
    } else if (problem.conditions & kCondAbsoluteNoPromotion) {
        for (int kind = 1; kind < kHandSize; ++kind) {
            PieceKind* record = kindRecord(kind);
            if (record) record->attributes &= ~kAttrMayPromote;
        }
    }
    if (problem.conditions & kCondDropMateAllowed) {
        for (const uint8_t* k = MovableKinds; *k != kKindListEnd; ++k) {
            PieceKind* record = kindRecord(*k);
            if (record) record->attributes &= ~kAttrNoDropMate;
        }
    }

    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = position.board[square];
        uint8_t owner = code & kOwnerMask;
        if (owner == 0) continue;
        const PieceKind* record = kindRecord(pieceKind(code));
        if (!hasAttr(record, kAttrOrdinary | kAttrDeadSquares)) continue;
        int side = owner == kOwnerDefender ? kDefenderSide : kAttackerSide;  // neutral: attacker's
        if (!mayStand(side, pieceKind(code), square)) return refuse("行き処のない駒");
    }
    if (columnRuleBroken(position, kAttrOnePerColumn, 0)) return refuse("二歩");
    if (columnRuleBroken(position, kAttrTwoPerColumn, 1)) return refuse("三燕");

    setupState.dropMateKinds[0] = kPawn;
    setupState.dropMateKinds[1] = kNoKind;
    if (problem.conditions & kCondDropMate) {
        int found = 0;
        for (int kind = 1; kind <= kFairy6; ++kind) {
            if (!hasAttr(kindRecord(kind), kAttrInUse | kAttrOrdinary | kAttrHoldable | kAttrNoDropMate)) continue;
            if (found == 2) return refuse("打歩詰対象駒３種以上");
            setupState.dropMateKinds[found++] = static_cast<uint8_t>(kind);
        }
    }
    return 0;
}

namespace {

// Step 17: the per-ply arrays of every run.
void allocatePlyArrays(uint32_t plies) {
    size_t slots = plies + kPlyMargin;
    setupState.positions = allocateArea<Position*>(slots, "局面構造体ポインタ配列領域");
    setupState.shownMoves = allocateArea<ShownMoves>(slots, "前表示手構造体ポインタ配列領域");
    setupState.shownMoves[1].entries[0] = kNullMove;
}

// Step 18: the memory status and the two byte limits.
void setMemoryLimits() {
    MemoryStatus status;
    errno = 0;
    if (!queryMemoryStatus(status)) {
        err_printf("GlobalMemoryStatusEx() エラー - %d...\n", errno);
        finish(9);
    }
    setupState.memoryTotal = status.total;
    setupState.memoryAvailable = status.available;
    setupState.memoryReserve = options.memoryReserve < 0 ? 0 : static_cast<uint64_t>(options.memoryReserve);
    // A reserve larger than the machine leaves nothing rather than wrapping round to everything.
    uint64_t reserve = setupState.memoryReserve;
    uint64_t totalLessReserve = status.total > reserve ? status.total - reserve : 0;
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
    pools.generalLimit = setupState.generalLimit;
    pools.moveLimit = setupState.moveLimit;
}

// Steps 19-20: the root node with its position and the side to move.
void makeRoot() {
    Node* root = node_alloc(1);
    Position* position = nodePosition(root);
    root->move = &nullMoveEntry;
    std::memcpy(position, &problem.position, sizeof *position);
    position->poolLink = nullptr;
    position->lastMove = &nullMoveEntry;
    setupState.positions[0] = position;
    setupState.root = root;

    setupState.noCapture = (problem.conditions & kCondNoCapture) != 0;
    moveRules.positionFlags = setupState.noCapture ? kFlagNoCapture : 0;
    if (setupState.noCapture) position->flags |= kFlagNoCapture;
    moveRules.attackerMayNotCapture = (problem.conditions & kCondCaptureGroup) != 0;
    moveRules.defenderMayNotCapture = (problem.conditions & (kCondNoCapture | kCondAbsoluteNoCapture)) != 0;
    moveRules.symmetryCheck = options.x.S;

    setupState.attackerFirst = attackerMovesFirst(problem.stipulation, problem.moveCount);
    if (setupState.attackerFirst) {
        position->flags &= ~kFlagDefenderToMove;
    } else {
        position->flags |= kFlagDefenderToMove;
    }
}

// Step 21: the search arrays.
void allocateSearchArrays(uint32_t plies) {
    size_t slots = plies + kPlyMargin;
    if (setupState.bestPlay) {
        for (size_t ply = 1; ply < slots; ++ply) setupState.positions[ply] = position_alloc();
    }
    setupState.nodes = allocateArea<Node*>(slots, "作業用ノード構造体配列領域");
    setupState.nodes[0] = setupState.root;
    setupState.solutionText = allocateArea<char>((plies + 16) * size_t{64}, "詰手順編集領域");
    setupState.blankPosition = emptyTemplate;
    setupState.finalLine = allocateArea<const MoveEntry*>(slots, "最終検索手順用手構造体配列領域");
}

// Step 22: the search switches.
void setSearchSwitches() {
    uint32_t switches = options.searchSwitches;
    if (setupState.bestPlay) {
        switches &= kSearchHAS | kSearchYAS | kSearchXA;
    } else {
        switches |= kSearchAttackerSearchBit | kSearchDefenderSearchBit;
        if (!options.mheNamed && !options.myeNamed)
            switches |= (kSearchAttackerTable | kSearchDefenderTable) & ~options.tablesSwitchedOff;
    }
    if (switches & kSearchHAS) switches &= ~kSearchAttackerSearchBit;
    if (switches & kSearchYAS) switches &= ~kSearchDefenderSearchBit;
    setupState.searchSwitches = switches;
}

// Step 23: the keys of the root.
void setRootKeys() {
    Node* root = setupState.root;
    Position* position = nodePosition(root);
    if (setupState.bestPlay) options.x.T = true;
    prepareKeyTables();
    keys_full(*position);
    root->board_key = position->board_key;
    root->hand_key = position->hand_key;
    if (!setupState.bestPlay) {
        setupState.rootPathIndex = keyBucket(position->board_key, position->hand_key, kPathTableMask);
        setupState.rootPathDefender = !setupState.attackerFirst;
        path_enter_root(*position, setupState.rootPathIndex, setupState.rootPathDefender);
    }
}

// Step 24: echo and the first evaluation of the root.
void evaluateRoot(int displayMode) {
    Position* position = nodePosition(setupState.root);
    writeProblemDisplay(stdout, displayMode);
    installOperations();
    testSymmetry(*position);
    position->checkFlags = 0;
    squareSetClear(position->defenderCheckLine);
    squareSetClear(position->attackerCheckLine);
    position->attackerKingSquare = kNoSquare;
    position->defenderKingSquare = kNoSquare;
    computeAttacks(position);
}

// Step 25: the check state of the root.
int checkRootCheckState() {
    uint8_t checks = nodePosition(setupState.root)->checkFlags;
    if (setupState.attackerFirst) {
        if (checks & kCheckDefenderKing) return refuse("攻方開始：受方玉既王手");
    } else {
        if (checks & kCheckAttackerKing) return refuse("受方開始：攻方王既王手");
        if (!(checks & kCheckDefenderKing) && problem.moveCount == 0) return refuse("詰手数エラー");
    }
    return 0;
}

// Step 26: the tables of the search; for help play the escape tables with the sizes fixed here.
void prepareSearchTables(uint32_t plies) {
    if (setupState.bestPlay) {
        setupState.proofNumbers = allocateArea<uint32_t>(plies + 1, "証明数配列領域");
        setupState.disproofNumbers = allocateArea<uint32_t>(plies + 1, "反証数配列領域");
        setupState.referenceCounts = allocateArea<uint32_t>(kReferenceCounters, "局面参照回数配列領域");
        return;
    }
    setupState.attackerEscape.entries = static_cast<uint64_t>(options.mheEntries);
    setupState.attackerEscape.buckets =
        escapeBucketCount(static_cast<uint64_t>(options.mheBuckets), setupState.attackerEscape.entries);
    setupState.defenderEscape.entries = static_cast<uint64_t>(options.myeEntries);
    setupState.defenderEscape.buckets =
        escapeBucketCount(static_cast<uint64_t>(options.myeBuckets), setupState.defenderEscape.entries);
    allocateEscapeTables();
}

}  // namespace

int setupProblem(int displayMode) {
    if (checkProblemPieces() != 0) return -1;                 // steps 1-5
    computePieceTallies();                                     // step 6
    computeTotalPlies();                                       // steps 7-8
    if (readGivenMoves() != 0) return -1;                      // step 9
    if (options.runMode == kRunModeBatch || options.runMode == kRunModeEditor) return 0;  // step 10
    if (checkBoardRules() != 0) return -1;                     // steps 11-15
    pairNeutralTwins();                                        // step 16

    uint32_t plies = setupState.totalPlies;
    setupState.bestPlay = (problem.stipulation & kStipBestPlay) != 0;
    pools.bestPlay = setupState.bestPlay;
    allocatePlyArrays(plies);                                  // step 17
    setMemoryLimits();                                         // step 18
    makeRoot();                                                // steps 19-20
    allocateSearchArrays(plies);                               // step 21
    setSearchSwitches();                                       // step 22
    setRootKeys();                                             // step 23
    evaluateRoot(displayMode);                                 // step 24
    if (checkRootCheckState() != 0) return -1;                 // step 25
    prepareSearchTables(plies);                                // step 26
    setupState.depthThreshold = depthThresholdFor(plies);      // step 27
    return 0;
}

}  // namespace tavon
