/*
 * Pages through one section of the help file at a time, chosen from a menu or directly by number,
 * and reads the file afresh for each section. helpSectionLines cuts the section out of the text;
 * the editor's legend is loaded through it too. showSection keeps the first visible line and a
 * typed count and passes the other keys to pagerKey, which only computes the next step and draws
 * nothing.
 */
#include "editor/help_viewer.h"

#include <algorithm>
#include <cstring>

#include "console/charset.h"
#include "console/console.h"
#include "console/output.h"
#include "console/text_file.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "console/platform.h"

namespace tavon {

// This header is not among the numbered sections, so isSectionHeader tests for it separately;
// otherwise a section placed before it would run on into the legend lines.
const char* const kLegendSectionHeader = "[基本情報]";

namespace {

// Indexed by section number minus 1, in the order of the menu below.
constexpr const char* kHeaders[kHelpSections] = {
    "[概要]",           "[ルール情報]",           "[条件情報]",        "[フェアリー駒情報]",
    "[オプション情報]", "[問題編集キー操作情報]", "[ユーザ定義情報1]", "[ユーザ定義情報2]",
    "[ユーザ定義情報3]"};

constexpr const char* kMenu[] = {"【ヘルプ選択項目】（番号を入力／ESC/Qで終了）",
                                 "　1. 概要",
                                 "　2. ルール情報",
                                 "　3. 条件情報",
                                 "　4. フェアリー駒情報",
                                 "　5. オプション情報",
                                 "　6. 問題編集キー操作情報",
                                 "　7. ユーザ定義情報1",
                                 "　8. ユーザ定義情報2",
                                 "　9. ユーザ定義情報3"};

bool startsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

bool isSectionHeader(const std::string& line) {
    if (startsWith(line, kLegendSectionHeader)) return true;
    for (const char* header : kHeaders)
        if (startsWith(line, header)) return true;
    return false;
}

std::string cutLine(const std::string& line) {
    if (line.size() <= kHelpLineLimit) return line;
    size_t cut = kHelpLineLimit;
    // When the byte at the cut is the second half of a two-byte character, its first half must go
    // too: for a character in bytes 79 and 80 the cut moves from 80 to 79.
    if (charClassAt(line.c_str(), cut) == 2) --cut;
    return line.substr(0, cut);
}

std::string helpFileText() {
    // Beside the executable (the build's copy), else in an installed program's share directory.
    TextFile* file = nullptr;
    for (const std::string& path : sideFileCandidates(kHelpFileName, platform.executableDirectory, false)) {
        file = textOpen(path.c_str());
        if (file) break;
    }
    if (!file) return std::string();
    std::string text, line;
    while (textReadLine(file, line)) text += line + "\n";
    textClose(file);
    return text;
}

const char* keyLine(int first, int lineCount) {
    if (lineCount <= kHelpPageLines) return "何かキーを押せば終了...";
    // The first page offers only the forward keys, the last page only the backward ones.
    if (first == 0) return "SPACE/PGDN/Fで1頁進む、Dで半頁進む、ENTER/+で1行進む、Q/ESCで終了...";
    if (first + kHelpPageLines >= lineCount) return "B/PGUPで1頁戻る、Uで半頁戻る、BS/-で1行戻る、Q/ESCで終了...";
    return "SPACE/PGDN/F|PGUP/Bで1頁、D|Uで半頁、ENTER/+|BS/-で1行進|戻、Q/ESCで終了...";
}

void showSection(int section) {
    std::vector<std::string> lines = helpSectionLines(helpFileText(), kHeaders[section - 1], kHelpSectionLineLimit);
    const int count = static_cast<int>(lines.size());
    int first = 0, digit = 0;
    for (;;) {
        locate_win32(1, 1);
        erase_csb_win32();
        for (int i = first; i < std::min(count, first + kHelpPageLines); ++i)
            out_puts((lines[static_cast<size_t>(i)] + "\n").c_str());
        out_puts("---\n");
        out_puts(keyLine(first, count));
        int key = readEditorKey();
        if (key >= '1' && key <= '9') {
            // A new digit replaces the one before, so 1, 2, Enter moves two lines. The next other
            // key spends the count, whether it uses it or not.
            digit = key - '0';
            continue;
        }
        PagerStep step = pagerKey(key, first, count, digit);
        digit = 0;
        if (step.leave) return;
        if (step.refused) editorBeep();
        first = step.first;
    }
}

}  // namespace

const char* helpSectionHeader(int section) {
    return section >= 1 && section <= kHelpSections ? kHeaders[section - 1] : "";
}

// Works in one pass: nothing is kept until the header is found, and the next header of any section
// ends the collection. Headers match by their beginning, so other text may follow on the same
// line.
std::vector<std::string> helpSectionLines(const std::string& text, const char* header, size_t limit) {
    std::vector<std::string> lines;
    bool inside = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        if (!inside) {
            inside = startsWith(line, header);
            continue;
        }
        if (isSectionHeader(line)) break;
        if (startsWith(line, "#")) continue;
        lines.push_back(cutLine(line));
        // Tested after a line is added, so limit must be at least 1.
        if (lines.size() >= limit) break;
    }
    return lines;
}

PagerStep pagerKey(int key, int first, int lineCount, int digit) {
    PagerStep step{first, false, false};
    if (key == kEditorEscape || key == 'Q' || key == 'q' || lineCount < 25) {
        step.leave = true;
        return step;
    }
    int move = 0;
    switch (key) {
    case ' ':
    case 'F':
    case 'f':
    case ctrlKey('F'):
    case kEditorPageDown: move = kHelpPageLines; break;
    case 'D':
    case 'd': move = 12; break;
    case kEditorEnter:
    case 10:
    case '+': move = digit > 0 ? digit : 1; break;
    case 'B':
    case 'b':
    case ctrlKey('B'):
    case kEditorPageUp: move = -kHelpPageLines; break;
    case 'U':
    case 'u': move = -12; break;
    case kEditorBackspace:
    case kEditorRubout:
    case '-': move = digit > 0 ? -digit : -1; break;
    default: step.refused = true; return step;
    }
    // A move past either end stops there and is not refused: with 100 lines the last page starts
    // at 77, so Space at 69 gives 92 and lands on 77.
    int lastFirst = std::max(0, lineCount - kHelpPageLines);
    step.first = std::clamp(first + move, 0, lastFirst);
    return step;
}

void helpViewer(int section) {
    if (section >= 1 && section <= 8) {
        showSection(section);
        return;
    }
    // A section chosen here comes back to the menu, while one asked for by count above returns
    // straight to the caller.
    for (;;) {
        locate_win32(1, 1);
        erase_csb_win32();
        for (const char* line : kMenu) out_puts((std::string(line) + "\n").c_str());
        int key = readEditorKey();
        if (key >= '1' && key <= '9') {
            showSection(key - '0');
            continue;
        }
        if (key == kEditorEscape || key == 'Q' || key == 'q' || key == ctrlKey('C')) return;
        editorBeep();
    }
}

}  // namespace tavon
