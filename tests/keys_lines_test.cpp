// Keys kept step by step along random lines of real moves (group moves, group drops, captures
// into the hand, promotions) equal the keys computed from scratch at every position.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/process_state.h"
#include "console/text_file.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/writer.h"
#include "search/children.h"
#include "rules/make_move.h"
#include "search/escape_table.h"
#include "search/keys.h"
#include "search/path_table.h"
#include "search/pools.h"

namespace tavon {
namespace {

void resetAll() { resetProcessState(); }

// Frees the whole child list together with the positions. The list is detached from the node
// first, and the sibling link is read before the child is released, since the link lives in the
// node being given back. The position goes before its pointer is cleared, because nodePosition
// finds it through the node.
void releaseChildren(Node* node) {
    Node* child = node->first_child;
    node->first_child = nullptr;
    while (child) {
        Node* next = child->next_sibling;
        position_free(nodePosition(child));
        child->position_or_chain.position = nullptr;
        node_release(child);
        child = next;
    }
}

struct LineStats {
    int positions = 0;
    int compound = 0;  // moves of more than one entry
    int captures = 0;
    int promotions = 0;
    int drops = 0;
};

// The catalogue, the tables and the setup are process-wide, so state is reset before each problem
// and again after it, and neither problem sees what the other left.
class KeysAlongLines : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
};

TEST_P(KeysAlongLines, StepEqualsFull) {
    TextFile* file = textFromBytes(std::string(GetParam()) + "\n");
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(readProblem(file, kDisplayNormal), 0);
    ::testing::internal::GetCapturedStdout();
    textClose(file);

    // The fixed seed makes a failing line and ply repeatable. The generator is seeded once,
    // outside the loop, so the 60 lines draw different choices.
    std::mt19937 choose(12345);
    LineStats stats;
    // A copy, because each line starts again from this position in a node of its own.
    Position start = *nodePosition(setupState.root);
    for (int line = 0; line < 60; ++line) {
        std::vector<Node*> nodes;
        Node* node = node_alloc(1);
        Position* position = nodePosition(node);
        *position = start;
        nodes.push_back(node);
        for (int ply = 0; ply < 14; ++ply) {
            // The flag is read afresh at each ply, since the side to move decides which generator
            // runs.
            bool attacker = !(position->flags & kFlagDefenderToMove);
            position->childCount = 0;
            if (attacker)
                generateAttackerMoves(node, position);
            else
                generateDefenderMoves(node, position);
            std::vector<Node*> children;
            for (Node* c = node->first_child; c; c = c->next_sibling) children.push_back(c);
            // No legal continuation ends the line early; this is not a failure.
            if (children.empty()) break;
            Node* next = children[choose() % children.size()];
            // Keep the chosen child, release its siblings.
            child_unlink(next, node);
            releaseChildren(node);
            Position* child = nodePosition(next);
            // From the second ply on, the parent's keys are themselves the result of a step, so
            // the comparison covers the chain of updates and not just one move from a full
            // computation.
            keys_step(*position, *child);
            // Computed in a copy, so that the child keeps its stepped keys for the next ply.
            Position full = *child;
            keys_full(full);
            ASSERT_EQ(child->board_key, full.board_key) << "line " << line << " ply " << ply + 1;
            ASSERT_EQ(child->hand_key, full.hand_key) << "line " << line << " ply " << ply + 1;
            ++stats.positions;
            const MoveEntry* move = child->lastMove;
            // The first entry holds the number of entries in the move. A drop of two pawns adds 1
            // to compound and 2 to drops.
            if (move[0].count > 1) ++stats.compound;
            for (int i = 0; i < move[0].count; ++i) {
                if (move[i].captured != kNoKind) ++stats.captures;
                if (move[i].flags & kEntryPromotes) ++stats.promotions;
                if (move[i].from == kNoSquare) ++stats.drops;
            }
            node = next;
            position = child;
            nodes.push_back(node);
        }
        // Released from the last node back to the start. Each chosen child was unlinked from its
        // parent, so releaseChildren does not reach it and it has to be freed here.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            releaseChildren(*it);
            if (nodePosition(*it)) position_free(nodePosition(*it));
            (*it)->position_or_chain.position = nullptr;
            node_release(*it);
        }
    }
    // The lines must have exercised what the keys have to follow.
    EXPECT_GT(stats.positions, 200);
    // Equal keys prove little if the random choices never met a group move, a capture, a drop or a
    // promotion, so each must have occurred at least once.
    EXPECT_GT(stats.compound, 0);
    EXPECT_GT(stats.captures, 0);
    EXPECT_GT(stats.drops, 0);
    EXPECT_GT(stats.promotions, 0);
}

INSTANTIATE_TEST_SUITE_P(Problems, KeysAlongLines,
                         ::testing::Values(
                             // Groups of golds, silvers and pawns on both sides, hands on both sides, promotion zones.
                             "H#15!BSK 59OU 33KI 35KI 44GI 46GI 27FU 37FU 47FU 28HI 88KA +KI FU2, "
                             "51OU 41KI 61KI 42GI 62GI 43FU 53FU 63FU 82HI 22KA +KI GI FU2 .",
                             // The same under 全ボカスカ: the pawns move and drop as groups too.
                             "H#15!FBSK 59OU 33KI 35KI 44GI 46GI 27FU 37FU 47FU 28HI 88KA +KI FU2, "
                             "51OU 41KI 61KI 42GI 62GI 43FU 53FU 63FU 82HI 22KA +KI GI FU2 ."));

}  // namespace
}  // namespace tavon
