#include "search/keys.h"

#include <bit>
#include <cstring>
#include <random>

#include "pieces/catalogue.h"

namespace tavon {

KeyTables keyTables;

void KeyTables::reset() { std::memset(this, 0, sizeof *this); }

namespace {

uint64_t draw64(std::mt19937& source) {
    uint64_t high = source();
    uint64_t low = source();
    return (high << 32) | low;
}

// The standard hand maximum of a kind: the standard-set count of a kind of hand class 1.
int standardHandMaximum(int kind) {
    const PieceKind* record = kindRecord(kind);
    if (!record || (record->attributes & kAttrHandClassMask) != kAttrHoldable) return 0;
    if (record->templateIndex < 1 || record->templateIndex >= kTemplateCount) return 0;
    int count = pieceCatalogue[record->templateIndex].standardCount;
    return count < kHandKeyCounts ? count : kHandKeyCounts - 1;
}

}  // namespace

void prepareKeyTables() {
    if (keyTables.prepared) return;
    std::mt19937 source(0);
    for (int square = 0; square < kSquareCount; ++square) {
        BoardKeyRows& rows = keyTables.squares[square];
        for (int kind = 0; kind < kKindCount; ++kind) {
            rows.byOwner[0][kind] = 0;
            if (!kindRecord(kind)) {
                rows.byOwner[kKeyRowDefender][kind] = rows.byOwner[kKeyRowAttacker][kind] = 0;
                rows.byOwner[kKeyRowNeutral][kind] = 0;
                continue;
            }
            rows.byOwner[kKeyRowAttacker][kind] = draw64(source);
            rows.byOwner[kKeyRowDefender][kind] = draw64(source);
            rows.byOwner[kKeyRowNeutral][kind] = rows.byOwner[kKeyRowDefender][kind];
        }
    }
    for (int kind = 0; kind < kHandSize; ++kind) {
        int maximum = standardHandMaximum(kind);
        keyTables.handMaximum[kind] = static_cast<uint8_t>(maximum);
        for (int count = 0; count <= maximum; ++count) keyTables.hand[kind][count] = source();
    }
    // Counts above the standard maximum occur when a problem holds more than a standard set
    // (an explicit defender's hand, fairy pieces); they draw after every standard entry so that
    // the standard entries do not depend on them.
    for (int kind = 0; kind < kHandSize; ++kind) {
        for (int count = keyTables.handMaximum[kind] + 1; count < kHandKeyCounts; ++count) {
            keyTables.hand[kind][count] = source();
        }
    }
    keyTables.prepared = true;
}

namespace {
static_assert(kFairy6 == 13, "the attacker's hand counts of kinds 1-13 are compared as two words");
// The counts of kinds 1-8 and 6-13 as two overlapping words, in memory order.
inline void handWords(const int8_t* hand, uint64_t& low, uint64_t& high) {
    std::memcpy(&low, hand + 1, 8);
    std::memcpy(&high, hand + 6, 8);
}

inline int handIndex(int8_t count) {
    // A count never leaves 0-80; clamping keeps a damaged position from reading outside the row.
    return count < 0 ? 0 : (count >= kHandKeyCounts ? kHandKeyCounts - 1 : count);
}
}  // namespace

uint64_t boardKeyOf(const Position& position) {
    uint64_t key = 0;
    for (int square = 0; square < kSquareCount; ++square) key ^= squareKey(square, position.board[square]);
    return key;
}

uint32_t handKeyOf(const Position& position) {
    uint32_t key = 0;
    for (int kind = 1; kind <= kFairy6; ++kind) {
        key ^= keyTables.hand[kind][handIndex(position.attackerHand[kind])];
    }
    return key;
}

void keys_full(Position& position) {
    position.board_key = boardKeyOf(position);
    position.hand_key = handKeyOf(position);
}

void keys_step(const Position& parent, Position& child) {
    uint64_t boardKey = parent.board_key;
    const MoveEntry* entries = child.lastMove;
    int count = entries ? entries[0].count : 0;
    if (entries && entries[0].kind == kNoKind) count = 0;  // the null move changes nothing
    for (int i = 0; i < count; ++i) {
        const MoveEntry& entry = entries[i];
        int to = entry.to;
        if (to >= kSquareCount) continue;
        if (entry.from >= kSquareCount) {
            // A drop: the dropped piece appears on its square.
            boardKey ^= squareKey(to, child.board[to]);
            continue;
        }
        if (entry.captured != kNoKind) boardKey ^= squareKey(to, parent.board[to]);
        boardKey ^= squareKey(entry.from, parent.board[entry.from]) ^ squareKey(to, child.board[to]);
    }
    child.board_key = boardKey;

    uint32_t handKey = parent.hand_key;
    // Most moves leave the attacker's hand as it was: one compare of the counts decides (kinds
    // 1-13 as two overlapping words); otherwise only the kinds whose counts differ are visited.
    uint64_t parentLow, parentHigh, childLow, childHigh;
    handWords(parent.attackerHand, parentLow, parentHigh);
    handWords(child.attackerHand, childLow, childHigh);
    const uint64_t changedLow = parentLow ^ childLow, changedHigh = parentHigh ^ childHigh;
    if ((changedLow | changedHigh) == 0) {
        child.hand_key = handKey;
        return;
    }
    auto visit = [&](int kind) {
        int8_t before = parent.attackerHand[kind];
        int8_t after = child.attackerHand[kind];
        handKey ^= keyTables.hand[kind][handIndex(before)] ^ keyTables.hand[kind][handIndex(after)];
    };
    if constexpr (std::endian::native == std::endian::little) {
        // Byte i of the low word is kind 1 + i; byte i of the high word shifted down by three
        // bytes is kind 9 + i.
        auto visitChanged = [&](uint64_t changed, int firstKind) {
            while (changed != 0) {
                int byte = std::countr_zero(changed) / 8;
                visit(firstKind + byte);
                changed &= ~(uint64_t{0xFF} << (8 * byte));
            }
        };
        visitChanged(changedLow, 1);
        visitChanged(changedHigh >> 24, 9);
    } else {
        for (int kind = 1; kind <= kFairy6; ++kind)
            if (parent.attackerHand[kind] != child.attackerHand[kind]) visit(kind);
    }
    child.hand_key = handKey;
}

}  // namespace tavon
