// The given move sequence: the item grammar of "/EMOVES=" lines, the lines the reader noted, and
// matching single and compound moves against their patterns.
#include "frame/process_state.h"
#include "problem/given_moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_file.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "problem/problem.h"
#include "problem/reader.h"

namespace tavon {
namespace {

// Checks the given-move patterns from both ends. The parsing tests feed option text to
// parseGivenMoveLine, or a whole problem through readProblemText and then readGivenMoves, and
// inspect the shared problem.givenMoves, so state has to be reset between runs. The matching tests
// build patterns and moves by hand and compare the answer of matchGivenMove with 1 or 0. Both work
// on squares numbered from 0 to 80 by file, then rank: file 2, rank 3 is 1 * 9 + 2 = 11, and 55 is
// 40.
int sq(int file, int rank) { return (file - 1) * 9 + (rank - 1); }

// The parser leaves its result in global state, so the fixture resets that state before and after
// each test. Tests that run several inputs call resetAll themselves between them.
class GivenMoves : public ::testing::Test {
  protected:
    void SetUp() override {
        connectLayers();
        resetAll();
    }
    void TearDown() override { resetAll(); }
    // Static and without side conditions, so a test can call it in the middle of a loop. The
    // standard kinds are installed after the catalogue is cleared, which gives each run the same
    // set of pieces to start from.
    static void resetAll() {
        catalogueState.reset();
        installStandardKinds();
        options.reset();
        problem.reset();
    }
};

// Builds an expected pattern. The fourth and fifth arguments fill two different bytes, flags and
// scratch: "same", "drop", "any piece" and "any origin" go in the first, "stays" and the two
// promotion wishes in the second. The count stays 0, whereas real moves carry 1 or more. The casts
// are needed because brace initialization does not allow narrowing an int variable to uint8_t.
MoveEntry pattern(int kind, int from, int to, int flags4, int flags5) {
    return MoveEntry{static_cast<uint8_t>(kind),
                     static_cast<uint8_t>(from),
                     static_cast<uint8_t>(to),
                     kNoKind,
                     static_cast<uint8_t>(flags4),
                     static_cast<uint8_t>(flags5),
                     0};
}

// Compares every field the helpers set, including captured and count, so a parser that left a
// stray value in an otherwise unused field would fail the test.
bool samePattern(const MoveEntry& a, const MoveEntry& b) {
    return a.kind == b.kind && a.from == b.from && a.to == b.to && a.captured == b.captured && a.flags == b.flags &&
           a.scratch == b.scratch && a.count == b.count;
}

// Prints the fields in the order in which pattern() fills them, with the two flag bytes in
// hexadecimal so that single bits can be read off.
std::string describe(const MoveEntry& e) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "{%d %d %d %d %02x %02x %d}", e.kind, e.from, e.to, e.captured, e.flags,
                  e.scratch, e.count);
    return buffer;
}

// One line of input with the patterns it must yield, in order. The text has no leading "/" and is
// already in upper case, because it goes straight to the parser and bypasses the reader.
struct ItemCase {
    const char* text;  // one upper-cased option text
    std::vector<MoveEntry> patterns;
};

TEST_F(GivenMoves, ItemGrammar) {
    // In a pattern, kNoSquare as origin or destination leaves that side open. Codes above the 81
    // squares stand for whole lines: 90 + file, so "5*" is 95, and 100 + rank, so "*3" is 103.
    const int any = kNoSquare;
    // "--" is a null move and a number after it repeats it: "--,--3" gives 1 + 3 = 4 null entries.
    const MoveEntry null = kNullMove;
    const ItemCase cases[] = {
        {"EMOVES=55OU", {pattern(kKing, any, sq(5, 5), 0, 0)}},
        {"EMOVES=同FU 同",
         {pattern(kPawn, any, any, kPatternSame, 0), pattern(kNoKind, any, any, kPatternSame | kPatternAnyPiece, 0)}},
        {"EMOVES=--,--3", {null, null, null, null}},
        {"EMOVES=23FU打", {pattern(kPawn, any, sq(2, 3), kPatternDrop, 0)}},
        {"EMOVES=23GI成<32 23銀生<32",
         {pattern(kSilver, sq(3, 2), sq(2, 3), 0, kPatternPromotes),
          pattern(kSilver, sq(3, 2), sq(2, 3), 0, kPatternNoPromotion)}},
        // A square code for a whole file or rank; a destination alone means any piece.
        {"EMOVES=5* *3○ 11",
         {pattern(kNoKind, any, 95, kPatternAnyPiece, 0), pattern(kNoKind, any, 103, kPatternAnyPiece, 0),
          pattern(kNoKind, any, sq(1, 1), kPatternAnyPiece, 0)}},
        {"EMOVES=**FU<** KI<4*", {pattern(kPawn, any, any, kPatternAnyOrigin, 0), pattern(kGold, 94, any, 0, 0)}},
        {"EMOVES=55居 55OU居成",
         {pattern(kNoKind, any, sq(5, 5), 0, kPatternStays),
          pattern(kKing, any, sq(5, 5), 0, kPatternStays | kPatternPromotes)}},
        // What a move relates to and an "[I..]" mark are read and not kept.
        {"EMOVES=55OU<56>44FU 54FU/KI 53TO<>RY 52KI[IAB]",
         {pattern(kKing, sq(5, 6), sq(5, 5), 0, 0), pattern(kPawn, any, sq(5, 4), 0, 0),
          pattern(kTokin, any, sq(5, 3), 0, 0), pattern(kGold, any, sq(5, 2), 0, 0)}},
        // With two specs the first counts, unless it is "**".
        {"EMOVES=55-66OU **-66OU", {pattern(kKing, any, sq(5, 5), 0, 0), pattern(kKing, any, sq(6, 6), 0, 0)}},
        {"EMOVES=55OU,56FU;57KI", {pattern(kKing, any, sq(5, 5), 0, 0), pattern(kPawn, any, sq(5, 6), 0, 0)}},
        // Text that names nothing is passed over.
        {"EMOVES=55XX ?? 56FU", {pattern(kNoKind, any, sq(5, 5), 0, 0), pattern(kPawn, any, sq(5, 6), 0, 0)}},
        // The empty square's mark and the board objects (穴 AN, 岩 RK, 塔 PD) name no piece that moves.
        {"EMOVES=55・ 56AN 57RK 58PD 59FU",
         {pattern(kNoKind, any, sq(5, 5), 0, 0), pattern(kNoKind, any, sq(5, 6), 0, 0),
          pattern(kNoKind, any, sq(5, 7), 0, 0), pattern(kNoKind, any, sq(5, 8), 0, 0),
          pattern(kPawn, any, sq(5, 9), 0, 0)}},
        {"EL3", {}},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, patterns from the previous case could still be present, and the last case,
        // which expects none, would prove nothing.
        resetAll();
        ASSERT_EQ(parseGivenMoveLine(c.text), 0);
        // An ASSERT, because the loop below indexes the entries by the expected number and must
        // not run when the sizes differ.
        ASSERT_EQ(problem.givenMoves.count, static_cast<int>(c.patterns.size()));
        // Patterns are stored from index 1, hence the i + 1; slot 0 is not compared.
        for (size_t i = 0; i < c.patterns.size(); ++i)
            EXPECT_TRUE(samePattern(problem.givenMoves.entries[i + 1], c.patterns[i]))
                << i + 1 << ": " << describe(problem.givenMoves.entries[i + 1]) << " expected "
                << describe(c.patterns[i]);
    }
}

// "+=" and "=+" both append, so the count grows 2, 3, 4 and the silver ends up in entry 4.
TEST_F(GivenMoves, NewSequenceAndAppending) {
    ASSERT_EQ(parseGivenMoveLine("EMOVES=55OU 56FU"), 0);
    ASSERT_EQ(parseGivenMoveLine("EMOVES+=57KI"), 0);
    ASSERT_EQ(parseGivenMoveLine("EMOVES=+58GI"), 0);
    EXPECT_EQ(problem.givenMoves.count, 4);
    EXPECT_EQ(problem.givenMoves.entries[4].kind, kSilver);
    // "MOVES=" starts again: the old patterns are gone.
    ASSERT_EQ(parseGivenMoveLine("EMOVES=59HI"), 0);
    EXPECT_EQ(problem.givenMoves.count, 1);
    EXPECT_EQ(problem.givenMoves.entries[1].kind, kRook);
    // Entry 2 held the pawn of "56FU" before. It must be null again, not merely lie beyond the
    // count.
    EXPECT_TRUE(samePattern(problem.givenMoves.entries[2], kNullMove));
}

TEST_F(GivenMoves, ArrayGrowsByDoubling) {
    // 150 null moves and one king make 151 patterns. As they start at index 1 they need 152 slots,
    // and the capacity reaches 200.
    ASSERT_EQ(parseGivenMoveLine("EMOVES=--150 55OU"), 0);
    EXPECT_EQ(problem.givenMoves.count, 151);
    EXPECT_EQ(problem.givenMoves.capacity, 200);
    EXPECT_EQ(problem.givenMoves.entries[151].kind, kKing);
    EXPECT_TRUE(samePattern(problem.givenMoves.entries[150], kNullMove));
    // Index 199 is the last slot of the grown array: growth must fill the unused tail with null
    // moves as well.
    EXPECT_TRUE(samePattern(problem.givenMoves.entries[199], kNullMove));
}

TEST_F(GivenMoves, NotedLinesAreReadAfterTheTerminator) {
    // Covers what the reader has to cope with: lower case, a doubled slash, an unrelated option
    // between two "EMOVES" lines, and one more such line after the problem's closing line.
    const char* text = "/emoves=55ou 同fu\n"
                       "//EMOVES+=--2\n"
                       "/L3\n"
                       "/EMOVES+=23FU打\n"
                       "H#5!BSK 55OU,51OU.\n"
                       "/EMOVES+=99KI\n";
    TextFile* file = textFromBytes(text);
    ASSERT_EQ(readProblemText(file), 0);
    // The file is closed before readGivenMoves runs, so the noted lines must not depend on it.
    textClose(file);
    EXPECT_EQ(problem.givenMoves.count, 0);  // nothing is parsed before the checks ask for it
    ASSERT_EQ(readGivenMoves(), 0);
    // Two patterns from the first line, two null moves from "--2" and one drop make 5. A sixth
    // would mean that the "99KI" after the problem had been taken too.
    ASSERT_EQ(problem.givenMoves.count, 5);
    EXPECT_EQ(problem.givenMoves.entries[1].kind, kKing);
    EXPECT_EQ(problem.givenMoves.entries[2].flags, kPatternSame);
    EXPECT_TRUE(samePattern(problem.givenMoves.entries[3], kNullMove));
    EXPECT_TRUE(samePattern(problem.givenMoves.entries[4], kNullMove));
    EXPECT_EQ(problem.givenMoves.entries[5].flags, kPatternDrop);
    EXPECT_TRUE(hasGivenMoves(problem));
}

// Unlike the "/L3" of the previous test, a comment line between two "EMOVES" lines breaks the run,
// so the two patterns are not joined: the count is 1, not 2.
TEST_F(GivenMoves, AnInterruptingLineEndsTheNotedRun) {
    TextFile* file = textFromBytes("/EMOVES=55OU\n; comment\n/EMOVES+=56FU\nH#5!BSK 55OU,51OU.\n");
    ASSERT_EQ(readProblemText(file), 0);
    textClose(file);
    ASSERT_EQ(readGivenMoves(), 0);
    EXPECT_EQ(problem.givenMoves.count, 1);
}

// Builds a played move rather than a pattern: count is 1 and a promotion is an entry bit in flags,
// while a pattern states its promotion wish in scratch.
MoveEntry single(int kind, int from, int to, int flags = 0) {
    return MoveEntry{static_cast<uint8_t>(kind),
                     static_cast<uint8_t>(from),
                     static_cast<uint8_t>(to),
                     kNoKind,
                     static_cast<uint8_t>(flags),
                     0,
                     1};
}

// One entry of a compound move of two.
MoveEntry part(int kind, int from, int to, int flags) {
    // Each entry of a compound move carries the compound bit and the full count, here 2, so the
    // first entry alone tells how many follow.
    MoveEntry e = single(kind, from, to, kEntryCompound | flags);
    e.count = 2;
    return e;
}

// No fixture is used: the pattern, the move and the previous move are all passed in, and no global
// state is prepared.
TEST(MatchGivenMove, SingleMoves) {
    const int any = kNoSquare;
    // In a move, kNoSquare as origin means a drop, while in a pattern it means that the origin is
    // open. An open origin therefore accepts this move, but "any origin" (kPatternAnyOrigin) or a
    // rank code such as 101 does not, as there is no origin square to test.
    const MoveEntry drop23 = single(kPawn, any, sq(2, 3));
    const MoveEntry move23 = single(kSilver, sq(3, 2), sq(2, 3));
    const MoveEntry promote23 = single(kSilver, sq(3, 2), sq(2, 3), kEntryPromotes);
    // Origin and destination are equal, which is what "stays" asks for.
    const MoveEntry stay55 = single(kKing, sq(5, 5), sq(5, 5));
    const MoveEntry previous23 = single(kGold, sq(2, 4), sq(2, 3));
    // Its entries end on 11 and 21, yet the last row expects stay55, which ends on 40, to pass as
    // "same square": after a compound move a single move is accepted without a common destination.
    MoveEntry compound[2] = {part(kGold, 10, 11, 0), part(kGold, 20, 21, 0)};
    // A null previous stands for the first move of a line, where "same square" cannot hold.
    struct Case {
        const char* name;
        MoveEntry pattern;
        const MoveEntry* move;
        const MoveEntry* previous;
        int expected;
    } cases[] = {
        {"null pattern", kNullMove, &move23, nullptr, 1},
        {"destination", pattern(kNoKind, any, sq(2, 3), 0, 0), &move23, nullptr, 1},
        {"other destination", pattern(kNoKind, any, sq(2, 4), 0, 0), &move23, nullptr, 0},
        {"file", pattern(kNoKind, any, 92, 0, 0), &move23, nullptr, 1},
        {"rank", pattern(kNoKind, any, 103, 0, 0), &move23, nullptr, 1},
        {"other rank", pattern(kNoKind, any, 104, 0, 0), &move23, nullptr, 0},
        {"kind", pattern(kSilver, any, any, 0, 0), &move23, nullptr, 1},
        {"other kind", pattern(kGold, any, any, 0, 0), &move23, nullptr, 0},
        {"drop", pattern(kPawn, any, sq(2, 3), kPatternDrop, 0), &drop23, nullptr, 1},
        {"drop wanted, board move", pattern(kNoKind, any, any, kPatternDrop, 0), &move23, nullptr, 0},
        {"origin", pattern(kNoKind, sq(3, 2), any, 0, 0), &move23, nullptr, 1},
        {"origin file", pattern(kNoKind, 93, any, 0, 0), &move23, nullptr, 1},
        {"origin rank, drop", pattern(kNoKind, 101, any, 0, 0), &drop23, nullptr, 0},
        {"any origin, drop", pattern(kNoKind, any, any, kPatternAnyOrigin, 0), &drop23, nullptr, 0},
        {"any origin, board move", pattern(kNoKind, any, any, kPatternAnyOrigin, 0), &move23, nullptr, 1},
        {"stays", pattern(kNoKind, any, any, 0, kPatternStays), &stay55, nullptr, 1},
        {"stays, moved", pattern(kNoKind, any, any, 0, kPatternStays), &move23, nullptr, 0},
        {"promotes", pattern(kNoKind, any, any, 0, kPatternPromotes), &promote23, nullptr, 1},
        {"promotes, not", pattern(kNoKind, any, any, 0, kPatternPromotes), &move23, nullptr, 0},
        {"no promotion", pattern(kNoKind, any, any, 0, kPatternNoPromotion), &move23, nullptr, 1},
        {"no promotion, promotes", pattern(kNoKind, any, any, 0, kPatternNoPromotion), &promote23, nullptr, 0},
        {"same square", pattern(kNoKind, any, any, kPatternSame, 0), &move23, &previous23, 1},
        {"same square, elsewhere", pattern(kNoKind, any, any, kPatternSame, 0), &stay55, &previous23, 0},
        {"same square, first move", pattern(kNoKind, any, any, kPatternSame, 0), &move23, nullptr, 0},
        {"same square after a compound move", pattern(kNoKind, any, any, kPatternSame, 0), &stay55, compound, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one failing row, named by the trace, does not hide the
        // rows after it.
        EXPECT_EQ(matchGivenMove(c.pattern, c.move, c.previous), c.expected);
    }
}

// A compound move satisfies a wish as soon as some entry does. The same move therefore passes both
// "promotes", through its second entry, and "no promotion", through its first.
TEST(MatchGivenMove, CompoundMoves) {
    const int any = kNoSquare;
    // Two golds moved as one group (the second entry carries the promotion bit: only the entry
    // bits matter here), and a compound drop of two pawns.
    MoveEntry move[2] = {part(kGold, sq(3, 4), sq(3, 3), 0), part(kGold, sq(5, 5), sq(5, 5), kEntryPromotes)};
    // Both pawns land on rank 5, so code 105 matches. Neither has an origin, so "stays" and "any
    // origin" fail.
    MoveEntry drop[2] = {part(kPawn, any, sq(1, 5), 0), part(kPawn, any, sq(9, 5), 0)};
    // The two previous moves end on 33 and 55, the destinations of the first and second entry of
    // the move, to show that "same square" looks beyond the first entry.
    const MoveEntry previous33 = single(kRook, sq(3, 9), sq(3, 3));
    const MoveEntry previous55 = single(kRook, sq(5, 9), sq(5, 5));
    struct Case {
        const char* name;
        MoveEntry pattern;
        const MoveEntry* move;
        const MoveEntry* previous;
        int expected;
    } cases[] = {
        {"destination of the first entry", pattern(kNoKind, any, sq(3, 3), 0, 0), move, nullptr, 1},
        {"destination of the second entry", pattern(kNoKind, any, sq(5, 5), 0, 0), move, nullptr, 1},
        {"no entry there", pattern(kNoKind, any, sq(4, 4), 0, 0), move, nullptr, 0},
        {"rank of some entry", pattern(kNoKind, any, 105, 0, 0), drop, nullptr, 1},
        {"kind of the first entry", pattern(kGold, any, any, 0, 0), move, nullptr, 1},
        {"other kind", pattern(kSilver, any, any, 0, 0), move, nullptr, 0},
        {"same square, some entry", pattern(kNoKind, any, any, kPatternSame, 0), move, &previous55, 1},
        {"same square, first entry", pattern(kNoKind, any, any, kPatternSame, 0), move, &previous33, 1},
        {"same square after a compound move", pattern(kNoKind, any, any, kPatternSame, 0), move, drop, 0},
        {"drop", pattern(kPawn, any, any, kPatternDrop, 0), drop, nullptr, 1},
        {"drop wanted, board move", pattern(kNoKind, any, any, kPatternDrop, 0), move, nullptr, 0},
        {"some entry stays", pattern(kNoKind, any, any, 0, kPatternStays), move, nullptr, 1},
        {"no entry stays", pattern(kNoKind, any, any, 0, kPatternStays), drop, nullptr, 0},
        {"origin of some entry", pattern(kNoKind, sq(5, 5), any, 0, 0), move, nullptr, 1},
        {"origin of none", pattern(kNoKind, sq(5, 6), any, 0, 0), move, nullptr, 0},
        {"any origin, drop", pattern(kNoKind, any, any, kPatternAnyOrigin, 0), drop, nullptr, 0},
        {"some entry promotes", pattern(kNoKind, any, any, 0, kPatternPromotes), move, nullptr, 1},
        {"none promotes", pattern(kNoKind, any, any, 0, kPatternPromotes), drop, nullptr, 0},
        {"some entry does not promote", pattern(kNoKind, any, any, 0, kPatternNoPromotion), move, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchGivenMove(c.pattern, c.move, c.previous), c.expected);
    }
}

}  // namespace
}  // namespace tavon
