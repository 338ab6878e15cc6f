// Generator entry points. Children: the mover's hand groups are dropped, then every board group
// is expanded; accepted children go to the caller's sink. Existence:
// the same groups with a context of the call's own (these tests nest: the attacker's mating
// test asks whether the defender has a reply, whose own mating test may ask the attacker), and
// the answer 0 as soon as one legal move is found.
#include "rules/generate.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "console/console.h"
#include "console/output.h"
#include "pieces/catalogue.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/expand.h"
#include "rules/kind_record.h"

namespace tavon {

void ExistenceHooks::reset() { *this = ExistenceHooks{}; }

namespace {

// The neutral kind in HoldableKinds whose face is "n" followed by the kind's face, or 255.
int neutralHandTwin(int kind) {
    const char* face = kindFace(kind);
    for (const uint8_t* k = HoldableKinds; *k != kKindListEnd; ++k) {
        if (!(kindAttributes(*k) & kAttrNeutral)) continue;
        const char* twinFace = kindFace(*k);
        if (twinFace[0] == 'n' && std::strcmp(twinFace + 1, face) == 0) return *k;
    }
    return kKindListEnd;
}

void appendPieces(HandGroup& group, int kind, int count) {
    int n = std::min(count, kMaxGroupPieces - group.count);
    if (n <= 0) return;
    std::memset(group.kinds + group.count, kind, static_cast<size_t>(n));
    group.count = static_cast<uint8_t>(group.count + n);
}

// Whether a hand holds anything, and whether it holds a neutral kind. Most hands hold none: then
// no group is mixed and the groups are the held kinds one by one (nextPlainGroup).
struct HandHolding {
    bool any;
    bool neutral;
};
HandHolding handHolding(const int8_t* hand) {
    HandHolding holding{false, false};
    for (const uint8_t* k = HoldableKinds; *k != kKindListEnd; ++k) {
        if (hand[*k & kBaseKindMask] <= 0) continue;
        holding.any = true;
        if (kindAttributes(*k) & kAttrNeutral) holding.neutral = true;
    }
    return holding;
}

// A hand without a neutral kind: the next held kind from k on becomes the group, with every piece
// of it, and leaves `left`; false when no kind is left.
bool nextPlainGroup(const uint8_t*& k, int* left, bool pawnDropsOnly, HandGroup& group) {
    for (; *k != kKindListEnd; ++k) {
        int kind = *k;
        int held = left[kind & kBaseKindMask];
        if (held <= 0) continue;
        if (pawnDropsOnly && !(kindAttributes(kind) & kAttrPawnClass)) continue;
        group.count = 0;
        group.mark = 0;
        appendPieces(group, kind, held);
        left[kind & kBaseKindMask] = 0;
        ++k;
        return true;
    }
    return false;
}

using DropCall = int (*)(GenContext*, Position*, const HandGroup*, int);

// Step 4: a hand group, and for a mixed group every other distinct arrangement of its kinds (the
// own kind and its neutral twin, in the lexicographic order of the arrangements, starting from
// the group as built).
void dropHandGroup(GenContext* c, Position* position, const HandGroup* group, DropCall drop) {
    drop(c, position, group, 0);
    if (!(group->mark & kHandGroupMixed) || c->found) return;
    int n = group->count;
    uint8_t pattern[kMaxGroupPieces];
    uint8_t kinds[2] = {group->kinds[0], group->kinds[n - 1]};
    for (int i = 0; i < n; ++i) pattern[i] = group->kinds[i] == kinds[0] ? 0 : 1;
    HandGroup arranged = *group;
    while (std::next_permutation(pattern, pattern + n)) {
        for (int i = 0; i < n; ++i) arranged.kinds[i] = kinds[pattern[i]];
        drop(c, position, &arranged, 0);
        if (c->found) return;
    }
}

void prepareContext(GenContext* c, GenFamily family, bool attacker, const GenCaller& caller, Position* position) {
    c->family = family;
    c->attacker = attacker;
    c->unguarded = false;
    c->checkRequired = false;
    c->fullBoardRule = (problem.conditions & kCondFullBsk) != 0;
    c->caller = &caller;
    c->position = position;
    c->expansionCounter = 0;
    c->placedDepth = 0;
    c->found = 0;
    c->refused = false;
    c->dropGroup = nullptr;
    c->usefulGroup = nullptr;
    c->handGroupCount = 0;
    c->boardGroupCount = 0;
    c->listedParent = nullptr;
    c->existenceView.parent = nullptr;
}

void printProfile(const GenContext* c, const Position* position) {
    char a[kCountTextSize];
    char b[kCountTextSize];
    const char* family = c->attacker ? "c" : "e";
    clear_line_win32();
    out_printf(" %s.get_node: %7s msec / %7s\n", family, formatCount(c->profile.getNodeMs, a),
               formatCount(c->profile.nodeCount, b));
    out_printf("%s.get_movea: %7s msec / %7s\n", family, formatCount(c->profile.getMoveMs, a),
               formatCount(c->profile.nodeCount, b));
    out_printf("%s.move&test: %7s msec / %7s\n", family, formatCount(c->profile.moveTestMs, a),
               formatCount(c->profile.nodeCount, b));
    out_printf("%s.#of_moves: %7s\n", family,
               formatCount(static_cast<uint64_t>(position->childCount < 0 ? 0 : position->childCount), a));
}

void tick(const GenCaller& caller) {
    if (caller.tick) caller.tick();
}

}  // namespace

GenStatus generateChildren(const GenCaller& caller, Position* position, bool attacker, bool pawnDropsOnly) {
    GenContext* c = attacker ? &genState.attackerChildren : &genState.defenderChildren;
    prepareContext(c, attacker ? kFamilyAttackerChildren : kFamilyDefenderChildren, attacker, caller, position);
    // The profile of /X B starts.
    bool timing = caller.clockMs != nullptr;
    int64_t startedMs = 0;
    if (timing) {
        c->profile = GenProfile{};
        startedMs = caller.clockMs();
    }
    // The defender drops only against no check or a check that can be blocked.
    uint8_t flags = position->checkFlags;
    bool drops = attacker || (position->defenderKingSquare != kNoSquare && (flags & kCheckBlockable)) ||
                 !(flags & kCheckDefenderKing);
    // Hand groups, each dropped in every arrangement of its kinds.
    if (drops) {
        c->handGroupCount = buildHandGroups(c, position, pawnDropsOnly);
        if (c->handGroupCount == kGroupRefusedAnswer) return GenStatus::GroupRefused;
        for (int g = 0; g < c->handGroupCount && !c->found; ++g)
            dropHandGroup(c, position, &c->handGroups[g], generateDrops);
    }
    // Board groups.
    if (!pawnDropsOnly && !c->found) {
        c->boardGroupCount = buildBoardGroups(c, position);
        for (int g = 0; g < c->boardGroupCount && !c->found; ++g) expandGroup(c, position, &c->boardGroups[g]);
    }
    if (c->found) return GenStatus::Stopped;
    // The profile lines, when the call took long enough to be worth them.
    if (timing && (caller.clockMs() / 1000 - startedMs / 1000) % 60 >= 2) printProfile(c, position);
    tick(caller);
    return GenStatus::Done;
}

int hasNoMove(const GenCaller& caller, Position* position, bool attacker, bool unguarded) {
    GenContext context;
    GenContext* c = &context;
    prepareContext(c, attacker ? kFamilyAttackerExists : kFamilyDefenderExists, attacker, caller, position);
    c->unguarded = unguarded;
    uint8_t flags = position->checkFlags;
    int king = attacker ? position->attackerKingSquare : position->defenderKingSquare;
    uint8_t ownCheck = attacker ? kCheckAttackerKing : kCheckDefenderKing;
    // The drop guard: against a check that cannot be blocked no drop is tried, against a line
    // check only drops that touch the line.
    bool drops = unguarded || (king != kNoSquare && (flags & kCheckBlockable)) || !(flags & ownCheck);
    c->checkRequired = !unguarded && flags == (ownCheck | kCheckBlockable);
    // Drops of the hand groups. The test stops at the first legal drop, so the groups of a hand
    // without a neutral kind are built one at a time, each when its turn comes.
    const int8_t* hand = attacker ? position->attackerHand : position->defenderHand;
    HandHolding holding = drops ? handHolding(hand) : HandHolding{false, false};
    if (holding.any && !holding.neutral) {
        int left[kHandSize];
        for (int k = 0; k < kHandSize; ++k) left[k] = hand[k];
        int count = 0;
        for (const uint8_t* k = HoldableKinds;
             count < kMaxHandGroups && nextPlainGroup(k, left, false, c->handGroups[0]); ++count) {
            existsDrops(c, position, &c->handGroups[0]);
            if (c->refused) return kGroupRefusedAnswer;
            if (c->found) return 0;
        }
    } else if (holding.any) {
        c->handGroupCount = buildHandGroups(c, position, false);
        if (c->handGroupCount == kGroupRefusedAnswer) return kGroupRefusedAnswer;
        for (int g = 0; g < c->handGroupCount; ++g) {
            dropHandGroup(
                c, position, &c->handGroups[g],
                [](GenContext* ctx, Position* p, const HandGroup* group, int) { return existsDrops(ctx, p, group); });
            if (c->refused) return kGroupRefusedAnswer;
            if (c->found) return 0;
        }
    }
    // Moves of the board groups.
    c->boardGroupCount = buildBoardGroups(c, position);
    for (int g = 0; g < c->boardGroupCount; ++g) {
        int none = existsGroup(c, position, &c->boardGroups[g]);
        if (c->refused) return kGroupRefusedAnswer;
        if (none == 0) return 0;
    }
    tick(caller);
    return 1;
}

int buildHandGroups(GenContext* c, const Position* position, bool pawnDropsOnly) {
    const int8_t* hand = c->attacker ? position->attackerHand : position->defenderHand;
    HandHolding holding = handHolding(hand);
    if (!holding.any) return 0;
    int left[kHandSize];
    for (int k = 0; k < kHandSize; ++k) left[k] = hand[k];
    int count = 0;
    if (!holding.neutral) {
        for (const uint8_t* k = HoldableKinds;
             count < kMaxHandGroups && nextPlainGroup(k, left, pawnDropsOnly, c->handGroups[count]);)
            ++count;
        return count;
    }
    // Kinds that are not neutral first, each joined by its neutral twin when the hand holds both;
    // then the neutral kinds left over, each a group of its own.
    for (bool neutralPass : {false, true}) {
        for (const uint8_t* k = HoldableKinds; *k != kKindListEnd && count < kMaxHandGroups; ++k) {
            int kind = *k;
            int held = left[kind & kBaseKindMask];
            if (held <= 0) continue;
            uint32_t attributes = kindAttributes(kind);
            if (((attributes & kAttrNeutral) != 0) != neutralPass) continue;
            if (pawnDropsOnly && !(attributes & kAttrPawnClass)) continue;
            HandGroup& group = c->handGroups[count++];
            group.count = 0;
            group.mark = 0;
            appendPieces(group, kind, held);
            left[kind & kBaseKindMask] = 0;
            if (neutralPass) continue;
            int twin = neutralHandTwin(kind);
            if (twin != kKindListEnd && left[twin & kBaseKindMask] > 0) {
                int twinHeld = left[twin & kBaseKindMask];
                if (held + twinHeld > kMaxMixedHandGroup) return kGroupRefusedAnswer;
                appendPieces(group, twin, twinHeld);
                group.mark = kHandGroupMixed;
                left[twin & kBaseKindMask] = 0;
            }
        }
    }
    return count;
}

static_assert(std::endian::native == std::endian::little, "the board is scanned 8 squares at a time");

int buildBoardGroups(GenContext* c, const Position* position) {
    uint8_t own = c->attacker ? kOwnerAttacker : kOwnerDefender;
    // The mover's pieces in square order, from the list of the position's pieces when a candidate
    // already made it (a call that makes no candidate never lists), from the board otherwise. A
    // group starts at the first piece of a kind that no earlier group takes (a group takes its
    // first piece's kind and that kind's neutral twin) and takes every later piece of those kinds;
    // each kind goes to the first group that takes it. The sizes are counted aside, each stored as
    // it grows: the groups' bytes could alias them, and so could the list's count.
    int8_t groupOf[kKindCount];
    std::memset(groupOf, -1, sizeof groupOf);
    uint8_t sizes[kMaxBoardGroups];
    int count = 0;
    BoardGroup* groups = c->boardGroups;
    auto take = [&](int square, int kind) {
        int g = groupOf[kind];
        if (g < 0) {
            if (count >= kMaxBoardGroups) return;
            g = count++;
            sizes[g] = 0;
            groupOf[kind] = static_cast<int8_t>(g);
            const PieceKind* record = kindEntry(kind);
            int twin = record ? record->neutralTwin : kKindListEnd;
            if (twin < kKindCount && groupOf[twin] < 0) groupOf[twin] = static_cast<int8_t>(g);
        }
        int size = sizes[g]++;
        groups[g].squares[size] = static_cast<uint8_t>(square);
        groups[g].kinds[size] = static_cast<uint8_t>(kind);
        groups[g].count = static_cast<uint8_t>(size + 1);
    };
    const BoardPieces& list = c->parentPieces.list;
    if (c->listedParent == position && !list.unlisted) {
        const BoardPiece* pieces = list.pieces;
        for (int i = 0, n = list.count; i < n; ++i)
            if (pieces[i].owner & own) take(pieces[i].square, pieces[i].kindNumber);
    } else {
        // Eight squares at a time: the own bit of each byte, lowest square first. A piece without
        // a kind record, which the list leaves out, forms a group of its own too.
        const uint64_t ownEachByte = own * 0x0101010101010101ull;
        const uint8_t* board = position->board;
        int base = 0;
        for (; base + 8 <= kSquareCount; base += 8) {
            uint64_t word;
            std::memcpy(&word, board + base, sizeof word);
            for (uint64_t owned = word & ownEachByte; owned; owned &= owned - 1) {
                int s = base + (std::countr_zero(owned) >> 3);
                take(s, pieceKind(board[s]));
            }
        }
        for (; base < kSquareCount; ++base)
            if (board[base] & own) take(base, pieceKind(board[base]));
    }
    return count;
}

}  // namespace tavon
