#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/process_state.h"
#include "frame/options.h"
#include "console/platform.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "pieces/environment.h"
#include "pieces/tables.h"
#include "base/position.h"
#include "problem/writer.h"
#include "search/pools.h"

namespace tavon {
namespace {

class Definition : public ::testing::Test {
  protected:
    Position savedTemplate;
    uint8_t savedRunMode;
    void SetUp() override {
        connectLayers();
        savedTemplate = emptyTemplate;
        savedRunMode = options.runMode;
        options.runMode = 8;  // no move tables: only the definitions are looked at here
        catalogueState.reset();
        definitionState.reset();
        installStandardKinds();
        environment.reset();
    }
    void TearDown() override {
        definitionState.reset();
        catalogueState.reset();
        installStandardKinds();
        emptyTemplate = savedTemplate;
        options.runMode = savedRunMode;
        environment.reset();
        pools.moveUnitSize = 1;  // an environment file read here sized the move pool
    }
    // Runs a definition and answers what it wrote on the error stream.
    static std::string errorsOf(int (*define)(int, const char*, const char*), int slot, const char* text,
                                int* result = nullptr) {
        testing::internal::CaptureStderr();
        int r = define(slot, text, text);
        std::string written = testing::internal::GetCapturedStderr();
        if (result) *result = r;
        return written;
    }
    static const PieceTemplate& slotEntry(int slot) {
        return pieceCatalogue[kindRecord(slotKind(slot))->templateIndex];
    }
};

std::vector<std::pair<int, int>> vectorsOf(const MoveVector* list, std::vector<int>* limits = nullptr) {
    std::vector<std::pair<int, int>> out;
    for (; list->dx != 0 || list->dy != 0 || list->limit != 0; ++list) {
        out.emplace_back(list->dx, list->dy);
        if (limits) limits->push_back(list->limit);
    }
    return out;
}

std::vector<int> holdableKinds() {
    std::vector<int> out;
    for (const uint8_t* k = HoldableKinds; *k != 255; ++k) out.push_back(*k);
    return out;
}

TEST_F(Definition, CopyOfTheKnight) {
    int result = -1;
    EXPECT_EQ(errorsOf(defineFairyPiece, 1, "F1=KN", &result), "");
    EXPECT_EQ(result, 0);
    const PieceKind* kind = kindRecord(kFairy1);
    ASSERT_TRUE(hasAttr(kind, kAttrInUse));
    EXPECT_EQ(kind->templateIndex, 170);
    const PieceTemplate& t = slotEntry(1);
    EXPECT_STREQ(t.names[0], "騎");
    EXPECT_STREQ(t.names[1], "KN");
    EXPECT_EQ(t.names[2], nullptr);
    EXPECT_EQ(t.origin, 25);
    EXPECT_EQ(t.attributes, 0x41000004u);  // ordinary, holdable, a copy
    EXPECT_STREQ(kind->name, "Knight［(1,2)-Leaper］");
    EXPECT_EQ(vectorsOf(t.attackerLeaps), vectorsOf(pieceCatalogue[25].attackerLeaps));
    EXPECT_EQ(vectorsOf(t.defenderLeaps), vectorsOf(pieceCatalogue[25].defenderLeaps));
    EXPECT_EQ(kind->moveFlags, 0x80000000u);
    EXPECT_EQ(kind->reach, 2);
    EXPECT_STREQ(PieceLabel(kFairy1), "騎");
    EXPECT_STREQ(PieceLabel(kOwnerAttacker | kFairy1), " 騎");
    EXPECT_STREQ(PieceLabel(kOwnerDefender | kFairy1), "v騎");
    EXPECT_EQ(holdableKinds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(templateMoveText(170), nullptr);
    EXPECT_EQ(fairyReplacementCount(), 0);
}

TEST_F(Definition, SameFaceReplacesAStandardPair) {
    std::string errors = errorsOf(defineFairyPiece, 1, "F1=GI:歩");
    EXPECT_EQ(errors, "☆☆  標準駒「歩/と」を指定されたフェアリー駒に置き換えます...\n");
    EXPECT_FALSE(hasAttr(kindRecord(kPawn), kAttrInUse));
    EXPECT_FALSE(hasAttr(kindRecord(kTokin), kAttrInUse));
    EXPECT_TRUE(hasAttr(kindRecord(kFairy1), kAttrInUse));
    EXPECT_EQ(holdableKinds(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(fairyReplacementCount(), 1);
    // A standard kind without a promoted form is named alone.
    errors = errorsOf(defineFairyPiece, 2, "F2=KN:金");
    EXPECT_EQ(errors, "☆☆  標準駒「金」を指定されたフェアリー駒に置き換えます...\n");
    EXPECT_EQ(fairyReplacementCount(), 2);
}

TEST_F(Definition, CopyOfThePawnGetsItsPromotedFormCompleted) {
    errorsOf(defineFairyPiece, 1, "F1=FU");
    const PieceKind* base = kindRecord(kFairy1);
    EXPECT_TRUE(base->attributes & kAttrPromotionPending);
    EXPECT_FALSE(base->attributes & kAttrMayPromote);
    EXPECT_TRUE(base->attributes & kAttrOnePerColumn);  // the rule bits come along
    EXPECT_EQ(completeFairyDefinitions(), 0);
    EXPECT_TRUE(base->attributes & kAttrMayPromote);
    EXPECT_FALSE(base->attributes & kAttrPromotionPending);
    const PieceKind* promoted = kindRecord(kPromotedFairy1);
    ASSERT_TRUE(hasAttr(promoted, kAttrInUse | kAttrPromoted));
    EXPECT_STREQ(pieceCatalogue[promoted->templateIndex].names[0], "と");
    EXPECT_STREQ(pieceCatalogue[promoted->templateIndex].names[1], "TO");
    EXPECT_EQ(pieceCatalogue[promoted->templateIndex].origin, 9);
    EXPECT_TRUE(promoted->attributes & kAttrHoldable);  // "@@H": the base may be held
    // Nothing is left to complete.
    EXPECT_EQ(completeFairyDefinitions(), 0);
}

TEST_F(Definition, OwnPieceAskingForAPromotionThatNobodyGives) {
    EXPECT_EQ(errorsOf(defineFairyPiece, 1, "F1=F1@P{+0-1}"), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(completeFairyDefinitions(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/EFPオプションエラー：成駒未指定...\n");
}

TEST_F(Definition, CompletedPromotedFormRefusedWithItsOwnText) {
    // Slot 2 holds と already: the promoted form slot 1 asks for has the face of another slot.
    errorsOf(defineFairyPiece, 2, "F2=TO");
    errorsOf(defineFairyPiece, 1, "F1=FU");
    testing::internal::CaptureStderr();
    EXPECT_EQ(completeFairyDefinitions(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/EPPオプションエラー：同駒面...\n/EPP=TO@@H\n");
    EXPECT_FALSE(hasAttr(kindRecord(kPromotedFairy1), kAttrInUse));
    // A neutral slot names the promoted piece as a neutral one.
    errorsOf(defineFairyPiece, 3, "F3=NKE");
    testing::internal::CaptureStderr();
    EXPECT_EQ(completeFairyDefinitions(), -1);  // slot 1 is still refused first
    testing::internal::GetCapturedStderr();
    clearFairySlot(1);
    EXPECT_EQ(completeFairyDefinitions(), 0);
    EXPECT_STREQ(pieceCatalogue[promotedSlotTemplate(3)].names[0], "n圭");
    EXPECT_STREQ(pieceCatalogue[promotedSlotTemplate(3)].names[1], "NNK");
}

TEST_F(Definition, StarItemWithTheSlotsDefaultCode) {
    EXPECT_EQ(errorsOf(defineFairyPiece, 2, "F2=F*{*12}"), "");
    const PieceTemplate& t = slotEntry(2);
    EXPECT_STREQ(t.names[0], "弐");
    EXPECT_STREQ(t.names[1], "F2");
    using Vs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(vectorsOf(t.attackerLeaps), (Vs{{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {2, -1}, {2, 1}, {1, -2}, {1, 2}}));
    // The defender's vectors negate both components, in the same order.
    EXPECT_EQ(vectorsOf(t.defenderLeaps), (Vs{{2, 1}, {2, -1}, {1, 2}, {1, -2}, {-2, 1}, {-2, -1}, {-1, 2}, {-1, -2}}));
    EXPECT_TRUE(vectorsOf(t.attackerRides).empty());
    EXPECT_EQ(t.moveFlags, 0x80000000u);
    EXPECT_STREQ(templateMoveText(171), "*12");
    EXPECT_EQ(t.origin, -1);
}

TEST_F(Definition, MoveItems) {
    struct Case {
        const char* text;
        std::vector<std::pair<int, int>> leaps, rides;
        std::vector<int> rideLimits;
        uint32_t moveFlags;
    } cases[] = {
        {"F1=XY{+0-1R2}", {}, {{0, -1}}, {2}, 0x00800000},
        {"F1=XY{+0-1L|-1+0R|+1+0R8}", {{0, -1}}, {{-1, 0}, {1, 0}}, {0, 8}, 0x80800000},
        {"F1=XY{+1-5}", {{1, -5}}, {}, {}, 0x90000000},
        {"F1=XY{*11R3}", {}, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}, {3, 3, 3, 3}, 0x00800000},
        {"F1=XY{*02}", {{-2, 0}, {0, -2}, {0, 2}, {2, 0}}, {}, {}, 0x80000000},
        // Commas and blanks are dropped, "_" items ignored, equal vectors kept once.
        {"F1=XY{+0-1,|_+5+5| +0-1}", {{0, -1}}, {}, {}, 0x80000000},
        // A leap has no ride limit: the Knight's leaps borrowed over the same leaps are kept once.
        {"F1=XY{*12|=KN}",
         {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {2, -1}, {2, 1}, {1, -2}, {1, 2}},
         {},
         {},
         0x80000000},
        // "=" borrows every vector and the move flags of a catalogue piece.
        {"F1=XY{=KE|+0-1R}", {{-1, -2}, {1, -2}}, {{0, -1}}, {0}, 0x80800000},
        {"F1=XY{=飛}", {}, {{-1, 0}, {0, -1}, {0, 1}, {1, 0}}, {0, 0, 0, 0}, 0x00800000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clearFairySlot(1);
        ASSERT_EQ(errorsOf(defineFairyPiece, 1, c.text), "");
        const PieceTemplate& t = slotEntry(1);
        std::vector<int> limits;
        EXPECT_EQ(vectorsOf(t.attackerLeaps), c.leaps);
        EXPECT_EQ(vectorsOf(t.attackerRides, &limits), c.rides);
        EXPECT_EQ(limits, c.rideLimits);
        EXPECT_EQ(t.moveFlags, c.moveFlags);
        EXPECT_STREQ(t.names[1], "XY");
    }
}

TEST_F(Definition, EveryRefusalOfASlotDefinition) {
    struct Case {
        int slot;
        const char* text;
        const char* word;
    } cases[] = {
        {1, "F1=", "定義文字列なし"},
        {1, "F1=P1", "駒字不備"},
        {1, "F1=XX", "移動ベクトル不明"},
        {2, "F2=KN`Knight", "駒名称不備"},
        {1, "F1=ABCD", "対象駒不備"},
        {1, "F1=KN@Z", "駒属性不備"},
        {1, "F1=KN@RU", "王属性・不滅属性排他"},
        {1, "F1=KN@N/XY", "中立駒字不備"},
        {1, "F1=KN@N/ABC", "中立駒字不備"},
        {1, "F1=KN/1X", "駒字不備"},
        {1, "F1=KN:A", "駒面不備"},
        {1, "F1=KN@N:騎", "中立駒面不備"},
        {1, "F1=XY{+0-1", "移動ベクトル不備"},
        {1, "F1=KN#1A", "駒数不備"},
        {1, "F1=XY{=QQ}", "移動ベクトル流用駒未登録"},
        {1, "F1=XY{=DU}", "移動ベクトル不備－不動駒不可"},
        {1, "F1=XY{0-1}", "移動ベクトル値符号不備"},
        {1, "F1=XY{+9-1}", "移動ベクトル値不備"},
        {1, "F1=XY{+0*1}", "移動ベクトル値不備"},
        {1, "F1=XY{+0+0}", "移動ベクトル値不備"},
        {1, "F1=XY{+0-1S}", "移動ベクトル種類不備－L/S/R/H/C/P/J/K以外"},
        {1, "F1=XY{*12S}", "移動ベクトル種類不備－L/S/R/H/C/P/J/K以外"},
        {1, "F1=XY{+0-1L2}", "移動ベクトル種類不備"},
        {1, "F1=XY{+0-1R9}", "移動ベクトル値不備－限定走り"},
        {1, "F1=XY{+0-1R1}", "移動ベクトル値不備－限定走り"},
        {1, "F1=XY{*00}", "移動ベクトル不備"},
        {1, "F1=XY{*1A}", "移動ベクトル形式不備"},
        {1, "F1=XY{*12Z}", "移動ベクトル種類不備"},
        {1, "F1=XY{*12R2X}", "移動ベクトル種類不備"},
        {1, "F1=XY{+0-1R|+0-1R2}", "移動ベクトル不備－同ベクトル値で異なる有効距離"},
        {1, "F1=XY{+0-1|+0-1R}", "移動ベクトル不備－跳びと走りとで同じベクトル値"},
        {1, "F1=XY{+1-2R|=NR}", "移動ベクトル不備－同ベクトル値で異有効距離"},
        {1, "F1=XY{+0-1|=KY}", "移動ベクトル不備－跳び・走りで同ベクトル値"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int result = 0;
        std::string errors = errorsOf(defineFairyPiece, c.slot, c.text, &result);
        const char letter = c.slot == 1 ? 'P' : char('0' + c.slot);
        EXPECT_EQ(errors, std::string("/EF") + letter + "オプションエラー：" + c.word + "...\n" + c.text + "\n");
        EXPECT_EQ(result, -1);
        // A refused definition leaves the slot undefined and its template as it was.
        EXPECT_FALSE(hasAttr(kindRecord(slotKind(c.slot)), kAttrInUse));
        EXPECT_STREQ(pieceCatalogue[slotTemplate(c.slot)].names[0], builtInTemplate(slotTemplate(c.slot)).names[0]);
        EXPECT_EQ(pieceCatalogue[slotTemplate(c.slot)].attributes, 0x41000000u);
    }
}

TEST_F(Definition, RefusalsAroundDefinedSlots) {
    errorsOf(defineFairyPiece, 1, "F1=KN");
    EXPECT_EQ(errorsOf(defineFairyPiece, 1, "F1=NR"), "/EFPオプションエラー：既指定...\nF1=NR\n");
    // Two slots with the same face: the second is refused and left undefined.
    EXPECT_EQ(errorsOf(defineFairyPiece, 2, "F2=NR:騎"), "/EF2オプションエラー：同駒面...\nF2=NR:騎\n");
    EXPECT_FALSE(hasAttr(kindRecord(slotKind(2)), kAttrInUse));
    // A promoted form needs a promotable base.
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 1, "P1=TO"), "/EPPオプションエラー：生駒未定義...\nP1=TO\n");
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 3, "P3=TO"), "/EP3オプションエラー：生駒未定義...\nP3=TO\n");
    errorsOf(defineFairyPiece, 3, "F3=XY@P{+0-1}");
    // The promoted form's own messages, the parser's included, name "/EP" and the slot.
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 3, "P3="), "/EP3オプションエラー：定義文字列なし...\nP3=\n");
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 3, "P3=TO@Z"), "/EP3オプションエラー：駒属性不備...\nP3=TO@Z\n");
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 3, "P3=XX{+0-1R9}"),
              "/EP3オプションエラー：移動ベクトル値不備－限定走り...\nP3=XX{+0-1R9}\n");
    // Slot templates are the bases of promoted forms, never their copies.
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 3, "P3=XY"), "/EP3オプションエラー：駒字不備...\nP3=XY\n");
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 3, "P3=P3"), "/EP3オプションエラー：移動ベクトル不明...\nP3=P3\n");
    // A refused promoted form leaves the base asking for one.
    EXPECT_EQ(kindRecord(kFairy1 + 2)->attributes & (kAttrMayPromote | kAttrPromotionPending), kAttrPromotionPending);
    // Another slot's template is copied, not written over; as a slot template it needs moves.
    EXPECT_EQ(errorsOf(defineFairyPiece, 4, "F4=XY"), "/EF4オプションエラー：移動ベクトル不明...\nF4=XY\n");
    EXPECT_EQ(errorsOf(defineFairyPiece, 4, "F4=XY:傑{+1+1}"), "");
    EXPECT_EQ(slotEntry(4).origin, 172);
    EXPECT_STREQ(slotEntry(3).names[1], "XY");
    EXPECT_EQ(vectorsOf(slotEntry(3).attackerLeaps).size(), 1u);
    EXPECT_EQ(vectorsOf(slotEntry(4).attackerLeaps).size(), 1u);
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 3, "P3=TKT"), "");
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 3, "P3=PRY"), "/EP3オプションエラー：既指定...\nP3=PRY\n");
}

TEST_F(Definition, PromotedOwnTemplateTakesTheBasesHoldability) {
    errorsOf(defineFairyPiece, 1, "F1=XY@@RP{+0-1}");  // royal: not holdable
    EXPECT_EQ(errorsOf(definePromotedFairyPiece, 1, "P1=P*{*01}"), "");
    const PieceKind* promoted = kindRecord(kPromotedFairy1);
    EXPECT_FALSE(promoted->attributes & kAttrHoldable);
    EXPECT_TRUE(promoted->attributes & kAttrPromoted);
    EXPECT_STREQ(pieceCatalogue[176].names[0], "①");
    EXPECT_STREQ(pieceCatalogue[176].names[1], "P1");
    EXPECT_EQ(vectorsOf(pieceCatalogue[176].attackerLeaps).size(), 4u);
    EXPECT_FALSE(isHoldableKindListed(kFairy1));
}

TEST_F(Definition, AttributesCodesAndNames) {
    // "@@" drops the copied holdability; the name keeps its case; the count sets the set size.
    EXPECT_EQ(errorsOf(defineFairyPiece, 1, "F1=KN@@U/KX:駆`My Knight`#3"), "");
    const PieceKind* kind = kindRecord(kFairy1);
    EXPECT_EQ(kind->attributes & (kAttrHoldable | kAttrIndestructible), kAttrIndestructible);
    EXPECT_STREQ(kind->name, "My Knight");
    EXPECT_STREQ(slotEntry(1).names[0], "駆");
    EXPECT_STREQ(slotEntry(1).names[1], "KX");
    EXPECT_EQ(slotEntry(1).standardCount, 3);
    EXPECT_EQ(standardCount(kFairy1), 3);
    EXPECT_EQ(emptyTemplate.defenderHand[kFairy1], 0);  // indestructible and not held
    EXPECT_FALSE(isHoldableKindListed(kFairy1));

    // A holdable piece with a count starts in the defender's default hand.
    EXPECT_EQ(errorsOf(defineFairyPiece, 2, "F2=NR#2"), "");
    EXPECT_EQ(emptyTemplate.defenderHand[kFairy1 + 1], 2);
    EXPECT_TRUE(isHoldableKindListed(kFairy1 + 1));

    // A face as the key gives the copy that face and the entry's code.
    EXPECT_EQ(errorsOf(defineFairyPiece, 3, "F3=駱"), "");
    EXPECT_STREQ(slotEntry(3).names[0], "駱");
    EXPECT_STREQ(slotEntry(3).names[1], "CM");

    // Clearing gives the slot back in its first state.
    clearFairySlot(2);
    EXPECT_FALSE(hasAttr(kindRecord(kFairy1 + 1), kAttrInUse));
    EXPECT_EQ(emptyTemplate.defenderHand[kFairy1 + 1], 0);
    EXPECT_FALSE(isHoldableKindListed(kFairy1 + 1));
    EXPECT_STREQ(PieceLabel(kOwnerAttacker | (kFairy1 + 1)), "");
    EXPECT_STREQ(pieceCatalogue[171].names[0], "弐");
    EXPECT_STREQ(pieceCatalogue[171].longName, "フェアリー駒２");
}

TEST_F(Definition, NeutralPieceAndItsTwin) {
    EXPECT_EQ(errorsOf(defineFairyPiece, 1, "F1=NGI"), "");
    const PieceKind* kind = kindRecord(kFairy1);
    EXPECT_TRUE(kind->attributes & kAttrNeutral);
    EXPECT_STREQ(kind->name, "中立銀将");
    EXPECT_STREQ(slotEntry(1).names[0], "n銀");
    EXPECT_STREQ(slotEntry(1).names[1], "NGI");
    EXPECT_STREQ(PieceLabel(kFairy1), "n銀");
    EXPECT_STREQ(PieceLabel(kOwnerNeutral | kFairy1), "n銀");
    EXPECT_STREQ(PieceLabel(kOwnerAttacker | kFairy1), "");
    // The standard 銀 stays in use: the faces differ by the "n".
    EXPECT_TRUE(hasAttr(kindRecord(kSilver), kAttrInUse));
    pairNeutralTwins();
    EXPECT_EQ(kind->neutralTwin, kSilver);
    EXPECT_EQ(kindRecord(kSilver)->neutralTwin, kFairy1);
    // Its promoted form is neutral too, named by "N" + the promoted piece's code.
    EXPECT_EQ(completeFairyDefinitions(), 0);
    const PieceKind* promoted = kindRecord(kPromotedFairy1);
    EXPECT_TRUE(hasAttr(promoted, kAttrInUse | kAttrNeutral | kAttrPromoted));
    EXPECT_STREQ(pieceCatalogue[176].names[0], "n全");
    EXPECT_STREQ(pieceCatalogue[176].names[1], "NNG");
    // A neutral face given explicitly.
    EXPECT_EQ(errorsOf(defineFairyPiece, 2, "F2=KN@N:N駆"), "");
    EXPECT_STREQ(slotEntry(2).names[0], "n駆");
    EXPECT_STREQ(slotEntry(2).names[1], "NKN");
    // "N" + a face names the piece with that face, as a neutral piece.
    EXPECT_EQ(errorsOf(defineFairyPiece, 3, "F3=N騎"), "");
    EXPECT_TRUE(kindRecord(kFairy1 + 2)->attributes & kAttrNeutral);
    EXPECT_EQ(slotEntry(3).origin, 25);
    EXPECT_STREQ(slotEntry(3).names[0], "n騎");
    EXPECT_STREQ(slotEntry(3).names[1], "NKN");
    EXPECT_STREQ(kindRecord(kFairy1 + 2)->name, "中立Knight［(1,2)-Leaper］");
}

TEST_F(Definition, ReplacementIsAlsoWrittenToTheOutputFileWhenVerbose) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    FILE* savedFile = options.outputFile;
    const int savedV = options.x.V;
    options.outputFile = file;
    options.x.V = 0;
    errorsOf(defineFairyPiece, 1, "F1=KN:金");
    options.x.V = 1;
    errorsOf(defineFairyPiece, 2, "F2=NR:銀");
    options.outputFile = savedFile;
    options.x.V = savedV;
    std::rewind(file);
    char buffer[256] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, n), "☆☆  標準駒「銀/全」を指定されたフェアリー駒に置き換えます...\n\n");
}

TEST_F(Definition, DefinedKindsGetTheirMoveTables) {
    options.runMode = 0;
    moveTables.reset();
    allocateKindTables();
    ASSERT_EQ(errorsOf(defineFairyPiece, 1, "F1=KN"), "");
    std::vector<int> targets;
    for (const uint8_t* t = LeapTargets(kAttackerSide, kFairy1, 40); *t != 255; ++t) targets.push_back(*t);
    // From 55 the knight reaches its eight squares, in the order of its vectors.
    EXPECT_EQ(targets, (std::vector<int>{21, 23, 29, 33, 57, 59, 47, 51}));
    moveTables.reset();
}

TEST_F(Definition, RoyalPieces) {
    // A royal copy may not be held.
    EXPECT_EQ(errorsOf(defineFairyPiece, 1, "F1=THO"), "");
    EXPECT_TRUE(kindRecord(kFairy1)->attributes & kAttrRoyal);
    EXPECT_STREQ(PieceLabel(kOwnerAttacker | kFairy1), "_鵬");
    EXPECT_STREQ(PieceLabel(kOwnerDefender | kFairy1), "~鵬");
    EXPECT_FALSE(isHoldableKindListed(kFairy1));
    // A royal piece sharing its face with a non-royal kind in use is marked, nothing is replaced.
    EXPECT_EQ(errorsOf(defineFairyPiece, 2, "F2=KN@@R:金"), "");
    EXPECT_TRUE(kindRecord(kFairy1 + 1)->attributes & kAttrSharedRoyalFace);
    EXPECT_TRUE(hasAttr(kindRecord(kGold), kAttrInUse));
    EXPECT_FALSE(kindRecord(kGold)->attributes & kAttrSharedRoyalFace);
    // A copy of the king keeps the king's code pair.
    EXPECT_EQ(errorsOf(defineFairyPiece, 3, "F3=OU:帥"), "");
    EXPECT_STREQ(slotEntry(3).names[0], "帥");
    EXPECT_STREQ(slotEntry(3).names[1], "OU");
    EXPECT_STREQ(slotEntry(3).names[2], "GY");
}

TEST_F(Definition, OptionTextWithSeveralDefinitions) {
    // Applied slot by slot, and for each slot F= before P=, whatever the order in the text.
    EXPECT_EQ(defineFairyFromOption("P1=TO,F2=NR,F1=FU@@HP", "P1=TO,F2=NR,F1=FU@@HP"), 0);
    EXPECT_TRUE(hasAttr(kindRecord(kFairy1), kAttrInUse | kAttrMayPromote));
    EXPECT_TRUE(hasAttr(kindRecord(kPromotedFairy1), kAttrInUse));
    EXPECT_STREQ(slotEntry(2).names[0], "夜");
    // "F%d-" after "F%d=" of the same slot leaves it undefined; "FP-" is slot 1.
    EXPECT_EQ(defineFairyFromOption("F3=KN,F3-,FP-", "F3=KN,F3-,FP-"), 0);
    EXPECT_FALSE(hasAttr(kindRecord(kFairy1 + 2), kAttrInUse));
    EXPECT_FALSE(hasAttr(kindRecord(kFairy1), kAttrInUse));
    EXPECT_FALSE(hasAttr(kindRecord(kPromotedFairy1), kAttrInUse));
    // A refusal is the option's result.
    testing::internal::CaptureStderr();
    EXPECT_EQ(defineFairyFromOption("F2=KN", "F2=KN"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/EF2オプションエラー：既指定...\nF2=KN\n");
    // Commas inside a move part do not separate definitions.
    EXPECT_EQ(defineFairyFromOption("F4=XY{+0-1,|+1-1},F5=KN", "F4=XY{+0-1,|+1-1},F5=KN"), 0);
    EXPECT_EQ(vectorsOf(slotEntry(4).attackerLeaps).size(), 2u);
    EXPECT_TRUE(hasAttr(kindRecord(kFairy1 + 4), kAttrInUse));
}

TEST_F(Definition, EditorRedefinesASlot) {
    options.runMode = 9;
    EXPECT_EQ(defineFairyFromOption("F1=KN", "F1=KN"), 0);
    EXPECT_EQ(defineFairyFromOption("F1=NR", "F1=NR"), 0);
    EXPECT_STREQ(slotEntry(1).names[0], "夜");
}

// Everything a definition decides about the fairy kinds, as one text per kind.
std::vector<std::string> fairySnapshot() {
    std::vector<std::string> out;
    for (int kind : {8, 9, 10, 11, 12, 13, 24, 25, 26, 27, 28, 29}) {
        const PieceKind* record = kindRecord(kind);
        if (!hasAttr(record, kAttrInUse)) {
            out.push_back("-");
            continue;
        }
        const PieceTemplate& t = pieceCatalogue[record->templateIndex];
        std::string text = std::string(t.names[0]) + " " + t.names[1] + " " + record->name;
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " %08x %08x #%d ", record->attributes & ~kAttrCopy, record->moveFlags,
                      t.standardCount);
        text += numbers;
        for (const MoveVector* list : {t.attackerLeaps, t.attackerRides, t.defenderLeaps, t.defenderRides}) {
            for (const MoveVector* v = list; v->dx || v->dy || v->limit; ++v) {
                std::snprintf(numbers, sizeof numbers, "(%d,%d,%d)", v->dx, v->dy, v->limit);
                text += numbers;
            }
            text += "|";
        }
        for (uint8_t owner : {uint8_t(0), kOwnerAttacker, kOwnerDefender, kOwnerNeutral})
            text += std::string(PieceLabel(static_cast<uint8_t>(owner | kind))) + "|";
        out.push_back(text);
    }
    return out;
}

// Defines the pieces, writes their definition lines, reads the lines back into fresh slots and
// expects the same fairy kinds; answers the lines written (without "/E").
std::vector<std::string> expectDefinitionLinesReadBack(std::initializer_list<const char*> definitions) {
    testing::internal::CaptureStderr();
    for (const char* d : definitions) EXPECT_EQ(defineFairyFromOption(d, d), 0) << d;
    EXPECT_EQ(completeFairyDefinitions(), 0);
    const std::vector<std::string> before = fairySnapshot();

    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    writeOptionLines(file, false);
    std::rewind(file);
    std::vector<std::string> lines;
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.rfind("/E", 0) == 0) lines.push_back(text.substr(2));
    }
    std::fclose(file);

    catalogueState.reset();
    definitionState.reset();
    installStandardKinds();
    for (const std::string& text : lines) {
        const std::string upper = upperCase(text);
        EXPECT_EQ(defineFairyFromOption(upper.c_str(), text.c_str()), 0) << text;
    }
    EXPECT_EQ(completeFairyDefinitions(), 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("オプションエラー"), std::string::npos) << errors;
    EXPECT_EQ(fairySnapshot(), before);
    return lines;
}

TEST_F(Definition, DefinitionLinesReadBackToTheSamePieces) {
    const std::vector<std::string> lines = expectDefinitionLinesReadBack(
        {"F1=KN", "F2=NGI", "F3=XY:跳`Jumper`@H{*02|+0-1R2}#2", "F4=FU", "F5=OU:帥", "F6=THO"});
    EXPECT_EQ(lines.size(), 8u);
}

TEST_F(Definition, DefinitionLinesKeepGivenCodes) {
    // A code of its own does not name the piece the definition copied, and a slot's own piece
    // may carry the code of a catalogue piece: the lines name the piece the slot was made from.
    const std::vector<std::string> lines = expectDefinitionLinesReadBack(
        {"F1=KN/KX:駆", "F2=F*/KN:跳{+0-1}", "F3=N騎", "F4=GI/GX:象", "F5=NR@@", "F6=F*@@:止{+0-1}"});
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "F1=KN/KX@@H:駆");
    EXPECT_EQ(lines[1], "F2=F*/KN@@H:跳{+0-1}");
    // Pieces that may not be held, which the key alone would make holdable, say so with "@@".
    EXPECT_EQ(lines[5], "F5=NR@@");
    EXPECT_EQ(lines[6], "F6=F6@@:止{+0-1}");
}

TEST_F(Definition, EnvironmentFile) {
    const std::string text = "; settings\n"
                             "[EXT_FP_DEF]\n"
                             "# the grasshopper-like piece\n"
                             "GH:蝗`Hopper`{*01R}#3\n"
                             "\n"
                             "LX:跳{+0-2|+0+2}\n"
                             "[SYS_VAR]\n"
                             "WIN10\n"
                             "TRACE_PRINT_WIDTH=*\n"
                             "MOVE_UNIT_SIZE=30\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(readEnvironmentText(text), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(pieceCatalogue[160].names[0], "蝗");
    EXPECT_STREQ(pieceCatalogue[160].names[1], "GH");
    EXPECT_STREQ(pieceCatalogue[160].longName, "Hopper");
    EXPECT_EQ(pieceCatalogue[160].standardCount, 3);
    EXPECT_STREQ(templateMoveText(160), "*01R");
    EXPECT_STREQ(pieceCatalogue[161].names[1], "LX");
    EXPECT_STREQ(pieceCatalogue[161].longName, "外部定義フェアリー駒２");
    EXPECT_TRUE(environment.win10);
    EXPECT_EQ(environment.tracePrintWidth, 60000);
    EXPECT_EQ(environment.moveUnitSize, 20);
    // The move pool takes the unit: its chunks are 20 times the standard ones.
    EXPECT_EQ(moveChunkEntries(1, 0), 20u * 1000000u);

    // A slot copying an environment piece reads its move text.
    EXPECT_EQ(errorsOf(defineFairyPiece, 1, "F1=GH"), "");
    EXPECT_STREQ(slotEntry(1).names[0], "蝗");
    EXPECT_EQ(slotEntry(1).origin, 160);
    EXPECT_EQ(vectorsOf(slotEntry(1).attackerRides).size(), 4u);
    EXPECT_EQ(errorsOf(defineFairyPiece, 2, "F2=跳"), "");
    EXPECT_EQ(vectorsOf(slotEntry(2).attackerLeaps).size(), 2u);
}

// The environment file is looked for in the current directory, then in the executable's.
TEST_F(Definition, EnvironmentFileLocations) {
    char pattern[] = "/tmp/tavon_env_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern, current = root + "/current", program = root + "/program";
    ASSERT_EQ(mkdir(current.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(program.c_str(), 0700), 0);
    auto write = [](const std::string& path, const char* text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(current.c_str()), 0);
    const std::string savedDirectory = platform.executableDirectory;
    platform.executableDirectory = program;

    // Neither place has one: nothing to read.
    EXPECT_EQ(readEnvironmentFile(), 0);
    EXPECT_EQ(pieceCatalogue[160].names[0], nullptr);
    // Only the executable's directory: both sections are applied.
    write(program + "/tavon_env.txt", "[EXT_FP_DEF]\nGH:蝗{*01R2}#3\n[SYS_VAR]\nMOVE_UNIT_SIZE=4\n");
    EXPECT_EQ(readEnvironmentFile(), 0);
    EXPECT_STREQ(pieceCatalogue[160].names[0], "蝗");
    EXPECT_EQ(pieceCatalogue[160].standardCount, 3);
    EXPECT_EQ(environment.moveUnitSize, 4);
    // The current directory's file comes first, and the other one is not read at all.
    definitionState.reset();
    environment.reset();
    write(current + "/tavon_env.txt", "[拡張フェアリー駒定義]\nBE:蜂{*11}\n");
    EXPECT_EQ(readEnvironmentFile(), 0);
    EXPECT_STREQ(pieceCatalogue[160].names[0], "蜂");
    EXPECT_EQ(environment.moveUnitSize, 0);
    // A broken file in the executable's directory is refused with its message.
    definitionState.reset();
    std::remove((current + "/tavon_env.txt").c_str());
    write(program + "/tavon_env.txt", "[EXT_FP_DEF]\nGH{*01}\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(readEnvironmentFile(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "拡張フェアリー駒定義エラー：駒面なし...\nGH{*01}\n");

    platform.executableDirectory = savedDirectory;
    EXPECT_EQ(chdir(saved), 0);
    std::remove((program + "/tavon_env.txt").c_str());
    rmdir(current.c_str());
    rmdir(program.c_str());
    rmdir(root.c_str());
}

TEST_F(Definition, BrokenEnvironmentFiles) {
    struct Case {
        const char* lines;
        const char* errors;
    } cases[] = {
        {"GH{+0-1}\n", "拡張フェアリー駒定義エラー：駒面なし...\nGH{+0-1}\n"},
        {"GH:蝗\n", "拡張フェアリー駒定義エラー：移動ベクトルなし...\nGH:蝗\n"},
        {"KN:蝗{+0-1}\n", "拡張フェアリー駒定義済...\nKN:蝗{+0-1}\n"},
        {"F*:蝗{+0-1}\n", "拡張フェアリー駒定義エラー：対象駒不備...\nF*:蝗{+0-1}\n"},
        // Every refused line is reported, then the file is refused.
        {"GH:蝗\nKN:蝗{+0-1}\n",
         "拡張フェアリー駒定義エラー：移動ベクトルなし...\nGH:蝗\n拡張フェアリー駒定義済...\nKN:蝗{+0-1}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        definitionState.reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(readEnvironmentText(std::string("[拡張フェアリー駒定義]\n") + c.lines), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
    }
    // Trace width values.
    struct Width {
        const char* value;
        int width;
    } widths[] = {{"0", 60000}, {"*", 60000}, {"80", 80}, {"00", 50}, {"X", 50}};
    for (const Width& w : widths) {
        environment.reset();
        EXPECT_EQ(readEnvironmentText(std::string("[システム変数]\nTRACE_PRINT_WIDTH=") + w.value + "\n"), 0);
        EXPECT_EQ(environment.tracePrintWidth, w.width) << w.value;
    }
}

}  // namespace
}  // namespace tavon
