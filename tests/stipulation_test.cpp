/*
 * Checks the rule token reader and its inverse, the two printers of a rule, plus the function that
 * tells which side moves first. A token goes to readRuleToken in a writable buffer; the reader
 * sets fields of the shared global problem, overwrites the text it used and reports a result code
 * and an error text. The printing tests go the other way, from problem fields to text, and the
 * last test joins both directions. Since the reader leaves some fields alone, the table loops
 * reset problem before each row.
 */
#include "problem/stipulation.h"

#include <gtest/gtest.h>

#include <string>

#include "problem/problem.h"

namespace tavon {
namespace {

// One token with the expected outcome. Rows that expect kRuleError still state the fields, which
// fixes what is already stored when reading stops: "H#3-60001" keeps 3 as its count. With
// kRuleNone only the result is compared.
struct TokenCase {
    const char* token;
    RuleTokenResult result;
    uint32_t stipulation;
    uint64_t conditions;
    // The total after any "+1": "SHS=4+1" gives 5. With a range it is the upper end, so "H#5-9"
    // gives 9.
    int moveCount;
    // Both ends stay 0 unless a valid range was read. A "+1" shifts both: "SH#3-6+1" gives 4 and
    // 7.
    int seqFrom;
    int seqTo;
    const char* error;  // nullptr when none
};

// Resets the global problem once per test, not per table row, so loops over cases have to reset it
// themselves.
class RuleTokenTest : public ::testing::Test {
  protected:
    void SetUp() override { problem.reset(); }
};

// Runs the table through the reader. Two rules are easy to miss: conditions that exclude each
// other are all still set when the error is reported, and a repetition stipulation absorbs the
// defender-first condition into its own code, leaving the conditions at 0.
TEST_F(RuleTokenTest, NamesCountsAndErrors) {
    const TokenCase cases[] = {
        {"H#7!BSK!NP", kRuleFound, kStipHelpMate, kCondBsk | kCondNoPromotion, 7, 0, 0, nullptr},
        // Longer names first: HS# is not H, S and #.
        {"HS#3!BSK", kRuleFound, kStipHelpSelfMate, kCondBsk, 3, 0, 0, nullptr},
        {"SHS=4+1", kRuleFound, kStipSeriesHelpSelfStalemate, 0, 5, 0, 0, nullptr},
        {"S#2!FBSK", kRuleFound, kStipSelfMate, kCondFullBsk, 2, 0, 0, nullptr},
        {"#5", kRuleFound, kStipMate, 0, 5, 0, 0, nullptr},
        {"最善自玉詰3", kRuleFound, kStipSelfMate, 0, 0, 0, 0, nullptr},  // "詰" is no name: no count read
        {"協力自玉ステイルメイト9ボカスカ", kRuleFound, kStipHelpSelfStalemate, kCondBsk, 9, 0, 0, nullptr},
        {"ばか自殺5全ボカスカ", kRuleFound, kStipHelpSelfMate, kCondFullBsk, 5, 0, 0, nullptr},
        {"連続協力5+1", kRuleFound, kStipSeriesHelpMate, 0, 6, 0, 0, nullptr},
        {"SH#5", kRuleError, kStipSeriesHelpMate, 0, 5, 0, 0, "連続系で「+1」指定なし"},
        // The series mover forms need no "+1".
        {"SER-#4", kRuleFound, kStipSeriesMate, 0, 4, 0, 0, nullptr},
        {"H#5-9", kRuleFound, kStipHelpMate, 0, 9, 5, 9, nullptr},
        {"SH#3-6+1", kRuleFound, kStipSeriesHelpMate, 0, 7, 4, 7, nullptr},
        {"H#9-5", kRuleError, kStipHelpMate, 0, 9, 0, 0, "順次検索指定エラー"},
        {"H#7-7", kRuleError, kStipHelpMate, 0, 7, 0, 0, "順次検索指定エラー"},
        {"H#60001", kRuleError, kStipHelpMate, 0, 0, 0, 0, "詰手数大き過ぎ"},
        {"H#3-60001", kRuleError, kStipHelpMate, 0, 3, 0, 0, "詰手数大き過ぎ"},
        {"H#60000", kRuleFound, kStipHelpMate, 0, 60000, 0, 0, nullptr},
        {"協力千日手4!US", kRuleFound, kStipDefenderFirstRepetition, 0, 4, 0, 0, nullptr},
        {"H@4受先", kRuleFound, kStipDefenderFirstRepetition, 0, 4, 0, 0, nullptr},
        {"受先ばか千日手6", kRuleFound, kStipDefenderFirstRepetition, 0, 6, 0, 0, nullptr},
        // 受先 with any other stipulation stays.
        {"H#3!US", kRuleFound, kStipHelpMate, kCondDefenderFirst, 3, 0, 0, nullptr},
        {"!BSK", kRuleFound, 0, kCondBsk, 0, 0, 0, nullptr},
        {"!NP!ANP", kRuleError, 0, kCondNoPromotion | kCondAbsoluteNoPromotion, 0, 0, 0, "成禁／絶対成禁：排他"},
        {"H#1!NC!HNC", kRuleError, kStipHelpMate, kCondNoCapture | kCondAttackerNoCapture, 1, 0, 0,
         "取禁／絶対取禁／攻方取禁：排他"},
        {"H#1!F!AF", kRuleError, kStipHelpMate, kCondDropMate | kCondDropMateAllowed, 1, 0, 0,
         "打歩詰／打歩詰可／単純打歩詰：排他"},
        {"H#1!SF!JD!NPL!2P!ANC", kRuleFound, kStipHelpMate,
         kCondSimpleDropMate | kCondExactCount | kCondNoLeftover | kCondSmoke | kCondAbsoluteNoCapture, 1, 0, 0,
         nullptr},
        {"駒余禁煙指定手数H#3", kRuleFound, kStipHelpMate, kCondNoLeftover | kCondSmoke | kCondExactCount, 3, 0, 0,
         nullptr},
        // Names of the editor's panel are no rule names.
        {"!MGY!NMO", kRuleNone, 0, 0, 0, 0, 0, nullptr},
        {"55OU", kRuleNone, 0, 0, 0, 0, 0, nullptr},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.token);
        // Needed per row: a token without a condition keeps the old set, so kCondBsk from the
        // second row would show up in "SHS=4+1", which expects 0.
        problem.reset();
        // The reader writes into its buffer, so it gets a copy and the table's literal stays
        // untouched.
        std::string token = c.token;
        // A marker that is neither null nor a real message: rows without an error then pass only
        // if the reader itself stores nullptr.
        const char* error = "unset";
        RuleTokenResult result = readRuleToken(token.data(), problem, &error);
        EXPECT_EQ(result, c.result);
        if (c.result == kRuleNone) continue;
        EXPECT_EQ(problem.stipulation, c.stipulation);
        EXPECT_EQ(problem.conditions, c.conditions);
        EXPECT_EQ(problem.moveCount, c.moveCount);
        EXPECT_EQ(problem.seqFrom, c.seqFrom);
        EXPECT_EQ(problem.seqTo, c.seqTo);
        if (c.error)
            EXPECT_STREQ(error, c.error);
        else
            EXPECT_EQ(error, nullptr);
    }
}

// The two fields follow different rules. The stipulation is overwritten by each found token,
// becoming 0 if the token names none, while the conditions change only if the token names at least
// one, and then the old set is replaced, not extended.
TEST_F(RuleTokenTest, ConditionSetReplacedOnlyWhenAConditionIsFound) {
    problem.conditions = kCondBsk;
    problem.stipulation = kStipHelpMate;
    std::string token = "#3";
    const char* error;
    ASSERT_EQ(readRuleToken(token.data(), problem, &error), kRuleFound);
    EXPECT_EQ(problem.stipulation, kStipMate);
    EXPECT_EQ(problem.conditions, kCondBsk);

    // Deliberately no reset: this token must find kStipMate and kCondBsk in place to show that the
    // first is cleared and the second dropped.
    token = "!NP";
    ASSERT_EQ(readRuleToken(token.data(), problem, &error), kRuleFound);
    EXPECT_EQ(problem.stipulation, 0u);
    EXPECT_EQ(problem.conditions, kCondNoPromotion);
}

// Blanking keeps the length, one underscore per matched byte: the eight bytes of "HS#3!BSK" become
// underscores and "XY" stays readable for whoever looks at the rest.
TEST_F(RuleTokenTest, MatchedTextIsBlanked) {
    std::string token = "HS#3!BSKXY";
    const char* error;
    ASSERT_EQ(readRuleToken(token.data(), problem, &error), kRuleFound);
    EXPECT_EQ(token, "________XY");
}

// A bytewise search would find H# here and report kStipHelpMate. The case depends on the literal
// being compiled as Shift-JIS; in another encoding the "H" byte is not there and the test would
// prove nothing.
TEST_F(RuleTokenTest, NamesMatchOnCharacterBoundariesOnly) {
    // "ォ" is 0x83 0x48: its second byte is "H", which must not join the "#" after it into H#.
    std::string token = "ォ#3";
    const char* error;
    ASSERT_EQ(readRuleToken(token.data(), problem, &error), kRuleFound);
    EXPECT_EQ(problem.stipulation, kStipMate);
    EXPECT_EQ(problem.moveCount, 3);
}

TEST_F(RuleTokenTest, PositionCondition) {
    struct Case {
        const char* token;
        int first;
        int second;
        // The buffer afterwards, one underscore per byte: the two characters of 位置 count as four,
        // so that row has 3 + 4 + 7 = 14.
        const char* rest;
    } cases[] = {
        {"H#3![55]", squareFromDigits('5', '5'), kNoSquare, "________"},
        {"H#3![11/99]", 0, 80, "___________"},
        {"H#3位置[23/32]", squareFromDigits('2', '3'), squareFromDigits('3', '2'), "______________"},
        // Invalid squares: the bit is set, the squares stay, the text stays in the token.
        {"H#3![05]", kNoSquare, kNoSquare, "_____05]"},
        {"H#3![5]", kNoSquare, kNoSquare, "_____5]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // The rows with invalid squares expect kNoSquare, so the squares of the row before must be
        // gone.
        problem.reset();
        std::string token = c.token;
        const char* error;
        ASSERT_EQ(readRuleToken(token.data(), problem, &error), kRuleFound);
        EXPECT_TRUE(problem.conditions & kCondPosition);
        EXPECT_EQ(problem.positionSquares[0], c.first);
        EXPECT_EQ(problem.positionSquares[1], c.second);
        EXPECT_EQ(token, c.rest);
    }
}

// The buffer stays 300 bytes long, with a valid name at offset 260. Not finding it shows that the
// reader stops before that name; the exact limit is not fixed here.
TEST_F(RuleTokenTest, LongTokenIsCut) {
    std::string token(300, 'X');
    token.replace(260, 3, "H#3");
    const char* error;
    EXPECT_EQ(readRuleToken(token.data(), problem, &error), kRuleNone);
}

// The answer depends on the parity of the count and on who makes the last move. A plain mate ends
// with the attacker's move, so 3 plies start with the attacker and 4 with the defender; a
// self-mate ends with the defender's, so 4 starts with the attacker. The series forms have rows of
// their own, and count 0 is accepted.
TEST(FirstMover, ColumnOfTheStipulationTable) {
    EXPECT_TRUE(attackerMovesFirst(kStipMate, 3));
    EXPECT_FALSE(attackerMovesFirst(kStipMate, 4));
    EXPECT_TRUE(attackerMovesFirst(kStipSelfMate, 4));
    EXPECT_FALSE(attackerMovesFirst(kStipHelpMate, 2));
    EXPECT_TRUE(attackerMovesFirst(kStipHelpSelfStalemate, 2));
    EXPECT_TRUE(attackerMovesFirst(kStipDefenderFirstRepetition, 3));
    EXPECT_FALSE(attackerMovesFirst(kStipHelpRepetition, 3));
    EXPECT_TRUE(attackerMovesFirst(kStipSeriesMate, 1));
    EXPECT_FALSE(attackerMovesFirst(kStipSeriesMate, 0));
    EXPECT_TRUE(attackerMovesFirst(kStipSeriesHelpMate, 0));
    EXPECT_FALSE(attackerMovesFirst(kStipSeriesSelfMate, 1));
    EXPECT_TRUE(attackerMovesFirst(kStipSeriesHelpSelfMate, 2));
}

// Rule fields as they are put into problem, then the two texts expected from them. The squares are
// board indices, 0 for 11 and 80 for 99, or kNoSquare.
struct PrintCase {
    uint32_t stipulation;
    uint64_t conditions;
    int moveCount, seqFrom, seqTo;
    int first, second;
    const char* shortText;
    const char* japanese;
};

// Pins the printed forms. A series count is split again, 6 giving "5+1"; stipulation 0 prints as a
// help mate, and count 0 prints no number. The Japanese suffix （受先） appears where the parity of
// the count gives the defender the first move, as in H#4, and not for the defender-first
// condition, which shows only as "!US" in the short form.
TEST(RulePrinting, ShortAndJapaneseForms) {
    const PrintCase cases[] = {
        {kStipHelpMate, kCondBsk, 5, 0, 0, kNoSquare, kNoSquare, "H#5!BSK", "ボカスカ協力詰"},
        {kStipHelpMate, kCondBsk, 4, 0, 0, kNoSquare, kNoSquare, "H#4!BSK", "ボカスカ協力詰（受先）"},
        {kStipMate, kCondFullBsk | kCondNoPromotion, 7, 3, 7, kNoSquare, kNoSquare, "#3-7!NP!FBSK",
         "成禁全ボカスカ最善詰"},
        {kStipSelfMate, kCondBsk, 3, 0, 0, kNoSquare, kNoSquare, "S#3!BSK", "ボカスカ最善自玉詰（受先）"},
        {kStipHelpSelfStalemate, kCondBsk | kCondAttackerNoCapture | kCondSimpleDropMate, 2, 0, 0, kNoSquare, kNoSquare,
         "HS=2!HNC!SF!BSK", "攻方取禁ボカスカ単純打歩協力自玉ステイルメイト"},
        {kStipSeriesHelpMate, kCondBsk, 6, 0, 0, kNoSquare, kNoSquare, "SH#5+1!BSK", "ボカスカ連続協力詰"},
        {kStipDefenderFirstRepetition, 0, 4, 0, 0, kNoSquare, kNoSquare, "H@4!US", "受先協力千日手"},
        {kStipHelpMate, kCondBsk | kCondDefenderFirst, 3, 0, 0, kNoSquare, kNoSquare, "H#3!US!BSK", "ボカスカ協力詰"},
        {0, kCondBsk, 0, 0, 0, kNoSquare, kNoSquare, "H#!BSK", "ボカスカ協力詰"},
        {kStipHelpMate,
         kCondBsk | kCondNoCapture | kCondAbsoluteNoPromotion | kCondDropMateAllowed | kCondExactCount |
             kCondNoLeftover | kCondSmoke | kCondPosition,
         1, 0, 0, squareFromDigits('5', '1'), kNoSquare, "H#1!NC!ANP!AF!JD!NPL!2P!BSK![51]",
         "取禁絶対成禁ボカスカ打歩可手数指定駒余り禁煙協力詰王位置[51]"},
        {kStipSeriesMate, kCondPosition, 9, 0, 0, 0, 80, "Ser-#9![11/99]", "連続詰王位置[11/99]"},
        {kStipSeriesHelpSelfStalemate, 0, 3, 0, 0, kNoSquare, kNoSquare, "SHS=2+1", "連続協力自玉ステイルメイト"},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.shortText);
        problem.reset();
        problem.stipulation = c.stipulation;
        problem.conditions = c.conditions;
        problem.moveCount = static_cast<uint16_t>(c.moveCount);
        problem.seqFrom = static_cast<uint16_t>(c.seqFrom);
        problem.seqTo = static_cast<uint16_t>(c.seqTo);
        problem.positionSquares[0] = static_cast<uint8_t>(c.first);
        problem.positionSquares[1] = static_cast<uint8_t>(c.second);
        EXPECT_EQ(ruleShortText(problem), c.shortText);
        EXPECT_EQ(ruleJapaneseText(problem), c.japanese);
    }
}

// The short form reads back as the same rule.
TEST(RulePrinting, ShortFormReadsBack) {
    // The conditions must stand in the printer's own order, because the text is compared exactly.
    // The reader also accepts other orders, but those would print back differently.
    const char* tokens[] = {"H#5!BSK",
                            "#3-7!NP!FBSK",
                            "SH#5+1!BSK",
                            "H@4!US",
                            "HS=2!HNC!SF!BSK",
                            "Ser-=9![11/99]",
                            "SHS#2+1!ANC!ANP!F!JD!NPL!2P!BSK![55]"};
    for (const char* text : tokens) {
        SCOPED_TRACE(text);
        problem.reset();
        std::string token = text;
        // The printer writes "Ser-" while the reader's names are in capitals. Changing single
        // bytes is fine because these tokens are pure ASCII; in Shift-JIS text it could alter the
        // second byte of a character.
        for (char& c : token)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const char* error;
        ASSERT_EQ(readRuleToken(token.data(), problem, &error), kRuleFound);
        // Compared with the untouched text, not with the buffer, which has been capitalised and
        // blanked by now.
        EXPECT_EQ(ruleShortText(problem), text);
    }
}

}  // namespace
}  // namespace tavon
