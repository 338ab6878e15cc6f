#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace tavon {
namespace {

using namespace test;

class Tables : public ::testing::Test {
  protected:
    void SetUp() override { installRules(); }
    void TearDown() override {
        catalogueState.reset();
        moveTables.reset();
    }
};

std::vector<int> leapList(int side, int kind, int square) {
    std::vector<int> out;
    for (const uint8_t* t = LeapTargets(side, kind, square); *t != kSquareListEnd; ++t) out.push_back(*t);
    return out;
}

std::vector<int> ray(int side, int kind, int square, int index) {
    std::vector<int> out;
    const uint8_t* const* rays = RideRays(side, kind, square);
    for (int i = 0; i < index; ++i) EXPECT_NE(rays[i], nullptr);
    for (const uint8_t* t = rays[index]; *t != kSquareListEnd; ++t) out.push_back(*t);
    return out;
}

int rayCount(int side, int kind, int square) {
    int count = 0;
    for (const uint8_t* const* r = RideRays(side, kind, square); *r; ++r) ++count;
    return count;
}

TEST_F(Tables, LeapTargetsFollowVectorOrderAndStayOffBoard) {
    // 銀: straight ahead, then the four diagonals; off-board vectors give the square itself.
    EXPECT_EQ(leapList(kAttackerSide, kSilver, sq(55)), (std::vector<int>{sq(54), sq(44), sq(46), sq(64), sq(66)}));
    EXPECT_EQ(leapList(kDefenderSide, kSilver, sq(55)), (std::vector<int>{sq(56), sq(46), sq(44), sq(66), sq(64)}));
    EXPECT_EQ(leapList(kAttackerSide, kPawn, sq(51)), (std::vector<int>{sq(51)}));
    EXPECT_EQ(leapList(kAttackerSide, kKnight, sq(13)), (std::vector<int>{sq(13), sq(21)}));
    // The spare entry of "no square" is an empty list.
    EXPECT_EQ(LeapTargets(kAttackerSide, kGold, kNoSquare)[0], kSquareListEnd);
}

TEST_F(Tables, DeadSquaresOfStandardPieces) {
    struct Case {
        int kind, side;
        std::vector<int> deadRows;
    } cases[] = {
        {kPawn, kAttackerSide, {0}},  {kPawn, kDefenderSide, {8}},      {kLance, kAttackerSide, {0}},
        {kLance, kDefenderSide, {8}}, {kKnight, kAttackerSide, {0, 1}}, {kKnight, kDefenderSide, {7, 8}},
        {kSilver, kAttackerSide, {}}, {kGold, kDefenderSide, {}},       {kRook, kAttackerSide, {}},
        {kKing, kAttackerSide, {}},   {kTokin, kAttackerSide, {}},
    };
    for (const auto& c : cases) {
        for (int s = 0; s < kSquareCount; ++s) {
            bool dead = false;
            for (int row : c.deadRows) dead |= squareRow(s) == row;
            EXPECT_EQ(!mayStand(c.side, c.kind, s), dead) << "kind " << c.kind << " side " << c.side << " square " << s;
        }
        EXPECT_EQ(StandMap(c.side, c.kind) != nullptr, !c.deadRows.empty()) << c.kind;
    }
    for (int kind : {kPawn, kLance, kKnight}) EXPECT_TRUE(kindRecord(kind)->attributes & kAttrDeadSquares);
    for (int kind : {kSilver, kGold, kRook, kBishop, kKing, kDragon})
        EXPECT_FALSE(kindRecord(kind)->attributes & kAttrDeadSquares);
}

TEST_F(Tables, RaysHaveFixedLengthAndRepeatAtTheEdge) {
    // 飛 vectors: left (-1,0), up (0,-1), down (0,1), right (1,0).
    int origin = sq(15);  // column index 0
    EXPECT_EQ(ray(kAttackerSide, kRook, origin, 0), std::vector<int>(8, origin));
    std::vector<int> right = {sq(85), sq(95), sq(95), sq(95), sq(95), sq(95), sq(95), sq(95)};
    EXPECT_EQ(ray(kAttackerSide, kRook, sq(75), 3), right);
    EXPECT_EQ(rayCount(kAttackerSide, kRook, sq(55)), 4);
    EXPECT_EQ(rayCount(kAttackerSide, kLance, sq(55)), 1);
    EXPECT_EQ(ray(kAttackerSide, kLance, sq(53), 0),
              (std::vector<int>{sq(52), sq(51), sq(51), sq(51), sq(51), sq(51), sq(51), sq(51)}));
    EXPECT_EQ(ray(kDefenderSide, kLance, sq(57), 0),
              (std::vector<int>{sq(58), sq(59), sq(59), sq(59), sq(59), sq(59), sq(59), sq(59)}));

    // A (1,2) rider has rays of 4 squares; a ride limited to 2 has 2.
    installFairy(41, kFairy1);       // Nightrider
    installFairy(140, kFairy1 + 1);  // 飛龍, diagonal rides of at most two steps
    EXPECT_EQ(ray(kAttackerSide, kFairy1, sq(55), 0).size(), 4u);
    EXPECT_EQ(ray(kAttackerSide, kFairy1 + 1, sq(55), 0), (std::vector<int>{sq(44), sq(33)}));
    EXPECT_EQ(ray(kAttackerSide, kFairy1 + 1, sq(12), 0), (std::vector<int>{sq(12), sq(12)}));
}

TEST_F(Tables, ReachMapsAndRideUnion) {
    const uint8_t* knight = ReachMap(kAttackerSide, kKnight, sq(55));
    for (int s = 0; s < kSquareCount; ++s) EXPECT_EQ(knight[s] != 0, s == sq(43) || s == sq(63)) << s;
    // 馬: the four orthogonal steps and the diagonal rays.
    const uint8_t* horse = ReachMap(kAttackerSide, kHorse, sq(55));
    for (int n : {54, 45, 65, 56, 11, 99, 19, 91, 44, 66}) EXPECT_TRUE(horse[sq(n)]) << n;
    for (int n : {53, 35, 55 + 20, 43}) EXPECT_FALSE(horse[sq(n)]) << n;
    // The attacker's ride union at 55: rook, bishop and lance lines; never a knight square.
    const uint8_t* unionMap = rideUnionMap(kAttackerSide, sq(55));
    for (int n : {51, 59, 15, 95, 11, 99, 19, 91}) EXPECT_TRUE(unionMap[sq(n)]) << n;
    EXPECT_FALSE(unionMap[sq(43)]);
    EXPECT_FALSE(unionMap[sq(63)]);
}

TEST_F(Tables, ReachedFromIsTheReverseOfTheReachMaps) {
    // Fairy kinds too (a neutral rook, royal neutrals, a nightrider, a limited rider), and a slot
    // redefined after others came to share its lists.
    installNeutralFairies();
    installFairy(41, kFairy1 + 3);
    installFairy(140, kFairy1 + 4);
    installFairy(40, kFairy1 + 5);
    installFairy(98, kFairy1 + 3);
    int marked = 0;
    for (int kind = 0; kind < kKindCount; ++kind)
        for (int side : {kAttackerSide, kDefenderSide}) {
            for (int target = 0; target < kSquareCount; ++target)
                for (int s = 0; s < kSquareCount; ++s) {
                    bool reaches = ReachMap(side, kind, s)[target] != 0;
                    ASSERT_EQ(squareSetHas(ReachedFrom(side, kind, target), s), reaches)
                        << "kind " << kind << " side " << side << " from " << s << " to " << target;
                    marked += reaches;
                }
            EXPECT_TRUE(squaresOf(ReachedFrom(side, kind, kNoSquare)).empty()) << kind;
        }
    EXPECT_GT(marked, 0);
    // The defender's knight reaches 55 from the two squares above it (rows 3 and 4 from its side).
    EXPECT_EQ(squaresOf(ReachedFrom(kDefenderSide, kKnight, sq(55))), (std::vector<int>{43, 63}));
}

TEST_F(Tables, KingStepMasks) {
    std::vector<int> corner = squaresOf(kingStepMask(sq(11)));
    EXPECT_EQ(corner, (std::vector<int>{11, 12, 21, 22}));  // the edge square itself included
    EXPECT_EQ(squaresOf(kingStepMask(sq(55))), (std::vector<int>{44, 45, 46, 54, 56, 64, 65, 66}));
}

TEST_F(Tables, ZeroLeaperStaysAndHasNoDeadSquares) {
    installFairy(20, kFairy1);
    for (int s = 0; s < kSquareCount; ++s) EXPECT_EQ(leapList(kAttackerSide, kFairy1, s), (std::vector<int>{s}));
    EXPECT_EQ(StandMap(kAttackerSide, kFairy1), nullptr);
    EXPECT_EQ(StandMap(kDefenderSide, kFairy1), nullptr);
    EXPECT_FALSE(kindRecord(kFairy1)->attributes & kAttrDeadSquares);
}

TEST_F(Tables, EqualVectorListsShareTables) {
    // 金 and its four promoted cousins move alike.
    for (int kind : {kTokin, kPromotedLance, kPromotedKnight, kPromotedSilver})
        for (int side : {kAttackerSide, kDefenderSide}) {
            EXPECT_EQ(LeapTargets(side, kind, sq(55)), LeapTargets(side, kGold, sq(55))) << kind;
            EXPECT_EQ(ReachMap(side, kind, sq(55)), ReachMap(side, kGold, sq(55))) << kind;
        }
    // The dragon's rook rays are the rook's; its reach map is its own (it also steps diagonally).
    EXPECT_EQ(RideRays(kAttackerSide, kDragon, sq(55)), RideRays(kAttackerSide, kRook, sq(55)));
    EXPECT_NE(ReachMap(kAttackerSide, kDragon, sq(55)), ReachMap(kAttackerSide, kRook, sq(55)));
    EXPECT_TRUE(ReachMap(kAttackerSide, kDragon, sq(55))[sq(44)]);
    EXPECT_FALSE(ReachMap(kAttackerSide, kRook, sq(55))[sq(44)]);

    // Two fairy slots with equal rides share; redefining the first rebuilds only that slot.
    installFairy(40, kFairy1);      // Queen
    installFairy(98, kFairy1 + 1);  // 奔王: the same rides
    const uint8_t* const* shared = RideRays(kAttackerSide, kFairy1, sq(55));
    EXPECT_EQ(RideRays(kAttackerSide, kFairy1 + 1, sq(55)), shared);
    installFairy(41, kFairy1);  // now a nightrider
    EXPECT_NE(RideRays(kAttackerSide, kFairy1, sq(55)), shared);
    EXPECT_EQ(RideRays(kAttackerSide, kFairy1 + 1, sq(55)), shared);
    EXPECT_EQ(rayCount(kAttackerSide, kFairy1 + 1, sq(55)), 8);
    EXPECT_EQ(ray(kAttackerSide, kFairy1 + 1, sq(55), 0),
              (std::vector<int>{sq(45), sq(35), sq(25), sq(15), sq(15), sq(15), sq(15), sq(15)}));
}

TEST_F(Tables, NeutralKindStandsWhereEitherSideCould) {
    // A neutral 桂: dead for neither side any more (rows 0-1 and 7-8 never coincide).
    installFairy(3, kFairy1, kAttrNeutral);
    EXPECT_EQ(StandMap(kAttackerSide, kFairy1), nullptr);
    EXPECT_FALSE(kindRecord(kFairy1)->attributes & kAttrDeadSquares);

    // A neutral piece leaping only (1,-1) [(1,1) for the defender]: column 9 stays dead for both.
    static const MoveVector attacker[] = {{1, -1, 0}, {0, 0, 0}};
    static const MoveVector defender[] = {{1, 1, 0}, {0, 0, 0}};
    static const MoveVector none[] = {{0, 0, 0}};
    PieceTemplate& slot = pieceCatalogue[170];
    slot.attackerLeaps = attacker;
    slot.defenderLeaps = defender;
    slot.attackerRides = slot.defenderRides = none;
    slot.moveFlags = kMoveHasLeaps;
    installFairy(170, kFairy1 + 1, kAttrNeutral);
    for (int side : {kAttackerSide, kDefenderSide})
        for (int s = 0; s < kSquareCount; ++s)
            EXPECT_EQ(mayStand(side, kFairy1 + 1, s), squareColumn(s) != 8) << side << " " << s;
    EXPECT_TRUE(kindRecord(kFairy1 + 1)->attributes & kAttrDeadSquares);
}

}  // namespace
}  // namespace tavon
