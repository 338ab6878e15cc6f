// Refusals decided on the parent's board, before a candidate is made. A child differs from its
// parent only on the squares its move touches, so some refusals of the acceptance tests can be
// read off the parent once per generator call:
// - the attacker's move must check a royal piece of the defender: when one piece moves, only the
//   moved piece on its new square or a rider whose line to a royal piece the origin alone blocked
//   can give that check;
// - the defender's move may not leave a royal piece in check: a royal piece stepping onto a
//   square the attacker attacks with that royal piece lifted off the board stays in check, and so
//   does the defender whose move neither takes a checking piece nor stands on every line it checks
//   along.
// Each answer is a refusal the full make and test would give too; whatever these tests do not
// settle is made and tested as before.
#pragma once

#include <cstdint>

#include "base/position.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "rules/attacks.h"
#include "rules/kind_record.h"

namespace tavon {

// 81 bits: squares 0-63 in `low`, 64-80 in `high`.
struct SquareBits {
    uint64_t low, high;
    bool has(int square) const { return ((square < 64 ? low >> square : high >> (square - 64)) & 1u) != 0; }
    void add(int square) {
        if (square < 64)
            low |= uint64_t{1} << square;
        else
            high |= uint64_t{1} << (square - 64);
    }
    bool meets(const SquareBits& other) const { return (low & other.low) || (high & other.high); }
};

constexpr int kMaxCheckers = 8;

// What the refusals read off one parent, filled when first asked (the listing of the parent's
// pieces clears both ready marks).
struct ParentRefusals {
    bool attackerReady;    // the attacker's part below is filled
    bool attackerDecides;  // false: no royal piece to check, or one is checked already
    // First stops of attacker riders' rays with a royal piece of the defender as the second stop
    // (emptying one of these squares alone can uncover a check), and the first stops of rays
    // with such a royal piece anywhere farther along (emptying several squares can).
    SquareBits uncovering;
    SquareBits uncoveringAny;

    bool defenderReady;  // the defender's part below is filled
    bool checkersKept;   // false: more checking pieces than kMaxCheckers (only answersAll is read)
    int checkerCount;
    uint8_t checkerSquares[kMaxCheckers];
    // Per checking piece: its square and the squares on which a piece stops every line along
    // which it checks (none when it checks by a leap).
    SquareBits answers[kMaxCheckers];
    SquareBits answersAll;  // the squares in every checking piece's answers
    SquareBits checkers;    // the checking pieces' squares
};

// One more checking piece of the parent, on `square`, whose check a piece landing on one of
// `answer`'s squares stops.
inline void recordChecker(ParentRefusals& r, int square, const SquareBits& answer) {
    if (r.checkerCount < kMaxCheckers) {
        r.checkerSquares[r.checkerCount] = static_cast<uint8_t>(square);
        r.answers[r.checkerCount++] = answer;
    } else {
        r.checkersKept = false;
    }
    r.answersAll.low &= answer.low;
    r.answersAll.high &= answer.high;
    r.checkers.add(square);
}

// A royal piece of the defender.
inline bool isDefenderRoyal(uint8_t code) {
    return (code & kOwnerDefender) && (kindAttributes(pieceKind(code)) & kAttrRoyal);
}

// A square neither empty nor a pit stops a ray.
inline bool stopsRay(uint8_t code) { return code != kEmpty && code != kPit; }

// Does the ray from `square` reach `target` before it stops (at a square neither empty nor a pit
// on `board`, `lifted` counted empty)?
inline bool rayReaches(const uint8_t* ray, int square, int target, int lifted, const uint8_t* board) {
    int previous = square;
    for (const uint8_t* t = ray; *t != kSquareListEnd && *t != previous; previous = *t++) {
        if (*t == target) return true;
        if (*t != lifted && stopsRay(board[*t])) return false;
    }
    return false;
}

// The entries of a move: a group move keeps its count in the first entry.
inline int movingCount(const MoveEntry* entries) { return entries[0].count > 0 ? entries[0].count : 1; }

// What a defender's move shows its refusal: the pieces that leave their squares and where they
// land, the one that is or becomes royal, whether a neutral piece moves, and whether a royal
// piece is taken (a neutral one: the checks on it end, so nothing more is read).
struct DefenderMoveShape {
    int moved;
    SquareBits landed;
    const MoveEntry* royal;
    bool neutral;
    bool takesRoyal;
};

inline DefenderMoveShape defenderMoveShape(const MoveEntry* entries, int n) {
    DefenderMoveShape shape{0, {0, 0}, nullptr, false, false};
    for (int i = 0; i < n; ++i) {
        const MoveEntry& entry = entries[i];
        if (entry.from == entry.to) continue;
        ++shape.moved;
        shape.landed.add(entry.to);
        uint32_t attributes = kindAttributes(entry.kind) | kindAttributes(resultingKind(entry));
        if (attributes & kAttrRoyal) shape.royal = &entry;
        if (attributes & kAttrNeutral) shape.neutral = true;
        if (entry.captured != kNoKind && (kindAttributes(entry.captured) & kAttrRoyal)) {
            shape.takesRoyal = true;
            break;
        }
    }
    return shape;
}

// A move of pieces none of which is royal, from a parent whose checking pieces `r` holds (at
// least one): true when a checking piece still checks after it.
inline bool checkStaysAfter(const ParentRefusals& r, const MoveEntry* entries, int n, const DefenderMoveShape& shape) {
    // A neutral piece that checks stops checking when it moves.
    if (shape.neutral)
        for (int i = 0; i < n; ++i)
            if (entries[i].from < kSquareCount && entries[i].from != entries[i].to && r.checkers.has(entries[i].from))
                return false;
    // Every checking piece that is not taken and whose lines the move leaves open still checks.
    if (shape.moved == 1) return !shape.landed.meets(r.answersAll);
    if (!r.checkersKept) return false;
    for (int c = 0; c < r.checkerCount; ++c)
        if (!shape.landed.meets(r.answers[c])) return true;
    return false;
}

// True when the candidate `entries` of the attacker (must give check) or of the defender (may
// not leave its royal pieces in check) from the listed parent would surely be refused by the
// acceptance tests. The entries are as assembled: byte 3 holds the kind a board entry captures.
// `boardAfter`, when not null, is the board once the move is made (a group's scratch board).
// The defender's answer does not depend on the promotion flags of entries that are not royal.
bool attackerSurelyRefused(const ParentPieces& listed, ParentRefusals& refusals, const Position* parent,
                           const MoveEntry* entries, const uint8_t* boardAfter);
bool defenderSurelyRefusedAnyMove(const ParentPieces& listed, ParentRefusals& refusals, const Position* parent,
                                  const MoveEntry* entries);
void prepareDefenderRefusals(const ParentPieces& listed, ParentRefusals& refusals, const Position* parent);
// A royal piece of the defender stepping alone from the board (taking no royal piece): refused
// when it stays royal and lands on a square the attacker attacks with it lifted off the board.
bool defenderRoyalStepRefused(const ParentPieces& listed, const Position* parent, const MoveEntry& entry);

// The defender's test; the move of one piece that takes no royal piece (a neutral one: the check
// on it ends) is answered here when the piece is neither royal nor neutral, or is a royal piece
// stepping on the board.
inline bool defenderSurelyRefused(const ParentPieces& listed, ParentRefusals& refusals, const Position* parent,
                                  const MoveEntry* entries) {
    const MoveEntry& entry = entries[0];
    if (entry.count <= 1) {
        const PieceKind* kind = kindTable.kinds[entry.kind & kKindMask];
        bool takesRoyal = entry.captured != kNoKind && (kindAttributes(entry.captured) & kAttrRoyal);
        if (kind && !takesRoyal) {
            if (!(kind->attributes & (kAttrRoyal | kAttrNeutral))) {
                if (!refusals.defenderReady) prepareDefenderRefusals(listed, refusals, parent);
                return !refusals.answersAll.has(entry.to);
            }
            if ((kind->attributes & kAttrRoyal) && entry.from < kSquareCount)
                return defenderRoyalStepRefused(listed, parent, entry);
        }
    }
    return defenderSurelyRefusedAnyMove(listed, refusals, parent, entries);
}

}  // namespace tavon
