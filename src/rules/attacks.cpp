#include "rules/attacks.h"

#include <algorithm>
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

namespace {

// The squares a child's move touches, each once: the origins of a board move and every
// destination. Only on these squares does the child's board differ from its parent's.
struct TouchedSquares {
    uint64_t low, high;  // squares 0-63, 64-80
    int count;
    uint8_t squares[kSquareCount];
    bool has(int square) const { return ((square < 64 ? low >> square : high >> (square - 64)) & 1u) != 0; }
    void add(int square) {
        if (square >= kSquareCount || has(square)) return;
        if (square < 64)
            low |= uint64_t{1} << square;
        else
            high |= uint64_t{1} << (square - 64);
        squares[count++] = static_cast<uint8_t>(square);
    }
};

// The royal pieces of the child per attacking side, and whether they differ from the parent's (a
// royal piece left its square, or one stands on a touched square: it moved there).
struct ChildRoyals {
    int count[2];
    uint8_t squares[2][kSquareCount];
    bool changed[2];
};

void touchedSquares(const MoveEntry* entries, TouchedSquares& touched) {
    touched.low = touched.high = 0;
    touched.count = 0;
    int n = entries[0].count > 0 ? entries[0].count : 1;
    for (int i = 0; i < n; ++i) {
        touched.add(entries[i].from);
        touched.add(entries[i].to);
    }
}

void childRoyals(const ParentPieces& parent, const Position* child, const TouchedSquares& touched,
                 ChildRoyals& royals) {
    for (int side = 0; side < 2; ++side) {
        royals.count[side] = 0;
        for (int i = 0; i < parent.list.royalCount[side]; ++i) {
            uint8_t square = parent.list.royals[side][i];
            if (!touched.has(square)) royals.squares[side][royals.count[side]++] = square;
        }
        royals.changed[side] = royals.count[side] != parent.list.royalCount[side];
    }
    for (int i = 0; i < touched.count; ++i) {
        uint8_t square = touched.squares[i];
        uint8_t code = child->board[square];
        if (!(code & kOwnerMask)) continue;
        const PieceKind* kind = kindOf(pieceKind(code));
        if (!kind || !(kind->attributes & kAttrRoyal)) continue;
        if (code & kOwnerDefender) {
            royals.squares[kAttackerSide][royals.count[kAttackerSide]++] = square;
            royals.changed[kAttackerSide] = true;
        }
        if (code & kOwnerAttacker) {
            royals.squares[kDefenderSide][royals.count[kDefenderSide]++] = square;
            royals.changed[kDefenderSide] = true;
        }
    }
}

inline bool reachesAny(const uint8_t* reach, const uint8_t* squares, int count) {
    for (int i = 0; i < count; ++i)
        if (reach[squares[i]]) return true;
    return false;
}

// A side's pass over the child: the operations of every piece of that side whose reach may mark
// one of the child's royal pieces it attacks (an operation marks only royal pieces, and only
// within its reach). The untouched pieces come from the parent's list of reaching pieces while
// the royal pieces stand where they stood, from the whole list (tested against the child's royal
// pieces) when they do not; the pieces on touched squares are read from the child's board.
// `call` answers true to end the pass.
template <typename Call>
bool sidePass(const ParentPieces& parent, const Position* child, const TouchedSquares& touched,
              const ChildRoyals& royals, int side, Call call) {
    if (royals.count[side] == 0) return false;
    const BoardPieces& list = parent.list;
    uint8_t own = side == kAttackerSide ? kOwnerAttacker : kOwnerDefender;
    if (!royals.changed[side]) {
        for (int i = 0; i < parent.reacherCount[side]; ++i) {
            const BoardPiece& piece = list.pieces[parent.reachers[side][i]];
            if (!touched.has(piece.square) && call(piece.kind, piece.square, piece.kindNumber)) return true;
        }
    } else {
        for (int i = 0; i < list.count; ++i) {
            const BoardPiece& piece = list.pieces[i];
            if (!(piece.owner & own) || touched.has(piece.square)) continue;
            if (reachesAny(ReachMap(side, piece.kindNumber, piece.square), royals.squares[side], royals.count[side]) &&
                call(piece.kind, piece.square, piece.kindNumber))
                return true;
        }
    }
    for (int i = 0; i < touched.count; ++i) {
        uint8_t square = touched.squares[i];
        uint8_t code = child->board[square];
        if (!(code & own)) continue;
        int kindNumber = pieceKind(code);
        const PieceKind* kind = kindOf(kindNumber);
        if (!kind) continue;
        if (reachesAny(ReachMap(side, kindNumber, square), royals.squares[side], royals.count[side]) &&
            call(kind, square, kindNumber))
            return true;
    }
    return false;
}

// The king squares as the full pass leaves them: the last royal piece of each owner in square order.
void setKingSquares(Position* child, const ChildRoyals& royals) {
    int attackerKing = -1, defenderKing = -1;
    for (int i = 0; i < royals.count[kDefenderSide]; ++i)
        attackerKing = std::max<int>(attackerKing, royals.squares[kDefenderSide][i]);
    for (int i = 0; i < royals.count[kAttackerSide]; ++i)
        defenderKing = std::max<int>(defenderKing, royals.squares[kAttackerSide][i]);
    if (attackerKing >= 0) child->attackerKingSquare = static_cast<uint8_t>(attackerKing);
    if (defenderKing >= 0) child->defenderKingSquare = static_cast<uint8_t>(defenderKing);
}

}  // namespace

void listParentPieces(const Position* parent, ParentPieces& pieces) {
    BoardPieces& list = pieces.list;
    listPieces(parent, list);
    pieces.reacherCount[kAttackerSide] = pieces.reacherCount[kDefenderSide] = 0;
    for (int i = 0; i < list.count; ++i) {
        const BoardPiece& piece = list.pieces[i];
        for (int side = 0; side < 2; ++side) {
            uint8_t own = side == kAttackerSide ? kOwnerAttacker : kOwnerDefender;
            if ((piece.owner & own) && mayAttackRoyal(list, side, piece)) {
                pieces.reachers[side][pieces.reacherCount[side]++] = static_cast<uint8_t>(i);
            }
        }
    }
}

// What every pass over a child starts from: the squares its move touched and its royal pieces.
struct ChildStart {
    TouchedSquares touched;
    ChildRoyals royals;
};

void startChildPass(const ParentPieces& parent, const Position* child, const MoveEntry* entries, ChildStart& start) {
    touchedSquares(entries, start.touched);
    childRoyals(parent, child, start.touched, start.royals);
}

void computeChildAttacks(const ParentPieces& parent, Position* child, const MoveEntry* entries) {
    ++rulesCounters.fullPassCount;
    ChildStart start;
    startChildPass(parent, child, entries, start);
    const TouchedSquares& touched = start.touched;
    const ChildRoyals& royals = start.royals;
    setKingSquares(child, royals);
    sidePass(parent, child, touched, royals, kAttackerSide, [&](const PieceKind* kind, int square, int number) {
        callMark(child, kind, square, number, kOpMarkAttacksLeapA, kOpMarkAttacksRideA);
        return false;
    });
    sidePass(parent, child, touched, royals, kDefenderSide, [&](const PieceKind* kind, int square, int number) {
        callMark(child, kind, square, number, kOpMarkAttacksLeapD, kOpMarkAttacksRideD);
        return false;
    });
}

bool passChildForAcceptance(const ParentPieces& parent, Position* child, const MoveEntry* entries, bool defenderMoved) {
    ++rulesCounters.fullPassCount;
    ChildStart start;
    startChildPass(parent, child, entries, start);
    const TouchedSquares& touched = start.touched;
    const ChildRoyals& royals = start.royals;
    setKingSquares(child, royals);
    // The attacker's move must check the defender's king, the defender's move must not leave it
    // in check: the other side's marks are not needed for a refused child. For the defender's
    // move the test operations suffice, ending at the first check: when they find none, the mark
    // operations would mark nothing either.
    if (defenderMoved) {
        bool checked = sidePass(
            parent, child, touched, royals, kAttackerSide, [&](const PieceKind* kind, int square, int number) {
                return callTest(child, kind, square, number, kOpTestCheckLeapA, kOpTestCheckRideA) != 0;
            });
        if (checked) return false;
    } else {
        sidePass(parent, child, touched, royals, kAttackerSide, [&](const PieceKind* kind, int square, int number) {
            callMark(child, kind, square, number, kOpMarkAttacksLeapA, kOpMarkAttacksRideA);
            return false;
        });
        if (!(child->checkFlags & kCheckDefenderKing)) return false;
    }
    sidePass(parent, child, touched, royals, kDefenderSide, [&](const PieceKind* kind, int square, int number) {
        callMark(child, kind, square, number, kOpMarkAttacksLeapD, kOpMarkAttacksRideD);
        return false;
    });
    return true;
}

void quickChildCheckTest(const ParentPieces& parent, Position* child, const MoveEntry* entries, uint8_t checkBits) {
    ChildStart start;
    startChildPass(parent, child, entries, start);
    const TouchedSquares& touched = start.touched;
    const ChildRoyals& royals = start.royals;
    // Only the check bits asked for are looked for: each side's pass ends at its first check.
    if (checkBits & kCheckDefenderKing)
        sidePass(parent, child, touched, royals, kAttackerSide, [&](const PieceKind* kind, int square, int number) {
            return callTest(child, kind, square, number, kOpTestCheckLeapA, kOpTestCheckRideA) != 0;
        });
    if (checkBits & kCheckAttackerKing)
        sidePass(parent, child, touched, royals, kDefenderSide, [&](const PieceKind* kind, int square, int number) {
            return callTest(child, kind, square, number, kOpTestCheckLeapD, kOpTestCheckRideD) != 0;
        });
}

}  // namespace tavon
