// Help-play solutions: each goal the search reaches is counted, marked on its moves, and printed
// at once as a solution block on the console and in the output file.
#include "analysis/help_output.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/driver.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "analysis/stream_text.h"
#include "console/console.h"
#include "console/output.h"
#include "console/finish.h"
#include "base/settings.h"
#include "console/platform.h"
#include "base/version.h"
#include "pieces/catalogue.h"
#include "pieces/environment.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "search/mate_test.h"

namespace tavon {

SolutionOutputState solutionOutput;

void SolutionOutputState::reset() {
    std::memset(&savedSolution, 0, sizeof savedSolution);
    passOver = 0;
    printedAhead = 0;
    help_output_new_search();
}

namespace {

constexpr size_t kLineWidth = 72;
constexpr int kMovesPerLine = 7;

// Marks every entry of the move that produced the position. The shared null move of the root is
// never marked: it is not a move of the line and must stay as it is.
void markMove(const Position* position, uint8_t mark) {
    const MoveEntry* move = position ? position->lastMove : nullptr;
    if (!move || move->kind == kNoKind || move == &nullMoveEntry) return;
    int n = move->count > 0 ? move->count : 1;
    MoveEntry* entries = const_cast<MoveEntry*>(move);
    for (int i = 0; i < n; ++i) entries[i].scratch |= mark;
}

// The position at ply k of the line that ends in final: the final position itself at its ply,
// the working positions of the current line before it.
const Position* linePosition(const Position* final, int ply) {
    if (ply == final->ply) return final;
    return setupState.positions ? setupState.positions[ply] : nullptr;
}

// Appends a move text; a compound move longer than a line is broken after its last "," within
// the first 73 bytes, again and again. Answers the length of the move's last line.
size_t appendBrokenMove(std::string& out, const char* text, size_t length) {
    size_t start = 0;
    while (length - start > kLineWidth) {
        size_t cut = std::string::npos;
        for (size_t i = start; i <= start + kLineWidth && i < length; ++i)
            if (text[i] == ',') cut = i;
        if (cut == std::string::npos) break;
        out.append(text + start, cut + 1 - start);
        out += '\n';
        start = cut + 1;
    }
    out.append(text + start, length - start);
    return length - start;
}

bool attackerHandEmpty(const Position& position) {
    for (int kind = 1; kind <= 14; ++kind)
        if (position.attackerHand[kind] != 0) return false;
    return true;
}

constexpr const char* kEndWord = "まで ";
constexpr const char* kMovesWord = "手";

void appendLeftoverPieces(std::string& out, const Position& position) {
    out += "駒余り ";
    for (const uint8_t* k = HandKindOrder; *k != kKindListEnd; ++k) {
        // Most kinds are not in hand: the count is looked at before the kind's record.
        int count = position.attackerHand[*k];
        if (count <= 0) continue;
        const PieceKind* record = kindRecord(*k);
        if (!hasAttr(record, kAttrInUse | kAttrHoldable)) continue;
        out += kindFace(*k);
        if (count > 1) out += std::to_string(count);
    }
}

void writeToStream(FILE* stream, const std::string& text) { streamWrite(stream, text.data(), text.size()); }

// The move texts of the last solution printed, by ply. Solutions found one after another share
// the first moves of their lines, so a ply whose move has the same entries as last time (the
// scratch marks aside, which the text does not show) takes the text it had then; and while every
// ply up to it showed last time's text, the solution text up to it is last time's too, and is
// kept as it stands instead of being written again.
struct MoveTextCache {
    static constexpr int kMaxCachedEntries = 8;
    static constexpr int kMaxCachedText = 96;
    struct Ply {
        MoveEntry entries[kMaxCachedEntries];
        int count = -1;  // -1: nothing kept
        bool attackerMoved = false;
        int length = 0;
        char text[kMaxCachedText];
        // The solution text that showed this text at this ply (its number), and where the text,
        // its line and column stood after the ply there.
        uint64_t shownIn = 0;
        size_t textEnd = 0;
        size_t column = 0;
        int onLine = 0;
    };
    std::vector<Ply> plies;
    uint64_t built = 0;                // solution texts built, the last one's number
    const char* lastHeader = nullptr;  // the word above the moves of the last one, or null
};
MoveTextCache moveTextCache;

// An entry's bytes but its scratch marks: kind to flags, then count.
static_assert(offsetof(MoveEntry, flags) == 4 && offsetof(MoveEntry, scratch) == 5 && offsetof(MoveEntry, count) == 6,
              "the shown fields of an entry are its first five bytes and its last");
bool sameEntries(const MoveEntry* a, const MoveEntry* b, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t a4, b4;
        std::memcpy(&a4, &a[i], 4);
        std::memcpy(&b4, &b[i], 4);
        if ((a4 ^ b4) | uint32_t(a[i].flags ^ b[i].flags) | uint32_t(a[i].count ^ b[i].count)) return false;
    }
    return true;
}

// The text of the move that produced step, the position at ply of the line; answers its length.
// text must hold kMoveTextSize bytes; the answer may point at the cache instead. *held tells
// whether the ply's cache entry holds the text answered, *again whether it held it already.
int cachedMoveText(const Position* step, MoveTextCache::Ply& ply, char* text, const char** result, bool* held,
                   bool* again) {
    *result = text;
    *held = false;
    *again = false;
    const MoveEntry* move = step->lastMove;
    int count = move && move->kind != kNoKind ? (move->count > 0 ? move->count : 1) : 0;
    bool attackerMoved = (step->flags & kFlagDefenderToMove) != 0;
    if (count == 0 || count > MoveTextCache::kMaxCachedEntries) {
        int length = moveText(step, text);
        return length < 0 ? int(std::strlen(text)) : length;
    }
    if (ply.count == count && ply.attackerMoved == attackerMoved && sameEntries(ply.entries, move, count)) {
        *result = ply.text;
        *held = true;
        *again = true;
        return ply.length;
    }
    int length = moveText(step, text);
    if (length < 0) length = int(std::strlen(text));
    if (length < MoveTextCache::kMaxCachedText) {
        std::memcpy(ply.entries, move, sizeof(MoveEntry) * size_t(count));
        ply.count = count;
        ply.attackerMoved = attackerMoved;
        ply.length = length;
        std::memcpy(ply.text, text, size_t(length) + 1);
        *held = true;
    } else {
        ply.count = -1;
    }
    return length;
}

// The text of a solution block, built in one buffer that keeps its room from one solution to
// the next.
const std::string& solutionText(const Position* position) {
    static std::string out;
    MoveTextCache& cache = moveTextCache;
    const char* header = nullptr;
    if (position->ply < problem.moveCount && runCounters.cook_count == 0) {
        header = "早詰\n";
    } else if (!helpPlay() && runCounters.cook_count != 0) {
        header = (options.XXD != 0 && position->ply > problem.startCount) ? "長手数余詰\n" : "余詰\n";
    }
    uint64_t previous = cache.built;
    uint64_t number = ++cache.built;
    // While the plies show what the last text showed, out holds it up to there (the header too).
    bool asBefore = previous != 0 && header == cache.lastHeader;
    size_t keptEnd = header ? std::strlen(header) : 0;
    cache.lastHeader = header;
    if (!asBefore) {
        out.clear();
        if (header) out += header;
    }
    if (cache.plies.size() <= size_t(position->ply)) cache.plies.resize(size_t(position->ply) + 1);

    // The moves, at most eight to a line and none past column 72.
    size_t column = 0;
    int onLine = 0;
    char buffer[kMoveTextSize];
    for (int ply = 1; ply <= position->ply; ++ply) {
        const Position* step = linePosition(position, ply);
        const char* text = buffer;
        MoveTextCache::Ply& slot = cache.plies[size_t(ply)];
        bool held = false, again = false;
        int length = step ? cachedMoveText(step, slot, buffer, &text, &held, &again) : 0;
        if (asBefore && again && slot.shownIn == previous) {
            slot.shownIn = number;
            keptEnd = slot.textEnd;
            column = slot.column;
            onLine = slot.onLine;
            continue;
        }
        if (asBefore) {
            out.resize(keptEnd);
            asBefore = false;
        }
        if (ply > 1) {
            if (column + size_t(length) > kLineWidth || onLine > kMovesPerLine) {
                out += '\n';
                column = 0;
                onLine = 0;
            } else {
                out += ' ';
            }
        }
        size_t last = appendBrokenMove(out, text, size_t(length));
        column = (last == size_t(length) ? column + size_t(length) : last) + 1;
        ++onLine;
        // Only a text that the ply's cache holds can be known again by the next solution.
        slot.shownIn = held ? number : 0;
        slot.textEnd = out.size();
        slot.column = column;
        slot.onLine = onLine;
    }
    if (asBefore) out.resize(keptEnd);

    // The end line, then the attacker's leftover pieces; a blank follows each.
    char count[kCountTextSize];
    const char* plies = formatCount(uint64_t(position->ply), count);
    size_t endSize = std::strlen(kEndWord) + std::strlen(plies) + std::strlen(kMovesWord);
    if (column + endSize > kLineWidth) {
        out += '\n';
        column = 0;
    } else if (!out.empty() && out.back() != '\n') {
        out += ' ';
    }
    out += kEndWord;
    out += plies;
    out += kMovesWord;
    out += ' ';
    column += endSize + 1;
    if (!attackerHandEmpty(*position)) {
        // Written in place, then moved to a line of its own when it runs past the width.
        size_t at = out.size();
        appendLeftoverPieces(out, *position);
        size_t piecesSize = out.size() - at;
        if (column + piecesSize > kLineWidth) {
            out[at - 1] = '\n';
            column = 0;
        }
        out += ' ';
        column += piecesSize + 1;
    }
    if (out.back() == ' ')
        out.back() = '\n';
    else
        out += '\n';
    return out;
}

void writeGoalLine(const Position* position, const char* word) {
    int width = environment.tracePrintWidth;
    int remainder = width > 0 ? position->ply % width : 0;
    char line[256];
    if (remainder != 0)
        std::snprintf(line, sizeof line, "%*c%2d: *** %s ***\n", 2 * remainder, ' ', position->ply + 1, word);
    else
        std::snprintf(line, sizeof line, "%2d: *** %s ***\n", position->ply + 1, word);
    if (options.outputFile) {
        std::fputs(line, options.outputFile);
        std::fflush(options.outputFile);
    } else {
        clear_line_win32();
        out_puts(line);
    }
}

}  // namespace

bool outputFileQuiet() { return options.noEcho; }

void help_output_new_search() {
    moveTextCache.plies.clear();
    moveTextCache.built = 0;
    moveTextCache.lastHeader = nullptr;
}

size_t buildSolutionText(const Position* position, char* text, size_t capacity) {
    const std::string& built = solutionText(position);
    if (text && capacity > 0) {
        size_t kept = built.size() < capacity ? built.size() : capacity - 1;
        std::memcpy(text, built.data(), kept);
        text[kept] = '\0';
    }
    return built.size();
}

std::string solutionBlockText(const Position* position) {
    return position->ply == 0 ? std::string() : solutionText(position);
}

namespace {

// One solution block: the diagram (unless /BM), the text, a blank line.
void printBlock(const Position* position, const std::string& text, FILE* stream) {
    bool console = isConsoleStream(stream);
    bool quiet = !console && outputFileQuiet();
    if (position->ply == 0) {
        streamPuts(stream, "0手\n");
        if (!quiet) streamPuts(stream, "\n");
        return;
    }
    if (!options.bmSwitch && !quiet && setupState.positions && setupState.positions[0]) {
        writeBoard(*setupState.positions[0], stream, &setupState.blankPosition);
        solutionOutput.savedSolution = setupState.blankPosition;
    }
    // The buffer keeps the block for the monitor and the save file; a block longer than the
    // buffer is still printed whole.
    if (setupState.solutionText) {
        size_t capacity = (size_t(setupState.totalPlies) + 16) * 64;
        size_t kept = text.size() < capacity ? text.size() : capacity - 1;
        std::memcpy(setupState.solutionText, text.data(), kept);
        setupState.solutionText[kept] = '\0';
    }
    writeToStream(stream, text);
    if (!quiet) streamPuts(stream, "\n");
    if (!console && std::ferror(stream)) {
        err_printf("\n\n%s: 出力ファイル書込みエラー...\n\n", kProgramNameText);
        finish(2);
    }
}

}  // namespace

void print_solution(const Position* position, FILE* stream) {
    printBlock(position, solutionBlockText(position), stream);
}

// The text is the builder's own buffer, printed without a copy (nothing below builds another).
void print_found_solution(Position* position) {
    static const std::string none;
    print_given_solution(position, position->ply == 0 ? none : solutionText(position));
}

void print_given_solution(const Position* position, const std::string& text) {
    RunCounters& rc = runCounters;
    rc.elapsed = clockSeconds() - rc.time_base;
    setupState.blankPosition = *position;

    const bool stamped = stamp_line(stdout, 0);
    out_puts("\n\n");
    printBlock(position, text, stdout);

    if (FILE* file = options.outputFile) {
        if (outputFileQuiet()) {
            std::string rule = ruleText();
            std::fwrite(rule.data(), 1, rule.size(), file);
        } else {
            stamp_line(file, -1);
            std::fputs("\n\n", file);
        }
        printBlock(position, text, file);
        std::fflush(file);
    }

    // Nothing the stamp shows moved since the first one: it is written again as it was.
    if (static_cast<long long>(rc.solution_count) >= static_cast<long long>(options.solutionLimit))
        err_puts("解数が指定された上限に達しました...\n\n");
    else if (stamped)
        stamp_line_again(stdout);
    else
        stamp_line(stdout, -1);
}

void help_solution_found(Position* position) {
    markMove(position, kScratchSolutionMark);
    // Counted when it was printed before the save.
    if (solutionOutput.passOver > 0) {
        --solutionOutput.passOver;
        help_mark_solution(position);
        return;
    }
    ++runCounters.solution_count;

    if (options.traceLevel != 0)
        writeGoalLine(position, (problem.stipulation & kStipStalemateForms) ? "ステイルメイト" : "詰");
    else
        print_found_solution(position);
    help_mark_solution(position);
}

void help_count_solution(Position* position) {
    ++runCounters.solution_count;
    markMove(position, kScratchSolutionMark);
    help_mark_solution(position);
}

void help_mark_solution(Position* position) {
    options.x.D = false;
    // No position of a found solution may be stored as an escape.
    if ((setupState.searchSwitches & (kSearchAttackerSearchBit | kSearchDefenderSearchBit)) && setupState.positions) {
        int last = position->ply < problem.moveCount ? position->ply : problem.moveCount;
        for (int ply = 0; ply <= last; ++ply) {
            const Position* step = ply == position->ply ? position : setupState.positions[ply];
            if (!step) break;
            markMove(step, kScratchRejectionMark);
        }
    }
}

void trace_goal_line(Position* position) { writeGoalLine(position, "詰"); }

}  // namespace tavon
