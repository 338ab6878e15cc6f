#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "frame/options.h"
#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/expand.h"
#include "search/children.h"
#include "expansion_fixture.h"
#include "rules_fixture.h"
#include "search/pools.h"

namespace tavon {
namespace {

using namespace test;

// A move in a compact form: "kind@from-to" per entry (from 00 for a drop), "+" when the entry
// promotes, "x" when it captured; entries joined by " ". Byte 4 bit 3 shows as a leading "&".
std::string entryText(const MoveEntry& e) {
    std::string text = std::to_string(e.kind) + "@" +
                       (e.from == kNoSquare ? std::string("00") : std::to_string(squareNumber(e.from))) + "-" +
                       std::to_string(squareNumber(e.to));
    if (e.flags & kEntryPromotes) text += "+";
    if (e.captured != kNoKind) text += "x";
    return text;
}

std::string moveString(const MoveEntry* move) {
    std::string text = (move[0].flags & kEntryCompound) ? "&" : "";
    for (int i = 0; i < move[0].count; ++i) text += (i ? " " : "") + entryText(move[i]);
    return text;
}

struct Children {
    std::vector<std::string> moves;  // in child-list order
    std::vector<Node*> nodes;
    bool has(const std::string& m) const { return std::find(moves.begin(), moves.end(), m) != moves.end(); }
};

class Expand : public ExpansionTest {
  protected:
    Node* root = nullptr;

    void SetUp() override {
        ExpansionTest::SetUp();
        problem.conditions = kCondBsk;
    }
    void TearDown() override {
        release();
        ExpansionTest::TearDown();
    }
    void release() {
        if (!root) return;
        for (Node* c = root->first_child; c; c = c->next_sibling) {
            position_free(nodePosition(c));
            c->position_or_chain.position = nullptr;
        }
        subtree_release(root);
        root = nullptr;
    }
    // Positions from the fixture: empty hands unless given, attack state computed.
    static Position prepared(Position p, bool defenderToMove) {
        std::memset(p.attackerHand, 0, sizeof p.attackerHand);
        std::memset(p.defenderHand, 0, sizeof p.defenderHand);
        if (defenderToMove) p.flags |= kFlagDefenderToMove;
        return p;
    }
    static void attacks(Position& p) {
        clearAttackState(p);
        computeAttacks(&p);
    }
    // checksOnly: the defender's replies of the help self-mate's last ply.
    Children generate(Position& p, bool attacker, bool checksOnly = false) {
        release();
        attacks(p);
        root = node_alloc(0);
        root->move = &nullMoveEntry;
        if (attacker)
            generateAttackerMoves(root, &p);
        else if (checksOnly)
            generateDefenderChecks(root, &p);
        else
            generateDefenderMoves(root, &p);
        Children result;
        for (Node* c = root->first_child; c; c = c->next_sibling) {
            result.moves.push_back(moveString(c->move));
            result.nodes.push_back(c);
        }
        return result;
    }
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Two defender silvers one behind the other: with the vector straight ahead (towards rank 9)
// the one ahead moves first, and the exchange stays in force for the other vectors.
TEST_F(Expand, GroupLeapExchangesThePieceAheadAndKeepsTheOrder) {
    Position p = prepared(board({{55, D | kSilver}, {56, D | kSilver}}), true);
    Children c = generate(p, false);
    // Child list order is the reverse of acceptance; unpromoted before promoted per candidate.
    const std::vector<std::string> expected = {
        "&4@56-65 4@55-64",  "&4@56-67+ 4@55-66", "&4@56-67 4@55-66",  "&4@56-45 4@55-44",
        "&4@56-47+ 4@55-46", "&4@56-47 4@55-46",  "&4@56-57+ 4@55-56", "&4@56-57 4@55-56",
    };
    EXPECT_EQ(c.moves, expected);
    for (Node* n : c.nodes) EXPECT_EQ(n->move[0].flags & kEntryCompound, kEntryCompound);
}

// The attacker's version from the issue: two golds on 55 and 56 moving straight back.
TEST_F(Expand, AttackerGroupLeapBackwardsPutsTheRearPieceFirst) {
    Position p = prepared(board({{55, A | kGold}, {56, A | kGold}, {58, D | kKing}}), false);
    Children c = generate(p, true);
    EXPECT_TRUE(c.has("&5@56-57 5@55-56"));
    // Every child gives check and only checking moves are there: the golds' other vectors
    // (sideways, forward) leave 58 unattacked.
    EXPECT_EQ(c.moves.size(), 1u);
}

TEST_F(Expand, GroupLeapBlockedAndOffBoardPiecesStay) {
    struct Case {
        const char* name;
        std::vector<Placed> pieces;
        std::vector<std::string> mustHave;
        std::vector<std::string> mustNotHave;
    };
    const Case cases[] = {
        {"target off the board: the piece stays, the other moves",
         {{19, D | kGold}, {58, D | kGold}},
         {"&5@19-19 5@58-59"},
         {}},
        {"target held by an own piece of another kind: stays",
         {{53, D | kGold}, {73, D | kGold}, {54, D | kPawn}},
         {"&5@53-53 5@73-74"},
         {"&5@53-54 5@73-74"}},
        {"no piece can move: no move for that vector", {{19, D | kGold}, {99, D | kGold}}, {}, {"&5@19-19 5@99-99"}},
        {"a capture by one piece of the group",
         {{53, D | kGold}, {73, D | kGold}, {54, A | kRook}},
         {"&5@53-54x 5@73-74"},
         {}},
    };
    for (const Case& k : cases) {
        Position p = emptyTemplate;
        p.lastMove = &nullMoveEntry;
        for (const Placed& piece : k.pieces) p.board[sq(piece.square)] = piece.code;
        p = prepared(p, true);
        Children c = generate(p, false);
        for (const std::string& m : k.mustHave) EXPECT_TRUE(c.has(m)) << k.name << ": " << m;
        for (const std::string& m : k.mustNotHave) EXPECT_FALSE(c.has(m)) << k.name << ": " << m;
    }
}

// One rook blocked after one step, the other running to the edge: a move for every distance
// until the second rook reaches the edge, the first keeping its one-step square.
TEST_F(Expand, GroupRideKeepsStoppedPiecesAndEndsWithoutProgress) {
    Position p = prepared(board({{15, D | kRook}, {55, D | kRook}, {17, D | kGold}}), true);
    Children c = generate(p, false);
    std::vector<std::string> down;
    for (const std::string& m : c.moves)
        for (const char* far : {"7@55-56", "7@55-57", "7@55-58", "7@55-59"})
            if (m.find(far) != std::string::npos) down.push_back(m);
    EXPECT_EQ(sorted(down), sorted({"&7@15-16 7@55-56", "&7@15-16 7@55-57+", "&7@15-16 7@55-57", "&7@15-16 7@55-58+",
                                    "&7@15-16 7@55-58", "&7@15-16 7@55-59+", "&7@15-16 7@55-59"}));
}

TEST_F(Expand, RidesOverPits) {
    // A single rook passes over the pit (and cannot stop on it).
    Position single = prepared(board({{51, D | kRook}, {53, kPit}}), true);
    Children one = generate(single, false);
    std::vector<std::string> down;
    for (const std::string& m : one.moves)
        if (m.rfind("7@51-5", 0) == 0) down.push_back(m);
    EXPECT_EQ(sorted(down), sorted({"7@51-52", "7@51-54", "7@51-55", "7@51-56", "7@51-57", "7@51-57+", "7@51-58",
                                    "7@51-58+", "7@51-59", "7@51-59+"}));
    // In a group ride the rook stops before the pit; the other runs on.
    Position group = prepared(board({{51, D | kRook}, {91, D | kRook}, {53, kPit}}), true);
    Children two = generate(group, false);
    int downMoves = 0;
    for (const std::string& m : two.moves) {
        if (m.rfind("&7@51-5", 0) != 0 || m.find("7@91-9") == std::string::npos) continue;
        ++downMoves;
        EXPECT_EQ(m.rfind("&7@51-52 ", 0), 0u) << m;
    }
    // 92 ... 99, with promotion alternatives on ranks 7-9 for the moving rook.
    EXPECT_EQ(downMoves, 8 + 3);
}

TEST_F(Expand, PawnsMoveSinglyUnderBskAndTogetherUnderFullBsk) {
    Position p = prepared(board({{13, D | kPawn}, {53, D | kPawn}, {93, D | kPawn}}), true);
    Children single = generate(p, false);
    EXPECT_EQ(sorted(single.moves), sorted({"1@13-14", "1@53-54", "1@93-94"}));
    problem.conditions = kCondBsk | kCondFullBsk;
    Children together = generate(p, false);
    EXPECT_EQ(together.moves, std::vector<std::string>{"&1@13-14 1@53-54 1@93-94"});
}

TEST_F(Expand, DeadSquaresForcePromotion) {
    Position p = prepared(board({{58, D | kPawn}, {37, D | kKnight}}), true);
    Children c = generate(p, false);
    // 歩 to the last rank and 桂 to rank 9 (its two targets) must promote.
    EXPECT_EQ(sorted(c.moves), sorted({"1@58-59+", "3@37-29+", "3@37-49+"}));
}

TEST_F(Expand, CapturesOfPromotedPiecesGoToTheHandAsTheBaseKind) {
    Position p = prepared(board({{52, D | kGold}, {53, A | kDragon}, {51, A | kHorse}}), true);
    Children c = generate(p, false);
    bool sawDragon = false;
    for (Node* n : c.nodes) {
        const MoveEntry& e = n->move[0];
        if (squareNumber(e.to) == 53 && e.from != kNoSquare) {
            sawDragon = true;
            EXPECT_EQ(e.captured, kDragon);
            EXPECT_EQ(nodePosition(n)->defenderHand[kRook], 1);
        }
        if (squareNumber(e.to) == 51) {
            EXPECT_EQ(nodePosition(n)->defenderHand[kBishop], 1);
        }
    }
    EXPECT_TRUE(sawDragon);
}

TEST_F(Expand, NoCaptureConditions) {
    Position defenderToMove = prepared(board({{52, D | kGold}, {53, A | kPawn}}), true);
    Position attackerToMove = prepared(board({{63, A | kGold}, {51, D | kKing}, {62, D | kPawn}}), false);
    struct Case {
        bool attackerMayNot, defenderMayNot;
        bool defenderCaptures, attackerCaptures;
    };
    const Case cases[] = {
        {false, false, true, true},  // no condition
        {true, true, false, false},  // !NC / !ANC: nobody captures
        {true, false, true, false},  // !HNC: only the attacker is barred
    };
    for (const Case& k : cases) {
        moveRules.attackerMayNotCapture = k.attackerMayNot;
        moveRules.defenderMayNotCapture = k.defenderMayNot;
        EXPECT_EQ(generate(defenderToMove, false).has("5@52-53x"), k.defenderCaptures);
        EXPECT_EQ(generate(attackerToMove, true).has("5@63-62x"), k.attackerCaptures);
    }
}

TEST_F(Expand, MirrorImagesOfASymmetricPositionAreDropped) {
    Position p = prepared(board({{13, D | kPawn}, {93, D | kPawn}}), true);
    ASSERT_EQ(testSymmetry(p), 1);
    Children c = generate(p, false);
    EXPECT_EQ(c.moves, std::vector<std::string>{"1@13-14"});
}

TEST_F(Expand, DropsRunningOutOfSquaresPlaceWhatFits) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    for (int s = 0; s < kSquareCount; ++s) p.board[s] = kRock;
    p.board[sq(55)] = 0;
    p = prepared(p, true);
    p.defenderHand[kGold] = 2;
    Children c = generate(p, false);
    ASSERT_EQ(c.moves, std::vector<std::string>{"&5@00-55"});
    EXPECT_EQ(c.nodes[0]->move[0].count, 1);
    EXPECT_EQ(nodePosition(c.nodes[0])->defenderHand[kGold], 1);
}

TEST_F(Expand, PawnDropsObeyOnePerColumn) {
    Position p = prepared(board({{53, D | kPawn}}), true);
    p.defenderHand[kPawn] = 1;
    Children single = generate(p, false);
    // 80 empty squares, rank 9 dead (9), file 5 barred (7 more) -> 64 drops, and the pawn's move.
    EXPECT_EQ(single.moves.size(), 65u);
    EXPECT_FALSE(single.has("1@00-55"));
    EXPECT_FALSE(single.has("1@00-19"));
    p.defenderHand[kPawn] = 2;
    problem.conditions = kCondBsk | kCondFullBsk;
    Children both = generate(p, false);
    // Two pawns in two different columns, none in file 5: C(8,2) column pairs x 8 x 8 squares.
    EXPECT_EQ(both.moves.size(), 28u * 64 + 1);
    EXPECT_TRUE(both.has("&1@00-11 1@00-98"));
    EXPECT_FALSE(both.has("&1@00-11 1@00-12"));
}

TEST_F(Expand, DefenderDropsAgainstContactAndDistantChecks) {
    // Distant rook check: drops only between, king moves off the file.
    Position distant = prepared(board({{51, D | kKing}, {55, A | kRook}}), true);
    distant.defenderHand[kGold] = 1;
    Children d = generate(distant, false);
    EXPECT_EQ(sorted(d.moves),
              sorted({"5@00-52", "5@00-53", "5@00-54", "14@51-41", "14@51-42", "14@51-61", "14@51-62"}));
    // Contact check: no drops at all.
    Position contact = prepared(board({{51, D | kKing}, {52, A | kRook}}), true);
    contact.defenderHand[kGold] = 1;
    Children k = generate(contact, false);
    EXPECT_EQ(sorted(k.moves), sorted({"14@51-41", "14@51-52x", "14@51-61"}));
    // A knight check (a leap) is a contact check too.
    Position knight = prepared(board({{51, D | kKing}, {63, A | kKnight}}), true);
    knight.defenderHand[kGold] = 1;
    for (const std::string& m : generate(knight, false).moves) EXPECT_EQ(m.find("@00-"), std::string::npos) << m;
}

TEST_F(Expand, InterpositionMarksOfMultiPieceDrops) {
    // Check line 52-54 (three squares), one of them next to the king.
    Position p = prepared(board({{51, D | kKing}, {55, A | kRook}, {41, kRock}, {61, kRock}, {42, kRock}, {62, kRock}}),
                          true);
    p.defenderHand[kGold] = 2;
    problem.conditions = kCondBsk | kCondFullBsk;
    Children c = generate(p, false);
    int marked = 0;
    for (size_t i = 0; i < c.moves.size(); ++i) {
        const MoveEntry* m = c.nodes[i]->move;
        if (m[0].from != kNoSquare) continue;
        int onLine = 0;
        for (int q = 0; q < m[0].count; ++q) {
            int n = squareNumber(m[q].to);
            if (n == 52 || n == 53 || n == 54) ++onLine;
        }
        EXPECT_GE(onLine, 1) << c.moves[i];
        bool mark = (c.nodes[i]->flags & kNodeDropCategory3) != 0;
        EXPECT_EQ(mark, onLine >= 2) << c.moves[i];
        EXPECT_EQ(m[0].scratch & 0x0E, 0) << c.moves[i];
        marked += mark;
    }
    EXPECT_EQ(marked, 3);  // 52+53, 52+54, 53+54

    // Three line checks (three line squares next to the king): no drop is marked, even the ones
    // that block all three lines with a gold on each.
    Position triple = prepared(board({{55, D | kKing}, {15, A | kRook}, {51, A | kDragon}, {99, A | kBishop}}), true);
    triple.defenderHand[kGold] = 3;
    Children t = generate(triple, false);
    int drops = 0;
    for (size_t i = 0; i < t.moves.size(); ++i) {
        const MoveEntry* m = t.nodes[i]->move;
        if (m[0].from != kNoSquare) continue;
        ++drops;
        EXPECT_EQ(t.nodes[i]->flags & (kNodeDropCategory1 | kNodeDropCategory2 | kNodeDropCategory3), 0) << t.moves[i];
    }
    EXPECT_EQ(drops, 27);  // one gold on each of the three lines of three squares
}

TEST_F(Expand, GoldWallMarkForThreeGoldsAroundTheKing) {
    // King 51 checked along file 5 from 56: line 52-55; three golds in 42, 52, 62 form a wall.
    Position p = prepared(board({{51, D | kKing}, {56, A | kRook}}), true);
    p.defenderHand[kGold] = 3;
    problem.conditions = kCondBsk | kCondFullBsk;
    Children c = generate(p, false);
    bool found = false;
    for (size_t i = 0; i < c.moves.size(); ++i) {
        if (c.moves[i] != "&5@00-42 5@00-52 5@00-62") continue;
        found = true;
        EXPECT_TRUE(c.nodes[i]->flags & kNodeDropCategory2);
    }
    EXPECT_TRUE(found);
}

TEST_F(Expand, PromotionAlternativesOfTwoPiecesInFinisherOrder) {
    // Two defender silvers entering the zone: none, second, first, both (list shows the reverse).
    Position p = prepared(board({{16, D | kSilver}, {36, D | kSilver}}), true);
    Children c = generate(p, false);
    std::vector<std::string> ahead;
    for (const std::string& m : c.moves)
        if (m.rfind("&4@16-17", 0) == 0) ahead.push_back(m);
    EXPECT_EQ(ahead, (std::vector<std::string>{"&4@16-17+ 4@36-37+", "&4@16-17+ 4@36-37", "&4@16-17 4@36-37+",
                                               "&4@16-17 4@36-37"}));
}

TEST_F(Expand, AttackerMovesAllGiveCheckAndNeverExposeTheKing) {
    Position p = prepared(board({{51, D | kKing}, {53, A | kGold}, {99, A | kKing}}), false);
    p.attackerHand[kGold] = 1;
    Children c = generate(p, true);
    for (Node* n : c.nodes) {
        const Position* child = nodePosition(n);
        EXPECT_TRUE(child->checkFlags & kCheckDefenderKing);
        EXPECT_FALSE(child->checkFlags & kCheckAttackerKing);
    }
    EXPECT_EQ(sorted(c.moves),
              sorted({"5@00-41", "5@00-42", "5@00-52", "5@00-61", "5@00-62", "5@53-42", "5@53-52", "5@53-62"}));
    // A defender lance giving check to the attacker's king: only moves that answer it remain.
    Position pinned = prepared(board({{51, D | kKing}, {53, A | kGold}, {59, A | kKing}, {57, D | kLance}}), false);
    pinned.attackerHand[kGold] = 1;
    Children answers = generate(pinned, true);
    EXPECT_EQ(answers.moves, std::vector<std::string>{});
}

TEST_F(Expand, ExistenceTests) {
    // The attacker's king in check with no way out.
    Position trapped = prepared(board({{19, A | kKing}, {38, D | kRook}, {39, D | kRook}, {11, D | kKing}}), false);
    attacks(trapped);
    EXPECT_EQ(attackerHasNoMove(&trapped), 1);
    // A gold in hand can block the check on 29.
    trapped.attackerHand[kGold] = 1;
    EXPECT_EQ(attackerHasNoMove(&trapped), 0);
    // The defender with a king that can step away.
    Position free = prepared(board({{51, D | kKing}, {53, A | kGold}, {99, A | kKing}}), true);
    attacks(free);
    EXPECT_EQ(defenderHasNoMove(&free), 0);
    // Mated: king on 11 with golds on 12 and 22 protected by a rook from 19... keep it simple:
    Position mated = prepared(
        board({{11, D | kKing}, {12, A | kGold}, {13, A | kPawn}, {21, A | kLance}, {23, A | kKnight}}), true);
    attacks(mated);
    EXPECT_EQ(defenderHasNoMove(&mated), 1);
    EXPECT_EQ(defenderHasNoMoveUnguarded(&mated), 1);
}

TEST_F(Expand, ExistenceTestReachesEveryHandGroup) {
    // Everything rock but the defender's king on 11, the attacker's rook on 14 checking along 12
    // and 13, and a defender pawn on 18 that keeps every pawn drop out of the column. Only a drop
    // of a later group than the pawns can answer the check.
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    for (int s = 0; s < kSquareCount; ++s) p.board[s] = kRock;
    p.board[sq(11)] = D | kKing;
    p.board[sq(12)] = 0;
    p.board[sq(13)] = 0;
    p.board[sq(14)] = A | kRook;
    p.board[sq(18)] = D | kPawn;
    p = prepared(p, true);
    struct Case {
        int pawns, lances, golds;
        int answer;
    };
    for (const Case& k : {Case{1, 0, 0, 1}, Case{1, 0, 1, 0}, Case{2, 1, 0, 0}, Case{1, 0, 2, 0}, Case{0, 0, 0, 1}}) {
        p.defenderHand[kPawn] = static_cast<int8_t>(k.pawns);
        p.defenderHand[kLance] = static_cast<int8_t>(k.lances);
        p.defenderHand[kGold] = static_cast<int8_t>(k.golds);
        attacks(p);
        EXPECT_EQ(defenderHasNoMove(&p), k.answer) << k.pawns << " " << k.lances << " " << k.golds;
        EXPECT_EQ(generate(p, false).moves.empty(), k.answer == 1) << k.pawns << " " << k.lances << " " << k.golds;
    }
}

// The last ply of a help self-mate: the defender's replies that cannot possibly check the
// attacker's king (none of its pieces lands where it would reach the king, none leaves a line
// of the attacker's riders through the king) are not made at all.
TEST_F(Expand, CheckRequiringDefenderOperations) {
    Position p = prepared(board({{59, A | kKing}, {11, D | kKing}, {67, D | kGold}, {13, D | kSilver}}), true);
    p.defenderHand[kPawn] = 1;
    Children normal = generate(p, false);
    Children checking = generate(p, false, true);
    // The pawn dropped on 58 and the gold stepping to 58 or 68 reach 59.
    EXPECT_EQ(sorted(checking.moves), sorted({"1@00-58", "5@67-58", "5@67-68"}));
    EXPECT_GT(normal.moves.size(), checking.moves.size());
    for (const std::string& m : checking.moves) EXPECT_TRUE(normal.has(m)) << m;
}

// The drop guard of the existence tests reads the check state as it stands: with a contact
// check no drop is tried, with a line check only drops touching the line; the unguarded
// variant tries every drop.
TEST_F(Expand, ExistenceDropGuard) {
    Position p = prepared(board({{19, A | kKing}, {18, kRock}, {28, kRock}, {29, kRock}, {51, D | kKing}}), false);
    p.attackerHand[kGold] = 1;
    attacks(p);
    EXPECT_EQ(attackerHasNoMove(&p), 0);
    p.checkFlags = kCheckAttackerKing | kCheckUnblockable;
    EXPECT_EQ(attackerHasNoMove(&p), 1);
    EXPECT_EQ(attackerHasNoMoveUnguarded(&p), 0);
    p.checkFlags = kCheckAttackerKing | kCheckBlockable;
    EXPECT_EQ(attackerHasNoMove(&p), 1);  // empty check line: no drop touches it
    squareSetAdd(p.attackerCheckLine, sq(55));
    EXPECT_EQ(attackerHasNoMove(&p), 0);
    EXPECT_EQ(attackerHasNoMoveUnguarded(&p), 0);
}

TEST_F(Expand, TimingCountersAdvanceWithoutPrintingForShortExpansions) {
    Position p = prepared(board({{51, D | kKing}, {55, A | kRook}}), true);
    p.defenderHand[kGold] = 1;
    options.x.B = true;
    ::testing::internal::CaptureStdout();
    Children c = generate(p, false);
    std::string printed = ::testing::internal::GetCapturedStdout();
    options.x.B = false;
    EXPECT_EQ(printed, "");
    // Seven children, each made and counted; the king's step to 52 along the rook's file is
    // refused before it is made.
    EXPECT_EQ(c.moves.size(), 7u);
    EXPECT_EQ(genState.defenderChildren.profile.nodeCount, 7u);
}

// A neutral twin of 金 in fairy slot 1 (face "n金"), paired with the standard 金.
class ExpandNeutral : public Expand {
  protected:
    void SetUp() override {
        Expand::SetUp();
        static const char* names[] = {"n金", "NKI", nullptr};
        pieceCatalogue[170] = pieceCatalogue[5];
        pieceCatalogue[170].names[0] = names[0];
        pieceCatalogue[170].names[1] = names[1];
        pieceCatalogue[170].names[2] = nullptr;
        installFairy(170, kFairy1, kAttrNeutral);
        pairNeutralTwins();
        ASSERT_EQ(kindRecord(kGold)->neutralTwin, kFairy1);
    }
};

constexpr uint8_t kNeutralGold = kFairy1;

TEST_F(ExpandNeutral, BoardGroupsJoinTheNeutralTwinForBothSides) {
    Position p = prepared(board({{15, A | kGold}, {35, D | kGold}, {55, N | kNeutralGold}, {75, A | kGold}}), false);
    GenContext c{};
    c.attacker = true;
    ASSERT_EQ(buildBoardGroups(&c, &p), 1);
    EXPECT_EQ(c.boardGroups[0].count, 3);
    EXPECT_EQ(c.boardGroups[0].squares[1], sq(55));
    EXPECT_EQ(c.boardGroups[0].kinds[1], kNeutralGold);
    c.attacker = false;
    ASSERT_EQ(buildBoardGroups(&c, &p), 1);
    EXPECT_EQ(c.boardGroups[0].count, 2);
    EXPECT_EQ(c.boardGroups[0].squares[0], sq(35));
    EXPECT_EQ(c.boardGroups[0].squares[1], sq(55));
}

// The board groups follow the mover's pieces in square order, each kind (with its neutral twin)
// one group at its first piece; a piece whose kind has no record still forms a group of its own.
TEST_F(ExpandNeutral, BoardGroupsInSquareOrderWithEveryPieceOfTheMover) {
    constexpr uint8_t kNoRecord = 16;
    ASSERT_EQ(kindRecord(kNoRecord), nullptr);
    Position p = prepared(board({{15, A | kSilver},
                                 {25, A | kGold},
                                 {35, D | kSilver},
                                 {45, A | kSilver},
                                 {55, N | kNeutralGold},
                                 {65, A | kNoRecord}}),
                          false);
    for (int round = 0; round < 4; ++round) {
        bool recordless = round & 1;
        p.board[sq(65)] = recordless ? A | kNoRecord : kEmpty;
        GenContext c{};
        c.attacker = true;
        if (round & 2) {  // the list of the position's pieces, made by a candidate, leaves the piece out
            listParentPieces(&p, c.parentPieces);
            c.listedParent = &p;
        }
        ASSERT_EQ(buildBoardGroups(&c, &p), recordless ? 3 : 2);
        EXPECT_EQ(c.boardGroups[0].count, 2);
        EXPECT_EQ(c.boardGroups[0].squares[0], sq(15));
        EXPECT_EQ(c.boardGroups[0].squares[1], sq(45));
        EXPECT_EQ(c.boardGroups[1].count, 2);
        EXPECT_EQ(c.boardGroups[1].squares[0], sq(25));
        EXPECT_EQ(c.boardGroups[1].squares[1], sq(55));
        if (recordless) {
            EXPECT_EQ(c.boardGroups[2].count, 1);
            EXPECT_EQ(c.boardGroups[2].squares[0], sq(65));
            EXPECT_EQ(c.boardGroups[2].kinds[0], kNoRecord);
        }
    }
}

// The groups on random boards are those of the rule written out: the first piece not yet taken
// starts a group, which takes every later piece of its kind or of its kind's neutral twin.
TEST_F(ExpandNeutral, BoardGroupsOnRandomBoardsFollowTheRule) {
    const uint8_t kinds[] = {kGold, kNeutralGold, kSilver, kPawn, kKnight, kGold};
    const uint8_t owners[] = {A, D, N};
    std::mt19937 random(77);
    int compared = 0;
    for (int round = 0; round < 2000; ++round) {
        Position p = prepared(board({}), false);
        for (int i = 0, n = 1 + static_cast<int>(random() % 12); i < n; ++i) {
            uint8_t kind = kinds[random() % std::size(kinds)];
            uint8_t owner = kind == kNeutralGold ? N : owners[random() % 2];
            p.board[random() % kSquareCount] = owner | kind;
        }
        for (bool attacker : {true, false}) {
            uint8_t own = attacker ? A : D;
            std::vector<std::vector<int>> expected;
            std::vector<bool> taken(kSquareCount, false);
            for (int s = 0; s < kSquareCount; ++s) {
                if (!(p.board[s] & own) || taken[s]) continue;
                int kind = pieceKind(p.board[s]);
                int twin = kindRecord(kind)->neutralTwin;
                expected.emplace_back();
                for (int t = s; t < kSquareCount; ++t) {
                    int other = pieceKind(p.board[t]);
                    if (!(p.board[t] & own) || taken[t] || (other != kind && other != twin)) continue;
                    taken[t] = true;
                    expected.back().push_back(t);
                }
            }
            // From the board, and from the list of the position's pieces once a candidate made it.
            for (bool listed : {false, true}) {
                GenContext c{};
                c.attacker = attacker;
                if (listed) {
                    listParentPieces(&p, c.parentPieces);
                    c.listedParent = &p;
                }
                ASSERT_EQ(buildBoardGroups(&c, &p), static_cast<int>(expected.size())) << "round " << round;
                for (size_t g = 0; g < expected.size(); ++g) {
                    ASSERT_EQ(c.boardGroups[g].count, expected[g].size()) << "round " << round;
                    for (size_t i = 0; i < expected[g].size(); ++i) {
                        EXPECT_EQ(c.boardGroups[g].squares[i], expected[g][i]) << "round " << round;
                        EXPECT_EQ(c.boardGroups[g].kinds[i], pieceKind(p.board[expected[g][i]])) << "round " << round;
                    }
                }
            }
            compared += expected.size() > 1;
        }
    }
    EXPECT_GT(compared, 1000);
}

TEST_F(ExpandNeutral, AStuckNeutralGroupPieceIsCapturedByItsGroup) {
    // Defender 金 on 54 behind a neutral 金 on 55 that a rock on 56 holds back: with the vector
    // towards rank 9 the neutral piece goes first, stays, and the 金 from 54 captures it.
    Position p = prepared(board({{54, D | kGold}, {55, N | kNeutralGold}, {56, kRock}}), true);
    Children c = generate(p, false);
    ASSERT_TRUE(c.has("&8@55-55 5@54-55x"));
    for (size_t i = 0; i < c.moves.size(); ++i)
        if (c.moves[i] == "&8@55-55 5@54-55x") {
            EXPECT_EQ(nodePosition(c.nodes[i])->defenderHand[kNeutralGold], 1);
        }
}

TEST_F(ExpandNeutral, MixedHandGroupTriesEveryArrangement) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    for (int s = 0; s < kSquareCount; ++s) p.board[s] = kRock;
    for (int n : {11, 12, 13, 14}) p.board[sq(n)] = 0;
    p = prepared(p, true);
    p.defenderHand[kGold] = 2;
    p.defenderHand[kNeutralGold] = 2;
    GenContext g{};
    ASSERT_EQ(buildHandGroups(&g, &p, false), 1);
    EXPECT_EQ(g.handGroups[0].count, 4);
    EXPECT_EQ(g.handGroups[0].mark, kHandGroupMixed);
    Children c = generate(p, false);
    const std::vector<std::string> expected = {
        "&8@00-11 8@00-12 5@00-13 5@00-14", "&8@00-11 5@00-12 8@00-13 5@00-14", "&8@00-11 5@00-12 5@00-13 8@00-14",
        "&5@00-11 8@00-12 8@00-13 5@00-14", "&5@00-11 8@00-12 5@00-13 8@00-14", "&5@00-11 5@00-12 8@00-13 8@00-14",
    };
    EXPECT_EQ(c.moves, expected);
    EXPECT_EQ(nodePosition(c.nodes[0])->board[sq(11)], N | kNeutralGold);
}

TEST_F(ExpandNeutral, NeutralTwinOnlyGroupsOfTheirOwn) {
    Position p = prepared(board({}), true);
    p.defenderHand[kNeutralGold] = 3;
    p.defenderHand[kSilver] = 1;
    GenContext g{};
    ASSERT_EQ(buildHandGroups(&g, &p, false), 2);
    EXPECT_EQ(g.handGroups[0].kinds[0], kSilver);
    EXPECT_EQ(g.handGroups[1].count, 3);
    EXPECT_EQ(g.handGroups[1].mark, 0);
}

using ExpandNeutralDeathTest = ExpandNeutral;

// Five pieces of a kind and its neutral twin in one hand make a group the drops do not take: the
// group builder and the rules engine's entry points answer so, and the search's entry points end
// the run.
TEST_F(ExpandNeutralDeathTest, FivePiecesOfAKindAndItsTwinEndTheRun) {
    Position p = prepared(board({{51, D | kKing}, {99, A | kKing}}), true);
    p.defenderHand[kGold] = 3;
    p.defenderHand[kNeutralGold] = 2;
    attacks(p);
    GenContext g{};
    EXPECT_EQ(buildHandGroups(&g, &p, false), kGroupRefusedAnswer);
    GenCaller caller;
    EXPECT_EQ(hasNoMove(caller, &p, false, false), kGroupRefusedAnswer);
    EXPECT_EXIT(generate(p, false), ::testing::ExitedWithCode(9), "");
    EXPECT_EXIT(defenderHasNoMove(&p), ::testing::ExitedWithCode(9), "");
    p.defenderHand[kGold] = 2;
    EXPECT_EQ(buildHandGroups(&g, &p, false), 1);
    EXPECT_EQ(defenderHasNoMove(&p), 0);
}

TEST_F(Expand, PawnDropMateIsNoLegalMoveForTheExistenceTest) {
    // Everything rock but 11 (the defender's king), 12 and 13 (the attacker's king, guarding 12).
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    for (int s = 0; s < kSquareCount; ++s) p.board[s] = kRock;
    p.board[sq(11)] = D | kKing;
    p.board[sq(12)] = 0;
    p.board[sq(13)] = A | kKing;
    p = prepared(p, false);
    p.attackerHand[kPawn] = 1;
    attacks(p);
    EXPECT_EQ(attackerHasNoMove(&p), 1);
    // The generator itself still makes the drop; judging the mate is the search's business.
    EXPECT_EQ(generate(p, true).moves, std::vector<std::string>{"1@00-12"});
    problem.conditions |= kCondDropMateAllowed;
    attacks(p);
    EXPECT_EQ(attackerHasNoMove(&p), 0);
    // Under !F a mate counts only when it is such a drop: a gold drop mate is no legal move.
    problem.conditions = kCondBsk | kCondDropMate;
    p.attackerHand[kPawn] = 0;
    p.attackerHand[kGold] = 1;
    EXPECT_EQ(attackerHasNoMove(&p), 1);
    p.attackerHand[kGold] = 0;
    p.attackerHand[kPawn] = 1;
    EXPECT_EQ(attackerHasNoMove(&p), 0);
}

TEST_F(Expand, PawnDropEntryPointsMakeOnlyPawnDrops) {
    Position p = prepared(board({{51, D | kKing}, {53, A | kGold}, {99, A | kKing}}), false);
    p.attackerHand[kPawn] = 1;
    p.attackerHand[kGold] = 1;
    attacks(p);
    release();
    root = node_alloc(0);
    generateAttackerPawnDrops(root, &p);
    std::vector<std::string> moves;
    for (Node* c = root->first_child; c; c = c->next_sibling) moves.push_back(moveString(c->move));
    EXPECT_EQ(moves, std::vector<std::string>{"1@00-52"});
}

}  // namespace
}  // namespace tavon
