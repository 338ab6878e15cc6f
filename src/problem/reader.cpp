// The problem reader. A problem is read line by line: comments and option lines anywhere, then
// content lines. While the board is still empty a content line may begin with a title and a rule
// token; everything after that is board text — pieces on the board and in the hands of both
// sides — up to the terminator ("#" with the move count, or "."), where the checks take over.
#include "problem/reader.h"

#include <algorithm>
#include <cstring>

#include "console/charset.h"
#include "console/output.h"
#include "console/text_file.h"
#include "console/finish.h"
#include "base/settings.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"

namespace tavon {

ReaderHooks readerHooks;

namespace {

enum class BoardState { AttackerBoard, AttackerHand, DefenderBoard, DefenderHand };

enum LineResult { kLineContinue, kLineTerminated, kLineRefused };

// Lines of the file with the reader's length limit: a longer line is handed out in pieces, the
// rest continuing as the next line (cut on a character boundary).
struct LineSource {
    TextFile* file = nullptr;
    std::string pending;
    bool hasPending = false;

    bool next(std::string& line) {
        if (hasPending) {
            line.swap(pending);
            hasPending = false;
        } else if (!file || !textReadLine(file, line)) {
            return false;
        }
        if (line.size() > kReadLineLimit) {
            size_t cut = kReadLineLimit;
            if (charClassAt(line.c_str(), cut) == 2) --cut;
            pending.assign(line, cut, std::string::npos);
            hasPending = true;
            line.resize(cut);
        }
        return true;
    }
};

size_t skipBlanks(const std::string& line, size_t at) {
    while (at < line.size()) {
        size_t n = blankLength(line.c_str() + at);
        if (n == 0) break;
        at += n;
    }
    return at;
}

size_t charLength(const char* text) { return isLeadByte(static_cast<uint8_t>(text[0])) && text[1] != '\0' ? 2 : 1; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Candidate name at the reading position: the text begins with it.
bool beginsWith(const char* text, const char* candidate, size_t* length) {
    if (!candidate || !candidate[0]) return false;
    size_t n = std::strlen(candidate);
    if (std::strncmp(text, candidate, n) != 0) return false;
    *length = n;
    return true;
}

// The first lookup pass also takes a neutral piece named with a capital "N".
bool beginsWithNeutral(const char* text, const char* candidate, size_t* length) {
    if (beginsWith(text, candidate, length)) return true;
    if (!candidate || candidate[0] != 'n' || text[0] != 'N' || !candidate[1]) return false;
    size_t n = std::strlen(candidate);
    if (std::strncmp(text + 1, candidate + 1, n - 1) != 0) return false;
    *length = n;
    return true;
}

const PieceKind* usableKind(int kind, bool royalOnly) {
    const PieceKind* record = kindRecord(kind);
    if (!record || !(record->attributes & kAttrInUse)) return nullptr;
    if (royalOnly && !(record->attributes & kAttrRoyal)) return nullptr;
    return record;
}

const char* const* templateNames(const PieceKind* record) {
    if (record->templateIndex <= 0 || record->templateIndex > kTemplateCount) return nullptr;
    return pieceCatalogue[record->templateIndex].names;
}

int8_t clampHand(int value) { return static_cast<int8_t>(std::clamp(value, -128, 127)); }

// Reading state of one problem.
struct Reader {
    BoardState state = BoardState::AttackerBoard;
    const std::string* line = nullptr;  // the line as read, for the error reports
    std::string text;                   // the working copy: upper-cased, cut for board text

    LineResult refuse(const char* message) {
        reportProblemError(message);
        return kLineRefused;
    }
    LineResult refuseAt(const char* message, size_t offset) {
        reportProblemErrorAt(message, *line, offset);
        return kLineRefused;
    }

    LineResult contentLine(const std::string& raw, size_t at);
    bool readTitle(size_t& at);
    LineResult boardText(size_t at);
    LineResult terminatorCount(size_t& p);
    LineResult terminatorDot();
    LineResult afterTerminator();
    LineResult boardPiece(size_t& p);
    LineResult handPiece(size_t& p);
    LineResult defenderHandStart(size_t& p);
};

// Title in its marks at text[at]; answers true and moves past it when there is one.
bool Reader::readTitle(size_t& at) {
    static const struct {
        const char* open;
        const char* close;
    } marks[] = {{"\x07\x07", "\x07\x07"}, {"\"", "\""}, {"「", "」"}, {"『", "』"}};
    for (const auto& mark : marks) {
        size_t openLength = std::strlen(mark.open);
        if (text.compare(at, openLength, mark.open) != 0) continue;
        size_t start = at + openLength;
        size_t closeLength = std::strlen(mark.close);
        size_t end = start;
        size_t resume = std::string::npos;
        while (end < text.size()) {
            if (text.compare(end, closeLength, mark.close) == 0) {
                resume = end + closeLength;
                break;
            }
            end += charLength(text.c_str() + end);
        }
        if (resume == std::string::npos) {
            // No closing mark: the title runs to the next blank.
            end = start;
            while (end < text.size() && blankLength(text.c_str() + end) == 0) end += charLength(text.c_str() + end);
            resume = end;
        }
        end = std::min(end, text.size());
        std::string title = text.substr(start, end - start);
        // The title is kept as a terminated string: a NUL byte ends it.
        title.resize(std::min(title.size(), title.find('\0')));
        if (skipBlanks(title, 0) >= title.size()) title.clear();
        size_t cut = std::min(title.size(), static_cast<size_t>(kTitleSize - 1));
        if (cut < title.size() && charClassAt(title.c_str(), cut) == 2) --cut;
        // A lead byte whose second byte is missing (the line or the NUL came first) would take
        // the first byte of the closing mark when the title is written and read again.
        if (cut > 0 && charClassAt(title.c_str(), cut - 1) == 1) --cut;
        std::memcpy(problem.title, title.data(), cut);
        problem.title[cut] = '\0';
        at = resume;
        return true;
    }
    return false;
}

LineResult Reader::contentLine(const std::string& raw, size_t at) {
    // Fairy pieces defined so far get their promoted forms before any of them can be named.
    if (completeFairyDefinitions() != 0) return kLineRefused;
    line = &raw;
    text = raw;
    if (boardIsEmpty(problem.position)) {
        // 1. Title.
        at = skipBlanks(text, at);
        if (readTitle(at)) {
            at = skipBlanks(text, at);
            if (at >= text.size()) return kLineContinue;
        }
        // 2. The rest is upper-cased outside double quotes.
        std::string rest = text.substr(at);
        upperCaseOutsideQuotes(rest);
        text.replace(at, std::string::npos, rest);
        // 3. Rule token: up to the first blank or tab.
        size_t end = at;
        while (end < text.size() && blankLength(text.c_str() + end) == 0) end += charLength(text.c_str() + end);
        std::string token = text.substr(at, end - at);
        const char* error = nullptr;
        RuleTokenResult found = readRuleToken(token.data(), problem, &error);
        if (found == kRuleError) return refuse(error);
        if (found == kRuleFound) {
            at = skipBlanks(text, end);
            if (at >= text.size()) return kLineContinue;
        }
        // 4. Board objects set by options.
        for (int square = 0; square < kSquareCount; ++square)
            if (problem.objectBoard[square]) problem.position.board[square] = problem.objectBoard[square];
    } else {
        std::string rest = text.substr(at);
        upperCaseOutsideQuotes(rest);
        text.replace(at, std::string::npos, rest);
    }
    return boardText(at);
}

LineResult Reader::boardText(size_t at) {
    if (text.size() > kBoardTextLimit) text.resize(kBoardTextLimit);
    size_t p = at;
    while (p < text.size()) {
        const char c = text[p];
        if (size_t n = blankLength(text.c_str() + p)) {
            p += n;
            continue;
        }
        LineResult result = kLineContinue;
        switch (c) {
        case '\\': ++p; break;
        case ',':
            state = BoardState::DefenderBoard;
            ++p;
            break;
        case '+':
            ++p;
            if (state == BoardState::AttackerBoard) {
                state = BoardState::AttackerHand;
            } else if (state == BoardState::DefenderBoard) {
                state = BoardState::DefenderHand;
                result = defenderHandStart(p);
            }
            break;
        case '#': return terminatorCount(p);
        case '.': return terminatorDot();
        default:
            if (state == BoardState::AttackerBoard || state == BoardState::DefenderBoard)
                result = boardPiece(p);
            else
                result = handPiece(p);
        }
        if (result != kLineContinue) return result;
    }
    return kLineContinue;
}

// Reads a decimal number at text[p] (blanks before it skipped; no digit reads as 0). Answers
// false when it is above the largest move count.
bool readNumber(const std::string& text, size_t& p, unsigned long& value) {
    p = skipBlanks(text, p);
    value = 0;
    bool tooLarge = false;
    while (p < text.size() && isDigit(text[p])) {
        value = value * 10 + static_cast<unsigned long>(text[p] - '0');
        if (value > kMaxMoveCount) {
            tooLarge = true;
            value = kMaxMoveCount + 1;
        }
        ++p;
    }
    return !tooLarge;
}

LineResult Reader::terminatorCount(size_t& p) {
    ++p;
    bool sequential = p < text.size() && text[p] == '#';
    unsigned long n = 0;
    if (sequential) {
        ++p;
        problem.seqTo = kSeqReading;
    }
    if (!readNumber(text, p, n)) return refuse("詰手数大き過ぎ");
    if (!sequential) {
        problem.moveCount = static_cast<uint16_t>(n);
        problem.seqTo = 0;
    } else if (p < text.size() && text[p] == '-') {
        ++p;
        unsigned long m = 0;
        if (!readNumber(text, p, m)) return refuse("詰手数大き過ぎ");
        if (m <= n) return refuse("順次検索指定エラー");
        problem.moveCount = static_cast<uint16_t>(m);
        problem.seqFrom = static_cast<uint16_t>(n);
        problem.seqTo = static_cast<uint16_t>(m);
    } else {
        problem.moveCount = static_cast<uint16_t>(n);
        problem.seqFrom = 0;
        problem.seqTo = static_cast<uint16_t>(n);
    }
    if (problem.stipulation & kStipSeries) {
        if (text.compare(p, 2, "+1") != 0) return refuse("連続系で「+1」指定なし");
        p += 2;
        ++problem.moveCount;
        if (problem.seqTo) ++problem.seqTo;
        if (problem.seqFrom) ++problem.seqFrom;
    }
    return afterTerminator();
}

LineResult Reader::terminatorDot() {
    if (problem.moveCount == 0) return refuse("詰手数未指定");
    return afterTerminator();
}

LineResult Reader::afterTerminator() {
    if ((problem.stipulation & kStipRepetition) && problem.moveCount % 2 == 1) return refuse("協力千日手奇数手数");
    return kLineTerminated;
}

LineResult Reader::boardPiece(size_t& p) {
    const size_t squareAt = p;
    // A square is two digits 1-9: any other byte pair (a typo such as "20" or "3:") would land
    // the piece on some other square, and a lone digit at the end of the text has no name after it.
    const char fileDigit = text[p];
    const char rankDigit = p + 1 < text.size() ? text[p + 1] : '\0';
    if (!isSquareDigit(fileDigit) || !isSquareDigit(rankDigit)) return refuseAt("駒位置指定エラー", squareAt);
    const int square = squareFromDigits(fileDigit, rankDigit);
    Position& position = problem.position;
    if (position.board[square] != 0) return refuseAt("駒位置重複", squareAt);
    p += 2;
    size_t length = 0;
    const int kind = lookupPieceName(text.c_str() + p, &length);
    // The empty square's own marks name no piece that can be put on the board.
    if (kind == kNoKind || kind == kEmpty) return refuseAt("盤駒エラー（駒字／面）", p);
    p += length;

    const PieceKind* record = kindRecord(kind);
    const bool attacker = state == BoardState::AttackerBoard;
    const uint8_t owner = attacker ? kOwnerAttacker : kOwnerDefender;
    const bool neutral = (record->attributes & kAttrNeutral) != 0;
    if (objectIndex(kind) >= 0) {
        position.board[square] = static_cast<uint8_t>(kind);
        problem.objectBoard[square] = static_cast<uint8_t>(kind);
        ++problem.objectCounts[objectIndex(kind)];
        return kLineContinue;
    }
    if (record->attributes & kAttrRoyal) {
        if (attacker)
            position.attackerKingSquare = static_cast<uint8_t>(square);
        else
            position.defenderKingSquare = static_cast<uint8_t>(square);
    }
    position.board[square] = static_cast<uint8_t>(kind + (neutral ? kOwnerNeutral : owner));
    if (neutral) problem.hasNeutral = true;
    if (kind != kKing) {
        int base = kind & kBaseKindMask;
        position.defenderHand[base] = clampHand(position.defenderHand[base] - 1);
    }
    return kLineContinue;
}

LineResult Reader::handPiece(size_t& p) {
    size_t length = 0;
    const int kind = lookupPieceName(text.c_str() + p, &length);
    if (kind == kNoKind) return refuseAt("持駒エラー（駒字／面）", p);
    const PieceKind* record = kindRecord(kind);
    if (!(record->attributes & kAttrHoldable) || kind == kEmpty || kind == kRock || kind == kPit)
        return refuseAt("持駒エラー（持駒属性なし）", p);
    if (kind >= 17) return refuseAt("持駒エラー（成駒）", p);
    p += length;
    int count = 1;
    if (p < text.size() && isDigit(text[p])) {
        count = 0;
        while (p < text.size() && isDigit(text[p])) {
            count = std::min(count * 10 + (text[p] - '0'), 100000);
            ++p;
        }
    }
    Position& position = problem.position;
    if (state == BoardState::AttackerHand) {
        position.attackerHand[kind] = clampHand(position.attackerHand[kind] + count);
        position.defenderHand[kind] = clampHand(position.defenderHand[kind] - count);
    } else {
        position.defenderHand[kind] = clampHand(count);
    }
    if (record->attributes & kAttrNeutral) problem.hasNeutral = true;
    return kLineContinue;
}

// "+" in the defender's board: the form of the defender's hand.
LineResult Reader::defenderHandStart(size_t& p) {
    Position& position = problem.position;
    auto empty = [&](DefenderHandForm form) {
        for (int kind = 1; kind < kHandSize; ++kind) position.defenderHand[kind] = 0;
        problem.explicitDefenderHand = true;
        problem.defenderHandForm = form;
    };
    if (p < text.size() && text[p] == '*') {
        ++p;
        problem.explicitDefenderHand = true;
        problem.defenderHandForm = DefenderHandForm::Remainder;
        return kLineContinue;
    }
    if (p < text.size() && text[p] == '0') {
        ++p;
        empty(DefenderHandForm::Empty);
        return kLineContinue;
    }
    if (p >= text.size() || text[p] == '.' || blankLength(text.c_str() + p) != 0) {
        empty(DefenderHandForm::Empty);
        return kLineContinue;
    }
    size_t length = 0;
    const int kind = lookupPieceName(text.c_str() + p, &length);
    if (kind == kNoKind) return refuseAt("持駒エラー（駒字／面）", p);
    const PieceKind* record = kindRecord(kind);
    if (!(record->attributes & kAttrHoldable) || kind == kEmpty || kind == kPyramid || kind == kRock || kind == kPit)
        return refuseAt("持駒エラー（指定不可）", p);
    empty(DefenderHandForm::Listed);
    return kLineContinue;
}

}  // namespace

void reportProblemError(const char* message) { err_printf("？？？　%s...\n", message); }

void reportProblemErrorAt(const char* message, const std::string& rawLine, size_t offset) {
    err_printf("？？？  %s...\n", message);
    // Control bytes of the line are shown as "\xNN"; the marker stays under the character.
    const std::string line = escapeControlBytes(rawLine.data(), rawLine.size());
    offset = escapeControlBytes(rawLine.data(), std::min(offset, rawLine.size())).size() +
             (offset > rawLine.size() ? offset - rawLine.size() : 0);
    size_t column = offset + 1;
    size_t start = 0;
    while (column >= 75) {
        // A piece is 74 bytes, one less when its last byte would begin a two-byte character: a
        // character cut in two reads as nothing on any terminal. The marker column counts from
        // where the rest begins, so it stays under the offending character.
        size_t piece = 74;
        if (start + piece <= line.size() && charClassAt(line.c_str(), start + piece) == 2) --piece;
        size_t shown = std::min(piece, line.size() > start ? line.size() - start : 0);
        err_write(line.data() + start, shown);
        err_write("\n", 1);
        start += piece;
        column -= piece;
    }
    const char* rest = start < line.size() ? line.c_str() + start : "";
    err_printf("%s\n%*c\n", rest, static_cast<int>(column), '*');
}

size_t blankLength(const char* text) {
    const uint8_t c = static_cast<uint8_t>(text[0]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == 0x81 && static_cast<uint8_t>(text[1]) == 0x40) return 2;
    return 0;
}

void upperCaseOutsideQuotes(std::string& text) {
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (isLeadByte(c) && i + 1 < text.size()) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c >= 'a' && c <= 'z') {
            text[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
}

int lookupPieceName(const char* text, size_t* length) {
    *length = 0;
    size_t prefix = 0;
    bool royalOnly = false;
    if (text[0] == '$') {
        royalOnly = true;
        prefix = 1;
        ++text;
    }
    size_t n = 0;
    // Pass 1: the long codes of the movable kinds, for texts that could begin one.
    if (text[0] && std::strchr("BCDNPT", text[0])) {
        for (const uint8_t* kind = MovableKinds; *kind != kKindListEnd; ++kind) {
            const PieceKind* record = usableKind(*kind, royalOnly);
            if (!record) continue;
            if (beginsWithNeutral(text, PieceLabel(*kind), &n)) {
                *length = prefix + n;
                return *kind;
            }
            const char* const* names = templateNames(record);
            if (!names || !names[0]) continue;
            for (int i = 1; i < kMaxTemplateNames && names[i]; ++i)
                if (std::strlen(names[i]) > 2 && beginsWithNeutral(text, names[i], &n)) {
                    *length = prefix + n;
                    return *kind;
                }
        }
    }
    // Pass 2: faces and every further name of the recorded kinds.
    for (const uint8_t* kind = RecordedKinds; *kind != kKindListEnd; ++kind) {
        const PieceKind* record = usableKind(*kind, royalOnly);
        if (!record) continue;
        const char* label = PieceLabel(*kind);
        if (label[0] == ' ') {
            if (beginsWith(text, label + 1, &n) || beginsWith(text, label, &n)) {
                *length = prefix + n;
                return *kind;
            }
        } else if (std::strlen(label) <= 2) {
            if (beginsWith(text, label, &n)) {
                *length = prefix + n;
                return *kind;
            }
        } else {
            continue;
        }
        const char* const* names = templateNames(record);
        if (!names || !names[0]) continue;
        for (int i = 1; i < kMaxTemplateNames && names[i]; ++i)
            if (beginsWith(text, names[i], &n)) {
                *length = prefix + n;
                return *kind;
            }
    }
    return kNoKind;
}

int readProblemText(TextFile* file) {
    problem.beginProblem();
    LineSource source;
    source.file = file;
    Reader reader;
    std::string line;
    while (source.next(line)) {
        // From the first given-move line on, lines are kept for the given-move reader.
        if (problem.givenMoveLineNoted) problem.givenMoveLines.push_back(line);
        size_t at = skipBlanks(line, 0);
        if (at >= line.size() || line[at] == ';') continue;
        if (line[at] == '/') {
            bool persistent = at + 1 < line.size() && line[at + 1] == '/';
            size_t start = at + (persistent ? 2 : 1);
            switch (readerHooks.applyOptionLine(line.c_str() + start, persistent)) {
            case kOptionLineRefused: return -1;
            case kOptionLineGivenMoves:
                if (!problem.givenMoveLineNoted) {
                    problem.givenMoveLineNoted = true;
                    problem.givenMoveLines.push_back(line);
                }
                break;
            case kOptionLineResetPosition:
                // /E options may redefine piece kinds.
                problem.resetPosition();
                break;
            case kOptionLineApplied: break;
            }
            continue;
        }
        switch (reader.contentLine(line, at)) {
        case kLineRefused: return -1;
        case kLineTerminated: return 0;
        case kLineContinue: break;
        }
    }
    if (options.batchRequest) finish(0);
    reportProblemError("入力データ未完了（末尾に「.」と「#手数」のどちらもない）");
    return -1;
}

int readProblem(TextFile* file, int displayMode) {
    if (readProblemText(file) != 0) return -1;
    return setupProblem(displayMode);
}

}  // namespace tavon
