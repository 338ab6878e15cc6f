/*
 * Checks two kinds of text: counts written with thousands separators, and moves written from lists
 * of MoveEntry. The move tests share one path: entry() turns two-digit squares into a MoveEntry,
 * textOf() hangs the list on a Position and calls moveText, and the test compares the text and the
 * returned length with a table row. The fixture installs the rules before each test and drops the
 * catalogue and the move tables after it, because one of the tests edits piece records in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "problem/notation.h"
#include "rules_fixture.h"

namespace tavon {
namespace {

TEST(Notation, FormatCount) {
    // The count is split: high holds whole millions and low the rest below a million. {12, 5}
    // stands for 12 * 1,000,000 + 5 and must give "12,000,005", so the lower groups need their
    // leading zeros, while {0, 7} must stay a bare "7".
    struct Case {
        long high, low;
        const char* text;
    } cases[] = {
        {0, 0, "0"},
        {0, 7, "7"},
        {0, 999, "999"},
        {0, 1000, "1,000"},
        {0, 123456, "123,456"},
        {0, 999999, "999,999"},
        {1, 234567, "1,234,567"},
        {1, 0, "1,000,000"},
        {12, 5, "12,000,005"},
        {123, 456789, "123,456,789"},
        {1234, 567890, "1,234,567,890"},
    };
    char text[kCountTextSize];
    for (const auto& c : cases) EXPECT_STREQ(formatCount(c.high, c.low, text), c.text) << c.high << " " << c.low;
    // The same function also takes one undivided 64-bit count. The explicit uint64_t picks that
    // overload, and 1234567 must read the same as the split row {1, 234567}.
    EXPECT_STREQ(formatCount(uint64_t{1234567}, text), "1,234,567");
    EXPECT_STREQ(formatCount(uint64_t{999}, text), "999");
}

}  // namespace
}  // namespace tavon

namespace tavon {
namespace {

using namespace test;

class MoveText : public ::testing::Test {
  protected:
    void SetUp() override { installRules(); }
    // The catalogue and the tables are global. Without these resets a silver with changed
    // attributes or an installed fairy piece would carry over into the next test.
    void TearDown() override {
        catalogueState.reset();
        moveTables.reset();
    }
};

// Squares are written as file * 10 + rank, so 23 is file 2, rank 3. The value 0 means no square:
// as an origin it makes the entry a drop. The count is the number of entries in the whole move, so
// both parts of a two-piece compound move pass 2.
MoveEntry entry(int kind, int from, int to, uint8_t flags = 0, int count = 1) {
    return MoveEntry{static_cast<uint8_t>(kind),
                     static_cast<uint8_t>(from == 0 ? kNoSquare : sq(from)),
                     static_cast<uint8_t>(to == 0 ? kNoSquare : sq(to)),
                     kNoKind,
                     flags,
                     0,
                     static_cast<uint8_t>(count)};
}

struct TextCase {
    const char* name;
    std::vector<MoveEntry> move;
    bool attackerMoved;
    const char* text;
};

// The position points into the vector's own storage, which stays alive for the call because both
// are used only here. The result is copied into a std::string before the local buffer goes away.
std::string textOf(const std::vector<MoveEntry>& move, bool attackerMoved, int* length) {
    Position p = emptyTemplate;
    p.lastMove = move.data();
    // The flag names the side to move next, so it is set when the attacker made the move being
    // written.
    p.flags = attackerMoved ? kFlagDefenderToMove : 0;
    char text[kMoveTextSize];
    *length = moveText(&p, text);
    return text;
}

TEST_F(MoveText, SingleMoves) {
    // The two marks differ in the text: S6 replaces the square, as in "同銀<32", while S5 keeps the
    // square and puts 同 after it, as in "23同金<32".
    const uint8_t P = kEntryPromotes, S6 = kEntrySameAsLastSingle, S5 = kEntrySameSquare;
    // A promotable piece that does not promote gets 生 when its move touches its own side's zone.
    // For the attacker 32 to 23 does and 55 to 44 does not; for the defender 77 to 68 does and 33
    // to 24 does not. Leaving counts as well: the rook from 23 to 28 is written "28飛生<23".
    const TextCase cases[] = {
        {"drop", {entry(kPawn, 0, 23)}, true, "23歩打"},
        {"promotion", {entry(kSilver, 32, 23, P)}, true, "23銀成<32"},
        {"no promotion in the zone", {entry(kSilver, 32, 23)}, true, "23銀生<32"},
        {"no promotion outside the zone", {entry(kSilver, 55, 44)}, true, "44銀<55"},
        {"same square as the last single move, defender", {entry(kSilver, 32, 23, S6)}, false, "同銀<32"},
        {"same square as the last single move, attacker", {entry(kSilver, 32, 23, S6)}, true, "同銀生<32"},
        {"same square after a compound move", {entry(kGold, 32, 23, S5)}, true, "23同金<32"},
        {"defender silver into its zone", {entry(kSilver, 77, 68)}, false, "68銀生<77"},
        {"defender silver in the attacker's zone", {entry(kSilver, 33, 24)}, false, "24銀<33"},
        {"gold never promotes", {entry(kGold, 33, 22)}, true, "22金<33"},
        {"promoted piece", {entry(kDragon, 28, 22)}, true, "22龍<28"},
        {"attacker's king", {entry(kKing, 59, 58)}, true, "58王<59"},
        {"defender's king", {entry(kKing, 51, 52)}, false, "52玉<51"},
        {"leaving the zone", {entry(kRook, 23, 28)}, true, "28飛生<23"},
    };
    for (const auto& c : cases) {
        int length;
        std::string text = textOf(c.move, c.attackerMoved, &length);
        EXPECT_EQ(text, c.text) << c.name;
        // The length is in bytes, as strlen counts them, and not in characters: a kanji takes more
        // than one byte.
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text))) << c.name;
    }
}

TEST_F(MoveText, CompoundMoves) {
    const uint8_t C = kEntryCompound, S5 = kEntrySameSquare, S6 = kEntrySameAsLastSingle;
    // The compound flag, not the count, brings the parentheses, so a list cut to one entry still
    // gives "(12金打)". A part whose origin equals its target is written with 居 and no origin, and
    // without 生 even in the zone.
    const TextCase cases[] = {
        {"group move", {entry(kSilver, 55, 54, C, 2), entry(kSilver, 56, 55, C, 2)}, true, "(54銀<55,55銀<56)"},
        {"a piece that stays", {entry(kGold, 55, 54, C, 2), entry(kGold, 19, 19, C, 2)}, true, "(54金<55,19金居)"},
        {"a promotable piece staying in its zone",
         {entry(kSilver, 53, 53, C, 2), entry(kSilver, 65, 54, C, 2)},
         true,
         "(53銀居,54銀<65)"},
        {"promotion and its refusal",
         {entry(kSilver, 34, 23, C | kEntryPromotes, 2), entry(kSilver, 44, 33, C, 2)},
         true,
         "(23銀成<34,33銀生<44)"},
        {"same-square mark; the single-move mark is not shown",
         {entry(kGold, 55, 54, C | S5, 2), entry(kGold, 65, 64, C | S6, 2)},
         true,
         "(54同金<55,64金<65)"},
        {"compound drop", {entry(kGold, 0, 12, C, 2), entry(kGold, 0, 13, C, 2)}, true, "(12金打,13金打)"},
        {"a drop shortened to one piece", {entry(kGold, 0, 12, C, 1)}, false, "(12金打)"},
        {"the king by its own face",
         {entry(kKing, 51, 52, C, 2), entry(kKing, 11, 12, C, 2)},
         false,
         "(52王<51,12王<11)"},
    };
    for (const auto& c : cases) {
        int length;
        std::string text = textOf(c.move, c.attackerMoved, &length);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text))) << c.name;
    }
}

TEST_F(MoveText, NullAndMalformedMoves) {
    int length;
    EXPECT_EQ(textOf({kNullMove}, true, &length), "");
    EXPECT_EQ(length, 0);
    Position none = emptyTemplate;
    // The buffer starts with "x" so that the check below fails unless moveText writes the
    // terminator itself when there is no last move.
    char text[kMoveTextSize] = "x";
    EXPECT_EQ(moveText(&none, text), 0);
    EXPECT_STREQ(text, "");
    // One bad entry spoils the whole text: in the last row the first part is a proper gold move,
    // yet the error message is expected instead of "(54金<55".
    const std::vector<MoveEntry> malformed[] = {
        {entry(kFairy1, 55, 54)},                                                // a fairy slot not in use
        {entry(kPit, 55, 54)},                                                   // not an ordinary piece
        {MoveEntry{kGold, 90, static_cast<uint8_t>(sq(54)), kNoKind, 0, 0, 1}},  // origin off the board
        {entry(kGold, 55, 54, kEntryCompound, 2), entry(kFairy1, 56, 55, kEntryCompound, 2)},
    };
    for (const auto& move : malformed) {
        EXPECT_EQ(textOf(move, true, &length), "★手順データ異常発生...");
        // The length -1 tells malformed data from a null move, which gives 0.
        EXPECT_EQ(length, -1);
    }
}

TEST_F(MoveText, PromotionRulesAndRoyalFaces) {
    int length;
    // Under !NP the silver keeps its promotable nature for the notation; under !ANP it does not.
    PieceKind* silver = kindRecord(kSilver);
    // The move from 32 to 23 is the same in both calls and lies in the zone, so the attributes
    // alone decide whether 生 appears.
    silver->attributes = (silver->attributes & ~kAttrMayPromote) | kAttrPromotionForbidden;
    EXPECT_EQ(textOf({entry(kSilver, 32, 23)}, true, &length), "23銀生<32");
    silver->attributes &= ~kAttrPromotionForbidden;
    EXPECT_EQ(textOf({entry(kSilver, 32, 23)}, true, &length), "23銀<32");
    // A royal kind sharing its face with an ordinary piece is marked "$" in single moves only.
    installFairy(5, kFairy1, kAttrRoyal | kAttrSharedRoyalFace);
    EXPECT_EQ(textOf({entry(kFairy1, 33, 22)}, true, &length), "22$金<33");
    EXPECT_EQ(textOf({entry(kFairy1, 33, 22, kEntryCompound, 1)}, true, &length), "(22金<33)");
    // A null mover "moving" to its own square in its zone is written with 生; others are not.
    installFairy(20, kFairy1 + 1, kAttrMayPromote);
    EXPECT_EQ(textOf({entry(kFairy1 + 1, 53, 53)}, true, &length), "53零居生");
    EXPECT_EQ(textOf({entry(kSilver, 53, 53, kEntryCompound, 1)}, true, &length), "(53銀居)");
}

}  // namespace
}  // namespace tavon
