// The help search shared out between workers. Design:
// - The parent sets the search up and enters the root itself, as the single search does: the
//   root's children are generated and judged, and a solution found on the way is printed there.
//   The root's children, in their list order, are the units of work. A root with fewer than two
//   children per worker has each child cut into shares (the child's k-th child goes to share
//   k modulo the number of shares): every share enters the child itself, only the first reports
//   the solutions found on entering it, and no share stores the child as an escape.
// - Then it forks up to N workers (every stream flushed first). A worker is a copy of the parent
//   at that moment, with its own pools, path tables and escape tables; it takes one unit at a
//   time from its order pipe, searches that child exactly as the children loop of the root would
//   (the same path slots, the same skips), and writes to its result pipe each solution (the
//   positions of its line, with their moves) and, when the unit is over, the counts it raised.
//   A worker prints nothing: its standard output is /dev/null and the parent prints everything.
// - Units are handed out in order as workers come free, so the work stays shared until the end.
// - A solution is tagged with its root child and its slot (0: found entering the child, k + 1:
//   in the child's k-th child, for a child cut into shares). The parent prints the solutions of a
//   slot only once every earlier slot is done, holding back the later ones: the solutions come
//   out in the single search's order, each through the same
//   solution output as there (the line's positions put on the current line for the time of the
//   printing). When the solution limit is reached the parent ends every worker: the solutions
//   printed are the single search's first ones.
// - Each worker's tables see only the subtrees it searched, so it may search positions the single
//   search would have cut as escapes: the node count (the sum of the workers' counts and the
//   parent's) may be higher than the single search's. Escape tables that never hide a solution
//   are what keeps the solutions the same.
// - While it waits the parent keeps the monitor's ticks (stamps with the summed counts, keys) and
//   takes a held-back interrupt: it ends the workers and prints the partial result. A worker that
//   runs out of memory tells the parent, which ends the others and ends the run as the single
//   search does on its own failed allocation.
// - Save and resume. The parent's current line is the root searching the root child being
//   printed, so its save file (after an interrupt, or --autosave at a tick) is the single
//   search's at the entry of that child: every earlier child is done and printed, and the work
//   of the workers on later children is left to be done again. The solutions of that child
//   printed already are written as a count to pass over: the child is searched again from its
//   entry and its first solutions, which come in the same order, are marked without being
//   printed or counted again. Either search resumes such a file, and an N-worker /R resumes the
//   single search's file too: the root is not entered again, the units start at the saved
//   line's child, and when the line goes on inside that child it is one unit whose worker
//   replays it (the other workers let go of the restored line, whose positions stand in their
//   path tables). While that child is printed the parent's line is the restored line itself,
//   kept whole in the parent, so a save then is the file it resumed from with the solutions
//   printed since to pass over. A worker leaves the solutions to pass over out of its count and
//   counts them as it finds them again, so that its solution limit falls where the run's does.
#include "analysis/parallel_help.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "analysis/driver.h"
#include "analysis/help_output.h"
#include "analysis/work_units.h"
#include "base/settings.h"
#include "console/interrupt.h"
#include "console/output.h"
#include "console/workers.h"
#include "base/version.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "rules/attacks.h"
#include "search/help_search.h"
#include "search/pools.h"
#include "search/run_counters.h"
#include "search/search_hooks.h"

namespace tavon {

namespace {

constexpr uint64_t kMillion = 1000000;
constexpr int kTickMs = 200;

enum MessageType : int32_t { kProgress = 1, kSolution = 2, kUnitDone = 3, kFatal = 4 };

// A worker's report; a solution is followed by the line's positions and moves.
enum : int32_t { kSlotDone = 5 };

struct Message {
    int32_t type;
    int32_t child;  // the root child of a solution or a finished slot
    uint64_t nodes;
    uint64_t fullPasses, quickTests, movesMade;
    int32_t ply;
    int32_t value;  // kFatal: the signal number the worker's interrupt path was given
    int32_t slot;   // the slot of a solution or a finished slot
    int32_t count;  // kSlotDone: the number of the child's children (0: the child is one slot)
};

struct Counts {
    uint64_t nodes, fullPasses, quickTests, movesMade;
};

struct ParallelState {
    std::vector<WorkerLink> links;
    // Worker side.
    int results = -1;
    int child = -1;
    int slot = -1;       // the slot being searched, -1 none
    bool quiet = false;  // a share other than the first entering its child: nothing is reported
    Counts reported{};
    // Parent side: the moves of the solution printed last. The last solution (the save file
    // writes it) points at them until the next one is printed.
    std::vector<MoveEntry> printedMoves;
    // The saved line restored inside the root child that a worker replays, root first, while
    // that child is being printed (empty otherwise).
    std::vector<Node*> replayedLine;
    void (*previousReport)(int) = nullptr;
};
ParallelState parallel;

uint64_t nodeTotal() { return uint64_t(runCounters.nodes_millions) * kMillion + runCounters.nodes_units; }

Counts countsNow() {
    return {nodeTotal(), rulesCounters.fullPassCount, rulesCounters.quickTestCount, rulesCounters.moveMakeCount};
}

// ---- the worker ----

Message counted(int32_t type) {
    Counts now = countsNow();
    Message m{};
    m.type = type;
    m.child = parallel.child;
    m.slot = parallel.slot;
    m.nodes = now.nodes - parallel.reported.nodes;
    m.fullPasses = now.fullPasses - parallel.reported.fullPasses;
    m.quickTests = now.quickTests - parallel.reported.quickTests;
    m.movesMade = now.movesMade - parallel.reported.movesMade;
    parallel.reported = now;
    return m;
}

void send(const Message& m, const std::vector<char>* payload = nullptr) {
    std::vector<char> whole(sizeof m);
    std::memcpy(whole.data(), &m, sizeof m);
    if (payload) whole.insert(whole.end(), payload->begin(), payload->end());
    // A parent that is gone wants nothing more of this worker.
    if (!writeWhole(parallel.results, whole.data(), whole.size())) endWorker(1);
}

void workerTick() { send(counted(kProgress)); }

void workerSolution(Position* position) {
    int ply = position->ply;
    std::vector<char> payload;
    for (int k = 1; k <= ply; ++k) {
        const Position* step = setupState.positions[k];
        const char* bytes = reinterpret_cast<const char*>(step);
        payload.insert(payload.end(), bytes, bytes + sizeof(Position));
        const MoveEntry* move = step->lastMove;
        uint8_t n = 0;
        if (move && move != &nullMoveEntry && move->kind != kNoKind) n = move->count > 0 ? move->count : 1;
        payload.push_back(char(n));
        const char* entries = reinterpret_cast<const char*>(move);
        if (n) payload.insert(payload.end(), entries, entries + n * sizeof(MoveEntry));
    }
    if (!parallel.quiet) {
        Message m = counted(kSolution);
        m.ply = ply;
        send(m, &payload);
    }
    help_count_solution(position);
}

// A share's next slot: the slot before it is done.
void workerAtSlot(int slot, int count) {
    if (parallel.slot >= 0 && !parallel.quiet) {
        Message m = counted(kSlotDone);
        m.count = count;
        send(m);
    }
    parallel.slot = slot;
    parallel.quiet = slot == 0 && parallel.quiet;
}

// A failed allocation in a worker: the message is out already; the parent ends the run.
void workerFatal(int sig) {
    std::fflush(stderr);
    Message m = counted(kFatal);
    m.value = sig;
    send(m);
    endWorker(9);
}

[[noreturn]] void runWorker(Node* root, const std::vector<Node*>& children, const std::vector<WorkUnit>& units,
                            int orders, size_t workers) {
    // The run's memory limit is shared out: each worker may hold its share, the memory it took
    // over from the parent included (the pages it writes become its own).
    pools.generalLimit /= workers;
    pools.moveLimit /= workers;
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    options.outputFile = nullptr;
    searchHooks.tickSearch = workerTick;
    searchHooks.tickGeneration = nullptr;
    searchHooks.stampLine = nullptr;
    searchHooks.helpSolutionFound = workerSolution;
    interrupts.reportInterruptedSearch = workerFatal;
    driver.autosave = nullptr;
    runCounters.next_check = runCounters.nodes_units + runCounters.monitor_interval;
    parallel.reported = countsNow();
    // The solutions a resumed search passes over are counted already; the worker counts every
    // solution it finds, so that its solution limit falls where the run's does.
    runCounters.solution_count -= solutionOutput.passOver;
    solutionOutput.passOver = 0;
    int32_t unit;
    while (readWhole(orders, &unit, sizeof unit) && unit >= 0 && size_t(unit) < units.size()) {
        const WorkUnit& work = units[size_t(unit)];
        parallel.child = work.child;
        Node* child = children[size_t(work.child)];
        if (!work.resumed && helpSearch.replaying) {
            helpSearch.replaying = false;
            help_release_saved_line(children[size_t(units[0].child)]);
        }
        if (work.shares == 1) {
            parallel.slot = 0;
            parallel.quiet = false;
            help_search_root_child(root, child);
            helpSearch.replaying = false;
            workerAtSlot(-1, 0);
        } else {
            parallel.slot = -1;
            parallel.quiet = work.share != 0;
            help_search_root_share(root, child, work.share, work.shares, workerAtSlot);
        }
        send(counted(kUnitDone));
    }
    endWorker(0);
}

// ---- the parent ----

void addCounts(const Message& m) {
    uint64_t nodes = nodeTotal() + m.nodes;
    runCounters.nodes_millions = uint32_t(nodes / kMillion);
    runCounters.nodes_units = uint32_t(nodes % kMillion);
    rulesCounters.fullPassCount += m.fullPasses;
    rulesCounters.quickTestCount += m.quickTests;
    rulesCounters.moveMakeCount += m.movesMade;
}

bool limitReached() {
    int limit = options.solutionLimit;
    return limit < 0 || runCounters.solution_count >= static_cast<uint32_t>(limit);
}

// A worker's solution through the solution output: its positions stand on the current line
// while it is printed.
void printSolution(const std::vector<char>& payload, int ply) {
    std::vector<Position> line(size_t(ply) + 1);
    std::vector<MoveEntry>& moves = parallel.printedMoves;
    moves.assign(size_t(ply) * 128, MoveEntry{});
    size_t at = 0, used = 0;
    for (int k = 1; k <= ply; ++k) {
        Position& step = line[size_t(k)];
        std::memcpy(&step, payload.data() + at, sizeof(Position));
        at += sizeof(Position);
        uint8_t n = uint8_t(payload[at++]);
        step.poolLink = nullptr;
        step.lastMove = &nullMoveEntry;
        if (n) {
            std::memcpy(&moves[used], payload.data() + at, n * sizeof(MoveEntry));
            at += n * sizeof(MoveEntry);
            step.lastMove = &moves[used];
            used += n;
        }
    }
    Position** slots = setupState.positions;
    std::vector<Position*> kept(slots + 1, slots + ply + 2);
    for (int k = 1; k <= ply; ++k) slots[k] = &line[size_t(k)];
    slots[ply + 1] = nullptr;
    Position* final = &line[size_t(ply)];
    if (helpSearch.solutionObserver) helpSearch.solutionObserver(final);
    if (searchHooks.helpSolutionFound) searchHooks.helpSolutionFound(final);
    for (int k = 1; k <= ply + 1; ++k) slots[k] = kept[size_t(k - 1)];
}

void stopAll() {
    for (WorkerLink& link : parallel.links) stopWorker(link, true);
    parallel.links.clear();
}

// An interrupt while the workers search: they end first, then the partial result and the save
// offer as always. The current line stands at the root child being printed, so the save file is
// the single search's at the entry of that child, with the child's solutions printed so far to
// pass over.
void reportInterrupted(int sig) {
    stopAll();
    if (parallel.previousReport) parallel.previousReport(sig);
}

struct Slot {
    std::vector<std::vector<char>> held;
    std::vector<int> heldPlies;
    bool done = false;
};

// The slots of one root child; count -1 until its entry is done.
struct ChildTrack {
    std::vector<Slot> slots;
    int count = -1;
    Slot& at(int slot) {
        if (slots.size() <= size_t(slot)) slots.resize(size_t(slot) + 1);
        return slots[size_t(slot)];
    }
};

// The current line while the workers search: the root searching the child being printed, whose
// solutions printed so far are counted in printedAhead. The monitor shows this line and a save
// file writes it.
// While the child a worker replays is printed, the line is the saved line the run was resumed
// from, kept whole in the parent: the solutions printed since are those after it.
void standAt(Node* root, Node* child) {
    Position** slots = setupState.positions;
    std::vector<Node*>& line = parallel.replayedLine;
    bool replayed = line.size() > 1 && child == line[1];
    if (!replayed) {
        for (size_t k = 1; k < line.size(); ++k) line[k]->flags &= ~kHelpNodeSearching;
        line.clear();
    }
    int ply = root->ply + 1;
    root->flags |= kHelpNodeSearching;
    slots[ply] = child ? nodePosition(child) : nullptr;
    slots[ply + 1] = nullptr;
    for (size_t k = 1; replayed && k < line.size(); ++k) {
        if (k + 1 < line.size()) line[k]->flags |= kHelpNodeSearching;
        slots[line[k]->ply] = nodePosition(line[k]);
        slots[line[k]->ply + 1] = nullptr;
    }
    solutionOutput.printedAhead = 0;
    // The parent entered no node of that line: the save counts every node searched.
    helpSearch.entered = false;
}

}  // namespace

int solve_help_parallel(Node* root, int workers) {
    help_prepare(root);
    options.runMode = kRunModeSearch;
    // A resumed search keeps the root's restored children and goes on at the saved line's child.
    const bool resumed = helpSearch.replaying;
    Node* saved = resumed ? help_saved_root_child(root) : nullptr;
    if (!resumed) {
        int answer = help_enter_root(root);
        if (answer >= 0) {
            options.runMode = kRunModeSolve;
            return answer;
        }
    }
    if (limitReached()) {
        help_leave_root(root);
        options.runMode = kRunModeSolve;
        return 0;
    }
    std::vector<Node*> children;
    size_t first = 0;
    for (Node* child = root->first_child; child; child = child->next_sibling) {
        if (child == saved) first = children.size();
        children.push_back(child);
    }
    size_t roots = children.size();
    parallel.replayedLine = saved ? help_saved_line(root) : std::vector<Node*>();
    bool replayInside = saved && help_take_saved_root_child(root, saved);
    if (!replayInside) parallel.replayedLine.clear();
    if (!saved) helpSearch.replaying = false;
    const std::vector<WorkUnit> units = shareOut(first, roots, size_t(workers), replayInside);
    size_t wanted = size_t(workers) < units.size() ? size_t(workers) : units.size();

    parallel.previousReport = interrupts.reportInterruptedSearch;
    interrupts.reportInterruptedSearch = reportInterrupted;
    // An order to a worker that is gone must not end the parent: the worker's end is read from
    // its results pipe and reported.
    void (*pipeAction)(int) = std::signal(SIGPIPE, SIG_IGN);
    standAt(root, first < roots ? children[first] : nullptr);
    for (size_t w = 0; w < wanted; ++w) {
        WorkerLink link;
        if (!startWorker(link)) break;
        if (link.pid == 0) {
            for (WorkerLink& other : parallel.links) {
                ::close(other.orders);
                ::close(other.results);
            }
            parallel.links.clear();
            parallel.results = link.results;
            runWorker(root, children, units, link.orders, wanted);
        }
        parallel.links.push_back(link);
    }
    if (parallel.links.size() > size_t(driver.workersRan)) driver.workersRan = int(parallel.links.size());

    std::vector<ChildTrack> track(roots);
    size_t nextUnit = 0, printChild = first;
    int printSlot = 0;
    auto assign = [&](size_t w) {
        int32_t unit = nextUnit < units.size() ? int32_t(nextUnit++) : -1;
        writeWhole(parallel.links[w].orders, &unit, sizeof unit);
        // A worker without work ends: its pipes are no longer waited on.
        if (unit < 0) stopWorker(parallel.links[w], false);
    };
    for (size_t w = 0; w < parallel.links.size(); ++w) assign(w);
    // Without a worker the parent searches the children itself.
    if (parallel.links.empty()) {
        for (size_t i = first; i < roots; ++i) {
            if (i != first || !replayInside) helpSearch.replaying = false;
            help_search_root_child(root, children[i]);
        }
        printChild = roots;
    }
    // The parent searches nothing of the saved line: the worker of its root child replays it.
    helpSearch.replaying = false;

    bool stopped = false;
    auto drain = [&]() {
        while (printChild < roots && !stopped) {
            ChildTrack& t = track[printChild];
            Slot& slot = t.at(printSlot);
            for (size_t i = 0; i < slot.held.size() && !stopped; ++i) {
                printSolution(slot.held[i], slot.heldPlies[i]);
                ++solutionOutput.printedAhead;
                stopped = limitReached();
            }
            slot.held.clear();
            slot.heldPlies.clear();
            if (!slot.done) break;
            if (++printSlot > t.count) {
                ++printChild;
                printSlot = 0;
                standAt(root, printChild < roots ? children[printChild] : nullptr);
            }
        }
    };

    // Each worker's results through a buffer: a worker that finds many solutions sends many
    // small records, and one read each would make the parent's reading the run's bound.
    std::vector<BufferedPipe> pipes(parallel.links.size());
    std::vector<int> fds;
    // A held-back interrupt is taken before every wait and at least every so many records.
    constexpr int kRecordsPerInterruptCheck = 256;
    int sinceInterruptCheck = 0;
    while (printChild < roots && !stopped) {
        fds.clear();
        int w = -1;
        for (size_t i = 0; i < parallel.links.size(); ++i) {
            pipes[i].fd = parallel.links[i].results;
            if (w < 0 && pipes[i].fd >= 0 && pipes[i].waiting()) w = int(i);
            fds.push_back(pipes[i].fd);
        }
        if (w < 0 || ++sinceInterruptCheck >= kRecordsPerInterruptCheck) {
            deliverPendingInterrupt();
            sinceInterruptCheck = 0;
        }
        if (w < 0) w = waitReadable(fds, kTickMs);
        if (w < 0) {
            if (searchHooks.tickSearch) searchHooks.tickSearch();
            continue;
        }
        Message m;
        BufferedPipe& pipe = pipes[size_t(w)];
        if (!readBuffered(pipe, &m, sizeof m)) {
            // A worker that ended without a word (killed from outside): the run cannot be whole.
            int code = stopWorker(parallel.links[size_t(w)], false);
            stopAll();
            err_printf("%s: 検索ワーカー異常終了 - %d\n", kProgramNameText, code);
            onInterrupt(0);
        }
        addCounts(m);
        if (m.type == kFatal) onInterrupt(m.value);
        if (m.type == kSolution) {
            std::vector<char> payload;
            for (int k = 0; k < m.ply; ++k) {
                size_t before = payload.size();
                payload.resize(before + sizeof(Position) + 1);
                readBuffered(pipe, payload.data() + before, sizeof(Position) + 1);
                uint8_t n = uint8_t(payload.back());
                payload.resize(payload.size() + n * sizeof(MoveEntry));
                readBuffered(pipe, payload.data() + payload.size() - n * sizeof(MoveEntry), n * sizeof(MoveEntry));
            }
            Slot& slot = track[size_t(m.child)].at(m.slot);
            slot.held.push_back(std::move(payload));
            slot.heldPlies.push_back(m.ply);
            if (size_t(m.child) == printChild && m.slot == printSlot) drain();
        } else if (m.type == kSlotDone) {
            ChildTrack& t = track[size_t(m.child)];
            t.at(m.slot).done = true;
            if (m.slot == 0) t.count = m.count;
            drain();
        } else if (m.type == kUnitDone) {
            assign(size_t(w));
        } else if (m.type == kProgress) {
            if (searchHooks.tickSearch) searchHooks.tickSearch();
        }
    }
    stopAll();
    standAt(root, nullptr);
    // The restored line the workers replayed stands in the parent's path tables until now.
    if (replayInside) help_release_saved_line(children[first]);
    interrupts.reportInterruptedSearch = parallel.previousReport;
    std::signal(SIGPIPE, pipeAction);
    help_leave_root(root);
    options.runMode = kRunModeSolve;
    return 0;
}

}  // namespace tavon
