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

// At most `limit` + 1: the squares of a set, counted only as far as the caller needs to know.
inline int countUpTo(const SquareSet& set, int limit) {
    int count = 0;
    for (uint32_t word : set.words)
        for (; word && count <= limit; word &= word - 1) ++count;
    return count;
}

// Marks for the ordering of the defender's interpositions. Kept out of line: few drops need
// them, and every drop would otherwise pay for the registers they use.
[[gnu::noinline]] void interpositionMarks(const Position* position, MoveEntry* entries, int n) {
    const SquareSet& line = position->defenderCheckLine;
    if (countUpTo(line, 1) == 1) return;
    int king = position->defenderKingSquare;
    const SquareSet& steps = kingStepMask(king);
    SquareSet near = {{line.words[0] & steps.words[0], line.words[1] & steps.words[1], line.words[2] & steps.words[2]}};
    int m = countUpTo(near, 2);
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
        // An attacker's drop must give check, so one piece reaching the king is enough and without
        // a king square nothing is produced. The reach map does not look at the board, so a
        // blocked line still passes here.
        int king = position->defenderKingSquare;
        if (king == kNoSquare) return false;
        for (int q = 0; q < n; ++q)
            if (reaches(kAttackerSide, entries[q].kind, entries[q].to, king)) return true;
        return false;
    }
    case DropMode::Defender:
    case DropMode::DefenderChecking: {
        if (mode == DropMode::DefenderChecking && !mightGiveCheck(position, entries, n, false)) return false;
        // Out of check any drop will do; in check at least one piece has to land on the check
        // line.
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

// A finished drop candidate.
void produceDrop(GenContext* c, Position* position, MoveEntry* entries, DropMode mode, bool fullLength) {
    if (mode == DropMode::Existence) {
        // Existence needs only the verdict: no child is made, and setting found unwinds the whole
        // enumeration.
        if (existenceLeafLegal(c, position, entries)) c->found = 1;
        return;
    }
    if (mode != DropMode::Attacker) {
        // Entry 0 stays in place while the deeper entries change, so marks from the previous
        // candidate would otherwise stick to this one.
        entries[0].scratch &= ~kMarksAll;
        if (fullLength && (position->checkFlags & kCheckDefenderKing) && entries[0].count > 1)
            interpositionMarks(position, entries, entries[0].count);
    }
    tickIfDue(c);
    makeChild(c, position, entries);
}

// Any nonzero board code blocks the square; mayStand is asked only for kinds that have dead
// squares.
inline bool droppable(const Position* position, int side, int kind, bool dead, int square) {
    return position->board[square] == 0 && (!dead || mayStand(side, kind, square));
}

// A set of squares as two words: squares 0-63, 64-80 (the order of the drop enumeration).
inline void squareBits(const SquareSet& set, uint64_t bits[2]) {
    bits[0] = set.words[0] | uint64_t{set.words[1]} << 27 | uint64_t{set.words[2]} << 54;
    bits[1] = set.words[2] >> 10;
}
inline bool bitsHave(const uint64_t bits[2], int square) { return (bits[square >> 6] >> (square & 63)) & 1; }

// The first square of the set from `from` on, or kSquareCount.
inline int nextSquare(const uint64_t bits[2], int from) {
    if (from < 64) {
        uint64_t word = bits[0] & (~uint64_t{0} << from);
        if (word) return std::countr_zero(word);
        from = 64;
    }
    if (from >= kSquareCount) return kSquareCount;
    uint64_t word = bits[1] & (~uint64_t{0} << (from - 64));
    return word ? 64 + std::countr_zero(word) : kSquareCount;
}

// The empty squares of the board, eight at a time: a byte's top bit survives the masks only when
// the byte is zero, and the multiplication gathers the eight top bits into one byte.
void emptySquares(const Position* position, uint64_t bits[2]) {
    bits[0] = bits[1] = 0;
    for (int base = 0; base + 8 <= kSquareCount; base += 8) {
        uint64_t word;
        std::memcpy(&word, position->board + base, sizeof word);
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        uint64_t zero = ~(((word & kLow7) + kLow7) | word) & ~kLow7;
        uint64_t eight = ((zero >> 7) * 0x0102040810204080ull) >> 56;
        bits[base >> 6] |= eight << (base & 63);
    }
    for (int s = kSquareCount / 8 * 8; s < kSquareCount; ++s)
        if (position->board[s] == 0) bits[s >> 6] |= uint64_t{1} << (s & 63);
}

// The squares each kind of a multi-piece group may be dropped on: empty and not dead for it.
void findOpenSquares(GenContext* c, const Position* position, const HandGroup* group) {
    uint64_t empty[2];
    emptySquares(position, empty);
    int side = moverSide(c);
    c->openKinds[0] = group->kinds[0];
    c->openKinds[1] = group->kinds[group->count - 1];
    for (int k = 0; k < 2; ++k) {
        uint64_t dead[2];
        squareBits(DeadSquares(side, c->openKinds[k]), dead);
        c->openSquares[k][0] = empty[0] & ~dead[0];
        c->openSquares[k][1] = empty[1] & ~dead[1];
    }
}

inline const uint64_t* openSquaresOf(const GenContext* c, int kind) {
    return c->openSquares[kind == c->openKinds[0] ? 0 : 1];
}

// The attacker's drops stop where a piece could no longer reach the king: from the first square
// of the column `reach` columns right of the king's on (kSquareCount: no stop).
inline int reachStop(int kingColumn, int reach) {
    int stop = (kingColumn + reach + 1) * 9;
    return stop < kSquareCount ? stop : kSquareCount;
}

// The squares on which one piece of the kind makes a drop that counts (the producing test of a
// single piece): the squares from which it reaches the king it must check, the check line it must
// block, or both. False when the mode asks nothing of the squares (every droppable square counts).
bool countingSquares(const GenContext* c, const Position* position, int kind, DropMode mode, uint64_t bits[2]) {
    switch (mode) {
    case DropMode::Attacker:
        // Without a king the spare entry is empty: no drop gives check.
        squareBits(ReachedFrom(kAttackerSide, kind, position->defenderKingSquare), bits);
        return true;
    case DropMode::Defender:
        if (!(position->checkFlags & kCheckDefenderKing)) return false;
        squareBits(position->defenderCheckLine, bits);
        return true;
    case DropMode::DefenderChecking:
        squareBits(ReachedFrom(kDefenderSide, kind, position->attackerKingSquare), bits);
        if (position->checkFlags & kCheckDefenderKing) {
            uint64_t line[2];
            squareBits(position->defenderCheckLine, line);
            bits[0] &= line[0];
            bits[1] &= line[1];
        }
        return true;
    case DropMode::Existence:
        if (!c->checkRequired) return false;
        squareBits(c->attacker ? position->attackerCheckLine : position->defenderCheckLine, bits);
        return true;
    }
    return false;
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
    for (int k = 0; k < 2; ++k) countingSquares(c, position, c->usefulKinds[k], mode, c->usefulSquares[k]);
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

inline const uint64_t* usefulSquaresOf(const GenContext* c, int kind) {
    return c->usefulSquares[kind == c->usefulKinds[0] ? 0 : 1];
}

void dropDeeper(GenContext* c, Position* position, const HandGroup* group, int depth, DropMode mode, bool placedCount);

// Piece `depth` on the square: the pieces still to place, or the finished drop. `decided`: the
// useful squares decide whether the drop counts, and `counts` says whether the pieces placed do.
// False once the enumeration is to stop.
bool placeAt(GenContext* c, Position* position, const HandGroup* group, int depth, DropMode mode, bool decided,
             int square, bool counts) {
    MoveEntry* entries = c->entries;
    entries[depth].to = static_cast<uint8_t>(square);
    entries[depth].count = entries[0].count;
    if (depth + 1 < entries[0].count) {
        dropDeeper(c, position, group, depth + 1, mode, counts);
    } else {
        c->placedDepth = depth + 1;
        bool produces = decided ? counts : dropProduces(c, position, entries, depth + 1, mode);
        if (produces) produceDrop(c, position, entries, mode, true);
    }
    return !c->found;
}

void dropDeeper(GenContext* c, Position* position, const HandGroup* group, int depth, DropMode mode, bool placedCount) {
    MoveEntry* entries = c->entries;
    int kind = group->kinds[depth];
    uint32_t attributes = kindAttributes(kind);
    const uint64_t* open = openSquaresOf(c, kind);
    int previous = entries[depth - 1].to;
    int start = (attributes & kAttrOnePerColumn) ? (squareColumn(previous) + 1) * 9 : previous + 1;
    int square = nextSquare(open, start);
    if (square >= kSquareCount) {
        // The squares ran out: the first attempt that runs out fixes how many pieces a drop places.
        if (c->placedDepth) return;
        c->placedDepth = depth;
        for (int q = 0; q < depth; ++q) entries[q].count = static_cast<uint8_t>(depth);
        if (dropProduces(c, position, entries, depth, mode)) produceDrop(c, position, entries, mode, false);
        return;
    }
    // The attacker's pieces: once the previous one is too far left of the king to reach it, a
    // piece too far right cannot either, and neither can any later one.
    int stop = kSquareCount;
    if (mode == DropMode::Attacker && position->defenderKingSquare != kNoSquare) {
        int kingColumn = squareColumn(position->defenderKingSquare);
        int reach = kindEntry(group->kinds[0])->reach;
        if (kingColumn - squareColumn(previous) > reach) stop = reachStop(kingColumn, reach);
    }
    entries[depth] = kNullMove;
    entries[depth].kind = static_cast<uint8_t>(kind);
    entries[depth].flags = kEntryCompound;
    entries[depth].count = entries[0].count;
    bool decided = c->usefulGroup == group;
    const uint64_t* useful = decided ? usefulSquaresOf(c, kind) : nullptr;
    bool onlyUseful = decided && !placedCount;
    // Passing over squares changes nothing once the number of pieces per drop is fixed (before
    // that, a later attempt could be the one that runs out of squares).
    for (; square < stop && !(onlyUseful && c->placedDepth); square = nextSquare(open, square + 1)) {
        bool counts = decided && (placedCount || bitsHave(useful, square));
        if (!placeAt(c, position, group, depth, mode, decided, square, counts)) return;
    }
    if (square >= stop) return;
    // The pieces placed so far do not count: before the last square where a later piece would,
    // every square is tried; from there on only the squares where this piece counts.
    int later = depth + 1 < entries[0].count ? c->lastUseful[depth + 1] : -1;
    for (; square < later; square = nextSquare(open, square + 1)) {
        if (square >= stop) return;
        if (!placeAt(c, position, group, depth, mode, decided, square, bitsHave(useful, square))) return;
    }
    const uint64_t counting[2] = {useful[0] & open[0], useful[1] & open[1]};
    for (square = nextSquare(counting, square); square < stop; square = nextSquare(counting, square + 1))
        if (!placeAt(c, position, group, depth, mode, decided, square, true)) return;
}

// A group dropped one piece at a time (a single piece, or pawns without !FBSK): every square
// in order, or only the squares where the piece counts when the mode names them.
void dropSingly(GenContext* c, Position* position, const HandGroup* group, DropMode mode) {
    MoveEntry* entries = c->entries;
    int side = moverSide(c);
    int kind = group->kinds[0];
    const PieceKind* record = kindEntry(kind);
    bool dead = record->attributes & kAttrDeadSquares;
    bool cut = mode == DropMode::Attacker && position->defenderKingSquare != kNoSquare;
    int kingColumn = squareColumn(position->defenderKingSquare);
    auto drop = [&](int square, bool known) {
        entries[0] = kNullMove;
        entries[0].kind = static_cast<uint8_t>(kind);
        entries[0].to = static_cast<uint8_t>(square);
        entries[0].flags = kEntryCompound;
        entries[0].count = 1;
        bool produce = known || dropProduces(c, position, entries, 1, mode);
        entries[0].flags = 0;
        if (produce) produceDrop(c, position, entries, mode, false);
        return !c->found;
    };
    uint64_t squares[2];
    if (!countingSquares(c, position, kind, mode, squares)) {
        for (int i = 0; i < kSquareCount; ++i)
            if (droppable(position, side, kind, dead, i) && !drop(i, false)) return;
        return;
    }
    for (int w = 0; w < 2; ++w)
        for (uint64_t bits = squares[w]; bits; bits &= bits - 1) {
            int square = w * 64 + std::countr_zero(bits);
            if (cut && squareColumn(square) - kingColumn > record->reach) return;
            if (droppable(position, side, kind, dead, square) && !drop(square, true)) return;
        }
}

// Every drop of a hand group, from its first piece on.
void dropEnumerate(GenContext* c, Position* position, const HandGroup* group, DropMode mode) {
    MoveEntry* entries = c->entries;
    int kind = group->kinds[0];
    const PieceKind* record = kindEntry(kind);
    uint32_t attributes = record->attributes;
    bool pawnSingly = (attributes & kAttrPawnClass) && !c->fullBoardRule;
    bool cut = mode == DropMode::Attacker && position->defenderKingSquare != kNoSquare;
    int kingColumn = squareColumn(position->defenderKingSquare);
    c->placedDepth = 0;
    c->dropGroup = group;
    c->usefulGroup = nullptr;
    if (group->count == 1 || pawnSingly) {
        dropSingly(c, position, group, mode);
        return;
    }
    if (usefulSquaresApply(c, position, mode)) findUsefulSquares(c, position, group, mode);
    findOpenSquares(c, position, group);
    const uint64_t* useful = c->usefulGroup ? usefulSquaresOf(c, kind) : nullptr;
    const uint64_t* open = openSquaresOf(c, kind);
    int stop = cut ? reachStop(kingColumn, record->reach) : kSquareCount;
    for (int i = nextSquare(open, 0); i < stop; i = nextSquare(open, i + 1)) {
        if (useful && c->placedDepth && i > c->lastUseful[0]) break;
        bool counts = useful && bitsHave(useful, i);
        entries[0] = kNullMove;
        entries[0].kind = static_cast<uint8_t>(kind);
        entries[0].to = static_cast<uint8_t>(i);
        entries[0].flags = kEntryCompound;
        entries[0].count = static_cast<uint8_t>(c->placedDepth ? c->placedDepth : group->count);
        if (entries[0].count == 1) {
            // The board took one piece only: each drop places that one.
            bool produce = dropProduces(c, position, entries, 1, mode);
            entries[0].flags = 0;
            if (produce) produceDrop(c, position, entries, mode, false);
        } else if (useful && c->placedDepth && !counts && i >= c->lastUseful[1]) {
            // Neither this piece nor any later one could make the drop count.
            continue;
        } else {
            dropDeeper(c, position, group, 1, mode, counts);
        }
        if (c->found) return;
    }
}

}  // namespace

int generateDrops(GenContext* c, Position* position, const HandGroup* group, int depth) {
    DropMode mode = c->attacker                                                 ? DropMode::Attacker
                    : c->caller->defenderReplies == DefenderReplies::MightCheck ? DropMode::DefenderChecking
                                                                                : DropMode::Defender;
    if (depth == 0) {
        dropEnumerate(c, position, group, mode);
        return 0;
    }
    findOpenSquares(c, position, group);
    dropDeeper(c, position, group, depth, mode,
               c->usefulGroup == group && dropProduces(c, position, c->entries, depth, mode));
    return 0;
}

// Clears found first, because a value left from an earlier test would end the enumeration after
// its first usable square and report a move.
int existsDrops(GenContext* c, Position* position, const HandGroup* group) {
    c->found = 0;
    dropEnumerate(c, position, group, DropMode::Existence);
    return c->found ? 0 : 1;
}

}  // namespace tavon
