// The drop-mate rule. A kind with the drop-mate restriction (the pawn and the kinds defined like
// it) may not give mate by being dropped; 打歩可 (!AF) and 単純打歩 (!SF) allow every mate, and
// under 打歩 (!F) only a mate given by such a drop counts. The first entry of a move decides, so a
// drop of several pieces of a restricted kind is one drop of that kind.
#pragma once

#include "base/position.h"
#include "rules/kind_record.h"

namespace tavon {

inline bool hasDropMateRestriction(int kind) { return (kindAttributes(kind) & kAttrNoDropMate) != 0; }

// A drop of a kind with the drop-mate restriction.
bool isRestrictedDrop(const MoveEntry* move);

// The mate given by the move that reached child obeys the rule of the conditions in force.
bool dropMateRuleHolds(const Position* child);

// A mate given by a move of this kind is judged by the rule: the kind is restricted and the
// conditions do not allow every mate.
bool dropMateJudged(int kind);

}  // namespace tavon
