/*
 * Settles by the problem's conditions whether a mate counts, from the finished child or beforehand
 * from the kind alone.
 */
#include "rules/drop_mate.h"

#include "problem/problem.h"
#include "problem/stipulation.h"

namespace tavon {

bool isRestrictedDrop(const MoveEntry* move) {
    return move && move->from == kNoSquare && move->kind != kNoKind && hasDropMateRestriction(move->kind);
}

bool dropMateRuleHolds(const Position* child) {
    bool restrictedDrop = isRestrictedDrop(child->lastMove);
    uint64_t conditions = problem.conditions;
    // Tested first, so it outranks the allowing conditions; a null lastMove fails here.
    if (conditions & kCondDropMate) return restrictedDrop;
    if (conditions & (kCondDropMateAllowed | kCondSimpleDropMate)) return true;
    return !restrictedDrop;
}

bool dropMateJudged(int kind) {
    // Ignores kCondDropMate, which existenceLeafLegal tests separately because it concerns
    // unrestricted kinds too.
    return hasDropMateRestriction(kind) && !(problem.conditions & (kCondSimpleDropMate | kCondDropMateAllowed));
}

}  // namespace tavon
