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

// One ray's mark: a check when the ray stops at a royal piece the side attacks; next to the king
// it cannot be blocked, otherwise the squares passed before it are the check line.
inline void markRay(Position* position, int square, const uint8_t* ray, const SideView& view) {
    int passed;
    int stop = rayStop(position, square, ray, passed);
    if (stop == kNoSquare || !attacksKing(position, stop, view)) return;
    SquareSet& line = view.side == kAttackerSide ? position->defenderCheckLine : position->attackerCheckLine;
    position->checkFlags |= view.checkBit;
    if (ReachMap(view.kingSide, kKing, stop)[square]) {
        position->checkFlags |= kCheckUnblockable;
    } else {
        position->checkFlags |= kCheckBlockable;
        for (int i = 0; i < passed; ++i) squareSetAdd(line, ray[i]);
    }
}

int markRide(Position* position, int square, int kind, const SideView& view) {
    for (const uint8_t* const* ray = RideRays(view.side, kind, square); *ray; ++ray)
        markRay(position, square, *ray, view);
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

inline bool rayChecks(const Position* position, int square, const uint8_t* ray, const SideView& view) {
    int passed;
    int stop = rayStop(position, square, ray, passed);
    return stop != kNoSquare && attacksKing(position, stop, view);
}

int testRide(Position* position, int square, int kind, const SideView& view) {
    for (const uint8_t* const* ray = RideRays(view.side, kind, square); *ray; ++ray)
        if (rayChecks(position, square, *ray, view)) return foundCheck(position, view);
    return 0;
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

// A kind without ride vectors has the operation that marks nothing for its rides, and its reach
// map from a square is its leap list there: its leaps attack a royal piece exactly when that map
// marks one on another square than its own.
inline bool leapsToRoyal(int side, int number, int square, const uint8_t* royals, int royalCount) {
    const uint8_t* reach = ReachMap(side, number, square);
    for (int i = 0; i < royalCount; ++i)
        if (reach[royals[i]] && royals[i] != square) return true;
    return false;
}

// A piece's operations against the royal pieces its side attacks (`royals`, every one of them on
// the board). The standard ride operations walk only the rays that pass one of those squares:
// no other ray can stop at one, and marking a ray twice marks nothing more. A kind without rides
// has its standard leaps read off its reach map. Other operations (a kind without leaps or
// rides) are called as they are.
[[gnu::always_inline]] inline void markPiece(Position* position, const PieceKind* kind, int square, int number,
                                             const SideView& view, const uint8_t* royals, int royalCount) {
    bool attacker = view.side == kAttackerSide;
    int leapOp = attacker ? kOpMarkAttacksLeapA : kOpMarkAttacksLeapD;
    BoardOp leap = kind->ops.board[leapOp];
    BoardOp ride = kind->ops.board[leapOp + 1];
    bool standardLeap = leap == (attacker ? markAttacksLeapAttacker : markAttacksLeapDefender);
    if (standardLeap && !(kind->moveFlags & kMoveHasRides)) {
        if (leapsToRoyal(view.side, number, square, royals, royalCount))
            position->checkFlags |= view.checkBit | kCheckUnblockable;
        return;
    }
    if (standardLeap)
        markLeap(position, square, number, view);
    else if (leap)
        leap(position, square, number);
    if (ride != (attacker ? markAttacksRideAttacker : markAttacksRideDefender)) {
        if (ride) ride(position, square, number);
        return;
    }
    const uint8_t* toward = RayToward(view.side, number, square);
    const uint8_t* const* rays = RideRays(view.side, number, square);
    for (int i = 0; i < royalCount; ++i) {
        uint8_t ray = toward[royals[i]];
        if (ray == 0) continue;
        if (ray == kSeveralRays) {
            markRide(position, square, number, view);
            return;
        }
        markRay(position, square, rays[ray - 1], view);
    }
}

// The leap test, then the ride test if the leap found nothing (the same rays as markPiece); -1
// ends the pass.
[[gnu::always_inline]] inline int testPiece(Position* position, const PieceKind* kind, int square, int number,
                                            const SideView& view, const uint8_t* royals, int royalCount) {
    bool attacker = view.side == kAttackerSide;
    int leapOp = attacker ? kOpTestCheckLeapA : kOpTestCheckLeapD;
    BoardOp leap = kind->ops.board[leapOp];
    BoardOp ride = kind->ops.board[leapOp + 1];
    int answer = 0;
    bool standardLeap = leap == (attacker ? testCheckLeapAttacker : testCheckLeapDefender);
    if (standardLeap && !(kind->moveFlags & kMoveHasRides))
        return leapsToRoyal(view.side, number, square, royals, royalCount) ? foundCheck(position, view) : 0;
    if (standardLeap)
        answer = testLeap(position, square, number, view);
    else if (leap)
        answer = leap(position, square, number);
    if (answer != 0) return answer;
    if (ride != (attacker ? testCheckRideAttacker : testCheckRideDefender))
        return ride ? ride(position, square, number) : 0;
    const uint8_t* toward = RayToward(view.side, number, square);
    const uint8_t* const* rays = RideRays(view.side, number, square);
    for (int i = 0; i < royalCount; ++i) {
        uint8_t ray = toward[royals[i]];
        if (ray == 0) continue;
        if (ray == kSeveralRays) return testRide(position, square, number, view);
        if (rayChecks(position, square, rays[ray - 1], view)) return foundCheck(position, view);
    }
    return 0;
}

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
    if (!kind) {
        list.unlisted = true;
        return;
    }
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
    list.unlisted = false;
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
                markPiece(position, piece.kind, piece.square, piece.kindNumber, kAttackerView,
                          list.royals[kAttackerSide], list.royalCount[kAttackerSide]);
        }
        if (piece.owner & kOwnerDefender) {
            if (royal) position->defenderKingSquare = piece.square;
            if (mayAttackRoyal(list, kDefenderSide, piece))
                markPiece(position, piece.kind, piece.square, piece.kindNumber, kDefenderView,
                          list.royals[kDefenderSide], list.royalCount[kDefenderSide]);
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
            testPiece(position, piece.kind, piece.square, piece.kindNumber, kAttackerView, list.royals[kAttackerSide],
                      list.royalCount[kAttackerSide]) < 0)
            return;
        if ((piece.owner & kOwnerDefender) && mayAttackRoyal(list, kDefenderSide, piece) &&
            testPiece(position, piece.kind, piece.square, piece.kindNumber, kDefenderView, list.royals[kDefenderSide],
                      list.royalCount[kDefenderSide]) < 0)
            return;
    }
}

namespace {

// What every pass over a child starts from: the squares its move touched (origins of a board
// move and every destination, each once; only there does the child's board differ from its
// parent's), the pieces standing on them in the child, and the child's royal pieces per
// attacking side with whether they differ from the parent's (a royal piece left its square, or
// one stands on a touched square: it moved there). Unchanged, they are the parent's list itself.
struct ChildStart {
    uint64_t touched[2];  // squares 0-63, 64-80
    int pieceCount;
    BoardPiece pieces[kSquareCount];  // on the destinations, in the order of the move's entries
    const uint8_t* royals[2];
    int royalCount[2];
    bool changed[2];
    uint8_t royalBuffer[2][kSquareCount];
    bool touches(int square) const { return ((touched[square >> 6] >> (square & 63)) & 1u) != 0; }
};

inline void touch(uint64_t* touched, int square) { touched[square >> 6] |= uint64_t{1} << (square & 63); }

// The piece on a destination, kept when it has owner bits and a kind record; `arrived` collects
// the owner bits of a royal one.
inline void takeDestination(const Position* child, int square, ChildStart& start, uint8_t& arrived) {
    uint8_t code = child->board[square];
    uint8_t owner = code & kOwnerMask;
    if (!owner) return;
    int number = pieceKind(code);
    const PieceKind* kind = kindOf(number);
    if (!kind) return;
    if (kind->attributes & kAttrRoyal) arrived |= owner;
    start.pieces[start.pieceCount++] = BoardPiece{kind, static_cast<uint8_t>(square), owner,
                                                  static_cast<uint8_t>(number)};
}

// The royal pieces a side attacks in the child when they differ from the parent's: the parent's
// that stand on no touched square, then those on the destinations.
void listChildRoyals(const ParentPieces& parent, int side, ChildStart& start) {
    uint8_t target = side == kAttackerSide ? kOwnerDefender : kOwnerAttacker;
    uint8_t* squares = start.royalBuffer[side];
    int count = 0;
    for (int i = 0; i < parent.list.royalCount[side]; ++i) {
        uint8_t square = parent.list.royals[side][i];
        if (!start.touches(square)) squares[count++] = square;
    }
    for (int i = 0; i < start.pieceCount; ++i) {
        const BoardPiece& piece = start.pieces[i];
        if ((piece.owner & target) && (piece.kind->attributes & kAttrRoyal)) squares[count++] = piece.square;
    }
    start.royals[side] = squares;
    start.royalCount[side] = count;
}

// A side's royal pieces in the child: the parent's, unless one arrived on a destination or one
// of the parent's stands on a touched square.
[[gnu::always_inline]] inline void startSide(const ParentPieces& parent, int side, uint8_t target, uint8_t arrived,
                                             ChildStart& start) {
    const uint64_t* mask = parent.royalMask[side];
    bool changed = (arrived & target) || ((start.touched[0] & mask[0]) | (start.touched[1] & mask[1]));
    start.changed[side] = changed;
    start.royals[side] = parent.list.royals[side];
    start.royalCount[side] = parent.list.royalCount[side];
    if (changed) listChildRoyals(parent, side, start);
}

void startChildPass(const ParentPieces& parent, const Position* child, const MoveEntry* entries, ChildStart& start) {
    start.touched[0] = start.touched[1] = 0;
    start.pieceCount = 0;
    uint8_t arrived = 0;  // owner bits of the royal pieces on touched squares
    // The making empties every origin and puts each moved or dropped piece on its destination
    // (an origin that is a destination too holds the piece that came there): the pieces on the
    // touched squares stand on the destinations, each its own square.
    if (entries[0].count <= 1) {
        // One entry, as for most moves.
        int from = entries[0].from, to = entries[0].to;
        if (from < kSquareCount) touch(start.touched, from);
        if (to < kSquareCount) {
            touch(start.touched, to);
            takeDestination(child, to, start, arrived);
        }
    } else {
        int n = entries[0].count;
        for (int i = 0; i < n; ++i)
            if (entries[i].from < kSquareCount) touch(start.touched, entries[i].from);
        for (int i = 0; i < n; ++i) {
            int square = entries[i].to;
            if (square >= kSquareCount) continue;
            touch(start.touched, square);
            takeDestination(child, square, start, arrived);
        }
    }
    startSide(parent, kAttackerSide, kOwnerDefender, arrived, start);
    startSide(parent, kDefenderSide, kOwnerAttacker, arrived, start);
}

inline bool reachesAny(const uint8_t* reach, const uint8_t* squares, int count) {
    if (count == 1) return reach[squares[0]] != 0;  // one royal piece, as nearly always
    for (int i = 0; i < count; ++i)
        if (reach[squares[i]]) return true;
    return false;
}

}  // namespace

// A side's pieces with their reach maps, listed at the first child whose royal pieces moved.
void listSidePieces(const ParentPieces& parent, int side) {
    uint8_t own = side == kAttackerSide ? kOwnerAttacker : kOwnerDefender;
    int count = 0;
    for (int i = 0; i < parent.list.count; ++i) {
        const BoardPiece& piece = parent.list.pieces[i];
        if (piece.owner & own)
            parent.sidePieces[side][count++] = SidePiece{piece, ReachMap(side, piece.kindNumber, piece.square)};
    }
    parent.sideCount[side] = count;
}

namespace {

// A side's pass over the child: the operations of every piece of that side whose reach may mark
// one of the child's royal pieces it attacks (an operation marks only royal pieces, and only
// within its reach), marking (or, for `test`, ending at the first check found). The untouched
// pieces come from the parent's list of reaching pieces while the royal pieces stand where they
// stood, from all the side's pieces (tested against the child's royal pieces) when they do not;
// the pieces on touched squares are the child's.
template <bool test>
[[gnu::always_inline]] inline bool sidePass(const ParentPieces& parent, Position* child, const ChildStart& start,
                                            const SideView& view) {
    int side = view.side;
    int royalCount = start.royalCount[side];
    if (royalCount == 0) return false;
    const uint8_t* royals = start.royals[side];
    auto call = [&](const BoardPiece& piece) __attribute__((always_inline)) {
        if constexpr (test) {
            return testPiece(child, piece.kind, piece.square, piece.kindNumber, view, royals, royalCount) != 0;
        } else {
            markPiece(child, piece.kind, piece.square, piece.kindNumber, view, royals, royalCount);
            return false;
        }
    };
    if (!start.changed[side]) {
        const BoardPiece* reachers = parent.reacherPieces[side];
        for (int i = 0, n = parent.reacherCount[side]; i < n; ++i)
            if (!start.touches(reachers[i].square) && call(reachers[i])) return true;
    } else {
        if (parent.sideCount[side] < 0) listSidePieces(parent, side);
        const SidePiece* pieces = parent.sidePieces[side];
        for (int i = 0, n = parent.sideCount[side]; i < n; ++i) {
            const SidePiece& piece = pieces[i];
            if (!start.touches(piece.piece.square) && reachesAny(piece.reach, royals, royalCount) && call(piece.piece))
                return true;
        }
    }
    uint8_t own = side == kAttackerSide ? kOwnerAttacker : kOwnerDefender;
    for (int i = 0; i < start.pieceCount; ++i) {
        const BoardPiece& piece = start.pieces[i];
        if ((piece.owner & own) && reachesAny(ReachMap(side, piece.kindNumber, piece.square), royals, royalCount) &&
            call(piece))
            return true;
    }
    return false;
}

// The last royal piece of an owner in square order, as the full pass leaves the king square.
inline int lastRoyal(const uint8_t* squares, int count) {
    int last = -1;
    for (int i = 0; i < count; ++i) last = std::max<int>(last, squares[i]);
    return last;
}

// The king squares as the full pass leaves them: the parent's while the royal pieces did not
// change, otherwise the last royal piece of each owner in square order.
inline void setKingSquares(const ParentPieces& parent, Position* child, const ChildStart& start) {
    int attackerKing = start.changed[kDefenderSide]
                           ? lastRoyal(start.royals[kDefenderSide], start.royalCount[kDefenderSide])
                           : parent.lastRoyal[kDefenderSide];
    int defenderKing = start.changed[kAttackerSide]
                           ? lastRoyal(start.royals[kAttackerSide], start.royalCount[kAttackerSide])
                           : parent.lastRoyal[kAttackerSide];
    if (attackerKing >= 0) child->attackerKingSquare = static_cast<uint8_t>(attackerKing);
    if (defenderKing >= 0) child->defenderKingSquare = static_cast<uint8_t>(defenderKing);
}

}  // namespace

void listParentPieces(const Position* parent, ParentPieces& pieces) {
    BoardPieces& list = pieces.list;
    listPieces(parent, list);
    pieces.safeRoyalStep = -1;
    const int count = list.count;
    for (int side = 0; side < 2; ++side) {
        pieces.sideCount[side] = -1;
        const uint8_t* royals = list.royals[side];
        const int royalCount = list.royalCount[side];
        uint64_t mask[2] = {0, 0};
        for (int i = 0; i < royalCount; ++i) mask[royals[i] >> 6] |= uint64_t{1} << (royals[i] & 63);
        pieces.royalMask[side][0] = mask[0];
        pieces.royalMask[side][1] = mask[1];
        pieces.lastRoyal[side] = static_cast<int16_t>(lastRoyal(royals, royalCount));
        // The side's pieces whose reach marks one of its royal targets, in list order.
        int reached = 0;
        if (royalCount > 0) {
            uint8_t own = side == kAttackerSide ? kOwnerAttacker : kOwnerDefender;
            for (int i = 0; i < count; ++i) {
                const BoardPiece& piece = list.pieces[i];
                if (!(piece.owner & own) ||
                    !reachesAny(ReachMap(side, piece.kindNumber, piece.square), royals, royalCount))
                    continue;
                pieces.reacherPieces[side][reached] = piece;
                pieces.reachers[side][reached] = static_cast<uint8_t>(i);
                ++reached;
            }
        }
        pieces.reacherCount[side] = reached;
    }
}

void computeChildAttacks(const ParentPieces& parent, Position* child, const MoveEntry* entries) {
    ++rulesCounters.fullPassCount;
    ChildStart start;
    startChildPass(parent, child, entries, start);
    setKingSquares(parent, child, start);
    sidePass<false>(parent, child, start, kAttackerView);
    sidePass<false>(parent, child, start, kDefenderView);
}

bool passChildForAcceptance(const ParentPieces& parent, Position* child, const MoveEntry* entries, bool defenderMoved) {
    ++rulesCounters.fullPassCount;
    ChildStart start;
    startChildPass(parent, child, entries, start);
    setKingSquares(parent, child, start);
    // The attacker's move must check the defender's king, the defender's move must not leave it
    // in check: the other side's marks are not needed for a refused child. For the defender's
    // move the test operations suffice, ending at the first check: when they find none, the mark
    // operations would mark nothing either.
    if (defenderMoved) {
        bool safe = entries[0].count <= 1 && entries[0].from * 256 + entries[0].to == parent.safeRoyalStep;
        if (!safe && sidePass<true>(parent, child, start, kAttackerView)) return false;
    } else {
        sidePass<false>(parent, child, start, kAttackerView);
        if (!(child->checkFlags & kCheckDefenderKing)) return false;
    }
    sidePass<false>(parent, child, start, kDefenderView);
    return true;
}

void quickChildCheckTest(const ParentPieces& parent, Position* child, const MoveEntry* entries, uint8_t checkBits) {
    ChildStart start;
    startChildPass(parent, child, entries, start);
    // Only the check bits asked for are looked for: each side's pass ends at its first check.
    if (checkBits & kCheckDefenderKing) sidePass<true>(parent, child, start, kAttackerView);
    if (checkBits & kCheckAttackerKing) sidePass<true>(parent, child, start, kDefenderView);
}

}  // namespace tavon
