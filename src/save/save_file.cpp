// Save and resume. Design:
// - The tree written is the current line with the children of each of its nodes that is
//   searching its children; the node where the line ends (it may have been interrupted while
//   generating or judging its children) is written alone and is entered afresh on resume, so a
//   partial set of children never survives.
// - Reading rebuilds every node's position by replaying its move on its parent's position and
//   its keys step by step; the children of the line re-enter their path tables in the order in
//   which judging entered them, so repetitions are refused as before the save.
// - The escape tables in use are carried whole, each bucket in its order, with the depth below
//   which the sweeps reuse entries, so that the resumed search cuts the lines the interrupted one
//   would have cut and later sweeps free the same entries. The hits counted by a node that was
//   judging its children when the search stopped are left out: that node judges them again.
#include "save/save_file.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/driver.h"
#include "analysis/help_output.h"
#include "analysis/stamp_line.h"
#include "console/charset.h"
#include "search/run_counters.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/safe_file.h"
#include "console/console.h"
#include "console/text_file.h"
#include "console/finish.h"
#include "base/settings.h"
#include "console/platform.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"
#include "rules/make_move.h"
#include "save/save_format.h"
#include "search/escape_table.h"
#include "search/help_search.h"
#include "search/pools.h"
#include "search/search_hooks.h"

namespace tavon {

namespace {

constexpr const char* kTimeLabel = "解析時間：";
constexpr const char* kLineLabel = "最終検索手順：";
constexpr const char* kSolutionsLabel = "検出解数：";
constexpr const char* kMovesLabel = "生成手数：";
constexpr const char* kColon = "：";
constexpr uint32_t kMillion = 1000000;
constexpr int kSpareNameCount = 999;

// The nodes of the saved line, by ply; only they have their children written.
std::vector<const Node*> savedLine;

bool onSavedLine(const Node* node) {
    size_t ply = node->ply;
    return ply + 1 < savedLine.size() && savedLine[ply] == node;
}

// Walks the current line from the root while each node is searching its children; answers the
// nodes, root first. The last one is the node at the end of the saved line.
std::vector<const Node*> lineNodes() {
    std::vector<const Node*> line;
    const Node* node = setupState.root;
    if (!node) return line;
    line.push_back(node);
    while (node->flags & kHelpNodeSearching) {
        size_t next = line.size();
        const Position* wanted = next <= problem.moveCount && setupState.positions ? setupState.positions[next]
                                                                                   : nullptr;
        const Node* child = node->first_child;
        while (child && (!wanted || nodePosition(child) != wanted)) child = child->next_sibling;
        if (!child || !wanted) break;
        line.push_back(child);
        node = child;
    }
    return line;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

size_t skipBlanks(const std::string& text, size_t at) {
    while (at < text.size()) {
        size_t length = blankLength(text.c_str() + at);
        if (length == 0) break;
        at += length;
    }
    return at;
}

// Digits with "," between groups; answers false when there is no digit.
bool readCount(const std::string& text, size_t& at, uint64_t& value) {
    value = 0;
    bool any = false;
    while (at < text.size()) {
        char c = text[at];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            value = value * 10 + uint64_t(c - '0');
            any = true;
        } else if (c != ',' || !any) {
            break;
        }
        ++at;
    }
    return any;
}

bool readNumber(const std::string& text, size_t& at, uint64_t& value) {
    at = skipBlanks(text, at);
    value = 0;
    size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        value = value * 10 + uint64_t(text[at] - '0');
        ++at;
    }
    return at > start;
}

bool follows(const std::string& text, size_t at, const char* word) {
    return text.compare(at, std::strlen(word), word) == 0;
}

// Steps over one character, two bytes for a lead byte.
size_t nextCharacter(const std::string& text, size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    return at + (isLeadByte(c) && at + 1 < text.size() ? 2 : 1);
}

[[noreturn]] void refuse(const char* what) {
    err_printf("退避ファイルエラー（%s）...\n", what);
    finish(1);
}

// The save file as a reader of the problem: the bytes before the separator. A text part longer
// than any text file (a file that is no save file, or a device that never ends) is cut there and
// refused by the reader.
std::string readTextPart(FILE* file) {
    std::string text;
    int c;
    while (text.size() < kTextFileLimit && (c = std::fgetc(file)) != EOF && c != kSaveSeparator)
        text.push_back(char(c));
    return text;
}

bool attackerMovedTo(int ply) {
    bool selfPlay = (problem.stipulation & (kStipHelpSelfMate | kStipHelpSelfStalemate)) != 0;
    bool even = (ply + problem.moveCount) % 2 == 0;
    return selfPlay ? !even : even;
}

void prepareHelpSearchState() {
    HelpSearchState& s = helpSearch;
    s.moveCount = problem.moveCount;
    s.selfPlay = (problem.stipulation & (kStipHelpSelfMate | kStipHelpSelfStalemate)) != 0;
    s.stalemateGoal = (problem.stipulation & kStipHelpSelfStalemate) != 0;
    s.pawnDropGoal = (problem.conditions & (kCondDropMate | kCondSimpleDropMate)) != 0;
}

void monitorTick() {
    if (searchHooks.tickSearch) searchHooks.tickSearch();
}

// Every table that takes entries and is looked up goes into the file, named by /M or not: an
// escape entry may stand for a line that the path table cut, so a search resumed without the
// entries could find solutions that the interrupted search would never have found.
bool tableInUse(const EscapeTable& table) { return table.buckets && table.active && table.used; }

// A replayed child keeps the symmetry mark its acceptance gave it: the mirror images of its own
// children are then refused as they were before the save.
void markSymmetry(const Position* parent, Position* child) {
    if (parent->flags & kFlagSymmetric)
        mirrorTest(child);
    else if (moveRules.symmetryCheck)
        testSymmetry(*child);
}

void replayAttackerChild(const Position* parent, MoveEntry* move, Position* child) {
    replayAttackerMove(parent, move, child);
    markSymmetry(parent, child);
}

void replayDefenderChild(const Position* parent, MoveEntry* move, Position* child) {
    replayDefenderMove(parent, move, child);
    markSymmetry(parent, child);
}

// The stamp of the save file counts the node the search stopped in once, as it stood when that
// node was entered: the resumed search enters it again and counts its work then.
void writeSavedStamp(FILE* file) {
    RunCounters& rc = runCounters;
    uint32_t millions = rc.nodes_millions, units = rc.nodes_units, check = rc.next_check;
    if (helpSearch.entered) {
        uint64_t total = uint64_t(helpSearch.enteredMillions) * kMillion + helpSearch.enteredUnits + 1;
        rc.nodes_millions = uint32_t(total / kMillion);
        rc.nodes_units = uint32_t(total % kMillion);
    }
    stamp_line(file, -1);
    rc.nodes_millions = millions;
    rc.nodes_units = units;
    rc.next_check = check;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

void reportSaveFailure(SaveOutcome outcome, const std::string& name, int error, const char* around) {
    const char* what = outcome == SaveOutcome::NotOpened ? "オープンエラー" : "書込みエラー";
    err_printf("%s待避ファイル %s %s...%s", around, name.c_str(), what, around);
    err_printf("（%s）%s", systemReason(error), around);
}

}  // namespace

SaveState saveState;

void SaveState::reset() { *this = SaveState{}; }

std::string saveFileName() {
    if (!saveState.ownName.empty()) return saveState.ownName;
    const std::string& name = options.saveName;
    // On a terminal the user has just said yes to the question; without one nobody has, and a
    // save file of an earlier run is kept.
    if (keysFromTerminal() || !fileExists(name.c_str())) return name;
    size_t slash = name.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    for (int number = 1; number <= kSpareNameCount; ++number) {
        char spare[16];
        std::snprintf(spare, sizeof spare, "QZ%03d.qzs", number);
        std::string candidate = directory + spare;
        if (!pathExists(candidate.c_str())) return candidate;
    }
    return std::string();
}

void writeSaveContent(FILE* file) {
    // The text part: a problem file, then the stamp and the current line.
    writeSaveText(file);
    writeSavedStamp(file);
    std::fputs("\n", file);
    print_current_line(2, file);

    // The binary part.
    std::fputc(kSaveSeparator, file);
    SaveWriter out{file, saveKeyWidth(problem.moveCount)};
    // The solutions below the end of the line printed already: those this search has not passed
    // over yet and those a shared-out search printed ahead of its line.
    uint32_t passOver = solutionOutput.passOver + solutionOutput.printedAhead;
    if (passOver > 0) writePassOverSection(out, passOver);
    savedLine = lineNodes();
    int plies = savedLine.empty() ? 0 : int(savedLine.size()) - 1;
    std::vector<const MoveEntry*> moves(size_t(plies) + 1, nullptr);
    for (int ply = 1; ply <= plies; ++ply) moves[size_t(ply)] = savedLine[size_t(ply)]->move;
    writeLineSection(out, moves.data(), plies);
    writeSolutionSection(out, setupState.blankPosition, setupState.solutionText);
    if (setupState.root) {
        writeTreeSection(out, setupState.root, onSavedLine);
    } else {
        out.tag(kTagTree);
        out.tag(kTagTree);
    }
    // A node interrupted while judging its children judges them again when the search resumes:
    // its hits are written as not yet counted.
    escapeJudgingHits(-1);
    bool attacker = tableInUse(escapeTables.attacker), defender = tableInUse(escapeTables.defender);
    if (attacker) writeEscapeSection(out, escapeTables.attacker, kTagAttackerEscapes);
    if (defender) writeEscapeSection(out, escapeTables.defender, kTagDefenderEscapes);
    if (attacker || defender) {
        writeReuseDepthSection(out, escapeTables.keep_depth);
        // The nodes of the line searching their children: the node at its end is entered afresh.
        std::vector<int> floors(size_t(plies), kNoFloor);
        for (int ply = 0; ply < plies && size_t(ply) < helpSearch.floors.size(); ++ply)
            floors[size_t(ply)] = helpSearch.floors[size_t(ply)];
        writeFloorSection(out, floors.data(), plies);
    }
    escapeJudgingHits(+1);
    savedLine.clear();
}

namespace {

// Commits the written save under name. A file the run owns, or one the user has agreed to replace
// at the terminal, is replaced. Any other name was free when it was chosen, but another run
// without a terminal (a batch child beside this one) may take it at the same moment: the file
// takes the name only if it is still free, else the next free name, so that no save ever
// overwrites another's.
SaveOutcome commitSave(SafeFile& safe, std::string& name, int* error) {
    if (name == saveState.ownName || keysFromTerminal()) {
        if (safeFileCommit(safe)) return SaveOutcome::Written;
        *error = safe.error;
        return SaveOutcome::NotWritten;
    }
    for (int attempt = 0; attempt <= kSpareNameCount; ++attempt) {
        if (safeFileCommitNew(safe, name)) return SaveOutcome::Written;
        if (safe.error != EEXIST) {
            *error = safe.error;
            return SaveOutcome::NotWritten;
        }
        std::string next = saveFileName();
        if (next.empty() || next == name) break;
        name = next;
    }
    safeFileAbandon(safe);
    *error = EEXIST;
    return SaveOutcome::NotOpened;
}

}  // namespace

SaveOutcome writeSaveFileAs(std::string& name, int* error) {
    // What the console shows is never behind the save: a process killed during or after the
    // write has printed every solution the file holds.
    out_flush();
    SafeFile safe;
    *error = 0;
    if (name.empty()) {
        *error = EEXIST;
        return SaveOutcome::NotOpened;
    }
    if (!safeFileOpen(safe, name)) {
        *error = safe.error;
        return SaveOutcome::NotOpened;
    }
    std::vector<char> buffer(kSaveBufferBytes);
    std::setvbuf(safe.file, buffer.data(), _IOFBF, buffer.size());
    writeSaveContent(safe.file);
    SaveOutcome outcome = commitSave(safe, name, error);
    if (outcome == SaveOutcome::Written) saveState.ownName = name;
    return outcome;
}

void writeSaveFile() {
    std::string name = saveFileName();
    int error = 0;
    SaveOutcome outcome = writeSaveFileAs(name, &error);
    // The name the save went to, which is only settled once it is written.
    const std::string& shown = name.empty() ? options.saveName : name;
    out_printf("待避ファイル：%s\n\n", shown.c_str());
    if (options.outputFile && !options.noEcho) {
        std::fprintf(options.outputFile, "待避ファイル：%s\n\n", shown.c_str());
        std::fflush(options.outputFile);
    }
    if (outcome == SaveOutcome::Written) return;
    // The earlier save file, if there is one, is as it was.
    reportSaveFailure(outcome, shown, error, "\n\n");
    finish(2);
}

void autosaveIfDue() {
    SaveState& s = saveState;
    if (options.autosaveSeconds <= 0 || options.runMode != kRunModeSearch || driver.restoring ||
        !(problem.stipulation & kStipSavable))
        return;
    int64_t now = runCounters.elapsed;
    if (!s.autosaveScheduled) {
        s.nextAutosave = now + options.autosaveSeconds;
        s.autosaveScheduled = true;
        return;
    }
    if (now < s.nextAutosave) return;
    s.nextAutosave = now + options.autosaveSeconds;
    std::string name = saveFileName();
    int error = 0;
    clear_line_win32();
    SaveOutcome outcome = writeSaveFileAs(name, &error);
    if (outcome == SaveOutcome::Written) {
        out_printf("待避ファイル：%s\n", name.c_str());
        return;
    }
    // The search goes on: a later save may find room, and the earlier file is intact.
    reportSaveFailure(outcome, name.empty() ? options.saveName : name, error, "\n");
}

int offer_save(int sig) {
    runCounters.elapsed = clockSeconds() - runCounters.time_base;
    out_puts("待避ファイルを出力しますか？[Y/n] ");
    // A run stopped by SIGTERM or SIGHUP without a terminal was stopped by a program or by the
    // loss of its session: nobody answers, and standard input may be a pipe that stays open and
    // silent, where waiting for a key would hold the run forever. The answer is the one the end
    // of input gives.
    const bool unanswered = (sig == SIGTERM || sig == SIGHUP) && !keysFromTerminal();
    int key = unanswered ? kKeyEnter : readKey();
    out_puts("\n\n");
    if (key == kKeyCtrlC || key == kKeyEscape || key == 'N' || key == 'n') return 0;
    writeSaveFile();
    return 0;
}

void installSaveOffer() {
    driver.offerSaveFile = [](int sig) { offer_save(sig); };
    driver.autosave = options.autosaveSeconds > 0 ? autosaveIfDue : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool restoreTimeLine(const std::string& text) {
    RunCounters& rc = runCounters;
    // 1. The elapsed time in one of the stamp's three forms.
    size_t at = 0;
    uint64_t first = 0, second = 0, third = 0;
    if (!readNumber(text, at, first)) return false;
    int64_t seconds;
    if (follows(text, at, ":")) {
        ++at;
        if (!readNumber(text, at, second) || !follows(text, at, ":")) return false;
        ++at;
        if (!readNumber(text, at, third)) return false;
        seconds = int64_t(first * 3600 + second * 60 + third);
    } else if (follows(text, at, "分")) {
        at += std::strlen("分");
        if (!readNumber(text, at, second) || !follows(text, at, "秒")) return false;
        at += std::strlen("秒");
        seconds = int64_t(first * 60 + second);
    } else if (follows(text, at, "秒")) {
        at += std::strlen("秒");
        seconds = int64_t(first);
    } else {
        return false;
    }
    time_t now = clockSeconds();
    rc.elapsed = seconds;
    rc.last_stamp = seconds;
    rc.start_time = now;
    rc.time_base = now - seconds;

    // 2. The label and the node count.
    at = skipBlanks(text, at);
    while (at < text.size() && !follows(text, at, kColon)) at = nextCharacter(text, at);
    if (at < text.size()) at += std::strlen(kColon);
    uint64_t nodes = 0;
    if (readCount(text, at, nodes)) {
        uint64_t units = uint64_t(rc.nodes_units) + nodes % kMillion;
        rc.nodes_millions += uint32_t(nodes / kMillion + units / kMillion);
        rc.nodes_units = uint32_t(units % kMillion);
    }

    // 3. The solutions found.
    at = skipBlanks(text, at);
    if (follows(text, at, kMovesLabel)) {
        at += std::strlen(kMovesLabel);
        uint64_t ignored;
        readCount(text, at, ignored);
        at = skipBlanks(text, at);
    }
    if (follows(text, at, kSolutionsLabel)) {
        at += std::strlen(kSolutionsLabel);
        uint64_t found = 0;
        if (readCount(text, at, found)) rc.solution_count += uint32_t(found);
    }
    return true;
}

int resume_search() {
    FILE* file = options.saveFile;
    std::vector<char> buffer(kSaveBufferBytes);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());

    // 1. The problem. The reader passes over the "/I" line; the name it holds is the input file's
    // name again, for the next save of this search.
    std::string textPart = readTextPart(file);
    for (size_t at = 0; at < textPart.size();) {
        size_t end = textPart.find_first_of("\r\n", at);
        if (end == std::string::npos) end = textPart.size();
        if (textPart.compare(at, 2, "/I") == 0) {
            options.inputName = textPart.substr(at + 2, end - at - 2);
            break;
        }
        at = end + 1;
    }
    TextFile* text = textFromBytes(textPart);
    if (readProblem(text, kDisplayResume) != 0) {
        textClose(text);
        return -1;
    }
    // 2. Only the help family and the series are resumed.
    if (!(problem.stipulation & kStipSavable)) {
        err_puts("協力系、連続系以外では再開不可...\n");
        finish(1);
    }
    // 3.-4. The stamp and the current line.
    std::string line;
    if (!textReadLine(text, line) || !startsWith(line, kTimeLabel) ||
        !restoreTimeLine(line.substr(std::strlen(kTimeLabel))))
        refuse("解析時間");
    if (!textReadLine(text, line) || !startsWith(line, kLineLabel)) refuse("最終検索手順");
    textClose(text);

    // 5.-6. The binary part starts after the separator; the saved line.
    SaveReader in{file, saveKeyWidth(problem.moveCount), false};
    int slots = int(setupState.totalPlies) + kPlyMargin;
    if (!setupState.finalLine) {
        setupState.finalLine = static_cast<const MoveEntry**>(std::calloc(size_t(slots), sizeof(MoveEntry*)));
        if (!setupState.finalLine) fatalAllocation("最終検索手順用手構造体配列領域");
    }
    uint32_t passOver = 0;
    long lineAt = std::ftell(file);
    char first[kSaveTagBytes + 1];
    if (in.anyTag(first) && std::strcmp(first, kTagPassOver) == 0) {
        // They are counted in the stamp already.
        if (!readPassOverSection(in, &passOver) || passOver > runCounters.solution_count) refuse("既出解数復元後");
    } else if (lineAt < 0 || std::fseek(file, lineAt, SEEK_SET) != 0) {
        refuse("最終検索手順復元前");
    }
    in.failed = false;
    solutionOutput.passOver = passOver;
    int plies = 0;
    switch (readLineSection(in, setupState.finalLine, slots, &plies)) {
    case kSectionNotOpened: refuse("最終検索手順復元前");
    case kSectionNotClosed: refuse("最終検索手順復元後");
    case kSectionRead: break;
    }

    // 7. The last solution.
    char tag[kSaveTagBytes + 1];
    in.anyTag(tag);
    if (std::strcmp(tag, kTagSolution) == 0) {
        Position solution = setupState.blankPosition;
        char* solutionText = setupState.solutionText;
        size_t capacity = (size_t(setupState.totalPlies) + 16) * 64;
        if (readSolutionSection(in, solution, solutionText, solutionText ? capacity : 0, slots) != kSectionRead)
            refuse("最終詰局面＋詰手順復元後");
        setupState.blankPosition = solution;
        solutionOutput.savedSolution = solution;
        in.anyTag(tag);
    }

    // 8. The tree; its line replays when the search starts.
    Node* root = setupState.root;
    if (std::strcmp(tag, kTagTree) == 0) {
        prepareHelpSearchState();
        std::vector<Node*> line(size_t(slots), nullptr);
        TreeRestore restore{};
        restore.attackerMove = replayAttackerChild;
        restore.defenderMove = replayDefenderChild;
        restore.moveCount = problem.moveCount;
        restore.attackerMovesOnEven = (problem.stipulation & (kStipHelpSelfMate | kStipHelpSelfStalemate)) == 0;
        restore.pathPositions = setupState.positions;
        restore.lineNodes = line.data();
        restore.lineSlots = slots - 1;
        restore.tick = monitorTick;
        driver.restoring = true;
        bool read = root && readTreeSection(in, root, restore);
        monitorTick();
        driver.restoring = false;
        if (!read || !in.tag(kTagTree)) refuse("協力系手ノード構造体復元後");
        // The children of the line enter their path tables in the order judging entered them.
        for (int ply = 0; ply < slots && line[size_t(ply)]; ++ply) {
            for (Node* child = line[size_t(ply)]->first_child; child; child = child->next_sibling)
                help_restore_path(child, attackerMovedTo(child->ply));
        }
        in.anyTag(tag);
    }
    helpSearch.replayLine = setupState.finalLine;
    helpSearch.replaying = plies > 0 && root && root->first_child;
    // The replayed nodes are not entered again, so they keep the floors written with them; a file
    // without them lets none of those nodes store its escape.
    helpSearch.floors.assign(size_t(slots), kNoFloor);
    for (int ply = 0; ply < plies && ply < slots; ++ply) helpSearch.floors[size_t(ply)] = 0;
    // The node at the end of the saved line (the root when the line is empty) was counted before
    // the save; it is entered again.
    if (runCounters.nodes_units > 0) {
        --runCounters.nodes_units;
    } else if (runCounters.nodes_millions > 0) {
        --runCounters.nodes_millions;
        runCounters.nodes_units = kMillion - 1;
    }

    // 9.-10. The escape tables.
    if (std::strcmp(tag, kTagAttackerEscapes) == 0) {
        if (!readEscapeSection(in, escapeTables.attacker, kTagAttackerEscapes, "攻方逃れ局面構造体配列領域"))
            refuse("攻方逃れ局面復元後");
        in.anyTag(tag);
    }
    if (std::strcmp(tag, kTagDefenderEscapes) == 0) {
        if (!readEscapeSection(in, escapeTables.defender, kTagDefenderEscapes, "受方逃れ局面構造体配列領域"))
            refuse("受方逃れ局面復元後");
        in.anyTag(tag);
    }
    // The reuse depth the sweeps had reached; a file without it keeps the depth of the set-up.
    if (std::strcmp(tag, kTagReuseDepth) == 0) {
        if (!readReuseDepthSection(in, &escapeTables.keep_depth)) refuse("逃れ局面再使用深さ復元後");
        if (!in.anyTag(tag)) tag[0] = '\0';
    }
    int floorCount = 0;
    if (std::strcmp(tag, kTagFloors) == 0 && !readFloorSection(in, helpSearch.floors.data(), slots, &floorCount))
        refuse("逃れ局面記録条件復元後");

    // 11. A save of this search may replace the file it was resumed from.
    std::fclose(file);
    options.saveFile = nullptr;
    saveState.ownName = options.saveName;
    driver.resuming = true;
    return 0;
}

}  // namespace tavon
