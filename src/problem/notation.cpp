/*
 * Writes solution counts and the last move of a position as text into a buffer the caller
 * supplies, which must be large enough for the result. A count is first turned into plain digits
 * and then copied out with commas. Move text grows through a write pointer that each append helper
 * takes and returns at its new end; the helpers leave termination to moveText. All entries of a
 * move are checked before its text is begun, so a bad entry yields only the fixed message and -1.
 */
#include "problem/notation.h"

#include <cstdio>
#include <cstring>

#include "pieces/catalogue.h"

namespace tavon {

namespace {

// The decimal digits of a non-negative value, most significant first; answers the count.
int decimalDigits(unsigned long value, char* digits) {
    // A 64-bit value has at most 20 digits. The loop runs once before its test, so 0 still gives
    // one digit.
    char reversed[24];
    int length = 0;
    do {
        reversed[length++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < length; ++i) digits[i] = reversed[length - 1 - i];
    return length;
}

}  // namespace

// With high above zero the count is high * 1000000 + low, and low must lie in 0 to 999999. With
// high zero, low stands alone and may be larger.
char* formatCount(long high, long low, char* text) {
    // Solution output prints counts with every solution: the digits are written here, without
    // the printf machinery.
    char digits[kCountTextSize];
    int length;
    if (high == 0) {
        length = low < 0 ? std::snprintf(digits, sizeof digits, "%ld", low) : decimalDigits((unsigned long)low, digits);
    } else if (high < 0 || low < 0 || low > 999999) {
        length = std::snprintf(digits, sizeof digits, "%ld%06ld", high, low);
    } else {
        length = decimalDigits((unsigned long)high, digits);
        // Fills six places from the right so that low keeps its leading zeros: high 12 and low 345
        // give 12000345.
        for (int i = 5; i >= 0; --i, low /= 10) digits[length + i] = char('0' + low % 10);
        length += 6;
    }
    // Commas go between groups of three counted from the right.
    int lead = length % 3 == 0 ? 3 : length % 3;
    char* out = text;
    for (int i = 0; i < length; ++i) {
        // For the eight digits 12000345 lead is 2, so commas go before indexes 2 and 5:
        // 12,000,345. Three digits or fewer never reach lead and get none.
        if (i == lead || (i > lead && (i - lead) % 3 == 0)) *out++ = ',';
        *out++ = digits[i];
    }
    *out = '\0';
    return text;
}

char* formatCount(uint64_t count, char* text) {
    return formatCount(static_cast<long>(count / 1000000), static_cast<long>(count % 1000000), text);
}

namespace {

const char kMalformedMove[] = "★手順データ異常発生...";

// The destination must be on the board, while the origin may also be kNoSquare, which marks a
// drop. The kind's range is checked before its record is looked up.
bool validEntry(const MoveEntry& entry) {
    if (entry.to >= kSquareCount || entry.from > kNoSquare) return false;
    if (entry.kind < 1 || entry.kind >= kKindCount) return false;
    const PieceKind* kind = kindRecord(entry.kind);
    return hasAttr(kind, kAttrInUse | kAttrOrdinary);
}

char* append(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

char* appendSquare(char* out, int square) {
    int number = squareNumber(square);
    if (number < 10 || number > 99) return out + std::sprintf(out, "%d", number);
    *out++ = char('0' + number / 10);
    *out++ = char('0' + number % 10);
    return out;
}

// Rows 0 to 2 count for the attacker and rows 6 and up for the defender; kNoSquare is in neither
// zone.
bool inPromotionZone(int square, bool attackerMoved) {
    return square < kSquareCount && (attackerMoved ? squareRow(square) <= 2 : squareRow(square) >= 6);
}

// 居, 成 or 生, and the origin, for a board move.
char* appendSuffixes(char* out, const MoveEntry& entry, bool attackerMoved) {
    const PieceKind* kind = kindRecord(entry.kind);
    // A piece that ends on its own square gets 居 and no origin, and 生 only if its kind is a null
    // mover.
    bool stays = entry.from == entry.to;
    if (stays) out = append(out, "居");
    if (entry.flags & kEntryPromotes) {
        out = append(out, "成");
    } else if ((kind->attributes & (kAttrMayPromote | kAttrPromotionForbidden)) &&
               (inPromotionZone(entry.from, attackerMoved) || inPromotionZone(entry.to, attackerMoved)) &&
               !(stays && !(kind->attributes & kAttrNullMover))) {
        // A promotable piece that touched its zone and stayed unpromoted; under !NP the kind still
        // counts as promotable here.
        out = append(out, "生");
    }
    if (!stays) {
        out = append(out, "<");
        out = appendSquare(out, entry.from);
    }
    return out;
}

int malformed(char* text) {
    std::strcpy(text, kMalformedMove);
    return -1;
}

}  // namespace

// The defender's king takes the third catalogue name only when the second is present too;
// otherwise both sides show the same face.
const char* kingFace(bool attackerMoved) {
    if (attackerMoved) return kindFace(kKing);
    const PieceKind* king = kindRecord(kKing);
    const char* second = king ? pieceCatalogue[king->templateIndex].names[2] : nullptr;
    return (second && pieceCatalogue[king->templateIndex].names[1]) ? second : kindFace(kKing);
}

// Answers the text length, 0 with an empty text when there is no move to show, or -1 for a
// malformed one.
int moveText(const Position* position, char* text) {
    text[0] = '\0';
    const MoveEntry* move = position->lastMove;
    if (!move || move->to == kNoSquare || move->kind == kNoKind) return 0;
    // The position is the one after the move, so the side now to move is the opponent of the side
    // that moved.
    bool attackerMoved = (position->flags & kFlagDefenderToMove) != 0;
    char* out = text;

    if (move->flags & kEntryCompound) {
        int n = move->count > 0 ? move->count : 1;
        for (int i = 0; i < n; ++i)
            if (!validEntry(move[i])) return malformed(text);
        // The first entry decides for the whole run whether it is written as drops.
        bool drop = move->from == kNoSquare;
        *out++ = '(';
        for (int i = 0; i < n; ++i) {
            const MoveEntry& entry = move[i];
            out = appendSquare(out, entry.to);
            if (drop) {
                out = append(out, kindFace(entry.kind));
                out = append(out, "打,");
                continue;
            }
            if (entry.flags & kEntrySameSquare) out = append(out, "同");
            out = append(out, kindFace(entry.kind));
            out = appendSuffixes(out, entry, attackerMoved);
            *out++ = ',';
        }
        // Each pass ends with a comma and n is at least 1, so the last comma is there to become
        // the bracket.
        out[-1] = ')';
        *out = '\0';
        return static_cast<int>(out - text);
    }

    if (!validEntry(*move)) return malformed(text);
    // This flag keeps the square in front of 同, whereas the next one lets 同 replace it.
    if (move->flags & kEntrySameSquare) {
        out = appendSquare(out, move->to);
        out = append(out, "同");
    } else if (move->flags & kEntrySameAsLastSingle) {
        out = append(out, "同");
    } else {
        out = appendSquare(out, move->to);
    }
    const PieceKind* kind = kindRecord(move->kind);
    if (move->kind == kKing) {
        out = append(out, kingFace(attackerMoved));
    } else {
        // Both attributes must be set for the "$" prefix; one alone is not enough.
        if ((kind->attributes & (kAttrRoyal | kAttrSharedRoyalFace)) == (kAttrRoyal | kAttrSharedRoyalFace))
            out = append(out, "$");
        out = append(out, kindFace(move->kind));
    }
    if (move->from == kNoSquare)
        out = append(out, "打");
    else
        out = appendSuffixes(out, *move, attackerMoved);
    *out = '\0';
    return static_cast<int>(out - text);
}

}  // namespace tavon
