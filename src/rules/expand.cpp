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

#include <cstddef>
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

namespace {

// The defender's refusals of an existence test, read off its position.
inline ExistenceView& existenceViewOf(GenContext* c, const Position* position) {
    if (c->existenceView.parent != position) describeParent(c->existenceView, position);
    return c->existenceView;
}

// Whether the leaf test would end at the quick test's own-check bit, once the move is made: no
// drop-mate judgement (it takes the full pass and may nest a test) and no repeat test (it asks
// for the other check bit too).
inline bool endsAtOwnCheck(const GenContext* c, const MoveEntry* entries) {
    if (dropMateJudged(entries[0].kind) || (problem.conditions & kCondDropMate)) return false;
    bool repeatTest = c->attacker ? c->caller->attackerRepeatTest : c->caller->defenderRepeatTest;
    const ExistenceHooks* hooks = c->caller->existence;
    return !(repeatTest && hooks && hooks->checkRepeats);
}

// The leaf test. `ownCheckClear`: the mover's royal pieces are surely out of check in the child
// (a step of the only royal piece onto a square nothing attacks), so the quick test's own-check
// bit is known to be 0; the test is counted as run. When the making cannot fail either, the move
// is legal without being made, and its making is counted too.
bool leafLegal(GenContext* c, Position* position, const MoveEntry* entries, bool ownCheckClear) {
    // An existence test that answers late (a double check against a large hand tries every drop)
    // can run for seconds: the monitor is reached within it too, at the same candidate interval.
    tickIfDue(c);
    if (ownCheckClear && endsAtOwnCheck(c, entries) && boardStepSurelyMade(position, entries[0], c->attacker)) {
        ++rulesCounters.moveMakeCount;
        ++rulesCounters.quickTestCount;
        return true;
    }
    int n = entries[0].count;
    MoveEntry move[kMaxGroupPieces + 1];
    std::memcpy(move, entries, sizeof(MoveEntry) * n);
    // Whatever else the test asks, a defender's drop that leaves its royal pieces in check is not
    // legal. (A board move was asked before its promotion alternatives; a drop cannot uncover a
    // check, so only one against a check is asked.)
    if (!c->attacker && entries[0].from >= kSquareCount && (position->checkFlags & kCheckDefenderKing) &&
        defenderVerdict(existenceViewOf(c, position), entries) == DefenderVerdict::Refused)
        return false;
    Position child;
    uint64_t conditions = problem.conditions;
    bool noDropMate = dropMateJudged(move[0].kind);
    uint8_t ownCheck = c->attacker ? kCheckAttackerKing : kCheckDefenderKing;
    uint8_t givesCheck = c->attacker ? kCheckDefenderKing : kCheckAttackerKing;
    int made = c->attacker ? makeAttackerMove(position, move, &child) : makeDefenderMove(position, move, &child);
    if (made != kLegal) return false;
    if (noDropMate || (conditions & kCondDropMate)) {
        computeChildAttacks(parentPiecesOf(c, position), &child, move);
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
    // The quick test, its own-check bit first: the other is asked for only by the repeat test.
    ++rulesCounters.quickTestCount;
    bool repeatTest = c->attacker ? c->caller->attackerRepeatTest : c->caller->defenderRepeatTest;
    const ExistenceHooks* hooks = c->caller->existence;
    bool repeats = repeatTest && hooks && hooks->checkRepeats;
    if (ownCheckClear && !repeats) return true;
    const ParentPieces& listed = parentPiecesOf(c, position);
    quickChildCheckTest(listed, &child, move, ownCheck);
    if (child.checkFlags & ownCheck) return false;
    if (!repeats) return true;
    quickChildCheckTest(listed, &child, move, givesCheck);
    return !((child.checkFlags & givesCheck) && hooks->checkRepeats(position, &child));
}

}  // namespace

bool existenceLeafLegal(GenContext* c, Position* position, const MoveEntry* entries, bool ownCheckClear) {
    return leafLegal(c, position, entries, ownCheckClear);
}

// ---- Child creation ------------------------------------------------------------------------

// Most moves are of one entry: that copy without the library call of a variable-length copy.
inline void copyEntries(MoveEntry* to, const MoveEntry* from, int n) {
    if (n == 1)
        to[0] = from[0];
    else
        std::memcpy(to, from, sizeof(MoveEntry) * n);
}

void makeChild(GenContext* c, Position* position, MoveEntry* entries) {
    // A drop that the acceptance test would surely refuse is not made. (A board move was asked in
    // passCandidate. A drop cannot uncover a check, so the defender's is asked only against one;
    // the attacker's check is decided for a drop of one piece only.)
    bool askDrop = c->attacker ? entries[0].count <= 1 : (position->checkFlags & kCheckDefenderKing) != 0;
    if (entries[0].from >= kSquareCount && askDrop && surelyRefused(c, position, entries)) return;
    int n = entries[0].count;
    ChildSink* sink = c->caller->sink;
    int64_t (*clockMs)() = c->caller->clockMs;
    // Made and tested in the context: a refused candidate takes no storage.
    int64_t t0 = clockMs ? clockMs() : 0;
    Position* made = &c->madeChild;
    MoveEntry* move = c->madeMove;
    copyEntries(move, entries, n);
    int result = c->attacker ? makeAttackerMove(position, move, made) : makeDefenderMove(position, move, made);
    if (result == kLegal) {
        const ParentPieces* listed = &parentPiecesOf(c, position);
        result = c->attacker ? acceptAttackerChild(position, made, listed)
                             : acceptDefenderChild(position, made, listed);
    }
    int64_t t1 = clockMs ? clockMs() : 0;
    if (clockMs) {
        ++c->profile.nodeCount;
        if (!c->attacker) c->profile.moveTestMs += static_cast<uint64_t>(t1 - t0);
    }
    if (result != kLegal) return;
    Position* child = sink->newPosition();
    int64_t t2 = clockMs ? clockMs() : 0;
    MoveEntry* block = sink->newMove(n);
    if (clockMs) {
        c->profile.getMoveMs += static_cast<uint64_t>(clockMs() - t2);
        if (!c->attacker) c->profile.getNodeMs += static_cast<uint64_t>(t2 - t1);
    }
    // Every byte the making and the pass wrote; the spare bytes stay as the storage has them.
    copyEntries(block, move, n);
    std::memcpy(static_cast<void*>(child), made, offsetof(Position, spare171));
    child->attackerKingSquare = made->attackerKingSquare;
    child->defenderKingSquare = made->defenderKingSquare;
    child->lastMove = block;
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

bool mightGiveCheck(const Position* position, const MoveEntry* entries, int n, bool attackerMoves) {
    int king = attackerMoves ? position->defenderKingSquare : position->attackerKingSquare;
    if (king == kNoSquare) return false;
    int side = attackerMoves ? kAttackerSide : kDefenderSide;
    const uint8_t* uncover = rideUnionMap(attackerMoves ? kDefenderSide : kAttackerSide, king);
    for (int q = 0; q < n; ++q) {
        const MoveEntry& entry = entries[q];
        if (reaches(side, resultingKind(entry), entry.to, king)) return true;
        if (entry.from != entry.to && entry.from < kSquareCount && uncover[entry.from]) return true;
    }
    return false;
}

namespace {

inline bool promotionOptional(const MoveEntry& entry) {
    return (entry.scratch & kScratchPromotionOptional) && entry.to != entry.from;
}

// How one alternative of a candidate is finished. A plain function with the candidate as its
// arguments (no closure to build on the stack for every candidate); `mode` carries what the
// finisher needs besides.
using Finisher = void (*)(GenContext* c, Position* position, MoveEntry* entries, int mode);

// The alternatives of entry q (whose promotion is optional) and of the entries after it: first
// without, then with the promotion.
template <Finisher finish>
void alternativesFrom(GenContext* c, Position* position, MoveEntry* entries, int mode, int q, int n) {
    int next = q + 1;
    while (next < n && !promotionOptional(entries[next])) ++next;
    auto rest = [&] {
        if (next < n)
            alternativesFrom<finish>(c, position, entries, mode, next, n);
        else
            finish(c, position, entries, mode);
    };
    rest();
    if (c->found) return;
    entries[q].flags |= kEntryPromotes;
    rest();
    entries[q].flags &= ~kEntryPromotes;
}

// Every promotion alternative of a candidate, each handed to `finish` (entries as they stand):
// at the first entry that may promote, first without, then with the promotion. Most candidates
// have no choice: they are finished here at once.
template <Finisher finish>
inline void eachPromotionAlternative(GenContext* c, Position* position, MoveEntry* entries, int mode = 0) {
    int n = entries[0].count;
    for (int q = 0; q < n; ++q)
        if (promotionOptional(entries[q])) {
            alternativesFrom<finish>(c, position, entries, mode, q, n);
            return;
        }
    finish(c, position, entries, mode);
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

namespace {

// A defender's move that leaves its royal pieces in check is refused with every promotion
// alternative; each still counts towards the tick as a finished candidate. True when refused.
// Kept out of passCandidate, whose other families do not need its registers.
[[gnu::noinline]] bool refuseDefenderMove(GenContext* c, Position* position, MoveEntry* entries, int n) {
    if (!surelyRefused(c, position, entries)) return false;
    int alternatives = 1;
    for (int q = 0; q < n; ++q)
        if (promotionOptional(entries[q])) alternatives *= 2;
    for (int a = 0; a < alternatives; ++a) tickIfDue(c);
    return true;
}

// The attacker's candidate is made unless it surely gives no check. A group's scratch board is
// the board once its move is made.
[[gnu::noinline]] void makeCheckingChild(GenContext* c, Position* position, MoveEntry* entries, int n) {
    if (!surelyRefused(c, position, entries, n > 1 ? c->scratch : nullptr)) makeChild(c, position, entries);
}

inline void tryLeaf(GenContext* c, Position* position, MoveEntry* entries, int safeKingStep) {
    if (leafLegal(c, position, entries, safeKingStep != 0)) c->found = 1;
}

// An existence test's candidate: the defender's refusal read off the parent first (a refused
// candidate counts towards the tick once per promotion alternative, as if each were finished);
// then each alternative goes to the leaf test, and the first legal one ends the test. Kept out of
// passCandidate, whose children families do not need its registers.
[[gnu::noinline]] void tryExistenceCandidate(GenContext* c, Position* position, MoveEntry* entries, int n) {
    bool safeKingStep = false;
    if (!c->attacker) {
        DefenderVerdict verdict = defenderVerdict(existenceViewOf(c, position), entries);
        if (verdict == DefenderVerdict::Refused) {
            int alternatives = 1;
            for (int q = 0; q < n; ++q)
                if (promotionOptional(entries[q])) alternatives *= 2;
            for (int a = 0; a < alternatives; ++a) tickIfDue(c);
            return;
        }
        safeKingStep = verdict == DefenderVerdict::SafeKingStep;
    }
    eachPromotionAlternative<tryLeaf>(c, position, entries, safeKingStep);
}

// The finishers of the children families.
inline void makeIfChecking(GenContext* c, Position* position, MoveEntry* entries, int) {
    tickIfDue(c);
    int n = entries[0].count;
    if (mightGiveCheck(position, entries, n, true)) makeCheckingChild(c, position, entries, n);
}
inline void makeIfReplyChecks(GenContext* c, Position* position, MoveEntry* entries, int) {
    tickIfDue(c);
    if (mightGiveCheck(position, entries, entries[0].count, false) && !surelyRefused(c, position, entries))
        makeChild(c, position, entries);
}
inline void makeReply(GenContext* c, Position* position, MoveEntry* entries, int) {
    tickIfDue(c);
    makeChild(c, position, entries);
}

}  // namespace

namespace {

// The children families' candidates, each in a function of its own: passCandidate only picks one
// (a jump), so each keeps only the registers it needs.
[[gnu::noinline]] void passAttackerCandidate(GenContext* c, Position* position, MoveEntry* entries) {
    // Only a candidate that could give check is made.
    eachPromotionAlternative<makeIfChecking>(c, position, entries);
}

[[gnu::noinline]] void passDefenderCandidate(GenContext* c, Position* position, MoveEntry* entries) {
    int n = entries[0].count;
    if (!answersCheck(position, entries, n)) return;
    // Replies that must be able to give check: that filter first, it refuses more.
    if (c->caller->defenderReplies == DefenderReplies::MightCheck) {
        eachPromotionAlternative<makeIfReplyChecks>(c, position, entries);
        return;
    }
    if (refuseDefenderMove(c, position, entries, n)) return;
    eachPromotionAlternative<makeReply>(c, position, entries);
}

}  // namespace

void passCandidate(GenContext* c, Position* position, MoveEntry* entries) {
    if (isExistence(c))
        tryExistenceCandidate(c, position, entries, entries[0].count);
    else if (c->attacker)
        passAttackerCandidate(c, position, entries);
    else
        passDefenderCandidate(c, position, entries);
}

}  // namespace expansion

using namespace expansion;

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
