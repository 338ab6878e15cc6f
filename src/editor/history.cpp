/*
 * Copies the live problem into snapshots and back, and keeps the list that undo and redo step
 * through. The key loop records the state whenever the user is not stepping, so the newest entry
 * then matches the live problem. Equal states are held once, at the newest place. Marks go to the
 * newest entry, so a state must be added before it is marked.
 */
#include "editor/history.h"

#include <cstring>

#include "console/console.h"
#include "console/output.h"
#include "editor/board_edit.h"
#include "editor/editor.h"
#include "console/finish.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "problem/problem.h"
#include "problem/writer.h"

namespace tavon {

namespace {

template <class T> void copyOver(T& to, const T& from) { to = from; }

// Arrays cannot be assigned, so this overload copies their bytes. Both sides must agree in element
// type and length, or the call does not compile.
template <class T, size_t N> void copyOver(T (&to)[N], const T (&from)[N]) { std::memcpy(to, from, sizeof to); }

// The fields a snapshot holds as they are in the live problem, paired once for both directions:
// copy(snapshotField, liveField) for each, in the order they are restored.
template <class SnapshotRef, class Copy> void pairStateFields(SnapshotRef& s, Copy copy) {
    // A state field added to Snapshot belongs both here and in sameState. The title and the fairy
    // definitions stay out because their live form differs and needs converting.
    Position& p = problem.position;
    copy(s.board, p.board);
    copy(s.attackerHand, p.attackerHand);
    copy(s.defenderHand, p.defenderHand);
    copy(s.attackerKingSquare, p.attackerKingSquare);
    copy(s.defenderKingSquare, p.defenderKingSquare);
    copy(s.holdableKinds, HoldableKinds);
    copy(s.stipulation, problem.stipulation);
    copy(s.conditions, problem.conditions);
    copy(s.positionSquares, problem.positionSquares);
    copy(s.moveCount, problem.moveCount);
    copy(s.seqFrom, problem.seqFrom);
    copy(s.seqTo, problem.seqTo);
    copy(s.xLevel, options.x.L);
    copy(s.standardCounts, catalogueState.standardCounts);
    copy(s.objectBoard, problem.objectBoard);
    copy(s.objectCounts, problem.objectCounts);
}

}  // namespace

bool takeSnapshot(Snapshot& s) {
    pairStateFields(s, [](auto& snapshotField, auto& liveField) { copyOver(snapshotField, liveField); });
    s.title = problem.title;
    s.fairyLines = fairyDefinitionLines();
    s.mark = 0;
    size_t bytes = 0;
    // Each line counts one byte more than its length: six lines of 73 bytes make 444 and fit, six
    // of 74 make 450 and do not.
    for (const std::string& line : s.fairyLines) bytes += line.size() + 1;
    return bytes <= kFairyLinesLimit;
}

void addToHistory(std::vector<Snapshot>& history, Snapshot snapshot) {
    if (history.size() + 1 > kHistoryLimit - 1) {
        // The oldest entries without a mark make room; entry 0 (the start) stays.
        size_t i = 1;
        // With 299 unmarked entries this erases index 1 thirty times, and a new state then makes
        // 270. Marked entries are stepped over, so a list with many of them can stay longer.
        while (history.size() + 1 > static_cast<size_t>(kHistoryTrimTo) && i < history.size() &&
               i <= static_cast<size_t>(kHistoryTrimTo)) {
            if (history[i].mark == 0)
                history.erase(history.begin() + static_cast<long>(i));
            else
                ++i;
        }
    }
    for (size_t i = 0; i < history.size(); ++i) {
        if (!history[i].sameState(snapshot)) continue;
        snapshot.mark |= history[i].mark;
        history.erase(history.begin() + static_cast<long>(i));
        break;
    }
    history.push_back(std::move(snapshot));
}

void addSnapshot() {
    Snapshot snapshot;
    if (!takeSnapshot(snapshot)) {
        locate_win32(1, 1);
        erase_csb_win32();
        out_puts("フェアリー駒定義情報退避エラー...\n");
        finish(7);
    }
    addToHistory(editor.history, std::move(snapshot));
}

void markNewest(uint8_t mark) {
    if (!editor.history.empty()) editor.history.back().mark |= mark;
}

void restoreSnapshot(const Snapshot& s) {
    // Kinds a fairy piece took out of use come back before the definitions are applied again.
    reinstallStandardKinds();
    resetFairyPieces();
    resetProblem();
    for (const std::string& line : s.fairyLines) {
        std::string upper = upperCase(line);
        if (setE(upper.c_str(), line.c_str(), false) != 0) editorWaitKey();
    }
    completeFairyDefinitions();
    // Copied after the resets and the definitions, so that whatever those leave in these fields is
    // overwritten by the saved values.
    pairStateFields(s, [](auto& snapshotField, auto& liveField) { copyOver(liveField, snapshotField); });
    std::snprintf(problem.title, sizeof problem.title, "%s", s.title.c_str());
    rebuildPieceKeys();
    boardChanged();
}

int historyBack(int position, int entries) {
    if (position == 0 || entries <= 0) return position;
    // The newest entry is the live state, so the first step goes to the one before it: with 5
    // entries, from -1 to 3 and then to 2.
    if (position < 0) return entries >= 2 ? entries - 2 : 0;
    return position - 1;
}

int historyForward(int position, int entries) {
    if (position < 0) return position;
    return position + 1 < entries ? position + 1 : position;
}

}  // namespace tavon
