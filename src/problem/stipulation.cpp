/*
 * Turns the rule token of a problem into stipulation bits, condition bits and a move count, and
 * turns those back into text. Reading searches the token for the names of one table, longest
 * first, and overwrites whatever it recognises with "_", so a shorter name cannot match inside a
 * longer one already taken. A move count or king squares are read straight after the name they
 * belong to, then clashing conditions are refused. The writers go the other way, from a filled
 * Problem to the short code or the Japanese wording. Everything passes through the token and the
 * Problem given by the caller; the name table is constant.
 */
#include "problem/stipulation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "console/charset.h"
#include "problem/problem.h"

namespace tavon {

// Several spellings may share one bit, and each row sets either a stipulation or a condition, not
// both. Rows need no order by length, because readRuleToken goes through the lengths itself; table
// order only decides which of two equally long names is taken first. Matching is by exact bytes,
// so Latin names stand here in capitals.
const RuleName ruleNames[] = {
    {"最善", kStipMate, 0},
    {"#", kStipMate, 0},
    {"最善自玉", kStipSelfMate, 0},
    {"最善自王", kStipSelfMate, 0},
    {"最善自殺", kStipSelfMate, 0},
    {"S#", kStipSelfMate, 0},
    {"協力", kStipHelpMate, 0},
    {"ばか", kStipHelpMate, 0},
    {"H#", kStipHelpMate, 0},
    {"協力ステイルメイト", kStipHelpStalemate, 0},
    {"ばかステイルメイト", kStipHelpStalemate, 0},
    {"H=", kStipHelpStalemate, 0},
    {"協力自玉", kStipHelpSelfMate, 0},
    {"協力自王", kStipHelpSelfMate, 0},
    {"ばか自殺", kStipHelpSelfMate, 0},
    {"HS#", kStipHelpSelfMate, 0},
    {"協力自玉ステイルメイト", kStipHelpSelfStalemate, 0},
    {"協力自王ステイルメイト", kStipHelpSelfStalemate, 0},
    {"ばか自殺ステイルメイト", kStipHelpSelfStalemate, 0},
    {"HS=", kStipHelpSelfStalemate, 0},
    {"協力千日手", kStipHelpRepetition, 0},
    {"ばか千日手", kStipHelpRepetition, 0},
    {"H@", kStipHelpRepetition, 0},
    {"受先協力千日手", kStipDefenderFirstRepetition, 0},
    {"受先ばか千日手", kStipDefenderFirstRepetition, 0},
    {"連続", kStipSeriesMate, 0},
    {"SER-#", kStipSeriesMate, 0},
    {"連続ステイルメイト", kStipSeriesStalemate, 0},
    {"SER-=", kStipSeriesStalemate, 0},
    {"連続協力", kStipSeriesHelpMate, 0},
    {"連続ばか", kStipSeriesHelpMate, 0},
    {"SH#", kStipSeriesHelpMate, 0},
    {"連続協力ステイルメイト", kStipSeriesHelpStalemate, 0},
    {"連続ばかステイルメイト", kStipSeriesHelpStalemate, 0},
    {"SH=", kStipSeriesHelpStalemate, 0},
    {"連続自玉", kStipSeriesSelfMate, 0},
    {"連続自殺", kStipSeriesSelfMate, 0},
    {"SS#", kStipSeriesSelfMate, 0},
    {"連続自玉ステイルメイト", kStipSeriesSelfStalemate, 0},
    {"連続自殺ステイルメイト", kStipSeriesSelfStalemate, 0},
    {"SS=", kStipSeriesSelfStalemate, 0},
    {"連続協力自玉", kStipSeriesHelpSelfMate, 0},
    {"連続協力自殺", kStipSeriesHelpSelfMate, 0},
    {"SHS#", kStipSeriesHelpSelfMate, 0},
    {"連続協力自玉ステイルメイト", kStipSeriesHelpSelfStalemate, 0},
    {"連続協力自殺ステイルメイト", kStipSeriesHelpSelfStalemate, 0},
    {"SHS=", kStipSeriesHelpSelfStalemate, 0},
    {"ボカスカ", 0, kCondBsk},
    {"!BSK", 0, kCondBsk},
    {"全ボカスカ", 0, kCondFullBsk},
    {"!FBSK", 0, kCondFullBsk},
    {"成禁", 0, kCondNoPromotion},
    {"!NP", 0, kCondNoPromotion},
    {"絶対成禁", 0, kCondAbsoluteNoPromotion},
    {"全成禁", 0, kCondAbsoluteNoPromotion},
    {"!ANP", 0, kCondAbsoluteNoPromotion},
    {"取禁", 0, kCondNoCapture},
    {"!NC", 0, kCondNoCapture},
    {"絶対取禁", 0, kCondAbsoluteNoCapture},
    {"全取禁", 0, kCondAbsoluteNoCapture},
    {"!ANC", 0, kCondAbsoluteNoCapture},
    {"攻方取禁", 0, kCondAttackerNoCapture},
    {"!HNC", 0, kCondAttackerNoCapture},
    {"打歩", 0, kCondDropMate},
    {"!F", 0, kCondDropMate},
    {"打歩可", 0, kCondDropMateAllowed},
    {"!AF", 0, kCondDropMateAllowed},
    {"単純打歩", 0, kCondSimpleDropMate},
    {"!SF", 0, kCondSimpleDropMate},
    {"位置[", 0, kCondPosition},
    {"![", 0, kCondPosition},
    {"手数指定", 0, kCondExactCount},
    {"指定手数", 0, kCondExactCount},
    {"!JD", 0, kCondExactCount},
    {"駒余り禁", 0, kCondNoLeftover},
    {"駒余禁", 0, kCondNoLeftover},
    {"!NPL", 0, kCondNoLeftover},
    {"煙", 0, kCondSmoke},
    {"!2P", 0, kCondSmoke},
    {"受先", 0, kCondDefenderFirst},
    {"!US", 0, kCondDefenderFirst},
};
const int ruleNameCount = sizeof ruleNames / sizeof ruleNames[0];
// Adding or removing a spelling means changing this number too, or the build stops.
static_assert(sizeof ruleNames / sizeof ruleNames[0] == 81, "the rule token knows 81 names");

namespace {

constexpr size_t kRuleTokenLimit = 255;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// First occurrence of name in token that starts on a character boundary, or npos.
size_t findOnBoundary(const std::string& token, const char* name, size_t nameLength) {
    // Without the boundary rule a trail byte could pass for a letter: a two-byte character ending
    // in the byte of "S" and followed by "#" would be read as "S#" instead of "#".
    size_t i = 0;
    while (i + nameLength <= token.size()) {
        if (std::memcmp(token.data() + i, name, nameLength) == 0) return i;
        // A lead byte at the very end of the token has no partner, so it counts as a single byte.
        i += isLeadByte(static_cast<uint8_t>(token[i])) && i + 1 < token.size() ? 2 : 1;
    }
    return std::string::npos;
}

// Overwriting rather than erasing keeps the token's length and every later offset valid.
void blank(std::string& token, size_t from, size_t count) {
    for (size_t i = from; i < from + count && i < token.size(); ++i) token[i] = '_';
}

// Reads a decimal number at token[at], blanking its digits. Answers false when the value exceeds
// the largest move count (the digits are still consumed).
bool readCount(std::string& token, size_t& at, unsigned long& value) {
    value = 0;
    bool tooLarge = false;
    while (at < token.size() && isDigit(token[at])) {
        value = value * 10 + static_cast<unsigned long>(token[at] - '0');
        if (value > kMaxMoveCount) {
            tooLarge = true;
            // Pinning the value just above the limit keeps a digit run of any length from
            // overflowing: the next digit makes it exceed the limit again and it is pinned once
            // more.
            value = kMaxMoveCount + 1;
        }
        token[at++] = '_';
    }
    return !tooLarge;
}

// The move count (and sequential range, and "+1" of a series stipulation) after a stipulation
// name ending at token[at]. nullptr, or the message of the error.
const char* readCountAfterName(std::string& token, size_t at, uint32_t stipulation, Problem& target) {
    // Without a digit directly after the name the counts in target stay as they were, and a series
    // stipulation is not asked for its "+1" either.
    if (at >= token.size() || !isDigit(token[at])) return nullptr;
    unsigned long n = 0;
    if (!readCount(token, at, n)) return "詰手数大き過ぎ";
    target.moveCount = static_cast<uint16_t>(n);
    target.seqTo = 0;
    target.seqFrom = 0;
    // "H#3-7" gives seqFrom 3, seqTo 7 and moveCount 7. The upper end must be greater than the
    // lower, so "3-3" is refused. A "-" with no digit behind it is left in the token and only the
    // first number counts.
    if (at + 1 < token.size() && token[at] == '-' && isDigit(token[at + 1])) {
        token[at++] = '_';
        unsigned long m = 0;
        if (!readCount(token, at, m)) return "詰手数大き過ぎ";
        if (m <= n) return "順次検索指定エラー";
        target.moveCount = static_cast<uint16_t>(m);
        target.seqFrom = static_cast<uint16_t>(n);
        target.seqTo = static_cast<uint16_t>(m);
    }
    // The extra move is included in the stored count: "SH#5+1" is stored as 6. The "+1" may stand
    // anywhere later in the token, not only right after the number.
    if (stipulation & kStipSeries) {
        size_t plus = token.find("+1", at);
        if (plus == std::string::npos) return "連続系で「+1」指定なし";
        blank(token, plus, 2);
        ++target.moveCount;
        // A zero end of the range means that it is not set, so it must stay zero; "SS#3-5+1"
        // becomes 4 to 6.
        if (target.seqTo) ++target.seqTo;
        if (target.seqFrom) ++target.seqFrom;
    }
    return nullptr;
}

// "55]" or "55/51]" at token[at]: consumed and stored when valid; otherwise left alone.
void readPositionSquares(std::string& token, size_t at, Problem& target) {
    // Reads two bytes without a bounds check, so digits() must have accepted the same offset
    // first.
    auto square = [&](size_t i) { return squareFromDigits(token[i], token[i + 1]); };
    auto digits = [&](size_t i) {
        return i + 1 < token.size() && isSquareDigit(token[i]) && isSquareDigit(token[i + 1]);
    };
    if (!digits(at)) return;
    if (at + 2 < token.size() && token[at + 2] == ']') {
        target.positionSquares[0] = static_cast<uint8_t>(square(at));
        target.positionSquares[1] = kNoSquare;
        blank(token, at, 3);
    } else if (at + 5 < token.size() && token[at + 2] == '/' && digits(at + 3) && token[at + 5] == ']') {
        target.positionSquares[0] = static_cast<uint8_t>(square(at));
        target.positionSquares[1] = static_cast<uint8_t>(square(at + 3));
        blank(token, at, 6);
    }
}

// Bits are counted, not names, so two spellings of one condition, such as "!NP" with "成禁", are
// accepted, while "!NP!ANP" sets two bits of a group and is refused.
const char* checkExclusions(uint64_t conditions) {
    auto count = [&](uint64_t group) {
        int n = 0;
        for (int bit = 0; bit < 64; ++bit)
            if (conditions & group & condBit(bit)) ++n;
        return n;
    };
    if (count(kCondPromotionGroup) >= 2) return "成禁／絶対成禁：排他";
    if (count(kCondCaptureGroup) >= 2) return "取禁／絶対取禁／攻方取禁：排他";
    if (count(kCondDropGroup) >= 2) return "打歩詰／打歩詰可／単純打歩詰：排他";
    return nullptr;
}

}  // namespace

// Works on a copy of at most 255 bytes and writes it back over token, so the caller's buffer is
// changed: recognised parts become "_", the rest stays. With kRuleNone target is untouched; with
// kRuleError it has already received the bits found so far and perhaps a count.
RuleTokenResult readRuleToken(char* token, Problem& target, const char** error) {
    *error = nullptr;
    std::string work(token, std::min(std::strlen(token), kRuleTokenLimit));
    size_t longest = 0;
    for (int i = 0; i < ruleNameCount; ++i) longest = std::max(longest, std::strlen(ruleNames[i].text));

    bool found = false;
    bool foundCondition = false;
    uint32_t stipulation = 0;
    uint64_t conditions = 0;
    const char* message = nullptr;
    // Longest names first: in "HS#5!NP" the three-byte "HS#" is taken with its 5 before "S#", "H#"
    // or "#" are tried, and these then find only "_". Each spelling is looked for once, so a
    // repetition of it stays in the token. The first error ends both loops.
    for (size_t length = longest; length >= 1 && !message; --length) {
        for (int i = 0; i < ruleNameCount && !message; ++i) {
            const RuleName& name = ruleNames[i];
            if (std::strlen(name.text) != length) continue;
            size_t at = findOnBoundary(work, name.text, length);
            if (at == std::string::npos) continue;
            found = true;
            stipulation |= name.stipulation;
            conditions |= name.conditions;
            if (name.conditions) foundCondition = true;
            blank(work, at, length);
            if (name.stipulation) message = readCountAfterName(work, at + length, name.stipulation, target);
            if (name.conditions & kCondPosition) readPositionSquares(work, at + length, target);
        }
    }
    // The length has not changed, so the terminator and any bytes beyond the limit stay in place.
    std::memcpy(token, work.data(), work.size());
    if (!found) return kRuleNone;

    if (!message) {
        // "H@" with "!US" is folded into the single stipulation that "受先協力千日手" sets directly, so
        // later code meets one form only.
        if ((stipulation & kStipHelpRepetition) && (conditions & kCondDefenderFirst)) {
            stipulation = (stipulation & ~kStipHelpRepetition) | kStipDefenderFirstRepetition;
            conditions &= ~kCondDefenderFirst;
        }
        message = checkExclusions(conditions);
    }
    target.stipulation = stipulation;
    // Conditions are replaced only when the token named one; otherwise those already in target
    // stay. The stipulation is replaced each time, and a token of conditions alone stores 0, which
    // the writers below show as "H#" and "協力詰".
    if (foundCondition) target.conditions = conditions;
    if (message) {
        *error = message;
        return kRuleError;
    }
    return kRuleFound;
}

// Parity decides for the first two groups. moveCount is the stored count with the "+1" included,
// which is why the last group compares with 1: "SS#0+1" is stored as 1 and answers false, "SS#3+1"
// is stored as 4 and answers true.
bool attackerMovesFirst(uint32_t stipulation, unsigned moveCount) {
    bool odd = moveCount % 2 == 1;
    if (stipulation & kStipAttackerFirstWhenOdd) return odd;
    if (stipulation & kStipAttackerFirstWhenEven) return !odd;
    if (stipulation & kStipSeriesMover) return moveCount > 0;
    if (stipulation & (kStipSeriesHelpMate | kStipSeriesHelpStalemate)) return true;
    if (stipulation &
        (kStipSeriesSelfMate | kStipSeriesSelfStalemate | kStipSeriesHelpSelfMate | kStipSeriesHelpSelfStalemate))
        return moveCount > 1;
    return false;
}

namespace {

struct StipulationText {
    uint32_t bits;
    const char* text;
};

// Writes "[55]" or "[55/51]" style text after the given opening, the form readPositionSquares
// accepts; kNoSquare in the second place means one square only.
void appendSquares(std::string& out, const char* open, const Problem& source) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%d", open, squareNumber(source.positionSquares[0]));
    out += buffer;
    if (source.positionSquares[1] != kNoSquare) {
        std::snprintf(buffer, sizeof buffer, "/%d", squareNumber(source.positionSquares[1]));
        out += buffer;
    }
    out += "]";
}

// Writes at most one text per group, so the order of the list decides when several of its bits are
// set.
void appendFirst(std::string& out, uint64_t conditions, std::initializer_list<std::pair<uint64_t, const char*>> list) {
    for (const auto& item : list)
        if (conditions & item.first) {
            out += item.second;
            return;
        }
}

}  // namespace

std::string ruleShortText(const Problem& source) {
    static const StipulationText codes[] = {
        {kStipMate, "#"},
        {kStipSelfMate, "S#"},
        {kStipHelpStalemate, "H="},
        {kStipHelpSelfMate, "HS#"},
        {kStipHelpSelfStalemate, "HS="},
        {kStipRepetition, "H@"},
        {kStipSeriesHelpMate, "SH#"},
        {kStipSeriesHelpStalemate, "SH="},
        {kStipSeriesSelfMate, "SS#"},
        {kStipSeriesSelfStalemate, "SS="},
        {kStipSeriesHelpSelfMate, "SHS#"},
        {kStipSeriesHelpSelfStalemate, "SHS="},
        {kStipSeriesMate, "Ser-#"},
        {kStipSeriesStalemate, "Ser-="},
    };
    // Stands when no code matches, so plain help mate and a stipulation of 0 both give "H#".
    std::string out = "H#";
    for (const auto& code : codes)
        if (source.stipulation & code.bits) {
            out = code.text;
            break;
        }
    char buffer[32];
    // The count must come directly after the code, before any condition, because the reader looks
    // for it only there. A count of 0 is not written. For a series the extra move is split off
    // again: a stored 6 gives "5+1".
    if (source.moveCount != 0) {
        if (source.seqFrom != 0)
            std::snprintf(buffer, sizeof buffer, "%d-%d", source.seqFrom, source.seqTo);
        else if (source.stipulation & kStipSeries)
            std::snprintf(buffer, sizeof buffer, "%d+1", source.moveCount - 1);
        else
            std::snprintf(buffer, sizeof buffer, "%d", source.moveCount);
        out += buffer;
    }
    uint64_t c = source.conditions;
    // The second test is needed because reading "H@" with "!US" moves the condition into the
    // stipulation.
    if ((c & kCondDefenderFirst) || (source.stipulation & kStipDefenderFirstRepetition)) out += "!US";
    appendFirst(out, c, {{kCondNoCapture, "!NC"}, {kCondAttackerNoCapture, "!HNC"}, {kCondAbsoluteNoCapture, "!ANC"}});
    appendFirst(out, c, {{kCondNoPromotion, "!NP"}, {kCondAbsoluteNoPromotion, "!ANP"}});
    appendFirst(out, c, {{kCondDropMate, "!F"}, {kCondDropMateAllowed, "!AF"}, {kCondSimpleDropMate, "!SF"}});
    if (c & kCondExactCount) out += "!JD";
    if (c & kCondNoLeftover) out += "!NPL";
    if (c & kCondSmoke) out += "!2P";
    appendFirst(out, c, {{kCondBsk, "!BSK"}, {kCondFullBsk, "!FBSK"}});
    if (c & kCondPosition) appendSquares(out, "![", source);
    return out;
}

const char* stipulationJapaneseName(uint32_t stipulation) {
    if (stipulation & kStipMate) return "最善詰";
    if (stipulation & kStipSelfMate) return "最善自玉詰";
    static const StipulationText names[] = {
        {kStipHelpSelfStalemate, "協力自玉ステイルメイト"},
        {kStipHelpSelfMate, "協力自玉詰"},
        {kStipHelpStalemate, "協力ステイルメイト"},
        {kStipHelpRepetition, "協力千日手"},
        {kStipDefenderFirstRepetition, "受先協力千日手"},
        {kStipSeriesHelpMate, "連続協力詰"},
        {kStipSeriesHelpStalemate, "連続協力ステイルメイト"},
        {kStipSeriesSelfMate, "連続自玉詰"},
        {kStipSeriesSelfStalemate, "連続自玉ステイルメイト"},
        {kStipSeriesMate, "連続詰"},
        {kStipSeriesStalemate, "連続ステイルメイト"},
        {kStipSeriesHelpSelfMate, "連続協力自玉詰"},
        {kStipSeriesHelpSelfStalemate, "連続協力自玉ステイルメイト"},
    };
    for (const auto& name : names)
        if (stipulation & name.bits) return name.text;
    // Reached for help mate and for a stipulation with none of the bits above, 0 included.
    return "協力詰";
}

std::string ruleJapaneseText(const Problem& source) {
    std::string out;
    uint64_t c = source.conditions;
    appendFirst(out, c,
                {{kCondNoCapture, "取禁"}, {kCondAbsoluteNoCapture, "絶対取禁"}, {kCondAttackerNoCapture, "攻方取禁"}});
    appendFirst(out, c, {{kCondNoPromotion, "成禁"}, {kCondAbsoluteNoPromotion, "絶対成禁"}});
    appendFirst(out, c, {{kCondBsk, "ボカスカ"}, {kCondFullBsk, "全ボカスカ"}});
    appendFirst(out, c, {{kCondDropMate, "打歩"}, {kCondDropMateAllowed, "打歩可"}, {kCondSimpleDropMate, "単純打歩"}});
    if (c & kCondExactCount) out += "手数指定";
    if (c & kCondNoLeftover) out += "駒余り禁";
    if (c & kCondSmoke) out += "煙";
    out += stipulationJapaneseName(source.stipulation);
    uint32_t s = source.stipulation;
    // For a bit of 0x43000000 the suffix is added when the count is odd, for the remaining bits of
    // the mask when it is even: a count of 3 gets it in the first group, 4 in the second. If both
    // groups are present the first decides.
    if (s & 0xCF000000u) {
        bool odd = source.moveCount % 2 == 1;
        bool oddGroup = (s & 0x43000000u) != 0;
        if (oddGroup ? odd : !odd) out += "（受先）";
    }
    if (c & kCondPosition) appendSquares(out, "王位置[", source);
    return out;
}

}  // namespace tavon
