/*
 * Moves problems between the editor and text files, and hands the current problem to a child
 * solver. Reading and writing share one remembered file: editor.lastFile names it and
 * editor.lastOffset tells where the next read begins, with -1 standing for the start. Both
 * commands settle the file name first, from memory or from the prompt, and forget the two fields
 * when the remembered file no longer opens. Solving leaves them alone and works through a file of
 * its own.
 */
#include "editor/problem_files.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/files.h"
#include "console/output.h"
#include "console/text_file.h"
#include "editor/board_edit.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/history.h"
#include "editor/prompt.h"
#include "editor/screen.h"
#include "frame/options.h"
#include "console/platform.h"
#include "base/version.h"
#include "pieces/catalogue.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/writer.h"

namespace tavon {

namespace {

// Squares count from 0, so the centre is 4 * 9 + 4 = 40.
constexpr int kStartSquare = 40;  // square 55

void messageAndKey(const std::string& text) {
    drawFileRow(text);
    editorWaitKey();
}

// The format must hold exactly one %s; a result longer than 1,199 bytes is cut.
std::string fileMessage(const char* format, const std::string& name) {
    char text[1200];
    std::snprintf(text, sizeof text, format, name.c_str());
    return text;
}

// Steps by the length of each blank, since one may take more than a byte. An empty line counts as
// blank.
bool onlyBlanks(const std::string& line) {
    for (size_t at = 0; at < line.size();) {
        size_t n = blankLength(line.c_str() + at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

// Reads one problem from the open file into the emptied problem.
bool readFrom(TextFile* file) {
    // The old problem goes before anything is read, so even a refused problem has changed the
    // board; that is why the answer is true either way.
    reinstallStandardKinds();
    resetFairyPieces();
    resetProblem();
    locate_win32(kFileInfoRow, 1);
    erase_csb_win32();
    bool accepted = readProblem(file) == 0;
    // Taken before the close, and after a refusal too, so that the next Ctrl+G goes on where the
    // reader stopped instead of meeting the same problem again.
    editor.lastOffset = textTell(file);
    textClose(file);
    if (!accepted) editorWaitKey();
    rebuildPieceKeys();
    boardChanged();
    placeCursorOnSquare(kStartSquare);
    return true;
}

}  // namespace

bool readProblemCommand(bool immediate) {
    bool useLast = immediate && !editor.lastFile.empty();
    std::string name;
    if (!useLast) {
        if (!editor.lastFile.empty()) drawFileRow(fileMessage("（前回：%s [ENTERで次問題を読込み]）", editor.lastFile));
        std::string answer = promptLine("読込みファイル>> ", "");
        // A cancelled prompt gives an empty string, a bare Enter gives "\n". Enter means the
        // remembered file, so without one it ends the command as a cancel does.
        if (answer.empty() || (answer == "\n" && editor.lastFile.empty())) {
            drawHeader();
            drawFileRow("");
            return false;
        }
        if (answer == "\n")
            useLast = true;
        else
            name = answer;
    }
    if (useLast) {
        TextFile* file = textOpen(editor.lastFile.c_str());
        if (!file) {
            // The name is copied because the message still needs it after the field is cleared.
            std::string failed = editor.lastFile;
            editor.lastFile.clear();
            editor.lastOffset = -1;
            messageAndKey(fileMessage("*** 読込みファイル %s オープンエラー...", failed));
            return false;
        }
        textSeek(file, editor.lastOffset < 0 ? 0 : editor.lastOffset);
        // Lines of blanks between problems are passed over; the end of the file ends the series.
        std::string line;
        // This offset trails the reading by one line: when a line with text turns up, it still
        // points at that line's start, and the seek below lets the reader see the line again.
        long long at = textTell(file);
        bool more = false;
        while (textReadLine(file, line)) {
            if (!onlyBlanks(line)) {
                more = true;
                break;
            }
            at = textTell(file);
        }
        if (!more) {
            textClose(file);
            std::string ended = editor.lastFile;
            editor.lastFile.clear();
            editor.lastOffset = -1;
            messageAndKey(fileMessage("*** 読込みファイル %s 末尾到達...", ended));
            return false;
        }
        textSeek(file, at);
        return readFrom(file);
    }
    TextFile* file = textOpen(name.c_str());
    if (!file) {
        messageAndKey(fileMessage("*** 読込みファイル %s オープンエラー...", name));
        return false;
    }
    // Remembered only once the file is open, so a mistyped name leaves the previous file and its
    // offset as they were.
    editor.lastFile = name;
    return readFrom(file);
}

bool writeProblemCommand(bool immediate) {
    bool useLast = immediate && !editor.lastFile.empty();
    std::string name;
    if (!useLast) {
        if (!editor.lastFile.empty()) drawFileRow(fileMessage("（前回：%s [ENTERで追加書き]）", editor.lastFile));
        std::string answer = promptLine("書込みファイル>> ", "");
        if (answer.empty() || (answer == "\n" && editor.lastFile.empty())) {
            drawHeader();
            drawFileRow("");
            return false;
        }
        if (answer == "\n")
            useLast = true;
        else
            name = answer;
    }
    FILE* file = nullptr;
    if (useLast) {
        file = openFile(editor.lastFile.c_str(), "ab");
        if (!file) {
            std::string failed = editor.lastFile;
            editor.lastFile.clear();
            editor.lastOffset = -1;
            messageAndKey(fileMessage("*** 書込みファイル %s オープンでエラー...", failed));
            return false;
        }
    } else {
        file = openFile(name.c_str(), "ab");
        if (!file) {
            messageAndKey(fileMessage("*** 書込みファイル %s オープンエラー...", name));
            return false;
        }
        // Appending to the remembered file keeps the read offset, so Ctrl+G goes on in its series;
        // a different file will be read from its start.
        if (name != editor.lastFile) editor.lastOffset = -1;
        editor.lastFile = name;
    }
    writeProblemText(file);
    std::fclose(file);
    drawHeader();
    drawFileRow("");
    return true;
}

void solveCommand() {
    locate_win32(1, 1);
    erase_csb_win32();
    std::vector<std::string> args = {kChildInputName};
    // A trace level of 2 becomes the argument "/T2"; level 0 passes nothing.
    if (options.traceLevel != 0) args.push_back("/T" + std::to_string(options.traceLevel));
    if (options.outputName.empty() && options.traceLevel == 0) {
        options.outputName = kEditorOutputName;
        // Append mode creates the file when it is absent and leaves the contents of an existing
        // one untouched.
        if (FILE* created = openFile(kEditorOutputName, "ab")) std::fclose(created);
    }
    FILE* input = openFile(kChildInputName, "wb");
    if (!input) {
        err_printf("*** %s入力ファイル %s オープンエラー...\n", kProgramNameText, kChildInputName);
    } else {
        writeProblemText(input);
        // Closed before the child starts, so the buffered text is in the file when the child opens
        // it.
        std::fclose(input);
        // The child takes the terminal as it was found and gives it back the same way.
        reset_console_win32();
        cursor_on_win32();
        ChildResult result = runChild(executablePath(), args);
        set_console_win32();
        if (!result.started) out_puts("\n");
    }
    out_puts("何かキーを押してください...");
    editorWaitKey();
    requestRedraw();
}

}  // namespace tavon
