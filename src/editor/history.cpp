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

bool takeSnapshot(Snapshot& s) {
    const Position& p = problem.position;
    std::memcpy(s.board, p.board, sizeof s.board);
    std::memcpy(s.attackerHand, p.attackerHand, sizeof s.attackerHand);
    std::memcpy(s.defenderHand, p.defenderHand, sizeof s.defenderHand);
    s.attackerKingSquare = p.attackerKingSquare;
    s.defenderKingSquare = p.defenderKingSquare;
    std::memcpy(s.holdableKinds, HoldableKinds, sizeof s.holdableKinds);
    s.stipulation = problem.stipulation;
    s.conditions = problem.conditions;
    std::memcpy(s.positionSquares, problem.positionSquares, sizeof s.positionSquares);
    s.moveCount = problem.moveCount;
    s.seqFrom = problem.seqFrom;
    s.seqTo = problem.seqTo;
    s.xLevel = options.x.L;
    std::memcpy(s.standardCounts, catalogueState.standardCounts, sizeof s.standardCounts);
    std::memcpy(s.objectBoard, problem.objectBoard, sizeof s.objectBoard);
    std::memcpy(s.objectCounts, problem.objectCounts, sizeof s.objectCounts);
    s.title = problem.title;
    s.fairyLines = fairyDefinitionLines();
    s.mark = 0;
    size_t bytes = 0;
    for (const std::string& line : s.fairyLines) bytes += line.size() + 1;
    return bytes <= kFairyLinesLimit;
}

void addToHistory(std::vector<Snapshot>& history, Snapshot snapshot) {
    if (history.size() + 1 > kHistoryLimit - 1) {
        // The oldest entries without a mark make room; entry 0 (the start) stays.
        size_t i = 1;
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
    Position& p = problem.position;
    std::memcpy(p.board, s.board, sizeof s.board);
    std::memcpy(p.attackerHand, s.attackerHand, sizeof s.attackerHand);
    std::memcpy(p.defenderHand, s.defenderHand, sizeof s.defenderHand);
    p.attackerKingSquare = s.attackerKingSquare;
    p.defenderKingSquare = s.defenderKingSquare;
    std::memcpy(HoldableKinds, s.holdableKinds, sizeof s.holdableKinds);
    problem.stipulation = s.stipulation;
    problem.conditions = s.conditions;
    std::memcpy(problem.positionSquares, s.positionSquares, sizeof s.positionSquares);
    problem.moveCount = s.moveCount;
    problem.seqFrom = s.seqFrom;
    problem.seqTo = s.seqTo;
    options.x.L = s.xLevel;
    std::memcpy(catalogueState.standardCounts, s.standardCounts, sizeof s.standardCounts);
    std::memcpy(problem.objectBoard, s.objectBoard, sizeof s.objectBoard);
    std::memcpy(problem.objectCounts, s.objectCounts, sizeof s.objectCounts);
    std::snprintf(problem.title, sizeof problem.title, "%s", s.title.c_str());
    rebuildPieceKeys();
    boardChanged();
}

int historyBack(int position, int entries) {
    if (position == 0 || entries <= 0) return position;
    if (position < 0) return entries >= 2 ? entries - 2 : 0;
    return position - 1;
}

int historyForward(int position, int entries) {
    if (position < 0) return position;
    return position + 1 < entries ? position + 1 : position;
}

}  // namespace tavon
