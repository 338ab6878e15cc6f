// Solution records and annotations on proof trees built by hand: the main-line choice, every
// annotation kind with its move text, the order of the annotation lines, and the listing of the
// records without an annotation.
#include "analysis/solution_records.h"

#include "analysis/solution_listing.h"
#include "analysis/solution_tree.h"
#include "analysis_fixture.h"

namespace tavon::test {
namespace {

using Move = std::vector<MoveEntry>;
using Line = std::vector<Move>;

const Move S23 = simpleMove(kSilver, 34, 23);                   // 23銀<34
const Move S23p = simpleMove(kSilver, 34, 23, kEntryPromotes);  // 23銀成<34
const Move K23 = simpleMove(kKing, 12, 23);                     // the king takes on 23
const Move K13 = simpleMove(kKing, 12, 13);
const Move K11 = simpleMove(kKing, 12, 11);
const Move K13from23 = simpleMove(kKing, 23, 13);
const Move K12from11 = simpleMove(kKing, 11, 12);
const Move G22 = simpleMove(kGold, 0, 22);
const Move G14 = simpleMove(kGold, 0, 14);
const Move G24 = simpleMove(kGold, 0, 24);
const Move G21 = simpleMove(kGold, 0, 21);

class SolutionRecords : public AnalysisTest {
  protected:
    // Adds a mate line below the root: nodes of equal moves are shared with earlier lines, every
    // node is proven, its keys those of its position, its length the rest of the first line
    // through it.
    void addLine(const Line& line) {
        Node* node = setupState.root;
        node->proof = 0;
        node->disproof = PN_INFINITY;
        if (node->length == kLengthUnknown) node->length = uint16_t(line.size());
        Position parent = *setupState.positions[0];
        for (size_t k = 1; k <= line.size(); ++k) {
            const Move& move = line[k - 1];
            Node* child = node->first_child;
            Node* last = nullptr;
            for (; child; last = child, child = child->next_sibling)
                if (std::memcmp(child->move, move.data(), sizeof(MoveEntry) * move.size()) == 0) break;
            Position position;
            if (!child) {
                child = node_alloc(0);
                MoveBlock* block = move_block_alloc(int(move.size()));
                std::memcpy(block, move.data(), sizeof(MoveEntry) * move.size());
                child->move = block;
                child->ply = uint16_t(k);
                child->proof = 0;
                child->disproof = PN_INFINITY;
                child->length = uint16_t(line.size() - k);
                (last ? last->next_sibling : node->first_child) = child;
            }
            auto* entries = const_cast<MoveEntry*>(child->move);
            if (attackerToMoveAt(int(k) - 1))
                replayAttackerMove(&parent, entries, &position);
            else
                replayDefenderMove(&parent, entries, &position);
            keys_step(parent, position);
            child->board_key = position.board_key;
            child->hand_key = position.hand_key;
            parent = position;
            node = child;
        }
    }

    void build(const std::vector<Line>& lines) {
        for (const Line& line : lines) addLine(line);
        analysis.deepest_ply = deepestMatePly(setupState.root);
    }

    // The annotation lines as the output file receives them.
    std::string annotationText() {
        FILE* out = openOutputFile();
        console([] { print_annotations(); });
        std::string text = fileText(out);
        std::fclose(out);
        file = nullptr;
        options.outputFile = nullptr;
        return text;
    }

    void classify() {
        console([] {
            collect_records(setupState.root, 0);
            classify_records(0);
        });
    }

    // The indices of the records that the listing prints.
    std::vector<int> listed() {
        std::vector<int> indices;
        for (int i = 0; i <= solutionRecords.last; ++i) {
            const SolutionRecord& r = solutionRecords.records[i];
            if (!(r.status & kRecordEarlierPass) && !(r.marks & kAnnotateKinds)) indices.push_back(i);
        }
        return indices;
    }

    const SolutionRecord& record(int i) { return solutionRecords.records[i]; }
};

// The main line m of every case is the first line; it is the only one listed.
TEST_F(SolutionRecords, EveryAnnotationKindWithItsMoveText) {
    const Line m5 = {S23, K23, G22, K13from23, G14};
    const Line m3 = {S23, K13, G14};
    struct Case {
        const char* name;
        const char* problem;
        std::vector<Line> lines;
        std::string expected;
    } cases[] = {
        // Promoting or not at ply 1; the defender's capture makes both lines meet at ply 2.
        {"promotion",
         "#5!BSK 59OU 34GI +KI2, 12OU + .",
         {m5, {S23p, K23, G22, K13from23, G14}},
         "非限定：1手目〔23銀成<34〕成生\n\n"},
        // The defender's other reply at ply 2 leads elsewhere: a variation.
        {"variation",
         "#5!BSK 59OU 34GI +KI2, 12OU + .",
         {m5, {S23, K11, G21, K12from11, G22}},
         "変化：2手目〔11玉<12〕以下\n\n"},
        // Another first move of the attacker mates too: a cook.
        {"cook",
         "#5!BSK 59OU 34GI +KI2, 12OU + .",
         {m5, {G22, K13, S23, simpleMove(kKing, 13, 12), G21}},
         "余詰：1手目〔22金打〕以下\n\n"},
        // Only the last two moves differ.
        {"last two", "#3!BSK 59OU 34GI +KI2, 12OU + .", {m3, {S23, K11, G21}}, "最終手前変化〔11玉<12〕\n\n"},
        // Only the mating move differs.
        {"last move", "#3!BSK 59OU 34GI +KI2, 12OU + .", {m3, {S23, K13, G24}}, "最終手余詰〔24金打〕\n\n"},
    };
    for (Case& c : cases) {
        setUpProblem(c.problem);
        build(c.lines);
        classify();
        ASSERT_EQ(solutionRecords.last, 1) << c.name;
        EXPECT_EQ(listed(), std::vector<int>{0}) << c.name;
        EXPECT_EQ(annotationText(), c.expected) << c.name;
    }
}

TEST_F(SolutionRecords, CaptureOrderMeetsAgainAtOnce) {
    // Two golds reach 23 and 13 either way round: the same position after the first move.
    setUpProblem("#3!BSK 59OU 33KI 24KI +KI, 12OU + .");
    const Line m = {compoundMove(kGold, {{33, 23}, {24, 13}}), simpleMove(kKing, 12, 13), G14};
    const Line j = {compoundMove(kGold, {{24, 23}, {33, 13}}), simpleMove(kKing, 12, 13), G14};
    build({m, j});
    classify();
    EXPECT_EQ(listed(), std::vector<int>{0});
    EXPECT_EQ(annotationText(), "非限定：1手目〔(23金<24,13金<33)〕獲順\n\n");
}

TEST_F(SolutionRecords, InterposedDropsMergeLargerKindFirst) {
    // Three interpositions on 22 at ply 2, each leading to its own end: the two variations print
    // as one line, the larger kind code first.
    setUpProblem("#5!BSK 34GI 43HI +KI2, 12OU + .");
    const Move R32 = simpleMove(kRook, 43, 32);
    const Line m = {R32, simpleMove(kPawn, 0, 22), S23, K11, G21};
    const Line lance = {R32, simpleMove(kLance, 0, 22), S23, K13, G14};
    const Line knight = {R32, simpleMove(kKnight, 0, 22), S23, K13, G24};
    build({m, lance, knight});
    classify();
    EXPECT_EQ(listed(), std::vector<int>{0});
    EXPECT_EQ(annotationText(), "変化：2手目〔22[桂香]打〕以下\n\n");
}

TEST_F(SolutionRecords, MainLineIsTheSimplestFinalWithoutLeftoverPieces) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        Line main;
    } cases[] = {
        // The first line leaves a gold in hand; the second uses both.
        {"leftover", {{S23, K13, G14}, {G22, K13, G14}}, {G22, K13, G14}},
        // Equal hands: the final with fewer pieces (the silver was taken) wins.
        {"fewer pieces", {{S23, K13, G14}, {S23, K23, G22}}, {S23, K23, G22}},
        // Equal pieces: the smaller rectangle wins.
        {"smaller area", {{S23, K13, G14}, {S23, K13, simpleMove(kGold, 0, 33)}}, {S23, K13, simpleMove(kGold, 0, 33)}},
    };
    for (Case& c : cases) {
        setUpProblem(std::string(c.name) == "leftover" ? "#3!BSK 34GI +KI2, 12OU + ." : "#3!BSK 34GI +KI, 12OU + .");
        build(c.lines);
        classify();
        ASSERT_EQ(listed().size(), 1u) << c.name;
        const SolutionRecord& main = record(listed()[0]);
        EXPECT_EQ(mainRecordIndex(), 0) << c.name;
        EXPECT_EQ(listed()[0], 0) << c.name;
        for (size_t k = 1; k <= c.main.size(); ++k) {
            const MoveEntry& move = *recordNode(main, int(k))->move;
            const MoveEntry& want = c.main[k - 1][0];
            EXPECT_TRUE(move.kind == want.kind && move.from == want.from && move.to == want.to)
                << c.name << " ply " << k;
        }
    }
}

TEST_F(SolutionRecords, CompareMovesLevels) {
    setUpProblem("#3!BSK 59OU 34GI 33KI 24KI +KI2, 12OU + .");
    build({{S23, K13, G14},
           {S23p, K13, G14},
           {G22, K13, G14},
           {simpleMove(kGold, 33, 23), K13, G14},
           {simpleMove(kGold, 24, 23), K13, G14},
           {simpleMove(kSilver, 0, 22), K13, G14}});
    console([] { collect_records(setupState.root, 0); });
    ASSERT_EQ(solutionRecords.last, 5);
    struct Case {
        int a, b, ply, answer;
    } cases[] = {
        {0, 0, 1, 0}, {0, 1, 1, 1},  // promotion only
        {2, 5, 1, 2},                // the same squares, another kind
        {3, 4, 1, 3},                // the same kind from another origin
        {0, 2, 1, 4}, {0, 1, 2, 0},  // different moves; equal replies
        {0, 1, 4, 0},                // both lines over
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare_moves(record(c.a), record(c.b), c.ply), c.answer) << c.a << "/" << c.b << "@" << c.ply;
    EXPECT_EQ(nonUniqueKind(1), kAnnotatePromotion);
    EXPECT_EQ(nonUniqueKind(4), kAnnotateRejoins);
}

TEST_F(SolutionRecords, OneLineAndOnePlyTreesAreNotAnnotated) {
    setUpProblem("#3!BSK 59OU 34GI +KI2, 12OU + .");
    build({{S23, K13, G14}});
    classify();
    EXPECT_EQ(listed(), std::vector<int>{0});
    EXPECT_EQ(solutionRecords.lastAnnotation, -1);

    setUpProblem("#1!BSK 59OU 34GI +KI2, 12OU + .");
    build({{G22}, {G14}});
    classify();
    EXPECT_EQ(solutionRecords.last, 1);
    EXPECT_EQ(solutionRecords.lastAnnotation, -1);
    EXPECT_EQ(listed().size(), 2u);
}

TEST_F(SolutionRecords, ListingPrintsEachUnannotatedRecordAfterTheProblemLineInAQuietFile) {
    setUpProblem("#3!BSK 59OU 34GI +KI2, 12OU + .");
    build({{S23, K13, G14}, {S23, K11, G21}, {S23, K13, G24}});
    options.noEcho = true;
    FILE* out = openOutputFile();
    console([] { list_solutions(setupState.root, 0); });
    EXPECT_EQ(runCounters.solution_count, 1u);
    EXPECT_EQ(fileText(out), ruleText() + "23銀生<34 13玉<12 14金打 まで 3手 駒余り 金\n");
    // Annotation lines are messages: a quiet file receives none.
    EXPECT_EQ(annotationText(), "");
    for (int k = 0; k <= solutionRecords.lastAnnotation; ++k)
        solutionRecords.annotations[k].kind &= ~kAnnotationPrinted;
    options.noEcho = false;
    EXPECT_EQ(annotationText(), "最終手前変化〔11玉<12〕\n最終手余詰〔24金打〕\n\n");
}

TEST_F(SolutionRecords, AnEqualAnnotationIsAddedOnce) {
    setUpProblem("#5!BSK 59OU 34GI +KI2, 12OU + .");
    // Two variations after the same reply at ply 2: one entry.
    build({{S23, K23, G22, K13from23, G14}, {S23, K11, G21, K12from11, G22}, {S23, K11, G22, K12from11, G14}});
    classify();
    EXPECT_EQ(solutionRecords.lastAnnotation, 0);
    EXPECT_EQ(annotationText(), "変化：2手目〔11玉<12〕以下\n\n");
    // Printed entries are not printed again.
    EXPECT_EQ(annotationText(), "");
}

}  // namespace
}  // namespace tavon::test
