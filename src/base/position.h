// The position record, the elementary move entry and the square sets. The 176-byte image of a
// Position is stored raw in save files, so its layout (offsets and spare bytes) is a file format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types.h"

namespace tavon {

// One elementary move entry, 7 bytes; a compound move is a run of n of them.
//   0 kind  1 from  2 to  3 captured  4 flags  5 scratch  6 n
struct MoveEntry {
    uint8_t kind;
    uint8_t from;
    uint8_t to;
    uint8_t captured;
    uint8_t flags;
    uint8_t scratch;
    uint8_t count;
};
static_assert(sizeof(MoveEntry) == 7, "a move entry is 7 bytes");

// The kind the entry's piece has once the move is made: promoted when the entry says so.
inline int resultingKind(const MoveEntry& entry) {
    return entry.kind | ((entry.flags & kEntryPromotes) ? kPromotedBit : 0);
}

// Kind 255, origin and destination 81, captured 255: the lastMove of the root and the
// starting value of every entry during generation.
constexpr MoveEntry kNullMove = {kNoKind, kNoSquare, kNoSquare, kNoKind, 0, 0, 0};
extern const MoveEntry nullMoveEntry;  // the shared null move that positions refer to

// 81 bits in three words: square s is bit (s % 27) of word (s / 27).
struct SquareSet {
    uint32_t words[3];
};
inline void squareSetAdd(SquareSet& set, int square) { set.words[square / 27] |= 1u << (square % 27); }
inline bool squareSetHas(const SquareSet& set, int square) { return (set.words[square / 27] >> (square % 27)) & 1u; }
inline void squareSetClear(SquareSet& set) { set.words[0] = set.words[1] = set.words[2] = 0; }

//  off  field               width
//    0  poolLink                8
//    8  lastMove                8
//   16  defenderCheckLine      12
//   28  attackerCheckLine      12
//   40  board_key               8
//   48  hand_key                4
//   52  childCount              4
//   56  ply                     2
//   58  attackerHand           15
//   73  defenderHand           15
//   88  board                  81
//  169  flags                   1
//  170  checkFlags              1
//  171  spare (0)               1
//  172  attackerKingSquare      1
//  173  defenderKingSquare      1
//  174  spare (81, 0)           2
struct Position {
    Position* poolLink;
    const MoveEntry* lastMove;
    SquareSet defenderCheckLine;
    SquareSet attackerCheckLine;
    uint64_t board_key;
    uint32_t hand_key;
    int32_t childCount;
    uint16_t ply;
    int8_t attackerHand[kHandSize];
    int8_t defenderHand[kHandSize];
    uint8_t board[kSquareCount];
    uint8_t flags;
    uint8_t checkFlags;
    uint8_t spare171;
    uint8_t attackerKingSquare;
    uint8_t defenderKingSquare;
    uint8_t spare174[2];
};
static_assert(sizeof(void*) == 8, "the position image stores 8-byte references");
static_assert(sizeof(Position) == 176, "the position image is 176 bytes");
static_assert(offsetof(Position, lastMove) == 8);
static_assert(offsetof(Position, defenderCheckLine) == 16);
static_assert(offsetof(Position, attackerCheckLine) == 28);
static_assert(offsetof(Position, board_key) == 40);
static_assert(offsetof(Position, hand_key) == 48);
static_assert(offsetof(Position, childCount) == 52);
static_assert(offsetof(Position, ply) == 56);
static_assert(offsetof(Position, attackerHand) == 58);
static_assert(offsetof(Position, defenderHand) == 73);
static_assert(offsetof(Position, board) == 88);
static_assert(offsetof(Position, flags) == 169);
static_assert(offsetof(Position, checkFlags) == 170);
static_assert(offsetof(Position, attackerKingSquare) == 172);
static_assert(offsetof(Position, defenderKingSquare) == 173);
static_assert(offsetof(Position, spare174) == 174);

// The bytes copied from a parent when a child is made: everything up to and including the board.
constexpr size_t kPositionCopyBytes = offsetof(Position, board) + kSquareCount;

// Every byte 0 except the standard defender's hand, both king squares 81 and byte 174 = 81.
// lastMove is null here; a new problem sets it to the null move. The defender's hand is the one
// part that changes: a fairy kind's standard count, and the checks of a problem leave that
// problem's set of pieces in it so that a problem built later in the same run starts from them.
extern Position emptyTemplate;

// A file or rank digit of a square number.
inline bool isSquareDigit(char c) { return c >= '1' && c <= '9'; }

// "11" -> 0 ... "99" -> 80; the caller rejects results outside 0-80.
inline int squareFromDigits(char fileDigit, char rankDigit) {
    return static_cast<unsigned char>(rankDigit) + 9 * static_cast<unsigned char>(fileDigit) - 490;
}
// 0 -> 11, 80 -> 99.
inline int squareNumber(int square) { return (square / 9) * 10 + (square % 9) + 11; }

bool boardIsEmpty(const Position& position);

// Sets flags bit 4 and answers 1 when columns 1-9, 2-8, 3-7 and 4-6 are equal; otherwise clears it, 0.
int testSymmetry(Position& position);

}  // namespace tavon
