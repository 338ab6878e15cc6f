#include "rules/existence_view.h"

#include <bit>
#include <cstring>

#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "rules/attacks.h"
#include "rules/kind_record.h"

namespace tavon {

namespace {

constexpr SquareBits kEverySquare{~uint64_t{0}, (uint64_t{1} << (kSquareCount - 64)) - 1};

inline const PieceKind* kindOf(int kind) { return kindTable.kinds[kind & kKindMask]; }

// The standard attack operations, as installOperations gives them to every kind: the leap and
// ride marks, or ones that find nothing (a kind without vectors of that class).
inline bool leapsOf(const PieceKind* kind) { return kind->ops.board[kOpMarkAttacksLeapA] == markAttacksLeapAttacker; }
inline bool ridesOf(const PieceKind* kind) { return kind->ops.board[kOpMarkAttacksRideA] == markAttacksRideAttacker; }

// The attacker's pieces in square order (kind number, record, square), the ones without a kind
// record left out as the list of the parent's pieces leaves them out.
template <typename Visit> inline bool anyAttackerPiece(const ExistenceView& view, Visit visit) {
    for (int word = 0; word < 2; ++word) {
        for (uint64_t bits = view.attackerSquares[word]; bits; bits &= bits - 1) {
            int square = word * 64 + std::countr_zero(bits);
            int number = pieceKind(view.parent->board[square]);
            const PieceKind* kind = kindOf(number);
            if (kind && visit(number, kind, square)) return true;
        }
    }
    return false;
}

// Does a piece of the attacker attack `target` once the royal piece on `lifted` has stepped
// there? Every attacker piece but the one taken on `target`, within its reach, a ray up to its
// stop on the parent's board with `lifted` emptied. A square in reach that no ray of the piece
// passes is one of its leap squares; where one ray passes it, only that ray can reach it.
bool attackedWithLifted(const ExistenceView& view, int target, int lifted) {
    const uint8_t* board = view.parent->board;
    return anyAttackerPiece(view, [&](int number, const PieceKind* kind, int square) {
        if (square == lifted || square == target) return false;
        if (!ReachMap(kAttackerSide, number, square)[target]) return false;
        uint8_t ray = RayToward(kAttackerSide, number, square)[target];
        if (leapsOf(kind)) {
            if (ray == 0) return true;
            for (const uint8_t* t = LeapTargets(kAttackerSide, number, square); *t != kSquareListEnd; ++t)
                if (*t == target) return true;
        }
        if (ray == 0 || !ridesOf(kind)) return false;
        const uint8_t* const* rays = RideRays(kAttackerSide, number, square);
        if (ray != kSeveralRays) return rayReaches(rays[ray - 1], square, target, lifted, board);
        for (; *rays; ++rays)
            if (rayReaches(*rays, square, target, lifted, board)) return true;
        return false;
    });
}

// Does the attacker's piece reach one of the defender's royal pieces (the gate of the passes)?
inline bool reachesRoyal(const ExistenceView& view, const uint8_t* reach) {
    for (int i = 0; i < view.royalCount; ++i)
        if (reach[view.royals[i]]) return true;
    return false;
}

// A ray checks when its first stop is a royal piece of the defender; its line is the squares it
// passed before (`lines` keeps the squares common to every checking ray).
inline bool rayChecks(const uint8_t* ray, int square, const uint8_t* board, SquareBits& lines) {
    SquareBits passed{0, 0};
    int previous = square;
    for (const uint8_t* t = ray; *t != kSquareListEnd && *t != previous; previous = *t++) {
        uint8_t code = board[*t];
        if (!stopsRay(code)) {
            passed.add(*t);
            continue;
        }
        if (!isDefenderRoyal(code)) return false;
        lines.low &= passed.low;
        lines.high &= passed.high;
        return true;
    }
    return false;
}

// Adds the attacker's piece to the checking pieces if it checks. Only the defender's royal
// squares are looked at: one in reach that no ray passes is a leap square, and a ray can check
// only if it passes a royal square (walking a ray twice changes nothing).
[[gnu::noinline]] void addIfChecking(ExistenceView& view, const PieceKind* kind, int number, int square) {
    ParentRefusals& r = view.refusals;
    const uint8_t* board = view.parent->board;
    const uint8_t* reach = ReachMap(kAttackerSide, number, square);
    const uint8_t* toward = RayToward(kAttackerSide, number, square);
    const uint8_t* const* rays = RideRays(kAttackerSide, number, square);
    bool leaps = leapsOf(kind), rides = ridesOf(kind);
    bool checks = false, byLeap = false, everyRay = false;
    SquareBits lines = kEverySquare;
    for (int i = 0; i < view.royalCount; ++i) {
        int royal = view.royals[i];
        if (royal == square || !reach[royal]) continue;
        uint8_t ray = toward[royal];
        if (leaps && !byLeap) {
            bool leapSquare = ray == 0;
            for (const uint8_t* t = LeapTargets(kAttackerSide, number, square); !leapSquare && *t != kSquareListEnd;
                 ++t)
                leapSquare = *t == royal;
            if (leapSquare) checks = byLeap = true;
        }
        if (!rides || ray == 0) continue;
        if (ray == kSeveralRays)
            everyRay = true;
        else
            checks |= rayChecks(rays[ray - 1], square, board, lines);
    }
    if (everyRay)
        for (const uint8_t* const* ray = rays; ray && *ray; ++ray) checks |= rayChecks(*ray, square, board, lines);
    if (!checks) return;
    SquareBits answer{0, 0};
    if (!byLeap) answer = lines;
    answer.add(square);
    recordChecker(r, square, answer);
}

// The checking pieces of the parent and, per checking piece, its square and (unless it checks by
// a leap) the squares common to all its checking rays.
void prepareRefusals(ExistenceView& view) {
    ParentRefusals& r = view.refusals;
    r.defenderReady = true;
    r.checkersKept = true;
    r.checkerCount = 0;
    r.answersAll = kEverySquare;
    r.checkers = SquareBits{0, 0};
    if (!(view.parent->checkFlags & kCheckDefenderKing)) return;
    anyAttackerPiece(view, [&](int number, const PieceKind* kind, int square) {
        if (reachesRoyal(view, ReachMap(kAttackerSide, number, square))) addIfChecking(view, kind, number, square);
        return false;
    });
}

inline const ParentRefusals& refusalsOf(ExistenceView& view) {
    if (!view.refusals.defenderReady) prepareRefusals(view);
    return view.refusals;
}

// A royal piece that steps alone on the board, taking no royal piece: refused when it stays royal
// and lands on a square the attacker attacks.
DefenderVerdict royalStepVerdict(const ExistenceView& view, const MoveEntry& entry) {
    if (entry.scratch & kScratchPromotionOptional) return DefenderVerdict::Open;  // may stop being royal
    uint32_t before = kindAttributes(entry.kind), after = kindAttributes(resultingKind(entry));
    if (!(before & after & kAttrRoyal)) return DefenderVerdict::Open;
    if (attackedWithLifted(view, entry.to, entry.from)) return DefenderVerdict::Refused;
    // The only royal piece of the defender, not neutral: nothing else can be left in check.
    bool alone = view.royalCount == 1 && view.royals[0] == entry.from && !((before | after) & kAttrNeutral);
    return alone ? DefenderVerdict::SafeKingStep : DefenderVerdict::Open;
}

// A move of several pieces, or of a royal or neutral one, or one taking a royal piece.
DefenderVerdict anyMoveVerdict(ExistenceView& view, const MoveEntry* entries) {
    int n = movingCount(entries);
    DefenderMoveShape shape = defenderMoveShape(entries, n);
    if (shape.takesRoyal || shape.moved == 0) return DefenderVerdict::Open;
    if (const MoveEntry* royal = shape.royal) {
        if (shape.moved != 1 || n > 1 || royal->from >= kSquareCount) return DefenderVerdict::Open;
        return royalStepVerdict(view, *royal);
    }
    const ParentRefusals& r = refusalsOf(view);
    if (r.checkerCount == 0) return DefenderVerdict::Open;
    return checkStaysAfter(r, entries, n, shape) ? DefenderVerdict::Refused : DefenderVerdict::Open;
}

}  // namespace

void describeParent(ExistenceView& view, const Position* parent) {
    view.parent = parent;
    view.royalCount = 0;
    view.refusals.defenderReady = false;
    // Eight squares at a time: the attacker's owner bit of each byte gathered into one bit per
    // square; the defender's pieces are few and looked at one by one for royalty.
    static_assert(std::endian::native == std::endian::little, "the board is read 8 squares at a time");
    static_assert(kSquareCount == 81, "ten words of eight squares and one square");
    const uint8_t* board = parent->board;
    auto gather = [&](int base) {
        constexpr uint64_t kLowBitEachByte = 0x0101010101010101ull;
        constexpr uint64_t kGather = 0x0102040810204080ull;  // bit 0 of byte i to bit 56 + i
        uint64_t word;
        std::memcpy(&word, board + base, sizeof word);
        for (uint64_t defender = word & (kLowBitEachByte << 6); defender; defender &= defender - 1) {
            int square = base + (std::countr_zero(defender) >> 3);
            if (isDefenderRoyal(board[square])) view.royals[view.royalCount++] = static_cast<uint8_t>(square);
        }
        return ((word >> 7) & kLowBitEachByte) * kGather >> 56;
    };
    uint64_t low = 0;
    for (int base = 0; base < 64; base += 8) low |= gather(base) << base;
    uint64_t high = gather(64) | gather(72) << 8;
    uint8_t last = board[80];
    if (last & kOwnerAttacker) high |= uint64_t{1} << 16;
    if (isDefenderRoyal(last)) view.royals[view.royalCount++] = 80;
    view.attackerSquares[0] = low;
    view.attackerSquares[1] = high;
}

DefenderVerdict royalStepVerdict(ExistenceView& view, int from, int to) {
    if (attackedWithLifted(view, to, from)) return DefenderVerdict::Refused;
    return view.royalCount == 1 && view.royals[0] == from ? DefenderVerdict::SafeKingStep : DefenderVerdict::Open;
}

bool checkAnswerSquares(ExistenceView& view, SquareBits& squares) {
    const ParentRefusals& r = refusalsOf(view);
    if (r.checkerCount == 0 || !r.checkersKept) return false;
    squares = SquareBits{0, 0};
    for (int c = 0; c < r.checkerCount; ++c) {
        squares.low |= r.answers[c].low;
        squares.high |= r.answers[c].high;
    }
    return true;
}

DefenderVerdict defenderVerdict(ExistenceView& view, const MoveEntry* entries) {
    const MoveEntry& entry = entries[0];
    if (entry.count <= 1) {
        const PieceKind* kind = kindOf(entry.kind);
        bool takesRoyal = entry.captured != kNoKind && (kindAttributes(entry.captured) & kAttrRoyal);
        if (kind && !takesRoyal) {
            if (!(kind->attributes & (kAttrRoyal | kAttrNeutral)))
                return refusalsOf(view).answersAll.has(entry.to) ? DefenderVerdict::Open : DefenderVerdict::Refused;
            // The king's step, as most candidates of the test are.
            if ((kind->attributes & kAttrRoyal) && entry.from < kSquareCount && entry.from != entry.to)
                return royalStepVerdict(view, entry);
        }
    }
    return anyMoveVerdict(view, entries);
}

}  // namespace tavon
