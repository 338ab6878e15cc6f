// The per-column limits when several pieces are dropped at once: the pieces of the drop count
// against each other as well as against the pieces already in the column.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

constexpr int kSwallowTemplate = 137;  // 燕: at most two in a column

class ColumnLimits : public ExpansionTest {
  protected:
    void SetUp() override {
        ExpansionTest::SetUp();
        problem.conditions = kCondBsk;
        installFairy(kSwallowTemplate, kFairy1);
        ASSERT_TRUE(kindRecord(kFairy1)->attributes & kAttrTwoPerColumn);
    }

    // The defender's drops, as "square square ..." of each child.
    static std::set<std::string> defenderDrops(Position& p) {
        clearAttackState(p);
        computeAttacks(&p);
        Node* root = node_alloc(0);
        root->move = &nullMoveEntry;
        generateDefenderMoves(root, &p);
        std::set<std::string> drops;
        for (Node* c = root->first_child; c; c = c->next_sibling) {
            if (c->move[0].from == kNoSquare) {
                std::string text;
                for (int i = 0; i < c->move[0].count; ++i)
                    text += (i ? " " : "") + std::to_string(squareNumber(c->move[i].to));
                drops.insert(text);
            }
            position_free(nodePosition(c));
            c->position_or_chain.position = nullptr;
        }
        subtree_release(root->first_child);
        root->first_child = nullptr;
        node_release(root);
        return drops;
    }
};

// Rocks everywhere but 12 13 14 and 22 23; a defender 燕 stands on 15 (held back by the rock on
// 16). Of the ten pairs of empty squares, the three inside file 1 would put three 燕 there.
TEST_F(ColumnLimits, TwoPerColumnCountsThePiecesOfTheDrop) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    for (int s = 0; s < kSquareCount; ++s) p.board[s] = kRock;
    for (int n : {12, 13, 14, 22, 23}) p.board[sq(n)] = 0;
    p.board[sq(15)] = D | kFairy1;
    std::memset(p.attackerHand, 0, sizeof p.attackerHand);
    std::memset(p.defenderHand, 0, sizeof p.defenderHand);
    p.defenderHand[kFairy1] = 2;
    p.flags = kFlagDefenderToMove;
    const std::set<std::string> expected = {"12 22", "12 23", "13 22", "13 23", "14 22", "14 23", "22 23"};
    EXPECT_EQ(defenderDrops(p), expected);
    // Without the 燕 on 15 two of them may share file 1.
    p.board[sq(15)] = kRock;
    std::set<std::string> free = defenderDrops(p);
    EXPECT_EQ(free.size(), 10u);
    EXPECT_TRUE(free.count("12 13"));
}

}  // namespace
}  // namespace tavon
