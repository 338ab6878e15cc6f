#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/process_state.h"
#include "console/charset.h"
#include "console/output.h"
#include "console/text_file.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "problem/given_moves.h"
#include "base/position.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"

namespace tavon {
namespace {

// What the writer puts on a stream, captured from an in-memory file.
std::string capture(const std::function<void(FILE*)>& write) {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    write(stream);
    std::fclose(stream);
    std::string text(buffer, length);
    std::free(buffer);
    return text;
}

int square(int file, int rank) { return (file - 1) * 9 + (rank - 1); }

// The checks leave each problem's set of pieces in the template's defender hand; every test
// starts again from the standard set.
void restoreStandardTemplate() {
    const int8_t standard[kHandSize] = {0, 18, 4, 4, 4, 4, 2, 2, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(emptyTemplate.defenderHand, standard, sizeof standard);
}

void resetAll() {
    restoreStandardTemplate();
    definitionState.reset();
    catalogueState.reset();
    installStandardKinds();
    options.reset();
    problem.reset();
    setupState.reset();
    writerState.reset();
}

class Writer : public ::testing::Test {
  protected:
    void SetUp() override {
        connectLayers();
        resetAll();
    }
    void TearDown() override { resetAll(); }
};

// A position with both kings, a promoted piece of each side, a pyramid and both hands.
Position samplePosition() {
    Position p = emptyTemplate;
    p.lastMove = &nullMoveEntry;
    std::memset(p.defenderHand, 0, sizeof p.defenderHand);
    p.board[square(5, 1)] = kOwnerDefender | kKing;
    p.board[square(1, 1)] = kOwnerDefender | kTokin;
    p.board[square(2, 2)] = kOwnerAttacker | kDragon;
    p.board[square(5, 9)] = kOwnerAttacker | kKing;
    p.board[square(9, 9)] = kPyramid;
    p.board[square(3, 3)] = kOwnerAttacker | kSilver;
    p.attackerHand[kGold] = 2;
    p.attackerHand[kPawn] = 1;
    p.defenderHand[kRook] = 2;
    p.defenderHand[kBishop] = 1;
    p.defenderHand[kSilver] = 3;
    p.defenderHand[kLance] = 4;
    p.defenderHand[kPawn] = 17;
    return p;
}

TEST_F(Writer, BoardDiagram) {
    Position p = samplePosition();
    std::string expected = "持駒：飛2角銀3香4歩17\n"
                           "  ９ ８ ７ ６ ５ ４ ３ ２ １\n"
                           "+---------------------------+\n"
                           "| ・ ・ ・ ・~玉 ・ ・ ・vと|一\n"
                           "| ・ ・ ・ ・ ・ ・ ・ 龍 ・|二\n"
                           "| ・ ・ ・ ・ ・ ・ 銀 ・ ・|三\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|四\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|五\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|六\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|七\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|八\n"
                           "| ◆ ・ ・ ・_王 ・ ・ ・ ・|九\n"
                           "+---------------------------+\n"
                           "持駒：金2歩\n";
    EXPECT_EQ(capture([&](FILE* f) { writeBoard(p, f); }), expected);
}

TEST_F(Writer, HandLineForms) {
    int8_t hand[kHandSize] = {};
    EXPECT_EQ(capture([&](FILE* f) { writeHandLine(f, hand); }), "持駒：なし\n");
    EXPECT_EQ(capture([&](FILE* f) { writeHandLine(f, hand, nullptr, kHandLineBlankAfter); }), "持駒：なし\n\n");
    hand[kPawn] = 1;
    hand[kRook] = 10;
    hand[kKnight] = 2;
    EXPECT_EQ(capture([&](FILE* f) { writeHandLine(f, hand); }), "持駒：飛10桂2歩\n");
    // A kind out of use is not listed even with a count.
    kindRecord(kKnight)->attributes &= ~kAttrInUse;
    EXPECT_EQ(capture([&](FILE* f) { writeHandLine(f, hand); }), "持駒：飛10歩\n");
}

// Six holdable fairy kinds make hand lines long enough to be cut.
void installSixFairies() {
    const int templates[6] = {21, 22, 23, 24, 25, 26};  // 臣 戦 参 賢 騎 駱
    for (int i = 0; i < 6; ++i) installKind(templates[i], kFairy1 + i);
}

TEST_F(Writer, HandLinesSideBySideAreCutBeforeAPiece) {
    installSixFairies();
    int8_t full[kHandSize] = {0, 18, 4, 4, 4, 4, 2, 2, 10, 10, 10, 0, 0, 0, 0};
    int8_t none[kHandSize] = {};
    int8_t longer[kHandSize] = {0, 18, 4, 4, 4, 4, 2, 2, 10, 10, 10, 10, 10, 10, 0};
    struct Case {
        const int8_t* first;
        const int8_t* second;
        const char* expected;
    } cases[] = {
        // 40 bytes: cut at byte 36, where 参 starts (byte 35 is the 0 of 戦10).
        {full, none,
         "持駒：飛2角2金4銀4桂4香4歩18臣10戦10   持駒：なし\n"
         "      参10                             \n"},
        // The second hand is cut even when the first is short.
        {none, full,
         "持駒：なし                             持駒：飛2角2金4銀4桂4香4歩18臣10戦10\n"
         "                                             参10\n"},
        {longer, longer,
         "持駒：飛2角2金4銀4桂4香4歩18臣10戦10   持駒：飛2角2金4銀4桂4香4歩18臣10戦10\n"
         "      参10賢10騎10駱10                       参10賢10騎10駱10\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capture([&](FILE* f) { writeHandLine(f, c.first, c.second); }), c.expected);
    }
    // A single hand line is never cut, however long.
    EXPECT_EQ(capture([&](FILE* f) { writeHandLine(f, longer); }),
              "持駒：飛2角2金4銀4桂4香4歩18臣10戦10参10賢10騎10駱10\n");
}

TEST_F(Writer, BoardDiagramSideBySide) {
    Position first = samplePosition();
    Position second = emptyTemplate;
    std::memset(second.defenderHand, 0, sizeof second.defenderHand);
    second.board[square(1, 9)] = kOwnerAttacker | kLance;
    second.board[square(9, 1)] = kOwnerDefender | kHorse;
    second.attackerHand[kRook] = 1;
    std::string expected = "持駒：飛2角銀3香4歩17                  持駒：なし\n"
                           "  ９ ８ ７ ６ ５ ４ ３ ２ １             ９ ８ ７ ６ ５ ４ ３ ２ １\n"
                           "+---------------------------+          +---------------------------+\n"
                           "| ・ ・ ・ ・~玉 ・ ・ ・vと|一        |v馬 ・ ・ ・ ・ ・ ・ ・ ・|一\n"
                           "| ・ ・ ・ ・ ・ ・ ・ 龍 ・|二        | ・ ・ ・ ・ ・ ・ ・ ・ ・|二\n"
                           "| ・ ・ ・ ・ ・ ・ 銀 ・ ・|三        | ・ ・ ・ ・ ・ ・ ・ ・ ・|三\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|四        | ・ ・ ・ ・ ・ ・ ・ ・ ・|四\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|五        | ・ ・ ・ ・ ・ ・ ・ ・ ・|五\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|六        | ・ ・ ・ ・ ・ ・ ・ ・ ・|六\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|七        | ・ ・ ・ ・ ・ ・ ・ ・ ・|七\n"
                           "| ・ ・ ・ ・ ・ ・ ・ ・ ・|八        | ・ ・ ・ ・ ・ ・ ・ ・ ・|八\n"
                           "| ◆ ・ ・ ・_王 ・ ・ ・ ・|九        | ・ ・ ・ ・ ・ ・ ・ ・ 香|九\n"
                           "+---------------------------+          +---------------------------+\n"
                           "持駒：金2歩                            持駒：飛\n";
    EXPECT_EQ(capture([&](FILE* f) { writeBoard(first, f, &second); }), expected);
}

// The problem line over the sample position, by stipulation, counts and conditions.
TEST_F(Writer, ProblemLine) {
    const char* board = " 22龍33銀59王 +金2歩, 11と51玉 99◆ +飛2角銀3香4歩17 #";
    struct Case {
        const char* name;
        uint32_t stipulation;
        uint64_t conditions;
        uint16_t moveCount, seqFrom, seqTo, saved;
        const char* expected;  // after the board text
    } cases[] = {
        {"help mate", kStipHelpMate, kCondBsk, 5, 0, 0, 0, "ボカスカ協力詰|5"},
        {"series help mate 6+1", kStipSeriesHelpMate, kCondBsk, 7, 0, 0, 0, "ボカスカ連続協力詰| 6+1"},
        {"sequential 3-7", kStipHelpMate, kCondBsk, 3, 3, 7, 0, "ボカスカ協力詰|#3-7"},
        {"sequential up to 7", kStipHelpMate, kCondBsk, 1, 0, 7, 0, "ボカスカ協力詰|#7"},
        {"sequential up to 8, before the checks", kStipMate, kCondBsk, 8, 0, 8, 0, "ボカスカ最善詰|#8"},
        {"sequential 3-7, before the checks", kStipHelpMate, kCondBsk, 7, 3, 7, 0, "ボカスカ協力詰|#3-7"},
        {"defender first by the count", kStipHelpMate, kCondBsk, 4, 0, 0, 0, "ボカスカ協力詰|4"},
        {"defender first with 受先", kStipHelpMate, kCondBsk | kCondDefenderFirst, 4, 0, 0, 0,
         "ボカスカ協力詰（受先）|4"},
        {"受先 without effect", kStipHelpMate, kCondBsk | kCondDefenderFirst, 5, 0, 0, 0, "ボカスカ協力詰!US|5"},
        {"saved count of a re-search", kStipMate, kCondFullBsk | kCondNoPromotion, 5, 0, 0, 9,
         "成禁全ボカスカ最善詰|9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        problem.reset();
        problem.position = samplePosition();
        problem.stipulation = c.stipulation;
        problem.conditions = c.conditions;
        problem.moveCount = c.moveCount;
        problem.seqFrom = c.seqFrom;
        problem.seqTo = c.seqTo;
        writerState.savedMoveCount = c.saved;
        std::string expected = c.expected;
        size_t bar = expected.find('|');
        expected = expected.substr(0, bar) + board + expected.substr(bar + 1) + "\n";
        EXPECT_EQ(ruleText(), expected);
        char buffer[kRuleTextCapacity];
        EXPECT_EQ(ruleText(buffer), expected.size());
        EXPECT_EQ(std::string(buffer), expected);
    }
}

TEST_F(Writer, ProblemLineBoardTextForms) {
    problem.stipulation = kStipHelpMate;
    problem.conditions = kCondBsk;
    problem.moveCount = 1;
    Position& p = problem.position;
    std::memset(p.defenderHand, 0, sizeof p.defenderHand);
    p.board[square(5, 1)] = kOwnerDefender | kKing;
    // Without attacker's pieces the hand's "+" opens the text; an empty defender's hand leaves " +".
    p.attackerHand[kRook] = 1;
    EXPECT_EQ(ruleText(), "ボカスカ協力詰 +飛, 51玉 + #1\n");
    // A royal piece that shares its face with an ordinary kind is marked with "$".
    p.board[square(5, 9)] = kOwnerAttacker | kGold;
    kindRecord(kGold)->attributes |= kAttrRoyal | kAttrSharedRoyalFace;
    EXPECT_EQ(ruleText(), "ボカスカ協力詰 59$金 +飛, 51玉 + #1\n");
    // Objects follow the defender's pieces after a blank, by their face.
    p.board[square(1, 1)] = kRock;
    p.board[square(2, 1)] = kPit;
    EXPECT_EQ(ruleText(), "ボカスカ協力詰 59$金 +飛, 51玉 11●21○ + #1\n");
}

TEST_F(Writer, GivenMoveListingInBothForms) {
    auto pattern = [](uint8_t kind, uint8_t from, uint8_t to, uint8_t flags, uint8_t flags5) {
        return MoveEntry{kind, from, to, kNoKind, flags, flags5, 0};
    };
    std::vector<MoveEntry> entries = {
        kNullMove,                                                                  // unused entry 0
        kNullMove,                                                                  // --
        pattern(kPawn, kNoSquare, square(2, 3), kPatternDrop, 0),                   // 23歩打
        pattern(kNoKind, kNoSquare, kNoSquare, kPatternSame, 0),                    // 同
        pattern(kSilver, square(3, 2), kNoSquare, kPatternSame, kPatternPromotes),  // 同銀成<32
        pattern(kNoKind, kNoSquare, 95, kPatternAnyOrigin, kPatternNoPromotion),    // 5*生<**
        pattern(kRook, kNoSquare, 103, 0, kPatternStays),                           // *3飛居
        pattern(kKing, kNoSquare, square(5, 5), 0, 0),                              // 55王
        pattern(kGold, kNoSquare, kNoSquare, 0, 0),                                 // 金
        pattern(kNoKind, 107, square(1, 1), kPatternAnyPiece, 0),                   // 11<*7
    };
    problem.givenMoves.entries = entries.data();
    problem.givenMoves.capacity = static_cast<int>(entries.size());
    problem.givenMoves.count = static_cast<int>(entries.size()) - 1;
    EXPECT_EQ(capture([](FILE* f) { writeGivenMoves(f, kGivenMovesDisplay); }),
              "指定手順：\n-- 23歩打 同 同銀成<32 5*生<** *3飛居 55王 金 \n11<*7 \n\n");
    EXPECT_EQ(capture([](FILE* f) { writeGivenMoves(f, kGivenMovesText); }),
              "/EMOVES=-- 23歩打 同 同銀成<32 5*生<** *3飛居 55王 金 \n/EMOVES+=11<*7 \n");
    // Up to eight entries stay on the heading's line.
    problem.givenMoves.count = 3;
    EXPECT_EQ(capture([](FILE* f) { writeGivenMoves(f, kGivenMovesDisplay); }), "指定手順：-- 23歩打 同 \n\n");
    problem.givenMoves = GivenMoves{nullptr, 0, 0};
}

TEST_F(Writer, OptionEchoAndOptionLines) {
    // Nothing set: nothing to say.
    EXPECT_EQ(capture([](FILE* f) { EXPECT_EQ(writeOptionEcho(f), 0); }), "");
    EXPECT_EQ(capture([](FILE* f) { writeOptionLines(f); }), "");

    options.lastL = 3;
    options.mheNamed = true;
    options.mheEntries = 2000000;
    options.searchSwitches = kSearchAttackerTable | kSearchAttackerSearchBit | kSearchYAS | kSearchXA;
    options.TD = 4;
    options.PL = true;
    options.NSAM = true;
    options.memoryReserve = 2LL * 1073741824;
    options.memoryReserveUnit = 'G';
    setupState.generalLimit = 3 * 1048576LL * 1000 + 1;  // rounds up to 3,001MB
    options.x.L = 1;
    options.x.S = true;
    options.x.E = true;
    options.x.V = 2;
    options.x.debug = 0x1f;
    options.bmSwitch = true;
    options.mheBuckets = 1 << 20;  // not what 2,000,000 entries give (2^18)
    options.h.switches = kH_HPPA | kH_HMPC | kH_DSQC | kH_HCPA | kH_YHPC;
    options.h.hmpc = HValue{5, 7, 2};
    options.h.dsqc = HValue{3, 0, 1};
    options.h.dsqcTd = 8;
    options.h.hcpa = HValue{2, 0, 1};

    EXPECT_EQ(capture([](FILE* f) { EXPECT_EQ(writeOptionEcho(f), 5); }), "/L3\n"
                                                                          "/MHE=2000000,YE-,YAS\n"
                                                                          "/ETD=4,PL,NSAM\n"
                                                                          "/ESM=2GB (3,001MB)\n"
                                                                          "/XA,E,L1,S\n");
    EXPECT_EQ(capture([](FILE* f) { writeOptionLines(f); }), "/MHE=2000000,YAS\n"
                                                             "/EMHEH=1048575,TD=4,PL,NSAM\n"
                                                             "/HHPPA,HMPC=5:7,DSQC=3,DSQC_TD=8,HCPA:2,YHPC\n"
                                                             "/L3\n"
                                                             "/BM\n"
                                                             "/XA,E,L1,S,V2,X1f\n");

    // The bucket count the entries give is not written.
    options.mheBuckets = 1 << 18;
    EXPECT_EQ(capture([](FILE* f) { writeOptionLines(f); }).find("MHEH"), std::string::npos);
}

// Fairy kinds made straight from catalogue entries, with the attributes a definition gives.
TEST_F(Writer, FairyListing) {
    installKind(25, kFairy1);      // 騎 Knight, holdable
    installKind(36, kFairy1 + 1);  // 夫 Man, made royal
    kindRecord(kFairy1 + 1)->attributes = (kindRecord(kFairy1 + 1)->attributes | kAttrRoyal) & ~kAttrHoldable;
    installKind(40, kFairy1 + 2);  // Ｑ Queen, may not be held
    kindRecord(kFairy1 + 2)->attributes &= ~kAttrHoldable;
    installKind(21, kFairy1 + 3);  // 臣 Wazir, indestructible
    kindRecord(kFairy1 + 3)->attributes |= kAttrIndestructible;
    installKind(4, kFairy1 + 4);  // a promotable piece with its promoted form
    installKind(12, kFairy1 + 4 + kPromotedBit);
    installKind(1, kFairy1 + 5);  // a promotion asked for and not yet defined
    kindRecord(kFairy1 + 5)->attributes = (kindRecord(kFairy1 + 5)->attributes & ~kAttrMayPromote) |
                                          kAttrPromotionPending;
    PieceTallies& t = setupState.tallies;
    t.attacker[kFairy1] = 1;
    t.defender[kFairy1] = 2;
    t.attacker[kFairy1 + 1] = 1;
    t.defender[kFairy1 + 2] = 1;
    t.attacker[kFairy1 + 4] = 2;
    problem.objectCounts[kObjectPyramid] = 2;
    problem.objectCounts[kObjectPit] = 1;

    std::string expected = "騎: Knight［(1,2)-Leaper］[1+2]\n"
                           "夫: Man王［(0,1)+(1,1)-Leaper］[1+0]\n"
                           "Ｑ: Queen [0+1], 取捨て\n"
                           "臣: Wazir［(0,1)-Leaper］[0+0], 不滅\n"
                           "銀: 銀将 >> 全: 成銀 [2+0]\n"
                           "歩: 歩兵 >>（登録済成駒を予約）[0+0]\n"
                           "◆: Pyramid（不動、不滅駒） [2]\n"
                           "○: 穽（着手不可、通過可能領域） [1]\n";
    EXPECT_EQ(capture([](FILE* f) { writeFairyListing(f); }), expected);

    // In the editor each slot line carries its slot number.
    options.runMode = 9;
    std::string listing = capture([](FILE* f) { writeFairyListing(f); });
    EXPECT_EQ(listing.substr(0, listing.find('\n')), "F1: 騎: Knight［(1,2)-Leaper］[1+2]");
}

constexpr const char* kDate = "Thu Dec 17 09:27:04 2026";

// Reads a problem text and runs the checks the display depends on (piece counts and kinds in
// use, tallies, the sequential start, the given moves), as the solve set-up does before its echo.
int loadProblem(const std::string& text) {
    TextFile* file = textFromBytes(text);
    int result = readProblemText(file);
    textClose(file);
    if (result != 0) return result;
    if (checkProblemPieces() != 0) return -1;
    computePieceTallies();
    computeTotalPlies();
    return readGivenMoves();
}

// What a write on standard output (the console) produces, charset conversion off.
std::string captureConsole(const std::function<void()>& write) {
    setLocaleUtf8ForTest(false);
    char path[] = "/tmp/tavon_writer_XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    write();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    outputReset();
    return text;
}

std::string boardRows(const char* const rows[9]) {
    static const char* numerals[9] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
    std::string text = "  ９ ８ ７ ６ ５ ４ ３ ２ １\n+---------------------------+\n";
    for (int i = 0; i < 9; ++i) text += std::string("|") + rows[i] + "|" + numerals[i] + "\n";
    return text + "+---------------------------+\n";
}

constexpr const char* kEmptyRow = " ・ ・ ・ ・ ・ ・ ・ ・ ・";

struct DisplayCase {
    const char* name;
    const char* text;
    const char* beforeBoard;  // the output file's display up to the board (header excluded)
    const char* rows[9];
    const char* afterBoard;  // the attacker's hand line and what follows
};

const DisplayCase displayCases[] = {
    {"title, /L, implicit defender's hand",
     "/L3\n「ボカスカ初形」\nH#5!BSK\n55OU, 51OU .\n",
     "/L3\n\nボカスカ初形\n\nボカスカ協力詰 5手\n\n持駒：飛2角2金4銀4桂4香4歩18\n",
     {" ・ ・ ・ ・~玉 ・ ・ ・ ・", kEmptyRow, kEmptyRow, kEmptyRow, " ・ ・ ・ ・_王 ・ ・ ・ ・", kEmptyRow,
      kEmptyRow, kEmptyRow, kEmptyRow},
     "持駒：なし\n"},
    {"sequential range, objects, promoted pieces, listed hand, given moves",
     "/EPYRAMID=(99,11)\n/EMOVES=23歩打 同 --2 **銀成<32\n/XS\n『Second』\n#3-7!FBSK!NP\n"
     "55OU 23RY 34TO +KI2FU, 51OU 52NG +HI KA2 .\n",
     "/XS\n\nSecond\n\n成禁全ボカスカ最善詰 3手（順次検索：3-7）\n◆: Pyramid（不動、不滅駒） [2]\n\n"
     "持駒：飛角2\n",
     {" ・ ・ ・ ・~玉 ・ ・ ・ ◆", " ・ ・ ・ ・v全 ・ ・ ・ ・", " ・ ・ ・ ・ ・ ・ ・ 龍 ・",
      " ・ ・ ・ ・ ・ ・ と ・ ・", " ・ ・ ・ ・_王 ・ ・ ・ ・", kEmptyRow, kEmptyRow, kEmptyRow,
      " ◆ ・ ・ ・ ・ ・ ・ ・ ・"},
     "持駒：金2歩\n指定手順：23歩打 同 -- -- 銀成<32 \n\n"},
    {"defender's remainder, the defender moves first",
     "HS#3!BSK\n59OU 58KI, 51OU 52FU +*\n#3\n",
     "ボカスカ協力自玉詰（受先） 3手\n\n持駒：飛2角2金3銀4桂4香4歩17\n",
     {" ・ ・ ・ ・~玉 ・ ・ ・ ・", " ・ ・ ・ ・v歩 ・ ・ ・ ・", kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow,
      kEmptyRow, " ・ ・ ・ ・ 金 ・ ・ ・ ・", " ・ ・ ・ ・_王 ・ ・ ・ ・"},
     "持駒：なし\n"},
    {"empty defender's hand, option echo of /L /M /E",
     "/MHE=2000000,HAS\n/ETD=4,PL\n/L5\nS#2!BSK!NC 13OU 22KA +HI, 11OU 12KY +0 .\n",
     "/L5\n/MHE=2000000,YE-,HAS\n/ETD=4,PL\n\n取禁ボカスカ最善自玉詰 2手\n\n持駒：なし\n",
     {" ・ ・ ・ ・ ・ ・ ・ ・~玉", " ・ ・ ・ ・ ・ ・ ・ 角v香", " ・ ・ ・ ・ ・ ・ ・ ・_王", kEmptyRow, kEmptyRow,
      kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow},
     "持駒：飛\n"},
    {"empty defender's hand by a blank, count with a comma",
     "H#1001!BSK 59OU, 51OU + .\n",
     "ボカスカ協力詰 1,001手\n\n持駒：なし\n",
     {" ・ ・ ・ ・~玉 ・ ・ ・ ・", kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow,
      " ・ ・ ・ ・_王 ・ ・ ・ ・"},
     "持駒：なし\n"},
    {"fairy pieces: a copy, a defined piece with its moves, a royal one, a held one",
     "/EF1=KN\n/EF2=F*:鳥`Bird`{+0-1}\n/EF3=F*:帝@R{*11}\n/EF4=NR@@H#2\n"
     "H#3!BSK 59OU 58KN 57F2, 51OU 52F3 +NR .\n",
     "ボカスカ協力詰 3手\n騎: Knight［(1,2)-Leaper］[1+0]\n鳥: Bird {+0-1} [1+0]\n"
     "帝: フェアリー駒３王 {*11} [0+1]\n夜: Nightrider［(1,2)-Rider］[0+1]\n\n持駒：夜\n",
     {" ・ ・ ・ ・~玉 ・ ・ ・ ・", " ・ ・ ・ ・~帝 ・ ・ ・ ・", kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow,
      " ・ ・ ・ ・ 鳥 ・ ・ ・ ・", " ・ ・ ・ ・ 騎 ・ ・ ・ ・", " ・ ・ ・ ・_王 ・ ・ ・ ・"},
     "持駒：なし\n"},
};

TEST_F(Writer, DisplayFormOnOutputFileAndConsole) {
    for (const DisplayCase& c : displayCases) {
        SCOPED_TRACE(c.name);
        resetAll();
        writerState.fixedDate = kDate;
        ASSERT_EQ(loadProblem(c.text), 0);
        std::string body = std::string(c.beforeBoard) + boardRows(c.rows) + c.afterBoard;
        EXPECT_EQ(capture([](FILE* f) { writeProblemDisplay(f, kDisplayNormal); }),
                  std::string("tavon 1.03.003+linux - ") + kDate + "\n\n" + body);
        // The console has no header.
        EXPECT_EQ(captureConsole([] { writeProblemDisplay(stdout, kDisplayNormal); }), body);
    }
}

// The message about a replaced standard piece stands before the console's echo: a blank line
// parts them. The output file does not get it.
TEST_F(Writer, DisplayFormAfterAReplacedStandardPiece) {
    writerState.fixedDate = kDate;
    ASSERT_EQ(loadProblem("/EF1=GI:象\n/EF2=NKN\nH#3!BSK 59OU 58象 57NKN, 51OU +* .\n"), 0);
    std::string file = capture([](FILE* f) { writeProblemDisplay(f, kDisplayNormal); });
    std::string header = std::string("tavon 1.03.003+linux - ") + kDate + "\n\n";
    ASSERT_EQ(file.substr(0, header.size()), header);
    std::string body = file.substr(header.size());
    EXPECT_EQ(body.substr(0, body.find("\n\n持駒")),
              "ボカスカ協力詰 3手\n象: 銀将 >> 全: 成銀 [1+0]\nn騎: 中立Knight［(1,2)-Leaper］[1]");
    EXPECT_EQ(captureConsole([] { writeProblemDisplay(stdout, kDisplayNormal); }), "\n" + body);
}

TEST_F(Writer, DisplayFormResumeAndNoEcho) {
    writerState.fixedDate = kDate;
    ASSERT_EQ(loadProblem("/L4\nH#3!BSK 59OU, 51OU +0 .\n"), 0);
    std::string rest = "ボカスカ協力詰 3手\n\n持駒：なし\n";
    std::string display = capture([](FILE* f) { writeProblemDisplay(f, kDisplayResume); });
    EXPECT_EQ(display.substr(0, display.find("持駒")), std::string("tavon 1.03.003+linux - ") + kDate +
                                                           "\n\n再開（QZ000.qzs）\n\n/L4\n\n" +
                                                           "ボカスカ協力詰 3手\n\n");
    // With /B2 the output file gets no header and no blank line after the option echo; the
    // console keeps its blank line.
    options.noEcho = true;
    display = capture([](FILE* f) { writeProblemDisplay(f, kDisplayNormal); });
    EXPECT_EQ(display.substr(0, display.find("持駒")), "/L4\n" + rest.substr(0, rest.find("持駒")));
    display = captureConsole([] { writeProblemDisplay(stdout, kDisplayNormal); });
    EXPECT_EQ(display.substr(0, display.find("持駒")), "/L4\n\n" + rest.substr(0, rest.find("持駒")));
}

TEST_F(Writer, DisplayRuleLineOfASeriesStipulation) {
    problem.stipulation = kStipSeriesHelpMate;
    problem.conditions = kCondBsk;
    problem.moveCount = 7;
    std::string display = capture([](FILE* f) { writeProblemDisplay(f, kDisplayNormal); });
    EXPECT_NE(display.find("\n\nボカスカ連続協力詰 6+1手\n\n"), std::string::npos) << display;
}

TEST_F(Writer, TextForm) {
    writerState.fixedDate = kDate;
    ASSERT_EQ(loadProblem(displayCases[1].text), 0);
    options.outputName = "OUT.QZO";
    EXPECT_EQ(capture([](FILE* f) { writeProblemText(f); }),
              std::string(";tavon 1.03.003+linux - ") + kDate +
                  "\n"
                  "/OOUT.QZO\n"
                  "/EMOVES=23歩打 同 -- -- 銀成<32 \n"
                  "/XS\n"
                  "『Second』\n"
                  "成禁全ボカスカ最善詰 23龍34と55王 +金2歩, 51玉52全 11◆99◆ +飛角2 ##3-7\n"
                  "\n");
    // No "/O" line for the console name "-".
    options.outputName = "-";
    EXPECT_EQ(capture([](FILE* f) { writeProblemText(f); }).find("/O"), std::string::npos);
    // The save file's option lines leave the given moves out.
    EXPECT_EQ(capture([](FILE* f) { writeOptionLines(f, false); }), "/XS\n");
}

// What a problem read back must keep: position, stipulation, conditions, counts, given moves and
// the options the text form carries.
struct ProblemImage {
    std::string board, attackerHand, defenderHand, title, givenMoves;
    int attackerKing, defenderKing;
    uint32_t stipulation;
    uint64_t conditions;
    int moveCount, seqFrom, seqTo, positionSquares[2];
    int objectCounts[3];
    std::string options;
};

ProblemImage imageOf() {
    ProblemImage image;
    const Position& p = problem.position;
    image.board.assign(reinterpret_cast<const char*>(p.board), kSquareCount);
    // Counters of kinds out of use (a standard piece replaced by a fairy piece) mean nothing.
    for (int kind = 0; kind < kHandSize; ++kind) {
        bool held = hasAttr(kindRecord(kind), kAttrInUse | kAttrHoldable);
        image.attackerHand += held ? static_cast<char>(p.attackerHand[kind]) : '\0';
        image.defenderHand += held ? static_cast<char>(p.defenderHand[kind]) : '\0';
    }
    image.attackerKing = p.attackerKingSquare;
    image.defenderKing = p.defenderKingSquare;
    image.title = problem.title;
    // A lone "○" is written as "--": both place no constraint, so the any-piece mark, which no
    // match reads, is left out of the comparison.
    for (int k = 1; hasGivenMoves(problem) && k <= problem.givenMoves.count; ++k) {
        MoveEntry e = problem.givenMoves.entries[k];
        e.flags &= ~kPatternAnyPiece;
        image.givenMoves.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    image.stipulation = problem.stipulation;
    image.conditions = problem.conditions;
    image.moveCount = problem.moveCount;
    image.seqFrom = problem.seqFrom;
    image.seqTo = problem.seqTo;
    image.positionSquares[0] = problem.positionSquares[0];
    image.positionSquares[1] = problem.positionSquares[1];
    for (int i = 0; i < 3; ++i) image.objectCounts[i] = problem.objectCounts[i];
    const Options& o = options;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "L%d M%x %d:%lld %d:%lld B%lld,%lld TD%d XXD%d PL%d NSSM%d NSAM%d BM%d "
                  "H%x %d:%d:%d %d:%d:%d %d:%d:%d %d:%d:%d %d:%d %d:%d %d "
                  "X%d%d%d%d I%d L%d M%d S%d T%d V%d D%x O%x",
                  o.lastL, o.searchSwitches, o.mheNamed, o.mheEntries, o.myeNamed, o.myeEntries,
                  static_cast<long long>(escapeBucketCount(o.mheBuckets, o.mheEntries)),
                  static_cast<long long>(escapeBucketCount(o.myeBuckets, o.myeEntries)), o.TD, o.XXD, o.PL, o.NSSM,
                  o.NSAM, o.bmSwitch, o.h.switches, o.h.hmpc.n, o.h.hmpc.m, o.h.hmpc.count, o.h.hmpc2.n, o.h.hmpc2.m,
                  o.h.hmpc2.count, o.h.hpc.n, o.h.hpc.m, o.h.hpc.count, o.h.ympc2.n, o.h.ympc2.m, o.h.ympc2.count,
                  o.h.hcpa.n, o.h.hcpa.count, o.h.dsqc.n, o.h.dsqc.count, o.h.dsqcTd, o.x.B, o.x.C, o.x.D, o.x.E, o.x.I,
                  o.x.L, o.x.M, o.x.S, o.x.T, o.x.V, o.x.debug, o.tablesSwitchedOff);
    image.options = buffer;
    return image;
}

void expectSameProblem(const ProblemImage& a, const ProblemImage& b) {
    EXPECT_EQ(a.board, b.board);
    EXPECT_EQ(a.attackerHand, b.attackerHand);
    EXPECT_EQ(a.defenderHand, b.defenderHand);
    EXPECT_EQ(a.attackerKing, b.attackerKing);
    EXPECT_EQ(a.defenderKing, b.defenderKing);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.givenMoves, b.givenMoves);
    EXPECT_EQ(a.stipulation, b.stipulation);
    EXPECT_EQ(a.conditions, b.conditions);
    EXPECT_EQ(a.moveCount, b.moveCount);
    EXPECT_EQ(a.seqFrom, b.seqFrom);
    EXPECT_EQ(a.seqTo, b.seqTo);
    EXPECT_EQ(a.positionSquares[0], b.positionSquares[0]);
    EXPECT_EQ(a.positionSquares[1], b.positionSquares[1]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.objectCounts[i], b.objectCounts[i]);
    EXPECT_EQ(a.options, b.options);
}

TEST_F(Writer, TextFormReadsBackAsTheSameProblem) {
    const char* problems[] = {
        "/L3\n「ボカスカ初形」\nH#5!BSK\n55OU, 51OU .\n",
        displayCases[1].text,
        displayCases[2].text,
        displayCases[3].text,
        displayCases[4].text,
        // Sequential up to 8 from the parity start, the position condition, a given-move list of more
        // than one line, board objects of every kind.
        "/EROCK=(19)\n/EPIT=(91)\n/EMOVES=55金<56 同 --3 5*生<** *3飛居 11<*7 23歩打 ○ 34角成 45角生\n"
        "H#!BSK![51/59]\n59OU 56KI 88HI, 51OU 44KA +FU3 ##8\n",
        // Conditions of every group, 受先 with a count where it means nothing, a neutral-free board.
        "『条件』 H#3!NC!ANP!SF!JD!NPL!2P!US!BSK 19OU 28TO, 11OU +* .\n",
        // The defender moves first: the line shows 受先 only for the condition.
        "H#4!BSK 59OU 58KI 57KI, 51OU +0 .\n",
        // Options of every line of the text form.
        "/MHE=3000000,YE=5000000,YAS\n/EMHEH=70000,TD=6,XXD=4,NSSM,NSAM,PL\n"
        "/HHPPA,HMPC=3:4,HPC=2,YMSPA,YCPA,YWCPA,HRPA,YMPC2=5:6,HCPA:3,DSQC=9,DSQC_TD=6,NSMT,HHPC,YHPC\n"
        "/BM\n/XA,B,C,D,E,I6,L*,M,S,T,V3,X1a\n/L7,2\n"
        "#5!BSK 59OU 58KI +HI2, 51OU .\n",
        "/XL0,V\n/MYE=1500000\nHS=2!BSK 59OU, 51OU 52HI 53RY +KA .\n",
        // Tables switched off without any table named keep their lookups off.
        "/MHE-\nH#3!BSK 59OU, 51OU .\n",
        "/M-\nH#3!BSK 59OU, 51OU .\n",
        "/MYE=2000000,HE-\nH#3!BSK 59OU, 51OU .\n",
        // Titles that hold the closing mark of the usual pair.
        "「『二重』の題」H#3!BSK 59OU, 51OU .\n",
        "\"『題』と「題」\"H#3!BSK 59OU, 51OU .\n",
        // Fairy pieces: a copy, definitions of the slot's own template with a face, a name, moves,
        // a royal one, a count.
        "/EF1=KN\n/EF2=F*:鳥`Bird`{+0-1}\n/EF3=F*:帝@R{*11}\n/EF4=NR@@H#2\n"
        "H#3!BSK 59OU 58KN 57F2, 51OU 52F3 +NR .\n",
        // A copy that replaces a standard piece, completed with its promoted form; a neutral piece.
        "/EF1=GI:象\n/EF2=NKN\nH#3!BSK 59OU 58象 57NKN, 51OU +* .\n",
        // Promoted forms: a catalogue pair and a defined pair.
        "/EF1=CSZ\n/EF2=F*@@HP{*01}\n/EP2=P*:⑨{*11R}\nH#3!BSK 59OU 58CSZ 57F2, 51OU .\n",
        // A royal piece that shares the face of a standard piece ("$"), on the board and in the
        // given moves; a neutral piece on each side's board; objects written on the board.
        "/EF1=F*:金@R{*01}\n/EF2=NKN\n/EMOVES=55$金 44金 同$金<55\n"
        "H#3!BSK 59$金 58KI 57NKN 11PD 22RK, 51OU 52NKN 33PT .\n",
        // Only a hand for the attacker; a listed defender's hand with a fairy piece and counts.
        "/EF1=KN#2\nH#3!BSK +KI2 FU18, 51OU 55KN +KN HI2 KA .\n",
        // A title of blanks only, a title that holds every closing mark but one.
        "「　 」H#3!BSK 59OU, 51OU .\n",
        "『「」と\"\"』H#3!BSK 59OU, 51OU .\n",
        // A title without its closing mark ends at the next blank.
        "「題 H#3!BSK 59OU, 51OU .\n",
        // Help self-stalemate without a defender's king, a position condition of one square.
        "HS=1!BSK![55] 59OU 58KI, 11KI .\n",
    };
    for (const char* text : problems) {
        SCOPED_TRACE(text);
        resetAll();
        ASSERT_EQ(loadProblem(text), 0);
        ProblemImage first = imageOf();
        // One date for both writings: the header line must not tell them apart.
        writerState.fixedDate = kDate;
        std::string written = capture([](FILE* f) { writeProblemText(f); });
        resetAll();
        ASSERT_EQ(loadProblem(written), 0) << written;
        expectSameProblem(first, imageOf());
        // Written again, the text is the same.
        writerState.fixedDate = kDate;
        EXPECT_EQ(capture([](FILE* f) { writeProblemText(f); }), written);
    }
}

// Fairy definition lines: code, attribute letters, and the face, name and count only where they
// differ from the entry the definition copied.
TEST_F(Writer, FairyDefinitionLines) {
    installKind(25, kFairy1);  // the Knight as it stands in the catalogue
    PieceTemplate& slot = pieceCatalogue[kFirstSlotTemplate + 1];
    slot = pieceCatalogue[26];  // a copy of the Camel with its own face, name and count
    slot.origin = 26;
    slot.names[0] = "駝";
    slot.longName = "Long camel";
    slot.standardCount = 2;
    slot.attributes = (slot.attributes | kAttrCopy | kAttrRoyal) & ~kAttrHoldable;
    installKind(kFirstSlotTemplate + 1, kFairy1 + 1);
    installKind(4, kFairy1 + 4);  // promotable, with its promoted form in use; 4 in a set
    installKind(12, kFairy1 + 4 + kPromotedBit);
    EXPECT_EQ(capture([](FILE* f) { writeOptionLines(f); }), "/EF1=KN@@H\n"
                                                             "/EF2=CM@@R:駝`Long camel`#2\n"
                                                             "/EF5=GI@@HP#4\n/EP5=NG@@H\n");
}

}  // namespace
}  // namespace tavon
