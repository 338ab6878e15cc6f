// Stipulations (ルール) and conditions (条件): the bit sets, the rule-token name search with the
// move count after a stipulation name, the exclusions, the first-mover rule and the two printed
// forms (short codes and Japanese names).
#pragma once

#include <cstdint>
#include <string>

namespace tavon {

struct Problem;

// Stipulation bits (32-bit set).
constexpr uint32_t kStipMate = 0x80000000;                     // # 最善詰
constexpr uint32_t kStipSelfMate = 0x40000000;                 // S# 最善自玉詰
constexpr uint32_t kStipHelpMate = 0x08000000;                 // H# 協力詰
constexpr uint32_t kStipHelpStalemate = 0x04000000;            // H= 協力ステイルメイト
constexpr uint32_t kStipHelpSelfMate = 0x02000000;             // HS# 協力自玉詰
constexpr uint32_t kStipHelpSelfStalemate = 0x01000000;        // HS= 協力自玉ステイルメイト
constexpr uint32_t kStipHelpRepetition = 0x00080000;           // H@ 協力千日手
constexpr uint32_t kStipDefenderFirstRepetition = 0x00040000;  // H@!US 受先協力千日手
constexpr uint32_t kStipSeriesMate = 0x00008000;               // Ser-# 連続詰
constexpr uint32_t kStipSeriesStalemate = 0x00004000;          // Ser-= 連続ステイルメイト
constexpr uint32_t kStipSeriesHelpMate = 0x00002000;           // SH# 連続協力詰
constexpr uint32_t kStipSeriesHelpStalemate = 0x00001000;      // SH= 連続協力ステイルメイト
constexpr uint32_t kStipSeriesSelfMate = 0x00000800;           // SS# 連続自玉詰
constexpr uint32_t kStipSeriesSelfStalemate = 0x00000400;      // SS= 連続自玉ステイルメイト
constexpr uint32_t kStipSeriesHelpSelfMate = 0x00000200;       // SHS# 連続協力自玉詰
constexpr uint32_t kStipSeriesHelpSelfStalemate = 0x00000100;  // SHS= 連続協力自玉ステイルメイト

// Families.
constexpr uint32_t kStipBestPlay = 0xC0000000;     // # and S#
constexpr uint32_t kStipRepetition = 0x000C0000;   // both 千日手 forms
constexpr uint32_t kStipSeries = 0x00003F00;       // need "+1" after the move count
constexpr uint32_t kStipSeriesMover = 0x0000C000;  // Ser-# and Ser-=
constexpr uint32_t kStipStalemateForms = 0x05005500;
constexpr uint32_t kStipAttackerFirstWhenOdd = 0x8C040000;
constexpr uint32_t kStipAttackerFirstWhenEven = 0x43080000;
constexpr uint32_t kStipSolved = 0xCB000000;   // #, S#, H#, HS#, HS=
constexpr uint32_t kStipSavable = 0x0F00FF00;  // help and series play: save and resume

// Condition bits (64-bit set).
constexpr uint64_t condBit(int bit) { return uint64_t{1} << bit; }
constexpr uint64_t kCondBsk = condBit(35);                  // !BSK ボカスカ
constexpr uint64_t kCondFullBsk = condBit(34);              // !FBSK 全ボカスカ
constexpr uint64_t kCondNoPromotion = condBit(63);          // !NP 成禁
constexpr uint64_t kCondAbsoluteNoPromotion = condBit(62);  // !ANP 絶対成禁
constexpr uint64_t kCondNoCapture = condBit(59);            // !NC 取禁
constexpr uint64_t kCondAbsoluteNoCapture = condBit(58);    // !ANC 絶対取禁
constexpr uint64_t kCondAttackerNoCapture = condBit(57);    // !HNC 攻方取禁
constexpr uint64_t kCondDropMate = condBit(55);             // !F 打歩
constexpr uint64_t kCondDropMateAllowed = condBit(54);      // !AF 打歩可
constexpr uint64_t kCondSimpleDropMate = condBit(53);       // !SF 単純打歩
constexpr uint64_t kCondPosition = condBit(47);             // ![..] 位置[..]
constexpr uint64_t kCondExactCount = condBit(46);           // !JD 手数指定
constexpr uint64_t kCondNoLeftover = condBit(45);           // !NPL 駒余り禁
constexpr uint64_t kCondSmoke = condBit(44);                // !2P 煙
constexpr int kSmokePieceLimit = 3;  // 煙: pieces that may be left on the board and in the attacker's hand
constexpr uint64_t kCondDefenderFirst = condBit(39);  // !US 受先

constexpr uint64_t kCondCaptureRule = kCondBsk | kCondFullBsk;
constexpr uint64_t kCondPromotionGroup = kCondNoPromotion | kCondAbsoluteNoPromotion;
constexpr uint64_t kCondCaptureGroup = kCondNoCapture | kCondAbsoluteNoCapture | kCondAttackerNoCapture;
constexpr uint64_t kCondDropGroup = kCondDropMate | kCondDropMateAllowed | kCondSimpleDropMate;

// One name of the rule token.
struct RuleName {
    const char* text;  // as matched in the upper-cased token (CP932)
    uint32_t stipulation;
    uint64_t conditions;
};
// All 81 names, stipulations first, in table order.
extern const RuleName ruleNames[];
extern const int ruleNameCount;

// Result of readRuleToken.
enum RuleTokenResult { kRuleNone = 0, kRuleFound = 1, kRuleError = -1 };

// Searches an upper-cased rule token (at most 255 bytes; a longer one is cut) for stipulation and
// condition names, longest names first, and writes what it finds to the problem: the move count
// and sequential range after a stipulation name, the position condition's squares, then the
// stipulation set (replaced whenever a name was found) and the condition set (replaced only when a
// condition was found). Matched text is overwritten with '_' in the caller's token.
// kRuleNone: no name; the line is not a rule line and nothing was changed.
// kRuleError: *error is the message (reported without a place); the sets hold what was found.
RuleTokenResult readRuleToken(char* token, Problem& target, const char** error);

// Does the attacker make the first move, by the stipulation and the move count?
bool attackerMovesFirst(uint32_t stipulation, unsigned moveCount);

// Short form: "H#5!BSK", "#3-7!NP!BSK![55/51]" ... (problem writer, editor rule dialog).
std::string ruleShortText(const Problem& source);
// Japanese form without the move count: "成禁ボカスカ協力詰", ... (display form, editor, problem line).
std::string ruleJapaneseText(const Problem& source);

// Japanese name of the stipulation alone, as in the search output ("協力詰" when none is set).
const char* stipulationJapaneseName(uint32_t stipulation);

}  // namespace tavon
