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

inline void clearAttackState(Position& p) {
    p.checkFlags = 0;
    squareSetClear(p.defenderCheckLine);
    squareSetClear(p.attackerCheckLine);
    p.attackerKingSquare = p.defenderKingSquare = kNoSquare;
}

}  // namespace tavon::test
