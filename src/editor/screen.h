// Drawing the editor's screen: header, file row, title, rule line, hands and board, the key
// legend or a dialog's panel on the right, and the fairy piece listing.
#pragma once

#include <string>
#include <vector>

namespace tavon {

// Clears the screen and draws every row; the cursor goes back where it stood.
void drawScreen();
// Row 1 only.
void drawHeader();
// The count display at row 1, column 78 ("%d " or two blanks).
void drawCount();
// A dialog's panel: the lines on rows 6 on from column 36, the remaining rows to 17 cleared.
void drawPanel(const std::vector<std::string>& lines);
// Row 2 with a message (empty: cleared).
void drawFileRow(const std::string& text);

// The texts of the rows, for the drawing and the tests.
std::string headerText();
std::string ruleLineText();
// The key legend rows 6-17 (index 0 = row 6) and the column each starts at.
struct LegendRow {
    int column;
    std::string text;
};
std::vector<LegendRow> legendRows();

}  // namespace tavon
