// The given move sequence. Its lines are noted while the problem is read and parsed only after
// the terminator, when the piece kinds of the problem are final; every item becomes a pattern
// that the searches match the move of the same ply against.
#include "problem/given_moves.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/charset.h"
#include "console/finish.h"
#include "problem/problem.h"
#include "problem/reader.h"

namespace tavon {

namespace {

constexpr MoveEntry kNullPattern = kNullMove;

// The pattern array, once made, lives for the whole run; a problem that forgets its sequence
// (or a test that lends the problem an array of its own) finds it here again.
MoveEntry* patternArray = nullptr;
int patternCapacity = 0;

void growPatterns(int needed) {
    GivenMoves& moves = problem.givenMoves;
    if (!moves.entries) {
        if (!patternArray) {
            patternArray = static_cast<MoveEntry*>(std::malloc(sizeof(MoveEntry) * kGivenMovesInitialCapacity));
            if (!patternArray) fatalAllocation("上流手順配列領域");
            patternCapacity = kGivenMovesInitialCapacity;
        }
        moves.entries = patternArray;
        moves.capacity = patternCapacity;
        moves.count = 0;
        for (int i = 0; i < moves.capacity; ++i) moves.entries[i] = kNullPattern;
    }
    while (needed >= moves.capacity) {
        int capacity = moves.capacity * 2;
        auto* grown = static_cast<MoveEntry*>(std::realloc(moves.entries, sizeof(MoveEntry) * capacity));
        if (!grown) fatalAllocation("上流手順配列領域－拡張");
        for (int i = moves.capacity; i < capacity; ++i) grown[i] = kNullPattern;
        moves.entries = grown;
        moves.capacity = capacity;
        patternArray = grown;
        patternCapacity = capacity;
    }
}

bool isSpecChar(char c) { return (c >= '1' && c <= '9') || c == '*'; }

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A square item at text: two characters, each a digit 1-9 or "*". Answers false when there is
// none; otherwise *code is the square code (81 for "**") and text moves past it.
bool readSquareSpec(const char*& text, uint8_t* code) {
    if (!isSpecChar(text[0]) || !isSpecChar(text[1])) return false;
    if (text[0] != '*' && text[1] != '*')
        *code = static_cast<uint8_t>(squareFromDigits(text[0], text[1]));
    else if (text[0] != '*')
        *code = static_cast<uint8_t>(kPatternAnyFileBase + (text[0] - '0'));
    else if (text[1] != '*')
        *code = static_cast<uint8_t>(kPatternAnyRankBase + (text[1] - '0'));
    else
        *code = kNoSquare;
    text += 2;
    return true;
}

bool isItemEnd(char c) { return c == '\0' || c == ' ' || c == '\t' || c == ','; }

// One item at text; fills pattern. Answers the number of null entries to leave for a "--" item
// (the pattern is then unused), or 0 for an ordinary item.
int readItem(const char*& text, MoveEntry& pattern) {
    // 1. "--" [n]: moves without a constraint.
    if (startsWith(text, "--")) {
        text += 2;
        if (text[0] < '1' || text[0] > '9') return 1;
        int n = 0;
        while (text[0] >= '0' && text[0] <= '9') {
            n = std::min(n * 10 + (text[0] - '0'), 100000);
            ++text;
        }
        return n;
    }
    // 2. Destination. With a second square after "-", the first one counts unless it is "**".
    uint8_t code = kNoSquare;
    bool destination = false;
    if (readSquareSpec(text, &code)) {
        destination = true;
        pattern.to = code;
        uint8_t second = kNoSquare;
        const char* after = text;
        if (after[0] == '-' && (++after, readSquareSpec(after, &second))) {
            text = after;
            pattern.to = code != kNoSquare ? code : second;
        }
    } else if (startsWith(text, "同")) {
        destination = true;
        text += std::strlen("同");
        pattern.flags |= kPatternSame;
    }
    // 3. The piece.
    if (startsWith(text, "○")) {
        text += std::strlen("○");
        pattern.flags |= kPatternAnyPiece;
    } else if (destination && (isItemEnd(text[0]) || blankLength(text) != 0)) {
        pattern.flags |= kPatternAnyPiece;
        return 0;
    } else {
        // The empty square's marks and the board objects name no piece that moves: the listing
        // would write such a kind back as its mark, which reads as another item.
        size_t length = 0;
        int kind = lookupPieceName(text, &length);
        if (kind != kNoKind && kind != kEmpty && objectIndex(kind) < 0) {
            pattern.kind = static_cast<uint8_t>(kind);
            text += length;
        }
    }
    // 4. A drop ends the item.
    if (startsWith(text, "打")) {
        text += std::strlen("打");
        pattern.flags |= kPatternDrop;
        return 0;
    }
    // 5. 居, then 成 or 生.
    if (startsWith(text, "居")) {
        text += std::strlen("居");
        pattern.scratch |= kPatternStays;
    }
    if (startsWith(text, "成")) {
        text += std::strlen("成");
        pattern.scratch |= kPatternPromotes;
    } else if (startsWith(text, "生")) {
        text += std::strlen("生");
        pattern.scratch |= kPatternNoPromotion;
    }
    // 6. The origin.
    if (text[0] == '<') {
        const char* after = text + 1;
        uint8_t origin = kNoSquare;
        if (readSquareSpec(after, &origin)) {
            text = after;
            if (origin == kNoSquare)
                pattern.flags |= kPatternAnyOrigin;
            else
                pattern.from = origin;
        }
    }
    // 7. A piece it relates to ("/", ">" or "<>" with an optional square and a name): read only.
    const char* relation = startsWith(text, "<>") ? text + 2 : (text[0] == '/' || text[0] == '>') ? text + 1 : nullptr;
    if (relation) {
        text = relation;
        uint8_t ignored;
        readSquareSpec(text, &ignored);
        size_t length = 0;
        if (lookupPieceName(text, &length) != kNoKind) text += length;
    }
    // 8. "[I..]": skipped.
    if (startsWith(text, "[I") && text[2] && text[3] && text[4] == ']') text += 5;
    return 0;
}

bool isCompound(const MoveEntry* move) { return move->count > 1 || (move->flags & kEntryCompound); }

}  // namespace

int parseGivenMoveLine(const std::string& text) {
    const char* p = text.c_str();
    bool append;
    if (startsWith(p, "EMOVES+=")) {
        append = true;
        p += std::strlen("EMOVES+=");
    } else if (startsWith(p, "EMOVES=")) {
        p += std::strlen("EMOVES=");
        append = p[0] == '+';
        if (append) ++p;
    } else {
        return 0;
    }
    GivenMoves& moves = problem.givenMoves;
    growPatterns(0);
    if (!append) {
        for (int i = 0; i < moves.capacity; ++i) moves.entries[i] = kNullPattern;
        moves.count = 0;
    }
    while (true) {
        while (p[0] == ',' || blankLength(p) != 0) p += blankLength(p) ? blankLength(p) : 1;
        if (p[0] == '\0' || p[0] == ';') break;
        const char* start = p;
        MoveEntry pattern = kNullPattern;
        int unconstrained = readItem(p, pattern);
        if (p == start) {
            // Nothing could be read here: pass over one character.
            p += isLeadByte(static_cast<uint8_t>(p[0])) && p[1] ? 2 : 1;
            continue;
        }
        if (unconstrained > 0) {
            growPatterns(moves.count + unconstrained);
            moves.count += unconstrained;  // the entries are null patterns already
            continue;
        }
        growPatterns(moves.count + 1);
        moves.entries[++moves.count] = pattern;
    }
    return 0;
}

int readGivenMoves() {
    if (!problem.givenMoveLineNoted) return 0;
    for (const std::string& line : problem.givenMoveLines) {
        size_t at = 0;
        while (at < line.size() && blankLength(line.c_str() + at)) at += blankLength(line.c_str() + at);
        if (at >= line.size() || line[at] != '/') break;
        ++at;
        if (at < line.size() && line[at] == '/') ++at;
        std::string text = line.substr(at);
        upperCaseOutsideQuotes(text);
        if (parseGivenMoveLine(text) != 0) return -1;
    }
    return 0;
}

bool squareCodeMatches(int code, int square) {
    // A drop has no origin square; only squares of the board can lie in a file or a rank.
    if (square < 0 || square >= kSquareCount) return false;
    if (code < kSquareCount) return code == square;
    if (code > kPatternAnyFileBase && code <= kPatternAnyFileBase + 9) return square / 9 + 91 == code;
    if (code > kPatternAnyRankBase && code <= kPatternAnyRankBase + 9) return square % 9 + 101 == code;
    return false;
}

int matchGivenMove(const MoveEntry& pattern, const MoveEntry* move, const MoveEntry* previous) {
    if (!move) return 0;
    const bool previousCompound = previous && isCompound(previous);
    const int previousTo = previous ? previous->to : kNoSquare;
    const bool same = (pattern.flags & kPatternSame) != 0;

    if (!isCompound(move)) {
        if (pattern.to != kNoSquare) {
            if (!squareCodeMatches(pattern.to, move->to)) return 0;
        } else if (same && !previousCompound && previousTo != move->to) {
            return 0;
        }
        if (pattern.kind != kNoKind && pattern.kind != move->kind) return 0;
        if (pattern.flags & kPatternDrop) {
            if (move->from != kNoSquare) return 0;
        } else if (pattern.scratch & kPatternStays) {
            if (move->from != move->to) return 0;
        } else {
            if (pattern.from != kNoSquare && !squareCodeMatches(pattern.from, move->from)) return 0;
            if ((pattern.flags & kPatternAnyOrigin) && move->from == kNoSquare) return 0;
        }
        if ((pattern.scratch & kPatternPromotes) && !(move->flags & kEntryPromotes)) return 0;
        if ((pattern.scratch & kPatternNoPromotion) && (move->flags & kEntryPromotes)) return 0;
        return 1;
    }

    const int n = move->count > 0 ? move->count : 1;
    auto any = [&](auto test) {
        for (int i = 0; i < n; ++i)
            if (test(move[i])) return true;
        return false;
    };
    if (pattern.to != kNoSquare) {
        if (!any([&](const MoveEntry& e) { return squareCodeMatches(pattern.to, e.to); })) return 0;
    } else if (same) {
        if (previousCompound || previousTo == kNoSquare) return 0;
        if (!any([&](const MoveEntry& e) { return e.to == previousTo; })) return 0;
    }
    if (pattern.kind != kNoKind && pattern.kind != move->kind) return 0;
    if (pattern.flags & kPatternDrop) {
        if (move->from != kNoSquare) return 0;
    } else if (pattern.scratch & kPatternStays) {
        if (!any([](const MoveEntry& e) { return e.from == e.to; })) return 0;
    } else {
        if (pattern.from != kNoSquare &&
            !any([&](const MoveEntry& e) { return squareCodeMatches(pattern.from, e.from); }))
            return 0;
        if ((pattern.flags & kPatternAnyOrigin) && move->from == kNoSquare) return 0;
    }
    if ((pattern.scratch & kPatternPromotes) &&
        !any([](const MoveEntry& e) { return (e.flags & kEntryPromotes) != 0; }))
        return 0;
    if ((pattern.scratch & kPatternNoPromotion) &&
        !any([](const MoveEntry& e) { return (e.flags & kEntryPromotes) == 0; }))
        return 0;
    return 1;
}

}  // namespace tavon
