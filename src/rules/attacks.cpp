#include "rules/attacks.h"

#include "pieces/catalogue.h"
#include "pieces/tables.h"

namespace tavon {

RulesCounters rulesCounters;

void RulesCounters::reset() { fullPassCount = quickTestCount = moveMakeCount = 0; }

namespace {

// The kind table read directly: the passes run once per child and look at every piece.
inline const PieceKind* kindOf(int kind) { return kindTable.kinds[kind & kKindMask]; }

inline bool isRoyal(uint8_t code) {
    const PieceKind* kind = kindOf(pieceKind(code));
    return kind && (kind->attributes & kAttrRoyal);
}

// Per side: the owner bit of the pieces that side attacks, the check bit it sets, the check line
// it fills and the king tables used to tell a contact check from a distant one.
struct SideView {
    int side;
    uint8_t targetOwner;
    uint8_t checkBit;
    uint8_t otherCheckBit;
    int kingSide;  // side whose king reach tells "next to the king"
};
constexpr SideView kAttackerView{kAttackerSide, kOwnerDefender, kCheckDefenderKing, kCheckAttackerKing, kDefenderSide};
constexpr SideView kDefenderView{kDefenderSide, kOwnerAttacker, kCheckAttackerKing, kCheckDefenderKing, kAttackerSide};

inline bool attacksKing(const Position* position, int target, const SideView& view) {
    uint8_t code = position->board[target];
    return (code & view.targetOwner) && isRoyal(code);
}

// The square a ray stops at (the first one neither empty nor a pit) and how many squares it
// passed before it; kNoSquare when the ray reaches the edge first.
inline int rayStop(const Position* position, int square, const uint8_t* ray, int& passed) {
    int previous = square;
    passed = 0;
    for (const uint8_t* t = ray; *t != kSquareListEnd; ++t) {
        if (*t == previous) return kNoSquare;  // left the board
        uint8_t code = position->board[*t];
        if (code != kEmpty && code != kPit) return *t;
        previous = *t;
        ++passed;
    }
    return kNoSquare;
}

int markLeap(Position* position, int square, int kind, const SideView& view) {
    for (const uint8_t* t = LeapTargets(view.side, kind, square); *t != kSquareListEnd; ++t) {
        if (*t != square && attacksKing(position, *t, view)) position->checkFlags |= view.checkBit | kCheckUnblockable;
    }
    return 0;
}

int markRide(Position* position, int square, int kind, const SideView& view) {
    SquareSet& line = view.side == kAttackerSide ? position->defenderCheckLine : position->attackerCheckLine;
    for (const uint8_t* const* ray = RideRays(view.side, kind, square); *ray; ++ray) {
        int passed;
        int stop = rayStop(position, square, *ray, passed);
        if (stop == kNoSquare || !attacksKing(position, stop, view)) continue;
        position->checkFlags |= view.checkBit;
        if (ReachMap(view.kingSide, kKing, stop)[square]) {
            position->checkFlags |= kCheckUnblockable;
        } else {
            position->checkFlags |= kCheckBlockable;
            for (int i = 0; i < passed; ++i) squareSetAdd(line, (*ray)[i]);
        }
    }
    return 0;
}

inline int foundCheck(Position* position, const SideView& view) {
    position->checkFlags |= view.checkBit;
    return (position->checkFlags & view.otherCheckBit) ? -1 : 1;
}

int testLeap(Position* position, int square, int kind, const SideView& view) {
    for (const uint8_t* t = LeapTargets(view.side, kind, square); *t != kSquareListEnd; ++t)
        if (*t != square && attacksKing(position, *t, view)) return foundCheck(position, view);
    return 0;
}

int testRide(Position* position, int square, int kind, const SideView& view) {
    for (const uint8_t* const* ray = RideRays(view.side, kind, square); *ray; ++ray) {
        int passed;
        int stop = rayStop(position, square, *ray, passed);
        if (stop != kNoSquare && attacksKing(position, stop, view)) return foundCheck(position, view);
    }
    return 0;
}

inline void callMark(Position* position, const PieceKind* kind, int square, int kindNumber, int leapOp, int rideOp) {
    if (BoardOp op = kind->ops.board[leapOp]) op(position, square, kindNumber);
    if (BoardOp op = kind->ops.board[rideOp]) op(position, square, kindNumber);
}

// Leap test, then the ride test if the leap found nothing; -1 ends the pass.
inline int callTest(Position* position, const PieceKind* kind, int square, int kindNumber, int leapOp, int rideOp) {
    int answer = 0;
    if (BoardOp op = kind->ops.board[leapOp]) answer = op(position, square, kindNumber);
    if (answer == 0)
        if (BoardOp op = kind->ops.board[rideOp]) answer = op(position, square, kindNumber);
    return answer;
}

}  // namespace

int markAttacksLeapAttacker(Position* p, int s, int k) { return markLeap(p, s, k, kAttackerView); }
int markAttacksRideAttacker(Position* p, int s, int k) { return markRide(p, s, k, kAttackerView); }
int markAttacksLeapDefender(Position* p, int s, int k) { return markLeap(p, s, k, kDefenderView); }
int markAttacksRideDefender(Position* p, int s, int k) { return markRide(p, s, k, kDefenderView); }
int testCheckLeapAttacker(Position* p, int s, int k) { return testLeap(p, s, k, kAttackerView); }
int testCheckRideAttacker(Position* p, int s, int k) { return testRide(p, s, k, kAttackerView); }
int testCheckLeapDefender(Position* p, int s, int k) { return testLeap(p, s, k, kDefenderView); }
int testCheckRideDefender(Position* p, int s, int k) { return testRide(p, s, k, kDefenderView); }

void registerBoardOperations() {
    BoardOp* ops = operationRegistry.board;
    ops[kOpMarkAttacksLeapA] = markAttacksLeapAttacker;
    ops[kOpMarkAttacksRideA] = markAttacksRideAttacker;
    ops[kOpMarkAttacksLeapD] = markAttacksLeapDefender;
    ops[kOpMarkAttacksRideD] = markAttacksRideDefender;
    ops[kOpTestCheckLeapA] = testCheckLeapAttacker;
    ops[kOpTestCheckRideA] = testCheckRideAttacker;
    ops[kOpTestCheckLeapD] = testCheckLeapDefender;
    ops[kOpTestCheckRideD] = testCheckRideDefender;
}

namespace {
// Registered when the rules engine is part of the program, before installOperations can run.
const bool boardOperationsRegistered = (registerBoardOperations(), true);
}  // namespace

void computeAttacks(Position* position) {
    ++rulesCounters.fullPassCount;
    for (int s = 0; s < kSquareCount; ++s) {
        uint8_t code = position->board[s];
        uint8_t owner = code & kOwnerMask;
        if (owner == 0) continue;
        int kindNumber = pieceKind(code);
        const PieceKind* kind = kindOf(kindNumber);
        if (!kind) continue;
        bool royal = kind->attributes & kAttrRoyal;
        if (owner & kOwnerAttacker) {
            if (royal) position->attackerKingSquare = static_cast<uint8_t>(s);
            callMark(position, kind, s, kindNumber, kOpMarkAttacksLeapA, kOpMarkAttacksRideA);
        }
        if (owner & kOwnerDefender) {
            if (royal) position->defenderKingSquare = static_cast<uint8_t>(s);
            callMark(position, kind, s, kindNumber, kOpMarkAttacksLeapD, kOpMarkAttacksRideD);
        }
    }
}

void quickCheckTest(Position* position) {
    ++rulesCounters.quickTestCount;
    for (int s = 0; s < kSquareCount; ++s) {
        uint8_t code = position->board[s];
        uint8_t owner = code & kOwnerMask;
        if (owner == 0) continue;
        int kindNumber = pieceKind(code);
        const PieceKind* kind = kindOf(kindNumber);
        if (!kind) continue;
        if ((owner & kOwnerAttacker) &&
            callTest(position, kind, s, kindNumber, kOpTestCheckLeapA, kOpTestCheckRideA) < 0)
            return;
        if ((owner & kOwnerDefender) &&
            callTest(position, kind, s, kindNumber, kOpTestCheckLeapD, kOpTestCheckRideD) < 0)
            return;
    }
}

}  // namespace tavon
