/*
 * Tests how a move entry applied to a parent position builds a child, and how that child is then
 * accepted or refused. A test sets up a parent and one or more entries, calls the attacker or
 * defender make function, and reads both the child and the entries, since making a move also
 * writes the captured kind and the same-square marks into them. Acceptance comes second: it fills
 * in check and king data, refuses unsuitable children and counts accepted ones in the parent. The
 * mirror and last-move tests work on finished children through their lastMove pointer, so the
 * entries must outlive the positions that refer to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>

#include "problem/stipulation.h"
#include "rules/kind_record.h"
#include "rules_fixture.h"

namespace tavon {
namespace {

using namespace test;

// Rules are installed afresh for each test because the tests change shared global state: they
// install fairy kinds, edit catalogue entries and switch move conditions. The three resets keep
// such changes from reaching the next test.
class MakeMove : public ::testing::Test {
  protected:
    void SetUp() override { installRules(); }
    void TearDown() override {
        catalogueState.reset();
        moveTables.reset();
        moveRules.reset();
    }
};

// Origin 0 means a drop and is stored as kNoSquare; other squares are given as column then rank,
// so 53 is column 5, rank 3. The destination gets no such treatment and must be a real square
// number. The count of 1 marks the entry as a whole move by itself.
MoveEntry single(int kind, int from, int to, uint8_t flags = 0) {
    return MoveEntry{static_cast<uint8_t>(kind),
                     static_cast<uint8_t>(from == 0 ? kNoSquare : sq(from)),
                     static_cast<uint8_t>(sq(to)),
                     kNoKind,
                     flags,
                     0,
                     1};
}

// A compound move: every entry carries the compound bit and the count.
std::vector<MoveEntry> compound(std::vector<MoveEntry> entries) {
    // The make functions get only a pointer to the first entry, so the length of the move has to
    // travel inside the entries. The size must fit in a uint8_t.
    for (MoveEntry& e : entries) {
        e.flags |= kEntryCompound;
        e.count = static_cast<uint8_t>(entries.size());
    }
    return entries;
}

// Follows one move through both stages, since some child fields are ready after making and others
// only after acceptance.
TEST_F(MakeMove, BoardMoveBuildsTheChild) {
    Position parent = board({{51, D | kKing}, {53, A | kGold}, {59, A | kKing}});
    parent.ply = 4;
    parent.childCount = 0;
    Position child;
    MoveEntry move = single(kGold, 53, 52);
    ASSERT_EQ(makeAttackerMove(&parent, &move, &child), 0);
    EXPECT_EQ(child.board[sq(52)], A | kGold);
    EXPECT_EQ(child.board[sq(53)], 0);
    EXPECT_EQ(child.ply, 5);
    // The child keeps the address of the caller's entry, not a copy of it.
    EXPECT_EQ(child.lastMove, &move);
    EXPECT_EQ(child.flags, kFlagDefenderToMove);
    // The attacker's king stands on 59, yet its square is still unset here. Acceptance fills it
    // in, so code between the two calls can't rely on it.
    EXPECT_EQ(child.attackerKingSquare, kNoSquare);
    EXPECT_EQ(move.captured, kNoKind);
    ASSERT_EQ(acceptAttackerChild(&parent, &child), 0);
    // The gold on 52 touches the king on 51, so there is no square between them to block on.
    EXPECT_EQ(child.checkFlags, kCheckDefenderKing | kCheckUnblockable);
    EXPECT_EQ(child.defenderKingSquare, sq(51));
    EXPECT_EQ(child.attackerKingSquare, sq(59));
    EXPECT_EQ(parent.childCount, 1);
}

// Making a move doesn't test for check; acceptance does. An attacker's child must give check, and
// a defender's child must leave the defender's king out of check. With a rook on 55 and a king on
// 51, the gold going 41 to 31 leaves column 5 open and is refused, while 42 to 52 closes it and is
// accepted.
TEST_F(MakeMove, AcceptanceNeedsCheckAndASafeKing) {
    struct Case {
        const char* name;
        std::vector<Placed> pieces;
        bool attacker;
        MoveEntry move;
        int answer;
    } cases[] = {
        {"attacker move without check", {{51, D | kKing}, {55, A | kGold}}, true, single(kGold, 55, 54), -1},
        {"attacker move giving check", {{51, D | kKing}, {53, A | kGold}}, true, single(kGold, 53, 52), 0},
        {"attacker uncovers its own king",
         {{51, D | kKing}, {53, A | kGold}, {59, A | kKing}, {57, A | kSilver}, {55, D | kLance}},
         true,
         single(kSilver, 57, 66),
         -1},
        {"defender stays in check",
         {{51, D | kKing}, {55, A | kRook}, {41, D | kGold}},
         false,
         single(kGold, 41, 31),
         -1},
        {"defender blocks the line",
         {{51, D | kKing}, {55, A | kRook}, {42, D | kGold}},
         false,
         single(kGold, 42, 52),
         0},
    };
    // The cases are not const because making a move writes into the entry.
    for (auto& c : cases) {
        Position parent = board(std::initializer_list<Placed>{});
        for (const Placed& piece : c.pieces) parent.board[sq(piece.square)] = piece.code;
        Position child;
        // Making has to succeed even in the cases that expect -1, so that the refusal is known to
        // come from acceptance.
        ASSERT_EQ(c.attacker ? makeAttackerMove(&parent, &c.move, &child) : makeDefenderMove(&parent, &c.move, &child),
                  0)
            << c.name;
        int answer = c.attacker ? acceptAttackerChild(&parent, &child) : acceptDefenderChild(&parent, &child);
        EXPECT_EQ(answer, c.answer) << c.name;
        // A refused child leaves the parent's count as it was, so childCount counts accepted
        // children only.
        EXPECT_EQ(parent.childCount, c.answer == 0 ? 1 : 0) << c.name;
    }
}

// The entry and the hand record a capture differently: the entry keeps the kind as it stood on the
// board, promoted or not, while the hand gets the unpromoted kind. A captured dragon is noted as a
// dragon but adds a rook. A captured king is noted too but adds nothing, which the table writes as
// hand kind 0.
TEST_F(MakeMove, CapturesGoToTheHandAsTheBaseKind) {
    struct Case {
        uint8_t victim;
        int handKind;
    } cases[] = {
        {D | kDragon, kRook},
        {D | kTokin, kPawn},
        {D | kSilver, kSilver},
        {D | kKing, 0},
    };
    for (const auto& c : cases) {
        Position parent = board({{55, A | kRook}, {53, c.victim}});
        Position child;
        MoveEntry move = single(kRook, 55, 53);
        ASSERT_EQ(makeAttackerMove(&parent, &move, &child), 0);
        EXPECT_EQ(move.captured, pieceKind(c.victim));
        // Checking each slot, not just the expected one, also catches a piece credited to a second
        // kind. Slot 0 is left out because 0 stands for no gain here.
        for (int k = 1; k < kHandSize; ++k)
            EXPECT_EQ(child.attackerHand[k], k == c.handKind ? 1 : 0) << int(c.victim) << " kind " << k;
        EXPECT_EQ(child.defenderHand[kRook], parent.defenderHand[kRook]);
    }
    // A replayed move records the capture and fills the hand the same way, and runs the attack pass.
    Position parent = board({{55, A | kRook}, {53, D | kHorse}, {51, D | kKing}});
    Position child;
    MoveEntry move = single(kRook, 55, 53);
    // Starts from a value other than the horse, so the check below can pass only if the replay
    // itself writes the capture.
    move.captured = 0;
    replayAttackerMove(&parent, &move, &child);
    EXPECT_EQ(move.captured, kHorse);
    EXPECT_EQ(child.attackerHand[kBishop], 1);
    EXPECT_EQ(child.defenderKingSquare, sq(51));
    // These fields are filled without a call to acceptAttackerChild. The rook on 53 leaves 52
    // empty before the king on 51, so the check can be blocked.
    EXPECT_EQ(child.checkFlags, kCheckDefenderKing | kCheckBlockable);
}

// Two of the conditions forbid captures to both sides, but only kCondNoCapture also sets
// kFlagNoCapture in the child. The attacker-only condition leaves the defender free to capture and
// sets no flag.
TEST_F(MakeMove, NoCaptureConditions) {
    struct Case {
        uint64_t condition;
        bool attackerMay, defenderMay;
        uint8_t flags;
    } cases[] = {
        {0, true, true, 0},
        {kCondNoCapture, false, false, kFlagNoCapture},
        {kCondAbsoluteNoCapture, false, false, 0},
        {kCondAttackerNoCapture, false, true, 0},
    };
    for (const auto& c : cases) {
        setMoveRules(c.condition, false);
        Position parent = board({{55, A | kRook}, {53, D | kSilver}, {57, D | kGold}});
        Position child;
        MoveEntry attack = single(kRook, 55, 53);
        EXPECT_EQ(makeAttackerMove(&parent, &attack, &child), c.attackerMay ? 0 : -1) << c.condition;
        // The child's flags are read only when the move was made; a refused move gives no child to
        // rely on.
        if (c.attackerMay) {
            EXPECT_EQ(child.flags, c.flags | kFlagDefenderToMove);
        }
        MoveEntry defend = single(kGold, 57, 56);
        // Puts an attacker's pawn in front of the gold so that its move to 56 is a capture.
        parent.board[sq(56)] = A | kPawn;
        EXPECT_EQ(makeDefenderMove(&parent, &defend, &child), c.defenderMay ? 0 : -1) << c.condition;
        // A move to an empty square is legal under each condition, and it shows that the
        // no-capture flag is carried into the defender's child as well. The side-to-move bit is
        // absent there, since the attacker moves next.
        MoveEntry quiet = single(kGold, 57, 67);
        EXPECT_EQ(makeDefenderMove(&parent, &quiet, &child), 0);
        EXPECT_EQ(child.flags, c.flags);
    }
}

// A piece may not end where it could not move again. The attacker advances towards rank 1, so its
// pawns and lances are stuck on rank 1 and its knights on rank 2; the defender's limits are turned
// round, with rank 9 for pawns and rank 8 for knights. A board move escapes the refusal by
// promoting, but a drop cannot.
TEST_F(MakeMove, DeadSquaresForcePromotion) {
    struct Case {
        const char* name;
        bool attacker;
        MoveEntry move;
        int answer;
    } cases[] = {
        {"pawn to the last rank", true, single(kPawn, 52, 51), -1},
        {"pawn to the last rank, promoting", true, single(kPawn, 52, 51, kEntryPromotes), 0},
        {"knight to rank 2", true, single(kKnight, 64, 52), -1},
        {"knight to rank 2, promoting", true, single(kKnight, 64, 52, kEntryPromotes), 0},
        {"knight to rank 3", true, single(kKnight, 65, 53), 0},
        {"pawn dropped on rank 1", true, single(kPawn, 0, 51), -1},
        {"lance dropped on rank 1", true, single(kLance, 0, 11), -1},
        {"defender pawn dropped on rank 9", false, single(kPawn, 0, 59), -1},
        {"defender pawn dropped on rank 1", false, single(kPawn, 0, 51), 0},
        {"defender knight to rank 8", false, single(kKnight, 76, 68), -1},
    };
    for (auto& c : cases) {
        uint8_t owner = c.attacker ? A : D;
        Position parent = board({});
        if (c.move.from != kNoSquare) parent.board[c.move.from] = owner | c.move.kind;
        // Stocks the attacker's hand with both dropped kinds, so a refusal can't be put down to a
        // missing piece.
        parent.attackerHand[kPawn] = parent.attackerHand[kLance] = 1;
        Position child;
        int answer = c.attacker ? makeAttackerMove(&parent, &c.move, &child)
                                : makeDefenderMove(&parent, &c.move, &child);
        EXPECT_EQ(answer, c.answer) << c.name;
        if (answer == 0 && c.move.from != kNoSquare && (c.move.flags & kEntryPromotes)) {
            // Promotion shows in the board code only; the entry's kind stays unpromoted.
            EXPECT_EQ(child.board[c.move.to], owner | kPromotedBit | c.move.kind) << c.name;
        }
    }
}

TEST_F(MakeMove, DropsPlaceCodesAndTakeFromTheHand) {
    installFairy(5, kFairy1, kAttrNeutral);  // a neutral gold
    Position parent = board({});
    parent.attackerHand[kGold] = 2;
    parent.attackerHand[kFairy1] = 1;
    // One compound move can drop several pieces, of different kinds. Each entry takes its own
    // piece from the hand, so the two golds bring the count from 2 to 0.
    std::vector<MoveEntry> move = compound({single(kGold, 0, 12), single(kGold, 0, 13), single(kFairy1, 0, 14)});
    Position child;
    ASSERT_EQ(makeAttackerMove(&parent, move.data(), &child), 0);
    EXPECT_EQ(child.board[sq(12)], A | kGold);
    EXPECT_EQ(child.board[sq(13)], A | kGold);
    // A neutral piece keeps the neutral owner code when dropped; it does not become the
    // attacker's.
    EXPECT_EQ(child.board[sq(14)], N | kFairy1);
    EXPECT_EQ(child.attackerHand[kGold], 0);
    EXPECT_EQ(child.attackerHand[kFairy1], 0);
    EXPECT_EQ(child.defenderHand[kGold], parent.defenderHand[kGold]);
    MoveEntry defenderDrop = single(kSilver, 0, 55);
    // The same parent and child are used again. Making a move leaves the parent's board and hands
    // alone and overwrites what the earlier move left in the child.
    ASSERT_EQ(makeDefenderMove(&parent, &defenderDrop, &child), 0);
    EXPECT_EQ(child.board[sq(55)], D | kSilver);
    EXPECT_EQ(child.defenderHand[kSilver], parent.defenderHand[kSilver] - 1);
    EXPECT_EQ(child.flags, 0);
}

TEST_F(MakeMove, PerColumnLimits) {
    // A copy of 歩 made neutral counts as 歩 for both sides; the swallow allows two per column.
    pieceCatalogue[170] = pieceCatalogue[1];
    // The origin ties the copy to catalogue entry 1, which is how it shares that kind's limit.
    pieceCatalogue[170].origin = 1;
    installFairy(170, kFairy1, kAttrNeutral);
    installFairy(137, kFairy1 + 1);  // 燕
    // The limit counts unpromoted pieces of the kind that belong to the mover or are neutral, so a
    // tokin or the opponent's pawn leaves room. A piece moving within its column must not be
    // counted against itself: 57 to 56 still leaves one pawn. For the swallow, one on 57 plus a
    // drop on 53 makes two and passes; with another on 55 the drop would make three and is
    // refused.
    struct Case {
        const char* name;
        std::vector<Placed> pieces;
        bool attacker;
        MoveEntry move;
        int answer;
    } cases[] = {
        {"second pawn in a column", {{57, A | kPawn}}, true, single(kPawn, 0, 53), -1},
        {"pawn in another column", {{57, A | kPawn}}, true, single(kPawn, 0, 63), 0},
        {"the opponent's pawn does not count", {{57, D | kPawn}}, true, single(kPawn, 0, 53), 0},
        {"a tokin does not count", {{57, A | kTokin}}, true, single(kPawn, 0, 53), 0},
        {"a pawn moving in its own column", {{57, A | kPawn}}, true, single(kPawn, 57, 56), 0},
        {"neutral copy counts for the attacker", {{57, N | kFairy1}}, true, single(kPawn, 0, 53), -1},
        {"neutral copy counts for the defender", {{57, N | kFairy1}}, false, single(kPawn, 0, 53), -1},
        {"neutral copy dropped beside the defender's pawn", {{57, D | kPawn}}, true, single(kFairy1, 0, 53), -1},
        {"second swallow", {{57, A | (kFairy1 + 1)}}, true, single(kFairy1 + 1, 0, 53), 0},
        {"third swallow", {{57, A | (kFairy1 + 1)}, {55, A | (kFairy1 + 1)}}, true, single(kFairy1 + 1, 0, 53), -1},
    };
    for (auto& c : cases) {
        Position parent = board({});
        for (const Placed& piece : c.pieces) parent.board[sq(piece.square)] = piece.code;
        // Both sides hold one of each kind, so the outcome depends on the column and not on the
        // hand.
        for (int k = 1; k < kHandSize; ++k) parent.attackerHand[k] = parent.defenderHand[k] = 1;
        Position child;
        int answer = c.attacker ? makeAttackerMove(&parent, &c.move, &child)
                                : makeDefenderMove(&parent, &c.move, &child);
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

TEST_F(MakeMove, GroupMoveEntersSquaresLeftInTheSameMove) {
    // Two silvers one behind the other move straight ahead together.
    Position parent = board({{55, A | kSilver}, {56, A | kSilver}, {53, D | kPawn}});
    // The second silver enters 55, which still holds the first silver in the parent. Handling the
    // entries one by one against the parent's board would wrongly see an own piece there, so the
    // squares being left have to be treated as empty.
    std::vector<MoveEntry> move = compound({single(kSilver, 55, 54), single(kSilver, 56, 55)});
    Position child;
    ASSERT_EQ(makeAttackerMove(&parent, move.data(), &child), 0);
    EXPECT_EQ(child.board[sq(54)], A | kSilver);
    EXPECT_EQ(child.board[sq(55)], A | kSilver);
    EXPECT_EQ(child.board[sq(56)], 0);
    // An entry that stays keeps its square; a moved one captures.
    std::vector<MoveEntry> capture = compound({single(kSilver, 55, 55), single(kSilver, 56, 56)});
    // Only the first entry now moves. The second keeps equal origin and destination, which is how
    // a piece that stays is written in a group move.
    capture[0].to = sq(54);
    parent.board[sq(54)] = D | kGold;
    ASSERT_EQ(makeAttackerMove(&parent, capture.data(), &child), 0);
    EXPECT_EQ(capture[0].captured, kGold);
    // The staying silver finds itself on its destination, and that must not count as a capture.
    EXPECT_EQ(capture[1].captured, kNoKind);
    EXPECT_EQ(child.board[sq(56)], A | kSilver);
    EXPECT_EQ(child.attackerHand[kGold], 1);
}

// The mark depends on both moves: a single move answering a single move gets
// kEntrySameAsLastSingle, and if either is compound the mark is kEntrySameSquare. Entries are
// matched by destination, whatever their place in the list: after 52, 63, 74 the reply 74, 41, 52
// has its first and third entries marked.
TEST_F(MakeMove, SameSquareMarks) {
    struct Case {
        const char* name;
        std::vector<int> previous;   // destinations of the previous move (size > 1: compound)
        std::vector<int> move;       // destinations of this move
        std::vector<uint8_t> marks;  // expected bits 6 and 5 per entry
    } cases[] = {
        {"single after single on the same square", {52}, {52}, {kEntrySameAsLastSingle}},
        {"single after single elsewhere", {52}, {53}, {0}},
        {"compound after single", {52}, {63, 52, 43}, {0, kEntrySameSquare, 0}},
        {"single after compound", {52, 63}, {63}, {kEntrySameSquare}},
        {"compound after compound", {52, 63, 74}, {74, 41, 52}, {kEntrySameSquare, 0, kEntrySameSquare}},
        {"after the null move", {}, {52}, {0}},
    };
    for (const auto& c : cases) {
        std::vector<MoveEntry> previous;
        for (int to : c.previous) previous.push_back(single(kGold, 19, to));
        if (previous.size() > 1) previous = compound(previous);
        Position parent = board({});
        // The pointer is taken only after the vector has its final contents, because compound()
        // returns a new vector with other storage.
        parent.lastMove = previous.empty() ? &nullMoveEntry : previous.data();
        std::vector<MoveEntry> move;
        // Origins in column 9 keep clear of the destinations, so no entry lands on a piece of the
        // same move. There are three of them, which limits a case to three entries.
        int origins[] = {99, 98, 97};
        for (size_t i = 0; i < c.move.size(); ++i) {
            move.push_back(single(kGold, origins[i], c.move[i]));
            parent.board[sq(origins[i])] = A | kGold;
        }
        if (move.size() > 1) move = compound(move);
        Position child;
        ASSERT_EQ(makeAttackerMove(&parent, move.data(), &child), 0) << c.name;
        for (size_t i = 0; i < move.size(); ++i)
            EXPECT_EQ(move[i].flags & (kEntrySameAsLastSingle | kEntrySameSquare), c.marks[i])
                << c.name << " entry " << i;
        // landsOnLastMove must agree with the marks: it answers 1 when at least one entry was
        // marked.
        EXPECT_EQ(landsOnLastMove(&parent, &child),
                  std::any_of(c.marks.begin(), c.marks.end(), [](uint8_t m) { return m != 0; }) ? 1 : 0)
            << c.name;
    }
}

// The replies here are never passed to a make function, so their entries hold no marks. The answer
// must come from comparing destinations through the two lastMove pointers.
TEST_F(MakeMove, LandsOnLastMoveLooksAtEveryEntry) {
    std::vector<MoveEntry> previous = compound({single(kGold, 19, 52), single(kGold, 29, 63)});
    std::vector<MoveEntry> reply = compound({single(kSilver, 99, 41), single(kSilver, 98, 52)});
    Position position = board({});
    position.lastMove = previous.data();
    Position child = board({});
    child.lastMove = reply.data();
    EXPECT_EQ(landsOnLastMove(&position, &child), 1);  // a later entry of the reply lands on 52
    reply[1].to = sq(53);
    EXPECT_EQ(landsOnLastMove(&position, &child), 0);
    position.lastMove = &nullMoveEntry;
    EXPECT_EQ(landsOnLastMove(&position, &child), 0);
}

// On a symmetric board a move and its mirror image lead to equivalent play, so one of them can be
// dropped. Column c mirrors to 10 - c, so 81 and 21 are a pair. The answer is -1 for the copy to
// drop and 0 for the one to keep.
struct MirrorCase {
    const char* name;
    std::vector<std::pair<int, int>> entries;  // (origin, destination) numbers, origin 0 = drop
    bool compoundDrop;
    int answer;
    bool symmetric;
};

// For moves on the board, the side nearer column 1 is kept. For two to four drops the expected
// answers fit one rule: mirror all squares, sort them, and drop the move if that list comes before
// its own. For 21, 62, 81 the mirrored list is 21, 42, 81, which comes first, so the answer is -1;
// 21, 52, 81 mirrors to itself and is symmetric. Five drops pass unfiltered, even when they all
// lie on the far side.
TEST_F(MakeMove, MirrorTest) {
    const MirrorCase cases[] = {
        {"lands in column 6", {{63, 62}}, false, -1, false},
        {"lands in column 4", {{43, 42}}, false, 0, false},
        {"column 5 from column 6", {{62, 51}}, false, -1, false},
        {"column 5 from column 4", {{42, 51}}, false, 0, false},
        {"column 5 within column 5", {{53, 52}}, false, 0, true},
        {"single drop on column 5", {{0, 52}}, false, 0, true},
        {"group: the first piece that moves decides", {{58, 58}, {63, 62}}, false, -1, false},
        {"group: staying pieces are skipped", {{68, 68}, {43, 42}}, false, 0, false},
        {"two dropped, mirror of the second before the first", {{0, 21}, {0, 91}}, true, -1, false},
        {"two dropped, mirror images of each other", {{0, 21}, {0, 81}}, true, 0, true},
        {"two dropped on the left", {{0, 21}, {0, 31}}, true, 0, false},
        {"three dropped, a at the mirror of b", {{0, 21}, {0, 81}, {0, 82}}, true, -1, false},
        {"three dropped, mirror of e before a", {{0, 21}, {0, 31}, {0, 91}}, true, -1, false},
        {"three dropped, e mirrors a, b on the right", {{0, 21}, {0, 62}, {0, 81}}, true, -1, false},
        {"three dropped, e mirrors a, b in the middle", {{0, 21}, {0, 52}, {0, 81}}, true, 0, true},
        {"four dropped, left half", {{0, 11}, {0, 21}, {0, 31}, {0, 41}}, true, 0, false},
        {"four dropped, f's mirror before a", {{0, 21}, {0, 31}, {0, 41}, {0, 91}}, true, -1, false},
        {"five dropped are not filtered", {{0, 61}, {0, 71}, {0, 81}, {0, 91}, {0, 99}}, true, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<MoveEntry> move;
        for (auto [from, to] : c.entries) move.push_back(single(kGold, from, to));
        if (c.compoundDrop || move.size() > 1) move = compound(move);
        // After a drop of several pieces the symmetry bit comes from the board itself.
        Position child = board({});
        for (auto [from, to] : c.entries) child.board[sq(to)] = A | kGold;
        child.lastMove = move.data();
        // Starts from cleared flags, so a symmetry bit found afterwards was set by mirrorTest.
        child.flags = 0;
        EXPECT_EQ(mirrorTest(&child), c.answer) << c.name;
        // The symmetry bit is checked only for moves that are kept; for a dropped move it has no
        // agreed value.
        if (c.answer == 0) {
            EXPECT_EQ((child.flags & kFlagSymmetric) != 0, c.symmetric) << c.name;
        }
    }
}

// Both golds can give check from the second rank, so check alone would accept both moves. The
// second is refused only as the mirror image of the first, and the count stays at 1.
TEST_F(MakeMove, SymmetricParentKeepsOneOfTwoMirrorMoves) {
    // Defender's king on 51, attacker golds on 43 and 63 (a symmetric board).
    Position parent = board({{51, D | kKing}, {43, A | kGold}, {63, A | kGold}});
    ASSERT_EQ(testSymmetry(parent), 1);
    MoveEntry left = single(kGold, 43, 42), right = single(kGold, 63, 62);
    Position child;
    ASSERT_EQ(makeAttackerMove(&parent, &left, &child), 0);
    EXPECT_EQ(acceptAttackerChild(&parent, &child), 0);
    ASSERT_EQ(makeAttackerMove(&parent, &right, &child), 0);
    EXPECT_EQ(acceptAttackerChild(&parent, &child), -1);
    EXPECT_EQ(parent.childCount, 1);

    // The /X S switch computes the symmetry bit of children of an unsymmetric parent.
    Position lopsided = board({{51, D | kKing}, {53, A | kGold}, {72, A | kGold}});
    // Brings the gold into column 5 beside the other pieces there, so the child is symmetric
    // although its parent is not.
    MoveEntry onto = single(kGold, 72, 52);
    for (bool sw : {false, true}) {
        setMoveRules(0, sw);
        ASSERT_EQ(makeAttackerMove(&lopsided, &onto, &child), 0);
        // A move into column 5 from the far side is one that mirrorTest would drop. It is accepted
        // here because the filter is valid only under a symmetric parent, where the mirror move
        // exists too.
        ASSERT_EQ(acceptAttackerChild(&lopsided, &child), 0);
        EXPECT_EQ((child.flags & kFlagSymmetric) != 0, sw);
    }
}

// A move of one piece has a path of its own; a group move whose other piece stays goes the general
// way. On random boards (captures of every owner, promotions, dead squares, per-column kinds,
// no-capture conditions, stale marks, previous moves of one or several entries) both must build
// the same child and the same entry; only the kind of "same square" mark differs, since the
// general move is compound.
TEST_F(MakeMove, OnePieceMoveAgreesWithTheGeneralPath) {
    installNeutralFairies();
    pieceCatalogue[170] = pieceCatalogue[1];
    pieceCatalogue[170].origin = 1;
    installFairy(170, kFairy1 + 3, kAttrNeutral);  // a neutral copy of 歩: one per column
    installFairy(137, kFairy1 + 4);                // 燕: two per column
    const uint8_t kinds[] = {kPawn,  kLance, kKnight, kSilver,     kGold,       kBishop,     kRook,       kKing,
                             kTokin, kHorse, kPawn,   kFairy1 + 1, kFairy1 + 2, kFairy1 + 3, kFairy1 + 4, kFairy1};
    const uint64_t conditions[] = {0, kCondNoCapture, kCondAbsoluteNoCapture, kCondAttackerNoCapture};
    constexpr uint8_t kMarks = kEntrySameAsLastSingle | kEntrySameSquare;
    // The fixed seed gives the same boards on each run, so a round number in a failure message can
    // be reproduced.
    std::mt19937 random(1301);
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    int made = 0, refused = 0, captures = 0, marked = 0;
    for (int round = 0; round < 20000; ++round) {
        setMoveRules(conditions[pick(4)], false);
        Position parent = emptyTemplate;
        scatterPieces(parent, kinds, pick);
        int pieces[kSquareCount], count = 0;
        for (int s = 0; s < kSquareCount; ++s)
            if (parent.board[s] & kOwnerMask) pieces[count++] = s;
        // A moving piece and a second piece to land on are needed.
        if (count < 2) continue;
        // Half the moves land on another piece (of either side, or neutral).
        int from = pieces[pick(count)], to = pick(2) ? pieces[pick(count)] : pick(kSquareCount);
        int stay = pick(kSquareCount);
        uint8_t code = parent.board[from];
        // The three squares must differ: the general form needs one piece that really moves and
        // another entry that stays clear of it.
        if (!(code & kOwnerMask) || to == from || stay == from || stay == to) continue;
        // A neutral piece may be moved by either side, so the side is drawn at random for it.
        bool attacker = (code & kOwnerMask) == N ? pick(2) == 1 : (code & A) != 0;
        // Leftover marks from an earlier use of the entry: the first in 1 of 4 rounds, the second
        // in 3 of 16, none in the remaining 9 of 16. Making the move has to replace them, not add
        // to them.
        uint8_t flags = static_cast<uint8_t>(pick(4) == 0   ? kEntrySameAsLastSingle
                                             : pick(4) == 0 ? kEntrySameSquare
                                                            : 0);
        if ((kindAttributes(pieceKind(code)) & kAttrMayPromote) && pick(2)) flags |= kEntryPromotes;
        // The previous move: none, or one to three entries (one of them perhaps landing on `to`).
        MoveEntry previous[3];
        int previousCount = pick(3) == 0 ? 0 : 1 + pick(3);
        for (int i = 0; i < previousCount; ++i) {
            int landing = pick(3) == 0 ? to : pick(kSquareCount);
            // Only the general form names the staying square, so a previous landing there is sent
            // to the moving piece's destination instead.
            if (landing == stay) landing = to;
            // These entries have no compound bit, so a previous move of several pieces can be
            // recognised only by its count.
            previous[i] = MoveEntry{kGold, kNoSquare, static_cast<uint8_t>(landing),      kNoKind,
                                    0,     0,         static_cast<uint8_t>(previousCount)};
        }
        parent.lastMove = previousCount ? previous : &nullMoveEntry;

        uint8_t kind = static_cast<uint8_t>(pieceKind(code));
        MoveEntry one = {kind, static_cast<uint8_t>(from), static_cast<uint8_t>(to), 7, flags, 0, 1};
        // The second entry stays where it is, and its count of 2 is what sends the move down the
        // general way. Both forms start with 7 as the captured kind, so a form that failed to
        // write it would differ from one that did.
        MoveEntry general[2] = {one, {kGold, static_cast<uint8_t>(stay), static_cast<uint8_t>(stay), 7, 0, 0, 2}};
        general[0].count = 2;
        Position fast, slow;  // different bytes beforehand: what is compared was written by both
        std::memset(static_cast<void*>(&fast), 0x00, sizeof fast);
        std::memset(static_cast<void*>(&slow), 0xA5, sizeof slow);
        int fastResult = attacker ? makeAttackerMove(&parent, &one, &fast) : makeDefenderMove(&parent, &one, &fast);
        int slowResult = attacker ? makeAttackerMove(&parent, general, &slow)
                                  : makeDefenderMove(&parent, general, &slow);
        // Refusals must agree as well. After one there is no finished child to compare, so the
        // round ends there.
        ASSERT_EQ(fastResult, slowResult) << "round " << round;
        if (fastResult != kLegal) {
            ++refused;
            continue;
        }
        ++made;
        captures += one.captured != kNoKind;
        marked += (one.flags & kMarks) != 0;
        EXPECT_EQ(fast.lastMove, &one);
        // The two children point to different entries, so lastMove can't be part of a byte
        // comparison. The bytes from defenderCheckLine to the end of the copied part are compared
        // as a block, and selected other fields by name.
        constexpr size_t kAfterLink = offsetof(Position, defenderCheckLine);
        ASSERT_EQ(std::memcmp(reinterpret_cast<const char*>(&fast) + kAfterLink,
                              reinterpret_cast<const char*>(&slow) + kAfterLink, kPositionCopyBytes - kAfterLink),
                  0)
            << "round " << round;
        EXPECT_EQ(fast.poolLink, slow.poolLink);
        EXPECT_EQ(fast.flags, slow.flags);
        EXPECT_EQ(fast.checkFlags, slow.checkFlags);
        EXPECT_EQ(fast.attackerKingSquare, slow.attackerKingSquare);
        EXPECT_EQ(fast.defenderKingSquare, slow.defenderKingSquare);
        EXPECT_EQ(one.captured, general[0].captured) << "round " << round;
        EXPECT_EQ(one.flags & ~kMarks, general[0].flags & ~kMarks) << "round " << round;
        EXPECT_EQ((one.flags & kMarks) != 0, (general[0].flags & kMarks) != 0) << "round " << round;
        bool previousSingle = previousCount == 1;
        // Names the mark that the single move must not have: after a previous move of one entry it
        // may not be kEntrySameSquare, and otherwise not kEntrySameAsLastSingle. This also fails
        // if a leftover mark of the wrong sort survives.
        EXPECT_EQ(one.flags & kMarks & (previousSingle ? kEntrySameSquare : kEntrySameAsLastSingle), 0);
    }
    // Every kind of outcome was met often enough to mean something.
    EXPECT_GT(made, 2000);
    EXPECT_GT(refused, 200);
    EXPECT_GT(captures, 200);
    EXPECT_GT(marked, 200);
}

TEST_F(MakeMove, EveryMakeCallIsCounted) {
    Position parent = board({{52, A | kPawn}});
    MoveEntry bad = single(kPawn, 52, 51), good = single(kPawn, 52, 51, kEntryPromotes);
    Position child;
    EXPECT_EQ(makeAttackerMove(&parent, &bad, &child), -1);
    EXPECT_EQ(makeAttackerMove(&parent, &good, &child), 0);
    EXPECT_EQ(makeDefenderMove(&parent, &good, &child), 0);
    replayAttackerMove(&parent, &good, &child);
    // The three make calls count, including the refused one, while the replay adds nothing. The
    // figure also relies on the counter being zero when the test starts.
    EXPECT_EQ(rulesCounters.moveMakeCount, 3u);
}

}  // namespace
}  // namespace tavon
