// The search driver. A sequential search runs the search once per move count, two plies apart so
// that the same side moves first, until a length has a solution or the range is exhausted; the
// node count printed at the end is that length's count, or the sum over the whole range.
#include "analysis/driver.h"

#include <cstring>

#include "analysis/help_output.h"
#include "analysis/help_parts.h"
#include "analysis/parallel_help.h"
#include "analysis/solution_tree.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "analysis/stream_text.h"
#include "console/console.h"
#include "console/output.h"
#include "base/settings.h"
#include "base/version.h"
#include "console/interrupt.h"
#include "console/platform.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "rules/attacks.h"
#include "search/best_search.h"
#include "search/help_search.h"
#include "search/pools.h"
#include "search/search_hooks.h"

namespace tavon {

// Runs the search of the problem that has been set up and reports its outcome on the console and
// in the output file. run_search prepares the counters and the interrupt handler, then loops over
// the move counts, and runDispatchedSearch picks the search for each one. The rounds share
// runCounters, setupState and problem, so anything a round changes there must be put back or
// started again before the next. Elapsed time runs on across rounds, while node counts are kept
// per round and summed apart. An interrupt during a search goes to printInterruptedSearch instead
// of the verdict.
DriverState driver;

// Both hooks are cleared as well, so a caller that wants the save offer or the autosave must
// install them after a reset.
void DriverState::reset() {
    resuming = false;
    restoring = false;
    leafMoveCount = 0;
    offerSaveFile = nullptr;
    autosave = nullptr;
    workersRan = 0;
}

namespace {

constexpr uint32_t kMillion = 1000000;
constexpr uint32_t kHelpMonitorInterval = 100000;
constexpr uint32_t kBestMonitorInterval = 10000;

// The test for headings, stamps and verdicts in the output file: a file must be open and noEcho
// must be off.
bool fileWritable() { return options.outputFile && !options.noEcho; }

// Keeps a count as millions plus a rest below one million: 2,345,678 units add 2 to millions and
// leave 345,678. Adding two carried rests gives less than two million, so the 32-bit units cannot
// overflow as long as each sum is carried again.
void carryMillions(uint32_t& units, uint32_t& millions) {
    if (units > kMillion - 1) {
        millions += units / kMillion;
        units %= kMillion;
    }
}

void writeLengthHeading(int moveCount) {
    if (fileWritable()) std::fprintf(options.outputFile, "%d手検索\n\n", moveCount);
    clear_line_win32();
    out_printf("%d手検索\n\n", moveCount);
}

}  // namespace

void printInterruptedSearch(int sig) {
    out_puts("\n中断\n\n");
    print_current_line(0, stdout);
    out_puts("\n");
    stamp_line(stdout, 0);
    out_puts("\n\n");
    if (fileWritable()) {
        FILE* file = options.outputFile;
        std::fputs("中断\n\n", file);
        print_current_line(0, file);
        std::fputs("\n", file);
        stamp_line(file, -1);
        std::fputs("\n\n", file);
        std::fflush(file);
    }
    // The save file is offered only when all of these hold: the signal is not the fatal one, this
    // is a normal search run, the stipulation can be saved and a hook is installed. The partial
    // result is already printed and flushed by then.
    if (sig != kInterruptFatal && options.runMode == kRunModeSearch && (problem.stipulation & kStipSavable) &&
        driver.offerSaveFile)
        driver.offerSaveFile(sig);
    memory_table(stdout);
    // Unlike the lines above, the memory table asks only for an open file, so noEcho does not keep
    // it out.
    if (options.outputFile) {
        memory_table(options.outputFile);
        std::fflush(options.outputFile);
    }
}

namespace {

// The first setting that applies wins: merging, then a single part, then several jobs, then the
// plain search. Best play looks at none of them.
void runDispatchedSearch() {
    if (helpPlay()) {
        help_output_new_search();
        // A merge of parts searches nothing; a part searches its own share.
        if (options.merge) {
            replay_merged_length();
            return;
        }
        if (options.partCount > 0) {
            solve_help_part(setupState.root);
            return;
        }
        // Listing mode prints every node it enters, in order: it stays a search of its own.
        if (options.jobs > 1 && options.traceLevel == 0)
            solve_help_parallel(setupState.root, options.jobs);
        else
            solve_help(setupState.root);
        return;
    }
    // A proven root goes on to the solution analysis inside the search's entry.
    bestSearch.analyse = analyse_solutions;
    solve_best(setupState.root);
}

// A new length of a sequential search starts from the root as it was set up.
void restoreRoot(uint8_t flags) {
    Position* root = setupState.positions ? setupState.positions[0] : nullptr;
    if (!root) return;
    root->flags = flags;
    resetCheckState(root);
    // The root's check state is what the search of the next length starts from.
    computeAttacks(root);
}

void printStrongDefence() {
    static const struct {
        int category;
        const char* format;
    } rows[] = {
        {9, " 　逆王手：%7s / %7s\n"},
        {3, " 　　重合：%7s / %7s\n"},
        {2, " 　金強合：%7s / %7s\n"},
        {1, " 　銀強合：%7s / %7s\n"},
    };
    // The heading appears only if some category was refuted at least once. A category that was
    // tested but never refuted gets no row, as the loop below skips it.
    bool any = false;
    for (const auto& row : rows) any = any || runCounters.strongRefuted[row.category] != 0;
    if (!any) return;
    out_puts("【強受状況】\n");
    for (const auto& row : rows) {
        if (runCounters.strongRefuted[row.category] == 0) continue;
        // Each figure needs a buffer of its own, because both texts are used in the same call.
        char tested[kCountTextSize], refuted[kCountTextSize];
        out_printf(row.format, formatCount(uint64_t(runCounters.strongTested[row.category]), tested),
                   formatCount(uint64_t(runCounters.strongRefuted[row.category]), refuted));
    }
}

void writeStatistics(FILE* stream) {
    // Puts the split count together again: 2 millions and 500 units are 2,000,500 expanded nodes.
    // The percentages below set this number against the moves and positions generated, so 600
    // nodes for 1,000 moves show as 60.0%. A sum of zero shows 0.0 instead of dividing by zero.
    uint64_t expanded = uint64_t(runCounters.nodes_millions) * kMillion + runCounters.nodes_units;
    char a[kCountTextSize], b[kCountTextSize], c[kCountTextSize];
    uint64_t moves = rulesCounters.moveMakeCount, leafMoves = driver.leafMoveCount;
    uint64_t moveSum = moves + leafMoves;
    streamPrintf(stream, "\n  生成手数 節＋葉：%s+%s=%s(%4.1f%%)\n", formatCount(moves, a), formatCount(leafMoves, b),
                 formatCount(moveSum, c), moveSum ? 100.0 * double(expanded) / double(moveSum) : 0.0);
    uint64_t inner = rulesCounters.fullPassCount, leaves = rulesCounters.quickTestCount;
    uint64_t positionSum = inner + leaves;
    streamPrintf(stream, "生成局面数 節＋葉：%s+%s=%s(%4.1f%%)\n", formatCount(inner, a), formatCount(leaves, b),
                 formatCount(positionSum, c), positionSum ? 100.0 * double(expanded) / double(positionSum) : 0.0);
}

void writeVerdict(FILE* stream) {
    if (runCounters.solution_count == 0) streamPuts(stream, "不詰\n\n");
    // With a move count of 0 there is neither a stamp nor a verdict word.
    if (problem.moveCount > 0) {
        stamp_line(stream, -1);
        streamPuts(stream, "  ");
        streamPuts(stream, verdictWord());
    }
    if (driver.workersRan > 1) streamPrintf(stream, "  検索ワーカー数：%d\n", driver.workersRan);
    if (options.x.V >= 9) writeStatistics(stream);
    streamPuts(stream, "\n");
}

}  // namespace

// Everything without the best-play bit counts as help play.
bool helpPlay() { return (problem.stipulation & kStipBestPlay) == 0; }

bool searchAvailable() { return true; }

const char* verdictWord() {
    const long long limit = options.solutionLimit;
    const long long found = runCounters.solution_count;
    if (!helpPlay()) return (runCounters.cook_count != 0 && found >= limit) ? "余詰打切\n" : "検討完了\n";
    // Limits from -1 to -4 are not counts but reasons for stopping. They must be handled before
    // the comparison below, since any count of solutions is at least as large as a negative limit
    // and would give the wrong word.
    switch (limit) {
    case -1: return "駒余打切\n";
    case -2: return "早詰打切\n";
    case -3: return "別詰打切\n";
    case -4: return "制限時間打切\n";
    default: break;
    }
    return found >= limit ? "余詰打切\n" : "全検完了\n";
}

void print_verdict() {
    erase_eos_win32();
    writeVerdict(stdout);
    if (fileWritable()) writeVerdict(options.outputFile);
}

void report_line(const char* text, int clear, int stamp, int to_file) {
    if (clear == 1 || stamp == 9) erase_eos_win32();
    if (stamp == 1 || stamp == 9) {
        stamp_line(stdout, -1);
        out_puts("\n\n");
    }
    out_puts(text);
    // Stamp 9 marks the console only; the file then gets the bare text.
    if (to_file == 1 && fileWritable()) {
        if (stamp == 1) {
            stamp_line(options.outputFile, -1);
            std::fputs("\n\n", options.outputFile);
        }
        std::fputs(text, options.outputFile);
    }
}

void run_search() {
    RunCounters& rc = runCounters;
    const bool help = helpPlay();
    const bool tracing = options.traceLevel != 0;

    // 1. The cursor stays hidden while searching; the monitor's checkpoint.
    cursor_off_win32();
    rc.monitor_interval = rc.next_check = help ? kHelpMonitorInterval : kBestMonitorInterval;

    // 2. A sequential search names each length.
    const bool sequential = problem.seqTo != 0 && !tracing;
    // Taken before the first search, so that restoreRoot can give every later length the same root
    // flags.
    uint8_t rootFlags = setupState.positions && setupState.positions[0] ? setupState.positions[0]->flags : 0;
    if (sequential) writeLengthHeading(problem.moveCount);

    // 3. One search per move count.
    for (;;) {
        time_t now = clockSeconds();
        rc.start_time = now;
        // Backdating the base by the time already spent makes the clock run on: with 30 seconds
        // elapsed and a start at 1000 the base is 970, so the time read next continues from 30.
        // This serves the later lengths of a range too.
        rc.time_base = now - rc.elapsed;
        // A listing without an output file goes to the console itself, so no stamp is put in front
        // of it there.
        if (!tracing || options.outputFile) stamp_line(stdout, 0);

        interrupts.searchStart = now;
        // The report function is in place before the signal is caught, so an interrupt finds it
        // set.
        interrupts.reportInterruptedSearch = printInterruptedSearch;
        catchInterruptSignal();
        holdInterruptSignal();
        // A resumed run keeps its count for the first round only. The flag is dropped at once, so
        // that later lengths count from 0.
        if (!driver.resuming) rc.nodes_units = 0;
        driver.resuming = false;

        runDispatchedSearch();

        rc.elapsed = clockSeconds() - rc.time_base;
        ignoreInterruptSignal();

        // One round is enough when a solution was found, when no range was asked for, or when
        // listing. The code below thus runs only for a length of a range without a solution.
        if (rc.solution_count > 0 || problem.seqTo == 0 || tracing) break;

        stamp_line(stdout, -1);
        out_puts("\n\n");
        if (fileWritable()) {
            stamp_line(options.outputFile, -1);
            std::fputs("\n\n", options.outputFile);
        }
        carryMillions(rc.nodes_units, rc.nodes_millions);
        rc.range_units += rc.nodes_units;
        rc.range_millions += rc.nodes_millions;
        carryMillions(rc.range_units, rc.range_millions);
        // Going from 5 up to 9 searches 5, 7 and 9, and stops there because 11 is past the end; an
        // end of 8 stops after 7. The range sum then replaces the last length's count in the
        // verdict.
        if (problem.moveCount + 2 > problem.seqTo) {
            rc.nodes_units = rc.range_units;
            rc.nodes_millions = rc.range_millions;
            break;
        }

        // The hook is optional and runs while the move count still names the length just finished.
        if (searchHooks.betweenRounds) searchHooks.betweenRounds();
        rc.nodes_units = 0;
        rc.nodes_millions = 0;
        // The checkpoint follows the count, which starts again from 0.
        rc.next_check = rc.monitor_interval;
        problem.moveCount = uint16_t(problem.moveCount + 2);
        // The start count moves along because the solution output compares a solution's ply with
        // it to tell longer cooks.
        problem.startCount = problem.moveCount;
        rc.last_stamp = rc.elapsed;
        if (setupState.finalLine) setupState.finalLine[1] = nullptr;
        restoreRoot(rootFlags);
        writeLengthHeading(problem.moveCount);
    }

    // 4. The final count.
    if (rc.nodes_units == 0 && rc.nodes_millions == 0)
        rc.nodes_units = 1;
    else
        carryMillions(rc.nodes_units, rc.nodes_millions);

    // 5. The verdict, or the end of the listing.
    if (tracing) {
        if (!options.outputFile) out_puts("\n");
        stamp_line(stdout, -1);
        out_puts("  トレース終了\n\n");
        if (fileWritable()) {
            std::fputs("\n", options.outputFile);
            stamp_line(options.outputFile, -1);
            std::fputs("  トレース終了\n\n", options.outputFile);
        }
    } else {
        print_verdict();
    }

    // 6-8. Memory, best play's strong defences, no search running any more.
    memory_table(stdout);
    if (options.outputFile) memory_table(options.outputFile);
    // The counters are only shown for best play, after the verdict and the memory table.
    if (!help) printStrongDefence();
    rc.time_base = 0;
    interrupts.searchStart = 0;
}

}  // namespace tavon
