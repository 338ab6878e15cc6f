/*
 * Draws the editor's rows at fixed screen positions from the global problem and editor states. The
 * text functions build the header, rule line and key legend without printing, and the draw
 * functions place them. drawScreen erases everything and draws it anew, while the header, count,
 * file row and panel can also be refreshed alone. Each of these public draw functions ends by
 * putting the cursor back at editor.row and editor.column, so callers need not save it.
 */
#include "editor/screen.h"

#include <cstring>

#include "console/console.h"
#include "console/output.h"
#include "editor/board_edit.h"
#include "editor/editor_state.h"
#include "base/version.h"
#include "pieces/catalogue.h"
#include "pieces/environment.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/stipulation.h"
#include "problem/writer.h"

namespace tavon {

namespace {

// Indexed by editor.advanceMode, which must stay within 0 to 4; the header shows no symbol for
// mode 0.
constexpr const char* kAdvanceSymbols[5] = {"・", "→", "↓", "←", "↑"};
constexpr const char* kColumnHeader = "  ９ ８ ７ ６ ５ ４ ３ ２ １";
constexpr const char* kFrame = "+---------------------------+";
constexpr const char* kRankNumerals[9] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
// Panel column 36 plus the five columns of "Q:王 " is 41, which puts the promoted kinds right under
// the first fairy key.
constexpr int kPromotedRowColumn = 41;

std::string countText(unsigned value) {
    char text[kCountTextSize];
    return formatCount(static_cast<uint64_t>(value), text);
}

std::string versionText() {
    std::string version = kProgramVersionText;
    if (environment.win10) {
        // The suffix goes inside the last closing bracket, so "1.0 (x)" would become "1.0 (x
        // Win10)"; without a bracket it goes at the end.
        size_t close = version.rfind(')');
        version.insert(close == std::string::npos ? version.size() : close, " Win10");
    }
    return version;
}

bool inUse(int kind) { return hasAttr(kindRecord(kind), kAttrInUse); }

void putAt(int row, int column, const std::string& text) {
    locate_win32(row, column);
    out_write(text.data(), text.size());
}

void drawBoard() {
    const Position& p = problem.position;
    locate_win32(kDefenderHandRow, 1);
    writeHandLine(stdout, p.defenderHand);
    putAt(6, 1, kColumnHeader);
    putAt(7, 1, kFrame);
    for (int rank = 1; rank <= 9; ++rank) {
        // Rank 1 lies on row 8 and rank 9 on row 16, between the frames on rows 7 and 17. Each
        // cell is three columns wide: file 9 starts at column 2, file 1 at column 26, and the
        // right border follows at 29.
        int row = rank + 7;
        putAt(row, 1, "|");
        // Cell by cell, so that a label the terminal draws narrower cannot shift the files after it.
        for (int file = 9; file >= 1; --file)
            putAt(row, 30 - 3 * file - 1, PieceLabel(p.board[squareAt(file - 1, rank - 1)]));
        putAt(row, 29, std::string("|") + kRankNumerals[rank - 1]);
    }
    putAt(17, 1, kFrame);
    locate_win32(kAttackerHandRow, 1);
    writeHandLine(stdout, p.attackerHand);
}

}  // namespace

std::string headerText() {
    char text[160];
    std::snprintf(text, sizeof text, "■%s %s 問題編集 [%d/", kProgramNameText, versionText().c_str(),
                  static_cast<int>(editor.history.size()));
    std::string header = text;
    // A negative position means no history entry is being shown: 12 entries read "[12/-]", or
    // "[12/3]" at position 3.
    if (editor.historyPosition < 0) {
        header += "-]";
    } else {
        std::snprintf(text, sizeof text, "%d]", editor.historyPosition);
        header += text;
    }
    if (editor.advanceMode != 0)
        header += std::string("（カーソル移動先：") + kAdvanceSymbols[editor.advanceMode] + "）";
    return header;
}

std::string ruleLineText() {
    std::string line = ruleJapaneseText(problem);
    if (problem.moveCount != 0) {
        line += ' ';
        // A sequential search shows its range, such as "3-7手", and takes precedence over the
        // series form.
        if (problem.seqFrom != 0) {
            line += countText(problem.seqFrom);
            line += '-';
            line += countText(problem.seqTo);
            line += "手（順次検索）";
        } else if (problem.stipulation & kStipSeries) {
            // The final move of a series is counted apart, so a moveCount of 8 reads "7+1手".
            line += countText(problem.moveCount - 1u);
            line += "+1手";
        } else {
            line += countText(problem.moveCount);
            line += "手";
        }
    }
    return line;
}

std::vector<LegendRow> legendRows() {
    std::vector<LegendRow> rows;
    rows.push_back({kPanelColumn, "駒設定［小文字：攻方 大文字：受方］"});
    std::string keys = "Q:王 ";
    std::string promoted;
    bool anyPromoted = false;
    for (int i = 0; i < 6; ++i) {
        int kind = editor.fairyKeyKinds[i];
        // An empty slot is skipped in both strings, so the base and promoted entries stay in step.
        if (kind == 0) continue;
        keys += std::string(1, fairyKeyOf(kind)) + ":" + PieceLabel(static_cast<uint8_t>(kind)) + " ";
        if (inUse(kind + kPromotedBit)) {
            anyPromoted = true;
            promoted += std::string(1, fairyKeyOf(kind + kPromotedBit)) + ":" +
                        PieceLabel(static_cast<uint8_t>(kind + kPromotedBit)) + " ";
        } else {
            // Six blanks hold the place of an entry with a three-column label: two for key and
            // colon, three for the label, one blank.
            promoted += "      ";
        }
    }
    rows.push_back({kPanelColumn, keys});
    if (anyPromoted) rows.push_back({kPromotedRowColumn, promoted});
    rows.push_back({kPanelColumn, " A:飛 S:角 D:金 F:銀 G:桂 H:香 J:歩 ;:◆"});
    rows.push_back({kPanelColumn, "  Z:龍 X:馬 C:全 V:圭 B:杏 N:と *:● ,:○"});
    // Makes up for the absent promoted row, so the fixed part is five rows either way and the
    // editor's own legend lines start at row 11.
    if (!anyPromoted) rows.push_back({kPanelColumn, ""});
    for (const std::string& line : editor.legend) rows.push_back({kPanelColumn, line});
    return rows;
}

void drawHeader() {
    locate_win32(kHeaderRow, 1);
    clear_line_win32();
    out_puts(headerText().c_str());
    // Clearing the row also wiped the count, so it is drawn again here; this call also puts the
    // cursor back.
    drawCount();
}

void drawCount() {
    char text[24];
    if (editor.count > 0)
        std::snprintf(text, sizeof text, "%d ", editor.count);
    else
        std::snprintf(text, sizeof text, "  ");
    putAt(kHeaderRow, kCountColumn, text);
    locate_win32(editor.row, editor.column);
}

void drawFileRow(const std::string& text) {
    locate_win32(kFileInfoRow, 1);
    clear_line_win32();
    out_write(text.data(), text.size());
    locate_win32(editor.row, editor.column);
}

void drawPanel(const std::vector<std::string>& lines) {
    for (int row = kPanelFirstRow; row <= kPanelLastRow; ++row) {
        locate_win32(row, kPanelColumn);
        erase_eof_win32();
        size_t i = static_cast<size_t>(row - kPanelFirstRow);
        // Lines past the last panel row are not drawn, and rows without a line stay cleared.
        if (i < lines.size()) out_write(lines[i].data(), lines[i].size());
    }
    locate_win32(editor.row, editor.column);
}

void drawScreen() {
    locate_win32(1, 1);
    erase_csb_win32();
    // Reset before drawHeader, which would otherwise show the old count.
    editor.count = 0;
    drawHeader();
    putAt(kTitleRow, 1, problem.title[0] ? std::string(problem.title) : std::string("（タイトルなし）"));
    putAt(kRuleRow, 1, ruleLineText());
    drawBoard();
    int row = kPanelFirstRow;
    // The legend rows are not cleared one by one as in drawPanel, because the whole screen was
    // erased above.
    for (const LegendRow& legend : legendRows()) putAt(row++, legend.column, legend.text);
    locate_win32(kFairyListingRow, 1);
    writeFairyListing(stdout);
    if (hasGivenMoves(problem)) writeGivenMoves(stdout, kGivenMovesDisplay);
    editor.redrawDue = false;
    locate_win32(editor.row, editor.column);
}

}  // namespace tavon
