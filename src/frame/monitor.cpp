// The search monitor. The searches call tickSearch at their checkpoints and the generators call
// tickGeneration; both poll the keyboard and print the progress stamp, so a long search shows
// that it is alive and obeys the single-key commands.
#include "frame/monitor.h"

#include <cstring>
#include <string>

#include "analysis/driver.h"
#include "analysis/help_output.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/interrupt.h"
#include "frame/options.h"
#include "console/platform.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "search/pools.h"

namespace tavon {

MonitorState monitor;

// The three marks are elapsed seconds, so they must go back to 0 when the clock restarts: a
// leftover lastSearchTick of 500 would keep tickSearch from stamping until second 502.
void MonitorState::reset() {
    lastGenerationTick = 0;
    lastSearchTick = 0;
    lastDisplay = 0;
    monitorOn = false;
    monitorLevel = 2;
}

namespace {

constexpr int kMinimumMonitorLevel = 2;
// Caps both the comparison and the copy of a move's entries; a longer move counts as unchanged
// when its first 80 entries agree.
constexpr int kShownEntries = 80;

// The working position at ply k while it is still part of the current line.
const Position* linePosition(int ply) {
    // Only the upper bound is tested, so callers must pass a ply of 0 or more.
    if (!setupState.positions || ply > problem.moveCount) return nullptr;
    const Position* position = setupState.positions[ply];
    if (!position || (position->flags & kFlagLeftLine)) return nullptr;
    return position;
}

int moveEntryCount(const MoveEntry* move) {
    if (!move || move->kind == kNoKind) return 0;
    // The first entry carries the count for the whole move. A count of 0 or less on a real move
    // still means one entry, and 100 is cut to 80.
    int n = move->count > 0 ? move->count : 1;
    return n < kShownEntries ? n : kShownEntries;
}

// The scratch byte is left out: the search marks moves there while they stay the same move.
bool sameEntry(const MoveEntry& a, const MoveEntry& b) {
    return a.kind == b.kind && a.from == b.from && a.to == b.to && a.captured == b.captured && a.flags == b.flags &&
           a.count == b.count;
}

bool sameAsShown(int ply) {
    const Position* position = linePosition(ply);
    // With nothing remembered, every ply counts as changed, so dancingDisplay then starts from ply
    // 0.
    if (!setupState.shownMoves || !position) return false;
    const MoveEntry* move = position->lastMove;
    const MoveEntry* shown = setupState.shownMoves[ply].entries;
    int n = moveEntryCount(move);
    // A ply without a move matches only an empty remembered entry; storeShownLine puts kNullMove
    // there for such plies.
    if (n == 0) return shown[0].kind == kNoKind;
    // Looping over the new move's n is enough: sameEntry also compares count, so a remembered move
    // of another length already fails at entry 0.
    for (int i = 0; i < n; ++i)
        if (!sameEntry(move[i], shown[i])) return false;
    return true;
}

std::string plyMove(int ply) {
    if (ply == 0) return "初形";
    // Stays empty when the ply is no longer on the line; the result is then just the ply number.
    char text[kMoveTextSize] = "";
    if (const Position* position = linePosition(ply)) moveText(position, text);
    char head[32];
    std::snprintf(head, sizeof head, "%d手目 ", ply);
    return head + std::string(text);
}

const Position* boardAt(int ply) {
    // The initial position is returned without the kFlagLeftLine test that linePosition makes for
    // later plies.
    if (ply == 0) return setupState.positions ? setupState.positions[0] : nullptr;
    return linePosition(ply);
}

std::string monitorText() {
    if (!monitor.monitorOn) return "monitor OFF";
    char text[48];
    std::snprintf(text, sizeof text, "monitor %s (%d)", "ON", monitor.monitorLevel);
    return text;
}

// The rule line of the problem echo: the rule with its move count (a series stipulation counts
// its last move as "+1"), the range of a sequential search, then the fairy piece listing.
void showRuleLine() {
    char count[kCountTextSize];
    std::string rule = ruleJapaneseText(problem);
    if (problem.stipulation & kStipSeries)
        rule = rule + " " + formatCount(uint64_t(problem.moveCount - 1), count) + "+1手";
    else
        rule = rule + " " + formatCount(uint64_t(problem.moveCount), count) + "手";
    if (problem.seqTo != 0) {
        // Without a given start, the range begins at the lowest move count of the same parity as
        // its end: seqTo 7 shows from 1, seqTo 8 from 2.
        unsigned from = problem.seqFrom != 0 ? problem.seqFrom : (problem.seqTo % 2 ? 1 : 2);
        rule = rule + "（順次検索：" + formatCount(uint64_t(from), count) + "-";
        // Both numbers are formatted in the same count buffer, so the first is appended in its own
        // statement before this call overwrites it.
        rule = rule + formatCount(uint64_t(problem.seqTo), count) + "）";
    }
    rule += "\n";
    out_puts(rule.c_str());
    writeFairyListing(stdout);
}

void currentLineKey() {
    clear_line_win32();
    int depth = currentDepth();
    if (helpPlay())
        out_printf("key-[C]: %d手目\n\n", depth);
    else
        out_printf("key-[C]: %d手目 / %s\n\n", depth, monitorText().c_str());
    if (const Position* position = boardAt(depth)) writeBoard(*position, stdout);
    print_current_line(4, stdout);
    out_puts("\n");
    memory_table(stdout);
    // The line just printed becomes the reference, so the next dancing display shows the change
    // since this key and not since the last display.
    storeShownLine();
}

void matePhaseKey() {
    clear_line_win32();
    if (!helpPlay()) {
        if (monitor.monitorOn) {
            out_puts("key-[M]: monitor OFF...\n");
            // monitorLevel is left alone, so switching the monitor on again brings back the level
            // chosen before.
            monitor.monitorOn = false;
        } else {
            out_printf("key-[M]: monitor ON (%d)...\n", monitor.monitorLevel);
            monitor.monitorOn = true;
        }
        return;
    }
    // In help play the key reprints the stored mate phase; while ply is 0 there is none to show,
    // and the key prints no message.
    if (setupState.blankPosition.ply == 0) return;
    out_puts("key-[M]: mate phase...\n");
    writeBoard(setupState.blankPosition, stdout);
    if (setupState.solutionText) out_puts(setupState.solutionText);
    out_puts("\n");
}

bool compoundAt(int ply) {
    const Position* position = ply > 0 ? linePosition(ply) : nullptr;
    return position && position->lastMove && (position->lastMove->flags & kEntryCompound);
}

// Best play: the move at a ply with the proof and disproof numbers of its work node and the
// thresholds of its ply.
std::string numbersAt(int ply) {
    char a[kPnTextSize], b[kPnTextSize];
    // A missing node or threshold table is shown as 0, so this can be called before the tables
    // exist.
    const Node* node = setupState.nodes ? setupState.nodes[ply] : nullptr;
    std::string out = " (";
    out += pn_text(node ? node->proof : 0, a);
    out += ", ";
    out += pn_text(node ? node->disproof : 0, b);
    out += ") [";
    // The buffers a and b can be used again because the node's two numbers are already copied into
    // out.
    out += pn_text(setupState.proofNumbers ? setupState.proofNumbers[ply] : 0, a);
    out += ", ";
    out += pn_text(setupState.disproofNumbers ? setupState.disproofNumbers[ply] : 0, b);
    out += "]";
    return out;
}

// The dancing display: where the line changed since it was last shown, and where it is now.
void dancingDisplay() {
    clear_line_win32();
    int depth = currentDepth();
    // The last ply before the first difference: if ply 4 is the first to differ, this becomes 3.
    // It stays 0 when ply 1 differs and also when no ply up to depth does, as when a line of 6
    // plies was only cut back to 4.
    int changed = 0;
    for (int ply = 1; ply <= depth; ++ply) {
        if (!sameAsShown(ply)) {
            changed = ply - 1;
            break;
        }
    }
    if (helpPlay()) {
        out_printf("%s - %s\n", plyMove(changed).c_str(), plyMove(depth).c_str());
    } else {
        if (options.runMode == kRunModeShortMates) out_puts("早詰検索中...\n");
        if (options.runMode == kRunModeCooks) out_puts("余詰検索中...\n");
        std::string line = plyMove(changed) + numbersAt(changed) + " -";
        // Compound moves put the second half on an indented line of its own.
        line += (compoundAt(changed) || compoundAt(depth)) ? "\n　　　　" : " ";
        line += plyMove(depth) + numbersAt(depth) + "\n";
        out_puts(line.c_str());
    }
    if (const Position* position = boardAt(changed)) writeBoard(*position, stdout);
    print_current_line(1, stdout);
    out_puts("\n");
    storeShownLine();
}

void updateElapsed() { runCounters.elapsed = clockSeconds() - runCounters.time_base; }

}  // namespace

int currentDepth() {
    // Counting stops at the first gap: with ply 3 off the line the depth is 2, even if ply 4 still
    // holds a position.
    int depth = 0;
    while (depth < problem.moveCount && linePosition(depth + 1)) ++depth;
    return depth;
}

void storeShownLine() {
    if (!setupState.shownMoves) return;
    int ply = 1;
    for (; ply <= problem.moveCount; ++ply) {
        const Position* position = linePosition(ply);
        if (!position) break;
        MoveEntry* shown = setupState.shownMoves[ply].entries;
        int n = moveEntryCount(position->lastMove);
        if (n == 0)
            shown[0] = kNullMove;
        else
            std::memcpy(shown, position->lastMove, sizeof(MoveEntry) * size_t(n));
    }
    // Continues from the ply where the loop above stopped and clears the rest. Otherwise, after a
    // 6-ply line was replaced by a 4-ply one, the old moves at plies 5 and 6 could later pass for
    // already shown.
    for (; ply <= problem.moveCount; ++ply) setupState.shownMoves[ply].entries[0] = kNullMove;
}

void handleMonitorKey(int key) {
    switch (key) {
    // Neither Ctrl case has a return, because onInterrupt ends the run through finish. If it ever
    // came back, Ctrl+C would fall through Ctrl+Q into the '+' case.
    case kKeyCtrlC: err_puts("^C\n"); onInterrupt(kInterruptCtrlC);
    case kKeyCtrlQ: err_puts("^Q\n"); onInterrupt(kInterruptCtrlQ);
    case '+':
        if (helpPlay() || !monitor.monitorOn) return;
        ++monitor.monitorLevel;
        clear_line_win32();
        out_printf("key-[+]: monitor ON (%d)...\n", monitor.monitorLevel);
        return;
    case '-':
        // Level keys act only in best play with the monitor on, and lowering stops at 2; raising
        // has no upper limit.
        if (helpPlay() || !monitor.monitorOn || monitor.monitorLevel <= kMinimumMonitorLevel) return;
        --monitor.monitorLevel;
        clear_line_win32();
        out_printf("key-[-]: monitor ON (%d)...\n", monitor.monitorLevel);
        return;
    case 'C':
    case 'c': currentLineKey(); return;
    case 'D':
    case 'd':
        clear_line_win32();
        // The message is chosen before the switch is flipped, so it names the state being entered.
        out_puts(options.x.D ? "key-[D]: dancing OFF...\n" : "key-[D]: dancing ON...\n");
        options.x.D = !options.x.D;
        return;
    case 'G':
    case 'g':
        clear_line_win32();
        out_puts(options.x.B ? "key-[G]: more 1-sec gen-move OFF...\n" : "key-[G]: more 1-sec gen-move ON...\n");
        options.x.B = !options.x.B;
        return;
    case 'I':
    case 'i':
        clear_line_win32();
        if (problem.title[0]) out_printf("%s\n", problem.title);
        showRuleLine();
        // Asking for the problem echo also ends the dancing display until D is pressed again.
        options.x.D = false;
        return;
    case 'M':
    case 'm': matePhaseKey(); return;
    default: return;
    }
}

void pollKeys() {
    // Signals held by holdInterruptSignal get through here, so a search that holds them can be
    // stopped only as often as it polls.
    deliverPendingInterrupt();
    if (!keyWaiting()) return;
    int key = readKey();
    // Only the first waiting key counts. Dropping the rest makes a key held down between two polls
    // toggle its switch once, not several times.
    discardKeys();
    handleMonitorKey(key);
}

void pollBetweenRounds() {
    // Reads the queue to its end, so a Ctrl+C typed behind other keys is still found; those other
    // keys are swallowed without effect.
    while (keyWaiting()) {
        int key = readKey();
        if (key == kKeyCtrlC) {
            err_puts("^C\n");
            discardKeys();
            onInterrupt(kInterruptCtrlC);
        }
        if (key == kKeyCtrlQ) {
            err_puts("^Q\n");
            discardKeys();
            onInterrupt(kInterruptCtrlQ);
        }
    }
}

void tickGeneration() {
    if (runCounters.time_base == 0) return;  // no search is running
    updateElapsed();
    // The gate stands before the polling because generation calls this very often. With the last
    // tick at 10, second 11 does nothing and second 12 polls, saves and stamps.
    if (runCounters.elapsed - monitor.lastGenerationTick <= 1) return;
    pollKeys();
    if (driver.autosave) driver.autosave();
    stamp_line(stdout, -1);
    monitor.lastGenerationTick = runCounters.elapsed;
}

void tickSearch() {
    updateElapsed();
    // Unlike tickGeneration, keys and autosave are served on every call; only the output below is
    // rationed by time.
    pollKeys();
    if (driver.autosave) driver.autosave();
    if (runCounters.elapsed - monitor.lastSearchTick < 2) return;
    // Tested only when a stamp is due. With lastSearchTick 20 and lastDisplay 12, second 21 prints
    // nothing, while second 22 shows the line and then the stamp.
    if (options.x.D && runCounters.elapsed - monitor.lastDisplay >= 10) {
        dancingDisplay();
        monitor.lastDisplay = runCounters.elapsed;
    }
    stamp_line(stdout, -1);
    monitor.lastSearchTick = runCounters.elapsed;
}

}  // namespace tavon
