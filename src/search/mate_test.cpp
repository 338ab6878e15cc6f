// Mate legality and acceptance. Both read the first entry of the move that reached the position,
// so a compound drop of several pieces of a restricted kind counts as one drop of that kind.
#include "search/mate_test.h"

#include "pieces/catalogue.h"
#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/drop_mate.h"

namespace tavon {

namespace {

int attackerHandTotal(const Position* position) {
    int total = 0;
    for (int kind = 1; kind < kHandSize; ++kind) total += position->attackerHand[kind];
    return total;
}

int ownedPiecesOnBoard(const Position* position) {
    int count = 0;
    for (int square = 0; square < kSquareCount; ++square) {
        if (position->board[square] & kOwnerMask) ++count;
    }
    return count;
}

}  // namespace

int mate_legal(const Position* position) { return dropMateRuleHolds(position) ? kLegal : kIllegal; }

bool mateLegalHook(const Position* position) { return dropMateRuleHolds(position); }

int mate_accepted(Position* position) {
    uint64_t conditions = problem.conditions;
    int moveCount = problem.moveCount;
    // The mate squares: the mated king on the first, the other king on the second if given.
    if (conditions & kCondPosition) {
        bool defenderMated = (position->flags & kFlagDefenderToMove) != 0;
        int mated = defenderMated ? position->defenderKingSquare : position->attackerKingSquare;
        int other = defenderMated ? position->attackerKingSquare : position->defenderKingSquare;
        if (mated != problem.positionSquares[0]) return kIllegal;
        if (problem.positionSquares[1] != kNoSquare && other != problem.positionSquares[1]) return kIllegal;
    }
    // Exact count.
    if ((conditions & kCondExactCount) && position->ply != moveCount) return kIllegal;
    // No leftover pieces.
    if ((conditions & kCondNoLeftover) && attackerHandTotal(position) != 0) return kIllegal;
    // Smoke: at most three pieces left on the board and in the attacker's hand.
    if ((conditions & kCondSmoke) && ownedPiecesOnBoard(position) + attackerHandTotal(position) > kSmokePieceLimit)
        return kIllegal;
    // Every drop mate allowed.
    if (conditions & kCondDropMateAllowed) return kLegal;
    bool pawnDropGoal = (conditions & (kCondDropMate | kCondSimpleDropMate)) != 0;
    // A stalemate needs no drop-mate judgement unless the goal is a pawn-drop mate.
    if ((problem.stipulation & kStipHelpSelfStalemate) && !pawnDropGoal) return kLegal;
    // Nothing was played.
    if (position->ply == 0) return kIllegal;
    // The drop-mate conditions; a rejected move is marked so that no escape is stored for it.
    bool drop = isRestrictedDrop(position->lastMove);
    bool rejected = pawnDropGoal ? (!drop || moveCount == 0) : drop;
    if (rejected) {
        const_cast<MoveEntry*>(position->lastMove)->scratch |= kScratchRejectionMark;
        return kIllegal;
    }
    return kLegal;
}

}  // namespace tavon
