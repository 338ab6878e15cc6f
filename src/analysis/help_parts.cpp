// A help search in parts, and their merge. Design:
// - The split is the one the worker processes of one run use (analysis/work_units.h), made for N
//   workers: the root's children whole, or cut into shares when the root has few. Part K of N
//   searches the units K-1, K-1+N, K-1+2N... of that list, one after another in one process.
// - Every part enters the root as the whole run does (its solutions found there come first in
//   the whole run's order; the merge takes them from part 1).
// - A solution's place in the whole run's order is its root child, its slot (0: found entering
//   the child, k + 1: below the child's k-th child, for a child cut into shares) and its place
//   among the solutions of that slot, which one part finds alone and in order. The merge sorts
//   by child and slot and keeps each slot's order.
// - The solution limit: a part cannot know what the others find, so it keeps every solution
//   that might be among the whole run's first L. It stops once L of its own solutions come
//   before anything it may still find (a part holding two shares of one child may still find
//   solutions that come before some it has found): those L come first in the whole run too.
// - A sequential range: a part goes on to the next length only when its own share of a length
//   had no solution, so every part covers every length up to the first that has one.
// - The part is written on standard output as it goes, as plain UTF-8 text; the console's own
//   text is not printed (a job runner collects standard output):
//       tavon-part 1                      the format and its version
//       program tavon 1.03.003+linux      the program that wrote it (the merge wants its own)
//       part K N
//       problem M                         the problem's option lines, title and problem line,
//       |/L7                              each after "|"
//       length 5 7                        the search of one move count, with the solution limit
//       solution CHILD SLOT PLY SECONDS POSITIONS   (child -1: found entering the root)
//       board HEX                         its end position: both hands and the board (no /BM)
//       text T                            its block, T lines after "|"
//       root CHILDREN SHARES POSITIONS FULL QUICK MOVES GENERATED
//       done POSITIONS FULL QUICK MOVES SECONDS complete|limit
//       end HASH                          the run ended well; HASH: FNV-1a (64 bits, hex) of
//                                         every byte of the part before this line
//   A "root" line follows the root's own solutions; counts are those of the length (the root's
//   entry, then the whole length), seconds the part's elapsed time.
// - The merge reads the problem from the parts and runs as a whole run would, searching
//   nothing: for each length its solutions come out in order to the limit, then the verdict.
//   What the parts cannot tell is printed so: the stamp before a solution shows the time and
//   the position count of the part that found it, when it found it; the verdict's position count
//   and statistics are the sums over the parts with the root's entry counted once; its time is
//   the longest part's. The memory figures are the merging run's own.
#include "analysis/help_parts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <queue>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/driver.h"
#include "analysis/help_output.h"
#include "analysis/work_units.h"
#include "base/settings.h"
#include "base/version.h"
#include "console/charset.h"
#include "console/files.h"
#include "console/finish.h"
#include "console/output.h"
#include "console/platform.h"
#include "console/text_file.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/writer.h"
#include "rules/attacks.h"
#include "search/help_search.h"
#include "search/pools.h"
#include "search/run_counters.h"
#include "search/search_hooks.h"

namespace tavon {

namespace {

constexpr const char* kFormatLine = "tavon-part 1";
constexpr const char* kFormatWord = "tavon-part";
constexpr uint64_t kMillion = 1000000;
constexpr size_t kHandBytes = 2 * kHandSize;
constexpr size_t kBoardBytes = kHandBytes + kSquareCount;

struct Counts {
    uint64_t nodes = 0, fullPasses = 0, quickTests = 0, movesMade = 0;
};

Counts minus(const Counts& a, const Counts& b) {
    return {a.nodes - b.nodes, a.fullPasses - b.fullPasses, a.quickTests - b.quickTests, a.movesMade - b.movesMade};
}

Counts plus(const Counts& a, const Counts& b) {
    return {a.nodes + b.nodes, a.fullPasses + b.fullPasses, a.quickTests + b.quickTests, a.movesMade + b.movesMade};
}

uint64_t nodeTotal() { return uint64_t(runCounters.nodes_millions) * kMillion + runCounters.nodes_units; }

void setNodeTotal(uint64_t nodes) {
    runCounters.nodes_millions = uint32_t(nodes / kMillion);
    runCounters.nodes_units = uint32_t(nodes % kMillion);
}

Counts countsNow() {
    return {nodeTotal(), rulesCounters.fullPassCount, rulesCounters.quickTestCount, rulesCounters.moveMakeCount};
}

int64_t elapsedNow() { return int64_t(clockSeconds() - runCounters.time_base); }

// A solution's place in the whole run's order, but for its place within its slot.
int64_t keyOf(int child, int slot) { return (int64_t(child) + 1) << 32 | int64_t(uint32_t(slot)); }

Position* rootPosition() { return setupState.positions ? setupState.positions[0] : nullptr; }

// The problem as the parts carry it: the option lines, title and problem line, and the output
// file's name when one was named (a part writes none; the merge does).
std::vector<std::string> problemLines() {
    std::vector<std::string> lines;
    if (!options.outputName.empty()) lines.push_back("/O" + options.outputName);
    char* data = nullptr;
    size_t size = 0;
    FILE* text = open_memstream(&data, &size);
    if (!text) fatalAllocation("パート問題文領域");
    writeProblemLines(text);
    std::fclose(text);
    std::string all(data ? data : "", size);
    std::free(data);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// =============================================================================================
// The part

// FNV-1a over the bytes of a part, its lines each ending with "\n": the "end" line carries it,
// so that a part damaged on its way (cut, edited, another line end) is refused.
struct PartHash {
    uint64_t value = 14695981039346656037ull;
    void add(const char* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) value = (value ^ uint8_t(bytes[i])) * 1099511628211ull;
    }
};

struct PartRun {
    FILE* stream = nullptr;  // standard output as the run began
    bool begun = false;
    PartHash hash;
    // The unit being searched: its root child (-1: the root's entry), its slot, and whether the
    // solutions found now belong to another part (another share's entry of the same child).
    int child = -1;
    int slot = 0;
    int unitFirst = 0;
    bool quiet = false;
    int64_t nextKey = INT64_MAX;  // the first place the part's next unit may fill
    // The limit: how many of the part's solutions come before anything it may still find, and
    // the places of the others.
    int limit = 0;
    bool stopped = false;
    int64_t bound = INT64_MIN;
    uint64_t counted = 0;
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> later;
};
PartRun part;

void partWrite(const std::string& text) {
    part.hash.add(text.data(), text.size());
    if (part.stream) std::fwrite(text.data(), 1, text.size(), part.stream);
}

void partPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void partPrintf(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    partWrite(line);
}

// A block of CP932 lines, each after "|".
void partLines(const char* label, const std::vector<std::string>& lines) {
    partPrintf("%s %zu\n", label, lines.size());
    for (const std::string& line : lines) {
        partWrite("|");
        partWrite(cp932ToUtf8(line));
        partWrite("\n");
    }
}

void limitCheck() {
    if (part.limit > 0 && !part.stopped && part.counted >= uint64_t(part.limit)) {
        part.stopped = true;
        // The search winds down as it does at the run's own limit.
        options.solutionLimit = 0;
    }
}

// Nothing the part finds from now on comes before bound.
void raiseBound(int64_t bound) {
    if (bound > part.bound) part.bound = bound;
    while (!part.later.empty() && part.later.top() <= part.bound) {
        part.later.pop();
        ++part.counted;
    }
    limitCheck();
}

void partAtSlot(int slot, int) {
    if (slot < 0) return;
    part.slot = slot;
    part.quiet = slot == 0 && part.unitFirst != 0;
    raiseBound(std::min(keyOf(part.child, part.quiet ? part.unitFirst : slot), part.nextKey));
}

std::string boardHex(const Position& position) {
    static const char digits[] = "0123456789abcdef";
    uint8_t bytes[kBoardBytes];
    std::memcpy(bytes, position.attackerHand, kHandSize);
    std::memcpy(bytes + kHandSize, position.defenderHand, kHandSize);
    std::memcpy(bytes + kHandBytes, position.board, kSquareCount);
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

void partSolution(Position* position) {
    bool recorded = !part.quiet;
    if (recorded) {
        partPrintf("solution %d %d %d %lld %llu\n", part.child, part.slot, int(position->ply),
                   static_cast<long long>(elapsedNow()), static_cast<unsigned long long>(nodeTotal()));
        if (!options.bmSwitch) partWrite("board " + boardHex(*position) + "\n");
        std::string text = solutionBlockText(position);
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        partLines("text", lines);
    }
    help_count_solution(position);
    if (!recorded) return;
    int64_t key = keyOf(part.child, part.slot);
    if (key <= part.bound)
        ++part.counted;
    else
        part.later.push(key);
    limitCheck();
}

}  // namespace

void takePartOutput(int argc, char** argv) {
    bool wanted = false;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strncmp(argv[i], "--part", 6) == 0) wanted = true;
    }
    if (!wanted) return;
    std::fflush(stdout);
    int kept = ::dup(1);
    if (kept >= 0) part.stream = ::fdopen(kept, "w");
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
}

int part_begin() {
    if (!helpPlay()) {
        err_printf("%s: パート検索（--part）は協力系（H#、HS#、HS=）だけです...\n", kProgramNameText);
        return 1;
    }
    if (options.traceLevel != 0) {
        err_printf("%s: パート検索（--part）はトレース（/T）と併用できません...\n", kProgramNameText);
        return 1;
    }
    if (!part.stream) {
        err_printf("%s: パートを書く標準出力がありません...\n", kProgramNameText);
        return 1;
    }
    // A part is searched once, whole: it offers no save file and writes none.
    driver.offerSaveFile = nullptr;
    driver.autosave = nullptr;
    partPrintf("%s\nprogram %s %s\npart %d %d\n", kFormatLine, kProgramNameText, kProgramVersionText, options.partIndex,
               options.partCount);
    partLines("problem", problemLines());
    part.begun = true;
    return 0;
}

int solve_help_part(Node* root) {
    help_prepare(root);
    options.runMode = kRunModeSearch;
    Counts start = countsNow();
    part.limit = options.solutionLimit;
    part.stopped = false;
    part.counted = 0;
    part.later = {};
    part.child = -1;
    part.slot = part.unitFirst = 0;
    part.quiet = false;
    part.nextKey = INT64_MAX;
    part.bound = keyOf(-1, 0);
    void (*found)(Position*) = searchHooks.helpSolutionFound;
    searchHooks.helpSolutionFound = partSolution;
    // The part keeps what it may need beyond its own first L solutions (see the design).
    if (part.limit > 0) options.solutionLimit = INT_MAX;

    partPrintf("length %d %d\n", int(problem.moveCount), part.limit);
    int answer = help_enter_root(root);
    Counts atRoot = minus(countsNow(), start);
    std::vector<Node*> children;
    if (answer < 0)
        for (Node* child = root->first_child; child; child = child->next_sibling) children.push_back(child);
    const std::vector<WorkUnit> units = shareOut(0, children.size(), size_t(options.partCount), false);
    const Position* position = rootPosition();
    partPrintf("root %zu %d %llu %llu %llu %llu %d\n", children.size(), units.empty() ? 1 : units[0].shares,
               static_cast<unsigned long long>(atRoot.nodes), static_cast<unsigned long long>(atRoot.fullPasses),
               static_cast<unsigned long long>(atRoot.quickTests), static_cast<unsigned long long>(atRoot.movesMade),
               position ? int(position->childCount) : 0);

    for (size_t u = size_t(options.partIndex - 1); u < units.size() && !part.stopped; u += size_t(options.partCount)) {
        const WorkUnit& work = units[u];
        size_t next = u + size_t(options.partCount);
        part.child = work.child;
        part.unitFirst = firstSlot(work);
        part.slot = part.unitFirst;
        part.quiet = false;
        part.nextKey = next < units.size() ? keyOf(units[next].child, firstSlot(units[next])) : INT64_MAX;
        raiseBound(std::min(keyOf(work.child, part.unitFirst), part.nextKey));
        if (part.stopped) break;
        Node* child = children[size_t(work.child)];
        if (work.shares == 1)
            help_search_root_child(root, child);
        else
            help_search_root_share(root, child, work.share, work.shares, partAtSlot);
    }
    if (answer < 0) help_leave_root(root);

    Counts all = minus(countsNow(), start);
    partPrintf("done %llu %llu %llu %llu %lld %s\n", static_cast<unsigned long long>(all.nodes),
               static_cast<unsigned long long>(all.fullPasses), static_cast<unsigned long long>(all.quickTests),
               static_cast<unsigned long long>(all.movesMade), static_cast<long long>(elapsedNow()),
               part.stopped ? "limit" : "complete");
    std::fflush(part.stream);
    options.solutionLimit = part.limit;
    searchHooks.helpSolutionFound = found;
    options.runMode = kRunModeSolve;
    return answer < 0 ? 0 : answer;
}

int part_end(int exitCode) {
    if (!part.stream) return exitCode;
    if (part.begun && exitCode == 0) partPrintf("end %016llx\n", static_cast<unsigned long long>(part.hash.value));
    bool failed = std::fflush(part.stream) != 0 || std::ferror(part.stream);
    if (failed) {
        err_printf("%s: パート出力書込みエラー...\n（%s）\n", kProgramNameText, systemReason(errno));
        return 2;
    }
    return exitCode;
}

// =============================================================================================
// The merge

namespace {

struct PartSolution {
    int child = 0, slot = 0, ply = 0;
    int64_t seconds = 0;
    uint64_t nodes = 0;
    std::string board;  // kBoardBytes bytes, empty with /BM
    std::string text;   // CP932
};

struct PartLength {
    int moveCount = 0;
    int limit = 0;  // the solution limit the part searched with
    long long children = -1;
    int shares = 0;
    Counts root, total;
    int generated = 0;
    int64_t seconds = 0;
    bool done = false, limited = false;
    std::vector<PartSolution> solutions;
};

struct Part {
    std::string file;
    int index = 0, count = 0;
    std::string program;
    std::vector<std::string> problem;
    std::vector<PartLength> lengths;
    bool ended = false;
};

struct MergeState {
    std::vector<Part> parts;  // by index once checked: parts[k - 1] is part k
};
MergeState merge;

[[noreturn]] void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
void refuse(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    err_printf("%s: %s...\n\n", kProgramNameText, text);
    finish(1);
}

struct Reader {
    const std::string& file;
    std::vector<std::string> lines;
    size_t at = 0;
    [[noreturn]] void bad(const char* what) const {
        refuse("パートファイル %s の %zu行目が読めません（%s）", file.c_str(), at, what);
    }
    bool more() const { return at < lines.size(); }
    const std::string& next() {
        if (!more()) bad("ファイルの終わり");
        return lines[at++];
    }
};

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool number(const std::string& text, long long& value) {
    if (text.empty() || text.size() > 19) return false;
    size_t from = text[0] == '-' ? 1 : 0;
    if (from == text.size()) return false;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// The words of a line that starts with label and has count numbers after it.
std::vector<long long> numbers(Reader& in, const std::string& line, const char* label, size_t count,
                               size_t wordsAfter = 0) {
    std::vector<std::string> w = words(line);
    if (w.empty() || w[0] != label || w.size() != count + 1 + wordsAfter) in.bad(label);
    std::vector<long long> values(count);
    for (size_t i = 0; i < count; ++i)
        if (!number(w[i + 1], values[i])) in.bad(label);
    return values;
}

// Four counts from v[from] on: positions, full passes, quick tests, moves made.
Counts countsOf(Reader& in, const std::vector<long long>& v, size_t from) {
    for (size_t i = from; i < from + 4; ++i)
        if (v[i] < 0) in.bad("count");
    return {uint64_t(v[from]), uint64_t(v[from + 1]), uint64_t(v[from + 2]), uint64_t(v[from + 3])};
}

std::vector<std::string> block(Reader& in, const std::string& line, const char* label) {
    std::vector<long long> count = numbers(in, line, label, 1);
    if (count[0] < 0) in.bad(label);
    std::vector<std::string> lines;
    for (long long i = 0; i < count[0]; ++i) {
        const std::string& text = in.next();
        if (text.empty() || text[0] != '|') in.bad(label);
        lines.push_back(utf8ToCp932(text.substr(1)));
    }
    return lines;
}

std::string unhex(Reader& in, const std::string& text) {
    if (text.size() != 2 * kBoardBytes) in.bad("board");
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            char c = text[j];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) in.bad("board");
            value = value * 16 + digit;
        }
        bytes += char(value);
    }
    return bytes;
}

void readLength(Reader& in, Part& p, const std::string& head) {
    PartLength length;
    std::vector<long long> n = numbers(in, head, "length", 2);
    if (n[0] < 0 || n[0] > 10000 || n[1] < INT_MIN || n[1] > INT_MAX) in.bad("length");
    length.moveCount = int(n[0]);
    length.limit = int(n[1]);
    for (;;) {
        const std::string& line = in.next();
        if (line.rfind("solution ", 0) == 0) {
            std::vector<long long> v = numbers(in, line, "solution", 5);
            PartSolution s;
            if (v[0] < -1 || v[0] > INT_MAX || v[1] < 0 || v[1] > INT_MAX || v[2] < 0 || v[2] > length.moveCount ||
                v[3] < 0 || v[4] < 0)
                in.bad("solution");
            s.child = int(v[0]);
            s.slot = int(v[1]);
            s.ply = int(v[2]);
            s.seconds = v[3];
            s.nodes = uint64_t(v[4]);
            if (length.children >= 0 && s.child < 0) in.bad("solution");
            std::string after = in.next();
            if (after.rfind("board ", 0) == 0) {
                s.board = unhex(in, after.substr(6));
                after = in.next();
            }
            std::vector<std::string> text = block(in, after, "text");
            for (const std::string& t : text) s.text += t + "\n";
            length.solutions.push_back(std::move(s));
        } else if (line.rfind("root ", 0) == 0) {
            if (length.children >= 0) in.bad("root");
            std::vector<long long> v = numbers(in, line, "root", 7);
            if (v[0] < 0 || v[1] < 1 || v[6] < 0 || v[6] > INT_MAX) in.bad("root");
            length.children = v[0];
            length.shares = int(v[1]);
            length.root = countsOf(in, v, 2);
            length.generated = int(v[6]);
        } else if (line.rfind("done ", 0) == 0) {
            std::vector<long long> v = numbers(in, line, "done", 5, 1);
            std::string how = words(line).back();
            if (length.children < 0 || v[4] < 0 || (how != "complete" && how != "limit")) in.bad("done");
            length.total = countsOf(in, v, 0);
            length.seconds = v[4];
            length.limited = how == "limit";
            length.done = true;
            break;
        } else {
            in.bad("length");
        }
    }
    p.lengths.push_back(std::move(length));
}

// Every part a file holds (a job runner may have put several into one file, one after another).
void readPartFile(const std::string& name) {
    errno = 0;
    FILE* f = openFile(name.c_str(), "rb");
    if (!f) {
        int error = errno;
        err_printf("パートファイル %s オープンエラー...\n（%s）\n\n", name.c_str(), systemReason(error));
        finish(1);
    }
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    std::fclose(f);
    Reader in{name, {}};
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        in.lines.push_back(line);
        at = end + 1;
    }
    if (in.lines.empty()) refuse("パートファイル %s は空です（パートが書かれていません）", name.c_str());
    while (in.more()) {
        const std::string& head = in.next();
        size_t from = in.at - 1;
        if (head.rfind(kFormatWord, 0) == 0 && head != kFormatLine)
            refuse("パートファイル %s は読めない版です（%s）", name.c_str(), head.c_str());
        if (head != kFormatLine) in.bad("パートの始まりではありません");
        Part p;
        p.file = name;
        std::string program = in.next();
        if (program.rfind("program ", 0) != 0) in.bad("program");
        p.program = program.substr(8);
        std::vector<long long> kn = numbers(in, in.next(), "part", 2);
        if (kn[0] < 1 || kn[1] < 1 || kn[0] > kn[1]) in.bad("part");
        p.index = int(kn[0]);
        p.count = int(kn[1]);
        p.problem = block(in, in.next(), "problem");
        while (!p.ended) {
            if (!in.more()) break;
            const std::string& line = in.next();
            if (line.rfind("end ", 0) == 0) {
                PartHash hash;
                for (size_t i = from; i + 1 < in.at; ++i) {
                    hash.add(in.lines[i].data(), in.lines[i].size());
                    hash.add("\n", 1);
                }
                char expected[32];
                std::snprintf(expected, sizeof expected, "end %016llx", static_cast<unsigned long long>(hash.value));
                if (line != expected)
                    refuse("パートファイル %s のパート %d/%d は壊れています（%zu行目までの検査値が合いません）",
                           name.c_str(), p.index, p.count, in.at);
                p.ended = true;
            } else if (line.rfind("length ", 0) == 0) {
                if (!in.more()) break;
                size_t mark = in.at;
                // A part cut short inside a length is reported as unfinished, not as unreadable.
                bool finished = false;
                for (size_t i = mark; i < in.lines.size() && !finished; ++i)
                    finished = in.lines[i].rfind("done ", 0) == 0 || in.lines[i].rfind("end ", 0) == 0;
                if (!finished) break;
                readLength(in, p, line);
            } else {
                in.bad("length");
            }
        }
        if (!p.ended)
            refuse("パートファイル %s のパート %d/%d は終わっていません（中断されたか、書込みの途中です）",
                   name.c_str(), p.index, p.count);
        merge.parts.push_back(std::move(p));
    }
}

const PartLength* lengthOf(const Part& p, int moveCount) {
    for (const PartLength& length : p.lengths)
        if (length.moveCount == moveCount) return &length;
    return nullptr;
}

// The unit of the split that holds a solution's place.
size_t unitOf(const PartSolution& s, int shares) {
    if (shares <= 1) return size_t(s.child);
    int share = s.slot == 0 ? 0 : (s.slot - 1) % shares;
    return size_t(s.child) * size_t(shares) + size_t(share);
}

}  // namespace

TextFile* merge_load() {
    for (const std::string& name : options.mergeFiles) readPartFile(name);
    std::vector<Part>& parts = merge.parts;
    const Part& first = parts.front();
    std::string program = std::string(kProgramNameText) + " " + kProgramVersionText;
    for (const Part& p : parts) {
        if (p.program != program)
            refuse("パートファイル %s は別の版（%s）で作られました", p.file.c_str(), p.program.c_str());
        if (p.count != first.count)
            refuse("パートファイル %s は %d 分割、%s は %d 分割です", first.file.c_str(), first.count, p.file.c_str(),
                   p.count);
        if (p.problem != first.problem)
            refuse("パートファイル %s と %s は別の問題のパートです", first.file.c_str(), p.file.c_str());
    }
    std::vector<const Part*> byIndex(size_t(first.count), nullptr);
    for (const Part& p : parts) {
        const Part*& slot = byIndex[size_t(p.index - 1)];
        if (slot) refuse("パート %d/%d が二つあります（%s、%s）", p.index, p.count, slot->file.c_str(), p.file.c_str());
        slot = &p;
    }
    for (size_t k = 0; k < byIndex.size(); ++k)
        if (!byIndex[k]) refuse("パート %zu/%d がありません", k + 1, first.count);
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.index < b.index; });

    // Every part split each length alike, holds only solutions of its own units, and found the
    // same solutions entering the root.
    for (const Part& p : parts) {
        for (const PartLength& length : p.lengths) {
            const PartLength* ref = lengthOf(parts.front(), length.moveCount);
            size_t rootSolutions = 0, refRoot = 0;
            for (const PartSolution& s : length.solutions) {
                if (s.child < 0) {
                    ++rootSolutions;
                    continue;
                }
                size_t units = size_t(length.children) * size_t(length.shares);
                size_t unit = unitOf(s, length.shares);
                if (s.child >= length.children || unit >= units || unit % size_t(p.count) != size_t(p.index - 1))
                    refuse("パートファイル %s のパート %d/%d に他のパートの解があります（%d手）", p.file.c_str(),
                           p.index, p.count, length.moveCount);
            }
            if (!ref) continue;
            for (const PartSolution& s : ref->solutions) refRoot += s.child < 0 ? 1 : 0;
            if (ref->children != length.children || ref->shares != length.shares || refRoot != rootSolutions ||
                ref->generated != length.generated)
                refuse("パート %d/%d の %d手の分割が他のパートと合いません（%s）", p.index, p.count, length.moveCount,
                       p.file.c_str());
        }
    }
    std::string text;
    for (const std::string& line : first.problem) text += line + "\n";
    return textFromBytes(text);
}

namespace {

// The whole run's solutions of one length, in order: the root's entry (part 1), then by child
// and slot, each slot in the order its part found it.
std::vector<const PartSolution*> mergedSolutions(int moveCount) {
    std::vector<const PartSolution*> all;
    for (const Part& p : merge.parts) {
        const PartLength* length = lengthOf(p, moveCount);
        for (const PartSolution& s : length->solutions)
            if (s.child >= 0 || p.index == 1) all.push_back(&s);
    }
    std::stable_sort(all.begin(), all.end(), [](const PartSolution* a, const PartSolution* b) {
        return keyOf(a->child, a->slot) < keyOf(b->child, b->slot);
    });
    return all;
}

}  // namespace

int merge_check() {
    // Parts are made of help searches alone, never in listing mode.
    if (!helpPlay() || options.traceLevel != 0) {
        err_printf("%s: パートの問題は協力系の検索ではありません...\n\n", kProgramNameText);
        return 1;
    }
    // The lengths the whole run searches (none with /L0): from the first, two apart, until one
    // has a solution or the range ends.
    int limit = options.solutionLimit;
    if (limit == 0) return 0;
    for (int n = problem.moveCount;; n += 2) {
        for (const Part& p : merge.parts) {
            if (!lengthOf(p, n)) {
                err_printf("%s: パートファイル %s のパート %d/%d には %d手の検索がありません...\n\n", kProgramNameText,
                           p.file.c_str(), p.index, p.count, n);
                return 1;
            }
        }
        std::vector<const PartSolution*> solutions = mergedSolutions(n);
        size_t found = solutions.size();
        for (const Part& p : merge.parts) {
            const PartLength& length = *lengthOf(p, n);
            if (!length.limited) continue;
            // A part that stopped at its limit holds what the first ones of that many need: no
            // more may be asked of it, and that many must come out.
            if (limit <= 0 || limit > length.limit) {
                err_printf("%s: パート %d/%d は解数の上限 %d で検索されました（/L%d では結合できません）...\n\n",
                           kProgramNameText, p.index, p.count, length.limit, limit);
                return 1;
            }
            if (found < size_t(limit)) {
                err_printf("%s: パート %d/%d の解の数が解数の上限と合いません（%d手）...\n\n", kProgramNameText,
                           p.index, p.count, n);
                return 1;
            }
        }
        // The diagram of a solution needs its end position.
        for (const PartSolution* s : solutions) {
            if (!options.bmSwitch && s->ply > 0 && s->board.size() != kBoardBytes) {
                err_printf("%s: パートの解に局面がありません（/BM なしの結合には /BM なしのパートが要ります）...\n\n",
                           kProgramNameText);
                return 1;
            }
        }
        if (found > 0 || problem.seqTo == 0 || n + 2 > problem.seqTo) break;
    }
    return 0;
}

void replay_merged_length() {
    RunCounters& rc = runCounters;
    int n = problem.moveCount;
    options.runMode = kRunModeSearch;
    const Part& first = merge.parts.front();
    const PartLength& head = *lengthOf(first, n);
    Position* root = rootPosition();
    if (root) root->childCount = head.generated;
    int limit = options.solutionLimit;
    for (const PartSolution* s : mergedSolutions(n)) {
        if (limit < 0 || rc.solution_count >= uint32_t(limit)) break;
        Position end = root ? *root : Position{};
        if (s->board.size() == kBoardBytes) {
            std::memcpy(end.attackerHand, s->board.data(), kHandSize);
            std::memcpy(end.defenderHand, s->board.data() + kHandSize, kHandSize);
            std::memcpy(end.board, s->board.data() + kHandBytes, kSquareCount);
        }
        end.ply = uint16_t(s->ply);
        setNodeTotal(s->nodes);
        rc.time_base = clockSeconds() - s->seconds;
        ++rc.solution_count;
        print_given_solution(&end, s->text);
    }
    // The length's counts: the root's entry once, and what every part searched below it.
    Counts sum = head.root;
    int64_t seconds = 0;
    for (const Part& p : merge.parts) {
        const PartLength& length = *lengthOf(p, n);
        sum = plus(sum, minus(length.total, length.root));
        seconds = std::max(seconds, length.seconds);
    }
    setNodeTotal(sum.nodes);
    rulesCounters.fullPassCount += sum.fullPasses;
    rulesCounters.quickTestCount += sum.quickTests;
    rulesCounters.moveMakeCount += sum.movesMade;
    rc.time_base = clockSeconds() - seconds;
    options.runMode = kRunModeSolve;
}

}  // namespace tavon
