// On a board that is its own mirror image the generator keeps only one of two mirror-image
// children. Whatever it keeps, no position may be lost: every child of the unpruned expansion
// must be there, itself or as its mirror image.
#include <gtest/gtest.h>

#include <random>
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

class ExpandMirror : public ExpansionTest {
  protected:
    // The children of the position as board-and-hands texts, each folded onto the smaller of
    // itself and its mirror image.
    static std::set<std::string> foldedChildren(Position p, bool symmetric) {
        if (symmetric)
            p.flags |= kFlagSymmetric;
        else
            p.flags &= ~kFlagSymmetric;
        clearAttackState(p);
        computeAttacks(&p);
        Node* root = node_alloc(0);
        root->move = &nullMoveEntry;
        if (p.flags & kFlagDefenderToMove)
            generateDefenderMoves(root, &p);
        else
            generateAttackerMoves(root, &p);
        std::set<std::string> folded;
        for (Node* c = root->first_child; c; c = c->next_sibling) {
            const Position* child = nodePosition(c);
            std::string image(reinterpret_cast<const char*>(child->board), kSquareCount);
            std::string mirrored(kSquareCount, '\0');
            for (int s = 0; s < kSquareCount; ++s) mirrored[(8 - squareColumn(s)) * 9 + squareRow(s)] = image[s];
            std::string hands(reinterpret_cast<const char*>(child->attackerHand), 2 * kHandSize);
            folded.insert(std::min(image, mirrored) + hands);
            position_free(nodePosition(c));
            c->position_or_chain.position = nullptr;
        }
        subtree_release(root->first_child);
        root->first_child = nullptr;
        node_release(root);
        return folded;
    }
};

// A random board symmetric about file 5: kings on file 5, other pieces in mirrored pairs, no
// piece on a square it could not leave, at most one pawn of a side per file.
Position symmetricPosition(std::mt19937& random, bool defenderToMove) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    std::memset(p.attackerHand, 0, sizeof p.attackerHand);
    std::memset(p.defenderHand, 0, sizeof p.defenderHand);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    p.board[4 * 9 + pick(3)] = D | kKing;
    if (pick(2)) p.board[4 * 9 + 6 + pick(3)] = A | kKing;
    const uint8_t kinds[] = {kPawn,
                             kLance,
                             kKnight,
                             kSilver,
                             kGold,
                             kBishop,
                             kRook,
                             kPawn | kPromotedBit,
                             kRook | kPromotedBit,
                             kBishop | kPromotedBit};
    // Few kinds per board, so that groups of three and more (with a piece on file 5) are common.
    uint8_t used[2] = {kinds[pick(10)], kinds[pick(10)]};
    int pieces = 2 + pick(6);
    for (int i = 0; i < pieces; ++i) {
        int column = pick(4) == 0 ? 4 : pick(5), row = pick(9);
        uint8_t kind = used[pick(2)];
        uint8_t owner = pick(2) ? A : D;
        int s = column * 9 + row;
        int mirror = (8 - column) * 9 + row;
        if (p.board[s] || p.board[mirror]) continue;
        bool attacker = owner == A;
        int forwardRow = attacker ? row : 8 - row;  // rows left in front of the piece
        if ((kind == kPawn || kind == kLance) && forwardRow == 0) continue;
        if (kind == kKnight && forwardRow <= 1) continue;
        if (kind == kPawn) {
            bool doubled = false;
            for (int r = 0; r < 9; ++r) doubled |= p.board[column * 9 + r] == (owner | kPawn);
            if (doubled) continue;
        }
        p.board[s] = p.board[mirror] = owner | kind;
    }
    int8_t* hand = defenderToMove ? p.defenderHand : p.attackerHand;
    hand[kinds[pick(7)]] = static_cast<int8_t>(1 + pick(2));
    if (pick(2)) hand[kinds[pick(7)]] = 1;
    if (defenderToMove) p.flags |= kFlagDefenderToMove;
    return p;
}

// Defender's golds on 47, 57 and 67 and king on 52 (counted on a board): the golds' vector to
// the right puts the entries in the order 67, 57, 47, and the two diagonals back then start with
// the gold from 67 in both images; one of the two must stay. Five king steps (41 42 43 51 53)
// and four gold moves: left (37 47 57), forward (48 58 68), back (46 56 66), diagonal (38 48 58).
TEST_F(ExpandMirror, GroupMovesAfterExchangesKeepOneImage) {
    problem.conditions = kCondBsk;
    Position p = board({{47, D | kGold}, {57, D | kGold}, {67, D | kGold}, {52, D | kKing}});
    std::memset(p.attackerHand, 0, sizeof p.attackerHand);
    std::memset(p.defenderHand, 0, sizeof p.defenderHand);
    p.flags = kFlagDefenderToMove;
    ASSERT_EQ(testSymmetry(p), 1);
    clearAttackState(p);
    computeAttacks(&p);
    Node* root = node_alloc(0);
    root->move = &nullMoveEntry;
    generateDefenderMoves(root, &p);
    std::set<std::string> moves;
    for (Node* c = root->first_child; c; c = c->next_sibling) {
        std::string text;
        for (int i = 0; i < c->move[0].count; ++i)
            text += (i ? " " : "") + std::to_string(squareNumber(c->move[i].from)) + "-" +
                    std::to_string(squareNumber(c->move[i].to));
        moves.insert(text);
        // The child of a move that is its own mirror image stays symmetric, and only that one.
        bool selfImage = text == "47-48 57-58 67-68" || text == "47-46 57-56 67-66" || text == "52-51" ||
                         text == "52-53";
        EXPECT_EQ((nodePosition(c)->flags & kFlagSymmetric) != 0, selfImage) << text;
        position_free(nodePosition(c));
        c->position_or_chain.position = nullptr;
    }
    subtree_release(root->first_child);
    root->first_child = nullptr;
    node_release(root);
    const std::set<std::string> expected = {
        "52-41",
        "52-42",
        "52-43",
        "52-51",
        "52-53",
        "47-37 57-47 67-57",
        "47-48 57-58 67-68",
        "47-46 57-56 67-66",
        "67-58 57-48 47-38",
    };
    EXPECT_EQ(moves, expected);
}

TEST_F(ExpandMirror, PruningKeepsOneOfEveryPairOfMirrorImages) {
    std::mt19937 random(20261218);
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        problem.conditions = (round % 2) ? (kCondBsk | kCondFullBsk) : kCondBsk;
        Position p = symmetricPosition(random, round % 3 != 0);
        ASSERT_EQ(testSymmetry(p), 1);
        std::set<std::string> all = foldedChildren(p, false);
        std::set<std::string> kept = foldedChildren(p, true);
        for (const std::string& child : all) {
            if (kept.count(child)) continue;
            std::string squares;
            for (int s = 0; s < kSquareCount; ++s)
                if (p.board[s] != static_cast<uint8_t>(child[s])) squares += " " + std::to_string(squareNumber(s));
            ADD_FAILURE() << "round " << round << ": a child and its mirror image are both missing;"
                          << " squares changed (folded):" << squares;
            break;
        }
        checked += static_cast<int>(all.size());
    }
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace tavon
