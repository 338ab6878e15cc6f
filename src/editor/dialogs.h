// The editor's one-line dialogs: the rules, the title, the options, the fairy pieces and the
// shift of the whole board.
#pragma once

#include <string>

namespace tavon {

void ruleDialog();
void titleDialog();
void optionDialog();
void fairyDialog(int count);
void shiftDialog();

// An answer of the fairy piece dialog, upper-cased.
struct FairyAnswer {
    enum Form { kRefused, kNothing, kDefine, kClear, kOtherOption };
    Form form = kRefused;
    bool promoted = false;  // "/EP" rather than "/EF"
    int slot = 0;           // 1-6
    std::string option;     // the /E text to apply (slot written as its digit), without "/E"
};
// Reads the answer; "*" names the first slot not in use (for "/EP" the first whose promoted form
// is not in use), as the kinds stand now.
FairyAnswer readFairyAnswer(const std::string& upper);

// An answer of the shift dialog, upper-cased: an optional "$", a direction and an optional count.
struct ShiftAnswer {
    bool valid = false;
    bool dropOff = false;  // "$": pieces that fall off go back to the defender's hand
    char direction = 0;    // 'U' towards rank 1, 'D' rank 9, 'R' file 1, 'L' file 9
    int count = 1;
};
ShiftAnswer readShiftAnswer(const std::string& upper);
// Moves the board; false (nothing moved) when pieces would fall off without "$".
bool shiftBoard(const ShiftAnswer& shift);

// Does the answer of the option dialog name a fairy piece definition (which belongs to "@")?
bool namesFairyDefinition(const std::string& upper);

}  // namespace tavon
