#include "rules/attacks.h"

#include <bit>
#include <cstring>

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

// The passes first list the pieces that count for a side (owner bits not 00) in square order,
// together with the royal pieces each side attacks. A piece whose reach map from its square
// marks none of those royal pieces can find no check, so its operations are not called: that
// is the work the reach map exists to skip, and the real test follows for every other piece.
struct BoardPiece {
    const PieceKind* kind;
    uint8_t square;
    uint8_t owner;
    uint8_t kindNumber;
};

struct BoardPieces {
    int count;
    int royalCount[2];                // per attacking side
    uint8_t royals[2][kSquareCount];  // [kAttackerSide]: owner bit 6 royal, [kDefenderSide]: bit 7
    BoardPiece pieces[kSquareCount];
};

static_assert(std::endian::native == std::endian::little, "the board is scanned 8 squares at a time");
constexpr uint64_t kOwnerBitEachByte = 0x8080808080808080ull;

inline void addPiece(BoardPieces& list, const Position* position, int s) {
    uint8_t code = position->board[s];
    int kindNumber = pieceKind(code);
    const PieceKind* kind = kindOf(kindNumber);
    if (!kind) return;
    uint8_t owner = code & kOwnerMask;
    uint8_t square = static_cast<uint8_t>(s);
    if (kind->attributes & kAttrRoyal) {
        if (owner & kOwnerDefender) list.royals[kAttackerSide][list.royalCount[kAttackerSide]++] = square;
        if (owner & kOwnerAttacker) list.royals[kDefenderSide][list.royalCount[kDefenderSide]++] = square;
    }
    list.pieces[list.count++] = BoardPiece{kind, square, owner, static_cast<uint8_t>(kindNumber)};
}

void listPieces(const Position* position, BoardPieces& list) {
    list.count = 0;
    list.royalCount[kAttackerSide] = list.royalCount[kDefenderSide] = 0;
    int base = 0;
    for (; base + 8 <= kSquareCount; base += 8) {
        uint64_t word;
        std::memcpy(&word, position->board + base, sizeof word);
        // Bit 7 of each byte set when either owner bit of that square is.
        uint64_t owned = (word | (word << 1)) & kOwnerBitEachByte;
        while (owned) {
            addPiece(list, position, base + (std::countr_zero(owned) >> 3));
            owned &= owned - 1;
        }
    }
    for (; base < kSquareCount; ++base)
        if (position->board[base] & kOwnerMask) addPiece(list, position, base);
}

// True when the piece's reach from its square marks one of the royal pieces its side attacks.
inline bool mayAttackRoyal(const BoardPieces& list, int side, const BoardPiece& piece) {
    const uint8_t* reach = ReachMap(side, piece.kindNumber, piece.square);
    for (int i = 0; i < list.royalCount[side]; ++i)
        if (reach[list.royals[side][i]]) return true;
    return false;
}

}  // namespace

void computeAttacks(Position* position) {
    ++rulesCounters.fullPassCount;
    BoardPieces list;
    listPieces(position, list);
    for (int i = 0; i < list.count; ++i) {
        const BoardPiece& piece = list.pieces[i];
        bool royal = piece.kind->attributes & kAttrRoyal;
        if (piece.owner & kOwnerAttacker) {
            if (royal) position->attackerKingSquare = piece.square;
            if (mayAttackRoyal(list, kAttackerSide, piece))
                callMark(position, piece.kind, piece.square, piece.kindNumber, kOpMarkAttacksLeapA,
                         kOpMarkAttacksRideA);
        }
        if (piece.owner & kOwnerDefender) {
            if (royal) position->defenderKingSquare = piece.square;
            if (mayAttackRoyal(list, kDefenderSide, piece))
                callMark(position, piece.kind, piece.square, piece.kindNumber, kOpMarkAttacksLeapD,
                         kOpMarkAttacksRideD);
        }
    }
}

void quickCheckTest(Position* position) {
    ++rulesCounters.quickTestCount;
    BoardPieces list;
    listPieces(position, list);
    for (int i = 0; i < list.count; ++i) {
        const BoardPiece& piece = list.pieces[i];
        if ((piece.owner & kOwnerAttacker) && mayAttackRoyal(list, kAttackerSide, piece) &&
            callTest(position, piece.kind, piece.square, piece.kindNumber, kOpTestCheckLeapA, kOpTestCheckRideA) < 0)
            return;
        if ((piece.owner & kOwnerDefender) && mayAttackRoyal(list, kDefenderSide, piece) &&
            callTest(position, piece.kind, piece.square, piece.kindNumber, kOpTestCheckLeapD, kOpTestCheckRideD) < 0)
            return;
    }
}

}  // namespace tavon
