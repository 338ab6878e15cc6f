// Expansion under the capture rule: every piece of one kind moves by the same vector at
// once and every piece of a kind in hand is dropped at once. These are the kind operations
// 9-16 (expand and existence, leap and ride, per side), the drop enumerations and finishers.
#pragma once

#include "rules/gen_context.h"

namespace tavon {

// Kind operations 9-16. The expansions return 0; the existence operations answer 0 as soon as
// a legal move exists and 1 when they found none.
int expandLeapAttacker(GenContext* context, Position* position, MoveEntry* entries);
int expandRideAttacker(GenContext* context, Position* position, MoveEntry* entries);
int expandLeapDefender(GenContext* context, Position* position, MoveEntry* entries);
int expandRideDefender(GenContext* context, Position* position, MoveEntry* entries);
int existsLeapAttacker(GenContext* context, Position* position, MoveEntry* entries);
int existsRideAttacker(GenContext* context, Position* position, MoveEntry* entries);
int existsLeapDefender(GenContext* context, Position* position, MoveEntry* entries);
int existsRideDefender(GenContext* context, Position* position, MoveEntry* entries);
// Defaults for a kind without vectors of the class: generate nothing / answer 1.
int expandNothing(GenContext* context, Position* position, MoveEntry* entries);
int existsNothing(GenContext* context, Position* position, MoveEntry* entries);

// Builds the entries of one board group and calls the kind's leap and ride operations.
void expandGroup(GenContext* context, Position* position, const BoardGroup* group);

// Drops of one hand group for a children family, from entry `depth` on: the attacker's, the
// defender's, or (DefenderReplies::MightCheck) only the defender's drops that might give check.
// Returns 0.
int generateDrops(GenContext* context, Position* position, const HandGroup* group, int depth);

// Puts the expansion and existence operations into the operation registry that
// installOperations reads (part of registerRulesOperations).
void registerExpandOperations();

// Existence: the drop test of one hand group and the board test of one board group; 0 as soon
// as a legal move exists, 1 when none.
int existsDrops(GenContext* context, Position* position, const HandGroup* group);
int existsGroup(GenContext* context, Position* position, const BoardGroup* group);

}  // namespace tavon
