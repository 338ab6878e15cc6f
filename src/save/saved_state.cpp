/*
 * Answers whether moves and position images stay within what the board, the hands and the kind
 * table can hold. savedMoveFits runs savedMoveSound first and then uses the entries as indices
 * into the parent's board and hand, so the range tests have to come before those lookups. Nothing
 * here changes its arguments.
 */
#include "save/saved_state.h"

#include "pieces/catalogue.h"
#include "pieces/kinds.h"
#include "base/types.h"

namespace tavon {

namespace {

bool kindInUse(int kind) { return hasAttr(kindRecord(kind), kAttrInUse); }

bool isObject(int kind) { return kind == kPyramid || kind == kRock || kind == kPit; }

}  // namespace

bool savedMoveSound(const MoveEntry* entries, int n) {
    if (n < 1) return false;
    // The first entry settles the form of the whole move, so a drop followed by an entry with an
    // origin is refused.
    bool drop = entries[0].from == kNoSquare;
    for (int i = 0; i < n; ++i) {
        const MoveEntry& entry = entries[i];
        if (entry.to >= kSquareCount || !kindInUse(entry.kind) || isObject(entry.kind)) return false;
        if (entry.captured != kNoKind && entry.captured >= kKindCount) return false;
        if (drop) {
            if (entry.from != kNoSquare || entry.kind >= kHandSize || !hasAttr(kindRecord(entry.kind), kAttrHoldable))
                return false;
        } else if (entry.from >= kSquareCount) {
            return false;
        }
    }
    return true;
}

bool savedMoveFits(const Position& parent, const MoveEntry* entries, int n, bool attackerMoved) {
    if (!savedMoveSound(entries, n)) return false;
    uint8_t owner = attackerMoved ? kOwnerAttacker : kOwnerDefender;
    if (entries[0].from != kNoSquare) {
        for (int i = 0; i < n; ++i)
            if (!(parent.board[entries[i].from] & owner)) return false;
        return true;
    }
    const int8_t* hand = attackerMoved ? parent.attackerHand : parent.defenderHand;
    // Entries are counted by kind as they come: with 2 of a kind in hand, the third entry of that
    // kind makes taken 3 and the move is refused.
    int taken[kHandSize] = {};
    for (int i = 0; i < n; ++i)
        if (++taken[entries[i].kind] > hand[entries[i].kind]) return false;
    return true;
}

bool savedPositionSound(const Position& position, int plySlots) {
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = position.board[square];
        if (code == kEmpty) continue;
        int kind = pieceKind(code);
        // Bit 5 belongs to no kind; an object has no owner, a piece always one.
        if (code & 0x20) return false;
        if ((code & kOwnerMask) == 0 ? !isObject(kind) : isObject(kind) || !kindInUse(kind)) return false;
    }
    for (int kind = 0; kind < kHandSize; ++kind)
        if (position.attackerHand[kind] < 0 || position.defenderHand[kind] < 0) return false;
    // kNoSquare itself passes, as it stands for no king.
    if (position.attackerKingSquare > kNoSquare || position.defenderKingSquare > kNoSquare) return false;
    return position.ply < plySlots;
}

}  // namespace tavon
