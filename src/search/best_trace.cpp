/*
 * Formats nodes, moves and proof numbers as text and writes them to the output file. The line
 * writers take moves from trace_move_text and numbers from trace_number; both hand out static
 * rotating buffers, so a returned string must be used before later calls overwrite it. The writers
 * test only that the file is open; whether a trace flag is set is for the caller to ask through
 * traceOn. Thresholds and the preceding move are read from setupState, so a line reflects the
 * search path at the moment of writing.
 */
#include "search/best_trace.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "base/settings.h"
#include "pieces/catalogue.h"
#include "problem/setup.h"
#include "search/best_search.h"

namespace tavon {

namespace {

constexpr int kMoveBuffers = 4;
constexpr int kMoveBufferSize = 128;
constexpr int kNumberBuffers = 8;
constexpr int kNumberBufferSize = 32;

char moveBuffers[kMoveBuffers][kMoveBufferSize];
int nextMoveBuffer;
char numberBuffers[kNumberBuffers][kNumberBufferSize];
int nextNumberBuffer;

// Appends formatted text, never past the end of the buffer.
void append(char* text, size_t& used, const char* format, int number, const char* word) {
    if (used >= kMoveBufferSize - 1) return;
    int n = std::snprintf(text + used, kMoveBufferSize - used, format, number, word);
    // snprintf returns the length the uncut text would have had, so the sum is capped at 127;
    // without the cap, used would run past the buffer after a cut.
    if (n > 0) used = std::min(used + size_t(n), size_t(kMoveBufferSize - 1));
}

void appendText(char* text, size_t& used, const char* word) {
    size_t n = std::strlen(word);
    // Cuts the word so that one byte is left for the terminator.
    if (used + n >= kMoveBufferSize) n = kMoveBufferSize - 1 - used;
    std::memcpy(text + used, word, n);
    used += n;
    text[used] = '\0';
}

// Turns a square counted from 0 in rows of nine into two digits from 1 to 9: 0 gives 11, 10 gives
// 22, 80 gives 99.
int written(uint8_t square) { return (square / 9) * 10 + square % 9 + 11; }

// Gives 0 when the array is absent or the ply lies outside 0 to totalPlies, so a line can be
// written for a node beyond the threshold arrays.
uint32_t threshold(const uint32_t* array, int ply) {
    return (array && ply >= 0 && uint32_t(ply) <= setupState.totalPlies) ? array[ply] : 0;
}

}  // namespace

bool traceOn(uint16_t flag) { return (bestSearch.traceFlags & flag) && options.outputFile; }

// A result lasts until the eighth call after it; trace_node holds four at once in a single line.
const char* trace_number(uint32_t number) {
    char* text = numberBuffers[nextNumberBuffer];
    nextNumberBuffer = (nextNumberBuffer + 1) % kNumberBuffers;
    long long distance = (long long)PN_INFINITY - (long long)number;
    if (number == PN_INFINITY)
        std::strcpy(text, "∞");
    else if (distance <= 9999)
        std::snprintf(text, kNumberBufferSize, "∞-%lld", distance);
    else
        std::snprintf(text, kNumberBufferSize, "%lld", (long long)number);
    return text;
}

const char* trace_move_text(const MoveBlock* move, int ply) {
    // The text lasts until the fourth call after this one.
    char* text = moveBuffers[nextMoveBuffer];
    nextMoveBuffer = (nextMoveBuffer + 1) % kMoveBuffers;
    text[0] = '\0';
    size_t used = 0;
    if (!move || move->kind == 0 || move->kind == 254 || move->kind == 255) {
        appendText(text, used, "初形");
        return text;
    }
    int n = move->count;
    if (n <= 1) {
        append(text, used, "%d%s", written(move->to), "");
        // The mark for a move to the square just moved to needs the previous node on the path. Ply
        // 1 has no move before it, and an empty path slot simply leaves the mark out.
        if (ply >= 2 && setupState.nodes) {
            const Node* up = setupState.nodes[ply - 1];
            if (up && up->move && up->move->to == move->to && up->move->kind != kNoKind) appendText(text, used, "同");
        }
        appendText(text, used, PieceLabel(move->kind));
        if (move->from == kNoSquare) {
            appendText(text, used, "打");
        } else {
            if (move->flags & kEntryPromotes) appendText(text, used, "成");
            append(text, used, "<%d%s", written(move->from), "");
        }
        return text;
    }
    appendText(text, used, "(");
    for (int i = 0; i < n; ++i) {
        const MoveEntry& e = move[i];
        append(text, used, "%d%s", written(e.to), PieceLabel(e.kind));
        if (e.from == kNoSquare) {
            appendText(text, used, "打,");
        } else if (e.from == e.to) {
            appendText(text, used, "居,");
        } else {
            if (e.flags & kEntryPromotes) appendText(text, used, "成");
            append(text, used, "<%d,%s", written(e.from), "");
        }
    }
    // Each piece ended with a comma; the last one becomes the closing bracket.
    if (used > 0 && text[used - 1] == ',') text[used - 1] = ')';
    return text;
}

void trace_separator() {
    if (options.outputFile) std::fputs("--------------------\n", options.outputFile);
}

void trace_node(const Node* node, const Position* position) {
    FILE* file = options.outputFile;
    if (!file) return;
    int ply = node->ply;
    const char* move = trace_move_text(node->move, ply);
    const char* p = trace_number(node->proof);
    const char* d = trace_number(node->disproof);
    const char* tp = trace_number(threshold(setupState.proofNumbers, ply));
    const char* td = trace_number(threshold(setupState.disproofNumbers, ply));
    int scratch = node->move ? (node->move->scratch & 0x0F) : 0;
    int open = position ? position->childCount : -1;
    // An unknown length is written as a plain 0. Otherwise the line shows ply, length and their
    // sum, for example 3+4=7, the sum reduced to 16 bits.
    if (node->length == kLengthUnknown)
        std::fprintf(file, "% 3d: %-13s (%s,%s) [%s,%s] %d %04x %d %d\n", ply, move, p, d, tp, td, 0, node->flags,
                     scratch, open);
    else
        std::fprintf(file, "% 3d: %-13s (%s,%s) [%s,%s] %d+%d=%d %04x %d %d\n", ply, move, p, d, tp, td, ply,
                     node->length, uint16_t(ply + node->length), node->flags, scratch, open);
}

// The two extra leading blanks are taken off the move column, 11 instead of 13, so the word starts
// at the same width as in trace_node_word.
void trace_child_word(const Node* node, const char* word) {
    if (!options.outputFile) return;
    std::fprintf(options.outputFile, "  % 3d: %-11s %s\n", node->ply, trace_move_text(node->move, node->ply), word);
}

void trace_node_word(const Node* node, const char* word) {
    if (!options.outputFile) return;
    std::fprintf(options.outputFile, "% 3d: %-13s %s\n", node->ply, trace_move_text(node->move, node->ply), word);
}

void trace_children(const Node* node) {
    FILE* file = options.outputFile;
    if (!file) return;
    for (const Node* child = node->first_child; child; child = child->next_sibling) {
        int ply = child->ply;
        const char* move = trace_move_text(child->move, ply);
        const char* p = trace_number(child->proof);
        const char* d = trace_number(child->disproof);
        if (child->length == kLengthUnknown)
            std::fprintf(file, "  % 3d: %-11s (%s,%s) %d %04x\n", ply, move, p, d, 0, child->flags);
        else
            std::fprintf(file, "  % 3d: %-11s (%s,%s) %d+%d=%d %04x\n", ply, move, p, d, ply, child->length,
                         uint16_t(ply + child->length), child->flags);
    }
}

}  // namespace tavon
