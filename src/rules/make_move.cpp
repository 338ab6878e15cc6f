#include "rules/make_move.h"

#include <cstring>
#include <utility>

#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "problem/stipulation.h"
#include "rules/attacks.h"
#include "rules/kind_record.h"

namespace tavon {

MoveRules moveRules;

void MoveRules::reset() { *this = MoveRules{}; }

void setMoveRules(uint64_t conditions, bool symmetrySwitch) {
    moveRules.attackerMayNotCapture = (conditions & kCondCaptureGroup) != 0;
    moveRules.defenderMayNotCapture = (conditions & (kCondNoCapture | kCondAbsoluteNoCapture)) != 0;
    moveRules.positionFlags = (conditions & kCondNoCapture) ? kFlagNoCapture : 0;
    moveRules.symmetryCheck = symmetrySwitch;
}

namespace {

struct Mover {
    int side;
    uint8_t ownOwner;       // owner bits of a piece it drops
    uint8_t opponentOwner;  // owner bit of the pieces it may capture
    uint8_t childFlags;     // side-to-move bit of the child
    bool mayNotCapture() const {
        return side == kAttackerSide ? moveRules.attackerMayNotCapture : moveRules.defenderMayNotCapture;
    }
};
constexpr Mover kAttackerMover{kAttackerSide, kOwnerAttacker, kOwnerDefender, kFlagDefenderToMove};
constexpr Mover kDefenderMover{kDefenderSide, kOwnerDefender, kOwnerAttacker, 0};

constexpr uint32_t kPlacementBits = kAttrDeadSquares | kAttrOnePerColumn | kAttrTwoPerColumn;

// A fairy copy counts as the piece it was copied from.
int baseTemplate(int kind) {
    const PieceKind* record = kindEntry(kind);
    if (!record) return -1;
    int index = record->templateIndex;
    if (index >= 1 && index < kTemplateCount && pieceCatalogue[index].origin > 0) return pieceCatalogue[index].origin;
    return index;
}

inline int entryCount(const MoveEntry* entries) { return entries[0].count > 0 ? entries[0].count : 1; }
inline bool isDrop(const MoveEntry* entries) { return entries[0].from == kNoSquare; }

// Dead squares and the per-column limits for one entry, judged on the parent's board. The piece's
// code is what it carries on the board (for a drop, the code it will get). The pieces a drop puts
// down before this one (`earlier`, `earlierCount` entries) count too: two pieces of a
// two-per-column kind dropped into a column that holds one already would make three.
[[gnu::always_inline]] inline bool placementAllowed(const Position* parent, const MoveEntry& entry,
                                                    const MoveEntry* earlier, int earlierCount, uint8_t pieceCode,
                                                    const Mover& mover) {
    int kind = resultingKind(entry);
    uint32_t attributes = kindAttributes(kind);
    if ((attributes & kAttrDeadSquares) && !mayStand(mover.side, kind, entry.to)) return false;
    if (!(attributes & (kAttrOnePerColumn | kAttrTwoPerColumn))) return true;
    int limit = (attributes & kAttrOnePerColumn) ? 1 : 2;
    int base = baseTemplate(kind);
    int first = squareColumn(entry.to) * 9, found = 0;
    for (int s = first; s < first + 9; ++s) {
        uint8_t code = parent->board[s];
        if (s == entry.from || !(code & pieceCode & kOwnerMask)) continue;
        if (baseTemplate(pieceKind(code)) == base && ++found >= limit) return false;
    }
    for (int i = 0; i < earlierCount; ++i) {
        bool sameColumn = squareColumn(earlier[i].to) == squareColumn(entry.to);
        if (sameColumn && baseTemplate(resultingKind(earlier[i])) == base && ++found >= limit) return false;
    }
    return true;
}

inline uint8_t dropCode(int kind, const Mover& mover) {
    uint8_t owner = (kindAttributes(kind) & kAttrNeutral) ? kOwnerNeutral : mover.ownOwner;
    return static_cast<uint8_t>(kind | owner);
}

// The landings of a board move whose origins are cleared already: captures go to the hand (-1
// for a capture that a no-capture condition forbids, when `tested`), each piece lands, promoted
// as its entry says.
[[gnu::always_inline]] inline int landBoardEntries(const Position* parent, MoveEntry* entries, int n, Position* child,
                                                   const Mover& mover, bool tested) {
    int8_t* hand = mover.side == kAttackerSide ? child->attackerHand : child->defenderHand;
    for (int i = 0; i < n; ++i) {
        MoveEntry& entry = entries[i];
        if (entry.from == entry.to) continue;
        uint8_t target = child->board[entry.to];
        if (target & mover.opponentOwner) {
            if (tested && mover.mayNotCapture()) return kIllegal;
            int captured = pieceKind(target);
            entry.captured = static_cast<uint8_t>(captured);
            if (kindAttributes(captured) & kAttrHoldable) ++hand[captured & kBaseKindMask];
        }
        uint8_t code = parent->board[entry.from];
        if (entry.flags & kEntryPromotes) code |= kPromotedBit;
        child->board[entry.to] = code;
    }
    return kLegal;
}

// Clears the origins first, so that a group piece may enter a square another one leaves.
// Answers -1 for a capture that a no-capture condition forbids.
int applyBoardMove(const Position* parent, MoveEntry* entries, int n, Position* child, const Mover& mover,
                   bool tested) {
    for (int i = 0; i < n; ++i)
        if (entries[i].from != entries[i].to) child->board[entries[i].from] = kEmpty;
    return landBoardEntries(parent, entries, n, child, mover, tested);
}

void applyDrop(MoveEntry* entries, int n, Position* child, const Mover& mover) {
    int8_t* hand = mover.side == kAttackerSide ? child->attackerHand : child->defenderHand;
    for (int i = 0; i < n; ++i) {
        child->board[entries[i].to] = dropCode(entries[i].kind, mover);
        --hand[entries[i].kind & kBaseKindMask];
    }
}

// The notation's "同" marks: where this move lands on a square the previous move landed on.
void markSameSquares(const MoveEntry* previous, MoveEntry* entries, int n) {
    for (int i = 0; i < n; ++i) entries[i].flags &= ~(kEntrySameAsLastSingle | kEntrySameSquare);
    if (!previous || previous->to == kNoSquare) return;
    int m = previous->count > 0 ? previous->count : 1;
    auto landedOn = [&](int square) {
        for (int j = 0; j < m; ++j)
            if (previous[j].to == square) return true;
        return false;
    };
    bool previousCompound = m > 1, thisCompound = n > 1;
    if (previousCompound && thisCompound) {
        for (int i = 0; i < n; ++i)
            if (landedOn(entries[i].to)) entries[i].flags |= kEntrySameSquare;
    } else if (previousCompound) {
        if (landedOn(entries[0].to)) entries[0].flags |= kEntrySameSquare;
    } else if (thisCompound) {
        for (int i = 0; i < n; ++i)
            if (entries[i].to == previous->to) {
                entries[i].flags |= kEntrySameSquare;
                break;
            }
    } else if (entries[0].to == previous->to) {
        entries[0].flags |= kEntrySameAsLastSingle;
    }
}

// One piece leaving its square for another: most candidates of every family. The same steps as
// the general path (placement, capture, board, same-square marks) with the loops over the entries
// taken out.
inline int moveOnePiece(const Position* parent, MoveEntry& entry, Position* child, const Mover& mover) {
    entry.captured = kNoKind;
    int from = entry.from, to = entry.to;
    uint8_t code = parent->board[from];
    if (((kindAttributes(entry.kind) | kindAttributes(resultingKind(entry))) & kPlacementBits) &&
        !placementAllowed(parent, entry, &entry, 0, code, mover))
        return kIllegal;
    uint8_t target = parent->board[to];
    if (target & mover.opponentOwner) {
        if (mover.mayNotCapture()) return kIllegal;
        int captured = pieceKind(target);
        entry.captured = static_cast<uint8_t>(captured);
        int8_t* hand = mover.side == kAttackerSide ? child->attackerHand : child->defenderHand;
        if (kindAttributes(captured) & kAttrHoldable) ++hand[captured & kBaseKindMask];
    }
    if (entry.flags & kEntryPromotes) code |= kPromotedBit;
    child->board[from] = kEmpty;
    child->board[to] = code;
    uint8_t flags = entry.flags & ~(kEntrySameAsLastSingle | kEntrySameSquare);
    const MoveEntry* previous = parent->lastMove;
    if (previous && previous->to != kNoSquare) {
        if (previous->count > 1) {
            for (int j = 0; j < previous->count; ++j)
                if (previous[j].to == to) {
                    flags |= kEntrySameSquare;
                    break;
                }
        } else if (previous->to == to) {
            flags |= kEntrySameAsLastSingle;
        }
    }
    entry.flags = flags;
    return kLegal;
}

// A board move of several entries (a group's leap or ride; a piece that cannot move keeps its
// square): the placement rules on the parent's board (a promotion judged in its resulting kind,
// also when only the promoted kind carries such a rule), looked up once for a run of entries of
// one kind and promotion, with the origins cleared in the same pass (so that a group piece may
// enter a square another one leaves); then the landings and captures, and the same-square marks.
inline int moveGroup(const Position* parent, MoveEntry* entries, int n, Position* child, const Mover& mover) {
    int seen = -1;
    bool placed = false;
    for (int i = 0; i < n; ++i) {
        MoveEntry& entry = entries[i];
        entry.captured = kNoKind;
        int key = resultingKind(entry) * 256 + entry.kind;
        if (key != seen) {
            seen = key;
            placed = ((kindAttributes(entry.kind) | kindAttributes(resultingKind(entry))) & kPlacementBits) != 0;
        }
        if (placed && !placementAllowed(parent, entry, entries, 0, parent->board[entry.from], mover)) return kIllegal;
        if (entry.from != entry.to) child->board[entry.from] = kEmpty;
    }
    if (landBoardEntries(parent, entries, n, child, mover, true) == kIllegal) return kIllegal;
    markSameSquares(parent->lastMove, entries, n);
    return kLegal;
}

void finishChild(Position* child, MoveEntry* entries, const Mover& mover) {
    ++child->ply;
    child->lastMove = entries;
    child->childCount = 0;
    child->flags = static_cast<uint8_t>((moveRules.positionFlags & ~kFlagDefenderToMove) | mover.childFlags);
    resetCheckState(child);
}

int makeMove(const Position* parent, MoveEntry* entries, Position* child, const Mover& mover) {
    // 1. Every call counts, also those that fail.
    ++rulesCounters.moveMakeCount;
    std::memcpy(static_cast<void*>(child), parent, kPositionCopyBytes);
    child->lastMove = nullptr;
    int n = entryCount(entries);
    bool drop = isDrop(entries);
    if (!drop) {
        bool onePiece = n == 1 && entries[0].from != entries[0].to;
        int made = onePiece ? moveOnePiece(parent, entries[0], child, mover)
                            : moveGroup(parent, entries, n, child, mover);
        if (made != kLegal) return kIllegal;
        finishChild(child, entries, mover);
        return kLegal;
    }

    // A drop: the placement rules on the parent's board (the pieces dropped before each count
    // too), then the pieces from the hand.
    for (int i = 0; i < n; ++i) {
        MoveEntry& entry = entries[i];
        entry.captured = kNoKind;
        if (!((kindAttributes(entry.kind) | kindAttributes(resultingKind(entry))) & kPlacementBits)) continue;
        if (!placementAllowed(parent, entry, entries, i, dropCode(entry.kind, mover), mover)) return kIllegal;
    }
    applyDrop(entries, n, child, mover);
    finishChild(child, entries, mover);
    return kLegal;
}

void replayMove(const Position* parent, MoveEntry* entries, Position* child, const Mover& mover) {
    std::memcpy(static_cast<void*>(child), parent, kPositionCopyBytes);
    int n = entryCount(entries);
    if (isDrop(entries)) {
        applyDrop(entries, n, child, mover);
    } else {
        for (int i = 0; i < n; ++i) entries[i].captured = kNoKind;
        applyBoardMove(parent, entries, n, child, mover, false);
    }
    finishChild(child, entries, mover);
    computeAttacks(child);
}

inline int mirror(int square) { return (8 - squareColumn(square)) * 9 + squareRow(square); }

int finishAcceptance(Position* parent, Position* child) {
    if (parent->flags & kFlagSymmetric) {
        if (mirrorTest(child) != kLegal) return kIllegal;
    } else if (moveRules.symmetryCheck) {
        testSymmetry(*child);
    }
    ++parent->childCount;
    return kLegal;
}

}  // namespace

int makeAttackerMove(const Position* parent, MoveEntry* entries, Position* child) {
    return makeMove(parent, entries, child, kAttackerMover);
}
int makeDefenderMove(const Position* parent, MoveEntry* entries, Position* child) {
    return makeMove(parent, entries, child, kDefenderMover);
}

bool boardStepSurelyMade(const Position* parent, const MoveEntry& entry, bool attacker) {
    const Mover& mover = attacker ? kAttackerMover : kDefenderMover;
    if ((kindAttributes(entry.kind) | kindAttributes(resultingKind(entry))) & kPlacementBits) return false;
    return !((parent->board[entry.to] & mover.opponentOwner) && mover.mayNotCapture());
}

int acceptAttackerChild(Position* parent, Position* child, const ParentPieces* listed) {
    if (listed) {
        if (!passChildForAcceptance(*listed, child, child->lastMove, false)) return kIllegal;
    } else {
        computeAttacks(child);
    }
    // Every attacker move gives check and may not leave its own king in check.
    if (child->checkFlags & kCheckAttackerKing) return kIllegal;
    if (!(child->checkFlags & kCheckDefenderKing)) return kIllegal;
    return finishAcceptance(parent, child);
}

int acceptDefenderChild(Position* parent, Position* child, const ParentPieces* listed) {
    if (listed) {
        if (!passChildForAcceptance(*listed, child, child->lastMove, true)) return kIllegal;
    } else {
        computeAttacks(child);
    }
    if (child->checkFlags & kCheckDefenderKing) return kIllegal;
    return finishAcceptance(parent, child);
}

void replayAttackerMove(const Position* parent, MoveEntry* entries, Position* child) {
    replayMove(parent, entries, child, kAttackerMover);
}
void replayDefenderMove(const Position* parent, MoveEntry* entries, Position* child) {
    replayMove(parent, entries, child, kDefenderMover);
}

int landsOnLastMove(const Position* position, const Position* child) {
    const MoveEntry* previous = position->lastMove;
    const MoveEntry* move = child->lastMove;
    if (!previous || !move || previous->count == 0 || move->count == 0) return 0;
    for (int i = 0; i < move->count; ++i)
        for (int j = 0; j < previous->count; ++j)
            if (move[i].to == previous[j].to) return 1;
    return 0;
}

namespace {

constexpr int kMaxMoveEntries = 127;  // a move block's entry count is a signed byte

// An entry as a number that orders entries by origin, then destination, then promotion.
inline int entryKey(int from, int to, bool promotes) { return (from * kSquareCount + to) * 2 + (promotes ? 1 : 0); }

void sortKeys(int* keys, int n) {
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && keys[j - 1] > keys[j]; --j) std::swap(keys[j - 1], keys[j]);
}

// A board move of several pieces and its mirror image are told apart by their entries as sets:
// the one whose sorted entries come first is kept, a move that is its own mirror image too. The
// first piece that moved cannot decide here: the order of a group's entries follows the
// exchanges of earlier vectors, so both images of a pair could be refused.
int mirrorTestGroup(Position* child, const MoveEntry* entries, int n) {
    int keys[kMaxMoveEntries];
    int mirrored[kMaxMoveEntries];
    for (int i = 0; i < n; ++i) {
        bool promotes = (entries[i].flags & kEntryPromotes) != 0;
        keys[i] = entryKey(entries[i].from, entries[i].to, promotes);
        mirrored[i] = entryKey(mirror(entries[i].from), mirror(entries[i].to), promotes);
    }
    sortKeys(keys, n);
    sortKeys(mirrored, n);
    for (int i = 0; i < n; ++i) {
        if (keys[i] < mirrored[i]) break;
        if (keys[i] > mirrored[i]) return kIllegal;
    }
    testSymmetry(*child);
    return kLegal;
}

}  // namespace

int mirrorTest(Position* child) {
    const MoveEntry* entries = child->lastMove;
    int n = entryCount(entries);
    if (!isDrop(entries) && n > 1) return mirrorTestGroup(child, entries, n);
    if (!isDrop(entries) || !(entries[0].flags & kEntryCompound)) {
        // A single piece: of two mirror images only the one landing in columns 1-5 is kept.
        const MoveEntry* e = entries;
        for (int i = 0; i < n; ++i)
            if (entries[i].from != entries[i].to) {
                e = &entries[i];
                break;
            }
        if (e->to > 44) return kIllegal;
        bool toMiddle = e->to >= 36;
        bool fromDrop = e->from == kNoSquare;
        if (toMiddle && !fromDrop && e->from > 44) return kIllegal;
        if (toMiddle && (fromDrop || squareColumn(e->from) == 4)) child->flags |= kFlagSymmetric;
        return kLegal;
    }
    // A drop of several pieces, squares in increasing order.
    int a = entries[0].to;
    if (n == 2) {
        int b = entries[1].to;
        if (mirror(b) < a) return kIllegal;
    } else if (n == 3) {
        int b = entries[1].to, e = entries[2].to;
        if (a >= mirror(b) || mirror(e) < a || (mirror(e) == a && b > 44)) return kIllegal;
    } else if (n == 4) {
        int b = entries[1].to, e = entries[2].to, f = entries[3].to;
        if (a >= mirror(b) || mirror(e) < a || mirror(f) < a || (mirror(e) == a && mirror(f) < b) ||
            (mirror(f) == a && mirror(e) < b))
            return kIllegal;
    }
    testSymmetry(*child);
    return kLegal;
}

}  // namespace tavon
