/*
 * Feeds short problem texts through readProblem and checks what the set-up makes of them: -1 and
 * one message on stderr for a refused problem, or the values left in setupState, problem, options,
 * pools and moveRules for an accepted one. Those objects are shared by the whole process, so the
 * fixture resets them around each test, and the Setup tests that loop over cases reset them again
 * before each row. Options have to be set between the reset and the run. The SetupFairy tests skip
 * the reader, fill in the problem by hand and call the checks directly.
 */
#include "frame/process_state.h"
#include "problem/setup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "console/text_file.h"
#include "frame/options.h"
#include "console/platform.h"
#include "pieces/catalogue.h"
#include "pieces/tables.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "rules/make_move.h"
#include "search/keys.h"
#include "search/pools.h"

namespace tavon {
namespace {

void resetAll() {
    resetProcessState();
    // Set after the reset, so that the reset cannot overwrite it; a fixed date keeps the writer's
    // output the same on every day.
    writerState.fixedDate = "Fri Dec 18 12:00:00 2026";
}

class Setup : public ::testing::Test {
  protected:
    // Resetting on both sides means a test neither inherits state from an earlier one nor leaves
    // its own to tests of other fixtures in the same process.
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    // Reads the problem text, checks it and sets it up; keeps what went to both streams.
    int run(const std::string& text) {
        // The line end is added here, so the case texts can be written without one.
        TextFile* file = textFromBytes(text + "\n");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int answer = readProblem(file, kDisplayNormal);
        // Googletest allows one capture per stream at a time, so both have to be collected here
        // before the next run can start new ones.
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        textClose(file);
        return answer;
    }

    // Valid only after an accepted run that built a root: setupState.root is null after a run in
    // the editor mode, and the reference must not be kept across a reset.
    Position& root() { return *nodePosition(setupState.root); }

    // Both texts are replaced by each run, so they describe the last problem only.
    std::string out;
    std::string err;
};

// The complete text expected on stderr. The tests compare it for equality, so a second message or
// any stray output fails them too.
std::string refusal(const char* message) { return std::string("？？？　") + message + "...\n"; }

// Nine pawns of a side on one rank, as board text: "17FU27FU...97FU".
std::string pawnRank(int rank) {
    // One pawn on each file, so a rank of these never breaks the rule against two pawns of a side
    // in a column.
    std::string text;
    for (int file = 1; file <= 9; ++file) text += std::to_string(file) + std::to_string(rank) + "FU";
    return text;
}

struct RefusalCase {
    const char* problemText;
    const char* message;
};

TEST_F(Setup, EveryRefusalHasItsMessage) {
    const RefusalCase cases[] = {
        {"H#3!BSK 59OU .", "受方王属性駒なし"},
        {"HS#3!BSK 59OU 11TO .", "受方王属性駒なし"},
        {"H#2!BSK 59OU , 51OU +FU81 .", "★同種駒数81以上は未サポート"},
        {"H#3 59OU , 51OU .", "★ボカスカ専用プログラムです"},
        {"H=3!BSK 59OU , 51OU .", "★とりあえず、協力（自玉）詰、最善（自玉）詰以外は未サポート"},
        {"SH#3+1!BSK 59OU , 51OU .", "★とりあえず、協力（自玉）詰、最善（自玉）詰以外は未サポート"},
        {"H#3!BSK 59OU 11FU , 51OU .", "行き処のない駒"},
        {"H#3!BSK 59OU 12KE , 51OU .", "行き処のない駒"},
        {"H#3!BSK 59OU , 51OU 19KY .", "行き処のない駒"},
        {"H#3!BSK 59OU 17FU 14FU , 51OU .", "二歩"},
        {"H#3!BSK 59OU , 51OU 13FU 16FU .", "二歩"},
        {"#3!BSK 59OU 52FU , 51OU .", "攻方開始：受方玉既王手"},
        {"H#2!BSK 59OU , 51OU 58FU .", "受方開始：攻方王既王手"},
        {"#!BSK 59OU , 51OU #0", "詰手数エラー"},
    };
    for (const RefusalCase& c : cases) {
        // A refused problem may leave part of its state behind; without this reset the next row
        // would start from it.
        resetAll();
        EXPECT_EQ(run(c.problemText), -1) << c.problemText;
        EXPECT_EQ(err, refusal(c.message)) << c.problemText;
    }
}

TEST_F(Setup, NineteenPawnsNeedAWrittenHand) {
    // The pawns add up to 9 on rank 7, 1 in the attacker's hand and 9 on rank 3, which is 19, one
    // more than the standard set of 18. With no defender's hand written there is no remainder to
    // give it, so the text is refused.
    const std::string board = "H#2!BSK 59OU " + pawnRank(7) + " +FU , 51OU " + pawnRank(3);
    EXPECT_EQ(run(board + " ."), -1);
    EXPECT_EQ(err, refusal("駒数非標準"));

    resetAll();
    // The added "+*" states the defender's hand, which comes out without pawns, and the same 19
    // pawns are then accepted.
    EXPECT_EQ(run(board + " +* ."), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(problem.position.defenderHand[kPawn], 0);
    EXPECT_EQ(root().defenderHand[kPawn], 0);
    EXPECT_EQ(setupState.largestKindTotal, 19);
}

// Several of these are close neighbours of refused texts: HS#1 without a defender's king passes
// where HS#3 does not, and pawns on 17 and 13 pass because they belong to different sides.
TEST_F(Setup, AcceptedEdgeCases) {
    const char* accepted[] = {
        "HS#1!BSK 59OU 11TO .",  // help self-mate in 1 needs no defender's king
        "HS=1!BSK 59OU 11TO .",
        "H#2!BSK 59OU , 51OU .",            // the defender moves first, not in check, count 2
        "H#3!BSK 59OU 17FU , 51OU 13FU .",  // pawns of both sides share a column
        "#3!BSK 59OU 53FU , 51OU .",        // a pawn two squares off gives no check
        "H#!BSK 59OU , 51OU ##7",
        "S#2!BSK 59OU , 51OU .",
    };
    for (const char* text : accepted) {
        resetAll();
        EXPECT_EQ(run(text), 0) << text << "\n" << err;
        EXPECT_EQ(err, "") << text;
    }
}

// The side that mates plays the last ply, and counting back from it gives the side that starts. In
// mates and help mates the attacker plays last, so odd counts start with the attacker; in
// self-mates the defender plays last, so even counts do. H#4 runs defender, attacker, defender,
// attacker; HS#2 runs attacker, defender.
TEST_F(Setup, SideToMoveFollowsStipulationAndCount) {
    struct SideCase {
        const char* text;
        bool attackerFirst;
    } cases[] = {
        {"#3!BSK 59OU , 51OU .", true},   {"#2!BSK 59OU , 51OU .", false},   {"H#3!BSK 59OU , 51OU .", true},
        {"H#4!BSK 59OU , 51OU .", false}, {"S#2!BSK 59OU , 51OU .", true},   {"S#3!BSK 59OU , 51OU .", false},
        {"HS#2!BSK 59OU , 51OU .", true}, {"HS#1!BSK 59OU , 51OU .", false}, {"HS=4!BSK 59OU , 51OU .", true},
    };
    for (const SideCase& c : cases) {
        resetAll();
        ASSERT_EQ(run(c.text), 0) << c.text << "\n" << err;
        EXPECT_EQ(setupState.attackerFirst, c.attackerFirst) << c.text;
        // The root position carries the side to move in a flag of its own, which must agree with
        // setupState.
        EXPECT_EQ((root().flags & kFlagDefenderToMove) == 0, c.attackerFirst) << c.text;
    }
}

// totalPlies covers the longest length to be searched, while startCount and moveCount hold the
// first one. "#5" with an extra depth of 4 gives 9 plies but still starts at 5. Where only an
// upper limit is written, the start has the parity of that limit: ##7 starts at 1 and ##8 at 2.
TEST_F(Setup, TotalPliesAndSequentialStarts) {
    struct PlyCase {
        const char* text;
        int xxd;
        uint32_t totalPlies;
        int startCount;
    } cases[] = {
        {"H#5!BSK 59OU , 51OU .", 0, 5, 5},   {"H#5!BSK 59OU , 51OU .", 4, 5, 5},  // extra depth only for best play
        {"#5!BSK 59OU , 51OU .", 4, 9, 5},    {"H#!BSK 59OU , 51OU ##7", 0, 7, 1},  {"#!BSK 59OU , 51OU ##8", 0, 8, 2},
        {"#!BSK 59OU , 51OU ##3-7", 0, 7, 3}, {"H#4-9!BSK 59OU , 51OU .", 0, 9, 4},
    };
    for (const PlyCase& c : cases) {
        resetAll();
        // Must come after the reset and before the run, because the set-up reads this option and
        // clears it for help play.
        options.XXD = c.xxd;
        ASSERT_EQ(run(c.text), 0) << c.text << "\n" << err;
        EXPECT_EQ(setupState.totalPlies, c.totalPlies) << c.text;
        EXPECT_EQ(problem.startCount, c.startCount) << c.text;
        EXPECT_EQ(problem.moveCount, c.startCount) << c.text;
        EXPECT_EQ(setupState.depthThreshold, depthThresholdFor(c.totalPlies)) << c.text;
        bool bestPlay = (problem.stipulation & kStipBestPlay) != 0;
        EXPECT_EQ(options.XXD, bestPlay ? c.xxd : 0) << c.text;  // extra depth is for best play only
    }
}

// Up to 17 plies the threshold is half the count, rounded down; from 18 on it is the count less 8.
// It therefore steps from 8 at 17 plies to 10 at 18 and never takes the value 9.
TEST(SetupRules, DepthThreshold) {
    const uint32_t plies[] = {0, 1, 5, 16, 17, 18, 25, 60000};
    const uint16_t expected[] = {0, 0, 2, 8, 8, 10, 17, 59992};
    for (size_t i = 0; i < std::size(plies); ++i) EXPECT_EQ(depthThresholdFor(plies[i]), expected[i]) << plies[i];
}

// The bucket count is recomputed only when it still has its default of 8388608 and the entry count
// is above the default of 1000000. It then becomes the power of two above a tenth of the entries:
// 2000000 gives 200000 and so 262144.
TEST(SetupRules, EscapeBucketCounts) {
    EXPECT_EQ(escapeBucketCount(8388608, 2000000), 262144u);
    EXPECT_EQ(escapeBucketCount(8388608, 1000000), 8388608u);  // the default entry count
    EXPECT_EQ(escapeBucketCount(8388608, 1000001), 131072u);   // 100,000 -> 131,072
    EXPECT_EQ(escapeBucketCount(1024, 2000000), 1024u);        // set explicitly: kept
    EXPECT_EQ(escapeBucketCount(8388608, 2000000000), 268435456u);
    // The result is strictly greater than the argument, so a power of two is doubled and 0 gives
    // 1.
    EXPECT_EQ(powerOfTwoAbove(0), 1u);
    EXPECT_EQ(powerOfTwoAbove(262144), 524288u);
    EXPECT_EQ(powerOfTwoAbove(262143), 262144u);
}

// Each table is sized by itself: raising the attacker's entries shrinks its buckets, while the
// defender's table keeps both defaults.
TEST_F(Setup, EscapeTableSizesFromTheOptions) {
    options.mheEntries = 2000000;
    ASSERT_EQ(run("H#3!BSK 59OU , 51OU ."), 0) << err;
    EXPECT_EQ(setupState.attackerEscape.entries, 2000000u);
    EXPECT_EQ(setupState.attackerEscape.buckets, 262144u);
    EXPECT_EQ(setupState.defenderEscape.entries, 1000000u);
    EXPECT_EQ(setupState.defenderEscape.buckets, 8388608u);
}

// The defender's hand is not written, so it receives what is left of the standard set: one rook,
// one bishop, two golds and 17 pawns. The tallies by side count a promoted piece under its
// unpromoted kind, whereas the board tallies keep promoted kinds apart.
TEST_F(Setup, TalliesAndTheTemplateHand) {
    ASSERT_EQ(run("H#2!BSK 59OU 28HI 37TO +KI2 , 51OU 33UM ."), 0) << err;
    const PieceTallies& t = setupState.tallies;
    EXPECT_EQ(t.total[kRook], 2);  // one on the board, one in the defender's implicit hand
    EXPECT_EQ(t.attacker[kRook], 1);
    EXPECT_EQ(t.defender[kRook], 1);
    EXPECT_EQ(t.total[kBishop], 2);  // 馬 counts as 角
    EXPECT_EQ(t.defender[kBishop], 2);
    EXPECT_EQ(t.total[kGold], 4);
    EXPECT_EQ(t.attacker[kGold], 2);
    EXPECT_EQ(t.total[kPawn], 18);
    EXPECT_EQ(t.attacker[kPawn], 1);
    EXPECT_EQ(t.total[kKing], 2);
    EXPECT_EQ(t.attackerBoard[kTokin], 1);
    EXPECT_EQ(t.defenderBoard[kHorse], 1);
    EXPECT_EQ(t.attackerBoard[kKing], 1);
    EXPECT_EQ(t.defenderBoard[kKing], 1);
    // The template is an empty board, so its hand holds the full set whatever stands on the
    // problem's board: both rooks although one is on 28, but no king.
    EXPECT_EQ(emptyTemplate.defenderHand[kRook], 2);
    EXPECT_EQ(emptyTemplate.defenderHand[kGold], 4);
    EXPECT_EQ(emptyTemplate.defenderHand[kPawn], 18);
    EXPECT_EQ(emptyTemplate.defenderHand[kKing], 0);
}

TEST_F(Setup, KindsWithoutPiecesLeaveUseExceptInTheEditor) {
    const char* text = "H#3!BSK 59OU , 51OU 11KY +0 .";
    ASSERT_EQ(run(text), 0) << err;
    // The written "+0" leaves no rook on the board or in a hand, so the kind drops out; the lance
    // on 11 keeps its own kind in use.
    EXPECT_FALSE(kindRecord(kRook)->attributes & kAttrInUse);
    EXPECT_FALSE(isHoldableKindListed(kRook));
    EXPECT_TRUE(kindRecord(kLance)->attributes & kAttrInUse);
    EXPECT_TRUE(isHoldableKindListed(kLance));

    resetAll();
    // Set after the reset, which would otherwise undo it.
    options.runMode = 9;
    ASSERT_EQ(run(text), 0) << err;
    EXPECT_TRUE(kindRecord(kRook)->attributes & kAttrInUse);
    EXPECT_TRUE(isHoldableKindListed(kRook));
    EXPECT_EQ(setupState.root, nullptr);  // the editor stops after the checks
}

TEST_F(Setup, RootNodeAndArrays) {
    ASSERT_EQ(run("#3!BSK 59OU 28HI , 51OU ."), 0) << err;
    Node* node = setupState.root;
    ASSERT_NE(node, nullptr);
    Position& p = root();
    EXPECT_EQ(setupState.positions[0], &p);
    EXPECT_EQ(setupState.nodes[0], node);
    EXPECT_EQ(node->move, &nullMoveEntry);
    EXPECT_EQ(p.lastMove, &nullMoveEntry);
    EXPECT_EQ(std::memcmp(p.board, problem.position.board, kSquareCount), 0);
    // Squares count file and rank from 0, so 59 is squareAt(4, 8) and 51 is squareAt(4, 0).
    EXPECT_EQ(p.attackerKingSquare, squareAt(4, 8));
    EXPECT_EQ(p.defenderKingSquare, squareAt(4, 0));
    EXPECT_EQ(p.checkFlags, 0);
    EXPECT_EQ(std::memcmp(setupState.shownMoves[1].entries, &kNullMove, sizeof kNullMove), 0);
    // Best play: every per-ply position is ready; the keys are in the node too.
    for (uint32_t ply = 1; ply < setupState.totalPlies + kPlyMargin; ++ply) {
        EXPECT_NE(setupState.positions[ply], nullptr) << ply;
    }
    // The keys are computed afresh on a copy, so the stored keys of the root stay untouched for
    // the comparison.
    Position full = p;
    keys_full(full);
    EXPECT_EQ(p.board_key, full.board_key);
    // Two keys that were both left at 0 would pass the comparison above.
    EXPECT_NE(p.board_key, 0u);
    EXPECT_EQ(node->board_key, p.board_key);
    EXPECT_EQ(node->hand_key, p.hand_key);
    EXPECT_NE(setupState.proofNumbers, nullptr);
    EXPECT_NE(setupState.disproofNumbers, nullptr);
    EXPECT_TRUE(options.x.T);
}

TEST_F(Setup, HelpPlayRootGoesToThePathTable) {
    ASSERT_EQ(run("H#4!BSK 59OU , 51OU ."), 0) << err;
    const Position& p = root();
    // The index is the low 32 bits of the board key combined with the hand key by exclusive or,
    // cut to 20 bits, so it lies between 0 and 1048575.
    EXPECT_EQ(setupState.rootPathIndex, ((static_cast<uint32_t>(p.board_key) ^ p.hand_key) & 0xFFFFF));
    EXPECT_TRUE(setupState.rootPathDefender);  // H# with an even count: the defender moves first
    // Unlike best play, help play gets neither positions for the later plies nor proof number
    // arrays from the set-up.
    EXPECT_EQ(setupState.positions[1], nullptr);
    EXPECT_EQ(setupState.proofNumbers, nullptr);
    EXPECT_FALSE(options.x.T);
}

// Help play without options switches on the top four bits. HAS and YAS each take the place of one
// of them: with HAS the top bit is gone and 0x08000000 is set instead. If only MHE is named, one
// of the four stays off. Best play drops all four, even when both tables are named, and keeps the
// lower bits as given.
TEST_F(Setup, SearchSwitches) {
    struct SwitchCase {
        const char* text;
        uint32_t given;
        bool mheNamed, myeNamed;
        uint32_t expected;
    } cases[] = {
        {"H#3!BSK 59OU , 51OU .", 0, false, false, 0xF0000000},
        {"H#3!BSK 59OU , 51OU .", kSearchAttackerSearchBit | kSearchAttackerTable, true, false, 0xE0000000},
        {"H#3!BSK 59OU , 51OU .", kSearchHAS, false, false, 0x78000000},
        {"H#3!BSK 59OU , 51OU .", kSearchYAS | kSearchXA, false, false, 0xB4000008},
        {"#3!BSK 59OU , 51OU .", 0xFC000008, true, true, 0x0C000008},
    };
    for (const SwitchCase& c : cases) {
        resetAll();
        options.searchSwitches = c.given;
        options.mheNamed = c.mheNamed;
        options.myeNamed = c.myeNamed;
        ASSERT_EQ(run(c.text), 0) << err;
        EXPECT_EQ(setupState.searchSwitches, c.expected) << std::hex << c.given;
    }
}

// The /M items that switch a table off keep it off through the set-up, which switches the unnamed
// tables on; naming a table later in the same text undoes its switch-off.
TEST_F(Setup, EscapeTableSwitchOffItems) {
    constexpr uint32_t A = kSearchAttackerTable, D = kSearchDefenderTable;
    constexpr uint32_t both = kSearchAttackerSearchBit | kSearchDefenderSearchBit;
    // Naming one table leaves the other off unless it is named too, so "HE-,HE" ends with the
    // attacker's table alone. Switching a table off also withdraws its naming: after "HE,HE-"
    // neither is named, and the defender's table comes on by default. "YE2=5000000" does not count
    // as naming a table.
    struct ItemCase {
        const char* items;
        uint32_t tables;
    } cases[] = {
        {"HE-", D},
        {"9-", D},
        {"YE-", A},
        {"10-", A},
        {"-", 0},
        {"HE-,YE-", 0},
        {"HAS", A | D},
        {"HE-,HE", A},
        {"-,YE", D},
        {"YE-,HE=2000000", A},
        {"HE,HE-", D},
        {"HE-,YE-,HE", A},
        {"YE2=5000000", A | D},
    };
    for (const ItemCase& c : cases) {
        resetAll();
        SCOPED_TRACE(c.items);
        ASSERT_EQ(setM(c.items), 0);
        ASSERT_EQ(run("H#3!BSK 59OU , 51OU ."), 0) << err;
        uint32_t expected = both | c.tables;
        // When an item has set kSearchHAS, that bit replaces the attacker's search bit, so the
        // expected value swaps the two.
        if (options.searchSwitches & kSearchHAS) expected = (expected & ~kSearchAttackerSearchBit) | kSearchHAS;
        EXPECT_EQ(setupState.searchSwitches, expected) << std::hex << setupState.searchSwitches;
    }
}

TEST_F(Setup, ConditionsAppliedToTheKinds) {
    ASSERT_EQ(run("H#3!BSK!NP 59OU , 51OU ."), 0) << err;
    // NP both withdraws the right to promote and marks the kind as forbidden to; ANP, checked
    // next, only withdraws the right. The gold gets no mark under NP.
    EXPECT_FALSE(kindRecord(kPawn)->attributes & kAttrMayPromote);
    EXPECT_TRUE(kindRecord(kPawn)->attributes & kAttrPromotionForbidden);
    EXPECT_FALSE(kindRecord(kGold)->attributes & kAttrPromotionForbidden);

    resetAll();
    ASSERT_EQ(run("H#3!BSK!ANP 59OU , 51OU ."), 0) << err;
    EXPECT_FALSE(kindRecord(kRook)->attributes & kAttrMayPromote);
    EXPECT_FALSE(kindRecord(kRook)->attributes & kAttrPromotionForbidden);

    resetAll();
    ASSERT_EQ(run("H#3!BSK!AF 59OU , 51OU ."), 0) << err;
    EXPECT_FALSE(kindRecord(kPawn)->attributes & kAttrNoDropMate);

    resetAll();
    ASSERT_EQ(run("H#3!BSK!F 59OU , 51OU ."), 0) << err;
    EXPECT_EQ(setupState.dropMateKinds[0], kPawn);
    // kNoKind ends the list when fewer kinds than slots are in use.
    EXPECT_EQ(setupState.dropMateKinds[1], kNoKind);

    resetAll();
    ASSERT_EQ(run("H#3!BSK!NC 59OU , 51OU ."), 0) << err;
    EXPECT_TRUE(root().flags & kFlagNoCapture);
    EXPECT_EQ(moveRules.positionFlags, kFlagNoCapture);
    EXPECT_TRUE(moveRules.attackerMayNotCapture);
    EXPECT_TRUE(moveRules.defenderMayNotCapture);

    resetAll();
    ASSERT_EQ(run("H#3!BSK!HNC 59OU , 51OU ."), 0) << err;
    // The position flag stands for a ban on both sides. A ban on the attacker alone lives in
    // moveRules only, so the root stays unmarked.
    EXPECT_FALSE(root().flags & kFlagNoCapture);
    EXPECT_TRUE(moveRules.attackerMayNotCapture);
    EXPECT_FALSE(moveRules.defenderMayNotCapture);
}

// Rules that only fairy kinds reach, checked on a prepared problem.
class SetupFairy : public Setup {
  protected:
    void prepare() {
        // Has to come first, so that starting the problem cannot wipe the fields set below it. The
        // tests then add their own pieces and conditions.
        problem.beginProblem();
        problem.stipulation = kStipHelpMate;
        problem.conditions = kCondBsk;
        problem.moveCount = 3;
        problem.position.board[squareAt(4, 8)] = kOwnerAttacker | kKing;
        problem.position.board[squareAt(4, 0)] = kOwnerDefender | kKing;
    }
    void makeFairy(int kind, uint32_t attributes) {
        PieceKind* record = kindRecord(kind);
        // Replaces the kind's attributes instead of adding to them. The template slots follow the
        // order of the kinds, so kFairy1 uses kFirstSlotTemplate and the next kind the slot after
        // it.
        record->attributes = kAttrInUse | kAttrOrdinary | attributes;
        record->templateIndex = static_cast<int16_t>(kFirstSlotTemplate + kind - kFairy1);
    }
};

TEST_F(SetupFairy, NeutralPiecesOnlyInHelpPlay) {
    prepare();
    problem.hasNeutral = true;
    ::testing::internal::CaptureStderr();
    // One capture spans both checks, so the single message expected at the end also shows that
    // this first one printed nothing.
    EXPECT_EQ(checkProblemPieces(), 0);
    problem.stipulation = kStipMate;
    EXPECT_EQ(checkProblemPieces(), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), refusal("最善系では、中立駒は未サポート"));
}

TEST_F(SetupFairy, ThreeSwallowsInAColumn) {
    prepare();
    makeFairy(kFairy1, kAttrHoldable | kAttrTwoPerColumn);
    problem.position.board[squareAt(2, 3)] = kOwnerAttacker | kFairy1;
    problem.position.board[squareAt(2, 5)] = kOwnerAttacker | kFairy1;
    problem.position.board[squareAt(2, 7)] = kOwnerDefender | kFairy1;  // the other side's: allowed
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(checkBoardRules(), 0);
    // The attacker now has three in the column, on ranks 4, 6 and 7; before this it had two, since
    // the defender's piece on rank 8 is not counted with them.
    problem.position.board[squareAt(2, 6)] = kOwnerAttacker | kFairy1;
    EXPECT_EQ(checkBoardRules(), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), refusal("三燕"));
}

TEST_F(SetupFairy, ACopiedPawnCountsAsAPawnInItsColumn) {
    prepare();
    makeFairy(kFairy1, kAttrHoldable | kAttrOnePerColumn);
    // With an origin of 1 the fairy piece and the real pawn are counted together, which makes two
    // in the column. With -1 each is counted on its own and the same board passes.
    pieceCatalogue[kFirstSlotTemplate].origin = 1;  // the slot was copied from 歩
    problem.position.board[squareAt(2, 3)] = kOwnerAttacker | kFairy1;
    problem.position.board[squareAt(2, 6)] = kOwnerAttacker | kPawn;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(checkBoardRules(), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), refusal("二歩"));
    pieceCatalogue[kFirstSlotTemplate].origin = -1;
    EXPECT_EQ(checkBoardRules(), 0);  // a piece of its own
}

TEST_F(SetupFairy, AtMostTwoDropMateKinds) {
    prepare();
    problem.conditions |= kCondDropMate;
    makeFairy(kFairy1, kAttrHoldable | kAttrNoDropMate);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(checkBoardRules(), 0);
    EXPECT_EQ(setupState.dropMateKinds[0], kPawn);
    EXPECT_EQ(setupState.dropMateKinds[1], kFairy1);
    // The list has two slots, already taken by the pawn and the first fairy kind, so a third kind
    // has to be refused.
    makeFairy(kFairy1 + 1, kAttrHoldable | kAttrNoDropMate);
    EXPECT_EQ(checkBoardRules(), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), refusal("打歩詰対象駒３種以上"));
}

TEST_F(Setup, MemoryLimits) {
    MemoryStatus status;
    ASSERT_TRUE(queryMemoryStatus(status));
    options.memoryReserve = 1048576;
    ASSERT_EQ(run("H#3!BSK 59OU , 51OU ."), 0) << err;
    EXPECT_EQ(setupState.memoryTotal, status.total);
    EXPECT_EQ(setupState.moveLimit, status.total - 1048576);
    EXPECT_EQ(pools.moveLimit, setupState.moveLimit);
    // Free memory changes between two queries, so the limit is compared with the value the set-up
    // stored, not with the status read above.
    EXPECT_EQ(pools.generalLimit, setupState.memoryAvailable);
    EXPECT_EQ(out.find("搭載メモリ："), std::string::npos);

    resetAll();
    options.memoryReserve = 1048576;
    options.x.M = true;
    ASSERT_EQ(run("H#3!BSK 59OU , 51OU ."), 0) << err;
    // With this switch the general limit comes from the installed memory less the reserve, instead
    // of from the free memory.
    EXPECT_EQ(pools.generalLimit, status.total - 1048576);
    char expected[64];
    char text[kCountTextSize];
    // Rounded up to whole megabytes: 8000000000 bytes are 7629.4 and show as 7630. The reserve is
    // exactly one megabyte, so the limit line shows one less, 7629.
    uint64_t megabytes = (status.total + 1048575) / 1048576;
    std::snprintf(expected, sizeof expected, "搭載メモリ：%7sMB\n", formatCount(megabytes, text));
    size_t at = out.find(expected);
    ASSERT_NE(at, std::string::npos) << out;
    // Searching from the first line's place also checks the order of the lines. The amount of free
    // memory is not compared, as it varies from moment to moment.
    size_t limitLine = out.find("使用制限値：", at);
    ASSERT_NE(limitLine, std::string::npos);
    EXPECT_NE(out.find("空きメモリ：", at), std::string::npos);
    std::snprintf(expected, sizeof expected, "使用制限値：%7sMB\n\n", formatCount(megabytes - 1, text));
    EXPECT_EQ(out.compare(limitLine, std::strlen(expected), expected), 0) << out.substr(limitLine, 40);
}

TEST_F(Setup, TheProblemIsEchoed) {
    ASSERT_EQ(run("H#3!BSK 59OU , 51OU ."), 0) << err;
    EXPECT_NE(out.find("協力詰"), std::string::npos) << out;
}

}  // namespace
}  // namespace tavon
