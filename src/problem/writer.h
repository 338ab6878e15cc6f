// The problem writer: the display form that heads the console output and the output file
// before a search, and the text form (option lines and problem line) that the editor saves,
// the save file carries and the batch child reads back.
//
// Every operation takes the stream it writes to. The stream stdout stands for the console and
// goes through the console layer (charset conversion, line erasing); any other FILE* is the
// output file (or a problem file) and receives the raw CP932 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavon {

struct Position;

// Display form: header (output file only), option echo, title, rule line with the fairy
// listing, board diagram and given-move listing. mode 0 normally, 255 when the problem comes
// from a save file (then "再開（name）" with the save file name heads it).
constexpr int kDisplayNormal = 0;
constexpr int kDisplayResume = 255;
void writeProblemDisplay(FILE* stream, int mode);

// Text form: comment header, "/O" line, option lines, title and problem line.
void writeProblemText(FILE* stream);

// The problem part of a save file: the text form's header, "/I" with the input file's name, the
// "/O" line when an output file is open, the option lines with the given moves, the title and the
// problem line (no empty line after it: the progress stamp follows).
void writeSaveText(FILE* stream);
// What the save file carries of the problem after its "/I" and "/O" lines: the option lines with
// the given moves, the title and the problem line.
void writeProblemLines(FILE* stream);

// The option lines of the display form; answers the number of lines written.
int writeOptionEcho(FILE* stream);

// The option lines of the text form. The save file writes them without the given-move lines.
void writeOptionLines(FILE* stream, bool withGivenMoves = true);

// The definition lines of the fairy slots in use, without their "/E": "F1=..." and, for a slot
// whose promoted form is in use, "P1=..." after it. Applied again as /E options they give the
// same pieces (the editor's history keeps a problem's pieces this way).
std::vector<std::string> fairyDefinitionLines();

// The problem line of the text form, ending with a line end, into buffer (terminated, cut to
// capacity); answers its length. The string form is the same text.
constexpr size_t kRuleTextCapacity = 1024;
size_t ruleText(char* buffer, size_t capacity = kRuleTextCapacity);
std::string ruleText();

// Board diagram with both hand lines; with second, the second board stands beside the first.
void writeBoard(const Position& position, FILE* stream, const Position* second = nullptr);

// One hand line ("持駒：..."), or two side by side when second is given. endFlag 255 ends the
// line with an empty line.
constexpr int kHandLineBlankAfter = 255;
void writeHandLine(FILE* stream, const int8_t* hand, const int8_t* second = nullptr, int endFlag = 0);

// Given-move listing: form 0 the display form ("指定手順："), 1 the text form ("/EMOVES=").
constexpr int kGivenMovesDisplay = 0;
constexpr int kGivenMovesText = 1;
void writeGivenMoves(FILE* stream, int form);

// The fairy piece listing under the rule line: one line per fairy slot in use, then one per
// board object kind present.
void writeFairyListing(FILE* stream);

// Process-wide state of the writer.
struct WriterState {
    // The date and time written in the headers; empty means the clock's current local time.
    // Tests fix it so that headers compare byte for byte.
    std::string fixedDate;
    // The problem's move count while a re-search runs with another count (0 otherwise); the
    // problem line shows it instead of the temporary count.
    uint16_t savedMoveCount = 0;
    void reset() {
        fixedDate.clear();
        savedMoveCount = 0;
    }
};
extern WriterState writerState;

}  // namespace tavon
