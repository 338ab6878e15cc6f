// Listing-mode lines of the help-play search and the printed form of proof numbers.
#include <cstdio>
#include <cstring>

#include "analysis/help_output.h"
#include "console/console.h"
#include "console/output.h"
#include "base/settings.h"
#include "pieces/environment.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "search/pools.h"

namespace tavon {

namespace {
// The largest number printed in digits: 8388608 itself is still shown as a count, 8388609 becomes
// "∞-1".
constexpr uint32_t kLargestShown = 8388608;
}

// Returns the caller's buffer so that a call can stand as a printf argument; two calls in one
// statement need separate buffers.
char* pn_text(uint32_t number, char* text) {
    if (number == PN_INFINITY)
        std::strcpy(text, "∞");
    else if (number > kLargestShown)
        std::strcpy(text, "∞-1");
    else
        formatCount(uint64_t(number), text);
    return text;
}

int trace_move_line(Position* position) {
    const int level = options.traceLevel;
    const int ply = position->ply;
    // Past the level nothing is printed: with level 3, ply 4 answers 0 and ply 5 answers 1.
    if (ply > level) return ply > level + 1 ? 1 : 0;

    int width = environment.tracePrintWidth > 0 ? environment.tracePrintWidth : 50;
    // The indent wraps: at width 50, ply 50 gives w 49 and ply 51 starts at the left margin again.
    int w = (ply - 1) % width;
    // A malformed move lists moveText's error text in its place.
    char move[kMoveTextSize];
    moveText(position, move);
    if (FILE* file = options.outputFile) {
        const int indent = options.x.I;
        if (w == 0) {
            std::fprintf(file, indent == 0 ? "%d: %s\n" : "%2d: %s\n", ply, move);
        } else if (indent < 0) {
            std::fprintf(file, "%*c%2d: %s\n", 2 * w, ' ', ply, move);
        } else if (indent == 0) {
            std::fprintf(file, "%d: %s\n", ply, move);
        } else {
            int tabs = 0;
            // Tabs cover as much of the 2 * w columns as fits and blanks fill the rest: indent 4
            // and w 3 give one tab and 2 blanks.
            while (indent * (tabs + 1) <= 2 * w) {
                std::fputc('\t', file);
                ++tabs;
            }
            int rest = 2 * w - indent * tabs;
            // A zero rest needs its own format, because %*c prints its blank even at width 0.
            if (rest == 0)
                std::fprintf(file, "%d: %s\n", ply, move);
            else
                std::fprintf(file, "%*c%d: %s\n", rest, ' ', ply, move);
        }
        std::fflush(file);
    } else {
        clear_line_win32();
        if (w == 0)
            out_printf("%2d: %s\n", ply, move);
        else
            out_printf("%*c%2d: %s\n", 2 * w, ' ', ply, move);
    }
    // At the level itself parity decides: level 3 answers 1 for a moveCount of 4 and 0 for 5.
    return (ply == level && (problem.moveCount + level) % 2 == 1) ? 1 : 0;
}

}  // namespace tavon

namespace tavon {

namespace {

// "探索入：" / "探索戻：" with the ply and the move of the node's path position.
void writeSearchLine(const char* heading, const Node* node) {
    clear_line_win32();
    char move[kMoveTextSize];
    const Position* position = setupState.positions ? setupState.positions[node->ply] : nullptr;
    if (position)
        moveText(position, move);
    else
        move[0] = '\0';
    out_printf("%s% 3d手目 %-10s", heading, node->ply, move);
    // After a compound move the numbers that the caller prints next go on a fresh line, indented
    // by 13 full-width blanks.
    if (position && position->lastMove && (position->lastMove->flags & kEntryCompound)) {
        out_puts("\n");
        for (int i = 0; i < 13; ++i) out_puts("　");
    }
}

}  // namespace

void trace_enter(const Node* node) {
    char p[kPnTextSize], d[kPnTextSize], tp[kPnTextSize], td[kPnTextSize];
    writeSearchLine("探索入：", node);
    int ply = node->ply;
    // A ply equal to totalPlies still counts as inside; beyond it, or without a table, the
    // bracketed pair shows 0.
    bool inRange = setupState.proofNumbers && uint32_t(ply) <= setupState.totalPlies;
    out_printf("(%s, %s)", pn_text(node->proof, p), pn_text(node->disproof, d));
    out_printf(" [%s, %s]\n", pn_text(inRange ? setupState.proofNumbers[ply] : 0, tp),
               pn_text(inRange ? setupState.disproofNumbers[ply] : 0, td));
    stamp_line(stdout, -1);
}

// Left of the arrow stands the pair stored in the node, right of it the pair the caller passes in.
void trace_leave(const Node* node, uint32_t proof, uint32_t disproof) {
    char p[kPnTextSize], d[kPnTextSize], p0[kPnTextSize], d0[kPnTextSize];
    writeSearchLine("探索戻：", node);
    out_printf("(%s, %s)", pn_text(node->proof, p), pn_text(node->disproof, d));
    out_printf("←(%s, %s)\n", pn_text(proof, p0), pn_text(disproof, d0));
    stamp_line(stdout, -1);
}

}  // namespace tavon
