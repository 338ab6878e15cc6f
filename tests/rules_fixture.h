// Shared set-up of the rules-engine tests: the standard kinds with their tables and operations,
// and small helpers to place pieces by their two-digit square numbers.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "base/position.h"
#include "rules/attacks.h"
#include "rules/kind_record.h"
#include "rules/make_move.h"

namespace tavon::test {

// 11 -> 0, 99 -> 80.
inline int sq(int number) { return (number / 10 - 1) * 9 + (number % 10 - 1); }

constexpr uint8_t A = kOwnerAttacker;
constexpr uint8_t D = kOwnerDefender;
constexpr uint8_t N = kOwnerNeutral;

struct Placed {
    int square;  // two-digit number
    uint8_t code;
};

inline Position board(std::initializer_list<Placed> pieces) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    for (const Placed& piece : pieces) p.board[sq(piece.square)] = piece.code;
    return p;
}

inline std::vector<int> squaresOf(const SquareSet& set) {
    std::vector<int> numbers;
    for (int s = 0; s < kSquareCount; ++s)
        if (squareSetHas(set, s)) numbers.push_back(squareNumber(s));
    return numbers;
}

// The rules engine as a solve sees it: standard kinds, move tables, operations.
inline void installRules() {
    catalogueState.reset();
    installStandardKinds();
    moveTables.reset();
    buildAllKindTables();
    registerBoardOperations();
    installOperations();
    moveRules.reset();
    rulesCounters.reset();
}

// Puts a catalogue entry into a fairy slot kind with extra attributes and rebuilds what depends on it.
inline void installFairy(int templateIndex, int kind, uint32_t extraAttributes = 0) {
    installKind(templateIndex, kind);
    kindRecord(kind)->attributes |= extraAttributes;
    buildKindTables(kind);
    installOperations();
}

// The neutral kinds the random-board tests mix in: a neutral rook, a neutral royal 鵬 and a
// neutral royal queen.
inline void installNeutralFairies() {
    installFairy(7, kFairy1, kAttrNeutral);
    installFairy(130, kFairy1 + 1, kAttrNeutral);
    installFairy(40, kFairy1 + 2, kAttrNeutral | kAttrRoyal);
}

// Scatters 2-11 pieces of the given kinds (neutral kinds stay neutral, the others go to either
// side) and 0-2 pits or rocks over the board, drawing from `pick` (pick(n): a number below n).
template <size_t KindCount, typename Pick>
void scatterPieces(Position& p, const uint8_t (&kinds)[KindCount], Pick& pick) {
    const uint8_t owners[] = {A, D, A, D};
    for (int i = 0, n = 2 + pick(10); i < n; ++i) {
        uint8_t kind = kinds[pick(KindCount)];
        uint8_t owner = kindRecord(kind)->attributes & kAttrNeutral ? N : owners[pick(4)];
        p.board[pick(kSquareCount)] = owner | kind;
    }
    for (int i = 0, n = pick(3); i < n; ++i) p.board[pick(kSquareCount)] = pick(2) ? kPit : kRock;
}

// The board entry moving the piece on `from` to `to`, taking what stands there when it is one
// of `enemy`'s pieces.
inline MoveEntry boardEntry(const Position& parent, int from, int to, uint8_t enemy) {
    uint8_t code = parent.board[to];
    uint8_t captured = (to != from && (code & enemy)) ? static_cast<uint8_t>(pieceKind(code)) : kNoKind;
    return MoveEntry{static_cast<uint8_t>(pieceKind(parent.board[from])),
                     static_cast<uint8_t>(from),
                     static_cast<uint8_t>(to),
                     captured,
                     0,
                     0,
                     1};
}

// A random candidate of `own`'s pieces into `entries` (room for 4), drawing from `pick`: the
// king on `king` stepping when `kingStep`, else one piece or a group of 2-4, from the board or
// now and then dropped (kinds from the first 7 of `kinds`), promotion left open at random.
// Answers the number of entries, 0 when none could be placed.
template <size_t KindCount, typename Pick>
int randomCandidate(const Position& parent, const uint8_t (&kinds)[KindCount], Pick& pick, uint8_t own, uint8_t enemy,
                    int king, bool kingStep, MoveEntry* entries) {
    int n = kingStep ? 1 : (pick(3) ? 1 : 2 + pick(3));
    bool drop = !kingStep && pick(4) == 0;
    int made = 0;
    for (int tries = 0; made < n && tries < 40; ++tries) {
        int from = kingStep ? king : (drop ? kNoSquare : pick(kSquareCount));
        int to = kingStep ? LeapTargets(kDefenderSide, kKing, from)[pick(8)] : pick(kSquareCount);
        if (!drop && !(parent.board[from] & own)) continue;
        if (drop ? parent.board[to] != kEmpty
                 : (to != from && parent.board[to] != kEmpty && !(parent.board[to] & enemy)))
            continue;
        if (to == from && n == 1) continue;
        bool repeated = false;
        for (int i = 0; i < made; ++i)
            repeated = repeated || (entries[i].from == from && !drop) || (entries[i].to == to && to != from);
        if (repeated) continue;
        if (drop)
            entries[made++] = MoveEntry{kinds[pick(7)], kNoSquare, static_cast<uint8_t>(to), kNoKind, 0, 0, 0};
        else
            entries[made++] = boardEntry(parent, from, to, enemy);
    }
    for (int i = 0; i < made; ++i) {
        entries[i].count = static_cast<uint8_t>(made);
        if (made > 1) entries[i].flags |= kEntryCompound;
        if (!drop && entries[i].to != entries[i].from && (kindAttributes(entries[i].kind) & kAttrMayPromote) && pick(2))
            entries[i].scratch |= kScratchPromotionOptional;
    }
    return made;
}

inline void clearAttackState(Position& p) {
    p.checkFlags = 0;
    squareSetClear(p.defenderCheckLine);
    squareSetClear(p.attackerCheckLine);
    p.attackerKingSquare = p.defenderKingSquare = kNoSquare;
}

}  // namespace tavon::test
