/*
 * Checks the Zobrist-style keys of a position: one 64-bit key for the board and one 32-bit key for
 * the attacker's hand, both built by XOR from random tables. The fixture rebuilds those tables
 * from the installed piece kinds before each of its tests. Table tests replay the generator to pin
 * the draw order. The others compute a child's keys by keys_step, from the parent's keys and the
 * last move, and compare them with keys_full, which starts from the child's board and hand alone.
 * A hand-built child must therefore have its board, hand and lastMove in place before keys_step
 * runs.
 */
#include "search/keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "pieces/catalogue.h"

namespace tavon {
namespace {

class KeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The kinds must be installed before the tables are prepared, since kinds without a record
        // draw no random numbers.
        catalogueState.reset();
        installStandardKinds();
        keyTables.reset();
        prepareKeyTables();
    }
    void TearDown() override { keyTables.reset(); }
};

// Zeroed memory gives empty squares and empty hands, but 0 is also a real square number, so the
// absent kings need kNoSquare explicitly.
Position blankBoard() {
    Position p;
    std::memset(&p, 0, sizeof p);
    p.attackerKingSquare = p.defenderKingSquare = kNoSquare;
    p.lastMove = &nullMoveEntry;
    return p;
}

uint8_t attackers(int kind) { return static_cast<uint8_t>(kOwnerAttacker | kind); }
uint8_t defenders(int kind) { return static_cast<uint8_t>(kOwnerDefender | kind); }

TEST_F(KeysTest, TablesFollowTheFixedSeedDrawOrder) {
    // The first two outputs of the standard MT19937 seeded with 0 make boardB of square 0, kind 0.
    EXPECT_EQ(keyTables.squares[0].byOwner[kKeyRowAttacker][0], (uint64_t{2357136044u} << 32) | 2546248239u);

    std::mt19937 replay(0);
    // The first draw becomes the high half. Taking it in a statement of its own fixes the order,
    // which C++ leaves open for two calls within one expression.
    auto next64 = [&replay] {
        uint64_t high = replay();
        return (high << 32) | replay();
    };
    // Square 0: B then A for every kind with a record; kinds 16 and 21 draw nothing and stay 0.
    for (int kind = 0; kind < kKindCount; ++kind) {
        // If either of these kinds drew a number, every key after it would shift.
        if (kind == 16 || kind == 21) {
            EXPECT_EQ(keyTables.squares[0].byOwner[kKeyRowDefender][kind], 0u);
            EXPECT_EQ(keyTables.squares[0].byOwner[kKeyRowAttacker][kind], 0u);
            continue;
        }
        EXPECT_EQ(keyTables.squares[0].byOwner[kKeyRowAttacker][kind], next64()) << kind;
        EXPECT_EQ(keyTables.squares[0].byOwner[kKeyRowDefender][kind], next64()) << kind;
    }
    // The hand rows follow all 81 squares of 30 kinds: rows 0 (no hand) and 1 (歩, 0-18).
    replay.discard(80 * 30 * 4);
    // The skip covers the 80 squares left after square 0: 30 kinds, two owners and two 32-bit
    // draws per key, 9600 draws in all. Hand keys take one draw each.
    EXPECT_EQ(keyTables.hand[0][0], replay());
    for (int count = 0; count <= 18; ++count) EXPECT_EQ(keyTables.hand[kPawn][count], replay()) << count;
    // Lance count 0 comes directly after pawn count 18, so the keys for counts above the maximum
    // are not drawn between the rows.
    for (int count = 0; count <= 4; ++count) EXPECT_EQ(keyTables.hand[kLance][count], replay()) << count;
}

TEST_F(KeysTest, StandardHandMaximaAndRoomBeyondThem) {
    const int expected[kHandSize] = {0, 18, 4, 4, 4, 4, 2, 2, 0, 0, 0, 0, 0, 0, 0};
    for (int kind = 0; kind < kHandSize; ++kind) EXPECT_EQ(keyTables.handMaximum[kind], expected[kind]) << kind;
    // A problem may hold more than a standard set: those counts get keys of their own.
    EXPECT_NE(keyTables.hand[kPawn][19], 0u);
    // Were these two equal, positions differing only in an eighteenth or nineteenth pawn would
    // share a hand key.
    EXPECT_NE(keyTables.hand[kPawn][19], keyTables.hand[kPawn][18]);
    EXPECT_NE(keyTables.hand[kRook][3], keyTables.hand[kRook][2]);
}

TEST_F(KeysTest, PreparingTwiceKeepsTheTables) {
    uint64_t first = keyTables.squares[40].byOwner[kKeyRowDefender][kGold];
    // With no reset in between, the entry must stay the same, or keys already stored in positions
    // would no longer match.
    prepareKeyTables();
    EXPECT_EQ(keyTables.squares[40].byOwner[kKeyRowDefender][kGold], first);
}

TEST_F(KeysTest, FullKeysOfABoard) {
    Position p = blankBoard();
    uint32_t emptyHands = 0;
    // An empty hand does not give key 0: each kind from 1 to 13 contributes its key for count 0.
    for (int kind = 1; kind <= 13; ++kind) emptyHands ^= keyTables.hand[kind][0];
    keys_full(p);
    EXPECT_EQ(p.board_key, 0u);
    EXPECT_EQ(p.hand_key, emptyHands);

    p.board[4] = attackers(kKing);
    p.board[40] = defenders(kKing);
    // A neutral piece has no row of its own and is keyed in the defender's row, as the expected
    // value below shows.
    p.board[50] = static_cast<uint8_t>(kOwnerNeutral | kGold);
    p.board[60] = kPyramid;  // ownerless: adds nothing
    p.board[61] = kRock;
    p.attackerHand[kPawn] = 3;
    p.defenderHand[kRook] = 2;  // the defender's hand is not part of the key
    keys_full(p);
    EXPECT_EQ(p.board_key, keyTables.squares[4].byOwner[kKeyRowAttacker][kKing] ^
                               keyTables.squares[40].byOwner[kKeyRowDefender][kKing] ^
                               keyTables.squares[50].byOwner[kKeyRowDefender][kGold]);
    // XORing the count-0 pawn key again cancels it out of emptyHands, and the count-3 key takes
    // its place.
    EXPECT_EQ(p.hand_key, emptyHands ^ keyTables.hand[kPawn][0] ^ keyTables.hand[kPawn][3]);
}

// A move written as its entries and the child it leads to, built by hand.
struct StepCase {
    const char* name;
    std::vector<MoveEntry> entries;
    // Edits only the child's board and hands; the loop that runs the cases sets lastMove and the
    // keys.
    void (*apply)(Position& child);
};

// The count is that of the whole move and is repeated in each of its entries. The initializer is
// positional, so its order must follow the fields of MoveEntry.
MoveEntry entry(int kind, int from, int to, int captured, int count) {
    return MoveEntry{static_cast<uint8_t>(kind),
                     static_cast<uint8_t>(from),
                     static_cast<uint8_t>(to),
                     static_cast<uint8_t>(captured),
                     static_cast<uint8_t>(count > 1 ? 8 : 0),
                     0,
                     static_cast<uint8_t>(count)};
}

Position stepParent() {
    Position p = blankBoard();
    p.board[squareAt(4, 8)] = attackers(kKing);                             // 59
    p.board[squareAt(4, 0)] = defenders(kKing);                             // 51
    p.board[squareAt(0, 6)] = attackers(kPawn);                             // 17
    p.board[squareAt(1, 6)] = attackers(kPawn);                             // 27
    p.board[squareAt(0, 5)] = defenders(kPawn);                             // 16
    p.board[squareAt(2, 2)] = attackers(kSilver);                           // 33
    p.board[squareAt(6, 4)] = attackers(kLance);                            // 75
    p.board[squareAt(6, 5)] = attackers(kLance);                            // 76
    p.board[squareAt(7, 3)] = static_cast<uint8_t>(kOwnerNeutral | kGold);  // 84
    p.board[squareAt(8, 3)] = defenders(kGold);                             // 94
    p.board[squareAt(8, 4)] = defenders(kGold);                             // 95
    p.attackerHand[kPawn] = 2;
    p.attackerHand[kGold] = 1;
    p.defenderHand[kBishop] = 1;
    // keys_step starts from the parent's keys, so they must be right before any child is derived.
    keys_full(p);
    return p;
}

TEST_F(KeysTest, StepEqualsFullForEveryKindOfMove) {
    const StepCase cases[] = {
        {"pawn step",
         {entry(kPawn, squareAt(1, 6), squareAt(1, 5), kNoKind, 1)},
         [](Position& c) {
             c.board[squareAt(1, 5)] = c.board[squareAt(1, 6)];
             c.board[squareAt(1, 6)] = 0;
         }},
        {"promotion",
         {entry(kSilver, squareAt(2, 2), squareAt(2, 1), kNoKind, 1)},
         [](Position& c) {
             c.board[squareAt(2, 2)] = 0;
             // The entry names only the silver and carries no promotion flag, so the arriving kind
             // has to come from the child's board.
             c.board[squareAt(2, 1)] = attackers(kPromotedSilver);
         }},
        {"attacker captures",
         {entry(kPawn, squareAt(0, 6), squareAt(0, 5), kPawn, 1)},
         [](Position& c) {
             c.board[squareAt(0, 5)] = c.board[squareAt(0, 6)];
             c.board[squareAt(0, 6)] = 0;
             c.attackerHand[kPawn] = 3;
         }},
        {"defender captures",
         {entry(kPawn, squareAt(0, 5), squareAt(0, 6), kPawn, 1)},
         [](Position& c) {
             c.board[squareAt(0, 6)] = c.board[squareAt(0, 5)];
             c.board[squareAt(0, 5)] = 0;
             // Only the board key changes here, because the defender's hand is not keyed.
             c.defenderHand[kPawn] += 1;
         }},
        {"attacker drops one",
         {entry(kGold, kNoSquare, squareAt(3, 1), kNoKind, 1)},
         [](Position& c) {
             c.board[squareAt(3, 1)] = attackers(kGold);
             c.attackerHand[kGold] = 0;
         }},
        {"attacker drops the whole hand",
         {entry(kPawn, kNoSquare, squareAt(3, 4), kNoKind, 2), entry(kPawn, kNoSquare, squareAt(5, 4), kNoKind, 2)},
         [](Position& c) {
             c.board[squareAt(3, 4)] = attackers(kPawn);
             c.board[squareAt(5, 4)] = attackers(kPawn);
             // Two entries, but a single change of the hand from 2 to 0.
             c.attackerHand[kPawn] = 0;
         }},
        {"defender drops",
         {entry(kBishop, kNoSquare, squareAt(5, 5), kNoKind, 1)},
         [](Position& c) {
             c.board[squareAt(5, 5)] = defenders(kBishop);
             c.defenderHand[kBishop] = 0;
         }},
        {"group moves through its own squares",
         {entry(kLance, squareAt(6, 4), squareAt(6, 3), kNoKind, 2),
          entry(kLance, squareAt(6, 5), squareAt(6, 4), kNoKind, 2)},
         [](Position& c) {
             c.board[squareAt(6, 3)] = attackers(kLance);
             // Square 75 is left by one lance and entered by the other, so its key must survive:
             // only 76 goes out and 74 comes in.
             c.board[squareAt(6, 4)] = attackers(kLance);
             c.board[squareAt(6, 5)] = 0;
         }},
        {"group with a piece that stays",
         {entry(kPawn, squareAt(0, 6), squareAt(0, 6), kNoKind, 2),
          entry(kPawn, squareAt(1, 6), squareAt(1, 5), kNoKind, 2)},
         [](Position& c) {
             // The pawn on 17 has the same from and to square, and its key must still be in the
             // result.
             c.board[squareAt(1, 5)] = attackers(kPawn);
             c.board[squareAt(1, 6)] = 0;
         }},
        {"neutral piece moved",
         {entry(kGold, squareAt(7, 3), squareAt(7, 2), kNoKind, 1)},
         [](Position& c) {
             c.board[squareAt(7, 2)] = c.board[squareAt(7, 3)];
             c.board[squareAt(7, 3)] = 0;
         }},
    };
    for (const StepCase& sc : cases) {
        Position parent = stepParent();
        std::vector<MoveEntry> entries = sc.entries;
        Position child = parent;
        sc.apply(child);
        child.lastMove = entries.data();
        keys_step(parent, child);
        // keys_full overwrites the keys, so it works on a copy and leaves the stepped ones for
        // comparison.
        Position full = child;
        keys_full(full);
        EXPECT_EQ(child.board_key, full.board_key) << sc.name;
        EXPECT_EQ(child.hand_key, full.hand_key) << sc.name;
        // Guards against both functions overlooking the move alike. One key may stay the same, as
        // in a defender's drop, but not both.
        EXPECT_FALSE(child.board_key == parent.board_key && child.hand_key == parent.hand_key) << sc.name;
    }
}

TEST_F(KeysTest, StepEqualsFullForTwoCapturesOfOneKind) {
    // Lances on 85 and 95 step forward together and take the defender's golds on 84 and 94:
    // the attacker's hand of gold goes from 1 to 3 in one move.
    Position parent = stepParent();
    parent.board[squareAt(7, 3)] = defenders(kGold);
    parent.board[squareAt(8, 3)] = defenders(kGold);
    parent.board[squareAt(7, 4)] = attackers(kLance);
    parent.board[squareAt(8, 4)] = attackers(kLance);
    // The board was changed after stepParent computed its keys.
    keys_full(parent);
    std::vector<MoveEntry> entries = {entry(kLance, squareAt(7, 4), squareAt(7, 3), kGold, 2),
                                      entry(kLance, squareAt(8, 4), squareAt(8, 3), kGold, 2)};
    Position child = parent;
    child.board[squareAt(7, 3)] = attackers(kLance);
    child.board[squareAt(8, 3)] = attackers(kLance);
    child.board[squareAt(7, 4)] = 0;
    child.board[squareAt(8, 4)] = 0;
    // The key for 1 must be replaced by the key for 3. Applying a step from 1 to 2 once per
    // capture would cancel itself and leave the key for 1.
    child.attackerHand[kGold] = 3;
    child.lastMove = entries.data();
    keys_step(parent, child);
    Position full = child;
    keys_full(full);
    EXPECT_EQ(child.board_key, full.board_key);
    EXPECT_EQ(child.hand_key, full.hand_key);
}

// The hand key after any change of the attacker's counts: each of kinds 1-13 alone, and many at
// once, with counts up to 80; kind 14 and the defender's hand are not part of the key.
TEST_F(KeysTest, StepFollowsEveryChangeOfTheAttackersHand) {
    const Position parent = stepParent();
    std::vector<std::vector<std::pair<int, int>>> changes;
    for (int kind = 1; kind <= kFairy6; ++kind) changes.push_back({{kind, kind % 2 ? 5 : 80}});
    // A fixed seed keeps the rounds the same from run to run on one C library.
    std::srand(31);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::pair<int, int>> change;
        // Kinds 0 and 14 are drawn too, though neither may affect the key.
        for (int kind = 0; kind < kHandSize; ++kind)
            if (std::rand() % 4 == 0) change.push_back({kind, std::rand() % 81});
        changes.push_back(change);
    }
    for (size_t k = 0; k < changes.size(); ++k) {
        Position child = parent;
        for (auto [kind, count] : changes[k]) child.attackerHand[kind] = int8_t(count);
        child.defenderHand[kRook] = int8_t(k % 3);
        // The null move records no capture or drop, so the change can be found only by comparing
        // the two hands.
        child.lastMove = &nullMoveEntry;
        keys_step(parent, child);
        Position full = child;
        keys_full(full);
        EXPECT_EQ(child.hand_key, full.hand_key) << k;
        EXPECT_EQ(child.board_key, parent.board_key) << k;
    }
}

TEST_F(KeysTest, NullMoveKeepsTheKeys) {
    Position parent = stepParent();
    Position child = parent;
    // Cleared so that the parent's keys can come only from keys_step, not from the copy.
    child.board_key = 0;
    child.hand_key = 0;
    child.lastMove = &nullMoveEntry;
    keys_step(parent, child);
    EXPECT_EQ(child.board_key, parent.board_key);
    EXPECT_EQ(child.hand_key, parent.hand_key);
}

TEST(KeyBucket, MasksTheLowHalfXorHandKey) {
    // The low half XOR the hand key is 0x95B3D1FF, and the mask keeps 0x3D1FF.
    EXPECT_EQ(keyBucket(0x123456789ABCDEF0ull, 0x0F0F0F0Fu, 0xFFFFF), (0x9ABCDEF0u ^ 0x0F0F0F0Fu) & 0xFFFFF);
    // Bits set only in the high half of the board key do not reach the bucket number.
    EXPECT_EQ(keyBucket(0xFFFFFFFF00000000ull, 0, 0x1FFFFF), 0u);
}

}  // namespace
}  // namespace tavon
