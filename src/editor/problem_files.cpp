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

// The last file's name, forgotten with its place in it (the next read or write asks again).
std::string forgetLastFile() {
    std::string name = editor.lastFile;
    editor.lastFile.clear();
    editor.lastOffset = -1;
    return name;
}

// Asks for a file name, offering the last file (hint) when there is one. False when the answer
// is empty, or ENTER with no last file to take (the rows are cleared); otherwise useLast is set
// for ENTER, name to the answer else.
bool askFileName(const char* hint, const char* prompt, bool& useLast, std::string& name) {
    if (!editor.lastFile.empty()) drawFileRow(fileMessage(hint, editor.lastFile));
    std::string answer = promptLine(prompt, "");
    if (answer.empty() || (answer == "\n" && editor.lastFile.empty())) {
        drawHeader();
        drawFileRow("");
        return false;
    }
    if (answer == "\n")
        useLast = true;
    else
        name = answer;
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
    if (!useLast && !askFileName("（前回：%s [ENTERで次問題を読込み]）", "読込みファイル>> ", useLast, name))
        return false;
    if (useLast) {
        TextFile* file = textOpen(editor.lastFile.c_str());
        if (!file) {
            std::string failed = forgetLastFile();
            messageAndKey(fileMessage("*** 読込みファイル %s オープンエラー...", failed));
            return false;
        }
        textSeek(file, editor.lastOffset < 0 ? 0 : editor.lastOffset);
        // Lines of blanks between problems are passed over; the end of the file ends the series.
        std::string line;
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
            std::string ended = forgetLastFile();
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
    editor.lastFile = name;
    return readFrom(file);
}

bool writeProblemCommand(bool immediate) {
    bool useLast = immediate && !editor.lastFile.empty();
    std::string name;
    if (!useLast && !askFileName("（前回：%s [ENTERで追加書き]）", "書込みファイル>> ", useLast, name)) return false;
    FILE* file = nullptr;
    if (useLast) {
        file = openFile(editor.lastFile.c_str(), "ab");
        if (!file) {
            std::string failed = forgetLastFile();
            messageAndKey(fileMessage("*** 書込みファイル %s オープンでエラー...", failed));
            return false;
        }
    } else {
        file = openFile(name.c_str(), "ab");
        if (!file) {
            messageAndKey(fileMessage("*** 書込みファイル %s オープンエラー...", name));
            return false;
        }
        if (name != editor.lastFile) editor.lastOffset = -1;
        editor.lastFile = name;
    }
    writeProblemText(file);
    // A full device or a failing file system: the problem is not in the file, or not whole.
    bool written = !std::ferror(file);
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::string failed = forgetLastFile();
        messageAndKey(fileMessage("*** 書込みファイル %s 書込みエラー...", failed));
        return false;
    }
    drawHeader();
    drawFileRow("");
    return true;
}

void solveCommand() {
    locate_win32(1, 1);
    erase_csb_win32();
    std::vector<std::string> args = {kChildInputName};
    if (options.traceLevel != 0) args.push_back("/T" + std::to_string(options.traceLevel));
    if (options.outputName.empty() && options.traceLevel == 0) {
        options.outputName = kEditorOutputName;
        if (FILE* created = openFile(kEditorOutputName, "ab")) std::fclose(created);
    }
    FILE* input = openFile(kChildInputName, "wb");
    bool written = false;
    if (!input) {
        err_printf("*** %s入力ファイル %s オープンエラー...\n", kProgramNameText, kChildInputName);
    } else {
        writeProblemText(input);
        // A full device or a failing file system: the child would solve a cut-off problem.
        written = !std::ferror(input);
        written = std::fclose(input) == 0 && written;
        if (!written) err_printf("*** %s入力ファイル %s 書込みエラー...\n", kProgramNameText, kChildInputName);
    }
    if (written) {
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
