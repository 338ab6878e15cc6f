#include "rules/parent_refusals.h"

#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "rules/kind_record.h"

namespace tavon {

namespace {

constexpr SquareBits kEverySquare{~uint64_t{0}, (uint64_t{1} << (kSquareCount - 64)) - 1};

// The attack operations a kind was given: the standard leap and ride marks, or ones that mark
// nothing (a kind without vectors of that class).
inline bool leapsOf(const PieceKind* kind) { return kind->ops.board[kOpMarkAttacksLeapA] == markAttacksLeapAttacker; }
inline bool ridesOf(const PieceKind* kind) { return kind->ops.board[kOpMarkAttacksRideA] == markAttacksRideAttacker; }

// The one entry of the move that changes the board, or null when none or several do.
const MoveEntry* singleMover(const MoveEntry* entries) {
    const MoveEntry* moving = nullptr;
    int n = movingCount(entries);
    for (int i = 0; i < n; ++i) {
        if (entries[i].from == entries[i].to) continue;
        if (moving) return nullptr;
        moving = &entries[i];
    }
    return moving;
}

inline bool listHas(const uint8_t* squares, int square) {
    for (; *squares != kSquareListEnd; ++squares)
        if (*squares == square) return true;
    return false;
}

// attacksDefenderRoyal for a piece with rays that reaches one of the royal pieces. Each royal
// piece is looked at from its own square: in reach but on no ray it is on the leap list; on a ray
// only that ray can stop at it.
[[gnu::noinline]] bool attacksAlongRays(const BoardPieces& list, const uint8_t* board, const PieceKind* kind,
                                        int kindNumber, int square, int vacated) {
    const uint8_t* reach = ReachMap(kAttackerSide, kindNumber, square);
    const uint8_t* toward = RayToward(kAttackerSide, kindNumber, square);
    const uint8_t* const* rays = RideRays(kAttackerSide, kindNumber, square);
    bool leaps = leapsOf(kind), rides = ridesOf(kind);
    for (int i = 0; i < list.royalCount[kAttackerSide]; ++i) {
        int royal = list.royals[kAttackerSide][i];
        if (!reach[royal] || royal == square) continue;
        uint8_t ray = toward[royal];
        if (leaps && (ray == 0 || listHas(LeapTargets(kAttackerSide, kindNumber, square), royal))) return true;
        if (ray == 0 || !rides) continue;
        if (ray != kSeveralRays) {
            if (rayReaches(rays[ray - 1], square, royal, vacated, board)) return true;
            continue;
        }
        for (const uint8_t* const* r = rays; *r; ++r)
            if (rayReaches(*r, square, royal, vacated, board)) return true;
    }
    return false;
}

// Does the reach map mark one of the defender's royal pieces?
inline bool reachesRoyal(const BoardPieces& list, const uint8_t* reach) {
    if (list.royalCount[kAttackerSide] == 1) return reach[list.royals[kAttackerSide][0]] != 0;  // nearly always
    bool inReach = false;
    for (int i = 0; i < list.royalCount[kAttackerSide] && !inReach; ++i) inReach = reach[list.royals[kAttackerSide][i]];
    return inReach;
}

// Does the attacker's piece of `kindNumber` on `square` attack a royal piece of the defender on
// `board` (with `vacated` emptied)? The reach gate is the one of the attack pass; the defender's
// royal pieces stand where they stood on the parent's board, none on `square` or `vacated`.
inline bool attacksDefenderRoyal(const BoardPieces& list, const uint8_t* board, int kindNumber, int square,
                                 int vacated) {
    const PieceKind* kind = kindTable.kinds[kindNumber & kKindMask];
    if (!kind) return false;
    if (!reachesRoyal(list, ReachMap(kAttackerSide, kindNumber, square))) return false;
    const uint8_t* const* rays = RideRays(kAttackerSide, kindNumber, square);
    // Without rays the reach map is the leap list.
    if (!rays || !*rays) return leapsOf(kind);
    return attacksAlongRays(list, board, kind, kindNumber, square, vacated);
}

// A royal piece of the defender taken, or a neutral royal piece moved, changes the royal pieces
// the attacker's check is looked for on: the full test decides such a move.
inline bool changesDefenderRoyals(const MoveEntry& entry) {
    if (entry.captured != kNoKind && (kindAttributes(entry.captured) & kAttrRoyal)) return true;
    uint32_t attributes = kindAttributes(entry.kind) | kindAttributes(resultingKind(entry));
    return (attributes & kAttrRoyal) && (attributes & kAttrNeutral);
}

void prepareAttacker(const ParentPieces& listed, ParentRefusals& r, const Position* parent) {
    r.attackerReady = true;
    r.attackerDecides = false;
    r.uncovering = r.uncoveringAny = SquareBits{0, 0};
    const BoardPieces& list = listed.list;
    if (list.royalCount[kAttackerSide] == 0) return;
    // Only the pieces whose reach marks a royal piece have their operations called in a child's
    // pass; of those, a leaper attacks the same squares in every child, and a rider's ray can
    // end at a royal piece in a child only when the move empties its first stop.
    for (int i = 0; i < listed.reacherCount[kAttackerSide]; ++i) {
        const BoardPiece& piece = list.pieces[listed.reachers[kAttackerSide][i]];
        int square = piece.square;
        if (leapsOf(piece.kind))
            for (const uint8_t* t = LeapTargets(kAttackerSide, piece.kindNumber, square); *t != kSquareListEnd; ++t)
                if (*t != square && isDefenderRoyal(parent->board[*t])) return;  // checked already
        if (!ridesOf(piece.kind)) continue;
        for (const uint8_t* const* ray = RideRays(kAttackerSide, piece.kindNumber, square); ray && *ray; ++ray) {
            int previous = square, first = kNoSquare;
            bool second = true;  // the next stop is the second one
            for (const uint8_t* t = *ray; *t != kSquareListEnd && *t != previous; previous = *t++) {
                uint8_t code = parent->board[*t];
                if (!stopsRay(code)) continue;
                if (first == kNoSquare) {
                    if (isDefenderRoyal(code)) return;  // checked already
                    first = *t;
                    continue;
                }
                if (isDefenderRoyal(code)) {
                    if (second) r.uncovering.add(first);
                    r.uncoveringAny.add(first);
                    break;
                }
                second = false;
            }
        }
    }
    r.attackerDecides = true;
}

// Does an attacker piece attack `target` once the royal piece on `lifted` has stepped there? The
// pieces are the parent's but the one on `target` (taken), each within its reach, a ray up to
// its stop on the parent's board with `lifted` emptied. A square in reach that no ray of the
// piece passes is one of its leap squares; where one ray passes it, only that ray can reach it.
bool attackedWithLifted(const ParentPieces& listed, const Position* parent, int target, int lifted) {
    int count = sidePiecesOf(listed, kAttackerSide);
    const SidePiece* pieces = listed.sidePieces[kAttackerSide];
    for (int i = 0; i < count; ++i) {
        if (!pieces[i].reach[target]) continue;
        const BoardPiece& piece = pieces[i].piece;
        int square = piece.square;
        if (square == lifted || square == target) continue;
        uint8_t ray = RayToward(kAttackerSide, piece.kindNumber, square)[target];
        if (leapsOf(piece.kind)) {
            if (ray == 0) return true;
            for (const uint8_t* t = LeapTargets(kAttackerSide, piece.kindNumber, square); *t != kSquareListEnd; ++t)
                if (*t == target) return true;
        }
        if (ray == 0 || !ridesOf(piece.kind)) continue;
        const uint8_t* const* rays = RideRays(kAttackerSide, piece.kindNumber, square);
        if (ray != kSeveralRays) {
            if (rayReaches(rays[ray - 1], square, target, lifted, parent->board)) return true;
            continue;
        }
        for (; *rays; ++rays)
            if (rayReaches(*rays, square, target, lifted, parent->board)) return true;
    }
    return false;
}

}  // namespace

void prepareDefenderRefusals(const ParentPieces& listed, ParentRefusals& r, const Position* parent) {
    r.defenderReady = true;
    r.checkersKept = true;
    r.checkerCount = 0;
    r.answersAll = kEverySquare;
    r.checkers = SquareBits{0, 0};
    // The parent's own pass found no check: then there is no checking piece to answer (were
    // the flags wrong, fewer candidates would be refused here, never more).
    if (!(parent->checkFlags & kCheckDefenderKing)) return;
    const BoardPieces& list = listed.list;
    for (int i = 0; i < listed.reacherCount[kAttackerSide]; ++i) {
        const BoardPiece& piece = list.pieces[listed.reachers[kAttackerSide][i]];
        int square = piece.square;
        bool checks = false, byLeap = false;
        SquareBits lines = kEverySquare;  // squares on every ray that checks
        if (leapsOf(piece.kind))
            for (const uint8_t* t = LeapTargets(kAttackerSide, piece.kindNumber, square); *t != kSquareListEnd; ++t)
                if (*t != square && isDefenderRoyal(parent->board[*t])) checks = byLeap = true;
        if (ridesOf(piece.kind)) {
            for (const uint8_t* const* ray = RideRays(kAttackerSide, piece.kindNumber, square); ray && *ray; ++ray) {
                SquareBits passed{0, 0};
                int previous = square;
                for (const uint8_t* t = *ray; *t != kSquareListEnd && *t != previous; previous = *t++) {
                    uint8_t code = parent->board[*t];
                    if (!stopsRay(code)) {
                        passed.add(*t);
                        continue;
                    }
                    if (isDefenderRoyal(code)) {
                        checks = true;
                        lines.low &= passed.low;
                        lines.high &= passed.high;
                    }
                    break;
                }
            }
        }
        if (!checks) continue;
        SquareBits answer{0, 0};
        if (!byLeap) answer = lines;
        answer.add(square);
        recordChecker(r, square, answer);
    }
}

bool attackerSurelyRefused(const ParentPieces& listed, ParentRefusals& r, const Position* parent,
                           const MoveEntry* entries, const uint8_t* boardAfter) {
    if (!r.attackerReady) prepareAttacker(listed, r, parent);
    if (!r.attackerDecides) return false;
    const BoardPieces& list = listed.list;
    if (const MoveEntry* moving = singleMover(entries)) {
        // The parent's board with the origin emptied is the child's but for the destination.
        int from = moving->from;
        bool drop = from >= kSquareCount;
        if (changesDefenderRoyals(*moving) || (!drop && r.uncovering.has(from))) return false;
        return !attacksDefenderRoyal(list, parent->board, resultingKind(*moving), moving->to, drop ? kNoSquare : from);
    }
    if (!boardAfter) return false;
    // Each moving piece: it may change the royal pieces, uncover a line or check from its new
    // square; any of these leaves the move to the full test (a check looked for against royal
    // pieces that a later piece changes is left to it as well). The pieces of a group share
    // their kind: its attributes are looked up once per kind, and so is whether it only leaps
    // (then its reach map alone tells its check).
    int n = movingCount(entries);
    int lastKey = -1;  // kind and resulting kind of the entry looked up last
    bool lastChanges = false, lastLeapsOnly = false;
    for (int i = 0; i < n; ++i) {
        const MoveEntry& entry = entries[i];
        if (entry.from == entry.to) continue;
        if (entry.captured != kNoKind && (kindAttributes(entry.captured) & kAttrRoyal)) return false;
        int kind = resultingKind(entry);
        if (kind * 256 + entry.kind != lastKey) {
            uint32_t attributes = kindAttributes(entry.kind) | kindAttributes(kind);
            lastChanges = (attributes & kAttrRoyal) && (attributes & kAttrNeutral);
            const PieceKind* record = kindTable.kinds[kind & kKindMask];
            lastLeapsOnly = record && leapsOf(record) && !(record->moveFlags & kMoveHasRides);
            lastKey = kind * 256 + entry.kind;
        }
        if (lastChanges || (entry.from < kSquareCount && r.uncoveringAny.has(entry.from))) return false;
        if (lastLeapsOnly ? reachesRoyal(list, ReachMap(kAttackerSide, kind, entry.to))
                          : attacksDefenderRoyal(list, boardAfter, kind, entry.to, kNoSquare))
            return false;
    }
    return true;
}

bool defenderRoyalStepRefused(const ParentPieces& listed, const Position* parent, const MoveEntry& entry) {
    if (entry.from == entry.to || (entry.scratch & kScratchPromotionOptional)) return false;
    if (!(kindAttributes(resultingKind(entry)) & kAttrRoyal)) return false;  // stops being royal
    if (attackedWithLifted(listed, parent, entry.to, entry.from)) return true;
    // The child's only royal piece of the defender stands where no attacker piece attacks it.
    if (listed.list.royalCount[kAttackerSide] == 1) listed.safeRoyalStep = entry.from * 256 + entry.to;
    return false;
}

bool defenderSurelyRefusedAnyMove(const ParentPieces& listed, ParentRefusals& r, const Position* parent,
                                  const MoveEntry* entries) {
    int n = movingCount(entries);
    DefenderMoveShape shape = defenderMoveShape(entries, n);
    if (shape.takesRoyal || shape.moved == 0) return false;
    if (const MoveEntry* royal = shape.royal) {
        // A royal piece that steps alone, and stays royal, onto a square the attacker attacks.
        if (shape.moved != 1 || n > 1 || royal->from >= kSquareCount) return false;
        if (royal->scratch & kScratchPromotionOptional) return false;  // may stop being royal
        if (!(kindAttributes(royal->kind) & kindAttributes(resultingKind(*royal)) & kAttrRoyal)) return false;
        return attackedWithLifted(listed, parent, royal->to, royal->from);
    }
    if (!r.defenderReady) prepareDefenderRefusals(listed, r, parent);
    return r.checkerCount != 0 && checkStaysAfter(r, entries, n, shape);
}

}  // namespace tavon
