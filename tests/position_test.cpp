/*
 * Pins down the conventions that other code builds on: how squares are numbered, the exact bytes
 * of the empty position and the null move, and when a position counts as its own left-right mirror
 * image.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/position.h"

namespace tavon {
namespace {

TEST(Position, SquareNumbering) {
    // Squares run down each file in turn, from 0: digits 5 and 5 give (5-1)*9 + (5-1) = 40, which
    // is shown as 55.
    struct Case {
        char file, rank;
        int square;
        int shown;
    } cases[] = {
        {'1', '1', 0, 11}, {'1', '9', 8, 19}, {'2', '1', 9, 21}, {'9', '9', 80, 99}, {'5', '5', 40, 55},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(squareFromDigits(c.file, c.rank), c.square);
        EXPECT_EQ(squareNumber(c.square), c.shown);
    }
    // Digits that name no square fall outside 0-80 and are refused by the reader.
    EXPECT_LT(squareFromDigits('1', '0'), 0);
    EXPECT_LT(squareFromDigits('0', '1'), 0);
}

// Compares the whole struct bytewise, so moving a field or leaving a stray nonzero byte fails at
// its offset.
TEST(Position, EmptyTemplateBytes) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&emptyTemplate);
    const int8_t standard[8] = {0, 18, 4, 4, 4, 4, 2, 2};
    for (size_t i = 0; i < sizeof(Position); ++i) {
        unsigned expected = 0;
        if (i >= 73 + 1 && i <= 73 + 7) expected = standard[i - 73];
        if (i == 172 || i == 173 || i == 174) expected = 81;
        EXPECT_EQ(bytes[i], expected) << "offset " << i;
    }
    EXPECT_TRUE(boardIsEmpty(emptyTemplate));
}

TEST(Position, NullMoveBytes) {
    // 0x51 is 81, one past the last square, 80.
    const unsigned char expected[7] = {0xFF, 0x51, 0x51, 0xFF, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&nullMoveEntry, expected, 7), 0);
}

// Column index c mirrors to 8-c on the same rank, so index 4 mirrors onto itself. Each call also
// sets or clears kFlagSymmetric afresh.
TEST(Position, Symmetry) {
    Position p = emptyTemplate;
    p.board[squareAt(4, 2)] = 0x80 | kGold;  // column 5 only
    p.board[squareAt(4, 7)] = 0x40 | kKing;
    EXPECT_EQ(testSymmetry(p), 1);
    EXPECT_TRUE(p.flags & kFlagSymmetric);
    p.board[squareAt(0, 0)] = 0x80 | kPawn;
    EXPECT_EQ(testSymmetry(p), 0);
    EXPECT_FALSE(p.flags & kFlagSymmetric);
    p.board[squareAt(8, 0)] = 0x80 | kPawn;
    EXPECT_EQ(testSymmetry(p), 1);
    p.board[squareAt(8, 0)] = 0x40 | kPawn;  // owner differs: not a mirror
    EXPECT_EQ(testSymmetry(p), 0);
}

}  // namespace
}  // namespace tavon
