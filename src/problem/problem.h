// The process-wide problem: the working position, title, stipulation and conditions, move counts,
// board objects, the given move sequence and what the reader learnt about the defender's hand.
// The reader fills it; the checks, the writer, the searches and the editor read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/position.h"

namespace tavon {

constexpr int kTitleSize = 256;          // title bytes with the terminator
constexpr int kMaxMoveCount = 60000;     // largest move count a problem may state
constexpr uint16_t kSeqReading = 65535;  // seqTo while "##" is being read

// Indices of objectCounts.
enum ObjectIndex { kObjectPyramid = 0, kObjectRock = 1, kObjectPit = 2 };
// kind 15 -> 0, 30 -> 1, 31 -> 2; -1 for any other kind.
inline int objectIndex(int kind) {
    return kind == kPyramid ? kObjectPyramid : kind == kRock ? kObjectRock : kind == kPit ? kObjectPit : -1;
}

// Given move sequence ("MOVES="). Entry k (k >= 1) is the pattern for the move at ply k; entry 0 is
// unused. A pattern reuses the 7-byte move entry with its own meaning of the bytes:
//   0 kind (255 any)   1 origin   2 destination   3 unused (255)   4 flags   5 flags   6 0
// Square codes: 0-80 a square, 91-99 any square of file 1-9, 101-109 any square of rank 1-9,
// 81 any square.
constexpr uint8_t kPatternAnyFileBase = 90;    // 90 + file
constexpr uint8_t kPatternAnyRankBase = 100;   // 100 + rank
constexpr uint8_t kPatternSame = 0x80;         // byte 4: 同 (the previous move's destination)
constexpr uint8_t kPatternAnyPiece = 0x40;     // byte 4: ○ or no piece named
constexpr uint8_t kPatternAnyOrigin = 0x20;    // byte 4: <** (any origin on the board)
constexpr uint8_t kPatternDrop = 0x10;         // byte 4: 打
constexpr uint8_t kPatternPromotes = 0x80;     // byte 5: 成
constexpr uint8_t kPatternNoPromotion = 0x40;  // byte 5: 生
constexpr uint8_t kPatternStays = 0x20;        // byte 5: 居
constexpr int kGivenMovesInitialCapacity = 100;

struct GivenMoves {
    MoveEntry* entries;  // null until first used
    int capacity;
    int count;  // index of the last pattern; 0 when no sequence is given
};

// How the defender's hand was written after "," and "+".
enum class DefenderHandForm : uint8_t {
    Implicit,   // not written: the defender holds every piece not used elsewhere
    Remainder,  // "+*": the remainder, written explicitly
    Empty,      // "+0", "+" before a blank, "." or the line end
    Listed,     // "+" followed by hand pieces
};

struct Problem {
    Position position;  // the working position
    char title[kTitleSize];
    uint32_t stipulation;  // stipulation bits (problem/stipulation.h)
    uint64_t conditions;   // condition bits (problem/stipulation.h)
    uint16_t moveCount;    // 手数, 0 = not given
    uint16_t seqFrom;      // sequential search range, 0 = none
    uint16_t seqTo;
    uint16_t startCount;         // the move count the search starts with (set by the checks)
    uint8_t positionSquares[2];  // squares of the position condition, 81 = none
    GivenMoves givenMoves;
    bool explicitDefenderHand;
    DefenderHandForm defenderHandForm;
    bool hasNeutral;
    uint8_t objectBoard[kSquareCount];  // pyramid 15, rock 30, pit 31 by square
    int32_t objectCounts[3];            // pyramids, rocks, pits placed

    // The first given-move line and the option lines that followed it, as read; the sequence is
    // parsed from them after the terminator (readGivenMoves in problem/given_moves.h).
    bool givenMoveLineNoted;
    std::vector<std::string> givenMoveLines;

    // Everything back to its initial state, board objects included (tests, the editor).
    void reset();
    // A new problem: everything except the board objects, which options may have set before the
    // problem text is read.
    void beginProblem();
    // The working position back to the empty template with the null move as its last move.
    void resetPosition();
};

// The one problem of the process. Zero-initialised at start; the reader calls beginProblem().
extern Problem problem;

// Is a given move sequence in force?
inline bool hasGivenMoves(const Problem& p) { return p.givenMoves.entries && p.givenMoves.count > 0; }

}  // namespace tavon
