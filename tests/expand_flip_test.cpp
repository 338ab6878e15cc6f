// The two sides play by the same rules turned round: a position seen from the other side (board
// turned by 180 degrees, owners and hands exchanged) has the same moves. The attacker's
// generator, with its check pre-filter and the reach cut-offs of its drops, must make exactly
// the checking children that the defender's generator makes in the turned position, and the
// existence tests of the two sides must agree; so must the defender's check-requiring operations.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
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

uint8_t turnedCode(uint8_t code) {
    uint8_t owner = code & kOwnerMask;
    if (owner == kOwnerAttacker) return static_cast<uint8_t>((code & ~kOwnerMask) | kOwnerDefender);
    if (owner == kOwnerDefender) return static_cast<uint8_t>((code & ~kOwnerMask) | kOwnerAttacker);
    return code;
}

// Board and hands as seen from the other side; the side to move changes with them.
Position turned(const Position& p) {
    Position t = p;
    for (int s = 0; s < kSquareCount; ++s) t.board[kSquareCount - 1 - s] = turnedCode(p.board[s]);
    std::memcpy(t.attackerHand, p.defenderHand, sizeof t.attackerHand);
    std::memcpy(t.defenderHand, p.attackerHand, sizeof t.defenderHand);
    t.flags = static_cast<uint8_t>(p.flags ^ kFlagDefenderToMove);
    return t;
}

std::string image(const Position& p) {
    return std::string(reinterpret_cast<const char*>(p.board), kSquareCount) +
           std::string(reinterpret_cast<const char*>(p.attackerHand), sizeof p.attackerHand) +
           std::string(reinterpret_cast<const char*>(p.defenderHand), sizeof p.defenderHand);
}

class ExpandFlip : public ExpansionTest {
  protected:
};

// The children's images; with `turnBack` each child is turned back first, and only children
// that give check to the side that moved second are kept (the attacker's rule seen from the
// other side).
// `checksOnly`: the defender's replies of the help self-mate's last ply.
std::set<std::string> children(Position& p, bool attacker, bool turnBack, bool checksOnly = false) {
    Node* root = node_alloc(0);
    root->move = &nullMoveEntry;
    if (attacker)
        generateAttackerMoves(root, &p);
    else if (checksOnly)
        generateDefenderChecks(root, &p);
    else
        generateDefenderMoves(root, &p);
    std::set<std::string> images;
    for (Node* c = root->first_child; c; c = c->next_sibling) {
        Position* child = nodePosition(c);
        if (!turnBack)
            images.insert(image(*child));
        else if (child->checkFlags & kCheckAttackerKing)
            images.insert(image(turned(*child)));
        position_free(child);
        c->position_or_chain.position = nullptr;
    }
    subtree_release(root->first_child);
    root->first_child = nullptr;
    node_release(root);
    return images;
}

// Random positions with the attacker to move: standard pieces (some promoted) of both sides, none
// on a square it could not leave and no doubled pawns, an attacker king most of the time, a few
// pieces in the attacker's hand. The board is deliberately not symmetric.
Position randomPosition(std::mt19937& random, int neutralKind = 0) {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    std::memset(p.attackerHand, 0, sizeof p.attackerHand);
    std::memset(p.defenderHand, 0, sizeof p.defenderHand);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    p.board[pick(81)] = D | kKing;
    if (pick(4)) {
        int s = pick(81);
        if (!p.board[s]) p.board[s] = A | kKing;
    }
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
    int pieces = 3 + pick(8);
    for (int i = 0; i < pieces; ++i) {
        int s = pick(81), column = squareColumn(s), row = squareRow(s);
        uint8_t kind = kinds[pick(10)];
        uint8_t owner = pick(2) ? A : D;
        if (p.board[s]) continue;
        int forwardRows = owner == A ? row : 8 - row;
        if ((kind == kPawn || kind == kLance) && forwardRows == 0) continue;
        if (kind == kKnight && forwardRows <= 1) continue;
        if (kind == kPawn) {
            bool doubled = false;
            for (int r = 0; r < 9; ++r) doubled |= p.board[column * 9 + r] == (owner | kPawn);
            if (doubled) continue;
        }
        p.board[s] = owner | kind;
    }
    int inHand = pick(3);
    for (int i = 0; i < inHand; ++i) p.attackerHand[kinds[pick(7)]] = static_cast<int8_t>(1 + pick(2));
    if (neutralKind) {
        // Neutral pieces belong to both sides: they join either side's group of their twin and are
        // captured by either side.
        for (int i = pick(4); i > 0; --i) {
            int s = pick(81);
            if (!p.board[s]) p.board[s] = static_cast<uint8_t>(N | neutralKind);
        }
        if (pick(2)) p.attackerHand[neutralKind] = 1;
    }
    return p;
}

// Compares the two sides on `rounds` random positions; answers the number of positions compared
// and of checking children seen.
std::pair<int, int> compareSides(std::mt19937& random, int rounds, int neutralKind) {
    int compared = 0, checking = 0;
    for (int round = 0; round < rounds; ++round) {
        problem.conditions = (round % 2) ? (kCondBsk | kCondFullBsk) : kCondBsk;
        Position p = randomPosition(random, neutralKind);
        p.flags = 0;
        clearAttackState(p);
        computeAttacks(&p);
        if (p.checkFlags & kCheckDefenderKing) continue;  // the defender left its king in check
        Position t = turned(p);
        clearAttackState(t);
        computeAttacks(&t);
        EXPECT_EQ(p.checkFlags & kCheckAttackerKing ? 1 : 0, t.checkFlags & kCheckDefenderKing ? 1 : 0);

        std::set<std::string> own = children(p, true, false);
        std::set<std::string> seen = children(t, false, true);
        EXPECT_EQ(own.size(), seen.size()) << "round " << round;
        for (const std::string& child : seen) {
            if (own.count(child)) continue;
            std::string squares;
            for (int s = 0; s < kSquareCount; ++s)
                if (p.board[s] != static_cast<uint8_t>(child[s])) squares += " " + std::to_string(squareNumber(s));
            ADD_FAILURE() << "round " << round << ": checking move missing, squares changed:" << squares;
            break;
        }
        // The help self-mate's last ply: the defender's check-requiring operations may skip
        // only replies that cannot check.
        std::set<std::string> checkingOnly = children(t, false, true, true);
        EXPECT_EQ(checkingOnly, seen) << "round " << round;
        EXPECT_EQ(attackerHasNoMove(&p), defenderHasNoMove(&t)) << "round " << round;
        EXPECT_EQ(attackerHasNoMoveUnguarded(&p), defenderHasNoMoveUnguarded(&t)) << "round " << round;
        ++compared;
        checking += static_cast<int>(own.size());
    }
    return {compared, checking};
}

TEST_F(ExpandFlip, AttackerMovesAreTheDefendersSeenFromTheOtherSide) {
    std::mt19937 random(4242);
    auto [compared, checking] = compareSides(random, 200, 0);
    EXPECT_GT(compared, 120);
    EXPECT_GT(checking, 500);
}

// The same with a neutral twin of 金 (face "n金") on the board and in the attacker's hand: mixed
// hand groups with their arrangements, board groups of both kinds, neutral pieces captured by
// their own group.
TEST_F(ExpandFlip, NeutralPiecesPlayForBothSidesAlike) {
    static const char* names[] = {"n金", "NKI"};
    pieceCatalogue[170] = pieceCatalogue[5];
    pieceCatalogue[170].names[0] = names[0];
    pieceCatalogue[170].names[1] = names[1];
    pieceCatalogue[170].names[2] = nullptr;
    installFairy(170, kFairy1, kAttrNeutral);
    pairNeutralTwins();
    ASSERT_EQ(kindRecord(kGold)->neutralTwin, kFairy1);
    std::mt19937 random(977);
    auto [compared, checking] = compareSides(random, 120, kFairy1);
    EXPECT_GT(compared, 70);
    EXPECT_GT(checking, 300);
}

}  // namespace
}  // namespace tavon
