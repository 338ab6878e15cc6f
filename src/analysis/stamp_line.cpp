// The progress stamp: elapsed time, the position count, solutions and the memory in use. It ends
// without a line break; every caller adds its own text.
#include <cstdarg>
#include <cstring>
#include <string>

#include "analysis/driver.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "analysis/stream_text.h"
#include "console/console.h"
#include "console/output.h"
#include "base/settings.h"
#include "console/platform.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "search/escape_table.h"
#include "search/pools.h"

namespace tavon {

namespace {

// Builds the progress line from the global run counters and writes it to a console or file.
// stamp_line refreshes the elapsed time, drops the stamp if too little time has passed, and
// otherwise asks stampText for the text. stampText normalises the node count, gathers the figures
// and calls formatStamp only when one of them differs from the last call, so one formatting can
// serve several streams. formatStamp reads the counters itself rather than the gathered figures,
// so both must cover the same values.
constexpr uint32_t kMillion = 1000000;

// Declared apart from the definition because GCC rejects an attribute after the parameter list of
// a definition; it has the compiler check the arguments against the format.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
}

// 3725 seconds print as 1:02:05, 125 as 2分 5秒 and 40 as 40秒.
void appendTime(std::string& out, int64_t seconds) {
    int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        appendf(out, "%d:%02d:%02d  ", int(h), int(m), int(s));
    else if (m > 0)
        appendf(out, "%d分%2d秒  ", int(m), int(s));
    else
        appendf(out, "%d秒  ", int(s));
}

// Whole millions of nodes_units go to nodes_millions; the help search's checkpoint, which is
// compared with nodes_units, moves down with them.
void normaliseNodeCount() {
    RunCounters& rc = runCounters;
    if (rc.nodes_units <= kMillion - 1) return;
    // 2300000 units with next_check at 2500000 become 2 millions, 300000 units and a checkpoint of
    // 500000. A checkpoint below the amount moved becomes 0, as the unsigned subtraction would
    // wrap.
    uint32_t moved = rc.nodes_units / kMillion;
    rc.nodes_millions += moved;
    rc.nodes_units %= kMillion;
    if (helpPlay()) {
        uint64_t lowered = uint64_t(moved) * kMillion;
        rc.next_check = rc.next_check >= lowered ? uint32_t(rc.next_check - lowered) : 0;
    }
}

const Position* rootPosition() { return setupState.positions ? setupState.positions[0] : nullptr; }

// Everything the stamp's text is made of. One event (a solution found, say) stamps the console,
// the output file and the console again with the same figures: the text is formatted once and
// reused while these stay equal.
struct StampFigures {
    int64_t elapsed = -1;
    uint32_t nodesMillions = 0, nodesUnits = 0;
    int64_t solutions = 0;
    int64_t maxDepth = 0;
    int runMode = 0;
    bool help = false, restoring = false;
    int moveCount = 0;
    int64_t rootChildren = 0;
    uint64_t memory = 0;
    // Defaulted, so a field added here joins the comparison by itself. A value printed by
    // formatStamp but absent from these fields could leave old text in use.
    bool operator==(const StampFigures&) const = default;
};

struct StampCache {
    bool valid = false;
    StampFigures figures;
    std::string text;
};
StampCache stampCache;

std::string formatStamp();

}  // namespace

// The reference points into the cache, so its text changes with a later call that finds other
// figures.
const std::string& stampText() {
    normaliseNodeCount();
    const RunCounters& rc = runCounters;
    const Position* root = rootPosition();
    StampFigures now;
    now.elapsed = int64_t(rc.elapsed);
    now.nodesMillions = rc.nodes_millions;
    now.nodesUnits = rc.nodes_units;
    now.solutions = int64_t(rc.solution_count);
    now.maxDepth = int64_t(rc.max_depth);
    now.runMode = options.runMode;
    now.help = helpPlay();
    now.restoring = driver.restoring;
    now.moveCount = problem.moveCount;
    now.rootChildren = root ? int64_t(root->childCount) : -1;
    if (options.runMode != 0 && options.runMode != 9)
        now.memory = poolMemoryInUse() + (now.help ? escapeMemoryInUse() : 0);
    if (!stampCache.valid || !(stampCache.figures == now)) {
        stampCache.text = formatStamp();
        stampCache.figures = now;
        stampCache.valid = true;
    }
    return stampCache.text;
}

namespace {

std::string formatStamp() {
    RunCounters& rc = runCounters;
    std::string out = "解析時間：";
    appendTime(out, rc.elapsed);
    char count[kCountTextSize];
    formatCount(long(rc.nodes_millions), long(rc.nodes_units), count);
    const Position* root = rootPosition();
    if (!helpPlay()) {
        appendf(out, "展開局面数：%s", count);
        if (rc.solution_count > 0) {
            char solutions[kCountTextSize];
            appendf(out, "  検出解数：%s", formatCount(uint64_t(rc.solution_count), solutions));
        } else if (rc.max_depth != 0 && options.runMode != kRunModeTree && options.runMode != kRunModeShortMates &&
                   options.runMode != kRunModeCooks) {
            appendf(out, "  到達深度：%d", int(rc.max_depth));
        }
    } else if (driver.restoring && problem.moveCount <= 3) {
        char restored[kCountTextSize];
        appendf(out, "復元手数：%s", formatCount(uint64_t(root ? root->childCount : 0), restored));
    } else {
        appendf(out, "解析局面数：%s", count);
        if (rc.nodes_millions == 0 && rc.nodes_units == 1) {
            char children[kCountTextSize];
            appendf(out, "  生成手数：%s", formatCount(uint64_t(root ? root->childCount + 1 : 1), children));
        }
        if (rc.solution_count > 0) {
            char solutions[kCountTextSize];
            appendf(out, "  検出解数：%s", formatCount(uint64_t(rc.solution_count), solutions));
        }
    }
    if (options.runMode != kRunModeSolve && options.runMode != kRunModeEditor) {
        uint64_t bytes = poolMemoryInUse() + (helpPlay() ? escapeMemoryInUse() : 0);
        char memory[kCountTextSize];
        appendf(out, "  %sMB", formatCount(megabytes(bytes), memory));
    }
    return out;
}

}  // namespace

void stamp_line(FILE* stream, int rate) {
    RunCounters& rc = runCounters;
    // A negative rate skips the clock and the waiting time, so the stamp repeats the elapsed
    // figure already stored. With rate 1 and last_stamp 10, a call at second 10 returns and one at
    // 11 prints.
    if (rate >= 0) {
        rc.elapsed = clockSeconds() - rc.time_base;
        if (rc.elapsed - rc.last_stamp < rate) return;
    }
    if (isConsoleStream(stream)) erase_eos_win32();
    const std::string& text = stampText();
    streamWrite(stream, text.data(), text.size());
    // The stamp has no line break, so the console is flushed here to show it at once.
    if (isConsoleStream(stream)) out_flush();
    // Shared by all streams: a stamp written to a file also delays the next console stamp.
    rc.last_stamp = rc.elapsed;
}

}  // namespace tavon
