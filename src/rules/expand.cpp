// Expansion under the capture rule: the finishers (promotion alternatives, then make, test and
// hand to the sink), the existence leaf test, the registration of the kind operations and the state of the
// two children families. Board moves are in expand_board.cpp, drops in expand_drops.cpp.
//
// Design notes:
// - The entry buffer of a group is filled once by expandGroup and handed to the leap operation
//   and then the ride operation. Entries exchanged so that the piece ahead moves first stay
//   exchanged for the following vectors, distances and the ride after the leap.
// - Existence contexts run the same enumerations; their finisher tries the candidate at once and
//   every loop stops as soon as one legal move was found.
#include "rules/expand.h"

#include <cstring>

#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/attacks.h"
#include "rules/expand_internal.h"
#include "rules/generate.h"
#include "rules/make_move.h"

namespace tavon {

namespace expansion {

// ---- Existence leaf test --------------------------------------------------------------------

bool existenceLeafLegal(GenContext* c, Position* position, const MoveEntry* entries) {
    // An existence test that answers late (a double check against a large hand tries every drop)
    // can run for seconds: the monitor is reached within it too, at the same candidate interval.
    tickIfDue(c);
    int n = entries[0].count;
    MoveEntry move[kMaxGroupPieces + 1];
    std::memcpy(move, entries, sizeof(MoveEntry) * n);
    Position child;
    uint64_t conditions = problem.conditions;
    bool noDropMate = (kindAttributes(move[0].kind) & kAttrNoDropMate) &&
                      !(conditions & (kCondSimpleDropMate | kCondDropMateAllowed));
    uint8_t ownCheck = c->attacker ? kCheckAttackerKing : kCheckDefenderKing;
    uint8_t givesCheck = c->attacker ? kCheckDefenderKing : kCheckAttackerKing;
    int made = c->attacker ? makeAttackerMove(position, move, &child) : makeDefenderMove(position, move, &child);
    if (made != kLegal) return false;
    if (noDropMate || (conditions & kCondDropMate)) {
        computeAttacks(&child);
        if (child.checkFlags & ownCheck) return false;
        if (!(child.checkFlags & givesCheck)) return true;
        const ExistenceHooks* hooks = c->caller->existence;
        if (hooks && hooks->checkRepeats && hooks->checkRepeats(position, &child)) return false;
        Position* saved[2] = {nullptr, nullptr};
        if (hooks && hooks->enterReplies) hooks->enterReplies(position, &child, saved);
        int none = hasNoMove(*c->caller, &child, !c->attacker, false);
        if (hooks && hooks->leaveReplies) hooks->leaveReplies(position, saved);
        if (none == kGroupRefusedAnswer) {
            c->refused = true;
            c->found = 1;
            return false;
        }
        if (hooks && hooks->countCheck) hooks->countCheck();
        if (!none) return true;
        return hooks && hooks->mateLegal ? hooks->mateLegal(&child) : dropMateRuleHolds(&child);
    }
    quickCheckTest(&child);
    if (child.checkFlags & ownCheck) return false;
    bool repeatTest = c->attacker ? c->caller->attackerRepeatTest : c->caller->defenderRepeatTest;
    const ExistenceHooks* hooks = c->caller->existence;
    if (repeatTest && (child.checkFlags & givesCheck) && hooks && hooks->checkRepeats &&
        hooks->checkRepeats(position, &child))
        return false;
    return true;
}

namespace {

// The promotion alternatives of a candidate, each tried by the leaf test, in finisher order.
void existenceFinish(GenContext* c, Position* position, MoveEntry* entries, int depth) {
    int n = entries[0].count;
    for (int q = depth; q < n; ++q) {
        MoveEntry& entry = entries[q];
        if ((entry.scratch & kScratchPromotionOptional) && entry.to != entry.from) {
            existenceFinish(c, position, entries, q + 1);
            if (c->found) return;
            entry.flags |= kEntryPromotes;
            existenceFinish(c, position, entries, q + 1);
            entry.flags &= ~kEntryPromotes;
            return;
        }
    }
    if (existenceLeafLegal(c, position, entries)) c->found = 1;
}

}  // namespace

// ---- Child creation ------------------------------------------------------------------------

void makeChild(GenContext* c, Position* position, MoveEntry* entries) {
    int n = entries[0].count;
    ChildSink* sink = c->caller->sink;
    int64_t (*clockMs)() = c->caller->clockMs;
    int64_t t0 = clockMs ? clockMs() : 0;
    Position* child = sink->newPosition();
    int64_t t1 = clockMs ? clockMs() : 0;
    MoveEntry* block = sink->newMove(n);
    int64_t t2 = clockMs ? clockMs() : 0;
    std::memcpy(block, entries, sizeof(MoveEntry) * n);
    int result = c->attacker ? makeAttackerMove(position, block, child) : makeDefenderMove(position, block, child);
    if (result == kLegal)
        result = c->attacker ? acceptAttackerChild(position, child) : acceptDefenderChild(position, child);
    if (clockMs) {
        int64_t t3 = clockMs();
        ++c->profile.nodeCount;
        c->profile.getMoveMs += static_cast<uint64_t>(t2 - t1);
        if (!c->attacker) {
            c->profile.getNodeMs += static_cast<uint64_t>(t1 - t0);
            c->profile.moveTestMs += static_cast<uint64_t>(t3 - t2);
        }
    }
    if (result != kLegal) {
        child->lastMove = nullptr;
        sink->giveBack(child, block);
        return;
    }
    uint8_t dropMarks = 0;
    if (!c->attacker && block[0].from == kNoSquare) {
        dropMarks = block[0].scratch & kMarksAll;
        block[0].scratch &= ~kMarksAll;
        entries[0].scratch &= ~kMarksAll;
    }
    switch (sink->take(child, dropMarks)) {
    case ChildAnswer::Keep: break;
    case ChildAnswer::Refuse:
        --position->childCount;
        child->lastMove = nullptr;
        sink->giveBack(child, block);
        break;
    case ChildAnswer::Stop: c->found = 1; break;
    }
}

namespace {

// Step 3 of the attacker's finisher: could this candidate give check at all?
bool attackerMightCheck(const Position* position, const MoveEntry* entries, int n) {
    int king = position->defenderKingSquare;
    if (king == kNoSquare) return false;
    const uint8_t* uncover = rideUnionMap(kDefenderSide, king);
    for (int q = 0; q < n; ++q) {
        const MoveEntry& entry = entries[q];
        if (reaches(kAttackerSide, resultingKind(entry), entry.to, king)) return true;
        if (entry.from != entry.to && entry.from < kSquareCount && uncover[entry.from]) return true;
    }
    return false;
}

}  // namespace

bool defenderMightCheck(const Position* position, const MoveEntry* entries, int n) {
    int king = position->attackerKingSquare;
    if (king == kNoSquare) return false;
    const uint8_t* uncover = rideUnionMap(kAttackerSide, king);
    for (int q = 0; q < n; ++q) {
        const MoveEntry& entry = entries[q];
        if (reaches(kDefenderSide, resultingKind(entry), entry.to, king)) return true;
        if (entry.from != entry.to && entry.from < kSquareCount && uncover[entry.from]) return true;
    }
    return false;
}

namespace {

void defenderFinish(GenContext* c, Position* position, MoveEntry* entries, int depth, bool checking) {
    int n = entries[0].count;
    for (int q = depth; q < n; ++q) {
        MoveEntry& entry = entries[q];
        if ((entry.scratch & kScratchPromotionOptional) && entry.to != entry.from) {
            defenderFinish(c, position, entries, q + 1, checking);
            entry.flags |= kEntryPromotes;
            defenderFinish(c, position, entries, q + 1, checking);
            entry.flags &= ~kEntryPromotes;
            return;
        }
    }
    tickIfDue(c);
    if (checking && !defenderMightCheck(position, entries, n)) return;
    makeChild(c, position, entries);
}

// H: a defender in check keeps only candidates that may answer it.
bool answersCheck(const Position* position, const MoveEntry* entries, int n) {
    if (!(position->checkFlags & kCheckDefenderKing)) return true;
    for (int q = 0; q < n; ++q) {
        const MoveEntry& entry = entries[q];
        if (kindAttributes(entry.kind) & (kAttrRoyal | kAttrNeutral)) return true;
        if (entry.captured != kNoKind) return true;
        if (entry.to < kSquareCount && squareSetHas(position->defenderCheckLine, entry.to)) return true;
    }
    return false;
}

}  // namespace

void passCandidate(GenContext* c, Position* position, MoveEntry* entries) {
    if (isExistence(c)) {
        existenceFinish(c, position, entries, 0);
    } else if (c->attacker) {
        finishAttackerMove(c, position, entries, 0);
    } else {
        if (!answersCheck(position, entries, entries[0].count)) return;
        if (c->caller->defenderReplies == DefenderReplies::MightCheck)
            defenderFinishMoveChecking(c, position, entries, 0);
        else
            defenderFinishMoveNormal(c, position, entries, 0);
    }
}

}  // namespace expansion

using namespace expansion;

int finishAttackerMove(GenContext* c, Position* position, MoveEntry* entries, int depth) {
    int n = entries[0].count;
    for (int q = depth; q < n; ++q) {
        MoveEntry& entry = entries[q];
        if ((entry.scratch & kScratchPromotionOptional) && entry.to != entry.from) {
            finishAttackerMove(c, position, entries, q + 1);
            entry.flags |= kEntryPromotes;
            finishAttackerMove(c, position, entries, q + 1);
            entry.flags &= ~kEntryPromotes;
            return 0;
        }
    }
    tickIfDue(c);
    if (attackerMightCheck(position, entries, n)) makeChild(c, position, entries);
    return 0;
}

int defenderFinishMoveNormal(GenContext* c, Position* position, MoveEntry* entries, int depth) {
    defenderFinish(c, position, entries, depth, false);
    return 0;
}

int defenderFinishMoveChecking(GenContext* c, Position* position, MoveEntry* entries, int depth) {
    defenderFinish(c, position, entries, depth, true);
    return 0;
}

void registerExpandOperations() {
    ExpandOp* ops = operationRegistry.expand;
    ops[kOpExpandLeapA - kOpExpandLeapA] = expandLeapAttacker;
    ops[kOpExpandRideA - kOpExpandLeapA] = expandRideAttacker;
    ops[kOpExpandLeapD - kOpExpandLeapA] = expandLeapDefender;
    ops[kOpExpandRideD - kOpExpandLeapA] = expandRideDefender;
    ops[kOpExistsLeapA - kOpExpandLeapA] = existsLeapAttacker;
    ops[kOpExistsRideA - kOpExpandLeapA] = existsRideAttacker;
    ops[kOpExistsLeapD - kOpExpandLeapA] = existsLeapDefender;
    ops[kOpExistsRideD - kOpExpandLeapA] = existsRideDefender;
}

void registerRulesOperations() {
    registerBoardOperations();
    registerExpandOperations();
}

// ---- Process-wide state ---------------------------------------------------------------------

GenState genState = [] {
    GenState state{};
    state.attackerChildren.family = kFamilyAttackerChildren;
    state.attackerChildren.attacker = true;
    state.defenderChildren.family = kFamilyDefenderChildren;
    return state;
}();

void GenState::reset() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    attackerChildren.family = kFamilyAttackerChildren;
    attackerChildren.attacker = true;
    defenderChildren.family = kFamilyDefenderChildren;
    defenderChildren.attacker = false;
}

}  // namespace tavon
