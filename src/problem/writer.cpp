#include "problem/writer.h"

#include <cstdarg>
#include <cstring>

#include "console/charset.h"
#include "console/console.h"
#include "console/output.h"
#include "base/settings.h"
#include "console/platform.h"
#include "base/version.h"
#include "pieces/catalogue.h"
#include "problem/notation.h"
#include "base/position.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"

namespace tavon {

WriterState writerState;

// Kept by the fairy piece definitions (pieces/definition.h, whose move-text size would clash
// with the notation's): the move text a template was defined from, and the number of standard
// kinds replaced by fairy pieces.
const char* templateMoveText(int templateIndex);
int fairyReplacementCount();
std::string definitionLineKey(int kind);

namespace {

constexpr const char* kRankNumerals[9] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
constexpr const char* kColumnHeader = "  ９ ８ ７ ６ ５ ４ ３ ２ １";
constexpr const char* kSecondColumnHeader = "             ９ ８ ７ ６ ５ ４ ３ ２ １";
constexpr const char* kFrame = "+---------------------------+";
constexpr const char* kSecondFrame = "          +---------------------------+";
constexpr const char* kSecondRowStart = "        |";

// Hand lines are cut when they reach this length, at the first two-byte character from
// kHandCutFrom on; the side-by-side column starts after kHandColumn bytes.
constexpr size_t kHandCutLength = 40;
constexpr size_t kHandCutFrom = 35;
constexpr size_t kHandColumn = 39;
constexpr const char* kHandRestIndent = "      ";

// Two-byte aware search: the needle must start on a character boundary of the text.
size_t findChar(const std::string& text, const char* needle) {
    size_t n = std::strlen(needle);
    for (size_t i = 0; i + n <= text.size();) {
        if (std::memcmp(text.data() + i, needle, n) == 0) return i;
        i += isLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
    }
    return std::string::npos;
}

bool holds(const std::string& text, const char* needle) { return findChar(text, needle) != std::string::npos; }

bool endsWithChar(const std::string& text, const char* character) {
    size_t n = std::strlen(character);
    if (text.size() < n) return false;
    size_t start = text.size() - n;
    if (std::memcmp(text.data() + start, character, n) != 0) return false;
    return charClassAt(text.c_str(), start) != 2;
}

// A blank before the next part, except after a closing bracket.
void blankUnlessClosed(std::string& text) {
    if (!endsWithChar(text, "）") && !endsWithChar(text, "］")) text += ' ';
}

bool isConsole(FILE* stream) { return stream == stdout; }

void put(FILE* stream, const char* text, size_t length) {
    if (length == 0) return;
    if (isConsole(stream))
        out_write(text, length);
    else
        std::fwrite(text, 1, length, stream);
}
void put(FILE* stream, const std::string& text) { put(stream, text.data(), text.size()); }

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n > 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

const char* labelOf(uint8_t code) {
    const char* label = PieceLabel(code);
    return label ? label : "";
}

bool listedInHand(int kind) {
    const PieceKind* record = kindRecord(kind);
    return hasAttr(record, kAttrInUse | kAttrHoldable);
}

// "持駒：" and the pieces of one hand in the hand order, "なし" for an empty hand.
std::string handText(const int8_t* hand) {
    std::string text = "持駒：";
    size_t start = text.size();
    for (const uint8_t* k = HandKindOrder; *k != kKindListEnd; ++k) {
        if (!listedInHand(*k) || hand[*k] <= 0) continue;
        text += labelOf(*k);
        if (hand[*k] > 1) text += formatted("%d", hand[*k]);
    }
    if (text.size() == start) text += "なし";
    return text;
}

bool isAsciiGraphic(unsigned char c) { return c > 0x20 && c < 0x7F; }

// Splits a long hand line before the first two-byte character at or after kHandCutFrom, so
// that a count never parts from its piece. Answers the rest (empty when nothing is cut).
std::string cutHandLine(std::string& line) {
    if (line.size() < kHandCutLength) return {};
    size_t i = 0;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (i >= kHandCutFrom && !isAsciiGraphic(c)) break;
        i += isAsciiGraphic(c) ? 1 : 2;
    }
    if (i >= line.size()) return {};
    std::string rest = line.substr(i);
    line.resize(i);
    return rest;
}

// "%*c" with a blank: pads to width, and writes at least the one blank.
void padTo(std::string& out, size_t used, size_t column) {
    size_t blanks = used < column ? column - used : 1;
    out.append(blanks, ' ');
}

bool isRoyalVariant(int kind) {
    const PieceKind* record = kindRecord(kind);
    return hasAttr(record, kAttrRoyal | kAttrSharedRoyalFace);
}

// The defender's king is written with the third name of the king's template (玉).
const char* defenderKingFace() {
    const PieceKind* king = kindRecord(kKing);
    if (king && king->templateIndex > 0 && king->templateIndex <= kTemplateCount) {
        const PieceTemplate& entry = pieceCatalogue[king->templateIndex];
        if (entry.names[0] && entry.names[1] && entry.names[2]) return entry.names[2];
    }
    return "玉";
}

// The pieces of one side on the board, in square order, as "55王" or "55$王".
void appendBoardPieces(std::string& text, const Position& position, uint8_t owner) {
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = position.board[square];
        if (code == 0 || (code & kOwnerMask) != owner) continue;
        int kind = pieceKind(code);
        const char* face = (kind == kKing && owner == kOwnerDefender) ? defenderKingFace() : kindFace(kind);
        text += formatted("%d%s%s", squareNumber(square), isRoyalVariant(kind) ? "$" : "", face);
    }
}

// Hand pieces by face, the count after a face when above 1.
void appendHandPieces(std::string& text, const int8_t* hand, const char* before) {
    bool first = true;
    for (const uint8_t* k = HandKindOrder; *k != kKindListEnd; ++k) {
        if (!listedInHand(*k) || hand[*k] <= 0) continue;
        if (first && before) text += (!text.empty() && text.back() == ' ') ? before + 1 : before;
        first = false;
        text += kindFace(*k);
        if (hand[*k] > 1) text += formatted("%d", hand[*k]);
    }
}

// The board text of the problem line: attacker's pieces and hand, ", ", defender's pieces,
// neutral pieces and board objects, and the defender's hand, always written out after " +" so
// that the text stands on its own whatever the form it was read from.
void appendBoardText(std::string& text, const Position& position) {
    appendBoardPieces(text, position, kOwnerAttacker);
    appendHandPieces(text, position.attackerHand, " +");
    text += ", ";
    appendBoardPieces(text, position, kOwnerDefender);
    bool firstOther = true;
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = position.board[square];
        uint8_t owner = code & kOwnerMask;
        if (code == 0 || owner == kOwnerAttacker || owner == kOwnerDefender) continue;
        if (firstOther && !text.empty() && text.back() != ' ') text += ' ';
        firstOther = false;
        int kind = pieceKind(code);
        // A neutral piece is written by the label of its bare kind ("n" and the face), which
        // names it also when it is royal; an object by its label without the leading blank.
        const char* label = labelOf(static_cast<uint8_t>(kind));
        if (owner == 0 && *label) ++label;
        text += formatted("%d%s", squareNumber(square), label);
    }
    text += " +";
    appendHandPieces(text, position.defenderHand, nullptr);
    text += ' ';
}

// The move count of the problem line: a re-search's temporary count never replaces the
// problem's own.
unsigned problemLineCount() { return writerState.savedMoveCount != 0 ? writerState.savedMoveCount : problem.moveCount; }

// A square code of a given-move pattern: a square, any square of a file, any square of a rank.
void appendPatternSquare(std::string& text, uint8_t code) {
    if (code < kSquareCount)
        text += formatted("%d", squareNumber(code));
    else if (code > kPatternAnyFileBase && code <= kPatternAnyFileBase + 9)
        text += formatted("%d*", code - kPatternAnyFileBase);
    else if (code > kPatternAnyRankBase && code <= kPatternAnyRankBase + 9)
        text += formatted("*%d", code - kPatternAnyRankBase);
}

std::string patternText(const MoveEntry& pattern) {
    std::string text;
    if (pattern.to == kNoSquare) {
        bool bare = pattern.kind == kNoKind && pattern.from == kNoSquare &&
                    !(pattern.flags & (kPatternDrop | kPatternAnyOrigin)) &&
                    !(pattern.scratch & (kPatternPromotes | kPatternNoPromotion | kPatternStays));
        if (bare) return (pattern.flags & kPatternSame) ? "同" : "--";
        if (pattern.flags & kPatternSame) text += "同";
    } else {
        appendPatternSquare(text, pattern.to);
    }
    if (pattern.kind != kNoKind) {
        if (isRoyalVariant(pattern.kind)) text += "$";
        text += labelOf(pattern.kind);
    }
    if (pattern.flags & kPatternDrop) return text + "打";
    if (pattern.scratch & kPatternStays) text += "居";
    if (pattern.scratch & kPatternPromotes)
        text += "成";
    else if (pattern.scratch & kPatternNoPromotion)
        text += "生";
    if (pattern.from != kNoSquare) {
        text += "<";
        appendPatternSquare(text, pattern.from);
    } else if (pattern.flags & kPatternAnyOrigin) {
        text += "<**";
    }
    return text;
}

// The stipulation as the problem line writes it. The condition 受先 is written when, and only
// when, it is set, so that the line reads back with the same conditions.
std::string problemLineRule() {
    std::string rule = ruleJapaneseText(problem);
    bool defenderFirst = (problem.conditions & kCondDefenderFirst) != 0;
    size_t at = findChar(rule, "（受先）");
    if (!defenderFirst && at != std::string::npos) rule.erase(at, std::strlen("（受先）"));
    if (defenderFirst && at == std::string::npos && !holds(rule, "受先")) rule += "!US";
    return rule;
}

}  // namespace

size_t ruleText(char* buffer, size_t capacity) {
    std::string text = ruleText();
    if (capacity == 0) return 0;
    size_t length = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

namespace {

// searching: the problem of a save file, which resumes in the length being searched; the count
// names that length (as the start of what is left of a range).
std::string ruleTextOf(bool searching) {
    std::string text = problemLineRule();
    text += ' ';
    appendBoardText(text, problem.position);
    text += '#';
    unsigned count = problemLineCount();
    bool series = (problem.stipulation & kStipSeries) != 0;
    unsigned seriesExtra = series ? 1 : 0;
    // The last length of a range being searched: a range of one length is no range, so the save
    // names that length alone.
    bool range = problem.seqTo != 0 && !(searching && count >= problem.seqTo);
    if (range) {
        // Until the checks have run, the count still holds the end of the range. A range from
        // the parity start is written as "##n", which reads back as the same range.
        unsigned parityStart = (problem.seqTo % 2) ? 1 : 2;
        unsigned from = count < problem.seqTo ? count : problem.seqFrom;
        if (problem.seqFrom == 0 && (from == 0 || from == parityStart)) from = 0;
        if (from == 0)
            text += formatted("#%u", problem.seqTo - seriesExtra);
        else
            text += formatted("#%u-%u", from - seriesExtra, problem.seqTo - seriesExtra);
        if (series) text += "+1";
    } else if (series) {
        text += formatted(" %u+1", count - 1);
    } else {
        text += formatted("%u", count);
    }
    text += '\n';
    return text;
}

}  // namespace

std::string ruleText() { return ruleTextOf(false); }

void writeGivenMoves(FILE* stream, int form) {
    const GivenMoves& moves = problem.givenMoves;
    if (!moves.entries) return;
    std::string out = form == kGivenMovesText ? "/EMOVES=" : "指定手順：";
    if (form != kGivenMovesText && moves.count > 8) out += "\n";
    for (int k = 1; k <= moves.count; ++k) {
        if (k > 1 && k % 8 == 1) out += form == kGivenMovesText ? "\n/EMOVES+=" : "\n";
        out += patternText(moves.entries[k]);
        out += ' ';
    }
    out += form == kGivenMovesText ? "\n" : "\n\n";
    put(stream, out);
}

void writeHandLine(FILE* stream, const int8_t* hand, const int8_t* second, int endFlag) {
    std::string first = handText(hand);
    std::string out;
    if (!second) {
        out = first;
    } else {
        std::string other = handText(second);
        std::string firstRest = cutHandLine(first);
        std::string otherRest = cutHandLine(other);
        out = first;
        padTo(out, first.size(), kHandColumn);
        out += other;
        if (!firstRest.empty() || !otherRest.empty()) {
            std::string left = firstRest.empty() ? std::string() : kHandRestIndent + firstRest;
            std::string right = otherRest.empty() ? std::string() : kHandRestIndent + otherRest;
            put(stream, out);
            if (isConsole(stream)) erase_eof_win32();
            out = "\n";
            out += left;
            padTo(out, left.size(), kHandColumn);
            out += right;
        }
    }
    put(stream, out);
    if (isConsole(stream)) erase_eof_win32();
    put(stream, endFlag == kHandLineBlankAfter ? std::string("\n\n") : std::string("\n"));
}

void writeBoard(const Position& position, FILE* stream, const Position* second) {
    writeHandLine(stream, position.defenderHand, second ? second->defenderHand : nullptr);
    std::string out = kColumnHeader;
    if (second) out += kSecondColumnHeader;
    out += "\n";
    out += kFrame;
    if (second) out += kSecondFrame;
    out += "\n";
    for (int row = 0; row < 9; ++row) {
        out += "|";
        for (int column = 8; column >= 0; --column) out += labelOf(position.board[squareAt(column, row)]);
        out += "|";
        out += kRankNumerals[row];
        if (second) {
            out += kSecondRowStart;
            for (int column = 8; column >= 0; --column) out += labelOf(second->board[squareAt(column, row)]);
            out += "|";
            out += kRankNumerals[row];
        }
        out += "\n";
    }
    out += kFrame;
    if (second) out += kSecondFrame;
    out += "\n";
    put(stream, out);
    writeHandLine(stream, position.attackerHand, second ? second->attackerHand : nullptr);
}

// ---------------------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------------------

namespace {

// Items of one option line: the first with its option, the others after ",".
struct OptionLine {
    explicit OptionLine(const char* option) : option(option) {}
    void add(const std::string& item) {
        text += text.empty() ? option : ",";
        text += item;
    }
    bool empty() const { return text.empty(); }
    const char* option;
    std::string text;
};

std::string countText(unsigned long long value) {
    char buffer[kCountTextSize];
    return formatCount(static_cast<uint64_t>(value), buffer);
}

unsigned long long megabytesRoundedUp(unsigned long long bytes) { return (bytes + 1048575) / 1048576; }

// The escape-table items of /M, shared by the echo and the text form.
void addEscapeTableItems(OptionLine& line, bool echo) {
    // A table switched off by "HE-", "YE-" or a lone "-" is written so, or reading the text back
    // would switch its lookups on again.
    bool only = options.mheNamed != options.myeNamed;
    if (options.mheNamed)
        line.add(formatted("HE=%lld", options.mheEntries));
    else if ((echo && only) || (options.tablesSwitchedOff & kSearchAttackerTable))
        line.add("HE-");
    if (options.myeNamed)
        line.add(formatted("YE=%lld", options.myeEntries));
    else if ((echo && only) || (options.tablesSwitchedOff & kSearchDefenderTable))
        line.add("YE-");
    if (options.searchSwitches & kSearchHAS) line.add("HAS");
    if (options.searchSwitches & kSearchYAS) line.add("YAS");
}

// A configured bucket count is written only when it is not the one the entry count gives (the
// default count is replaced by that one at set-up, so it is not written either). It is written as
// one less than the count, because the option takes the smallest power of two above the number.
void addBucketItem(OptionLine& line, const char* keyword, bool inUse, bool named, long long buckets,
                   long long entries) {
    if (!inUse || !named || buckets == kEscapeBucketsDefault) return;
    if (static_cast<uint64_t>(buckets) == powerOfTwoAbove(static_cast<uint64_t>(entries / 10))) return;
    line.add(formatted("%s=%lld", keyword, buckets - 1));
}

std::string hValueText(const char* keyword, const HValue& value) {
    if (value.count >= 2) return formatted("%s=%d:%d", keyword, value.n, value.m);
    if (value.count == 1) return formatted("%s=%d", keyword, value.n);
    return keyword;
}

// TD, XXD, PL, NSSM and NSAM, each when it differs from its default.
void addSearchDepthItems(OptionLine& line) {
    static const Options defaults;
    if (options.TD != defaults.TD) line.add(formatted("TD=%d", options.TD));
    if (options.XXD != defaults.XXD) line.add(formatted("XXD=%d", options.XXD));
    if (options.PL != defaults.PL) line.add("PL");
    if (options.NSSM != defaults.NSSM) line.add("NSSM");
    if (options.NSAM != defaults.NSAM) line.add("NSAM");
}

void writeLine(FILE* stream, const OptionLine& line) {
    if (line.empty()) return;
    put(stream, line.text + "\n");
}

}  // namespace

int writeOptionEcho(FILE* stream) {
    int lines = 0;
    if (options.lastL != kLastLNone) {
        put(stream, formatted("/L%d\n", options.lastL));
        ++lines;
    }
    OptionLine m("/M");
    if (options.mheNamed || options.myeNamed || options.tablesSwitchedOff ||
        (options.searchSwitches & (kSearchHAS | kSearchYAS)))
        addEscapeTableItems(m, true);
    OptionLine e("/E");
    addSearchDepthItems(e);
    OptionLine x("/X");
    if (options.searchSwitches & kSearchXA) x.add("A");
    if (options.x.E) x.add("E");
    if (options.x.L != kXLOff) x.add(std::string("L") + xLevelChar(options.x.L));
    if (options.x.S) x.add("S");
    for (const OptionLine* line : {&m, &e}) {
        if (line->empty()) continue;
        writeLine(stream, *line);
        ++lines;
    }
    if (options.memoryReserveUnit == 'M' || options.memoryReserveUnit == 'G') {
        unsigned long long unit = options.memoryReserveUnit == 'G' ? 1073741824ULL : 1048576ULL;
        unsigned long long reserve = (static_cast<unsigned long long>(options.memoryReserve) + unit - 1) / unit;
        put(stream, formatted("/ESM=%s%cB (%sMB)\n", countText(reserve).c_str(), options.memoryReserveUnit,
                              countText(megabytesRoundedUp(setupState.generalLimit)).c_str()));
        ++lines;
    }
    if (!x.empty()) {
        writeLine(stream, x);
        ++lines;
    }
    return lines;
}

namespace {

// The definition line of one fairy kind: "F1=KN@@H:騎`Knight`{...}#2" without the "/E".
std::string definitionParts(int kind, int slot, char letter) {
    const PieceKind* record = kindRecord(kind);
    const PieceTemplate& entry = pieceCatalogue[record->templateIndex];
    std::string text = formatted("%c%d=%s", letter, slot, definitionLineKey(kind).c_str());
    uint32_t a = record->attributes;
    constexpr uint32_t kLettered = kAttrRoyal | kAttrNeutral | kAttrMayPromote | kAttrHoldable | kAttrIndestructible |
                                   0x00000008 | kAttrPromotionPending;
    // The face and the long name the key alone would give are those of the entry it names.
    const PieceTemplate& base = entry.origin > 0 ? pieceCatalogue[entry.origin]
                                                 : builtInTemplate(record->templateIndex);
    // "@@" also when the piece has no letter but the entry would lend it one (it may not be held).
    if ((a & kLettered) || (base.attributes & kLettered)) {
        text += "@@";
        if (a & kAttrHoldable) text += "H";
        if (a & (kAttrMayPromote | kAttrPromotionForbidden | kAttrPromotionPending)) text += "P";
        if (a & kAttrRoyal) text += "R";
        if (a & kAttrNeutral) text += "N";
        if (a & kAttrIndestructible) text += "U";
    }
    const char* face = entry.names[0] ? entry.names[0] : "";
    const char* baseFace = base.names[0] ? base.names[0] : "";
    if (std::strcmp(face, baseFace) != 0) text += formatted(":%s", face);
    const char* name = entry.longName ? entry.longName : "";
    const char* baseName = base.longName ? base.longName : "";
    if (std::strcmp(name, baseName) != 0) text += formatted("`%s`", name);
    const char* moves = templateMoveText(record->templateIndex);
    if (moves && *moves) text += formatted("{%s}", moves);
    if (entry.standardCount != 0) text += formatted("#%d", entry.standardCount);
    return text;
}

}  // namespace

std::vector<std::string> fairyDefinitionLines() {
    std::vector<std::string> lines;
    for (int slot = 1; slot <= 6; ++slot) {
        int kind = kFairy1 + slot - 1;
        if (!hasAttr(kindRecord(kind), kAttrInUse)) continue;
        lines.push_back(definitionParts(kind, slot, 'F'));
        const PieceKind* record = kindRecord(kind);
        int promoted = kind + kPromotedBit;
        if ((record->attributes & (kAttrMayPromote | kAttrPromotionForbidden)) &&
            hasAttr(kindRecord(promoted), kAttrInUse))
            lines.push_back(definitionParts(promoted, slot, 'P'));
    }
    return lines;
}

void writeOptionLines(FILE* stream, bool withGivenMoves) {
    OptionLine m("/M");
    addEscapeTableItems(m, false);
    writeLine(stream, m);

    OptionLine e("/E");
    addBucketItem(e, "MHEH", options.searchSwitches & kSearchAttackerTable, options.mheNamed, options.mheBuckets,
                  options.mheEntries);
    addBucketItem(e, "MYEH", options.searchSwitches & kSearchDefenderTable, options.myeNamed, options.myeBuckets,
                  options.myeEntries);
    addSearchDepthItems(e);
    writeLine(stream, e);

    if (withGivenMoves && hasGivenMoves(problem)) writeGivenMoves(stream, kGivenMovesText);

    const HSettings& h = options.h;
    OptionLine hl("/H");
    if (h.switches & kH_HPPA) hl.add("HPPA");
    if (h.switches & kH_HMPC) hl.add(hValueText("HMPC", h.hmpc));
    if (h.switches & kH_HMPC2) hl.add(hValueText("HMPC2", h.hmpc2));
    if (h.switches & kH_HPC) hl.add(hValueText("HPC", h.hpc));
    if (h.switches & kH_YMSPA) hl.add("YMSPA");
    if (h.switches & kH_YCPA) hl.add("YCPA");
    if (h.switches & kH_YWCPA) hl.add("YWCPA");
    if (h.switches & kH_DSQC) {
        hl.add(hValueText("DSQC", h.dsqc));
        hl.add(formatted("DSQC_TD=%d", h.dsqcTd));
    }
    if (h.switches & kH_HRPA) hl.add("HRPA");
    if (h.switches & kH_YMPC2) hl.add(hValueText("YMPC2", h.ympc2));
    if (h.switches & kH_HCPA) hl.add(h.hcpa.count ? formatted("HCPA:%d", h.hcpa.n) : std::string("HCPA"));
    if (h.switches & kH_NSMT) hl.add("NSMT");
    if (h.switches & kH_HHPC) hl.add("HHPC");
    if (h.switches & kH_YHPC) hl.add("YHPC");
    writeLine(stream, hl);

    if (options.lastL != kLastLNone) put(stream, formatted("/L%d\n", options.lastL));
    if (options.bmSwitch) put(stream, "/BM\n");

    for (const std::string& line : fairyDefinitionLines()) put(stream, "/E" + line + "\n");

    OptionLine x("/X");
    const XSettings& xs = options.x;
    if (options.searchSwitches & kSearchXA) x.add("A");
    if (xs.B) x.add("B");
    if (xs.C) x.add("C");
    if (xs.D) x.add("D");
    if (xs.E) x.add("E");
    if (xs.I != -1) x.add(formatted("I%d", xs.I));
    if (xs.L != kXLOff) x.add(xs.L == kXLUnlimited ? std::string("L*") : formatted("L%d", xs.L));
    if (xs.M) x.add("M");
    if (xs.S) x.add("S");
    if (xs.T) x.add("T");
    // The verbosity level is written whenever it is not the default, so that it reads back.
    if (xs.V > 0 && xs.V != XSettings().V) x.add(formatted("V%d", xs.V));
    if (xs.debug != 0) x.add(formatted("X%02x", xs.debug));
    writeLine(stream, x);
}

// ---------------------------------------------------------------------------------------------
// Fairy piece listing
// ---------------------------------------------------------------------------------------------

namespace {

std::string labelWithoutBlank(int kind) {
    const char* label = labelOf(static_cast<uint8_t>(kind));
    return *label == ' ' ? label + 1 : label;
}

// "騎: Knight［(1,2)-Leaper］" for one kind: its label, its long name, its move text and, for a
// royal kind whose name does not say so, the face 王.
std::string kindDescription(int kind) {
    const PieceKind* record = kindRecord(kind);
    std::string description = record->name ? record->name : "";
    const char* text = templateMoveText(record->templateIndex);
    std::string moves = text ? text : "";
    if (!holds(description, "［") && !moves.empty()) {
        bool append = true;
        if (moves[0] == '=' && moves.size() <= 5) {
            // A move text that only names a registered piece says nothing the name does not.
            std::string target = moves.substr(1);
            const char* test = target.rfind("王", 0) == 0 ? "玉" : target.rfind("玉", 0) == 0 ? "王" : "＊";
            if ((!target.empty() && holds(description, target.c_str())) || holds(description, test)) append = false;
        }
        if (append) {
            if (!endsWithChar(description, "）")) description += ' ';
            description += "{" + moves + "}";
        }
    }
    if (record->attributes & kAttrRoyal) {
        bool named = false;
        for (const char* word : {"王", "玉", "ROYAL", "Royal", "KING", "King", "太子"})
            if (holds(description, word)) named = true;
        if (holds(description, "龍王") || holds(description, "奔王")) named = false;
        if (!named) {
            size_t at = findChar(description, "{");
            if (at != std::string::npos) {
                if (at > 0 && description[at - 1] == ' ') --at;
            } else if ((at = findChar(description, "（")) == std::string::npos &&
                       (at = findChar(description, "［")) == std::string::npos) {
                at = description.size();
            }
            description.insert(at, "王");
        }
    }
    return labelWithoutBlank(kind) + ": " + description;
}

}  // namespace

void writeFairyListing(FILE* stream) {
    const PieceTallies& tallies = setupState.tallies;
    for (int slot = 1; slot <= 6; ++slot) {
        int kind = kFairy1 + slot - 1;
        const PieceKind* record = kindRecord(kind);
        if (!hasAttr(record, kAttrInUse)) continue;
        uint32_t a = record->attributes;
        std::string line;
        if (options.runMode == kRunModeEditor) line += formatted("F%d: ", slot);
        line += kindDescription(kind);
        int promoted = kind + kPromotedBit;
        if ((a & (kAttrMayPromote | kAttrPromotionForbidden)) && hasAttr(kindRecord(promoted), kAttrInUse)) {
            blankUnlessClosed(line);
            line += ">> " + kindDescription(promoted);
        } else if (a & kAttrPromotionPending) {
            line += " >>（登録済成駒を予約）";
        }
        if (!(a & kAttrOwnerless)) {
            blankUnlessClosed(line);
            if (a & kAttrNeutral)
                line += formatted("[%d]", tallies.total[kind]);
            else
                line += formatted("[%d+%d]", tallies.attacker[kind], tallies.defender[kind]);
            bool plainRoyal = (a & (kAttrRoyal | kAttrMayPromote | kAttrPromotionForbidden)) == kAttrRoyal;
            if (!plainRoyal && ((a & kAttrIndestructible) || !(a & kAttrHoldable)))
                line += (a & kAttrIndestructible) ? ", 不滅" : ", 取捨て";
        }
        put(stream, line + "\n");
    }
    for (int kind : {int(kPyramid), int(kRock), int(kPit)}) {
        int count = problem.objectCounts[objectIndex(kind)];
        const PieceKind* record = kindRecord(kind);
        if (count <= 0 || !record) continue;
        const char* label = labelOf(static_cast<uint8_t>(kind));
        if (*label) label += isLeadByte(static_cast<uint8_t>(*label)) ? 2 : 1;
        put(stream, formatted("%s: %s [%d]\n", label, record->name ? record->name : "", count));
    }
}

// ---------------------------------------------------------------------------------------------
// Display form and text form
// ---------------------------------------------------------------------------------------------

namespace {

std::string headerDate() {
    if (!writerState.fixedDate.empty()) return writerState.fixedDate;
    return dateText(clockSeconds());
}

const Position& rootPosition() {
    if (setupState.positions && setupState.positions[0]) return *setupState.positions[0];
    return problem.position;
}

// The title in 『』, or, when the title itself holds the closing mark, in the first other pair
// of marks that reads it back whole.
std::string titleLine(const std::string& title) {
    static const char* const marks[][2] = {{"『", "』"}, {"「", "」"}, {"\"", "\""}, {"\x07\x07", "\x07\x07"}};
    for (const auto& pair : marks)
        if (!holds(title, pair[1])) return pair[0] + title + pair[1] + "\n";
    return std::string("『") + title + "』\n";
}

}  // namespace

void writeProblemDisplay(FILE* stream, int mode) {
    bool console = isConsole(stream);
    if (!console && !options.noEcho)
        put(stream, formatted("%s %s - %s\n\n", kProgramNameText, kProgramVersionText, headerDate().c_str()));
    if (console && !options.noEcho && fairyReplacementCount() > 0) put(stream, "\n");
    if (mode == kDisplayResume) put(stream, formatted("再開（%s）\n\n", options.saveName.c_str()));
    if (writeOptionEcho(stream) > 0 && (!options.noEcho || console)) put(stream, "\n");
    if (problem.title[0]) put(stream, formatted("%s\n\n", problem.title));

    std::string rule = ruleJapaneseText(problem);
    if (problem.stipulation & kStipSeries)
        rule += " " + countText(problem.moveCount - 1) + "+1手";
    else
        rule += " " + countText(problem.moveCount) + "手";
    if (problem.seqTo != 0) {
        unsigned from = problem.seqFrom != 0 ? problem.seqFrom : (problem.seqTo % 2 ? 1 : 2);
        rule += "（順次検索：" + countText(from) + "-" + countText(problem.seqTo) + "）";
    }
    put(stream, rule + "\n");
    writeFairyListing(stream);
    put(stream, "\n");

    writeBoard(rootPosition(), stream);
    if (hasGivenMoves(problem)) writeGivenMoves(stream, kGivenMovesDisplay);
}

void writeProblemText(FILE* stream) {
    put(stream, formatted(";%s %s - %s\n", kProgramNameText, kProgramVersionText, headerDate().c_str()));
    if (!options.outputName.empty() && options.outputName != "-")
        put(stream, formatted("/O%s\n", options.outputName.c_str()));
    writeOptionLines(stream);
    if (problem.title[0]) put(stream, titleLine(problem.title));
    put(stream, ruleText());
    put(stream, "\n");
}

void writeSaveText(FILE* stream) {
    put(stream, formatted(";%s %s - %s\n", kProgramNameText, kProgramVersionText, headerDate().c_str()));
    put(stream, formatted("/I%s\n", options.inputName.c_str()));
    if (options.outputFile) put(stream, formatted("/O%s\n", options.outputName.c_str()));
    writeProblemLines(stream);
}

void writeProblemLines(FILE* stream) {
    // The given moves go with the problem: a search resumed without them would take other lines.
    writeOptionLines(stream, true);
    if (problem.title[0]) put(stream, titleLine(problem.title));
    put(stream, ruleTextOf(true));
}

}  // namespace tavon
