// The editor's key loop. Every command works where the console cursor stands; the editor puts
// the cursor there itself and notes the place (editor.row, editor.column), so the place is always
// the cursor's without asking the terminal for it.
#include "editor/editor.h"

#include <cstring>

#include "console/charset.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/output.h"
#include "console/text_file.h"
#include "editor/board_edit.h"
#include "editor/cursor_keys.h"
#include "editor/dialogs.h"
#include "editor/editor_state.h"
#include "editor/help_viewer.h"
#include "editor/history.h"
#include "editor/problem_files.h"
#include "editor/screen.h"
#include "console/finish.h"
#include "frame/options.h"
#include "frame/usage.h"
#include "pieces/catalogue.h"
#include "pieces/environment.h"
#include "problem/problem.h"

namespace tavon {

namespace {

constexpr int kStartSquare = 40;  // square 55

constexpr const char* kBuiltInLegend[kLegendLines] = {
    "{1-9}{1-9}: 盤面位置 0: 持駒(攻<=>受)",        "SPACE: 駒消去 #: ルール・条件・手数",
    "@: フェアリー駒 \": タイトル /: オプション",   "DEL: 局面初期化 TAB: カーソル移動先変更",
    "ESC: 数取消⇒フェ駒初期化⇒問題初期化⇒終了",     "^P UNDO ^N REDO ^Z: 即終了 ?: ヘルプ",
    ".: 全検/求解開始 <: 問題読込み >: 問題書出し",
};

// Compares the board and both hands only. A title, a rule or a condition does not count, so a bare
// board lets Escape end the editor even when one of them is set.
bool positionIsEmptyTemplate() {
    const Position& p = problem.position;
    return std::memcmp(p.board, emptyTemplate.board, sizeof p.board) == 0 &&
           std::memcmp(p.attackerHand, emptyTemplate.attackerHand, sizeof p.attackerHand) == 0 &&
           std::memcmp(p.defenderHand, emptyTemplate.defenderHand, sizeof p.defenderHand) == 0;
}

bool isPieceKey(int key) {
    return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || key == ';' || key == '*' || key == ',';
}

// One key of the loop. The commands that change the problem answer true.
bool handleKey(int key, int pending) {
    // The loop has already cleared editor.count, so the count typed before this key arrives as
    // pending; 0 means none was typed, and the command then works with 1.
    const int n = pending > 0 ? pending : 1;
    if (key >= '1' && key <= '9') {
        if (pending == 0) {
            editor.count = key - '0';
        } else {
            // The second digit completes a square: 7 then 6 calls squareAt(6, 5), both counted
            // from zero. The first digit was only stored as the count.
            placeCursorOnSquare(squareAt(pending - 1, key - '1'));
        }
        return false;
    }
    if (int cursor = cursorKey(key)) {
        moveCursor(cursor, n);
        return false;
    }
    if (isPieceKey(key)) {
        if (!putPiece(key, n)) {
            editorBeep2();
            return false;
        }
        return true;
    }
    switch (key) {
    case '0':
        placeCursor(editor.row == kAttackerHandRow ? kDefenderHandRow : kAttackerHandRow, kHandFirstColumn);
        return false;
    case ' ': return removePiece(n);
    case '+':
        if (!promoteCommand(n)) editorBeep2();
        return true;
    case '-':
        if (!demoteCommand(n)) editorBeep2();
        return true;
    case '~': return flipOwnerCommand();
    case '\t':
        // A count of 1 to 4 picks that mode and 5 to 9 picks mode 0; without a count the modes go
        // round, with 0 following 4.
        editor.advanceMode = pending >= 1 && pending <= 4 ? pending : pending > 4 ? 0 : (editor.advanceMode + 1) % 5;
        requestRedraw();
        return false;
    case '#': ruleDialog(); return true;
    case '"': titleDialog(); return true;
    case '/':
        optionDialog();
        requestRedraw();
        return false;
    case '@': fairyDialog(pending); return true;
    case '$': shiftDialog(); return true;
    case '?':
        helpViewer(pending);
        requestRedraw();
        return false;
    case '<':
    case ctrlKey('G'):
        if (readProblemCommand(key == ctrlKey('G'))) {
            // The problem just read ends any stepping and becomes the newest entry, which must
            // exist before markNewest marks it. The loop then records the same state again, but
            // addToHistory carries the mark over.
            editor.historyPosition = -1;
            addSnapshot();
            markNewest(kMarkRead);
        }
        requestRedraw();
        return false;
    case '>':
    case ctrlKey('W'):
        if (writeProblemCommand(key == ctrlKey('W'))) {
            if (editor.historyPosition < 0) addSnapshot();
            markNewest(kMarkWritten);
        }
        requestRedraw();
        return false;
    case '.':
        solveCommand();
        if (editor.historyPosition < 0) addSnapshot();
        markNewest(kMarkSolved);
        return false;
    case ctrlKey('P'):
    case ctrlKey('N'): {
        int entries = static_cast<int>(editor.history.size());
        int to = key == ctrlKey('P') ? historyBack(editor.historyPosition, entries)
                                     : historyForward(editor.historyPosition, entries);
        // The step functions hand back the given position when there is nowhere to go, and nothing
        // is restored then. The answer stays false because true would make the loop set the
        // position to -1 and record the restored state as the newest.
        if (to != editor.historyPosition && to >= 0 && to < entries) {
            editor.historyPosition = to;
            restoreSnapshot(editor.history[static_cast<size_t>(to)]);
            placeCursorOnSquare(kStartSquare);
            requestRedraw();
        }
        return false;
    }
    case ctrlKey('C'):
    case kEditorDelete: resetPosition(); return true;
    case kEditorEscape:
        // Escape after a count only drops the count. Otherwise each press takes one stage: the
        // fairy pieces are reset first, then the whole problem, and with an empty position the
        // editor ends.
        if (pending > 0) return false;
        if (hasAttr(kindRecord(kFairy1), kAttrInUse)) {
            resetFairyPieces();
        } else if (positionIsEmptyTemplate()) {
            leaveEditor();
        } else {
            resetProblem();
        }
        return true;
    default: editorBeep(); return false;
    }
}

// Shows the count and the key that followed it, such as 76, from kCountColumn on. It reads
// editor.count, so the loop must call it before clearing that.
void echoCountKey(int key) {
    if (editor.count == 0) return;
    char text[24];
    // Escape cancels the count, so blanks wipe it. A key that is not printable ASCII shows as a
    // space, which keeps control codes off the terminal.
    if (key == kEditorEscape)
        std::snprintf(text, sizeof text, "  ");
    else if (key >= 0x20 && key < 0x7F)
        std::snprintf(text, sizeof text, "%d%c", editor.count, key);
    else
        std::snprintf(text, sizeof text, "%d ", editor.count);
    locate_win32(kHeaderRow, kCountColumn);
    out_puts(text);
    locate_win32(editor.row, editor.column);
}

[[noreturn]] void refuseWithoutTerminal() {
    err_puts(usageHintText());
    err_puts("tavon: 問題エディタは端末で使います（標準入力が端末ではありません）...\n");
    finish(1);
}

}  // namespace

int readEditorKey() {
    KeyChar k = readKeyChar();
    // A terminal that is gone reads as Enter for ever; the editor ends rather than spin on it.
    if (keysAtEnd()) finish(0);
    // The three forms stay apart by range: a byte is at most 255, extended keys start at 57344 and
    // two-byte characters at 65536. Up, with code 72, becomes 57416.
    int key;
    if (k.extended)
        key = kEditorExtendedBase + k.code;
    else if (k.bytes[1] != 0)
        key = kEditorWideBase + (k.bytes[0] << 8) + k.bytes[1];
    else
        key = k.bytes[0];
    if (key == ctrlKey('Z')) leaveEditor();
    return key;
}

void editorWaitKey() { readEditorKey(); }
void editorBeep() { out_puts("\a"); }
void editorBeep2() { out_puts("\a\a"); }

void leaveEditor() {
    locate_win32(1, 1);
    erase_csb_win32();
    finish(0);
}

void redrawHeader() { drawHeader(); }
void requestRedraw() { editor.redrawDue = true; }

void loadLegendLines(const std::string& text, bool fileFound) {
    // The built-in lines go in first, so both early returns below leave a complete legend.
    for (int i = 0; i < kLegendLines; ++i) editor.legend[i] = kBuiltInLegend[i];
    if (!fileFound) return;
    // Only a file that has the section replaces the built-in lines.
    bool hasSection = false;
    // The header is searched for separately because helpSectionLines gives an empty list both for
    // an absent section and for an empty one.
    for (size_t start = 0; start < text.size() && !hasSection;) {
        hasSection = text.compare(start, std::strlen(kLegendSectionHeader), kLegendSectionHeader) == 0;
        size_t end = text.find('\n', start);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    if (!hasSection) return;
    std::vector<std::string> lines = helpSectionLines(text, kLegendSectionHeader, kLegendLines);
    // A section with fewer than seven lines leaves the rest blank; built-in lines are not mixed
    // in.
    for (size_t i = 0; i < kLegendLines; ++i) editor.legend[i] = i < lines.size() ? lines[i] : std::string();
}

void runEditor() {
    if (!console.inputTerminal) refuseWithoutTerminal();
    options.runMode = kRunModeEditor;
    // This also empties the legend and the piece keys, so both are filled after it.
    editor.reset();
    {
        TextFile* help = textOpen(kHelpFileName);
        std::string text, line;
        if (help) {
            while (textReadLine(help, line)) text += line + "\n";
            textClose(help);
        }
        loadLegendLines(text, help != nullptr);
    }
    rebuildPieceKeys();
    resetProblem();
    addSnapshot();
    placeCursorOnSquare(kStartSquare);
    for (;;) {
        if (editor.redrawDue || environment.win10)
            drawScreen();
        else
            drawCount();
        int key = readEditorKey();
        int pending = editor.count;
        echoCountKey(key);
        editor.count = 0;
        bool changed = handleKey(key, pending);
        if (changed) {
            editor.historyPosition = -1;
            addSnapshot();
            requestRedraw();
        } else if (editor.historyPosition < 0) {
            // A command that answers false may still have changed something, as the option dialog
            // can, so the state is recorded here too; an unchanged one just replaces its equal
            // entry. While the user steps through the history nothing is recorded, or entries
            // would move under the position.
            addSnapshot();
        }
        if (editor.historyPosition < 0 || changed) drawHeader();
    }
}

}  // namespace tavon
