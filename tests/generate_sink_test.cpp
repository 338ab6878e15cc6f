// The children generators' side of the caller's sink: storage is asked for only for a child that
// passed the acceptance tests, every child that is not kept comes back, and the sink's answers
// Refuse and Stop take effect at once.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "expansion_fixture.h"
#include "search/children.h"

namespace tavon::test {
namespace {

// A sink with storage of its own that keeps, refuses or stops by the number of the child taken.
struct RecordingSink final : ChildSink {
    ChildAnswer (*answer)(int taken) = [](int) { return ChildAnswer::Keep; };
    std::vector<Position*> positions;       // every position handed out
    std::set<const Position*> outstanding;  // handed out, neither kept nor given back
    std::vector<const Position*> kept;
    std::vector<std::vector<MoveEntry>> blocks;
    int moves = 0;
    int given = 0;
    int taken = 0;

    Position* newPosition() override {
        positions.push_back(new Position{});
        outstanding.insert(positions.back());
        return positions.back();
    }
    MoveEntry* newMove(int count) override {
        ++moves;
        blocks.emplace_back(count);
        return blocks.back().data();
    }
    ChildAnswer take(Position* child, uint8_t) override {
        EXPECT_TRUE(outstanding.count(child));
        EXPECT_TRUE(child->lastMove != nullptr);
        ChildAnswer a = answer(taken++);
        if (a == ChildAnswer::Refuse) return a;  // the generator gives it back
        outstanding.erase(child);
        kept.push_back(child);
        return a;
    }
    void giveBack(Position* child, MoveEntry*) override {
        EXPECT_TRUE(outstanding.count(child));
        outstanding.erase(child);
        ++given;
    }
    ~RecordingSink() {
        for (Position* p : positions) delete p;
    }
};

class GenerateSink : public ExpansionTest {
  protected:
    // A defender king with a gold and a pawn in hand against a rook's check along the file.
    // The defender's king in check on the rook's file; with `pinned`, a gold pinned on the first
    // rank by a second rook too.
    Position position(bool pinned = false) {
        Position p = board({{51, D | kKing}, {59, A | kRook}, {99, A | kKing}});
        if (pinned) {
            p.board[sq(11)] = A | kRook;
            p.board[sq(41)] = D | kGold;
        }
        std::memset(p.attackerHand, 0, sizeof p.attackerHand);
        std::memset(p.defenderHand, 0, sizeof p.defenderHand);
        p.defenderHand[kGold] = 1;
        p.flags |= kFlagDefenderToMove;
        clearAttackState(p);
        computeAttacks(&p);
        return p;
    }
};

TEST_F(GenerateSink, EveryAcceptedChildIsKeptOrGivenBack) {
    Position p = position(true);
    RecordingSink sink;
    GenCaller caller;
    caller.sink = &sink;
    EXPECT_EQ(generateChildren(caller, &p, false, false), GenStatus::Done);
    // The same children as the search's own sink makes.
    Node* root = node_alloc(0);
    Position q = position(true);
    generateDefenderMoves(root, &q);
    int searchChildren = 0;
    for (Node* c = root->first_child; c; c = c->next_sibling) ++searchChildren;
    EXPECT_GT(searchChildren, 2);
    EXPECT_EQ(static_cast<int>(sink.kept.size()), searchChildren);
    EXPECT_EQ(p.childCount, searchChildren);
    // Storage was asked for once per accepted child: the pinned gold's interposition on 52 is made
    // (in each of the two calls) and refused without any.
    EXPECT_EQ(sink.moves, static_cast<int>(sink.positions.size()));
    EXPECT_EQ(static_cast<int>(sink.positions.size()), searchChildren);
    EXPECT_EQ(sink.given, 0);
    EXPECT_GE(rulesCounters.moveMakeCount, static_cast<uint64_t>(2 * searchChildren + 2));
    EXPECT_TRUE(sink.outstanding.empty());
}

// The search's sink: once the call is over the pools hold exactly the kept children, their blocks
// intact, and hand out next what they would had no refused candidate ever been made.
TEST_F(GenerateSink, TheSearchSinkLeavesThePoolsHoldingTheKeptChildrenAlone) {
    auto nodesInUse = [] { return uint64_t(pools.nodeChunks) * kNodeChunkRecords - freeNodeCount(); };
    auto positionsInUse = [] { return uint64_t(pools.positionChunks) * kPositionChunkRecords - freePositionCount(); };
    // The defender's gold pinned on the rook's file: its steps off the file are refused, and the
    // last candidate made is one of them.
    Position q = board({{51, D | kKing}, {52, D | kGold}, {59, A | kRook}, {99, A | kKing}, {19, A | kBishop}});
    std::memset(q.attackerHand, 0, sizeof q.attackerHand);
    std::memset(q.defenderHand, 0, sizeof q.defenderHand);
    q.flags |= kFlagDefenderToMove;
    clearAttackState(q);
    computeAttacks(&q);
    Node* root = node_alloc(0);
    generateDefenderMoves(root, &q);
    std::vector<const MoveEntry*> blocks;
    uint64_t entries = 0;
    for (Node* c = root->first_child; c; c = c->next_sibling) {
        ASSERT_NE(c->move, nullptr);
        EXPECT_EQ(c->move, nodePosition(c)->lastMove);
        EXPECT_NE(c->move->kind, kNoKind);  // no block of a kept child is handed out again
        blocks.push_back(c->move);
        entries += c->move->count;
    }
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(nodesInUse(), blocks.size() + 1);  // and the root
    EXPECT_EQ(positionsInUse(), blocks.size());
    uint64_t inUse = 0;
    for (const MoveClass& mc : pools.moveClasses) inUse += mc.inUse;
    EXPECT_EQ(inUse, entries);
    // Every child here moves one piece: the blocks stand side by side from the start of the
    // chunk, and the next one follows them, as null moves.
    MoveBlock* next = move_block_alloc(1);
    EXPECT_EQ(next, pools.moveClasses[1].chunks[0].entries + blocks.size());
    EXPECT_EQ(std::memcmp(next, &kNullMove, sizeof(MoveEntry)), 0);
}

TEST_F(GenerateSink, RefusedChildrenAreNotCountedAndStopEndsTheCall) {
    struct Case {
        const char* name;
        ChildAnswer (*answer)(int taken);
        GenStatus status;
        int kept;  // -1: all but the refused
    };
    const Case cases[] = {
        {"refuse every child", [](int) { return ChildAnswer::Refuse; }, GenStatus::Done, 0},
        {"refuse every other", [](int n) { return n % 2 ? ChildAnswer::Refuse : ChildAnswer::Keep; }, GenStatus::Done,
         -1},
        {"stop at the second", [](int n) { return n == 1 ? ChildAnswer::Stop : ChildAnswer::Keep; }, GenStatus::Stopped,
         2},
    };
    for (const Case& c : cases) {
        Position p = position();
        RecordingSink sink;
        sink.answer = c.answer;
        GenCaller caller;
        caller.sink = &sink;
        EXPECT_EQ(generateChildren(caller, &p, false, false), c.status) << c.name;
        int kept = c.kept >= 0 ? c.kept : (sink.taken + 1) / 2;
        EXPECT_EQ(static_cast<int>(sink.kept.size()), kept) << c.name;
        EXPECT_EQ(p.childCount, kept) << c.name;
        EXPECT_TRUE(sink.outstanding.empty()) << c.name;
        if (c.status == GenStatus::Stopped) {
            EXPECT_EQ(sink.taken, 2) << c.name;
        } else {
            EXPECT_GT(sink.taken, 2) << c.name;
        }
    }
}

// The caller's tick is the progress tick: once at the end of every generator call.
TEST_F(GenerateSink, TickComesFromTheCaller) {
    static int ticks;
    ticks = 0;
    Position p = position();
    RecordingSink sink;
    GenCaller caller;
    caller.sink = &sink;
    caller.tick = [] { ++ticks; };
    generateChildren(caller, &p, false, false);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(hasNoMove(caller, &p, false, false), 0);
    EXPECT_EQ(ticks, 1);  // a move was found: the test ends before its tick
    caller.tick = nullptr;
    generateChildren(caller, &p, false, false);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace tavon::test
