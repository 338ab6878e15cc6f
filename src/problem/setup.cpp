// The problem checks and the solve set-up. The steps run in a fixed order and the first refusal
// ends them; allocations made before a refusal stay (the process ends soon after). Every failed
// allocation ends the run through fatalAllocation with the name of its area.
#include "problem/setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "console/finish.h"
#include "base/settings.h"
#include "console/platform.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "problem/given_moves.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/stipulation.h"
#include "problem/writer.h"

namespace tavon {

const uint8_t HandKindOrder[14] = {7, 6, 5, 4, 3, 2, 1, 8, 9, 10, 11, 12, 13, kKindListEnd};

SetupState setupState;
SetupHooks setupHooks;

namespace {

constexpr int kMaxKindTotal = 80;

void resetTallies(PieceTallies& tallies) { std::memset(&tallies, 0, sizeof tallies); }

bool inUseOrdinary(const PieceKind* kind) { return hasAttr(kind, kAttrInUse | kAttrOrdinary); }

int refuse(const char* message) {
    reportProblemError(message);
    return -1;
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

RoyalCounts countRoyals(const Position& position) {
    RoyalCounts counts{0, 0};
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = position.board[square];
        if (code == 0) continue;
        const PieceKind* kind = kindRecord(pieceKind(code));
        if (!kind || !(kind->attributes & kAttrRoyal)) continue;
        if (code & kOwnerDefender) ++counts.defender;
        if (code & kOwnerAttacker) ++counts.attacker;
    }
    return counts;
}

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
    bool helpSelfInOne = (problem.stipulation & (kStipHelpSelfMate | kStipHelpSelfStalemate)) && problem.moveCount == 1;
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

int setupProblem(int displayMode) {
    if (checkProblemPieces() != 0) return -1;                                             // steps 1-5
    computePieceTallies();                                                                // step 6
    computeTotalPlies();                                                                  // steps 7-8
    if (readGivenMoves() != 0) return -1;                                                 // step 9
    if (options.runMode == kRunModeBatch || options.runMode == kRunModeEditor) return 0;  // step 10
    if (checkBoardRules() != 0) return -1;                                                // steps 11-15
    pairNeutralTwins();                                                                   // step 16
    return setupHooks.prepareSolve ? setupHooks.prepareSolve(displayMode) : 0;            // steps 17-27
}

}  // namespace tavon
