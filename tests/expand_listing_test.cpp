#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/text_file.h"
#include "frame/options.h"
#include "problem/notation.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/writer.h"
#include "search/keys.h"
#include "problem/problem.h"
#include "problem/stipulation.h"
#include "rules/expand.h"
#include "search/expand_listing.h"
#include "expansion_fixture.h"
#include "rules_fixture.h"

namespace tavon {
namespace {

using namespace test;

class Listing : public ExpansionTest {
  protected:
    void SetUp() override {
        ExpansionTest::SetUp();
        problem.conditions = kCondBsk;
    }
    static Position root(std::initializer_list<Placed> pieces, bool defenderToMove) {
        Position p = board(pieces);
        std::memset(p.attackerHand, 0, sizeof p.attackerHand);
        if (defenderToMove) p.flags |= kFlagDefenderToMove;
        clearAttackState(p);
        computeAttacks(&p);
        return p;
    }
};

// The help mate of the sample: attacker 銀 and 金 in hand, the defender's 玉 on 11 holding all
// the other pieces. Counted on a board: 5 checks; 8 replies (all contact checks, so no drops);
// 41 checks at the third ply (4 + 9 + 7 + 6 + 3 + 4 + 3 + 5 over the eight positions).
TEST_F(Listing, PerftOfTheSampleHelpMate) {
    Position p = root({{11, D | kKing}}, false);
    p.attackerHand[kSilver] = 1;
    p.attackerHand[kGold] = 1;
    p.defenderHand[kSilver] = 3;
    p.defenderHand[kGold] = 3;
    EXPECT_EQ(countPlies(&p, 3), (std::vector<uint64_t>{5, 8, 41}));
    EXPECT_EQ(freeNodeCount(), size_t(pools.nodeChunks) * kNodeChunkRecords) << "every node is given back";
}

// Small positions counted on a board, under both conditions.
TEST_F(Listing, PerftTable) {
    struct Case {
        const char* name;
        std::vector<Placed> pieces;
        int attackerGolds;  // in hand
        std::vector<uint64_t> counts;
    };
    const Case cases[] = {
        // Golds on 43 and 63 move together: to 42+62, 32+52 and 52+72 give check; the king
        // then takes an unprotected gold (42 or 62; 52; 52).
        {"two golds as a group", {{51, D | kKing}, {43, A | kGold}, {63, A | kGold}, {99, A | kKing}}, 0, {3, 4}},
        // Two golds dropped at once: every pair of the 79 empty squares with at least one
        // square from which a gold checks (41 42 52 61 62): C(79,2) - C(74,2).
        {"two golds dropped", {{51, D | kKing}, {99, A | kKing}}, 2, {380}},
    };
    for (uint64_t rule : {kCondBsk, kCondBsk | kCondFullBsk}) {
        problem.conditions = rule;
        for (const Case& c : cases) {
            Position p = board({});
            for (const Placed& piece : c.pieces) p.board[sq(piece.square)] = piece.code;
            std::memset(p.attackerHand, 0, sizeof p.attackerHand);
            std::memset(p.defenderHand, 0, sizeof p.defenderHand);
            p.attackerHand[kGold] = static_cast<int8_t>(c.attackerGolds);
            clearAttackState(p);
            computeAttacks(&p);
            EXPECT_EQ(countPlies(&p, static_cast<int>(c.counts.size())), c.counts) << c.name << " rule " << rule;
        }
    }
}

// The counts of the tree grown with every child kept as a node, the way the search keeps them.
void countStoredChildren(Position* position, int ply, int depth, std::vector<uint64_t>& counts) {
    Node* node = expandPosition(position);
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        ++counts[ply];
        if (ply + 1 < depth) countStoredChildren(nodePosition(child), ply + 1, depth, counts);
    }
    releaseChildren(node);
    node_release(node);
}

// The last ply is counted without keeping its children: the counts are those of the tree whose
// every child is a node, on random boards with pieces in hand (drops of several pieces among
// them), and counting one ply takes nothing from the pools.
TEST_F(Listing, TheCountedLastPlyMatchesTheStoredChildren) {
    const uint8_t kinds[] = {kPawn, kLance, kKnight, kSilver, kGold, kBishop, kRook, kHorse};
    std::mt19937 random(4242);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (uint64_t rule : {kCondBsk, kCondBsk | kCondFullBsk}) {
        problem.conditions = rule;
        for (int round = 0; round < 12; ++round) {
            Position p = board({});
            scatterPieces(p, kinds, pick);
            p.board[sq(51)] = D | kKing;
            p.board[sq(99)] = A | kKing;
            std::memset(p.attackerHand, 0, sizeof p.attackerHand);
            std::memset(p.defenderHand, 0, sizeof p.defenderHand);
            p.attackerHand[kGold] = static_cast<int8_t>(pick(3));
            p.attackerHand[kSilver] = static_cast<int8_t>(pick(2));
            p.defenderHand[kPawn] = static_cast<int8_t>(pick(3));
            if (round % 3 == 2) p.flags |= kFlagDefenderToMove;
            clearAttackState(p);
            computeAttacks(&p);
            pools.reset();
            std::vector<uint64_t> first = countPlies(&p, 1);
            EXPECT_EQ(pools.nodeChunks + pools.positionChunks, 0) << "round " << round;
            for (const MoveClass& mc : pools.moveClasses) EXPECT_EQ(mc.chunkCount, 0) << "round " << round;
            const int depth = round % 2 ? 3 : 2;
            std::vector<uint64_t> stored(depth, 0);
            countStoredChildren(&p, 0, depth, stored);
            EXPECT_EQ(first[0], stored[0]) << "round " << round << " rule " << rule;
            EXPECT_EQ(countPlies(&p, depth), stored) << "round " << round << " rule " << rule;
        }
    }
}

TEST_F(Listing, ChildLinesShowBoardHandsAndCheckState) {
    Position p = root({{11, D | kKing}}, false);
    p.attackerHand[kGold] = 1;
    Node* node = expandPosition(&p);
    std::vector<std::string> lines;
    for (Node* c = node->first_child; c; c = c->next_sibling) lines.push_back(childLine(nodePosition(c)));
    ASSERT_EQ(lines.size(), 3u);  // 金 on 22, 21, 12 (last made first)
    char text[kMoveTextSize];
    moveText(nodePosition(node->first_child), text);
    std::string expectedBoard(162, '0');
    expectedBoard.replace(0, 2, "4e");
    expectedBoard.replace(2 * sq(22), 2, "85");
    const std::string hands = " A:0,0,0,0,0,0,0,0,0,0,0,0,0,0 D:18,4,4,4,4,2,2,0,0,0,0,0,0,0 C:a0";
    EXPECT_EQ(lines[0], std::string(text) + "\tB:" + expectedBoard + hands);
    releaseChildren(node);
    node_release(node);
}

// The tool's road: a problem read, checked and set up as tavon does, then the root's children.
TEST_F(Listing, ProblemTextToChildLines) {
    catalogueState.reset();
    installStandardKinds();
    moveTables.reset();
    allocateKindTables();
    buildAllKindTables();
    options.reset();
    problem.reset();
    setupState.reset();
    keyTables.reset();
    moveRules.reset();
    const int8_t standard[kHandSize] = {0, 18, 4, 4, 4, 4, 2, 2, 0, 0, 0, 0, 0, 0, 0};
    TextFile* file = textFromBytes("H#3!FBSK 43KI 63KI 99OU, 51OU +0 .\n");
    ::testing::internal::CaptureStdout();
    int answer = readProblem(file, kDisplayNormal);
    ::testing::internal::GetCapturedStdout();
    textClose(file);
    ASSERT_EQ(answer, 0);
    Node* node = expandPosition(nodePosition(setupState.root));
    std::vector<std::string> tails;
    for (Node* c = node->first_child; c; c = c->next_sibling) {
        std::string line = childLine(nodePosition(c));
        tails.push_back(line.substr(line.find('\t') + 1));
    }
    releaseChildren(node);
    node_release(node);
    // The golds step together to 42+62, 32+52 or 52+72 (the last made is listed first).
    auto expectedTail = [](int a, int b) {
        std::string hex(162, '0');
        auto put = [&](int number, const char* code) { hex.replace(2 * sq(number), 2, code); };
        put(51, "4e");
        put(99, "8e");
        put(a, "85");
        put(b, "85");
        return "B:" + hex + " A:0,0,0,0,0,0,0,0,0,0,0,0,0,0 D:0,0,0,0,0,0,0,0,0,0,0,0,0,0 C:a0";
    };
    EXPECT_EQ(tails, (std::vector<std::string>{expectedTail(52, 72), expectedTail(32, 52), expectedTail(42, 62)}));
    setupState.reset();
    options.reset();
    std::memcpy(emptyTemplate.defenderHand, standard, sizeof standard);
}

}  // namespace
}  // namespace tavon
