// The current search line ("最終検索手順"): the moves of the working positions from ply 1 up to
// the move count, ending at the first empty slot or the first position marked as off the line.
#include <cstring>
#include <string>

#include "analysis/help_output.h"
#include "analysis/stream_text.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"

namespace tavon {

namespace {

constexpr size_t kLineWidth = 72;
constexpr int kMovesPerLine = 8;
constexpr int kConsoleBreaks = 20;
constexpr size_t kConsoleCutColumn = 75;

const Position* onLine(int ply) {
    if (!setupState.positions || ply > problem.moveCount) return nullptr;
    const Position* position = setupState.positions[ply];
    if (!position || (position->flags & kFlagLeftLine)) return nullptr;
    return position;
}

// Writes a move; a compound move longer than a line is broken after its last "," within the
// first 72 bytes, again and again. Answers the length of the move's last line.
size_t writeBrokenMove(FILE* stream, const char* text, size_t length) {
    size_t start = 0;
    while (length - start > kLineWidth) {
        size_t cut = std::string::npos;
        for (size_t i = start; i < start + kLineWidth && i < length; ++i)
            if (text[i] == ',') cut = i;
        if (cut == std::string::npos) break;
        streamWrite(stream, text + start, cut + 1 - start);
        streamPuts(stream, "\n");
        start = cut + 1;
    }
    streamWrite(stream, text + start, length - start);
    return length - start;
}

}  // namespace

int currentLineLength() {
    int plies = 0;
    while (onLine(plies + 1)) ++plies;
    return plies;
}

void print_current_line(int kind, FILE* stream) {
    if (kind == 2) streamPuts(stream, "最終検索手順：\n");
    if (kind == 0) {
        streamPrintf(stream, "最終検索手順 (%d)：\n", currentLineLength());
        streamPuts(stream, "\n");
    }
    const Position* first = onLine(1);
    if (!first) return;

    char text[kMoveTextSize];
    int length = moveText(first, text);
    if (length < 0) {
        streamPuts(stream, text);
        streamPuts(stream, "\n");
        return;
    }
    size_t column = writeBrokenMove(stream, text, size_t(length));
    int moves = 1;
    int breaks = 0;
    bool cut = isConsoleStream(stream) && kind != 2;
    int ply = 2;
    for (; ply <= problem.moveCount; ++ply) {
        const Position* position = onLine(ply);
        if (!position) break;
        length = moveText(position, text);
        if (length < 0) {
            streamPuts(stream, text);
            streamPuts(stream, "\n");
            return;
        }
        size_t len = size_t(length);
        if (cut && breaks >= kConsoleBreaks && (column + len >= kConsoleCutColumn || moves >= kMovesPerLine)) break;
        if (column + len >= kLineWidth || moves >= kMovesPerLine) {
            streamPuts(stream, "\n");
            column = 0;
            moves = 0;
            ++breaks;
        } else {
            streamPuts(stream, " ");
            ++column;
        }
        size_t last = writeBrokenMove(stream, text, len);
        column = last == len ? column + len : last;
        ++moves;
    }
    // Cut short on the console before the last ply: the line goes on.
    if (ply < problem.moveCount && onLine(ply)) streamPuts(stream, " ...");
    streamPuts(stream, "\n");
}

}  // namespace tavon
