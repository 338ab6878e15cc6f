// Drops under the capture rule: every piece of a kind in hand is dropped at once, on distinct
// empty squares that are not dead for it (distinct columns for a one-per-column kind); when the
// board cannot take them all, the first attempt that runs out of squares fixes how many pieces
// every drop of the group places (placedDepth). Pawn-class kinds drop singly unless !FBSK.
#include "rules/expand.h"

#include <bit>
#include <cstring>

#include "rules/expand_internal.h"

namespace tavon {

using namespace expansion;

namespace {

// ---- Drops ---------------------------------------------------------------------------------

enum class DropMode { Attacker, Defender, DefenderChecking, Existence };

// K: marks for the ordering of the defender's interpositions.
void interpositionMarks(const Position* position, MoveEntry* entries, int n) {
    const SquareSet& line = position->defenderCheckLine;
    if (popcount(line) == 1) return;
    int king = position->defenderKingSquare;
    const SquareSet& steps = kingStepMask(king);
    SquareSet near = {{line.words[0] & steps.words[0], line.words[1] & steps.words[1], line.words[2] & steps.words[2]}};
    int m = popcount(near);
    if (m > 2) return;
    int covered = 0;
    for (int q = 0; q < n; ++q)
        if (squareSetHas(line, entries[q].to)) ++covered;
    if (covered >= m + 1) entries[0].scratch |= kMarkInterposeMany;
    int kind = entries[0].kind;
    if (n > 2 && (kind == kSilver || kind == kGold)) {
        auto nextTo = [](int a, int b) {
            int dc = squareColumn(a) - squareColumn(b);
            int dr = squareRow(a) - squareRow(b);
            return dc >= -1 && dc <= 1 && dr >= -1 && dr <= 1;
        };
        int first = -1;
        for (int q = 0; q < n; ++q)
            if (squareSetHas(line, entries[q].to) && nextTo(entries[q].to, king)) {
                first = q;
                break;
            }
        if (first >= 0) {
            int count = 0;
            for (int q = 0; q < n; ++q)
                if (nextTo(entries[q].to, king) && nextTo(entries[q].to, entries[first].to)) ++count;
            if (count >= 3) entries[0].scratch |= (kind == kGold) ? kMarkGoldWall : kMarkSilverWall;
        }
    }
}

// The producing test of a drop of n pieces (entries 0..n-1 placed).
bool dropProduces(const GenContext* c, const Position* position, const MoveEntry* entries, int n, DropMode mode) {
    switch (mode) {
    case DropMode::Attacker: {
        int king = position->defenderKingSquare;
        if (king == kNoSquare) return false;
        for (int q = 0; q < n; ++q)
            if (reaches(kAttackerSide, entries[q].kind, entries[q].to, king)) return true;
        return false;
    }
    case DropMode::Defender:
    case DropMode::DefenderChecking: {
        if (mode == DropMode::DefenderChecking && !mightGiveCheck(position, entries, n, false)) return false;
        if (!(position->checkFlags & kCheckDefenderKing)) return true;
        for (int q = 0; q < n; ++q)
            if (squareSetHas(position->defenderCheckLine, entries[q].to)) return true;
        return false;
    }
    case DropMode::Existence: {
        if (!c->checkRequired) return true;
        const SquareSet& line = c->attacker ? position->attackerCheckLine : position->defenderCheckLine;
        for (int q = 0; q < n; ++q)
            if (squareSetHas(line, entries[q].to)) return true;
        return false;
    }
    }
    return false;
}

// J: a finished drop candidate.
void produceDrop(GenContext* c, Position* position, MoveEntry* entries, DropMode mode, bool fullLength) {
    if (mode == DropMode::Existence) {
        if (existenceLeafLegal(c, position, entries)) c->found = 1;
        return;
    }
    if (mode != DropMode::Attacker) {
        entries[0].scratch &= ~kMarksAll;
        if (fullLength && (position->checkFlags & kCheckDefenderKing) && entries[0].count > 1)
            interpositionMarks(position, entries, entries[0].count);
    }
    tickIfDue(c);
    makeChild(c, position, entries);
}

inline bool droppable(const Position* position, int side, int kind, bool dead, int square) {
    return position->board[square] == 0 && (!dead || mayStand(side, kind, square));
}

// A drop of several pieces counts when one of its pieces does: reaches the defender's king (the
// attacker's drops) or stands on the check line (drops against a line check). Once the pieces
// placed so far do not, only the squares where a later piece would are worth trying; the others
// are passed over without trying them, in the same order. Not for the defender's drops that must
// give check, whose test is not of that form.
bool usefulSquaresApply(const GenContext* c, const Position* position, DropMode mode) {
    switch (mode) {
    case DropMode::Attacker: return position->defenderKingSquare != kNoSquare;
    case DropMode::Defender: return (position->checkFlags & kCheckDefenderKing) != 0;
    case DropMode::DefenderChecking: return false;
    case DropMode::Existence: return c->checkRequired;
    }
    return false;
}

void findUsefulSquares(GenContext* c, const Position* position, const HandGroup* group, DropMode mode) {
    int n = group->count;
    c->usefulKinds[0] = group->kinds[0];
    c->usefulKinds[1] = group->kinds[n - 1];
    for (int k = 0; k < 2; ++k) {
        uint64_t* squares = c->usefulSquares[k];
        squares[0] = squares[1] = 0;
        for (int s = 0; s < kSquareCount; ++s) {
            bool useful;
            if (mode == DropMode::Attacker)
                useful = reaches(kAttackerSide, c->usefulKinds[k], s, position->defenderKingSquare);
            else if (mode == DropMode::Defender || !c->attacker)
                useful = squareSetHas(position->defenderCheckLine, s);
            else
                useful = squareSetHas(position->attackerCheckLine, s);
            if (useful) squares[s >> 6] |= uint64_t{1} << (s & 63);
        }
    }
    int last = -1;
    for (int d = n - 1; d >= 0; --d) {
        const uint64_t* squares = c->usefulSquares[group->kinds[d] == c->usefulKinds[0] ? 0 : 1];
        int top = squares[1] ? 64 + 63 - std::countl_zero(squares[1])
                             : (squares[0] ? 63 - std::countl_zero(squares[0]) : -1);
        if (top > last) last = top;
        c->lastUseful[d] = static_cast<int16_t>(last);
    }
    c->usefulGroup = group;
}

void dropDeeper(GenContext* c, Position* position, const HandGroup* group, int depth, DropMode mode) {
    MoveEntry* entries = c->entries;
    int side = moverSide(c);
    int kind = group->kinds[depth];
    uint32_t attributes = kindAttributes(kind);
    bool dead = attributes & kAttrDeadSquares;
    int previous = entries[depth - 1].to;
    int start = (attributes & kAttrOnePerColumn) ? (squareColumn(previous) + 1) * 9 : previous + 1;
    int first = start;
    while (first < kSquareCount && !droppable(position, side, kind, dead, first)) ++first;
    if (first >= kSquareCount) {
        // The squares ran out: the first attempt that runs out fixes how many pieces a drop places.
        if (c->placedDepth) return;
        c->placedDepth = depth;
        for (int q = 0; q < depth; ++q) entries[q].count = static_cast<uint8_t>(depth);
        if (dropProduces(c, position, entries, depth, mode)) produceDrop(c, position, entries, mode, false);
        return;
    }
    bool cut = mode == DropMode::Attacker && position->defenderKingSquare != kNoSquare;
    int kingColumn = squareColumn(position->defenderKingSquare);
    int reach = kindEntry(group->kinds[0])->reach;
    bool previousFarLeft = cut && kingColumn - squareColumn(previous) > reach;
    entries[depth] = kNullMove;
    entries[depth].kind = static_cast<uint8_t>(kind);
    entries[depth].flags = kEntryCompound;
    entries[depth].count = entries[0].count;
    // Passing over squares changes nothing once the number of pieces per drop is fixed (before
    // that, a later attempt could be the one that runs out of squares).
    bool onlyUseful = c->usefulGroup == group && !dropProduces(c, position, entries, depth, mode);
    if (onlyUseful && c->placedDepth && depth + 1 == entries[0].count) {
        const uint64_t* useful = c->usefulSquares[kind == c->usefulKinds[0] ? 0 : 1];
        for (int w = start >> 6; w < 2; ++w) {
            uint64_t bits = useful[w];
            if (w == start >> 6) bits &= ~uint64_t{0} << (start & 63);
            for (; bits; bits &= bits - 1) {
                int i = w * 64 + std::countr_zero(bits);
                if (previousFarLeft && squareColumn(i) - kingColumn > reach) return;
                if (!droppable(position, side, kind, dead, i)) continue;
                entries[depth].to = static_cast<uint8_t>(i);
                entries[depth].count = entries[0].count;
                c->placedDepth = depth + 1;
                if (dropProduces(c, position, entries, depth + 1, mode)) produceDrop(c, position, entries, mode, true);
                if (c->found) return;
            }
        }
        return;
    }
    for (int i = start; i < kSquareCount; ++i) {
        if (onlyUseful && c->placedDepth && i > c->lastUseful[depth]) break;
        if (previousFarLeft && squareColumn(i) - kingColumn > reach) break;
        if (!droppable(position, side, kind, dead, i)) continue;
        entries[depth].to = static_cast<uint8_t>(i);
        entries[depth].count = entries[0].count;
        if (depth + 1 < entries[0].count) {
            dropDeeper(c, position, group, depth + 1, mode);
        } else {
            c->placedDepth = depth + 1;
            if (dropProduces(c, position, entries, depth + 1, mode)) produceDrop(c, position, entries, mode, true);
        }
        if (c->found) return;
    }
}

// I, depth 0.
void dropEnumerate(GenContext* c, Position* position, const HandGroup* group, DropMode mode) {
    MoveEntry* entries = c->entries;
    int side = moverSide(c);
    int kind = group->kinds[0];
    const PieceKind* record = kindEntry(kind);
    uint32_t attributes = record->attributes;
    bool dead = attributes & kAttrDeadSquares;
    bool pawnSingly = (attributes & kAttrPawnClass) && !c->fullBoardRule;
    bool cut = mode == DropMode::Attacker && position->defenderKingSquare != kNoSquare;
    int kingColumn = squareColumn(position->defenderKingSquare);
    c->placedDepth = 0;
    c->dropGroup = group;
    c->usefulGroup = nullptr;
    if (group->count > 1 && !pawnSingly && usefulSquaresApply(c, position, mode))
        findUsefulSquares(c, position, group, mode);
    for (int i = 0; i < kSquareCount; ++i) {
        if (c->usefulGroup && c->placedDepth && i > c->lastUseful[0]) break;
        if (!droppable(position, side, kind, dead, i)) continue;
        if (cut && squareColumn(i) - kingColumn > record->reach) break;
        entries[0] = kNullMove;
        entries[0].kind = static_cast<uint8_t>(kind);
        entries[0].to = static_cast<uint8_t>(i);
        entries[0].flags = kEntryCompound;
        entries[0].count = static_cast<uint8_t>(c->placedDepth ? c->placedDepth : group->count);
        if (entries[0].count == 1 || pawnSingly) {
            bool produce = dropProduces(c, position, entries, 1, mode);
            entries[0].flags = 0;
            if (pawnSingly) entries[0].count = 1;
            if (produce) produceDrop(c, position, entries, mode, false);
        } else {
            dropDeeper(c, position, group, 1, mode);
        }
        if (c->found) return;
    }
}

}  // namespace

int generateDrops(GenContext* c, Position* position, const HandGroup* group, int depth) {
    DropMode mode = c->attacker                                                 ? DropMode::Attacker
                    : c->caller->defenderReplies == DefenderReplies::MightCheck ? DropMode::DefenderChecking
                                                                                : DropMode::Defender;
    if (depth == 0)
        dropEnumerate(c, position, group, mode);
    else
        dropDeeper(c, position, group, depth, mode);
    return 0;
}

int existsDrops(GenContext* c, Position* position, const HandGroup* group) {
    c->found = 0;
    dropEnumerate(c, position, group, DropMode::Existence);
    return c->found ? 0 : 1;
}

}  // namespace tavon
