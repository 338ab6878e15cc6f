// Shared vocabulary of the solver: squares, piece codes and their bits, kinds, owner bits,
// position flags and the proof-number constants. Every magic number is named once here.
#pragma once

#include <cstdint>

namespace tavon {

// Squares: 0-80 = (file - 1) * 9 + (rank - 1); 81 means no square.
constexpr int kSquareCount = 81;
constexpr int kNoSquare = 81;
inline int squareColumn(int square) { return square / 9; }
inline int squareRow(int square) { return square % 9; }
inline int squareAt(int column, int row) { return column * 9 + row; }

// Piece code byte: bits 0-4 the kind (bit 4 promoted), bits 6-7 the owner.
constexpr uint8_t kKindMask = 0x1F;
constexpr uint8_t kBaseKindMask = 0x0F;
constexpr uint8_t kPromotedBit = 0x10;
constexpr uint8_t kOwnerMask = 0xC0;
constexpr uint8_t kOwnerAttacker = 0x80;
constexpr uint8_t kOwnerDefender = 0x40;
constexpr uint8_t kOwnerNeutral = 0xC0;

inline int pieceKind(uint8_t code) { return code & kKindMask; }
inline int baseKind(uint8_t code) { return code & kBaseKindMask; }
inline bool isAttackers(uint8_t code) { return (code & kOwnerAttacker) != 0; }
inline bool isDefenders(uint8_t code) { return (code & kOwnerDefender) != 0; }

// Kind numbers.
enum Kind : uint8_t {
    kEmpty = 0,
    kPawn = 1,    // 歩
    kLance = 2,   // 香
    kKnight = 3,  // 桂
    kSilver = 4,  // 銀
    kGold = 5,    // 金
    kBishop = 6,  // 角
    kRook = 7,    // 飛
    kFairy1 = 8,  // fairy slots 8-13
    kFairy6 = 13,
    kKing = 14,  // 王 / 玉
    kPyramid = 15,
    kTokin = 17,  // と
    kPromotedLance = 18,
    kPromotedKnight = 19,
    kPromotedSilver = 20,
    kHorse = 22,           // 馬
    kDragon = 23,          // 龍
    kPromotedFairy1 = 24,  // promoted fairy slots 24-29
    kPromotedFairy6 = 29,
    kRock = 30,
    kPit = 31,
};
constexpr int kKindCount = 32;
constexpr int kHandSize = 15;  // hand counters by base kind 0-14
constexpr uint8_t kKindListEnd = 255;

// Position flags (byte 169).
constexpr uint8_t kFlagDefenderToMove = 0x40;
constexpr uint8_t kFlagSymmetric = 0x10;
constexpr uint8_t kFlagLeftLine = 0x08;   // best-play working position no longer on the line
constexpr uint8_t kFlagNoCapture = 0x01;  // 取禁 (!NC)

// Check flags (byte 170).
constexpr uint8_t kCheckDefenderKing = 0x80;
constexpr uint8_t kCheckAttackerKing = 0x40;
constexpr uint8_t kCheckUnblockable = 0x20;
constexpr uint8_t kCheckBlockable = 0x10;

// Move entry flags (byte 4) and scratch bits (byte 5).
constexpr uint8_t kEntryPromotes = 0x80;
constexpr uint8_t kEntrySameAsLastSingle = 0x40;
constexpr uint8_t kEntrySameSquare = 0x20;
constexpr uint8_t kEntryCompound = 0x08;
constexpr uint8_t kScratchPromotionOptional = 0x20;
constexpr uint8_t kScratchPlaced = 0x10;
constexpr uint8_t kNoKind = 255;

// Proof and disproof numbers.
constexpr uint32_t PN_INFINITY = 0x3FFFFFFF;

// Legality answers.
constexpr int kLegal = 0;
constexpr int kIllegal = -1;

}  // namespace tavon
