// The defender's refusals in an existence test, read off the parent's board without the list of
// its pieces. An existence test usually ends at its first legal candidate, most often a step of
// the king: listing every piece of the position (and the reaching pieces of both sides) for the
// few candidates before it costs more than the candidates themselves. This view keeps only what
// the defender's refusals read: the squares of the attacker's pieces, the defender's royal
// pieces and, once a candidate asks, the checking pieces with the squares that answer them.
//
// Every answer equals the one defenderSurelyRefused gives from the listed parent (the refused
// candidates are not made, so the counts of made moves rest on it): the same pieces in the same
// order, the same tests.
#pragma once

#include <cstdint>

#include "base/position.h"
#include "rules/parent_refusals.h"

namespace tavon {

struct ExistenceView {
    const Position* parent;        // the position described; null until the first candidate asks
    uint64_t attackerSquares[2];   // squares 0-63, 64-80 of the pieces with the attacker's owner bit
    int royalCount;                // the defender's royal pieces (owner bit set, neutral ones too)
    uint8_t royals[kSquareCount];  // in square order
    ParentRefusals refusals;       // the defender's part, filled when first asked
};

// The view of `parent` (its defender part not yet filled).
void describeParent(ExistenceView& view, const Position* parent);

// What the defender's refusal says of a candidate of the described parent.
enum class DefenderVerdict : uint8_t {
    Refused,  // defenderSurelyRefused refuses it
    Open,     // not refused: made and tested
    // Not refused, and a step of the defender's only royal piece onto a square no piece of the
    // attacker attacks once it stands there: the child's own check bit is surely 0.
    SafeKingStep,
};
DefenderVerdict defenderVerdict(ExistenceView& view, const MoveEntry* entries);
// The verdict on a step of a royal piece of the defender that is neither neutral nor able to
// promote, from `from` to `to` on the board, taking no royal piece: defenderVerdict's answer.
DefenderVerdict royalStepVerdict(ExistenceView& view, int from, int to);

// The squares on which a move of pieces that are neither royal nor neutral, taking no royal
// piece, may answer the parent's checks (a square of some checking piece's answers): a move that
// lands no piece on one of them is refused. False when that rule does not decide: no check, or
// too many checking pieces to keep.
bool checkAnswerSquares(ExistenceView& view, SquareBits& squares);

}  // namespace tavon
