/*
 * Checks the process-wide table of piece templates and the kind records, kind lists, labels and
 * operation tables filled from it. The fixture resets that shared state around each test, so a
 * test may write to templates, records and lists directly. The early tests pin literal values read
 * straight after installation. The later ones change something first, then call the function that
 * rebuilds, pairs or restores it, and compare the outcome. Lists here are raw arrays with an end
 * marker: an all-zero entry for move vectors, 255 for kinds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pieces/catalogue.h"

namespace tavon {
namespace {

// Shared by every test below. The catalogue and its records are globals, so what one test writes
// would reach the next without the reset on both sides.
class Catalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        // The rules engine registers its operations when it is linked in; these tests fill the
        // registry themselves.
        operationRegistry = OperationRegistry{};
        // The reset comes before the installation because the records are filled from the
        // templates: a template still changed by an earlier test would otherwise be copied into
        // the standard kinds.
        catalogueState.reset();
        installStandardKinds();
    }
    // Leaves the standard kinds installed and the registry empty, dropping stubs and altered
    // templates that a test put in place.
    void TearDown() override {
        operationRegistry = OperationRegistry{};
        catalogueState.reset();
        installStandardKinds();
    }
};

// Collects the (dx, dy) pairs in list order, up to the entry whose three fields are all zero. The
// limit takes part in finding the end but is not returned, so ride limits need their own checks.
// The pointer must not be null; an empty list is one that starts with the end entry.
std::vector<std::pair<int, int>> vectorsOf(const MoveVector* list) {
    std::vector<std::pair<int, int>> out;
    for (; list->dx != 0 || list->dy != 0 || list->limit != 0; ++list) out.emplace_back(list->dx, list->dy);
    return out;
}

using Vs = std::vector<std::pair<int, int>>;

// Template attributes lack the top bit that the installed records carry: the pawn is 0x49502000
// here and 0xC9502000 in its record.
TEST_F(Catalogue, EntriesSpotChecks) {
    struct Case {
        int index;
        const char* longName;
        const char* face;
        const char* code;
        uint32_t attributes;
        uint32_t moveFlags;
        int promotesTo;
        int count;
    } cases[] = {
        {1, "歩兵", "歩", "FU", 0x49502000, 0x80000000, 9, 18},
        {8, "王将", "王", "OU", 0x60000000, 0x80000000, -1, 2},
        {14, "龍王", "龍", "RY", 0x43000000, 0x80800000, -1, 0},
        {16, "Pyramid（不動、不滅駒）", "◆", "PD", 0x00028000, 0, -1, 81},
        {25, "Knight［(1,2)-Leaper］", "騎", "KN", 0x41000000, 0x80000000, -1, 0},
        {28, "Flamingo［(1,6)-Leaper］", "紅", "FL", 0x41000000, 0x90000000, -1, 0},
        {91, "酔象（中将棋）", "酔", "CSZ", 0x49000000, 0x80000000, 102, 0},
        {137, "燕（禽将棋）", "燕", "TTB", 0x49300000, 0x80000000, 138, 0},
        {145, "蟠蛇（摩訶大大将棋）", "蛇", "DBJ", 0x41000000, 0x80000000, -1, 0},
        {160, "外部定義フェアリー駒１", nullptr, nullptr, 0x41000000, 0, -1, 0},
        {175, "フェアリー駒６", "陸", "F6", 0x41000000, 0, -1, 0},
        {176, "フェアリー成駒１", "①", "P1", 0x43000000, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const PieceTemplate& t = pieceCatalogue[c.index];
        EXPECT_STREQ(t.longName, c.longName);
        // A case with a null face expects no names at all, so its code is not compared.
        if (c.face) {
            EXPECT_STREQ(t.names[0], c.face);
            EXPECT_STREQ(t.names[1], c.code);
        } else {
            EXPECT_EQ(t.names[0], nullptr);
        }
        EXPECT_EQ(t.attributes, c.attributes);
        EXPECT_EQ(t.moveFlags, c.moveFlags);
        EXPECT_EQ(t.promotesTo, c.promotesTo);
        EXPECT_EQ(t.origin, -1);
        EXPECT_EQ(t.standardCount, c.count);
    }
    // Indices without a piece are all zero.
    for (int gap : {0, 19, 38, 44, 60, 104, 117, 139, 150, 166, 169}) {
        // Unused indices can be recognised by the null long name as well as by the zero
        // attributes.
        EXPECT_EQ(pieceCatalogue[gap].longName, nullptr) << gap;
        EXPECT_EQ(pieceCatalogue[gap].attributes, 0u) << gap;
    }
    // The empty square's names: the dot, two blanks and a full-width blank.
    EXPECT_STREQ(pieceCatalogue[15].names[1], "  ");
    EXPECT_STREQ(pieceCatalogue[15].names[2], "　");
    EXPECT_STREQ(pieceCatalogue[8].names[2], "玉");
    // The king has four names, and a null pointer after the last one ends the array.
    EXPECT_STREQ(pieceCatalogue[8].names[3], "GY");
    EXPECT_EQ(pieceCatalogue[8].names[4], nullptr);
}

// The vectors are compared as sequences, so a reordered list fails even when it holds the same
// moves.
TEST_F(Catalogue, VectorOrders) {
    struct Case {
        int index;
        bool rides;
        Vs attacker;
    } cases[] = {
        {5, false, {{-1, 0}, {0, -1}, {0, 1}, {1, 0}, {-1, -1}, {1, -1}}},
        {4, false, {{0, -1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
        {8, false, {{-1, 0}, {0, -1}, {0, 1}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
        {25, false, {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {2, -1}, {2, 1}, {1, -2}, {1, 2}}},
        {32,
         false,
         {{-5, 0}, {0, -5}, {0, 5}, {5, 0}, {-4, -3}, {-4, 3}, {-3, -4}, {-3, 4}, {4, -3}, {4, 3}, {3, -4}, {3, 4}}},
        {3, false, {{-1, -2}, {1, -2}}},
        {7, true, {{-1, 0}, {0, -1}, {0, 1}, {1, 0}}},
        {136, true, {{0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const PieceTemplate& t = pieceCatalogue[c.index];
        const MoveVector* attacker = c.rides ? t.attackerRides : t.attackerLeaps;
        const MoveVector* defender = c.rides ? t.defenderRides : t.defenderLeaps;
        EXPECT_EQ(vectorsOf(attacker), c.attacker);
        Vs mirrored;
        // The defender's list is the attacker's with dy negated and the order kept: the knight's
        // (-1,-2), (1,-2) becomes (-1,2), (1,2). The expected values therefore need writing for
        // one side only.
        for (auto [dx, dy] : c.attacker) mirrored.emplace_back(dx, -dy);
        EXPECT_EQ(vectorsOf(defender), mirrored);
    }
}

TEST_F(Catalogue, RideLimitsAndEmptyLists) {
    // Limits stay on the vectors they were written for.
    const MoveVector* eagle = pieceCatalogue[136].attackerRides;
    // Matched by position with the ride list of template 136 in the test above: the limit 2
    // belongs to (-1,1) and (1,1), while (0,1), (-1,-1) and (1,-1) have 0.
    const int limits[] = {0, 0, 2, 0, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(eagle[i].limit, limits[i]) << i;
    for (const MoveVector* v = pieceCatalogue[41].attackerRides; v->dx || v->dy; ++v) EXPECT_EQ(v->limit, 8);
    for (const MoveVector* v = pieceCatalogue[140].defenderRides; v->dx || v->dy; ++v) EXPECT_EQ(v->limit, 2);
    // Classes without vectors share one empty list.
    EXPECT_EQ(pieceCatalogue[1].attackerRides, pieceCatalogue[25].attackerRides);
    // These compare addresses, not contents: two templates without such vectors must point to the
    // same end entry.
    EXPECT_EQ(pieceCatalogue[20].attackerLeaps, pieceCatalogue[2].attackerLeaps);
    EXPECT_TRUE(vectorsOf(pieceCatalogue[20].attackerLeaps).empty());
    EXPECT_TRUE(vectorsOf(pieceCatalogue[84].defenderRides).empty());
}

// The label depends on the owner bits of the code. Ordinary pieces get a blank for the attacker
// and "v" for the defender; the king gets "_" and "~", and the defender's king also changes its
// face from 王 to 玉. A code without a label gives an empty string, not null.
TEST_F(Catalogue, Labels) {
    struct Case {
        uint8_t code;
        const char* label;
    } cases[] = {
        {kPawn, "歩"},
        {kOwnerAttacker | kPawn, " 歩"},
        {kOwnerDefender | kPawn, "v歩"},
        {kOwnerAttacker | kDragon, " 龍"},
        {kOwnerDefender | kTokin, "vと"},
        {kKing, "王"},
        {kOwnerAttacker | kKing, "_王"},
        {kOwnerDefender | kKing, "~玉"},
        // Ownerless kinds: the label sits at the bare code only.
        {kEmpty, " ・"},
        {kPyramid, " ◆"},
        {kRock, " ●"},
        {kPit, " ○"},
        {kOwnerAttacker | kPyramid, ""},
        {kOwnerDefender | kRock, ""},
        {kOwnerAttacker | kPit, ""},
        {kOwnerDefender | kEmpty, ""},
        // Fairy slots are not installed at start-up.
        {kFairy1, ""},
        {kOwnerAttacker | kPromotedFairy1, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(PieceLabel(c.code), c.label) << int(c.code);
    // The buffers of ordinary entries are filled at start-up, ready to be copied with an entry.
    EXPECT_STREQ(templateLabels[25].attacker, " 騎");
    // Templates 130 and 102 take the same "~" and "_" prefixes as the king.
    EXPECT_STREQ(templateLabels[130].defender, "~鵬");
    EXPECT_STREQ(templateLabels[102].attacker, "_太");
}

// Each record's attributes are its template's plus the top bit, for example 0x60000000 to
// 0xE0000000 for the king and 0x00028000 to 0x80028000 for the pyramid.
TEST_F(Catalogue, KindRecordsAfterStart) {
    struct Case {
        int kind;
        int templateIndex;
        uint32_t attributes;
        int reach;
    } cases[] = {
        {kPawn, 1, 0xC9502000, 0},     {kLance, 2, 0xC9000000, 0},   {kKnight, 3, 0xC9000000, 1},
        {kSilver, 4, 0xC9000000, 1},   {kGold, 5, 0xC1000000, 1},    {kBishop, 6, 0xC9000000, 8},
        {kRook, 7, 0xC9000000, 8},     {kKing, 8, 0xE0000000, 1},    {kTokin, 9, 0xC3000000, 1},
        {kHorse, 13, 0xC3000000, 8},   {kDragon, 14, 0xC3000000, 8}, {kEmpty, 15, 0x80088000, 0},
        {kPyramid, 16, 0x80028000, 0}, {kRock, 17, 0x80028000, 0},   {kPit, 18, 0x80088000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const PieceKind* k = kindRecord(c.kind);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->templateIndex, c.templateIndex);
        EXPECT_EQ(k->attributes, c.attributes);
        EXPECT_EQ(k->moveFlags, pieceCatalogue[c.templateIndex].moveFlags);
        EXPECT_EQ(k->reach, c.reach);
        // 255 stands for no twin; the standard kinds start unpaired.
        EXPECT_EQ(k->neutralTwin, 255);
        EXPECT_STREQ(k->name, pieceCatalogue[c.templateIndex].longName);
    }
    // Kinds 16 and 21 have no record, and 32 lies past the last kind; all three give null. A fairy
    // slot differs: its record exists but is zero.
    EXPECT_EQ(kindRecord(16), nullptr);
    EXPECT_EQ(kindRecord(21), nullptr);
    EXPECT_EQ(kindRecord(32), nullptr);
    // Fairy slots own zero records until defined.
    ASSERT_NE(kindRecord(kFairy1), nullptr);
    EXPECT_EQ(kindRecord(kFairy1)->attributes, 0u);
    EXPECT_EQ(kindRecord(kPromotedFairy6)->attributes, 0u);
    // The kind's name is its own copy.
    EXPECT_NE(kindRecord(kPawn)->name, pieceCatalogue[1].longName);
}

// The expected reach follows the largest sideways step |dx|, not the longest move. The shogi
// knight (-1,-2), (1,-2) has reach 1, while template 25, whose dx goes up to 2, has reach 2.
TEST_F(Catalogue, ReachOfFairyTemplates) {
    struct Case {
        int index;
        int reach;
    } cases[] = {{28, 6}, {25, 2}, {41, 8}, {35, 8}, {34, 7}, {37, 4}, {20, 0}, {97, 0}, {101, 0}, {100, 8}, {99, 1}};
    for (const Case& c : cases) EXPECT_EQ(templateReach(pieceCatalogue[c.index]), c.reach) << c.index;
}

TEST_F(Catalogue, KindLists) {
    auto listOf = [](const uint8_t* list) {
        std::vector<int> out;
        for (; *list != 255; ++list) out.push_back(*list);
        return out;
    };
    // Kinds 0 to 31 without 16 and 21 make the 30 recorded ones; taking away 0, 30 and 31 as well
    // leaves the 27 movable ones.
    std::vector<int> recorded = listOf(RecordedKinds), movable = listOf(MovableKinds);
    EXPECT_EQ(recorded.size(), 30u);
    EXPECT_EQ(movable.size(), 27u);
    for (int k : {16, 21}) {
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), k), 0);
        EXPECT_EQ(std::count(movable.begin(), movable.end(), k), 0);
    }
    for (int k : {0, 30, 31}) {
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), k), 1);
        EXPECT_EQ(std::count(movable.begin(), movable.end(), k), 0);
    }
    // Only the seven standard hand kinds, in installation order.
    EXPECT_EQ(listOf(HoldableKinds), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    const int counts[] = {0, 18, 4, 4, 4, 4, 2, 2};
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(standardCount(k), counts[k]) << k;
    EXPECT_EQ(standardCount(kKing), 0);  // the king is not held
    EXPECT_EQ(standardCount(kEmpty), 0);

    // Removal closes the gap, and appending puts a kind at the end, once even when asked twice.
    // Removing and appending therefore does not bring back the old order: 3 ends up behind 7.
    removeHoldableKind(3);
    EXPECT_EQ(listOf(HoldableKinds), (std::vector<int>{1, 2, 4, 5, 6, 7}));
    appendHoldableKind(3);
    appendHoldableKind(3);
    EXPECT_EQ(listOf(HoldableKinds), (std::vector<int>{1, 2, 4, 5, 6, 7, 3}));
}

TEST_F(Catalogue, ReinstallBringsBackReplacedStandardKinds) {
    // A fairy definition took 歩/と out of use and a problem's tallies removed 香.
    kindRecord(kPawn)->attributes &= ~kAttrInUse;
    kindRecord(kTokin)->attributes = 0;
    removeHoldableKind(kPawn);
    removeHoldableKind(kLance);
    setStandardCount(kPawn, 0);
    // Must rebuild the holdable list rather than append what is missing, which would give 3 to 7
    // followed by 1 and 2. It also brings back the attributes and the count that were set to zero.
    reinstallStandardKinds();
    EXPECT_EQ(kindRecord(kPawn)->attributes, 0xC9502000u);
    EXPECT_EQ(kindRecord(kTokin)->attributes, 0xC3000000u);
    EXPECT_EQ(standardCount(kPawn), 18);
    std::vector<int> holdable;
    for (const uint8_t* k = HoldableKinds; *k != 255; ++k) holdable.push_back(*k);
    EXPECT_EQ(holdable, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_STREQ(PieceLabel(kOwnerDefender | kKing), "~玉");
}

// Every name of a template counts, not only the first two: the king is found by 玉 and GY as well
// as OU. An empty name matches nothing.
TEST_F(Catalogue, FindTemplateByAnyName) {
    struct Case {
        const char* name;
        int index;
    } cases[] = {
        {"歩", 1},
        {"FU", 1},
        {"玉", 8},
        {"GY", 8},
        {"OU", 8},
        {"騎", 25},
        {"KN", 25},
        {"象", 91},
        {"SZ", 91},
        {"BF3", 86},
        {"F3", 172},
        {"P6", 181},
        // The first entry with the name wins: 参 is the Threeleaper before fairy slot 3.
        {"参", 23},
        {"駱", 26},
        {"飛", 7},
        // Square markers are not ordinary pieces and are never found by name.
        {"◆", kTemplateNotFound},
        {"RK", kTemplateNotFound},
        {"XX", kTemplateNotFound},
        {"", kTemplateNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(findTemplate(c.name), c.index) << c.name;
}

// Stubs with distinct results, so that a call through a record shows which function was installed.
// The exists stub returns 0 because the default returns 1.
int leapMark(Position*, int, int) { return 11; }
int rideMark(Position*, int, int) { return 12; }
int leapExpand(GenContext*, Position*, MoveEntry*) { return 21; }
int rideExists(GenContext*, Position*, MoveEntry*) { return 0; }

TEST_F(Catalogue, InstallOperations) {
    // Board operations are numbered 0 to 7, even for leaps and odd for rides. Expand operations
    // continue from 8, hence the "- 8" in their subscripts. The registry must be filled before
    // installOperations, which takes the entries from it.
    for (int op = 0; op < 8; op += 2) operationRegistry.board[op] = leapMark;
    for (int op = 1; op < 8; op += 2) operationRegistry.board[op] = rideMark;
    operationRegistry.expand[kOpExpandLeapA - 8] = leapExpand;
    operationRegistry.expand[kOpExistsRideD - 8] = rideExists;
    installOperations();

    Position position{};
    auto board = [&](int kind, int op) { return kindRecord(kind)->ops.board[op](&position, 0, kind); };
    // The context and the move are null, which works only because the functions reached here do
    // not read them.
    auto expand = [&](int kind, int op) { return kindRecord(kind)->ops.expand[op - 8](nullptr, &position, nullptr); };

    // 歩 leaps only: its ride entries are the defaults.
    EXPECT_EQ(board(kPawn, kOpMarkAttacksLeapA), 11);
    EXPECT_EQ(board(kPawn, kOpTestCheckLeapD), 11);
    EXPECT_EQ(board(kPawn, kOpMarkAttacksRideA), 0);
    EXPECT_EQ(board(kPawn, kOpTestCheckRideD), 0);
    EXPECT_EQ(expand(kPawn, kOpExpandLeapA), 21);
    EXPECT_EQ(expand(kPawn, kOpExpandRideA), 0);
    EXPECT_EQ(expand(kPawn, kOpExistsRideD), 1);  // default: no legal move
    // 飛 rides only.
    EXPECT_EQ(board(kRook, kOpMarkAttacksLeapA), 0);
    EXPECT_EQ(board(kRook, kOpMarkAttacksRideD), 12);
    EXPECT_EQ(expand(kRook, kOpExistsRideD), 0);
    // An entry the engine did not register falls back to the default.
    EXPECT_EQ(expand(kRook, kOpExistsLeapA), 1);
    EXPECT_EQ(expand(kRook, kOpExpandRideD), 0);
    // 龍 both.
    EXPECT_EQ(board(kDragon, kOpTestCheckLeapA), 11);
    EXPECT_EQ(board(kDragon, kOpTestCheckRideA), 12);
    // The pyramid is processed though it is not ordinary, and ends with defaults only.
    ASSERT_NE(kindRecord(kPyramid)->ops.board[0], nullptr);
    EXPECT_EQ(board(kPyramid, kOpMarkAttacksLeapA), 0);
    EXPECT_EQ(expand(kPyramid, kOpExistsLeapD), 1);
    // Kinds not in use keep empty entries.
    EXPECT_EQ(kindRecord(kFairy1)->ops.board[0], nullptr);
    EXPECT_EQ(kindRecord(kPromotedFairy1)->ops.expand[0], nullptr);
}

// Pairing goes by name, a neutral piece being called like its plain twin with one letter in front.
// It looks among the installed kinds, not the whole catalogue: 騎 is template 25 but has no kind,
// so "n騎" stays alone.
TEST_F(Catalogue, NeutralTwins) {
    // Slot 1 a neutral 銀 ("n銀"), slot 2 a neutral piece without a plain twin.
    static const char* neutralSilver[] = {"n銀", "NGI", nullptr};
    static const char* neutralOther[] = {"n騎", "NKN", nullptr};
    pieceCatalogue[170].names[0] = neutralSilver[0];
    pieceCatalogue[170].names[1] = neutralSilver[1];
    pieceCatalogue[171].names[0] = neutralOther[0];
    pieceCatalogue[171].names[1] = neutralOther[1];
    installKind(170, kFairy1);
    installKind(171, kFairy1 + 1);
    // The neutral flag is set on the records after installKind has filled them and before the
    // pairing reads it.
    kindRecord(kFairy1)->attributes |= kAttrNeutral;
    kindRecord(kFairy1 + 1)->attributes |= kAttrNeutral;
    pairNeutralTwins();
    EXPECT_EQ(kindRecord(kFairy1)->neutralTwin, kSilver);
    EXPECT_EQ(kindRecord(kSilver)->neutralTwin, kFairy1);
    EXPECT_EQ(kindRecord(kFairy1 + 1)->neutralTwin, 255);
    EXPECT_EQ(kindRecord(kGold)->neutralTwin, 255);
    // A plain kind taken out of use is no twin.
    kindRecord(kSilver)->attributes &= ~kAttrInUse;
    // Pairing again starts afresh: the link to 銀 made by the first call is gone, not left over.
    pairNeutralTwins();
    EXPECT_EQ(kindRecord(kFairy1)->neutralTwin, 255);
}

// The live catalogue can be written to; restoreTemplate brings one entry back from the built-in
// templates.
TEST_F(Catalogue, ResetRestoresWrittenTemplates) {
    static const char* face[] = {"X1"};
    pieceCatalogue[170].names[0] = face[0];
    pieceCatalogue[170].attributes = 0;
    restoreTemplate(170);
    EXPECT_STREQ(pieceCatalogue[170].names[0], "壱");
    EXPECT_EQ(pieceCatalogue[170].attributes, 0x41000000u);
    // The built-in entry is a separate object, so writing to the live one cannot spoil the source
    // it is restored from.
    EXPECT_EQ(&builtInTemplate(170) == &pieceCatalogue[170], false);
}

}  // namespace
}  // namespace tavon
